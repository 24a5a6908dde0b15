#include "shared/copies/PasskeyCopies.h"

#include "shared/storage/CredentialsStorageError.h"

#include <QDebug>

#include <algorithm>
#include <tuple>

namespace keyvane {

std::shared_ptr<PasskeyCopiesProtocol> passkeyCopiesFromDependencies() {
    if (auto chosen = Dependencies::get(passkeyCopies)) {
        return chosen;
    }
    return std::make_shared<PasskeyCopies>(Dependencies::get(passkeyManager), Dependencies::get(credentialsStorage),
                                           Dependencies::get(credentialIdentityStore));
}

PasskeyCopies::PasskeyCopies(std::shared_ptr<PasskeyManagerProtocol> passkeys,
                             std::shared_ptr<CredentialsStorageProtocol> records,
                             std::shared_ptr<CredentialIdentityStoreProtocol> identities)
    : passkeys_(std::move(passkeys)), records_(std::move(records)), identities_(std::move(identities)) {}

namespace {

// What a record keeps of a passkey, in an order that makes two lists comparable as sets with
// repetition (the serial is the token's, the same for all).
std::vector<PasskeyCredentials> sortedRecordsOf(std::vector<PasskeyCredentials> passkeys) {
    const auto fields = [](const PasskeyCredentials& passkey) {
        return std::tie(passkey.keyId, passkey.relyingPartyId, passkey.username, passkey.userHandle);
    };
    std::sort(passkeys.begin(), passkeys.end(),
              [&](const PasskeyCredentials& a, const PasskeyCredentials& b) { return fields(a) < fields(b); });
    for (auto& passkey : passkeys) {
        passkey.tokenSerial.clear();
    }
    return passkeys;
}

std::vector<PasskeyCredentials> credentialsOf(const std::vector<ListedPasskey>& listed) {
    std::vector<PasskeyCredentials> found;
    for (const auto& passkey : listed) {
        found.push_back(passkey.credentials);
    }
    return found;
}

// Writes the token's records as the listing found them, unless they hold that already. Before
// it writes, `gone` holds the passkeys that the records name and the listing did not find.
void recordListing(CredentialsStorageProtocol& records, const std::vector<ListedPasskey>& listed,
                   const std::string& serial, std::set<Bytes>& gone) {
    const auto found = credentialsOf(listed);
    auto stored = records.fetchAllCredentials();
    std::erase_if(stored, [&](const PasskeyCredentials& passkey) { return passkey.tokenSerial != serial; });
    if (sortedRecordsOf(stored) != sortedRecordsOf(found)) {
        for (const auto& passkey : stored) {
            if (std::none_of(found.begin(), found.end(),
                             [&](const PasskeyCredentials& onToken) { return onToken.keyId == passkey.keyId; })) {
                gone.insert(passkey.keyId);
            }
        }
        records.updateCredentials(found, serial);
    }
}

} // namespace

std::vector<PasskeyCredentials> PasskeyCopies::withoutDeleted(std::vector<PasskeyCredentials> passkeys) const {
    std::lock_guard lock(mutex_);
    std::erase_if(passkeys, [&](const PasskeyCredentials& passkey) { return deleted_.contains(passkey.keyId); });
    return passkeys;
}

void PasskeyCopies::catchUp() {
    std::set<Bytes> deleted;
    bool publish = false;
    {
        std::lock_guard lock(mutex_);
        deleted = deleted_;
        publish = identitiesWaiting_;
    }
    if (!deleted.empty()) {
        try {
            records_->deleteCredentials(deleted);
            std::lock_guard lock(mutex_);
            for (const auto& keyId : deleted) {
                deleted_.erase(keyId);
            }
            qInfo("the records of %zu deleted passkey(s) are written at last", deleted.size());
        } catch (...) {
            return; // still waiting; the identities too
        }
    }
    if (publish || !deleted.empty()) {
        this->publish({});
    }
}

std::optional<AnyError> PasskeyCopies::publish(const Publication& change) {
    try {
        identities_->update([&] {
            auto all = withoutDeleted(records_->fetchAllCredentials());
            std::erase_if(all, [&](const PasskeyCredentials& passkey) { return change.leavingOut.contains(passkey.keyId); });
            if (change.adding) {
                all.push_back(*change.adding);
            }
            return all;
        });
    } catch (...) {
        std::lock_guard lock(mutex_);
        identitiesWaiting_ = true;
        return AnyError::fromCurrentException();
    }
    std::lock_guard lock(mutex_);
    identitiesWaiting_ = false;
    return std::nullopt;
}

std::vector<PasskeyCredentials> PasskeyCopies::recordedPasskeys() {
    catchUp();
    return withoutDeleted(records_->fetchAllCredentials());
}

TokenRefresh PasskeyCopies::refreshFromToken(const std::string& serial) {
    catchUp();
    TokenRefresh refresh;
    std::optional<std::vector<ListedPasskey>> listed;
    std::set<Bytes> gone;
    try {
        records_->withTokenRecordsLocked(serial, [&] {
            listed = passkeys_->listPasskeys(serial);
            recordListing(*records_, *listed, serial, gone);
        });
    } catch (const CredentialsStorageError&) {
        refresh.notWritten.records = AnyError::fromCurrentException();
        // Read under the records lock, the token no longer holds them: they are off it as a
        // deletion's passkeys are, never answered again, and their records are removed by a later
        // operation that can write them. (The token's passkeys that the records lack are left
        // for a listing that can write them: one written later could bring back a passkey
        // deleted meanwhile.)
        std::lock_guard lock(mutex_);
        deleted_.insert(gone.begin(), gone.end());
    }
    if (!listed) {
        listed = passkeys_->listPasskeys(serial); // the records lock could not be taken
    }
    refresh.listed = std::move(*listed);
    // Records not written publish what they did before, less what the token no longer holds.
    if (!refresh.notWritten.records || !gone.empty()) {
        refresh.notWritten.identities = publish({});
    }
    return refresh;
}

std::vector<PasskeyCredentials> shownAfter(const TokenRefresh& refresh, std::vector<PasskeyCredentials> recorded,
                                           const std::string& serial) {
    if (!refresh.notWritten.records) {
        return recorded;
    }
    std::erase_if(recorded, [&](const PasskeyCredentials& passkey) { return passkey.tokenSerial == serial; });
    for (auto& passkey : credentialsOf(refresh.listed)) {
        recorded.push_back(std::move(passkey));
    }
    return recorded;
}

TokenDeletion PasskeyCopies::deleteFromToken(const std::set<Bytes>& keyIds, const std::string& serial) {
    catchUp();
    TokenDeletion deletion;
    bool offToken = false;
    try {
        // The token and then the records, as one step for other programs: a refresh of the
        // records from the token comes wholly before or after.
        records_->withTokenRecordsLocked(serial, [&] {
            try {
                passkeys_->deleteCredentials(keyIds, serial);
                deletion.deleted = keyIds;
            } catch (const PasskeyManagerError& error) {
                const auto* partly = error.as<PasskeyManagerError::partlyDeleted>();
                if (partly == nullptr) {
                    throw;
                }
                deletion.deleted = partly->deleted;
                deletion.refused = error;
            }
            offToken = true;
            {
                std::lock_guard lock(mutex_);
                deleted_.insert(deletion.deleted.begin(), deletion.deleted.end());
            }
            records_->deleteCredentials(deletion.deleted);
            std::lock_guard lock(mutex_);
            for (const auto& keyId : deletion.deleted) {
                deleted_.erase(keyId);
            }
        });
    } catch (...) {
        if (!offToken) {
            throw;
        }
        deletion.notWritten.records = AnyError::fromCurrentException();
    }
    deletion.notWritten.identities = publish({});
    return deletion;
}

std::optional<AnyError> PasskeyCopies::forgetToken(const std::string& serial, const std::function<void()>& forget) {
    catchUp();
    records_->withTokenRecordsLocked(serial, forget);
    return publish({});
}

} // namespace keyvane
