// The canonical description of a bundle's tree that a release signs: one line per folder and file.
#pragma once

#include <string>

#include "platform/BundleInstaller.h"

namespace pavlune::platform::selfupdate::helper {

class BundleManifest {
public:
    // Lines "d 0755 - share/icons" and "f 0644 <sha256> Info.json", sorted by path byte order, each ending in
    // "\n". The Signature folder is left out: it holds the manifest and its signature. Symbolic links, other
    // kinds of file, modes other than 0644/0755 and names with line breaks are refused.
    static Outcome<std::string> describe(const std::string& bundle);
    // The first line where two manifests differ, for an error message; empty when they are equal.
    static std::string firstDifference(const std::string& expected, const std::string& actual);
    // The SHA-256 of a file's bytes, lower-case hex.
    static Outcome<std::string> sha256(const std::string& file);

    static constexpr const char* signatureFolder = "Signature";
};

}  // namespace pavlune::platform::selfupdate::helper
