// Signatures made by the real minisign tool, checked by our verifier, and the ways they must fail.
#include <gtest/gtest.h>

#include <functional>

#include "platform/selfupdate/helper/MinisignVerifier.h"
#include "updatelinux/UpdateFilesFixture.h"

namespace pavlune::test {
namespace {

using platform::selfupdate::helper::MinisignVerifier;

// Provides two key pairs and one small message file. Signing writes the signature beside the
// message, so a test must call sign() before it reads signature().
class MinisignVerifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        key = MinisignKey::generate(folder.path, "release");
        other = MinisignKey::generate(folder.path, "other");
        ASSERT_TRUE(key.ok && other.ok) << "minisign -G failed";
        message = folder.path / "manifest";
        writeText(message, "f 0644 abc Info.json\n");
    }
    // Reads the file anew at each call, so it gives the latest signature. If nothing has been
    // signed yet, the result is empty.
    std::string signature() const { return readText(fs::path(message.string() + ".minisig")); }

    TempFolder folder;
    MinisignKey key, other;
    fs::path message;
};

TEST_F(MinisignVerifierTest, PrehashedAndLegacySignaturesVerifyAndYieldTheTrustedComment) {
    auto verifier = MinisignVerifier::fromPublicKey(key.publicKey);
    ASSERT_TRUE(verifier);
    // The second round signs the same message again and replaces the signature file, so one
    // verifier has to accept both forms.
    for (bool legacy : {false, true}) {
        ASSERT_TRUE(key.sign(message, "Pavlune 1.1", legacy));
        auto result = verifier->verify(readText(message), signature());
        ASSERT_TRUE(result) << result.error << (legacy ? " (legacy)" : " (prehashed)");
        EXPECT_EQ(*result.value, "Pavlune 1.1");
    }
}

struct Tamper {
    const char* name;
    // Edits copies in memory. The signed files on disk stay intact for the next case.
    std::function<void(std::string& message, std::string& signature)> change;
    const char* error;
};

TEST_F(MinisignVerifierTest, AnyChangeToTheFileTheSignatureOrItsCommentIsRefused) {
    ASSERT_TRUE(key.sign(message, "Pavlune 1.1"));
    auto verifier = MinisignVerifier::fromPublicKey(key.publicKey);
    ASSERT_TRUE(verifier);
    // Both version texts are 11 characters long, so that edit changes the comment and not the
    // file's layout. It has an error of its own because minisign covers the trusted comment with a
    // second signature.
    const Tamper cases[] = {
        {"file changed", [](std::string& m, std::string&) { m += "f 0755 def bin/x\n"; },
         "the signature does not match the signed file"},
        {"trusted comment changed",
         [](std::string&, std::string& s) { s.replace(s.find("Pavlune 1.1"), 11, "Pavlune 9.9"); },
         "the trusted comment was altered"},
        {"empty signature file", [](std::string&, std::string& s) { s.clear(); }, "not a minisign signature file"},
        {"signature line cut", [](std::string&, std::string& s) {
             // The first line of a minisign file is an untrusted comment and the signature follows
             // on the second. Removing 20 characters from inside that line leaves it too short.
             const auto second = s.find('\n') + 1;
             s.erase(second + 10, 20);
         }, "the signature line is malformed"},
    };
    for (const auto& c : cases) {
        std::string m = readText(message), s = signature();
        c.change(m, s);
        auto result = verifier->verify(m, s);
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
}

TEST_F(MinisignVerifierTest, ASignatureByAnotherKeyIsRefusedByItsKeyId) {
    // The message is unchanged and the signature is valid for the other key, so the refusal must
    // name the key and not a mismatch.
    ASSERT_TRUE(other.sign(message, "Pavlune 1.1"));
    auto result = MinisignVerifier::fromPublicKey(key.publicKey)->verify(readText(message), signature());
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, "signed with another key");
}

// The factory answers an unusable key with an empty result, so there is no verifier to call
// verify() on.
TEST(MinisignPublicKeyTest, OnlyAnEd25519KeyLineIsAccepted) {
    EXPECT_FALSE(MinisignVerifier::fromPublicKey(""));
    EXPECT_FALSE(MinisignVerifier::fromPublicKey("not base64 at all!"));
    EXPECT_FALSE(MinisignVerifier::fromPublicKey("RWQ="));  // too short
    // A valid length with the wrong algorithm bytes ("Xx").
    EXPECT_FALSE(MinisignVerifier::fromPublicKey("WHgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="));
}

}  // namespace
}  // namespace pavlune::test
