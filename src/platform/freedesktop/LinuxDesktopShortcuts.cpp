// Asks and changes the desktops' key bindings through their own command-line tools, with fixed argument vectors.
#include "platform/freedesktop/LinuxDesktopShortcuts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/SmallFile.h"
#include "platform/freedesktop/KeyFile.h"

namespace pavlune::platform::freedesktop {

namespace {

// Finds out which desktop binding holds a Tab hotkey and, on GNOME and Xfce, takes that binding
// away. holderOf picks the desktop through runningDesktop and asks its holder method, which reads
// the settings from a command-line tool, or from a file for KDE. The DesktopShortcut it returns is
// then handed to release, which chooses the matching release method by the desktop name stored in
// it. The settings are read anew on each call, and the static parsers work on plain text, apart
// from any running desktop.
constexpr const char* gnomeSchema = "org.gnome.desktop.wm.keybindings";
constexpr const char* mutterSchema = "org.gnome.mutter";
// The window manager's switching keys, where a Tab combination lives.
constexpr const char* gnomeKeys[] = {"switch-applications", "switch-windows", "cycle-windows", "switch-group",
                                     "cycle-group", "switch-panels", "cycle-panels"};
constexpr const char* xfceChannel = "xfce4-keyboard-shortcuts";
constexpr std::size_t kdeFileLimit = 1 << 20;

// std::tolower is undefined for negative values, so the lambda takes each character as unsigned
// char.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "Super+Tab" → "Super"; the modifier the hotkey uses.
std::string modifierOf(const std::string& hotkey) {
    const auto plus = hotkey.find('+');
    return plus == std::string::npos ? std::string() : hotkey.substr(0, plus);
}

// The Xfce and GTK spelling of the hotkey: "<Super>Tab".
std::string xfceAccelerator(const std::string& hotkey) { return "<" + modifierOf(hotkey) + ">Tab"; }

// Line ends are stripped along with blanks, which matters for tool output that closes with a
// newline.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

LinuxDesktopShortcuts::LinuxDesktopShortcuts(Options options) : options_(std::move(options)) {
    // With the default filled in here, the other methods call options_.run without checking it.
    if (!options_.run) options_.run = [](const std::vector<std::string>& argv) { return posix::CommandRunner::run(argv); };
}

// The window manager's name outranks the session variable: "Xfwm4" with a currentDesktop of
// "GNOME" gives xfce. The variable is read as a list by substring, so "ubuntu:GNOME" gives gnome.
LinuxDesktopShortcuts::Desktop LinuxDesktopShortcuts::desktopOf(const std::string& windowManagerName,
                                                                const std::string& currentDesktop) {
    const std::string manager = lower(windowManagerName);
    if (manager.find("mutter") != std::string::npos || manager.find("gnome shell") != std::string::npos) {
        return Desktop::gnome;
    }
    if (manager.find("xfwm4") != std::string::npos) return Desktop::xfce;
    if (manager.find("kwin") != std::string::npos) return Desktop::kde;
    // A manager of another name decides on its own bindings; a nameless one leaves the session's word.
    if (!manager.empty()) return Desktop::other;
    const std::string desktop = lower(currentDesktop);
    if (desktop.find("gnome") != std::string::npos) return Desktop::gnome;
    if (desktop.find("xfce") != std::string::npos) return Desktop::xfce;
    if (desktop.find("kde") != std::string::npos) return Desktop::kde;
    return Desktop::other;
}

LinuxDesktopShortcuts::Desktop LinuxDesktopShortcuts::runningDesktop() const {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    // An unset variable becomes "", as a std::string must not be built from a null pointer.
    return desktopOf(options_.windowManagerName ? options_.windowManagerName() : std::string(), current ? current : "");
}

// An empty array and unreadable text are different answers: "@as []" gives an empty vector,
// anything malformed gives nullopt. gnomeKeysHolding passes over a key on nullopt, so a list that
// could not be read is never written back.
std::optional<std::vector<std::string>> LinuxDesktopShortcuts::parseStringArray(const std::string& text) {
    std::string rest = trimmed(text);
    if (rest.rfind("@as", 0) == 0) rest = trimmed(rest.substr(3));
    if (rest.size() < 2 || rest.front() != '[' || rest.back() != ']') return std::nullopt;
    std::vector<std::string> values;
    std::size_t i = 1;
    const std::size_t end = rest.size() - 1;
    while (i < end) {
        const char c = rest[i];
        // Commas and spaces are skipped alike, so their number and order are not checked.
        if (c == ' ' || c == ',') {
            ++i;
            continue;
        }
        if (c != '\'' && c != '"') return std::nullopt;
        std::string value;
        std::size_t j = i + 1;
        // A value ends at the same kind of quote that opened it, so a double-quoted value may hold
        // an apostrophe.
        for (; j < end && rest[j] != c; ++j) {
            // The backslash is dropped and the character after it is taken literally, even when it
            // is a quote.
            if (rest[j] == '\\' && j + 1 < end) ++j;
            value += rest[j];
        }
        // No closing quote before the bracket. In ['a\'] the second quote is escaped, so j runs up
        // to end and the whole text is refused.
        if (j >= end) return std::nullopt;
        values.push_back(std::move(value));
        i = j + 1;
    }
    return values;
}

// Escapes the quote and the backslash, the two characters parseStringArray would otherwise
// misread, so values survive the way there and back. An empty vector gives "[]".
std::string LinuxDesktopShortcuts::formatStringArray(const std::vector<std::string>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) text += ", ";
        text += '\'';
        for (char c : values[i]) {
            if (c == '\'' || c == '\\') text += '\\';
            text += c;
        }
        text += '\'';
    }
    return text + "]";
}

