// Parser for XDG key files.
#include "platform/freedesktop/KeyFile.h"

namespace pavlune::platform::freedesktop {
namespace {

// Splits key file text into groups of raw values and interprets a value only when it is asked for.
// parse stores the text with its escapes, rawValue finds it, and stringValue, listValue and
// boolValue each decode what rawValue returns. Keeping values raw matters for lists, where an
// escaped separator must still be told from a real one.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

KeyFile KeyFile::parse(std::string_view text) {
    KeyFile file;
    // Points into groups_, whose map nodes stay put when other groups are added. Null means that
    // the following keys have no group to go to.
    std::map<std::string, std::string>* current = nullptr;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a final newline the rest of the text is taken; end + 1 would wrap to 0 there and
        // the loop would never finish.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::string_view stripped = trim(line);
        if (stripped.empty() || stripped.front() == '#') continue;
        if (stripped.front() == '[') {
            // The size check refuses "[]", a header without a name.
            if (stripped.back() != ']' || stripped.size() < 3) {
                current = nullptr;  // a broken header: its keys belong to no group
                continue;
            }
            std::string name(stripped.substr(1, stripped.size() - 2));
            if (name.find_first_of("[]") != std::string::npos) {
                current = nullptr;
                continue;
            }
            // A repeated header continues the group already there, and order_ lists its name once,
            // at its first place.
            auto [it, inserted] = file.groups_.try_emplace(name);
            if (inserted) file.order_.push_back(name);
            current = &it->second;
            continue;
        }
        if (!current) continue;
        // The first '=' splits the line, so "Exec=env A=1" gives the key "Exec" and the value "env
        // A=1".
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        if (key.empty()) continue;
        // Taken from the untrimmed line: blanks before the value go, blanks after it stay.
        std::string_view value = line.substr(eq + 1);
        while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
        current->try_emplace(std::string(key), std::string(value));
    }
    return file;
}

bool KeyFile::hasGroup(const std::string& group) const { return groups_.count(group) != 0; }

std::optional<std::string> KeyFile::rawValue(const std::string& group, const std::string& key) const {
    auto g = groups_.find(group);
    if (g == groups_.end()) return std::nullopt;
    auto k = g->second.find(key);
    if (k == g->second.end()) return std::nullopt;
    return k->second;
}

std::string KeyFile::unescape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        char next = raw[++i];
        switch (next) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:  // not an escape of a plain string: keep it as written
                out += '\\';
                out += next;
        }
    }
    return out;
}

std::optional<std::string> KeyFile::stringValue(const std::string& group, const std::string& key) const {
    auto raw = rawValue(group, key);
    if (!raw) return std::nullopt;
    return unescape(*raw);
}

std::vector<std::string> KeyFile::listValue(const std::string& group, const std::string& key) const {
    std::vector<std::string> items;
    auto raw = rawValue(group, key);
    if (!raw) return items;
    std::string item;
    std::string_view s = *raw;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Must come before the general escape, since unescape would leave the backslash in front
        // of the ';'. The text "a\;b;c" gives "a;b" and "c".
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == ';') {
            item += ';';
            ++i;
        } else if (s[i] == '\\' && i + 1 < s.size()) {
            item += unescape(s.substr(i, 2));
            ++i;
        } else if (s[i] == ';') {
            items.push_back(std::move(item));
            item.clear();
        } else {
            item += s[i];
        }
    }
    // A closing ';' ends the last item and adds no empty one, while "a;;b" does keep its empty
    // middle item.
    if (!item.empty()) items.push_back(std::move(item));
    return items;
}

std::optional<bool> KeyFile::boolValue(const std::string& group, const std::string& key) const {
    auto raw = rawValue(group, key);
    if (!raw) return std::nullopt;
    // Needed because parse leaves trailing blanks on values. Any other word gives nullopt, the
    // same answer as a missing key.
    std::string_view v = trim(*raw);
    if (v == "true" || v == "1") return true;
    if (v == "false" || v == "0") return false;
    return std::nullopt;
}

}  // namespace pavlune::platform::freedesktop
