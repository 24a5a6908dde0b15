#include "shared/viewmodels/LoginSheetModel.h"

#include "ViewModelFixture.h"
#include "login/VerifiedLoginRoad.h"
#include "shared/localization/LocalizedStrings.h"

#include <QObject>
#include <QVariant>
#include <gtest/gtest.h>

#include <chrono>

namespace keyvane::views::testing {
namespace {

using namespace std::chrono_literals;
using Display = LoginDisplayViewState;
using Pane = LoginSheetModel::Pane;

const TokenInfo A = token("A");
const TokenInfo B = token("B");
const TokenInfo U = token("U", false);

// Token lists as the monitoring run that the sheet started on appearing gathers them.
constexpr TokenMonitoringRun sheetRun = 1;

AppAction arrive(std::vector<TokenInfo> tokens) {
    std::vector<TokenMonitoringEvent> events;
    for (auto& info : tokens) {
        events.push_back(TokenMonitoringEvent::addConnectedToken{std::move(info)});
    }
    return AppAction::receiveTokenEvents{std::move(events), sheetRun};
}
AppAction leave(const std::string& serial) {
    return AppAction::receiveTokenEvents{{TokenMonitoringEvent::removeToken{serial}}, sheetRun};
}

// The name of each action, without its payload.
std::vector<std::string> names(const std::vector<std::string>& printed) {
    std::vector<std::string> result;
    for (const auto& line : printed) {
        result.push_back(line.substr(0, line.find('(')));
    }
    return result;
}

class LoginSheetTest : public ::testing::Test {
protected:
    void open(AppState initial = {}) {
        // The sheet goes before the store and the clock it uses.
        sheet.reset();
        fixture = std::make_unique<StoreFixture>(std::move(initial));
        sheet = std::make_unique<LoginSheetModel>(
            fixture->port, fixture->executor,
            withCancelHook ? std::function<void()>([this] { ++cancelRequests; }) : std::function<void()>());
        QObject::connect(sheet.get(), &LoginSheetModel::submitted,
                         [this](const QString& serial) { submitted.push_back(serial); });
        sheet->appeared();
        // Appearing starts monitoring first; what the pane sends on appearing follows.
        auto& actions = fixture->recorder->actions;
        ASSERT_FALSE(actions.empty());
        EXPECT_TRUE(actions.front().is<AppAction::startMonitoring>());
        actions.erase(actions.begin());
    }
    // Not inlined: GCC 12, following a case made in place through the variant's move, takes the
    // storage of a case that has no members for uninitialised (-Wmaybe-uninitialized).
    [[gnu::noinline]] static AppState stateWith(const Display& display,
                                                MasterPasswordState masterPassword = MasterPasswordState::disabled) {
        AppState state;
        state.loginViewState.loginDisplayViewState = display;
        state.masterPasswordState = masterPassword;
        return state;
    }

    // An edit as the PIN field makes it: `removed` characters at `position` replaced by
    // `inserted`, the cursor after them; then the field tells the sheet.
    void edit(QObject& field, int position, int removed, const QString& inserted) {
        QString text = field.property("text").toString();
        text.replace(position, removed, inserted);
        field.setProperty("text", text);
        field.setProperty("cursorPosition", position + static_cast<int>(inserted.size()));
        sheet->pinEdited(&field);
    }
    void typeInto(QObject& field, const QString& typed) {
        edit(field, static_cast<int>(field.property("text").toString().size()), 0, typed);
    }
    static QString placeholders(int count) { return QString(count, QChar(LoginSheetModel::pinPlaceholder)); }

