#pragma once

#include "shared/errors/Error.h"

#include <cstddef>
#include <optional>
#include <string>

namespace keyvane {

namespace stale_copies_error {
// The passkeys are off their token; what could not follow is the failure of each copy, if any.
struct passkeysDeleted {
    std::size_t count = 0;
    std::optional<AnyError> records;    // the passkey records (records.sqlite)
    std::optional<AnyError> identities; // the identities offered for sign-in
};
// A registration failed and took its new passkey off the token again, but a copy that named
// the passkey could not be corrected.
struct registrationTakenBack {
    AnyError failure; // what stopped the registration
    std::optional<AnyError> records;
    std::optional<AnyError> identities;
};
} // namespace stale_copies_error

// The token changed, and a copy of its passkeys on this computer could not follow: the records
// or the identities offered for sign-in still name a passkey that the token no longer holds,
// until the next listing of the token rewrites them. Not a failure of the change itself, which
// is done: the alert says so, then what could not be updated and why.
class StaleCopiesError final
    : public ErrorEnum<StaleCopiesError, stale_copies_error::passkeysDeleted, stale_copies_error::registrationTakenBack> {
public:
    using ErrorEnum::ErrorEnum;
    using passkeysDeleted = stale_copies_error::passkeysDeleted;
    using registrationTakenBack = stale_copies_error::registrationTakenBack;

    // The failure of the records, and of the identities, whichever case.
    const std::optional<AnyError>& records() const {
        return std::visit([](const auto& change) -> const std::optional<AnyError>& { return change.records; }, value);
    }
    const std::optional<AnyError>& identities() const {
        return std::visit([](const auto& change) -> const std::optional<AnyError>& { return change.identities; },
                          value);
    }

    std::string description() const override {
        const std::string copies = "records: " + (records() ? records()->description() : std::string("updated")) +
                                   "; identities: " +
                                   (identities() ? identities()->description() : std::string("updated"));
        return std::visit(Overloaded{
                              [&](const passkeysDeleted& deleted) {
                                  return "StaleCopiesError.passkeysDeleted(" + std::to_string(deleted.count) +
                                         " off the token; " + copies + ")";
                              },
                              [&](const registrationTakenBack& undone) {
                                  return "StaleCopiesError.registrationTakenBack(failure: " +
                                         undone.failure.description() + "; " + copies + ")";
                              },
                          },
                          value);
    }
};

} // namespace keyvane
