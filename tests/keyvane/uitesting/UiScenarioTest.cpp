/*
 * Starts the program under one named UI scenario at a time, each in a fresh temporary folder, and
 * waits until a screen matches that scenario's predicate. The helpers above the table read a
 * captured Screen: its shown items, those whose names start with a prefix, and those lying under
 * an ancestor. Each run follows the same order: construct the ScenarioRun, wait for a screen, keep
 * the picture, stop, and only then look for a leftover folder, because the run removes its folder
 * as it ends. Further tests cover an unknown scenario name, no scenario at all, a missing runtime
 * folder, and a TMPDIR link that is turned elsewhere.
 */
#include "ScenarioRun.h"

#include "TemporaryFolder.h"
#include "shared/localization/LocalizedStrings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace keyvane::uitests {
namespace {

namespace fs = std::filesystem;

// Returns at the first shown item under the ancestor whose text contains the part, and false when
// nothing is shown; the match is case-sensitive, as QString::contains is by default.
bool anyTextWithin(const Screen& screen, const QString& ancestor, const QString& part) {
    for (const auto& item : screen.shown()) {
        if (item.within(ancestor) && item.text.contains(part)) {
            return true;
        }
    }
    return false;
}

// Of the shown items with the prefix, only those under the ancestor count: five tokenRow_ items
// inside loginSheet give 5, and a row outside the sheet adds nothing.
int countWithin(const Screen& screen, const QString& prefix, const QString& ancestor) {
    int count = 0;
    for (const auto& item : screen.shownWithPrefix(prefix)) {
        count += item.within(ancestor) ? 1 : 0;
    }
    return count;
}

// The token cards shown in the sidebar, each with the counted passkeys its accessible name
// ends with ("model serial, 3 passkeys").
std::map<QString, QString> tokenCards(const Screen& screen) {
    std::map<QString, QString> cards;
    for (const auto& item : screen.shownWithPrefix("token_card_")) {
        // "token_card_880055535" gives the key "880055535"; the value is the part after the last
        // ", ", so "model serial, 3 passkeys" gives "3 passkeys". A repeated key keeps the later
        // card's text.
        cards[item.objectName.mid(QString("token_card_").size())] = item.accessibleName.section(", ", -1);
    }
    return cards;
}

// Built from the same localised table as the program, so the comparisons hold in whatever language
// the run shows.
QString passkeys(int count) { return LocalizedStrings::counted("PasskeysView_AllCount", count); }

// The main view and the sidebar are present, with neither the login sheet nor the settings sheet
// on top.
bool showsTheMainWindowOnly(const Screen& screen) {
    return screen.shows("macMainView") && screen.shows("sidebarCards") && !screen.shows("loginSheet") &&
           !screen.shows("settingsSheet");
}

// The onboarding in front of the window at the step whose title and main button have these
// keys in the localised table (looked up when the test runs: the table is made before the
// translations can be read).
std::function<bool(const Screen&)> onboardingAt(const char* titleKey, const char* buttonKey) {
    // Both keys are captured as pointers to string literals, which live for the whole program, and
    // each check looks them up again. Either element being absent makes the predicate false rather
    // than dereferencing null.
    return [titleKey, buttonKey](const Screen& s) {
        const auto* shownTitle = s.find("onboardingTitle");
        const auto* shownButton = s.find("onboardingPrimaryButton");
        return s.shows("onboarding") && shownTitle != nullptr && shownTitle->text == LocalizedStrings::text(titleKey) &&
               shownButton != nullptr && shownButton->accessibleName == LocalizedStrings::text(buttonKey) &&
               !s.shows("loginSheet");
    };
}

// No run of the program leaves its folder behind in the temporary folder it was given.
bool leftNoRunFolder(const fs::path& work) {
    // Only entries directly in the folder are checked; a run folder nested deeper would not be
    // noticed. A missing folder throws instead of returning.
    for (const auto& entry : fs::directory_iterator(work)) {
        if (entry.path().filename().string().starts_with("keyvane-ui-test-")) {
            return false;
        }
    }
    return true;
}

// When KEYVANE_UI_SCREENSHOTS names a folder (scripts/screenshots), the screen each scenario
// prepared is kept there as SCENARIO.png.
void keepPicture(const ScenarioRun& run, const std::string& name) {
    // An unset or empty variable keeps nothing. A rerun overwrites the earlier picture of the same
    // scenario, and a failed copy throws, which fails the test.
    const char* folder = std::getenv("KEYVANE_UI_SCREENSHOTS");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    fs::create_directories(folder);
    fs::copy_file(run.picture(), fs::path(folder) / (name + ".png"), fs::copy_options::overwrite_existing);
}

struct Scenario {
    std::string name;
    std::string screen; // what the scenario prepares, for failure messages
    std::function<bool(const Screen&)> shows;
};

// Lets gtest print a scenario by its name alone, instead of the bytes of a struct holding a
// std::function.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class UiScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(UiScenario, PreparesItsScreen) {
    const auto& scenario = GetParam();
    test_support::TemporaryFolder work("keyvane-ui-scenario");
    ScenarioRun run(QString::fromStdString(scenario.name), work.path());
    // If no screen ever matches, the assertion ends the test here, so no picture is kept; the
    // message carries the last screen seen and the program's error output.
    const auto screen = run.waitFor(scenario.shows);
    ASSERT_TRUE(screen.has_value()) << scenario.screen << " never showed; " << run.lastScreen().summary() << "\n"
                                    << run.errorOutput().toStdString();
    keepPicture(run, scenario.name);
    EXPECT_EQ(run.stop(), 0) << run.errorOutput().toStdString();
    EXPECT_TRUE(leftNoRunFolder(work.path()));
}

