// The file-system side of a self-update: working folder, unpacking, signature check, swap and relaunch.
#pragma once

#include <optional>
#include <string>

namespace pavlune::platform {

// A value, or the reason there is none (worded for the user's alert).
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::string error;
    static Outcome success(T v) { return {std::move(v), {}}; }
    static Outcome failure(std::string why) { return {std::nullopt, std::move(why)}; }
    explicit operator bool() const { return value.has_value(); }
};

// Nothing on success, else why it failed.
using Failure = std::optional<std::string>;

class BundleInstaller {
public:
    virtual ~BundleInstaller() = default;
    // A new private folder on the same file system as the bundle at `bundlePath`.
    virtual Outcome<std::string> makeWorkingFolder(const std::string& bundlePath) = 0;
    // Unpacks the package into `destination` (which it creates); refuses anything but plain files and folders.
    virtual Failure extract(const std::string& package, const std::string& destination) = 0;
    // The first "*.app" folder below `folder`, a folder before what it holds.
    virtual std::optional<std::string> findAppBundle(const std::string& folder) = 0;
    // Whether a trusted release key was built in: without one, verify() refuses every package.
    virtual bool hasTrustedKey() const = 0;
    // Checks the bundle's signed manifest against the trusted key and the tree; the version it signs.
    virtual Outcome<std::string> verify(const std::string& bundle) = 0;
    // Puts `replacement` at `current`; on failure `current` still holds the old bundle.
    virtual Failure replace(const std::string& current, const std::string& replacement) = 0;
    // Starts the bundle's program as a new instance that waits for this one to end.
    virtual Failure relaunch(const std::string& bundle) = 0;
    // Removes the folder and all it holds; failures are ignored.
    virtual void removeAll(const std::string& folder) = 0;
    // Removes the working folders that an update cut short (a quit or a crash mid-download) left beside the bundle
    // at `bundlePath`: this user's, untouched for an hour. How many were removed.
    virtual int removeLeftovers(const std::string& bundlePath) = 0;
};

}  // namespace pavlune::platform
