// Pavlune's end of its KWin script: an object on the session bus that only KWin may call. It takes the script's
// window reports and hotkey presses to the main thread, and hands the script the commands queued for it as the
// answer to its standing `nextCommand` call.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/kwin/KWinScript.h"

namespace pavlune::platform::kwin {

class KWinBridge : public QDBusVirtualObject {
public:
    static constexpr const char* kwinService = "org.kde.KWin";

    // Nothing when the session bus cannot be reached or the object cannot be registered. Main thread.
    static std::unique_ptr<KWinBridge> create();
    // Whether KWin owns its name on the session bus.
    static bool kwinRuns();
    ~KWinBridge() override;

    // What the script is to call.
    KWinScript::Bridge endpoint() const;
    // Queues "<verb> <window id>" for the script; main thread.
    void send(const std::string& command);

    // Main thread. The script's report: a JSON document of the windows and the active one.
    std::function<void(const std::string& json)> onReport;
    std::function<void(bool reverse)> onHotkey;
    // A caller other than KWin was turned away (once per caller).
    std::function<void(const std::string& caller)> onRefused;

    // QtDBus may run these on its own thread.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    explicit KWinBridge(QDBusConnection connection);
    bool fromKWin(const QString& sender);
    // Main thread.
    void received(const QDBusMessage& message);
    void answerPoll();

    QDBusConnection connection_;
    // Main thread.
    QString kwinOwner_;
    QString lastRefused_;
    std::optional<QDBusMessage> pendingPoll_;
    std::deque<std::string> commands_;
    QTimer idle_;
};

}  // namespace pavlune::platform::kwin
