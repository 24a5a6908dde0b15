#include "credential_ext/passkey_manager/ExtensionPasskeyManager.h"

#include "credential_ext/passkey_formats/PublicPoint.h"
#include "shared/pkcs11/Pkcs11Error.h"

#include <algorithm>

namespace keyvane {

namespace {

void addKeyAttributes(Pkcs11Template& keyTemplate, const Bytes& keyId, const Bytes& label) {
    keyTemplate.dataAttrs[Pkcs11DataAttribute::id] = keyId;
    keyTemplate.ulongAttrs[Pkcs11CkUlongAttribute::keyType] = CKK_EC;
    keyTemplate.dataAttrs[Pkcs11DataAttribute::label] = label;
}

} // namespace

Bytes ExtensionPasskeyManager::createKeyPair(const std::string& serial, const Bytes& keyId, const Bytes& label) {
    constexpr const char* function = "createKeyPair(serial:keyId:label:)";
    return PasskeyManagerError::mappingDuring(TokenWork::registration, [&] {
        if (keyId.empty()) {
            // A key without identifier could never be told apart from another application's.
            throw PasskeyManagerError::general(function, "Empty key identifier");
        }
        const auto token = getToken(serial);

        // A public key that a registration ended before removing is found by its identifier,
        // which the registration's note names.
        auto publicTemplate = passkeyPublicKeyTemplate();
        addKeyAttributes(publicTemplate, keyId, label);
        auto privateTemplate = privateKeyTemplate();
        addKeyAttributes(privateTemplate, keyId, label);
        privateTemplate.boolAttrs[Pkcs11BoolAttribute::sign] = true;
        privateTemplate.boolAttrs[Pkcs11BoolAttribute::sensitive] = true;
        privateTemplate.boolAttrs[Pkcs11BoolAttribute::extractable] = false;

        const auto pair = token->generateKeyPair(publicTemplate, privateTemplate);
        // A failure after the generation must not leave a key that nobody received: it would
        // block a retry with the same identifier. Removal is best effort; the first error is the
        // one the caller hears.
        bool isPublicKeyRemoved = false;
        const auto removeGenerated = [&] {
            for (const auto* key : {&pair.publicKey, &pair.privateKey}) {
                if (key == &pair.publicKey && isPublicKeyRemoved) {
                    continue;
                }
                try {
                    key->deleteObject();
                } catch (const Error&) {
                }
            }
        };
        Bytes ecPoint;
        try {
            ecPoint = pair.publicKey.getValue(Pkcs11DataAttribute::ecpoint);
            pair.publicKey.deleteObject();
            isPublicKeyRemoved = true;
        } catch (...) {
            removeGenerated();
            throw;
        }
        try {
            (void)PublicPoint::fromEcPoint(ecPoint);
        } catch (const Error& error) {
            removeGenerated();
            throw PasskeyManagerError::general(function, AnyError(error));
        }
        return ecPoint;
    });
}

namespace {

constexpr const char* signFunction = "sign(with:_:)";

// Whether the token refused the handle because it names no object (or no key) now: another
// program destroyed the key since the listing found it.
bool isGoneHandle(const Pkcs11Error& error) {
    const auto* internal = error.as<Pkcs11Error::internalError>();
    return internal != nullptr && internal->rv &&
           (*internal->rv == CKR_OBJECT_HANDLE_INVALID || *internal->rv == CKR_KEY_HANDLE_INVALID);
}

} // namespace

Bytes ExtensionPasskeyManager::sign(const ListedPasskey& passkey, const Bytes& data) {
    try {
        const auto token = getToken(passkey.credentials.tokenSerial);
        Bytes signature;
        // One job: no call of this process (a logout, another listing) comes between the checks
        // and the signature.
        token->runAsOneJob([&] {
            // The listing checked the login after its last search; a login lost since hides the
            // private key from the read below, whose failure then asks the session.
            if (passkey.privateKey.session() != token->sessionHandle()) {
                // The token was opened again since the listing: its handles are not this session's.
                throw PasskeyManagerError::general(signFunction, "The token was opened again since the listing");
            }
            try {
                // The handle is the listing's: the key may have been destroyed since, and its handle
                // given to another object. Only the token can tell, so it is asked.
                if (passkey.privateKey.getValue(Pkcs11DataAttribute::id) != passkey.credentials.keyId) {
                    throw PasskeyManagerError(PasskeyManagerError::credsNotFound{});
                }
                signature = token->sign(data, passkey.privateKey);
            } catch (const Pkcs11Error& error) {
                if (error.is<Pkcs11Error::touchTimeExpired>()) {
                    throw;
                }
                // A session that lost its login sees no private key at all: that is the failure,
                // not a key gone.
                if (!token->isLoggedIn()) {
                    throw PasskeyManagerError(
                        PasskeyManagerError::loginLost{TokenWork::signing, signFunction, "signature"});
                }
                if (isGoneHandle(error)) {
                    throw PasskeyManagerError(PasskeyManagerError::credsNotFound{});
                }
                throw;
            }
        });
        return signature;
    } catch (...) {
        // A touch that timed out, a token pulled out, a refused signature: each as itself.
        throw PasskeyManagerError::during(TokenWork::signing, AnyError::fromCurrentException());
    }
}

std::shared_ptr<ExtensionPasskeyManagerProtocol> makeLiveExtensionPasskeyManager() {
    return std::make_shared<ExtensionPasskeyManager>();
}

} // namespace keyvane
