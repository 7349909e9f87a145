// DFMF and DPVF payloads built in memory for the GPU tests: blocks of values a half holds
// exactly, grids left unbuilt (every direction then reads sample 0, as evaluation does).
#pragma once

#include <array>
#include <cstdint>

#include <Imath/half.h>

#include "processing/legacy/factorized_btf.h"

namespace KORVELT::legacy::btfdecode::test {

// Values a half holds exactly, different per band, matrix, row and component.
inline float factor(int band, int matrix, std::uint64_t row, std::uint64_t k) {
    // The remainder lies in 0..10, so values run from -0.375 to 0.875 in steps of 1/8. It becomes
    // an int before 3 is taken off; in unsigned arithmetic a small remainder would wrap. Band 1,
    // matrix 1, row 2, k 1: 14 + 3 + 5 + 2 = 24, remainder 2, value -0.125.
    return static_cast<float>(static_cast<int>((row * 7 + k * 3 + static_cast<std::uint64_t>(band) * 5 +
                                                static_cast<std::uint64_t>(matrix) * 2) %
                                               11) -
                              3) /
           8.0f;
}

// Both matrices share the K columns and are filled row by row, k fastest, so a value sits at r *
// components + k.
inline HalfBlock block(int band, std::uint64_t rowsA, std::uint64_t rowsB, std::uint64_t components) {
    HalfBlock b;
    b.rowsA = rowsA;
    b.rowsB = rowsB;
    b.components = components;
    for (std::uint64_t r = 0; r < rowsA; ++r)
        for (std::uint64_t k = 0; k < components; ++k) b.a.emplace_back(factor(band, 0, r, k));
    for (std::uint64_t r = 0; r < rowsB; ++r)
        for (std::uint64_t k = 0; k < components; ++k) b.b.emplace_back(factor(band, 1, r, k));
    return b;
}

// Cycles through four entries, so a fifth direction repeats the first; a count of 0 gives an empty
// list.
inline DirectionList directions(std::size_t count) {
    const DirectionList four = {{0.0f, 0.0f}, {0.6f, 0.0f}, {0.6f, 2.1f}, {0.6f, 4.2f}};
    DirectionList out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(four[i % 4]);
    return out;
}

struct Shape {
    std::uint32_t width = 3;
    std::uint32_t height = 2;
    std::size_t views = 1;
    std::size_t lights = 1;
    std::array<std::uint64_t, 3> components{4, 4, 4};  // K per band; N = K of luminance
};

inline dfmf makeDfmf(const Shape& s) {
    dfmf d;
    d.prologue.width = s.width;
    d.prologue.height = s.height;
    d.outputWidth = s.width;
    d.outputHeight = s.height;
    d.prologue.viewDirections = directions(s.views);
    d.prologue.lightDirections = directions(s.lights);
    // A has a row per view-light pair, B one per texel (3 x 2 gives 6). The cast widens width
    // before the product, which 32 bits could overflow.
    const std::uint64_t samples = s.views * s.lights, texels = std::uint64_t{s.width} * s.height;
    d.yBlock = block(0, samples, texels, s.components[0]);
    d.uBlock = block(1, samples, texels, s.components[1]);
    d.vBlock = block(2, samples, texels, s.components[2]);
    d.componentCounts = {static_cast<std::uint32_t>(s.components[0]), 4, 4};
    d.colourModel = 1;
    return d;
}

inline pvf makeDpvf(const Shape& s) {
    pvf p;
    p.prologue.width = s.width;
    p.prologue.height = s.height;
    p.prologue.viewDirections = directions(s.views);
    p.prologue.lightDirections = directions(s.lights);
    // Here A holds the texels and B the lights, with a separate block per view. Adding 3 * v to
    // the band number keeps the views apart: band 0 of view 1 is filled as band 3, which shifts
    // the sum in factor() by 15.
    for (int band = 0; band < 3; ++band)
        for (std::size_t v = 0; v < s.views; ++v)
            p.bands[static_cast<std::size_t>(band)].push_back(block(band + 3 * static_cast<int>(v),
                                                                    std::uint64_t{s.width} * s.height, s.lights,
                                                                    s.components[static_cast<std::size_t>(band)]));
    p.componentCounts = {static_cast<std::uint32_t>(s.components[0]), 4, 4};
    p.colourModel = 2;
    return p;
}

}  // namespace KORVELT::legacy::btfdecode::test
