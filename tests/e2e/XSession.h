// A private X display for end-to-end tests: Xvfb on a free display number and openbox with the test bindings.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <string>

#include "e2e/ChildProcess.h"

namespace pavlune::test {

class XSession {
public:
    XSession() = default;
    ~XSession() { stop(); }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts the server (kept across its last client leaving: -noreset) and, when asked, the window manager, each ready when this returns; false with `error` set
    // when something could not start.
    bool start(bool withWindowManager = true);
    // ":N" of the running server.
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }
    // Stops what start() started, newest first.
    void stop();
    // Ends the X server alone, as when the display goes away under its clients.
    void stopServer();

private:
    bool startWindowManager();
    bool probeWindowIsManaged(xcb_connection_t* connection, xcb_window_t root,
                              std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::string display_;
    std::string error_;
};

}  // namespace pavlune::test