// Each name is passed to the program as the scenario to prepare, and its predicate has to hold on
// one single screen.
const Scenario scenarios[] = {
    {"tokens-list", "the main window with three tokens and two passkeys",
     [](const Screen& s) {
         // A token with no passkeys (1152279501) still gets a card counting zero, and only the two
         // tokens that have passkeys are checked for section headers.
         return showsTheMainWindowOnly(s) &&
                tokenCards(s) == std::map<QString, QString>{{"880055535", passkeys(1)}, {"1152279501", passkeys(0)},
                                                            {"845234789", passkeys(1)}} &&
                s.shownWithPrefix("passkey_").size() == 2 && s.shows("sectionHeader_880055535") &&
                s.shows("sectionHeader_845234789");
     }},
    {"mac-empty-credentials-list", "the main window without tokens or passkeys",
     [](const Screen& s) {
         return showsTheMainWindowOnly(s) && s.shows("allPasskeysCard") && tokenCards(s).empty() &&
                s.shownWithPrefix("passkey_").empty() && s.shows("emptyTitle");
     }},
    {"mac-credentials-list", "the main window with four tokens and eight passkeys",
     [](const Screen& s) {
         const auto* all = s.find("allPasskeysCard");
         // The All card's count has to equal the sum over the cards: 3 + 2 + 0 + 3 = 8. The token
         // with none gets no section header.
         return showsTheMainWindowOnly(s) && all != nullptr && all->accessibleName.endsWith(", " + passkeys(8)) &&
                tokenCards(s) == std::map<QString, QString>{{"1152279501", passkeys(3)}, {"1152279502", passkeys(2)},
                                                            {"1152279503", passkeys(0)}, {"1152279504", passkeys(3)}} &&
                !s.shows("sectionHeader_1152279503");
     }},
    {"mac-about-view", "the empty main window, where the About sheet opens from",
     [](const Screen& s) {
         return showsTheMainWindowOnly(s) && tokenCards(s).empty() && s.shows("emptyTitle") && s.shows("menuButton");
     }},
    {"mac-login-waiting-for-any", "the login sheet waiting for any token",
     [](const Screen& s) { return s.shows("loginSheet") && s.shows("noTokenPane") && s.shows("cancelButton"); }},
    {"mac-login-waiting-for-specific", "the login sheet waiting for token 1152279501, the other token's notice open",
     [](const Screen& s) {
         const auto* notice = s.find("otherTokenNoticeCapsule");
         // The wait pane names only the awaited token and never the other. The notice counts as
         // open only when its capsule is wider than 200.
         return s.shows("tokenWaitPane") && anyTextWithin(s, "tokenWaitPane", "1152279501") &&
                !anyTextWithin(s, "tokenWaitPane", "1152279502") && s.shows("otherTokenNotice") && notice != nullptr &&
                notice->width > 200;
     }},
    {"mac-login-tokens-list", "the login sheet listing five tokens",
     [](const Screen& s) {
         // Exactly five rows have to lie inside the login sheet, though only three of them are
         // named.
         return s.shows("tokenListPane") && countWithin(s, "tokenRow_", "loginSheet") == 5 &&
                s.shows("tokenRow_1152279501") && s.shows("tokenRow_1152279502") && s.shows("tokenRow_1152279503");
     }},
    {"mac-login-enter-pin", "the login sheet asking for token 1152279501's PIN",
     [](const Screen& s) {
         const auto* message = s.find("connectionMessage");
         // The message is checked for null before its text is read; it has to name the token whose
         // PIN is asked for.
         return s.shows("pinPane") && s.shows("pinField") && message != nullptr && message->text.contains("1152279501");
     }},
    {"mac-login-enter-master-password", "the login sheet asking for the master password for token 1152279501",
     [](const Screen& s) {
         const auto* message = s.find("connectionMessage");
         return s.shows("masterPasswordPane") && s.shows("masterPassInput") && message != nullptr &&
                message->text.contains("1152279501");
     }},
    {"mac-onboarding-extension", "the onboarding at its first step, turning the extension on",
     onboardingAt("AppName", "Onboarding_AppFunc_Button_Label")},
    {"mac-onboarding-attention", "the onboarding asking for attention",
     onboardingAt("Onboarding_PayAttention_Title", "Onboarding_ContinueButton_Label")},
    {"mac-onboarding-master-password", "the onboarding offering the master password",
     onboardingAt("Onboarding_GrandPassword_Title", "Onboarding_TurnOnButton_Label")},
    {"mac-onboarding-biometry", "the onboarding offering biometric unlock",
     onboardingAt("Onboarding_FastAuth_Title", "Onboarding_TurnOnButton_Label")},
    {"mac-onboarding-completed", "the onboarding's last step",
     onboardingAt("Onboarding_ReadyToGo_Title", "Onboarding_ReadyToGo_Button_Label")},
    {"mac-master-password-view-input", "the settings asking for the current master password",
     [](const Screen& s) { return s.shows("settingsSheet") && s.shows("settingsPrompt"); }},
    {"mac-master-password-view-enabled", "the settings of an enabled master password",
     [](const Screen& s) {
         // An enabled master password shows its body with change and turn-off buttons, and no
         // prompt for the current password.
         return s.shows("settingsSheet") && s.shows("enabledBody") && s.shows("changeButton") &&
                s.shows("turnOffButton") && !s.shows("settingsPrompt");
     }},
    {"mac-master-password-view-disabled", "the settings with the master password off",
     [](const Screen& s) {
         // Off shows only the turn-on button: the enabled body or a prompt would mean another
         // state.
         return s.shows("settingsSheet") && s.shows("turnOnButton") && !s.shows("enabledBody") && !s.shows("settingsPrompt");
     }},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, UiScenario, ::testing::ValuesIn(scenarios),
                         [](const auto& info) {
                             // gtest test names take only letters, digits and underscores, so
                             // "mac-login-enter-pin" becomes "mac_login_enter_pin". The cast keeps
                             // std::isalnum away from negative char values.
                             std::string name;
                             for (char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// The program ends with the failure status itself: a crash on the way out (-1 here) is no
// failure status.
TEST(UiScenarioRun, AnUnknownScenarioStopsTheProgramAndLeavesNothingBehind) {
    // An unknown name, a name differing only in case, one with a trailing space, and the empty
    // name each have to be refused, so names match exactly; each gets its own folder.
    for (const char* name : {"nope", "mac-login-enter-PIN", "mac-login-enter-pin ", ""}) {
        test_support::TemporaryFolder work("keyvane-ui-scenario");
        ScenarioRun run(QString::fromUtf8(name), work.path());
        EXPECT_EQ(run.waitForExit(), 1) << '"' << name << '"';
        EXPECT_TRUE(run.errorOutput().contains("Test is not implemented")) << run.errorOutput().toStdString();
        EXPECT_TRUE(leftNoRunFolder(work.path())) << '"' << name << '"';
    }
}

TEST(UiScenarioRun, WithoutAScenarioTheWindowShowsAndNothingIsPresented) {
    test_support::TemporaryFolder work("keyvane-ui-scenario");
    // With no scenario the program starts normally and shows the window with neither sheet
    // presented.
    ScenarioRun run(std::nullopt, work.path());
    const auto screen = run.waitFor([](const Screen& s) { return s.shows("macMainView"); });
    ASSERT_TRUE(screen.has_value()) << run.lastScreen().summary() << run.errorOutput().toStdString();
    EXPECT_FALSE(screen->shows("loginSheet"));
    EXPECT_FALSE(screen->shows("settingsSheet"));
    EXPECT_EQ(run.stop(), 0);
    EXPECT_TRUE(leftNoRunFolder(work.path()));
}

// Without a runtime folder in the environment Qt would make one in TMPDIR, runtime-$USER, and
// leave it there: the run keeps it in its own folder, and the temporary folder it was given holds
// nothing of it afterwards (but the probe's pictures, which this test asked for).
TEST(UiScenarioRun, LeavesNothingInTheTemporaryFolderWithoutARuntimeFolder) {
    test_support::TemporaryFolder work("keyvane-ui-scenario");
    QProcessEnvironment noRuntimeFolder;
    // An empty XDG_RUNTIME_DIR counts as no runtime folder at all.
    noRuntimeFolder.insert("XDG_RUNTIME_DIR", "");
    ScenarioRun run(std::nullopt, work.path(), noRuntimeFolder);
    ASSERT_TRUE(run.waitFor([](const Screen& s) { return s.shows("macMainView"); }).has_value())
        << run.lastScreen().summary() << run.errorOutput().toStdString();
    EXPECT_EQ(run.stop(), 0);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(work.path())) {
        // Only the probe's picture folder may remain; anything else left behind is listed in the
        // failure message.
        if (entry.path().filename() != "probe") {
            left.push_back(entry.path().filename().string());
        }
    }
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

// TMPDIR is a link that another user of a shared temporary folder turns elsewhere while the run
// lasts: the run removes its own folder at its end, never the folder of the same name where the
// link leads by then.
TEST(UiScenarioRun, RemovesItsOwnFolderWhenTmpdirsLinkWasTurnedMeanwhile) {
    test_support::TemporaryFolder work("keyvane-ui-scenario");
    // tmp is where the link first leads and elsewhere is where it will be turned; TMPDIR is set to
    // the link, not to tmp.
    fs::create_directory(work / "tmp");
    fs::create_directory(work / "elsewhere");
    fs::create_directory_symlink(work / "tmp", work / "link");
    QProcessEnvironment throughALink;
    throughALink.insert("TMPDIR", QString::fromStdString((work / "link").string()));
    ScenarioRun run(std::nullopt, work.path(), throughALink);
    ASSERT_TRUE(run.waitFor([](const Screen& s) { return s.shows("macMainView"); }).has_value())
        << run.lastScreen().summary() << run.errorOutput().toStdString();
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(work / "tmp")) {
        made.push_back(entry.path().filename());
    }
    // The run made exactly one folder under the link, so made.front() is its name.
    ASSERT_EQ(made.size(), 1u);
    // A folder of that same name, holding a file of its own, is made where the link is about to
    // lead.
    fs::create_directory(work / "elsewhere" / made.front());
    std::ofstream(work / "elsewhere" / made.front() / "kept") << "another user's";
    // fs::remove on a symlink deletes the link itself, leaving tmp and its contents in place.
    fs::remove(work / "link");
    fs::create_directory_symlink(work / "elsewhere", work / "link");
    EXPECT_EQ(run.stop(), 0);
    // After stop, the run's folder in tmp is gone, while the same-named folder under elsewhere
    // still holds its file.
    EXPECT_TRUE(leftNoRunFolder(work / "tmp"));
    EXPECT_TRUE(fs::exists(work / "elsewhere" / made.front() / "kept"));
}

} // namespace
} // namespace keyvane::uitests
