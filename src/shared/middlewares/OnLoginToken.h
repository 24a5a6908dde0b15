#pragma once

#include "shared/login/LoginViewState.h"
#include "shared/pin_cache/PinCodeCacheManagerProtocol.h"
#include "shared/pkcs11/Pkcs11ManagerProtocol.h"
#include "shared/pkcs11/TokenLoginManagerProtocol.h"
#include "shared/middlewares/MiddlewareSupport.h"
#include "shared/middlewares/TokenInfoReading.h"
#include "shared/storage/TokenStorageProtocol.h"

#include <memory>
#include <optional>
#include <variant>

namespace keyvane {

// What a login came to, told once the PIN is gone.
struct LoginOutcome {
    struct emptyPin {};
    struct loggedIn {
        bool pinSaved = false;
        // The PIN cache could not be read (its file is damaged): the PIN is not saved.
        std::optional<AnyError> cacheUnreadable;
    };
    struct refused {
        TokenLoginManagerError error;
    };
    struct failed {
        AnyError error;
    };
    std::variant<emptyPin, loggedIn, refused, failed> value = emptyPin{};
};

// Logs in to a token with the PIN typed or the cached one, keeps the PIN cache in step (a PIN
// the token refused is forgotten; one that worked is cached while a master password is set,
// and a cache whose file is damaged leaves it unsaved and is told as pinCacheUnreadable),
// records the token and hands over the refreshed token list. An empty PIN never reaches the
// token.
template <class Action>
class OnLoginToken final : public flowkeep::Middleware<Action> {
public:
    OnLoginToken()
        : pkcsManager_(Dependencies::get(keyvane::pkcs11Manager)),
          tokenLoginManager_(Dependencies::get(keyvane::tokenLoginManager)),
          pinCodeCacheManager_(Dependencies::get(keyvane::pinCodeCacheManager)),
          tokenStorage_(Dependencies::get(keyvane::tokenStorage)) {}

    std::optional<flowkeep::ActionStream<Action>> process(const Action& action) override {
        const auto* login = action.template as<typename Action::performLoginOnToken>();
        if (login == nullptr) {
            return std::nullopt;
        }
        // Mutable: the login moves the PIN out of its capture at once (see logIn).
        return flowkeep::runTask<Action>([manager = pkcsManager_, loginManager = tokenLoginManager_,
                                          cache = pinCodeCacheManager_, storage = tokenStorage_, serial = login->serial,
                                          given = login->pin](const flowkeep::ActionSink<Action>& sink) mutable {
            const bool fromCache = !given.has_value();
            std::shared_ptr<Pkcs11TokenProtocol> token;
            LoginOutcome outcome;
            try {
                // The cached PIN is tied to the token's full serial number, which the serial
                // shown does not carry.
                token = manager->getToken(serial);
                const std::string serialNumber = token ? token->serialNumber() : std::string();
                outcome = logIn(std::move(given), *loginManager, *cache, serial, serialNumber);
            } catch (...) {
                outcome.value = LoginOutcome::failed{AnyError::fromCurrentException()};
            }
            // From here on no copy of the PIN is left: whoever reads the verdict may look for
            // one at once, before this closure is let go.
            given.reset();
            std::visit(Overloaded{
                           [&](const LoginOutcome::emptyPin&) {
                               // Most tokens count an empty PIN as a wrong one, and a few wrong
                               // ones lock the PIN. The views never send one; should anything
                               // else, the login ends with no verdict and the token is not asked.
                               sink.yield(typename Action::updatePinVerificationStatus{
                                   PinVerificationStatus::notVerified{}});
                           },
                           [&](const LoginOutcome::loggedIn& loggedIn) {
                               if (loggedIn.cacheUnreadable) {
                                   sink.yield(typename Action::pinCacheUnreadable{*loggedIn.cacheUnreadable});
                               }
                               if (loggedIn.pinSaved) {
                                   sink.yield(typename Action::setPinCacheHasPins{true});
                               }
                               recordAndList(sink, *storage, token);
                           },
                           [&](const LoginOutcome::refused& refused) {
                               tellRefusal(sink, refused.error, fromCache, *cache, serial);
                           },
                           [&](const LoginOutcome::failed& failed) {
                               sink.yield(typename Action::handleError{failed.error});
                           },
                       },
                       outcome.value);
        });
    }

private:
    // Logs in with the PIN typed, or else the cached one, and caches the PIN while a master
    // password is set. The PIN lives only in this call: it is taken out of `given` (which is
    // left wiped) and wiped when the call returns or throws.
    static LoginOutcome logIn(std::optional<SecretText>&& given, TokenLoginManagerProtocol& loginManager,
                              PinCodeCacheManagerProtocol& cache, const std::string& serial, const std::string& serialNumber) {
        const SecretText pin = given ? SecretText(std::move(*given)) : SecretText(cache.getPin(serial, serialNumber));
        if (pin.empty()) {
            return {LoginOutcome::emptyPin{}};
        }
        try {
            loginManager.login(serial, pin.reveal());
        } catch (const TokenLoginManagerError& error) {
            return {LoginOutcome::refused{error}};
        }
        try {
            if (!cache.isMasterPasswordSet()) {
                return {LoginOutcome::loggedIn{}};
            }
            cache.savePin(serial, pin.reveal(), serialNumber);
        } catch (const PinCodeCacheError& failure) {
            // The token took the PIN: a cache whose file is damaged does not undo the login.
            if (!isPinCacheDamage(failure)) {
                throw;
            }
            logPinCacheDamage(failure, "the PIN is not saved, and the login goes on");
            return {LoginOutcome::loggedIn{false, AnyError(failure)}};
        }
        return {LoginOutcome::loggedIn{true, std::nullopt}};
    }

