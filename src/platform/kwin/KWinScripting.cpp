// org.kde.kwin.Scripting on /Scripting: unloadScript, loadScript and start. start() runs every loaded script
// not yet running, which is the one call both KWin 5 and Plasma 6 answer the same way.
#include "platform/kwin/KWinScripting.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

#include <cstring>

#include "platform/posix/AtomicFile.h"

namespace pavlune::platform::kwin {

namespace {

// Puts the script into KWin and takes it out again with blocking D-Bus calls, and keeps the
// script's file on disk in step. load() clears away any earlier script, writes the file, has KWin
// load it and then start it; a failure after the write takes the file away again. loaded_ is set
// only at the end of a complete load, and unload() resets it.
constexpr int callTimeoutMs = 5000;

// Errors and timeouts come back as a message of type ErrorMessage rather than as an exception, so
// a caller that cares has to check the type.
QDBusMessage scriptingCall(const char* method, const QVariantList& arguments) {
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                              QStringLiteral("org.kde.kwin.Scripting"), QString::fromLatin1(method));
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, callTimeoutMs);
}

}  // namespace

KWinScripting::KWinScripting(KWinScript::Bridge bridge, std::filesystem::path folder)
    : bridge_(std::move(bridge)), file_(std::move(folder) / "pavlune-kwin.js") {}

KWinScripting::~KWinScripting() { unload(); }

bool KWinScripting::load(const std::string& hotkey, std::string* problem) {
    auto fail = [problem](const std::string& why) {
        if (problem) *problem = why;
        return false;
    };
    // The plugin name has to be free before loadScript, and this also empties loaded_, so a load
    // that fails further down leaves no hotkey recorded.
    unload();
    if (auto failed = posix::AtomicFile::write(file_, KWinScript::source(bridge_, hotkey), 0600)) {
        return fail("its script cannot be written to " + file_.string() + " (" + failed->step + ": " +
                    std::strerror(failed->error) + ")");
    }
    const auto loaded = scriptingCall("loadScript", {QString::fromStdString(file_.string()),
                                                     QString::fromLatin1(KWinScript::pluginName)});
    // A reply alone is not success: KWin answers with the script's number, and a negative one
    // means refusal. The empty check must precede front().
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty() ||
        loaded.arguments().front().toInt() < 0) {
        const std::string why = loaded.type() == QDBusMessage::ErrorMessage ? loaded.errorMessage().toStdString()
                                                                           : "it refused the script";
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
        return fail("KWin did not load its script: " + why);
    }
    const auto started = scriptingCall("start", {});
    if (started.type() != QDBusMessage::ReplyMessage) {
        // KWin has accepted the script by now, so removing the file would not be enough; unload()
        // also frees the plugin name.
        unload();
        return fail("KWin did not run its script: " + started.errorMessage().toStdString());
    }
    loaded_ = hotkey;
    return true;
}

void KWinScripting::unload() {
    // The answer is ignored because having nothing to unload is an ordinary case, as on the first
    // load().
    scriptingCall("unloadScript", {QString::fromLatin1(KWinScript::pluginName)});
    loaded_.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing, which matters because the
    // destructor comes through here.
    std::filesystem::remove(file_, ignored);
}

}  // namespace pavlune::platform::kwin
