#include "ExtensionPortRecorder.h"
#include "redux/AlertSources.h"

#include "credential_ext/passkey_formats/PasskeyFormatError.h"
#include "credential_ext/viewmodels/PasskeyChoiceModel.h"
#include "credential_ext/viewmodels/RegistrationModel.h"
#include "flowkeep/VirtualClockExecutor.h"
#include "shared/localization/LocalizedStrings.h"

#include <gtest/gtest.h>

using namespace keyvane::ext::views;
using namespace keyvane::ext::views::testing;

namespace {

PasskeyCredentials passkey(std::string user, std::string site, std::string serial) {
    return PasskeyCredentials{Bytes{static_cast<std::uint8_t>(user.size()), static_cast<std::uint8_t>(site.size())},
                              std::move(site), std::move(user), Bytes{1}, std::move(serial)};
}

// The (model, user) pairs of the sections, in display order.
Strings shown(const std::vector<CredentialsSection>& sections) {
    Strings result;
    for (const auto& section : sections) {
        for (const auto& credential : section.credentials) {
            result.push_back(section.token.serial + ":" + credential.username);
        }
    }
    return result;
}

// A verified login on the login sheet, as the shared login views see it: the PIN pane of
// the token, then the verdict.
void verifyLogin(ExtensionPortRecorder& port, keyvane::views::LoginSheetModel& sheet, const TokenInfo& on) {
    LoginSlice slice;
    slice.login.loginDisplayViewState = LoginDisplayViewState::enterPin{on};
    port.login.published.set(slice);
    sheet.appeared();
    slice.login.verificationStatus = PinVerificationStatus::success{};
    port.login.published.set(slice);
}

// A root view's model showing the state's alert, answered by Return or Escape: what it sent,
// and whether the button Return presses is the one drawn as the default.
struct AlertAnswer {
    Strings sent;
    bool returnButtonDrawnAsDefault = false;
};
template <class Model>
AlertAnswer answerAlert(const AppAlert& alert, bool returnKey) {
    flowkeep::VirtualClockExecutor executor;
    ExtensionPortRecorder port;
    Model model(port, executor);
    ExtensionSlice slice;
    slice.alert = alert;
    port.published.set(slice);
    EXPECT_TRUE(model.alertShown());
    AlertAnswer answer;
    const auto buttons = model.alertButtons();
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons[i].toMap().value(QStringLiteral("isDefault")).toBool()) {
            answer.returnButtonDrawnAsDefault = true;
        }
    }
    returnKey ? model.alertReturnPressed() : model.alertEscapePressed();
    answer.sent = port.take();
    return answer;
}

struct ChoiceFixture : ::testing::Test {
    ChoiceFixture() {
        ExtensionSlice slice;
        slice.tokens = {token("A"), token("B"), token("C")};
        slice.credentials = {passkey("carol", "shop.example", "C"), passkey("ann", "example.org", "A"),
                             passkey("bob", "Example.org", "A"), passkey("lost", "example.org", "Z")};
        port.published.set(slice);
    }
    void setPurpose(LoginPurposeKind purpose) {
        auto slice = port.published.value();
        slice.purpose = purpose;
        port.published.set(slice);
    }

    flowkeep::VirtualClockExecutor executor;
    ExtensionPortRecorder port;
    PasskeyChoiceModel model{port, executor};
};

} // namespace

TEST(PasskeyChoiceFilter, GroupsByStoredTokenInTokenOrderAndSearchesUserAndSiteIgnoringCase) {
    const std::vector<TokenInfo> tokens = {token("A"), token("B"), token("C")};
    const std::vector<PasskeyCredentials> passkeys = {passkey("carol", "shop.example", "C"),
                                                      passkey("ann", "example.org", "A"),
                                                      passkey("Bob", "mail.example", "A"),
                                                      passkey("orphan", "example.org", "Z")};
    const struct {
        const char* search;
        Strings expected;
    } cases[] = {
        {"", {"A:ann", "A:Bob", "C:carol"}},
        {"EXAMPLE.ORG", {"A:ann"}},
        {"bob", {"A:Bob"}},
        {"shop", {"C:carol"}},
        {"Varnel", {}}, // the token's model is not searched
        {"C", {"C:carol"}}, // nor its serial: "C" is found in the user name only
        {"nothing", {}},
    };
    for (const auto& [search, expected] : cases) {
        EXPECT_EQ(shown(PasskeyChoiceModel::filteredSections({tokens, passkeys, search})), expected) << search;
    }
}

