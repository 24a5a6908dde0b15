#include "keyvane/state/AppStore.h"

#include "keyvane/state/OnboardingSteps.h"

#include <memory>
#include <utility>

namespace keyvane::app {

namespace {

// The middlewares, then the store's own onboarding step, which reads the store's state.
AppStore::MiddlewareList withOnboardingFollowUp(AppStore::MiddlewareList middlewares, const AppStore* store) {
    middlewares.push_back(
        std::make_shared<OnboardingFollowUp>([store]() -> const AppState& { return store->state(); }));
    return middlewares;
}

} // namespace

AppStore::AppStore(AppState initialState, AppReducer reducer, MiddlewareList middlewares,
                   flowkeep::MainExecutor& executor)
    : LoginStore(std::move(initialState), reducer, withOnboardingFollowUp(std::move(middlewares), this), executor) {}

std::optional<flowkeep::ActionStream<AppAction>> OnboardingFollowUp::process(const AppAction& action) {
    const auto* happened = action.as<AppAction::onboardingEvent>();
    if (happened == nullptr) {
        return std::nullopt;
    }
    auto step = OnboardingSteps::followUp(state_(), happened->event);
    if (!step) {
        return std::nullopt;
    }
    // Sent as a step of its own, as every middleware's action is.
    auto [stream, sink] = flowkeep::ActionStream<AppAction>::make();
    sink.yield(std::move(*step));
    sink.finish();
    return std::move(stream);
}

} // namespace keyvane::app
