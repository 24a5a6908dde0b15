#pragma once

#include "shared/dependencies/DependencyRegistry.h"
#include "shared/pkcs11/Pkcs11Error.h"
#include "shared/pkcs11/Pkcs11TokenProtocol.h"
#include "shared/pkcs11/Pkcs11TokenEventStream.h"

#include <memory>
#include <string>
#include <vector>

namespace keyvane {

// The library's life, the table of open tokens and the monitoring of arrivals and removals.
// Thread-safe; every call may block on the PKCS#11 executor, so keep them off the GUI thread.
class Pkcs11ManagerProtocol {
public:
    virtual ~Pkcs11ManagerProtocol() = default;

    // Starts monitoring and answers its stream: an `added` for every token found by the
    // initial scan, the end of that scan (Pkcs11TokenEventStream::initialScan()), then
    // arrivals and removals as they happen. The stream ends after
    // stopMonitoring(), or with the Pkcs11Error of a failed slot query. Starting again ends
    // the stream of the earlier start, so one producer at most feeds one stream.
    virtual Pkcs11TokenEventStream startMonitoring() = 0;
    // Ends monitoring and its stream, forgets the tokens, and logs out and closes each of their
    // sessions (results ignored); nothing is added to the table after it returns.
    virtual void stopMonitoring() = 0;
    // Every open token with the serial (exact text), in slot order: more than one only while
    // tokens that share the serial are connected together. For what is shown of them; what
    // acts on a token finds it through getToken. Never fails.
    virtual std::vector<std::shared_ptr<Pkcs11TokenProtocol>> tokensWithSerial(const std::string& serial) = 0;

    // The open token with the serial, or null when none is. Every action that names a token by
    // its serial (a login, a listing, a deletion, a registration, a signature) finds it here, so
    // this is where a serial that two connected tokens share is refused: nothing tells which
    // one is meant, and a PIN, a deletion or a new passkey meant for one must never reach the
    // other. Throws Pkcs11Error::sharedSerial then, before any call reaches either token; fails
    // in no other way.
    std::shared_ptr<Pkcs11TokenProtocol> getToken(const std::string& serial) {
        auto tokens = tokensWithSerial(serial);
        if (tokens.size() > 1) {
            throw Pkcs11Error(Pkcs11Error::sharedSerial{serial});
        }
        return tokens.empty() ? nullptr : std::move(tokens.front());
    }
};

// getToken for a token service whose only error is E (with the cases tokenNotFound and
// sharedSerial, and a general case made by E::from): no token with the serial is tokenNotFound,
// a serial that several connected tokens share is sharedSerial.
template <class E>
std::shared_ptr<Pkcs11TokenProtocol> getTokenOrThrow(Pkcs11ManagerProtocol& manager, const std::string& serial) {
    std::shared_ptr<Pkcs11TokenProtocol> token;
    try {
        token = manager.getToken(serial);
    } catch (const Pkcs11Error& error) {
        if (error.is<Pkcs11Error::sharedSerial>()) {
            throw E(typename E::sharedSerial{});
        }
        throw E::from(error);
    }
    if (!token) {
        throw E(typename E::tokenNotFound{});
    }
    return token;
}

// The process's manager on the module of Pkcs11Library::configuredModulePath(), which it loads
// and initialises when monitoring first starts (DeferredPkcs11Manager).
std::shared_ptr<Pkcs11ManagerProtocol> makeLivePkcs11Manager();

// One manager per process: live and test contexts answer the same instance. Tests that want a
// token of their own build a Pkcs11Manager on it and override the key.
inline const DependencyKey<Pkcs11ManagerProtocol> pkcs11Manager{"pkcs11Manager", makeLivePkcs11Manager,
                                                                makeLivePkcs11Manager};

} // namespace keyvane
