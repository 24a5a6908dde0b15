#pragma once

#include <QString>

#include <string_view>

namespace keyvane::views {

// A text from outside as the views show it on one line: a user name or relying party (the
// site's choice), a token's model, serial or label, whatever a record holds. A line break, a
// bidirectional control or an invisible character in one would let it draw what looks like
// another text: a second line under the user name that reads like the relying party,
// "\u200Fcom\u200F.\u200Fbank" drawn as "bank.com", a character that draws nothing and makes
// "ali\u034Fce" look like "alice". Control characters (category Cc), line and paragraph
// separators, every format character (category Cf: the bidirectional marks, embeddings,
// overrides and isolates, the zero-width characters, the byte order mark, the tag
// characters), every other character that Unicode says to draw as nothing (its
// Default_Ignorable_Code_Point property: the combining grapheme joiner, the variation
// selectors, the Hangul fillers among others) and every code point that Unicode has not
// assigned (in the version that Qt knows: a character newer than that shows as U+FFFD too)
// show as one U+FFFD each; everything else as it is. Bytes that are not UTF-8 show as U+FFFD
// too.
QString oneLineText(std::string_view utf8);

} // namespace keyvane::views
