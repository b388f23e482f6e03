// Starting the test client and reading the window ids it announces.
#include "support/x11/TestClient.h"

#include <sstream>

namespace pavlune::test {

// Launches the client through the session, blocks until its ready line and collects the window ids
// from it.
std::optional<TestClient> TestClient::start(const XSession& session, const std::vector<std::string>& arguments,
                                            std::chrono::milliseconds timeout) {
    std::vector<std::string> argv{PAVLUNE_X11_TEST_CLIENT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    TestClient client{session.spawn(argv, {{}, true}), {}};
    if (!client.process) return std::nullopt;
    auto ready = client.process->waitForLine(LineMatch::startingWith("ready"), timeout);
    if (!ready) return std::nullopt;
    // Drops the five letters of "ready": "ready 41 42" leaves " 41 42" and gives two windows, a
    // bare "ready" none.
    std::istringstream words(ready->substr(5));
    for (xcb_window_t window; words >> window;) client.windows.push_back(window);
    return client;
}

}  // namespace pavlune::test
