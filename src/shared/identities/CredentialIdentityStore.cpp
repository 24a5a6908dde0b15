/*
 * Publishes passkey identities to the shared identity file and keeps the extension-enabled flag in
 * that same file. CredentialIdentityStore::update does all its work inside IdentityFile::modify,
 * so the enabled check, the call to current and the comparison with what is published happen under
 * the file's cross-process lock. AutofillExtensionHelper reads and sets the flag:
 * setEnabled(false) also empties the published list, and requestToTurnOnExtension records consent
 * only after the installed confirmation handler agrees. Exceptions from current pass through
 * unchanged, while any other failure of update is wrapped in CredentialIdentityStoreError.
 */
#include "shared/identities/CredentialIdentityStore.h"

#include "shared/files/FileError.h"
#include "shared/identities/CredentialIdentityStoreError.h"

#include <exception>

namespace keyvane {

std::shared_ptr<CredentialIdentityStoreProtocol> makeLiveCredentialIdentityStore() {
    return std::make_shared<CredentialIdentityStore>();
}

std::shared_ptr<AutofillExtensionHelperProtocol> makeLiveAutofillExtensionHelper() {
    return std::make_shared<AutofillExtensionHelper>();
}

void CredentialIdentityStore::update(const CurrentCredentials& current) {
    // Set only when current throws, so the outer catch can tell the caller's own failure from a
    // file failure and rethrow it unwrapped.
    std::exception_ptr currentFailed;
    try {
        file_.modify([&](IdentityFileContent& content) {
            if (!content.extensionEnabled) {
                // Returning false makes modify write nothing, and current is never called while
                // the extension is off.
                return false;
            }
            std::vector<PasskeyCredentials> credentials;
            try {
                credentials = current();
            } catch (...) {
                currentFailed = std::current_exception();
                // Rethrowing leaves the change function without content, so modify has no new list
                // to write.
                throw;
            }
            std::vector<PublishedIdentity> identities;
            identities.reserve(credentials.size());
            for (const auto& credential : credentials) {
                // The record identifier is always left empty, so a file whose entries carry one
                // compares unequal and is rewritten.
                identities.push_back(PublishedIdentity{credential.relyingPartyId, credential.username,
                                                       credential.keyId, credential.userHandle, std::nullopt});
            }
            // Every sign-in publishes: a list that has not changed is not written again, so a
            // full disk or a folder that takes no writes fails only a publication that matters.
            if (identities == content.identities) {
                return false;
            }
            content.identities = std::move(identities);
            return true;
        });
    } catch (...) {
        if (currentFailed) {
            std::rethrow_exception(currentFailed);
        }
        // Every non-current failure, FileError included, is reported under the "update(_:)"
        // function name.
        throw CredentialIdentityStoreError::general("update(_:)", AnyError::fromCurrentException());
    }
}

// IdentityFile::read turns a missing, damaged or unreadable file into default content, so those
// all answer false here.
bool AutofillExtensionHelper::isEnabled() { return file_.read().extensionEnabled; }

void AutofillExtensionHelper::setConfirmationHandler(ConfirmationHandler handler) {
    std::lock_guard guard(mutex_);
    confirm_ = std::move(handler);
}

bool AutofillExtensionHelper::requestToTurnOnExtension() {
    if (isEnabled()) {
        return true;
    }
    ConfirmationHandler confirm;
    {
        std::lock_guard guard(mutex_);
        // The handler is copied under the mutex and called outside it, so a blocking dialog does
        // not hold mutex_ against setConfirmationHandler.
        confirm = confirm_;
    }
    // No installed handler counts as a refusal, the same as the user declining.
    if (!confirm || !confirm()) {
        return false;
    }
    try {
        setEnabled(true);
    } catch (const FileError& error) {
        // In place though not yet durable: every reader sees the extension on.
        if (!error.landed()) {
            throw;
        }
    }
    // Re-reads the file, so a landed but not durable write still answers true, and the answer is
    // whatever the file now says.
    return isEnabled();
}

void AutofillExtensionHelper::setEnabled(bool enabled) {
    file_.modify([&](IdentityFileContent& content) {
        content.extensionEnabled = enabled;
        if (!enabled) {
            content.identities.clear();
        }
        return true;
    });
}

} // namespace keyvane