    bool withCancelHook = false;
    std::unique_ptr<StoreFixture> fixture;
    std::unique_ptr<LoginSheetModel> sheet; // declared after the fixture: destroyed first
    std::vector<QString> submitted;
    int cancelRequests = 0;
};

// The panes that tell what is connected wait for the sheet's first token report (one that
// leaves the pane as it is): until then the sheet shows that it is looking, with its Cancel.
TEST(LoginSheetPinError, TheLineUnderThePinFieldSaysTheAttemptsLeftWhenKnown) {
    using Status = PinVerificationStatus;
    EXPECT_EQ(LoginSheetModel::pinErrorOf(Status::incorrect{3}),
              LocalizedStrings::counted("EnterPinCode_InvalidPinMessage", 3));
    EXPECT_TRUE(LoginSheetModel::pinErrorOf(Status::incorrect{3}).contains(QStringLiteral("3")));
    // Tokens that do not tell the attempts left get a message without a number.
    const QString unknown = LoginSheetModel::pinErrorOf(Status::incorrect{std::nullopt});
    EXPECT_FALSE(unknown.isEmpty());
    EXPECT_FALSE(unknown.contains(QStringLiteral("%1")));
    EXPECT_NE(unknown, QStringLiteral("EnterPinCode_InvalidPinMessage_Unknown"));
    EXPECT_TRUE(LoginSheetModel::pinErrorOf(Status::success{}).isEmpty());
    EXPECT_TRUE(LoginSheetModel::pinErrorOf(Status::notVerified{}).isEmpty());
}

TEST_F(LoginSheetTest, EachDisplayStateShowsItsPaneAndToolbar) {
    struct Case {
        Display display;
        std::vector<TokenInfo> reported;
        Pane beforeReport;
        Pane pane;
        bool toolbar;
        bool switchToPin;
        QString serial;
    };
    const std::vector<Case> cases = {
        {Display::waitForAnyToken{}, {}, Pane::LookingForTokens, Pane::WaitForAnyToken, true, false, ""},
        {Display::tokenList{}, {A, B}, Pane::LookingForTokens, Pane::TokenList, true, false, ""},
        {Display::waitForSpecificToken{A}, {}, Pane::LookingForTokens, Pane::WaitForSpecificToken, true, false, "A"},
        {Display::enterPin{A}, {A}, Pane::EnterPin, Pane::EnterPin, true, false, "A"},
        {Display::enterMasterPassword{B}, {B}, Pane::EnterMasterPassword, Pane::EnterMasterPassword, true, true, "B"},
        {Display::waitForTouch{30}, {}, Pane::WaitForTouch, Pane::WaitForTouch, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.pane));
        auto state = stateWith(c.display);
        // A report of an earlier visit tells nothing of what is connected now.
        state.loginViewState.tokensReported = true;
        open(std::move(state));
        EXPECT_EQ(sheet->pane(), c.beforeReport);
        EXPECT_EQ(sheet->toolbarVisible(), c.toolbar);
        std::vector<TokenMonitoringEvent> report;
        for (const auto& info : c.reported) {
            report.emplace_back(TokenMonitoringEvent::addConnectedToken{info});
        }
        fixture->driveTokenEvents(std::move(report));
        EXPECT_EQ(sheet->pane(), c.pane);
        EXPECT_EQ(sheet->toolbarVisible(), c.toolbar);
        EXPECT_EQ(sheet->switchToPinVisible(), c.switchToPin);
        EXPECT_EQ(sheet->tokenSerial(), c.serial);
    }
    open(stateWith(Display::enterPin{A}));
    EXPECT_TRUE(sheet->connectionMessage().contains("Varnel 3 A")) << sheet->connectionMessage().toStdString();
}

TEST_F(LoginSheetTest, ClosingSendsTheResetsAndStopsMonitoringInOrder) {
    open(stateWith(Display::enterPin{A}));
    sheet->disappeared();
    EXPECT_EQ(fixture->sent(), (std::vector<std::string>{"setPassAuth(unknown)", "setPinExist(notChecked)", "stopMonitoring"}));
    sheet->disappeared();
    EXPECT_TRUE(fixture->sent().empty());
}

TEST_F(LoginSheetTest, EnterSendsOneLoginWithTheTypedPinAndEmptiesTheField) {
    open();
    fixture->drive(arrive({A}));
    ASSERT_EQ(sheet->pane(), Pane::EnterPin);

    QObject field;
    typeInto(field, QStringLiteral("12345678"));
    EXPECT_EQ(field.property("text").toString(), placeholders(8));
    EXPECT_TRUE(sheet->submitPin(&field));
    EXPECT_EQ(field.property("text").toString(), QString());
    EXPECT_EQ(sheet->pinLength(), 0);
    ASSERT_EQ(fixture->recorder->actions.size(), 1U);
    const auto* login = fixture->recorder->actions[0].as<AppAction::performLoginOnToken>();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->serial, "A");
    ASSERT_TRUE(login->pin.has_value());
    EXPECT_EQ(login->pin->reveal(), "12345678");
    EXPECT_TRUE(sheet->loginInProgress());
    fixture->sent();

    // A second press while the first login runs would spend another retry.
    typeInto(field, QStringLiteral("12345678"));
    EXPECT_FALSE(sheet->submitPin(&field));
    EXPECT_EQ(field.property("text").toString(), placeholders(8));
    EXPECT_EQ(sheet->pinLength(), 8);
    EXPECT_TRUE(fixture->sent().empty());

    // The verdict frees the field again and shows the attempts left.
    fixture->drive(AppAction::updatePinVerificationStatus{PinVerificationStatus::incorrect{2}});
    EXPECT_FALSE(sheet->loginInProgress());
    EXPECT_TRUE(sheet->pinError().contains('2'));
    EXPECT_TRUE(sheet->submitPin(&field));
    EXPECT_EQ(names(fixture->sent()), std::vector<std::string>{"performLoginOnToken"});

    // A failure that ends as an alert frees it too.
    fixture->drive(AppAction::handleError{AnyError(TextError("lost"))});
    EXPECT_FALSE(sheet->loginInProgress());
}

