// The program's log: one line per message on standard error, stamped with the local time.
#pragma once

#include <mutex>
#include <string>

#include <unistd.h>

#include "platform/Log.h"

namespace pavlune::platform::posix {

class StderrLog : public Log {
public:
    // Writes to the given descriptor (standard error unless a test chooses another); never closes it.
    explicit StderrLog(int fd = STDERR_FILENO) : fd_(fd) {}
    // "YYYY-MM-DD HH:MM:SS.mmm " then the text exactly, then a newline.
    void write(const std::string& line) override;

private:
    int fd_;
    std::mutex mutex_;
};

}  // namespace pavlune::platform::posix
