// The main window with its onboarding layer and About sheet, as the program wires them, in an
// offscreen scene over the program's reducer; driven by the keyboard and objectNames.
#include "../../shared/viewmodels/ViewModelFixture.h"
#include "../../shared/views/SceneHarness.h"

#include "keyvane/viewmodels/MainWindowModel.h"
#include "keyvane/app/ProgramInfo.h"
#include "keyvane/viewmodels/WindowLayersModel.h"
#include "keyvane/views/MainWindowViews.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/viewmodels/ConfirmationBridge.h"
#include "shared/views/Views.h"

#include <QQmlAbstractUrlInterceptor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>

namespace keyvane::app {
namespace {

using views::testing::StoreFixture;
using Strings = std::vector<std::string>;

class NoOpener final : public UrlOpener {
public:
    bool open(const QUrl&) override { return true; }
};

// The QML files the engine reads, by name.
class ReadFiles final : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl& url, DataType type) override {
        if (type == QmlFile) {
            names.insert(url.fileName().toStdString());
        }
        return url;
    }
    std::set<std::string> names;
};

class WindowLayersViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.addUrlInterceptor(&files);
        AppState state;
        state.biometryType = BiometryType::touchID;
        fixture = std::make_unique<StoreFixture>(std::move(state));
        window = std::make_unique<MainWindowModel>(fixture->windowPort, fixture->executor);
        layers = std::make_unique<WindowLayersModel>(fixture->onboardingPort, fixture->executor, *window, opener,
                                                     programBuildInfo(), programAboutConfiguration());
        views::installViews(engine);
        installMainWindowViews(engine);
        QQmlComponent component(&engine);
        // As the program's window places them, over the models it is given.
        component.setData("import QtQuick\nimport Keyvane.Views\nimport Keyvane.MainWindow\n"
                          "MacMainView { id: window; anchors.fill: parent; model: mainWindow\n"
                          " required property MainWindowModel mainWindow\n"
                          " required property WindowLayersModel windowLayers\n"
                          " Binding { target: Theme; property: \"animated\"; value: false }\n"
                          " layers: window.windowLayers }",
                          QUrl(QStringLiteral("qrc:/window.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("mainWindow"), QVariant::fromValue(window.get())},
             {QStringLiteral("windowLayers"), QVariant::fromValue(layers.get())}})));
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        scene.resize(views::testing::sceneSize(views::window_sizes::mainWindow));
        root->setParentItem(scene.contentItem());
        root->setFocus(true);
        scene.show();
        scene.requestActivate();
        (void)QTest::qWaitForWindowActive(&scene);
        settle();
    }
    void TearDown() override {
        root.reset();
    }
    void settle() {
        fixture->executor.runUntilIdle();
        QCoreApplication::processEvents();
        scene.grabWindow();
    }
    void press(Qt::Key key = Qt::Key_Return) {
        QTest::keyClick(&scene, key);
        settle();
    }
    QQuickItem* find(const char* name) {
        return views::testing::SceneHarness::find(scene.contentItem(), QString::fromUtf8(name));
    }
    bool shown(const char* name) {
        auto* item = find(name);
        return item != nullptr && item->isVisible();
    }
    std::string text(const char* name) {
        auto* item = find(name);
        return item != nullptr && item->isVisible() ? item->property("text").toString().toStdString() : "";
    }
    std::string focused() {
        auto* item = scene.activeFocusItem();
        return item != nullptr ? item->objectName().toStdString() : "(none)";
    }

    NoOpener opener;
    ReadFiles files;
    std::unique_ptr<StoreFixture> fixture;
    std::unique_ptr<MainWindowModel> window;
    std::unique_ptr<WindowLayersModel> layers;
    QQmlEngine engine;
    QQuickWindow scene;
    std::unique_ptr<QQuickItem> root;
};

