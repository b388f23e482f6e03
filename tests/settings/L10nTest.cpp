// Localised texts: both languages byte for byte, the language choice at each call, and name handling.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "settings/L10n.h"
#include "settings/Language.h"
#include "settings/Settings.h"
#include "support/SimFixture.h"

namespace pavlune {
namespace {

// Pairs one text with its expected wording in both languages. The text is held as a callable and
// not as a string, because the language is chosen when the accessor runs; a stored string would
// keep the language in force when the table was built.
struct TextCase {
    // Used only as the label in failure messages. Where an accessor is checked both with and
    // without a name, the argument in parentheses tells the rows apart.
    const char* accessor;
    std::function<std::string()> text;
    std::string english;
    std::string japanese;
};

// Written out independently of the implementation; a typo on either side shows up here.
std::vector<TextCase> allTexts() {
    // The first block holds accessors called without arguments, the second those called with a
    // name, a version or nullopt. Adjacent literals join into one string, so a line break in the
    // text exists only where "\n" is written. The expected version in aboutDescription is a
    // literal too and has to change together with the text. hotkeyTakenMessage is not in this
    // table; its own test checks fragments of it.
    return {
        {"secureInputTitle", [] { return L10n::secureInputTitle(); }, "Cmd+Tab is temporarily disabled",
         "Cmd+Tab が一時的に無効です"},
        {"about", [] { return L10n::about(); }, "About Pavlune", "Pavlune について"},
        {"settingsMenu", [] { return L10n::settingsMenu(); }, "Settings...", "設定..."},
        {"checkForUpdates", [] { return L10n::checkForUpdates(); }, "Check for Updates...", "アップデートを確認..."},
        {"quit", [] { return L10n::quit(); }, "Quit", "終了"},
        {"accessibilityRequired", [] { return L10n::accessibilityRequired(); }, "Accessibility Permission Required",
         "アクセシビリティ権限が必要です"},
        {"accessibilityMessage", [] { return L10n::accessibilityMessage(); },
         "Please allow Pavlune in System Settings > Privacy & Security > Accessibility.\n"
         "Restart the app after granting permission.",
         "システム設定 > プライバシーとセキュリティ > アクセシビリティ で Pavlune を許可してください。\n"
         "許可後、アプリを再起動してください。"},
        {"secureInputResolveAction", [] { return L10n::secureInputResolveAction(); }, "Quit the responsible app",
         "原因アプリを終了して解除"},
        {"secureInputResolvedTitle", [] { return L10n::secureInputResolvedTitle(); }, "Cmd+Tab is working again",
         "Cmd+Tab が使えるようになりました"},
        {"secureInputNotResolvedTitle", [] { return L10n::secureInputNotResolvedTitle(); },
         "Could not release Secure Input", "解除できませんでした"},
        {"secureInputNotResolvedMessage", [] { return L10n::secureInputNotResolvedMessage(); },
         "The app was quit, but Secure Input is still active. Another app may also be holding it.\n\n"
         "If quitting every password manager and its browser extension does not help, log out and back in.",
         "アプリを終了しましたが、セキュアキー入力が有効なままです。他のアプリも保持している可能性があります。\n\n"
         "パスワードマネージャとそのブラウザ拡張をすべて終了しても直らない場合は、ログアウトして再ログインしてください。"},
        {"aboutDescription", [] { return L10n::aboutDescription(); }, "Pavlune v1.3", "Pavlune v1.3"},
        {"closeButton", [] { return L10n::closeButton(); }, "Close", "閉じる"},
        {"settings", [] { return L10n::settings(); }, "Settings", "設定"},
        {"iconSize", [] { return L10n::iconSize(); }, "Icon Size:", "アイコンサイズ:"},
        {"maxColumns", [] { return L10n::maxColumns(); }, "Max per Row:", "1行の最大数:"},
        {"backgroundColor", [] { return L10n::backgroundColor(); }, "Background:", "背景色:"},
        {"backgroundOpacity", [] { return L10n::backgroundOpacity(); }, "BG Opacity:", "背景の透過:"},
        {"backgroundImage", [] { return L10n::backgroundImage(); }, "BG Image:", "背景画像:"},
        {"imageOpacity", [] { return L10n::imageOpacity(); }, "Image Opacity:", "画像の透過:"},
        {"selectImage", [] { return L10n::selectImage(); }, "Select...", "選択..."},
        {"clearImage", [] { return L10n::clearImage(); }, "Clear", "クリア"},
        {"selectImageTitle", [] { return L10n::selectImageTitle(); }, "Select Background Image", "背景画像を選択"},
        {"noImage", [] { return L10n::noImage(); }, "Not Set", "未設定"},
        {"numberShortcuts", [] { return L10n::numberShortcuts(); }, "Switch apps with number keys",
         "数字キーでアプリを切り替え"},
        {"launchAtLogin", [] { return L10n::launchAtLogin(); }, "Launch at Login", "Mac起動時に自動で起動する"},
        {"language", [] { return L10n::language(); }, "Language:", "言語:"},
        {"hiddenApps", [] { return L10n::hiddenApps(); }, "Hidden Apps:", "非表示アプリ:"},
        {"hiddenAppsDescription", [] { return L10n::hiddenAppsDescription(); },
         "Checked apps will be hidden from the switcher", "チェックしたアプリはスイッチャーに表示されません"},
        {"editHiddenApps", [] { return L10n::editHiddenApps(); }, "Edit...", "編集..."},
        {"hiddenAppsWindowTitle", [] { return L10n::hiddenAppsWindowTitle(); }, "Hidden Apps Settings",
         "非表示アプリの設定"},
        {"noHiddenApps", [] { return L10n::noHiddenApps(); }, "None", "なし"},
        {"updateAvailable", [] { return L10n::updateAvailable(); }, "Update Available", "アップデートがあります"},
        {"updateNow", [] { return L10n::updateNow(); }, "Update Now", "今すぐ更新"},
        {"updateLater", [] { return L10n::updateLater(); }, "Later", "後で"},
        {"noUpdateAvailable", [] { return L10n::noUpdateAvailable(); }, "You're up to date", "最新バージョンです"},
        {"downloading", [] { return L10n::downloading(); }, "Downloading...", "ダウンロード中..."},
        {"updateFailed", [] { return L10n::updateFailed(); }, "Update failed", "アップデートに失敗しました"},
        {"switcherModifier", [] { return L10n::switcherModifier(); }, "Switcher Key:", "切り替えキー:"},

        {"secureInputTitle(Bitwarden)", [] { return L10n::secureInputTitle("Bitwarden"); },
         "Bitwarden is blocking Cmd+Tab", "Bitwarden が Cmd+Tab を止めています"},
        {"secureInputTitle(absent)", [] { return L10n::secureInputTitle(std::nullopt); },
         "Cmd+Tab is temporarily disabled", "Cmd+Tab が一時的に無効です"},
        {"secureInputMenuItem(Bitwarden (Safari extension))",
         [] { return L10n::secureInputMenuItem("Bitwarden (Safari extension)"); },
         "⚠️ Secure Input active · Bitwarden (Safari extension) (Cmd+Tab disabled)",
         "⚠️ セキュア入力が有効・原因: Bitwarden (Safari extension)（Cmd+Tab無効）"},
        {"secureInputMenuItem(absent)", [] { return L10n::secureInputMenuItem(std::nullopt); },
         "⚠️ Secure Input active (Cmd+Tab disabled)", "⚠️ セキュア入力が有効（Cmd+Tab無効）"},
        {"secureInputMessage(1Password)", [] { return L10n::secureInputMessage("1Password"); },
         "App holding Secure Input: 1Password\n\n"
         "macOS \"Secure Input\" is active, so the Cmd+Tab switcher won't respond.\n\n"
         "Quitting that app with the button below releases it immediately. No logout or restart needed; "
         "the app relaunches on its own when it is next needed.\n\n"
         "This is not a Pavlune bug or a permissions issue.",
         "原因のアプリ: 1Password\n\n"
         "macOSの「セキュアキー入力」が有効なため、Cmd+Tab スイッチャーが反応しません。\n\n"
         "下のボタンでこのアプリを終了すると、その場で解除されます。Macの再起動もログアウトも必要ありません。"
         "終了したアプリは、次に必要になったときに自動で起動し直します。\n\n"
         "Pavlune の不具合や権限の問題ではありません。"},
        {"secureInputMessage(absent)", [] { return L10n::secureInputMessage(std::nullopt); },
         "macOS \"Secure Input\" is active, so the Cmd+Tab switcher won't respond.\n\n"
         "This is caused by another app (e.g. a password manager), not a Pavlune bug or a permissions issue.\n\n"
         "The responsible app could not be identified. Quitting your password manager (Bitwarden, 1Password, etc.) "
         "and its browser extension releases it. If it persists, log out and back in.",
         "macOSの「セキュアキー入力」が有効なため、Cmd+Tab スイッチャーが反応しません。\n\n"
         "これはパスワードマネージャ等の別アプリが原因で、Pavlune の不具合や権限の問題ではありません。\n\n"
         "原因のアプリを特定できませんでした。パスワードマネージャ（Bitwarden・1Password 等）とそのブラウザ拡張を"
         "終了すると解除されます。それでも直らない場合はログアウトして再ログインしてください。"},
        {"secureInputResolvedMessage", [] { return L10n::secureInputResolvedMessage("KeePassXC"); },
         "Quit KeePassXC and released Secure Input.", "KeePassXC を終了し、セキュアキー入力を解除しました。"},
        {"secureInputQuitButton", [] { return L10n::secureInputQuitButton("KeePassXC"); }, "Quit KeePassXC and release",
         "KeePassXC を終了して解除"},
        {"browserExtensionName", [] { return L10n::browserExtensionName("Bitwarden"); },
         "Bitwarden (Safari extension)", "Bitwarden（Safari拡張）"},
        {"updateMessage", [] { return L10n::updateMessage("1.4"); },
         "Pavlune v1.4 is available. Would you like to update now?", "Pavlune v1.4 が利用可能です。今すぐ更新しますか？"},
    };
}

// Supplies the settings store that the texts read their language from, so a test selects a
// language by storing it and then simply calls the accessor.
class L10nTest : public test::SimFixture {
protected:
    // Takes a plain string instead of a Language, so that tests can also store values that name no
    // language.
    void setLanguage(const std::string& value) { Settings::shared().setLanguage(value); }
};

TEST_F(L10nTest, EveryTextMatchesInBothLanguages) {
    // One table serves both languages: its callables run again after each switch below. The
    // failures are EXPECTs, so one run reports all the differing texts with their accessor names.
    const auto cases = allTexts();
    for (const auto& c : cases) {
        setLanguage("en");
        EXPECT_EQ(c.text(), c.english) << c.accessor;
        setLanguage("ja");
        EXPECT_EQ(c.text(), c.japanese) << c.accessor;
    }
}

TEST_F(L10nTest, NoStoredLanguageMeansJapanese) {
    // Guards the premise of the test. With a stored "ja" the loop would pass as well, but would
    // say nothing about the default.
    ASSERT_FALSE(Settings::shared().defaults().hasValue("language"));
    for (const auto& c : allTexts()) EXPECT_EQ(c.text(), c.japanese) << c.accessor;
}

TEST_F(L10nTest, UnknownLanguageValuesFallBackToJapanese) {
    // Matching is exact: a different case, a trailing space or the full word is not recognised.
    // The empty string differs from the previous test, since here a value is stored, though an
    // empty one.
    for (const char* value : {"EN", "fr", "", "en ", "En", "english"}) {
        setLanguage(value);
        // The quotes around the value make "en " and the empty string recognisable in a failure
        // message.
        for (const auto& c : allTexts()) EXPECT_EQ(c.text(), c.japanese) << '"' << value << "\" " << c.accessor;
    }
}

// The characters that look alike in an editor but differ in bytes.
TEST_F(L10nTest, SpecialCharactersAreTheExactCodePoints) {
    // Spelled as bytes so that an editor cannot swap or drop a look-alike. The second code point
    // is an invisible variation selector, and losing it would hardly show in the source.
    const std::string warningSign = "\xE2\x9A\xA0\xEF\xB8\x8F";  // U+26A0 U+FE0F
    setLanguage("en");
    // The separator is U+00B7, the middle dot, encoded as C2 B7.
    EXPECT_EQ(L10n::secureInputMenuItem("A"), warningSign + " Secure Input active \xC2\xB7 A (Cmd+Tab disabled)");
    // With a start position of 0, rfind can match only at the beginning, so a result of 0 means
    // "starts with". The unnamed text must open with the same sign and a plain space.
    EXPECT_EQ(L10n::secureInputMenuItem(std::nullopt).rfind(warningSign + " ", 0), 0u);
    // In the expected text below, the literal is split before "Cmd" because C is a hexadecimal
    // digit: unsplit, the escape \x88 would swallow it.
    setLanguage("ja");
    // U+30FB between 有効 and 原因, full-width parentheses U+FF08 / U+FF09.
    EXPECT_EQ(L10n::secureInputMenuItem("A"), warningSign +
                                                  " \xE3\x82\xBB\xE3\x82\xAD\xE3\x83\xA5\xE3\x82\xA2"
                                                  "\xE5\x85\xA5\xE5\x8A\x9B\xE3\x81\x8C\xE6\x9C\x89\xE5\x8A\xB9"
                                                  "\xE3\x83\xBB\xE5\x8E\x9F\xE5\x9B\xA0: A"
                                                  "\xEF\xBC\x88" "Cmd+Tab\xE7\x84\xA1\xE5\x8A\xB9\xEF\xBC\x89");
    // No split is needed here, since the S of "Safari" is not a hexadecimal digit. Unlike the
    // English form, no space stands before the parenthesis.
    EXPECT_EQ(L10n::browserExtensionName("A"), "A\xEF\xBC\x88Safari\xE6\x8B\xA1\xE5\xBC\xB5\xEF\xBC\x89");
    // Colons in the settings labels are plain ASCII.
    EXPECT_EQ(L10n::iconSize().back(), ':');
}

// An empty name is still a name: only nullopt picks the unnamed wording. Code that has no name to
// show must therefore pass nullopt and not an empty string, or the user sees a sentence with a
// gap.
TEST_F(L10nTest, OnlyAnAbsentNameSelectsTheUnnamedText) {
    for (const char* language : {"en", "ja"}) {
        setLanguage(language);
        // The overload without arguments and the one given nullopt must agree, so callers may use
        // either when no name is known.
        EXPECT_EQ(L10n::secureInputTitle(std::nullopt), L10n::secureInputTitle()) << language;
        EXPECT_NE(L10n::secureInputTitle(std::string()), L10n::secureInputTitle()) << language;
        EXPECT_NE(L10n::secureInputMenuItem(std::string()), L10n::secureInputMenuItem(std::nullopt)) << language;
        EXPECT_NE(L10n::secureInputMessage(std::string()), L10n::secureInputMessage(std::nullopt)) << language;
    }
    setLanguage("en");
    EXPECT_EQ(L10n::secureInputTitle(std::string()), " is blocking Cmd+Tab");
    // Two spaces follow the dot, one on each side of the place where the name would stand.
    EXPECT_EQ(L10n::secureInputMenuItem(std::string()), "⚠️ Secure Input active ·  (Cmd+Tab disabled)");
    // Only the beginning is compared, up to the first word after the blank line. That is enough to
    // show that the line for the application stays in place with nothing after its colon.
    EXPECT_EQ(L10n::secureInputMessage(std::string()).rfind("App holding Secure Input: \n\nmacOS", 0), 0u);
    setLanguage("ja");
    EXPECT_EQ(L10n::secureInputTitle(std::string()), " が Cmd+Tab を止めています");
    EXPECT_EQ(L10n::secureInputMenuItem(std::string()), "⚠️ セキュア入力が有効・原因: （Cmd+Tab無効）");
    EXPECT_EQ(L10n::secureInputMessage(std::string()).rfind("原因のアプリ: \n\nmacOSの", 0), 0u);
}

// The warning needs two conditions together: the binding includes overlay-key and Pavlune is able
// to release it. The first and last rows have the same binding and differ only in canRelease, so
// the flag alone turns the warning off there.
TEST_F(L10nTest, ReleasingTheOverlayKeyIsAnnouncedBeforeTheClick) {
    struct Case {
        const char* binding;
        bool canRelease;
        bool warnsOfTheOverview;
    };
    const Case cases[] = {
        {"switch-applications, overlay-key", true, true},
        {"overlay-key", true, true},
        {"switch-applications", true, false},
        // Nothing will be released by Pavlune, so nothing is lost by it.
        {"switch-applications, overlay-key", false, false},
    };
    for (const auto& c : cases) {
        setLanguage("en");
        // Both texts are fetched before either is checked, each right after its own language
        // switch. They are held as separate values, so the later switch to Japanese does not alter
        // the English one.
        const auto english = L10n::hotkeyTakenMessage("Super+Tab", "GNOME", c.binding, c.canRelease);
        setLanguage("ja");
        const auto japanese = L10n::hotkeyTakenMessage("Super+Tab", "GNOME", c.binding, c.canRelease);
        // Only a telling fragment is searched for, which leaves the rest of the message free to
        // change. Rewording the fragment itself, in either language, means changing it here as
        // well, or the rows that expect a warning fail.
        EXPECT_EQ(english.find("no longer open") != std::string::npos, c.warnsOfTheOverview) << c.binding;
        EXPECT_EQ(japanese.find("アクティビティ画面は開かなくなります") != std::string::npos, c.warnsOfTheOverview)
            << c.binding;
    }
}

TEST_F(L10nTest, LanguageChangeShowsInTheNextText) {
    // Nothing has been stored yet, so the first text is the Japanese default.
    EXPECT_EQ(L10n::about(), "Pavlune について");
    setLanguage("en");
    // The accessors run here, after the switch, and the vector keeps their results. A menu built
    // earlier would keep its old strings, so it has to be built again after a language change.
    const std::vector<std::string> menu = {L10n::about(), L10n::settingsMenu(), L10n::checkForUpdates(), L10n::quit()};
    EXPECT_EQ(menu, (std::vector<std::string>{"About Pavlune", "Settings...", "Check for Updates...", "Quit"}));
    // A value written behind the store's back (a hand edit) counts too.
    Settings::shared().defaults().set("language", "ja");
    // The value was written to the underlying defaults without setLanguage, so this passes only if
    // the language is read afresh and not remembered from the last setter call.
    EXPECT_EQ(L10n::quit(), "終了");
    Settings::shared().defaults().remove("language");
    // With the key gone the text stays Japanese through the default; the "en" stored earlier must
    // not come back.
    EXPECT_EQ(L10n::quit(), "終了");
}

// A plain TEST without the fixture, because these conversions depend on their arguments and not on
// stored settings.
TEST(LanguageTest, RawValuesConvertExactly) {
    EXPECT_EQ(rawValue(Language::ja), "ja");
    EXPECT_EQ(rawValue(Language::en), "en");
    EXPECT_EQ(languageFromRawValue("ja"), Language::ja);
    EXPECT_EQ(languageFromRawValue("en"), Language::en);
    // The conversion reports an unknown value as nullopt and does not itself fall back to
    // Japanese, so its callers can tell an unknown value from a stored "ja".
    for (const char* raw : {"EN", "Ja", "", "en ", "fr", "english"}) {
        EXPECT_EQ(languageFromRawValue(raw), std::nullopt) << raw;
    }
    // Must hold before the list is indexed. Adding a language changes this count and also calls
    // for a new column in the text table.
    ASSERT_EQ(allLanguages().size(), 2u);
    // The order is part of the contract: Japanese, the default, comes first.
    EXPECT_EQ(allLanguages()[0], Language::ja);
    EXPECT_EQ(allLanguages()[1], Language::en);
    // Converting to the raw value and back must return the same language; otherwise a saved choice
    // would be lost when it is read again.
    for (Language language : allLanguages()) EXPECT_EQ(languageFromRawValue(rawValue(language)), language);
}

}  // namespace
}  // namespace pavlune
