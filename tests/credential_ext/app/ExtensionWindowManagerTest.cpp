// The extension's windows under a window manager (openbox, on the X display that the test's
// runner starts): after each change of what a window shows, the window's size as the X server
// has it is the size its view asks for, and all the window draws lies inside it. A window
// manager refuses a size outside the size hints it holds, where a bare X server takes whatever
// size a program asks for: this is where a window that grows and shrinks with its pane is cut.
#include "ExtensionHostScene.h"

#include "credential_ext/viewmodels/PasskeyChoiceModel.h"
#include "shared/biometrics/LAContextWrapper.h"
#include "shared/pin_cache/PinCodeCacheManagerProtocol.h"
#include "shared/storage/ModelContainer.h"
#include "shared/storage/PinCodeStorage.h"
#include "shared/viewmodels/BiometricPromptModel.h"
#include "shared/views/Views.h"

#include <QCoreApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtMath>

#include <cctype>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace keyvane::ext {
namespace {

using namespace std::chrono_literals;
using testing::ExtensionHostScene;
using testing::Pane;
using keyvane::testing::VirtualTokenSettings;

// The window's size as the X server has it: the window manager's last word, read from outside
// the program.
QSize xSize(const QWindow& window) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window.winId())});
    if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0) {
        return {};
    }
    QSize size;
    for (const auto& line : QString::fromUtf8(xdotool.readAllStandardOutput()).split('\n')) {
        if (line.startsWith(QStringLiteral("WIDTH="))) {
            size.setWidth(line.mid(6).toInt());
        } else if (line.startsWith(QStringLiteral("HEIGHT="))) {
            size.setHeight(line.mid(7).toInt());
        }
    }
    return size;
}

