/*
 * Gathers the six failure cases of the AutoFill side, each an empty tag struct, into
 * ExtensionError through ErrorEnum, which holds one of them in `value`. Since no case carries
 * data, equality, the description and the std::hash specialisation all go only by which case is
 * held, so the error can be compared, printed and used as a key of unordered containers.
 */
#pragma once

#include "shared/errors/Error.h"

#include <cstddef>
#include <functional>
#include <string>

namespace keyvane {

namespace extension_error {
struct credsNotFound {
    bool operator==(const credsNotFound&) const = default;
};
struct connectionLost {
    bool operator==(const connectionLost&) const = default;
};
struct bioNotAvailable {
    bool operator==(const bioNotAvailable&) const = default;
};
struct pinNotCached {
    bool operator==(const pinNotCached&) const = default;
};
struct credsAlreadyExists {
    bool operator==(const credsAlreadyExists&) const = default;
};
struct userDeniedExtensionRequest {
    bool operator==(const userDeniedExtensionRequest&) const = default;
};
} // namespace extension_error

// The failures of the AutoFill side. The main program raises only userDeniedExtensionRequest;
// the extension raises the others. Each maps to the alert of the same name.
class ExtensionError final
    : public ErrorEnum<ExtensionError, extension_error::credsNotFound, extension_error::connectionLost,
                       extension_error::bioNotAvailable, extension_error::pinNotCached,
                       extension_error::credsAlreadyExists, extension_error::userDeniedExtensionRequest> {
public:
    using ErrorEnum::ErrorEnum;
    using credsNotFound = extension_error::credsNotFound;
    using connectionLost = extension_error::connectionLost;
    using bioNotAvailable = extension_error::bioNotAvailable;
    using pinNotCached = extension_error::pinNotCached;
    using credsAlreadyExists = extension_error::credsAlreadyExists;
    using userDeniedExtensionRequest = extension_error::userDeniedExtensionRequest;

    // Two errors are equal exactly when they hold the same case, because every case compares equal
    // to any other of its own type.
    bool operator==(const ExtensionError& other) const { return value == other.value; }

    // Example: an error holding pinNotCached describes itself as "ExtensionError.pinNotCached".
    std::string description() const override {
        return std::string("ExtensionError.") +
               std::visit(Overloaded{
                              [](const credsNotFound&) { return "credsNotFound"; },
                              [](const connectionLost&) { return "connectionLost"; },
                              [](const bioNotAvailable&) { return "bioNotAvailable"; },
                              [](const pinNotCached&) { return "pinNotCached"; },
                              [](const credsAlreadyExists&) { return "credsAlreadyExists"; },
                              [](const userDeniedExtensionRequest&) { return "userDeniedExtensionRequest"; },
                          },
                          value);
    }
};

} // namespace keyvane

// Hashes by the held case's position in the case list (credsNotFound 0 up to
// userDeniedExtensionRequest 5), which agrees with operator== because equal errors always hold the
// same case.
template <>
struct std::hash<keyvane::ExtensionError> {
    std::size_t operator()(const keyvane::ExtensionError& error) const noexcept { return error.value.index(); }
};
