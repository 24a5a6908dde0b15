#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace keyvane {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::span<const std::uint8_t> bytes);

// A text in at most maximumSize bytes of UTF-8, for a name kept in a bounded room. UTF-8 that
// fits is kept byte for byte. A longer one is cut after the last whole character that fits (a
// letter with its marks, an emoji sequence: a grapheme cluster), in composed form (NFC), so
// that the two encodings of one name ("é" as one code point, or "e" and an accent) are cut
// alike and still compare equal. Only a first character that does not fit on its own is cut
// between code points: a letter with thousands of marks keeps its letter. Bytes that are not
// UTF-8 count as U+FFFD. The work is bounded by the text's length, never by the number of
// marks on one letter.
std::string cutUtf8(std::string_view utf8, std::size_t maximumSize);

} // namespace keyvane
