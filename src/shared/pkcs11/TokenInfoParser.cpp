/*
 * Turns a token's CK_TOKEN_INFO into a ParsedTokenInfo. Each fixed-size text field is decoded
 * strictly as UTF-8 into code points by decodeOne, trimmed of white space, and encoded again by
 * appendUtf8; the model goes through decodeLossy first, so a broken byte there never fails. The
 * serial field runs through fixedFieldText, then parseHex, then serialText, while uniqueId hashes
 * the raw padded fields instead. parse throws a Pkcs11Error on an unreadable serial or label,
 * checked in that order, and no state is kept between calls.
 */
#include "shared/pkcs11/TokenInfoParser.h"

#include "shared/errors/Error.h"
#include "shared/pkcs11/Pkcs11Error.h"

#include <openssl/sha.h>

#include <cstdio>
#include <limits>
#include <vector>

namespace keyvane::token_info_parser {

namespace {

// Above U+10FFFF, so no valid sequence ever decodes to it.
constexpr char32_t invalidCodePoint = 0xFFFFFFFF;

struct Decoded {
    char32_t codePoint; // invalidCodePoint when the sequence is not valid UTF-8
    std::size_t length; // bytes consumed: the sequence, or its longest valid prefix (at least 1)
};

// One UTF-8 sequence at the start of the bytes, following the well-formed byte table of
// Unicode (no overlong forms, no surrogates, nothing above U+10FFFF).
Decoded decodeOne(std::span<const std::uint8_t> bytes) {
    // Callers only pass a non-empty span.
    const std::uint8_t lead = bytes[0];
    if (lead < 0x80) {
        return {lead, 1};
    }
    // low and high bound only the first continuation byte; every later one is reset to 80..BF in
    // the loop.
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    char32_t codePoint = 0;
    // C0 and C1 could only start overlong two-byte forms, so they fall to the invalid case along
    // with 80..BF and F5..FF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        // E0 needs A0..BF to rule out overlong forms; ED allows only 80..9F to rule out the
        // surrogates D800..DFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        // F0 needs 90..BF to rule out overlong forms; F4 allows only 80..8F so nothing passes
        // U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {invalidCodePoint, 1};
    }
    // Six payload bits come from each continuation byte: E2 82 AC builds 0x2, then 0x82, then
    // 0x20AC.
    for (std::size_t index = 1; index < length; ++index) {
        if (index >= bytes.size() || bytes[index] < low || bytes[index] > high) {
            // index counts the bytes accepted so far, so the offending byte is read again as a
            // lead: E2 41 consumes 1 and leaves 41 as 'A', and a truncated E2 82 at the end
            // consumes 2.
            return {invalidCodePoint, index};
        }
        codePoint = (codePoint << 6) | (bytes[index] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {codePoint, length};
}

// The inverse of decodeOne; it only receives code points up to U+10FFFF, either from decodeOne or
// U+FFFD.
void appendUtf8(std::string& text, char32_t codePoint) {
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// White space and line breaks: the separators of Unicode and the C0 and C1 line controls.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Gives -1 for anything else, including a sign, a space or a zero byte.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

constexpr const char* parseFunc = "init(with:)";

} // namespace

// The whole field is decoded before trimming, so a bad byte even in the padding fails, and a
// multi-byte space such as U+3000 is trimmed as one code point.
std::optional<std::string> fixedFieldText(std::span<const std::uint8_t> field) {
    std::vector<char32_t> codePoints;
    codePoints.reserve(field.size());
    while (!field.empty()) {
        const Decoded decoded = decodeOne(field);
        if (decoded.codePoint == invalidCodePoint) {
            return std::nullopt;
        }
        codePoints.push_back(decoded.codePoint);
        field = field.subspan(decoded.length);
    }
    // A field of only white space leaves begin equal to end and gives an empty string, not
    // nothing.
    std::size_t begin = 0;
    std::size_t end = codePoints.size();
    while (begin < end && isWhiteSpace(codePoints[begin])) {
        ++begin;
    }
    while (end > begin && isWhiteSpace(codePoints[end - 1])) {
        --end;
    }
    std::string text;
    for (std::size_t index = begin; index < end; ++index) {
        appendUtf8(text, codePoints[index]);
    }
    return text;
}

// Each invalid prefix that decodeOne consumed becomes one U+FFFD: E2 41 gives U+FFFD, then 'A'.
std::string decodeLossy(std::span<const std::uint8_t> bytes) {
    std::string text;
    while (!bytes.empty()) {
        const Decoded decoded = decodeOne(bytes);
        appendUtf8(text, decoded.codePoint == invalidCodePoint ? U'\uFFFD' : decoded.codePoint);
        bytes = bytes.subspan(decoded.length);
    }
    return text;
}

std::optional<std::uint64_t> parseHex(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A sign alone fails just like an empty text.
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        const int digit = hexDigit(c);
        // Checked before the shift: "10000000000000000" fails on its 17th digit, while leading
        // zeros keep the magnitude at 0 and pass.
        if (digit < 0 || magnitude > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
            return std::nullopt;
        }
        magnitude = (magnitude << 4) | static_cast<std::uint64_t>(digit);
    }
    if (negative) {
        // A negative serial is kept only within the signed range it always had.
        if (magnitude > (std::uint64_t{1} << 63)) {
            return std::nullopt;
        }
        // Wraps as unsigned: "-1" gives 0xFFFFFFFFFFFFFFFF and "-8000000000000000" gives
        // 0x8000000000000000.
        return std::uint64_t{0} - magnitude;
    }
    return magnitude;
}

std::string serialText(std::uint64_t number) {
    // The upper 32 bits are dropped and the rest is read as signed: 0x0A1B2C3D gives "0169552957",
    // 0xFFFFFFFF gives "-0000000001".
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(number & 0xFFFFFFFFu));
    char text[16];
    // The precision pads the digits with zeros to ten; a sign plus ten digits fits the 16 bytes.
    std::snprintf(text, sizeof text, "%.10d", low);
    return text;
}

// Only the end is matched, so a label with text before a placeholder is dropped as well.
bool isPlaceholderLabel(std::string_view label) {
    return label.ends_with("<no label>") || label.ends_with("<corrupted label!>");
}

std::string uniqueId(const CK_TOKEN_INFO& info) {
    // Each field after its length, so that no two sets of fields run together alike.
    std::vector<std::uint8_t> fields;
    for (const std::span<const std::uint8_t> field :
         {std::span<const std::uint8_t>(info.manufacturerID), std::span<const std::uint8_t>(info.model),
          std::span<const std::uint8_t>(info.serialNumber)}) {
        // Only trailing spaces and zero bytes are cut, unlike the white-space trim of
        // fixedFieldText; PKCS#11 gives these fields at most 32 bytes, so the length fits the one
        // byte before them.
        std::size_t length = field.size();
        while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == 0)) {
            --length;
        }
        fields.push_back(static_cast<std::uint8_t>(length));
        fields.insert(fields.end(), field.begin(), field.begin() + static_cast<std::ptrdiff_t>(length));
    }
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(fields.data(), fields.size(), digest);
    return toHex(digest);
}