// The field only ever holds placeholders: every kind of edit it can make reaches the PIN at
// the field's cursor, and the field is set back to one placeholder per unit of the PIN.
TEST_F(LoginSheetTest, EveryEditOfTheFieldReachesThePinAndTheFieldKeepsPlaceholders) {
    struct Case {
        const char* what;
        int position;
        int removed;
        QString inserted;
        std::string pin;
        int cursor;
    };
    const std::vector<Case> cases = {
        {"a key at the end", 4, 0, QStringLiteral("5"), "12345", 5},
        {"a key inside, the cursor moved back", 1, 0, QStringLiteral("9"), "19234", 2},
        {"backspace inside", 1, 1, QString(), "134", 1},
        {"delete at the start", 0, 1, QString(), "234", 0},
        {"typing over the whole selection", 0, 4, QStringLiteral("7"), "7", 1},
        {"a paste over part of a selection", 1, 2, QStringLiteral("ab"), "1ab4", 3},
        {"a character of two units", 4, 0, QStringLiteral("\U0001F511"), "1234\xF0\x9F\x94\x91", 6},
        {"a paste longer than the room set aside", 2, 0, QString(300, QChar(u'x')),
         "12" + std::string(300, 'x') + "34", 302},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(stateWith(Display::enterPin{A}));
        QObject field;
        typeInto(field, QStringLiteral("1234"));
        edit(field, c.position, c.removed, c.inserted);
        EXPECT_EQ(field.property("text").toString(), placeholders(sheet->pinLength()));
        EXPECT_EQ(field.property("cursorPosition").toInt(), c.cursor);
        ASSERT_TRUE(sheet->submitPin(&field));
        EXPECT_EQ(fixture->recorder->actions.back().as<AppAction::performLoginOnToken>()->pin->reveal(), c.pin);
    }

    // A two-unit character is never cut in half: backspace over its second half takes all of
    // it, and a key typed between its halves goes before it.
    open(stateWith(Display::enterPin{A}));
    QObject field;
    typeInto(field, QStringLiteral("12\U0001F511"));
    edit(field, 3, 1, QString());
    EXPECT_EQ(field.property("text").toString(), placeholders(2));
    typeInto(field, QStringLiteral("\U0001F511"));
    edit(field, 3, 0, QStringLiteral("3"));
    ASSERT_TRUE(sheet->submitPin(&field));
    EXPECT_EQ(fixture->recorder->actions.back().as<AppAction::performLoginOnToken>()->pin->reveal(),
              "123\xF0\x9F\x94\x91");
}

// Nothing typed is held once it has done its work, nor once the pane or the sheet goes.
TEST_F(LoginSheetTest, NothingTypedIsKeptAfterTheLoginOrOnceThePaneOrTheSheetGoes) {
    QObject field;
    open(stateWith(Display::enterPin{A}));
    typeInto(field, QStringLiteral("1234"));
    fixture->drive(AppAction::switchToPinView{B});
    EXPECT_EQ(sheet->pinLength(), 0) << "another token's pane";

    typeInto(field, QStringLiteral("1234"));
    sheet->disappeared();
    EXPECT_EQ(sheet->pinLength(), 0) << "the sheet closed";

    // The master password: kept while it is checked, wiped once it passed.
    open(stateWith(Display::enterMasterPassword{A}, MasterPasswordState::enabled));
    sheet->masterPassInput()->type(QStringLiteral("654321"));
    EXPECT_FALSE(sheet->masterPassInput()->holdsNothing());
    fixture->drive(AppAction::setPassAuth{LoginAuthStatus::passedByMasterPassword});
    EXPECT_TRUE(sheet->masterPassInput()->holdsNothing()) << "the password passed";

    open(stateWith(Display::enterMasterPassword{A}, MasterPasswordState::enabled));
    sheet->masterPassInput()->type(QStringLiteral("654"));
    sheet->disappeared();
    EXPECT_TRUE(sheet->masterPassInput()->holdsNothing()) << "the sheet closed";

    // More typed while a login is in flight: the verified login leaves nothing.
    open(stateWith(Display::enterPin{A}));
    typeInto(field, QStringLiteral("1234"));
    fixture->drive(AppAction::performLoginOnToken{"A", std::nullopt});
    typeInto(field, QStringLiteral("5"));
    sheet->masterPassInput()->type(QStringLiteral("12"));
    fixture->drive(AppAction::updatePinVerificationStatus{PinVerificationStatus::success{}});
    EXPECT_EQ(sheet->pinLength(), 0) << "the login succeeded";
    EXPECT_TRUE(sheet->masterPassInput()->holdsNothing());
}

// Most tokens count an empty PIN as a wrong one: Continue is inactive and Return does nothing
// while the field is empty, and again once what was typed is deleted.
TEST_F(LoginSheetTest, AnEmptyPinIsNeverSent) {
    open(stateWith(Display::enterPin{A}));
    QObject field;
    EXPECT_FALSE(sheet->pinSubmittable());
    EXPECT_FALSE(sheet->submitPin(&field));
    typeInto(field, QStringLiteral("1"));
    EXPECT_TRUE(sheet->pinSubmittable());
    edit(field, 0, 1, QString());
    EXPECT_EQ(sheet->pinLength(), 0);
    EXPECT_FALSE(sheet->pinSubmittable());
    EXPECT_FALSE(sheet->submitPin(&field));
    EXPECT_TRUE(fixture->sent().empty());

    // A wrong PIN empties the field: Return there does not try again with nothing.
    typeInto(field, QStringLiteral("0000"));
    ASSERT_TRUE(sheet->submitPin(&field));
    fixture->drive(AppAction::updatePinVerificationStatus{PinVerificationStatus::incorrect{9}});
    fixture->sent();
    EXPECT_FALSE(sheet->pinSubmittable());
    EXPECT_FALSE(sheet->submitPin(&field));
    EXPECT_TRUE(fixture->sent().empty());
}