std::string text(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

// The size a window's view asks for: the largest implicit size among the window's top items.
QSize askedFor(const QQuickWindow& window) {
    QSize asked(0, 0);
    for (const auto* item : window.contentItem()->childItems()) {
        asked = asked.expandedTo(QSize(qCeil(item->implicitWidth()), qCeil(item->implicitHeight())));
    }
    return asked;
}

std::string describe(const QQuickItem& item, const std::string& path) {
    const auto name = item.objectName().isEmpty() ? std::string(item.metaObject()->className())
                                                  : item.objectName().toStdString();
    return path.empty() ? name : path + "/" + name;
}

// Every item that draws (a fill, a text, a picture) and draws outside `area`, as far as its
// clipping ancestors let it draw; items are named by their objectNames, never their texts (a
// field holds a PIN).
void drawnOutside(const QQuickItem& item, const QRectF& area, QRectF clip, qreal opacity, const std::string& path,
                  std::vector<std::string>& out) {
    opacity *= item.opacity();
    if (!item.isVisible() || opacity <= 0.0) {
        return;
    }
    const QRectF place = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    if (item.clip()) {
        clip = clip.intersected(place);
    }
    const QRectF drawn = place.intersected(clip);
    if (item.flags().testFlag(QQuickItem::ItemHasContents) && !drawn.isEmpty() && !area.contains(drawn)) {
        std::ostringstream line;
        line << describe(item, path) << " at " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x"
             << drawn.height();
        out.push_back(line.str());
    }
    const auto childPath = item.objectName().isEmpty() ? path : describe(item, path);
    for (const auto* child : item.childItems()) {
        drawnOutside(*child, area, clip, opacity, childPath, out);
    }
}

struct Step {
    std::string pane;                                              // what the window shows after it
    std::function<void(ExtensionHostScene&, ExtensionHost&)> act;  // what the user (or the token) does
    std::function<bool(ExtensionHost&)> shown;                     // the pane is up
};

// A request and the panes its window goes through, on a given set of tokens, after what an
// earlier request left (a passkey, a cached PIN).
struct Walk {
    std::string name;
    std::vector<VirtualTokenSettings> tokens;
    std::function<void(ExtensionHostScene&)> before;
    HostRequest request;
    std::vector<Step> steps;
    // The request ends by itself after the last step (the token's work it waited for is done).
    bool answers = false;
};

const std::string pin = "12345678";

views::ExtensionRootModel& rootOf(ExtensionHost& host) {
    return *qobject_cast<views::ExtensionRootModel*>(host.rootModel());
}
keyvane::views::LoginSheetModel* sheetOf(ExtensionHost& host) { return rootOf(host).loginSheet(); }
bool showsPane(ExtensionHost& host, Pane pane) {
    return rootOf(host).loginSheetShown() && sheetOf(host) != nullptr && sheetOf(host)->pane() == pane;
}
bool showsNoSheet(ExtensionHost& host) { return !rootOf(host).loginSheetShown() && !rootOf(host).alertShown(); }

void typeText(ExtensionHost& host, const std::string& text) {
    auto* window = qobject_cast<QQuickWindow*>(host.window());
    for (const char character : text) {
        QTest::keyClick(window, character);
    }
    QTest::keyClick(window, Qt::Key_Return);
}

Step key(std::string pane, Qt::Key pressed, std::function<bool(ExtensionHost&)> shown) {
    return {std::move(pane), [pressed](ExtensionHostScene& scene, ExtensionHost& host) { scene.keys(host, {pressed}); },
            std::move(shown)};
}
Step paneAfterKey(std::string pane, Qt::Key pressed, Pane shown) {
    return key(std::move(pane), pressed, [shown](ExtensionHost& host) { return showsPane(host, shown); });
}
const Step opened{"the request's view", [](ExtensionHostScene&, ExtensionHost&) {}, showsNoSheet};

// A passkey registered for alice on the first token.
void registerAlice(ExtensionHostScene& scene) {
    auto& host = scene.start(ExtensionHostScene::registration("example.com"));
    scene.keys(host, {Qt::Key_Return});
    scene.logIn(host);
    ASSERT_EQ(scene.answerOf(scene.hosts.size() - 1).value("result", ""), "registration");
    scene.close(host);
}

// The token's PIN cached under a master password at an earlier login, as the main program
// leaves it.
void cachePinUnderMasterPassword(ExtensionHostScene& scene) {
    std::shared_ptr<PinCodeCacheManagerProtocol> cache;
    {
        DependencyScope scope;
        scope.set<PinCodeStorageProtocol>(pinCodeStorage,
                                          std::make_shared<PinCodeStorage>(std::make_shared<const ModelContainer>()));
        cache = Dependencies::get(pinCodeCacheManager);
    }
    cache->initCache("master pw");
    auto& host = scene.start(ExtensionHostScene::registration("example.com"));
    scene.keys(host, {Qt::Key_Return});
    // The token's unlock pane (which of the two depends on how soon the empty cache is read).
    ASSERT_TRUE(scene.waitFor([&] { return showsPane(host, Pane::EnterPin) || showsPane(host, Pane::EnterMasterPassword); }))
        << "shown: " << (sheetOf(host) ? sheetOf(host)->paneKey().toStdString() : "no sheet") << ", "
        << ExtensionHostScene::describe(host);
    const std::string serial = sheetOf(host)->tokenSerial().toStdString();
    ASSERT_NE(scene.manager->getToken(serial), nullptr) << serial;
    cache->savePin(serial, pin, scene.manager->getToken(serial)->serialNumber());
    qobject_cast<QWindow*>(host.window())->close();
    scene.answerOf(scene.hosts.size() - 1);
    scene.close(host);
}

std::vector<Walk> walks() {
    VirtualTokenSettings second;
    second.slot = 2;
    second.serial = "56EF78AB";
    second.label = "Second test token";
    VirtualTokenSettings absent;
    absent.present = false;
    VirtualTokenSettings touch;
    touch.touch = keyvane::testing::VirtualTouch{};
    const auto registration = ExtensionHostScene::registration("example.com");
    const auto alertShown = [](ExtensionHost& host) {
        return rootOf(host).alertShown() || (sheetOf(host) != nullptr && sheetOf(host)->alertShown());
    };
    return {
        {"registration", {{}}, {}, registration,
         {opened,
          paneAfterKey("the login sheet's PIN pane", Qt::Key_Return, Pane::EnterPin),
          key("the registration again, the sheet closed", Qt::Key_Escape, showsNoSheet),
          paneAfterKey("the PIN pane again", Qt::Key_Return, Pane::EnterPin),
          {"the PIN pane telling of a wrong PIN", [](ExtensionHostScene&, ExtensionHost& host) { typeText(host, "0000"); },
           [](ExtensionHost& host) { return showsPane(host, Pane::EnterPin) && !sheetOf(host)->pinError().isEmpty(); }},
          // The token takes its time to make the key: the sheet says so meanwhile.
          {"the sheet while the key is made",
           [](ExtensionHostScene& scene, ExtensionHost& host) {
               scene.token.injectDelay("C_GenerateKeyPair", 3000);
               typeText(host, pin);
           },
           [](ExtensionHost& host) { return rootOf(host).loginSheetShown() && !sheetOf(host)->waitText().isEmpty(); }}},
         true},
        {"registration of a passkey the token holds", {{}}, registerAlice, registration,
         {paneAfterKey("the PIN pane", Qt::Key_Return, Pane::EnterPin),
          {"the alert", [](ExtensionHostScene&, ExtensionHost& host) { typeText(host, pin); }, alertShown}}},
        {"registration on two tokens", {{}, second}, {}, registration,
         {opened, paneAfterKey("the token list", Qt::Key_Return, Pane::TokenList)}},
        {"registration with no token", {absent}, {}, registration,
         {opened, paneAfterKey("the sheet waiting for a token", Qt::Key_Return, Pane::WaitForAnyToken),
          {"the PIN pane of the token put in", [](ExtensionHostScene& scene, ExtensionHost&) { scene.token.plug(1); },
           [](ExtensionHost& host) { return showsPane(host, Pane::EnterPin); }}}},
        {"registration with the master password", {{}}, cachePinUnderMasterPassword, registration,
         {{"the request's view, the cached PIN known", [](ExtensionHostScene&, ExtensionHost&) {},
           [](ExtensionHost& host) {
               const auto& state = host.controller().store()->state();
               return showsNoSheet(host) && state.masterPasswordState != MasterPasswordState::disabled &&
                      state.pinCacheState.hasPins;
           }},
          paneAfterKey("the master-password pane", Qt::Key_Return, Pane::EnterMasterPassword),
          {"the PIN pane instead", [](ExtensionHostScene&, ExtensionHost& host) { sheetOf(host)->switchToPin(); },
           [](ExtensionHost& host) { return showsPane(host, Pane::EnterPin); }}}},
        {"sign-in on a touch token", {touch}, registerAlice, ExtensionHostScene::credentialList("example.com"),
         {{"the passkey choice", [](ExtensionHostScene&, ExtensionHost&) {},
           [](ExtensionHost& host) {
               return !qobject_cast<views::PasskeyChoiceModel*>(host.rootModel())->sections().empty();
           }},
          {"the login sheet over the choice",
           [](ExtensionHostScene& scene, ExtensionHost& host) { scene.keys(host, {Qt::Key_Down, Qt::Key_Return}); },
           [](ExtensionHost& host) { return showsPane(host, Pane::EnterPin); }},
          {"the touch countdown",
           [](ExtensionHostScene& scene, ExtensionHost& host) {
               scene.token.setTouchDelay(1, 3000);
               typeText(host, pin);
           },
           [](ExtensionHost& host) { return showsPane(host, Pane::WaitForTouch); }}},
         true},
    };
}

const char* appearanceName(int appearance) { return appearance == 2 ? "dark" : "light"; }

// The extension's host with its windows on the X display under the window manager, drawn
// light (1) or dark (2) as the user's desktop has it.
struct UnderWindowManager : ExtensionHostScene {
    UnderWindowManager(std::vector<VirtualTokenSettings> tokens, int appearance) : ExtensionHostScene(std::move(tokens)) {
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick; import Keyvane.Style; QtObject { Component.onCompleted: "
                                         "Theme.appearance = %1 }")
                              .arg(appearance)
                              .toUtf8(),
                          {});
        theme.reset(component.create());
    }

    // Waits for a pane, the program's clock running and Qt's events (the display's among them)
    // handled meanwhile.
    bool waitShown(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (clock.runUntil(condition, 25ms)) {
                return true;
            }
            clock.advance(100ms);
        }
        return condition();
    }

    // Waits until the window manager has said its last word on the window's size: the size read
    // from the X server twice, a tenth of a second apart, is the same, is the one Qt was told
    // of, and is the one the window asks for; or the time is up (a size that the window manager
    // keeps against the window's asking).
    QSize settledSize(QQuickWindow& window) {
        QSize last = xSize(window);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            QTest::qWait(100);
            const QSize now = xSize(window);
            if (now == last && now == window.size() && now == askedFor(window)) {
                break;
            }
            last = now;
        }
        return last;
    }

    // What the window shows lies whole inside it, and the window is the size its view asks for.
    void expectWhole(QQuickWindow& window, const std::string& pane) {
        SCOPED_TRACE(pane);
        const QSize size = settledSize(window);
        EXPECT_EQ(text(size), text(askedFor(window))) << "the window's size on the X server, and the size its view asks for";
        std::vector<std::string> outside;
        drawnOutside(*window.contentItem(), QRectF(QPointF(0, 0), QSizeF(size)),
                     QRectF(-1e6, -1e6, 2e6, 2e6), 1.0, {}, outside);
        std::ostringstream list;
        for (const auto& item : outside) {
            list << "\n  " << item;
        }
        EXPECT_TRUE(outside.empty()) << "drawn outside the window of " << text(size) << ":" << list.str();
    }

    std::unique_ptr<QObject> theme;
};

