/*
 * Tests the settings sheet view model against the program's real reducer, checking what the sheet
 * shows for each master password state and which actions it sends. open() rebuilds the store with
 * a chosen state, enters the settings flow, then builds the sheet over the fixture's ports and
 * executor. drive() moves the state as a middleware would, while the recorder and sent() show only
 * what the sheet itself sent. The sheet holds a prompt for the current password and a two-step
 * entry for setting up or changing it. Tests cover what covers the controls, closing, turning off,
 * biometry, the protection text and wiping typed digits.
 */
#include "shared/viewmodels/SettingsSheetModel.h"

#include "ViewModelFixture.h"
#include "shared/localization/LocalizedStrings.h"

#include <gtest/gtest.h>

#include <functional>

namespace keyvane::views::testing {
namespace {

using namespace std::chrono_literals;

class SettingsSheetTest : public ::testing::Test {
protected:
    // The old sheet is reset first because it was built over the old fixture's ports and must be
    // gone before that fixture is replaced. The entering action goes through drive, so the
    // recorder starts empty and a test can expect exactly one action from the sheet.
    void open(MasterPasswordState masterPassword, DeviceKeyBackend protection = DeviceKeyBackend::none) {
        sheet.reset();
        AppState state;
        state.masterPasswordState = masterPassword;
        state.pinCacheState.protection = protection;
        fixture = std::make_unique<StoreFixture>(std::move(state));
        fixture->drive(AppAction::startEnteringMasterPasswordSettings{});
        sheet = std::make_unique<SettingsSheetModel>(fixture->port, fixture->settingsPort, fixture->executor);
    }
    // Waits exactly repeatPause so the second entry lands in the repeat step, since digits typed
    // during the pause are lost. runUntilIdle then lets the sheet react to the submit.
    void typeTwice(const char* password) {
        sheet->doubleInput()->type(QString::fromUtf8(password));
        fixture->executor.advance(MasterPassInputModel::repeatPause);
        sheet->doubleInput()->type(QString::fromUtf8(password));
        fixture->executor.runUntilIdle();
    }

