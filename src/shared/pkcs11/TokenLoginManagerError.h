/*
 * The error that the token login service raises, as one of five cases held in value: a general
 * failure with its function, line and any wrapped error, a wrong PIN with the attempts the token
 * has left, a token not found, a locked PIN, or a serial shared by several tokens. description
 * names each case for logs, and makeDefaultError turns any other error into the general case.
 */
#pragma once

#include "shared/errors/DefaultableError.h"
#include "shared/errors/Error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace keyvane {

namespace token_login_manager_error {
struct generalError {
    std::string function;
    SourceLine line = 0;
    std::optional<AnyError> error;
};
struct incorrectPin {
    std::optional<std::uint64_t> attemptsLeft; // absent when the token does not tell
};
struct tokenNotFound {};
struct pinLocked {};
// More than one connected token has the serial: neither is logged in to (Pkcs11Error::sharedSerial).
struct sharedSerial {};
} // namespace token_login_manager_error

// The only error that leaves the token login service.
class TokenLoginManagerError final
    : public ErrorEnum<TokenLoginManagerError, token_login_manager_error::generalError,
                       token_login_manager_error::incorrectPin, token_login_manager_error::tokenNotFound,
                       token_login_manager_error::pinLocked, token_login_manager_error::sharedSerial>,
      public DefaultableError<TokenLoginManagerError> {
public:
    using ErrorEnum::ErrorEnum;
    using generalError = token_login_manager_error::generalError;
    using incorrectPin = token_login_manager_error::incorrectPin;
    using tokenNotFound = token_login_manager_error::tokenNotFound;
    using pinLocked = token_login_manager_error::pinLocked;
    using sharedSerial = token_login_manager_error::sharedSerial;

    // Any error is wrapped under the function name "makeDefaultError(_:)".
    static TokenLoginManagerError makeDefaultError(const AnyError& error) {
        return general("makeDefaultError(_:)", error);
    }

    std::string description() const override {
        // Every case needs its lambda here: a case added without one does not compile under
        // std::visit.
        return std::visit(
            Overloaded{
                [](const generalError& general) {
                    return describeGeneralError("TokenLoginManagerError", general.function, general.line,
                                                general.error);
                },
                [](const incorrectPin& wrong) -> std::string {
                    // With 3 attempts left this gives "TokenLoginManagerError.incorrectPin(3
                    // left)"; with none reported, there are no parentheses.
                    return wrong.attemptsLeft ? "TokenLoginManagerError.incorrectPin(" +
                                                    std::to_string(*wrong.attemptsLeft) + " left)"
                                              : "TokenLoginManagerError.incorrectPin";
                },
                [](const tokenNotFound&) -> std::string { return "TokenLoginManagerError.tokenNotFound"; },
                [](const pinLocked&) -> std::string { return "TokenLoginManagerError.pinLocked"; },
                [](const sharedSerial&) -> std::string { return "TokenLoginManagerError.sharedSerial"; },
            },
            value);
    }
};

} // namespace keyvane
