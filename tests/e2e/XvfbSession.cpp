// Starting and stopping Xvfb, openbox and test clients; waits on pipes and X events, never on sleeps.
#include "e2e/XvfbSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>
#include <cstring>
#include <filesystem>

// Runs an X server and a window manager as child processes and talks to its children over pipes.
// The constructor makes a temporary home, starts Xvfb through spawn, reads the display number from
// its first output line, then starts openbox and tests it with a probe window. display_ has to be
// filled before a client is spawned, because spawn copies it into the child's environment. A
// failed start leaves its reason in error_. Each Process owns its pipe ends and its child, and
// ends the child when destroyed.
extern char** environ;

namespace pavlune::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Turns a deadline into a timeout for poll. A deadline already passed gives 0, so poll checks once
// and returns; a negative value would make it wait for ever.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}

std::unique_ptr<XvfbSession::Process> noProcess() { return nullptr; }

}  // namespace

// Closing the pipes first lets a child that reads its input end by itself; SIGTERM follows, then
// SIGKILL after 5 seconds. A child already reaped by waitExit gets no signal, since its pid may
// belong to another process by now.
XvfbSession::Process::~Process() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGTERM);
        if (!waitExit(std::chrono::seconds(5))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
}

// Returns one line without its newline and keeps the rest: with "ab\ncd" buffered it gives "ab"
// and leaves "cd" for the next call. Complete buffered lines still come back after the output has
// ended; a last piece without a newline does not.
std::optional<std::string> XvfbSession::Process::readLine(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (out_ < 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) return std::nullopt;
        char chunk[512];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            continue;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> XvfbSession::Process::waitForLine(const std::string& prefix,
                                                             std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // One deadline covers all the lines together, so a chatty process cannot stretch the wait.
    // Lines skipped here are gone for later calls.
    while (auto line = readLine(std::chrono::milliseconds(remainingMs(deadline)))) {
        if (line->rfind(prefix, 0) == 0) return line;
    }
    return std::nullopt;
}

void XvfbSession::Process::send(const std::string& line) {
    if (in_ < 0) return;
    std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(in_, text.data(), text.size());
}

// Success reaps the child, so its status can be had only once: a later call gets an error from
// waitpid and returns nothing. The status is raw, to be read with WIFEXITED and WEXITSTATUS.
std::optional<int> XvfbSession::Process::waitExit(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            return status;
        }
        if (r < 0 || Clock::now() >= deadline) return std::nullopt;
        // No child-exit descriptor to wait on; a short pause between checks.
        ::usleep(10000);
    }
}

XvfbSession::XvfbSession(bool withWindowManager) {
    char pattern[] = "/tmp/pavlune-e2e-XXXXXX";
    // mkdtemp writes the chosen name into pattern. If it fails, home_ stays empty and the
    // destructor has nothing to remove.
    if (char* dir = ::mkdtemp(pattern)) home_ = dir;
    if (!startServer()) return;
    if (withWindowManager) startWindowManager();
}

XvfbSession::~XvfbSession() {
    // openbox is a client of Xvfb, so it ends first. Both have their home in home_, which is why
    // the directory goes last.
    windowManager_.reset();
    server_.reset();
    if (!home_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
}

// A non-null result says only that the fork worked: a program that cannot be executed shows up
// later as exit code 127 and end of output.
std::unique_ptr<XvfbSession::Process> XvfbSession::spawn(const std::vector<std::string>& argv) {
    int in[2], out[2];
    // dup2 clears the close-on-exec flag on the child's 0 and 1, so only those two survive exec.
    // Without the flag a later child would inherit these ends, and a write end held there would
    // hide the end of output from the reader.
    if (::pipe2(in, O_CLOEXEC) != 0) return noProcess();
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return noProcess();
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string item = *e;
        if (item.rfind("DISPLAY=", 0) == 0 || item.rfind("HOME=", 0) == 0 || item.rfind("XDG_CONFIG_HOME=", 0) == 0) {
            continue;
        }
        env.push_back(item);
    }
    if (!display_.empty()) env.push_back("DISPLAY=" + display_);
    env.push_back("HOME=" + home_);
    env.push_back("XDG_CONFIG_HOME=" + home_ + "/config");
    std::vector<char*> envp, args;
    // These pointers lead into the strings of env, so env must not change before exec. All
    // allocation happens before the fork, as the child may not allocate.
    for (auto& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& a : argvCopy) args.push_back(a.data());
    args.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. The child dies with the test, even when the test crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return noProcess();
    }
    auto process = std::make_unique<Process>();
    process->pid_ = pid;
    process->in_ = in[1];
    process->out_ = out[0];
    return process;
}

