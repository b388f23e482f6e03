// Keys, stored types, defaults and the one-time legacy migration of the preferences domain.
#include "settings/Settings.h"

#include <algorithm>
#include <mutex>

#include "BuildConfig.h"
#include "platform/Services.h"
#include "settings/NotificationCenter.h"

namespace pavlune {

namespace {

namespace key {
// Reads and writes typed preferences through one coalescing domain and posts the change
// notification after most writes. Construction first copies values from the legacy domain, then
// registers the defaults, then hooks up the announcement of finished runs. Slider-driven setters
// go through store(), which can hold a run of changes back; the other setters write directly and
// announce at once. The most-recently-used order and the tray notice flag are written without an
// announcement.
constexpr const char* iconSize = "iconSize";
constexpr const char* backgroundColorR = "backgroundColorR";
constexpr const char* backgroundColorG = "backgroundColorG";
constexpr const char* backgroundColorB = "backgroundColorB";
constexpr const char* backgroundOpacity = "backgroundOpacity";
constexpr const char* backgroundImagePath = "backgroundImagePath";
constexpr const char* backgroundImageOpacity = "backgroundImageOpacity";
constexpr const char* language = "language";
constexpr const char* appMruOrder = "appMruOrder";
constexpr const char* hiddenApps = "hiddenApps";
constexpr const char* maxColumns = "maxColumns";
constexpr const char* showNumberShortcuts = "showNumberShortcuts";
constexpr const char* switcherModifier = "switcherModifier";
constexpr const char* noTrayNoticeShown = "noTrayNoticeShown";
constexpr const char* windowStrip = "windowStrip";
constexpr const char* panelMonitor = "panelMonitor";
}  // namespace key

// Guards the creation and replacement of the shared pointer only; reads and writes on the instance
// itself do not take it.
std::mutex sharedMutex;
std::unique_ptr<Settings> sharedInstance;

}  // namespace

// Only these twelve keys are looked up in the legacy domain. The switcher modifier, tray notice,
// window strip and panel monitor keys are not in the list, so migration never copies them.
const std::vector<std::string>& Settings::keys() {
    static const std::vector<std::string> ordered = {
        key::iconSize,          key::backgroundColorR, key::backgroundColorG,
        key::backgroundColorB,  key::backgroundOpacity, key::backgroundImagePath,
        key::backgroundImageOpacity, key::language,     key::appMruOrder,
        key::hiddenApps,        key::maxColumns,        key::showNumberShortcuts,
    };
    return ordered;
}

Settings& Settings::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedInstance) {
        // The constructor runs, migration included, while sharedMutex is held. Nothing it reaches
        // may call shared() or resetShared(), because a std::mutex cannot be locked twice by one
        // thread.
        sharedInstance = std::make_unique<Settings>(platform::services().preferences->standard());
    }
    return *sharedInstance;
}

// References returned earlier by shared() end with the instance, so callers must fetch a new one
// after this.
void Settings::resetShared() {
    std::lock_guard lock(sharedMutex);
    sharedInstance.reset();
}

Settings::Settings(std::shared_ptr<platform::PreferencesDomain> defaults)
    : defaults_(std::make_shared<CoalescingPreferencesDomain>(std::move(defaults))) {
    // Migration first: it asks whether a key holds a value, which a registered default would answer.
    migrateLegacyDefaultsIfNeeded();
    registerDefaults();
    // A run that came to rest is announced once, like a single change.
    defaults_->onRunWritten = [] { NotificationCenter::defaultCenter().post(changedNotification); };
}

void Settings::writePendingChanges() {
    // Posts only when flush() returns true, so releasing a slider with no run pending does not
    // make observers refresh.
    if (defaults_->flush()) postChanged();
}

void Settings::synchronize() { defaults_->synchronize(); }

// A held-back coalesced change returns without posting, because onRunWritten announces the whole
// run later. When setCoalesced() returns false, the change is announced here like an immediate
// one.
void Settings::store(const char* key, const platform::PreferenceValue& value, Write write) {
    if (write == Write::coalesced) {
        if (defaults_->setCoalesced(key, value)) return;  // announced when the run is written
    } else {
        defaults_->set(key, value);
    }
    postChanged();
}

// The type of each literal matches the getter that reads it, hence the explicit 64-bit integer for
// the column count. The image path and the two application lists have no entry here; their getters
// supply the fallback themselves.
void Settings::registerDefaults() {
    defaults_->registerDefaults({
        {key::iconSize, 64.0},
        {key::backgroundColorR, 0.0},
        {key::backgroundColorG, 0.0},
        {key::backgroundColorB, 0.0},
        {key::backgroundOpacity, 0.85},
        {key::backgroundImageOpacity, 1.0},
        {key::language, "ja"},
        {key::maxColumns, std::int64_t{8}},
        {key::showNumberShortcuts, true},
        {key::switcherModifier, "super"},
        {key::windowStrip, true},
        {key::panelMonitor, "focusedWindow"},
    });
}

