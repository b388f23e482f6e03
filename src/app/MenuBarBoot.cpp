// The --login switch, the position seed and the first-run login registration.
#include "app/MenuBarBoot.h"

#include "platform/Services.h"

namespace pavlune {

namespace {

// Reads and changes the login item for the command line and at start-up, and keeps one stored flag
// about it. Registering and unregistering return an error text that is empty on success, and the
// flag is written only after such a success. The first-run step looks at whether the flag exists,
// not at its value, so the false stored by "--login off" keeps later launches from registering the
// item again.
constexpr const char* noServiceError = "login item service unavailable";

// The standard domain itself rather than the settings store: a --login run must not migrate or log.
std::shared_ptr<platform::PreferencesDomain> standardDefaults() {
    auto store = platform::services().preferences;
    return store ? store->standard() : nullptr;
}

void storeRegistered(bool value) {
    if (auto defaults = standardDefaults()) defaults->set(MenuBarBoot::loginRegisteredKey, value);
}

std::string registerLoginItem() {
    auto service = platform::services().loginItems;
    return service ? service->registerItem() : noServiceError;
}

std::string unregisterLoginItem() {
    auto service = platform::services().loginItems;
    return service ? service->unregisterItem() : noServiceError;
}

// An unreachable service reads as an unknown status.
std::optional<platform::LoginItemStatus> currentStatus() {
    auto service = platform::services().loginItems;
    if (!service) return std::nullopt;
    return service->status();
}

std::string currentStatusText() {
    auto status = currentStatus();
    return status ? MenuBarBoot::statusText(*status) : "不明";
}

}  // namespace

std::string MenuBarBoot::statusText(platform::LoginItemStatus status) {
    switch (status) {
        case platform::LoginItemStatus::notRegistered: return "未登録（ログイン時に起動しません）";
        case platform::LoginItemStatus::enabled: return "登録済み（ログイン時に起動します）";
        case platform::LoginItemStatus::requiresApproval:
            return "要許可（システム設定 > 一般 > ログイン項目 で有効にしてください）";
        case platform::LoginItemStatus::notFound: return "未登録（/Applications に入れてから実行してください）";
    }
    // Reached only by a value outside the listed statuses; the text is the one an unreachable
    // service gets.
    return "不明";
}

std::optional<int> MenuBarBoot::handleLoginArguments(const std::vector<std::string>& arguments,
                                                     const std::function<void(const std::string&)>& printLine) {
    std::optional<std::string> value;
    // The first "--login" decides and later ones are ignored. As the last argument it means
    // status, so "pavlune --login" acts like "pavlune --login status".
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--login") continue;
        value = i + 1 < arguments.size() ? arguments[i + 1] : "status";
        break;
    }
    if (!value) return std::nullopt;

    auto print = [&](const std::string& line) {
        if (printLine) printLine(line);
    };
    if (*value == "status") {
        print(currentStatusText());
        // The exit status is 0 for enabled alone: an item waiting for approval, or a service that
        // cannot be reached, gives 1.
        return currentStatus() == platform::LoginItemStatus::enabled ? 0 : 1;
    }
    if (*value == "on") {
        auto error = registerLoginItem();
        if (!error.empty()) {
            print("登録に失敗しました: " + error);
            return 1;
        }
        storeRegistered(true);
        // The status is read back after the change, so this line can still say that approval is
        // needed although the registration succeeded and the exit status is 0.
        print(currentStatusText());
        return 0;
    }
    if (*value == "off") {
        auto error = unregisterLoginItem();
        if (!error.empty()) {
            print("解除に失敗しました: " + error);
            return 1;
        }
        storeRegistered(false);
        print(currentStatusText());
        return 0;
    }
    print("使い方: --login on|off|status");
    return 1;
}

void MenuBarBoot::seedPosition() {
    auto defaults = standardDefaults();
    if (!defaults || defaults->hasValue(positionKey)) return;
    defaults->set(positionKey, seededPosition);
}

void MenuBarBoot::ensureRegistered() {
    auto defaults = standardDefaults();
    if (!defaults || defaults->hasValue(loginRegisteredKey)) return;
    auto error = registerLoginItem();
    if (!error.empty()) {
        platform::log("Pavlune: ログイン時起動の登録に失敗しました（" + error + "）");
        return;
    }
    // A failed registration has returned above with the key still absent, which is what lets the
    // next launch pass the check and try again.
    defaults->set(loginRegisteredKey, true);
}

}  // namespace pavlune
