// Packing of unsigned values at the depths of the BPR format: 0 (nothing stored), 8, 10 (three
// values in four bytes, most significant bit first), 12 (two values in three bytes) and 16
// (little-endian). A lone trailing value of a 10- or 12-bit block is a little-endian 16-bit
// number instead, a different bit order from the groups. Header code so that the readers'
// conversions inline into the unpacking loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace ov::detail::bpr {

inline bool isPackingDepth(std::uint64_t depth) {
    return depth == 0 || depth == 8 || depth == 10 || depth == 12 || depth == 16;
}

// Bytes that n values take at `depth`; empty when the count does not fit in 64 bits.
inline std::optional<std::uint64_t> packedByteCount(std::uint64_t n, unsigned depth) {
    switch (depth) {
        case 0: return 0;
        case 8: return n;
        case 10: {
            const std::uint64_t tail = n % 3 == 0 ? 0 : (n % 3 == 1 ? 2 : 3);
            return (n / 3) * 4 + tail;  // at most 4/3 n + 3: fits for every n
        }
        case 12: return (n / 2) * 3 + 2 * (n % 2);
        case 16:
            if (n > UINT64_MAX / 2) return std::nullopt;
            return n * 2;
        default: return std::nullopt;
    }
}

// The first depth whose range holds `maxValue`.
inline unsigned depthForMaximum(unsigned maxValue) {
    if (maxValue == 0) return 0;
    if (maxValue < 256) return 8;
    if (maxValue < 1024) return 10;
    if (maxValue < 4096) return 12;
    return 16;
}

// Packs n values (each already within `depth` bits) into `out`, which holds
// packedByteCount(n, depth) bytes. T is an unsigned 8- or 16-bit type.
template <class T>
void pack(const T* in, std::size_t n, unsigned depth, std::uint8_t* out) {
    switch (depth) {
        case 0: return;
        case 8:
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i]);
            return;
        case 10: {
            std::size_t i = 0;
            for (; i + 3 <= n; i += 3, out += 4) {
                const unsigned a = in[i], b = in[i + 1], c = in[i + 2];
                out[0] = static_cast<std::uint8_t>(a >> 2);
                out[1] = static_cast<std::uint8_t>(((a & 0x3u) << 6) | (b >> 4));
                out[2] = static_cast<std::uint8_t>(((b & 0xFu) << 4) | (c >> 6));
                out[3] = static_cast<std::uint8_t>((c & 0x3Fu) << 2);
            }
            if (n - i == 2) {
                const unsigned a = in[i], b = in[i + 1];
                out[0] = static_cast<std::uint8_t>(a >> 2);
                out[1] = static_cast<std::uint8_t>(((a & 0x3u) << 6) | (b >> 4));
                out[2] = static_cast<std::uint8_t>((b & 0xFu) << 4);
            } else if (n - i == 1) {
                const unsigned a = in[i] & 0x3FFu;
                out[0] = static_cast<std::uint8_t>(a);
                out[1] = static_cast<std::uint8_t>(a >> 8);
            }
            return;
        }
        case 12: {
            std::size_t i = 0;
            for (; i + 2 <= n; i += 2, out += 3) {
                const unsigned a = in[i], b = in[i + 1];
                out[0] = static_cast<std::uint8_t>(a >> 4);
                out[1] = static_cast<std::uint8_t>(((a & 0xFu) << 4) | (b >> 8));
                out[2] = static_cast<std::uint8_t>(b);
            }
            if (n - i == 1) {
                const unsigned a = in[i] & 0xFFFu;
                out[0] = static_cast<std::uint8_t>(a);
                out[1] = static_cast<std::uint8_t>(a >> 8);
            }
            return;
        }
        case 16:
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned v = in[i];
                out[2 * i] = static_cast<std::uint8_t>(v);
                out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            }
            return;
        default: return;
    }
}

// Unpacks n values from `in` (packedByteCount(n, depth) bytes) and stores convert(v) for each.
// Returns false for a depth that is not a packing depth.
template <class T, class Convert>
bool unpack(const std::uint8_t* in, std::size_t n, unsigned depth, T* out, Convert convert) {
    switch (depth) {
        case 0:
            for (std::size_t i = 0; i < n; ++i) out[i] = convert(0u);
            return true;
        case 8:
            for (std::size_t i = 0; i < n; ++i) out[i] = convert(static_cast<unsigned>(in[i]));
            return true;
        case 10: {
            std::size_t i = 0;
            for (; i + 3 <= n; i += 3, in += 4) {
                const unsigned b0 = in[0], b1 = in[1], b2 = in[2], b3 = in[3];
                out[i] = convert((b0 << 2) | (b1 >> 6));
                out[i + 1] = convert(((b1 & 0x3Fu) << 4) | (b2 >> 4));
                out[i + 2] = convert(((b2 & 0xFu) << 6) | (b3 >> 2));
            }
            if (n - i == 2) {
                const unsigned b0 = in[0], b1 = in[1], b2 = in[2];
                out[i] = convert((b0 << 2) | (b1 >> 6));
                out[i + 1] = convert(((b1 & 0x3Fu) << 4) | (b2 >> 4));
            } else if (n - i == 1) {
                out[i] = convert((static_cast<unsigned>(in[0]) | (static_cast<unsigned>(in[1]) << 8)) & 0x3FFu);
            }
            return true;
        }
        case 12: {
            std::size_t i = 0;
            for (; i + 2 <= n; i += 2, in += 3) {
                const unsigned b0 = in[0], b1 = in[1], b2 = in[2];
                out[i] = convert((b0 << 4) | (b1 >> 4));
                out[i + 1] = convert(((b1 & 0xFu) << 8) | b2);
            }
            if (n - i == 1)
                out[i] = convert((static_cast<unsigned>(in[0]) | (static_cast<unsigned>(in[1]) << 8)) & 0xFFFu);
            return true;
        }
        case 16:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = convert(static_cast<unsigned>(in[2 * i]) | (static_cast<unsigned>(in[2 * i + 1]) << 8));
            return true;
        default: return false;
    }
}

}  // namespace ov::detail::bpr
