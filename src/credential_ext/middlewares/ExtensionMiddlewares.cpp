/*
 * Builds the middleware list for each of three request flows: a passkey registration, a credential
 * list to choose from, and a credential provided at once. Every factory makes its own
 * TokenMonitoringGate and hands it to both OnStartMonitoring and OnStopMonitoring, so those two
 * share it within one list and never with another call's list. The request's context goes to
 * OnCompletePasskeyRequest, where each flow's request ends.
 */
#include "credential_ext/middlewares/ExtensionMiddlewares.h"

#include "credential_ext/middlewares/OnAppLaunched.h"
#include "credential_ext/middlewares/OnCompletePasskeyRequest.h"
#include "credential_ext/middlewares/OnCreatePasskey.h"
#include "credential_ext/middlewares/OnSignWithPasskey.h"
#include "credential_ext/middlewares/OnStartProvidingPasskey.h"
#include "shared/middlewares/OnCheckHasPinForToken.h"
#include "shared/middlewares/OnEnumerateKeys.h"
#include "shared/middlewares/OnLoginToken.h"
#include "shared/middlewares/OnSyncingButtonPressed.h"
#include "shared/middlewares/OnValidateBio.h"
#include "shared/middlewares/OnValidateMasterPassword.h"
#include "shared/middlewares/TokenMonitoring.h"

namespace keyvane::ext {

// The registration flow: OnAppLaunched(false) answers only the PIN cache and the master-password
// state, with no token or passkey lists, and the shared outcome moves into OnCreatePasskey; this
// flow has no OnSyncingButtonPressed.
ExtMiddlewareList makeRegistrationMiddlewares(flowkeep::MainExecutor& executor,
                                              std::shared_ptr<ASCredentialProviderExtensionContext> context,
                                              std::shared_ptr<RegistrationOutcome> outcome) {
    // A new gate per call, so two lists built one after another get separate gates.
    auto gate = std::make_shared<TokenMonitoringGate>();
    return {
        std::make_shared<OnAppLaunched>(false),
        std::make_shared<OnStartMonitoring<AppAction>>(executor, gate),
        std::make_shared<OnStopMonitoring<AppAction>>(gate),
        std::make_shared<OnEnumerateKeys<AppAction>>(),
        std::make_shared<OnLoginToken<AppAction>>(),
        std::make_shared<OnCreatePasskey>(std::move(outcome)),
        std::make_shared<OnValidateMasterPassword<AppAction>>(),
        std::make_shared<OnCheckHasPinForToken<AppAction>>(),
        std::make_shared<OnCompletePasskeyRequest>(std::move(context)),
        std::make_shared<OnValidateBio<AppAction>>(),
    };
}

// The credential-list flow is the only one that passes true, so its appLaunched also yields the
// stored tokens and the passkeys, both stamped with one ReadStamp; the request's AuthState goes to
// OnSignWithPasskey.
ExtMiddlewareList makeCredentialListMiddlewares(flowkeep::MainExecutor& executor,
                                                std::shared_ptr<ASCredentialProviderExtensionContext> context,
                                                const AuthState& request) {
    auto gate = std::make_shared<TokenMonitoringGate>();
    return {
        std::make_shared<OnAppLaunched>(true),
        std::make_shared<OnStartMonitoring<AppAction>>(executor, gate),
        std::make_shared<OnStopMonitoring<AppAction>>(gate),
        std::make_shared<OnLoginToken<AppAction>>(),
        std::make_shared<OnSyncingButtonPressed<AppAction>>(),
        std::make_shared<OnEnumerateKeys<AppAction>>(),
        std::make_shared<OnSignWithPasskey>(request),
        std::make_shared<OnValidateMasterPassword<AppAction>>(),
        std::make_shared<OnCheckHasPinForToken<AppAction>>(),
        std::make_shared<OnValidateBio<AppAction>>(),
        std::make_shared<OnCompletePasskeyRequest>(std::move(context)),
    };
}

// The same members as the credential-list flow plus OnStartProvidingPasskey, but with
// OnAppLaunched(false): appLaunched yields no token or passkey lists here.
ExtMiddlewareList makeProvideCredentialMiddlewares(flowkeep::MainExecutor& executor,
                                                   std::shared_ptr<ASCredentialProviderExtensionContext> context,
                                                   const AuthState& request) {
    auto gate = std::make_shared<TokenMonitoringGate>();
    return {
        std::make_shared<OnAppLaunched>(false),
        std::make_shared<OnStartMonitoring<AppAction>>(executor, gate),
        std::make_shared<OnStopMonitoring<AppAction>>(gate),
        std::make_shared<OnLoginToken<AppAction>>(),
        std::make_shared<OnEnumerateKeys<AppAction>>(),
        std::make_shared<OnSyncingButtonPressed<AppAction>>(),
        std::make_shared<OnSignWithPasskey>(request),
        std::make_shared<OnValidateMasterPassword<AppAction>>(),
        std::make_shared<OnCheckHasPinForToken<AppAction>>(),
        std::make_shared<OnCompletePasskeyRequest>(std::move(context)),
        std::make_shared<OnStartProvidingPasskey>(),
        std::make_shared<OnValidateBio<AppAction>>(),
    };
}

} // namespace keyvane::ext
