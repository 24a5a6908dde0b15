#pragma once

#include "shared/errors/Error.h"

#include <cstddef>
#include <string>

namespace keyvane {

// A deletion is done (the passkeys are off the token, out of the records and out of the
// identities), and only the listing of the token that follows it failed (the token's login
// lost meanwhile, say). The list shows the passkeys without those deleted, as the deletion
// left it; the alert says that they are deleted and that the token's passkeys could not be
// read again, rather than that something went wrong, which would read as a deletion to try again.
class DeletedNotListedError final : public ErrorValue<DeletedNotListedError> {
public:
    DeletedNotListedError(std::size_t count, AnyError listing) : count(count), listing(std::move(listing)) {}

    std::string description() const override {
        return "DeletedNotListedError(" + std::to_string(count) + " deleted; listing: " + listing.description() + ")";
    }

    std::size_t count;
    AnyError listing; // why the token could not be listed again
};

} // namespace keyvane
