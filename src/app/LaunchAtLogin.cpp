// Login item on/off with its log lines.
#include "app/LaunchAtLogin.h"

#include "platform/Services.h"

namespace pavlune {

namespace {
// Turns the login item on or off through the platform service, where an empty error text means
// success, and asks that service for the state each time instead of keeping it.
constexpr const char* noServiceError = "login item service unavailable";
}

void LaunchAtLogin::setEnabled(bool enabled) {
    auto service = platform::services().loginItems;
    // Starting from this text sends a missing service down the same failure path as a refused
    // call.
    std::string error = noServiceError;
    if (service) error = enabled ? service->registerItem() : service->unregisterItem();
    if (!error.empty()) {
        platform::log("[Pavlune] ログイン項目の変更に失敗: " + error);
        return;
    }
    platform::log(enabled ? "[Pavlune] ログイン項目に登録しました" : "[Pavlune] ログイン項目から解除しました");
}

bool LaunchAtLogin::isEnabled() {
    auto service = platform::services().loginItems;
    return service && service->status() == platform::LoginItemStatus::enabled;
}

}  // namespace pavlune
