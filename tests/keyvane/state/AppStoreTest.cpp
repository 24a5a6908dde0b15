#include "keyvane/state/AppStore.h"

#include "login/VerifiedLoginRoad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyvane::app {
namespace {

// The store's follow-up of a verified login, with no window: for each way the program asks for
// a login.
TEST(AppStoreTest, EachVerifiedLoginOfASheetIsFollowedUpOnceAndNoLeftoverSuccess) {
    struct Case {
        std::string name;
        AppAction purpose;
        std::string followUp;
    };
    const TokenInfo storedA{"Label A", "Model", "A", "1.0.2.3", 64000, 9000, true};
    const std::vector<Case> cases = {
        {"a Synchronise", AppAction::startSync{}, "enumerateCredentials"},
        {"a confirmed deletion", AppAction::deleteButtonPressed{CredentialsDeleteRequest{{{1, 2, 3}}, "A"}},
         "deleteCredentials"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppState state;
        state.credentialListState.tokens = {storedA};
        testing::expectEachVerdictOfTheSheetFollowedUpOnce<AppState, AppAction, AppReducer>(state, c.purpose,
                                                                                             c.followUp);
    }
}

} // namespace
} // namespace keyvane::app
