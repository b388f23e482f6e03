// minisign's formats: a public key is "Ed" + key id + Ed25519 key; a signature file carries the algorithm, the key
// id and the signature, then a trusted comment and a global signature over signature + comment.
#include "platform/selfupdate/helper/MinisignVerifier.h"

#include <sodium.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace pavlune::platform::selfupdate::helper {

namespace {

// Checks a minisign signature file against one Ed25519 key. fromPublicKey decodes the key line
// into a verifier; verify then splits the signature file into its four lines, checks the signature
// over the message and after it the one over the trusted comment, and returns the comment only
// when both hold. Malformed or mismatched parts end in a failure with a text of their own.
std::optional<std::vector<unsigned char>> decodeBase64(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::vector<unsigned char> bytes(text.size());
    std::size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// Removes carriage returns and spaces at the end only, so files with Windows line ends decode too.
std::string trimmed(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

constexpr const char* trustedPrefix = "trusted comment: ";

}  // namespace

std::optional<MinisignVerifier> MinisignVerifier::fromPublicKey(const std::string& publicKey) {
    // sodium_init returns 1 when it has already run, so only a negative result is a failure and
    // repeated calls are fine.
    if (sodium_init() < 0) return std::nullopt;
    auto bytes = decodeBase64(trimmed(publicKey));
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which gives the offsets 2 and 10
    // below. An empty key line fails in decodeBase64.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    MinisignVerifier verifier;
    std::memcpy(verifier.keyId_, bytes->data() + 2, 8);
    std::memcpy(verifier.key_, bytes->data() + 10, 32);
    return verifier;
}

Outcome<std::string> MinisignVerifier::verify(const std::string& message, const std::string& signatureFile) const {
    using Result = Outcome<std::string>;
    std::istringstream lines(signatureFile);
    std::string untrusted, signatureLine, trusted, globalLine;
    // A file that ends early leaves the remaining strings empty, and the checks below refuse
    // those.
    std::getline(lines, untrusted);
    std::getline(lines, signatureLine);
    std::getline(lines, trusted);
    std::getline(lines, globalLine);
    if (untrusted.rfind("untrusted comment:", 0) != 0) return Result::failure("not a minisign signature file");
    trusted = trimmed(trusted);
    if (trusted.rfind(trustedPrefix, 0) != 0) return Result::failure("the signature has no trusted comment");

    auto signature = decodeBase64(trimmed(signatureLine));
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
    if (!signature || signature->size() != 74) return Result::failure("the signature line is malformed");
    const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
    const bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
    if (!prehashed && !legacy) return Result::failure("unknown signature algorithm");
    // The id only picks out a wrong key early with a clearer message; the proof is the signature
    // check below.
    if (std::memcmp(signature->data() + 2, keyId_, 8) != 0) return Result::failure("signed with another key");
    const unsigned char* ed25519 = signature->data() + 10;

    bool valid = false;
    if (prehashed) {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        // In this form the signature covers the 64-byte BLAKE2b hash of the message, so the digest
        // must have the full length; the legacy form signs the message itself.
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size(), nullptr, 0);
        valid = crypto_sign_verify_detached(ed25519, digest, sizeof digest, key_) == 0;
    } else {
        valid = crypto_sign_verify_detached(ed25519, reinterpret_cast<const unsigned char*>(message.data()),
                                            message.size(), key_) == 0;
    }
    if (!valid) return Result::failure("the signature does not match the signed file");

    auto global = decodeBase64(trimmed(globalLine));
    if (!global || global->size() != 64) return Result::failure("the trusted comment's signature is malformed");
    const std::string comment = trusted.substr(std::strlen(trustedPrefix));
    // The second signature covers the 64 signature bytes followed by the comment without its
    // prefix. That ties the comment to this message: one taken from another signature file fails
    // here.
    std::vector<unsigned char> signedComment(ed25519, ed25519 + 64);
    signedComment.insert(signedComment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signedComment.data(), signedComment.size(), key_) != 0) {
        return Result::failure("the trusted comment was altered");
    }
    return Result::success(comment);
}

}  // namespace pavlune::platform::selfupdate::helper
