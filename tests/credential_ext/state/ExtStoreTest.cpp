#include "credential_ext/state/AppReducer.h"
#include "credential_ext/state/LoginFollowUp.h"

#include "login/VerifiedLoginRoad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyvane::ext {
namespace {

struct Purpose {
    std::string name;
    AppAction purpose;
    std::string followUp;
};

// Each way the extension asks for a login, and what a verified login leads to.
std::vector<Purpose> purposes() {
    const PasskeyCredentials onA{Bytes{1}, "example.com", "alice", Bytes{7, 7}, "A"};
    return {
        {"a registration", AppAction::completeRegistrationButtonIsPressed{}, "finishRegistration"},
        {"a sign-in", AppAction::credForAuthenticationSelected{onA}, "finishAuthentication"},
        {"a Synchronise", AppAction::startSync{}, "enumerateCredentials"},
    };
}

// A request that has come, with token A on record.
AppState requestState() {
    AppState state;
    state.credentialListState.tokens = {TokenInfo{"Label A", "Model", "A", "1.0.2.3", 64000, 9000, true}};
    state.registrationState = RegistrationState{"alice", Bytes(32, 1), {9}, "example.com"};
    state.authState.clientDataHash = Bytes(32, 2);
    return state;
}

// The request store's follow-up of a verified login, with no window, as the main program's: for
// each way the extension asks for a login.
TEST(ExtStoreTest, EachVerifiedLoginOfASheetIsFollowedUpOnceAndNoLeftoverSuccess) {
    for (const auto& c : purposes()) {
        SCOPED_TRACE(c.name);
        testing::expectEachVerdictOfTheSheetFollowedUpOnce<AppState, AppAction, AppReducer>(requestState(),
                                                                                             c.purpose, c.followUp);
    }
}

// With no window either: after the work of a verified login failed with a records error, the PIN
// or the master password typed again logs in again, and that login's work is followed up.
TEST(ExtStoreTest, EveryPaneTakesANewAttemptAfterItsFollowUpFailed) {
    for (const auto& c : purposes()) {
        SCOPED_TRACE(c.name);
        testing::expectEachPaneTakesANewAttemptAfterItsFollowUpFailed<AppState, AppAction, AppReducer>(
            requestState(), c.purpose, c.followUp);
    }
}

// With no window, as in the main program: alerts that are not the failure of a verified
// login's work come while that work runs; the login stands through them, so no second
// registration, sign-in or listing is sent, and the work then ends as usual.
TEST(ExtStoreTest, EveryPaneWaitsForItsFollowUpThroughOtherAlerts) {
    for (const auto& c : purposes()) {
        SCOPED_TRACE(c.name);
        testing::expectEachPaneWaitsForItsFollowUpThroughOtherAlerts<AppState, AppAction, AppReducer>(
            requestState(), c.purpose, c.followUp, testing::alertsBesideTheFollowUp<AppAction>());
    }
}

} // namespace
} // namespace keyvane::ext
