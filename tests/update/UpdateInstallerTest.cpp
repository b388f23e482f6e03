// The install flow on the simulated desktop: the order of its steps, its alerts and its cleanup on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "support/SimFixture.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInstaller.h"

namespace pavlune {
namespace {

using platform::HttpResponse;
using platform::sim::SimBundleInstaller;

// Runs an accepted update from the offer to the end of the process on a simulated desktop.
// acceptOffer queues the release document and the download reply, takes the offer and lets half a
// simulated second pass; tests then advance the clock to deliver the package and read the
// installer's calls, the alerts, the sheets and the log. Fields on the simulated installer make a
// chosen step fail. A failure must leave version 1.3 installed, no working folder and no relaunch.
// Termination is only counted, through the checker's callback.
class UpdateInstallerTest : public test::SimFixture {
protected:
    UpdateInstallerTest() {
        UpdateChecker::resetShared({"someone", "https://api.example.test", 60.0});
        // The callback belongs to the checker just installed, so it must be set after resetShared.
        // It counts instead of ending the test process.
        UpdateChecker::shared().onReadyToTerminate = [this] { ++terminations; };
        Settings::shared().setLanguage("en");
        desktop.mainBundle->bundlePath = "/opt/Pavlune.app";
        desktop.mainBundle->version = "1.3";
        // Keyed by the path the main bundle reports. Finding 1.4 here later proves the swap took
        // place, and 1.3 proves the bundle was left alone.
        installer().installedVersions["/opt/Pavlune.app"] = "1.3";
    }
    // The callback captures this fixture, so the checker holding it is replaced before the counter
    // goes away.
    ~UpdateInstallerTest() override { UpdateChecker::resetShared(); }

    SimBundleInstaller& installer() { return *desktop.bundleInstaller; }

    // The release check offers 1.4, the user accepts, and the download answers `download` after 2 s.
    void acceptOffer(std::optional<HttpResponse> download = HttpResponse{200, "", std::nullopt, false},
                     std::string package = "PK-zip") {
        // An earlier acceptance may have left its download reply unused, for instance when the
        // installation was refused. Without this, the next release check would receive that reply
        // in place of the document.
        desktop.http->replies.clear();
        HttpResponse document;
        document.status = 200;
        document.body = R"({"tag_name": "v1.4", "assets": [{"name": "Pavlune-1.4.zip",
                            "browser_download_url": "https://dl.example.test/Pavlune-1.4.zip"}]})";
        desktop.http->replies.push_back({document, std::nullopt, 0.0});
        // Passing no download leaves this reply out, for flows that must stop before they ask for
        // a package.
        if (download) desktop.http->replies.push_back({*download, package, 2.0});
        desktop.alerts->answers = {0};
        UpdateChecker::shared().checkForUpdates(false);
        // The document has no delay, so the offer is answered within this half second; the package
        // is then still 1.5 seconds away.
        desktop.scheduler->advance(0.5);
    }
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> texts;
        for (const auto& alert : desktop.alerts->shown) texts.push_back(alert.informativeText);
        return texts;
    }

    int terminations = 0;
};

TEST_F(UpdateInstallerTest, AcceptedUpdateDownloadsVerifiesSwapsRelaunchesAndEndsHalfASecondLater) {
    acceptOffer();
    ASSERT_EQ(desktop.progressSheets->presented.size(), 1u);
    auto sheet = desktop.progressSheets->presented[0];
    EXPECT_TRUE(sheet->isOpen);
    EXPECT_EQ(sheet->alert.messageText, "Pavlune");
    EXPECT_EQ(sheet->alert.informativeText, "Downloading...");
    ASSERT_EQ(desktop.http->requests.size(), 2u);
    const auto& download = desktop.http->requests[1];
    EXPECT_EQ(download.url, "https://dl.example.test/Pavlune-1.4.zip");
    EXPECT_EQ(download.maxBytes, UpdateInstaller::maxPackageBytes);
    // The working folder sits beside the bundle, so the swap is a rename on one file system.
    ASSERT_TRUE(download.destinationPath);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the rest of the folder name is left open.
    EXPECT_EQ(download.destinationPath->rfind("/opt/.pavlune-update-", 0), 0u) << *download.destinationPath;

    desktop.scheduler->advance(1.5);  // the package arrives 2 s after the offer was accepted
    EXPECT_FALSE(sheet->isOpen);
    EXPECT_FALSE(sheet->progress.empty());
    // The order matters as much as the steps: verify comes before replace, so an unverified bundle
    // never reaches the installed path, and the working folder is removed before the new program
    // is started.
    EXPECT_EQ(installer().calls, (std::vector<std::string>{"makeWorkingFolder", "extract", "findAppBundle", "verify",
                                                            "replace", "removeAll", "relaunch"}));
    EXPECT_EQ(installer().installedVersions["/opt/Pavlune.app"], "1.4");
    EXPECT_EQ(installer().relaunched, std::vector<std::string>{"/opt/Pavlune.app"});
    EXPECT_TRUE(installer().folders.empty());
    EXPECT_EQ(desktop.alerts->shown.size(), 1u);  // the offer only
    // Two quarter-second steps bracket the delay: no termination after 0.25, exactly one at 0.5.
    desktop.scheduler->advance(0.25);
    EXPECT_EQ(terminations, 0);
    desktop.scheduler->advance(0.25);
    EXPECT_EQ(terminations, 1);
}

