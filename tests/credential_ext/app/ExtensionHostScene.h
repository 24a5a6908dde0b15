// The extension's host for tests of the ceremonies through its own windows: one host per
// request on a virtual token, as the program makes one per process, with the user's keys and the
// answers each request wrote.
#pragma once

#include "credential_ext/app/ExtensionHost.h"
#include "credential_ext/views/ExtensionViews.h"

#include "../../shared/files/TemporaryGroupDirectory.h"
#include "VirtualTokenFixture.h"
#include "flowkeep/VirtualClockExecutor.h"
#include "shared/pkcs11/Pkcs11Library.h"
#include "shared/pkcs11/Pkcs11Manager.h"
#include "shared/pkcs11/TokenLoginManager.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace keyvane::ext::testing {

using namespace std::chrono_literals;
using Pane = keyvane::views::LoginSheetModel::Pane;

// A fixed 32-byte client data hash, shared by every request the scene builds.
inline const Bytes hash(32, 0x5A);
inline const Bytes userHandle{0x75, 0x01};

struct ExtensionHostScene : ::testing::Test {
    // The default is one virtual token with default settings. Both PKCS#11 dependencies are
    // installed before the views are installed into the engine, so the hosts made later find them.
    explicit ExtensionHostScene(std::vector<keyvane::testing::VirtualTokenSettings> tokens = {{}})
        : token(std::move(tokens)) {
        manager = std::make_shared<Pkcs11Manager>(
            Pkcs11Library::load(keyvane::testing::VirtualTokenFixture::modulePath().string()), 50ms);
        Dependencies::install<Pkcs11ManagerProtocol>(pkcs11Manager, manager);
        Dependencies::install<TokenLoginManagerProtocol>(tokenLoginManager, std::make_shared<TokenLoginManager>(manager));
        views::installExtensionViews(engine);
    }
    // Every host is closed while the dependencies are still installed; only then are the hosts
    // destroyed and the dependencies reset.
    ~ExtensionHostScene() override {
        for (auto& host : hosts) {
            close(*host);
        }
        hosts.clear();
        Dependencies::resetForTesting();
    }

    // A host for one request, as the program makes one per process.
    ExtensionHost& start(const HostRequest& request) {
        // Each host gets its own list of answer lines. The callback holds a reference to that
        // list, and a deque keeps earlier elements in place when a later one is added, so those
        // references stay valid.
        auto& lines = answers.emplace_back();
        hosts.push_back(std::make_unique<ExtensionHost>(clock, &engine, [&lines](const std::string& line) {
            lines.push_back(nlohmann::json::parse(line));
        }));
        hosts.back()->start(request);
        activate(*hosts.back());
        return *hosts.back();
    }
    // The host's window, once it shows, takes the keys (a window that shows later is activated
    // when the test first types into it).
    static void activate(ExtensionHost& host) {
        auto* window = qobject_cast<QQuickWindow*>(host.window());
        if (window != nullptr && window->isVisible() && !window->isActive()) {
            window->requestActivate();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        }
    }

    // The window goes: monitoring stops and every middleware's work ends first.
    void close(ExtensionHost& host) {
        auto* store = host.controller().store();
        if (store == nullptr) {
            return;
        }
        // Monitoring stops first, then the wait runs until no middleware still forwards. A host is
        // destroyed only after its store's work has ended.
        store->send(AppAction::stopMonitoring{});
        EXPECT_TRUE(waitFor([&] {
            for (std::size_t i = 0; i < store->middlewareCount(); ++i) {
                if (store->isForwarding(i)) {
                    return false;
                }
            }
            return true;
        }));
    }

    bool waitFor(const std::function<bool()>& condition) {
        // The deadline is real time, while the store's work runs on the virtual clock. Each try
        // runs the clock until the condition holds or 25ms pass, then moves it 100ms ahead. After
        // 60 seconds the condition is checked one last time.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (clock.runUntil(condition, 25ms)) {
                return true;
            }
            clock.advance(100ms);
        }
        return condition();
    }

    void keys(ExtensionHost& host, std::initializer_list<Qt::Key> keys) {
        activate(host);
        for (const auto key : keys) {
            QTest::keyClick(qobject_cast<QQuickWindow*>(host.window()), key);
            // The clock runs until idle after each key, so the work one key starts is done before
            // the next key arrives.
            clock.runUntilIdle();
        }
    }
    void typePin(ExtensionHost& host) {
        activate(host);
        auto* window = qobject_cast<QQuickWindow*>(host.window());
        // The fixed PIN 12345678 is typed without running the clock between keys, then Return.
        for (const char digit : std::string("12345678")) {
            QTest::keyClick(window, digit);
        }
        QTest::keyClick(window, Qt::Key_Return);
    }

    // Waits for the login sheet's PIN pane, then types the PIN and Return.
    void logIn(ExtensionHost& host) {
        auto& root = *qobject_cast<views::ExtensionRootModel*>(host.rootModel());
        // If the wait fails, the message names the pane the sheet shows, or says that no login
        // sheet shows.
        ASSERT_TRUE(waitFor([&] { return root.loginSheet() != nullptr && root.loginSheet()->pane() == Pane::EnterPin; }))
            << (root.loginSheet() ? root.loginSheet()->paneKey().toStdString() : "no login sheet");
        typePin(host);
    }

    nlohmann::json answerOf(std::size_t request) {
        EXPECT_TRUE(waitFor([&] { return !answers[request].empty(); }))
            << "request " << request << ", state " << describe(*hosts[request]);
        // Exactly one answer line is expected per request. An empty list still yields an empty
        // JSON value rather than reading a missing front element.
        EXPECT_EQ(answers[request].size(), 1u);
        return answers[request].empty() ? nlohmann::json{} : answers[request].front();
    }

    static HostRequest registration(const std::string& rp) {
        ASPasskeyCredentialRequest request{{rp, "alice", {}, userHandle, {rp}}, hash};
        return RegistrationHostRequest{request};
    }
    static std::string describe(ExtensionHost& host) {
        std::ostringstream out;
        if (const auto* store = host.controller().store()) {
            out << store->state();
        }
        return out.str();
    }
    static HostRequest onePasskey(const std::string& rp) {
        ASPasskeyCredentialRequest request{{rp, "", {}, userHandle, serviceIdentifierFromText("https://" + rp)}, hash};
        return OnePasskeyHostRequest{request};
    }
    static HostRequest credentialList(const std::string& rp, std::vector<Bytes> allowed = {}) {
        return CredentialListHostRequest{{serviceIdentifierFromText("https://" + rp)}, {rp, hash, std::move(allowed)}};
    }

    // Members are destroyed in reverse order after the destructor's body: the answers and the
    // already-emptied hosts go first, then the engine, manager, clock, token and group directory.
    test_support::TemporaryGroupDirectory group;
    keyvane::testing::VirtualTokenFixture token;
    flowkeep::VirtualClockExecutor clock;
    std::shared_ptr<Pkcs11Manager> manager;
    QQmlEngine engine;
    std::vector<std::unique_ptr<ExtensionHost>> hosts;
    std::deque<std::vector<nlohmann::json>> answers;
};

} // namespace keyvane::ext::testing
