#pragma once

#include "flowkeep/Subscription.h"
#include "keyvane/state/LoginPuprose.h"
#include "shared/model/PasskeyCredentials.h"
#include "shared/model/TokenInfo.h"
#include "shared/redux/AppAlert.h"
#include "shared/viewmodels/LoginStorePort.h"
#include "shared/viewmodels/SettingsStorePort.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keyvane::app {

// What the main window reads of the main program's state.
struct MainWindowSlice {
    bool loginSheetShown = false; // a login has a purpose: the sheet asks for it
    bool settingsShown = false;   // the master-password settings sheet
    bool onboardingShown = false;
    std::optional<AppAlert> alert;
    // The stored tokens and their passkeys, as the record store lists them.
    std::vector<TokenInfo> tokens;
    std::vector<PasskeyCredentials> credentials;
    // The tokens whose passkeys a listing of this run read and recorded (CredentialListState).
    std::set<std::string> listedSerials;
    bool operator==(const MainWindowSlice&) const = default;
};

// The main window's side of the store: the slice it reads, the ports of the two sheets it shows,
// and what the user did in the window. StoreMainWindowPort implements it over the program's
// store; tests implement it with a recorder.
class MainWindowPort {
public:
    virtual ~MainWindowPort() = default;

    virtual MainWindowSlice slice() const = 0;
    // Called at once with the slice, then at each change of it.
    virtual flowkeep::Subscription observe(std::function<void(const MainWindowSlice&)> onChange) = 0;

    // The login sheet's; the settings sheet reads the login slice too and sends its own actions
    // through settingsPort().
    virtual views::LoginStorePort& loginPort() = 0;
    virtual views::SettingsStorePort& settingsPort() = 0;

    virtual void syncingButtonPressed() = 0;                // Synchronise, from the toolbar or an empty list
    virtual void startEnteringMasterPasswordSettings() = 0; // the settings sheet, behind its prompt
    virtual void resetPersistentData() = 0;                 // the hidden reset of the toolbar's menu
    // A deletion the user confirmed: the login sheet opens for the request's token.
    virtual void deleteButtonPressed(CredentialsDeleteRequest request) = 0;
    virtual void deleteToken(const std::string& serial) = 0; // forgets a token's records, after asking
    virtual void dismissLoginView() = 0;
    virtual void quitMasterPasswordSettings() = 0;
    virtual void hideAlert() = 0;
};

} // namespace keyvane::app
