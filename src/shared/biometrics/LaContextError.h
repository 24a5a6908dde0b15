/*
 * Names the ways the biometric check can fail as cases of an ErrorEnum and gives each a
 * description for logs. generalError carries the function and source line where it arose, and
 * optionally the error beneath it. The other three cases carry nothing. description() visits
 * whichever case is held.
 */
#pragma once

#include "shared/errors/Error.h"

#include <optional>
#include <string>

namespace keyvane {

namespace la_context_error {
// line is 0 and error is empty unless the raiser fills them.
struct generalError {
    std::string function;
    SourceLine line = 0;
    std::optional<AnyError> error;
};
struct bioNotAvailable {};
struct userRejectedBiometry {};
struct bioNotEnrolled {};
} // namespace la_context_error

// The error of the biometric check.
class LaContextError final
    : public ErrorEnum<LaContextError, la_context_error::generalError, la_context_error::bioNotAvailable,
                       la_context_error::userRejectedBiometry, la_context_error::bioNotEnrolled> {
public:
    using ErrorEnum::ErrorEnum;
    using generalError = la_context_error::generalError;
    using bioNotAvailable = la_context_error::bioNotAvailable;
    using userRejectedBiometry = la_context_error::userRejectedBiometry;
    using bioNotEnrolled = la_context_error::bioNotEnrolled;

    // std::visit needs a lambda for every case and one return type for all of them; the explicit
    // std::string keeps the literals from deducing const char*.
    std::string description() const override {
        return std::visit(
            Overloaded{
                [](const generalError& general) {
                    return describeGeneralError("LaContextError", general.function, general.line, general.error);
                },
                [](const bioNotAvailable&) -> std::string { return "LaContextError.bioNotAvailable"; },
                [](const userRejectedBiometry&) -> std::string { return "LaContextError.userRejectedBiometry"; },
                [](const bioNotEnrolled&) -> std::string { return "LaContextError.bioNotEnrolled"; },
            },
            value);
    }
};

} // namespace keyvane
