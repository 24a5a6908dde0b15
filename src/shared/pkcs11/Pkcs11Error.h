#pragma once

#include "shared/errors/Error.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace keyvane {

// What stood in the way of a module: none configured, a file the loader could not open (missing,
// or a library it cannot load), a library that is no PKCS#11 module, or a module whose function
// list would not come. The user is told what to do about each: install the module, or name
// another.
enum class ModuleProblem { notConfigured, notOpened, notAModule, failedToStart };

namespace pkcs11_error {
// A wrong PIN. The attempts left are known only where the token tells them (the vendor
// record, or the standard final-try and locked flags); otherwise absent.
struct incorrectPin {
    std::optional<std::uint64_t> attemptsLeft;
    bool operator==(const incorrectPin&) const = default;
};
// Any other failure of the layer: the operation, its line, a description for failures that
// are our own checks, and the library's return value when a library call failed.
struct internalError {
    std::string func;
    SourceLine line = 0;
    std::optional<std::string> desc;
    std::optional<std::uint64_t> rv;
    bool operator==(const internalError&) const = default;
};
// What an internalError tells beyond its operation: the library's return value when a call
// failed, a description when one of our own checks did.
struct internalErrorDetails {
    std::optional<std::uint64_t> rv = std::nullopt;
    std::optional<std::string> desc = std::nullopt;
};
// The module could not be loaded (KEYVANE_PKCS11_MODULE, else the program's default): its path
// as configured (empty when none is) and the reason, said once, which the user is told, since no
// token can be reached until the module is mended or another named.
struct moduleNotLoaded {
    std::string path;
    std::string reason;
    std::optional<std::uint64_t> rv;
    ModuleProblem problem = ModuleProblem::notOpened;
    bool operator==(const moduleNotLoaded&) const = default;
};
struct pinLocked {
    bool operator==(const pinLocked&) const = default;
};
struct touchTimeExpired {
    bool operator==(const touchTimeExpired&) const = default;
};
// More than one connected token has the serial (two whose serial numbers agree in the low 32
// bits that the serial keeps): nothing tells which of them is meant, so neither is acted on.
struct sharedSerial {
    std::string serial;
    bool operator==(const sharedSerial&) const = default;
};
} // namespace pkcs11_error

// The error of every operation of the PKCS#11 layer.
class Pkcs11Error final
    : public ErrorEnum<Pkcs11Error, pkcs11_error::incorrectPin, pkcs11_error::internalError,
                       pkcs11_error::moduleNotLoaded, pkcs11_error::pinLocked, pkcs11_error::touchTimeExpired,
                       pkcs11_error::sharedSerial> {
public:
    using ErrorEnum::ErrorEnum;
    using incorrectPin = pkcs11_error::incorrectPin;
    using internalError = pkcs11_error::internalError;
    using moduleNotLoaded = pkcs11_error::moduleNotLoaded;
    using pinLocked = pkcs11_error::pinLocked;
    using touchTimeExpired = pkcs11_error::touchTimeExpired;
    using sharedSerial = pkcs11_error::sharedSerial;

    using Details = pkcs11_error::internalErrorDetails;
    // Every internalError of the layer is built here, with the line of the code that raises it.
    static Pkcs11Error internal(std::string func, Details details = {}, int line = __builtin_LINE()) {
        return internalError{std::move(func), static_cast<std::uint64_t>(line), std::move(details.desc), details.rv};
    }

    bool operator==(const Pkcs11Error& other) const { return value == other.value; }

    // ", rv 0x..." of a library's return value, for a description; nothing without one.
    static std::string returnValueText(std::optional<std::uint64_t> rv) {
        if (!rv) {
            return {};
        }
        char text[32];
        std::snprintf(text, sizeof text, ", rv 0x%08llx", static_cast<unsigned long long>(*rv));
        return text;
    }

    std::string description() const override {
        return std::visit(
            Overloaded{
                [](const incorrectPin& wrong) -> std::string {
                    return wrong.attemptsLeft
                               ? "Pkcs11Error.incorrectPin(" + std::to_string(*wrong.attemptsLeft) + " left)"
                               : "Pkcs11Error.incorrectPin";
                },
                [](const internalError& internal) {
                    std::string text = "Pkcs11Error.internalError in " + internal.func + " (line " +
                                       std::to_string(internal.line) + ")";
                    if (internal.desc) {
                        text += ": " + *internal.desc;
                    }
                    return text + returnValueText(internal.rv);
                },
                [](const moduleNotLoaded& notLoaded) {
                    return "Pkcs11Error.moduleNotLoaded: cannot load the PKCS#11 module '" + notLoaded.path +
                           "': " + notLoaded.reason + returnValueText(notLoaded.rv);
                },
                [](const pinLocked&) -> std::string { return "Pkcs11Error.pinLocked"; },
                [](const touchTimeExpired&) -> std::string { return "Pkcs11Error.touchTimeExpired"; },
                [](const sharedSerial& shared) {
                    return "Pkcs11Error.sharedSerial: more than one connected token has the serial " + shared.serial;
                },
            },
            value);
    }
};

} // namespace keyvane
