// Reading application names, icons and window classes from desktop entries.
#include "platform/freedesktop/DesktopEntry.h"

#include <cstdlib>

namespace pavlune::platform::freedesktop {
namespace {

// Wraps a parsed key file and reads values from its main group on demand. parse() refuses text
// without that group. For a translated name, environmentLocales() supplies the user's locales in
// order of preference, and name() expands each through localeVariants() into the keys to look up.
const std::string group = "Desktop Entry";

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    KeyFile file = KeyFile::parse(text);
    if (!file.hasGroup(group)) return std::nullopt;
    return DesktopEntry(std::move(file));
}

// All variants of one locale come before the next locale: {"de_AT", "fr"} tries Name[de_AT],
// Name[de], Name[fr], then plain Name.
std::optional<std::string> DesktopEntry::name(const std::vector<std::string>& locales) const {
    for (const auto& locale : locales) {
        for (const auto& variant : localeVariants(locale)) {
            if (auto value = file_.stringValue(group, "Name[" + variant + "]")) return value;
        }
    }
    return file_.stringValue(group, "Name");
}

std::optional<std::string> DesktopEntry::icon() const {
    auto value = file_.stringValue(group, "Icon");
    // A key present but empty counts as missing, so callers need to test only the optional.
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> DesktopEntry::startupWMClass() const {
    auto value = file_.stringValue(group, "StartupWMClass");
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> DesktopEntry::type() const { return file_.stringValue(group, "Type"); }

bool DesktopEntry::isHidden() const { return file_.boolValue(group, "Hidden").value_or(false); }

// Goes from most to least specific: "sr_RS.UTF-8@latin" gives sr_RS@latin, sr_RS, sr@latin, sr. C,
// POSIX and an empty language give nothing.
std::vector<std::string> DesktopEntry::localeVariants(const std::string& locale) {
    std::string rest = locale;
    std::string modifier;
    // The modifier is taken off first because it follows the encoding; cutting at the dot first
    // would lose it.
    if (auto at = rest.find('@'); at != std::string::npos) {
        modifier = rest.substr(at + 1);
        rest.erase(at);
    }
    if (auto dot = rest.find('.'); dot != std::string::npos) rest.erase(dot);
    std::string lang = rest;
    std::string country;
    if (auto us = rest.find('_'); us != std::string::npos) {
        lang = rest.substr(0, us);
        country = rest.substr(us + 1);
    }
    std::vector<std::string> variants;
    if (lang.empty() || lang == "C" || lang == "POSIX") return variants;
    if (!country.empty() && !modifier.empty()) variants.push_back(lang + "_" + country + "@" + modifier);
    if (!country.empty()) variants.push_back(lang + "_" + country);
    if (!modifier.empty()) variants.push_back(lang + "@" + modifier);
    variants.push_back(lang);
    return variants;
}

std::vector<std::string> DesktopEntry::environmentLocales() {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = envValue(name);
        if (!locale.empty()) break;
    }
    std::vector<std::string> locales;
    // Checked before LANGUAGE is read, so a C locale, "C.UTF-8" included, turns translation off
    // whatever LANGUAGE holds.
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) return locales;
    std::string language = envValue("LANGUAGE");
    std::size_t start = 0;
    // Empty items are skipped. LANGUAGE "de::fr" with LANG "en_US.UTF-8" gives de, fr,
    // en_US.UTF-8, the locale itself being the last resort.
    while (start <= language.size() && !language.empty()) {
        auto colon = language.find(':', start);
        std::string item = language.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!item.empty()) locales.push_back(item);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    locales.push_back(locale);
    return locales;
}

}  // namespace pavlune::platform::freedesktop
