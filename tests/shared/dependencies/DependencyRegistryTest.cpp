/*
 * Checks how the dependency registry picks the value that Dependencies::get returns for a
 * DependencyKey. A key can carry a live factory and a test factory; the current context decides
 * which one runs. A value added with install takes over from both, and a DependencyScope overrides
 * that value, only on its own thread and only while the scope lives, with an inner scope winning
 * over an outer one. TearDown resets the registry and switches back to the test context, so no
 * test's installs or context leak into the next one. Keys that cannot give a value stop the
 * program with a message that names the key.
 */
#include "shared/dependencies/DependencyRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace {

using keyvane::Dependencies;
using keyvane::DependencyContext;
using keyvane::DependencyKey;
using keyvane::DependencyScope;

struct GreeterProtocol {
    virtual ~GreeterProtocol() = default;
    virtual std::string greet() const = 0;
};

struct Greeter : GreeterProtocol {
    explicit Greeter(std::string text) : text(std::move(text)) {}
    std::string greet() const override { return text; }
    std::string text;
};

// Counts the calls to greeter's live factory. It is atomic because sixteen threads may enter the
// factory together, and it is global, so the concurrent test sets it to zero before it starts.
std::atomic<int> liveBuilds{0};

// The first lambda serves the live context and the second serves the test context, which the
// expected "live" and "test" greetings show.
const DependencyKey<GreeterProtocol> greeter{
    "greeter",
    [] {
        ++liveBuilds;
        return std::make_shared<Greeter>("live");
    },
    [] { return std::make_shared<Greeter>("test"); }};

const DependencyKey<GreeterProtocol> storeBound{
    "storeBound", DependencyKey<GreeterProtocol>::fatalUntilInstalled("storeBound has no value until one is installed")};

class DependencyRegistryTest : public ::testing::Test {
protected:
    // Resetting first clears the installed values and the built values, and the context is then
    // set back to test. Tests that switch to live depend on this order so that they do not leak
    // into later tests.
    void TearDown() override {
        Dependencies::resetForTesting();
        Dependencies::setContext(DependencyContext::test);
    }
};

TEST_F(DependencyRegistryTest, LiveValueIsBuiltOnceEvenUnderConcurrentFirstUse) {
    Dependencies::setContext(DependencyContext::live);
    liveBuilds = 0;
    constexpr int threads = 16;
    // Every thread blocks in arrive_and_wait until all sixteen have arrived, so their first calls
    // to get race one another instead of running one after another.
    std::latch start(threads);
    std::vector<std::shared_ptr<GreeterProtocol>> seen(threads);
    {
        // The jthreads join when this block ends, so seen and liveBuilds are complete before the
        // checks below read them.
        std::vector<std::jthread> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([&, i] {
                start.arrive_and_wait();
                seen[i] = Dependencies::get(greeter);
            });
        }
    }
    // A single build, together with one shared pointer in every slot, shows that racing first uses
    // share one value and do not each build their own.
    EXPECT_EQ(liveBuilds, 1);
    for (const auto& value : seen) {
        EXPECT_EQ(value, seen.front());
    }
    EXPECT_EQ(seen.front()->greet(), "live");
}

TEST_F(DependencyRegistryTest, ContextInstallAndScopesDecideTheValue) {
    EXPECT_EQ(Dependencies::get(greeter)->greet(), "test");

    Dependencies::install<GreeterProtocol>(greeter, std::make_shared<Greeter>("installed"));
    EXPECT_EQ(Dependencies::get(greeter)->greet(), "installed");
    {
        DependencyScope outer;
        outer.set<GreeterProtocol>(greeter, std::make_shared<Greeter>("outer"));
        EXPECT_EQ(Dependencies::get(greeter)->greet(), "outer");
        {
            DependencyScope inner;
            inner.set<GreeterProtocol>(greeter, std::make_shared<Greeter>("inner"));
            EXPECT_EQ(Dependencies::get(greeter)->greet(), "inner");
            std::string otherThread;
            std::jthread([&] { otherThread = Dependencies::get(greeter)->greet(); }).join();
            EXPECT_EQ(otherThread, "installed") << "a scope overrides on its own thread only";
        }
        EXPECT_EQ(Dependencies::get(greeter)->greet(), "outer");
    }
    EXPECT_EQ(Dependencies::get(greeter)->greet(), "installed");
}

TEST_F(DependencyRegistryTest, StoreBoundServiceStopsTheProgramUntilInstalled) {
    Dependencies::setContext(DependencyContext::live);
    EXPECT_DEATH(Dependencies::get(storeBound), "storeBound.*has no value");
    Dependencies::install<GreeterProtocol>(storeBound, std::make_shared<Greeter>("container"));
    EXPECT_EQ(Dependencies::get(storeBound)->greet(), "container");
}

TEST_F(DependencyRegistryTest, KeyWithoutTestValueStopsATestThatForgotToOverrideIt) {
    // This key has only a live factory, and the test context is in force here, so an unscoped get
    // has no value to return.
    const DependencyKey<GreeterProtocol> liveOnly{"liveOnly", [] { return std::make_shared<Greeter>("live"); }};
    EXPECT_DEATH(Dependencies::get(liveOnly), "liveOnly.*no test value");
    DependencyScope scope;
    scope.set<GreeterProtocol>(liveOnly, std::make_shared<Greeter>("override"));
    EXPECT_EQ(Dependencies::get(liveOnly)->greet(), "override");
}

} // namespace
