// Start-up check and request of the keyboard permissions.
#include "switcher/AccessibilityChecker.h"

#include <string>

#include "platform/Services.h"
#include "settings/L10n.h"

namespace pavlune {

namespace {

const char* checkWord(bool granted) { return granted ? "許可済み" : "未許可"; }

}  // namespace

void AccessibilityChecker::ensureAccessibility() {
    auto& services = platform::services();
    // Without a permissions service nothing is granted.
    auto permissions = services.permissions;

    const bool trusted = permissions && permissions->isProcessTrusted();
    platform::log(std::string("[Pavlune] アクセシビリティ権限チェック: ") + checkWord(trusted));
    const bool listening = permissions && permissions->preflightListenEventAccess();
    platform::log(std::string("[Pavlune] Input Monitoring権限チェック: ") + checkWord(listening));

    // Asked again: the answer may have changed while the first lines were written.
    if (!(permissions && permissions->isProcessTrusted())) {
        const bool trustedAfterPrompt = permissions && permissions->isProcessTrustedWithPrompt();
        if (!trustedAfterPrompt && services.alerts) {
            platform::Alert alert;
            alert.messageText = L10n::accessibilityRequired();
            alert.informativeText = L10n::accessibilityMessage();
            alert.style = platform::AlertStyle::warning;
            alert.buttons = {"OK"};
            services.alerts->runModal(alert);
        }
    }

    platform::log("[Pavlune] Input Monitoring権限を要求（無条件）");
    const bool granted = permissions && permissions->requestListenEventAccess();
    platform::log(std::string("[Pavlune] Input Monitoring権限要求結果: ") + (granted ? "許可" : "未許可"));
}

}  // namespace pavlune
