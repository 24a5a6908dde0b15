/*
 * Checks the master password on a pool task before its settings open. A match hides the input and
 * finishes entering. A wrong password shows how many attempts are left. Any other answer turns the
 * master password off and is reported as an alert.
 */
#include "keyvane/middlewares/OnEnterMasterPasswordSettings.h"

#include "shared/pin_cache/PinCodeCacheError.h"

namespace keyvane::app {

OnEnterMasterPasswordSettings::OnEnterMasterPasswordSettings()
    : pinCodeCacheManager_(Dependencies::get(keyvane::pinCodeCacheManager)) {}

MaybeStream OnEnterMasterPasswordSettings::process(const AppAction& action) {
    const auto* enter = action.as<AppAction::enterMasterPasswordSettings>();
    if (enter == nullptr) {
        return std::nullopt;
    }
    return flowkeep::runTask<AppAction>([cache = pinCodeCacheManager_, password = enter->password](const AppActionSink& sink) mutable {
        try {
            const AuthResult result = useOnce(password, [&](const std::string& text) { return cache->auth(text); });
            if (result.is<AuthResult::success>()) {
                sink.yield(AppAction::hideMasterPasswordInput{});
                sink.yield(AppAction::finishEnterMasterPasswordSettings{});
            } else if (const auto* invalid = result.as<AuthResult::invalidMasterPassword>()) {
                // The remaining count comes from the cache's own answer, so the input can tell the
                // user how many tries are left.
                sink.yield(AppAction::updateMasterPasswordError{MasterPassAuthError::invalidPass{invalid->remainingAttemptsCount}});
            } else {
                sink.yield(AppAction::updateMasterPasswordState{MasterPasswordState::disabled});
                sink.yield(AppAction::hideMasterPasswordInput{});
                sink.yield(AppAction::handleError{AnyError(result)});
            }
        } catch (const PinCodeCacheError& error) {
            // A cache failure is shown on the password input, through masterPasswordCheckFailed,
            // rather than as an alert. Every other exception becomes an error action.
            sink.yield(AppAction::updateMasterPasswordError{masterPasswordCheckFailed(error)});
        } catch (...) {
            yieldCurrentError<AppAction>(sink);
        }
    });
}

} // namespace keyvane::app
