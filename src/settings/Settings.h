// The one typed front over the application's preferences domain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PreferencesDomain.h"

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

    explicit Settings(std::shared_ptr<platform::PreferencesDomain> defaults);

    double iconSize() const;
    void setIconSize(double value);
    Color backgroundColor() const;
    void setBackgroundColor(const Color& color);
    double backgroundOpacity() const;
    void setBackgroundOpacity(double value);
    std::string backgroundImagePath() const;
    void setBackgroundImagePath(const std::string& path);
    double backgroundImageOpacity() const;
    void setBackgroundImageOpacity(double value);
    std::string language() const;
    void setLanguage(const std::string& language);
    std::vector<std::string> appMruOrder() const;
    void setAppMruOrder(const std::vector<std::string>& keys);  // posts no notification
    std::vector<std::string> hiddenApps() const;
    void setHiddenApps(const std::vector<std::string>& keys);
    std::int64_t maxColumns() const;
    void setMaxColumns(std::int64_t value);  // clamped to 4...12
    bool showNumberShortcuts() const;
    void setShowNumberShortcuts(bool value);
    // Which key acts as the switcher modifier: "super" (default) or "alt".
    std::string switcherModifier() const;
    void setSwitcherModifier(const std::string& modifier);

    double cellWidth() const { return iconSize() + 36.0; }
    double cellHeight() const { return iconSize() + 36.0; }

    platform::PreferencesDomain& defaults() const { return *defaults_; }

    // The keys carried over from the legacy domain, in migration order.
    static const std::vector<std::string>& keys();

private:
    void migrateLegacyDefaultsIfNeeded();
    void registerDefaults();
    void postChanged() const;

    std::shared_ptr<platform::PreferencesDomain> defaults_;
};

}  // namespace pavlune
