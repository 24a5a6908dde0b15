#include "../../shared/viewmodels/ViewModelFixture.h"
#include "../../shared/views/SceneHarness.h"

#include "keyvane/viewmodels/AboutViewModel.h"
#include "keyvane/viewmodels/OnboardingViewModel.h"
#include "keyvane/viewmodels/StartupRefusalModel.h"
#include "shared/storage/Sqlite.h"
#include "keyvane/views/MainWindowViews.h"
#include "shared/localization/LocalizedStrings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QTextLayout>
#include <QTest>
#include <gtest/gtest.h>

namespace keyvane::views::testing {
namespace {

using namespace keyvane::app;

// The onboarding layer and the About sheet are views of the main window's module.
// appearance: 0 follows the system, 1 light, 2 dark.
std::unique_ptr<SceneHarness> mainWindowScene(const QString& viewType, QObject* model, QSize size, int appearance = 0) {
    return std::make_unique<SceneHarness>(QStringLiteral("Keyvane.MainWindow"),
                                          [](QQmlEngine& engine) { installMainWindowViews(engine); }, viewType,
                                          QVariantMap{{QStringLiteral("model"), QVariant::fromValue(model)}}, size,
                                          appearance, /*animated=*/false);
}

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The onboarding layer in a scene over the program's reducer, driven by the keyboard alone;
// drive() plays the middlewares' answers.
class OnboardingViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppState state;
        state.biometryType = BiometryType::touchID;
        fixture = std::make_unique<StoreFixture>(std::move(state));
        fixture->drive(AppAction::firstLaunch{});
        port = std::make_unique<StoreOnboardingPort<AppState, AppAction>>(fixture->store);
        model = std::make_unique<OnboardingViewModel>(*port, fixture->executor);
        scene = mainWindowScene(QStringLiteral("MacOnboardingView"), model.get(), QSize(720, 560));
        settle();
    }
    void settle() {
        fixture->executor.runUntilIdle();
        QCoreApplication::processEvents();
        scene->render();
    }
    void press(Qt::Key key = Qt::Key_Return) {
        QTest::keyClick(&scene->window(), key);
        settle();
    }
    void typeText(const char* text) {
        for (const char* c = text; *c != 0; ++c) {
            QTest::keyClick(&scene->window(), *c);
        }
        settle();
    }
    std::string text(const char* name) {
        auto* item = scene->find(QString::fromUtf8(name));
        return item != nullptr && item->isVisible() ? item->property("text").toString().toStdString() : "";
    }
    bool shown(const char* name) {
        auto* item = scene->find(QString::fromUtf8(name));
        return item != nullptr && item->isVisible();
    }
    std::string focused() {
        auto* item = scene->window().activeFocusItem();
        return item != nullptr ? item->objectName().toStdString() : "(none)";
    }

    std::unique_ptr<StoreFixture> fixture;
    std::unique_ptr<StoreOnboardingPort<AppState, AppAction>> port;
    std::unique_ptr<OnboardingViewModel> model;
    std::unique_ptr<SceneHarness> scene;
};

