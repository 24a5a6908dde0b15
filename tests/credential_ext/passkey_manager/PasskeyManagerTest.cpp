#include "credential_ext/passkey_manager/ExtensionPasskeyManager.h"

#include "credential_ext/passkey_formats/PublicPoint.h"
#include "credential_ext/passkey_formats/Tlv.h"
#include "shared/files/FileError.h"
#include "shared/files/GroupDirectory.h"
#include "shared/files/SecureFile.h"
#include "shared/passkeys/PasskeyMetadata.h"
#include "shared/pkcs11/Pkcs11Error.h"
#include "shared/pkcs11/Pkcs11Manager.h"

#include "../SignatureCheck.h"
#include "NoFileGrows.h"
#include "VirtualTokenFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>

namespace keyvane {
namespace {

using namespace std::chrono_literals;
using testing::VirtualTokenFixture;
using testing::VirtualTokenSettings;

// Only the extension's build generates keys and signs: the shared interface and the main
// program's manager have neither call, so the main program cannot make one.
template <class Manager>
concept GeneratesAndSigns = requires(Manager& manager, const ListedPasskey& passkey) {
    manager.createKeyPair(std::string(), Bytes(), Bytes());
    manager.sign(passkey, Bytes());
};
static_assert(!GeneratesAndSigns<PasskeyManagerProtocol>);
static_assert(!GeneratesAndSigns<PasskeyManager>);
static_assert(GeneratesAndSigns<ExtensionPasskeyManagerProtocol>);
static_assert(GeneratesAndSigns<ExtensionPasskeyManager>);

const std::string serial = "0313210061";
const std::string pin = "12345678";

// Whether OpenSSL accepts the raw r||s as ECDSA-SHA256 over the data by the key of the point.
bool verifies(const Bytes& ecPoint, const Bytes& data, const Bytes& rawSignature) {
    return testing::verifiesDer(PublicPoint::fromEcPoint(ecPoint), data, derSignature(rawSignature));
}

template <class F>
PasskeyManagerError errorOf(F&& operation) {
    try {
        operation();
    } catch (const PasskeyManagerError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return PasskeyManagerError(PasskeyManagerError::credsNotFound{});
}

// The lines of a registration note that names the identifiers.
std::string noteNaming(const std::vector<Bytes>& keyIds) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const auto& keyId : keyIds) {
        for (const auto byte : keyId) {
            text += digits[byte >> 4];
            text += digits[byte & 0x0F];
        }
        text += "\n";
    }
    return text;
}

// What a failure says happened: a login lost during a work, a call that the token refused (and
// which), or the cause of any other failure.
std::string told(const PasskeyManagerError& error) {
    if (const auto* lost = error.as<PasskeyManagerError::loginLost>()) {
        return std::string("login lost during the ") + tokenWorkName(lost->work);
    }
    if (const auto* refusal = error.as<PasskeyManagerError::refused>()) {
        const auto* cause = refusal->error ? refusal->error->as<Pkcs11Error>() : nullptr;
        const auto* internal = cause != nullptr ? cause->as<Pkcs11Error::internalError>() : nullptr;
        return std::string("the token refused the ") + tokenWorkName(refusal->work) +
               (internal != nullptr ? " at " + internal->func : std::string());
    }
    const auto* general = error.as<PasskeyManagerError::generalError>();
    if (general == nullptr || !general->error) {
        return "<not a general error>";
    }
    return general->error->description();
}

class PasskeyManagerTest : public ::testing::Test {
protected:
    void start(VirtualTokenSettings settings = {}, bool logIn = true) {
        fixture_ = std::make_unique<VirtualTokenFixture>(std::vector<VirtualTokenSettings>{settings});
        manager_ = std::make_shared<Pkcs11Manager>(Pkcs11Library::load(VirtualTokenFixture::modulePath()), 10ms);
        const auto event = manager_->startMonitoring().next(10s);
        ASSERT_TRUE(event);
        passkeys_ = std::make_unique<ExtensionPasskeyManager>(manager_);
        token_ = passkeys_->getToken(serial);
        if (logIn) {
            token_->login(pin);
        }
    }
    void TearDown() override {
        passkeys_.reset();
        token_.reset();
        manager_.reset();
        fixture_.reset();
    }

