// Loading Pavlune's script into KWin and taking it out again, through KWin's scripting service on the session
// bus. The script's file lives in the runtime folder for as long as it is loaded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/kwin/KWinScript.h"

namespace pavlune::platform::kwin {

class KWinScripting {
public:
    // `folder`: where the script's file is written (the user's runtime folder).
    KWinScripting(KWinScript::Bridge bridge, std::filesystem::path folder);
    ~KWinScripting();
    KWinScripting(const KWinScripting&) = delete;
    KWinScripting& operator=(const KWinScripting&) = delete;

    // Replaces whatever script of ours KWin runs (one a crashed instance left behind too) with one for `hotkey`;
    // false with `problem` set when KWin would not load or run it. Blocks for a few round trips.
    bool load(const std::string& hotkey, std::string* problem = nullptr);
    // The hotkey of the script running now.
    const std::optional<std::string>& loadedHotkey() const { return loaded_; }
    void unload();

private:
    KWinScript::Bridge bridge_;
    std::filesystem::path file_;
    std::optional<std::string> loaded_;
};

}  // namespace pavlune::platform::kwin
