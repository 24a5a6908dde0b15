#pragma once

#include "shared/dependencies/DependencyRegistry.h"
#include "shared/passkeys/PasskeyManagerProtocol.h"
#include "shared/utils/Bytes.h"

#include <memory>
#include <string>

namespace keyvane {

// The passkeys on a connected token as the extension's ceremonies use them: the shared
// listing, deletion and registration hold, and what only the extension does, generating a
// passkey's key pair and signing with it. The main program's build has neither, so it cannot
// call them. Every failure is a PasskeyManagerError.
class ExtensionPasskeyManagerProtocol : public virtual PasskeyManagerProtocol {
public:
    // Generates a P-256 key pair with the identifier as CKA_ID and the label as CKA_LABEL,
    // keeps only the private key and answers the public key's CKA_EC_POINT.
    virtual Bytes createKeyPair(const std::string& serial, const Bytes& keyId, const Bytes& label) = 0;
    // Signs with the listed passkey's private key (ECDSA P-256 over SHA-256) and answers the raw
    // r||s, without listing the token again. As one job, the session must still be logged in
    // and the listed handle must still name a private key with the passkey's identifier before
    // anything is signed. credsNotFound when the key is gone (another program deleted it since
    // the listing); a general error when the session lost its login; touchTimeExpired when the
    // touch did not come in time.
    virtual Bytes sign(const ListedPasskey& passkey, const Bytes& data) = 0;
};

std::shared_ptr<ExtensionPasskeyManagerProtocol> makeLiveExtensionPasskeyManager();

// The extension's ceremonies read their manager under this key; the extension's entry installs
// the same manager under passkeyManager too, for the shared middlewares' listings.
inline const DependencyKey<ExtensionPasskeyManagerProtocol> extensionPasskeyManager{
    "extensionPasskeyManager", makeLiveExtensionPasskeyManager, makeLiveExtensionPasskeyManager};

} // namespace keyvane
