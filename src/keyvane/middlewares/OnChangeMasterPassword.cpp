/*
 * Changes the PIN cache's master password on a pool task when a changeMasterPassword action
 * arrives; any other action gets no stream.
 */
#include "keyvane/middlewares/OnChangeMasterPassword.h"

namespace keyvane::app {

OnChangeMasterPassword::OnChangeMasterPassword() : pinCodeCacheManager_(Dependencies::get(keyvane::pinCodeCacheManager)) {}

MaybeStream OnChangeMasterPassword::process(const AppAction& action) {
    const auto* change = action.as<AppAction::changeMasterPassword>();
    if (change == nullptr) {
        return std::nullopt;
    }
    return flowkeep::runTask<AppAction>([cache = pinCodeCacheManager_, password = change->password](const AppActionSink& sink) mutable {
        try {
            // The password reaches the cache only through useOnce. Success yields no action; any
            // failure becomes an error action.
            useOnce(password, [&](const std::string& text) { cache->changePassword(text); });
        } catch (...) {
            yieldCurrentError<AppAction>(sink);
        }
    });
}

} // namespace keyvane::app
