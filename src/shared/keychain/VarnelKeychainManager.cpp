/*
 * Keeps small key-value items for one access group in one JSON file in the group directory, plus
 * the JSON codings of byte strings and integers. Each public operation first takes the in-process
 * lock_. Writes go through modify, which re-reads and rewrites the file inside updateSecureFile
 * and refuses to build on an item file that does not parse. Reads take the file's cross-process
 * FileLock and turn what the secure read refused into KeychainDamage through damageFound. Failures
 * become Boolean or KeychainWrite answers everywhere except readEncoded, which reports them by
 * throwing.
 */
#include "shared/keychain/VarnelKeychainManager.h"

#include "shared/files/FileError.h"
#include "shared/keychain/KeychainDamagedError.h"
#include "shared/files/GroupDirectory.h"
#include "shared/files/SecureFile.h"
#include "shared/utils/Base64.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace keyvane {

namespace fs = std::filesystem;
using nlohmann::json;

// Never fails: the Base64 text "+/8=" (bytes 0xFB 0xFF) becomes the JSON string "+\/8=" in quotes.
std::optional<std::string> KeychainCoding<Bytes>::encode(const Bytes& value) {
    std::string text = "\"";
    for (const char c : base64Encode(value)) {
        if (c == '/') {
            text += "\\/";
        } else {
            text += c;
        }
    }
    text += '"';
    return text;
}

std::optional<Bytes> KeychainCoding<Bytes>::decode(const std::string& text) {
    // Any JSON string is accepted, so "+\/8=" and "+/8=" decode alike; a non-string or invalid
    // Base64 gives nothing.
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_string()) {
        return std::nullopt;
    }
    return base64Decode(value.get_ref<const std::string&>());
}

std::optional<std::string> KeychainCoding<std::int64_t>::encode(std::int64_t value) { return std::to_string(value); }

std::optional<std::int64_t> KeychainCoding<std::int64_t>::decode(const std::string& text) {
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    // nlohmann::json classifies non-negative integers as unsigned, so they are range-checked here:
    // 9223372036854775808 gives nothing instead of wrapping negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    // Negative integers land here; floating-point values such as 1.0 fall through to nothing.
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

std::shared_ptr<VarnelKeychainManagerProtocol> makeLiveKeychainManager() {
    return std::make_shared<VarnelKeychainManager>(keyvaneAccessGroup);
}

VarnelKeychainManager::VarnelKeychainManager(std::string containerId, std::optional<fs::path> directory)
    : containerId_(std::move(containerId)), directory_(std::move(directory)) {}

// Without a fixed directory, groupDirectory() is asked again at every call.
fs::path VarnelKeychainManager::directory() const { return directory_ ? *directory_ : groupDirectory(); }

namespace {
// The access group names the file; anything that could leave the directory is replaced.
std::string fileStem(const std::string& containerId) {
    // Every character outside letters, digits, '.', '-' and '_' becomes '_': "a/b c" gives
    // "keychain-a_b_c".
    std::string stem = "keychain-";
    for (const char c : containerId) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        stem += plain ? c : '_';
    }
    return stem;
}
} // namespace

fs::path VarnelKeychainManager::itemsPath() const { return directory() / (fileStem(containerId_) + ".json"); }

namespace {
// What a refusal of the file by the secure read found in its place, as damage; nothing for a
// failure that is no finding about the file (a system call that failed).
std::optional<KeychainDamage> damageFound(const FileError& error) {
    if (error.kind == FileError::Kind::symbolicLink) {
        return KeychainDamage::symbolicLink;
    }
    // Kinds other than a refusal, such as a failed system call, are no finding about the file, and
    // the caller rethrows them as FileError.
    if (error.kind != FileError::Kind::refused) {
        return std::nullopt;
    }
    switch (error.refusal) {
    case FileError::Refusal::ownedByAnotherUser:
        return KeychainDamage::ownedByAnotherUser;
    case FileError::Refusal::openToOthers:
        return KeychainDamage::openToOthers;
    case FileError::Refusal::wrongType:
        // A wrong type is described by what was found, examined in the next switch.
        break;
    case FileError::Refusal::none:
        return std::nullopt;
    }
    switch (error.found) {
    case FileError::Found::symbolicLink:
        return KeychainDamage::symbolicLink;
    case FileError::Found::folder:
        return KeychainDamage::folder;
    case FileError::Found::pipe:
        return KeychainDamage::pipe;
    case FileError::Found::socket:
        return KeychainDamage::socket;
    case FileError::Found::device:
        return KeychainDamage::device;
    case FileError::Found::other:
        // An unrecognised file type falls to the generic notAFile.
        break;
    }
    return KeychainDamage::notAFile;
}
} // namespace