// A first start over the window: the layer hides the toolbar, takes the keyboard, shows the
// core's alert above it when a step fails, and leaves the window to the user at the end.
TEST_F(WindowLayersViewTest, OnboardingFromAFirstStartToCompleted) {
    EXPECT_FALSE(shown("onboarding"));
    fixture->drive(AppAction::firstLaunch{});
    fixture->drive(AppAction::updateOnboardingStatus{OnboardingStatus::enableExtension});
    fixture->executor.advance(std::chrono::seconds(1));
    settle();
    ASSERT_TRUE(shown("onboarding"));
    EXPECT_EQ(find("onboardingLogo")->property("status").toInt(), 1) << "the window's logo is drawn";
    EXPECT_FALSE(shown("toolbar"));
    EXPECT_EQ(focused(), "onboardingPrimaryButton");
    press();
    EXPECT_EQ(fixture->sent(), Strings{"enableExtension(isOnboarding: true)"});
    fixture->drive(AppAction::updateOnboardingStatus{OnboardingStatus::masterPassword});
    settle();

    // Not now: no master password, no biometric step.
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), "onboardingNotNowButton");
    press(Qt::Key_Space);
    EXPECT_EQ(fixture->sent(), (Strings{"onboardingEvent(skipPressed)", "updateOnboardingStatus(completed)"}));

    // The core's alert comes above the layer and gives the keyboard back when it closes.
    fixture->drive(AppAction::handleError{AnyError(TextError("failed"))});
    settle();
    ASSERT_TRUE(shown("alert"));
    EXPECT_EQ(focused(), "alertButton_ok") << "the keyboard is on the button Return presses";
    press(Qt::Key_Escape);
    EXPECT_EQ(fixture->sent(), Strings{"hideAlert"});
    fixture->drive(AppAction::hideAlert{});
    settle();
    EXPECT_FALSE(shown("alert"));
    EXPECT_EQ(focused(), "onboardingPrimaryButton");

    EXPECT_EQ(text("onboardingTitle"), LocalizedStrings::text("Onboarding_ReadyToGo_Title").toStdString());
    press();
    fixture->executor.advance(OnboardingViewModel::closingDelay);
    settle();
    EXPECT_EQ(fixture->sent(), Strings{"hideOnboarding"});
    EXPECT_FALSE(shown("onboarding"));
    EXPECT_TRUE(shown("toolbar"));
}

// The window starts without the files of its sheets and layers: each is read when it first
// shows, and a sheet that never shows is never read.
TEST_F(WindowLayersViewTest, EachSheetAndLayerIsReadWhenItFirstShows) {
    ASSERT_TRUE(files.names.count("MacMainView.qml")) << "the interceptor sees the files the window reads";
    const auto read = [this](const char* file) { return files.names.count(file) == 1; };
    for (const char* file : {"LoginSheet.qml", "MasterPasswordSettingsSheet.qml", "MacAboutView.qml",
                             "MacOnboardingView.qml"}) {
        EXPECT_FALSE(read(file)) << file << " was read before it showed";
    }

    window->openAbout();
    settle();
    ASSERT_TRUE(shown("aboutSheet"));
    EXPECT_TRUE(read("MacAboutView.qml"));
    EXPECT_FALSE(read("LoginSheet.qml"));

    fixture->drive(AppAction::startSync{});
    settle();
    EXPECT_TRUE(shown("loginSheetLoader"));
    EXPECT_TRUE(read("LoginSheet.qml"));
    EXPECT_FALSE(read("MasterPasswordSettingsSheet.qml"));
    EXPECT_FALSE(read("MacOnboardingView.qml"));

    fixture->drive(AppAction::dismissLoginView{});
    fixture->drive(AppAction::startEnteringMasterPasswordSettings{});
    settle();
    EXPECT_TRUE(shown("settingsSheetLoader"));
    EXPECT_TRUE(read("MasterPasswordSettingsSheet.qml"));

    fixture->drive(AppAction::quitMasterPasswordSettings{});
    fixture->drive(AppAction::firstLaunch{});
    settle();
    EXPECT_TRUE(shown("onboarding"));
    EXPECT_TRUE(read("MacOnboardingView.qml"));
}

