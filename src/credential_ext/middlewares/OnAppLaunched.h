#pragma once

#include "credential_ext/middlewares/ExtMiddleware.h"
#include "shared/biometrics/LAContextWrapperProtocol.h"
#include "shared/copies/PasskeyCopiesProtocol.h"
#include "shared/pin_cache/PinCodeCacheManagerProtocol.h"
#include "shared/storage/PinCodeStorageProtocol.h"
#include "shared/storage/TokenStorageProtocol.h"

#include <memory>

namespace keyvane::ext {

// Answers the views' appLaunched: whether PINs are cached, the master-password state and,
// for the credential-list request (updateLists), the stored tokens and the passkeys as the
// copies show them (PasskeyCopiesProtocol::recordedPasskeys: never one that a deletion took off
// its token).
class OnAppLaunched final : public ExtMiddleware {
public:
    explicit OnAppLaunched(bool updateLists);

    MaybeStream process(const AppAction& action) override;

private:
    std::shared_ptr<TokenStorageProtocol> tokenStorage_;
    std::shared_ptr<PasskeyCopiesProtocol> passkeyCopies_;
    std::shared_ptr<LAContextWrapperProtocol> laContextWrapper_;
    std::shared_ptr<PinCodeCacheManagerProtocol> pinCodeCacheManager_;
    std::shared_ptr<PinCodeStorageProtocol> pinCodeStorage_;
    bool updateLists_;
};

} // namespace keyvane::ext