KeychainWrite VarnelKeychainManager::modify(const std::function<bool(KeychainItems&)>& change) {
    try {
        const fs::path path = itemsPath();
        // updateSecureFile holds the lock while the callback reads the current text and returns
        // the replacement.
        const auto update = updateSecureFile(path, [&](const std::optional<std::string>& text) -> std::optional<std::string> {
            KeychainItems items;
            if (text) {
                auto parsed = parseKeychainFile(*text);
                if (!parsed) {
                    // Throwing abandons the update before anything is serialized, so a damaged
                    // file is left as found.
                    throw FileError(path.string(), "not a well-formed item file", FileError::Kind::refused);
                }
                items = std::move(*parsed);
            }
            if (!change(items)) {
                // A change answering false writes nothing, and the result then maps to failed:
                // deleteItem on a missing key ends here and answers false.
                return std::nullopt;
            }
            return serializeKeychainFile(items);
        });
        return update == FileUpdate::written ? KeychainWrite::written : KeychainWrite::failed;
    } catch (const FileError& error) {
        // landed() means the new content is in place but may not survive a crash.
        return error.landed() ? KeychainWrite::landedNotDurable : KeychainWrite::failed;
    } catch (const std::exception&) {
        return KeychainWrite::failed;
    }
}

bool VarnelKeychainManager::setEncoded(const std::string& json, const std::string& key,
                                       VNAccessibilityType accessibility) {
    std::lock_guard guard(lock_);
    return modify([&](KeychainItems& items) {
        if (auto existing = items.find(key); existing != items.end()) {
            // Only the data is replaced; the accessibility chosen at creation is kept.
            existing->second.data = json; // the protection stays as created
        } else {
            items.emplace(key, KeychainItem{json, accessibility});
        }
        // Both written and landedNotDurable count as success.
        return true;
    }) != KeychainWrite::failed;
}

std::optional<std::string> VarnelKeychainManager::getEncoded(const std::string& key) {
    try {
        // Any std::exception from the read becomes "absent", so callers cannot tell damage from
        // absence here.
        return readEncoded(key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> VarnelKeychainManager::readEncoded(const std::string& key) {
    std::lock_guard guard(lock_);
    const fs::path path = itemsPath();
    // The cross-process lock keeps this read from interleaving with another process's modify of
    // the same file.
    FileLock fileLock(lockPathFor(path));
    std::optional<std::string> text;
    try {
        text = readSecureFile(path);
    } catch (const FileError& error) {
        // What stands in the file's place is damage as much as a text that does not parse:
        // it holds no readable item, and it is left as found.
        if (const auto damage = damageFound(error)) {
            // The FileError's reason becomes the damage detail that the description shows.
            throw KeychainDamagedError(path.string(), *damage, error.reason);
        }
        throw;
    }
    if (!text) {
        // A missing file means the item is absent, not damaged.
        return std::nullopt;
    }
    const auto items = parseKeychainFile(*text);
    if (!items) {
        // Uses the default notWellFormed damage with no detail.
        throw KeychainDamagedError(path.string());
    }
    const auto item = items->find(key);
    if (item == items->end()) {
        return std::nullopt;
    }
    return item->second.data;
}

bool VarnelKeychainManager::deleteItem(const std::string& key) {
    std::lock_guard guard(lock_);
    return modify([&](KeychainItems& items) { return items.erase(key) > 0; }) != KeychainWrite::failed;
}

bool VarnelKeychainManager::clear() {
    std::lock_guard guard(lock_);
    try {
        const fs::path path = itemsPath();
        FileLock fileLock(lockPathFor(path));
        const auto text = readSecureFile(path);
        if (!text) {
            // No file means nothing was deleted.
            return false;
        }
        const auto items = parseKeychainFile(*text);
        // A damaged file holds nothing readable: clearing it is what the caller asked for.
        if (items && items->empty()) {
            // A parseable file with no items also deletes nothing; only a file with items, or a
            // damaged one, is removed.
            return false;
        }
        // The answer is whatever removeSecureFile reports.
        return removeSecureFile(path);
    } catch (const FileError& error) {
        // A removal that landed but is not durable still counts as deleted.
        return error.landed();
    } catch (const std::exception&) {
        return false;
    }
}

KeychainWrite VarnelKeychainManager::write(const KeychainBatch& batch) {
    std::lock_guard guard(lock_);
    return modify([&](KeychainItems& items) {
        // Changes apply in order, so setting a key and then removing it in one batch leaves it
        // absent.
        for (const auto& change : batch.changes) {
            if (!change.json) {
                // Erasing a missing key is silently accepted, unlike deleteItem.
                items.erase(change.key);
            } else if (auto existing = items.find(change.key); existing != items.end()) {
                existing->second.data = *change.json;
            } else {
                // The change's accessibility is used only when the item is created.
                items.emplace(change.key, KeychainItem{*change.json, change.accessibility});
            }
        }
        // Always true, so even an empty batch rewrites the file.
        return true;
    });
}

} // namespace keyvane
