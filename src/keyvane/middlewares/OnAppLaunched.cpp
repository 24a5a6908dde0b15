#include "keyvane/middlewares/OnAppLaunched.h"

#include "shared/middlewares/MiddlewareSupport.h"
#include "shared/redux/OnboardingStatus.h"

namespace keyvane::app {

OnAppLaunched::OnAppLaunched()
    : refresh_(StateRefresh::fromDependencies()), userDefaultsManager_(Dependencies::get(keyvane::userDefaultsManager)) {}

MaybeStream OnAppLaunched::process(const AppAction& action) {
    if (!action.is<AppAction::appLaunched>()) {
        return std::nullopt;
    }
    return flowkeep::runTask<AppAction>([refresh = refresh_, defaults = userDefaultsManager_](const AppActionSink& sink) {
        try {
            const auto stored = defaults->value<std::int64_t>(UserDefaultsKey::onboardingStatus);
            // Only nothing stored is a first start. Preferences that cannot be read are damage
            // (logged by the store): onboarding goes on from its default step, and the PIN
            // cache stays.
            if (!stored && defaults->state(UserDefaultsKey::onboardingStatus) == PreferenceState::absent) {
                // A first start: a PIN cache left by an earlier installation must not unlock
                // anything for the new user. A keychain file that cannot be read unlocks nothing
                // either: the user is told (the file stays, to be moved away) and the start
                // goes on.
                std::optional<AnyError> damaged;
                try {
                    refresh.pinCodeCacheManager->eraseCache();
                } catch (const PinCodeCacheError& failure) {
                    if (!isPinCacheDamage(failure)) {
                        throw;
                    }
                    // The erasure took the cache's device key before it met the file: the
                    // cached PINs can be opened no more, and the file stays as it was found.
                    logPinCacheDamage(failure, "its device key is erased, the damaged file is left as it is, and the "
                                               "start goes on");
                    damaged = AnyError(failure);
                }
                sink.yield(AppAction::firstLaunch{});
                if (damaged) {
                    sink.yield(AppAction::pinCacheUnreadable{*damaged});
                }
            } else if (stored && *stored == rawValue(OnboardingStatus::completed)) {
                sink.yield(AppAction::enableExtension{false});
            } else {
                sink.yield(AppAction::firstLaunch{});
            }
            refresh.run(sink);
        } catch (...) {
            yieldCurrentError<AppAction>(sink);
        }
    });
}

} // namespace keyvane::app