// Looks only at the hotkey's modifier and takes its key to be Tab. Mod4 and Mod1 are the usual X
// modifiers behind Super and Alt, so both spellings count. The whole accelerator must match:
// "<Shift><Super>Tab" is a different binding and stays untouched by a release. Modifiers other
// than Super and Alt never match.
bool LinuxDesktopShortcuts::acceleratorIs(const std::string& accelerator, const std::string& hotkey) {
    const std::string modifier = lower(modifierOf(hotkey));
    const std::string wanted = lower(accelerator);
    if (modifier == "super") return wanted == "<super>tab" || wanted == "<mod4>tab";
    if (modifier == "alt") return wanted == "<alt>tab" || wanted == "<mod1>tab";
    return false;
}

std::vector<std::pair<std::string, std::string>> LinuxDesktopShortcuts::parsePropertyList(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> properties;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Property names start with '/', so any other line of the output is skipped.
        if (line.empty() || line.front() != '/') continue;
        const auto gap = line.find_first_of(" \t");
        if (gap == std::string::npos) {
            properties.emplace_back(line, std::string());
            continue;
        }
        // The name ends at the first blank and the value is the trimmed rest, which may contain
        // blanks itself. A property without a value was stored above with an empty one.
        properties.emplace_back(line.substr(0, gap), trimmed(line.substr(gap)));
    }
    return properties;
}

std::optional<std::string> LinuxDesktopShortcuts::kdeShortcutHolding(const std::string& fileText,
                                                                     const std::string& hotkey) {
    // KDE writes Super as Meta; an entry is "active keys,default keys,friendly name", keys apart by tabs.
    const std::string modifier = lower(modifierOf(hotkey));
    // "Super+Tab" is looked for as "meta+tab" and "Alt+Tab" as "alt+tab", in lower case because
    // the keys of the file are lowered too.
    const std::string wanted = (modifier == "super" ? "meta" : modifier) + "+tab";
    const KeyFile file = KeyFile::parse(fileText);
    for (const auto& group : file.groups()) {
        // Groups whose name starts with '$' are not searched for shortcuts.
        if (group.rfind("$", 0) == 0) continue;
        // Groups come in file order but the entries of a group in key order, because they are kept
        // in a map. With several holders, the first in that order is named.
        for (const auto& [key, raw] : file.entries(group)) {
            // Unescaping has to come before the split: the file writes the tab between two keys as
            // "\t", and only the real tab is searched for below.
            const std::string value = KeyFile::unescape(raw);
            const auto firstComma = value.find(',');
            const std::string active = value.substr(0, firstComma);
            bool holds = false;
            std::size_t from = 0;
            // With the active keys "Meta+Tab", a tab and "Alt+Tab", the pieces start at 0 and 9.
            // After the last piece, from is size + 1, which ends the loop.
            while (from <= active.size()) {
                auto tab = active.find('\t', from);
                if (tab == std::string::npos) tab = active.size();
                if (lower(trimmed(active.substr(from, tab - from))) == wanted) holds = true;
                from = tab + 1;
            }
            if (!holds) continue;
            const auto lastComma = value.rfind(',');
            // With fewer than two commas there is no third field, so the entry's key stands in for
            // the friendly name.
            std::string friendly = lastComma == std::string::npos || lastComma == firstComma
                                       ? std::string()
                                       : trimmed(value.substr(lastComma + 1));
            return friendly.empty() ? key : friendly;
        }
    }
    return std::nullopt;
}