    std::unique_ptr<StoreFixture> fixture;
    std::unique_ptr<SettingsSheetModel> sheet;
};

// Only the enabled states show the prompt for the current password, and biometry shows only for
// enabledWithBio.
TEST_F(SettingsSheetTest, TheSheetMirrorsTheMasterPasswordState) {
    struct Case {
        MasterPasswordState state;
        bool enabled;
        bool biometry;
        bool prompt;
    };
    for (const auto& c : std::vector<Case>{{MasterPasswordState::disabled, false, false, false},
                                           {MasterPasswordState::enabled, true, false, true},
                                           {MasterPasswordState::enabledWithBio, true, true, true}}) {
        open(c.state);
        EXPECT_EQ(sheet->masterPasswordEnabled(), c.enabled);
        EXPECT_EQ(sheet->biometryEnabled(), c.biometry);
        EXPECT_EQ(sheet->promptShown(), c.prompt);
    }
}

// The sheet says what keeps the cached PINs: a TPM, or a key file any program of the user can
// read; nothing while no master password is set.
TEST_F(SettingsSheetTest, TheSheetSaysWhatProtectsTheCachedPins) {
    struct Case {
        MasterPasswordState state;
        DeviceKeyBackend protection;
        const char* key;
    };
    // The last two rows expect an empty text: none gives nothing, and disabled gives nothing even
    // with a key file.
    for (const auto& c : std::vector<Case>{
             {MasterPasswordState::enabled, DeviceKeyBackend::tpm, "GrandPassView_Protection_Tpm"},
             {MasterPasswordState::enabledWithBio, DeviceKeyBackend::file, "GrandPassView_Protection_File"},
             {MasterPasswordState::enabled, DeviceKeyBackend::none, nullptr},
             {MasterPasswordState::disabled, DeviceKeyBackend::file, nullptr}}) {
        open(c.state, c.protection);
        const QString expected = c.key != nullptr ? LocalizedStrings::text(c.key) : QString();
        EXPECT_EQ(sheet->protectionText(), expected) << c.protection;
        // Checks that the shown text differs from its key name; for the empty rows the comparison
        // is against "-", which an empty text never equals.
        EXPECT_NE(expected.toStdString(), c.key != nullptr ? c.key : "-") << "the text is translated";
    }
    // The text follows the state when a set-up finishes.
    open(MasterPasswordState::disabled);
    fixture->drive(AppAction::updateMasterPasswordState{MasterPasswordState::enabled, DeviceKeyBackend::tpm});
    EXPECT_EQ(sheet->protectionText(), LocalizedStrings::text("GrandPassView_Protection_Tpm"));
}

// turnOn sets the Install purpose, and the double entry sends setupMasterPassword. The purpose
// then goes back to None, and sent() clears the recorder before the next step.
TEST_F(SettingsSheetTest, TheTwoStepEntryInstallsOrChangesAndThenCloses) {
    open(MasterPasswordState::disabled);
    sheet->turnOn();
    EXPECT_EQ(sheet->doubleInputPurpose(), SettingsSheetModel::Install);
    typeTwice("135790");
    ASSERT_EQ(fixture->recorder->actions.size(), 1U);
    EXPECT_EQ(fixture->recorder->actions[0].as<AppAction::setupMasterPassword>()->password.reveal(), "135790");
    EXPECT_EQ(sheet->doubleInputPurpose(), SettingsSheetModel::None);
    fixture->sent();

    fixture->drive(AppAction::updateMasterPasswordState{MasterPasswordState::enabled});
    EXPECT_TRUE(sheet->masterPasswordEnabled());
    sheet->change();
    EXPECT_EQ(sheet->doubleInput()->filledCount(), 0) << "a new entry starts empty";
    typeTwice("246801");
    ASSERT_EQ(fixture->recorder->actions.size(), 1U);
    EXPECT_EQ(fixture->recorder->actions[0].as<AppAction::changeMasterPassword>()->password.reveal(), "246801");
    fixture->sent();

    EXPECT_TRUE(sheet->doubleInput()->holdsNothing()) << "the entry closed after handing on the password";

    // Closing the entry in the middle of a first entry sends nothing and wipes the digits.
    sheet->change();
    sheet->doubleInput()->type(QStringLiteral("246801"));
    sheet->closeDoubleInput();
    EXPECT_TRUE(fixture->sent().empty());
    EXPECT_TRUE(sheet->doubleInput()->holdsNothing()) << "a first entry is not kept past the close";
}

// setBiometry sends one action, but the switch stays off until the state update arrives from the
// store.
TEST_F(SettingsSheetTest, TurningOffAsksFirstAndBiometryMovesOnlyWithTheState) {
    open(MasterPasswordState::enabled);
    sheet->askToTurnOff();
    EXPECT_TRUE(sheet->disableConfirmationShown());
    sheet->cancelTurnOff();
    EXPECT_TRUE(fixture->sent().empty());
    sheet->askToTurnOff();
    sheet->confirmTurnOff();
    EXPECT_EQ(fixture->sent(), std::vector<std::string>{"disableMasterPassword"});

    sheet->setBiometry(true);
    EXPECT_EQ(fixture->sent().size(), 1U);
    EXPECT_FALSE(sheet->biometryEnabled());
    fixture->drive(AppAction::updateMasterPasswordState{MasterPasswordState::enabledWithBio});
    EXPECT_TRUE(sheet->biometryEnabled());
}

// What covers the sheet's own controls, and the close button over each cover: hidden under the
// two-step entry (it has its own), usable over the prompt, never behind the confirmation or the
// alert. Escape answers the confirmation while it asks, and closes the sheet otherwise.
TEST_F(SettingsSheetTest, EachCoverTakesTheControlsAndTheCloseButtonAsItShould) {
    struct Case {
        const char* cover;
        MasterPasswordState state;
        std::function<void()> show;
        bool covered;
        bool closeShown;
        bool closeEnabled;
        bool doubleInput;
    };
    // Each row names the cover, the starting state, how the cover is raised, and the expected
    // covered, close shown, close enabled and double entry shown values. The confirmation row
    // first hides the prompt, because the prompt covers the sheet while the password is enabled.
    const std::vector<Case> cases = {
        {"nothing", MasterPasswordState::disabled, [] {}, false, true, true, false},
        {"the prompt", MasterPasswordState::enabled, [] {}, true, true, true, false},
        {"the two-step entry", MasterPasswordState::disabled, [&] { sheet->turnOn(); }, true, false, true, true},
        {"the turn-off confirmation", MasterPasswordState::enabled,
         [&] {
             fixture->drive(AppAction::hideMasterPasswordInput{}); // the password was right
             sheet->askToTurnOff();
         },
         true, true, false, false},
        {"the alert", MasterPasswordState::disabled,
         [&] { fixture->drive(AppAction::handleError{AnyError(TextError("blocked"))}); }, true, true, false, false},
    };
    // open() gives each row a fresh store and sheet, so no cover carries over into the next row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cover);
        open(c.state);
        c.show();
        EXPECT_EQ(sheet->contentCovered(), c.covered);
        EXPECT_EQ(sheet->closeShown(), c.closeShown);
        EXPECT_EQ(sheet->closeEnabled(), c.closeEnabled);
        EXPECT_EQ(sheet->doubleInputShown(), c.doubleInput);
    }

