// The Japanese and English texts of the user interface.
#include "settings/L10n.h"

#include "settings/Language.h"
#include "settings/Settings.h"

namespace pavlune {

namespace {

// Read afresh on every call so a language change shows in the next text built.
bool isEnglish() { return languageFromRawValue(Settings::shared().language()) == Language::en; }

// Any stored value other than "en" (missing, "ja", or unknown) means Japanese.
std::string pick(const char* english, const char* japanese) { return isEnglish() ? english : japanese; }

// The long texts come in English and Japanese pairs, with the line breaks inside the text. A
// change to one of a pair needs the same change in the other, since nothing checks that they
// agree.
constexpr const char* kAccessibilityMessageEn =
    "Please allow Pavlune in System Settings > Privacy & Security > Accessibility.\n"
    "Restart the app after granting permission.";
constexpr const char* kAccessibilityMessageJa =
    "システム設定 > プライバシーとセキュリティ > アクセシビリティ で Pavlune を許可してください。\n"
    "許可後、アプリを再起動してください。";
constexpr const char* kNotResolvedMessageEn =
    "The app was quit, but Secure Input is still active. Another app may also be holding it.\n\n"
    "If quitting every password manager and its browser extension does not help, log out and back in.";
constexpr const char* kNotResolvedMessageJa =
    "アプリを終了しましたが、セキュアキー入力が有効なままです。他のアプリも保持している可能性があります。\n\n"
    "パスワードマネージャとそのブラウザ拡張をすべて終了しても直らない場合は、ログアウトして再ログインしてください。";
// Not a whole message: secureInputMessage() puts a line with the app's name in front, and the
// leading blank line sets that line apart from this explanation.
constexpr const char* kSecureInputNamedSuffixEn =
    "\n\n"
    "macOS \"Secure Input\" is active, so the Cmd+Tab switcher won't respond.\n\n"
    "Quitting that app with the button below releases it immediately. No logout or restart needed; the app relaunches on its own when it is next needed.\n\n"
    "This is not a Pavlune bug or a permissions issue.";
constexpr const char* kSecureInputNamedSuffixJa =
    "\n\n"
    "macOSの「セキュアキー入力」が有効なため、Cmd+Tab スイッチャーが反応しません。\n\n"
    "下のボタンでこのアプリを終了すると、その場で解除されます。Macの再起動もログアウトも必要ありません。終了したアプリは、次に必要になったときに自動で起動し直します。\n\n"
    "Pavlune の不具合や権限の問題ではありません。";
// A whole message, used when there is no name to show, so it starts without a line break.
constexpr const char* kSecureInputUnnamedEn =
    "macOS \"Secure Input\" is active, so the Cmd+Tab switcher won't respond.\n\n"
    "This is caused by another app (e.g. a password manager), not a Pavlune bug or a permissions issue.\n\n"
    "The responsible app could not be identified. Quitting your password manager (Bitwarden, 1Password, etc.) and its browser extension releases it. If it persists, log out and back in.";
constexpr const char* kSecureInputUnnamedJa =
    "macOSの「セキュアキー入力」が有効なため、Cmd+Tab スイッチャーが反応しません。\n\n"
    "これはパスワードマネージャ等の別アプリが原因で、Pavlune の不具合や権限の問題ではありません。\n\n"
    "原因のアプリを特定できませんでした。パスワードマネージャ（Bitwarden・1Password 等）とそのブラウザ拡張を終了すると解除されます。それでも直らない場合はログアウトして再ログインしてください。";

}  // namespace

// Like the other texts, this is a new string in the language set at the time of the call. Text
// already on screen does not follow a later language change; it has to be asked for again.
std::string L10n::secureInputTitle() { return pick("Cmd+Tab is temporarily disabled", "Cmd+Tab が一時的に無効です"); }
std::string L10n::about() { return pick("About Pavlune", "Pavlune について"); }
std::string L10n::settingsMenu() { return pick("Settings...", "設定..."); }
std::string L10n::checkForUpdates() { return pick("Check for Updates...", "アップデートを確認..."); }
std::string L10n::quit() { return pick("Quit", "終了"); }
std::string L10n::accessibilityRequired() { return pick("Accessibility Permission Required", "アクセシビリティ権限が必要です"); }
std::string L10n::accessibilityMessage() { return pick(kAccessibilityMessageEn, kAccessibilityMessageJa); }
std::string L10n::secureInputResolveAction() { return pick("Quit the responsible app", "原因アプリを終了して解除"); }
std::string L10n::secureInputResolvedTitle() { return pick("Cmd+Tab is working again", "Cmd+Tab が使えるようになりました"); }
std::string L10n::secureInputNotResolvedTitle() { return pick("Could not release Secure Input", "解除できませんでした"); }
std::string L10n::secureInputNotResolvedMessage() { return pick(kNotResolvedMessageEn, kNotResolvedMessageJa); }
// The version is written out in both arguments, so both must change together.
std::string L10n::aboutDescription() { return pick("Pavlune v1.3", "Pavlune v1.3"); }
std::string L10n::closeButton() { return pick("Close", "閉じる"); }
std::string L10n::settings() { return pick("Settings", "設定"); }
std::string L10n::iconSize() { return pick("Icon Size:", "アイコンサイズ:"); }
std::string L10n::maxColumns() { return pick("Max per Row:", "1行の最大数:"); }
std::string L10n::backgroundColor() { return pick("Background:", "背景色:"); }
std::string L10n::backgroundOpacity() { return pick("BG Opacity:", "背景の透過:"); }
std::string L10n::backgroundImage() { return pick("BG Image:", "背景画像:"); }
std::string L10n::imageOpacity() { return pick("Image Opacity:", "画像の透過:"); }
std::string L10n::selectImage() { return pick("Select...", "選択..."); }
std::string L10n::clearImage() { return pick("Clear", "クリア"); }
std::string L10n::selectImageTitle() { return pick("Select Background Image", "背景画像を選択"); }
std::string L10n::noImage() { return pick("Not Set", "未設定"); }
std::string L10n::numberShortcuts() { return pick("Switch apps with number keys", "数字キーでアプリを切り替え"); }
std::string L10n::windowStrip() {
    return pick("Show an app's windows with the key above Tab", "Tabの上のキーでアプリのウインドウを表示");
}
std::string L10n::minimizedMarker() { return pick("Minimized", "最小化"); }
std::string L10n::otherWorkspaceMarker() { return pick("Other workspace", "別のワークスペース"); }
std::string L10n::panelMonitor() { return pick("Show On:", "表示する画面:"); }
std::string L10n::panelMonitorFocusedWindow() { return pick("Screen with the focused window", "操作中のウインドウの画面"); }
std::string L10n::panelMonitorPointer() { return pick("Screen with the pointer", "ポインタのある画面"); }
std::string L10n::panelMonitorPrimary() { return pick("Primary screen", "メイン画面"); }
std::string L10n::launchAtLogin() { return pick("Launch at Login", "Mac起動時に自動で起動する"); }
std::string L10n::language() { return pick("Language:", "言語:"); }
std::string L10n::hiddenApps() { return pick("Hidden Apps:", "非表示アプリ:"); }
std::string L10n::hiddenAppsDescription() {
    return pick("Checked apps will be hidden from the switcher",
                "チェックしたアプリはスイッチャーに表示されません");
}
std::string L10n::editHiddenApps() { return pick("Edit...", "編集..."); }
std::string L10n::hiddenAppsWindowTitle() { return pick("Hidden Apps Settings", "非表示アプリの設定"); }
std::string L10n::noHiddenApps() { return pick("None", "なし"); }
std::string L10n::updateAvailable() { return pick("Update Available", "アップデートがあります"); }
std::string L10n::updateNow() { return pick("Update Now", "今すぐ更新"); }
std::string L10n::updateLater() { return pick("Later", "後で"); }
std::string L10n::noUpdateAvailable() { return pick("You're up to date", "最新バージョンです"); }
std::string L10n::downloading() { return pick("Downloading...", "ダウンロード中..."); }
std::string L10n::updateFailed() { return pick("Update failed", "アップデートに失敗しました"); }
std::string L10n::switcherModifier() { return pick("Switcher Key:", "切り替えキー:"); }

// Texts with a value to insert ask isEnglish() themselves instead of using pick(), which takes two
// finished C strings. That way only the sentence in the chosen language is put together.
std::string L10n::secureInputTitle(std::optional<std::string> appName) {
    if (!appName) return secureInputTitle();
    // The parentheses are needed: + binds tighter than ?:, so without them the name would become
    // part of the condition. The name comes first in both languages, and only the ending differs.
    return *appName + (isEnglish() ? " is blocking Cmd+Tab" : " が Cmd+Tab を止めています");
}

std::string L10n::secureInputMenuItem(std::optional<std::string> appName) {
    // U+26A0 U+FE0F warning sign; the English separator is a middle dot U+00B7.
    if (isEnglish()) {
        // For the name "Example" this gives "⚠️ Secure Input active · Example (Cmd+Tab disabled)";
        // without a name the separator goes too. Only a missing optional counts as no name: an
        // empty string would leave a gap after the dot.
        return appName ? "⚠️ Secure Input active · " + *appName + " (Cmd+Tab disabled)"
                       : "⚠️ Secure Input active (Cmd+Tab disabled)";
    }
    return appName ? "⚠️ セキュア入力が有効・原因: " + *appName + "（Cmd+Tab無効）"
                   : "⚠️ セキュア入力が有効（Cmd+Tab無効）";
}

std::string L10n::secureInputMessage(std::optional<std::string> appName) {
    if (isEnglish()) {
        // + is applied before ?:, so the suffix belongs to the named case alone. The unnamed text
        // replaces the whole message, because its advice differs: it cannot point to a button that
        // quits a known app.
        return appName ? "App holding Secure Input: " + *appName + kSecureInputNamedSuffixEn
                       : kSecureInputUnnamedEn;
    }
    return appName ? "原因のアプリ: " + *appName + kSecureInputNamedSuffixJa : kSecureInputUnnamedJa;
}

// The name is required here, unlike in the texts above: there is no wording for an unknown app, so
// the caller must have one.
std::string L10n::secureInputResolvedMessage(const std::string& appName) {
    return isEnglish() ? "Quit " + appName + " and released Secure Input."
                       : appName + " を終了し、セキュアキー入力を解除しました。";
}

std::string L10n::secureInputQuitButton(const std::string& appName) {
    return isEnglish() ? "Quit " + appName + " and release" : appName + " を終了して解除";
}

// The marker goes after the name, so the result can itself serve as an appName:
// secureInputQuitButton() would then give "Quit Example (Safari extension) and release".
std::string L10n::browserExtensionName(const std::string& appName) {
    return appName + (isEnglish() ? " (Safari extension)" : "（Safari拡張）");
}

// The "v" is added here, so newVersion must come without it: "1.4" reads "Pavlune v1.4 is
// available", while "v1.4" would read "vv1.4". The two texts below do the same.
std::string L10n::updateMessage(const std::string& newVersion) {
    return isEnglish() ? "Pavlune v" + newVersion + " is available. Would you like to update now?"
                       : "Pavlune v" + newVersion + " が利用可能です。今すぐ更新しますか？";
}

std::string L10n::updateFromPackageManagerMessage(const std::string& newVersion) {
    // Neighbouring literals are joined before + is applied, so the pieces need no + between them,
    // but each English piece must carry its own space at the break. Unlike updateMessage(), this
    // text asks no question; it tells the user where to update.
    return isEnglish() ? "Pavlune v" + newVersion +
                             " is available. This copy of Pavlune was installed by your system's package manager: "
                             "update it with your system's software tools."
                       : "Pavlune v" + newVersion +
                             " が利用可能です。このPavluneはシステムのパッケージマネージャーでインストールされています。"
                             "システムのソフトウェア更新ツールから更新してください。";
}

// Also a statement rather than a question, as the app will not fetch the update in this case and
// the user has to install it.
std::string L10n::updateUnverifiableMessage(const std::string& newVersion) {
    return isEnglish() ? "Pavlune v" + newVersion +
                             " is available, but this build has no release signing key and cannot check an update, "
                             "so it will not download one. Install the new version by hand."
                       : "Pavlune v" + newVersion +
                             " が利用可能ですが、このビルドにはリリース署名の鍵がなく、アップデートを検証できないため"
                             "ダウンロードしません。新しいバージョンは手動でインストールしてください。";
}

// The hotkey is inserted exactly as passed, in both languages, so the caller decides how the keys
// are written.
std::string L10n::hotkeyTakenTitle(const std::string& hotkey) {
    return isEnglish() ? hotkey + " is taken by another program" : hotkey + " は他のプログラムが使っています";
}

std::string L10n::hotkeyTakenMenuItem(const std::string& hotkey) {
    // U+26A0 U+FE0F warning sign, as for Secure Input.
    return isEnglish() ? "⚠️ " + hotkey + " is taken (switcher off)" : "⚠️ " + hotkey + " が使用中（スイッチャー停止中）";
}

std::string L10n::hotkeyTakenNotificationBody(const std::string& hotkey) {
    return isEnglish() ? "Another program holds " + hotkey +
                             ", so the switcher cannot receive it. Open Pavlune again from the applications menu "
                             "to choose the other modifier key in its settings."
                       : "別のプログラムが " + hotkey +
                             " を使っているため、スイッチャーが受け取れません。アプリケーションメニューから Pavlune "
                             "をもう一度開くと、設定でもう一方の修飾キーを選べます。";
}

std::string L10n::noTrayNoticeTitle() { return pick("Pavlune is running", "Pavlune は動作中です"); }

// Takes the modifier alone, because the sentence names Tab itself: "Super" gives "Hold Super and
// press Tab", while a full hotkey would mention Tab twice.
std::string L10n::noTrayNoticeBody(const std::string& modifier) {
    return isEnglish() ? "Hold " + modifier +
                             " and press Tab to switch applications. This desktop has no tray for Pavlune's icon: "
                             "open Pavlune again from the applications menu to see its settings."
                       : modifier +
                             " を押したまま Tab でアプリを切り替えます。このデスクトップには Pavlune "
                             "のアイコンを置くトレイがありません。設定はアプリケーションメニューから Pavlune "
                             "をもう一度開くと表示されます。";
}

// Builds up to three parts: what is wrong, which desktop shortcut holds the key, and the ways out.
// The language is read once, so the parts cannot end up mixed.
std::string L10n::hotkeyTakenMessage(const std::string& hotkey, std::optional<std::string> desktop,
                                     std::optional<std::string> binding, bool canRelease) {
    std::string text;
    if (isEnglish()) {
        text = "Another program holds " + hotkey + ", so the switcher cannot receive it. This is not a permissions "
               "issue.";
        // The middle part needs both names. If either is missing it is left out whole, and
        // canRelease then has no effect on the text.
        if (desktop && binding) {
            text += "\n\nIt is " + *desktop + "'s own shortcut \"" + *binding + "\".";
            // The leading space continues the sentence before it in the same paragraph. The choice
            // decides who acts: with canRelease the text offers to do it in Pavlune, otherwise it
            // sends the user to the desktop's own settings.
            text += canRelease ? " Pavlune can release it for you: the shortcut keeps its other keys."
                               : " Change it in " + *desktop + "'s keyboard shortcut settings, then the switcher "
                                 "starts at once.";
            // Releasing GNOME's overlay key costs the user the overview on a lone Super press: say so first.
            if (canRelease && binding->find("overlay-key") != std::string::npos)
                text += " The overview will then no longer open when the key is pressed alone.";
        }
        // Added in every case and bringing its own blank line, so it follows the first sentence as
        // well as the shortcut paragraph.
        text += "\n\nYou can also switch with the other modifier key, or choose it in the settings.";
        return text;
    }
    // The Japanese branch repeats the same conditions in the same order, so a new case has to be
    // added to both. Its sentences join without spaces.
    text = "別のプログラムが " + hotkey + " を使っているため、スイッチャーが受け取れません。権限の問題ではありません。";
    if (desktop && binding) {
        text += "\n\n" + *desktop + " 自身のショートカット「" + *binding + "」です。";
        text += canRelease ? "Pavlune で解除できます（このショートカットの他のキーはそのまま残ります）。"
                           : *desktop + " のキーボードショートカット設定で変更すると、スイッチャーがすぐに動き始めます。";
        // The same test as in the English branch: a case-sensitive search anywhere in the binding,
        // so a name with something before or after "overlay-key" matches too. The warning appears
        // only when a release is offered, since only that has this cost.
        if (canRelease && binding->find("overlay-key") != std::string::npos)
            text += "解除すると、このキーを単独で押してもアクティビティ画面は開かなくなります。";
    }
    text += "\n\nもう一方の修飾キーで切り替えることも、設定で選ぶこともできます。";
    return text;
}

std::string L10n::hotkeyReleaseButton(const std::string& desktop) {
    return isEnglish() ? "Release it in " + desktop : desktop + " 側を解除";
}

// Expects the alternative hotkey, not the one that is taken; nothing here compares the two.
std::string L10n::hotkeyUseOtherButton(const std::string& otherHotkey) {
    return isEnglish() ? "Use " + otherHotkey + " now" : otherHotkey + " を使う";
}

std::string L10n::hotkeyOpenSettingsButton() { return pick("Open Settings", "設定を開く"); }

std::string L10n::hotkeyReleaseFailedTitle() { return pick("Could not release the shortcut", "ショートカットを解除できませんでした"); }

// Both names are required here, while hotkeyTakenMessage() can do without them. English puts the
// binding first and Japanese the desktop, so each sentence is assembled separately.
std::string L10n::hotkeyReleaseFailedMessage(const std::string& desktop, const std::string& binding) {
    return isEnglish() ? "Change \"" + binding + "\" in " + desktop + "'s keyboard shortcut settings."
                       : desktop + " のキーボードショートカット設定で「" + binding + "」を変更してください。";
}

}  // namespace pavlune
