#pragma once

#include "shared/errors/Error.h"

#include <string>

namespace keyvane {

// The keychain's file is there but is not a well-formed item file: none of its items can be
// read, and it is never written over (its content may still matter to whoever looks at it).
// The user is told to move it away.
class KeychainDamagedError final : public ErrorValue<KeychainDamagedError> {
public:
    explicit KeychainDamagedError(std::string path) : path(std::move(path)) {}
    std::string description() const override { return "KeychainDamagedError: " + path + ": not a well-formed item file"; }
    bool operator==(const KeychainDamagedError& other) const { return path == other.path; }

    std::string path;
};

} // namespace keyvane