    // A passkey as the registration makes it: the key pair, then its metadata object.
    PasskeyCredentials addPasskey(std::uint8_t id, bool withKey = true) {
        const PasskeyCredentials credentials{Bytes{0xC0, id}, "site" + std::to_string(id) + ".example",
                                             "user" + std::to_string(id), Bytes{0x55, id}, serial};
        if (withKey) {
            points_[id] = passkeys_->createKeyPair(serial, credentials.keyId, Bytes{'k', id});
        }
        addMetadataObject(PasskeyMetadata(KeyInfo::from(credentials)).toData());
        return credentials;
    }
    void addMetadataObject(const Bytes& value) {
        auto object = dataObjectTemplate();
        object.dataAttrs[Pkcs11DataAttribute::objectId] = passkeyObjectId();
        object.dataAttrs[Pkcs11DataAttribute::value] = value;
        token_->createObject(object);
    }
    // The passkey as a listing of the token finds it, with its key.
    ListedPasskey listed(const PasskeyCredentials& credentials) {
        for (auto& passkey : passkeys_->listPasskeys(serial)) {
            if (passkey.credentials == credentials) {
                return passkey;
            }
        }
        ADD_FAILURE() << "the token does not list " << credentials.username;
        return ListedPasskey{credentials, Pkcs11Object(0, 0, nullptr)};
    }
    int calls(const std::string& function) const {
        const auto log = fixture_->callLog();
        return static_cast<int>(
            std::count_if(log.begin(), log.end(), [&](const auto& call) { return call.function == function; }));
    }
    // The token answers its objects in its own order, which may change after a logout and a new
    // login: tests that do not test the order compare this, sorted by key identifier.
    static std::vector<PasskeyCredentials> byKeyId(std::vector<PasskeyCredentials> listed) {
        std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.keyId < b.keyId; });
        return listed;
    }
    std::size_t count(std::uint64_t objectClass, const std::optional<Bytes>& id = std::nullopt) const {
        auto search = keyTemplate(objectClass, objectClass != CKO_PUBLIC_KEY);
        if (objectClass == CKO_DATA) {
            search = passkeyMetadataTemplate();
        }
        if (id) {
            search.dataAttrs[Pkcs11DataAttribute::id] = *id;
        }
        return token_->findObjects(search).size();
    }

    // A P-256 key pair as a registration (or another program) generates it, with the identifier
    // and label; the private key kept or not.
    void generateKeyPair(const Bytes& id, const Bytes& label, bool keepPrivate) {
        auto publicKey = passkeyPublicKeyTemplate();
        publicKey.dataAttrs[Pkcs11DataAttribute::id] = id;
        publicKey.dataAttrs[Pkcs11DataAttribute::label] = label;
        auto privateKey = privateKeyTemplate();
        privateKey.ulongAttrs[Pkcs11CkUlongAttribute::keyType] = CKK_EC;
        privateKey.dataAttrs[Pkcs11DataAttribute::id] = id;
        privateKey.dataAttrs[Pkcs11DataAttribute::label] = label;
        const auto pair = token_->generateKeyPair(publicKey, privateKey);
        if (!keepPrivate) {
            pair.privateKey.deleteObject();
        }
    }
    // The note of the registrations under way on the token.
    std::filesystem::path registrationNotePath() const { return keyvane::registrationNotePath(groupDirectory(), *token_); }

    std::unique_ptr<VirtualTokenFixture> fixture_;
    std::shared_ptr<Pkcs11Manager> manager_;
    std::unique_ptr<ExtensionPasskeyManager> passkeys_;
    std::shared_ptr<Pkcs11TokenProtocol> token_;
    std::map<std::uint8_t, Bytes> points_;
};

TEST_F(PasskeyManagerTest, CreateKeyPairLeavesOnlyAProtectedPrivateKey) {
    start();
    const Bytes keyId{1, 2, 3};
    const Bytes point = passkeys_->createKeyPair(serial, keyId, Bytes{'l', 'b'});
    EXPECT_NO_THROW(PublicPoint::fromEcPoint(point));
    EXPECT_EQ(count(CKO_PUBLIC_KEY, keyId), 0U);
    const auto key = passkeys_->findPrivateKey(*token_, keyId);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->getValue(Pkcs11DataAttribute::id), keyId);
    EXPECT_EQ(key->getValue(Pkcs11DataAttribute::label), (Bytes{'l', 'b'}));
    EXPECT_TRUE(key->getValue(Pkcs11BoolAttribute::sign));
    EXPECT_TRUE(key->getValue(Pkcs11BoolAttribute::sensitive));
    EXPECT_FALSE(key->getValue(Pkcs11BoolAttribute::extractable));

    EXPECT_EQ(told(errorOf([&] { passkeys_->createKeyPair(serial, {}, {}); })), "Empty key identifier");
    EXPECT_TRUE(errorOf([&] { passkeys_->createKeyPair("0000000009", keyId, {}); })
                    .is<PasskeyManagerError::tokenNotFound>());
}

TEST_F(PasskeyManagerTest, SignaturesVerifyWithAndWithoutTheCombinedMechanism) {
    for (const bool combined : {true, false}) {
        SCOPED_TRACE(combined ? "CKM_ECDSA_SHA256" : "host digest and CKM_ECDSA");
        VirtualTokenSettings settings;
        settings.extra = {{"ecdsa_sha256", combined}};
        start(settings);
        const auto credentials = addPasskey(1);
        const Bytes data{'a', 'u', 't', 'h', 0, 1, 2};
        const Bytes signature = passkeys_->sign(listed(credentials), data);
        EXPECT_EQ(signature.size(), 64U);
        EXPECT_TRUE(verifies(points_[1], data, signature));
        EXPECT_FALSE(verifies(points_[1], Bytes{'x'}, signature));
        TearDown();
    }
}

// The listing hands each passkey's key on; the signature then neither lists nor searches the
// token again: it checks the key's identifier, and signs.
TEST_F(PasskeyManagerTest, TheListingFindsEachKeyAndTheSignatureSearchesNothing) {
    start();
    addPasskey(1);
    const auto second = addPasskey(2);
    const auto all = passkeys_->listPasskeys(serial);
    ASSERT_EQ(all.size(), 2U);
    for (const auto& passkey : all) {
        EXPECT_EQ(passkey.privateKey, passkeys_->findPrivateKey(*token_, passkey.credentials.keyId))
            << "the key of " << passkey.credentials.username;
    }
    std::vector<PasskeyCredentials> credentials;
    for (const auto& passkey : all) {
        credentials.push_back(passkey.credentials);
    }
    EXPECT_EQ(credentials, passkeys_->getCredentials(serial)) << "the same listing";

    const auto passkey = listed(second);
    fixture_->clearCallLog();
    const Bytes data{'d'};
    EXPECT_TRUE(verifies(points_[2], data, passkeys_->sign(passkey, data)));
    EXPECT_EQ(calls("C_FindObjectsInit"), 0);
    EXPECT_EQ(calls("C_SignInit"), 1);
    // The listing checked the login after its last search; the key's identifier read proves it
    // still holds (a session without login sees no private key).
    EXPECT_EQ(calls("C_GetSessionInfo"), 0);
}

