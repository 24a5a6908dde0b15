#pragma once

#include "shared/passkeys/PasskeyManagerProtocol.h"
#include "shared/storage/CredentialsStorageProtocol.h"

#include <string>

namespace keyvane::ext {

// Makes a token's records what the token lists. The token is read and its records written
// under the token's records lock, as one step for other programs, so a passkey the main
// program deletes meanwhile is never written back. Records that already hold what the token
// lists (in any order) are not written again: a sign-in on a full disk or a folder that takes
// no writes still reads its token. The token's failure leaves as its PasskeyManagerError, the
// records' as CredentialsStorageError.
void updateTokenRecords(PasskeyManagerProtocol& passkeys, CredentialsStorageProtocol& records,
                        const std::string& serial);

} // namespace keyvane::ext
