#pragma once

#include <QString>

#include <string_view>

namespace keyvane::views {

// A text from outside as the views show it on one line: a user name or relying party (the
// site's choice), a token's model, serial or label, whatever a record holds. A line break, a
// bidirectional control or an invisible character in one would let it draw what looks like
// another text: a second line under the user name that reads like the relying party,
// "\u200Fcom\u200F.\u200Fbank" drawn as "bank.com", a character that draws nothing and makes
// "ali\u034Fce" look like "alice". Each character that must not be shown as it is
// (isUnsafeToShow: control and format characters, line and paragraph separators, what Unicode
// draws as nothing, unassigned code points) shows as one U+FFFD; everything else as it is.
// Bytes that are not UTF-8 show as U+FFFD too.
QString oneLineText(std::string_view utf8);

} // namespace keyvane::views