std::optional<DesktopShortcut> LinuxDesktopShortcuts::holderOf(const std::string& hotkey) {
    switch (runningDesktop()) {
        case Desktop::gnome: return gnomeHolder(hotkey);
        case Desktop::xfce: return xfceHolder(hotkey);
        case Desktop::kde: return kdeHolder(hotkey);
        case Desktop::other: return std::nullopt;
    }
    return std::nullopt;
}

bool LinuxDesktopShortcuts::release(const DesktopShortcut& shortcut, const std::string& hotkey) {
    // Only a holder that can be released goes further; kdeHolder sets this to false.
    if (!shortcut.canRelease) return false;
    // These names must stay equal to the ones gnomeHolder and xfceHolder put into the shortcut, or
    // the release is refused.
    if (shortcut.desktop == "GNOME") return releaseGnome(hotkey);
    if (shortcut.desktop == "Xfce") return releaseXfce(hotkey);
    return false;
}

// Returns the complete list of each matching key, not just the matching accelerator, because
// releaseGnome has to write the other accelerators back.
std::vector<std::pair<std::string, std::vector<std::string>>> LinuxDesktopShortcuts::gnomeKeysHolding(
    const std::string& hotkey) {
    std::vector<std::pair<std::string, std::vector<std::string>>> holding;
    for (const char* key : gnomeKeys) {
        const auto result = options_.run({"gsettings", "get", gnomeSchema, key});
        // A key that gsettings cannot read is passed over, and the remaining keys are still asked.
        if (result.exitStatus != 0) continue;
        auto values = parseStringArray(result.output);
        if (!values) continue;
        if (std::any_of(values->begin(), values->end(), [&](const auto& value) { return acceleratorIs(value, hotkey); })) {
            holding.emplace_back(key, std::move(*values));
        }
    }
    return holding;
}

bool LinuxDesktopShortcuts::gnomeOverlayKeyHolds(const std::string& hotkey) {
    // The overlay key (Super alone opens the overview) is grabbed by itself; Mutter then passes the Tab pressed
    // with it to the focused window, so it holds Super+Tab as well.
    if (lower(modifierOf(hotkey)) != "super") return false;
    const auto result = options_.run({"gsettings", "get", mutterSchema, "overlay-key"});
    if (result.exitStatus != 0) return false;
    const std::string value = lower(trimmed(result.output));
    // The value is printed in quotes and names one key, such as 'Super_L', so a part of it is
    // searched for. An overlay key that is switched off prints as '' and does not match.
    return value.find("super") != std::string::npos;
}

std::optional<DesktopShortcut> LinuxDesktopShortcuts::gnomeHolder(const std::string& hotkey) {
    std::string names;
    for (const auto& [key, values] : gnomeKeysHolding(hotkey)) names += (names.empty() ? "" : ", ") + key;
    // Joins every holder into one text, for example "switch-applications, overlay-key". One of the
    // two literals must be a std::string, as two character pointers cannot be added.
    if (gnomeOverlayKeyHolds(hotkey)) names += std::string(names.empty() ? "" : ", ") + "overlay-key";
    if (names.empty()) return std::nullopt;
    return DesktopShortcut{"GNOME", names, true};
}

// Reads both kinds of holder before changing anything and returns false when neither is there. A
// write that fails ends the release at once, and the keys written before it stay changed.
bool LinuxDesktopShortcuts::releaseGnome(const std::string& hotkey) {
    auto holding = gnomeKeysHolding(hotkey);
    const bool overlay = gnomeOverlayKeyHolds(hotkey);
    if (holding.empty() && !overlay) return false;
    for (auto& [key, values] : holding) {
        // Releasing Super+Tab turns ['<Super>Tab', '<Alt>Tab'] into ['<Alt>Tab'], so the key keeps
        // its other accelerators.
        std::erase_if(values, [&](const std::string& value) { return acceleratorIs(value, hotkey); });
        if (options_.run({"gsettings", "set", gnomeSchema, key, formatStringArray(values)}).exitStatus != 0) {
            return false;
        }
    }
    // The inner quotes belong to the value: '' is how GVariant text writes an empty string.
    if (overlay && options_.run({"gsettings", "set", mutterSchema, "overlay-key", "''"}).exitStatus != 0) return false;
    // Success is judged by asking the settings again, not by the exit statuses of the writes
    // alone.
    return gnomeKeysHolding(hotkey).empty() && !gnomeOverlayKeyHolds(hotkey);
}

