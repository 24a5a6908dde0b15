#include "credential_ext/middlewares/OnCreatePasskey.h"

#include "credential_ext/middlewares/RecordsRefresh.h"
#include "credential_ext/passkey_formats/Attestation.h"
#include "credential_ext/passkey_formats/CredentialId.h"
#include "credential_ext/state/CanonicalText.h"
#include "shared/files/FileError.h"
#include "shared/identities/CredentialIdentityStoreError.h"
#include "shared/passkeys/PasskeyMetadata.h"
#include "shared/redux/ExtensionError.h"
#include "shared/redux/StaleCopiesError.h"

#include <QDebug>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace keyvane::ext {

// The passkeys that a failed ceremony of this request could not take off the token (its
// session had lost its login), by token serial. Thread-safe: ceremonies run on the pool.
class PasskeysLeftOnToken {
public:
    void add(const std::string& serial, const Bytes& keyId) {
        std::lock_guard lock(mutex_);
        left_[serial].insert(keyId);
    }
    std::set<Bytes> of(const std::string& serial) const {
        std::lock_guard lock(mutex_);
        const auto found = left_.find(serial);
        return found == left_.end() ? std::set<Bytes>{} : found->second;
    }
    void removed(const std::string& serial, const std::set<Bytes>& keyIds) {
        std::lock_guard lock(mutex_);
        for (const auto& keyId : keyIds) {
            left_[serial].erase(keyId);
        }
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::set<Bytes>> left_;
};

namespace {

constexpr const char* ceremonyFunction = "finishRegistration(serial:regInfo:)";

Bytes utf8(const std::string& text) { return Bytes(text.begin(), text.end()); }

// What the token lists for the new passkey once it is complete.
PasskeyCredentials newPasskey(const RegistrationState& request, const Bytes& credentialId, const std::string& serial) {
    return PasskeyCredentials{credentialId, request.relyingPartyId, request.username, request.userHandle, serial};
}

// Takes the passkeys that an earlier ceremony of this request left on the token off it, now
// that the user has logged in again: otherwise the retry would be refused as a duplicate of a
// passkey that the site never received. Fails as the deletion does, and they stay noted.
void removeLeftOvers(PasskeyManagerProtocol& passkeys, PasskeysLeftOnToken& left, const std::string& serial) {
    const auto keyIds = left.of(serial);
    if (keyIds.empty()) {
        return;
    }
    passkeys.deleteCredentials(keyIds, serial);
    left.removed(serial, keyIds);
    qInfo().noquote() << "A passkey that an earlier registration left on the token is removed";
}

// Refuses a second passkey for the relying party and user name. Runs under the registration
// hold, so no other registration of the token is under way: the complete passkeys are all
// there is to compare with.
void refuseDuplicate(PasskeyManagerProtocol& passkeys, const std::string& serial, const RegistrationState& request) {
    const auto existing = passkeys.getCredentials(serial);
    if (std::any_of(existing.begin(), existing.end(), [&](const PasskeyCredentials& passkey) {
            return canonicallyEqual(passkey.username, request.username) &&
                   canonicallyEqual(passkey.relyingPartyId, request.relyingPartyId);
        })) {
        throw ExtensionError(ExtensionError::credsAlreadyExists{});
    }
}

// Writes the passkey's metadata object on the token. Every failure leaves as a
// PasskeyManagerError.
void writeMetadata(PasskeyManagerProtocol& passkeys, const std::string& serial, const RegistrationState& request,
                   const Bytes& credentialId) {
    PasskeyManagerError::mapping([&] {
        const auto token = passkeys.getToken(serial);
        if (!token) {
            throw PasskeyManagerError(PasskeyManagerError::tokenNotFound{});
        }
        auto metadata = dataObjectTemplate();
        metadata.dataAttrs[Pkcs11DataAttribute::objectId] = passkeyObjectId();
        const KeyInfo keyInfo{request.relyingPartyId, request.username, request.userHandle, credentialId, {}};
        metadata.dataAttrs[Pkcs11DataAttribute::value] = PasskeyMetadata(keyInfo).toData();
        token->createObject(metadata);
    });
}

// Publishes the identities with the new passkey before any record names it: should the
// publication fail (a full disk, a read-only group folder), no record is left to name a
// passkey that is then taken off the token again.
void publishWithNewPasskey(CredentialsStorageProtocol& records, CredentialIdentityStoreProtocol& identities,
                           const PasskeyCredentials& passkey) {
    identities.update([&] {
        auto all = records.fetchAllCredentials();
        all.push_back(passkey);
        return all;
    });
}

// Whether a publication that failed is in place all the same: its file was renamed into place
// and only the folder's sync failed, so every reader sees it.
bool publicationLanded(const AnyError& failure) {
    const auto* store = failure.as<CredentialIdentityStoreError>();
    const auto* general = store != nullptr ? store->as<CredentialIdentityStoreError::generalError>() : nullptr;
    const auto* file = general != nullptr && general->error ? general->error->as<FileError>() : nullptr;
    return file != nullptr && file->landed();
}

// Another program may have published between the publication above and the records' write,
// from records without the new passkey: publishing once more from the records makes the list
// the records as they are. Best effort, the new passkey being published already.
void publishRecords(CredentialsStorageProtocol& records, CredentialIdentityStoreProtocol& identities) {
    try {
        identities.update([&] { return records.fetchAllCredentials(); });
    } catch (...) {
        qWarning().noquote() << "The passkeys could not be published again:"
                             << QString::fromStdString(AnyError::fromCurrentException().description());
    }
}

// Takes a passkey that the site will never receive off the token: its key, its metadata
// object, and a key left without metadata. Answers whether it is off the token; when not
// (a session that lost its login cannot see the key), the failure is logged and the passkey
// is noted, to be taken off once the user has logged in again in this request.
bool removePasskey(PasskeyManagerProtocol& passkeys, PasskeysLeftOnToken& left, const std::string& serial,
                   const Bytes& credentialId) {
    try {
        passkeys.deleteCredentials({credentialId}, serial);
        return true;
    } catch (...) {
        left.add(serial, credentialId);
        qWarning().noquote() << "The new passkey could not be taken off the token ("
                             << QString::fromStdString(AnyError::fromCurrentException().description())
                             << "); it stays there until the registration is confirmed again after a new login";
        return false;
    }
}

// Thrown inside the ceremony once the request has been answered cancelled.
struct RequestCancelled {};

// What a clean-up could not correct once the passkey was off the token: the failure of the
// records and of the identities that still name it.
struct StaleCopies {
    std::optional<AnyError> records;
    std::optional<AnyError> identities;

