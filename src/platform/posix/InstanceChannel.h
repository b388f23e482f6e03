// The running switcher's door for a later launch of the same user: a Unix socket in the user's runtime folder
// (beside the single-instance lock), through which `pavlune --switch` hands over one word and ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/posix/FdEventLoop.h"

namespace pavlune::platform::posix {

class InstanceChannel : public std::enable_shared_from_this<InstanceChannel> {
public:
    static constexpr const char* switchCommand = "switch";
    static constexpr const char* reverseSwitchCommand = "switch-reverse";
    static constexpr const char* settingsCommand = "settings";
    static constexpr const char* quitCommand = "quit";
    // A plain launch while one runs.
    static constexpr const char* reopenCommand = "reopen";
    // Longer messages are dropped unread: every command is a short word.
    static constexpr std::size_t maxCommandLength = 64;

    static std::string socketPath(const std::string& directory);

    // Listens from the loop; nothing, with `problem` set, when the socket cannot be made. Call only while holding
    // the single-instance lock: a socket left by an instance that died is replaced.
    static std::shared_ptr<InstanceChannel> listen(std::shared_ptr<FdEventLoop> loop, const std::string& directory,
                                                   std::string* problem = nullptr);

    enum class Delivery { delivered, noInstance, failed };
    // Hands `command` to the running instance; never waits on it beyond the write.
    static Delivery send(const std::string& command, const std::string& directory);

    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // A command from a process of this user, on the loop's thread.
    std::function<void(const std::string& command)> onCommand;
    // A connection refused or a message dropped, for the log.
    std::function<void(const std::string& why)> onRefused;

private:
    struct Connection;
    InstanceChannel(std::shared_ptr<FdEventLoop> loop, int fd, std::string path);
    void accept();
    void readFrom(Connection* connection);
    // Connections are closed from a task of their own, never inside their own readable handler.
    void dropLater(Connection* connection);
    void refused(const std::string& why);

    std::shared_ptr<FdEventLoop> loop_;
    int fd_;
    std::string path_;
    // The socket file as made, so that only ours is removed.
    ino_t inode_ = 0;
    dev_t device_ = 0;
    std::unique_ptr<FdEventLoop::Watch> watch_;
    std::deque<std::unique_ptr<Connection>> pending_;
    std::uint64_t connections_ = 0;
    // A peer that connects and never writes holds one of these; the oldest gives way.
    static constexpr std::size_t maxPending = 4;
};

}  // namespace pavlune::platform::posix