TEST_F(ChoiceFixture, ShowsListNotFoundOrEmptyWithTheSearchBarOnlyWhenThereIsSomethingToSearch) {
    EXPECT_EQ(model.content(), PasskeyChoiceModel::PasskeyList);
    EXPECT_TRUE(model.searchBarShown());
    EXPECT_TRUE(model.barRefreshShown());
    const auto& rows = model.rows()->rows();
    ASSERT_EQ(rows.size(), 5U); // header A, ann, bob, header C, carol: no section for B or Z
    EXPECT_EQ(rows[0].kind, keyvane::views::PasskeyListModel::Header);
    EXPECT_EQ(rows[3].kind, keyvane::views::PasskeyListModel::Header);
    EXPECT_EQ(rows[3].serial, "C");
    EXPECT_EQ(rows[4].place, 2) << "a passkey row's place among the passkeys is its choice";

    model.setSearchText("zzz");
    EXPECT_EQ(model.content(), PasskeyChoiceModel::NotFound);
    EXPECT_TRUE(model.searchBarShown());
    EXPECT_TRUE(model.barRefreshShown());
    model.setSearchText("");
    EXPECT_EQ(model.content(), PasskeyChoiceModel::PasskeyList);

    port.published.set({});
    EXPECT_EQ(model.content(), PasskeyChoiceModel::Empty);
    EXPECT_FALSE(model.searchBarShown());
    EXPECT_FALSE(model.barRefreshShown()) << "the empty content has its own";
    EXPECT_EQ(model.currentChoice(), -1);
    model.chooseCurrent();
    model.refresh();
    EXPECT_EQ(port.take(), (Strings{"syncingButtonPressed"}));
}

TEST_F(ChoiceFixture, ArrowsMoveTheChoiceWithinTheListAndReturnChoosesOnce) {
    model.appeared();
    EXPECT_EQ(port.take(), (Strings{"appLaunched"}));
    EXPECT_EQ(model.currentChoice(), 0);
    EXPECT_EQ(model.currentRow(), 1);
    model.moveChoice(-1);
    EXPECT_EQ(model.currentChoice(), 0);
    model.moveChoice(5);
    EXPECT_EQ(model.currentChoice(), 2);
    EXPECT_EQ(model.currentRow(), 4); // past the second header
    model.moveChoice(-1);
    model.chooseCurrent();
    EXPECT_EQ(port.take(), (Strings{"credForAuthenticationSelected bob@Example.org"}));

    // The login sheet is up: a second choice, a refresh or the list's alert wait for it.
    EXPECT_TRUE(model.contentEnabled());
    setPurpose(LoginPurposeKind::auth);
    EXPECT_TRUE(model.loginSheetShown());
    EXPECT_FALSE(model.contentEnabled());
    model.choose(0);
    model.refresh();
    EXPECT_TRUE(port.take().empty());

    // Narrowing the list keeps the choice within it.
    model.setSearchText("carol");
    EXPECT_EQ(model.currentChoice(), 0);
}

// What a login leads to is the store's to follow (by its purpose): the views send nothing for a
// verdict, neither inside the store's notification nor a step later.
TEST_F(ChoiceFixture, AVerifiedLoginIsLeftToTheStore) {
    for (const auto purpose : {LoginPurposeKind::auth, LoginPurposeKind::justSync}) {
        setPurpose(purpose);
        ASSERT_TRUE(model.loginSheetShown());
        verifyLogin(port, *model.loginSheet(), token("C"));
        executor.runUntilIdle();
        EXPECT_TRUE(port.take().empty());
        setPurpose(LoginPurposeKind::none);
        EXPECT_FALSE(model.loginSheetShown());
        port.login.published.set({});
    }
}

