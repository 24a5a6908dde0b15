#include "shared/passkeys/PasskeyManager.h"
#include "shared/utils/Bytes.h"

#include "shared/files/FileError.h"
#include "shared/pkcs11/Pkcs11Error.h"

#include <QDebug>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>

namespace keyvane {

Pkcs11Template passkeyMetadataTemplate() {
    auto result = dataObjectTemplate();
    result.dataAttrs[Pkcs11DataAttribute::objectId] = passkeyObjectId();
    return result;
}

const Bytes& p256Parameters() {
    static const Bytes parameters{0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
    return parameters;
}

Pkcs11Template passkeyPublicKeyTemplate() {
    auto result = publicKeyTemplate();
    result.ulongAttrs[Pkcs11CkUlongAttribute::keyType] = CKK_EC;
    result.dataAttrs[Pkcs11DataAttribute::ecdsa] = p256Parameters();
    return result;
}

PasskeyManager::PasskeyManager() : PasskeyManager(Dependencies::get(pkcs11Manager)) {}

PasskeyManager::PasskeyManager(std::shared_ptr<Pkcs11ManagerProtocol> pkcsManager,
                               std::optional<std::filesystem::path> lockFolder)
    : pkcsManager_(std::move(pkcsManager)), lockFolder_(std::move(lockFolder)) {}

std::filesystem::path PasskeyManager::registrationLockPath(const std::string& serial) const {
    return tokenLockPath(lockFolder_.path(), "registration", serial);
}

namespace {

// The note of the registrations under way on one token: the identifiers of the passkeys they
// make, one per line in hex. Read and written only under the token's registration lock.
// A note names the passkeys of one registration at a time, and of clean-ups that failed until
// the next login: a few lines of 73 bytes. A larger file is damaged, and refused.
constexpr std::size_t maxNoteSize = 64 * 1024;

std::set<Bytes> readNote(const std::filesystem::path& path) {
    std::set<Bytes> keyIds;
    const auto content = readSecureFile(path, maxNoteSize);
    if (!content) {
        return keyIds;
    }
    std::size_t start = 0;
    while (start < content->size()) {
        auto end = content->find('\n', start);
        if (end == std::string::npos) {
            end = content->size();
        }
        const std::string_view line(content->data() + start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        Bytes keyId;
        bool isHex = line.size() % 2 == 0;
        for (std::size_t i = 0; isHex && i < line.size(); i += 2) {
            unsigned value = 0;
            const auto parsed = std::from_chars(line.data() + i, line.data() + i + 2, value, 16);
            isHex = parsed.ec == std::errc{} && parsed.ptr == line.data() + i + 2;
            keyId.push_back(static_cast<std::uint8_t>(value));
        }
        if (!isHex) {
            qWarning("a line of the registration note %s cannot be read; passed over", path.c_str());
            continue;
        }
        keyIds.insert(std::move(keyId));
    }
    return keyIds;
}

// Writes the note through to the disk (writeSecureFile), or removes it when nothing is left.
// Every writer of a note holds the token's registration lock, as this one does: the temporary
// files of writes that a kill ended are nobody's and go first.
void writeNote(const std::filesystem::path& path, const std::set<Bytes>& keyIds) {
    removeLeftTemporaryFiles(path);
    if (keyIds.empty()) {
        removeSecureFile(path);
        return;
    }
    std::string content;
    for (const auto& keyId : keyIds) {
        content += toHex(keyId, HexLetters::upper) + '\n';
    }
    writeSecureFile(path, content);
}

class HeldRegistration final : public RegistrationHold {
public:
    HeldRegistration(SharedFileLock lock, std::filesystem::path note, std::function<void(const Bytes&)> takeBack)
        : lock_(std::move(lock)), note_(std::move(note)), takeBack_(std::move(takeBack)) {}

    void noteUnderWay(const Bytes& keyId) override {
        auto noted = readNote(note_);
        if (noted.insert(keyId).second) {
            writeNote(note_, noted);
        }
    }
    void settle(const Bytes& keyId) override {
        auto noted = readNote(note_);
        if (noted.erase(keyId) > 0) {
            writeNote(note_, noted);
        }
    }

    void takeBack(const Bytes& keyId) override { takeBack_(keyId); }

private:
    SharedFileLock lock_;
    std::filesystem::path note_;
    std::function<void(const Bytes&)> takeBack_;
};

} // namespace

std::filesystem::path registrationNotePath(const std::filesystem::path& folder, const Pkcs11TokenProtocol& token) {
    return folder / ("registration-" + token.uniqueId() + ".note");
}

std::filesystem::path shortSerialRegistrationNotePath(const std::filesystem::path& folder, const std::string& serial) {
    return tokenLockPath(folder, "registration", serial).replace_extension(".note");
}

std::unique_ptr<RegistrationHold> PasskeyManager::holdForRegistration(const std::string& serial,
                                                                     const std::function<void()>& waiting) {
    // No token with the serial, or two that share it, is refused before the registration takes
    // or waits for the serial's lock: it would hold up the registrations of a token it never uses.
    (void)getToken(serial);
    auto lock = PasskeyManagerError::mapping([&] {
        // Exclusive: a second registration of the same user, started while this one waits for its
        // key, must find this one's passkey when it checks for a duplicate.
        const auto path = registrationLockPath(serial);
        if (auto free = SharedFileLock::tryTake(path, SharedFileLock::Mode::exclusive)) {
            return std::move(*free);
        }
        if (waiting) {
            waiting();
        }
        return SharedFileLock::take(path, SharedFileLock::Mode::exclusive);
    });
    // The token whose note the registration keeps: the short serial that names the lock may be
    // another token's too.
    const auto token = getToken(serial);
    const auto note = registrationNotePath(lockFolder_.path(), *token);
    const auto earlierNote = shortSerialRegistrationNotePath(lockFolder_.path(), serial);
    // An earlier registration that never settled (this process's or another's, of this version
    // or one before) may have left its passkey: it goes before the duplicate check could take it
    // for the user's.
    if (!readNote(note).empty() || !readNote(earlierNote).empty()) {
        PasskeyManagerError::mappingDuring(TokenWork::registration, [&] {
            constexpr const char* function = "holdForRegistration(serial:)";
            withLoggedIn(*token, function, "removal of unsettled registrations", [&] {
                rollBackNoted(*token, note, NoteOf::thisToken, function);
                rollBackNoted(*token, earlierNote, NoteOf::tokensOfTheShortSerial, function);
            });
        });
    }
    // The registration made the identifier itself: what carries it is its own, metadata or not.
    auto takeBack = [this, serial](const Bytes& keyId) {
        constexpr const char* function = "takeBack(_:)";
        PasskeyManagerError::mappingDuring(TokenWork::registration, [&] {
            withLoggedInToken(serial, function, "removal of the registration's passkey",
                              [&](const Pkcs11TokenProtocol& token) {
                                  rollBack(token, {keyId}, false, function, "removal of the registration's passkey");
                              });
        });
    };
    return std::make_unique<HeldRegistration>(std::move(lock), note, std::move(takeBack));
}

std::shared_ptr<Pkcs11TokenProtocol> PasskeyManager::getToken(const std::string& serial) {
    return getTokenOrThrow<PasskeyManagerError>(*pkcsManager_, serial);
}

namespace {

// The work that saw it is set where the failure leaves the service (PasskeyManagerError::during).
PasskeyManagerError loggedOutDuring(const char* function, const char* operation) {
    return PasskeyManagerError::loginLost{TokenWork::listing, function, operation};
}

// Whether the library's answer says that the token is gone: pulled out, or its session closed
// with it.
bool isTokenGone(CK_RV rv) {
    switch (rv) {
    case CKR_DEVICE_REMOVED:
    case CKR_TOKEN_NOT_PRESENT:
    case CKR_TOKEN_NOT_RECOGNIZED:
    case CKR_SESSION_CLOSED:
    case CKR_SESSION_HANDLE_INVALID:
    case CKR_SLOT_ID_INVALID:
        return true;
    default:
        return false;
    }
}

} // namespace

PasskeyManagerError PasskeyManagerError::during(TokenWork work, const AnyError& error) {
    const AnyError* cause = &error;
    if (const auto* own = error.as<PasskeyManagerError>()) {
        if (const auto* lost = own->as<loginLost>()) {
            auto ofThisWork = *lost;
            ofThisWork.work = work;
            return ofThisWork;
        }
        if (const auto* refusal = own->as<refused>()) {
            auto ofThisWork = *refusal;
            ofThisWork.work = work;
            return ofThisWork;
        }
        // The general case of a library call that failed inside the service (a key search) is
        // said as that call's failure; every other case says more already.
        const auto* general = own->as<generalError>();
        if (general == nullptr || !general->error || !general->error->is<Pkcs11Error>()) {
            return *own;
        }
        cause = &*general->error;
    }
    if (const auto* pkcs11 = cause->as<Pkcs11Error>()) {
        if (pkcs11->is<Pkcs11Error::touchTimeExpired>()) {
            return touchTimeExpired{};
        }
        if (const auto* internal = pkcs11->as<Pkcs11Error::internalError>(); internal != nullptr && internal->rv) {
            if (isTokenGone(*internal->rv)) {
                return tokenNotFound{};
            }
            if (*internal->rv == CKR_USER_NOT_LOGGED_IN) {
                return loginLost{work, internal->func, "call " + internal->func};
            }
            return refused{work, *cause};
        }
    }
    return from(error);
}

void PasskeyManager::withLoggedInToken(const std::string& serial, const char* function, const char* operation,
                                       const std::function<void(const Pkcs11TokenProtocol&)>& body) {
    const auto token = getToken(serial);
    withLoggedIn(*token, function, operation, [&] { body(*token); });
}

void PasskeyManager::withLoggedIn(const Pkcs11TokenProtocol& token, const char* function, const char* operation,
                                  const std::function<void()>& body) {
    token.runAsOneJob([&] {
        if (!token.isLoggedIn()) {
            throw PasskeyManagerError(PasskeyManagerError::loginLost{TokenWork::listing, function, operation});
        }
        body();
        // A session logged out before a search (another program's logout on a token whose login
        // all share, the token's timeout, a reset) finds no private object at all, which reads
        // as "no passkeys" or "nothing to delete". What the searches found stands only when the
        // session is still logged in after the last of them.
        if (!token.isLoggedIn()) {
            throw loggedOutDuring(function, operation);
        }
    });
}

namespace {

constexpr const char* findPrivateKeyFunction = "findPrivateKey(for:by:)";

// The key that a search by one CKA_ID found: none, that one, or an error for several.
std::optional<Pkcs11Object> onlyKey(std::vector<Pkcs11Object> found) {
    if (found.empty()) {
        return std::nullopt;
    }
    if (found.size() > 1) {
        throw PasskeyManagerError::general(findPrivateKeyFunction, "More than 1 private key were found");
    }
    return std::move(found.front());
}

// Whether the library call failed because the object no longer exists: another program
// destroyed it between the search that found it and this call.
bool isGone(const Pkcs11Error& error) {
    const auto* internal = error.as<Pkcs11Error::internalError>();
    return internal != nullptr && internal->rv == CKR_OBJECT_HANDLE_INVALID;
}

// Destroys the object; one that another program destroyed meanwhile is gone as asked.
void destroy(const Pkcs11Object& object) {
    try {
        object.deleteObject();
    } catch (const Pkcs11Error& error) {
        if (!isGone(error)) {
            throw;
        }
    }
}

// Visits every passkey metadata object with its record, in the order of the token's search.
// An unreadable record (a newer format, a damaged write) or one without a key identifier is
// logged and passed over: it must not hide or endanger the other passkeys, nor be destroyed as
// if it were an orphan. One that another program destroyed since the search is passed over too.
// Any other failing library call ends the walk.
void forEachPasskey(const Pkcs11TokenProtocol& token,
                    const std::function<void(const Pkcs11Object&, const KeyInfo&)>& visit) {
    for (const auto& object : token.findObjects(passkeyMetadataTemplate())) {
        Bytes value;
        try {
            value = object.getValue(Pkcs11DataAttribute::value);
        } catch (const Pkcs11Error& error) {
            if (!isGone(error)) {
                throw;
            }
            continue;
        }
        std::optional<PasskeyMetadata> metadata;
        try {
            metadata = PasskeyMetadata::from(value);
        } catch (const PasskeyMetadataError& error) {
            qWarning("passkey metadata object %llu on token %s cannot be read (%s); left as it is",
                     static_cast<unsigned long long>(object.object()), token.serial().c_str(),
                     error.description().c_str());
            continue;
        }
        if (metadata->keyInfo.ckaID.empty()) {
            qWarning("passkey metadata object %llu on token %s has no key identifier; left as it is",
                     static_cast<unsigned long long>(object.object()), token.serial().c_str());
            continue;
        }
        visit(object, metadata->keyInfo);
    }
}

// The token's private keys by CKA_ID, from one search made when the first passkey asks for its
// key (so a failing search ends the operation at the same point as a search per passkey
// would). It answers exactly what findPrivateKey would answer for each identifier. Should a
// key's CKA_ID be unreadable, the index cannot tell whether it matches, and every lookup falls
// back to findPrivateKey's own search rather than take a passkey for an orphan; so does a key
// that another program destroyed between the search and the read of its CKA_ID.
class PrivateKeyIndex {
public:
    PrivateKeyIndex(const PasskeyManager& manager, const Pkcs11TokenProtocol& token)
        : manager_(manager), token_(token) {}

    std::optional<Pkcs11Object> find(const Bytes& keyId) {
        load();
        if (!isComplete_) {
            return manager_.findPrivateKey(token_, keyId);
        }
        const auto found = keys_.find(keyId);
        return found == keys_.end() ? std::nullopt : onlyKey(found->second);
    }
    // The key of the identifier was destroyed.
    void forget(const Bytes& keyId) { keys_.erase(keyId); }
    // Whether the lookups answer from the one search already made (rather than a search each).
    bool isComplete() const { return isLoaded_ && isComplete_; }

private:
    void load() {
        if (isLoaded_) {
            return;
        }
        for (auto& key : token_.findObjects(privateKeyTemplate())) {
            try {
                keys_[key.getValue(Pkcs11DataAttribute::id)].push_back(std::move(key));
            } catch (const Pkcs11Error& error) {
                const auto* internal = error.as<Pkcs11Error::internalError>();
                if (internal == nullptr ||
                    (internal->rv != CKR_ATTRIBUTE_SENSITIVE && internal->rv != CKR_ATTRIBUTE_TYPE_INVALID &&
                     internal->rv != CKR_OBJECT_HANDLE_INVALID)) {
                    throw;
                }
                isComplete_ = false;
            }
        }
        isLoaded_ = true;
    }

    const PasskeyManager& manager_;
    const Pkcs11TokenProtocol& token_;
    std::map<Bytes, std::vector<Pkcs11Object>> keys_;
    bool isLoaded_ = false;
    bool isComplete_ = true;
};

} // namespace

std::optional<SharedFileLock> PasskeyManager::lockOutRegistrations(const std::string& serial) const {
    try {
        return SharedFileLock::tryTake(registrationLockPath(serial), SharedFileLock::Mode::exclusive);
    } catch (const FileError& error) {
        qWarning("the registration lock cannot be used (%s); orphaned passkey metadata is left on the token",
                 error.description().c_str());
        return std::nullopt;
    }
}

namespace {

// Confirms, once per search of the private keys, that the session is still logged in before
// something is destroyed because its key is not in sight: private keys are hidden from a
// session that is not logged in, so a login lost during the key search (another program's
// logout on a token whose login all share, the token's timeout, a reset) would make every key
// look gone.
class LoginCheck {
public:
    LoginCheck(const Pkcs11TokenProtocol& token, const PrivateKeyIndex& keys, const char* function,
               const char* operation)
        : token_(token), keys_(keys), function_(function), operation_(operation) {}

    void beforeDestroying() {
        if (!confirmed_ && !token_.isLoggedIn()) {
            throw loggedOutDuring(function_, operation_);
        }
        confirmed_ = keys_.isComplete(); // a lookup by a search of its own is confirmed each time
    }

private:
    const Pkcs11TokenProtocol& token_;
    const PrivateKeyIndex& keys_;
    const char* function_;
    const char* operation_;
    bool confirmed_ = false;
};

} // namespace

std::vector<PasskeyCredentials> PasskeyManager::getCredentials(const std::string& serial) {
    std::vector<PasskeyCredentials> credentials;
    for (auto& passkey : listPasskeys(serial)) {
        credentials.push_back(std::move(passkey.credentials));
    }
    return credentials;
}

std::vector<ListedPasskey> PasskeyManager::listPasskeys(const std::string& serial) {
    return PasskeyManagerError::mappingDuring(TokenWork::listing, [&] {
        std::vector<ListedPasskey> listed;
        constexpr const char* function = "getCredentials(serial:)";
        withLoggedInToken(serial, function, "listing", [&](const Pkcs11TokenProtocol& token) {
            // Taken before the searches: a registration that wrote its metadata object before
            // them holds the lock until its key exists, so the lock is not free then.
            const auto noRegistration = lockOutRegistrations(serial);
            if (noRegistration) {
                rollBackNotedIfReadable(token, serial);
            }
            PrivateKeyIndex keys(*this, token);
            LoginCheck login(token, keys, function, "listing");
            forEachPasskey(token, [&](const Pkcs11Object& object, const KeyInfo& keyInfo) {
                if (auto key = keys.find(keyInfo.ckaID)) {
                    listed.push_back(ListedPasskey{keyInfo.credentials(serial), std::move(*key)});
                    return;
                }
                if (!noRegistration) {
                    return; // perhaps a registration's passkey before its key: a later listing decides
                }
                login.beforeDestroying();
                destroy(object); // an orphan: its key is gone
            });
        });
        return listed;
    });
}

void PasskeyManager::deleteCredentials(const std::set<Bytes>& keyIds, const std::string& serial) {
    constexpr const char* function = "deleteCredentials(_:serial:)";
    std::set<Bytes> gone;
    // Of those not destroyed, the ones whose private key is still there, once known.
    std::optional<std::set<Bytes>> stillKeyed;
    try {
        PasskeyManagerError::mappingDuring(TokenWork::deletion, [&] {
            withLoggedInToken(serial, function, "deletion", [&](const Pkcs11TokenProtocol& token) {
                try {
                    destroyPasskeys(token, keyIds, function, "deletion", gone);
                } catch (...) {
                    if (!gone.empty()) {
                        stillKeyed = keyedAmong(token, keyIds, gone);
                    }
                    throw;
                }
            });
        });
    } catch (const PasskeyManagerError& error) {
        if (gone.empty()) {
            throw; // nothing changed
        }
        // The objects are destroyed one call at a time: what went before the failure stays gone,
        // and so does what was not on the token at all (a list older than another program's
        // deletion), as a deletion that succeeds counts it. When the token could not be asked,
        // everything not destroyed here counts as still there.
        PasskeyManagerError::partlyDeleted partly{{}, {}, AnyError(error)};
        if (stillKeyed) {
            partly.notDeleted = *stillKeyed;
        } else {
            std::set_difference(keyIds.begin(), keyIds.end(), gone.begin(), gone.end(),
                                std::inserter(partly.notDeleted, partly.notDeleted.end()));
        }
        std::set_difference(keyIds.begin(), keyIds.end(), partly.notDeleted.begin(), partly.notDeleted.end(),
                            std::inserter(partly.deleted, partly.deleted.end()));
        throw PasskeyManagerError(std::move(partly));
    }
}

std::optional<std::set<Bytes>> PasskeyManager::keyedAmong(const Pkcs11TokenProtocol& token, const std::set<Bytes>& keyIds,
                                                          const std::set<Bytes>& gone) const {
    try {
        std::set<Bytes> keyed;
        for (const auto& keyId : keyIds) {
            if (!keyId.empty() && !gone.contains(keyId) && findPrivateKey(token, keyId)) {
                keyed.insert(keyId);
            }
        }
        // A session logged out meanwhile finds no private key at all: nothing is known then.
        if (!token.isLoggedIn()) {
            return std::nullopt;
        }
        return keyed;
    } catch (...) {
        return std::nullopt;
    }
}

void PasskeyManager::destroyPasskeys(const Pkcs11TokenProtocol& token, const std::set<Bytes>& keyIds,
                                     const char* function, const char* operation, std::set<Bytes>& gone) const {
    PrivateKeyIndex keys(*this, token);
    LoginCheck login(token, keys, function, operation);
    std::set<Bytes> withoutMetadata = keyIds;
    forEachPasskey(token, [&](const Pkcs11Object& object, const KeyInfo& keyInfo) {
        if (keyIds.count(keyInfo.ckaID) == 0) {
            return;
        }
        withoutMetadata.erase(keyInfo.ckaID);
        // The key goes first: a deletion interrupted in between (a kill, a pulled token)
        // then leaves metadata without its key, which a later listing removes, rather
        // than a key that nothing names and nothing would ever remove.
        if (const auto key = keys.find(keyInfo.ckaID)) {
            destroy(*key);
            keys.forget(keyInfo.ckaID);
        } else {
            login.beforeDestroying(); // a key only hidden would lose its metadata for good
        }
        // Without its key the passkey signs nothing and no listing names it, whatever becomes
        // of its metadata object.
        gone.insert(keyInfo.ckaID);
        destroy(object);
    });
    // A key whose metadata is gone already (an interrupted registration, or a deletion
    // of an earlier version that removed the metadata first) goes too.
    for (const auto& keyId : withoutMetadata) {
        if (keyId.empty()) {
            continue;
        }
        if (const auto key = keys.find(keyId)) {
            destroy(*key);
            keys.forget(keyId);
            gone.insert(keyId);
        }
    }
}

std::set<Bytes> PasskeyManager::rollBack(const Pkcs11TokenProtocol& token, std::set<Bytes> keyIds,
                                         bool onlyWithMetadata, const char* function, const char* operation) const {
    std::erase_if(keyIds, [](const Bytes& keyId) { return keyId.empty(); });
    if (onlyWithMetadata) {
        // A noted identifier is ours only while our metadata object names it: a registration
        // writes that object before its key pair, and this removal takes it last, so it is there
        // at every point where something of the registration is left. A noted identifier
        // without one (killed before the object was written, or a damaged note) names nothing
        // of ours: nothing is removed by it.
        std::set<Bytes> named;
        forEachPasskey(token, [&](const Pkcs11Object&, const KeyInfo& keyInfo) {
            if (keyIds.contains(keyInfo.ckaID)) {
                named.insert(keyInfo.ckaID);
            }
        });
        keyIds = std::move(named);
    }
    if (keyIds.empty()) {
        return keyIds;
    }
    // The public key of the pair first, should the registration have ended before it removed
    // it: the identifier is this passkey's alone.
    bool confirmed = false;
    for (const auto& key : token.findObjects(passkeyPublicKeyTemplate())) {
        try {
            if (keyIds.count(key.getValue(Pkcs11DataAttribute::id)) == 0) {
                continue;
            }
            if (!confirmed && !token.isLoggedIn()) {
                throw loggedOutDuring(function, operation);
            }
            confirmed = true;
            destroy(key);
        } catch (const Pkcs11Error& error) {
            if (!isGone(error)) {
                throw;
            }
        }
    }
    // Then each private key and, last, its metadata object.
    std::set<Bytes> gone; // what a failure leaves gone: the caller's rethrow says nothing of it
    destroyPasskeys(token, keyIds, function, operation, gone);
    return keyIds;
}

void PasskeyManager::rollBackNoted(const Pkcs11TokenProtocol& token, const std::filesystem::path& note, NoteOf of,
                                   const char* function) const {
    constexpr const char* operation = "removal of unsettled registrations";
    const auto noted = readNote(note);
    if (noted.empty()) {
        return;
    }
    const auto removed = rollBack(token, noted, true, function, operation);
    if (!token.isLoggedIn()) {
        throw loggedOutDuring(function, operation); // what was not found may only be hidden
    }
    if (of == NoteOf::thisToken) {
        writeNote(note, {});
    } else {
        // What names nothing of ours here may be the passkey of another token of the short
        // serial, whose listing acts on it: only what was acted on here leaves the note.
        if (removed.empty()) {
            return;
        }
        auto left = noted;
        for (const auto& keyId : removed) {
            left.erase(keyId);
        }
        writeNote(note, left);
    }
    qInfo("%zu passkey(s) of registrations that never settled are off token %s", removed.size(),
          token.serial().c_str());
}

void PasskeyManager::rollBackNotedIfReadable(const Pkcs11TokenProtocol& token, const std::string& serial) const {
    for (const auto& [note, of] : {std::pair(registrationNotePath(lockFolder_.path(), token), NoteOf::thisToken),
                                   std::pair(shortSerialRegistrationNotePath(lockFolder_.path(), serial),
                                             NoteOf::tokensOfTheShortSerial)}) {
        try {
            rollBackNoted(token, note, of, "getCredentials(serial:)");
        } catch (const FileError& error) {
            qWarning("the registration note %s of token %s cannot be used (%s); passkeys it may name stay on the token",
                     note.filename().c_str(), serial.c_str(), error.description().c_str());
        }
    }
}

std::optional<Pkcs11Object> PasskeyManager::findPrivateKey(const Pkcs11TokenProtocol& token,
                                                           const Bytes& keyId) const {
    return PasskeyManagerError::mapping([&]() -> std::optional<Pkcs11Object> {
        if (keyId.empty()) {
            throw PasskeyManagerError::general(findPrivateKeyFunction, "Empty key identifier");
        }
        auto keyTemplate = privateKeyTemplate();
        keyTemplate.dataAttrs[Pkcs11DataAttribute::id] = keyId;
        return onlyKey(token.findObjects(keyTemplate));
    });
}

std::shared_ptr<PasskeyManagerProtocol> makeLivePasskeyManager() { return std::make_shared<PasskeyManager>(); }

} // namespace keyvane
