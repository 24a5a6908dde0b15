/*
 * Tests for publishing credential identities into the group directory's identity file, run against
 * a fresh directory for each test. Tests for CredentialIdentityStore check that the record reader
 * runs only while the extension is on, that each update replaces the whole published list, that
 * failures leave the previous list in place, and that an unchanged list publishes even on a full
 * disk. The AutofillExtensionHelper tests check how a request to turn the extension on, and the
 * check of the file, report a link, a FIFO or a file others can read or change at the file's path.
 * A last test checks that parsing rejects any malformed identity file as a whole.
 */
#include "ForkedProcesses.h"
#include "FullDisk.h"
#include "files/TemporaryGroupDirectory.h"

#include "shared/files/FileError.h"
#include "shared/files/SecureFile.h"
#include "shared/identities/CredentialIdentityStore.h"
#include "shared/identities/CredentialIdentityStoreError.h"
#include "shared/identities/IdentityFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

namespace {

using namespace keyvane;

// Members are built in declaration order, so group points KEYVANE_GROUP_DIR at its folder and
// resets the registry before store and helper are built, and it is destroyed after them.
class CredentialIdentityStoreTest : public ::testing::Test {
protected:
    test_support::TemporaryGroupDirectory group;
    CredentialIdentityStore store;
    AutofillExtensionHelper helper;
    // Both credentials share site and user and differ in ID, user handle and token serial; the
    // serials must never reach the published file.
    std::vector<PasskeyCredentials> twoTokens{
        {{1}, "example.com", "alice", {0xa1}, "TOKEN-A"},
        {{2}, "example.com", "alice", {0xa2}, "TOKEN-B"},
    };

    // The store calls the lambda to get the records, so a test can watch whether, and when, they
    // are read.
    void publish(const std::vector<PasskeyCredentials>& credentials) {
        store.update([&] { return credentials; });
    }
};

TEST_F(CredentialIdentityStoreTest, NothingIsPublishedWhileTheExtensionIsOff) {
    EXPECT_FALSE(helper.isEnabled());
    // The reader fails the test if it is ever called: while the extension is off, update must not
    // even read the records.
    store.update([&]() -> std::vector<PasskeyCredentials> {
        ADD_FAILURE() << "the records are read for nothing";
        return twoTokens;
    });
    EXPECT_TRUE(store.publishedIdentities().empty());
    // No confirmation handler is set yet, so the request answers false without recording anything.
    EXPECT_FALSE(helper.requestToTurnOnExtension()); // no one to ask
    helper.setConfirmationHandler([] { return false; });
    EXPECT_FALSE(helper.requestToTurnOnExtension());
    EXPECT_FALSE(helper.isEnabled());
}

TEST_F(CredentialIdentityStoreTest, UpdateReplacesTheWholeList) {
    helper.setConfirmationHandler([] { return true; });
    EXPECT_TRUE(helper.requestToTurnOnExtension());
    EXPECT_TRUE(helper.isEnabled());
    publish(twoTokens);
    const auto published = store.publishedIdentities();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0], (PublishedIdentity{"example.com", "alice", {1}, {0xa1}, std::nullopt}));
    EXPECT_EQ(published[1].credentialID, Bytes{2});
    EXPECT_EQ(published[1].userHandle, Bytes{0xa2});
    // The token serial is not published.
    EXPECT_EQ(readSecureFile(group.path() / "credential-identities.json")->find("TOKEN-A"), std::string::npos);

    // An empty list clears what was published: update replaces the list rather than merging into
    // it.
    publish({});
    EXPECT_TRUE(store.publishedIdentities().empty());
    publish(twoTokens);
    // Turning the extension off hides the list, although it was written while on.
    helper.setEnabled(false);
    EXPECT_TRUE(store.publishedIdentities().empty());
}

TEST_F(CredentialIdentityStoreTest, ARecordsFailurePassesThroughAndPublishesNothing) {
    helper.setEnabled(true);
    publish(twoTokens);
    // The reader's exception reaches the caller, and the two identities published before remain.
    EXPECT_THROW(store.update([]() -> std::vector<PasskeyCredentials> { throw TextError("records"); }), TextError);
    EXPECT_EQ(store.publishedIdentities().size(), 2u);
}

TEST_F(CredentialIdentityStoreTest, AnUnwritableFileFailsTheUpdate) {
    helper.setEnabled(true);
    const auto file = group.path() / "credential-identities.json";
    // The file exists because setEnabled(true) wrote it; mode 0644 opens it to others, so the
    // store refuses it and reports a general error naming update(_:).
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    try {
        publish(twoTokens);
        FAIL();
    } catch (const CredentialIdentityStoreError& error) {
        EXPECT_EQ(error.as<CredentialIdentityStoreError::generalError>()->function, "update(_:)");
    }
}

