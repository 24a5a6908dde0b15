#include "shared/utils/Utf8.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace keyvane {

bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xe0) == 0xc0) {
            length = 2;
            minimum = 0x80;
            code = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            minimum = 0x800;
            code = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            minimum = 0x10000;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (bytes.size() - i < length) {
            return false;
        }
        for (std::size_t j = 1; j < length; ++j) {
            if ((bytes[i + j] & 0xc0) != 0x80) {
                return false;
            }
            code = (code << 6) | (bytes[i + j] & 0x3f);
        }
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            return false;
        }
        i += length;
    }
    return true;
}

namespace {

// A character whose composed form could still fit in `room` bytes is at most this many UTF-16
// units long as it came: composing turns at most four code points into one, and a code point
// takes at most two units and at least one byte. A longer one is not composed at all: putting
// the marks of one letter in order takes time that grows with the square of their number.
qsizetype longestFitting(std::size_t room) { return static_cast<qsizetype>(room) * 8; }

QByteArray composed(const QString& text, qsizetype from, qsizetype length) {
    return text.mid(from, length).normalized(QString::NormalizationForm_C).toUtf8();
}

} // namespace

std::string cutUtf8(std::string_view utf8, std::size_t maximumSize) {
    if (utf8.size() <= maximumSize && isValidUtf8({reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()})) {
        return std::string(utf8);
    }
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    QByteArray kept;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end > start; start = end, end = characters.toNextBoundary()) {
        const auto room = maximumSize - static_cast<std::size_t>(kept.size());
        if (end - start > longestFitting(room)) {
            break;
        }
        const QByteArray character = composed(text, start, end - start);
        if (static_cast<std::size_t>(character.size()) > room) {
            break;
        }
        kept += character;
    }
    if (kept.isEmpty() && !text.isEmpty()) {
        // The first character alone does not fit: as many of its code points as do, from a
        // bounded piece of it (never split between the two units of one code point).
        qsizetype piece = std::min(text.size(), longestFitting(maximumSize));
        if (piece < text.size() && text[piece].isLowSurrogate()) {
            --piece;
        }
        const QString first = text.left(piece).normalized(QString::NormalizationForm_C);
        for (qsizetype i = 0; i < first.size();) {
            const qsizetype units = first[i].isHighSurrogate() && i + 1 < first.size() ? 2 : 1;
            const QByteArray code = first.mid(i, units).toUtf8();
            if (static_cast<std::size_t>(kept.size() + code.size()) > maximumSize) {
                break;
            }
            kept += code;
            i += units;
        }
    }
    return kept.toStdString();
}

} // namespace keyvane
