/*
 * Renders a token or a passkey as one line of text for printed descriptions of the state.
 */
#include "shared/redux/StateDescription.h"
#include "shared/utils/Bytes.h"

namespace keyvane {

std::string describeToken(const TokenInfo& token) {
    // Example: serial 1234, no label, model M, version 1.0, unknown free memory, 1024 total gives
    // `1234 "" M v1.0 mem ?/1024`.
    std::string text = token.serial + " \"" + token.label.value_or("") + "\" " + token.model + " v" + token.version +
                       " mem " + (token.availableMemory ? std::to_string(*token.availableMemory) : "?") + "/" +
                       std::to_string(token.totalMemory);
    if (!token.isSupported) {
        text += " unsupported";
    }
    return text;
}

// The key id is written as hex, so binary bytes stay readable.
std::string describeCredential(const PasskeyCredentials& credential) {
    return credential.relyingPartyId + "/" + credential.username + " key " + toHex(credential.keyId) + " on " +
           credential.tokenSerial;
}

} // namespace keyvane
