// Stamps and writes log lines to standard error.
#include "platform/posix/StderrLog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace pavlune::platform::posix {

void StderrLog::write(const std::string& line) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[40];
    std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(stamp + length, sizeof stamp - length, ".%03d ", static_cast<int>(millis));

    std::string text = stamp;
    text += line;
    text += '\n';

    // One write call per line where the descriptor allows, so lines from other processes do not split ours.
    std::lock_guard guard(mutex_);
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t count = ::write(fd_, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;  // nowhere left to report a failing log
        written += static_cast<std::size_t>(count);
    }
}

}  // namespace pavlune::platform::posix