    // Records the token, then tells the success and hands over the token list.
    static void recordAndList(const flowkeep::ActionSink<Action>& sink, TokenStorageProtocol& storage,
                              const std::shared_ptr<Pkcs11TokenProtocol>& token) {
        try {
            if (!token) {
                throw TextError("pkcsManager.getToken returned nil during token appearance");
            }
            storage.syncToken(readTokenInfo(*token));
            sink.yield(typename Action::updatePinVerificationStatus{PinVerificationStatus::success{}});
            const auto readAt = ReadStamp::next();
            sink.yield(typename Action::updateTokenList{storage.listTokens(), readAt});
        } catch (...) {
            yieldCurrentError<Action>(sink);
        }
    }

    // A PIN the token refused: its verdict, and a refused cached PIN is forgotten.
    static void tellRefusal(const flowkeep::ActionSink<Action>& sink, const TokenLoginManagerError& error,
                            bool fromCache, PinCodeCacheManagerProtocol& cache, const std::string& serial) {
        const auto forgetRefusedPin = [&] {
            if (fromCache) {
                try {
                    cache.deletePin(serial);
                } catch (...) {
                    // The refusal is what the user needs to see.
                }
            }
        };
        if (const auto* wrong = error.as<TokenLoginManagerError::incorrectPin>()) {
            sink.yield(typename Action::updatePinVerificationStatus{PinVerificationStatus::incorrect{wrong->attemptsLeft}});
            forgetRefusedPin();
        } else if (error.is<TokenLoginManagerError::pinLocked>()) {
            sink.yield(typename Action::handleError{AnyError(error)});
            sink.yield(typename Action::updatePinVerificationStatus{PinVerificationStatus::incorrect{0}});
            forgetRefusedPin();
        } else {
            sink.yield(typename Action::updatePinVerificationStatus{PinVerificationStatus::notVerified{}});
        }
    }

    std::shared_ptr<Pkcs11ManagerProtocol> pkcsManager_;
    std::shared_ptr<TokenLoginManagerProtocol> tokenLoginManager_;
    std::shared_ptr<PinCodeCacheManagerProtocol> pinCodeCacheManager_;
    std::shared_ptr<TokenStorageProtocol> tokenStorage_;
};

} // namespace keyvane
