// Scripted application windows with readable or unreadable attributes; records every change.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowService.h"

namespace pavlune::platform::sim {

class SimWindow : public AppWindow {
public:
    SimWindow(std::string windowName, std::optional<std::string> windowSubrole, std::optional<bool> windowMinimized,
              std::shared_ptr<std::vector<std::string>> callLog, std::shared_ptr<std::mutex> callMutex)
        : name(std::move(windowName)), role(std::move(windowSubrole)), minimized(windowMinimized),
          calls_(std::move(callLog)), mutex_(std::move(callMutex)) {}

    std::string name;
    // Nothing: the attribute cannot be read.
    std::optional<std::string> role;
    std::optional<bool> minimized;
    bool isMain = false;

    std::optional<std::string> subrole() const override { return role; }
    std::optional<bool> isMinimized() const override { return minimized; }
    void setMinimized(bool value) override;
    void setMain(bool value) override;
    void raise() override;

private:
    void record(const std::string& call);
    std::shared_ptr<std::vector<std::string>> calls_;
    std::shared_ptr<std::mutex> mutex_;
};

class SimWindowService : public WindowService {
public:

    // Appends a window to the application's list, front to back.
    std::shared_ptr<SimWindow> addWindow(pid_t pid, const std::string& name, std::optional<std::string> subrole,
                                         std::optional<bool> minimized);
    // The application's window list cannot be read (no permission, or no answer in time).
    void setUnreadable(pid_t pid) { unreadable_[pid] = true; }

    // Changes made to windows, e.g. "main.setMinimized(false)", "main.setMain(true)", "main.raise()".
    std::vector<std::string> calls() const;
    // Timeouts asked for by window-list reads, in order.
    std::vector<double> timeouts() const;

    std::optional<std::vector<std::shared_ptr<AppWindow>>> windowsOf(pid_t pid, double timeoutSeconds) override;

private:
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> calls_ = std::make_shared<std::vector<std::string>>();
    std::vector<double> timeouts_;
    std::map<pid_t, std::vector<std::shared_ptr<SimWindow>>> windows_;
    std::map<pid_t, bool> unreadable_;
};

}  // namespace pavlune::platform::sim
