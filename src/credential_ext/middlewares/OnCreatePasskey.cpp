#include "credential_ext/middlewares/OnCreatePasskey.h"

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

namespace {

constexpr const char* ceremonyFunction = "finishRegistration(serial:regInfo:)";

Bytes utf8(const std::string& text) { return Bytes(text.begin(), text.end()); }

// What the token lists for the new passkey once it is complete.
PasskeyCredentials newPasskey(const RegistrationState& request, const Bytes& credentialId, const std::string& serial) {
    return PasskeyCredentials{credentialId, request.relyingPartyId, request.username, request.userHandle, serial};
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
// PasskeyManagerError of the registration.
void writeMetadata(PasskeyManagerProtocol& passkeys, const std::string& serial, const RegistrationState& request,
                   const Bytes& credentialId) {
    PasskeyManagerError::mappingDuring(TokenWork::registration, [&] {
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
void publishWithNewPasskey(PasskeyCopiesProtocol& copies, const PasskeyCredentials& passkey) {
    if (const auto failure = copies.publish(Publication{passkey, {}})) {
        failure->raise();
    }
}

// Whether a publication that failed is in place all the same: its file was renamed into place
// and only the folder's sync failed, so every reader sees it.
bool publicationLanded(const AnyError& failure) {
    const auto* store = failure.as<CredentialIdentityStoreError>();
    const auto* general = store != nullptr ? store->as<CredentialIdentityStoreError::generalError>() : nullptr;
    const auto* file = general != nullptr && general->error ? general->error->as<FileError>() : nullptr;
    return file != nullptr && file->landed();
}

// Takes a passkey that the site will never receive off the token: a public key that the key
// generation could not remove, its private key, its metadata object. Answers whether it is off
// the token; then the note of the registration no longer names it. When not (the token was
// pulled out, its session lost its login), the failure is logged and the note keeps naming it:
// whoever next holds the token's registration lock, after a login, takes it off.
bool removePasskey(RegistrationHold& hold, const Bytes& credentialId) {
    try {
        hold.takeBack(credentialId);
    } catch (...) {
        qWarning().noquote() << "The new passkey could not be taken off the token ("
                             << QString::fromStdString(AnyError::fromCurrentException().description())
                             << "); the next login to the token takes it off";
        try {
            hold.noteUnderWay(credentialId); // noted still, or again after a settled success
        } catch (...) {
            qWarning().noquote() << "The registration note could not be written again:"
                                 << QString::fromStdString(AnyError::fromCurrentException().description());
        }
        return false;
    }
    try {
        hold.settle(credentialId);
    } catch (...) {
        // The next holder of the lock finds nothing of it on the token and clears the note.
        qWarning().noquote() << "The registration note could not be cleared:"
                             << QString::fromStdString(AnyError::fromCurrentException().description());
    }
    return true;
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
    std::optional<Bytes> passkey; // the new passkey's identifier once it is noted
    bool identities = false;      // the identities may name it
    bool records = false;         // the records name it

    // Takes the new passkey off the token and out of the records and identities again. The
    // failure that brought us here is what the user sees; once the passkey is off the token,
    // so is a copy that still names it (answered). Left on the token, the passkey is noted and
    // its copies are not wrong: nothing is answered.
    StaleCopies undo(PasskeyCopiesProtocol& copies, RegistrationHold* hold, const std::string& serial) const {
        if (!passkey || hold == nullptr) {
            return {};
        }
        const bool removed = removePasskey(*hold, *passkey);
        StaleCopies stale;
        if (this->records) {
            try {
                stale.records = copies.refreshFromToken(serial).notWritten.records;
            } catch (...) {
                stale.records = AnyError::fromCurrentException();
            }
        }
        if (this->identities || this->records) {
            // From the records, less the passkey, which records that could not be corrected
            // may still hold.
            stale.identities = copies.publish(Publication{std::nullopt, {*passkey}});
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
    Ceremony(ExtensionPasskeyManagerProtocol& passkeys, PasskeyCopiesProtocol& copies, RegistrationOutcome& outcome,
             const std::string& serial, const RegistrationState& request, const ExtActionSink& sink)
        : passkeys_(passkeys), copies_(copies), outcome_(outcome), serial_(serial), request_(request), sink_(sink) {}

    // Registers, or on any failure or cancellation takes back what was written. Answers what a
    // failure (not a cancellation) tells the user, for the caller to tell once the ceremony has
    // let go of the token and its lock: a retry sent on seeing it must find them free.
    std::vector<AppAction> run() {
        std::optional<AnyError> failure;
        try {
            registerPasskey();
            return {};
        } catch (const RequestCancelled&) {
            // The request was answered cancelled: the site never gets this passkey.
            qWarning().noquote() << "The registration was cancelled while it ran; its passkey is removed";
        } catch (...) {
            if (outcome_.isCancelled()) {
                // Closing the window cancelled the request and stopped its monitoring, which let
                // the token go: what failed after that (the token no longer found by a ceremony
                // that waited for another registration) is the cancellation, not a fault to tell.
                qWarning().noquote() << "The registration was cancelled while it waited; its passkey, if any, is "
                                        "removed";
            } else {
                failure = AnyError::fromCurrentException();
                qWarning().noquote() << "The registration failed:" << QString::fromStdString(failure->description());
            }
        }
        waitFor(RegistrationWait::none);
        const StaleCopies stale = written_.undo(copies_, hold_.get(), serial_);
        return failure ? report(*failure, stale) : std::vector<AppAction>{};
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
        refuseDuplicate(passkeys_, serial_, request_);

        stopIfCancelled();
        const Bytes credentialId = makeCredentialId();
        const Bytes attestationObject = createOnToken(credentialId);
        stopIfCancelled();

        try {
            publishWithNewPasskey(copies_, newPasskey(request_, credentialId, serial_));
        } catch (...) {
            written_.identities = publicationLanded(AnyError::fromCurrentException());
            throw;
        }
        written_.identities = true;
        recordListedPasskey(credentialId);
        // Settled before the answer: a process that ends in between leaves at worst a passkey
        // the site never received, listed and deletable, and never one that the site holds
        // and a later login would take off.
        hold_->settle(credentialId);
        answer(ASPasskeyRegistrationCredential{request_.relyingPartyId, request_.clientDataHash, credentialId,
                                               attestationObject});
    }

    // Writes the metadata object and has the token generate the key pair; answers the
    // attestation object of the new public key.
    Bytes createOnToken(const Bytes& credentialId) {
        hold_->noteUnderWay(credentialId);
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
    // token lists it. The records follow that listing, written last, and the identities are
    // published from them again: another program may have published meanwhile from records
    // without the new passkey (a failure of that publication is logged, the new passkey being
    // published already).
    void recordListedPasskey(const Bytes& credentialId) {
        stopIfCancelled();
        const auto refresh = copies_.refreshFromToken(serial_);
        if (std::none_of(refresh.listed.begin(), refresh.listed.end(),
                         [&](const ListedPasskey& passkey) { return passkey.credentials.keyId == credentialId; })) {
            throw PasskeyManagerError::general(ceremonyFunction, "The new passkey is not listed on the token");
        }
        if (refresh.notWritten.records) {
            refresh.notWritten.records->raise(); // the records were left as they were
        }
        written_.records = true;
        if (refresh.notWritten.identities) {
            qWarning().noquote() << "The passkeys could not be published again:"
                                 << QString::fromStdString(refresh.notWritten.identities->description());
        }
    }

    // From here on the registration answers the request, even if a cancellation follows.
    void answer(const ASPasskeyRegistrationCredential& credential) {
        if (!outcome_.commit(credential)) {
            throw RequestCancelled{};
        }
        // The sheet closes only now: closing it stops the monitoring, which forgets the token
        // that a clean-up would need.
        sink_.yield(AppAction::dismissLoginView{});
        sink_.yield(AppAction::completeRegistrationRequest{credential});
    }

    // The failure, or, when a copy still names the passkey taken off the token, that too: the
    // failure of the verified login's follow-up, which the login is made again for.
    static std::vector<AppAction> report(const AnyError& failure, const StaleCopies& stale) {
        std::vector<AppAction> told;
        if (failure.is<PasskeyManagerError>()) {
            // The token did not do what was asked: its login is no longer trusted.
            told.emplace_back(AppAction::setPassAuth{LoginAuthStatus::unknown});
            told.emplace_back(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}});
        }
        if (stale.any()) {
            told.emplace_back(AppAction::handleError{
                StaleCopiesError(StaleCopiesError::registrationTakenBack{failure, stale.records, stale.identities}),
                FailedWork::loginFollowUp});
        } else {
            told.emplace_back(AppAction::handleError{failure, FailedWork::loginFollowUp});
        }
        return told;
    }

    ExtensionPasskeyManagerProtocol& passkeys_;
    PasskeyCopiesProtocol& copies_;
    RegistrationOutcome& outcome_;
    const std::string& serial_;
    const RegistrationState& request_;
    const ExtActionSink& sink_;
    Written written_;
    RegistrationWait wait_ = RegistrationWait::none;
    // Held from before the duplicate check until the outcome is settled, clean-up included:
    // another registration of the token waits meanwhile, and another program's listing neither
    // takes the metadata object, whose key does not exist yet, for an orphan, nor acts on the
    // note of this registration.
    std::unique_ptr<RegistrationHold> hold_;
};

} // namespace

OnCreatePasskey::OnCreatePasskey(std::shared_ptr<RegistrationOutcome> outcome)
    : passkeyManager_(Dependencies::get(keyvane::extensionPasskeyManager)),
      passkeyCopies_(passkeyCopiesFromDependencies()), outcome_(std::move(outcome)) {}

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
    return flowkeep::runTask<AppAction>([running, passkeys = passkeyManager_, copies = passkeyCopies_,
                                         outcome = outcome_,
                                         serial = finish->serial,
                                         request = finish->regInfo](const ExtActionSink& sink) {
        std::vector<AppAction> failure;
        {
            const CeremonyGuard::Release release(running);
            if (!outcome->begin()) {
                return; // the request is over: nothing is written for it
            }
            // The outcome learns of the end after the ceremony's clean-up, and the guard opens
            // after that.
            const std::unique_ptr<RegistrationOutcome, void (*)(RegistrationOutcome*)> ended(
                outcome.get(), [](RegistrationOutcome* settled) { settled->end(); });
            failure = Ceremony(*passkeys, *copies, *outcome, serial, request, sink).run();
        }
        // Told once the ceremony has let go of everything, so that a retry on seeing it runs.
        for (auto& action : failure) {
            sink.yield(std::move(action));
        }
    });
}

} // namespace keyvane::ext
