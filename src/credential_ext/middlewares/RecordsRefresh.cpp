#include "credential_ext/middlewares/RecordsRefresh.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace keyvane::ext {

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

// Writes the token's records as the listing found them, unless they hold that already.
void recordListing(CredentialsStorageProtocol& records, const std::vector<PasskeyCredentials>& listed,
                   const std::string& serial) {
    auto stored = records.fetchAllCredentials();
    std::erase_if(stored, [&](const PasskeyCredentials& passkey) { return passkey.tokenSerial != serial; });
    if (sortedRecordsOf(stored) != sortedRecordsOf(listed)) {
        records.updateCredentials(listed, serial);
    }
}

} // namespace

void updateTokenRecords(PasskeyManagerProtocol& passkeys, CredentialsStorageProtocol& records,
                        const std::string& serial) {
    records.withTokenRecordsLocked(serial, [&] { recordListing(records, passkeys.getCredentials(serial), serial); });
}

std::vector<ListedPasskey> listAndUpdateTokenRecords(PasskeyManagerProtocol& passkeys,
                                                     CredentialsStorageProtocol& records, const std::string& serial,
                                                     const std::function<void(const CredentialsStorageError&)>& notSaved) {
    std::optional<std::vector<ListedPasskey>> listed;
    try {
        records.withTokenRecordsLocked(serial, [&] {
            listed = passkeys.listPasskeys(serial);
            std::vector<PasskeyCredentials> credentials;
            for (const auto& passkey : *listed) {
                credentials.push_back(passkey.credentials);
            }
            recordListing(records, credentials, serial);
        });
    } catch (const CredentialsStorageError& error) {
        notSaved(error);
    }
    if (!listed) {
        listed = passkeys.listPasskeys(serial); // the records lock could not be taken
    }
    return std::move(*listed);
}

} // namespace keyvane::ext
