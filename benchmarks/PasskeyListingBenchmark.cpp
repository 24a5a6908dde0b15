// Listing the passkeys of a virtual token that holds N of them: wall time per listing, the
// process's CPU time per listing, PKCS#11 calls per passkey and per listing and searches per
// listing (counted in the virtual token's call log). The token's files and the group folder
// lie in the temporary folder (TMPDIR, /tmp when unset).
#include "credential_ext/passkey_manager/ExtensionPasskeyManager.h"
#include "shared/passkeys/PasskeyMetadata.h"
#include "shared/pkcs11/Pkcs11Manager.h"

#include "VirtualTokenFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace {

using namespace keyvane;

// The CPU time of the whole process: the listing runs on the PKCS#11 executor's thread and in
// the virtual token (a module loaded into this process), not on the benchmark's thread.
double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_listPasskeys(benchmark::State& state) {
    const auto passkeyCount = static_cast<std::uint16_t>(state.range(0));
    testing::VirtualTokenFixture fixture;
    // A listing takes the token's registration lock and reads its registration note in the
    // group folder: the fixture's own, beside the token's files, never the user's.
    const auto group = fixture.directory() / "group";
    std::filesystem::create_directories(group);
    ::setenv("KEYVANE_GROUP_DIR", group.c_str(), 1);
    auto manager =
        std::make_shared<Pkcs11Manager>(Pkcs11Library::load(testing::VirtualTokenFixture::modulePath()),
                                        std::chrono::hours(1)); // no poll joins the call log
    const auto event = manager->startMonitoring().next(std::chrono::seconds(30));
    if (!event) {
        state.SkipWithError("the virtual token did not arrive");
        return;
    }
    const std::string serial = event->serial();
    ExtensionPasskeyManager passkeys(manager);
    const auto token = passkeys.getToken(serial);
    token->login("12345678");
    for (std::uint16_t index = 0; index < passkeyCount; ++index) {
        const Bytes keyId{0xC0, static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
        passkeys.createKeyPair(serial, keyId, keyId);
        auto object = dataObjectTemplate();
        object.dataAttrs[Pkcs11DataAttribute::objectId] = passkeyObjectId();
        object.dataAttrs[Pkcs11DataAttribute::value] =
            PasskeyMetadata(KeyInfo{"site.example", "user", {1, 2}, keyId, {}}).toData();
        token->createObject(object);
    }
    fixture.clearCallLog();
    std::size_t listings = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(passkeys.getCredentials(serial));
        ++listings;
    }
    state.counters["process_cpu_ms"] =
        benchmark::Counter((processCpuSeconds() - cpuStart) * 1000, benchmark::Counter::kAvgIterations);
    const auto log = fixture.callLog();
    const auto searches = std::count_if(log.begin(), log.end(),
                                        [](const auto& call) { return call.function == "C_FindObjectsInit"; });
    state.counters["calls_per_listing"] = static_cast<double>(log.size()) / static_cast<double>(listings);
    state.counters["calls_per_passkey"] =
        static_cast<double>(log.size()) / static_cast<double>(listings) / passkeyCount;
    state.counters["searches_per_listing"] = static_cast<double>(searches) / static_cast<double>(listings);
}

} // namespace

// On the wall clock: the benchmark thread only waits for the executor's.
BENCHMARK(BM_listPasskeys)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
