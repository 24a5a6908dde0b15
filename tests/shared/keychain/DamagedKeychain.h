// The shapes that the keychain's item file can take between two runs, each made on the real
// file as it comes about (a hand edit, a copy that loosened its mode, another program putting
// something in its place, a sealed key that no longer matches the device key), and what stands
// at a path, to show that nothing was written, replaced or followed there.
#pragma once

#include "../files/TemporaryGroupDirectory.h"
#include "shared/files/SecureFile.h"
#include "shared/keychain/KeychainDamagedError.h"
#include "shared/keychain/KeychainFile.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace keyvane::test_support {

struct KeychainDamageCase {
    std::string name;
    KeychainDamage damage;
    // The words that an alert says what was found with.
    const char* foundKey;
    // Damages the item file that a PIN cache left; false when this machine cannot make the
    // damage (another user's file needs root).
    std::function<bool(const std::filesystem::path& file)> inflict;
};

inline void PrintTo(const KeychainDamageCase& damage, std::ostream* out) { *out << damage.name; }

// A row of a table of damage is named after its damage.
inline std::string keychainDamageName(const ::testing::TestParamInfo<KeychainDamageCase>& row) { return row.param.name; }

// What stands at the path as lstat finds it: its type, mode, owner, inode and change time, a
// plain file's bytes (as a digest: the file holds the cache's sealed values) and a link's
// target. Two equal shapes: nothing was written, replaced or followed there.
inline std::string shapeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return "nothing";
    }
    std::ostringstream out;
    out << "mode " << std::oct << info.st_mode << std::dec << ", owner " << info.st_uid << ", inode " << info.st_ino
        << ", changed " << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
    if (S_ISREG(info.st_mode)) {
        out << ", content #" << std::hash<std::string>{}(TemporaryGroupDirectory::readAll(path));
    } else if (S_ISLNK(info.st_mode)) {
        out << ", to " << std::filesystem::read_symlink(path).string();
    }
    return out.str();
}

// What stands at the keychain's paths of a group folder, at the file that a link there names,
// and at its device keys, by name.
inline std::map<std::string, std::string> keychainShapes(const std::filesystem::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("keychain-") || name.starts_with("device-key-") || name == "moved-aside.json") {
            found[name] = shapeOf(entry.path());
        }
    }
    return found;
}

// Whether a plain file in the folder or below holds the text (a PIN written in clear).
inline bool anyFileHolds(const std::filesystem::path& folder, const std::string& text) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (std::filesystem::is_regular_file(entry.symlink_status()) &&
            TemporaryGroupDirectory::readAll(entry.path()).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

namespace damaged_keychain {

// Rewrites one item's value as the file keeps it (JSON text), the file staying well formed.
inline bool editItem(const std::filesystem::path& file, const std::string& key, const std::string& json) {
    auto items = parseKeychainFile(TemporaryGroupDirectory::readAll(file));
    if (!items || !items->contains(key)) {
        ADD_FAILURE() << "no item " << key << " in " << file;
        return false;
    }
    items->at(key).data = json;
    writeSecureFile(file, serializeKeychainFile(*items));
    return true;
}

inline bool replaceBy(const std::filesystem::path& file, const std::function<bool()>& make) {
    std::filesystem::remove(file);
    return make();
}

// A socket bound at the path, left there once its descriptor is closed.
inline bool bindSocket(const std::filesystem::path& file) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (file.string().size() >= sizeof address.sun_path) {
        return false;
    }
    std::strcpy(address.sun_path, file.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return bound;
}

} // namespace damaged_keychain

// Every kind of damage that a file can show, made on the file of a cache whose master-password
// hash and sealed content key are the items named.
inline std::vector<KeychainDamageCase> keychainDamageCases(const std::string& hashItem, const std::string& sealedKeyItem) {
    namespace fs = std::filesystem;
    using namespace damaged_keychain;
    return {
        {"notWellFormed", KeychainDamage::notWellFormed, "Alert_PinCacheDamage_NotWellFormed",
         [](const fs::path& file) {
             writeSecureFile(file, "not an item file");
             return true;
         }},
        {"damagedItem", KeychainDamage::damagedItem, "Alert_PinCacheDamage_DamagedItem", [=](const fs::path& file) { return editItem(file, hashItem, "42"); }},
        // Another sealed box of the right length, which no device key of this cache opens.
        {"sealedKeyDoesNotOpen", KeychainDamage::sealedKeyDoesNotOpen, "Alert_PinCacheDamage_SealedKeyDoesNotOpen",
         [=](const fs::path& file) {
             return editItem(file, sealedKeyItem, "\"" + std::string(80, 'W') + "\"");
         }},
        // The file moved aside, a link to it in its place: following the link would read the
        // cache whole.
        {"symbolicLink", KeychainDamage::symbolicLink, "Alert_PinCacheDamage_SymbolicLink",
         [](const fs::path& file) {
             const fs::path aside = file.parent_path() / "moved-aside.json";
             fs::rename(file, aside);
             fs::create_symlink(aside, file);
             return true;
         }},
        {"folder", KeychainDamage::folder, "Alert_PinCacheDamage_Folder",
         [](const fs::path& file) { return replaceBy(file, [&] { return fs::create_directory(file); }); }},
        {"pipe", KeychainDamage::pipe, "Alert_PinCacheDamage_Pipe",
         [](const fs::path& file) { return replaceBy(file, [&] { return ::mkfifo(file.c_str(), 0600) == 0; }); }},
        {"socket", KeychainDamage::socket, "Alert_PinCacheDamage_Socket",
         [](const fs::path& file) { return replaceBy(file, [&] { return bindSocket(file); }); }},
        {"ownedByAnotherUser", KeychainDamage::ownedByAnotherUser, "Alert_PinCacheDamage_OwnedByAnotherUser",
         [](const fs::path& file) { return ::chown(file.c_str(), 4242, static_cast<gid_t>(-1)) == 0; }},
        {"openToOthers", KeychainDamage::openToOthers, "Alert_PinCacheDamage_OpenToOthers",
         [](const fs::path& file) { return ::chmod(file.c_str(), 0644) == 0; }},
    };
}

} // namespace keyvane::test_support