TEST_F(WindowLayersViewTest, TheAboutSheetShowsThisBuildsVersionLine) {
    window->openAbout();
    settle();
    ASSERT_TRUE(shown("aboutSheet"));
    const auto build = programBuildInfo();
    ASSERT_TRUE(build.appVersion.has_value());
    EXPECT_EQ(*build.appVersion, KEYVANE_TEST_PROJECT_VERSION);
    EXPECT_EQ(text("aboutVersionLine"), versionLine(build).toStdString());
    EXPECT_NE(text("aboutVersionLine").find(KEYVANE_TEST_PROJECT_VERSION), std::string::npos);
    press(Qt::Key_Escape);
    EXPECT_FALSE(window->aboutShown());
    EXPECT_FALSE(shown("aboutSheet"));

    // Opened again, it is a fresh sheet.
    const auto* first = layers->about();
    window->openAbout();
    settle();
    EXPECT_NE(layers->about(), first);
    EXPECT_TRUE(shown("aboutSheet"));
}

// The About sheet opened by the keyboard from the "More" menu: the keyboard is on its close
// button, shown there; closed, it is back on the menu button, shown there, and the button's
// tooltip was not drawn over the sheet meanwhile.
TEST_F(WindowLayersViewTest, TheAboutSheetOpensOnItsCloseButtonAndGivesTheKeyboardBack) {
    const auto ringShown = [&] { return views::testing::focusRingShown(scene); };
    auto* button = find("menuButton");
    ASSERT_NE(button, nullptr);
    for (int i = 0; i < 10 && scene.activeFocusItem() != button; ++i) {
        press(Qt::Key_Tab);
    }
    ASSERT_EQ(focused(), "menuButton");
    press(Qt::Key_Down);
    ASSERT_EQ(focused(), "masterPasswordMenuItem");
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(shown("aboutSheet"));
    EXPECT_EQ(focused(), "aboutCloseButton");
    EXPECT_TRUE(ringShown());
    EXPECT_EQ(views::testing::SceneHarness::toolTipShown(button).toStdString(), "");

    press(Qt::Key_Escape);
    ASSERT_FALSE(shown("aboutSheet"));
    EXPECT_EQ(focused(), "menuButton");
    EXPECT_TRUE(ringShown());
}

