#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace keyvane {

namespace pkcs11_token_event {
// A token was opened in a slot and entered the manager's table.
struct added {
    std::string serial;
    bool operator==(const added&) const = default;
};
// The token known in a slot left the table.
struct removed {
    std::string serial;
    bool operator==(const removed&) const = default;
};
// A token is in the slot and could not be opened: the module answered a call of its discovery
// with an error. It is not in the table; its slot is named until it leaves.
struct unreadable {
    std::uint64_t slot = 0;
    bool operator==(const unreadable&) const = default;
};
// The token that could not be opened in the slot left it, or was opened at last (an added
// event follows then).
struct unreadableLeft {
    std::uint64_t slot = 0;
    bool operator==(const unreadableLeft&) const = default;
};
} // namespace pkcs11_token_event

// One element of the token monitoring stream.
struct Pkcs11TokenEvent {
    using added = pkcs11_token_event::added;
    using removed = pkcs11_token_event::removed;
    using unreadable = pkcs11_token_event::unreadable;
    using unreadableLeft = pkcs11_token_event::unreadableLeft;

    std::variant<added, removed, unreadable, unreadableLeft> value;

    Pkcs11TokenEvent(added value) : value(std::move(value)) {}   // NOLINT: cases convert implicitly
    Pkcs11TokenEvent(removed value) : value(std::move(value)) {} // NOLINT: cases convert implicitly
    Pkcs11TokenEvent(unreadable value) : value(value) {}          // NOLINT: cases convert implicitly
    Pkcs11TokenEvent(unreadableLeft value) : value(value) {}      // NOLINT: cases convert implicitly

    template <class C>
    const C* as() const {
        return std::get_if<C>(&value);
    }
    // The serial of an added or removed token; empty for a token that could not be read.
    std::string serial() const {
        if (const auto* arrival = as<added>()) {
            return arrival->serial;
        }
        if (const auto* removal = as<removed>()) {
            return removal->serial;
        }
        return {};
    }
    bool operator==(const Pkcs11TokenEvent&) const = default;
};

} // namespace keyvane