struct ExtensionWindowUnderWindowManager : UnderWindowManager,
                                           ::testing::WithParamInterface<std::tuple<std::size_t, int>> {
    ExtensionWindowUnderWindowManager()
        : UnderWindowManager(walks()[std::get<0>(GetParam())].tokens, std::get<1>(GetParam())) {}

    static std::string nameOf(const ::testing::TestParamInfo<ParamType>& info) {
        auto name = walks()[std::get<0>(info.param)].name + " " + appearanceName(std::get<1>(info.param));
        for (auto& character : name) {
            if (std::isalnum(static_cast<unsigned char>(character)) == 0) {
                character = '_';
            }
        }
        return name;
    }
};

TEST_P(ExtensionWindowUnderWindowManager, HoldsEveryPaneItGoesThrough) {
    const auto walk = walks()[std::get<0>(GetParam())];
    if (walk.before) {
        walk.before(*this);
        ASSERT_FALSE(HasFatalFailure());
    }
    auto& host = start(walk.request);
    auto* window = qobject_cast<QQuickWindow*>(host.window());
    ASSERT_NE(window, nullptr);
    for (const auto& step : walk.steps) {
        step.act(*this, host);
        ASSERT_TRUE(waitShown([&] { return step.shown(host); })) << step.pane << ": not shown";
        expectWhole(*window, step.pane);
    }
    if (walk.answers) {
        EXPECT_TRUE(waitShown([&] { return host.isAnswered(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(Walks, ExtensionWindowUnderWindowManager,
                         ::testing::Combine(::testing::Range<std::size_t>(0, walks().size()), ::testing::Values(1, 2)),
                         ExtensionWindowUnderWindowManager::nameOf);

// The fingerprint prompt's own window, which either program shows while a check waits.
struct FingerprintPromptUnderWindowManager : UnderWindowManager, ::testing::WithParamInterface<int> {
    FingerprintPromptUnderWindowManager() : UnderWindowManager({{}}, GetParam()) {}
};

TEST_P(FingerprintPromptUnderWindowManager, HoldsItsView) {
    keyvane::views::BiometricPromptModel prompt(clock);
    // Gone before its prompt, which its view reads to the end.
    const std::unique_ptr<QQuickWindow> window(
        qobject_cast<QQuickWindow*>(keyvane::views::createBiometricPromptWindow(engine, prompt)));
    ASSERT_NE(window, nullptr);
    prompt.show(LAContextWrapper::localizedReason, [] {});
    ASSERT_TRUE(waitShown([&] { return window->isExposed(); }));
    expectWhole(*window, "the fingerprint prompt");
    prompt.hide();
    ASSERT_TRUE(waitShown([&] { return !window->isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(Appearances, FingerprintPromptUnderWindowManager, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(appearanceName(info.param)); });

} // namespace
} // namespace keyvane::ext
