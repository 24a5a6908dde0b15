#pragma once

#include <QString>

namespace keyvane {

// Whether a character of a text from outside (a site's name, a token's label, a word of the
// command line) must not be shown as it is: it would break the line, reorder the text around
// it or draw nothing at all, so that what is shown reads as another text. Control characters
// (category Cc), line and paragraph separators, every format character (category Cf: the
// bidirectional marks, embeddings, overrides and isolates, the zero-width characters, the byte
// order mark, the tag characters), every other character that Unicode says to draw as nothing
// (its Default_Ignorable_Code_Point property: the combining grapheme joiner, the variation
// selectors, the Hangul fillers among others) and every code point that Unicode has not
// assigned (in the version that Qt knows: no font draws one). Whoever shows the text puts a
// visible stand-in in its place.
bool isUnsafeToShow(char32_t code);

// A text from outside as one line that reads as it is, wherever it is shown (a word of the
// command line in its refusal, a module's path or the loader's reason in an alert, a folder on
// standard error): each character that must not be shown as it is shows as '?', so that nothing
// after it can pass for the program's own words (a line break, a right-to-left override), as
// does a byte that was not UTF-8 (decoded as U+FFFD).
QString printableText(const QString& text);

} // namespace keyvane
