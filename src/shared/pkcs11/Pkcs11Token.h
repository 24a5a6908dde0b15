#pragma once

#include "shared/pkcs11/Pkcs11TokenProtocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keyvane {

class Pkcs11Library;

// A token as opened by Pkcs11Token::open. Copies share the session.
class Pkcs11Token final : public Pkcs11TokenProtocol {
public:
    // Opens the token in a slot: reads what Keyvane shows of it, its model and its touch
    // settings, and opens its session. One job on the library's executor. A session opened
    // by a failed attempt is closed again.
    static Pkcs11Token open(std::shared_ptr<Pkcs11Library> library, std::uint64_t slot);

    std::uint64_t slot() const override { return slot_; }
    std::uint64_t sessionHandle() const override { return sessionHandle_; }
    const std::optional<std::string>& label() const override { return label_; }
    const std::string& serial() const override { return serial_; }
    const std::string& serialNumber() const override { return serialNumber_; }
    const std::string& uniqueId() const override { return uniqueId_; }
    const std::string& model() const override { return model_; }
    const Pkcs11TokenInteractionType& interactionType() const override { return interactionType_; }
    bool isSupported() const override { return isSupported_; }
    const Pkcs11TokenVersion& tokenVersion() const override { return tokenVersion_; }
    std::optional<std::uint64_t> totalMemory() const override { return totalMemory_; }

    std::vector<Pkcs11Object> findObjects(const Pkcs11Template& objectTemplate) const override;
    Pkcs11Object createObject(const Pkcs11Template& objectTemplate) const override;
    void login(const std::string& pin) const override;
    std::optional<std::uint64_t> getFreeMemory() const override;
    bool isLoggedIn() const override;
    void runAsOneJob(const std::function<void()>& operation) const override;
    Pkcs11KeyPair generateKeyPair(const Pkcs11Template& publicKeyTemplate,
                                  const Pkcs11Template& privateKeyTemplate) const override;
    Bytes sign(const Bytes& data, const Pkcs11ObjectProtocol& key) const override;

    // The mechanisms the token offered when it was opened.
    const std::vector<std::uint64_t>& mechanisms() const { return mechanisms_; }

    const std::shared_ptr<Pkcs11Library>& library() const { return library_; }

private:
    explicit Pkcs11Token(std::shared_ptr<Pkcs11Library> library) : library_(std::move(library)) {}
    void openOnExecutor();
    std::optional<std::uint64_t> attemptsLeftAfterWrongPin() const;

    std::shared_ptr<Pkcs11Library> library_;
    std::uint64_t slot_ = 0;
    std::uint64_t sessionHandle_ = 0;
    std::optional<std::string> label_;
    std::string serial_;
    std::string serialNumber_;
    std::string uniqueId_;
    std::string model_;
    Pkcs11TokenInteractionType interactionType_;
    bool isSupported_ = false;
    Pkcs11TokenVersion tokenVersion_;
    std::optional<std::uint64_t> totalMemory_;
    std::vector<std::uint64_t> mechanisms_;
};

} // namespace keyvane
