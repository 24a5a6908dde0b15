#pragma once

#include "shared/dependencies/DependencyRegistry.h"
#include "shared/errors/Error.h"
#include "shared/model/PasskeyCredentials.h"
#include "shared/passkeys/PasskeyManagerProtocol.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keyvane {

// The copies of the passkeys that could not be written: the records, the published identities
// (each with why). A copy not written is never a reason to undo what the token did: the next
// operation writes it again.
struct CopiesNotWritten {
    std::optional<AnyError> records;
    std::optional<AnyError> identities;

    bool any() const { return records || identities; }
};

// What a refresh from a token found, and which copies it could not write.
struct TokenRefresh {
    std::vector<ListedPasskey> listed;
    CopiesNotWritten notWritten;
};

// What a deletion took off the token, and which copies could not follow it.
struct TokenDeletion {
    // Every passkey asked for, unless the token refused partway: then those whose private key
    // went, which the copies drop all the same.
    std::set<Bytes> deleted;
    // The token's refusal partway (partlyDeleted), which names the passkeys that stayed.
    std::optional<PasskeyManagerError> refused;
    CopiesNotWritten notWritten;
};

// What a publication changes from the records: a passkey that they do not hold yet (a
// registration's, published before its records are written), passkeys left out (a
// registration's, taken back while records may still name it).
struct Publication {
    std::optional<PasskeyCredentials> adding;
    std::set<Bytes> leavingOut;
};

// The three copies of the passkeys, kept in agreement in one place for both programs: the
// token (the passkeys themselves), its records (records.sqlite) and the published identities
// (credential-identities.json). Every read of the records for a list, and every change of the
// records and identities, goes through here.
//
// A passkey that a deletion took off its token, or that a listing no longer found there, is
// never answered again, whatever the records still hold: when its records could not be written
// (a full disk), they are written at the start of every later operation until one succeeds,
// and the identities with them.
class PasskeyCopiesProtocol {
public:
    virtual ~PasskeyCopiesProtocol() = default;

    // Lists the token (which takes off it, under the registration lock, the passkeys of
    // registrations that never settled) and, under the token's records lock, writes its
    // records when they differ from the listing, so a deletion made meanwhile is never written
    // back and a full disk does not stop a read. Then, unless the records could not be
    // written, publishes the identities from them. Records that could not be written name
    // passkeys that the listing did not find: those are then kept as a deletion's are (never
    // answered again, their records written at a later operation), and the identities are
    // published without them. The token's failure is thrown as its PasskeyManagerError and nothing is
    // written; a records lock that cannot be taken lists the token without it.
    virtual TokenRefresh refreshFromToken(const std::string& serial) = 0;
    // Deletes the passkeys from the token and then from its records, under the records lock,
    // and publishes the identities without them. The token's failure before it took anything
    // off (and a records lock that cannot be taken) is thrown and nothing changed. A token that
    // refused partway took some off: the copies drop those, and the refusal is answered. Once
    // the token deleted any, the copies not written are answered.
    virtual TokenDeletion deleteFromToken(const std::set<Bytes>& keyIds, const std::string& serial) = 0;
    // Forgets a token on this computer: under the token's records lock, runs forget (the record
    // store's removal of the token's record, which takes its passkey records with it in one
    // step), so a refresh of the token comes wholly before (its records go with the token) or
    // after (it finds no token to write them for); then publishes the identities without them.
    // forget's failure (and a records lock that cannot be taken) is thrown and nothing is
    // published; the publication's failure is answered.
    virtual std::optional<AnyError> forgetToken(const std::string& serial, const std::function<void()>& forget) = 0;
    // The records of every token, less the passkeys deleted from their token. Fails with
    // CredentialsStorageError.
    virtual std::vector<PasskeyCredentials> recordedPasskeys() = 0;
    // Publishes the identities from the records as recordedPasskeys answers them, with the
    // change; answers the failure.
    virtual std::optional<AnyError> publish(const Publication& change) = 0;
};

// What a list shows after the refresh of the token: the records as recordedPasskeys answered
// them, but where the token's records could not be written, the token's passkeys as the listing
// found them in place of its records.
std::vector<PasskeyCredentials> shownAfter(const TokenRefresh& refresh, std::vector<PasskeyCredentials> recorded,
                                           const std::string& serial);

// The copies that the registry names, else ones over the registry's passkey manager, records
// and identities: a program that installs none gets one per caller.
std::shared_ptr<PasskeyCopiesProtocol> passkeyCopiesFromDependencies();

inline const DependencyKey<PasskeyCopiesProtocol> passkeyCopies{
    "passkeyCopies", [] { return std::shared_ptr<PasskeyCopiesProtocol>(); },
    [] { return std::shared_ptr<PasskeyCopiesProtocol>(); }};

} // namespace keyvane
