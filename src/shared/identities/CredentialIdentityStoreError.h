/*
 * Defines the one failure case of identity publishing: a general error naming the function, a
 * source line and an optional underlying error.
 */
#pragma once

#include "shared/errors/Error.h"

#include <optional>
#include <string>

namespace keyvane {

namespace credential_identity_store_error {
struct generalError {
    std::string function;
    // Zero unless the creator supplies a line.
    SourceLine line = 0;
    std::optional<AnyError> error;
};
} // namespace credential_identity_store_error

// The failure of publishing the passkey identities.
class CredentialIdentityStoreError final
    : public ErrorEnum<CredentialIdentityStoreError, credential_identity_store_error::generalError> {
public:
    using ErrorEnum::ErrorEnum;
    using generalError = credential_identity_store_error::generalError;

    std::string description() const override {
        // The variant holds only generalError, so this single branch covers every value and hands
        // the fields to the shared describeGeneralError formatter.
        return std::visit(Overloaded{
                              [](const generalError& general) {
                                  return describeGeneralError("CredentialIdentityStoreError", general.function, general.line, general.error);
                              },
                          },
                          value);
    }
};

} // namespace keyvane
