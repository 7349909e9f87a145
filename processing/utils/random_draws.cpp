#include "processing/utils/random_draws.h"

#include <limits>

namespace KORVELT::utils {

std::uint32_t uniformIndex(std::mt19937& engine, std::uint32_t bound) {
    if (bound <= 1) return 0;
    // 2^32 mod bound values at the top of the range would favour the small results.
    const std::uint32_t acceptUpTo = std::numeric_limits<std::uint32_t>::max() -
                                     (std::numeric_limits<std::uint32_t>::max() % bound + 1) % bound;
    for (;;) {
        const auto draw = static_cast<std::uint32_t>(engine());
        if (draw <= acceptUpTo) return draw % bound;
    }
}

std::uint64_t uniformIndex(std::mt19937& engine, std::uint64_t bound) {
    if (bound <= 1) return 0;
    if (bound <= std::numeric_limits<std::uint32_t>::max())
        return uniformIndex(engine, static_cast<std::uint32_t>(bound));
    // Two draws make one 64-bit value, high word first.
    const std::uint64_t acceptUpTo = std::numeric_limits<std::uint64_t>::max() -
                                     (std::numeric_limits<std::uint64_t>::max() % bound + 1) % bound;
    for (;;) {
        const std::uint64_t high = static_cast<std::uint32_t>(engine());
        const std::uint64_t draw = (high << 32) | static_cast<std::uint32_t>(engine());
        if (draw <= acceptUpTo) return draw % bound;
    }
}

}  // namespace KORVELT::utils
