/*
 * Defines the token record store's error as a variant with three cases. generalError holds the
 * function, its source line and an optional underlying error. tokenNotFound and
 * multipleTokensWithSameSerial have no fields and are the cases getToken names when a serial
 * matches no record or more than one. description passes the first case to describeGeneralError
 * and gives the other two as fixed names; makeDefaultError turns any error into generalError.
 */
#pragma once

#include "shared/errors/DefaultableError.h"
#include "shared/errors/Error.h"

#include <optional>
#include <string>

namespace keyvane {

namespace token_storage_error {
struct generalError {
    std::string function;
    SourceLine line = 0;
    std::optional<AnyError> error;
};
// Neither case carries the serial that was asked for, so a caller that needs it must keep it.
struct tokenNotFound {};
struct multipleTokensWithSameSerial {};
} // namespace token_storage_error

// The only error that leaves the token record store.
class TokenStorageError final
    : public ErrorEnum<TokenStorageError, token_storage_error::generalError, token_storage_error::tokenNotFound,
                       token_storage_error::multipleTokensWithSameSerial>,
      public DefaultableError<TokenStorageError> {
public:
    using ErrorEnum::ErrorEnum;
    using generalError = token_storage_error::generalError;
    using tokenNotFound = token_storage_error::tokenNotFound;
    using multipleTokensWithSameSerial = token_storage_error::multipleTokensWithSameSerial;

    static TokenStorageError makeDefaultError(const AnyError& error) {
        return general("makeDefaultError(_:)", error);
    }

    std::string description() const override {
        return std::visit(
            Overloaded{
                [](const generalError& general) {
                    return describeGeneralError("TokenStorageError", general.function, general.line, general.error);
                },
                [](const tokenNotFound&) -> std::string { return "TokenStorageError.tokenNotFound"; },
                [](const multipleTokensWithSameSerial&) -> std::string {
                    return "TokenStorageError.multipleTokensWithSameSerial";
                },
            },
            value);
    }
};

} // namespace keyvane
