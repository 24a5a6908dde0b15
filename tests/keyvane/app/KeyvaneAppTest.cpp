/*
 * Tests how the main program starts. The test mode is switched on only by the exact argument
 * "UI-Testing", and in that mode the program builds a shorter middleware list. When the group
 * folder is really a plain file, building the program stops with an Error that names the folder.
 * When a PKCS#11 module cannot be loaded, the program shows a moduleNotLoaded alert and the login
 * sheet repeats that fault. Environment variables carry the folder and the module path into the
 * program, and each test unsets them again.
 */
#include "keyvane/app/KeyvaneApp.h"

#include "../middlewares/TokenFakes.h"

#include "flowkeep/VirtualClockExecutor.h"
#include "keyvane/middlewares/OnAppLaunched.h"
#include "keyvane/middlewares/OnEnableExtension.h"
#include "keyvane/middlewares/OnFirstLaunch.h"
#include "keyvane/middlewares/OnHandleAppState.h"
#include "keyvane/middlewares/OnResetPersistentData.h"
#include "shared/middlewares/TokenMonitoring.h"
#include "shared/pkcs11/Pkcs11ManagerProtocol.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/redux/AppAlert.h"
#include "shared/viewmodels/LoginSheetModel.h"
#include "shared/viewmodels/StoreLoginPort.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace keyvane::app {
namespace {

// The match is exact and case-sensitive: a leading "--", an extra suffix or lower case each leaves
// the program in full mode.
TEST(KeyvaneAppTest, OnlyAnExactArgumentSwitchesToTheTestMode) {
    EXPECT_TRUE(isUiTesting({"keyvane", "UI-Testing"}));
    EXPECT_FALSE(isUiTesting({"keyvane"}));
    EXPECT_FALSE(isUiTesting({"keyvane", "--UI-Testing"}));
    EXPECT_FALSE(isUiTesting({"keyvane", "UI-Testing2"}));
    EXPECT_FALSE(isUiTesting({"keyvane", "ui-testing"}));
}

TEST(KeyvaneAppTest, TheTestModeLeavesOutTheLastFourMiddlewares) {
    flowkeep::VirtualClockExecutor clock;
    testing::TokenServices services;
    DependencyScope scope;
    // The scope is filled and stays alive around both calls to makeMiddlewares.
    services.fillAll(scope);
    const auto full = KeyvaneApp::makeMiddlewares(clock, false);
    const auto testing = KeyvaneApp::makeMiddlewares(clock, true);
    // The counts differ by four: the test list ends at index 16 with OnResetPersistentData, while
    // indices 17 to 20 of the full list hold the four left out.
    ASSERT_EQ(full.size(), 21u);
    ASSERT_EQ(testing.size(), 17u);
    EXPECT_NE(dynamic_cast<OnStartMonitoring<AppAction>*>(full[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<OnResetPersistentData*>(testing[16].get()), nullptr);
    EXPECT_NE(dynamic_cast<OnAppLaunched*>(full[17].get()), nullptr);
    EXPECT_NE(dynamic_cast<OnHandleAppState*>(full[18].get()), nullptr);
    EXPECT_NE(dynamic_cast<OnFirstLaunch*>(full[19].get()), nullptr);
    EXPECT_NE(dynamic_cast<OnEnableExtension*>(full[20].get()), nullptr);
}

TEST(KeyvaneAppTest, AGroupDirectoryThatCannotHoldTheObjectStoreStopsBeforeAStoreExists) {
    test_support::TemporaryFolder temporary;
    // A plain file at the path the variable names cannot serve as the group folder.
    const auto blocked = (temporary / "not-a-directory").string();
    { std::FILE* file = std::fopen(blocked.c_str(), "w"); ASSERT_NE(file, nullptr); std::fclose(file); }
    ::setenv("KEYVANE_GROUP_DIR", blocked.c_str(), 1);
    flowkeep::VirtualClockExecutor clock;
    // Building the program must throw, so reaching ADD_FAILURE means it did not.
    try {
        KeyvaneApp app({"keyvane", "UI-Testing"}, clock);
        ADD_FAILURE() << "the program was built over a group folder that is a file";
    } catch (const Error& error) {
        // The entry prints this description: it must say which folder and why.
        EXPECT_NE(error.description().find(blocked), std::string::npos) << error.description();
        EXPECT_NE(error.description().find("not a directory"), std::string::npos) << error.description();
    }
    ::unsetenv("KEYVANE_GROUP_DIR");
}

// KEYVANE_PKCS11_MODULE naming a module that cannot be loaded: the program's middlewares over
// the live manager, which loads the module when the monitoring starts, end that monitoring with
// an alert that names the module once and says the reason once, rather than that something went
// wrong; what it says to do fits the fault. Behind the alert, the login window says that the
// token module cannot be loaded, not that no token is connected.
TEST(KeyvaneAppTest, AModuleThatCannotBeLoadedIsToldByPathWithTheLoadersReason) {
    test_support::TemporaryFolder temporary;
    const auto missing = (temporary / "lib-token.so").string();
    // Each case gives the module variable's value, the prefix the alert text must start with, a
    // fragment it must contain, and whether install advice is expected.
    const struct {
        std::string module;
        QString starts;
        QString says;
        bool install; // whether the alert advises to install the module
    } cases[] = {
        {missing, QStringLiteral("Keyvane could not load the token module /\u200B"),
         QStringLiteral("/\u200Blib-\u2060token.so (cannot open shared object file: No such file or directory)"), true},
        {"libz.so.1",
         QStringLiteral("The file libz.so.\u20601 is not a PKCS#11 token module (it has no C_GetFunctionList)"),
         QStringLiteral("libz.so.\u20601"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        // The guard's destructor unsets the variable even when an ASSERT ends the iteration early.
        struct ModuleNamed {
            explicit ModuleNamed(const std::string& module) { ::setenv("KEYVANE_PKCS11_MODULE", module.c_str(), 1); }
            ~ModuleNamed() { ::unsetenv("KEYVANE_PKCS11_MODULE"); }
        } named(c.module);
        flowkeep::VirtualClockExecutor clock;
        testing::TokenServices services;
        std::unique_ptr<AppStore> store;
        {
            DependencyScope scope;
            services.fillAll(scope);
            // This replaces the manager set by fillAll with the live one, which loads the named
            // module when monitoring starts.
            scope.set<Pkcs11ManagerProtocol>(pkcs11Manager, makeLivePkcs11Manager());
            // The middlewares are built while the scope holds the live manager, and the scope
            // closes before the store is used.
            store = std::make_unique<AppStore>(AppState{}, AppReducer{}, KeyvaneApp::makeMiddlewares(clock, true), clock);
        }
        views::StoreLoginPort<AppState, AppAction> port(*store);
        views::LoginSheetModel sheet(port, clock);
        store->send(AppAction::startMonitoring{});
        // runUntil advances the virtual clock until an alert appears and returns false if none
        // ever does.
        ASSERT_TRUE(clock.runUntil([&] { return store->state().navigationState.alert.has_value(); }));
        const AppAlert& alert = *store->state().navigationState.alert;
        EXPECT_EQ(::testing::PrintToString(alert), "AppAlert.moduleNotLoaded");
        EXPECT_EQ(alert.title().toStdString(), "Token module cannot be loaded");
        const QString message = alert.message();
        // The module's path, laid out to break after its slashes only, and the reason.
        EXPECT_TRUE(message.startsWith(c.starts)) << message.toStdString();
        EXPECT_TRUE(message.contains(c.says)) << message.toStdString();
        const QString plain = QString(message).remove(QChar(0x200B)).remove(QChar(0x2060));
        EXPECT_EQ(plain.count(QString::fromStdString(c.module)), 1) << message.toStdString();
        // Only the libz case cites the missing C_GetFunctionList symbol, and only the missing-file
        // case advises installing the module.
        EXPECT_EQ(plain.count(QStringLiteral("C_GetFunctionList")), c.install ? 0 : 1) << message.toStdString();
        EXPECT_EQ(plain.contains(QStringLiteral("Install the module")), c.install) << message.toStdString();

        // With the alert hidden, the login sheet beneath still describes the module fault instead
        // of an absent token.
        store->send(AppAction::hideAlert{});
        clock.runUntilIdle();
        EXPECT_EQ(sheet.pane(), views::LoginSheetModel::WaitForAnyToken);
        EXPECT_EQ(sheet.noTokenTitle().toStdString(), "Token module cannot be loaded");
        EXPECT_EQ(sheet.noTokenDescription(), LocalizedStrings::text("ChooseVarnel_ModuleNotLoaded_Description"));
    }
}

} // namespace
} // namespace keyvane::app
