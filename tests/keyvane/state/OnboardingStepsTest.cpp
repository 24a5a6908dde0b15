#include "keyvane/state/OnboardingSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace keyvane::app {
namespace {

using Status = OnboardingStatus;
using Event = OnboardingEvent;

constexpr Status allStatuses[] = {Status::enableExtension, Status::payAttention, Status::masterPassword,
                                  Status::biometry, Status::completed};
constexpr Event allEvents[] = {Event::continuePressed, Event::skipPressed, Event::masterPasswordSetUp};

std::string name(Status status, Event event) {
    std::ostringstream out;
    out << event << " at " << status;
    return out.str();
}

// Every step against every event, with a sensor and without one; nothing: the step stays.
struct Row {
    Status status;
    Event event;
    std::optional<Status> withSensor;
    std::optional<Status> withoutSensor;
};
const std::vector<Row> rows = {
    // Only the warning after a refused extension has a continue button of its own.
    {Status::enableExtension, Event::continuePressed, std::nullopt, std::nullopt},
    {Status::payAttention, Event::continuePressed, Status::masterPassword, Status::masterPassword},
    {Status::masterPassword, Event::continuePressed, std::nullopt, std::nullopt},
    {Status::biometry, Event::continuePressed, std::nullopt, std::nullopt},
    {Status::completed, Event::continuePressed, std::nullopt, std::nullopt},
    // "Not now" is on the master-password and biometric steps alone; skipping the password
    // skips biometric unlock, which needs it.
    {Status::enableExtension, Event::skipPressed, std::nullopt, std::nullopt},
    {Status::payAttention, Event::skipPressed, std::nullopt, std::nullopt},
    {Status::masterPassword, Event::skipPressed, Status::completed, Status::completed},
    {Status::biometry, Event::skipPressed, Status::completed, Status::completed},
    {Status::completed, Event::skipPressed, std::nullopt, std::nullopt},
    // A password set leads past the steps before it; at its own step, to biometric unlock where
    // a sensor can give it and past it where none can.
    {Status::enableExtension, Event::masterPasswordSetUp, Status::masterPassword, Status::masterPassword},
    {Status::payAttention, Event::masterPasswordSetUp, Status::masterPassword, Status::masterPassword},
    {Status::masterPassword, Event::masterPasswordSetUp, Status::biometry, Status::completed},
    {Status::biometry, Event::masterPasswordSetUp, Status::completed, Status::completed},
    {Status::completed, Event::masterPasswordSetUp, Status::completed, Status::completed},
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
// and neither a step that stays nor a status not yet decided sends anything.
TEST(OnboardingStepsTest, TheFollowUpSetsTheNextStatusOfTheState) {
    const auto after = [](std::optional<Status> status, BiometryType biometry, Event event) -> std::string {
        AppState state;
        state.navigationState.onboardingState.onboardingStatus = status;
        state.biometryType = biometry;
        const auto action = OnboardingSteps::followUp(state, event);
        return action ? action->description() : "nothing";
    };
    struct Case {
        std::optional<Status> status;
        BiometryType biometry;
        Event event;
        std::string sent;
    };
    const Case cases[] = {
        {Status::masterPassword, BiometryType::touchID, Event::masterPasswordSetUp, "updateOnboardingStatus(biometry)"},
        {Status::masterPassword, BiometryType::faceID, Event::masterPasswordSetUp, "updateOnboardingStatus(biometry)"},
        {Status::masterPassword, BiometryType::opticID, Event::masterPasswordSetUp, "updateOnboardingStatus(biometry)"},
        {Status::masterPassword, BiometryType::none, Event::masterPasswordSetUp, "updateOnboardingStatus(completed)"},
        {Status::biometry, BiometryType::none, Event::skipPressed, "updateOnboardingStatus(completed)"},
        {Status::payAttention, BiometryType::none, Event::continuePressed, "updateOnboardingStatus(masterPassword)"},
        {Status::enableExtension, BiometryType::touchID, Event::skipPressed, "nothing"},
        {std::nullopt, BiometryType::touchID, Event::masterPasswordSetUp, "nothing"},
        {std::nullopt, BiometryType::touchID, Event::skipPressed, "nothing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(after(c.status, c.biometry, c.event), c.sent)
            << (c.status ? name(*c.status, c.event) : "no status") << " with " << describeBiometry(c.biometry);
    }
}

} // namespace
} // namespace keyvane::app
