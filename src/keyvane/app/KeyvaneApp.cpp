/*
 * Builds the program's store. The constructor installs the three object-store services over one
 * shared ModelContainer, then the passkey copies built from them. It then creates the store with
 * the middleware list. Finally it either sends appLaunched or hands the store to the test driver.
 * The order matters because installPasskeyCopies reads services installed just before it, and the
 * middleware list is made before the store that receives it.
 */
#include "keyvane/app/KeyvaneApp.h"

#include "keyvane/uitesting/TestsLauncher.h"
#include "shared/copies/PasskeyCopies.h"
#include "shared/identities/CredentialIdentityStoreProtocol.h"
#include "shared/passkeys/PasskeyManagerProtocol.h"

#include "keyvane/middlewares/OnAppLaunched.h"
#include "keyvane/middlewares/OnChangeMasterPassword.h"
#include "keyvane/middlewares/OnDeleteCredentials.h"
#include "keyvane/middlewares/OnDeleteToken.h"
#include "keyvane/middlewares/OnDisableMasterPassword.h"
#include "keyvane/middlewares/OnEnableExtension.h"
#include "keyvane/middlewares/OnEnterMasterPasswordSettings.h"
#include "keyvane/middlewares/OnFirstLaunch.h"
#include "keyvane/middlewares/OnHandleAppState.h"
#include "keyvane/middlewares/OnResetPersistentData.h"
#include "keyvane/middlewares/OnSetBiometry.h"
#include "keyvane/middlewares/OnSetupMasterPassword.h"
#include "keyvane/middlewares/OnUpdateUserDefaults.h"
#include "shared/middlewares/OnCheckHasPinForToken.h"
#include "shared/middlewares/OnEnumerateKeys.h"
#include "shared/middlewares/OnLoginToken.h"
#include "shared/middlewares/OnSyncingButtonPressed.h"
#include "shared/middlewares/OnValidateBio.h"
#include "shared/middlewares/OnValidateMasterPassword.h"
#include "shared/middlewares/TokenMonitoring.h"
#include "shared/storage/CredentialsStorage.h"
#include "shared/storage/ModelContainer.h"
#include "shared/storage/PinCodeStorage.h"
#include "shared/storage/TokenStorage.h"

#include <algorithm>

namespace keyvane::app {

// Every argument, the program path included, is compared with uiTestingArgument for equality.
bool isUiTesting(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), uiTestingArgument) != arguments.end();
}

AppStore::MiddlewareList KeyvaneApp::makeMiddlewares(flowkeep::MainExecutor& executor, bool uiTesting) {
    // The start- and stop-monitoring middlewares share this one gate object.
    auto gate = std::make_shared<TokenMonitoringGate>();
    AppStore::MiddlewareList list{
        std::make_shared<OnStartMonitoring<AppAction>>(executor, gate),
        std::make_shared<OnStopMonitoring<AppAction>>(gate),
        std::make_shared<OnEnumerateKeys<AppAction>>(),
        std::make_shared<OnDeleteCredentials>(),
        std::make_shared<OnUpdateUserDefaults>(),
        std::make_shared<OnSyncingButtonPressed<AppAction>>(),
        std::make_shared<OnDeleteToken>(),
        std::make_shared<OnLoginToken<AppAction>>(),
        std::make_shared<OnSetBiometry>(),
        std::make_shared<OnEnterMasterPasswordSettings>(),
        std::make_shared<OnChangeMasterPassword>(),
        std::make_shared<OnSetupMasterPassword>(),
        std::make_shared<OnDisableMasterPassword>(),
        std::make_shared<OnValidateMasterPassword<AppAction>>(),
        std::make_shared<OnCheckHasPinForToken<AppAction>>(),
        std::make_shared<OnValidateBio<AppAction>>(),
        std::make_shared<OnResetPersistentData>(),
    };
    // Under test mode these four are left out, so launch, app-state, first-launch and
    // extension-enabling work never joins the driver's scripted actions.
    if (!uiTesting) {
        list.push_back(std::make_shared<OnAppLaunched>());
        list.push_back(std::make_shared<OnHandleAppState>());
        list.push_back(std::make_shared<OnFirstLaunch>());
        list.push_back(std::make_shared<OnEnableExtension>());
    }
    return list;
}

// All three services must already be installed when this runs, because each is read through
// Dependencies::get.
void KeyvaneApp::installPasskeyCopies() {
    // One for every middleware: a deletion whose records could not be written is remembered
    // by all, so no refresh lists that passkey again.
    Dependencies::install<PasskeyCopiesProtocol>(
        passkeyCopies, std::make_shared<PasskeyCopies>(Dependencies::get(passkeyManager), Dependencies::get(credentialsStorage),
                                                       Dependencies::get(credentialIdentityStore)));
}

KeyvaneApp::KeyvaneApp(const std::vector<std::string>& arguments, flowkeep::MainExecutor& executor)
    : uiTesting_(isUiTesting(arguments)) {
    // One container, held as const, is shared by the three storages installed next.
    auto container = std::make_shared<const ModelContainer>();
    Dependencies::install<TokenStorageProtocol>(tokenStorage, std::make_shared<TokenStorage>(container));
    Dependencies::install<PinCodeStorageProtocol>(pinCodeStorage, std::make_shared<PinCodeStorage>(container));
    Dependencies::install<CredentialsStorageProtocol>(credentialsStorage, std::make_shared<CredentialsStorage>(container));
    // Must come after the credentialsStorage install above, since PasskeyCopies is built from it.
    installPasskeyCopies();
    // uiTesting_ is already set here because it is initialised before the body runs.
    store_ = std::make_unique<AppStore>(AppState{}, AppReducer{}, makeMiddlewares(executor, uiTesting_), executor);
    // Under the test driver the entry sends nothing: the driver scripts the actions itself
    // (and throws TestNotImplemented for a scenario it does not know).
    if (uiTesting_) {
        // The store is handed over without appLaunched being sent.
        TestsLauncher::run(*store_, executor);
    } else {
        // Sent only outside test mode, after every middleware is in place.
        store_->send(AppAction::appLaunched{});
    }
}

} // namespace keyvane::app
