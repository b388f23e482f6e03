// Desktop entry and key file parsing: localised names, comments, escapes, groups, bad lines.
#include <gtest/gtest.h>

#include "platform/freedesktop/DesktopEntry.h"
#include "platform/freedesktop/KeyFile.h"

namespace pavlune::platform::freedesktop {
namespace {

// Feeds key file text to the parsers and checks what the lookups return. This shared entry mixes
// valid keys with a key before any group, an indented comment, spaces around '=', a CRLF ending, a
// line without '=' and a second group that repeats Name. DesktopEntry tests cover locale choice
// and required parts; KeyFile tests cover escapes, lists, booleans and broken headers underneath.
const char* const terminalEntry =
    "# A comment before any group\n"
    "Name=Ignored before group\n"
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Terminal\n"
    "Name[ja]=端末\n"
    "Name[de_DE]=Terminal (DE)\n"
    "Name[sr@latin]=Terminal latinicom\n"
    "  # indented comment\n"
    "Icon = utilities-terminal\n"
    "StartupWMClass=Gnome-terminal\r\n"
    "this line has no equals sign\n"
    "\n"
    "[Desktop Action new-window]\n"
    "Name=New Window\n"
    "Name[ja]=新しいウィンドウ\n";

TEST(DesktopEntryTest, NameFollowsTheLocaleFallbackOrder) {
    auto entry = DesktopEntry::parse(terminalEntry);
    ASSERT_TRUE(entry);
    struct Case {
        std::vector<std::string> locales;
        std::string expected;
    } cases[] = {
        {{"ja_JP.UTF-8"}, "端末"},             // lang_COUNTRY missing: falls back to lang
        {{"ja"}, "端末"},
        {{"de_DE.UTF-8"}, "Terminal (DE)"},
        {{"de_AT"}, "Terminal"},               // no Name[de] or Name[de_AT]: the plain Name
        {{"sr_RS@latin"}, "Terminal latinicom"},  // lang@MODIFIER before lang
        {{"fr_FR", "ja_JP"}, "端末"},           // LANGUAGE-style list: first locale with a name
        {{}, "Terminal"},
        {{"C"}, "Terminal"},
    };
    // The printed locale list identifies the failing case, since the cases have no labels.
    for (const auto& c : cases) {
        EXPECT_EQ(entry->name(c.locales), c.expected) << ::testing::PrintToString(c.locales);
    }
}

TEST(DesktopEntryTest, KeysOfOtherGroupsAndMalformedLinesAreIgnored) {
    auto entry = DesktopEntry::parse(terminalEntry);
    ASSERT_TRUE(entry);
    // The action group's Name[ja] must not leak into the entry; the value before any group neither.
    EXPECT_EQ(entry->name({"ja"}), "端末");
    EXPECT_EQ(entry->icon(), "utilities-terminal");  // spaces around '=' are dropped
    EXPECT_EQ(entry->startupWMClass(), "Gnome-terminal");  // CRLF line endings
    EXPECT_EQ(entry->type(), "Application");
    EXPECT_FALSE(entry->isHidden());
}

TEST(DesktopEntryTest, MissingNameOrGroup) {
    auto noName = DesktopEntry::parse("[Desktop Entry]\nType=Application\nIcon=x\n");
    ASSERT_TRUE(noName);
    EXPECT_EQ(noName->name({"ja"}), std::nullopt);
    // Without a [Desktop Entry] group there is no entry at all, whereas a missing Name above still
    // gives one.
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Action x]\nName=X\n"));
    EXPECT_FALSE(DesktopEntry::parse(""));
    // The explicit length keeps the NUL bytes; built from the literal alone, the string would end
    // at the first one and merely repeat the empty case.
    EXPECT_FALSE(DesktopEntry::parse(std::string("\0\0\0[", 4)));
    // An empty Icon= is no icon.
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nIcon=\n")->icon(), std::nullopt);
}

TEST(DesktopEntryTest, HiddenAndFirstDuplicateWins) {
    auto entry = DesktopEntry::parse("[Desktop Entry]\nName=First\nName=Second\nHidden=true\n");
    ASSERT_TRUE(entry);
    // The later Name=Second does not overwrite the value already stored.
    EXPECT_EQ(entry->name({}), "First");
    EXPECT_TRUE(entry->isHidden());
}

TEST(KeyFileTest, StringEscapes) {
    struct Case {
        std::string raw, expected;
    } cases[] = {
        {R"(a\sb)", "a b"},
        {R"(\s leading)", "  leading"},
        {R"(line\nbreak\ttab\rret)", "line\nbreak\ttab\rret"},
        {R"(back\\slash)", "back\\slash"},
        {R"(unknown\q)", "unknown\\q"},
        {R"(trailing\)", "trailing\\"},
        {R"(semi\;colon)", "semi\\;colon"},  // only lists give "\;" a meaning
    };
    for (const auto& c : cases) {
        // The raw literals keep their backslashes, so the parser sees them exactly as a file would
        // hold them. Unknown escapes and a lone trailing backslash come back unchanged.
        auto file = KeyFile::parse("[G]\nk=" + c.raw + "\n");
        EXPECT_EQ(file.stringValue("G", "k"), c.expected) << c.raw;
    }
}

TEST(KeyFileTest, ListsAndBooleans) {
    auto file = KeyFile::parse("[G]\nl=a;b\\;c;;d\nt=true\nf=0\nx=yes\n[G]\nl=ignored\nm=merged\n");
    // The escaped semicolon stays inside its element and the doubled one gives an empty element,
    // so a;b\;c;;d splits into four. The later l=ignored in the repeated group does not replace
    // this value.
    EXPECT_EQ(file.listValue("G", "l"), (std::vector<std::string>{"a", "b;c", "", "d"}));
    EXPECT_EQ(file.boolValue("G", "t"), true);
    EXPECT_EQ(file.boolValue("G", "f"), false);
    // "yes" is not accepted as a boolean, and the answer is nullopt, not false, so a caller can
    // tell a bad value from a real false.
    EXPECT_EQ(file.boolValue("G", "x"), std::nullopt);
    EXPECT_EQ(file.stringValue("G", "m"), "merged");  // a repeated group merges
    EXPECT_EQ(file.groups(), std::vector<std::string>{"G"});
}

TEST(KeyFileTest, BrokenHeaderDropsItsKeys) {
    // "[Bad" lacks its bracket and "[]" has no name. Keys after either must not fall through to
    // the last good group, so b and c are looked up in Good below.
    auto file = KeyFile::parse("[Good]\na=1\n[Bad\nb=2\n[]\nc=3\n");
    EXPECT_EQ(file.stringValue("Good", "a"), "1");
    EXPECT_EQ(file.stringValue("Good", "b"), std::nullopt);
    EXPECT_EQ(file.stringValue("Good", "c"), std::nullopt);
}

TEST(DesktopEntryTest, LocaleVariants) {
    // The encoding is dropped, then the variants run from most to least specific: country with
    // modifier, country, language with modifier, language.
    EXPECT_EQ(DesktopEntry::localeVariants("sr_RS.UTF-8@latin"),
              (std::vector<std::string>{"sr_RS@latin", "sr_RS", "sr@latin", "sr"}));
    EXPECT_EQ(DesktopEntry::localeVariants("ja_JP.UTF-8"), (std::vector<std::string>{"ja_JP", "ja"}));
    // "C" stands for no translation, so it yields no variants and name() falls back to the plain
    // key.
    EXPECT_TRUE(DesktopEntry::localeVariants("C").empty());
    EXPECT_TRUE(DesktopEntry::localeVariants("").empty());
}

}  // namespace
}  // namespace pavlune::platform::freedesktop