TEST_F(OnboardingViewTest, FromAFirstStartToCompletedByKeyboard) {
    EXPECT_FALSE(shown("onboardingStep")) << "nothing but the cover before the first step is known";

    fixture->drive(AppAction::updateOnboardingStatus{OnboardingStatus::enableExtension});
    settle();
    EXPECT_TRUE(shown("onboardingLogo"));
    EXPECT_FALSE(shown("onboardingText")) << "the logo comes alone first";
    fixture->executor.advance(OnboardingViewModel::firstLaunchDelay + OnboardingViewModel::firstLaunchHold);
    settle();
    EXPECT_EQ(text("onboardingTitle"), (LocalizedStrings::appName()).toStdString());
    EXPECT_EQ(focused(), "onboardingPrimaryButton");
    press();
    EXPECT_EQ(fixture->sent(), Strings{"enableExtension(isOnboarding: true)"});

    fixture->drive(AppAction::updateOnboardingStatus{OnboardingStatus::payAttention}); // refused
    settle();
    EXPECT_EQ(text("onboardingTitle"), (LocalizedStrings::onboardingPayAttentionTitle()).toStdString());
    EXPECT_TRUE(shown("onboardingSymbol"));
    press();
    EXPECT_EQ(fixture->sent(), (Strings{"onboardingEvent(continuePressed)", "updateOnboardingStatus(masterPassword)"}));

    EXPECT_EQ(text("onboardingTitle"), (LocalizedStrings::text("Onboarding_GrandPassword_Title")).toStdString());
    EXPECT_TRUE(shown("onboardingNotNowButton"));
    press();
    ASSERT_TRUE(shown("onboardingMasterPasswordSheet"));
    typeText("135790");
    fixture->executor.advance(MasterPassInputModel::repeatPause);
    settle();
    typeText("135790");
    EXPECT_EQ(fixture->sent(), Strings{"setupMasterPassword(<redacted>)"});
    // The set-up's success, as its middleware yields it; the store moves the step on.
    fixture->drive(AppAction::updateMasterPasswordState{MasterPasswordState::enabled});
    fixture->drive(AppAction::onboardingEvent{OnboardingEvent::masterPasswordSetUp});
    settle();
    EXPECT_EQ(fixture->sent(), Strings{"updateOnboardingStatus(biometry)"});
    EXPECT_FALSE(shown("onboardingMasterPasswordSheet"));

    EXPECT_EQ(text("onboardingTitle"), (LocalizedStrings::text("Onboarding_FastAuth_Title")).toStdString());
    EXPECT_EQ(focused(), "onboardingPrimaryButton");
    press();
    EXPECT_EQ(fixture->sent(), Strings{"setBiometry(true, isOnboarding: true)"});
    fixture->drive(AppAction::updateOnboardingStatus{OnboardingStatus::completed});
    settle();

    EXPECT_EQ(text("onboardingTitle"), (LocalizedStrings::text("Onboarding_ReadyToGo_Title")).toStdString());
    EXPECT_TRUE(shown("onboardingHint"));
    EXPECT_FALSE(shown("onboardingDescription"));
    EXPECT_FALSE(shown("onboardingNotNowButton"));
    press();
    press(); // a double press
    fixture->executor.advance(OnboardingViewModel::closingDelay);
    settle();
    EXPECT_EQ(fixture->sent(), Strings{"hideOnboarding"});
    EXPECT_FALSE(fixture->store.state().navigationState.onboardingState.isOnboardingShown);
    EXPECT_EQ(scene->find(QStringLiteral("onboarding"))->opacity(), 0.0);
}

// Not now by Tab and Space; Escape closes the master-password sheet and the step stays.
TEST_F(OnboardingViewTest, SkippingAndClosingTheSheetByKeyboard) {
    fixture->drive(AppAction::updateOnboardingStatus{OnboardingStatus::masterPassword});
    settle();
    press();
    ASSERT_TRUE(shown("onboardingMasterPasswordSheet"));
    press(Qt::Key_Escape);
    EXPECT_FALSE(shown("onboardingMasterPasswordSheet"));
    EXPECT_EQ(text("onboardingTitle"), (LocalizedStrings::text("Onboarding_GrandPassword_Title")).toStdString());
    EXPECT_EQ(fixture->sent(), Strings{});

    EXPECT_EQ(focused(), "onboardingPrimaryButton");
    EXPECT_TRUE(focusRingShown(scene->window())) << "the keyboard is back where it was, shown there";
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), "onboardingNotNowButton");
    press(Qt::Key_Space);
    EXPECT_EQ(fixture->sent(), (Strings{"onboardingEvent(skipPressed)", "updateOnboardingStatus(completed)"}));
    EXPECT_EQ(text("onboardingTitle"), (LocalizedStrings::text("Onboarding_ReadyToGo_Title")).toStdString());
}

// Each step comes with the keyboard on its main button, ringed, as the window's first control
// shows it at start: the first step of a first start, the step the layer opens on, and a step
// that follows a press by keys on the button that then goes ("Not now"). Tab shows where the keyboard is on every step: on a
// step with one button Tab has nowhere else to take it, and the button keeps its ring.
TEST_F(OnboardingViewTest, EveryStepShowsTheKeyboardsPlace) {
    const auto ringShown = [&] { return focusRingShown(scene->window()); };
    for (const auto status : {OnboardingStatus::enableExtension, OnboardingStatus::payAttention,
                              OnboardingStatus::masterPassword, OnboardingStatus::biometry, OnboardingStatus::completed}) {
        SCOPED_TRACE(static_cast<int>(status));
        fixture->drive(AppAction::updateOnboardingStatus{status});
        fixture->executor.advance(OnboardingViewModel::firstLaunchDelay + OnboardingViewModel::firstLaunchHold);
        settle();
        ASSERT_EQ(focused(), "onboardingPrimaryButton");
        EXPECT_TRUE(ringShown()) << "as the step comes";
        for (int tab = 0; tab < 2; ++tab) {
            press(Qt::Key_Tab);
            EXPECT_TRUE(ringShown()) << "after Tab " << tab + 1 << ", on " << focused();
        }
    }
}

