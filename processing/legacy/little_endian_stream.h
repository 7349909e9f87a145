// Little-endian reads of the legacy BTF and car-paint files, field by field, each one checked:
// a stream that ends inside a value throws "Unexpected end of file".
#pragma once

#include <cstdint>
#include <cstring>
#include <istream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace KORVELT::legacy::detail {

inline void readRaw(std::istream& in, void* out, std::size_t count) {
    in.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
    if (static_cast<std::size_t>(in.gcount()) != count || !in) throw std::runtime_error("Unexpected end of file");
}

inline std::uint64_t readLittleEndian(std::istream& in, int bytes) {
    unsigned char raw[8] = {};
    readRaw(in, raw, static_cast<std::size_t>(bytes));
    std::uint64_t value = 0;
    for (int k = bytes - 1; k >= 0; --k) value = (value << 8) | raw[k];
    return value;
}

inline std::uint32_t readU32(std::istream& in) { return static_cast<std::uint32_t>(readLittleEndian(in, 4)); }
inline std::uint64_t readU64(std::istream& in) { return readLittleEndian(in, 8); }
inline std::int32_t readI32(std::istream& in) { return static_cast<std::int32_t>(readU32(in)); }
inline float readF32(std::istream& in) {
    const std::uint32_t bits = readU32(in);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The bytes between the stream's position and its end; the largest value when the stream cannot
// tell (it is not seekable).
inline std::uint64_t bytesLeft(std::istream& in) {
    constexpr std::uint64_t unknown = std::numeric_limits<std::uint64_t>::max();
    if (!in) return unknown;
    const std::istream::pos_type here = in.tellg();
    if (here < 0) return unknown;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    if (end < here || !in) {
        in.clear();
        in.seekg(here);
        return unknown;
    }
    return static_cast<std::uint64_t>(end - here);
}

// Counts from a file are checked before anything is allocated for them: `count` items of
// `size` bytes must fit in what the stream still holds, without overflow.
inline void requireBytes(std::istream& in, std::uint64_t count, std::uint64_t size) {
    if (size != 0 && count > std::numeric_limits<std::uint64_t>::max() / size) throw std::runtime_error("Unexpected end of file");
    if (count * size > bytesLeft(in)) throw std::runtime_error("Unexpected end of file");
}

// `count` values of `bytes` each into `out`, grown as they arrive, so a count that the stream
// cannot back never allocates more than one step beyond what was read.
template <class T, class Decode>
void readValues(std::istream& in, std::uint64_t count, std::vector<T>& out, Decode decode) {
    constexpr std::uint64_t step = 1 << 16;
    out.clear();
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t now = count - done < step ? count - done : step;
        out.reserve(static_cast<std::size_t>(done + now));
        for (std::uint64_t i = 0; i < now; ++i) out.push_back(decode(in));
        done += now;
    }
}

inline void readString(std::istream& in, std::uint64_t count, std::string& out) {
    constexpr std::uint64_t step = 1 << 16;
    out.clear();
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t now = count - done < step ? count - done : step;
        out.resize(static_cast<std::size_t>(done + now));
        readRaw(in, out.data() + done, static_cast<std::size_t>(now));
        done += now;
    }
}

}  // namespace KORVELT::legacy::detail
