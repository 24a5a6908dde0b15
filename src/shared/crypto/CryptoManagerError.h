#pragma once

#include "shared/errors/Error.h"

#include <optional>
#include <string>

namespace keyvane {

namespace crypto_manager_error {
struct generalError {
    std::string function;
    SourceLine line = 0;
    std::optional<AnyError> error;
};
} // namespace crypto_manager_error

// The only error of the crypto manager: the failing step's operation name, its line and the
// cause (a text, or the library's own error).
class CryptoManagerError final : public ErrorEnum<CryptoManagerError, crypto_manager_error::generalError> {
public:
    using ErrorEnum::ErrorEnum;
    using generalError = crypto_manager_error::generalError;

    std::string description() const override {
        return std::visit(Overloaded{
                              [](const generalError& general) {
                                  return describeGeneralError("CryptoManagerError", general.function, general.line, general.error);
                              },
                          },
                          value);
    }
};

// The operation that a sealed content key failing to open is named after (the box too short,
// or not authentic under the key-encryption key), also where encrypt and decrypt open it on
// their way: the content key does not open with this device key.
inline constexpr const char* decryptCEKOperation = "decryptCEK(encryptedCEK:kek:)";

inline bool isUnopenedContentKey(const CryptoManagerError& error) {
    const auto* general = error.as<CryptoManagerError::generalError>();
    return general != nullptr && general->function == decryptCEKOperation;
}

} // namespace keyvane
