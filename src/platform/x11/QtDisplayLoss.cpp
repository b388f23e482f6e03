// A Qt message handler that notices Qt's broken X connection before Qt acts on it.
#include "platform/x11/QtDisplayLoss.h"

#include <QGuiApplication>
#include <QtGlobal>
#include <xcb/xcb.h>

#include <cstdio>

#include "platform/posix/DisplayConnectionLoss.h"

namespace pavlune::platform::x11 {

namespace {

QtMessageHandler previousHandler = nullptr;

xcb_connection_t* qtConnection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt warns about a broken connection and then exits by itself; its messages from then on are about
    // nothing but the lost server, so none of them is printed.
    if (auto* connection = qtConnection(); connection && xcb_connection_has_error(connection)) {
        if (platform::posix::DisplayConnectionLoss::report()) return;
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

}  // namespace

void QtDisplayLoss::install() { previousHandler = qInstallMessageHandler(handleMessage); }

}  // namespace pavlune::platform::x11
