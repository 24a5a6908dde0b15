#pragma once

#include "shared/utils/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace keyvane {

// Standard Base64 with "=" padding.
std::string base64Encode(const Bytes& bytes);

// Strict: only the standard alphabet, whole quads, correct padding; anything else answers
// nothing rather than a guess.
std::optional<Bytes> base64Decode(std::string_view text);

// base64url without padding.
std::string base64UrlEncode(const Bytes& bytes);

// Strict: the URL alphabet only, no "=", no stray bits in the last character; anything else
// answers nothing.
std::optional<Bytes> base64UrlDecode(std::string_view text);

} // namespace keyvane
