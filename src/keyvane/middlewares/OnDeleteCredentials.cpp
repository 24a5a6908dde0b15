#include "keyvane/middlewares/OnDeleteCredentials.h"

#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/redux/StaleCopiesError.h"

#include <QDebug>

namespace keyvane::app {

OnDeleteCredentials::OnDeleteCredentials() : passkeyCopies_(passkeyCopiesFromDependencies()) {}

namespace {

// The token did not do all that was asked: its login is no longer trusted, and the login
// sheet asks again, for a deletion of what is left.
void yieldRefusal(const AppActionSink& sink, const PasskeyManagerError& error) {
    sink.yield(AppAction::setPassAuth{LoginAuthStatus::unknown});
    sink.yield(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}});
    sink.yield(AppAction::handleError{AnyError(error), FailedWork::loginFollowUp});
}

} // namespace

MaybeStream OnDeleteCredentials::process(const AppAction& action) {
    const auto* deletion = action.as<AppAction::deleteCredentials>();
    if (deletion == nullptr) {
        return std::nullopt;
    }
    return flowkeep::runTask<AppAction>([copies = passkeyCopies_, request = deletion->request](const AppActionSink& sink) {
        TokenDeletion deleted;
        try {
            deleted = copies->deleteFromToken(request.credsIds, request.tokenSerial);
        } catch (const PasskeyManagerError& error) {
            yieldRefusal(sink, error);
            return;
        } catch (...) {
            yieldCurrentError<AppAction>(sink, FailedWork::loginFollowUp);
            return;
        }
        // The list follows the copies, as a listing's does: whoever sees it gone finds it gone
        // from the records and identities too, unless the alert says otherwise. A list read
        // from the records before now may still name them (PasskeyCopies drops them from
        // every read after): it comes too late to replace this one.
        sink.yield(AppAction::removeDeletedCredentials{CredentialsDeleteRequest{deleted.deleted, request.tokenSerial},
                                                       ReadStamp::next()});

        const auto* partly = deleted.refused ? deleted.refused->as<PasskeyManagerError::partlyDeleted>() : nullptr;
        if (partly != nullptr && !partly->notDeleted.empty()) {
            // What the copies could not write is written again by their next operation; the
            // passkeys still on the token are what the user must hear of.
            for (const auto* failure : {&deleted.notWritten.records, &deleted.notWritten.identities}) {
                if (*failure) {
                    qWarning().noquote() << "A copy could not follow a deletion that the token refused partway:"
                                         << QString::fromStdString((*failure)->description());
                }
            }
            yieldRefusal(sink, *deleted.refused);
            return;
        }
        if (partly != nullptr) {
            // Every key is off the token; a metadata object left without its key goes with the
            // listing that follows.
            qWarning().noquote() << "The token refused part of a deletion after every key went:"
                                 << QString::fromStdString(deleted.refused->description());
        }
        if (!deleted.notWritten.any()) {
            sink.yield(AppAction::enumerateCredentials{request.tokenSerial, deleted.deleted.size()});
            return;
        }
        // What the listing would have done for the login that led here: close its sheet.
        sink.yield(AppAction::dismissLoginView{});
        sink.yield(AppAction::handleError{StaleCopiesError(StaleCopiesError::passkeysDeleted{
            deleted.deleted.size(), std::move(deleted.notWritten.records), std::move(deleted.notWritten.identities)}),
            FailedWork::loginFollowUp});
    });
}

} // namespace keyvane::app
