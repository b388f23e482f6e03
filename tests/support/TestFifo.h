// A named pipe nobody writes to: readers must refuse it rather than wait for a writer forever.
#pragma once

#include <filesystem>
#include <functional>

namespace pavlune::test {

class TestFifo {
public:
    explicit TestFifo(std::filesystem::path path);
    ~TestFifo();
    TestFifo(const TestFifo&) = delete;
    TestFifo& operator=(const TestFifo&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool isCreated() const { return created_; }

    // Runs `read` on a thread of its own and tells whether it returned by itself. A reader still stuck after a
    // generous while is released by opening the pipe for writing once, so the test can report and go on.
    bool returnsWithoutWriter(const std::function<void()>& read) const;

private:
    std::filesystem::path path_;
    bool created_ = false;
};

}  // namespace pavlune::test
