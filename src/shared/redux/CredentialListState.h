#pragma once

#include "shared/model/TokenInfo.h"
#include "shared/model/PasskeyCredentials.h"
#include "shared/redux/ReadStamp.h"

#include <set>
#include <string>
#include <vector>

namespace keyvane {

// The stored tokens and passkeys that the main window lists.
struct CredentialListState {
    std::vector<TokenInfo> tokens; // in the order the record store returns them
    std::vector<PasskeyCredentials> credentials;
    // When each list was read: an older read arriving later does not replace it.
    ReadStamp tokensRead;
    ReadStamp credentialsRead;
    // The tokens whose passkeys a listing read from the token and wrote to the records in this
    // run, and none has started since. For the others the records may lag behind the token (a
    // listing failed after the token was recorded, or the records come from an earlier run):
    // that none of their passkeys is recorded says nothing of what they hold.
    std::set<std::string> listedSerials;
};

} // namespace keyvane
