// Locale-aware, case-insensitive ordering of application names.
#pragma once

#include <locale>
#include <string>

namespace pavlune {

// Names are case-folded (Unicode-aware where the environment offers a UTF-8 character table) and
// then ordered by the user's collation; the C library stands in for a full Unicode collator, which
// logic code cannot pull in. Sort keys let a list be sorted with one transform per name.
class NameCollation {
public:
    // Built from the user's locale on first use; safe to use from any thread.
    static const NameCollation& shared();

    // A key whose plain ordering is the collation's ordering; equal for names differing only in case.
    std::wstring sortKey(const std::string& utf8Name) const;
    // Negative, zero or positive as `a` sorts before, with, or after `b`.
    int compare(const std::string& a, const std::string& b) const;

private:
    NameCollation();
    std::locale collation_;
    std::locale characters_;
};

}  // namespace pavlune