    bool any() const { return records || identities; }
};

// What a ceremony has changed so far, for its clean-up.
struct Written {
    std::optional<Bytes> passkey; // the new passkey's identifier once its first object exists
    bool identities = false;      // the identities may name it
    bool records = false;         // the records may name it

    // Takes the new passkey off the token and out of the records and identities again. The
    // failure that brought us here is what the user sees; once the passkey is off the token,
    // so is a copy that still names it (answered). Left on the token, the passkey is noted and
    // its copies are not wrong: nothing is answered.
    StaleCopies undo(PasskeyManagerProtocol& passkeys, CredentialsStorageProtocol& records,
                     CredentialIdentityStoreProtocol& identities, PasskeysLeftOnToken& left,
                     const std::string& serial) const {
        if (!passkey) {
            return {};
        }
        const bool removed = removePasskey(passkeys, left, serial, *passkey);
        StaleCopies stale;
        if (this->records) {
            try {
                updateTokenRecords(passkeys, records, serial);
            } catch (...) {
                stale.records = AnyError::fromCurrentException();
            }
        }
        if (this->identities || this->records) {
            // From the records, less the passkey, which records that could not be corrected
            // may still hold.
            try {
                identities.update([&] {
                    auto all = records.fetchAllCredentials();
                    std::erase_if(all, [&](const PasskeyCredentials& listed) { return listed.keyId == *passkey; });
                    return all;
                });
            } catch (...) {
                stale.identities = AnyError::fromCurrentException();
            }
        }
        if (!removed) {
            return {};
        }
        for (const auto* failure : {&stale.records, &stale.identities}) {
            if (*failure) {
                qWarning().noquote() << "A copy still names the passkey taken off the token:"
                                     << QString::fromStdString((*failure)->description());
            }
        }
        return stale;
    }
};

// One registration ceremony on the pool: its steps, and its one clean-up whatever stops it.
class Ceremony {
public:
    Ceremony(ExtensionPasskeyManagerProtocol& passkeys, CredentialsStorageProtocol& records,
             CredentialIdentityStoreProtocol& identities, RegistrationOutcome& outcome, PasskeysLeftOnToken& left,
             const std::string& serial, const RegistrationState& request, const ExtActionSink& sink)
        : passkeys_(passkeys), records_(records), identities_(identities), outcome_(outcome), left_(left),
          serial_(serial), request_(request), sink_(sink) {}

