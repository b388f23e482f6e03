// One installation of an accepted update: download with a progress sheet, unpack, verify, swap, relaunch.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/HttpClient.h"
#include "platform/ProgressSheets.h"

namespace pavlune {

class UpdateChecker;

class UpdateInstaller : public std::enable_shared_from_this<UpdateInstaller> {
public:
    // The update's warning alert: "Pavlune" over the reason (the check and the installation show the same one).
    static void showFailureAlert(const std::string& informativeText);
    struct Options {
        double timeoutSeconds = 60.0;
        // Seconds between a successful relaunch and the request to end this process.
        double terminateDelay = 0.5;
        std::function<void()> onReadyToTerminate;
    };

    // A package larger than this is refused while it downloads.
    static constexpr std::size_t maxPackageBytes = std::size_t{256} << 20;

    // Starts the download; everything after happens on the main thread, and every way out removes the working folder.
    // The installation, or nothing when the bundle is being replaced by one already (the offer accepted twice).
    static std::shared_ptr<UpdateInstaller> start(const std::string& url, const std::string& version,
                                                  std::weak_ptr<UpdateChecker> checker, Options options);
    // From the first step until the relaunch or a failure.
    bool isRunning() const { return running_; }
    // Puts the installation's progress in front of the user again (the offer accepted while it runs).
    void bringToFront();
    // In the background: removes what updates cut short by a quit or a crash left beside the installed bundle.
    static void removeLeftovers();

    UpdateInstaller(std::string version, std::weak_ptr<UpdateChecker> checker, Options options);

private:
    void begin(const std::string& url);
    void downloadFinished(const platform::HttpResponse& response);
    void extractAndReplace();
    void relaunchApp(const std::string& bundlePath);
    void fail(const std::string& informativeText, const std::string& logReason);
    void cleanup();

    bool running_ = true;
    std::string version_;
    std::weak_ptr<UpdateChecker> checker_;
    Options options_;
    std::string bundlePath_;
    std::string workingFolder_;
    std::string packagePath_;
    std::shared_ptr<platform::ProgressSheet> sheet_;
    // Weak: the client keeps a request alive until its completion, which holds this installer.
    std::weak_ptr<platform::HttpTask> download_;
};

}  // namespace pavlune
