// The release lookup: the request, the reading of the release document, and the offer.
#include "update/UpdateChecker.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/BoundedJson.h"
#include "BuildConfig.h"
#include "platform/Services.h"
#include "settings/L10n.h"
#include "update/UpdateInstaller.h"
#include "update/UrlCheck.h"

namespace pavlune {

namespace {

// A release document is a few kilobytes; a body past this is not one.
constexpr std::size_t maxReleaseDocumentBytes = 1 << 20;

// Fetches the latest release document, compares its version with the running one and ends in an
// alert, an installation or silence. checkForUpdates sends the request, handleResponse reads the
// reply through readRelease and picks the outcome, and downloadAndInstall passes an accepted offer
// to UpdateInstaller. isChecking_ lets one lookup run at a time. The shared checker is held by
// shared_ptr because the callbacks take weak pointers from it.
std::shared_ptr<UpdateChecker>& sharedInstance() {
    static std::shared_ptr<UpdateChecker> instance;
    return instance;
}

// Keeps the pieces that are whole integers and drops the rest, including empty ones and numbers
// too large for long long. Later pieces then move up: "1.x.3" gives 1 and 3.
std::vector<long long> versionPieces(const std::string& version) {
    std::vector<long long> pieces;
    std::size_t start = 0;
    // `<=` lets the loop handle an end position equal to the size; start then becomes size + 1,
    // which ends it.
    while (start <= version.size()) {
        auto end = version.find('.', start);
        if (end == std::string::npos) end = version.size();
        std::string piece = version.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const char* first = piece.data();
        const char* last = piece.data() + piece.size();
        if (*first == '+') ++first;  // from_chars takes "-" but not "+"
        long long value = 0;
        auto [stop, error] = std::from_chars(first, last, value);
        if (error == std::errc() && stop == last && first != last) pieces.push_back(value);
    }
    return pieces;
}

}  // namespace

// Two kinds of failure are kept apart: nothing for a malformed document, and an Offer without
// downloadUrl for a readable release that has no usable package. handleResponse needs the second
// kind to be able to name the new version even when there is nothing to download.
std::optional<UpdateChecker::Offer> UpdateChecker::readRelease(const std::string& body) {
    auto parsed = platform::BoundedJson::parse(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto& json = *parsed;
    auto tag = json.find("tag_name");
    auto assets = json.find("assets");
    if (tag == json.end() || !tag->is_string() || assets == json.end() || !assets->is_array()) return std::nullopt;
    // Checked for the whole list before any asset is used, so one entry that is not an object
    // rejects the document even if it follows a good package.
    for (const auto& asset : *assets) {
        if (!asset.is_object()) return std::nullopt;
    }
    Offer offer;
    offer.version = tag->get<std::string>();
    // One lower-case "v" goes, so "v1.4" becomes "1.4". UpdateInstaller later compares this text
    // exactly with the package's own version.
    if (!offer.version.empty() && offer.version.front() == 'v') offer.version.erase(0, 1);
    for (const auto& asset : *assets) {
        auto name = asset.find("name");
        if (name == asset.end() || !name->is_string()) continue;
        const auto& text = name->get_ref<const std::string&>();
        // The length test comes first because size() - 4 would wrap around for shorter names. The
        // match is case-sensitive.
        if (text.size() < 4 || text.compare(text.size() - 4, 4, ".zip") != 0) continue;
        auto url = asset.find("browser_download_url");
        if (url != asset.end() && url->is_string() && isValidUrl(url->get<std::string>())) {
            offer.downloadUrl = url->get<std::string>();
        }
        // The first zip decides: if its address is missing or invalid, later zips are not tried.
        break;
    }
    return offer;
}


UpdateChecker::Configuration UpdateChecker::Configuration::fromBuild() {
    return {build::updateOwner, build::updateApiUrl, build::updateTimeoutSeconds};
}

UpdateChecker& UpdateChecker::shared() {
    auto& instance = sharedInstance();
    if (!instance) instance = std::make_shared<UpdateChecker>(Configuration::fromBuild());
    return *instance;
}

// The old checker is destroyed here unless something else owns it, so a reference taken earlier
// from shared() must not be used afterwards. A reply still on its way to the old checker is
// dropped by its weak pointer.
void UpdateChecker::resetShared(Configuration configuration) {
    sharedInstance() = std::make_shared<UpdateChecker>(std::move(configuration));
}

// repoOwner is declared before configuration_, so it is copied before the configuration is moved
// from. Reordering the members would break that.
UpdateChecker::UpdateChecker(Configuration configuration)
    : repoOwner(configuration.repoOwner), configuration_(std::move(configuration)) {}

std::string UpdateChecker::releaseUrl() const {
    return configuration_.apiBaseUrl + "/repos/" + repoOwner + "/" + repoName + "/releases/latest";
}

// The shorter version is padded with zeros: "1.2" and "1.2.0" are equal and give false. Pieces
// compare as numbers, so "1.10" is newer than "1.9".
bool UpdateChecker::compareVersions(const std::string& a, const std::string& b) {
    const auto left = versionPieces(a);
    const auto right = versionPieces(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const long long x = i < left.size() ? left[i] : 0;
        const long long y = i < right.size() ? right[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

void UpdateChecker::checkForUpdates(bool silent) {
    // Counted before the guard, so requests ignored during a running check count too.
    ++checks_;
    if (isChecking_) return;
    // Every way out from here has to clear this flag, or later checks would all return at once.
    isChecking_ = true;
    const std::string url = releaseUrl();
    auto http = platform::services().http;
    if (!isValidUrl(url) || !http) {
        isChecking_ = false;
        return;
    }
    platform::HttpRequest request;
    request.url = url;
    request.headers["Accept"] = "application/vnd.github.v3+json";
    request.timeoutSeconds = configuration_.timeoutSeconds;
    request.maxBytes = maxReleaseDocumentBytes;
    // A weak pointer keeps a pending request from holding the checker alive; if the checker is
    // gone, the reply is ignored.
    std::weak_ptr<UpdateChecker> weak = weak_from_this();
    request_ = http->get(request, [weak, silent](platform::HttpResponse response) {
        if (auto self = weak.lock()) self->handleResponse(response, silent);
    });
}

void UpdateChecker::handleResponse(const platform::HttpResponse& response, bool silent) {
    request_.reset();
    if (response.error) {
        if (!silent) showFailure(L10n::updateFailed() + "\n" + *response.error);
    } else if (auto offer = readRelease(response.body); !offer) {
        if (!silent) showFailure(L10n::updateFailed());
    } else {
        auto bundle = platform::services().mainBundle;
        // Without a known version the running copy counts as 0.0, so nearly any numbered release
        // is newer.
        const std::string running = bundle ? bundle->shortVersion().value_or("0.0") : "0.0";
        // The order of the branches matters: a packaged copy and a build without a key are both
        // dealt with before the download address is looked at.
        if (!compareVersions(offer->version, running)) {
            if (!silent) {
                if (auto alerts = platform::services().alerts) {
                    platform::Alert alert;
                    alert.messageText = "Pavlune";
                    alert.informativeText = L10n::noUpdateAvailable();
                    alert.style = platform::AlertStyle::informational;
                    alerts->runModal(alert);
                }
            }
        } else if (bundle && bundle->isSystemPackage()) {
            // The package manager owns the files: tell of the release, offer no download.
            platform::log("[Pavlune] Pavlune " + offer->version +
                          " is available; the system's package manager updates this copy");
            // Shown for silent checks too, as is the dialog that offers a download.
            showPackagedUpdate(offer->version);
        } else if (auto installer = platform::services().bundleInstaller; installer && !installer->hasTrustedKey()) {
            // Every package would be refused after its download: say so instead of offering it.
            platform::log("[Pavlune] Pavlune " + offer->version +
                          " is available; this build has no release key, so it is not offered");
            if (!silent) showUnverifiableUpdate(offer->version);
        } else if (offer->downloadUrl) {
            showUpdateAvailableDialog(offer->version, *offer->downloadUrl);
        } else if (!silent) {
            showFailure(L10n::updateFailed());
        }
    }
    // Cleared last: runModal returns the user's answer, so the flag stays set while an alert is
    // open and a check started meanwhile is ignored.
    isChecking_ = false;
}

void UpdateChecker::showUpdateAvailableDialog(const std::string& newVersion, const std::string& downloadUrl) {
    auto alerts = platform::services().alerts;
    if (!alerts) return;
    platform::Alert alert;
    alert.messageText = L10n::updateAvailable();
    alert.informativeText = L10n::updateMessage(newVersion);
    alert.style = platform::AlertStyle::informational;
    alert.buttons = {L10n::updateNow(), L10n::updateLater()};
    // 0 is the index of the first button, "update now"; with any other answer nothing is
    // downloaded.
    if (alerts->runModal(alert) == 0) downloadAndInstall(downloadUrl, newVersion);
}

void UpdateChecker::showPackagedUpdate(const std::string& newVersion) {
    auto alerts = platform::services().alerts;
    if (!alerts) return;
    platform::Alert alert;
    alert.messageText = L10n::updateAvailable();
    alert.informativeText = L10n::updateFromPackageManagerMessage(newVersion);
    alert.style = platform::AlertStyle::informational;
    alerts->runModal(alert);
}

void UpdateChecker::showUnverifiableUpdate(const std::string& newVersion) {
    auto alerts = platform::services().alerts;
    if (!alerts) return;
    platform::Alert alert;
    alert.messageText = L10n::updateAvailable();
    alert.informativeText = L10n::updateUnverifiableMessage(newVersion);
    alert.style = platform::AlertStyle::informational;
    alerts->runModal(alert);
}

void UpdateChecker::downloadAndInstall(const std::string& url, const std::string& version) {
    // A second acceptance while one installation runs would swap the bundle twice and start two instances.
    if (installation_ && installation_->isRunning()) {
        platform::log("[Pavlune] an update is already being installed");
        installation_->bringToFront();
        return;
    }
    UpdateInstaller::Options options;
    options.timeoutSeconds = configuration_.timeoutSeconds;
    std::weak_ptr<UpdateChecker> weak = weak_from_this();
    // The member is read when the callback runs, so a handler set after the installation began is
    // still used. The weak pointer avoids a cycle, since the checker owns the installation that
    // owns these options.
    options.onReadyToTerminate = [weak] {
        if (auto self = weak.lock(); self && self->onReadyToTerminate) self->onReadyToTerminate();
    };
    // start begins the work before it returns, so the installation may already have failed by the
    // time it is stored here.
    installation_ = UpdateInstaller::start(url, version, weak, std::move(options));
}

void UpdateChecker::showFailure(const std::string& informativeText) {
    UpdateInstaller::showFailureAlert(informativeText);
}

}  // namespace pavlune