    // Registers, or on any failure or cancellation takes back what was written; a failure (not
    // a cancellation) then reaches the user.
    void run() {
        std::optional<AnyError> failure;
        try {
            registerPasskey();
            return;
        } catch (const RequestCancelled&) {
            // The request was answered cancelled: the site never gets this passkey.
            qWarning().noquote() << "The registration was cancelled while it ran; its passkey is removed";
        } catch (...) {
            failure = AnyError::fromCurrentException();
            qWarning().noquote() << "The registration failed:" << QString::fromStdString(failure->description());
        }
        waitFor(RegistrationWait::none);
        const StaleCopies stale = written_.undo(passkeys_, records_, identities_, left_, serial_);
        if (failure) {
            report(*failure, stale);
        }
    }

private:
    void stopIfCancelled() const {
        if (outcome_.isCancelled()) {
            throw RequestCancelled{};
        }
    }

    // Tells the views what the ceremony now waits for on the token, once per change.
    void waitFor(RegistrationWait wait) {
        if (wait != wait_) {
            wait_ = wait;
            sink_.yield(AppAction::registrationWaits{wait});
        }
    }

    void registerPasskey() {
        hold_ = passkeys_.holdForRegistration(serial_, [this] { waitFor(RegistrationWait::otherRegistration); });
        waitFor(RegistrationWait::none);
        stopIfCancelled();
        removeLeftOvers(passkeys_, left_, serial_);
        refuseDuplicate(passkeys_, serial_, request_);

        stopIfCancelled();
        const Bytes credentialId = makeCredentialId();
        const Bytes attestationObject = createOnToken(credentialId);
        stopIfCancelled();

        try {
            publishWithNewPasskey(records_, identities_, newPasskey(request_, credentialId, serial_));
        } catch (...) {
            written_.identities = publicationLanded(AnyError::fromCurrentException());
            throw;
        }
        written_.identities = true;
        recordListedPasskey(credentialId);
        publishRecords(records_, identities_);
        answer(ASPasskeyRegistrationCredential{request_.relyingPartyId, request_.clientDataHash, credentialId,
                                               attestationObject});
    }

    // Writes the metadata object and has the token generate the key pair; answers the
    // attestation object of the new public key.
    Bytes createOnToken(const Bytes& credentialId) {
        written_.passkey = credentialId;
        writeMetadata(passkeys_, serial_, request_, credentialId);
        waitFor(RegistrationWait::keyGeneration);
        const Bytes ecPoint =
            passkeys_.createKeyPair(serial_, credentialId, utf8(request_.relyingPartyId + ":" + request_.username));
        waitFor(RegistrationWait::none);
        return Attestation::make(request_.relyingPartyId, credentialId, PublicPoint::fromEcPoint(ecPoint))
            .makeAttestationObject();
    }

