/*
 * Logs in to a token found by its serial through the injected PKCS#11 manager, and turns every
 * failure of the lookup or the login into a TokenLoginManagerError.
 */
#include "shared/pkcs11/TokenLoginManager.h"

#include "shared/pkcs11/Pkcs11Error.h"

namespace keyvane {

// The manager comes from the dependency registry's pkcs11Manager.
TokenLoginManager::TokenLoginManager() : TokenLoginManager(Dependencies::get(pkcs11Manager)) {}

TokenLoginManager::TokenLoginManager(std::shared_ptr<Pkcs11ManagerProtocol> pkcsManager)
    : pkcsManager_(std::move(pkcsManager)) {}

std::shared_ptr<Pkcs11TokenProtocol> TokenLoginManager::getToken(const std::string& serial) {
    return getTokenOrThrow<TokenLoginManagerError>(*pkcsManager_, serial);
}

void TokenLoginManager::login(const std::string& serial, const std::string& pin) {
    try {
        // getToken's own errors are raised inside the try and pass through the second catch
        // unchanged.
        getToken(serial)->login(pin);
    } catch (const Pkcs11Error& error) {
        if (const auto* wrong = error.as<Pkcs11Error::incorrectPin>()) {
            throw TokenLoginManagerError(TokenLoginManagerError::incorrectPin{wrong->attemptsLeft});
        }
        if (error.is<Pkcs11Error::pinLocked>()) {
            throw TokenLoginManagerError(TokenLoginManagerError::pinLocked{});
        }
        throw TokenLoginManagerError::from(error);
    } catch (const TokenLoginManagerError&) {
        // Without this, the catch-all would wrap a tokenNotFound or sharedSerial as a general
        // error.
        throw;
    } catch (...) {
        throw TokenLoginManagerError::from(std::current_exception());
    }
}

std::shared_ptr<TokenLoginManagerProtocol> makeLiveTokenLoginManager() {
    return std::make_shared<TokenLoginManager>();
}

} // namespace keyvane
