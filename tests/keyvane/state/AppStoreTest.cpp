#include "keyvane/state/AppStore.h"

#include "login/VerifiedLoginRoad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyvane::app {
namespace {

struct Purpose {
    std::string name;
    AppAction purpose;
    std::string followUp;
};

// Each way the program asks for a login, and what a verified login leads to.
std::vector<Purpose> purposes() {
    return {
        {"a Synchronise", AppAction::startSync{}, "enumerateCredentials"},
        {"a confirmed deletion", AppAction::deleteButtonPressed{CredentialsDeleteRequest{{{1, 2, 3}}, "A"}},
         "deleteCredentials"},
    };
}

AppState withTokenA() {
    AppState state;
    state.credentialListState.tokens = {TokenInfo{"Label A", "Model", "A", "1.0.2.3", 64000, 9000, true}};
    return state;
}

// The store's follow-up of a verified login, with no window: for each way the program asks for
// a login.
TEST(AppStoreTest, EachVerifiedLoginOfASheetIsFollowedUpOnceAndNoLeftoverSuccess) {
    for (const auto& c : purposes()) {
        SCOPED_TRACE(c.name);
        testing::expectEachVerdictOfTheSheetFollowedUpOnce<AppState, AppAction, AppReducer>(withTokenA(), c.purpose,
                                                                                             c.followUp);
    }
}

// With no window either: after the work of a verified login failed with a records error, the PIN
// or the master password typed again logs in again, and that login's work shows the list.
TEST(AppStoreTest, EveryPaneTakesANewAttemptAfterItsFollowUpFailed) {
    for (const auto& c : purposes()) {
        SCOPED_TRACE(c.name);
        testing::expectEachPaneTakesANewAttemptAfterItsFollowUpFailed<AppState, AppAction, AppReducer>(
            withTokenA(), c.purpose, c.followUp);
    }
}

// With no window: alerts that are not the failure of a verified login's work (the token
// monitoring ending, a cached PIN that cannot be looked up, ...) come while that work runs. The
// login stands through them, so its pane takes no new attempt and no second listing or deletion
// is sent; the work then ends as usual.
TEST(AppStoreTest, EveryPaneWaitsForItsFollowUpThroughOtherAlerts) {
    for (const auto& c : purposes()) {
        SCOPED_TRACE(c.name);
        testing::expectEachPaneWaitsForItsFollowUpThroughOtherAlerts<AppState, AppAction, AppReducer>(
            withTokenA(), c.purpose, c.followUp, testing::alertsBesideTheFollowUp<AppAction>());
    }
}

} // namespace
} // namespace keyvane::app
