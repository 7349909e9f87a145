// Base64 of byte vectors: standard encoding with pad characters on one line, lenient
// decoding that skips line breaks and reports text that is not base64 as no value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ov {

std::string encode_base64(const std::vector<unsigned char>& bytes);
std::string encode_base64(const std::vector<std::byte>& bytes);

// Carriage returns and line feeds are skipped wherever they stand. Up to two final "=" are
// removed when the significant characters (line breaks not counted) are a non-zero multiple of
// four; any other "=" counts as the value 0. A character outside the alphabet, or a count of
// significant characters leaving remainder 1 by 4, gives no value. Never throws.
std::optional<std::vector<unsigned char>> decode_base64_to_uint8(const std::string& text);
std::optional<std::vector<std::byte>> decode_base64_to_bytes(const std::string& text);

}  // namespace ov
