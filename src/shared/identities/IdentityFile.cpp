/*
 * Converts the identity file between JSON text and IdentityFileContent, and reads and changes it
 * in the group folder. parseIdentityFile accepts only a complete, exactly typed document, and both
 * read and modify treat its "nothing" as default content: extension off, no identities. As a
 * result, a damaged file reads as turned off, and a modify whose change answers true replaces it
 * with fresh content. modify leaves locking and writing back to updateSecureFile, and returns
 * nothing from its callback when there is nothing to write.
 */
#include "shared/identities/IdentityFile.h"

#include "shared/files/GroupDirectory.h"
#include "shared/files/SecureFile.h"
#include "shared/utils/Base64.h"

#include <nlohmann/json.hpp>

namespace keyvane {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
// Any other value, or a non-integer, makes the whole file unparseable.
constexpr int fileFormat = 1;

// Nothing when the field is absent or holds a non-string, such as a number or null.
std::optional<std::string> stringField(const json& object, const char* name) {
    const auto field = object.find(name);
    if (field == object.end() || !field->is_string()) {
        return std::nullopt;
    }
    return field->get<std::string>();
}
} // namespace

std::optional<IdentityFileContent> parseIdentityFile(std::string_view text) {
    // With exceptions disabled, malformed JSON yields a discarded value instead of throwing.
    const json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    const auto format = document.find("format");
    const auto enabled = document.find("extensionEnabled");
    const auto identities = document.find("identities");
    // All three top-level fields are required with exact types: "format": "1" or
    // "extensionEnabled": 1 rejects the file.
    if (format == document.end() || !format->is_number_integer() || format->get<std::int64_t>() != fileFormat ||
        enabled == document.end() || !enabled->is_boolean() || identities == document.end() ||
        !identities->is_array()) {
        return std::nullopt;
    }
    IdentityFileContent content;
    content.extensionEnabled = enabled->get<bool>();
    for (const auto& entry : *identities) {
        // One bad entry discards the whole file rather than just that entry, so read then reports
        // the extension off.
        if (!entry.is_object()) {
            return std::nullopt;
        }
        auto relyingParty = stringField(entry, "relyingPartyIdentifier");
        auto userName = stringField(entry, "userName");
        const auto credentialText = stringField(entry, "credentialID");
        const auto handleText = stringField(entry, "userHandle");
        if (!relyingParty || !userName || !credentialText || !handleText) {
            return std::nullopt;
        }
        // Text that is not valid Base64 also rejects the file.
        auto credentialID = base64Decode(*credentialText);
        auto userHandle = base64Decode(*handleText);
        if (!credentialID || !userHandle) {
            return std::nullopt;
        }
        PublishedIdentity identity{std::move(*relyingParty), std::move(*userName), std::move(*credentialID),
                                   std::move(*userHandle), std::nullopt};
        // A missing or null record identifier is accepted as empty; any non-string value rejects
        // the file, matching the null that serializeIdentityFile writes.
        if (const auto record = entry.find("recordIdentifier"); record != entry.end() && !record->is_null()) {
            if (!record->is_string()) {
                return std::nullopt;
            }
            identity.recordIdentifier = record->get<std::string>();
        }
        content.identities.push_back(std::move(identity));
    }
    return content;
}

std::string serializeIdentityFile(const IdentityFileContent& content) {
    json identities = json::array();
    for (const auto& identity : content.identities) {
        identities.push_back(json{
            {"relyingPartyIdentifier", identity.relyingPartyIdentifier},
            {"userName", identity.userName},
            {"credentialID", base64Encode(identity.credentialID)},
            {"userHandle", base64Encode(identity.userHandle)},
            {"recordIdentifier", identity.recordIdentifier ? json(*identity.recordIdentifier) : json(nullptr)},
        });
    }
    // nlohmann::json's default object keeps keys sorted, so the output order is alphabetical, not
    // the order written here.
    json document{{"format", fileFormat}, {"extensionEnabled", content.extensionEnabled},
                  {"identities", std::move(identities)}};
    // Indented by two spaces with a trailing newline.
    return document.dump(2) + "\n";
}

namespace {
constexpr const char* fileName = "credential-identities.json";
} // namespace

IdentityFileContent IdentityFile::read() const {
    try {
        if (const auto text = readSecureFile(folder_.file(fileName))) {
            // Damaged text reads as default content rather than failing.
            return parseIdentityFile(*text).value_or(IdentityFileContent{});
        }
    } catch (const std::exception&) {
    }
    // Also reached when readSecureFile finds no file.
    return {};
}

// The text is discarded: only whether readSecureFile throws matters.
void IdentityFile::check() const { (void)readSecureFile(folder_.file(fileName)); }

void IdentityFile::modify(const std::function<bool(IdentityFileContent&)>& change) const {
    updateSecureFile(folder_.file(fileName), [&](const std::optional<std::string>& text) -> std::optional<std::string> {
        IdentityFileContent content;
        if (text) {
            // An unparseable file starts from default content, so a change answering true
            // overwrites it.
            content = parseIdentityFile(*text).value_or(IdentityFileContent{});
        }
        if (!change(content)) {
            // Nothing tells updateSecureFile there is nothing to write.
            return std::nullopt;
        }
        return serializeIdentityFile(content);
    });
}

} // namespace keyvane