// Every failure: the alert its step shows, the working folder removed, the bundle untouched, no relaunch.
struct FailureCase {
    const char* name;
    // Makes one installer step fail; empty when the download itself is what fails.
    std::function<void(SimBundleInstaller&)> script;
    std::optional<HttpResponse> download;
    std::string alert;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Adds the case parameter to the install fixture, so acceptOffer and the termination counter work
// the same here.
class InstallFailureTest : public UpdateInstallerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailureTest, ShowsItsAlertLeavesTheBundleAndRemovesTheWorkingFolder) {
    const auto& c = GetParam();
    // The cases that pass nullptr hold an empty function, and calling one would throw. The script
    // has to run before the offer is accepted, because the working folder is made right then.
    if (c.script) c.script(installer());
    acceptOffer(c.download);
    desktop.scheduler->advance(3.0);
    // The offer is the first alert, so the failure is the last one.
    EXPECT_EQ(alertTexts().back(), c.alert);
    EXPECT_EQ(desktop.alerts->shown.back().style, platform::AlertStyle::warning);
    EXPECT_EQ(installer().installedVersions["/opt/Pavlune.app"], "1.3");
    EXPECT_TRUE(installer().folders.empty());
    EXPECT_TRUE(installer().relaunched.empty());
    for (const auto& sheet : desktop.progressSheets->presented) EXPECT_FALSE(sheet->isOpen);
    EXPECT_EQ(desktop.log->count("[Pavlune] update not installed: "), 1u);
    // Waits far beyond the half second that follows a successful swap, to show that no termination
    // was scheduled.
    desktop.scheduler->advance(5.0);
    EXPECT_EQ(terminations, 0);
}

HttpResponse transportError(const std::string& text) {
    HttpResponse response;
    response.error = text;
    return response;
}