TEST(OnboardingSteps, AfterNotNowByKeysTheNextStepRingsItsMainButton) {
    for (const int appearance : {1, 2}) {
        SCOPED_TRACE(appearance == 1 ? "light" : "dark");
        AppState state;
        state.biometryType = BiometryType::touchID;
        StoreFixture fixture(std::move(state));
        fixture.drive(AppAction::firstLaunch{});
        fixture.drive(AppAction::updateOnboardingStatus{OnboardingStatus::masterPassword});
        StoreOnboardingPort<AppState, AppAction> port(fixture.store);
        OnboardingViewModel model(port, fixture.executor);
        auto scene = mainWindowScene(QStringLiteral("MacOnboardingView"), &model, QSize(720, 560), appearance);
        const auto settle = [&] {
            fixture.executor.runUntilIdle();
            QCoreApplication::processEvents();
            scene->render();
        };
        settle();
        EXPECT_EQ(SceneHarness::describe(scene->window().activeFocusItem()).toStdString(), "onboardingPrimaryButton");
        EXPECT_TRUE(focusRingShown(scene->window())) << "as the layer comes";
        auto* notNow = scene->find(QStringLiteral("onboardingNotNowButton"));
        ASSERT_EQ(scene->tabTo(notNow), "");
        QTest::keyClick(&scene->window(), Qt::Key_Space);
        settle();
        ASSERT_EQ(model.step(), OnboardingViewModel::Completed);
        EXPECT_EQ(SceneHarness::describe(scene->window().activeFocusItem()).toStdString(), "onboardingPrimaryButton");
        EXPECT_TRUE(focusRingShown(scene->window()));
    }
}

// The refused start's window lays a long path out in lines that each end after a '/': never
// after a hyphen or a space inside a folder's name that fits on a line, which would read as a
// name that ends there. A name wider than the whole line breaks after one of its hyphens, never
// between two letters of a word.
TEST(StartupRefusalViewTest, ALongPathBreaksAfterASlashElseAfterAHyphenOfANameWiderThanTheLine) {
    const struct {
        const char* what;
        std::string folder;
        QString lineEnds; // what each line but the last may end with
    } cases[] = {
        {"names that fit on a line",
         "/home/someone-with-a-rather-long-name/a folder with spaces in its name/"
         "another-folder-with-hyphens-in-it/group.Keyvane.shared",
         QStringLiteral("/")},
        {"a name wider than the line",
         "/home/someone/a-fairly-long-folder-name-made-for-testing-where-a-line-breaks-inside-a-name-too-wide/"
         "group.Keyvane.shared",
         QStringLiteral("/-")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StartupRefusalModel model(AnyError(SqliteError(SQLITE_NOTADB, "file is not a database")), c.folder);
        auto harness = mainWindowScene(QStringLiteral("StartupRefusalView"), const_cast<StartupRefusalModel*>(&model),
                                       QSize(440, 400));
        harness->render();
        auto* label = harness->find(QStringLiteral("startupRefusalFolder"));
        ASSERT_NE(label, nullptr);
        const QString text = label->property("text").toString();
        // The label's own lines, as Qt Quick's text lays them out (the same layout engine).
        QTextLayout layout(text, label->property("font").value<QFont>());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label->width());
            lines.push_back(text.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        ASSERT_EQ(lines.size(), label->property("lineCount").toInt());
        ASSERT_GT(lines.size(), 2) << "the path fits on one line";
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QString shown = QString(lines[i]).remove(QChar(0x200B)).remove(QChar(0x2060));
            EXPECT_TRUE(!shown.isEmpty() && c.lineEnds.contains(shown.back()))
                << "line " << i << " ends \"" << shown.toStdString() << "\"";
        }
        EXPECT_EQ(QString(text).remove(QChar(0x200B)).remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' ')),
                  QString::fromStdString(c.folder));
    }
}

// Tab on the refused start's one button leaves the keyboard there and shows its ring, which
// stays once the window is active again after another was in front.
TEST(StartupRefusalViewTest, TabRingsQuitAlsoAfterAWindowSwitch) {
    const StartupRefusalModel model(AnyError(SqliteError(SQLITE_NOTADB, "file is not a database")), "/home/someone/group");
    auto harness = mainWindowScene(QStringLiteral("StartupRefusalView"), const_cast<StartupRefusalModel*>(&model),
                                   QSize(440, 400));
    harness->render();
    QTest::keyClick(&harness->window(), Qt::Key_Tab);
    EXPECT_EQ(ringKeptThroughASwitch(harness->window(), QStringLiteral("startupRefusalQuitButton")), "");
}

// Records each address; takes it unless told that no program is there for its scheme.
class RecordingOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.push_back(url.toString());
        return !refusedSchemes.contains(url.scheme());
    }
    std::vector<QString> opened;
    QStringList refusedSchemes;
};

std::string focusedName(SceneHarness& scene) {
    return SceneHarness::describe(scene.window().activeFocusItem()).toStdString();
}

const AboutConfiguration aboutConfiguration{"docs.example.test", "7", "privacy.example.test", "terms.example.test",
                                            "+1 (555) 010-0100"};

