#pragma once

#include "shared/errors/DefaultableError.h"
#include "shared/errors/Error.h"
#include "shared/utils/Bytes.h"

#include <optional>
#include <set>
#include <string>

namespace keyvane {

namespace passkey_manager_error {
struct generalError {
    std::string function;
    SourceLine line = 0;
    std::optional<AnyError> error;
};
struct tokenNotFound {};
struct credsNotFound {};
struct touchTimeExpired {};
// More than one connected token has the serial: neither is listed or changed
// (Pkcs11Error::sharedSerial).
struct sharedSerial {};
// A deletion that the token refused partway: PKCS#11 destroys one object per call, so some of
// the passkeys asked for are off the token and the others are not. A passkey whose private key
// is gone counts as deleted, also when its metadata object stayed (the next listing removes it).
struct partlyDeleted {
    std::set<Bytes> deleted;
    std::set<Bytes> notDeleted;
    std::optional<AnyError> error; // what stopped the deletion
};
} // namespace passkey_manager_error

// The only error that leaves the passkey service.
class PasskeyManagerError final
    : public ErrorEnum<PasskeyManagerError, passkey_manager_error::generalError, passkey_manager_error::tokenNotFound,
                       passkey_manager_error::credsNotFound, passkey_manager_error::touchTimeExpired,
                       passkey_manager_error::partlyDeleted, passkey_manager_error::sharedSerial>,
      public DefaultableError<PasskeyManagerError> {
public:
    using ErrorEnum::ErrorEnum;
    using generalError = passkey_manager_error::generalError;
    using tokenNotFound = passkey_manager_error::tokenNotFound;
    using credsNotFound = passkey_manager_error::credsNotFound;
    using touchTimeExpired = passkey_manager_error::touchTimeExpired;
    using partlyDeleted = passkey_manager_error::partlyDeleted;
    using sharedSerial = passkey_manager_error::sharedSerial;

    static PasskeyManagerError makeDefaultError(const AnyError& error) {
        return general("makeDefaultError(_:)", error);
    }

    std::string description() const override {
        return std::visit(
            Overloaded{
                [](const generalError& general) {
                    return describeGeneralError("PasskeyManagerError", general.function, general.line, general.error);
                },
                [](const tokenNotFound&) -> std::string { return "PasskeyManagerError.tokenNotFound"; },
                [](const credsNotFound&) -> std::string { return "PasskeyManagerError.credsNotFound"; },
                [](const touchTimeExpired&) -> std::string { return "PasskeyManagerError.touchTimeExpired"; },
                [](const partlyDeleted& partly) -> std::string {
                    return "PasskeyManagerError.partlyDeleted(" + std::to_string(partly.deleted.size()) +
                           " deleted, " + std::to_string(partly.notDeleted.size()) + " not; " +
                           (partly.error ? partly.error->description() : std::string("no cause")) + ")";
                },
                [](const sharedSerial&) -> std::string { return "PasskeyManagerError.sharedSerial"; },
            },
            value);
    }
};

} // namespace keyvane