TEST_F(PasskeyManagerTest, SigningFailures) {
    VirtualTokenSettings settings;
    settings.touch = testing::VirtualTouch{};
    start(settings);
    const auto credentials = addPasskey(1);
    const auto other = addPasskey(2);
    fixture_->setTouchOutcome(1, true);
    EXPECT_TRUE(errorOf([&] { passkeys_->sign(listed(credentials), {1}); }).is<PasskeyManagerError::touchTimeExpired>());
    fixture_->setTouchOutcome(1, false);

    // A handle that names another key (the listing's key destroyed and its handle given to a new
    // object) signs nothing: the token's own answer for the identifier decides.
    fixture_->clearCallLog();
    const ListedPasskey mismatched{credentials, listed(other).privateKey};
    EXPECT_TRUE(errorOf([&] { passkeys_->sign(mismatched, {1}); }).is<PasskeyManagerError::credsNotFound>());
    EXPECT_EQ(calls("C_SignInit"), 0);
    // Nor does a listing of an earlier session (the token pulled out and opened again since).
    const ListedPasskey earlierSession{
        other, Pkcs11Object(listed(other).privateKey.object(), token_->sessionHandle() + 1,
                            std::dynamic_pointer_cast<Pkcs11Token>(token_)->library())};
    EXPECT_EQ(told(errorOf([&] { passkeys_->sign(earlierSession, {1}); })),
              "The token was opened again since the listing");
    EXPECT_EQ(calls("C_SignInit"), 0);
    // Another program deletes the key after the listing: not found, nothing signed.
    const auto beforeDeletion = listed(credentials);
    passkeys_->findPrivateKey(*token_, credentials.keyId)->deleteObject();
    EXPECT_TRUE(errorOf([&] { passkeys_->sign(beforeDeletion, {1}); }).is<PasskeyManagerError::credsNotFound>());
    EXPECT_EQ(calls("C_SignInit"), 0);
}

// The session loses its login after the listing (another program's logout on a token whose
// login all share, the token's timeout): before the signature's check of the key (its first
// call), during it, or at the signature itself. The signature fails as a lost login, never as a
// missing key, and signs nothing; after a new login, a new listing signs.
TEST_F(PasskeyManagerTest, ALoginLostAfterTheListingFailsTheSignature) {
    struct Case {
        const char* function;
        std::uint64_t onCall;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"C_GetAttributeValue", 1, "login lost during the signing"},
        {"C_GetAttributeValue", 2, "login lost during the signing"},
        {"C_SignInit", 1, "login lost during the signing"},
    };
    start();
    const auto credentials = addPasskey(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        token_->login(pin);
        const auto passkey = listed(credentials);
        fixture_->clearCallLog();
        fixture_->injectLogout(c.function, c.onCall);
        const auto error = errorOf([&] { passkeys_->sign(passkey, {1}); });
        EXPECT_EQ(told(error), c.error) << error.description();
        EXPECT_EQ(calls("C_Sign"), 0);
        fixture_->clearFaults();
    }
    token_->login(pin);
    EXPECT_TRUE(verifies(points_[1], {1}, passkeys_->sign(listed(credentials), {1})));
}

TEST_F(PasskeyManagerTest, ListingRepairsOrphansAndKeepsWhatItCannotRead) {
    start();
    const auto first = addPasskey(1);
    addPasskey(2, false);                // orphan: no key
    addMetadataObject({2, 0, 0x0A, 1, 'a'}); // a format this version cannot read
    const auto third = addPasskey(3);
    // A record without key identifier must never search for an empty CKA_ID.
    addMetadataObject(PasskeyMetadata(KeyInfo{"nokey.example", "u", {1}, {}, {}}).toData());

    EXPECT_EQ(byKeyId(passkeys_->getCredentials(serial)), (std::vector<PasskeyCredentials>{first, third}));
    EXPECT_EQ(count(CKO_DATA), 4U); // the orphan went, the unreadable and the keyless stayed
    EXPECT_EQ(byKeyId(passkeys_->getCredentials(serial)), (std::vector<PasskeyCredentials>{first, third}));

    passkeys_->deleteCredentials({first.keyId}, serial);
    EXPECT_EQ(passkeys_->getCredentials(serial), (std::vector<PasskeyCredentials>{third}));
    EXPECT_FALSE(passkeys_->findPrivateKey(*token_, first.keyId));
    EXPECT_EQ(count(CKO_DATA), 3U);
    passkeys_->deleteCredentials({}, serial);
    EXPECT_EQ(count(CKO_DATA), 3U);
}

TEST_F(PasskeyManagerTest, ListingErrors) {
    start({}, false);
    EXPECT_EQ(told(errorOf([&] { passkeys_->getCredentials(serial); })), "login lost during the listing");
    EXPECT_EQ(told(errorOf([&] { passkeys_->deleteCredentials({{1}}, serial); })), "login lost during the deletion");
    EXPECT_TRUE(errorOf([&] { passkeys_->getCredentials("0000000009"); }).is<PasskeyManagerError::tokenNotFound>());

    token_->login(pin);
    const auto first = addPasskey(1);
    passkeys_->createKeyPair(serial, first.keyId, {'x'}); // a second key with the same identifier
    const auto twoKeys = errorOf([&] { passkeys_->getCredentials(serial); });
    EXPECT_EQ(twoKeys.as<PasskeyManagerError::generalError>()->function, "findPrivateKey(for:by:)");
    EXPECT_EQ(told(twoKeys), "More than 1 private key were found");
    EXPECT_EQ(count(CKO_DATA), 1U); // nothing of that passkey is destroyed

    // A search that the token answers with an error: the token refused the listing.
    fixture_->injectFault("C_FindObjectsInit", CKR_DEVICE_ERROR);
    EXPECT_EQ(told(errorOf([&] { passkeys_->getCredentials(serial); })),
              "the token refused the listing at findObjects(withTemplate:)");
}

TEST_F(PasskeyManagerTest, ALoginLostDuringTheKeySearchFailsTheListingAndDestroysNothing) {
    start();
    const auto first = addPasskey(1);
    addPasskey(2, false); // a true orphan
    const auto third = addPasskey(3);

    // Logged out between the metadata search and the key search: no key is in sight.
    fixture_->injectLogout("C_FindObjectsInit", 2);
    EXPECT_EQ(told(errorOf([&] { passkeys_->getCredentials(serial); })), "login lost during the listing");
    token_->login(pin);
    EXPECT_EQ(count(CKO_DATA), 3U);
    EXPECT_EQ(count(CKO_PRIVATE_KEY), 2U);

    // Logged in throughout, the orphan goes and the passkeys stay.
    EXPECT_EQ(byKeyId(passkeys_->getCredentials(serial)), (std::vector<PasskeyCredentials>{first, third}));
    EXPECT_EQ(count(CKO_DATA), 2U);
}