TEST(AboutSheetViewTest, TheSheetShowsTheBuildAndOpensItsLinksByKeyboard) {
    RecordingOpener opener;
    AboutViewModel about({"1.4.0", "213", "abc123"}, aboutConfiguration, opener);
    auto harness = mainWindowScene(QStringLiteral("MacAboutView"), &about, QSize(416, 464));
    SceneHarness& scene = *harness;
    scene.render();
    auto* line = scene.find(QStringLiteral("aboutVersionLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("Version 1.4.0(213) abc123"));

    // The sheet opens with the keyboard on its close button, shown there: Return calls
    // nobody unseen. Tab goes to the call button, then walks the links in order.
    EXPECT_EQ(focusedName(scene), "aboutCloseButton");
    EXPECT_TRUE(focusRingShown(scene.window()));
    // The button closes the sheet, and its tooltip and spoken name say so.
    auto* close = scene.find(QStringLiteral("aboutCloseButton"));
    const std::string closeLabel = LocalizedStrings::text("SheetView_CloseButton_Label").toStdString();
    EXPECT_EQ(SceneHarness::accessibleName(close).toStdString(), closeLabel);
    EXPECT_EQ(SceneHarness::toolTipShown(close).toStdString(), closeLabel);
    QTest::keyClick(&scene.window(), Qt::Key_Tab);
    EXPECT_EQ(focusedName(scene), "aboutCallButton");
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&scene.window(), Qt::Key_Tab);
        QTest::keyClick(&scene.window(), Qt::Key_Space);
    }
    EXPECT_EQ(opener.opened, (std::vector<QString>{"tel:+15550100100",
                                                   "https://docs.example.test/pages/viewpage.action?pageId=7",
                                                   "https://privacy.example.test/company/policy/keyvane.html",
                                                   "https://terms.example.test/products/all/keyvane/agreement/"}));
    QSignalSpy closes(&about, &AboutViewModel::closeRequested);
    QTest::keyClick(&scene.window(), Qt::Key_Escape);
    EXPECT_EQ(closes.count(), 1);
}

// Where no program takes the address, a note over the sheet says so with the address, which
// the keyboard can reach, select and copy; Tab stays inside the note. Dismissed (by its button
// or by Escape), the keyboard is back on the button that failed, with its ring.
TEST(AboutSheetViewTest, AnAddressNoProgramTakesCanBeCopiedAndTheKeyboardReturns) {
    const struct {
        const char* button;
        const char* address;
        Qt::Key dismiss;
    } cases[] = {
        {"aboutCallButton", "+1 (555) 010-0100", Qt::Key_Return},
        {"aboutLinkButton_1", "https://privacy.example.test/company/policy/keyvane.html", Qt::Key_Escape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        RecordingOpener opener;
        opener.refusedSchemes = {QStringLiteral("tel"), QStringLiteral("https")};
        AboutViewModel about({"1.4.0", "213", "abc123"}, aboutConfiguration, opener);
        auto harness = mainWindowScene(QStringLiteral("MacAboutView"), &about, QSize(416, 464));
        SceneHarness& scene = *harness;
        scene.render();
        auto* button = scene.find(QString::fromUtf8(c.button));
        ASSERT_EQ(scene.tabTo(button), "");
        QTest::keyClick(&scene.window(), Qt::Key_Space);
        scene.render();
        auto* note = scene.find(QStringLiteral("unopenedAlert"));
        ASSERT_TRUE(note != nullptr && note->isVisible());
        auto* address = SceneHarness::find(note, QStringLiteral("alertDetail"));
        ASSERT_TRUE(address != nullptr && address->isVisible());
        EXPECT_EQ(address->property("text").toString().toStdString(), c.address);
        EXPECT_TRUE(address->property("readOnly").toBool());
        EXPECT_EQ(focusedName(scene), "alertButton_ok");

        QGuiApplication::clipboard()->clear();
        ASSERT_EQ(scene.tabTo(SceneHarness::find(note, QStringLiteral("alertCopyButton"))), "");
        QTest::keyClick(&scene.window(), Qt::Key_Space);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.address);
        EXPECT_EQ(scene.focusOutside(note), "");
        EXPECT_TRUE(about.unopenedShown()) << "copying leaves the note";

        ASSERT_EQ(scene.tabTo(SceneHarness::find(note, QStringLiteral("alertButton_ok"))), "");
        QTest::keyClick(&scene.window(), c.dismiss);
        scene.render();
        EXPECT_FALSE(about.unopenedShown());
        EXPECT_FALSE(note->isVisible());
        EXPECT_EQ(focusedName(scene), c.button);
        EXPECT_TRUE(focusRingShown(scene.window())) << "on " << focusedName(scene);
    }
}

} // namespace
} // namespace keyvane::views::testing