bool XvfbSession::startServer() {
    // Xvfb writes the display number it chose to the descriptor it is given: no race for a free one.
    server_ = spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
    if (!server_) {
        error_ = "cannot start Xvfb";
        return false;
    }
    auto number = server_->readLine(std::chrono::seconds(20));
    if (!number || number->empty()) {
        error_ = "Xvfb reported no display";
        return false;
    }
    // A reported "99" becomes ":99". Until this point display_ is empty, so Xvfb itself is started
    // without a DISPLAY variable.
    display_ = ":" + *number;
    return true;
}

bool XvfbSession::startWindowManager() {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        error_ = "cannot connect to " + display_;
        return false;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Selected before openbox starts, so that its first property changes on the root already wake
    // waitFor.
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const char* name = "_NET_SUPPORTING_WM_CHECK";
    auto* atomReply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t check = atomReply ? atomReply->atom : XCB_NONE;
    std::free(atomReply);

    windowManager_ = spawn({"openbox", "--sm-disable"});
    if (!windowManager_) {
        xcb_disconnect(c);
        error_ = "cannot start openbox";
        return false;
    }
    auto deadline = Clock::now() + std::chrono::seconds(20);
    auto rootWindows = [&](xcb_atom_t property) {
        std::vector<xcb_window_t> windows;
        auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root, property, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (reply && reply->format == 32) {
            auto* values = static_cast<xcb_window_t*>(xcb_get_property_value(reply));
            // The length is in bytes and a window id takes 4: a 12-byte value holds three windows.
            // A missing property gives an empty list.
            windows.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return windows;
    };
    // Waits for root property changes until `done` holds or `until` passes.
    auto waitFor = [&](const std::function<bool()>& done, Clock::time_point until) {
        while (!done()) {
            if (Clock::now() >= until || xcb_connection_has_error(c)) return false;
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
            // The drain above may have swallowed the event that announced the change after done()
            // had looked. The socket would then stay quiet, so the wait is capped at 200 ms and
            // done() asks the server again.
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&p, 1, std::min(remainingMs(until), 200));
        }
        return true;
    };
    bool managed = waitFor([&] { return rootWindows(check).size() == 1; }, deadline);
    // The check window appears early in openbox's start-up, before it handles map requests: a window
    // mapped then can be lost. Ready means a window of ours has been managed and released again.
    if (managed) {
        const char* listName = "_NET_CLIENT_LIST";
        auto* listAtom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(listName), listName), nullptr);
        xcb_atom_t clientList = listAtom ? listAtom->atom : XCB_NONE;
        std::free(listAtom);
        auto screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        auto listed = [&] {
            auto windows = rootWindows(clientList);
            return std::find(windows.begin(), windows.end(), probe) != windows.end();
        };
        // A map request that arrives too early is dropped: ask again until one is honoured.
        managed = false;
        while (!managed && Clock::now() < deadline) {
            // Mapping a window that is already mapped does nothing, so each try unmaps it first to
            // make the next map a fresh request.
            xcb_unmap_window(c, probe);
            xcb_map_window(c, probe);
            xcb_flush(c);
            managed = waitFor(listed, std::min(deadline, Clock::now() + std::chrono::milliseconds(500)));
        }
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        // Waits until the probe has left the client list, so that a test does not find a foreign
        // window there. Skipped when the probe was not listed in time.
        managed = managed && waitFor([&] { return !listed(); }, deadline);
    }
    xcb_disconnect(c);
    if (!managed) error_ = "openbox did not take the screen";
    return managed;
}

}  // namespace pavlune::e2e