TEST_F(ChoiceFixture, TheAlertWaitsForTheLoginSheetAndItsOneButtonAnswersEitherKey) {
    auto slice = port.published.value();
    slice.alert = AppAlert::connectionLost;
    slice.purpose = LoginPurposeKind::justSync;
    port.published.set(slice);
    EXPECT_FALSE(model.alertShown());

    // The sheet closed from inside: back to the list, where the alert now shows.
    model.loginSheet()->cancel();
    EXPECT_EQ(port.take(), (Strings{"dismissLoginView"}));
    setPurpose(LoginPurposeKind::none);
    EXPECT_TRUE(model.alertShown());
    EXPECT_FALSE(model.contentEnabled()) << "the alert covers the list";
    EXPECT_EQ(model.alertButtons().size(), 1);
    EXPECT_FALSE(model.alertTitle().isEmpty());
    EXPECT_EQ(model.alertMessage(), AppAlert(AppAlert::connectionLost).message());
    model.chooseCurrent(); // nothing is chosen behind the alert
    EXPECT_TRUE(port.take().empty());
}

// The one button, by Return or Escape: it closes an alert that only tells, and ends the request
// with an alert whose answer is to end it (the passkey the system named is not there), so one
// key does, not one to close the alert and another to cancel.
TEST(PasskeyChoiceAlert, ReturnAndEscapeAnswerWhatTheAlertAsks) {
    const struct {
        AppAlert alert;
        Strings expected;
    } cases[] = {
        {AppAlert::connectionLost, {"hideAlert"}},
        {AppAlert::unknownError, {"hideAlert"}},
        {AppAlert::credsNotFound, {"cancelRequest", "hideAlert"}},
        {AppAlert::touchTimeExpired, {"cancelRequest", "hideAlert"}},
    };
    for (const auto& [alert, expected] : cases) {
        for (const bool returnKey : {true, false}) {
            const auto answer = answerAlert<PasskeyChoiceModel>(alert, returnKey);
            EXPECT_TRUE(answer.returnButtonDrawnAsDefault) << alert;
            EXPECT_EQ(answer.sent, expected) << alert << (returnKey ? " Return" : " Escape");
        }
    }
}

// The touch pane counts down a request's seconds; once at 0 nothing moves it any more, and a
// new request (another number of seconds) in the same pane starts a count of its own.
TEST(LoginSheetCountdown, ACountAtZeroStaysThereAndANewRequestCountsAfresh) {
    flowkeep::VirtualClockExecutor executor;
    LoginPortRecorder port;
    LoginSlice slice;
    slice.login.loginDisplayViewState = LoginDisplayViewState::waitForTouch{2};
    port.published.set(slice);
    keyvane::views::LoginSheetModel sheet(port, executor);
    sheet.appeared();
    auto& countdown = *sheet.countdown();
    executor.advance(std::chrono::seconds(3));
    ASSERT_EQ(countdown.seconds(), 0);

    // Other changes of the state while the pane shows.
    slice.login.connectedTokens.insert(token("A"));
    port.published.set(slice);
    slice.login.storedPinState = StoredPinState::exist;
    port.published.set(slice);
    executor.advance(std::chrono::seconds(2));
    EXPECT_EQ(countdown.seconds(), 0);
    EXPECT_FALSE(countdown.running());

    slice.login.loginDisplayViewState = LoginDisplayViewState::waitForTouch{30};
    port.published.set(slice);
    EXPECT_EQ(countdown.seconds(), 30);
    executor.advance(std::chrono::seconds(1));
    EXPECT_EQ(countdown.seconds(), 29);
    EXPECT_TRUE(countdown.running());

    // A new request while the last one still counts.
    slice.login.loginDisplayViewState = LoginDisplayViewState::waitForTouch{10};
    port.published.set(slice);
    executor.advance(std::chrono::seconds(1));
    EXPECT_EQ(countdown.seconds(), 9);
    EXPECT_DOUBLE_EQ(countdown.fraction(), 0.9);
}

