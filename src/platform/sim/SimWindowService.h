// Scripted application windows with readable or unreadable attributes; records every change.
#pragma once

#include <sys/types.h>

#include <cstdint>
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
    SimWindow(std::uint64_t windowId, std::string windowName, std::optional<std::string> windowSubrole,
              std::optional<bool> windowMinimized, std::shared_ptr<std::vector<std::string>> callLog,
              std::shared_ptr<std::mutex> callMutex)
        : id(windowId), name(std::move(windowName)), role(std::move(windowSubrole)), minimized(windowMinimized),
          calls_(std::move(callLog)), mutex_(std::move(callMutex)) {}

    std::uint64_t id;
    // Also its title.
    std::string name;
    // Nothing: the attribute cannot be read.
    std::optional<std::string> role;
    std::optional<bool> minimized;
    bool isMain = false;
    bool onOtherWorkspace = false;
    // What activate() and close() answer.
    bool answers = true;

    std::uint64_t identifier() const override { return id; }
    std::string title() const override { return name; }
    std::optional<std::string> subrole() const override { return role; }
    std::optional<bool> isMinimized() const override { return minimized; }
    bool isOnOtherWorkspace() const override { return onOtherWorkspace; }
    void setMinimized(bool value) override;
    void setMain(bool value) override;
    void raise() override;
    // Recorded as "name.activate()" and "name.close()".
    bool activate(std::optional<std::uint32_t> eventTime) override;
    bool close() override;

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
    // The window is gone from its application's list.
    void removeWindow(pid_t pid, std::uint64_t id);
    // The picture pictureOf() gives for a window; none by default.
    void setPicture(std::uint64_t id, ImageRef picture);
    // Windows whose picture was asked for, in order.
    std::vector<std::uint64_t> picturesAsked() const;

    // Changes made to windows, e.g. "main.setMinimized(false)", "main.setMain(true)", "main.raise()".
    std::vector<std::string> calls() const;
    // Timeouts asked for by window-list reads, in order.
    std::vector<double> timeouts() const;

    std::optional<std::vector<std::shared_ptr<AppWindow>>> windowsOf(pid_t pid, double timeoutSeconds) override;
    ImageRef pictureOf(std::uint64_t window, int maxWidth, int maxHeight) override;

private:
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, ImageRef> pictures_;
    std::vector<std::uint64_t> picturesAsked_;
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> calls_ = std::make_shared<std::vector<std::string>>();
    std::vector<double> timeouts_;
    std::map<pid_t, std::vector<std::shared_ptr<SimWindow>>> windows_;
    std::map<pid_t, bool> unreadable_;
};

}  // namespace pavlune::platform::sim
