#include "keyvane/viewmodels/MainWindowModel.h"

#include "../../shared/viewmodels/LoginPortRecorder.h"
#include "../../shared/viewmodels/ViewModelFixture.h"
#include "../../shared/redux/AlertSources.h"
#include "shared/localization/LocalizedStrings.h"

#include <gtest/gtest.h>

#include <limits>

namespace keyvane::app {
namespace {

using views::testing::StoreFixture;

TokenInfo token(const std::string& serial, std::optional<std::uint64_t> free = 1000) {
    return TokenInfo{"Label " + serial, "Model " + serial, serial, "1.0", 64000, free, true};
}

PasskeyCredentials passkey(std::uint8_t id, const std::string& serial, const std::string& site, const std::string& user) {
    return PasskeyCredentials{Bytes{id}, site, user, Bytes{id}, serial};
}

// The window over a store whose middlewares only record, with two tokens and their passkeys.
struct Window : StoreFixture {
    Window() {
        drive(AppAction::updateTokenList{{token("A"), token("B"), token("C")}});
        drive(AppAction::updateCredentialsList{{passkey(1, "A", "mail.example", "alice"),
                                                passkey(2, "B", "shop.example", "bob"),
                                                passkey(3, "A", "bank.example", "carol"),
                                                passkey(9, "Z", "lost.example", "zed")}});
        sent();
    }

    // The list's rows as text: "[A]" a header, "alice" a passkey ("*" selected, "-" not
    // selectable), "_" a spacer.
    std::vector<std::string> rows() {
        std::vector<std::string> result;
        const auto& list = *window.passkeys();
        for (int i = 0; i < list.count(); ++i) {
            const auto index = list.index(i);
            switch (list.data(index, PasskeyListModel::KindRole).toInt()) {
            case PasskeyListModel::Header:
                result.push_back("[" + list.data(index, PasskeyListModel::SerialRole).toString().toStdString() + "]");
                break;
            case PasskeyListModel::Passkey:
                result.push_back(list.data(index, PasskeyListModel::UsernameRole).toString().toStdString() +
                                 (list.data(index, PasskeyListModel::SelectedRole).toBool() ? "*" : "") +
                                 (list.data(index, PasskeyListModel::SelectableRole).toBool() ? "" : "-"));
                break;
            default:
                result.push_back("_");
            }
        }
        return result;
    }
    // The row of a user name.
    int row(const std::string& user) {
        const auto& list = *window.passkeys();
        for (int i = 0; i < list.count(); ++i) {
            if (list.data(list.index(i), PasskeyListModel::UsernameRole).toString().toStdString() == user) {
                return i;
            }
        }
        return -1;
    }
    // The cards as "serial count", the chosen one marked "*".
    std::vector<std::string> cards() {
        std::vector<std::string> result;
        for (const auto& card : window.sidebar()->cards()) {
            result.push_back((card.all ? std::string("all") : card.serial) + " " + std::to_string(card.count) +
                             (card.selected ? "*" : ""));
        }
        return result;
    }