// The user agreed, but the agreement cannot be written where the file is not ours to write: the
// request fails with the file's error, which names it, and leaves the file as it found it
// (never replacing a link or a file it refuses).
TEST_F(CredentialIdentityStoreTest, AnAgreementThatCannotBeWrittenFailsNamingTheFile) {
    const auto file = group.path() / "credential-identities.json";
    const struct {
        const char* what;
        std::function<void()> spoil;
        FileError::Kind kind;
    } cases[] = {
        {"a symbolic link in its place",
         [&] {
             std::filesystem::remove(file);
             std::filesystem::create_symlink(group.path() / "elsewhere.json", file);
         },
         FileError::Kind::symbolicLink},
        {"readable by others",
         [&] {
             std::filesystem::remove(file);
             writeSecureFile(file, serializeIdentityFile({}));
             ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
         },
         FileError::Kind::refused},
    };
    helper.setEnabled(false); // the folder and a private file, as a first start leaves them
    int asked = 0;
    helper.setConfirmationHandler([&] {
        ++asked;
        return true;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        // The count is reset per case, so 1 means the user was asked exactly once before the write
        // failed.
        asked = 0;
        try {
            helper.requestToTurnOnExtension();
            ADD_FAILURE() << "answered as if recorded";
        } catch (const FileError& error) {
            EXPECT_EQ(error.kind, c.kind);
            EXPECT_EQ(error.path, file.string());
        }
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(helper.isEnabled());
        // Only the link case should still find a link at the path; the other case must still find
        // its refused plain file.
        EXPECT_EQ(std::filesystem::is_symlink(file), c.kind == FileError::Kind::symbolicLink) << "the file was replaced";
        EXPECT_FALSE(std::filesystem::exists(group.path() / "elsewhere.json")) << "written through the link";
    }
}

// A reader that must say why it cannot tell whether the extension is on (the extension, before
// it answers) is told what stands at the identity file's path, without waiting on it, where
// isEnabled reads "off". A missing or damaged file is "off" for both.
TEST_F(CredentialIdentityStoreTest, AnIdentityFileThatIsNotOursIsToldAsFound) {
    using namespace std::chrono_literals;
    namespace fs = std::filesystem;
    const fs::path file = group.path() / "credential-identities.json";
    helper.setEnabled(true);
    // The file is read while on, so the link target and the 0666 copy both hold an "on" file that
    // a careless reader would accept.
    const auto content = readSecureFile(file);
    struct Case {
        std::string what;
        std::function<void()> plant;
        std::string found; // what the check tells; empty when it passes
    };
    const std::vector<Case> cases = {
        {"a symbolic link to the file as it was",
         [&] {
             writeSecureFile(group.path() / "elsewhere.json", *content);
             // The relative target resolves inside the group folder, next to the link.
             fs::create_symlink("elsewhere.json", file);
         },
         "symbolic link"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a plain file"},
        {"a file others may change",
         [&] {
             writeSecureFile(file, *content);
             ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
         },
         "open to others"},
        {"no file", [] {}, ""},
        {"a damaged file", [&] { writeSecureFile(file, "{"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        c.plant();
        // The check runs in a child with a 10-second limit: if it blocked opening the FIFO, the
        // limit ends the case instead of hanging the suite.
        const auto told = test_support::runInForkedProcessWithin(10s, [&]() -> std::string {
            try {
                IdentityFile().check();
            } catch (const FileError& error) {
                if (error.path != file.string()) {
                    return "another file: " + error.description();
                }
                // The error is mapped to the table's short words; any other error falls back to
                // its description, so a mismatch shows what was found.
                return error.kind == FileError::Kind::symbolicLink                ? "symbolic link"
                       : error.refusal == FileError::Refusal::wrongType    ? "not a plain file"
                       : error.refusal == FileError::Refusal::openToOthers ? "open to others"
                                                                            : error.description();
            }
            // A passing check must also read "off", giving the empty string; "on" here would
            // mismatch the missing and damaged cases.
            return std::string(AutofillExtensionHelper().isEnabled() ? "on" : "");
        });
        EXPECT_EQ(told, c.found);
    }
}

// Every sign-in publishes the identities: publishing what is already published must not need a
// byte of disk, while a list that changed is still reported when it cannot be written.
TEST_F(CredentialIdentityStoreTest, PublishingTheSameListNeedsNoFreeDisk) {
    helper.setEnabled(true);
    publish(twoTokens);
    {
        // While full is alive, republishing the same two credentials must succeed, while a changed
        // one-item list must throw.
        const keyvane::testing::FullDisk full;
        EXPECT_NO_THROW(publish(twoTokens));
        EXPECT_THROW(publish({twoTokens[0]}), CredentialIdentityStoreError);
    }
    // The failed write left the two-item list published; once the disk frees up the changed list
    // lands.
    EXPECT_EQ(store.publishedIdentities().size(), 2u);
    publish({twoTokens[0]});
    EXPECT_EQ(store.publishedIdentities().size(), 1u);
}

TEST(IdentityFileTest, MalformedFilesAreRejectedWhole) {
    // Serializing and then parsing gives back equal content.
    const IdentityFileContent content{true, {{"rp", "user", {1, 2}, {3}, "record"}}};
    EXPECT_EQ(parseIdentityFile(serializeIdentityFile(content)), content);
    for (const char* bad : {
             "", "[]", R"({"format": 2, "extensionEnabled": true, "identities": []})",
             R"({"format": 1, "extensionEnabled": 1, "identities": []})",
             R"({"format": 1, "extensionEnabled": true, "identities": [{"relyingPartyIdentifier": "rp"}]})",
             R"({"format": 1, "extensionEnabled": true, "identities": [{"relyingPartyIdentifier": "rp", "userName": "u", "credentialID": "***", "userHandle": ""}]})",
         }) {
        // Each input is either not an object, of an unknown format, of the wrong field type,
        // missing fields, or carrying a credentialID the parser refuses; each gives nullopt rather
        // than a partial result.
        EXPECT_EQ(parseIdentityFile(bad), std::nullopt) << bad;
    }
}

} // namespace
