#pragma once

#include "credential_ext/passkey_manager/ExtensionPasskeyManagerProtocol.h"
#include "middlewares/TokenFakes.h"
#include "shared/pkcs11/Pkcs11Error.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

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

// The passkeys as a listing of the token finds them, each with a key handle of its own.
inline std::vector<ListedPasskey> listedOf(const std::vector<PasskeyCredentials>& passkeys) {
    std::vector<ListedPasskey> listed;
    for (const auto& passkey : passkeys) {
        listed.push_back(ListedPasskey{passkey, Pkcs11Object(100 + listed.size(), 1, nullptr)});
    }
    return listed;
}

// A token whose object creation the test watches.
class WritableToken : public FakeToken {
public:
    using FakeToken::FakeToken;
    Pkcs11Object createObject(const Pkcs11Template& objectTemplate) const override {
        if (failCreate) {
            throw Pkcs11Error(Pkcs11Error::internalError{"createObject(withTemplate:)", 0, std::nullopt, 0x30});
        }
        std::map<Pkcs11DataAttribute, Bytes> values;
        for (const auto& [attribute, value] : objectTemplate.dataAttrs) {
            values[attribute] = value.value_or(Bytes{});
        }
        if (notes) {
            std::lock_guard lock(notes->mutex);
            notedAtFirstWrite = notes->noted;
        }
        created.push_back(std::move(values));
        return Pkcs11Object(1, 1, nullptr);
    }
    std::vector<Pkcs11Object> findObjects(const Pkcs11Template&) const override { return {}; }
    mutable std::vector<std::map<Pkcs11DataAttribute, Bytes>> created;
    bool failCreate = false;
    // The registration notes, and what they named when the first object was written.
    std::shared_ptr<RegistrationNotes> notes;
    mutable std::set<Bytes> notedAtFirstWrite;
};

// A point on P-256, the generator, as a token answers the public key it made.
inline Bytes validPoint() {
    const auto fromHex = [](const std::string& hex) {
        Bytes bytes;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    };
    Bytes point{0x04, 0x41, 0x04};
    const Bytes x = fromHex("6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296");
    const Bytes y = fromHex("4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5");
    point.insert(point.end(), x.begin(), x.end());
    point.insert(point.end(), y.begin(), y.end());
    return point;
}

} // namespace keyvane::testing
