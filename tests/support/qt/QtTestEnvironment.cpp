// One QApplication for the whole test program, on the offscreen platform unless the environment says otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace {

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "pavlune_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace

// The leak checker of this toolchain's sanitizer runtime can crash on its way out while reading the dynamic TLS
// of Qt's dlopened plugins (every test has passed by then); it does not follow __tls_get_addr in Qt programs.
// Options from the environment still come after these.
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }
