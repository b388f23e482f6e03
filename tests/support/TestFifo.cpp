// A writer-less FIFO and a guard that frees a reader stuck on it.
#include "support/TestFifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace pavlune::test {

namespace {
// Far longer than any refusal takes; only a reader that waits for a writer gets near it.
constexpr auto stuckAfter = std::chrono::seconds(20);
}  // namespace

TestFifo::TestFifo(std::filesystem::path path) : path_(std::move(path)) {
    created_ = ::mkfifo(path_.c_str(), 0600) == 0;
}

TestFifo::~TestFifo() {
    if (created_) ::unlink(path_.c_str());
}

bool TestFifo::returnsWithoutWriter(const std::function<void()>& read) const {
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread reader([&] {
        read();
        done.set_value();
    });
    const bool returned = finished.wait_for(stuckAfter) == std::future_status::ready;
    // Release the reader: each open for writing lets a blocked open return, and closing it ends its read.
    while (finished.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    reader.join();
    return returned;
}

}  // namespace pavlune::test
