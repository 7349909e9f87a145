// The hemisphere lookup grid as it is stored: for every row of an N x N grid over the projected
// hemisphere the covered columns, for every covered cell three sample indices and weights, and
// the projected sample directions the grid was built from.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace KORVELT::utils {

struct HemisphereLerpLUT {
    struct Line {
        std::int32_t firstColumn = -1;  // -1 for a row without covered cells
        std::int32_t count = 0;
        std::int32_t start = 0;  // index in entries of the entry of firstColumn
    };
    struct Entry {
        std::array<std::int32_t, 3> indices{};
        std::array<float, 3> weights{};
    };

    std::vector<Line> lines;
    std::vector<Entry> entries;
    std::int32_t interpolationType = 0;
    std::int32_t resolution = 512;
    bool interpolationToZero = true;
    std::vector<std::array<float, 2>> samples;  // projected (u, v)
};

}  // namespace KORVELT::utils