    // Should the metadata object be gone all the same (a program that does not respect the
    // hold, a reset), the site would get a passkey that no token keeps. Complete only when the
    // token lists it. The token is read and its records written as one step for other
    // programs; the records are written last.
    void recordListedPasskey(const Bytes& credentialId) {
        records_.withTokenRecordsLocked(serial_, [&] {
            const auto listed = passkeys_.getCredentials(serial_);
            if (std::none_of(listed.begin(), listed.end(),
                             [&](const PasskeyCredentials& passkey) { return passkey.keyId == credentialId; })) {
                throw PasskeyManagerError::general(ceremonyFunction, "The new passkey is not listed on the token");
            }
            stopIfCancelled();
            sink_.yield(AppAction::dismissLoginView{});
            written_.records = true;
            records_.updateCredentials(listed, serial_);
        });
    }

    // From here on the registration answers the request, even if a cancellation follows.
    void answer(const ASPasskeyRegistrationCredential& credential) {
        if (!outcome_.commit(credential)) {
            throw RequestCancelled{};
        }
        sink_.yield(AppAction::completeRegistrationRequest{credential});
    }

    // The failure, or, when a copy still names the passkey taken off the token, that too.
    void report(const AnyError& failure, const StaleCopies& stale) const {
        if (failure.is<PasskeyManagerError>()) {
            // The token did not do what was asked: its login is no longer trusted.
            sink_.yield(AppAction::setPassAuth{LoginAuthStatus::unknown});
            sink_.yield(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}});
        }
        if (stale.any()) {
            sink_.yield(AppAction::handleError{StaleCopiesError(
                StaleCopiesError::registrationTakenBack{failure, stale.records, stale.identities})});
            return;
        }
        sink_.yield(AppAction::handleError{failure});
    }

    ExtensionPasskeyManagerProtocol& passkeys_;
    CredentialsStorageProtocol& records_;
    CredentialIdentityStoreProtocol& identities_;
    RegistrationOutcome& outcome_;
    PasskeysLeftOnToken& left_;
    const std::string& serial_;
    const RegistrationState& request_;
    const ExtActionSink& sink_;
    Written written_;
    RegistrationWait wait_ = RegistrationWait::none;
    // Held from before the duplicate check to the end of the work on the token, clean-up
    // included: another registration of the token waits meanwhile, and another program's
    // listing does not take the metadata object, whose key does not exist yet, for an orphan.
    std::unique_ptr<RegistrationHold> hold_;
};

} // namespace

OnCreatePasskey::OnCreatePasskey(std::shared_ptr<RegistrationOutcome> outcome)
    : passkeyManager_(Dependencies::get(keyvane::extensionPasskeyManager)),
      credentialsStorage_(Dependencies::get(keyvane::credentialsStorage)),
      credentialIdentityStore_(Dependencies::get(keyvane::credentialIdentityStore)),
      outcome_(std::move(outcome)), leftOnToken_(std::make_shared<PasskeysLeftOnToken>()) {}

OnCreatePasskey::~OnCreatePasskey() = default;

MaybeStream OnCreatePasskey::process(const AppAction& action) {
    const auto* finish = action.as<AppAction::finishRegistration>();
    if (finish == nullptr) {
        return std::nullopt;
    }
    auto running = guard_.tryHold();
    if (!running) {
        return std::nullopt; // a registration runs already; it answers the request
    }
    return flowkeep::runTask<AppAction>([running, passkeys = passkeyManager_, records = credentialsStorage_,
                                         identities = credentialIdentityStore_, outcome = outcome_, left = leftOnToken_,
                                         serial = finish->serial,
                                         request = finish->regInfo](const ExtActionSink& sink) {
        const CeremonyGuard::Release release(running);
        if (!outcome->begin()) {
            return; // the request is over: nothing is written for it
        }
        // The outcome learns of the end after the ceremony's clean-up.
        const std::unique_ptr<RegistrationOutcome, void (*)(RegistrationOutcome*)> ended(
            outcome.get(), [](RegistrationOutcome* settled) { settled->end(); });
        Ceremony(*passkeys, *records, *identities, *outcome, *left, serial, request, sink).run();
    });
}

} // namespace keyvane::ext