    MainWindowModel window{windowPort, executor};
};

using Rows = std::vector<std::string>;

TEST(MainWindowModelTest, SectionsForAllTokensAndForTheChosenOne) {
    Window w;
    EXPECT_EQ(w.rows(), (Rows{"[A]", "alice", "carol", "_", "[B]", "bob", "_"}));
    // Passkeys of an unlisted token count on the all card only; a token without passkeys
    // has a card with 0.
    EXPECT_EQ(w.cards(), (Rows{"all 4*", "A 2", "B 1", "C 0"}));
    EXPECT_EQ(w.window.title(), LocalizedStrings::passkeysAllPasskeysName());
    EXPECT_EQ(w.window.subtitle(), LocalizedStrings::counted("PasskeysView_AllCount", 3));
    EXPECT_FALSE(w.window.tokenChosen());

    w.window.chooseCard(1);
    EXPECT_EQ(w.rows(), (Rows{"alice", "carol", "_"}));
    EXPECT_EQ(w.cards(), (Rows{"all 4", "A 2*", "B 1", "C 0"}));
    EXPECT_EQ(w.window.title(), QStringLiteral("Model A"));
    EXPECT_EQ(w.window.tokenDetails()->serial(), QStringLiteral("A"));

    w.window.chooseCard(3);
    EXPECT_TRUE(w.window.listEmpty());
    // C is on record, and no listing of it has said what it holds.
    EXPECT_EQ(w.window.emptyDescription(),
              LocalizedStrings::text("PasskeysScreen_EmptyView_TokenNotListed_Description"));
    w.drive(AppAction::updateCredentialsList{w.store.state().credentialListState.credentials, ReadStamp{}, "C"});
    EXPECT_EQ(w.window.emptyDescription(), LocalizedStrings::varnelPasskeysEmptyDescription());
    EXPECT_EQ(w.window.emptyButton(), MainWindowModel::MoreDetailsButton);
    EXPECT_EQ(w.window.subtitle(), QString());

    w.window.chooseCard(0);
    EXPECT_EQ(w.window.emptyButton(), MainWindowModel::SyncButton);
    EXPECT_FALSE(w.window.tokenChosen());
    // The sidebar's choice sends nothing.
    EXPECT_TRUE(w.sent().empty());
}

// An empty list asks to connect a token and synchronise while no token is known, and says that
// tokens hold no passkeys only when a listing of each has read it and found none. A token that
// is only recorded (a listing that failed after the login recorded it, records of an earlier
// run, a listing under way) may hold passkeys: the list says only that none is on record.
TEST(MainWindowModelTest, AnEmptyListSaysThatTokensHoldNoPasskeysOnlyWhenAListingFoundNone) {
    const auto tokens = [](std::vector<TokenInfo> list) -> AppAction { return AppAction::updateTokenList{list}; };
    const auto records = [](std::vector<PasskeyCredentials> list) -> AppAction {
        return AppAction::updateCredentialsList{std::move(list)};
    };
    // What a listing of the token answers once it has recorded what it found.
    const auto listed = [](const std::string& serial, std::vector<PasskeyCredentials> list = {}) -> AppAction {
        return AppAction::updateCredentialsList{std::move(list), ReadStamp{}, serial};
    };
    const AppAction failedListingOfA[] = {AppAction::enumerateCredentials{"A"},
                                          AppAction::handleError{AnyError(TextError("the records are locked"))}};
    const PasskeyCredentials elsewhere = passkey(9, "Z", "lost.example", "zed");
    const struct {
        const char* what;
        std::vector<AppAction> road;
        int card; // 0: all passkeys, 1: token A
        const char* description;
    } cases[] = {
        {"no token", {}, 0, "PasskeysScreen_EmptyView_Description"},
        {"a passkey of no known token", {records({passkey(1, "A", "mail.example", "alice")})}, 0,
         "PasskeysScreen_EmptyView_Description"},
        {"A listed, none found", {tokens({token("A")}), listed("A")}, 0,
         "PasskeysScreen_EmptyView_TokenWithoutPasskeys_Description"},
        // A passkey of a token no longer listed is shown nowhere: the listed one holds none.
        {"A listed, a passkey of another token on record", {tokens({token("A")}), listed("A", {elsewhere})}, 0,
         "PasskeysScreen_EmptyView_TokenWithoutPasskeys_Description"},
        {"A listed, then the records read again", {tokens({token("A")}), listed("A"), records({})}, 0,
         "PasskeysScreen_EmptyView_TokenWithoutPasskeys_Description"},
        {"A and B listed", {tokens({token("A"), token("B")}), listed("A"), listed("B")}, 0,
         "PasskeysScreen_EmptyView_TokensWithoutPasskeys_Description"},
        {"A listed, chosen", {tokens({token("A")}), listed("A")}, 1, "Varnel_Passkeys_Empty_Description"},
        {"A on record from an earlier run", {tokens({token("A")}), records({})}, 0,
         "PasskeysScreen_EmptyView_TokenNotListed_Description"},
        {"A recorded, its listing failed",
         {tokens({token("A")}), failedListingOfA[0], failedListingOfA[1], AppAction::hideAlert{}}, 0,
         "PasskeysScreen_EmptyView_TokenNotListed_Description"},
        {"A listed, a new listing failed",
         {tokens({token("A")}), listed("A"), failedListingOfA[0], failedListingOfA[1], AppAction::hideAlert{}}, 0,
         "PasskeysScreen_EmptyView_TokenNotListed_Description"},
        {"A listed, its records deleted and recorded again",
         {tokens({token("A")}), listed("A"), AppAction::deleteToken{"A"}, tokens({}), tokens({token("A")})}, 0,
         "PasskeysScreen_EmptyView_TokenNotListed_Description"},
        {"A listed, B only recorded", {tokens({token("A"), token("B")}), listed("A")}, 0,
         "PasskeysScreen_EmptyView_TokensNotListed_Description"},
        {"A recorded, chosen", {tokens({token("A")})}, 1, "PasskeysScreen_EmptyView_TokenNotListed_Description"},
        {"A chosen, only B listed", {tokens({token("A"), token("B")}), listed("B")},
         1, "PasskeysScreen_EmptyView_TokenNotListed_Description"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreFixture fixture;
        MainWindowModel window{fixture.windowPort, fixture.executor};
        for (const auto& action : c.road) {
            fixture.drive(action);
        }
        window.chooseCard(c.card);
        ASSERT_TRUE(window.listEmpty());
        EXPECT_EQ(window.emptyTitle(), LocalizedStrings::passkeysScreenEmptyViewTitle());
        EXPECT_EQ(window.emptyDescription().toStdString(), LocalizedStrings::text(c.description).toStdString());
        EXPECT_NE(window.emptyDescription().toStdString(), c.description) << "the text is in the table";
        EXPECT_EQ(window.emptyButton(), c.card == 0 ? MainWindowModel::SyncButton : MainWindowModel::MoreDetailsButton);
    }

    // A listing that finds what the records held already tells the window all the same.
    StoreFixture fixture;
    fixture.drive(tokens({token("A")}));
    MainWindowModel window{fixture.windowPort, fixture.executor};
    int notices = 0;
    QObject::connect(&window, &MainWindowModel::changed, [&] { ++notices; });
    fixture.drive(listed("A"));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(window.emptyDescription(),
              LocalizedStrings::text("PasskeysScreen_EmptyView_TokenWithoutPasskeys_Description"));
}

TEST(MainWindowModelTest, SearchNarrowsTheListAndExplainsAnEmptyResult) {
    struct Case {
        const char* search;
        Rows expected;
    };
    const std::vector<Case> cases{
        {"MAIL", {"[A]", "alice", "_"}},
        {"o", {"[A]", "carol", "_", "[B]", "bob", "_"}},
        {"zed", {}},
        {"", {"[A]", "alice", "carol", "_", "[B]", "bob", "_"}},
    };
    Window w;
    for (const auto& c : cases) {
        w.window.setSearchText(QString::fromUtf8(c.search));
        EXPECT_EQ(w.rows(), c.expected) << c.search;
    }
    w.window.setSearchText(QStringLiteral("nowhere"));
    EXPECT_EQ(w.window.emptyTitle(), LocalizedStrings::passkeysScreenSearchViewNotFoundTitle());
    EXPECT_EQ(w.window.emptyDescription(), LocalizedStrings::passkeysScreenSearchViewNotFoundDescription());
    EXPECT_EQ(w.window.emptyButton(), MainWindowModel::NoButton);
    // The search applies within the chosen token too.
    w.window.setSearchText(QStringLiteral("bank"));
    w.window.chooseCard(1);
    EXPECT_EQ(w.rows(), (Rows{"carol", "_"}));
}

TEST(MainWindowModelTest, SelectionStaysOnOneToken) {
    Window w;
    EXPECT_FALSE(w.window.selecting());
    w.window.chooseRow(w.row("alice"));
    EXPECT_TRUE(w.window.selecting()) << "the toolbar offers deleting and cancelling";
    EXPECT_EQ(w.rows(), (Rows{"[A]", "alice*", "carol", "_", "[B]", "bob-", "_"}));
    // Rows of another token ignore clicks; a header or spacer is no passkey.
    w.window.toggleRow(w.row("bob"));
    w.window.chooseRow(0);
    w.window.toggleRow(w.row("carol"));
    EXPECT_EQ(w.rows(), (Rows{"[A]", "alice*", "carol*", "_", "[B]", "bob-", "_"}));
    EXPECT_EQ(w.window.subtitle(), LocalizedStrings::counted("PasskeysView_AllCount", 3) +
                                       LocalizedStrings::counted("PasskeysView_SelectedCount", 2));
    // A search that hides a selected passkey keeps it selected.
    w.window.setSearchText(QStringLiteral("carol"));
    EXPECT_EQ(w.window.selectionCount(), 2);
    w.window.setSearchText({});
    // Choosing one alone, toggling it off, and Escape.
    w.window.chooseRow(w.row("carol"));
    EXPECT_EQ(w.window.selectionCount(), 1);
    w.window.toggleRow(w.row("carol"));
    EXPECT_EQ(w.rows(), (Rows{"[A]", "alice", "carol", "_", "[B]", "bob", "_"}));
    w.window.chooseRow(w.row("bob"));
    w.window.clearSelection();
    EXPECT_EQ(w.window.selectionCount(), 0);
    EXPECT_FALSE(w.window.selecting()) << "the toolbar offers Synchronise and the menu again";
    // Changing the sidebar's choice empties the selection.
    w.window.chooseRow(w.row("bob"));
    w.window.chooseCard(2);
    EXPECT_EQ(w.window.selectionCount(), 0);
    EXPECT_TRUE(w.sent().empty());
}

TEST(MainWindowModelTest, DeletingTheSelectionAsksFirstThenOpensTheLogin) {
    Window w;
    // Nothing selected: the Delete key asks nothing.
    w.window.deletePressed();
    EXPECT_FALSE(w.window.deleteAlertShown());

    w.window.chooseRow(w.row("alice"));
    w.window.deletePressed();
    ASSERT_TRUE(w.window.deleteAlertShown());
    EXPECT_EQ(w.window.deleteAlertTitle(), LocalizedStrings::alertKeyDeleteTitle());
    // Cancelling keeps the selection and sends nothing.
    w.window.cancelDelete();
    EXPECT_FALSE(w.window.deleteAlertShown());
    EXPECT_EQ(w.window.selectionCount(), 1);

    w.window.toggleRow(w.row("carol"));
    w.window.deletePressed();
    EXPECT_EQ(w.window.deleteAlertTitle(), LocalizedStrings::counted("Alert_KeysDelete_Title", 2));
    EXPECT_EQ(w.window.deleteAlertButtons().at(views::confirmationDestroy).toMap().value("label").toString(),
              LocalizedStrings::counted("KeysChoose_DeleteButton", 2));
    w.window.confirmDelete();
    EXPECT_EQ(w.sent(), (Rows{"deleteButtonPressed(request: {token: A, keys: 2})"}));
    EXPECT_EQ(w.window.selectionCount(), 0);
    EXPECT_FALSE(w.window.deleteAlertShown());
    ASSERT_TRUE(w.window.loginSheetShown());
    // A second press of the same button finds no request.
    w.window.confirmDelete();
    EXPECT_TRUE(w.sent().empty());

    // After the login the window deletes what the purpose names.
    w.drive(AppAction::switchToPinView{token("A")});
    w.window.loginSheet()->appeared();
    w.sent();
    w.drive(AppAction::updatePinVerificationStatus{PinVerificationStatus::success{}});
    EXPECT_EQ(w.sent(), (Rows{"deleteCredentials(request: {token: A, keys: 2})"}));
}

TEST(MainWindowModelTest, GonePasskeysLeaveTheSelection) {
    Window w;
    w.window.chooseRow(w.row("alice"));
    w.window.toggleRow(w.row("carol"));
    // alice went (deleted elsewhere): she no longer counts or is asked for.
    w.drive(AppAction::updateCredentialsList{{passkey(2, "B", "shop.example", "bob"), passkey(3, "A", "bank.example", "carol")}});
    EXPECT_EQ(w.window.selectionCount(), 1);
    w.window.deletePressed();
    ASSERT_TRUE(w.window.deleteRequest().has_value());
    EXPECT_EQ(w.window.deleteRequest()->credsIds, (std::set<Bytes>{Bytes{3}}));
}

// Delete acts on what the list shows: when the search hides the first selected passkey, the
// button and the Delete key do nothing; the request always names the whole selection.
TEST(MainWindowModelTest, DeleteDoesNothingWhileTheSearchHidesTheFirstSelectedPasskey) {
    struct Case {
        const char* search;
        bool asks;
    };
    const std::vector<Case> cases = {
        {"bob", false},   // only another token's passkey listed
        {"carol", false}, // the second selected listed, the first (alice) not
        {"alice", true},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        Window w;
        w.window.chooseRow(w.row("alice"));
        w.window.toggleRow(w.row("carol"));
        w.window.setSearchText(QString::fromUtf8(c.search));
        w.window.deletePressed();
        EXPECT_EQ(w.window.deleteAlertShown(), c.asks);
        if (c.asks) {
            ASSERT_TRUE(w.window.deleteRequest().has_value());
            EXPECT_EQ(w.window.deleteRequest()->credsIds, (std::set<Bytes>{Bytes{1}, Bytes{3}}));
            EXPECT_EQ(w.window.deleteRequest()->tokenSerial, "A");
        }
        EXPECT_EQ(w.window.selectionCount(), 2) << "the selection stays";
        EXPECT_TRUE(w.sent().empty());
    }
}

TEST(MainWindowModelTest, TheSidebarChoiceStaysValid) {
    Window w;
    w.window.chooseCard(1);
    w.window.chooseRow(w.row("alice"));

    // The same token information again: the choice and the selection stay.
    w.drive(AppAction::updateTokenList{{token("A"), token("B"), token("C")}});
    EXPECT_EQ(w.window.selectionCount(), 1);

    // The chosen token's free memory changed: the details show it, the selection empties.
    w.drive(AppAction::updateTokenList{{token("A", 500), token("B"), token("C")}});
    EXPECT_EQ(w.window.selectionCount(), 0);
    EXPECT_EQ(w.window.tokenDetails()->freeMemory(), LocalizedStrings::aboutDeviceInfoFreeMemoryValue("500 bytes", "62.5 KB"));
    EXPECT_EQ(w.window.chosenCard(), 1);

    // A token listed before it moves the chosen card, not the choice.
    w.drive(AppAction::updateTokenList{{token("C"), token("A", 500), token("B")}});
    EXPECT_EQ(w.window.chosenCard(), 2);
    EXPECT_TRUE(w.window.tokenChosen());

    // Its records went away: back to all passkeys, no details.
    w.window.chooseRow(w.row("carol"));
    w.drive(AppAction::updateTokenList{{token("B")}});
    EXPECT_FALSE(w.window.tokenChosen());
    EXPECT_EQ(w.window.chosenCard(), 0);
    EXPECT_EQ(w.window.selectionCount(), 0);
    EXPECT_FALSE(w.window.tokenDetails()->token().has_value());
    EXPECT_EQ(w.cards(), (Rows{"all 4*", "B 1"}));
}

TEST(MainWindowModelTest, TokenDetailsDeleteTheTokensRecordsAfterAsking) {
    Window w;
    w.window.chooseCard(2);
    auto& details = *w.window.tokenDetails();
    EXPECT_EQ(details.tokenModel(), QStringLiteral("Model B"));
    EXPECT_EQ(details.name(), QStringLiteral("Label B"));
    EXPECT_TRUE(details.freeMemoryShown());

    details.deletePressed();
    EXPECT_TRUE(details.deleteAlertShown());
    details.cancelDelete();
    EXPECT_FALSE(details.deleteAlertShown());
    EXPECT_TRUE(w.sent().empty());

    details.deletePressed();
    details.confirmDelete();
    details.confirmDelete();
    EXPECT_EQ(w.sent(), (Rows{"deleteToken(B)"}));
    EXPECT_FALSE(details.deleteAlertShown());
}

// Each card of the sidebar shows its name (the token's model, never its label), its token's
// serial and its count, and says all of them to a screen reader.
TEST(MainWindowModelTest, TheSidebarsCardsShowAndSayTheirTexts) {
    Window w;
    const auto& sidebar = *w.window.sidebar();
    const auto text = [&](int card, int role) { return sidebar.data(sidebar.index(card), role).toString().toStdString(); };
    const auto all = LocalizedStrings::passkeysAllPasskeysName().toStdString();
    EXPECT_EQ(text(0, SidebarModel::NameRole), all);
    EXPECT_EQ(text(0, SidebarModel::SerialRole), "");
    EXPECT_EQ(text(0, SidebarModel::CountTextRole), "4");
    EXPECT_EQ(text(0, SidebarModel::SpokenNameRole), all + ", 4 passkeys");
    EXPECT_EQ(text(2, SidebarModel::NameRole), "Model B");
    EXPECT_EQ(text(2, SidebarModel::SerialRole), "B");
    EXPECT_EQ(text(2, SidebarModel::CountTextRole), "1");
    EXPECT_EQ(text(2, SidebarModel::SpokenNameRole), "Model B B, 1 passkey");
}

// Counts in the window's texts take their plural form: one passkey is "1 passkey".
TEST(MainWindowModelTest, CountsReadAsTheirNumberNeeds) {
    Window w;
    w.window.chooseCard(2);
    EXPECT_EQ(w.window.subtitle(), QStringLiteral("1 passkey"));
    w.window.chooseRow(w.row("bob"));
    EXPECT_EQ(w.window.subtitle(), QStringLiteral("1 passkey, 1 selected"));
    w.window.chooseCard(0);
    w.window.chooseRow(w.row("alice"));
    w.window.toggleRow(w.row("carol"));
    EXPECT_EQ(w.window.subtitle(), QStringLiteral("3 passkeys, 2 selected"));
    w.window.deletePressed();
    EXPECT_EQ(w.window.deleteAlertTitle(), QStringLiteral("Delete 2 passkeys?"));
}

// Every confirmation before a destruction has the same buttons in the same order: the safe
// one first and default, the destructive one second; the labels are each confirmation's own.
TEST(MainWindowModelTest, ConfirmationsKeepOneOrderWithTheSafeChoiceAsDefault) {
    Window w;
    w.window.chooseRow(w.row("alice"));
    w.window.deletePressed();
    w.window.chooseCard(2);
    w.window.tokenDetails()->deletePressed();
    w.drive(AppAction::startEnteringMasterPasswordSettings{});
    ASSERT_NE(w.window.settingsSheet(), nullptr);
    const std::vector<std::pair<const char*, QVariantList>> confirmations = {
        {"delete passkeys", w.window.deleteAlertButtons()},
        {"remove the token", w.window.tokenDetails()->deleteAlertButtons()},
        {"turn off the master password", w.window.settingsSheet()->turnOffButtons()},
    };
    for (const auto& [what, buttons] : confirmations) {
        SCOPED_TRACE(what);
        ASSERT_EQ(buttons.size(), 2);
        const auto safe = buttons.at(views::confirmationCancel).toMap();
        const auto destroy = buttons.at(views::confirmationDestroy).toMap();
        EXPECT_EQ(safe.value("identifier").toString(), QStringLiteral("cancel"));
        EXPECT_TRUE(safe.value("isDefault").toBool());
        EXPECT_FALSE(safe.value("isDestructive").toBool());
        EXPECT_FALSE(destroy.value("isDefault").toBool());
        EXPECT_TRUE(destroy.value("isDestructive").toBool());
    }
}

TEST(MainWindowModelTest, TokenDetailsShowWhatTheTokenReports) {
    TokenDetailsModel details([](const std::string&) {});
    auto unlabelled = token("A", std::nullopt);
    unlabelled.label.reset();
    details.setToken(unlabelled);
    EXPECT_EQ(details.name(), QStringLiteral("Не задана"));
    EXPECT_FALSE(details.freeMemoryShown());
    EXPECT_EQ(details.freeMemory(), QString());

    auto empty = token("A", 0);
    empty.label = "";
    details.setToken(empty);
    EXPECT_EQ(details.name(), QString());
    EXPECT_EQ(details.freeMemory(), LocalizedStrings::aboutDeviceInfoFreeMemoryValue("0 bytes", "62.5 KB"));
    // The row reads as one phrase: its value repeats no word of its key ("Free memory … free").
    const QString value = details.freeMemory();
    for (const auto& word : LocalizedStrings::aboutDeviceInfoFreeMemoryKey().split(u' ', Qt::SkipEmptyParts)) {
        EXPECT_FALSE(value.contains(word, Qt::CaseInsensitive)) << value.toStdString() << " repeats " << word.toStdString();
    }

    // A confirmation asked for one token never carries over to another.
    details.deletePressed();
    details.setToken(token("B"));
    EXPECT_FALSE(details.deleteAlertShown());
}

// Every text of a token or a record that the window shows goes through the one-line filter:
// the list's header and rows, the sidebar's card, the title and the token's details. A right-
// to-left mark here would show "\u200Fcom\u200F.\u200Fbank" as "bank.com".
TEST(MainWindowModelTest, TokenAndRecordTextsShowOnOneLine) {
    const std::string marks = "\u200Fcom\u200F.\u200Fbank";
    const auto shown = QStringLiteral("\uFFFDcom\uFFFD.\uFFFDbank");
    StoreFixture fixture;
    auto strange = token("A");
    strange.model = marks;
    strange.label = marks;
    fixture.drive(AppAction::updateTokenList{{strange}});
    fixture.drive(AppAction::updateCredentialsList{{passkey(1, "A", marks, marks)}});
    MainWindowModel window{fixture.windowPort, fixture.executor};

    const auto& list = *window.passkeys();
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.data(list.index(0), PasskeyListModel::TokenModelRole).toString(), shown);
    EXPECT_EQ(list.data(list.index(1), PasskeyListModel::UsernameRole).toString(), shown);
    EXPECT_EQ(list.data(list.index(1), PasskeyListModel::RelyingPartyRole).toString(), shown);
    const auto& sidebar = *window.sidebar();
    EXPECT_EQ(sidebar.data(sidebar.index(1), SidebarModel::NameRole).toString(), shown);

    window.chooseCard(1);
    EXPECT_EQ(window.title(), shown);
    EXPECT_EQ(window.tokenDetails()->tokenModel(), shown);
    EXPECT_EQ(window.tokenDetails()->name(), shown);
}

// A record may hold a user name longer than any request now gives (an earlier version kept it
// whole, another program may write one): the list shows a bounded part of it, after a whole
// character, so no row lays out a megabyte.
TEST(MainWindowModelTest, ALongStoredUserNameShowsCut) {
    std::string marks;
    for (int i = 0; i < 100000; ++i) {
        marks += "\u0301";
    }
    StoreFixture fixture;
    fixture.drive(AppAction::updateTokenList{{token("A")}});
    fixture.drive(AppAction::updateCredentialsList{{passkey(1, "A", "example.com", "ann.e" + marks)}});
    MainWindowModel window{fixture.windowPort, fixture.executor};
    const auto& list = *window.passkeys();
    ASSERT_EQ(list.data(list.index(1), PasskeyListModel::KindRole).toInt(), PasskeyListModel::Passkey);
    const auto shown = list.data(list.index(1), PasskeyListModel::UsernameRole).toString();
    EXPECT_TRUE(shown == QStringLiteral("ann.")) << shown.size() << " units";
}

TEST(MainWindowModelTest, ByteCountsCoverTheWholeUnsignedRange) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    const std::vector<std::pair<std::uint64_t, const char*>> cases{
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {64000, "62.5 KB"},
        {150 * 1024, "150 KB"},
        {1ULL << 20, "1 MB"},
        {5ULL << 30, "5 GB"},
        // Above the signed 64-bit range, as a token's "unavailable" value is.
        {(1ULL << 63), "8 EB"},
        {max, "16 EB"},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(byteCountText(bytes), QString::fromLatin1(expected)) << bytes;
    }
    TokenDetailsModel details([](const std::string&) {});
    details.setToken(TokenInfo{"L", "M", "S", "1.0", max, max, true});
    EXPECT_EQ(details.freeMemory(), LocalizedStrings::aboutDeviceInfoFreeMemoryValue("16 EB", "16 EB"));
}

TEST(MainWindowModelTest, TheCoresAlertShowsWhileNoSheetShowsIt) {
    Window w;
    w.drive(AppAction::handleError{AnyError(TextError("failed"))});
    EXPECT_TRUE(w.window.alertShown());
    EXPECT_FALSE(w.window.alertTitle().isEmpty());
    ASSERT_FALSE(w.window.alertButtons().isEmpty());

    // The login sheet presents it itself meanwhile.
    w.drive(AppAction::startSync{});
    EXPECT_FALSE(w.window.alertShown());
    w.drive(AppAction::dismissLoginView{});
    ASSERT_TRUE(w.window.alertShown());

    w.window.pressAlertButton(0);
    EXPECT_EQ(w.sent(), (Rows{"hideAlert"}));
    EXPECT_FALSE(w.window.alertShown());
}

// The window shows no alert without its sentence: the alert of every error that an alert is
// built from shows a title and the alert's sentence.
TEST(MainWindowModelTest, EveryAlertOfTheCoreShowsItsTitleAndItsSentence) {
    Window w;
    for (const auto& error : test_support::everyErrorAnAlertIsBuiltFrom()) {
        SCOPED_TRACE(error.description());
        w.drive(AppAction::handleError{error});
        ASSERT_TRUE(w.window.alertShown());
        EXPECT_FALSE(w.window.alertTitle().trimmed().isEmpty());
        EXPECT_FALSE(w.window.alertMessage().trimmed().isEmpty());
        EXPECT_EQ(w.window.alertMessage(), AppAlert(error).message());
        w.drive(AppAction::hideAlert{});
        EXPECT_FALSE(w.window.alertShown());
    }
}

TEST(MainWindowModelTest, ToolbarMenuAndSheets) {
    Window w;
    w.window.synchronise();
    w.window.openMasterPasswordSettings();
    EXPECT_EQ(w.sent(), (Rows{"syncingButtonPressed", "startEnteringMasterPasswordSettings"}));

    w.window.openAbout();
    EXPECT_TRUE(w.window.aboutShown());
    w.window.closeAbout();
    w.window.openAbout();
    EXPECT_TRUE(w.window.aboutShown());
    EXPECT_TRUE(w.sent().empty());

    w.drive(AppAction::firstLaunch{});
    EXPECT_EQ(w.window.onboardingShown(), w.store.state().navigationState.onboardingState.isOnboardingShown);
}

TEST(MainWindowModelTest, TheLoginSheetFollowsThePurposeAndAVerifiedLoginActsOnIt) {
    Window w;
    auto& window = w.window;
    EXPECT_FALSE(window.loginSheetShown());

    w.drive(AppAction::startSync{});
    ASSERT_TRUE(window.loginSheetShown());
    auto* first = window.loginSheet();
    ASSERT_NE(first, nullptr);

    w.drive(AppAction::switchToPinView{token("A")});
    first->appeared();
    w.sent();
    w.drive(AppAction::updatePinVerificationStatus{PinVerificationStatus::success{}});
    EXPECT_EQ(w.sent().back(), "enumerateCredentials(serial: A)");

    // Closing from inside ends the purpose; the next opening starts with a fresh sheet.
    emit first->dismissRequested();
    EXPECT_EQ(w.sent().back(), "dismissLoginView");
    EXPECT_FALSE(window.loginSheetShown());
    first->disappeared();
    w.drive(AppAction::startSync{});
    EXPECT_TRUE(window.loginSheetShown());
    EXPECT_NE(window.loginSheet(), nullptr);
}


// Stand-ins for the program's store: the window's port keeps the slice the test sets and
// records what the window sends, and so do the two sheets' ports it hands out.
class SettingsPortRecorder final : public views::SettingsStorePort {
public:
    void setBiometry(bool enabled) override { sent.push_back(enabled ? "setBiometry on" : "setBiometry off"); }
    void setupMasterPassword(SecretText) override { sent.push_back("setupMasterPassword"); }
    void changeMasterPassword(SecretText) override { sent.push_back("changeMasterPassword"); }
    void disableMasterPassword() override { sent.push_back("disableMasterPassword"); }
    void enterMasterPasswordSettings(SecretText) override { sent.push_back("enterMasterPasswordSettings"); }
    void updateMasterPasswordError(std::optional<MasterPassAuthError>) override {
        sent.push_back("updateMasterPasswordError");
    }
    std::vector<std::string> sent;
};

class WindowPortRecorder final : public MainWindowPort {
public:
    MainWindowSlice slice() const override { return published.value(); }
    flowkeep::Subscription observe(std::function<void(const MainWindowSlice&)> onChange) override {
        return published.observe(std::move(onChange));
    }
    views::LoginStorePort& loginPort() override { return login; }
    views::SettingsStorePort& settingsPort() override { return settings; }

