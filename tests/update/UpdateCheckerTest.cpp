// The release check on the simulated desktop: versions, the release document, silent and menu checks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "support/SimFixture.h"
#include "update/UpdateChecker.h"

namespace pavlune {
namespace {

using platform::AlertStyle;
using platform::HttpResponse;

// Drives the release check on a simulated desktop, from comparing versions through the request to
// the alerts that follow. The fixture installs a shared checker with a test address; cases queue
// canned replies, start a check and move the simulated clock so the reply arrives. Assertions then
// read what the desktop recorded: requests, alerts and progress sheets. The parameterized cases
// feed one release document to a menu check and then to a silent one, because the two differ in
// what they may show.
struct VersionCase {
    const char* a;
    const char* b;
    bool newer;
};

// The result is true only when the first version is strictly newer. Pieces compare as numbers, so
// 1.10 beats 1.9 although it sorts lower as text, and missing pieces count as zero, so 1.3.0 and
// 1.3 are equal in both directions.
TEST(CompareVersionsTest, ComparesIntegerPiecesAndDropsTheRest) {
    const VersionCase cases[] = {
        {"1.4.0", "1.3", true},  {"1.3.0", "1.3", false}, {"1.3", "1.3.0", false}, {"1.10", "1.9", true},
        {"1.9", "1.10", false},  {"1.4-beta", "1.3", false},  // "4-beta" is dropped: 1 against 1.3
        {"V2.0", "1.3", false},                                // "V2" is dropped: 0 against 1.3
        {"0.1", "0.0", true},    {"2", "1.99.99", true},     {"1..4", "1.3", true},  // empty pieces are dropped
        {"+2.0", "1.9", true},   {"-1", "0", false},          {"", "0.0", false},    {"1.2.3", "1.2.3", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateChecker::compareVersions(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    }
}

// The assets text is spliced in raw: pass comma-separated objects, or an empty string for an empty
// array. Nothing is escaped, so a quote in the tag would break the JSON.
std::string release(const std::string& tag, const std::string& assets) {
    return R"({"tag_name": ")" + tag + R"(", "assets": [)" + assets + "]}";
}
// An empty url still writes the key with an empty value, which the firstZipHasNoAddress case
// depends on.
std::string asset(const std::string& name, const std::string& url) {
    return R"({"name": ")" + name + R"(", "browser_download_url": ")" + url + R"("})";
}

class UpdateCheckerTest : public test::SimFixture {
protected:
    UpdateCheckerTest() {
        // These three values come back in the request: the base address starts its URL, the owner
        // is part of the path, and 60.0 is the timeout.
        UpdateChecker::resetShared({"someone", "https://api.example.test", 60.0});
        // Alert texts are compared as English literals, so the language has to be fixed before a
        // check runs.
        Settings::shared().setLanguage("en");
    }
    // The checker is shared by the whole process, so it is reset here to keep this test's address
    // and state out of the next one.
    ~UpdateCheckerTest() override { UpdateChecker::resetShared(); }

    void reply(std::string body) {
        HttpResponse response;
        response.status = 200;
        response.body = std::move(body);
        // The reply arrives 0.5 simulated seconds after the request, which leaves a window in
        // which a check is still in flight.
        desktop.http->replies.push_back({response, std::nullopt, 0.5});
    }
    void replyError(std::string error) {
        HttpResponse response;
        response.error = std::move(error);
        desktop.http->replies.push_back({response, std::nullopt, 0.5});
    }
    // Starting the check does not wait for the reply. Advancing by 1.0 passes the 0.5 second reply
    // delay, so the outcome is visible when this returns.
    void check(bool silent) {
        UpdateChecker::shared().checkForUpdates(silent);
        desktop.scheduler->advance(1.0);
    }
    // Collects the texts in the order shown, so comparing the whole list also catches an alert too
    // many.
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& alert : desktop.alerts->shown) texts.push_back(alert.informativeText);
        return texts;
    }
};

TEST_F(UpdateCheckerTest, RequestsTheLatestReleaseWithTheApiHeaderAndLimits) {
    reply(release("v1.3", ""));
    check(false);
    ASSERT_EQ(desktop.http->requests.size(), 1u);
    const auto& request = desktop.http->requests[0];
    EXPECT_EQ(request.url, "https://api.example.test/repos/someone/Pavlune/releases/latest");
    EXPECT_EQ(request.headers.at("Accept"), "application/vnd.github.v3+json");
    EXPECT_EQ(request.timeoutSeconds, 60.0);
    // The limit is 1 << 20, or 1,048,576 bytes, for the release document; the download of a
    // package has a limit of its own.
    EXPECT_EQ(request.maxBytes, std::size_t{1} << 20);
    EXPECT_FALSE(request.destinationPath);
    EXPECT_FALSE(UpdateChecker::shared().isChecking());
}

// What each release document makes a check show, from the menu and silently; the running version is 1.3.
struct ReleaseCase {
    const char* name;
    std::optional<std::string> body;   // nothing: a transport error
    // Without a value the bundle reports no version, which compares as zero, so even v0.1 is
    // offered.
    std::optional<std::string> running = "1.3";
    std::string menuText;              // empty: nothing shown
    bool offered = false;              // the menu and the silent check both show the offer
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.name; }

class ReleaseDocumentTest : public UpdateCheckerTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseDocumentTest, MenuCheckReportsAndSilentCheckOnlyOffers) {
    const auto& c = GetParam();
    desktop.mainBundle->version = c.running;
    for (bool silent : {false, true}) {
        // Both rounds share one desktop. Clearing the alerts makes shown[0] belong to the current
        // round; the requests are kept, so they add up across the two.
        desktop.alerts->shown.clear();
        // Answers are button indexes: 0 is "Update Now" and 1 is "Later".
        desktop.alerts->answers = {1};  // "Later"
        if (c.body) {
            reply(*c.body);
        } else {
            replyError("Could not connect to server");
        }
        check(silent);
        const auto texts = shownTexts();
        // An offer appears in both rounds with the same text. Any other outcome, including a
        // failure, is reported to the menu check alone.
        if (c.offered) {
            ASSERT_EQ(texts.size(), 1u) << c.name;
            EXPECT_EQ(desktop.alerts->shown[0].messageText, "Update Available");
            EXPECT_EQ(desktop.alerts->shown[0].buttons, (std::vector<std::string>{"Update Now", "Later"}));
            EXPECT_EQ(texts[0], c.menuText) << c.name;
        } else if (silent || c.menuText.empty()) {
            EXPECT_TRUE(texts.empty()) << c.name << (silent ? " (silent)" : "");
        } else {
            ASSERT_EQ(texts.size(), 1u) << c.name;
            EXPECT_EQ(desktop.alerts->shown[0].messageText, "Pavlune");
            EXPECT_EQ(texts[0], c.menuText) << c.name;
            // Being up to date is ordinary news and uses the informational style; the remaining
            // texts in this branch are failures and use the warning style.
            const bool current = c.menuText == "You're up to date";
            EXPECT_EQ(desktop.alerts->shown[0].style, current ? AlertStyle::informational : AlertStyle::warning);
        }
        EXPECT_FALSE(UpdateChecker::shared().isChecking());
    }
    // "Later" never starts a download.
    EXPECT_EQ(desktop.http->requests.size(), 2u);
}

const std::string zip = asset("Pavlune-1.4.0.zip", "https://dl.example.test/Pavlune-1.4.0.zip");
// The offer repeats the tag with its leading v, while the comparison must ignore it: v1.4.0 counts
// as 1.4.0 and beats 1.3.
const std::string offer140 = "Pavlune v1.4.0 is available. Would you like to update now?";

// Replies with a body all carry status 200, so even the rate limit and HTML cases are judged by
// their content. With v1.4-beta, "4-beta" is dropped and 1 is left, which is below 1.3. An empty
// address in the first zip fails the check instead of moving on to the second zip. The last
// argument turns each case name into a test name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Releases, ReleaseDocumentTest,
    ::testing::Values(
        ReleaseCase{"newerTagWithoutItsV", release("v1.4.0", zip), "1.3", offer140, true},
        ReleaseCase{"sameVersion", release("v1.3.0", zip), "1.3", "You're up to date"},
        ReleaseCase{"betaPieceDropped", release("v1.4-beta", zip), "1.3", "You're up to date"},
        ReleaseCase{"capitalVReadsAsZero", release("V2.0", zip), "1.3", "You're up to date"},
        ReleaseCase{"missingRunningVersionIsZero", release("v0.1", zip), std::nullopt,
                    "Pavlune v0.1 is available. Would you like to update now?", true},
        ReleaseCase{"diskImageOnly", release("v1.4.0", asset("Pavlune.dmg", "https://dl.example.test/P.dmg")), "1.3",
                    "Update failed"},
        ReleaseCase{"firstZipHasNoAddress",
                    release("v1.4.0", asset("a.zip", "") + "," + asset("b.zip", "https://dl.example.test/b.zip")),
                    "1.3", "Update failed"},
        ReleaseCase{"zipSuffixIsCaseSensitive", release("v1.4.0", asset("Pavlune.ZIP", "https://dl.example.test/P")),
                    "1.3", "Update failed"},
        ReleaseCase{"rateLimitErrorDocument",
                    R"({"message": "API rate limit exceeded", "documentation_url": "https://docs.example.test"})",
                    "1.3", "Update failed"},
        ReleaseCase{"htmlBody", "<html><body>502 Bad Gateway</body></html>", "1.3", "Update failed"},
        ReleaseCase{"assetsNotObjects", R"({"tag_name": "v1.4", "assets": ["Pavlune.zip"]})", "1.3", "Update failed"},
        ReleaseCase{"tagNotAString", R"({"tag_name": 14, "assets": []})", "1.3", "Update failed"},
        ReleaseCase{"transportError", std::nullopt, "1.3", "Update failed\nCould not connect to server"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckerTest, ABuildWithoutAReleaseKeySaysSoAndNeverDownloads) {
    desktop.bundleInstaller->trustedKey = false;
    desktop.alerts->answers = {0, 0};  // were there an "Update Now", it would be taken
    reply(release("v1.4.0", zip));
    check(false);
    ASSERT_EQ(desktop.alerts->shown.size(), 1u);
    EXPECT_EQ(desktop.alerts->shown[0].messageText, "Update Available");
    EXPECT_EQ(desktop.alerts->shown[0].informativeText,
              "Pavlune v1.4.0 is available, but this build has no release signing key and cannot check an update, so "
              "it will not download one. Install the new version by hand.");
    // With no button list there is nothing to accept, so the queued answer 0 cannot start a
    // download.
    EXPECT_TRUE(desktop.alerts->shown[0].buttons.empty());
    // The silent check shows nothing; neither fetches more than the release document.
    reply(release("v1.4.0", zip));
    // The menu check explained the situation; the silent one must leave the alert count at one,
    // although the release is newer.
    check(true);
    EXPECT_EQ(desktop.alerts->shown.size(), 1u);
    EXPECT_EQ(desktop.http->requests.size(), 2u);
    EXPECT_TRUE(desktop.progressSheets->presented.empty());
}

// A copy the system's package manager installed is told of a release, by the silent check as by the menu's, and
// pointed at the system's software tools: nothing is downloaded, whatever the answer.
TEST_F(UpdateCheckerTest, APackagedCopyIsToldOfTheReleaseAndLeftToThePackageManager) {
    desktop.mainBundle->bundlePath = "/usr";
    desktop.mainBundle->systemPackage = true;
    desktop.alerts->answers = {0, 0};
    reply(release("v1.4.0", zip));
    // Unlike a build without a release key, a packaged copy gets its notice from the silent check
    // too.
    check(true);
    ASSERT_EQ(desktop.alerts->shown.size(), 1u);
    EXPECT_EQ(desktop.alerts->shown[0].messageText, "Update Available");
    EXPECT_EQ(desktop.alerts->shown[0].informativeText,
              "Pavlune v1.4.0 is available. This copy of Pavlune was installed by your system's package manager: "
              "update it with your system's software tools.");
    EXPECT_TRUE(desktop.alerts->shown[0].buttons.empty());
    EXPECT_EQ(desktop.http->requests.size(), 1u);
    EXPECT_TRUE(desktop.progressSheets->presented.empty());
    // Not newer: the menu's check says so, as anywhere.
    reply(release("v1.3.0", zip));
    check(false);
    ASSERT_EQ(desktop.alerts->shown.size(), 2u);
    EXPECT_EQ(desktop.http->requests.size(), 2u);
}

// The disk image comes first in the list and is passed over; of the two zips, list order decides.
// No reply is queued for the download, since only its request is examined.
TEST_F(UpdateCheckerTest, TheFirstZipAssetIsTheOneDownloaded) {
    reply(release("v1.4.0", asset("Pavlune.dmg", "https://dl.example.test/x.dmg") + "," +
                                 asset("first.zip", "https://dl.example.test/first.zip") + "," +
                                 asset("second.zip", "https://dl.example.test/second.zip")));
    desktop.alerts->answers = {0};
    check(false);
    ASSERT_EQ(desktop.http->requests.size(), 2u);
    EXPECT_EQ(desktop.http->requests[1].url, "https://dl.example.test/first.zip");
}

TEST_F(UpdateCheckerTest, ASecondCheckWhileOneIsInFlightIsDropped) {
    reply(release("v1.3", ""));
    // Called directly instead of through check, so the clock stands still and the reply stays
    // pending for the second call.
    UpdateChecker::shared().checkForUpdates(true);
    EXPECT_TRUE(UpdateChecker::shared().isChecking());
    UpdateChecker::shared().checkForUpdates(false);  // not even an alert
    EXPECT_EQ(desktop.http->requests.size(), 1u);
    desktop.scheduler->advance(1.0);
    // The release is not newer and the surviving check is silent, so nothing may appear. Had the
    // menu check taken over, "You're up to date" would be here.
    EXPECT_TRUE(desktop.alerts->shown.empty());
    EXPECT_FALSE(UpdateChecker::shared().isChecking());

    reply(release("v1.3", ""));
    check(false);
    EXPECT_EQ(desktop.http->requests.size(), 2u);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"You're up to date"});
}