TEST(RegistrationViewModel, ContinueOpensTheLoginWhoseSuccessIsLeftToTheStore) {
    flowkeep::VirtualClockExecutor executor;
    ExtensionPortRecorder port;
    RegistrationModel model(port, executor);
    EXPECT_FALSE(model.hasRequest());
    model.continuePressed(); // the reducer decides what a press without a request does

    ExtensionSlice slice;
    slice.hasRegistration = true;
    slice.registrationUserName = "ann";
    slice.registrationRelyingParty = "example.org";
    port.published.set(slice);
    EXPECT_EQ(model.userName(), "ann");
    EXPECT_EQ(model.relyingParty(), "example.org");

    EXPECT_TRUE(model.contentEnabled());
    model.appeared();
    slice.purpose = LoginPurposeKind::completeRegistration;
    port.published.set(slice);
    EXPECT_FALSE(model.contentEnabled());
    model.continuePressed(); // refused: the sheet is up
    verifyLogin(port, *model.loginSheet(), token("A"));
    executor.runUntilIdle();
    EXPECT_EQ(port.take(), (Strings{"completeRegistrationButtonIsPressed", "appLaunched"}));
}

// While the registration waits on its token (another registration holds it, or the token makes
// the key), the login sheet says what for, and no PIN typed meanwhile is sent: the login it
// would be for is verified already, and a second one would spend one of the token's tries.
TEST(RegistrationViewModel, TheLoginSheetSaysWhatTheRegistrationWaitsForAndTakesNoPin) {
    const struct {
        RegistrationWait wait;
        QString text;
    } cases[] = {
        {RegistrationWait::otherRegistration, keyvane::LocalizedStrings::passkeyRegistrationWaitOtherRegistration()},
        {RegistrationWait::keyGeneration, keyvane::LocalizedStrings::passkeyRegistrationWaitKeyGeneration()},
    };
    for (const auto& [wait, text] : cases) {
        SCOPED_TRACE(::testing::PrintToString(wait));
        flowkeep::VirtualClockExecutor executor;
        ExtensionSlice slice;
        slice.hasRegistration = true;
        slice.purpose = LoginPurposeKind::completeRegistration;
        ExtensionPortRecorder port(slice);
        LoginSlice login;
        login.login.loginDisplayViewState = LoginDisplayViewState::enterPin{token("A")};
        port.login.published.set(login);
        RegistrationModel model(port, executor);
        auto& sheet = *model.loginSheet();
        sheet.appeared();
        port.login.sent.clear();

        slice.registrationWait = wait;
        port.published.set(slice);
        EXPECT_TRUE(sheet.waiting());
        EXPECT_EQ(sheet.waitText(), text);
        EXPECT_FALSE(text.isEmpty());
        QObject field;
        field.setProperty("text", QStringLiteral("1234"));
        sheet.pinEdited(&field);
        EXPECT_EQ(sheet.pinLength(), 0) << "nothing typed while it waits is kept";
        EXPECT_FALSE(sheet.pinSubmittable());
        EXPECT_FALSE(sheet.submitPin(&field));
        executor.runUntilIdle();
        EXPECT_TRUE(port.login.sent.empty());

        // The wait is over: the sheet takes the PIN again should the registration ask for it.
        slice.registrationWait = RegistrationWait::none;
        port.published.set(slice);
        EXPECT_FALSE(sheet.waiting());
        EXPECT_TRUE(sheet.waitText().isEmpty());
        field.setProperty("text", QStringLiteral("1234"));
        sheet.pinEdited(&field);
        EXPECT_TRUE(sheet.pinSubmittable());
    }
}

TEST(RegistrationViewModel, EveryAlertButtonButChooseEndsTheRequest) {
    const struct {
        AppAlert alert;
        bool returnKey;
        Strings expected;
    } cases[] = {
        {AppAlert::credsAlreadyExists, true, {"hideAlert"}},                   // choose
        {AppAlert::credsAlreadyExists, false, {"cancelRequest", "hideAlert"}}, // cancel
        {AppAlert::pinLocked, true, {"cancelRequest", "hideAlert"}},           // more information
        {AppAlert::pinLocked, false, {"cancelRequest", "hideAlert"}},          // done
        {AppAlert::credsNotFound, false, {"cancelRequest", "hideAlert"}},
        {AppAlert::unknownError, true, {"cancelRequest", "hideAlert"}}, // its one button answers Return too
    };
    for (const auto& [alert, returnKey, expected] : cases) {
        EXPECT_EQ(answerAlert<RegistrationModel>(alert, returnKey).sent, expected)
            << alert << (returnKey ? " Return" : " Escape");
    }
}

