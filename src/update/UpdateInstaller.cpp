// The install flow of an accepted update; the file work itself goes through the platform's bundle installer.
#include "update/UpdateInstaller.h"

#include "platform/BundleInstaller.h"
#include "platform/Services.h"
#include "settings/L10n.h"
#include "update/UpdateChecker.h"

namespace pavlune {

namespace {

// Takes an accepted update from download to relaunch. begin makes a working folder and starts the
// download, downloadFinished sorts the result, extractAndReplace unpacks, checks and swaps the
// bundle, and relaunchApp starts the new copy and schedules the end of this one. Failures before
// the swap is complete go through fail, which clears running_, removes the working folder and
// shows an alert. removeLeftovers stands apart from this flow and clears up after interrupted
// updates.
std::string withDescription(const std::string& description) { return L10n::updateFailed() + "\n" + description; }

}  // namespace

std::shared_ptr<UpdateInstaller> UpdateInstaller::start(const std::string& url, const std::string& version,
                                                        std::weak_ptr<UpdateChecker> checker, Options options) {
    // begin needs weak_from_this and shared_from_this, which work only once a shared_ptr owns the
    // object, so it cannot be called from the constructor.
    auto installer = std::make_shared<UpdateInstaller>(version, std::move(checker), std::move(options));
    installer->begin(url);
    return installer;
}

UpdateInstaller::UpdateInstaller(std::string version, std::weak_ptr<UpdateChecker> checker, Options options)
    : version_(std::move(version)), checker_(std::move(checker)), options_(std::move(options)) {}

void UpdateInstaller::bringToFront() {
    if (sheet_) sheet_->bringToFront();
}

void UpdateInstaller::removeLeftovers() {
    auto& services = platform::services();
    if (!services.mainBundle || !services.mainBundle->isAppBundle() || !services.bundleInstaller || !services.scheduler) {
        return;
    }
    // The task captures the installer and the path by value, so it does not read the services
    // again from the background.
    services.scheduler->background(
        platform::Qos::utility,
        [installer = services.bundleInstaller, bundlePath = services.mainBundle->path()] {
            if (const int removed = installer->removeLeftovers(bundlePath); removed > 0) {
                platform::log("[Pavlune] Removed " + std::to_string(removed) +
                              " working folders left by interrupted updates beside " + bundlePath);
            }
        });
}

void UpdateInstaller::begin(const std::string& url) {
    auto& services = platform::services();
    // Only an installed bundle is replaced: a build folder or a bare executable is never swapped out.
    if (!services.mainBundle || !services.mainBundle->isAppBundle() || !services.bundleInstaller || !services.http) {
        fail(L10n::updateFailed(), "not running from an installed Pavlune.app");
        return;
    }
    bundlePath_ = services.mainBundle->path();

    if (services.progressSheets) {
        platform::Alert alert;
        alert.messageText = "Pavlune";
        alert.informativeText = L10n::downloading();
        alert.style = platform::AlertStyle::informational;
        // Weak, because this object owns the sheet and the sheet keeps the callback. Cancelling
        // only stops the download; the tidying up happens in downloadFinished.
        std::weak_ptr<UpdateInstaller> weak = weak_from_this();
        sheet_ = services.progressSheets->present(alert, [weak] {
            if (auto self = weak.lock()) {
                if (auto download = self->download_.lock()) download->cancel();
            }
        });
    }

    auto folder = services.bundleInstaller->makeWorkingFolder(bundlePath_);
    if (!folder) {
        if (sheet_) sheet_->close();
        fail(withDescription(folder.error), folder.error);
        return;
    }
    // From here on cleanup has a folder to remove; on the earlier failures workingFolder_ is empty
    // and cleanup returns at once.
    workingFolder_ = *folder.value;
    packagePath_ = workingFolder_ + "/Pavlune.zip";

    platform::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = options_.timeoutSeconds;
    request.maxBytes = maxPackageBytes;
    request.destinationPath = packagePath_;
    std::weak_ptr<UpdateInstaller> weak = weak_from_this();
    request.onProgress = [weak](std::uint64_t received, std::optional<std::uint64_t> expected) {
        if (auto self = weak.lock(); self && self->sheet_) self->sheet_->setProgress(received, expected);
    };
    // This capture is strong on purpose: the installer stays alive until the reply arrives, even
    // if the checker is gone, so the working folder still gets removed.
    download_ = services.http->get(request, [self = shared_from_this()](platform::HttpResponse response) {
        self->downloadFinished(response);
    });
}

void UpdateInstaller::downloadFinished(const platform::HttpResponse& response) {
    if (sheet_) sheet_->close();
    // With the checker gone, the update ends quietly, without an alert or an installation.
    if (checker_.expired()) {
        running_ = false;
        cleanup();
        return;
    }
    // Tested before the error, so a download the user cancelled is never reported as a failure.
    if (response.cancelled) {
        running_ = false;
        platform::log("[Pavlune] update download cancelled");
        cleanup();
        return;
    }
    if (response.error) {
        fail(withDescription(*response.error), *response.error);
        return;
    }
    // An error page saved as the package would only fail later, less clearly.
    if (response.status != 0 && (response.status < 200 || response.status > 299)) {
        const std::string description = "The server answered HTTP " + std::to_string(response.status) + ".";
        fail(withDescription(description), description);
        return;
    }
    extractAndReplace();
}

void UpdateInstaller::extractAndReplace() {
    auto installer = platform::services().bundleInstaller;
    const std::string extraction = workingFolder_ + "/extracted";
    // extract and replace return an error text on failure and nothing on success, so a value here
    // means stop.
    if (auto error = installer->extract(packagePath_, extraction)) {
        fail(L10n::updateFailed(), "package refused: " + *error);
        return;
    }
    auto bundle = installer->findAppBundle(extraction);
    if (!bundle) {
        fail(L10n::updateFailed(), "package holds no .app bundle");
        return;
    }
    // On success verify yields the bundle's version. The two checks below use that value, not the
    // one the release document claimed.
    auto verified = installer->verify(*bundle);
    if (!verified) {
        fail(L10n::updateFailed(), "signature check failed: " + verified.error);
        return;
    }
    auto mainBundle = platform::services().mainBundle;
    const std::string running = mainBundle->shortVersion().value_or("0.0");
    // Compared as text, so "1.2" and "1.2.0" do not match here although compareVersions treats
    // them as equal.
    if (*verified.value != version_) {
        fail(L10n::updateFailed(), "the package is version " + *verified.value + ", the release said " + version_);
        return;
    }
    // Equal versions stop here as well, so the running version is never reinstalled over itself.
    if (!UpdateChecker::compareVersions(*verified.value, running)) {
        fail(L10n::updateFailed(), "version " + *verified.value + " is not newer than " + running);
        return;
    }
    // The installed bundle is first changed here; all checks have to come before this call.
    if (auto error = installer->replace(bundlePath_, *bundle)) {
        fail(withDescription(*error), *error);
        return;
    }
    // Only after the swap, because the new bundle was unpacked inside the working folder.
    cleanup();
    relaunchApp(bundlePath_);
    // Stays "running" after the swap: this process is ending and must not replace the bundle again.
}

// A failed relaunch is only logged: the bundle is already swapped, and the end of this process is
// scheduled either way.
void UpdateInstaller::relaunchApp(const std::string& bundlePath) {
    auto& services = platform::services();
    if (auto error = services.bundleInstaller->relaunch(bundlePath)) {
        platform::log("[Pavlune] 再起動に失敗: " + *error);
    }
    // Copied so that the delayed call does not depend on this installer still existing.
    auto done = options_.onReadyToTerminate;
    services.scheduler->postAfter(options_.terminateDelay, [done] {
        if (done) done();
    });
}

void UpdateInstaller::fail(const std::string& informativeText, const std::string& logReason) {
    // Cleared before the modal alert, so that a new installation is not turned away while the
    // message is open.
    running_ = false;
    platform::log("[Pavlune] update not installed: " + logReason);
    cleanup();
    UpdateInstaller::showFailureAlert(informativeText);
}

// Forgetting the folder name makes a second call harmless.
void UpdateInstaller::cleanup() {
    if (workingFolder_.empty()) return;
    if (auto installer = platform::services().bundleInstaller) installer->removeAll(workingFolder_);
    workingFolder_.clear();
}

// Needs no installer object, so UpdateChecker uses it for failed lookups too. Without an alert
// service nothing is shown.
void UpdateInstaller::showFailureAlert(const std::string& informativeText) {
    auto alerts = platform::services().alerts;
    if (!alerts) return;
    platform::Alert alert;
    alert.messageText = "Pavlune";
    alert.informativeText = informativeText;
    alert.style = platform::AlertStyle::warning;
    alerts->runModal(alert);
}

}  // namespace pavlune
