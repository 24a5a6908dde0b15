/*
 * Checks a validateMasterPassword action's password against the PIN code cache in a background
 * task and yields the login outcome as actions. The password goes to the cache through useOnce,
 * and the auth result picks the actions to yield. A PinCodeCacheError becomes a field error, and
 * any other exception takes the general error path.
 */
#pragma once

#include "shared/biometrics/MasterPassAuthError.h"
#include "shared/login/LoginViewState.h"
#include "shared/pin_cache/PinCodeCacheError.h"
#include "shared/pin_cache/PinCodeCacheManagerProtocol.h"
#include "shared/redux/MasterPasswordState.h"
#include "shared/middlewares/MiddlewareSupport.h"

#include <memory>

namespace keyvane {

// Unlocks the login window with the master password. A wrong password becomes the error under
// the field with the attempts left; only a blocked password (the cache was just erased) is an
// alert.
template <class Action>
class OnValidateMasterPassword final : public flowkeep::Middleware<Action> {
public:
    OnValidateMasterPassword() : pinCodeCacheManager_(Dependencies::get(keyvane::pinCodeCacheManager)) {}

    std::optional<flowkeep::ActionStream<Action>> process(const Action& action) override {
        const auto* validate = action.template as<typename Action::validateMasterPassword>();
        if (validate == nullptr) {
            return std::nullopt;
        }
        return flowkeep::runTask<Action>(
            [cache = pinCodeCacheManager_, password = validate->password](const flowkeep::ActionSink<Action>& sink) mutable {
                try {
                    const AuthResult result =
                        useOnce(password, [&](const std::string& text) { return cache->auth(text); });
                    if (result.is<AuthResult::success>()) {
                        sink.yield(typename Action::setPassAuth{LoginAuthStatus::passedByMasterPassword});
                    } else if (const auto* invalid = result.as<AuthResult::invalidMasterPassword>()) {
                        sink.yield(typename Action::setMasterPassAuthError{
                            MasterPassAuthError::invalidPass{invalid->remainingAttemptsCount}});
                    } else {
                        // Any result other than success or an invalid password counts as blocked:
                        // the state is disabled before the result itself is reported as the error.
                        sink.yield(typename Action::updateMasterPasswordState{MasterPasswordState::disabled});
                        sink.yield(typename Action::handleError{AnyError(result)});
                    }
                } catch (const PinCodeCacheError& error) {
                    sink.yield(typename Action::setMasterPassAuthError{masterPasswordCheckFailed(error)});
                } catch (...) {
                    yieldCurrentError<Action>(sink);
                }
            });
    }

private:
    std::shared_ptr<PinCodeCacheManagerProtocol> pinCodeCacheManager_;
};

} // namespace keyvane