    void syncingButtonPressed() override { sent.push_back("syncingButtonPressed"); }
    void startEnteringMasterPasswordSettings() override { sent.push_back("startEnteringMasterPasswordSettings"); }
    void resetPersistentData() override { sent.push_back("resetPersistentData"); }
    void deleteButtonPressed(CredentialsDeleteRequest request) override {
        sent.push_back("deleteButtonPressed " + request.tokenSerial + " " + std::to_string(request.credsIds.size()));
    }
    void deleteToken(const std::string& serial) override { sent.push_back("deleteToken " + serial); }
    void dismissLoginView() override { sent.push_back("dismissLoginView"); }
    void quitMasterPasswordSettings() override { sent.push_back("quitMasterPasswordSettings"); }
    void hideAlert() override { sent.push_back("hideAlert"); }

    // Changes the slice as the store would and tells the window.
    void update(const std::function<void(MainWindowSlice&)>& change) {
        auto next = published.value();
        change(next);
        published.set(std::move(next));
    }
    Rows take() { return std::exchange(sent, {}); }

    views::testing::Published<MainWindowSlice> published;
    views::testing::LoginPortRecorder login;
    SettingsPortRecorder settings;
    Rows sent;
};

// The window over its port alone: each sheet comes with the slice and is handed the port's
// own sheet port, and what the user does in the window reaches the window's port.
TEST(MainWindowModelTest, TheWindowReadsAndSendsThroughItsPort) {
    flowkeep::VirtualClockExecutor executor;
    WindowPortRecorder port;
    port.update([](MainWindowSlice& slice) {
        slice.tokens = {token("A"), token("B")};
        slice.credentials = {passkey(1, "A", "mail.example", "alice"), passkey(2, "B", "shop.example", "bob")};
    });
    MainWindowModel window{port, executor};
    EXPECT_EQ(window.sidebar()->cards().size(), 3U);

    // A change of the lists alone reaches the list.
    port.update([](MainWindowSlice& slice) { slice.credentials.pop_back(); });
    EXPECT_EQ(window.sidebar()->cards().back().count, 0U);

    window.chooseCard(1);
    window.tokenDetails()->deletePressed();
    window.tokenDetails()->confirmDelete();
    window.chooseRow(0);
    window.deletePressed();
    window.confirmDelete();
    window.synchronise();
    window.openMasterPasswordSettings();
    window.resetPersistentData();
    EXPECT_EQ(port.take(), (Rows{"deleteToken A", "deleteButtonPressed A 1", "syncingButtonPressed",
                                 "startEnteringMasterPasswordSettings", "resetPersistentData"}));

    // The settings sheet sends through the settings port; its closing goes to the window's.
    port.update([](MainWindowSlice& slice) {
        slice.settingsShown = true;
        slice.alert = AppAlert::pinLocked;
    });
    ASSERT_TRUE(window.settingsShown());
    EXPECT_FALSE(window.alertShown()) << "the sheet presents the alert itself";
    window.settingsSheet()->setBiometry(true);
    EXPECT_EQ(port.settings.sent, (Rows{"setBiometry on"}));
    window.settingsSheet()->close();
    EXPECT_EQ(port.take(), (Rows{"quitMasterPasswordSettings"}));
    port.update([](MainWindowSlice& slice) { slice.settingsShown = false; });
    ASSERT_TRUE(window.alertShown());
    window.pressAlertButton(0);
    EXPECT_EQ(port.take(), (Rows{"hideAlert"}));

    // The login sheet reads and sends through the login port; its dismissal goes to the window's.
    port.update([](MainWindowSlice& slice) {
        slice.alert.reset();
        slice.loginSheetShown = true;
    });
    ASSERT_TRUE(window.loginSheetShown());
    window.loginSheet()->appeared();
    EXPECT_EQ(port.login.sent.front(), "startMonitoring");
    emit window.loginSheet()->dismissRequested();
    EXPECT_EQ(port.take(), (Rows{"dismissLoginView"}));

    port.update([](MainWindowSlice& slice) { slice.onboardingShown = true; });
    EXPECT_TRUE(window.onboardingShown());
}

} // namespace
} // namespace keyvane::app
