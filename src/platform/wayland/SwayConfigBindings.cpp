// The user's own key bindings in sway's configuration text, as far as one of them holds a key combination.
#include "platform/wayland/SwayConfigBindings.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace pavlune::platform::wayland {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

// A modifier by any of sway's names, in one spelling; empty when the word is not a modifier.
std::string modifierName(const std::string& word) {
    static const std::map<std::string, std::string> names{
        {"mod4", "mod4"},   {"super", "mod4"}, {"logo", "mod4"},    {"mod1", "mod1"}, {"alt", "mod1"},
        {"shift", "shift"}, {"ctrl", "ctrl"},  {"control", "ctrl"}, {"mod2", "mod2"}, {"mod3", "mod3"},
        {"mod5", "mod5"},   {"caps", "lock"},  {"lock", "lock"}};
    auto found = names.find(lower(word));
    return found == names.end() ? std::string() : found->second;
}

struct Combination {
    std::set<std::string> modifiers;
    std::string key;
    bool operator==(const Combination& other) const = default;
};

// "Mod4+Shift+Tab" → {mod4, shift} + "tab"; Tab's key code (23) and the keysym Shift makes of it read as Tab.
std::optional<Combination> parse(const std::string& text, bool byCode) {
    Combination combination;
    std::string part;
    std::istringstream in(text);
    std::vector<std::string> parts;
    while (std::getline(in, part, '+')) parts.push_back(part);
    if (parts.empty()) return std::nullopt;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string modifier = modifierName(parts[i]);
        if (modifier.empty()) return std::nullopt;
        combination.modifiers.insert(modifier);
    }
    combination.key = lower(parts.back());
    if (byCode) {
        if (combination.key != "23") return std::nullopt;
        combination.key = "tab";
    } else if (combination.key == "iso_left_tab" && combination.modifiers.count("shift")) {
        combination.key = "tab";
    }
    return combination;
}

std::string expand(std::string text, const std::vector<std::pair<std::string, std::string>>& variables) {
    // Longest names first, so that $mod never eats the start of $mode.
    for (const auto& [name, value] : variables) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

}  // namespace

std::optional<std::string> SwayConfigBindings::holderOf(const std::string& configText, const std::string& combination) {
    const auto wanted = parse(combination, false);
    if (!wanted) return std::nullopt;

    // Lines as sway reads them: a backslash at the end continues the line, # starts a comment line.
    std::vector<std::string> lines;
    {
        std::istringstream in(configText);
        std::string pending;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line.back() == '\\') {
                pending += line.substr(0, line.size() - 1);
                continue;
            }
            lines.push_back(pending + line);
            pending.clear();
        }
        if (!pending.empty()) lines.push_back(pending);
    }

    std::vector<std::pair<std::string, std::string>> variables;
    int depth = 0;                 // blocks of any kind
    bool inBindingBlock = false;   // "bindsym {" or "bindcode {" of the default mode
    bool blockByCode = false;
    std::vector<std::string> blockFlags;

    auto holds = [&](const std::vector<std::string>& flags, const std::string& comboText, bool byCode) {
        // A binding on release fires beside a binding on press; it is not replaced.
        if (std::find(flags.begin(), flags.end(), "--release") != flags.end()) return false;
        auto combo = parse(expand(comboText, variables), byCode);
        return combo && *combo == *wanted;
    };

    for (const std::string& raw : lines) {
        const std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#') continue;
        if (inBindingBlock) {
            if (line == "}") {
                inBindingBlock = false;
                --depth;
                continue;
            }
            const auto parts = words(line);
            if (!parts.empty() && holds(blockFlags, parts[0], blockByCode)) {
                return std::string(blockByCode ? "bindcode " : "bindsym ") + line;
            }
            continue;
        }
        auto parts = words(line);
        // Blanks that the trim leaves (a form feed, a vertical tab) make a line of no words.
        if (parts.empty()) continue;
        const std::string& first = parts[0];
        if (first == "}") {
            depth = std::max(0, depth - 1);
            continue;
        }
        const bool opensBlock = line.back() == '{';
        if (depth == 0 && first == "set" && parts.size() >= 3 && parts[1].size() > 1 && parts[1][0] == '$') {
            const auto valueStart = line.find(parts[2], line.find(parts[1]) + parts[1].size());
            variables.emplace_back(parts[1], trimmed(line.substr(valueStart)));
            std::sort(variables.begin(), variables.end(),
                      [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
            continue;
        }
        if (depth == 0 && (first == "bindsym" || first == "bindcode")) {
            const bool byCode = first == "bindcode";
            std::vector<std::string> flags;
            std::size_t index = 1;
            while (index < parts.size() && parts[index].rfind("--", 0) == 0) flags.push_back(parts[index++]);
            if (opensBlock && index == parts.size() - 1) {
                inBindingBlock = true;
                blockByCode = byCode;
                blockFlags = flags;
                ++depth;
                continue;
            }
            if (index < parts.size() && holds(flags, parts[index], byCode)) return line;
            continue;
        }
        if (opensBlock) ++depth;
    }
    return std::nullopt;
}

}  // namespace pavlune::platform::wayland
