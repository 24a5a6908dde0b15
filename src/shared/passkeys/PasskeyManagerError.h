#pragma once

#include "shared/errors/DefaultableError.h"
#include "shared/errors/Error.h"
#include "shared/utils/Bytes.h"

#include <optional>
#include <set>
#include <string>
#include <type_traits>

namespace keyvane {

// The work of the passkey service that a failure of the token ended, as the user is told of it:
// each leaves the token in its own way (a listing changed nothing, a deletion refused at its
// first destroy deleted nothing, a registration takes back what it made).
enum class TokenWork { listing, deletion, registration, signing };

// The work's name in a description, as the logs read it.
inline const char* tokenWorkName(TokenWork work) {
    switch (work) {
    case TokenWork::listing:
        return "listing";
    case TokenWork::deletion:
        return "deletion";
    case TokenWork::registration:
        return "registration";
    case TokenWork::signing:
        return "signing";
    }
    return "work";
}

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
// The token's session was not logged in, or lost its login during the work (another program's
// logout on a token whose login all share, the token's own time-out): a search then finds no
// private object, so nothing it found stands. `operation` says which step saw it, for the log.
struct loginLost {
    TokenWork work = TokenWork::listing;
    std::string function;
    std::string operation;
};
// The token answered one of the work's calls with an error of its own (a refused destroy, a
// key generation or signature it would not do, a search it could not answer).
struct refused {
    TokenWork work = TokenWork::listing;
    std::optional<AnyError> error; // the library call's failure
};
} // namespace passkey_manager_error

// The only error that leaves the passkey service.
class PasskeyManagerError final
    : public ErrorEnum<PasskeyManagerError, passkey_manager_error::generalError, passkey_manager_error::tokenNotFound,
                       passkey_manager_error::credsNotFound, passkey_manager_error::touchTimeExpired,
                       passkey_manager_error::partlyDeleted, passkey_manager_error::sharedSerial,
                       passkey_manager_error::loginLost, passkey_manager_error::refused>,
      public DefaultableError<PasskeyManagerError> {
public:
    using ErrorEnum::ErrorEnum;
    using generalError = passkey_manager_error::generalError;
    using tokenNotFound = passkey_manager_error::tokenNotFound;
    using credsNotFound = passkey_manager_error::credsNotFound;
    using touchTimeExpired = passkey_manager_error::touchTimeExpired;
    using partlyDeleted = passkey_manager_error::partlyDeleted;
    using sharedSerial = passkey_manager_error::sharedSerial;
    using loginLost = passkey_manager_error::loginLost;
    using refused = passkey_manager_error::refused;

    static PasskeyManagerError makeDefaultError(const AnyError& error) {
        return general("makeDefaultError(_:)", error);
    }

    // A failure met during the work, as the user is told of it: a token pulled out as
    // tokenNotFound, a session without its login as loginLost, a call that the token answered
    // with an error of its own as refused, each of this work; anything else as from() makes it
    // (the service's own cases as they are). Defined with the token layer (PasskeyManager.cpp),
    // which knows the library's return values.
    static PasskeyManagerError during(TokenWork work, const AnyError& error);

    // Runs the work's operation and lets any failure leave as during() says.
    template <class Operation>
    static auto mappingDuring(TokenWork work, Operation&& operation) -> std::invoke_result_t<Operation&> {
        try {
            return operation();
        } catch (...) {
            throw during(work, AnyError::fromCurrentException());
        }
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
                [](const loginLost& lost) -> std::string {
                    return std::string("PasskeyManagerError.loginLost(") + tokenWorkName(lost.work) + ") in " +
                           lost.function + ": the token session was logged out during the " + lost.operation;
                },
                [](const refused& refusal) -> std::string {
                    return std::string("PasskeyManagerError.refused(") + tokenWorkName(refusal.work) +
                           "): " + (refusal.error ? refusal.error->description() : std::string("no cause"));
                },
            },
            value);
    }
};

} // namespace keyvane
