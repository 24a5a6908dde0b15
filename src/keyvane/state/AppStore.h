#pragma once

#include "flowkeep/Middleware.h"
#include "keyvane/state/AppAction.h"
#include "keyvane/state/AppReducer.h"
#include "keyvane/state/AppState.h"
#include "keyvane/state/LoginFollowUp.h"
#include "shared/login/LoginStore.h"

#include <functional>
#include <optional>

namespace keyvane::app {

// The program's store type: what the view models and the test driver hold, without knowing how
// the entry builds it. It follows a verified login by itself (LoginStore, by loginFollowUp),
// and an onboarding event with the step that OnboardingSteps decides from the state of that
// moment, sent as updateOnboardingStatus so that the preferences keep it as every other step:
// the onboarding moves on whether or not its view model is there to see the event.
class AppStore final : public LoginStore<AppState, AppAction> {
public:
    AppStore(AppState initialState, AppReducer reducer, MiddlewareList middlewares, flowkeep::MainExecutor& executor);
};

// The store's own step after an onboarding event: it reads the state it is given, after the
// event is reduced, and answers with the step OnboardingSteps decides, or nothing.
class OnboardingFollowUp final : public flowkeep::Middleware<AppAction> {
public:
    explicit OnboardingFollowUp(std::function<const AppState&()> state) : state_(std::move(state)) {}
    std::optional<flowkeep::ActionStream<AppAction>> process(const AppAction& action) override;

private:
    std::function<const AppState&()> state_;
};

} // namespace keyvane::app
