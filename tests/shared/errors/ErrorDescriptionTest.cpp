#include "shared/biometrics/LaContextError.h"
#include "shared/crypto/CryptoManagerError.h"
#include "shared/crypto/DeviceKeyError.h"
#include "shared/identities/CredentialIdentityStoreError.h"
#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/passkeys/PasskeyMetadataError.h"
#include "shared/pin_cache/AuthResult.h"
#include "shared/pin_cache/PinCodeCacheError.h"
#include "shared/pkcs11/Pkcs11Error.h"
#include "shared/pkcs11/TokenLoginManagerError.h"
#include "shared/redux/ExtensionError.h"
#include "shared/storage/CredentialsStorageError.h"
#include "shared/storage/PinCodeStorageError.h"
#include "shared/storage/TokenStorageError.h"
#include "shared/utils/Version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyvane {
namespace {

// The log names the case that happened: every case of every error type is described by its own
// name, never by a neighbour's (which is what a description that falls through to a default
// case would give a case it does not know).
TEST(ErrorDescriptionTest, EveryCaseIsDescribedByItsOwnName) {
    // Only the start of the description is compared. Anything after the expected prefix, such as
    // the text given to keyLost or tpmUnavailable, may differ without failing the case.
    struct Case {
        AnyError error;
        std::string begins;
    };
    // The cases are independent and their order does not matter. A case added to any error type is
    // checked only once a row for it appears here.
    const std::vector<Case> cases = {
        {AuthResult(AuthResult::invalidMasterPassword{3}), "AuthResult.invalidMasterPassword(3 left)"},
        {AuthResult(AuthResult::success{}), "AuthResult.success"},
        {AuthResult(AuthResult::masterPasswordBlocked{}), "AuthResult.masterPasswordBlocked"},
        {Pkcs11Error(Pkcs11Error::incorrectPin{2}), "Pkcs11Error.incorrectPin(2 left)"},
        {Pkcs11Error(Pkcs11Error::internalError{"C_Login", 7, "refused", 0x30}),
         "Pkcs11Error.internalError in C_Login (line 7): refused, rv 0x00000030"},
        {Pkcs11Error(Pkcs11Error::pinLocked{}), "Pkcs11Error.pinLocked"},
        {Pkcs11Error(Pkcs11Error::touchTimeExpired{}), "Pkcs11Error.touchTimeExpired"},
        {TokenLoginManagerError(TokenLoginManagerError::generalError{"login", 3, {}}),
         "TokenLoginManagerError.generalError in login (line 3)"},
        {TokenLoginManagerError(TokenLoginManagerError::incorrectPin{std::nullopt}),
         "TokenLoginManagerError.incorrectPin"},
        {TokenLoginManagerError(TokenLoginManagerError::tokenNotFound{}), "TokenLoginManagerError.tokenNotFound"},
        {TokenLoginManagerError(TokenLoginManagerError::pinLocked{}), "TokenLoginManagerError.pinLocked"},
        {PasskeyManagerError(PasskeyManagerError::generalError{"sign", 4, {}}),
         "PasskeyManagerError.generalError in sign (line 4)"},
        {PasskeyManagerError(PasskeyManagerError::tokenNotFound{}), "PasskeyManagerError.tokenNotFound"},
        {PasskeyManagerError(PasskeyManagerError::credsNotFound{}), "PasskeyManagerError.credsNotFound"},
        {PasskeyManagerError(PasskeyManagerError::touchTimeExpired{}), "PasskeyManagerError.touchTimeExpired"},
        {PasskeyMetadataError(PasskeyMetadataError::generalError{"toData", 5}),
         "PasskeyMetadataError.generalError in toData (line 5)"},
        {PasskeyMetadataError(PasskeyMetadataError::wrongVersion{}), "PasskeyMetadataError.wrongVersion"},
        {LaContextError(LaContextError::generalError{"evaluate", 6, {}}),
         "LaContextError.generalError in evaluate (line 6)"},
        {LaContextError(LaContextError::bioNotAvailable{}), "LaContextError.bioNotAvailable"},
        {LaContextError(LaContextError::userRejectedBiometry{}), "LaContextError.userRejectedBiometry"},
        {LaContextError(LaContextError::bioNotEnrolled{}), "LaContextError.bioNotEnrolled"},
        {DeviceKeyError(DeviceKeyError::tpmUnavailable{"no TCTI"}), "DeviceKeyError.tpmUnavailable"},
        {DeviceKeyError(DeviceKeyError::keyLost{"cleared"}), "DeviceKeyError.keyLost"},
        {DeviceKeyError(DeviceKeyError::tpmFailure{"Esys_Load", 0x101, "refused"}),
         "DeviceKeyError.tpmFailure in Esys_Load: refused"},
        {TokenStorageError(TokenStorageError::generalError{"listTokens", 8, {}}),
         "TokenStorageError.generalError in listTokens (line 8)"},
        {TokenStorageError(TokenStorageError::tokenNotFound{}), "TokenStorageError.tokenNotFound"},
        {TokenStorageError(TokenStorageError::multipleTokensWithSameSerial{}),
         "TokenStorageError.multipleTokensWithSameSerial"},
        {CredentialsStorageError::general("fetch"), "CredentialsStorageError.generalError in fetch"},
        {PinCodeStorageError::general("savePin"), "PinCodeStorageError.generalError in savePin"},
        {PinCodeCacheError::general("getPin"), "PinCodeCacheError.generalError in getPin"},
        {CryptoManagerError::general("seal"), "CryptoManagerError.generalError in seal"},
        {CredentialIdentityStoreError::general("update"), "CredentialIdentityStoreError.generalError in update"},
        {ExtensionError(ExtensionError::credsNotFound{}), "ExtensionError.credsNotFound"},
        {ExtensionError(ExtensionError::connectionLost{}), "ExtensionError.connectionLost"},
        {ExtensionError(ExtensionError::bioNotAvailable{}), "ExtensionError.bioNotAvailable"},
        {ExtensionError(ExtensionError::pinNotCached{}), "ExtensionError.pinNotCached"},
        {ExtensionError(ExtensionError::credsAlreadyExists{}), "ExtensionError.credsAlreadyExists"},
        {ExtensionError(ExtensionError::userDeniedExtensionRequest{}), "ExtensionError.userDeniedExtensionRequest"},
        {DecodingError(DecodingError::dataCorrupted{"Invalid version format"}), "Invalid version format"},
    };
    for (const auto& c : cases) {
        // substr(0, size) takes the prefix that is compared. For example, "AuthResult.success" has
        // 18 characters, so only the first 18 are checked. A description shorter than the prefix
        // comes back whole from substr and then fails the comparison. The full description is
        // streamed so that a failure shows what was actually produced.
        EXPECT_EQ(c.error.description().substr(0, c.begins.size()), c.begins) << c.error.description();
    }
}

} // namespace
} // namespace keyvane
