#include "credential_ext/middlewares/OnStartProvidingPasskey.h"

#include "credential_ext/state/CanonicalText.h"
#include "shared/redux/ExtensionError.h"

#include <algorithm>

namespace keyvane::ext {

OnStartProvidingPasskey::OnStartProvidingPasskey()
    : passkeyCopies_(passkeyCopiesFromDependencies()), tokenStorage_(Dependencies::get(keyvane::tokenStorage)) {}

MaybeStream OnStartProvidingPasskey::process(const AppAction& action) {
    const auto* start = action.as<AppAction::startProvidingPasskey>();
    if (start == nullptr) {
        return std::nullopt;
    }
    return flowkeep::runTask<AppAction>([copies = passkeyCopies_, tokens = tokenStorage_,
                                         request = *start](const ExtActionSink& sink) {
        try {
            // Both lists or neither, before the passkey is looked for: the choice behind a
            // "not found" tells from them why nothing is offered (no token known, none of the
            // site's passkeys, or not the one named).
            const auto readAt = ReadStamp::next();
            auto tokenList = tokens->listTokens();
            auto all = copies->recordedPasskeys();
            sink.yield(AppAction::updateTokenList{std::move(tokenList), readAt});
            sink.yield(AppAction::updateCredentialsList{all, readAt});
            // The same account on two tokens (one kept as a backup) is two passkeys of one user
            // handle: a request that names a credential identifier means that one passkey, and
            // the ceremony would refuse any other.
            const bool byCredentialId = !request.credentialId.empty();
            const auto found = std::find_if(all.begin(), all.end(), [&](const PasskeyCredentials& passkey) {
                const bool named =
                    byCredentialId ? passkey.keyId == request.credentialId : passkey.userHandle == request.userHandle;
                return named && canonicallyEqual(passkey.relyingPartyId, request.relyingPartyId);
            });
            if (found == all.end()) {
                sink.yield(AppAction::handleError{AnyError(ExtensionError(ExtensionError::credsNotFound{}))});
                return;
            }
            // A request that names one user's passkey and another user's handle is not the
            // site's to sign: the assertion would carry the passkey's user, not the one asked for.
            if (byCredentialId && found->userHandle != request.userHandle) {
                sink.yield(AppAction::cancelRequest{
                    ASExtensionErrorCode::failed,
                    "its credentialId names a passkey of another user than its userHandle at " +
                        request.relyingPartyId});
                return;
            }
            sink.yield(AppAction::credForAuthenticationSelected{*found});
        } catch (...) {
            yieldCurrentError<AppAction>(sink);
        }
    });
}

} // namespace keyvane::ext
