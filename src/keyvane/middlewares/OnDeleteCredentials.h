#pragma once

#include "keyvane/middlewares/AppMiddleware.h"
#include "shared/copies/PasskeyCopiesProtocol.h"

namespace keyvane::app {

// Deletes the chosen passkeys from the token and from the records, publishes the identities
// without them (PasskeyCopiesProtocol::deleteFromToken), then asks for a fresh listing of the
// token. A deletion is the follow-up of the verified login to its token: its failures are
// reported as that (FailedWork::loginFollowUp).
//
// Once the token has deleted them, the deletion is done whatever follows: the state's list
// drops them after the copies' writes, and should their records or the published identities
// not be written (a full disk, a folder that takes no writes), the alert says that the
// passkeys are deleted and which copy could not be updated, and why (StaleCopiesError). No
// listing follows then, as it would fail the same way and its alert would hide this one. The
// copies never answer the deleted passkeys again, so the list does not bring them back, and
// their records and identities are written at the next operation of the copies that can.
//
// The token destroys one object per call, so it may refuse partway: the passkeys whose key went
// are deleted all the same (the list and the copies drop them), and the alert says how many
// went and that the others did not (PasskeyManagerError::partlyDeleted); the login is asked
// again, and the deletion that follows it takes what is left. A refusal after every key went
// leaves only metadata without its key, which the listing that follows removes. Should that
// listing fail, its alert says that the passkeys are deleted (enumerateCredentials'
// afterDeleting).
class OnDeleteCredentials final : public AppMiddleware {
public:
    OnDeleteCredentials();
    MaybeStream process(const AppAction& action) override;

private:
    std::shared_ptr<PasskeyCopiesProtocol> passkeyCopies_;
};

} // namespace keyvane::app
