/*
 * Loads a PKCS#11 module with the dynamic loader and wraps its function list, turning each way
 * loading can fail into a Pkcs11Error::moduleNotLoaded that carries the path, a ModuleProblem and
 * a reason. Once loaded, every module call goes through call() or run(), so it executes on the
 * library's serial executor. initialize must come before token calls. getSlotList repeats the
 * count-then-fill pair of calls when a token arrives between them, and getTokenInfoExtended
 * answers CKR_FUNCTION_NOT_SUPPORTED without using the executor when the module has no vendor
 * symbol.
 */
#include "shared/pkcs11/Pkcs11Library.h"

#include "shared/pkcs11/ModuleLocations.h"
#include "shared/pkcs11/Pkcs11Error.h"
#include "shared/pkcs11/Pkcs11Vendor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string_view>

namespace keyvane {

namespace {

// Every loading failure leaves through here, so load() only ever throws moduleNotLoaded.
[[noreturn]] void failLoading(const std::string& path, ModuleProblem problem, const std::string& reason,
                              std::optional<std::uint64_t> rv = std::nullopt) {
    throw Pkcs11Error(Pkcs11Error::moduleNotLoaded{path, reason, rv, problem});
}

// The loader's own reason, without the module it mostly begins with: the error names the module
// once, as configured. The loader writes the file it found ("/usr/lib/x86_64-linux-gnu/
// libz.so.1" for "libz.so.1"), so any file of the module's name may begin it.
std::string loaderReason(const std::string& path) {
    // dlerror returns the last loader message and clears it; load clears it before dlopen, so this
    // is the message of the failed dlopen.
    const char* reason = dlerror();
    if (reason == nullptr) {
        return "unknown reason";
    }
    const std::string_view text(reason);
    const auto end = text.find(": ");
    // With no "name: " prefix, or no path to compare against, the whole text is kept.
    if (end == std::string_view::npos || path.empty()) {
        return std::string(text);
    }
    const std::string_view named = text.substr(0, end);
    // For "/opt/m/libx.so", rfind finds the last slash and file is "libx.so"; for a bare
    // "libx.so", rfind gives npos, npos + 1 wraps to 0, and file is the whole path.
    const std::string_view file = std::string_view(path).substr(path.rfind('/') + 1);
    // The prefix is dropped only when it names this module: as configured, by its bare file name,
    // or as a path ending in that file. A prefix naming a dependency is kept, so the user sees
    // which library failed.
    const bool isTheModule = named == path || named == file || named.ends_with("/" + std::string(file));
    return std::string(isTheModule ? text.substr(end + 2) : text);
}

} // namespace

Pkcs11Library::Pkcs11Library(Pkcs11Functions functions, std::string path)
    : functions_(functions), path_(std::move(path)), executor_(std::make_unique<flowkeep::SerialExecutor>("pkcs11")) {}

Pkcs11Library::~Pkcs11Library() { executor_->stop(); }

std::string Pkcs11Library::configuredModulePath() {
    // An empty variable counts as unset and falls back to the default module.
    if (const char* path = std::getenv("KEYVANE_PKCS11_MODULE"); path != nullptr && *path != '\0') {
        return path;
    }
    return ModuleLocations::ofThisProgram().defaultModule.string();
}

std::shared_ptr<Pkcs11Library> Pkcs11Library::load(const std::string& path) {
    // An empty path means nothing is configured, reported as notConfigured before the loader is
    // tried.
    if (path.empty()) {
        failLoading(path, ModuleProblem::notConfigured, "no module is configured (set KEYVANE_PKCS11_MODULE)");
    }
    // Clears any earlier loader message so that loaderReason reads only this dlopen's message.
    dlerror();
    // Never closed: the library stays loaded for the life of the process.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        failLoading(path, ModuleProblem::notOpened, loaderReason(path));
    }
    // Cleared again so that a stale message is not mixed into the dlsym step.
    dlerror();
    auto* getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
    if (getFunctionList == nullptr) {
        // The loader's text would only repeat the function's name after the file it found.
        dlerror();
        failLoading(path, ModuleProblem::notAModule, "it has no C_GetFunctionList");
    }
    Pkcs11Functions functions;
    // A module that answers CKR_OK but leaves the list null is also failedToStart, with rv CKR_OK.
    if (const CK_RV rv = getFunctionList(&functions.list); rv != CKR_OK || functions.list == nullptr) {
        failLoading(path, ModuleProblem::failedToStart, "its C_GetFunctionList failed", rv);
    }
    // The vendor function is optional: a null result makes hasVendorFunction false. The dlerror
    // call after it clears the message that a missing symbol leaves.
    functions.getTokenInfoExtended = reinterpret_cast<Pkcs11GetTokenInfoExtended>(
        dlsym(handle, pkcs11_vendor::getTokenInfoExtendedSymbol));
    dlerror();
    return std::make_shared<Pkcs11Library>(functions, path);
}

