// Unpacks a zip package with libarchive, admitting only plain files and folders inside the destination.
#pragma once

#include <cstdint>
#include <string>

#include "platform/BundleInstaller.h"

namespace pavlune::platform::selfupdate::helper {

class ZipExtractor {
public:
    struct Limits {
        std::size_t maxEntries = 20000;
        std::uint64_t maxTotalBytes = std::uint64_t{1} << 30;
        // Unpacked bytes per package byte, checked once more than `ratioFloorBytes` have been unpacked.
        std::uint64_t maxRatio = 100;
        std::uint64_t ratioFloorBytes = std::uint64_t{16} << 20;
    };

    // Creates `destination` (mode 0700) and unpacks into it. Files get mode 0755 when any execute bit was set,
    // else 0644; folders 0755. Symbolic and hard links, devices, absolute names and ".." fail the whole unpacking.
    static Failure extract(const std::string& package, const std::string& destination, const Limits& limits);
    static Failure extract(const std::string& package, const std::string& destination) {
        return extract(package, destination, Limits{});
    }
};

}  // namespace pavlune::platform::selfupdate::helper