// The user name is the site's choice and the rest of a record is whatever a token holds: both
// views show them, and the token's model in the choice's section headers, through the one-line
// filter (its table of characters is with the filter), so a line break or a bidirectional mark
// never draws what looks like another text. Markup stays text.
TEST(ExtensionViewTexts, RequestAndRecordTextsShowOnOneLine) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"ann\nbank.example", "ann\uFFFDbank.example"},
        {"\u200Fcom\u200F.\u200Fbank", "\uFFFDcom\uFFFD.\uFFFDbank"},
        {"ann\u2067x\u200B", "ann\uFFFDx\uFFFD"},
        {"<b>ann</b>", "<b>ann</b>"},
    };
    for (const auto& [text, shown] : cases) {
        const auto expected = QString::fromStdString(shown);
        flowkeep::VirtualClockExecutor executor;
        ExtensionSlice request;
        request.hasRegistration = true;
        request.registrationUserName = text;
        request.registrationRelyingParty = text;
        ExtensionPortRecorder registrationPort{request};
        RegistrationModel registration(registrationPort, executor);
        EXPECT_EQ(registration.userName(), expected) << text;
        EXPECT_EQ(registration.relyingParty(), expected) << text;

        ExtensionSlice records;
        auto onToken = token("A");
        onToken.model = text;
        records.tokens = {onToken};
        records.credentials = {passkey(text, text, "A")};
        ExtensionPortRecorder choicePort{records};
        PasskeyChoiceModel choice(choicePort, executor);
        const auto* rows = choice.rows();
        using Roles = keyvane::views::PasskeyListModel;
        EXPECT_EQ(rows->data(rows->index(0), Roles::TokenModelRole).toString(), expected) << text;
        EXPECT_EQ(rows->data(rows->index(1), Roles::UsernameRole).toString(), expected) << text;
        EXPECT_EQ(rows->data(rows->index(1), Roles::RelyingPartyRole).toString(), expected) << text;
    }
}

namespace {

// The extension shows no alert without its sentence: in the passkey choice and in the
// registration view, every alert kind and the alert of every error that an alert is built from
// (the shared services' and the passkey formats' own) show a title and the alert's sentence.
template <class Model>
void expectEveryAlertWithItsSentence(const std::vector<AppAlert>& alerts) {
    flowkeep::VirtualClockExecutor executor;
    ExtensionPortRecorder port;
    Model model(port, executor);
    for (const auto& alert : alerts) {
        SCOPED_TRACE(::testing::PrintToString(alert));
        ExtensionSlice slice;
        slice.alert = alert;
        port.published.set(slice);
        ASSERT_TRUE(model.alertShown());
        EXPECT_FALSE(model.alertTitle().trimmed().isEmpty());
        EXPECT_FALSE(model.alertMessage().trimmed().isEmpty());
        EXPECT_EQ(model.alertMessage(), alert.message());
        EXPECT_FALSE(model.alertButtons().isEmpty());
        port.published.set(ExtensionSlice{});
    }
}

TEST(ExtensionAlerts, EveryAlertShowsItsTitleAndItsSentence) {
    auto alerts = keyvane::test_support::everyAlertKind();
    auto errors = keyvane::test_support::everyErrorAnAlertIsBuiltFrom();
    for (auto& error : keyvane::test_support::everyCaseOf<keyvane::PasskeyFormatError>()) {
        errors.push_back(std::move(error));
    }
    for (const auto& error : errors) {
        alerts.emplace_back(error);
    }
    expectEveryAlertWithItsSentence<PasskeyChoiceModel>(alerts);
    expectEveryAlertWithItsSentence<RegistrationModel>(alerts);
}

} // namespace
