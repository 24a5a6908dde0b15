/*
 * Decides which stored passkeys may answer a sign-in request, and prints a store's state. isOfSite
 * matches the relying party through canonicallyEqual, not plain ==. admits adds the request's
 * allowed-credential list on top of that. passkeysForRequest filters the stored list with admits.
 * sitePasskeysOnStoredTokens counts the site's passkeys that a stored token holds, without the
 * allowed list. operator<< prints a one-line summary with byte data and passkeys only as counts.
 */
#include "credential_ext/state/AppState.h"

#include "credential_ext/state/CanonicalText.h"
#include "shared/redux/StateDescription.h"

#include <algorithm>

namespace keyvane::ext {

bool AuthState::isOfSite(const PasskeyCredentials& passkey) const {
    return canonicallyEqual(passkey.relyingPartyId, relyingPartyId);
}

bool AuthState::admits(const PasskeyCredentials& passkey) const {
    if (!isOfSite(passkey)) {
        return false;
    }
    // With an empty allowed list, every passkey of the site passes. Otherwise the passkey's keyId
    // must equal one entry byte for byte: with {A, B} allowed, keyId B passes and keyId C does
    // not.
    return allowedCredentials.empty() ||
           std::find(allowedCredentials.begin(), allowedCredentials.end(), passkey.keyId) != allowedCredentials.end();
}

std::vector<PasskeyCredentials> passkeysForRequest(const AppState& state) {
    std::vector<PasskeyCredentials> admitted;
    // The stored list is scanned in order and copies are kept in that order, so the choice lists
    // them as stored.
    for (const auto& passkey : state.credentialListState.credentials) {
        if (state.authState.admits(passkey)) {
            admitted.push_back(passkey);
        }
    }
    return admitted;
}

std::size_t sitePasskeysOnStoredTokens(const AppState& state) {
    const auto& tokens = state.credentialListState.tokens;
    const auto& passkeys = state.credentialListState.credentials;
    // Counts passkeys, not tokens: a site passkey counts once if any stored token carries its
    // serial. For example, site passkeys on tokens S1 and S9 with only S1 stored give 1.
    return static_cast<std::size_t>(std::count_if(passkeys.begin(), passkeys.end(), [&](const PasskeyCredentials& passkey) {
        return state.authState.isOfSite(passkey) &&
               std::any_of(tokens.begin(), tokens.end(),
                           [&](const TokenInfo& token) { return token.serial == passkey.tokenSerial; });
    }));
}

std::ostream& operator<<(std::ostream& out, const AppState& state) {
    const auto& navigation = state.navigationState;
    out << "AppState{alert: ";
    if (navigation.alert) {
        out << *navigation.alert;
    } else {
        out << "none";
    }
    out << ", loginPurpose: ";
    if (navigation.loginPurpose) {
        out << *navigation.loginPurpose;
    } else {
        out << "none";
    }
    out << ", login: " << state.loginViewState << ", storedTokens: [";
    const char* separator = "";
    for (const auto& token : state.credentialListState.tokens) {
        out << separator << describeToken(token);
        separator = ", ";
    }
    out << "], passkeys: " << state.credentialListState.credentials.size() << ", request: ";
    // A present registrationState makes this a registration. Only otherwise is the sign-in request
    // printed.
    if (state.registrationState) {
        out << "registration(rp: " << state.registrationState->relyingPartyId
            << ", user: " << state.registrationState->username << ", waits: " << state.registrationWait << ")";
    } else {
        out << "sign-in(rp: " << state.authState.relyingPartyId
            << ", allowed: " << state.authState.allowedCredentials.size() << ")";
    }
    return out << ", hasPins: " << (state.pinCacheState.hasPins ? "true" : "false")
               << ", masterPassword: " << state.masterPasswordState << "}";
}

} // namespace keyvane::ext
