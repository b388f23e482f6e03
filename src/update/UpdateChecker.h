// Looks up the latest signed release and offers it; the menu command and the silent launch check use it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/HttpClient.h"

namespace pavlune {

class UpdateInstaller;

class UpdateChecker : public std::enable_shared_from_this<UpdateChecker> {
public:
    // Where releases are looked up; the defaults are the build settings.
    struct Configuration {
        std::string repoOwner;
        std::string apiBaseUrl;
        double timeoutSeconds = 60.0;
        static Configuration fromBuild();
    };

    static UpdateChecker& shared();
    // A fresh shared checker (tests; the loopback test build).
    static void resetShared(Configuration configuration = Configuration::fromBuild());

    // Silent: says nothing unless an update is available.
    void checkForUpdates(bool silent);
    // True when `a` is strictly newer than `b`, comparing the integer pieces between dots.
    static bool compareVersions(const std::string& a, const std::string& b);
    // The release document address: base URL, "/repos/", owner, "/", repository, "/releases/latest".
    std::string releaseUrl() const;

    int checksRequested() const { return checks_; }
    bool isChecking() const { return isChecking_; }

    const std::string repoOwner;
    const std::string repoName = "Pavlune";
    // Runs when an installed update has been relaunched and this process should end.
    std::function<void()> onReadyToTerminate;

    explicit UpdateChecker(Configuration configuration);

    // A release document's version (without a leading "v") and the address of its first zip package.
    struct Offer {
        std::string version;
        std::optional<std::string> downloadUrl;  // nothing: the release has no usable package
    };
    // Nothing when the body is not a release document.
    static std::optional<Offer> readRelease(const std::string& body);

private:
    void handleResponse(const platform::HttpResponse& response, bool silent);
    void showUpdateAvailableDialog(const std::string& newVersion, const std::string& downloadUrl);
    // The newer release named, without an offer: this build could not check what it would download.
    void showUnverifiableUpdate(const std::string& newVersion);
    void showPackagedUpdate(const std::string& newVersion);
    void downloadAndInstall(const std::string& url, const std::string& version);
    void showFailure(const std::string& informativeText);

    Configuration configuration_;
    bool isChecking_ = false;
    int checks_ = 0;
    std::shared_ptr<platform::HttpTask> request_;
    // The latest installation; once one has swapped the bundle it stays "running" until the process ends.
    std::shared_ptr<UpdateInstaller> installation_;
};

}  // namespace pavlune
