#pragma once

#include "shared/model/TokenInfo.h"
#include "shared/model/PasskeyCredentials.h"
#include "shared/redux/ReadStamp.h"

#include <vector>

namespace keyvane {

// The stored tokens and passkeys that the main window lists.
struct CredentialListState {
    std::vector<TokenInfo> tokens; // in the order the record store returns them
    std::vector<PasskeyCredentials> credentials;
    // When each list was read: an older read arriving later does not replace it.
    ReadStamp tokensRead;
    ReadStamp credentialsRead;
};

} // namespace keyvane
