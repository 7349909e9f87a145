#include "libs/base/base64.h"

#include <array>
#include <cstdint>

namespace ov {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 128> make_decoding_table() {
    std::array<std::int8_t, 128> table{};
    for (auto& entry : table) entry = kInvalid;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    table['='] = 0;
    return table;
}

constexpr auto kDecoding = make_decoding_table();

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

template <class Byte>
std::string encode(const std::vector<Byte>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const auto v = static_cast<std::uint32_t>(bytes[i]) << 16 | static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
                       static_cast<std::uint32_t>(bytes[i + 2]);
        out.push_back(kAlphabet[(v >> 18) & 0x3F]);
        out.push_back(kAlphabet[(v >> 12) & 0x3F]);
        out.push_back(kAlphabet[(v >> 6) & 0x3F]);
        out.push_back(kAlphabet[v & 0x3F]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 0x3F]);
        out.push_back(kAlphabet[(v >> 12) & 0x3F]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

template <class Byte>
std::optional<std::vector<Byte>> decode(const std::string& text) {
    try {
        // The pad rule looks at the significant characters only, so a trailing line break
        // does not turn the pad characters into data.
        std::string significant;
        significant.reserve(text.size());
        for (const char c : text)
            if (!is_line_break(c)) significant.push_back(c);
        std::size_t length = significant.size();
        if (length != 0 && length % 4 == 0) {
            if (significant[length - 1] == '=') --length;
            if (significant[length - 1] == '=') --length;
        }
        if (length % 4 == 1) return std::nullopt;

        std::vector<Byte> out;
        out.reserve(length / 4 * 3 + 2);
        std::uint32_t bits = 0;
        int bitCount = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(significant[i]);
            if (c >= 128 || kDecoding[c] == kInvalid) return std::nullopt;
            bits = (bits << 6) | static_cast<std::uint32_t>(kDecoding[c]);
            bitCount += 6;
            if (bitCount >= 8) {
                bitCount -= 8;
                out.push_back(static_cast<Byte>((bits >> bitCount) & 0xFF));
            }
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::string encode_base64(const std::vector<unsigned char>& bytes) { return encode(bytes); }
std::string encode_base64(const std::vector<std::byte>& bytes) { return encode(bytes); }

std::optional<std::vector<unsigned char>> decode_base64_to_uint8(const std::string& text) {
    return decode<unsigned char>(text);
}

std::optional<std::vector<std::byte>> decode_base64_to_bytes(const std::string& text) {
    return decode<std::byte>(text);
}

}  // namespace ov
