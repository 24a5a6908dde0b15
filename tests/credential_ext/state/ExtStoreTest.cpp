#include "credential_ext/state/AppReducer.h"
#include "credential_ext/state/LoginFollowUp.h"

#include "login/VerifiedLoginRoad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyvane::ext {
namespace {

// The request store's follow-up of a verified login, with no window, as the main program's: for
// each way the extension asks for a login.
TEST(ExtStoreTest, EachVerifiedLoginOfASheetIsFollowedUpOnceAndNoLeftoverSuccess) {
    struct Case {
        std::string name;
        AppAction purpose;
        std::string followUp;
    };
    const TokenInfo storedA{"Label A", "Model", "A", "1.0.2.3", 64000, 9000, true};
    const PasskeyCredentials onA{Bytes{1}, "example.com", "alice", Bytes{7, 7}, "A"};
    const std::vector<Case> cases = {
        {"a registration", AppAction::completeRegistrationButtonIsPressed{}, "finishRegistration"},
        {"a sign-in", AppAction::credForAuthenticationSelected{onA}, "finishAuthentication"},
        {"a Synchronise", AppAction::startSync{}, "enumerateCredentials"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppState state;
        state.credentialListState.tokens = {storedA};
        state.registrationState = RegistrationState{"alice", Bytes(32, 1), {9}, "example.com"};
        state.authState.clientDataHash = Bytes(32, 2);
        testing::expectEachVerdictOfTheSheetFollowedUpOnce<AppState, AppAction, AppReducer>(state, c.purpose,
                                                                                             c.followUp);
    }
}

} // namespace
} // namespace keyvane::ext
