// The trust check of a downloaded bundle; runs in the update helper, beside the signature library.
#include "platform/selfupdate/helper/BundleVerification.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/BoundedJson.h"
#include "platform/selfupdate/helper/BundleManifest.h"
#include "platform/selfupdate/helper/MinisignVerifier.h"

namespace pavlune::platform::selfupdate::helper {

namespace {

namespace fs = std::filesystem;

// Reads a small regular file whole; nothing when it is missing, not regular, or larger than `limit`.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > limit) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    if (!in.read(text.data(), info.st_size)) return std::nullopt;
    return text;
}

}  // namespace

Outcome<std::string> BundleVerification::verify(const std::string& publicKey, const std::string& bundle) {
    using Result = Outcome<std::string>;
    auto verifier = MinisignVerifier::fromPublicKey(publicKey);
    if (!verifier) return Result::failure("this build trusts no release key");
    const std::string signatureFolder = bundle + "/" + BundleManifest::signatureFolder;
    // The signature folder holds the manifest and its signature, nothing else.
    std::error_code error;
    std::vector<std::string> names;
    for (fs::directory_iterator it(signatureFolder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    if (error || names != std::vector<std::string>{"manifest", "manifest.minisig"}) {
        return Result::failure("the package has no signed manifest, or more in its Signature folder");
    }
    auto manifest = readSmallFile(signatureFolder + "/manifest", 16 << 20);
    auto signature = readSmallFile(signatureFolder + "/manifest.minisig", 64 << 10);
    if (!manifest || !signature) return Result::failure("the manifest or its signature cannot be read");
    auto comment = verifier->verify(*manifest, *signature);
    if (!comment) return Result::failure(comment.error);

    auto tree = BundleManifest::describe(bundle);
    if (!tree) return Result::failure(tree.error);
    if (*tree.value != *manifest) {
        return Result::failure("the package differs from its manifest: " +
                               BundleManifest::firstDifference(*manifest, *tree.value));
    }
    auto infoText = readSmallFile(bundle + "/Info.json", 1 << 20);
    auto info = BoundedJson::parse(infoText.value_or(""));
    const auto named = info ? BoundedJson::string(*info, "CFBundleShortVersionString") : std::nullopt;
    if (!named) return Result::failure("the package's Info.json names no version");
    const std::string version = *named;
    // The signed comment names the version too, so a signature cannot be carried over to another release.
    if (*comment.value != "Pavlune " + version) {
        return Result::failure("the signature is for \"" + *comment.value + "\", not Pavlune " + version);
    }
    return Result::success(version);
}

}  // namespace pavlune::platform::selfupdate::helper
