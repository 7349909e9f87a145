// The random draws of the fitting code, written out so that a seeded std::mt19937 gives the same
// choices with every standard library (std::shuffle and std::uniform_int_distribution are not
// specified draw for draw, and libstdc++, libc++ and MSVC differ).
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace KORVELT::utils {

// Uniform in [0, bound); bound 0 gives 0. Rejection keeps every value equally likely: draws at or
// above the largest multiple of bound below 2^32 are thrown away.
std::uint32_t uniformIndex(std::mt19937& engine, std::uint32_t bound);
std::uint64_t uniformIndex(std::mt19937& engine, std::uint64_t bound);

// Fisher-Yates from the last position: element i swaps with a uniform j in [0, i].
template <class Iterator>
void shuffle(Iterator first, Iterator last, std::mt19937& engine) {
    const auto count = static_cast<std::uint64_t>(last - first);
    for (std::uint64_t i = count; i > 1; --i) {
        const std::uint64_t j = uniformIndex(engine, i);
        using std::swap;
        swap(first[static_cast<std::ptrdiff_t>(i - 1)], first[static_cast<std::ptrdiff_t>(j)]);
    }
}

template <class T>
void shuffle(std::vector<T>& values, std::mt19937& engine) {
    shuffle(values.begin(), values.end(), engine);
}

}  // namespace KORVELT::utils
