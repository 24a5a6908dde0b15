#pragma once

#include "shared/crypto/DeviceKey.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace keyvane {

// Device keys as PKCS#8 files ("device-key-<hex tag>.der", 0600) in the group directory.
// Any process of the user can read such a file: this backend gives no protection beyond the
// file's mode (the README says so). Each write and removal of a key file goes through
// writeKeyFile and removeKeyFile.
class FileDeviceKeyStore final : public DeviceKeyStoreProtocol {
public:
    // Without a directory, the group directory is looked up at each operation.
    explicit FileDeviceKeyStore(std::optional<std::filesystem::path> directory = std::nullopt);

    void createKey(const Bytes& tag) override;
    std::shared_ptr<const DeviceKey> findKey(const Bytes& tag) override;
    bool deleteKey(const Bytes& tag) override;
    DeviceKeyBackend backendOf(const Bytes& tag) const override;
    bool moveKey(const Bytes& from, const Bytes& to) override;

    std::filesystem::path pathFor(const Bytes& tag) const;

private:
    std::optional<std::filesystem::path> directory_;
};

// A key file of either backend ("device-key-<hex tag>.der" or ".tpm") is written as every
// group file is written: under the tag's lock ("device-key-<hex tag>.lock", one for both
// backends' files), after the temporary files that writes of it ended by a kill left are
// removed, since each of them may hold a copy of a key. Every writer and remover of a key file
// holds that lock, so none of those temporary files can be a live write's. It is never held
// with tpm.lock or another tag's lock.
void writeKeyFile(const std::filesystem::path& path, std::string_view content);

// Removes a key file and what killed writes of it left, under the same lock: a key deleted
// leaves no copy behind. False when there was no key file.
bool removeKeyFile(const std::filesystem::path& path);

// Moves a key file of ours: written whole under the new name (replacing what was there), then
// removed under the old one, each under its own tag's lock. False when there is no file to move.
bool moveKeyFile(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace keyvane
