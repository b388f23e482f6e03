// The frames a wlroots compositor shows on its output, as a screen recorder sees them (wlr-screencopy with
// damage): when each went on screen and which part of it changed. For figures and pictures taken from outside the
// program under test.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pavlune::test {

class OutputFrames {
public:
    struct Rect {
        std::uint32_t x = 0, y = 0, width = 0, height = 0;
    };
    struct Frame {
        std::chrono::steady_clock::time_point shown;  // the compositor's own stamp (CLOCK_MONOTONIC)
        std::vector<Rect> damage;
        std::uint32_t outputWidth = 0, outputHeight = 0;
        // A changed part of at least `minimum` × `minimum` pixels centred on the output, as when a centred panel
        // shows or repaints (a window beside it, or a 1×1 surface at the centre, does not count); the first one.
        std::optional<Rect> centredChange(std::uint32_t minimum = 16) const;
        // Whether every pixel of `area` changed. The compositor may report a frame's damage as the box around all
        // of it, so a frame that covers a panel can be larger than the panel.
        bool covers(const Rect& area) const;
    };

    // The first output of the compositor at `socket` (a full path). Nothing when it offers no screen copies.
    static std::unique_ptr<OutputFrames> connect(const std::string& socket, std::string* error = nullptr);
    ~OutputFrames();
    OutputFrames(const OutputFrames&) = delete;
    OutputFrames& operator=(const OutputFrames&) = delete;

    // Asks for the next frame that changes anything since the frame last delivered (the first one asked for after
    // connecting comes at once, all damaged). False when the compositor refused.
    bool request();
    // The frame asked for, once shown; nothing on timeout or failure.
    std::optional<Frame> wait(std::chrono::milliseconds timeout);

    struct State;

private:
    explicit OutputFrames(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

}  // namespace pavlune::test
