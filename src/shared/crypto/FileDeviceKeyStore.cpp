/*
 * Keeps one DER-encoded device key per tag as a file named from the tag's hex, in the given
 * directory or else the group directory looked up at each call. createKey generates a key and
 * passes its DER to writeKeyFile; findKey reads the file back and parses it. The other operations
 * work on the path alone, and moveKeyFile is built from the other two free functions.
 */
#include "shared/crypto/FileDeviceKeyStore.h"
#include "shared/utils/Bytes.h"

#include "shared/crypto/OpenSslDeviceKey.h"
#include "shared/files/GroupDirectory.h"
#include "shared/files/SecureFile.h"

namespace keyvane {

namespace fs = std::filesystem;

FileDeviceKeyStore::FileDeviceKeyStore(std::optional<fs::path> directory) : directory_(std::move(directory)) {}

fs::path FileDeviceKeyStore::pathFor(const Bytes& tag) const {
    const std::string name = "device-key-" + toHex(tag) + ".der";
    return (directory_ ? *directory_ : groupDirectory()) / name;
}

void FileDeviceKeyStore::createKey(const Bytes& tag) {
    const auto key = OpenSslDeviceKey::generate();
    SecureBytes der = key->toDer();
    // The rename replaces an older key whole: there is never more than one key per tag.
    writeKeyFile(pathFor(tag), std::string_view(reinterpret_cast<const char*>(der.data()), der.size()));
}

std::shared_ptr<const DeviceKey> FileDeviceKeyStore::findKey(const Bytes& tag) {
    auto content = readSecureFile(pathFor(tag));
    if (!content) {
        return nullptr;
    }
    WipeOnExit wipeContent(*content);
    Bytes der(content->begin(), content->end());
    // The copy in der is a second buffer holding the private key, so it gets its own guard before
    // fromDer runs.
    WipeOnExit wipeDer(der);
    return OpenSslDeviceKey::fromDer(der);
}

bool FileDeviceKeyStore::deleteKey(const Bytes& tag) { return removeKeyFile(pathFor(tag)); }

DeviceKeyBackend FileDeviceKeyStore::backendOf(const Bytes& tag) const {
    return fs::exists(pathFor(tag)) ? DeviceKeyBackend::file : DeviceKeyBackend::none;
}

bool FileDeviceKeyStore::moveKey(const Bytes& from, const Bytes& to) { return moveKeyFile(pathFor(from), pathFor(to)); }

void writeKeyFile(const fs::path& path, std::string_view content) {
    const FileLock lock(lockPathFor(path));
    removeLeftTemporaryFiles(path);
    writeSecureFile(path, content);
}

bool removeKeyFile(const fs::path& path) {
    const FileLock lock(lockPathFor(path));
    removeLeftTemporaryFiles(path);
    return removeSecureFile(path);
}

bool moveKeyFile(const fs::path& from, const fs::path& to) {
    // Read without the lock: a key file is only ever replaced whole, by a rename.
    auto content = readSecureFile(from);
    if (!content) {
        return false;
    }
    WipeOnExit wipeContent(*content);
    // Writing before removing means a failure in between leaves the key under both tags rather
    // than under neither.
    writeKeyFile(to, *content);
    removeKeyFile(from);
    return true;
}

} // namespace keyvane