// Once the pane's token is verified, a PIN typed while the work it led to runs (a listing, a
// deletion, a registration) is never sent: it could only spend a try. A new login asked for
// takes one again, and so does the same sheet once that work failed with an alert.
TEST_F(LoginSheetTest, AVerifiedTokensPaneSendsNothingUntilANewLoginIsAskedFor) {
    // Each as the pane's field would: a fresh field for each, as the pane is built afresh.
    const auto typeAndSubmit = [this](const char* pin) {
        QObject field;
        typeInto(field, QString::fromLatin1(pin));
        const bool submittable = sheet->pinSubmittable();
        EXPECT_EQ(sheet->submitPin(&field), submittable);
        return submittable;
    };
    const auto verified = [&] {
        ASSERT_TRUE(typeAndSubmit("12345678"));
        fixture->drive(AppAction::updatePinVerificationStatus{PinVerificationStatus::success{}});
        fixture->sent();
    };
    const auto refused = [&] {
        EXPECT_FALSE(typeAndSubmit("0000"));
        EXPECT_TRUE(fixture->sent().empty());
    };
    open(stateWith(Display::enterPin{A}));
    verified();
    refused();
    fixture->drive(AppAction::setPinCacheHasPins{true});
    refused();

    // The work fails: the alert shows over the same pane, and the login may be made again.
    fixture->drive(AppAction::handleError{AnyError(TextError("the records are locked")), FailedWork::loginFollowUp});
    fixture->drive(AppAction::hideAlert{});
    verified();
    refused();

    // A new login asked for in the same sheet.
    fixture->drive(AppAction::startSync{});
    fixture->driveTokenEvents({TokenMonitoringEvent::addConnectedToken{A}});
    ASSERT_EQ(sheet->pane(), Pane::EnterPin);
    EXPECT_TRUE(typeAndSubmit("12345678"));

    // The master-password pane whose cached PIN was verified leads to no PIN pane meanwhile.
    auto unlocked = stateWith(Display::enterMasterPassword{A}, MasterPasswordState::enabled);
    unlocked.loginViewState.verificationStatus = PinVerificationStatus::success{};
    open(unlocked);
    fixture->sent();
    sheet->switchToPin();
    EXPECT_TRUE(fixture->sent().empty());
    EXPECT_EQ(sheet->pane(), Pane::EnterMasterPassword);
}

