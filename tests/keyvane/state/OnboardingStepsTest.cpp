#include "keyvane/state/OnboardingSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace keyvane::app {
namespace {

using OnboardingStep = OnboardingStatus;
using UserEvent = OnboardingEvent;

constexpr OnboardingStep allStatuses[] = {OnboardingStep::enableExtension, OnboardingStep::payAttention, OnboardingStep::masterPassword,
                                  OnboardingStep::biometry, OnboardingStep::completed};
constexpr UserEvent allEvents[] = {UserEvent::continuePressed, UserEvent::skipPressed, UserEvent::masterPasswordSetUp};

std::string name(OnboardingStep status, UserEvent event) {
    std::ostringstream out;
    out << event << " at " << status;
    return out.str();
}

// Every step against every event, with a sensor and without one; nothing: the step stays.
struct Row {
    OnboardingStep status;
    UserEvent event;
    std::optional<OnboardingStep> withSensor;
    std::optional<OnboardingStep> withoutSensor;
};
const std::vector<Row> rows = {
    // Only the warning after a refused extension has a continue button of its own.
    {OnboardingStep::enableExtension, UserEvent::continuePressed, std::nullopt, std::nullopt},
    {OnboardingStep::payAttention, UserEvent::continuePressed, OnboardingStep::masterPassword, OnboardingStep::masterPassword},
    {OnboardingStep::masterPassword, UserEvent::continuePressed, std::nullopt, std::nullopt},
    {OnboardingStep::biometry, UserEvent::continuePressed, std::nullopt, std::nullopt},
    {OnboardingStep::completed, UserEvent::continuePressed, std::nullopt, std::nullopt},
    // "Not now" is on the master-password and biometric steps alone; skipping the password
    // skips biometric unlock, which needs it.
    {OnboardingStep::enableExtension, UserEvent::skipPressed, std::nullopt, std::nullopt},
    {OnboardingStep::payAttention, UserEvent::skipPressed, std::nullopt, std::nullopt},
    {OnboardingStep::masterPassword, UserEvent::skipPressed, OnboardingStep::completed, OnboardingStep::completed},
    {OnboardingStep::biometry, UserEvent::skipPressed, OnboardingStep::completed, OnboardingStep::completed},
    {OnboardingStep::completed, UserEvent::skipPressed, std::nullopt, std::nullopt},
    // A password set leads past the steps before it; at its own step, to biometric unlock where
    // a sensor can give it and past it where none can.
    {OnboardingStep::enableExtension, UserEvent::masterPasswordSetUp, OnboardingStep::masterPassword, OnboardingStep::masterPassword},
    {OnboardingStep::payAttention, UserEvent::masterPasswordSetUp, OnboardingStep::masterPassword, OnboardingStep::masterPassword},
    {OnboardingStep::masterPassword, UserEvent::masterPasswordSetUp, OnboardingStep::biometry, OnboardingStep::completed},
    {OnboardingStep::biometry, UserEvent::masterPasswordSetUp, OnboardingStep::completed, OnboardingStep::completed},
    {OnboardingStep::completed, UserEvent::masterPasswordSetUp, OnboardingStep::completed, OnboardingStep::completed},
};

TEST(OnboardingStepsTest, EachStepAndEventLeadsToItsNextStep) {
    for (const auto status : allStatuses) {
        for (const auto event : allEvents) {
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [&](const Row& r) { return r.status == status && r.event == event; });
            ASSERT_NE(row, rows.end()) << "no row for " << name(status, event);
            EXPECT_EQ(OnboardingSteps::next(status, event, true), row->withSensor) << name(status, event);
            EXPECT_EQ(OnboardingSteps::next(status, event, false), row->withoutSensor) << name(status, event);
        }
    }
}

// Over the state: any sensor counts, the step that follows is sent as the status to store,
// and neither a step that stays, a status not yet decided nor an onboarding not shown (the
// settings set the master password up) sends anything.
TEST(OnboardingStepsTest, TheFollowUpSetsTheNextStatusOfTheState) {
    const auto after = [](std::optional<OnboardingStep> status, BiometryType biometry, UserEvent event,
                          bool shown) -> std::string {
        AppState state;
        state.navigationState.onboardingState = {status, shown};
        state.biometryType = biometry;
        const auto action = OnboardingSteps::followUp(state, event);
        return action ? action->description() : "nothing";
    };
    struct Case {
        std::optional<OnboardingStep> status;
        BiometryType biometry;
        UserEvent event;
        std::string sent;
        bool shown = true;
    };
    const Case cases[] = {
        {OnboardingStep::masterPassword, BiometryType::touchID, UserEvent::masterPasswordSetUp, "updateOnboardingStatus(biometry)"},
        {OnboardingStep::masterPassword, BiometryType::faceID, UserEvent::masterPasswordSetUp, "updateOnboardingStatus(biometry)"},
        {OnboardingStep::masterPassword, BiometryType::opticID, UserEvent::masterPasswordSetUp, "updateOnboardingStatus(biometry)"},
        {OnboardingStep::masterPassword, BiometryType::none, UserEvent::masterPasswordSetUp, "updateOnboardingStatus(completed)"},
        {OnboardingStep::biometry, BiometryType::none, UserEvent::skipPressed, "updateOnboardingStatus(completed)"},
        {OnboardingStep::payAttention, BiometryType::none, UserEvent::continuePressed, "updateOnboardingStatus(masterPassword)"},
        {OnboardingStep::enableExtension, BiometryType::touchID, UserEvent::skipPressed, "nothing"},
        {std::nullopt, BiometryType::touchID, UserEvent::masterPasswordSetUp, "nothing"},
        {std::nullopt, BiometryType::touchID, UserEvent::skipPressed, "nothing"},
        {OnboardingStep::masterPassword, BiometryType::touchID, UserEvent::masterPasswordSetUp, "nothing", false},
        {OnboardingStep::completed, BiometryType::touchID, UserEvent::masterPasswordSetUp, "nothing", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(after(c.status, c.biometry, c.event, c.shown), c.sent)
            << (c.status ? name(*c.status, c.event) : "no status") << " with " << describeBiometry(c.biometry);
    }
}

} // namespace
} // namespace keyvane::app
