// The one typed front over the application's preferences domain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PanelMonitor.h"

#include "platform/PreferencesDomain.h"
#include "settings/CoalescingPreferencesDomain.h"

namespace pavlune {

struct Color {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;
    bool operator==(const Color&) const = default;
};

class Settings {
public:
    static constexpr const char* changedNotification = "SettingsChanged";
    static constexpr const char* legacyDomainName = "com.local.Pavlune";
    static constexpr const char* didMigrateKey = "didMigrateFromLegacyDomain";

    // The shared instance over the standard domain, made on first use.
    static Settings& shared();
    // Drops the shared instance so the next use builds it anew over the installed platform.
    static void resetShared();

    // How a setter reaches the file. `now`: written and announced at once. `coalesced`: for a run of quick
    // changes (a slider drag): read back at once, but written and announced once, when the run comes to rest
    // (within half a second of its last change), at writePendingChanges() or when the process ends.
    enum class Write { now, coalesced };

    explicit Settings(std::shared_ptr<platform::PreferencesDomain> defaults);

    // Writes the values of a run still held back and announces them; the end of a drag and termination call it.
    void writePendingChanges();
    // Returns once every change made so far is on disk: at quit and when the display is lost.
    void synchronize();

    double iconSize() const;
    void setIconSize(double value, Write write = Write::now);
    Color backgroundColor() const;
    void setBackgroundColor(const Color& color);
    double backgroundOpacity() const;
    void setBackgroundOpacity(double value, Write write = Write::now);
    std::string backgroundImagePath() const;
    void setBackgroundImagePath(const std::string& path);
    double backgroundImageOpacity() const;
    void setBackgroundImageOpacity(double value, Write write = Write::now);
    std::string language() const;
    void setLanguage(const std::string& language);
    std::vector<std::string> appMruOrder() const;
    void setAppMruOrder(const std::vector<std::string>& keys);  // posts no notification
    std::vector<std::string> hiddenApps() const;
    void setHiddenApps(const std::vector<std::string>& keys);
    std::int64_t maxColumns() const;
    void setMaxColumns(std::int64_t value, Write write = Write::now);  // clamped to 4...12
    bool showNumberShortcuts() const;
    void setShowNumberShortcuts(bool value);
    // Which key acts as the switcher modifier: "super" (default) or "alt".
    // Whether the notice that Pavlune runs with no tray to show it has been shown (it is shown once); posts no
    // notification.
    bool noTrayNoticeShown() const;
    void setNoTrayNoticeShown();
    std::string switcherModifier() const;
    void setSwitcherModifier(const std::string& modifier);
    // Whether the key above Tab opens the selected application's windows while switching (on by default); off,
    // the key passes through.
    bool windowStrip() const;
    void setWindowStrip(bool value);
    // The monitor the panel shows on; a stored name not known reads as the focused window's.
    platform::PanelMonitor panelMonitor() const;
    void setPanelMonitor(platform::PanelMonitor monitor);

    double cellWidth() const { return iconSize() + 36.0; }
    double cellHeight() const { return iconSize() + 36.0; }

    platform::PreferencesDomain& defaults() const { return *defaults_; }

    // The keys carried over from the legacy domain, in migration order.
    static const std::vector<std::string>& keys();

private:
    void migrateLegacyDefaultsIfNeeded();
    void registerDefaults();
    void postChanged() const;
    void store(const char* key, const platform::PreferenceValue& value, Write write);

    std::shared_ptr<CoalescingPreferencesDomain> defaults_;
};

}  // namespace pavlune