// From a pane's verdict of success until the work it led to ends or fails, the unlock panes
// wait: they say so, take no PIN and check no master password. A failure takes the verdict back
// and the pane takes a new attempt; what the host tells it waits for comes first.
TEST_F(LoginSheetTest, TheUnlockPanesWaitWhileTheWorkOfAVerifiedLoginRuns) {
    const QString verifiedWait = LocalizedStrings::text("EnterPinCode_Wait_VerifiedLogin");
    ASSERT_NE(verifiedWait, QStringLiteral("EnterPinCode_Wait_VerifiedLogin"));
    const PinVerificationStatus success = PinVerificationStatus::success{};
    struct Case {
        const char* what;
        Display pane;
        PinVerificationStatus verdict;
        QString hostText;
        QString waitText; // empty: the pane does not wait
    };
    const QString hostText = QStringLiteral("The token is busy");
    const std::vector<Case> cases = {
        {"the PIN pane, verified", Display::enterPin{A}, success, {}, verifiedWait},
        {"the master-password pane, verified", Display::enterMasterPassword{A}, success, {}, verifiedWait},
        {"the host's wait first", Display::enterPin{A}, success, hostText, hostText},
        {"the host's wait alone", Display::enterPin{A}, PinVerificationStatus::notVerified{}, hostText, hostText},
        {"no verdict", Display::enterPin{A}, PinVerificationStatus::notVerified{}, {}, {}},
        {"a wrong PIN", Display::enterPin{A}, PinVerificationStatus::incorrect{2}, {}, {}},
        {"no unlock pane", Display::waitForTouch{30}, success, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto state = stateWith(c.pane, MasterPasswordState::enabled);
        state.loginViewState.verificationStatus = c.verdict;
        open(state);
        sheet->setWaitText(c.hostText);
        EXPECT_EQ(sheet->waiting(), !c.waitText.isEmpty());
        EXPECT_EQ(sheet->waitText(), c.waitText);
    }

    // The PIN pane: verified, then the work fails, then a new login is verified.
    open(stateWith(Display::enterPin{A}));
    fixture->drive(AppAction::updatePinVerificationStatus{success});
    fixture->sent();
    ASSERT_TRUE(sheet->waiting());
    QObject field;
    typeInto(field, QStringLiteral("12345678"));
    EXPECT_EQ(field.property("text").toString(), QString()) << "the field takes nothing";
    EXPECT_EQ(sheet->pinLength(), 0);
    EXPECT_FALSE(sheet->pinSubmittable());
    EXPECT_FALSE(sheet->submitPin(&field));
    EXPECT_TRUE(fixture->sent().empty());
    fixture->drive(AppAction::handleError{AnyError(TextError("the records are locked")), FailedWork::loginFollowUp});
    EXPECT_FALSE(sheet->waiting()) << "the work failed: the login is to be made again";
    fixture->drive(AppAction::hideAlert{});
    typeInto(field, QStringLiteral("12345678"));
    EXPECT_TRUE(sheet->submitPin(&field));
    EXPECT_EQ(names(fixture->sent()), std::vector<std::string>{"performLoginOnToken"});

    // The master-password pane: nothing typed while it waits is checked; once the work failed
    // the password typed again is, and it unlocks the cached PIN again.
    auto masterPane = stateWith(Display::enterMasterPassword{A}, MasterPasswordState::enabled);
    masterPane.loginViewState.storedPinState = StoredPinState::exist;
    open(masterPane);
    fixture->sent();
    const auto unlock = [&] {
        sheet->masterPassInput()->type(QStringLiteral("123456"));
        EXPECT_EQ(names(fixture->sent()), std::vector<std::string>{"validateMasterPassword"});
        fixture->drive(AppAction::setPassAuth{LoginAuthStatus::passedByMasterPassword});
        EXPECT_EQ(names(fixture->sent()), std::vector<std::string>{"performLoginOnToken"});
        EXPECT_TRUE(sheet->masterPassInput()->holdsNothing());
    };
    unlock();
    fixture->drive(AppAction::updatePinVerificationStatus{success});
    fixture->sent();
    ASSERT_TRUE(sheet->waiting());
    sheet->masterPassInput()->type(QStringLiteral("123456"));
    EXPECT_TRUE(fixture->sent().empty());
    EXPECT_TRUE(sheet->masterPassInput()->holdsNothing());
    // "Use PIN instead" waits with the pane: it would lead to a PIN pane that waits too.
    EXPECT_TRUE(sheet->switchToPinVisible());
    EXPECT_FALSE(sheet->switchToPinEnabled());
    sheet->switchToPin();
    EXPECT_TRUE(fixture->sent().empty());
    fixture->drive(AppAction::handleError{AnyError(TextError("the records are locked")), FailedWork::loginFollowUp});
    fixture->drive(AppAction::hideAlert{});
    EXPECT_FALSE(sheet->waiting());
    EXPECT_TRUE(sheet->switchToPinEnabled());
    unlock();
}

// The sheet over the program's store while the work of a verified login runs (the listing of a
// Synchronise, the deletion the user confirmed): alerts that are not that work's failure (the
// token monitoring ending, a cached PIN that cannot be looked up, ...) show and are closed, and
// the sheet waits on. Whatever is typed in the PIN or master-password pane meanwhile is never
// sent, so the store never sends that listing or deletion a second time.
TEST_F(LoginSheetTest, OtherAlertsWhileTheWorkOfAVerifiedLoginRunsNeverStartItAgain) {
    struct Purpose {
        const char* name;
        AppAction ask;
        std::string followUp;
    };
    const Purpose purposes[] = {
        {"a Synchronise", AppAction::startSync{}, "enumerateCredentials"},
        {"a confirmed deletion", AppAction::deleteButtonPressed{app::CredentialsDeleteRequest{{{1, 2, 3}}, "A"}},
         "deleteCredentials"},
    };
    for (const auto& purpose : purposes) {
        for (const auto masterPassword : {MasterPasswordState::disabled, MasterPasswordState::enabled}) {
            const bool pinPane = masterPassword == MasterPasswordState::disabled;
            SCOPED_TRACE(std::string(purpose.name) + (pinPane ? ", the PIN pane" : ", the master password"));
            int followUps = 0;
            // What the middlewares answer, at once: the PIN is kept in the cache, the master
            // password unlocks it, every login is verified. The follow-up runs on, unanswered.
            const auto answer = [&] {
                for (auto sent = fixture->sent(); !sent.empty(); sent = fixture->sent()) {
                    for (const auto& line : sent) {
                        if (line.rfind(purpose.followUp + "(", 0) == 0) {
                            ++followUps;
                        } else if (line.rfind("checkHasPinForToken(", 0) == 0) {
                            fixture->drive(AppAction::setPinExist{StoredPinState::exist});
                        } else if (line.rfind("validateMasterPassword(", 0) == 0) {
                            fixture->drive(AppAction::setPassAuth{LoginAuthStatus::passedByMasterPassword});
                        } else if (line.rfind("performLoginOnToken(", 0) == 0) {
                            fixture->drive(AppAction::updatePinVerificationStatus{PinVerificationStatus::success{}});
                        }
                    }
                }
            };
            // The user types the PIN, or the master password, in the pane shown.
            const auto attempt = [&] {
                if (pinPane) {
                    QObject field;
                    typeInto(field, QStringLiteral("12345678"));
                    sheet->submitPin(&field);
                } else {
                    sheet->masterPassInput()->type(QStringLiteral("123456"));
                }
                answer();
            };

            AppState state;
            state.masterPasswordState = masterPassword;
            state.credentialListState.tokens = {A};
            open(state);
            fixture->drive(purpose.ask);
            fixture->driveTokenEvents({TokenMonitoringEvent::addConnectedToken{A}});
            answer();
            attempt();
            ASSERT_EQ(followUps, 1) << "the verified login is followed up";
            ASSERT_TRUE(sheet->waiting());
            for (const auto& alert : keyvane::testing::alertsBesideTheFollowUp<AppAction>()) {
                SCOPED_TRACE(alert.name);
                fixture->drive(alert.alert);
                EXPECT_TRUE(sheet->waiting()) << "the login stands while its work runs";
                fixture->drive(AppAction::hideAlert{});
                attempt();
                EXPECT_TRUE(sheet->waiting());
            }
            EXPECT_EQ(followUps, 1) << "no second " << purpose.followUp;
        }
    }
}

// A verified login is reported to the host, also one the master-password pane finds when it
// comes.
TEST_F(LoginSheetTest, AVerifiedPinCallsTheHostWithTheSerial) {
    open(stateWith(Display::enterPin{A}));
    fixture->drive(AppAction::updatePinVerificationStatus{PinVerificationStatus::success{}});
    EXPECT_EQ(submitted, std::vector<QString>{"A"});

    submitted.clear();
    auto state = stateWith(Display::enterMasterPassword{A}, MasterPasswordState::enabled);
    state.loginViewState.verificationStatus = PinVerificationStatus::success{};
    open(state);
    EXPECT_EQ(submitted, std::vector<QString>{"A"});
}

TEST_F(LoginSheetTest, AnotherTokensPinPaneIsAPaneOfItsOwn) {
    open(stateWith(Display::enterPin{A}));
    const auto keyForA = sheet->paneKey();
    fixture->drive(AppAction::switchToPinView{B});
    EXPECT_EQ(sheet->pane(), Pane::EnterPin);
    EXPECT_NE(sheet->paneKey(), keyForA);
}

// The PIN pane says why it asks when an unlock found no PIN of the token in the cache; on every
// other road to it (the PIN chosen by hand, no master password, a kept PIN, a cache not asked
// yet) and on any other pane it says nothing of the cache.
TEST_F(LoginSheetTest, ThePinPaneSaysWhyWhenTheUnlockFoundNoCachedPin) {
    struct Case {
        const char* what;
        Display display;
        LoginAuthStatus auth;
        StoredPinState stored;
        bool notice;
    };
    const Case cases[] = {
        {"master password, no PIN kept", Display::enterPin{A}, LoginAuthStatus::passedByMasterPassword,
         StoredPinState::absent, true},
        {"finger, no PIN kept", Display::enterPin{A}, LoginAuthStatus::passedByBiometry, StoredPinState::absent, true},
        {"not unlocked", Display::enterPin{A}, LoginAuthStatus::unknown, StoredPinState::absent, false},
        {"unlock refused", Display::enterPin{A}, LoginAuthStatus::failed, StoredPinState::absent, false},
        {"a PIN kept", Display::enterPin{A}, LoginAuthStatus::passedByMasterPassword, StoredPinState::exist, false},
        {"the cache not asked yet", Display::enterPin{A}, LoginAuthStatus::passedByMasterPassword,
         StoredPinState::notChecked, false},
        {"the master-password pane", Display::enterMasterPassword{A}, LoginAuthStatus::failed, StoredPinState::absent,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto state = stateWith(c.display, MasterPasswordState::enabled);
        state.loginViewState.authStatus = c.auth;
        state.loginViewState.storedPinState = c.stored;
        open(std::move(state));
        EXPECT_EQ(sheet->pinNotice(), c.notice ? LocalizedStrings::text("Alert_PinNotSaved_Label") : QString());
    }
}

// A finger's pass fills the dots; the cached PIN follows a second later (the login's own step).
TEST_F(LoginSheetTest, ABiometricPassFillsTheDots) {
    open(stateWith(Display::enterMasterPassword{A}, MasterPasswordState::enabledWithBio));
    EXPECT_FALSE(sheet->masterPassInput()->autoFill());
    fixture->drive(AppAction::setPassAuth{LoginAuthStatus::passedByBiometry});
    EXPECT_TRUE(sheet->masterPassInput()->autoFill());
    fixture->drive(AppAction::setPassAuth{LoginAuthStatus::failed});
    EXPECT_FALSE(sheet->masterPassInput()->autoFill());
}

TEST_F(LoginSheetTest, TheTypedMasterPasswordIsValidatedAndItsErrorCleared) {
    open(stateWith(Display::enterMasterPassword{A}, MasterPasswordState::enabled));
    fixture->drive(AppAction::setMasterPassAuthError{MasterPassAuthError::invalidPass{4}});
    fixture->executor.advance(1s);
    fixture->sent();
    sheet->masterPassInput()->type(QStringLiteral("654321"));
    const auto& actions = fixture->recorder->actions;
    ASSERT_EQ(actions.size(), 2U);
    EXPECT_EQ(actions[0].as<AppAction::validateMasterPassword>()->password.reveal(), "654321");
    EXPECT_EQ(actions[1].description(), "setMasterPassAuthError(none)");
}

// Digits typed in one token's master-password pane never count in the next token's pane.
TEST_F(LoginSheetTest, EveryMasterPasswordPaneStartsEmpty) {
    open(stateWith(Display::tokenList{}, MasterPasswordState::enabled));
    fixture->drive(arrive({A, B}));
    auto* input = sheet->masterPassInput();
    sheet->selectToken(QStringLiteral("A"));
    fixture->executor.runUntilIdle();
    ASSERT_EQ(sheet->pane(), Pane::EnterMasterPassword);
    input->type(QStringLiteral("123"));
    ASSERT_EQ(input->filledCount(), 3);

    // A is pulled out; B is chosen from the list.
    fixture->drive(leave("A"));
    ASSERT_EQ(sheet->pane(), Pane::TokenList);
    sheet->selectToken(QStringLiteral("B"));
    fixture->executor.runUntilIdle();
    ASSERT_EQ(sheet->tokenSerial(), QStringLiteral("B"));
    EXPECT_EQ(input->filledCount(), 0);
    fixture->sent();
    input->type(QStringLiteral("456789"));
    const auto& actions = fixture->recorder->actions;
    ASSERT_FALSE(actions.empty());
    ASSERT_TRUE(actions[0].is<AppAction::validateMasterPassword>()) << actions[0].description();
    EXPECT_EQ(actions[0].as<AppAction::validateMasterPassword>()->password.reveal(), "456789");
}

TEST_F(LoginSheetTest, TokenWaitPaneShowsTheNoticeInTwoSteps) {
    open(stateWith(Display::waitForSpecificToken{A}));
    EXPECT_TRUE(sheet->awaitDescription().contains("Varnel 3 A"));

    fixture->drive(arrive({B}));
    EXPECT_TRUE(sheet->noticeShown());
    EXPECT_FALSE(sheet->noticeExpanded());
    fixture->executor.advance(500ms);
    EXPECT_TRUE(sheet->noticeExpanded());

    fixture->drive(leave("B"));
    EXPECT_FALSE(sheet->noticeExpanded());
    EXPECT_TRUE(sheet->noticeShown());
    fixture->executor.advance(500ms);
    EXPECT_FALSE(sheet->noticeShown());
}

TEST_F(LoginSheetTest, TheNoticeEndsTheRightWayRoundWhenTokensComeAndGoQuickly) {
    open(stateWith(Display::waitForSpecificToken{A}));
    fixture->drive(arrive({B}));
    fixture->executor.advance(100ms);
    fixture->drive(leave("B"));
    fixture->executor.advance(100ms);
    fixture->drive(arrive({B}));
    fixture->executor.advance(2s);
    EXPECT_TRUE(sheet->noticeShown());
    EXPECT_TRUE(sheet->noticeExpanded());

    fixture->drive(leave("B"));
    fixture->executor.advance(100ms);
    fixture->drive(arrive({B}));
    fixture->executor.advance(100ms);
    fixture->drive(leave("B"));
    fixture->executor.advance(2s);
    EXPECT_FALSE(sheet->noticeShown());
    EXPECT_FALSE(sheet->noticeExpanded());
}

TEST_F(LoginSheetTest, TokenListSplitsTheSectionsAndOnlySupportedTokensAreChosen) {
    open(stateWith(Display::tokenList{}));
    fixture->drive(arrive({A, U, B}));
    EXPECT_EQ(sheet->supportedTokens()->count(), 2);
    EXPECT_EQ(sheet->unsupportedTokens()->count(), 1);
    EXPECT_EQ(sheet->unsupportedCountText(), QStringLiteral("1"));
    fixture->sent();

    sheet->selectToken(QStringLiteral("U"));
    EXPECT_TRUE(fixture->sent().empty());
    sheet->selectToken(QStringLiteral("B"));
    sheet->selectToken(QStringLiteral("B"));
    EXPECT_EQ(names(fixture->sent()), (std::vector<std::string>{"selectConnectedToken", "selectConnectedToken"}));

    EXPECT_FALSE(sheet->unsupportedExpanded());
    sheet->toggleUnsupported();
    EXPECT_TRUE(sheet->unsupportedExpanded());
}

// Two connected tokens of one serial stand as one row that says so and cannot be chosen; a
// sheet waiting for that serial says why it waits. Once one of them is pulled out, the row is
// an ordinary one again.
TEST_F(LoginSheetTest, ATokenOfASharedSerialIsListedWithItsNoticeAndCannotBeChosen) {
    const auto notice = LocalizedStrings::text("ChooseVarnel_SharedSerial_Notice");
    const auto arriveShared = [](const TokenInfo& token) {
        return AppAction::receiveTokenEvents{{TokenMonitoringEvent::addConnectedToken{token, true}}, sheetRun};
    };
    const auto sharedRole = [&](int row) {
        return sheet->supportedTokens()->data(sheet->supportedTokens()->index(row), TokenListModel::SharedSerialRole);
    };

    open(stateWith(Display::tokenList{}));
    fixture->drive(arrive({B}));
    fixture->drive(arriveShared(A));
    ASSERT_EQ(sheet->supportedTokens()->count(), 2);
    EXPECT_FALSE(sharedRole(0).toBool());
    EXPECT_TRUE(sharedRole(1).toBool());
    fixture->sent();
    sheet->selectToken(QStringLiteral("A"));
    EXPECT_TRUE(fixture->sent().empty());
    fixture->drive(arrive({A}));
    EXPECT_FALSE(sharedRole(1).toBool());
    sheet->selectToken(QStringLiteral("A"));
    EXPECT_EQ(names(fixture->sent()), std::vector<std::string>{"selectConnectedToken"});

    open(stateWith(Display::waitForSpecificToken{A}));
    EXPECT_TRUE(sheet->sharedSerialNotice().isEmpty());
    fixture->drive(arriveShared(A));
    ASSERT_EQ(sheet->pane(), Pane::WaitForSpecificToken);
    EXPECT_EQ(sheet->sharedSerialNotice(), notice);
    EXPECT_FALSE(notice.isEmpty());
    fixture->drive(arrive({A}));
    EXPECT_EQ(sheet->pane(), Pane::EnterPin);
    EXPECT_TRUE(sheet->sharedSerialNotice().isEmpty());
}

// The unsupported section starts folded each time the token list is built: when the list
// pane comes again and when the sheet opens again. New tokens in the list shown leave it as
// the user set it.
TEST_F(LoginSheetTest, TheUnsupportedSectionIsFoldedInEachNewTokenList) {
    open(stateWith(Display::tokenList{}));
    fixture->drive(arrive({A, B, U}));
    sheet->toggleUnsupported();
    fixture->drive(arrive({token("C")}));
    EXPECT_TRUE(sheet->unsupportedExpanded());

    sheet->selectToken(QStringLiteral("A"));
    ASSERT_EQ(sheet->pane(), Pane::EnterPin);
    fixture->drive(leave("A"));
    ASSERT_EQ(sheet->pane(), Pane::TokenList);
    EXPECT_FALSE(sheet->unsupportedExpanded());

    sheet->toggleUnsupported();
    sheet->disappeared();
    sheet->appeared();
    fixture->driveTokenEvents({TokenMonitoringEvent::addConnectedToken{A}, TokenMonitoringEvent::addConnectedToken{B},
                               TokenMonitoringEvent::addConnectedToken{U}});
    ASSERT_EQ(sheet->pane(), Pane::TokenList);
    EXPECT_FALSE(sheet->unsupportedExpanded());
}

TEST_F(LoginSheetTest, AlertButtonsCloseTheAlertAndDoWhatTheirKindSays) {
    struct Case {
        AppAlert alert;
        bool cancelHook;
        bool returnKey;
        int cancelRequests;
        int dismissals;
        int urls;
    };
    const std::vector<Case> cases = {
        {AppAlert::pinLocked, false, true, 0, 0, 1},
        {AppAlert::pinLocked, false, false, 0, 0, 0},
        {AppAlert::credsNotFound, true, false, 1, 0, 0},
        {AppAlert::credsNotFound, false, false, 0, 0, 0},
        {AppAlert::credsAlreadyExists, true, true, 0, 1, 0},
        {AppAlert::credsAlreadyExists, true, false, 1, 0, 0},
        {AppAlert::connectionLost, true, false, 0, 0, 0},
        {AppAlert::connectionLost, true, true, 0, 0, 0}, // its one button answers Return too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.alert.kind())) + (c.returnKey ? " return" : " escape"));
        withCancelHook = c.cancelHook;
        cancelRequests = 0;
        auto state = stateWith(Display::enterPin{A});
        state.navigationState.alert = c.alert;
        open(state);
        EXPECT_TRUE(sheet->alertShown());
        EXPECT_EQ(sheet->alertButtons().size(), static_cast<qsizetype>(c.alert.actions().size()));
        int dismissals = 0;
        int urls = 0;
        QObject::connect(sheet.get(), &LoginSheetModel::dismissRequested, [&] { ++dismissals; });
        QObject::connect(sheet.get(), &LoginSheetModel::openUrlRequested, [&](const QUrl& url) {
            EXPECT_EQ(url, LoginSheetModel::pinLockedHelpUrl());
            ++urls;
        });
        c.returnKey ? sheet->alertReturnPressed() : sheet->alertEscapePressed();
        EXPECT_EQ(fixture->sent(), std::vector<std::string>{"hideAlert"});
        EXPECT_FALSE(sheet->alertShown());
        EXPECT_EQ(cancelRequests, c.cancelRequests);
        EXPECT_EQ(dismissals, c.dismissals);
        EXPECT_EQ(urls, c.urls);
    }
}

TEST_F(LoginSheetTest, TouchPaneCountsDownOnTheClockAndStopsWhenItCloses) {
    open(stateWith(Display::waitForTouch{3}));
    auto* countdown = sheet->countdown();
    EXPECT_EQ(countdown->seconds(), 3);
    std::vector<qint64> shown;
    for (int i = 0; i < 5; ++i) {
        fixture->executor.advance(1s);
        shown.push_back(countdown->seconds());
    }
    EXPECT_EQ(shown, (std::vector<qint64>{2, 1, 0, 0, 0}));
    EXPECT_FALSE(countdown->running());
}

TEST(TouchCountdownTest, ACountAtZeroNeverWrapsAndClosingStopsTheCount) {
    flowkeep::VirtualClockExecutor executor;
    TouchCountdownModel zero(executor);
    zero.setInitialSeconds(0);
    zero.appeared();
    executor.advance(std::chrono::seconds(3));
    EXPECT_EQ(zero.seconds(), 0);
    EXPECT_FALSE(zero.running());

    TouchCountdownModel five(executor);
    five.setInitialSeconds(5);
    five.appeared();
    five.appeared();
    executor.advance(std::chrono::seconds(2));
    EXPECT_EQ(five.seconds(), 3) << "appearing twice runs one timer";
    five.disappeared();
    executor.advance(std::chrono::seconds(2));
    EXPECT_EQ(five.seconds(), 3);
    five.appeared();
    executor.advance(std::chrono::seconds(1));
    EXPECT_EQ(five.seconds(), 2);
    EXPECT_TRUE(five.footnote().contains('2'));
}

} // namespace
} // namespace keyvane::views::testing
