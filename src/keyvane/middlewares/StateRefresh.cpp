#include "keyvane/middlewares/StateRefresh.h"

#include "shared/middlewares/MiddlewareSupport.h"

namespace keyvane::app {

StateRefresh StateRefresh::fromDependencies() {
    return StateRefresh{Dependencies::get(keyvane::tokenStorage), passkeyCopiesFromDependencies(),
                        Dependencies::get(keyvane::laContextWrapper), Dependencies::get(keyvane::pinCodeCacheManager),
                        Dependencies::get(keyvane::pinCodeStorage)};
}

MasterPasswordState currentMasterPasswordState(PinCodeCacheManagerProtocol& cache, LAContextWrapperProtocol& biometrics) {
    if (!cache.isMasterPasswordSet()) {
        return MasterPasswordState::disabled;
    }
    return biometrics.isBioEnabled().value_or(false) ? MasterPasswordState::enabledWithBio : MasterPasswordState::enabled;
}

void StateRefresh::run(const AppActionSink& sink) const {
    // The cache first: reading it finishes an erasure that a failure interrupted, which the
    // PIN count then reflects. A cache whose file is damaged unlocks nothing, so the master
    // password cannot be used; the lists are loaded all the same, and the damage is told after
    // them.
    std::optional<AnyError> cacheUnreadable;
    MasterPasswordState masterPassword = MasterPasswordState::disabled;
    std::optional<DeviceKeyBackend> protection;
    try {
        masterPassword = currentMasterPasswordState(*pinCodeCacheManager, *laContextWrapper);
        if (masterPassword != MasterPasswordState::disabled) {
            protection = pinCodeCacheManager->protection();
        }
    } catch (const PinCodeCacheError& failure) {
        if (!isPinCacheDamage(failure)) {
            throw;
        }
        logPinCacheDamage(failure, "the master password cannot be used, and the lists are loaded");
        cacheUnreadable = AnyError(failure);
        masterPassword = MasterPasswordState::disabled;
        protection.reset();
    }
    sink.yield(AppAction::setPinCacheHasPins{pinCodeStorage->hasPins()});
    sink.yield(AppAction::updateMasterPasswordState{masterPassword, protection});
    sink.yield(AppAction::updateBiometryType{laContextWrapper->biometryType()});
    const auto readAt = ReadStamp::next();
    auto tokens = tokenStorage->listTokens();
    auto credentials = passkeyCopies->recordedPasskeys();
    sink.yield(AppAction::updateTokenList{std::move(tokens), readAt});
    sink.yield(AppAction::updateCredentialsList{std::move(credentials), readAt});
    if (cacheUnreadable) {
        sink.yield(AppAction::pinCacheUnreadable{*cacheUnreadable});
    }
}

} // namespace keyvane::app
