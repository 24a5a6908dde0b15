#pragma once

#include "shared/passkeys/PasskeyManagerProtocol.h"
#include "shared/storage/CredentialsStorageError.h"
#include "shared/storage/CredentialsStorageProtocol.h"

#include <functional>
#include <string>
#include <vector>

namespace keyvane::ext {

// Makes a token's records what the token lists. The token is read and its records written
// under the token's records lock, as one step for other programs, so a passkey the main
// program deletes meanwhile is never written back. Records that already hold what the token
// lists (in any order) are not written again: a sign-in on a full disk or a folder that takes
// no writes still reads its token. The token's failure leaves as its PasskeyManagerError, the
// records' as CredentialsStorageError.
void updateTokenRecords(PasskeyManagerProtocol& passkeys, CredentialsStorageProtocol& records,
                        const std::string& serial);

// A sign-in's refresh: the token's records made what the token lists, as above, and that
// listing answered, each passkey with its private key, for the signature to use (the token is
// listed once per sign-in). A sign-in needs only to read: records that cannot be locked, read or
// written are handed to `notSaved` and the listing stands; when the records lock cannot be
// taken, the token is listed without it. The token's failure leaves as its PasskeyManagerError.
std::vector<ListedPasskey> listAndUpdateTokenRecords(PasskeyManagerProtocol& passkeys,
                                                     CredentialsStorageProtocol& records, const std::string& serial,
                                                     const std::function<void(const CredentialsStorageError&)>& notSaved);

} // namespace keyvane::ext
