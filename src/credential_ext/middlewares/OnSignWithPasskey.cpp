#include "credential_ext/middlewares/OnSignWithPasskey.h"

#include "credential_ext/passkey_formats/Assertion.h"
#include "credential_ext/passkey_formats/Tlv.h"
#include "shared/redux/AppAlert.h"
#include "shared/redux/ExtensionError.h"
#include "shared/storage/CredentialsStorageError.h"

#include <algorithm>

namespace keyvane::ext {

namespace {

void logNotSaved(const char* what, const AnyError& error) {
    qCWarning(userErrorLog).noquote() << QStringLiteral("The sign-in goes on without saving %1: %2")
                                             .arg(QLatin1String(what), QString::fromStdString(error.description()));
}

} // namespace

OnSignWithPasskey::OnSignWithPasskey(AuthState request)
    : request_(std::move(request)), pkcsManager_(Dependencies::get(keyvane::pkcs11Manager)),
      passkeyManager_(Dependencies::get(keyvane::extensionPasskeyManager)),
      tokenStorage_(Dependencies::get(keyvane::tokenStorage)), passkeyCopies_(passkeyCopiesFromDependencies()) {}

MaybeStream OnSignWithPasskey::process(const AppAction& action) {
    const auto* finish = action.as<AppAction::finishAuthentication>();
    if (finish == nullptr) {
        return std::nullopt;
    }
    auto running = guard_.tryHold();
    if (!running) {
        return std::nullopt; // a sign-in runs already; it answers the request
    }
    return flowkeep::runTask<AppAction>([running, request = request_, manager = pkcsManager_, passkeys = passkeyManager_,
                                         tokens = tokenStorage_, copies = passkeyCopies_, passkey = finish->cred,
                                         hash = finish->hash](const ExtActionSink& sink) {
        // A failure is told once the guard is open again: the user may try again at once, and
        // that retry must not be taken for a second confirmation.
        std::optional<AnyError> failure;
        {
            const CeremonyGuard::Release release(running);
            try {
                if (!request.admits(passkey)) {
                    throw ExtensionError(ExtensionError::credsNotFound{});
                }
                const Bytes authenticatorData = Assertion(request.relyingPartyId).authenticatorData();
                Bytes toSign = authenticatorData;
                toSign.insert(toSign.end(), hash.begin(), hash.end());

                const auto token = manager->getToken(passkey.tokenSerial);
                if (!token) {
                    return; // pulled out after the login: the sheet waits for it again
                }
                if (const auto* touch = token->interactionType().touchInfo()) {
                    sink.yield(AppAction::waitForTouch{touch->userActionTimeout});
                }
                // The records, the published identities and the lists follow the token on every
                // sign-in, also when the signing then fails. Signing needs only to read: records or
                // identities that cannot be written (a full disk, a folder that takes no writes) are
                // logged, and the sign-in goes on; the list shows what the token holds all the same.
                // That listing is also the one the signature relies on: the token is listed once.
                const auto refresh = copies->refreshFromToken(passkey.tokenSerial);
                if (refresh.notWritten.records) {
                    logNotSaved("the token's records", *refresh.notWritten.records);
                }
                if (refresh.notWritten.identities) {
                    logNotSaved("the passkey identities", *refresh.notWritten.identities);
                }
                const auto& listed = refresh.listed;
                const auto readAt = ReadStamp::next();
                auto all = shownAfter(refresh, copies->recordedPasskeys(), passkey.tokenSerial);
                auto tokenList = tokens->listTokens();
                sink.yield(AppAction::updateCredentialsList{std::move(all), readAt});
                sink.yield(AppAction::updateTokenList{std::move(tokenList), readAt});

                const auto onToken = std::find_if(listed.begin(), listed.end(),
                                                  [&](const ListedPasskey& found) { return found.credentials == passkey; });
                if (onToken == listed.end()) {
                    throw PasskeyManagerError(PasskeyManagerError::credsNotFound{});
                }
                const Bytes signature = derSignature(passkeys->sign(*onToken, toSign));
                sink.yield(AppAction::dismissLoginView{});
                sink.yield(AppAction::completeAuthenticationRequest{ASPasskeyAssertionCredential{
                    passkey.userHandle, request.relyingPartyId, signature, hash, authenticatorData, passkey.keyId}});
            } catch (...) {
                failure = AnyError::fromCurrentException();
            }
        }
        if (failure) {
            sink.yield(AppAction::handleError{*failure, FailedWork::loginFollowUp});
        }
    });
}

} // namespace keyvane::ext
