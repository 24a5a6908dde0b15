#pragma once

#include "shared/copies/PasskeyCopiesProtocol.h"
#include "shared/login/LoginViewState.h"
#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/middlewares/MiddlewareSupport.h"
#include "shared/redux/DeletedNotListedError.h"
#include "shared/redux/TokenNotListedError.h"

#include <memory>

namespace keyvane {

// Reads the passkeys of a logged-in token, makes its records and the published identities
// follow it (PasskeyCopiesProtocol::refreshFromToken) and hands the full list to the state.
// The list shows what the token holds also when a copy could not follow it (the alert says
// which): where the token's records could not be written (a full disk), its passkeys as the
// listing found them stand in for its records. A listing that follows a deletion and cannot
// read the token says that the passkeys are deleted all the same (DeletedNotListedError); any
// other listing that cannot read it says that (TokenNotListedError).
// A listing is always the follow-up of a verified login (a Synchronise's, or a deletion's that
// lists again): its failure is reported as that (FailedWork::loginFollowUp).
template <class Action>
class OnEnumerateKeys final : public flowkeep::Middleware<Action> {
public:
    OnEnumerateKeys() : passkeyCopies_(passkeyCopiesFromDependencies()) {}

    std::optional<flowkeep::ActionStream<Action>> process(const Action& action) override {
        const auto* enumerate = action.template as<typename Action::enumerateCredentials>();
        if (enumerate == nullptr) {
            return std::nullopt;
        }
        return flowkeep::runTask<Action>([copies = passkeyCopies_, serial = enumerate->serial,
                                          afterDeleting = enumerate->afterDeleting](
                                             const flowkeep::ActionSink<Action>& sink) {
            try {
                const auto refresh = copies->refreshFromToken(serial);
                sink.yield(typename Action::dismissLoginView{});
                const auto readAt = ReadStamp::next();
                auto all = shownAfter(refresh, copies->recordedPasskeys(), serial);
                // The token counts as listed (its empty list says that it holds none) only once
                // its records hold what the listing found.
                sink.yield(typename Action::updateCredentialsList{
                    std::move(all), readAt,
                    refresh.notWritten.records ? std::nullopt : std::optional<std::string>(serial)});
                if (const auto& failure = refresh.notWritten.records ? refresh.notWritten.records
                                                                     : refresh.notWritten.identities) {
                    sink.yield(typename Action::handleError{*failure, FailedWork::loginFollowUp});
                }
            } catch (const PasskeyManagerError& error) {
                // The token could not be read: the login has to be done again.
                sink.yield(typename Action::updatePinVerificationStatus{PinVerificationStatus::notVerified{}});
                sink.yield(typename Action::setPassAuth{LoginAuthStatus::unknown});
                if (afterDeleting > 0) {
                    sink.yield(typename Action::handleError{DeletedNotListedError(afterDeleting, error),
                                                            FailedWork::loginFollowUp});
                } else {
                    sink.yield(typename Action::handleError{TokenNotListedError(error), FailedWork::loginFollowUp});
                }
            } catch (...) {
                yieldCurrentError<Action>(sink, FailedWork::loginFollowUp);
            }
        });
    }

private:
    std::shared_ptr<PasskeyCopiesProtocol> passkeyCopies_;
};

} // namespace keyvane