// The program's own window file, over the models the program gives it: the question that turns
// the extension on, asked from the onboarding's first step by keys and refused by Escape or
// allowed by Return, gives the keyboard back to the step's main button, ringed, also once the
// window is active again after another was in front.
TEST(ProgramWindowFile, TheExtensionsQuestionGivesTheKeyboardBackRinged) {
    AppState state;
    state.biometryType = BiometryType::touchID;
    StoreFixture fixture(std::move(state));
    MainWindowModel window(fixture.windowPort, fixture.executor);
    NoOpener opener;
    WindowLayersModel layers(fixture.onboardingPort, fixture.executor, window, opener, programBuildInfo(),
                             programAboutConfiguration());
    views::ConfirmationBridge question(fixture.executor);
    QQmlEngine engine;
    views::installViews(engine);
    installMainWindowViews(engine);
    // The steps show their end at once.
    QQmlComponent still(&engine);
    still.setData("import QtQuick\nimport Keyvane.Views\nQtObject { Component.onCompleted: Theme.animated = false }",
                  QUrl(QStringLiteral("qrc:/still.qml")));
    const std::unique_ptr<QObject> pinned(still.create());
    ASSERT_NE(pinned, nullptr) << still.errorString().toStdString();
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(KEYVANE_SOURCE_DIR "/src/keyvane/app/qml/Main.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QQuickWindow> scene(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{QStringLiteral("mainWindow"), QVariant::fromValue(&window)},
         {QStringLiteral("windowLayers"), QVariant::fromValue(&layers)},
         {QStringLiteral("extensionConfirmation"), QVariant::fromValue(&question)},
         {QStringLiteral("uiTesting"), true}})));
    ASSERT_NE(scene, nullptr) << component.errorString().toStdString();
    scene->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.get()));
    const auto settle = [&] {
        fixture.executor.runUntilIdle();
        QCoreApplication::processEvents();
        scene->grabWindow();
    };
    const auto focused = [&] { return views::testing::SceneHarness::describe(scene->activeFocusItem()).toStdString(); };

    fixture.drive(AppAction::firstLaunch{});
    fixture.drive(AppAction::updateOnboardingStatus{OnboardingStatus::enableExtension});
    fixture.executor.advance(std::chrono::seconds(1));
    settle();
    ASSERT_EQ(focused(), "onboardingPrimaryButton");
    QTest::keyClick(scene.get(), Qt::Key_Return);
    settle();
    ASSERT_EQ(fixture.sent(), Strings{"enableExtension(isOnboarding: true)"});

    // The middleware's question, from a pool thread as the program asks it; its answer moves
    // the onboarding on (a refusal to the step that says what is missed, an allowance to the
    // master password's "Turn on"), before or after the window has settled from the dialog's
    // going.
    const struct {
        Qt::Key answer;
        OnboardingStatus next;
        bool answerFirst;
    } cases[] = {
        {Qt::Key_Escape, OnboardingStatus::payAttention, false},
        {Qt::Key_Escape, OnboardingStatus::payAttention, true},
        {Qt::Key_Return, OnboardingStatus::masterPassword, false},
        {Qt::Key_Return, OnboardingStatus::masterPassword, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer == Qt::Key_Return ? "allowed" : "refused") + ", " +
                     (c.answerFirst ? "the step moves on before the window settles" : "the window settles first"));
        bool agreed = c.answer != Qt::Key_Return;
        std::thread asking([&] { agreed = question.ask(); });
        ASSERT_TRUE(fixture.executor.runUntil([&] { return question.asking(); }));
        settle();
        auto* dialog = views::testing::SceneHarness::find(scene->contentItem(), QStringLiteral("extensionConfirmation"));
        ASSERT_TRUE(dialog != nullptr && dialog->isVisible());
        QTest::keyClick(scene.get(), c.answer);
        asking.join();
        EXPECT_EQ(agreed, c.answer == Qt::Key_Return);
        if (!c.answerFirst) {
            settle();
        }
        fixture.drive(AppAction::updateOnboardingStatus{c.next});
        settle();
        EXPECT_EQ(focused(), "onboardingPrimaryButton");
        EXPECT_TRUE(views::testing::focusRingShown(*scene)) << "the keyboard is back, shown there";
        EXPECT_EQ(views::testing::ringKeptThroughASwitch(*scene, QStringLiteral("onboardingPrimaryButton")), "");
        // Asked again from the step before.
        fixture.drive(AppAction::updateOnboardingStatus{OnboardingStatus::enableExtension});
        settle();
        QTest::keyClick(scene.get(), Qt::Key_Return);
        settle();
        ASSERT_EQ(fixture.sent(), Strings{"enableExtension(isOnboarding: true)"});
    }
}

class RecordingOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<QUrl> opened;
};

// Every address the window opens goes to the one opener the program gives: the About sheet's
// support line and the login sheet's help page for a locked PIN alike.
TEST(WindowLayersOpener, TheAboutSheetAndTheLoginSheetOpenAddressesThroughTheOneOpener) {
    AppState state;
    state.navigationState.loginPurpose = LoginPuprose::justSync{};
    state.navigationState.alert = AppAlert::pinLocked;
    StoreFixture fixture(std::move(state));
    MainWindowModel window(fixture.windowPort, fixture.executor);
    RecordingOpener opener;
    WindowLayersModel layers(fixture.onboardingPort, fixture.executor, window, opener, BuildInfo{},
                             AboutConfiguration{"docs.example.test", "7", "privacy.example.test", "terms.example.test",
                                                "+1 (555) 010-0100"});
    fixture.executor.runUntilIdle();

    layers.about()->call();
    ASSERT_NE(window.loginSheet(), nullptr);
    window.loginSheet()->alertReturnPressed();
    EXPECT_EQ(opener.opened, (std::vector<QUrl>{QUrl(QStringLiteral("tel:+15550100100")),
                                                views::LoginSheetModel::pinLockedHelpUrl()}));
}

} // namespace
} // namespace keyvane::app
