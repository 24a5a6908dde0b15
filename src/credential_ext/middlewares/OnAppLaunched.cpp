/*
 * Answers appLaunched with one task that yields, in order, whether PINs are stored, the
 * master-password state, a damaged PIN cache if one is found and, only when built with
 * updateLists, the token and passkey lists; any other failure ends the task with an error action.
 */
#include "credential_ext/middlewares/OnAppLaunched.h"

namespace keyvane::ext {

OnAppLaunched::OnAppLaunched(bool updateLists)
    : tokenStorage_(Dependencies::get(keyvane::tokenStorage)),
      passkeyCopies_(passkeyCopiesFromDependencies()),
      laContextWrapper_(Dependencies::get(keyvane::laContextWrapper)),
      pinCodeCacheManager_(Dependencies::get(keyvane::pinCodeCacheManager)),
      pinCodeStorage_(Dependencies::get(keyvane::pinCodeStorage)), updateLists_(updateLists) {}

MaybeStream OnAppLaunched::process(const AppAction& action) {
    if (!action.is<AppAction::appLaunched>()) {
        return std::nullopt;
    }
    // The task captures copies of the shared pointers, so every dependency stays alive while the
    // task runs, even past this middleware.
    return flowkeep::runTask<AppAction>([tokens = tokenStorage_, copies = passkeyCopies_,
                                         biometrics = laContextWrapper_, cache = pinCodeCacheManager_,
                                         pins = pinCodeStorage_, updateLists = updateLists_](const ExtActionSink& sink) {
        try {
            sink.yield(AppAction::setPinCacheHasPins{pins->hasPins()});
            // A cache whose file is damaged unlocks nothing: the master password cannot be used,
            // and the request goes on with the PIN.
            auto state = MasterPasswordState::disabled;
            std::optional<AnyError> cacheUnreadable;
            try {
                // An unanswered biometrics check counts as off: with a master password set and
                // isBioEnabled empty, the state is enabled, not enabledWithBio.
                if (cache->isMasterPasswordSet()) {
                    state = biometrics->isBioEnabled().value_or(false) ? MasterPasswordState::enabledWithBio
                                                                       : MasterPasswordState::enabled;
                }
            } catch (const PinCodeCacheError& failure) {
                // Other cache errors go to the outer catch, so no master-password state is yielded
                // at all.
                if (!isPinCacheDamage(failure)) {
                    throw;
                }
                logPinCacheDamage(failure, "the master password cannot be used, and the request goes on");
                cacheUnreadable = AnyError(failure);
            }
            sink.yield(AppAction::updateMasterPasswordState{state});
            if (cacheUnreadable) {
                sink.yield(AppAction::pinCacheUnreadable{*cacheUnreadable});
            }
            if (!updateLists) {
                return;
            }
            // Both lists or neither: the choice must never show passkeys without their tokens.
            const auto readAt = ReadStamp::next();
            // Both reads come before either yield: if one throws, neither list is sent.
            auto tokenList = tokens->listTokens();
            auto passkeys = copies->recordedPasskeys();
            sink.yield(AppAction::updateTokenList{std::move(tokenList), readAt});
            sink.yield(AppAction::updateCredentialsList{std::move(passkeys), readAt});
        } catch (...) {
            yieldCurrentError<AppAction>(sink);
        }
    });
}

} // namespace keyvane::ext