void Settings::migrateLegacyDefaultsIfNeeded() {
    auto& platform = platform::services();
    if (!platform.mainBundle) return;
    auto identifier = platform.mainBundle->bundleIdentifier();
    // Only the release bundle identifier migrates. A build with another identifier, or with none,
    // leaves both domains as they are and does not set the marker.
    if (!identifier || *identifier != build::releaseBundleIdentifier) return;
    if (defaults_->boolValue(didMigrateKey)) return;
    // Marked before copying, so a failure below never leads to a second attempt.
    defaults_->set(didMigrateKey, true);
    auto legacy = platform.preferences ? platform.preferences->suite(legacyDomainName) : nullptr;
    if (!legacy) return;
    int copied = 0;
    for (const auto& name : keys()) {
        // A value already in the current domain wins over the legacy one. If two of the twelve
        // keys are set here and the legacy domain holds five of the other ten, five are copied and
        // the count is 5.
        if (defaults_->hasValue(name)) continue;
        if (auto value = legacy->object(name)) {
            defaults_->set(name, *value);
            ++copied;
        }
    }
    platform::log("[Pavlune] 旧バンドルIDの設定を移行しました: " + std::to_string(copied) + "件");
}

void Settings::postChanged() const { NotificationCenter::defaultCenter().post(changedNotification); }

double Settings::iconSize() const { return defaults_->doubleValue(key::iconSize); }

void Settings::setIconSize(double value, Write write) { store(key::iconSize, value, write); }

Color Settings::backgroundColor() const {
    // Alpha is fixed at 1.0 because only three components are stored; the transparency of the
    // background is the separate backgroundOpacity value.
    return Color{defaults_->doubleValue(key::backgroundColorR), defaults_->doubleValue(key::backgroundColorG),
                 defaults_->doubleValue(key::backgroundColorB), 1.0};
}

void Settings::setBackgroundColor(const Color& color) {
    // Components are sRGB already; alpha is not stored.
    defaults_->set(key::backgroundColorR, color.red);
    defaults_->set(key::backgroundColorG, color.green);
    defaults_->set(key::backgroundColorB, color.blue);
    // Posted once, after all three components are written, so an observer called from here does
    // not read a mix of the old and new colour.
    postChanged();
}

double Settings::backgroundOpacity() const { return defaults_->doubleValue(key::backgroundOpacity); }

void Settings::setBackgroundOpacity(double value, Write write) { store(key::backgroundOpacity, value, write); }

std::string Settings::backgroundImagePath() const {
    return defaults_->stringValue(key::backgroundImagePath).value_or("");
}

void Settings::setBackgroundImagePath(const std::string& path) {
    defaults_->set(key::backgroundImagePath, path);
    postChanged();
}

double Settings::backgroundImageOpacity() const { return defaults_->doubleValue(key::backgroundImageOpacity); }

void Settings::setBackgroundImageOpacity(double value, Write write) {
    store(key::backgroundImageOpacity, value, write);
}

// The stored string comes back unchecked, so a caller has to cope with a value that names no known
// language.
std::string Settings::language() const { return defaults_->stringValue(key::language).value_or("ja"); }

void Settings::setLanguage(const std::string& language) {
    defaults_->set(key::language, language);
    postChanged();
}

std::vector<std::string> Settings::appMruOrder() const {
    return defaults_->stringArrayValue(key::appMruOrder).value_or(std::vector<std::string>{});
}

// Writes without posting, so a change in the order of applications does not make every settings
// observer refresh.
void Settings::setAppMruOrder(const std::vector<std::string>& keys) { defaults_->set(key::appMruOrder, keys); }

std::vector<std::string> Settings::hiddenApps() const {
    return defaults_->stringArrayValue(key::hiddenApps).value_or(std::vector<std::string>{});
}

void Settings::setHiddenApps(const std::vector<std::string>& keys) {
    defaults_->set(key::hiddenApps, keys);
    postChanged();
}

std::int64_t Settings::maxColumns() const { return defaults_->integerValue(key::maxColumns); }

void Settings::setMaxColumns(std::int64_t value, Write write) {
    // Clamped before storing: 3 becomes 4 and 20 becomes 12. The getter does not clamp, so a value
    // written to the preferences by other means is returned as it is.
    store(key::maxColumns, std::clamp<std::int64_t>(value, 4, 12), write);
}

bool Settings::showNumberShortcuts() const { return defaults_->boolValue(key::showNumberShortcuts); }

void Settings::setShowNumberShortcuts(bool value) {
    defaults_->set(key::showNumberShortcuts, value);
    postChanged();
}

bool Settings::noTrayNoticeShown() const { return defaults_->boolValue(key::noTrayNoticeShown); }

void Settings::setNoTrayNoticeShown() { defaults_->set(key::noTrayNoticeShown, true); }

std::string Settings::switcherModifier() const {
    auto value = defaults_->stringValue(key::switcherModifier).value_or("super");
    // Anything but an exact "alt" reads as "super", so callers see only these two values; a stored
    // "Alt" also gives "super". The setter applies the same rule before writing.
    return value == "alt" ? "alt" : "super";
}

void Settings::setSwitcherModifier(const std::string& modifier) {
    defaults_->set(key::switcherModifier, modifier == "alt" ? "alt" : "super");
    postChanged();
}

bool Settings::windowStrip() const { return defaults_->boolValue(key::windowStrip); }

void Settings::setWindowStrip(bool value) {
    defaults_->set(key::windowStrip, value);
    postChanged();
}

platform::PanelMonitor Settings::panelMonitor() const {
    const auto name = defaults_->stringValue(key::panelMonitor);
    // A missing name takes the same path as an unknown one: when the lookup yields no monitor, the
    // focused window's is used.
    return platform::panelMonitorNamed(name.value_or("")).value_or(platform::PanelMonitor::focusedWindow);
}

void Settings::setPanelMonitor(platform::PanelMonitor monitor) {
    defaults_->set(key::panelMonitor, std::string(platform::panelMonitorName(monitor)));
    postChanged();
}

}  // namespace pavlune
