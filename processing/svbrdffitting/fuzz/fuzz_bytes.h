// The fuzz input read byte by byte; past its end every byte is 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KORVELT::fitting::svbrdffitting::fuzz {

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t next() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
};

}  // namespace KORVELT::fitting::svbrdffitting::fuzz
