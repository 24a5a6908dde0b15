#include "keyvane/middlewares/OnDeleteCredentials.h"

#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/redux/StaleCopiesError.h"

namespace keyvane::app {

OnDeleteCredentials::OnDeleteCredentials()
    : passkeyManager_(Dependencies::get(keyvane::passkeyManager)),
      credentialsStorage_(Dependencies::get(keyvane::credentialsStorage)),
      credentialIdentityStore_(Dependencies::get(keyvane::credentialIdentityStore)) {}

MaybeStream OnDeleteCredentials::process(const AppAction& action) {
    const auto* deletion = action.as<AppAction::deleteCredentials>();
    if (deletion == nullptr) {
        return std::nullopt;
    }
    return flowkeep::runTask<AppAction>([passkeys = passkeyManager_, storage = credentialsStorage_,
                                         identities = credentialIdentityStore_,
                                         request = deletion->request](const AppActionSink& sink) {
        // The token and then the records, as one step for other programs: a refresh of the
        // records from the token (a sign-in in the extension) comes wholly before or after.
        bool offToken = false;
        std::optional<AnyError> recordsFailure;
        try {
            storage->withTokenRecordsLocked(request.tokenSerial, [&] {
                passkeys->deleteCredentials(request.credsIds, request.tokenSerial);
                offToken = true;
                try {
                    storage->deleteCredentials(request.credsIds);
                } catch (...) {
                    recordsFailure = AnyError::fromCurrentException();
                }
            });
        } catch (const PasskeyManagerError& error) {
            sink.yield(AppAction::setPassAuth{LoginAuthStatus::unknown});
            sink.yield(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}});
            sink.yield(AppAction::handleError{AnyError(error)});
            return;
        } catch (...) {
            if (!offToken) {
                yieldCurrentError<AppAction>(sink);
                return;
            }
            recordsFailure = AnyError::fromCurrentException();
        }
        // Published from the records read under the identity file's lock, less the deleted
        // passkeys, which records that could not be written still hold.
        std::optional<AnyError> identitiesFailure;
        try {
            identities->update([&] {
                auto remaining = storage->fetchAllCredentials();
                std::erase_if(remaining, [&](const PasskeyCredentials& passkey) {
                    return request.credsIds.contains(passkey.keyId);
                });
                return remaining;
            });
        } catch (...) {
            identitiesFailure = AnyError::fromCurrentException();
        }
        // The list follows the copies, as a listing's does: whoever sees it gone finds it gone
        // from the records and identities too, unless the alert says otherwise.
        sink.yield(AppAction::removeDeletedCredentials{request});

        if (!recordsFailure && !identitiesFailure) {
            sink.yield(AppAction::enumerateCredentials{request.tokenSerial});
            return;
        }
        // What the listing would have done for the login that led here: close its sheet.
        sink.yield(AppAction::dismissLoginView{});
        sink.yield(AppAction::handleError{StaleCopiesError(StaleCopiesError::passkeysDeleted{
            request.credsIds.size(), std::move(recordsFailure), std::move(identitiesFailure)})});
    });
}

} // namespace keyvane::app
