#pragma once

#include "credential_ext/passkey_manager/ExtensionPasskeyManagerProtocol.h"
#include "middlewares/TokenFakes.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>

namespace keyvane::testing {

// The extension's passkey manager: the shared calls and its own, key generation and signing.
class MockExtensionPasskeyManager : public MockPasskeyManagerOf<ExtensionPasskeyManagerProtocol> {
public:
    MOCK_METHOD(Bytes, createKeyPair, (const std::string&, const Bytes&, const Bytes&), (override));
    MOCK_METHOD(Bytes, sign, (const ListedPasskey&, const Bytes&), (override));

    // Under both keys, as the extension's entry sets its manager: the shared middlewares'
    // listings and the ceremonies reach the same one.
    static void install(DependencyScope& scope, const std::shared_ptr<MockExtensionPasskeyManager>& mock) {
        scope.set<PasskeyManagerProtocol>(passkeyManager, mock)
            .set<ExtensionPasskeyManagerProtocol>(extensionPasskeyManager, mock);
    }
};

// The token services of the extension's tests.
using ExtensionTokenServices = BasicTokenServices<MockExtensionPasskeyManager>;

} // namespace keyvane::testing