// Logged out before a search, the session finds no private object at all: the metadata search
// finds no passkey, the key search no key. Whichever search it was, the operation fails and
// the token keeps every object.
TEST_F(PasskeyManagerTest, ALoginLostAtEitherSearchFailsTheListingOrDeletionAndChangesNothing) {
    struct Case {
        const char* name;
        bool deleting;
        std::uint64_t search;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"listing, metadata search", false, 1, "login lost during the listing"},
        {"deletion, metadata search", true, 1, "login lost during the deletion"},
        {"deletion, key search", true, 2, "login lost during the deletion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        const auto first = addPasskey(1);
        addPasskey(2, false); // an orphan, which only a listing that can see keys may remove
        const auto third = addPasskey(3);

        fixture_->injectLogout("C_FindObjectsInit", c.search);
        EXPECT_EQ(told(errorOf([&] {
                      if (c.deleting) {
                          passkeys_->deleteCredentials({first.keyId}, serial);
                      } else {
                          passkeys_->getCredentials(serial);
                      }
                  })),
                  c.error);
        token_->login(pin);
        EXPECT_EQ(count(CKO_DATA), 3U);
        EXPECT_EQ(count(CKO_PRIVATE_KEY), 2U);
        EXPECT_EQ(byKeyId(passkeys_->getCredentials(serial)), (std::vector<PasskeyCredentials>{first, third}));
        TearDown();
    }
}

// A deletion ends between its two destructions (a kill, a pulled token, another program's
// logout): the key is gone already, and the metadata left without it goes with the next
// listing. Nothing is left that no listing would ever remove. The failure says that the passkey
// is deleted: its key went before it. So is a passkey asked for that was not on the token at all
// (another program deleted it since the list was read), as long as the token can still be asked.
TEST_F(PasskeyManagerTest, ADeletionInterruptedBetweenKeyAndMetadataLeavesOnlyWhatAListingRemoves) {
    for (const bool logout : {false, true}) {
        SCOPED_TRACE(logout ? "logged out" : "the call fails");
        start();
        const auto deleted = addPasskey(1);
        const auto kept = addPasskey(2);
        testing::VirtualTokenFault fault;
        fault.onCall = 2;
        if (logout) {
            fault.logout = true;
        } else {
            fault.rv = CKR_DEVICE_ERROR;
        }
        fixture_->injectFault("C_DestroyObject", fault);
        const Bytes elsewhere{0x5E, 0x1F};
        const auto error = errorOf([&] { passkeys_->deleteCredentials({deleted.keyId, elsewhere}, serial); });
        const auto* partly = error.as<PasskeyManagerError::partlyDeleted>();
        ASSERT_NE(partly, nullptr) << error.description();
        if (logout) {
            // Logged out, the token hides every key: what it holds is not known.
            EXPECT_EQ(partly->deleted, std::set<Bytes>{deleted.keyId});
            EXPECT_EQ(partly->notDeleted, std::set<Bytes>{elsewhere});
        } else {
            EXPECT_EQ(partly->deleted, (std::set<Bytes>{deleted.keyId, elsewhere}));
            EXPECT_TRUE(partly->notDeleted.empty());
        }
        token_->login(pin);
        EXPECT_EQ(count(CKO_PRIVATE_KEY, deleted.keyId), 0U);

        EXPECT_EQ(passkeys_->getCredentials(serial), std::vector{kept});
        EXPECT_EQ(count(CKO_DATA), 1U);
        EXPECT_EQ(count(CKO_PRIVATE_KEY), 1U);
        TearDown();
    }
}

// A key whose metadata went first (an earlier version's interrupted deletion, a registration
// whose metadata another program removed) is named by no listing: deleting its identifier
// removes it.
TEST_F(PasskeyManagerTest, DeletingAnIdentifierAlsoRemovesAKeyWithoutMetadata) {
    start();
    const auto kept = addPasskey(1);
    const Bytes bare{0xB0, 0x0B};
    passkeys_->createKeyPair(serial, bare, {'b'});
    passkeys_->deleteCredentials({bare}, serial);
    EXPECT_EQ(count(CKO_PRIVATE_KEY, bare), 0U);
    EXPECT_EQ(count(CKO_PRIVATE_KEY), 1U);
    EXPECT_EQ(passkeys_->getCredentials(serial), std::vector{kept});
}

