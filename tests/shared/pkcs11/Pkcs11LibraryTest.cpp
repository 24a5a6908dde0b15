/*
 * Tests that loading a PKCS#11 module fails with a moduleNotLoaded error carrying the configured
 * path, the loader's reason and the kind of problem. They also check that the module path comes
 * from KEYVANE_PKCS11_MODULE or else the program's default. A library built on a ScriptedModule is
 * checked for how it passes initialisation, slot-list, slot-info and slot-event failures to the
 * caller. Each of those tests first scripts a return value for one module function with failOn,
 * then checks what the library reports.
 */
#include "ScriptedModule.h"

#include "shared/pkcs11/Pkcs11Error.h"
#include "shared/pkcs11/Pkcs11Library.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace keyvane {
namespace {

using testing::ScriptedModule;

// Returns the moduleNotLoaded case of the error that load throws. Any other error, or no throw at
// all, is recorded as a test failure and an empty value is returned.
Pkcs11Error::moduleNotLoaded loadFailure(const std::string& path) {
    try {
        Pkcs11Library::load(path);
    } catch (const Pkcs11Error& error) {
        if (const auto* notLoaded = error.as<Pkcs11Error::moduleNotLoaded>()) {
            return *notLoaded;
        }
        ADD_FAILURE() << error.description();
    }
    // Also reached after a caught error of another case, so that case adds a second failure.
    ADD_FAILURE() << "loading " << path << " should fail";
    return {};
}

// A module that cannot be loaded names its path once and says the loader's own reason after it,
// which the user is told (the loader's text, without the path it begins with).
TEST(Pkcs11LibraryTest, ModulesThatCannotBeLoadedAreClearErrors) {
    const auto missing = loadFailure("/nonexistent/libnothing.so");
    EXPECT_EQ(missing.path, "/nonexistent/libnothing.so");
    EXPECT_EQ(missing.reason, "cannot open shared object file: No such file or directory"); // the loader's own
    EXPECT_EQ(Pkcs11Error(missing).description(),
              "Pkcs11Error.moduleNotLoaded: cannot load the PKCS#11 module '/nonexistent/libnothing.so': "
              "cannot open shared object file: No such file or directory");

    // A library that the loader finds (under a path of its own) and that is no module: named as
    // configured, once, with the one thing it lacks.
    const auto notPkcs11 = loadFailure("libm.so.6");
    EXPECT_EQ(notPkcs11.path, "libm.so.6");
    EXPECT_EQ(notPkcs11.reason, "it has no C_GetFunctionList");
    EXPECT_EQ(notPkcs11.problem, ModuleProblem::notAModule);
    EXPECT_EQ(Pkcs11Error(notPkcs11).description(),
              "Pkcs11Error.moduleNotLoaded: cannot load the PKCS#11 module 'libm.so.6': it has no C_GetFunctionList");
    EXPECT_EQ(missing.problem, ModuleProblem::notOpened);

    // An empty path is no loader failure: the reason points to the environment variable instead of
    // quoting the loader.
    const auto none = loadFailure("");
    EXPECT_TRUE(none.path.empty());
    EXPECT_NE(none.reason.find("KEYVANE_PKCS11_MODULE"), std::string::npos) << none.reason;
    EXPECT_EQ(none.problem, ModuleProblem::notConfigured);
}

TEST(Pkcs11LibraryTest, ModulePathComesFromTheEnvironmentElseTheProgramsDefault) {
    // This test program has no build-tree file beside it: the installed programs' default.
    ::unsetenv("KEYVANE_PKCS11_MODULE");
    EXPECT_EQ(Pkcs11Library::configuredModulePath(), KEYVANE_TEST_DEFAULT_MODULE);
    ::setenv("KEYVANE_PKCS11_MODULE", "", 1);
    // An empty value counts as unset and falls back to the same default.
    EXPECT_EQ(Pkcs11Library::configuredModulePath(), KEYVANE_TEST_DEFAULT_MODULE);
    ::setenv("KEYVANE_PKCS11_MODULE", "/opt/token/libtoken.so", 1);
    EXPECT_EQ(Pkcs11Library::configuredModulePath(), "/opt/token/libtoken.so");
    ::unsetenv("KEYVANE_PKCS11_MODULE");
}

TEST(Pkcs11LibraryTest, InitialisationFailuresReachTheCaller) {
    ScriptedModule module;
    auto library = module.library();
    module.failOn("C_Initialize", CKR_CRYPTOKI_ALREADY_INITIALIZED, 1);
    // CKR_CRYPTOKI_ALREADY_INITIALIZED from C_Initialize is taken as success, while
    // CKR_GENERAL_ERROR below throws with the module's rv kept.
    EXPECT_NO_THROW(library->initialize());
    module.failOn("C_Initialize", CKR_GENERAL_ERROR, 2);
    try {
        library->initialize();
        ADD_FAILURE();
    } catch (const Pkcs11Error& error) {
        ASSERT_TRUE(error.is<Pkcs11Error::internalError>());
        EXPECT_EQ(error.as<Pkcs11Error::internalError>()->rv, CKR_GENERAL_ERROR);
    }
}

TEST(Pkcs11LibraryTest, SlotsAndSlotEvents) {
    ScriptedModule module;
    auto library = module.library();
    EXPECT_EQ(library->getSlotList(), std::vector<CK_SLOT_ID>{ScriptedModule::slot});
    EXPECT_TRUE(library->isTokenPresent(ScriptedModule::slot));
    EXPECT_EQ(library->pollSlotEvent(), std::nullopt);

    // Runs an operation and returns the rv of the internalError it throws, or nullopt if it does
    // not throw. Each such error is expected to name startMonitoring() as its function, even when
    // getSlotList fails.
    const auto failureOf = [](const std::function<void()>& operation) -> std::optional<std::uint64_t> {
        try {
            operation();
        } catch (const Pkcs11Error& error) {
            EXPECT_EQ(error.as<Pkcs11Error::internalError>()->func, "startMonitoring()");
            return error.as<Pkcs11Error::internalError>()->rv;
        }
        return std::nullopt;
    };
    module.failOn("C_WaitForSlotEvent", CKR_CRYPTOKI_NOT_INITIALIZED, 2);
    EXPECT_EQ(failureOf([&] { library->pollSlotEvent(); }), CKR_CRYPTOKI_NOT_INITIALIZED);
    module.failOn("C_GetSlotList", CKR_DEVICE_ERROR, 4);
    EXPECT_EQ(failureOf([&] { library->getSlotList(); }), CKR_DEVICE_ERROR);
    module.failOn("C_GetSlotInfo", CKR_SLOT_ID_INVALID, 2);
    // A failing C_GetSlotInfo makes isTokenPresent answer false rather than throw.
    EXPECT_FALSE(library->isTokenPresent(ScriptedModule::slot));
}

} // namespace
} // namespace keyvane