void Pkcs11Library::initialize() {
    CK_C_INITIALIZE_ARGS arguments{};
    // With null mutex callbacks and CKF_OS_LOCKING_OK, the module is asked to use the operating
    // system's own locking.
    arguments.flags = CKF_OS_LOCKING_OK;
    const CK_RV rv = call(&CK_FUNCTION_LIST::C_Initialize, static_cast<CK_VOID_PTR>(&arguments));
    // Already-initialised is accepted, so a second initialize is not an error.
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        throw Pkcs11Error::internal("initialize()",
                                    {.rv = rv, .desc = "the PKCS#11 module '" + path_ + "' failed to initialise"});
    }
}

void Pkcs11Library::finalize() { call(&CK_FUNCTION_LIST::C_Finalize, static_cast<CK_VOID_PTR>(nullptr)); }

std::vector<CK_SLOT_ID> Pkcs11Library::getSlotList() {
    // The whole count-and-fill loop runs as one job, so no other executor call comes between the
    // two C_GetSlotList calls.
    return run([&] {
        // A token that arrives between the two calls makes the list too short for the second
        // one: count again rather than give up monitoring.
        constexpr int attempts = 8;
        for (int attempt = 1;; ++attempt) {
            CK_ULONG count = 0;
            if (const CK_RV rv =
                    call(&CK_FUNCTION_LIST::C_GetSlotList, CK_BBOOL(CK_TRUE), CK_SLOT_ID_PTR(nullptr), &count);
                rv != CKR_OK) {
                throw Pkcs11Error::internal("startMonitoring()", {.rv = rv});
            }
            std::vector<CK_SLOT_ID> slots(count);
            // With a count of 0, the second call is skipped and an empty list is returned.
            if (count == 0) {
                return slots;
            }
            const CK_RV rv = call(&CK_FUNCTION_LIST::C_GetSlotList, CK_BBOOL(CK_TRUE), slots.data(), &count);
            // At the eighth CKR_BUFFER_TOO_SMALL, attempt < attempts is false, so the code is
            // thrown as an internalError instead of retried.
            if (rv == CKR_BUFFER_TOO_SMALL && attempt < attempts) {
                continue;
            }
            if (rv != CKR_OK) {
                throw Pkcs11Error::internal("startMonitoring()", {.rv = rv});
            }
            // A module may answer fewer slots the second time; never more than the list holds.
            slots.resize(std::min<std::size_t>(count, slots.size()));
            return slots;
        }
    });
}

bool Pkcs11Library::isTokenPresent(CK_SLOT_ID slot) {
    CK_SLOT_INFO info{};
    // info is zeroed, and a failed C_GetSlotInfo reads as an empty slot.
    return call(&CK_FUNCTION_LIST::C_GetSlotInfo, slot, &info) == CKR_OK && (info.flags & CKF_TOKEN_PRESENT) != 0;
}

std::optional<CK_SLOT_ID> Pkcs11Library::pollSlotEvent() {
    CK_SLOT_ID slot = 0;
    const CK_RV rv =
        call(&CK_FUNCTION_LIST::C_WaitForSlotEvent, CK_FLAGS(CKF_DONT_BLOCK), &slot, static_cast<CK_VOID_PTR>(nullptr));
    // CKR_NO_EVENT is the non-blocking "nothing happened" answer. CKR_FUNCTION_NOT_SUPPORTED falls
    // through to the throw, and the manager then switches to comparing slot lists.
    if (rv == CKR_NO_EVENT) {
        return std::nullopt;
    }
    if (rv != CKR_OK) {
        throw Pkcs11Error::internal("startMonitoring()", {.rv = rv});
    }
    return slot;
}

void Pkcs11Library::logout(CK_SESSION_HANDLE session) { call(&CK_FUNCTION_LIST::C_Logout, session); }

void Pkcs11Library::closeSession(CK_SESSION_HANDLE session) { call(&CK_FUNCTION_LIST::C_CloseSession, session); }

std::pair<CK_RV, std::array<std::uint8_t, 256>> Pkcs11Library::getTokenInfoExtended(CK_SLOT_ID slot) {
    std::array<std::uint8_t, pkcs11_vendor::extendedInfoSize> record{};
    const std::uint64_t size = record.size();
    // The first eight bytes of the zeroed record hold its size in host byte order before the
    // vendor call fills it.
    std::memcpy(record.data(), &size, sizeof size);
    if (functions_.getTokenInfoExtended == nullptr) {
        return {CKR_FUNCTION_NOT_SUPPORTED, record};
    }
    // The vendor function is not in the list, so it bypasses call() but still runs on the executor
    // through run().
    const CK_RV rv = run([&] { return functions_.getTokenInfoExtended(slot, record.data()); });
    return {rv, record};
}

} // namespace keyvane