// A token is shared with other programs, whose objects may look like ours (a P-256 public key
// with an upper-case UUID as CKA_ID and a colon in its label, with no private key). Only what
// a passkey's metadata or a registration's note names is ever removed: a registration that
// ended between its key pair and the removal of its public key (killed) left its note, and the
// first listing that holds the registration lock takes its objects off, public key included.
TEST_F(PasskeyManagerTest, OnlyWhatAMetadataObjectOrARegistrationNoteNamesIsRemoved) {
    start();
    const auto uuid = [](char last) {
        const std::string text = std::string("0A1B2C3D-0000-4000-8000-00000000000") + last;
        return Bytes(text.begin(), text.end());
    };
    const auto text = [](const std::string& value) { return Bytes(value.begin(), value.end()); };
    const auto generate = [&](const Bytes& id, const Bytes& label, bool keepPrivate) {
        generateKeyPair(id, label, keepPrivate);
    };
    const auto kept = addPasskey(1);
    // Another program's objects: a public key shaped like a registration's, a key pair whose
    // private key no passkey names, and a data object of its own.
    generate(uuid('3'), text("Backup: work laptop"), false);
    generate(uuid('4'), text("other.example:carl"), true);
    auto otherData = dataObjectTemplate();
    otherData.dataAttrs[Pkcs11DataAttribute::label] = text("Backup: settings");
    otherData.dataAttrs[Pkcs11DataAttribute::value] = text("not a passkey");
    token_->createObject(otherData);
    // A registration killed between its key pair and its public key's removal: noted.
    const Bytes killed = uuid('1');
    {
        const auto registration = passkeys_->holdForRegistration(serial, {});
        registration->noteUnderWay(killed);
        addMetadataObject(PasskeyMetadata(KeyInfo::from(PasskeyCredentials{killed, "killed.example", "ann", {1}, serial}))
                              .toData());
        generate(killed, text("killed.example:ann"), true);
    }
    const auto everything = [&] {
        return std::to_string(count(CKO_DATA)) + " metadata, " + std::to_string(token_->findObjects(dataObjectTemplate()).size()) +
               " data, " + std::to_string(count(CKO_PRIVATE_KEY)) + " private, " + std::to_string(count(CKO_PUBLIC_KEY)) +
               " public";
    };
    ASSERT_EQ(everything(), "2 metadata, 3 data, 3 private, 3 public");

    {
        // A registration under way in another program holds the lock: the note is not acted on.
        const auto registering = SharedFileLock::take(tokenLockPath(groupDirectory(), "registration", serial),
                                                      SharedFileLock::Mode::exclusive);
        EXPECT_EQ(byKeyId(passkeys_->getCredentials(serial)).size(), 2U);
        EXPECT_EQ(everything(), "2 metadata, 3 data, 3 private, 3 public");
    }
    EXPECT_EQ(passkeys_->getCredentials(serial), std::vector{kept});
    EXPECT_EQ(everything(), "1 metadata, 2 data, 2 private, 2 public");
    EXPECT_EQ(count(CKO_PUBLIC_KEY, killed), 0U);

    // Signing, listing again and deleting the passkey touch nothing else.
    EXPECT_NO_THROW(passkeys_->sign(listed(kept), Bytes(32, 1)));
    passkeys_->deleteCredentials({kept.keyId}, serial);
    EXPECT_TRUE(passkeys_->getCredentials(serial).empty());
    EXPECT_EQ(everything(), "0 metadata, 1 data, 1 private, 2 public");
}

// A noted identifier removes something only while our own metadata object names it. A
// registration killed after its note but before its metadata object, or a damaged note, may
// name an identifier that another program's keys carry (01, as PIV and SSH keys have it; a
// UUID): they stay, and the note is cleared. A removal that itself ends between its token calls
// (a kill, here a failing C_DestroyObject) still finds the metadata object, taken last, and the
// next listing finishes it.
TEST_F(PasskeyManagerTest, ANoteRemovesOnlyWhatOurMetadataNamesAtEveryPointOfItsRemoval) {
    const auto text = [](const std::string& value) { return Bytes(value.begin(), value.end()); };
    const Bytes piv{0x01};
    const Bytes backup = text("0A1B2C3D-0000-4000-8000-000000000003");
    const Bytes killed = text("0A1B2C3D-0000-4000-8000-000000000001");
    const auto otherKeyPair = [&](const Bytes& id, const Bytes& label) { generateKeyPair(id, label, true); };
    // The token's calls that fail once while the note is acted on: none, or the first, second
    // or third C_DestroyObject (the public key, the private key, the metadata object).
    for (const std::uint64_t failingDestroy : {0U, 1U, 2U, 3U}) {
        SCOPED_TRACE("failing C_DestroyObject " + std::to_string(failingDestroy));
        start();
        const auto kept = addPasskey(1);
        otherKeyPair(piv, text("PIV AUTH key"));
        otherKeyPair(backup, text("Backup: work laptop"));
        {
            const auto registration = passkeys_->holdForRegistration(serial, {});
            registration->noteUnderWay(piv);
            registration->noteUnderWay(backup);
            // A registration killed between its key pair and its public key's removal.
            registration->noteUnderWay(killed);
            addMetadataObject(
                PasskeyMetadata(KeyInfo::from(PasskeyCredentials{killed, "killed.example", "ann", {1}, serial}))
                    .toData());
            otherKeyPair(killed, text("killed.example:ann"));
        }
        if (failingDestroy > 0) {
            fixture_->injectFault("C_DestroyObject", CKR_DEVICE_ERROR, failingDestroy);
            EXPECT_THROW(passkeys_->getCredentials(serial), PasskeyManagerError);
            fixture_->clearFaults();
        }
        EXPECT_EQ(passkeys_->getCredentials(serial), std::vector{kept});
        EXPECT_FALSE(std::filesystem::exists(registrationNotePath()));
        EXPECT_EQ(count(CKO_DATA), 1U);
        for (const auto& id : {piv, backup}) {
            EXPECT_EQ(count(CKO_PRIVATE_KEY, id), 1U);
            EXPECT_EQ(count(CKO_PUBLIC_KEY, id), 1U);
        }
        EXPECT_EQ(count(CKO_PRIVATE_KEY, killed), 0U);
        EXPECT_EQ(count(CKO_PUBLIC_KEY, killed), 0U);
        TearDown();
    }
}

