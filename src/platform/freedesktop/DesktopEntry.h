// The [Desktop Entry] group of a .desktop file: the keys the workspace needs to name an application.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/freedesktop/KeyFile.h"

namespace pavlune::platform::freedesktop {

class DesktopEntry {
public:
    // Nothing when the text has no [Desktop Entry] group.
    static std::optional<DesktopEntry> parse(std::string_view text);

    // Name[locale] for the first locale that has one (each tried as lang_COUNTRY@MODIFIER,
    // lang_COUNTRY, lang@MODIFIER, lang), else Name; nothing when the entry has no Name.
    std::optional<std::string> name(const std::vector<std::string>& locales) const;
    std::optional<std::string> icon() const;
    std::optional<std::string> startupWMClass() const;
    std::optional<std::string> type() const;
    // Hidden=true: the entry is deleted and masks entries of the same id further down the path.
    bool isHidden() const;

    // The keys to try for one locale such as "ja_JP.UTF-8@mod", most specific first.
    static std::vector<std::string> localeVariants(const std::string& locale);
    // LANGUAGE (unless the locale is C/POSIX), then LC_ALL, LC_MESSAGES or LANG.
    static std::vector<std::string> environmentLocales();

private:
    explicit DesktopEntry(KeyFile file) : file_(std::move(file)) {}
    KeyFile file_;
};

}  // namespace pavlune::platform::freedesktop
