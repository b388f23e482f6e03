// org.kde.KGlobalAccel on /kglobalaccel: shortcut(actionId) gives an action's keys (0 for none), action(key)
// the id of the action that holds a key: [component, action, component's name, action's name].
#include "platform/kwin/KGlobalAccelShortcuts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <sstream>

namespace pavlune::platform::kwin {

namespace {

// Asks KDE's shortcut service whether an action holds a hotkey, and which action holds one. Both
// queries turn the hotkey text into Qt's key number with keyCode() and send it, or compare it with
// the answer, through the blocking accelCall(), so the calling thread can wait up to three
// seconds. Unparsable text, a failed call or an unusable reply gives nothing.
constexpr int callTimeoutMs = 3000;
// Qt's modifier bits and keys (Qt::KeyboardModifier, Qt::Key), as kglobalaccel numbers a combination.
constexpr int metaBit = 0x10000000;
constexpr int altBit = 0x08000000;
constexpr int controlBit = 0x04000000;
constexpr int shiftBit = 0x02000000;
constexpr int tabKey = 0x01000001;

QDBusMessage accelCall(const char* method, const QVariantList& arguments) {
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                              QStringLiteral("org.kde.KGlobalAccel"), QString::fromLatin1(method));
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, callTimeoutMs);
}

}  // namespace

// Combines the parts by OR: "Alt+Shift+Tab" is 0x08000000 | 0x02000000 | 0x01000001 = 0x0B000001.
// Tab is the only key accepted, and modifiers alone give nothing.
std::optional<int> KGlobalAccelShortcuts::keyCode(const std::string& hotkey) {
    std::istringstream parts(hotkey);
    std::string part;
    int code = 0;
    bool key = false;
    while (std::getline(parts, part, '+')) {
        if (key) return std::nullopt;  // something after the key
        if (part == "Super" || part == "Meta") code |= metaBit;
        else if (part == "Alt") code |= altBit;
        else if (part == "Control" || part == "Ctrl") code |= controlBit;
        else if (part == "Shift") code |= shiftBit;
        else if (part == "Tab") code |= tabKey, key = true;
        else return std::nullopt;
    }
    return key ? std::optional<int>(code) : std::nullopt;
}

std::optional<bool> KGlobalAccelShortcuts::actionHolds(const std::string& action, const std::string& hotkey) {
    const auto code = keyCode(hotkey);
    if (!code) return std::nullopt;
    const QStringList id{QStringLiteral("kwin"), QString::fromStdString(action), QString(), QString()};
    const auto reply = accelCall("shortcut", {id});
    // Errors and timeouts come back as another message type, so they read as unknown, not as
    // false.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const auto keys = qdbus_cast<QList<int>>(reply.arguments().front());
    // An action without keys answers 0, which no parsed code equals, so it yields false; an empty
    // list is no answer.
    if (keys.isEmpty()) return std::nullopt;
    return keys.contains(*code);
}

std::optional<DesktopShortcut> KGlobalAccelShortcuts::holderOf(const std::string& hotkey) {
    const auto code = keyCode(hotkey);
    if (!code) return std::nullopt;
    const auto reply = accelCall("action", {*code});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const auto id = reply.arguments().front().toStringList();
    // The size is checked first because at(3) needs four fields. An empty action id means no
    // holder to report.
    if (id.size() < 4 || id.at(1).isEmpty()) return std::nullopt;
    // Named as Plasma's settings list it.
    return DesktopShortcut{"KDE Plasma", (id.at(3).isEmpty() ? id.at(1) : id.at(3)).toStdString(), false};
}

}  // namespace pavlune::platform::kwin
