// The one input the BPR fuzz targets leave out: a file of all-zero rows legitimately claims any
// size, and the reader allocates an image of that size, which would only trip libFuzzer's
// memory limit. Sizes that the data cannot hold are refused by the reader itself before
// anything is allocated (a value count that overflows 64 bits included), so those stay in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline bool isHugeBprImage(const std::uint8_t* data, std::size_t size) {
    if (size < 20) return false;
    std::uint32_t field[4];
    std::memcpy(field, data, sizeof field);
    if (field[0] != 0x12121212 && field[0] != 0x23232323 && field[0] != 0x34343434) return false;
    std::uint64_t values = 0;
    if (__builtin_mul_overflow(std::uint64_t{field[1]}, std::uint64_t{field[2]}, &values) ||
        __builtin_mul_overflow(values, std::uint64_t{field[3]}, &values))
        return false;
    return values > (std::uint64_t{1} << 22);
}
