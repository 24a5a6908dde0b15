#include "keyvane/middlewares/OnDeleteCredentials.h"

#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/redux/StaleCopiesError.h"

namespace keyvane::app {

OnDeleteCredentials::OnDeleteCredentials() : passkeyCopies_(passkeyCopiesFromDependencies()) {}

MaybeStream OnDeleteCredentials::process(const AppAction& action) {
    const auto* deletion = action.as<AppAction::deleteCredentials>();
    if (deletion == nullptr) {
        return std::nullopt;
    }
    return flowkeep::runTask<AppAction>([copies = passkeyCopies_, request = deletion->request](const AppActionSink& sink) {
        CopiesNotWritten notWritten;
        try {
            notWritten = copies->deleteFromToken(request.credsIds, request.tokenSerial);
        } catch (const PasskeyManagerError& error) {
            sink.yield(AppAction::setPassAuth{LoginAuthStatus::unknown});
            sink.yield(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}});
            sink.yield(AppAction::handleError{AnyError(error), FailedWork::loginFollowUp});
            return;
        } catch (...) {
            yieldCurrentError<AppAction>(sink, FailedWork::loginFollowUp);
            return;
        }
        // The list follows the copies, as a listing's does: whoever sees it gone finds it gone
        // from the records and identities too, unless the alert says otherwise. A list read
        // from the records before now may still name them (PasskeyCopies drops them from
        // every read after): it comes too late to replace this one.
        sink.yield(AppAction::removeDeletedCredentials{request, ReadStamp::next()});

        if (!notWritten.any()) {
            sink.yield(AppAction::enumerateCredentials{request.tokenSerial});
            return;
        }
        // What the listing would have done for the login that led here: close its sheet.
        sink.yield(AppAction::dismissLoginView{});
        sink.yield(AppAction::handleError{StaleCopiesError(StaleCopiesError::passkeysDeleted{
            request.credsIds.size(), std::move(notWritten.records), std::move(notWritten.identities)}),
            FailedWork::loginFollowUp});
    });
}

} // namespace keyvane::app
