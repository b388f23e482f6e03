// A keyboard for tests on a Wayland compositor (zwp_virtual_keyboard_v1, or KWin's fake input): keys by their XKB names, each sent with
// the modifier state a real keyboard would report after it, and processed by the compositor when a call returns.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pavlune::test {

class WaylandKeyboard {
public:
    // Nothing when the compositor cannot be reached or offers no virtual keyboards. `socket`: a full path.
    static std::unique_ptr<WaylandKeyboard> connect(const std::string& socket, std::string* error = nullptr);
    ~WaylandKeyboard();
    WaylandKeyboard(const WaylandKeyboard&) = delete;
    WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

    // "LWIN", "LALT", "LFSH", "TAB", "ESC", "AD01" (Q), "AE01" (1), "LEFT", ….
    bool press(const std::string& key);
    bool release(const std::string& key);
    bool tap(const std::string& key) { return press(key) && release(key); }
    // Presses the keys in order and releases them in reverse: tapChord({"LWIN", "TAB"}) is Super+Tab.
    bool tapChord(const std::vector<std::string>& keys);

private:
    struct State;
    explicit WaylandKeyboard(std::unique_ptr<State> state);
    bool send(const std::string& key, bool down);

    std::unique_ptr<State> state_;
};

}  // namespace pavlune::test
