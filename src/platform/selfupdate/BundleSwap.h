// Puts a new bundle folder in the place of the installed one, atomically where the file system allows.
#pragma once

#include <functional>
#include <string>

#include "platform/BundleInstaller.h"

namespace pavlune::platform::selfupdate {

class BundleSwap {
public:
    // Points where a test can inject faults.
    struct Hooks {
        // Answers in place of renameat2(RENAME_EXCHANGE): an errno value, or 0 for success.
        std::function<int(const std::string& a, const std::string& b)> exchange;
        // Runs between moving the installed bundle aside and moving the new one in.
        std::function<void()> betweenRenames;
        // Answers in place of rename(2) for the second move: an errno value, or 0 to rename for real.
        std::function<int()> secondRename;
    };

    // Exchanges the two folders and removes the old bundle, now at `replacement`. Where the file system has no
    // exchange, moves `current` to `current`.bak, then `replacement` to `current`, restoring the backup when the
    // second move fails; a watcher process restores it too if this process dies between the two moves.
    static Failure replace(const std::string& current, const std::string& replacement, const Hooks& hooks);
    static Failure replace(const std::string& current, const std::string& replacement) {
        return replace(current, replacement, Hooks{});
    }
};

}  // namespace pavlune::platform::selfupdate
