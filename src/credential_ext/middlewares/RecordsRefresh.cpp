#include "credential_ext/middlewares/RecordsRefresh.h"

#include <algorithm>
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

} // namespace

void updateTokenRecords(PasskeyManagerProtocol& passkeys, CredentialsStorageProtocol& records,
                        const std::string& serial) {
    records.withTokenRecordsLocked(serial, [&] {
        const auto listed = passkeys.getCredentials(serial);
        auto stored = records.fetchAllCredentials();
        std::erase_if(stored, [&](const PasskeyCredentials& passkey) { return passkey.tokenSerial != serial; });
        if (sortedRecordsOf(stored) != sortedRecordsOf(listed)) {
            records.updateCredentials(listed, serial);
        }
    });
}

} // namespace keyvane::ext
