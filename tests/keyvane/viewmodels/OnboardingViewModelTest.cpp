/*
 * Tests the onboarding view model against the program's own reducer. Each case builds a fresh
 * store fixture from a chosen onboarding status, biometry type and master-password state, wraps
 * the store in a port, and gives that port and the fixture's manual executor to the view model.
 * Tests then press buttons, move virtual time or drive actions the way the middlewares would
 * answer, and check what the model exposes and which actions the fixture recorded. fixture->sent()
 * returns the recorded actions as strings and empties the record, so each check sees only what
 * happened since the previous call. Time moves only through the executor, so animation timings are
 * checked to the millisecond.
 */
#include "keyvane/viewmodels/OnboardingViewModel.h"

#include "../../shared/viewmodels/ViewModelFixture.h"
#include "shared/localization/LocalizedStrings.h"

#include <gtest/gtest.h>

namespace keyvane::views::testing {
namespace {

using namespace keyvane::app;

using namespace std::chrono_literals;
using Step = OnboardingViewModel::Step;
using Strings = std::vector<std::string>;

// The onboarding over the program's reducer: the fixture's recorder keeps what it sends, and
// drive() plays the middlewares' answers.
class OnboardingTest : public ::testing::Test {
protected:
    // Rebuilds the whole stack for one case with the layer shown and the given status, so cases in
    // a loop never share timers, recorded actions or an open sheet.
    void show(std::optional<OnboardingStatus> status, BiometryType biometry = BiometryType::touchID,
              MasterPasswordState masterPassword = MasterPasswordState::disabled) {
        // The model refers to the port, and the port refers to the old fixture's store. Both are
        // reset before the assignment below destroys that fixture, so nothing is left referring to
        // a dead object.
        model.reset();
        port.reset();
        AppState state;
        state.navigationState.onboardingState = {status, true};
        state.biometryType = biometry;
        state.masterPasswordState = masterPassword;
        fixture = std::make_unique<StoreFixture>(std::move(state));
        port = std::make_unique<StoreOnboardingPort<AppState, AppAction>>(fixture->store);
        model = std::make_unique<OnboardingViewModel>(*port, fixture->executor);
    }
    // One second covers the launch sequence, which the timing test shows ends at 960 ms. Steps are
    // therefore checked in their settled state.
    void finishFirstLaunchSequence() { fixture->executor.advance(1s); }
    // Types the same password into both fields, waiting repeatPause between them. runUntilIdle
    // then lets whatever the second entry queues run, which is where the setup action comes from.
    void typeTwice(const char* password) {
        auto* input = model->masterPasswordInput();
        // An ASSERT in a void helper returns only from the helper; the calling test goes on and
        // fails on its own later checks.
        ASSERT_NE(input, nullptr);
        input->type(QString::fromUtf8(password));
        fixture->executor.advance(MasterPassInputModel::repeatPause);
        // The input is fetched again rather than reusing the pointer above, since the view model
        // can replace its entry object, as the failed set-up test shows.
        model->masterPasswordInput()->type(QString::fromUtf8(password));
        fixture->executor.runUntilIdle();
    }

