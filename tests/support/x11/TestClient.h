// The scriptable X test client (tests/e2e/clients/X11TestClient.cpp) started on a session, with its windows.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/x11/ChildProcess.h"
#include "support/x11/XSession.h"

namespace pavlune::test {

struct TestClient {
    std::unique_ptr<ChildProcess> process;
    std::vector<xcb_window_t> windows;  // as the client listed them

    pid_t pid() const { return process->pid(); }

    // Starts the client with these options (see its file) and returns once it has mapped its windows
    // ("ready W1 W2 ..."); nothing when it did not start or never said so.
    static std::optional<TestClient> start(const XSession& session, const std::vector<std::string>& arguments,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(15));
};

}  // namespace pavlune::test