// The cases follow the order of the install steps. Working folder, transport, HTTP status and swap
// errors add their reason on a second line; a refused package, a missing bundle or a bad signature
// shows only "Update failed". A valid signature is not enough: one signed for 1.2 is refused when
// 1.4 was offered.
INSTANTIATE_TEST_SUITE_P(
    Steps, InstallFailureTest,
    ::testing::Values(
        FailureCase{"workingFolderNotWritable", [](auto& i) { i.workingFolderError = "Permission denied"; },
                    std::nullopt, "Update failed\nPermission denied"},
        FailureCase{"transportError", nullptr, transportError("Timeout was reached"),
                    "Update failed\nTimeout was reached"},
        FailureCase{"errorStatus", nullptr, HttpResponse{404, "", std::nullopt, false},
                    "Update failed\nThe server answered HTTP 404."},
        FailureCase{"packageRefused", [](auto& i) { i.extractError = "entry \"../x\" leaves the folder"; },
                    HttpResponse{200, "", std::nullopt, false}, "Update failed"},
        FailureCase{"noBundleInside", [](auto& i) { i.packageHoldsBundle = false; },
                    HttpResponse{200, "", std::nullopt, false}, "Update failed"},
        FailureCase{"signatureDoesNotVerify", [](auto& i) { i.signedVersion = std::nullopt; },
                    HttpResponse{200, "", std::nullopt, false}, "Update failed"},
        FailureCase{"signedVersionIsNotTheOffered", [](auto& i) { i.signedVersion = "1.2"; },
                    HttpResponse{200, "", std::nullopt, false}, "Update failed"},
        FailureCase{"swapFailed", [](auto& i) { i.replaceError = "Permission denied"; },
                    HttpResponse{200, "", std::nullopt, false}, "Update failed\nPermission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateInstallerTest, AcceptingTheOfferAgainWhileInstallingStartsNoSecondInstallation) {
    acceptOffer();
    acceptOffer();  // the menu check offers the same release while the first package downloads
    // The second release check runs and its offer is accepted; it is the installation that is
    // refused, with one log line.
    EXPECT_EQ(desktop.log->count("[Pavlune] an update is already being installed"), 1u);
    // The user sees the installation that is under way rather than nothing at all.
    ASSERT_EQ(desktop.progressSheets->presented.size(), 1u);
    EXPECT_EQ(desktop.progressSheets->presented[0]->broughtToFront, 1);
    desktop.scheduler->advance(5.0);
    EXPECT_EQ(installer().relaunched.size(), 1u);
    // After the swap the process is ending: another acceptance does nothing either.
    acceptOffer();
    // The count is cumulative: one refusal during the download and one after the swap.
    EXPECT_EQ(desktop.log->count("[Pavlune] an update is already being installed"), 2u);
    EXPECT_EQ(std::count(installer().calls.begin(), installer().calls.end(), "replace"), 1);

}

TEST_F(UpdateInstallerTest, AfterAFailureTheOfferCanBeAcceptedAgain) {
    installer().extractError = "damaged";
    acceptOffer();
    desktop.scheduler->advance(5.0);
    installer().extractError = std::nullopt;
    acceptOffer();
    desktop.scheduler->advance(5.0);
    EXPECT_EQ(installer().relaunched.size(), 1u);
    // A zero count shows that the failed attempt gave up its claim on the installation; otherwise
    // the second acceptance would have been refused.
    EXPECT_EQ(desktop.log->count("[Pavlune] an update is already being installed"), 0u);
}

TEST_F(UpdateInstallerTest, OutsideAnInstalledBundleNothingIsDownloaded) {
    // This path does not name an .app bundle, so there is nothing to swap. The flow stops before
    // it makes a working folder, and the only request is the one for the release document.
    desktop.mainBundle->bundlePath = "/home/dev/pavlune/build";
    acceptOffer(std::nullopt);
    EXPECT_EQ(alertTexts().back(), "Update failed");
    EXPECT_EQ(desktop.http->requests.size(), 1u);
    EXPECT_TRUE(installer().calls.empty());
}

TEST_F(UpdateInstallerTest, AFailedRelaunchIsLoggedAndTheAppEndsAnyway) {
    installer().relaunchError = "No such file or directory";
    acceptOffer();
    desktop.scheduler->advance(2.5);
    EXPECT_EQ(desktop.log->count("[Pavlune] 再起動に失敗: No such file or directory"), 1u);
    EXPECT_EQ(installer().installedVersions["/opt/Pavlune.app"], "1.4");
    // The new bundle is already in place, so the old process ends even though its successor did
    // not start.
    EXPECT_EQ(terminations, 1);
}

TEST_F(UpdateInstallerTest, ClosingTheProgressSheetCancelsTheDownloadAndCleansUp) {
    acceptOffer();
    ASSERT_EQ(desktop.progressSheets->presented.size(), 1u);
    // Closed half a second in, while the package is still on its way.
    desktop.progressSheets->presented[0]->dismissByUser();
    desktop.scheduler->advance(5.0);
    EXPECT_EQ(desktop.http->cancellations(), 1u);
    EXPECT_EQ(desktop.alerts->shown.size(), 1u);  // the offer; a cancel is not a failure
    EXPECT_TRUE(installer().folders.empty());
    EXPECT_EQ(installer().installedVersions["/opt/Pavlune.app"], "1.3");
    // The working folder exists before the download starts, so a cancel still has to remove it; no
    // later step may run.
    EXPECT_EQ(installer().calls, (std::vector<std::string>{"makeWorkingFolder", "removeAll"}));
}

TEST_F(UpdateInstallerTest, ACheckerGoneBeforeTheDownloadEndsShowsNothingAndCleansUp) {
    acceptOffer();
    // The new checker takes over during the download. The clock then passes the package's arrival,
    // which must bring no alert beyond the offer and leave no folder behind.
    UpdateChecker::resetShared({"someone", "https://api.example.test", 60.0});
    desktop.scheduler->advance(3.0);
    EXPECT_EQ(desktop.alerts->shown.size(), 1u);
    EXPECT_TRUE(installer().folders.empty());
    EXPECT_EQ(installer().installedVersions["/opt/Pavlune.app"], "1.3");
}

}  // namespace
}  // namespace pavlune
