// A parsed XDG key file (desktop entries, icon theme indexes): groups of key=value lines.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pavlune::platform::freedesktop {

class KeyFile {
public:
    // Lenient: malformed lines and keys before the first group are skipped; the first of
    // duplicate keys wins; repeated groups are merged.
    static KeyFile parse(std::string_view text);

    bool hasGroup(const std::string& group) const;
    // The raw value, escapes untouched.
    std::optional<std::string> rawValue(const std::string& group, const std::string& key) const;
    // A string value with \s \n \t \r \\ resolved.
    std::optional<std::string> stringValue(const std::string& group, const std::string& key) const;
    // A ';'-separated list, escapes resolved ("\;" keeps a separator inside an item).
    std::vector<std::string> listValue(const std::string& group, const std::string& key) const;
    std::optional<bool> boolValue(const std::string& group, const std::string& key) const;
    std::vector<std::string> groups() const { return order_; }
    // Every key of a group with its raw value; empty for a group that is not there.
    std::map<std::string, std::string> entries(const std::string& group) const {
        auto found = groups_.find(group);
        return found == groups_.end() ? std::map<std::string, std::string>{} : found->second;
    }

    static std::string unescape(std::string_view raw);

private:
    std::map<std::string, std::map<std::string, std::string>> groups_;
    std::vector<std::string> order_;
};

}  // namespace pavlune::platform::freedesktop
