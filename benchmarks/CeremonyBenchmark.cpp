// The extension's ceremonies in process on the virtual token (logged in, no touch): the time
// from the confirming action (finishRegistration, finishAuthentication) to the answer reaching
// the extension context, with the PKCS#11 calls and searches of each ceremony (counted in the
// virtual token's call log), beside the token's own key generation and signing and the
// registration note's writes in the same run. The token's files and the group folder lie in the
// temporary folder (TMPDIR, /tmp when unset): on a disk, SoftHSM2's writes and the note's fsyncs
// wait for it; TMPDIR=/dev/shm puts them on tmpfs.
#include "credential_ext/controller/CredentialProviderViewController.h"
#include "credential_ext/passkey_manager/ExtensionPasskeyManager.h"
#include "flowkeep/VirtualClockExecutor.h"
#include "shared/pkcs11/Pkcs11Manager.h"
#include "shared/storage/ModelContainer.h"
#include "shared/storage/TokenStorage.h"

#include "VirtualTokenFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include <sys/resource.h>

namespace {

using namespace keyvane;
using namespace keyvane::ext;
using Clock = std::chrono::steady_clock;

// The CPU time of the whole process, every thread counted: the PKCS#11 executor's and the
// virtual token's (a module loaded into this process) too. Unlike the wall clock, it hardly
// grows when other programs keep the machine's cores busy.
double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// What the whole process has spent in the kernel and how often one of its threads gave up the
// processor to wait (for the disk, for another thread): with the token's files on a disk,
// SoftHSM2's truncating rewrites of its object files make both grow far beyond the work itself.
struct KernelShare {
    double systemSeconds = 0;
    long voluntarySwitches = 0;

