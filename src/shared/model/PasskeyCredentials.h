#pragma once

#include "shared/utils/Bytes.h"

#include <cstddef>
#include <string>

namespace keyvane {

// A user name is kept and shown in at most this many bytes of UTF-8 (cutUtf8), as
// authenticators may keep it: a site chooses the name, and one of a megabyte would make every
// view that lays it out stall, and the records that hold it grow.
inline constexpr std::size_t maximumUserNameSize = 64;

// One passkey as the state, the views and the services see it. Its identity (for lists and
// selections) is keyId, the credential identifier that is also the key's CKA_ID on the token;
// two values are equal when all five fields are equal.
struct PasskeyCredentials {
    Bytes keyId;
    std::string relyingPartyId;
    std::string username;
    Bytes userHandle;
    std::string tokenSerial;

    const Bytes& id() const { return keyId; }
    bool operator==(const PasskeyCredentials&) const = default;
};

} // namespace keyvane
