#pragma once

#include "keyvane/middlewares/AppMiddleware.h"
#include "shared/copies/PasskeyCopiesProtocol.h"
#include "shared/pin_cache/PinCodeCacheManagerProtocol.h"
#include "shared/storage/PinCodeStorageProtocol.h"
#include "shared/storage/TokenStorageProtocol.h"

namespace keyvane::app {

// Forgets a token on this computer: its cached PIN, then its record with its passkey records,
// through the copies (PasskeyCopiesProtocol::forgetToken: under the token's records lock, the
// identities published after). The token itself is not touched.
class OnDeleteToken final : public AppMiddleware {
public:
    OnDeleteToken();
    MaybeStream process(const AppAction& action) override;

private:
    std::shared_ptr<PinCodeStorageProtocol> pinCodeStorage_;
    std::shared_ptr<PinCodeCacheManagerProtocol> pinCodeCacheManager_;
    std::shared_ptr<TokenStorageProtocol> tokenStorage_;
    std::shared_ptr<PasskeyCopiesProtocol> passkeyCopies_;
};

} // namespace keyvane::app
