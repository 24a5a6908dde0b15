#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keyvane {

// A byte string: key identifiers, user handles, attribute values.
using Bytes = std::vector<std::uint8_t>;

enum class HexLetters { lower, upper };

// The bytes as hexadecimal text, two digits a byte: for names of files and for logs, where a
// byte from outside must never be written as it is.
inline std::string toHex(std::span<const std::uint8_t> bytes, HexLetters letters = HexLetters::lower) {
    const char* digits = letters == HexLetters::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

inline std::string toHex(std::string_view characters, HexLetters letters = HexLetters::lower) {
    return toHex(std::span(reinterpret_cast<const std::uint8_t*>(characters.data()), characters.size()), letters);
}

} // namespace keyvane