ParsedTokenInfo parse(const CK_TOKEN_INFO& info) {
    ParsedTokenInfo parsed;
    // The serial is read before the label, so an unreadable serial is the failure reported; its
    // trimmed text feeds both serial and serialNumber.
    const auto serialField = fixedFieldText(info.serialNumber);
    if (!serialField) {
        throw Pkcs11Error::internal(parseFunc);
    }
    const auto number = parseHex(*serialField);
    if (!number) {
        throw Pkcs11Error::internal(parseFunc);
    }
    parsed.serial = serialText(*number);
    parsed.serialNumber = *serialField;
    parsed.uniqueId = uniqueId(info);

    const auto label = fixedFieldText(info.label);
    if (!label) {
        throw Pkcs11Error::internal(parseFunc);
    }
    // A placeholder leaves parsed.label empty.
    if (!isPlaceholderLabel(*label)) {
        parsed.label = *label;
    }

    // Only used where no vendor data names the model: a broken byte is shown, never fatal.
    const std::string model = decodeLossy(info.model);
    // The lossy text is turned back into bytes so that fixedFieldText can trim it.
    parsed.model =
        fixedFieldText(std::span(reinterpret_cast<const std::uint8_t*>(model.data()), model.size())).value_or(model);

    parsed.version = {info.hardwareVersion.major, info.hardwareVersion.minor, info.firmwareVersion.major,
                      info.firmwareVersion.minor};
    // CK_UNAVAILABLE_INFORMATION leaves totalMemory empty.
    if (info.ulTotalPublicMemory != CK_UNAVAILABLE_INFORMATION) {
        parsed.totalMemory = info.ulTotalPublicMemory;
    }
    return parsed;
}

} // namespace keyvane::token_info_parser