// One listing of the whole channel answers all the questions below, so the tool runs once.
std::optional<DesktopShortcut> LinuxDesktopShortcuts::xfceHolder(const std::string& hotkey) {
    const auto listed = options_.run({"xfconf-query", "-c", xfceChannel, "-l", "-v"});
    if (listed.exitStatus != 0) return std::nullopt;
    const auto properties = parsePropertyList(listed.output);
    auto value = [&](const std::string& property) -> std::optional<std::string> {
        for (const auto& [name, text] : properties) {
            if (name == property) return text;
        }
        return std::nullopt;
    };
    // The window manager's own shortcuts come from its custom set once the user has changed any, else its defaults.
    const bool custom = value("/xfwm4/custom/override") == "true";
    const std::string base = custom ? "/xfwm4/custom/" : "/xfwm4/default/";
    // The property name must match exactly, as in "/xfwm4/default/<Super>Tab". An empty action
    // counts as no binding.
    if (auto action = value(base + xfceAccelerator(hotkey)); action && !action->empty()) {
        return DesktopShortcut{"Xfce", *action, true};
    }
    return std::nullopt;
}

bool LinuxDesktopShortcuts::releaseXfce(const std::string& hotkey) {
    const auto listed = options_.run({"xfconf-query", "-c", xfceChannel, "-l", "-v"});
    if (listed.exitStatus != 0) return false;
    const auto properties = parsePropertyList(listed.output);
    const std::string accelerator = xfceAccelerator(hotkey);
    const std::string customProperty = "/xfwm4/custom/" + accelerator;
    // Every change goes to the same channel. The arguments are passed as separate strings, so the
    // '<' and '>' of an accelerator need no quoting.
    auto query = [&](std::vector<std::string> rest) {
        std::vector<std::string> argv{"xfconf-query", "-c", xfceChannel};
        argv.insert(argv.end(), rest.begin(), rest.end());
        return options_.run(argv).exitStatus == 0;
    };
    // Taken from the listing made before any change, as is the set of defaults copied below.
    const bool custom = std::any_of(properties.begin(), properties.end(), [](const auto& property) {
        return property.first == "/xfwm4/custom/override" && property.second == "true";
    });
    if (!custom) {
        // As Xfce's keyboard settings do on a first change: the defaults become the user's own set, then the one
        // shortcut goes. The manager follows each added and removed shortcut of the set in use.
        if (!query({"-p", "/xfwm4/custom/override", "-n", "-t", "bool", "-s", "true"})) return false;
        const std::string defaults = "/xfwm4/default/";
        for (const auto& [name, action] : properties) {
            // Defaults without an action are not copied. For "/xfwm4/default/<Alt>F4" the part
            // kept is "<Alt>F4", and its copy is "/xfwm4/custom/<Alt>F4".
            if (name.rfind(defaults, 0) != 0 || action.empty()) continue;
            const std::string shortcut = name.substr(defaults.size());
            if (!query({"-p", "/xfwm4/custom/" + shortcut, "-n", "-t", "string", "-s", action})) return false;
        }
    }
    // Has to come last: the copy above also brings the held shortcut into the custom set, and this
    // takes it out again. When the custom set was already in use, this is the only change made.
    return query({"-p", customProperty, "-r"});
}

std::optional<DesktopShortcut> LinuxDesktopShortcuts::kdeHolder(const std::string& hotkey) {
    std::string path;
    // An explicit file wins, then XDG_CONFIG_HOME, then .config under HOME. A variable that is set
    // but empty counts as unset, and with none of them there is no file to ask.
    if (options_.kdeShortcutsFile) {
        path = *options_.kdeShortcutsFile;
    } else if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        path = std::string(config) + "/kglobalshortcutsrc";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        path = std::string(home) + "/.config/kglobalshortcutsrc";
    } else {
        return std::nullopt;
    }
    auto text = SmallFile::read(path, kdeFileLimit).takeBytes();
    // A file that yields no text is answered like one in which nothing holds the hotkey.
    if (!text) return std::nullopt;
    auto name = kdeShortcutHolding(*text, hotkey);
    if (!name) return std::nullopt;
    // The false makes release refuse this shortcut, so it can be shown to the user but not removed
    // from here.
    return DesktopShortcut{"KDE Plasma", *name, false};
}

}  // namespace pavlune::platform::freedesktop
