// Checks a minisign signature (Ed25519, prehashed with BLAKE2b-512 or legacy) under one trusted public key.
#pragma once

#include <optional>
#include <string>

#include "platform/BundleInstaller.h"

namespace pavlune::platform::selfupdate::helper {

class MinisignVerifier {
public:
    // `publicKey` is the base64 line of a minisign public key file; nothing when it is not one.
    static std::optional<MinisignVerifier> fromPublicKey(const std::string& publicKey);

    // Verifies `message` against the text of its ".minisig" file: same key id, valid signature, valid
    // trusted comment. The trusted comment on success.
    Outcome<std::string> verify(const std::string& message, const std::string& signatureFile) const;

private:
    MinisignVerifier() = default;
    unsigned char keyId_[8] = {};
    unsigned char key_[32] = {};
};

}  // namespace pavlune::platform::selfupdate::helper
