#include "shared/utils/UnsafeCharacters.h"

#include <QChar>
#include <QList>

#include <algorithm>
#include <iterator>

namespace keyvane {

namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Unicode's Default_Ignorable_Code_Point property (DerivedCoreProperties, Unicode 15): the
// characters that a renderer draws as nothing at all. Most of them are format characters
// (Cf) and caught by their category; the others are a combining grapheme joiner, variation
// selectors, Hangul fillers, Khmer inherent vowels, Mongolian free variation selectors and
// code points reserved for more of the kind, which nothing else here would catch. Sorted.
constexpr CodePointRange defaultIgnorable[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool isDefaultIgnorable(char32_t code) {
    // The first range that ends at or after the code point is the only one that may hold it.
    const auto range = std::lower_bound(std::begin(defaultIgnorable), std::end(defaultIgnorable), code,
                                        [](const CodePointRange& candidate, char32_t value) { return candidate.last < value; });
    return range != std::end(defaultIgnorable) && range->first <= code;
}

} // namespace

QString printableText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const char32_t code : text.toUcs4()) {
        if (isUnsafeToShow(code) || code == QChar::ReplacementCharacter) {
            shown.append(QLatin1Char('?'));
        } else {
            shown.append(QString::fromUcs4(&code, 1));
        }
    }
    return shown;
}

bool isUnsafeToShow(char32_t code) {
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    // No font has a glyph for a code point that Unicode has not assigned (in the version this
    // Qt knows): most draw nothing, some an empty box.
    case QChar::Other_NotAssigned:
        return true;
    default:
        return isDefaultIgnorable(code);
    }
}

} // namespace keyvane
