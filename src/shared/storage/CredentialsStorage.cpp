/*
 * Keeps each token's passkey records in the store's database through one context, and
 * modelExecutor_ serialises every use of it. updateCredentials replaces all of a token's records
 * in one write; fetchAllCredentials reads every record with its token's serial and keeps those
 * that convert; deleteCredentials removes records by key id, retrying once after a checkpoint when
 * the disk is full. withTokenRecordsLocked runs work under a per-token file lock beside the
 * database.
 */
#include "shared/storage/CredentialsStorage.h"

#include "shared/files/SecureFile.h"
#include "shared/storage/CredentialsStorageError.h"

#include <optional>

namespace keyvane {

// context_ is built from the member, not the moved-from parameter, so modelContainer_ must be
// declared before context_.
CredentialsStorage::CredentialsStorage(std::shared_ptr<const ModelContainer> modelContainer)
    : modelContainer_(std::move(modelContainer)), context_(modelContainer_->makeContext()) {}

void CredentialsStorage::updateCredentials(const std::vector<PasskeyCredentials>& credentials,
                                           const std::string& tokenSerial) {
    CredentialsStorageError::mapping([&] {
        std::lock_guard guard(modelExecutor_);
        context_->write([&] {
            // If several token records share the serial, the passkeys attach to the one with the
            // lowest id.
            auto find = context_->prepare("SELECT id FROM TokenStorableInfo WHERE serial = ?1 ORDER BY id LIMIT 1");
            find.bind(1, tokenSerial);
            // The throw comes before the delete, so an unknown serial leaves every record as it
            // was.
            if (!find.step()) {
                throw CredentialsStorageError::general("updateCredentials(_:for:)", "Token not found");
            }
            const std::int64_t token = find.int64(0);
            // The old records are never reused: every element becomes a new record.
            auto remove = context_->prepare("DELETE FROM PasskeyStorableInfo WHERE token = ?1");
            remove.bind(1, token);
            remove.step();
            auto insert = context_->prepare(
                "INSERT INTO PasskeyStorableInfo (keyId, relyingPartyId, username, userHandle, token) "
                "VALUES (?1, ?2, ?3, ?4, ?5)");
            for (const auto& credential : credentials) {
                const PasskeyStorableInfo record(credential);
                insert.bind(1, record.keyId)
                    .bind(2, record.relyingPartyId)
                    .bind(3, record.username)
                    .bind(4, record.userHandle)
                    .bind(5, token);
                insert.step();
                // Reset lets the one prepared statement run again with the next credential's
                // bindings.
                insert.reset();
            }
        });
    });
}

// The LEFT JOIN keeps passkeys whose token row is gone, with token and tokenSerial empty; rows
// come in id order.
std::vector<PasskeyStorableInfo> CredentialsStorage::fetchRecords() {
    std::lock_guard guard(modelExecutor_);
    return context_->read([&] {
        auto statement = context_->prepare(
            "SELECT p.id, p.keyId, p.relyingPartyId, p.username, p.userHandle, p.token, t.serial "
            "FROM PasskeyStorableInfo p LEFT JOIN TokenStorableInfo t ON t.id = p.token ORDER BY p.id");
        std::vector<PasskeyStorableInfo> records;
        while (statement.step()) {
            PasskeyStorableInfo record;
            record.persistentId = statement.int64(0);
            record.keyId = statement.blob(1);
            record.relyingPartyId = statement.text(2);
            record.username = statement.text(3);
            record.userHandle = statement.blob(4);
            record.token = statement.optionalInt64(5);
            record.tokenSerial = statement.optionalText(6);
            records.push_back(std::move(record));
        }
        return records;
    });
}

std::vector<PasskeyCredentials> CredentialsStorage::fetchAllCredentials() {
    return CredentialsStorageError::mapping([&] {
        std::vector<PasskeyCredentials> credentials;
        for (const auto& record : fetchRecords()) {
            // Records that do not convert are left out without an error.
            if (auto credential = record.toPasskeyCredentials()) {
                credentials.push_back(std::move(*credential));
            }
        }
        return credentials;
    });
}

// Key ids with no record change nothing; a key id on several records removes them all.
void CredentialsStorage::deleteCredentials(const std::set<Bytes>& keyIds) {
    std::lock_guard guard(modelExecutor_);
    // Held in a lambda so the same write can run a second time after the checkpoint.
    const auto remove = [&] {
        context_->write([&] {
            auto statement = context_->prepare("DELETE FROM PasskeyStorableInfo WHERE keyId = ?1");
            for (const auto& keyId : keyIds) {
                statement.bind(1, keyId);
                statement.step();
                statement.reset();
            }
        });
    };
    // The inner catch handles only a full disk; the outer one turns every other failure, the
    // retry's or the checkpoint's included, into a general error.
    try {
        try {
            remove();
        } catch (const SqliteError& error) {
            if (error.failure() != SqliteError::Failure::diskFull) {
                throw;
            }
            // The passkeys are off their token already: a record kept would list them again.
            // A deletion frees room but needs some first, for its pages in the write-ahead
            // log. Once the log is checkpointed, the next write starts it over in the room it
            // already takes, so a disk that filled up to the log still takes the deletion.
            context_->checkpoint();
            remove();
        }
    } catch (...) {
        throw CredentialsStorageError::general("deleteCredentials(_:)", AnyError::fromCurrentException());
    }
}

void CredentialsStorage::withTokenRecordsLocked(const std::string& tokenSerial, const std::function<void()>& work) {
    // Optional, so only the lock's construction sits inside the try and failures of work reach the
    // caller unmapped.
    std::optional<FileLock> lock;
    try {
        lock.emplace(tokenLockPath(modelContainer_->path().parent_path(), "records", tokenSerial));
    } catch (...) {
        throw CredentialsStorageError::general("withTokenRecordsLocked(_:_:)", AnyError::fromCurrentException());
    }
    // The lock is held while work runs and released when it returns or throws.
    work();
}

} // namespace keyvane
