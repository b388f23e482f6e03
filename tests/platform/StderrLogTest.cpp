// Log lines: a local time stamp, the text exactly, one whole line per call even from several threads.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/StderrLog.h"

namespace pavlune::platform {
namespace {

using posix::StderrLog;

// Runs the logger against a real temporary file and reads that file back. The constructor creates
// the file and keeps its descriptor, each test gives the descriptor to a log, and lines() opens
// the same file again by its path, so it returns what has actually been written. One test checks
// stamp and text on a single thread, the other that concurrent calls neither mix nor lose lines.
class StderrLogTest : public ::testing::Test {
protected:
    StderrLogTest() {
        // mkstemp replaces the X's in place, so this must be a writable array, and the path is
        // copied only after the call.
        char pattern[] = "/tmp/pavlune-log-XXXXXX";
        fd = ::mkstemp(pattern);
        path = pattern;
    }
    ~StderrLogTest() override {
        ::close(fd);
        ::unlink(path.c_str());
    }
    std::vector<std::string> lines() const {
        std::ifstream in(path);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    int fd = -1;
    std::string path;
};

const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$)");

TEST_F(StderrLogTest, WritesTheTimeThenTheTextExactly) {
    StderrLog log(fd);
    log.write("[Pavlune] 旧バンドルIDの設定を移行しました: 0件");
    log.write("CGEventTap停止");
    // Used as a format string or trimmed, this text would come out changed.
    log.write("  %s %d  ");
    auto written = lines();
    ASSERT_EQ(written.size(), 3u);
    const char* expected[] = {"[Pavlune] 旧バンドルIDの設定を移行しました: 0件", "CGEventTap停止", "  %s %d  "};
    for (std::size_t i = 0; i < written.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(written[i], match, stamped)) << written[i];
        EXPECT_EQ(match[1].str(), expected[i]);
    }
}

TEST_F(StderrLogTest, LinesFromSeveralThreadsStayWhole) {
    StderrLog log(fd);
    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&log, t] {
            for (int i = 0; i < perThread; ++i)
                log.write("[Pavlune] thread " + std::to_string(t) + " line " + std::to_string(i) +
                          std::string(100, 'x'));
        });
    for (auto& writer : writers) writer.join();
    auto written = lines();
    ASSERT_EQ(written.size(), std::size_t{threads * perThread});
    // One digit is enough for the thread number, which runs from 0 to 3.
    const std::regex whole(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[Pavlune\] thread \d line \d+x{100}$)");
    for (const auto& line : written) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
}  // namespace pavlune::platform