TEST_F(UpdateCheckerTest, TheCheckStaysInFlightWhileTheOfferIsOpen) {
    reply(release("v1.4", zip));
    // Left empty until the callback runs, so a callback that never ran is told apart from one that
    // saw false.
    std::optional<bool> checkingDuringOffer;
    desktop.alerts->answers = {1};
    // Runs while the offer is on screen. The nested menu check must be dropped, otherwise a second
    // request would go out behind the open alert.
    desktop.alerts->whileShown = [&](const platform::Alert&) {
        checkingDuringOffer = UpdateChecker::shared().isChecking();
        UpdateChecker::shared().checkForUpdates(false);
    };
    check(true);
    EXPECT_EQ(checkingDuringOffer, true);
    EXPECT_EQ(desktop.http->requests.size(), 1u);
    EXPECT_FALSE(UpdateChecker::shared().isChecking());
}

TEST_F(UpdateCheckerTest, AnAddressThatIsNotAUrlClearsTheFlagWithoutARequest) {
    // Neither the owner with a space nor the base address makes a valid URL. The check ends before
    // any request, so no reply will come to clear the flag; it has to be cleared on this early way
    // out, or later checks would be dropped.
    UpdateChecker::resetShared({"some one", "not a url", 60.0});
    check(false);
    EXPECT_TRUE(desktop.http->requests.empty());
    EXPECT_TRUE(desktop.alerts->shown.empty());
    EXPECT_FALSE(UpdateChecker::shared().isChecking());
}

TEST_F(UpdateCheckerTest, ACheckerReplacedMeanwhileIgnoresTheLateReply) {
    reply(release("v1.4", zip));
    UpdateChecker::shared().checkForUpdates(false);
    // Replaces the checker while its reply is pending. The reply still falls due within the next
    // second, and v1.4 would bring up an offer if the old checker acted on it.
    UpdateChecker::resetShared({"someone", "https://api.example.test", 60.0});
    desktop.scheduler->advance(1.0);
    EXPECT_TRUE(desktop.alerts->shown.empty());
}

}  // namespace
}  // namespace pavlune