    // The first Escape only dismisses the confirmation, and the second requests the close; neither
    // sends an action.
    bool closed = false;
    open(MasterPasswordState::enabled);
    QObject::connect(sheet.get(), &SettingsSheetModel::closeRequested, [&] { closed = true; });
    sheet->askToTurnOff();
    sheet->escapePressed();
    EXPECT_FALSE(sheet->disableConfirmationShown());
    EXPECT_FALSE(closed) << "Escape answers the confirmation first";
    sheet->escapePressed();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(fixture->sent().empty());
}

// The prompt keeps the password while it is checked and nothing once it is accepted; closing
// the sheet wipes whatever was typed into the prompt or the two-step entry.
TEST_F(SettingsSheetTest, NothingTypedIsKeptOnceAcceptedOrOnceTheSheetCloses) {
    // Accepting the password through hideMasterPasswordInput empties the prompt. close() wipes
    // both the two-digit prompt and a later partial entry on the same sheet.
    open(MasterPasswordState::enabled);
    sheet->prompt()->type(QStringLiteral("111111"));
    EXPECT_FALSE(sheet->prompt()->holdsNothing());
    fixture->drive(AppAction::hideMasterPasswordInput{});
    EXPECT_TRUE(sheet->prompt()->holdsNothing());

    open(MasterPasswordState::enabled);
    sheet->prompt()->type(QStringLiteral("11"));
    sheet->close();
    EXPECT_TRUE(sheet->prompt()->holdsNothing());
    sheet->change();
    sheet->doubleInput()->type(QStringLiteral("2468"));
    sheet->close();
    EXPECT_TRUE(sheet->doubleInput()->holdsNothing());
}

// Six digits in the prompt send enterMasterPasswordSettings at once. Escape on the alert sends
// hideAlert, and the alert is gone afterwards.
TEST_F(SettingsSheetTest, ThePromptSendsThePasswordAndABlockedPasswordsAlertCloses) {
    open(MasterPasswordState::enabled);
    sheet->prompt()->type(QStringLiteral("111111"));
    ASSERT_EQ(fixture->recorder->actions.size(), 1U);
    EXPECT_EQ(fixture->recorder->actions[0].as<AppAction::enterMasterPasswordSettings>()->password.reveal(), "111111");
    fixture->sent();

    fixture->drive(AppAction::updateMasterPasswordError{MasterPassAuthError::invalidPass{4}});
    EXPECT_TRUE(sheet->prompt()->isError());
    fixture->drive(AppAction::handleError{AnyError(TextError("blocked"))});
    EXPECT_TRUE(sheet->alertShown());
    sheet->alertEscapePressed();
    EXPECT_EQ(fixture->sent(), std::vector<std::string>{"hideAlert"});
    EXPECT_FALSE(sheet->alertShown());
}

} // namespace
} // namespace keyvane::views::testing
