/*
 * Defines the passkey record store's error as a variant with one case, generalError, which holds
 * the failing function's name, its source line and an optional underlying error. description
 * passes these to describeGeneralError, and makeDefaultError wraps any other error in that same
 * case.
 */
#pragma once

#include "shared/errors/DefaultableError.h"
#include "shared/errors/Error.h"

#include <optional>
#include <string>

namespace keyvane {

namespace credentials_storage_error {
// line stays 0 unless it is set, and error stays empty when no underlying error is given.
struct generalError {
    std::string function;
    SourceLine line = 0;
    std::optional<AnyError> error;
};
} // namespace credentials_storage_error

// The only error that leaves the passkey record store.
class CredentialsStorageError final
    : public ErrorEnum<CredentialsStorageError, credentials_storage_error::generalError>,
      public DefaultableError<CredentialsStorageError> {
public:
    using ErrorEnum::ErrorEnum;
    using generalError = credentials_storage_error::generalError;

    static CredentialsStorageError makeDefaultError(const AnyError& error) {
        return general("makeDefaultError(_:)", error);
    }

    std::string description() const override {
        return std::visit(Overloaded{
                              [](const generalError& general) {
                                  return describeGeneralError("CredentialsStorageError", general.function, general.line, general.error);
                              },
                          },
                          value);
    }
};

} // namespace keyvane
