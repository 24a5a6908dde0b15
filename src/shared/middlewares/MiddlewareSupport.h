#pragma once

#include "flowkeep/Middleware.h"
#include "shared/biometrics/MasterPassAuthError.h"
#include "shared/errors/Error.h"
#include "shared/keychain/KeychainDamagedError.h"
#include "shared/pin_cache/PinCodeCacheError.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/login/LoginAction.h"
#include "shared/redux/AppAlert.h"


namespace keyvane {

// Yields handleError with the exception in flight, as the failure of `failed` (a middleware
// that carries out a verified login's follow-up says so). Called from a catch block.
template <class Action>
void yieldCurrentError(const flowkeep::ActionSink<Action>& sink, FailedWork failed = FailedWork::other) {
    sink.yield(typename Action::handleError{AnyError::fromCurrentException(), failed});
}

// What a master-password field shows when the check itself failed (the PIN cache could not be
// read, not a wrong password): a sentence in the user's language, short enough for the
// field's two lines. What went wrong (files, library codes, the failing operation) goes to the
// log, never to the screen; an error's description never holds a secret.
inline MasterPassAuthError masterPasswordCheckFailed(const Error& error) {
    qCWarning(userErrorLog).noquote() << "The master password could not be checked:" << QString::fromStdString(error.description());
    return MasterPassAuthError::text{LocalizedStrings::text("EnterGrandPass_OperationFailed_Error").toStdString()};
}

// Whether the PIN cache failed only because its keychain file is damaged, whatever the damage
// (a text that does not parse, a damaged item, a sealed key that does not open, something else
// standing in its place): the saved PINs are lost to it, and nothing else that needs the cache
// can use it, but whatever can go on without the cache (a login by a typed PIN, the lists) goes
// on.
inline bool isPinCacheDamage(const PinCodeCacheError& failure) {
    const auto* general = failure.as<PinCodeCacheError::generalError>();
    return general != nullptr && general->error && general->error->is<KeychainDamagedError>();
}

// Logs that the PIN cache cannot be read and what goes on without it.
inline void logPinCacheDamage(const PinCodeCacheError& failure, const char* without) {
    qCWarning(userErrorLog).noquote() << "The PIN cache cannot be read;" << without << "without it:"
                                      << QString::fromStdString(failure.description());
}

} // namespace keyvane
