#pragma once

#include "shared/errors/Error.h"

#include <string>

namespace keyvane {

// The listing of a token's passkeys that a verified login led to (a Synchronise, a sign-in's)
// failed: the token could not be read (it answered a search with an error, its login was lost
// meanwhile). Said as that, rather than that something went wrong; a token pulled out is said as
// that. A listing that follows a deletion says DeletedNotListedError instead.
class TokenNotListedError final : public ErrorValue<TokenNotListedError> {
public:
    explicit TokenNotListedError(AnyError listing) : listing(std::move(listing)) {}

    std::string description() const override { return "TokenNotListedError(listing: " + listing.description() + ")"; }

    AnyError listing; // why the token could not be listed
};

} // namespace keyvane
