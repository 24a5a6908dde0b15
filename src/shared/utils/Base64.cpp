#include "shared/utils/Base64.h"

#include <QByteArray>

namespace keyvane {

namespace {

constexpr auto standard = QByteArray::Base64Encoding;
constexpr auto url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

std::string encode(const Bytes& bytes, QByteArray::Base64Options options) {
    const auto text =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
            .toBase64(options);
    return text.toStdString();
}

// Qt's decoder refuses foreign characters and misplaced "=", but takes a text whose length no
// encoding has, or whose last character carries bits beyond the data, and drops what is left
// over. Only the one text that encodes the bytes is taken: whatever another encoder wrote
// differently (missing or extra padding, stray bits) is refused rather than guessed at.
std::optional<Bytes> decode(std::string_view text, QByteArray::Base64Options options) {
    const auto input = QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
    const auto decoded = QByteArray::fromBase64Encoding(input, options | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.toBase64(options) != input) {
        return std::nullopt;
    }
    return Bytes(decoded.decoded.begin(), decoded.decoded.end());
}

} // namespace

std::string base64Encode(const Bytes& bytes) { return encode(bytes, standard); }

std::optional<Bytes> base64Decode(std::string_view text) { return decode(text, standard); }

std::string base64UrlEncode(const Bytes& bytes) { return encode(bytes, url); }

std::optional<Bytes> base64UrlDecode(std::string_view text) { return decode(text, url); }

} // namespace keyvane