    // Destroyed in reverse order at teardown: model, then port, then fixture. This matches the
    // references each one holds.
    std::unique_ptr<StoreFixture> fixture;
    std::unique_ptr<StoreOnboardingPort<AppState, AppAction>> port;
    std::unique_ptr<OnboardingViewModel> model;
};

TEST_F(OnboardingTest, EachStepShowsItsPictureTextsAndButtons) {
    struct Case {
        std::optional<OnboardingStatus> status;
        BiometryType biometry;
        Step step;
        const char* header;
        const char* title;       // key
        const char* description; // key; empty for none
        const char* primary;     // key
        bool secondary;
        bool hint;
        bool large;
    };
    // The nullopt row is the state before any status arrives: nothing is shown, there are no
    // labels and the primary button is disabled. The three biometry rows differ only in the
    // picture: fingerprint for touchID, face for faceID, key for opticID.
    const std::vector<Case> cases = {
        {std::nullopt, BiometryType::touchID, Step::None, "", "", "", "", false, false, false},
        {OnboardingStatus::enableExtension, BiometryType::touchID, Step::EnableExtension, "app-logo", "AppName",
         "Onboarding_AppFunc_Desription", "Onboarding_AppFunc_Button_Label", false, false, true},
        {OnboardingStatus::payAttention, BiometryType::touchID, Step::PayAttention, "attention",
         "Onboarding_PayAttention_Title", "Onboarding_PayAttention_Description", "Onboarding_ContinueButton_Label",
         false, false, true},
        {OnboardingStatus::masterPassword, BiometryType::touchID, Step::MasterPassword, "master-password",
         "Onboarding_GrandPassword_Title", "Onboarding_GrandPassword_Description", "Onboarding_TurnOnButton_Label",
         true, false, false},
        {OnboardingStatus::biometry, BiometryType::touchID, Step::Biometry, "fingerprint", "Onboarding_FastAuth_Title",
         "Onboarding_FastAuth_Description", "Onboarding_TurnOnButton_Label", true, false, false},
        {OnboardingStatus::biometry, BiometryType::faceID, Step::Biometry, "face", "Onboarding_FastAuth_Title",
         "Onboarding_FastAuth_Description", "Onboarding_TurnOnButton_Label", true, false, false},
        {OnboardingStatus::biometry, BiometryType::opticID, Step::Biometry, "key", "Onboarding_FastAuth_Title",
         "Onboarding_FastAuth_Description", "Onboarding_TurnOnButton_Label", true, false, false},
        {OnboardingStatus::completed, BiometryType::touchID, Step::Completed, "app-logo", "Onboarding_ReadyToGo_Title",
         "", "Onboarding_ReadyToGo_Button_Label", false, true, true},
    };
    // An empty key gives a null QString instead of a lookup. This is why the none row and the
    // completed step, which has no description, expect no text.
    const auto text = [](const char* key) { return *key ? LocalizedStrings::text(key) : QString(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        show(c.status, c.biometry);
        finishFirstLaunchSequence();
        EXPECT_EQ(model->step(), c.step);
        EXPECT_EQ(model->stepShown(), c.status.has_value());
        EXPECT_TRUE(model->stepEnabled());
        EXPECT_EQ(model->header(), QString::fromUtf8(c.header));
        // Only the app-logo header shows the logo, and only the master-password header pulses.
        // Both are derived from the case's header name rather than stored as extra columns.
        EXPECT_EQ(model->logoShown(), std::string(c.header) == "app-logo");
        EXPECT_EQ(model->headerPulses(), std::string(c.header) == "master-password");
        EXPECT_EQ(model->textBlockShown(), c.status.has_value());
        EXPECT_EQ(model->title(), text(c.title));
        EXPECT_EQ(model->description(), text(c.description));
        EXPECT_EQ(model->primaryLabel(), text(c.primary));
        EXPECT_EQ(model->primaryEnabled(), c.status.has_value());
        // Every step that has a secondary button uses the same not-now label, so the table holds
        // only a flag.
        EXPECT_EQ(model->secondaryLabel(), c.secondary ? text("Onboarding_NotNowButton_Label") : QString());
        EXPECT_EQ(model->hintShown(), c.hint);
        EXPECT_EQ(model->largeButtons(), c.large);
    }
}

// Each case shows one status, waits out the launch sequence, presses one button once, and compares
// the recorded actions. Where two actions appear, the second is the store's follow-up, not
// something the view model sent.
TEST_F(OnboardingTest, EachButtonSendsItsStepsAction) {
    struct Case {
        std::optional<OnboardingStatus> status;
        bool primary;
        Strings sent;
        bool sheet; // the master-password sheet opens instead
    };
    const std::vector<Case> cases = {
        {OnboardingStatus::enableExtension, true, {"enableExtension(isOnboarding: true)"}, false},
        // What the user did, then the step that the store decides.
        {OnboardingStatus::payAttention, true,
         {"onboardingEvent(continuePressed)", "updateOnboardingStatus(masterPassword)"}, false},
        {OnboardingStatus::masterPassword, true, {}, true},
        {OnboardingStatus::biometry, true, {"setBiometry(true, isOnboarding: true)"}, false},
        // Skipping the master password skips the biometric step too.
        {OnboardingStatus::masterPassword, false, {"onboardingEvent(skipPressed)", "updateOnboardingStatus(completed)"},
         false},
        {OnboardingStatus::biometry, false, {"onboardingEvent(skipPressed)", "updateOnboardingStatus(completed)"}, false},
        // Steps without a not-now button, and an unset status, send nothing.
        {OnboardingStatus::enableExtension, false, {}, false},
        {OnboardingStatus::completed, false, {}, false},
        {std::nullopt, true, {}, false},
        {std::nullopt, false, {}, false},
    };
    for (const auto& c : cases) {
        show(c.status);
        finishFirstLaunchSequence();
        // The master-password primary press sends nothing, because it opens the sheet; this is
        // checked through the sheet flag below.
        c.primary ? model->pressPrimary() : model->pressSecondary();
        EXPECT_EQ(fixture->sent(), c.sent) << (c.primary ? "primary" : "secondary");
        EXPECT_EQ(model->masterPasswordSheetShown(), c.sheet);
    }
}

// Timeline at the first step: the logo is enlarged from 320 ms through 959 ms. At 960 ms it
// shrinks back and the text block appears.
TEST_F(OnboardingTest, TheLogoGrowsThenTheFirstStepsTextComesIn) {
    show(OnboardingStatus::enableExtension);
    struct Moment {
        std::chrono::milliseconds at;
        bool enlarged;
        bool text;
    };
    auto elapsed = 0ms;
    for (const auto& m : std::vector<Moment>{{0ms, false, false},
                                             {319ms, false, false},
                                             {320ms, true, false},
                                             {959ms, true, false},
                                             {960ms, false, true}}) {
        // The executor's time adds up, so each step advances only the difference from the previous
        // moment. For example, from 320 ms to 959 ms it advances 639 ms.
        fixture->executor.advance(m.at - elapsed);
        elapsed = m.at;
        EXPECT_EQ(model->logoEnlarged(), m.enlarged) << m.at.count() << " ms";
        EXPECT_EQ(model->textBlockShown(), m.text) << m.at.count() << " ms";
    }

    // Shown at the closing step, the logo stays as it is and the text is there at once.
    show(OnboardingStatus::completed);
    EXPECT_TRUE(model->textBlockShown());
    fixture->executor.advance(400ms);
    EXPECT_FALSE(model->logoEnlarged());
}

// Two idle seconds with no status do not use up the sequence. It starts from the arrival of the
// first status: 320 ms later the logo is enlarged, and 640 ms after that (960 in all) the text is
// in.
TEST_F(OnboardingTest, TheSequenceRunsWhenTheFirstStepArrivesAfterTheLayer) {
    show(std::nullopt);
    fixture->executor.advance(2s);
    fixture->drive(AppAction::updateOnboardingStatus{OnboardingStatus::enableExtension});
    EXPECT_FALSE(model->textBlockShown());
    fixture->executor.advance(320ms);
    EXPECT_TRUE(model->logoEnlarged());
    fixture->executor.advance(640ms);
    EXPECT_TRUE(model->textBlockShown());
}

// A master password set in the sheet moves the onboarding on (the store's step after the
// middleware's success) and the sheet closes, to the biometric step where the computer has a
// sensor and past it where it has none.
TEST_F(OnboardingTest, AMasterPasswordSetInTheSheetMovesOn) {
    struct Case {
        OnboardingStatus status;
        BiometryType biometry;
        const char* next;
    };
    // Both cases start at the master-password step. Only the biometry type decides whether the
    // store's next status is biometry or completed.
    for (const auto& c : std::vector<Case>{
             {OnboardingStatus::masterPassword, BiometryType::touchID, "updateOnboardingStatus(biometry)"},
             {OnboardingStatus::masterPassword, BiometryType::none, "updateOnboardingStatus(completed)"},
         }) {
        show(c.status, c.biometry);
        model->pressPrimary();
        ASSERT_TRUE(model->masterPasswordSheetShown());
        EXPECT_FALSE(model->stepEnabled()) << "the sheet covers the step";
        typeTwice("135790");
        // The recorder shows the password redacted, so the check compares only that a setup was
        // sent, not the digits.
        EXPECT_EQ(fixture->sent(), Strings{"setupMasterPassword(<redacted>)"});
        EXPECT_TRUE(model->masterPasswordSheetShown()) << "open until the state says the password is set";
        EXPECT_FALSE(model->masterPasswordInput()->holdsNothing()) << "kept until the password is set";
        // The state change alone keeps the sheet open. Only the masterPasswordSetUp event below
        // closes it and lets the store pick the next step.
        fixture->drive(AppAction::updateMasterPasswordState{MasterPasswordState::enabled});
        EXPECT_EQ(fixture->sent(), Strings{}) << "the view model infers nothing from the state";
        EXPECT_TRUE(model->masterPasswordSheetShown());
        fixture->drive(AppAction::onboardingEvent{OnboardingEvent::masterPasswordSetUp});
        EXPECT_EQ(fixture->sent(), Strings{c.next});
        EXPECT_FALSE(model->masterPasswordSheetShown());
        EXPECT_TRUE(model->stepEnabled());
        EXPECT_TRUE(model->masterPasswordInput()->holdsNothing()) << "the password is set";
    }
}

TEST_F(OnboardingTest, TheViewModelSendsNothingOfItsOwnWhenTheMasterPasswordChanges) {
    // The sheet closed: a change of the state does nothing here.
    show(OnboardingStatus::masterPassword);
    // No sheet was opened here, so the state update arrives with nothing waiting for it.
    fixture->drive(AppAction::updateMasterPasswordState{MasterPasswordState::enabled});
    EXPECT_EQ(fixture->sent(), Strings{});

    // Biometric unlock turned on is no password being set.
    show(OnboardingStatus::masterPassword, BiometryType::touchID, MasterPasswordState::enabled);
    // With a password already enabled, the primary press still opens the sheet.
    model->pressPrimary();
    fixture->drive(AppAction::updateMasterPasswordState{MasterPasswordState::enabledWithBio});
    EXPECT_EQ(fixture->sent(), Strings{});
    EXPECT_TRUE(model->masterPasswordSheetShown());

    // Closed without a password, the step stays with both buttons; what was typed is wiped.
    model->masterPasswordInput()->type(QStringLiteral("135"));
    // Closing the sheet mid-entry wipes the three typed digits, and the step returns with both
    // buttons working.
    model->closeMasterPasswordSheet();
    EXPECT_TRUE(model->masterPasswordInput()->holdsNothing());
    EXPECT_FALSE(model->masterPasswordSheetShown());
    EXPECT_EQ(model->step(), Step::MasterPassword);
    EXPECT_TRUE(model->primaryEnabled());
    EXPECT_FALSE(model->secondaryLabel().isEmpty());
}

// A failed set-up leaves the sheet open; the entry starts afresh, since the one submitted is
// full and would take no further digit.
TEST_F(OnboardingTest, AFailedSetUpKeepsTheSheetWithAFreshEntry) {
    show(OnboardingStatus::masterPassword);
    model->pressPrimary();
    typeTwice("135790");
    // Discards the first setup action so that the last check sees only the retry.
    fixture->sent();
    // Keeps the submitted entry object. After the error it must still be alive, since it is
    // dereferenced below, yet it is no longer the model's current input.
    const auto* submitted = model->masterPasswordInput();
    fixture->drive(AppAction::handleError{AnyError(TextError("no key"))});
    EXPECT_TRUE(model->masterPasswordSheetShown());
    ASSERT_NE(model->masterPasswordInput(), submitted);
    EXPECT_TRUE(submitted->holdsNothing()) << "the retired entry is kept for the view, empty";
    EXPECT_EQ(model->masterPasswordInput()->filledCount(), 0);
    // Closes the error alert before the second attempt is typed.
    fixture->drive(AppAction::hideAlert{});
    typeTwice("246802");
    EXPECT_EQ(fixture->sent(), Strings{"setupMasterPassword(<redacted>)"});
}

// A request to the system is asked once: a second press while it waits does nothing, and its
// answer (a new step, or an alert) lets the button work again.
TEST_F(OnboardingTest, ASecondPressWhileARequestWaitsAsksNothing) {
    // Two quick presses record one request. The primary stays disabled until the store answers
    // with the next status.
    show(OnboardingStatus::enableExtension);
    finishFirstLaunchSequence();
    model->pressPrimary();
    model->pressPrimary();
    EXPECT_EQ(fixture->sent(), Strings{"enableExtension(isOnboarding: true)"});
    EXPECT_FALSE(model->primaryEnabled());
    fixture->drive(AppAction::updateOnboardingStatus{OnboardingStatus::payAttention});
    EXPECT_TRUE(model->primaryEnabled());

    // Same rule at the biometric step, with an error as the answer instead of a new status.
    show(OnboardingStatus::biometry);
    model->pressPrimary();
    model->pressPrimary();
    EXPECT_EQ(fixture->sent(), Strings{"setBiometry(true, isOnboarding: true)"});
    fixture->drive(AppAction::handleError{AnyError(TextError("sensor gone"))});
    EXPECT_TRUE(model->primaryEnabled());
    // The press after the error sends a fresh request, which locks the button again until the
    // hideAlert below.
    model->pressPrimary();
    EXPECT_EQ(fixture->sent(), Strings{"setBiometry(true, isOnboarding: true)"});

    // With an alert already up, the answer replaces it; its closing releases the button too.
    EXPECT_FALSE(model->primaryEnabled());
    fixture->drive(AppAction::hideAlert{});
    EXPECT_TRUE(model->primaryEnabled());
}

// Without a sensor the biometric step cannot be turned on; "not now" still goes on.
TEST_F(OnboardingTest, WithoutASensorTheBiometricStepOnlyGoesOn) {
    // With no sensor, the primary button is disabled and a press records nothing. The not-now
    // button takes the same path to completed as at the other steps.
    show(OnboardingStatus::biometry, BiometryType::none);
    EXPECT_FALSE(model->primaryEnabled());
    model->pressPrimary();
    EXPECT_EQ(fixture->sent(), Strings{});
    model->pressSecondary();
    EXPECT_EQ(fixture->sent(), (Strings{"onboardingEvent(skipPressed)", "updateOnboardingStatus(completed)"}));
}

// The final button ends the onboarding once: the step fades at once, the layer 0.24 s later
// with hideOnboarding; a second press neither undoes the fade nor sends again.
TEST_F(OnboardingTest, TheFinalButtonEndsTheOnboardingOnce) {
    // Timeline of the final press: the step fades at once. At 100 + 139 = 239 ms nothing has been
    // sent yet, and at 240 ms the model reports ended. The hideOnboarding action is checked after
    // one more second.
    show(OnboardingStatus::completed);
    model->pressPrimary();
    EXPECT_TRUE(model->beginPressed());
    EXPECT_FALSE(model->stepEnabled()) << "the step fades out";
    EXPECT_FALSE(model->ended());
    fixture->executor.advance(100ms);
    model->pressPrimary();
    EXPECT_TRUE(model->beginPressed()) << "a double press must not undo the first";
    fixture->executor.advance(139ms);
    EXPECT_EQ(fixture->sent(), Strings{});
    fixture->executor.advance(1ms);
    EXPECT_TRUE(model->ended());
    fixture->executor.advance(1s);
    EXPECT_EQ(fixture->sent(), Strings{"hideOnboarding"});
    // The reducer applies hideOnboarding, so the layer flag set by show() is now cleared in the
    // real store state.
    EXPECT_FALSE(fixture->store.state().navigationState.onboardingState.isOnboardingShown);
}

// From a first start to the end, the middlewares' answers played as they come.
TEST_F(OnboardingTest, FromAFirstStartToCompleted) {
    // The first status arrives after the layer is up, as in the late-arrival test. Each later
    // drive call plays the answer that the matching request would get.
    show(std::nullopt);
    fixture->drive(AppAction::updateOnboardingStatus{OnboardingStatus::enableExtension});
    finishFirstLaunchSequence();
    model->pressPrimary();
    EXPECT_EQ(fixture->sent(), Strings{"enableExtension(isOnboarding: true)"});
    fixture->drive(AppAction::updateOnboardingStatus{OnboardingStatus::payAttention}); // refused
    model->pressPrimary();
    EXPECT_EQ(fixture->sent(), (Strings{"onboardingEvent(continuePressed)", "updateOnboardingStatus(masterPassword)"}));
    model->pressPrimary();
    typeTwice("135790");
    EXPECT_EQ(fixture->sent(), Strings{"setupMasterPassword(<redacted>)"});
    // The state update comes first and the setup event second, the same order as in the sheet
    // test. Only the event yields the next step.
    fixture->drive(AppAction::updateMasterPasswordState{MasterPasswordState::enabled});
    fixture->drive(AppAction::onboardingEvent{OnboardingEvent::masterPasswordSetUp});
    EXPECT_EQ(fixture->sent(), Strings{"updateOnboardingStatus(biometry)"});
    EXPECT_EQ(model->step(), Step::Biometry);
    model->pressPrimary();
    EXPECT_EQ(fixture->sent(), Strings{"setBiometry(true, isOnboarding: true)"});
    fixture->drive(AppAction::updateOnboardingStatus{OnboardingStatus::completed});
    // Turning biometry on changes the password state to enabledWithBio. The view model records
    // nothing of its own for it.
    fixture->drive(AppAction::updateMasterPasswordState{MasterPasswordState::enabledWithBio});
    EXPECT_EQ(fixture->sent(), Strings{});
    model->pressPrimary();
    // Advancing by the model's closingDelay is enough for hideOnboarding to be recorded.
    fixture->executor.advance(OnboardingViewModel::closingDelay);
    EXPECT_EQ(fixture->sent(), Strings{"hideOnboarding"});
}

} // namespace
} // namespace keyvane::views::testing
