// Start-up check and request of the keyboard permissions (process trust and input listening).
#pragma once

namespace pavlune {

class AccessibilityChecker {
public:
    AccessibilityChecker() = delete;

    // Logs both permissions, prompts and explains when trust is missing, and always requests input listening.
    // May block on a modal alert. Main thread.
    static void ensureAccessibility();
};

}  // namespace pavlune