    static KernelShare now() {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return {static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6,
                usage.ru_nvcsw};
    }
    KernelShare operator-(const KernelShare& before) const {
        return {systemSeconds - before.systemSeconds, voluntarySwitches - before.voluntarySwitches};
    }
    KernelShare& operator+=(const KernelShare& more) {
        systemSeconds += more.systemSeconds;
        voluntarySwitches += more.voluntarySwitches;
        return *this;
    }
};

// The kernel's share of the runs so far, per run, beside process_cpu_ms.
void reportKernelShare(benchmark::State& state, const KernelShare& total) {
    state.counters["process_sys_ms"] =
        benchmark::Counter(total.systemSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["voluntary_switches"] =
        benchmark::Counter(static_cast<double>(total.voluntarySwitches), benchmark::Counter::kAvgIterations);
}

// Keeps the answer; the benchmark waits for it.
class AnswerContext final : public ASCredentialProviderExtensionContext {
public:
    void completeRegistrationRequest(const ASPasskeyRegistrationCredential& credential) override {
        registration = credential;
        answered = true;
    }
    void completeAssertionRequest(const ASPasskeyAssertionCredential&) override { answered = true; }
    void cancelRequest(ASExtensionErrorCode) override {
        cancelled = true;
        answered = true;
    }
    std::atomic<bool> answered{false};
    std::atomic<bool> cancelled{false};
    std::optional<ASPasskeyRegistrationCredential> registration;
};

// One virtual token, logged in, with its own group directory; monitoring never polls, so the
// token's calls are the ceremonies' own.
struct Bench {
    testing::VirtualTokenFixture fixture;
    flowkeep::VirtualClockExecutor clock;
    std::shared_ptr<Pkcs11Manager> manager;
    std::shared_ptr<ExtensionPasskeyManager> passkeys;
    std::optional<Pkcs11TokenEventStream> monitoring;
    std::string serial;

    Bench() {
        const auto group = fixture.directory() / "group";
        std::filesystem::create_directories(group);
        ::setenv("KEYVANE_GROUP_DIR", group.c_str(), 1);
        manager = std::make_shared<Pkcs11Manager>(Pkcs11Library::load(testing::VirtualTokenFixture::modulePath()),
                                                  std::chrono::hours(1));
        Dependencies::install<Pkcs11ManagerProtocol>(pkcs11Manager, manager);
        passkeys = std::make_shared<ExtensionPasskeyManager>(manager);
        monitoring.emplace(manager->startMonitoring());
        if (const auto event = monitoring->next(std::chrono::seconds(30))) {
            serial = event->serial();
            const auto token = passkeys->getToken(serial);
            token->login("12345678");
            // What the login middleware records: the passkey records hang on the token's.
            TokenStorage(std::make_shared<const ModelContainer>()).syncToken(makeTokenInfo(*token));
        }
    }

    // The registry lets go of the manager, so the module is finished before its token goes.
    ~Bench() { Dependencies::resetForTesting(); }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // What one ceremony cost: its time to the answer, and the PKCS#11 calls and searches
    // (C_FindObjectsInit) that the token's call log holds from the confirmation to the end of
    // the ceremony's work.
    struct Cost {
        double seconds = 0;
        double cpuSeconds = 0; // of the process, over the same span
        KernelShare kernel;    // of the process, over the same span
        std::size_t calls = 0;
        std::size_t searches = 0;
    };

    // Sends the action to a new request's store and times it to the answer.
    template <class Prepare>
    std::optional<Cost> ceremony(Prepare prepare, const AppAction& confirm, AnswerContext& context) {
        CredentialProviderViewController controller(clock, std::shared_ptr<AnswerContext>(&context, [](auto*) {}), {},
                                                    {}, passkeys);
        prepare(controller);
        fixture.clearCallLog();
        const auto start = Clock::now();
        const double cpuStart = processCpuSeconds();
        const auto kernelStart = KernelShare::now();
        controller.store()->send(confirm);
        if (!clock.runUntil([&] { return context.answered.load(); }, std::chrono::seconds(30)) || context.cancelled) {
            return std::nullopt;
        }
        Cost cost;
        cost.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cost.cpuSeconds = processCpuSeconds() - cpuStart;
        cost.kernel = KernelShare::now() - kernelStart;
        // Let the ceremony's work end before the store goes.
        clock.runUntil([&] {
            for (std::size_t i = 0; i < controller.store()->middlewareCount(); ++i) {
                if (controller.store()->isForwarding(i)) {
                    return false;
                }
            }
            return true;
        }, std::chrono::seconds(30));
        const auto log = fixture.callLog();
        cost.calls = log.size();
        cost.searches = static_cast<std::size_t>(
            std::count_if(log.begin(), log.end(), [](const auto& call) { return call.function == "C_FindObjectsInit"; }));
        return cost;
    }
};

// Beside the time: the calls and searches of a run (the same in every run), and the process's
// CPU time, its kernel part and its waits per run, over the runs so far.
void reportCost(benchmark::State& state, const Bench::Cost& cost, double& cpuSeconds, KernelShare& kernel) {
    cpuSeconds += cost.cpuSeconds;
    kernel += cost.kernel;
    state.counters["pkcs11_calls"] = static_cast<double>(cost.calls);
    state.counters["searches"] = static_cast<double>(cost.searches);
    state.counters["process_cpu_ms"] = benchmark::Counter(cpuSeconds * 1000, benchmark::Counter::kAvgIterations);
    reportKernelShare(state, kernel);
}

const Bytes clientDataHash(32, 0xC1);

void BM_registrationCeremony(benchmark::State& state) {
    Bench bench;
    if (bench.serial.empty()) {
        state.SkipWithError("the virtual token did not arrive");
        return;
    }
    std::size_t index = 0;
    double cpuSeconds = 0;
    KernelShare kernel;
    for (auto _ : state) {
        const RegistrationState request{"user" + std::to_string(index++), clientDataHash, {1, 2}, "site.example"};
        AnswerContext context;
        const auto cost = bench.ceremony(
            [&](CredentialProviderViewController& controller) {
                controller.prepareInterfaceForPasskeyRegistration(ASPasskeyCredentialRequest{
                    ASPasskeyCredentialIdentity{request.relyingPartyId, request.username, {}, request.userHandle,
                                                {request.relyingPartyId}},
                    clientDataHash});
            },
            AppAction::finishRegistration{bench.serial, request}, context);
        if (!cost || !context.registration) {
            state.SkipWithError("the registration failed");
            return;
        }
        state.SetIterationTime(cost->seconds);
        reportCost(state, *cost, cpuSeconds, kernel);
        // The token keeps one passkey, so every run lists the same.
        bench.passkeys->deleteCredentials({context.registration->credentialID}, bench.serial);
    }
}

void BM_assertionCeremony(benchmark::State& state) {
    Bench bench;
    if (bench.serial.empty()) {
        state.SkipWithError("the virtual token did not arrive");
        return;
    }
    const Bytes keyId(36, 'K');
    bench.passkeys->createKeyPair(bench.serial, keyId, {'k'});
    auto metadata = dataObjectTemplate();
    metadata.dataAttrs[Pkcs11DataAttribute::objectId] = passkeyObjectId();
    const PasskeyCredentials passkey{keyId, "site.example", "user", {1, 2}, bench.serial};
    metadata.dataAttrs[Pkcs11DataAttribute::value] = PasskeyMetadata(KeyInfo::from(passkey)).toData();
    bench.passkeys->getToken(bench.serial)->createObject(metadata);
    double cpuSeconds = 0;
    KernelShare kernel;
    for (auto _ : state) {
        AnswerContext context;
        const auto cost = bench.ceremony(
            [&](CredentialProviderViewController& controller) {
                controller.prepareCredentialListForServiceIdentifiers(
                    {{"site.example"}}, ASPasskeyCredentialRequestParameters{"site.example", clientDataHash, {}});
            },
            AppAction::finishAuthentication{passkey, clientDataHash}, context);
        if (!cost) {
            state.SkipWithError("the sign-in failed");
            return;
        }
        state.SetIterationTime(cost->seconds);
        reportCost(state, *cost, cpuSeconds, kernel);
    }
}

// The process's CPU time and kernel share of the runs timed so far (TimedRuns::time), for the
// work that is not a ceremony: what it costs on the wall clock alone.
struct TimedRuns {
    double cpuSeconds = 0;
    KernelShare kernel;

    template <class Work>
    void time(benchmark::State& state, Work work) {
        const auto start = Clock::now();
        const double cpuStart = processCpuSeconds();
        const auto kernelStart = KernelShare::now();
        work();
        cpuSeconds += processCpuSeconds() - cpuStart;
        kernel += KernelShare::now() - kernelStart;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    void report(benchmark::State& state) const {
        state.counters["process_cpu_ms"] =
            benchmark::Counter(cpuSeconds * 1000, benchmark::Counter::kAvgIterations);
        reportKernelShare(state, kernel);
    }
};

// The token's own work, for comparison: a P-256 key pair (generate, read the point, destroy
// the public key) and one ECDSA signature. The work runs on the PKCS#11 executor's thread, not
// the benchmark's, so each is timed on the wall clock: the benchmark thread's CPU time would
// be nearly nothing, and Google Benchmark would run far too many iterations.
void BM_tokenKeyPair(benchmark::State& state) {
    Bench bench;
    if (bench.serial.empty()) {
        state.SkipWithError("the virtual token did not arrive");
        return;
    }
    const Bytes keyId(36, 'P');
    const auto token = bench.passkeys->getToken(bench.serial);
    TimedRuns runs;
    for (auto _ : state) {
        runs.time(state, [&] { benchmark::DoNotOptimize(bench.passkeys->createKeyPair(bench.serial, keyId, keyId)); });
        // Not timed: the key goes again, so every run generates on a token of the same size (keys
        // piling up would slow the token's store down run after run).
        const auto key = bench.passkeys->findPrivateKey(*token, keyId);
        if (!key) {
            state.SkipWithError("the new key is not on the token");
            return;
        }
        key->deleteObject();
    }
    runs.report(state);
}

// What a registration's note costs it beside its token calls, under the token's registration
// lock as a registration holds it: the note written when the passkey is under way (a new file
// fsync'ed, renamed into place, the folder fsync'ed) and removed when it settles (the folder
// fsync'ed again), in the group folder beside the token's files.
void BM_registrationNote(benchmark::State& state) {
    Bench bench;
    if (bench.serial.empty()) {
        state.SkipWithError("the virtual token did not arrive");
        return;
    }
    const Bytes keyId(36, 'N'); // as long as a credential identifier
    const auto hold = bench.passkeys->holdForRegistration(bench.serial, {});
    TimedRuns runs;
    for (auto _ : state) {
        runs.time(state, [&] {
            hold->noteUnderWay(keyId);
            hold->settle(keyId);
        });
    }
    runs.report(state);
}

void BM_tokenSign(benchmark::State& state) {
    Bench bench;
    if (bench.serial.empty()) {
        state.SkipWithError("the virtual token did not arrive");
        return;
    }
    const Bytes keyId(36, 'S');
    bench.passkeys->createKeyPair(bench.serial, keyId, {'s'});
    const auto token = bench.passkeys->getToken(bench.serial);
    const auto key = bench.passkeys->findPrivateKey(*token, keyId);
    const Bytes data(69, 0x5A); // authenticator data and client-data hash
    for (auto _ : state) {
        benchmark::DoNotOptimize(token->sign(data, *key));
    }
}

} // namespace

BENCHMARK(BM_registrationCeremony)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_assertionCeremony)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tokenKeyPair)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_registrationNote)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tokenSign)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
