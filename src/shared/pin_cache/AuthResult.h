/*
 * Declares the three outcomes of a master-password check as one variant: a wrong password carrying
 * the attempts left, success, and a blocked password. Equality compares the held case and its
 * fields, and description renders each case as text for logs.
 */
#pragma once

#include "shared/errors/Error.h"

#include <string>

namespace keyvane {

namespace auth_result {
struct invalidMasterPassword {
    // The PIN cache fills this as its limit minus the guesses counted so far: with a limit of 5, a
    // third wrong guess carries 2, while the guess that reaches the limit answers
    // masterPasswordBlocked instead.
    int remainingAttemptsCount = 0;
    bool operator==(const invalidMasterPassword&) const = default;
};
struct success {
    bool operator==(const success&) const = default;
};
struct masterPasswordBlocked {
    bool operator==(const masterPasswordBlocked&) const = default;
};
} // namespace auth_result

// The answer of a master-password check. Also an error value: a blocked master password is
// reported through handleError.
class AuthResult final : public ErrorEnum<AuthResult, auth_result::invalidMasterPassword, auth_result::success,
                                          auth_result::masterPasswordBlocked> {
public:
    using ErrorEnum::ErrorEnum;
    using invalidMasterPassword = auth_result::invalidMasterPassword;
    using success = auth_result::success;
    using masterPasswordBlocked = auth_result::masterPasswordBlocked;

    bool operator==(const AuthResult& other) const { return value == other.value; }

    std::string description() const override {
        return std::visit(Overloaded{
                              [](const invalidMasterPassword& invalid) -> std::string {
                                  // Gives, for example, "AuthResult.invalidMasterPassword(2
                                  // left)".
                                  return "AuthResult.invalidMasterPassword(" +
                                         std::to_string(invalid.remainingAttemptsCount) + " left)";
                              },
                              [](const success&) -> std::string { return "AuthResult.success"; },
                              [](const masterPasswordBlocked&) -> std::string {
                                  return "AuthResult.masterPasswordBlocked";
                              },
                          },
                          value);
    }
};

} // namespace keyvane
