#pragma once

#include "credential_ext/middlewares/ExtMiddleware.h"
#include "credential_ext/middlewares/RegistrationOutcome.h"
#include "credential_ext/passkey_manager/ExtensionPasskeyManagerProtocol.h"
#include "shared/copies/PasskeyCopiesProtocol.h"

#include <memory>

namespace keyvane::ext {

// The registration ceremony, after the login to the chosen token: holds the token against other
// registrations, refuses a second passkey for the same relying party and user name, writes the
// metadata object, has the token generate the key pair, publishes the identities with the new
// passkey, checks that the token now lists it and writes the token's records, and completes the
// request with the attestation. The check and the metadata object are one step for every
// registration of the token, in any process; the records are written last, so a publication
// that fails leaves no record of a passkey that is then taken off again.
//
// Before its first write on the token the ceremony notes the new passkey in the group
// directory (RegistrationHold::noteUnderWay), and clears the note once the outcome is settled:
// for a success before the answer is handed over. Whatever fails once the note is written
// takes the new passkey off the token again, so the site is never left without a passkey that
// the token keeps and a retry is never refused as a duplicate. The records and identities
// that may name it are then written again from the token and the records, without it; one
// that cannot be (a disk that filled up meanwhile) is said with the failure
// (StaleCopiesError), since browsers would offer the passkey until the next sign-in. When the
// passkey cannot be taken off (the token pulled out, its session without login), or the
// process ends first (killed, the display gone), the note stays: the next login to the token,
// in either program, takes the passkey off under the registration lock before it lists. The
// login sheet is dismissed only with the answer, so the clean-up never depends on it. One
// ceremony runs at a time.
//
// The request may be answered cancelled while the ceremony runs (the window closes, the
// process is told to stop): the outcome then settles it. A ceremony that has not written yet
// stops; one that has takes its passkey off the token the same way, and raises no alert.
class OnCreatePasskey final : public ExtMiddleware {
public:
    explicit OnCreatePasskey(std::shared_ptr<RegistrationOutcome> outcome = std::make_shared<RegistrationOutcome>());
    ~OnCreatePasskey() override;

    MaybeStream process(const AppAction& action) override;

private:
    std::shared_ptr<ExtensionPasskeyManagerProtocol> passkeyManager_;
    std::shared_ptr<PasskeyCopiesProtocol> passkeyCopies_;
    std::shared_ptr<RegistrationOutcome> outcome_;
    CeremonyGuard guard_;
};

} // namespace keyvane::ext
