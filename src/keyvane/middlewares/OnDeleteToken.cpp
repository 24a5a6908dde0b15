/*
 * Forgets one token on this computer on a pool task. Its cached PIN goes first, then its record
 * through the copies. The token list, the recorded passkeys and whether any PIN is still stored
 * are then read back and published.
 */
#include "keyvane/middlewares/OnDeleteToken.h"

namespace keyvane::app {

OnDeleteToken::OnDeleteToken()
    : pinCodeStorage_(Dependencies::get(keyvane::pinCodeStorage)),
      pinCodeCacheManager_(Dependencies::get(keyvane::pinCodeCacheManager)),
      tokenStorage_(Dependencies::get(keyvane::tokenStorage)),
      passkeyCopies_(passkeyCopiesFromDependencies()) {}

MaybeStream OnDeleteToken::process(const AppAction& action) {
    const auto* deletion = action.as<AppAction::deleteToken>();
    if (deletion == nullptr) {
        return std::nullopt;
    }
    return flowkeep::runTask<AppAction>([pins = pinCodeStorage_, cache = pinCodeCacheManager_, tokens = tokenStorage_,
                                         copies = passkeyCopies_, serial = deletion->serial](const AppActionSink& sink) {
        try {
            cache->deletePin(serial);
            // The record's deletion runs inside forgetToken, which hands back a failure instead of
            // throwing. Raising it here sends it to the catch below, so nothing is published after
            // a failed forget.
            if (auto failure = copies->forgetToken(serial, [&] { tokens->deleteToken(serial); })) {
                failure->raise();
            }
            // One stamp, taken before both reads, marks the token and passkey lists as read
            // together.
            const auto readAt = ReadStamp::next();
            auto tokenList = tokens->listTokens();
            auto passkeys = copies->recordedPasskeys();
            sink.yield(AppAction::updateTokenList{std::move(tokenList), readAt});
            sink.yield(AppAction::updateCredentialsList{std::move(passkeys), readAt});
            sink.yield(AppAction::setPinCacheHasPins{pins->hasPins()});
        } catch (...) {
            yieldCurrentError<AppAction>(sink);
        }
    });
}

} // namespace keyvane::app