// A note that is not the user's own plain file, or that is damaged beyond any note we write,
// is never acted on: a listing logs it and lists (no wait on a FIFO), a registration's hold
// refuses with the fault, and the passkey it names stays.
TEST_F(PasskeyManagerTest, ANoteThatIsNotOursToReadRemovesNothingAndBlocksNothing) {
    const auto writeFile = [](const std::filesystem::path& path, const std::string& content,
                              std::filesystem::perms mode) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        std::filesystem::permissions(path, mode);
    };
    using std::filesystem::perms;
    struct Case {
        const char* note;
        std::function<void(const std::filesystem::path&, const std::string& naming)> make;
    };
    const std::vector<Case> cases = {
        {"larger than any note we write",
         [&](const auto& path, const auto& naming) {
             writeFile(path, naming + std::string(70 * 1024, '\n'), perms::owner_read | perms::owner_write);
         }},
        {"a FIFO", [](const auto& path, const auto&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a symbolic link to a file of ours",
         [&](const auto& path, const auto& naming) {
             const auto target = path.parent_path() / "elsewhere.note";
             writeFile(target, naming, perms::owner_read | perms::owner_write);
             std::filesystem::create_symlink(target, path);
         }},
        {"open to other users",
         [&](const auto& path, const auto& naming) {
             writeFile(path, naming, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        start();
        const auto kept = addPasskey(1);
        const auto named = addPasskey(2);
        const auto note = registrationNotePath();
        std::filesystem::remove(note);
        c.make(note, noteNaming({named.keyId}));

        EXPECT_EQ(byKeyId(passkeys_->getCredentials(serial)), (std::vector{kept, named}));
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(note)));
        EXPECT_THROW(passkeys_->holdForRegistration(serial, {}), FileError);
        EXPECT_EQ(count(CKO_PRIVATE_KEY), 2U);

        std::filesystem::remove(note);
        std::filesystem::remove(note.parent_path() / "elsewhere.note");
        EXPECT_NO_THROW(passkeys_->holdForRegistration(serial, {}));
        TearDown();
    }
}

// A note whose passkey is gone already, or never came, is cleared by the next holder of the
// registration lock; a registration's own hold acts on an earlier one before it goes on.
TEST_F(PasskeyManagerTest, AHoldTakesOffWhatAnEarlierUnsettledRegistrationLeft) {
    start();
    const auto left = addPasskey(1);
    const auto never = Bytes{0xC0, 9};
    {
        const auto registration = passkeys_->holdForRegistration(serial, {});
        registration->noteUnderWay(left.keyId);
        registration->noteUnderWay(never);
    }
    const auto settled = addPasskey(2);
    {
        const auto registration = passkeys_->holdForRegistration(serial, {});
        registration->noteUnderWay(settled.keyId);
        registration->settle(settled.keyId);
    }
    {
        const auto next = passkeys_->holdForRegistration(serial, {});
        EXPECT_EQ(count(CKO_DATA), 1U);
        EXPECT_EQ(count(CKO_PRIVATE_KEY), 1U);
    }
    EXPECT_EQ(passkeys_->getCredentials(serial), std::vector{settled});
}

// A note that an earlier version kept under the token's short serial, which other tokens share:
// what it names that our metadata on this token names goes as ever, by a listing or a
// registration's hold, and leaves the note; an identifier that names nothing here may be
// another token's passkey and stays noted for that token. The note goes with its last line.
TEST_F(PasskeyManagerTest, ANoteOfTheShortSerialLosesOnlyWhatThisTokenActedOn) {
    start();
    const auto kept = addPasskey(1);
    const auto left = addPasskey(2);
    const auto third = addPasskey(3);
    const Bytes elsewhere{0xC0, 9};
    const auto earlierNote = shortSerialRegistrationNotePath(groupDirectory(), serial);
    EXPECT_EQ(earlierNote, tokenLockPath(groupDirectory(), "registration", serial).replace_extension(".note"));
    writeSecureFile(earlierNote, noteNaming({left.keyId, elsewhere}));

    EXPECT_EQ(byKeyId(passkeys_->getCredentials(serial)), (std::vector{kept, third}));
    EXPECT_EQ(count(CKO_PRIVATE_KEY), 2U);
    EXPECT_EQ(readSecureFile(earlierNote), noteNaming({elsewhere}));
    EXPECT_EQ(byKeyId(passkeys_->getCredentials(serial)), (std::vector{kept, third}));
    EXPECT_EQ(readSecureFile(earlierNote), noteNaming({elsewhere}));

    writeSecureFile(earlierNote, noteNaming({third.keyId, elsewhere}));
    passkeys_->holdForRegistration(serial, {}).reset();
    EXPECT_EQ(passkeys_->getCredentials(serial), std::vector{kept});
    EXPECT_EQ(readSecureFile(earlierNote), noteNaming({elsewhere}));

    // The passkey it names turns out to be on this token after all.
    addPasskey(9);
    EXPECT_EQ(passkeys_->getCredentials(serial), std::vector{kept});
    EXPECT_FALSE(std::filesystem::exists(earlierNote));
}

// A registration notes under the token's own name, never under the short serial that other
// tokens share; a write of the note first removes what a write of it that a kill ended left.
// The name is the one that every version gives this token (its manufacturer, model and full
// serial as the token reports them), so a note left before an upgrade is found after it.
TEST_F(PasskeyManagerTest, ARegistrationNotesUnderTheTokensOwnNameAndLeavesNoTemporaryFile) {
    VirtualTokenSettings settings;
    settings.extra["manufacturer"] = "Keyvane Labs";
    start(settings);
    const auto note = registrationNotePath();
    EXPECT_EQ(note.parent_path(), groupDirectory());
    EXPECT_EQ(note.filename(), "registration-4da09008a18d5a42b0b8f5b2ca0d705b053be1fac4475f0da604d616631a1a13.note");
    const auto leftover = note.parent_path() / ("." + note.filename().string() + ".tmp-Q7x2Lm");
    writeSecureFile(leftover, "C0");
    {
        const auto registration = passkeys_->holdForRegistration(serial, {});
        registration->noteUnderWay(Bytes{0xC0, 7});
        EXPECT_EQ(readSecureFile(note), noteNaming({Bytes{0xC0, 7}}));
        EXPECT_FALSE(std::filesystem::exists(leftover));
        EXPECT_FALSE(std::filesystem::exists(shortSerialRegistrationNotePath(groupDirectory(), serial)));
        registration->settle(Bytes{0xC0, 7});
    }
    EXPECT_FALSE(std::filesystem::exists(note));
}

// A registration's note that cannot be written (a full disk) is named as the note, which the user
// is told: the temporary file that the write went to is gone by then. Nothing is left of it.
TEST_F(PasskeyManagerTest, ANoteThatCannotBeWrittenIsNamedAsTheNote) {
    start();
    const auto note = registrationNotePath();
    const auto registration = passkeys_->holdForRegistration(serial, {});
    std::optional<FileError> failure;
    {
        const testing::NoFileGrows full;
        try {
            registration->noteUnderWay(Bytes{0xC0, 7});
        } catch (const FileError& error) {
            failure = error;
        }
    }
    ASSERT_TRUE(failure) << "noted on a full disk";
    EXPECT_EQ(failure->path, note.string()) << failure->description();
    EXPECT_EQ(failure->description().find(".tmp-"), std::string::npos) << failure->description();
    for (const auto& entry : std::filesystem::directory_iterator(note.parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

TEST_F(PasskeyManagerTest, OrphansStayWhileARegistrationHoldsTheTokenAndGoAfterwards) {
    start();
    const auto complete = addPasskey(1);
    addPasskey(2, false); // as a registration's passkey looks before its key exists
    {
        const auto registering = passkeys_->holdForRegistration(serial, {});
        EXPECT_EQ(passkeys_->getCredentials(serial), std::vector{complete});
        EXPECT_EQ(count(CKO_DATA), 2U);
    }
    EXPECT_EQ(passkeys_->getCredentials(serial), std::vector{complete});
    EXPECT_EQ(count(CKO_DATA), 1U);
}

// Another program destroys an object between the search that found it and its read: the
// handle answers CKR_OBJECT_HANDLE_INVALID. Each read is two calls (length, then value); the
// first passkey's metadata is read (calls 1-2) before the key search's identifiers (3 on).
TEST_F(PasskeyManagerTest, AnObjectGoneSinceTheSearchIsPassedOver) {
    struct Case {
        const char* gone;
        std::uint64_t onCall;
        std::size_t listed;
    };
    for (const Case& c : {Case{"the first metadata object", 1, 2}, Case{"a private key", 3, 3}}) {
        SCOPED_TRACE(c.gone);
        start();
        for (std::uint8_t id = 1; id <= 3; ++id) {
            addPasskey(id);
        }
        fixture_->injectFault("C_GetAttributeValue", CKR_OBJECT_HANDLE_INVALID, c.onCall);
        EXPECT_EQ(passkeys_->getCredentials(serial).size(), c.listed);
        EXPECT_EQ(count(CKO_DATA), 3U) << "nothing is taken for an orphan";

        // A deletion whose objects another program destroyed first has nothing left to do.
        const auto all = passkeys_->getCredentials(serial);
        fixture_->injectFault("C_DestroyObject", CKR_OBJECT_HANDLE_INVALID, 1, 2);
        EXPECT_NO_THROW(passkeys_->deleteCredentials({all.front().keyId}, serial));
        TearDown();
    }
}

// Two searches for a listing (metadata, private keys), two for a deletion.
TEST_F(PasskeyManagerTest, ListingAndDeletingSearchTheTokenAFixedNumberOfTimesWhateverTheNumberOfPasskeys) {
    start();
    std::vector<PasskeyCredentials> all;
    for (std::uint8_t id = 1; id <= 8; ++id) {
        all.push_back(addPasskey(id));
    }
    // Keys that are not passkeys' keys are matched by identifier like any other.
    passkeys_->createKeyPair(serial, {0xEE}, {'o'});

    fixture_->clearCallLog();
    EXPECT_EQ(passkeys_->getCredentials(serial), all);
    EXPECT_EQ(calls("C_FindObjectsInit"), 2);

    fixture_->clearCallLog();
    passkeys_->deleteCredentials({all[3].keyId, all[6].keyId}, serial);
    EXPECT_EQ(calls("C_FindObjectsInit"), 2);
    all.erase(all.begin() + 6);
    all.erase(all.begin() + 3);
    EXPECT_EQ(passkeys_->getCredentials(serial), all);
    EXPECT_EQ(count(CKO_PRIVATE_KEY), 7U);
}

TEST_F(PasskeyManagerTest, DeletionMatchesKeysAsASearchPerPasskeyWould) {
    start();
    const auto first = addPasskey(1);
    addMetadataObject(PasskeyMetadata(KeyInfo::from(first)).toData()); // a second record of the same key
    const auto keyless = addPasskey(2, false);
    const auto kept = addPasskey(3);

    // The key goes with the first record; the second finds none. A passkey without its key
    // loses its record only.
    passkeys_->deleteCredentials({first.keyId, keyless.keyId}, serial);
    EXPECT_EQ(count(CKO_DATA), 1U);
    EXPECT_EQ(count(CKO_PRIVATE_KEY), 1U);
    EXPECT_EQ(passkeys_->getCredentials(serial), std::vector{kept});
}

TEST_F(PasskeyManagerTest, TheFirstFailureEndsTheListingAndWhatWasDoneStaysDone) {
    start();
    addPasskey(1, false); // an orphan, handled before the failure
    const auto doubled = addPasskey(2);
    passkeys_->createKeyPair(serial, doubled.keyId, {'x'});
    addPasskey(3, false); // an orphan after it, never reached

    EXPECT_EQ(told(errorOf([&] { passkeys_->getCredentials(serial); })),
              "More than 1 private key were found");
    EXPECT_EQ(count(CKO_DATA), 2U);
    EXPECT_EQ(told(errorOf([&] { passkeys_->deleteCredentials({doubled.keyId}, serial); })),
              "More than 1 private key were found");
    EXPECT_EQ(count(CKO_DATA), 2U);
    EXPECT_EQ(count(CKO_PRIVATE_KEY), 2U);
}

// A token whose login check lets another thread log the session out at once, the way the login
// sheet closing does; that logout reaches the token as soon as the executor lets it.
class TokenLoggedOutAfterTheCheck final : public Pkcs11TokenProtocol {
public:
    explicit TokenLoggedOutAfterTheCheck(std::shared_ptr<Pkcs11Token> token) : token_(std::move(token)) {}
    ~TokenLoggedOutAfterTheCheck() override { waitForLogout(); }
    void waitForLogout() const {
        if (logout_.valid()) {
            logout_.wait();
        }
    }

    // The first check of the session (its login, or which session it is) only sends the logout.
    bool isLoggedIn() const override {
        const bool loggedIn = token_->isLoggedIn();
        sendLogoutOnce();
        return loggedIn;
    }
    std::uint64_t sessionHandle() const override {
        const auto session = token_->sessionHandle();
        sendLogoutOnce();
        return session;
    }
    void runAsOneJob(const std::function<void()>& operation) const override { token_->runAsOneJob(operation); }

    std::uint64_t slot() const override { return token_->slot(); }
    const std::optional<std::string>& label() const override { return token_->label(); }
    const std::string& serial() const override { return token_->serial(); }
    const std::string& serialNumber() const override { return token_->serialNumber(); }
    const std::string& uniqueId() const override { return token_->uniqueId(); }
    const std::string& model() const override { return token_->model(); }
    const Pkcs11TokenInteractionType& interactionType() const override { return token_->interactionType(); }
    bool isSupported() const override { return token_->isSupported(); }
    const Pkcs11TokenVersion& tokenVersion() const override { return token_->tokenVersion(); }
    std::optional<std::uint64_t> totalMemory() const override { return token_->totalMemory(); }
    std::vector<Pkcs11Object> findObjects(const Pkcs11Template& objectTemplate) const override {
        return token_->findObjects(objectTemplate);
    }
    Pkcs11Object createObject(const Pkcs11Template& objectTemplate) const override {
        return token_->createObject(objectTemplate);
    }
    void login(const std::string& userPin) const override { token_->login(userPin); }
    std::optional<std::uint64_t> getFreeMemory() const override { return token_->getFreeMemory(); }
    Pkcs11KeyPair generateKeyPair(const Pkcs11Template& publicKey, const Pkcs11Template& privateKey) const override {
        return token_->generateKeyPair(publicKey, privateKey);
    }
    Bytes sign(const Bytes& data, const Pkcs11ObjectProtocol& key) const override { return token_->sign(data, key); }

private:
    void sendLogoutOnce() const {
        if (logout_.valid()) {
            return;
        }
        const auto library = token_->library();
        const auto session = token_->sessionHandle();
        logout_ = std::async(std::launch::async, [library, session] { library->logout(session); });
        if (!library->isExecutorThread()) {
            logout_.wait(); // nothing holds the executor: the logout lands before the next call
        }
    }

    std::shared_ptr<Pkcs11Token> token_;
    mutable std::future<void> logout_;
};

class OneTokenManager final : public Pkcs11ManagerProtocol {
public:
    explicit OneTokenManager(std::shared_ptr<Pkcs11TokenProtocol> token) : token_(std::move(token)) {}
    Pkcs11TokenEventStream startMonitoring() override { return Pkcs11TokenEventStream::make().first; }
    void stopMonitoring() override {}
    std::vector<std::shared_ptr<Pkcs11TokenProtocol>> tokensWithSerial(const std::string& wanted) override {
        if (wanted != token_->serial()) {
            return {};
        }
        return {token_};
    }

private:
    std::shared_ptr<Pkcs11TokenProtocol> token_;
};

TEST_F(PasskeyManagerTest, ALogoutAfterTheLoginCheckWaitsForTheListing) {
    start();
    const auto first = addPasskey(1);
    const auto second = addPasskey(2);
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "deleting" : "listing");
        token_->login(pin);
        auto token = std::make_shared<TokenLoggedOutAfterTheCheck>(std::dynamic_pointer_cast<Pkcs11Token>(token_));
        PasskeyManager passkeys(std::make_shared<OneTokenManager>(token));
        if (deleting) {
            passkeys.deleteCredentials({first.keyId}, serial);
        } else {
            EXPECT_EQ(byKeyId(passkeys.getCredentials(serial)), (std::vector{first, second}));
        }
        token->waitForLogout();
        EXPECT_FALSE(token_->isLoggedIn());
    }
    token_->login(pin);
    EXPECT_EQ(passkeys_->getCredentials(serial), std::vector{second});
}

// The signature's checks and the signature are one job: a logout sent right after its login
// check lands only once the token has signed.
TEST_F(PasskeyManagerTest, ALogoutAfterTheLoginCheckWaitsForTheSignature) {
    start();
    const auto passkey = listed(addPasskey(1));
    auto token = std::make_shared<TokenLoggedOutAfterTheCheck>(std::dynamic_pointer_cast<Pkcs11Token>(token_));
    ExtensionPasskeyManager passkeys(std::make_shared<OneTokenManager>(token));
    EXPECT_TRUE(verifies(points_[1], {1}, passkeys.sign(passkey, {1})));
    token->waitForLogout();
    EXPECT_FALSE(token_->isLoggedIn());
}

TEST_F(PasskeyManagerTest, AFailureAfterGenerationRemovesTheNewKeys) {
    struct Case {
        const char* function;
        const char* failedOperation;
    };
    for (const Case& failing : {Case{"C_GetAttributeValue", "getValue(forAttr:)"}, Case{"C_DestroyObject", "delete()"}}) {
        SCOPED_TRACE(failing.function);
        start();
        const Bytes keyId{7, 7};
        fixture_->injectFault(failing.function, CKR_DEVICE_ERROR); // the first such call after generating
        const auto error = errorOf([&] { passkeys_->createKeyPair(serial, keyId, {'l'}); });
        // The token refused a call of the registration's key generation.
        const auto* refusal = error.as<PasskeyManagerError::refused>();
        ASSERT_NE(refusal, nullptr) << error.description();
        EXPECT_EQ(refusal->work, TokenWork::registration);
        ASSERT_TRUE(refusal->error);
        const auto* cause = refusal->error->as<Pkcs11Error>();
        ASSERT_NE(cause, nullptr);
        ASSERT_NE(cause->as<Pkcs11Error::internalError>(), nullptr);
        EXPECT_EQ(cause->as<Pkcs11Error::internalError>()->func, failing.failedOperation);
        EXPECT_EQ(cause->as<Pkcs11Error::internalError>()->rv, CKR_DEVICE_ERROR);
        EXPECT_EQ(count(CKO_PRIVATE_KEY, keyId), 0U);
        EXPECT_EQ(count(CKO_PUBLIC_KEY, keyId), 0U);
        // Nothing blocks a second try with the same identifier.
        EXPECT_NO_THROW(passkeys_->createKeyPair(serial, keyId, {'l'}));
        TearDown();
    }
}

} // namespace
} // namespace keyvane
