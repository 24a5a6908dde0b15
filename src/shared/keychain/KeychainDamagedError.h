#pragma once

#include "shared/errors/Error.h"

#include <string>

namespace keyvane {

// What was found where the keychain's item file should be readable: each is damage that no
// wait or retry mends, and each is left as found.
enum class KeychainDamage {
    notWellFormed,        // the file's text is not a well-formed item file
    damagedItem,          // the file is well formed, but an item does not hold a value of its type
    sealedKeyDoesNotOpen, // the content key sealed in it does not open with this device key
    symbolicLink,         // a link stands in its place (never followed)
    folder,               // ... a folder
    pipe,                 // ... a FIFO (never waited on)
    socket,               // ... a socket
    device,               // ... a device
    notAFile,             // ... something else that is not a plain file
    ownedByAnotherUser,   // a plain file, but another user's
    openToOthers,         // a plain file, but other users may read or change it
};

// The keychain's file cannot be used: the PIN cache cannot be read from it, and it is never
// written over, replaced or followed (its content may still matter to whoever looks at it, and
// a device key put back may open it again). Whatever can go on without the cache goes on; the
// user is told which file and what was found in it, and to move it away.
class KeychainDamagedError final : public ErrorValue<KeychainDamagedError> {
public:
    // detail: what the log says beyond the kind (which item, what the read or the opening met).
    explicit KeychainDamagedError(std::string path, KeychainDamage damage = KeychainDamage::notWellFormed,
                                  std::string detail = {})
        : path(std::move(path)), damage(damage), detail(std::move(detail)) {}

    std::string description() const override {
        const std::string what = !detail.empty()                           ? detail
                                 : damage == KeychainDamage::notWellFormed ? "not a well-formed item file"
                                                                           : "damaged";
        return "KeychainDamagedError: " + path + ": " + what;
    }
    // Written out: the error bases have no comparison for a default one to use.
    bool operator==(const KeychainDamagedError& other) const {
        return path == other.path && damage == other.damage && detail == other.detail;
    }

    std::string path;
    KeychainDamage damage;
    std::string detail;
};

} // namespace keyvane
