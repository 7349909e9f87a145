// Writes small legacy BTF files (prologue, factor blocks, BWF, DFMF and DPVF bodies) for the
// decoder tests and the fuzz seeds, and records the progress their loaders report. Factor values are given in double and stored with the
// block's scalar size; callers pick values that halves hold exactly.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <Imath/half.h>

#include "processing/utils/tests/recording_progress.h"

namespace KORVELT::legacy::btfdecode::test {

using utils::test::RecordingProgress;

inline void putU32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

inline void putF32(std::string& out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putU32(out, bits);
}

inline void putScalar(std::string& out, int scalarSize, double value) {
    if (scalarSize == 2) {
        const std::uint16_t bits = Imath::half(static_cast<float>(value)).bits();
        out += static_cast<char>(bits & 0xFF);
        out += static_cast<char>(bits >> 8);
    } else if (scalarSize == 4) {
        putF32(out, static_cast<float>(value));
    } else {
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        for (int k = 0; k < 8; ++k) out += static_cast<char>((bits >> (8 * k)) & 0xFF);
    }
}

using Directions = std::vector<std::array<float, 2>>;

struct Prologue {
    std::string signature;
    std::uint32_t version = 3;
    std::string xml;
    std::uint32_t headerSize = 0;  // 0: exactly the fields
    std::string extra;             // bytes between the fields and headerSize
    Directions views;
    std::vector<Directions> lightsPerView;  // empty: `lights` for every view
    Directions lights;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t recordCount = 0;

    std::string bytes() const {
        std::string block;
        putU32(block, version);
        block += std::string(80, 'a') + std::string(80, 'b') + std::string(80, 'c');
        putF32(block, 9.5f);
        for (int k = 0; k < 3; ++k) putF32(block, 1.0f);
        if (version >= 2) putU32(block, 7);
        if (version >= 3) {
            putU32(block, static_cast<std::uint32_t>(xml.size()));
            block += xml;
        }
        block += extra;
        std::string out = signature;
        putU32(out, headerSize != 0 ? headerSize : static_cast<std::uint32_t>(block.size() + 4));
        out += block;
        putU32(out, static_cast<std::uint32_t>(views.size()));
        for (std::size_t v = 0; v < views.size(); ++v) {
            putF32(out, views[v][0]);
            putF32(out, views[v][1]);
            const Directions& l = lightsPerView.empty() ? lights : lightsPerView[v];
            putU32(out, static_cast<std::uint32_t>(l.size()));
            for (const auto& d : l) {
                putF32(out, d[0]);
                putF32(out, d[1]);
            }
        }
        putU32(out, width);
        putU32(out, height);
        if (!signature.empty() && signature.back() == 'R') {
            putU32(out, recordCount);
            for (std::uint32_t r = 0; r < recordCount; ++r) out += std::string(12, static_cast<char>('0' + r % 10));
        }
        return out;
    }
};

// value(matrix 0 = A / 1 = B, row, component)
using FactorValue = std::function<double(int, std::uint64_t, std::uint32_t)>;

inline std::string factorBlock(int scalarSize, std::uint32_t components, std::uint32_t rowsA, std::uint32_t rowsB,
                               const FactorValue& value) {
    std::string out(1, static_cast<char>(scalarSize));
    putU32(out, components);
    putU32(out, rowsA);
    putU32(out, rowsB);
    for (std::uint32_t k = 0; k < components; ++k) putScalar(out, scalarSize, 1.0 + k);
    for (std::uint32_t r = 0; r < rowsA; ++r)
        for (std::uint32_t k = 0; k < components; ++k) putScalar(out, scalarSize, value(0, r, k));
    for (std::uint32_t r = 0; r < rowsB; ++r)
        for (std::uint32_t k = 0; k < components; ++k) putScalar(out, scalarSize, value(1, r, k));
    return out;
}

// Values a half holds exactly, different for every band, matrix, row and component.
inline double testFactor(int band, int matrix, std::uint64_t row, std::uint32_t k) {
    return static_cast<double>(static_cast<int>((row * 7 + k * 3 + static_cast<std::uint64_t>(band) * 5 +
                                                  static_cast<std::uint64_t>(matrix) * 2) % 11) - 3) / 8.0;
}

// Four views and four lights around the pole, enough for the grids to cover the hemisphere.
inline Directions testDirections() { return {{0.0f, 0.0f}, {0.6f, 0.0f}, {0.6f, 2.1f}, {0.6f, 4.2f}}; }

struct FileShape {
    std::uint32_t width = 4;
    std::uint32_t height = 2;
    std::uint32_t components = 3;  // Ks of every block
    std::array<std::uint32_t, 3> bandComponents{};  // per band instead, where not 0
    std::uint32_t maxComponents = 3;
    std::uint32_t colourModel = 1;
    int scalarSize = 2;
    std::string xml = "<measurement/>";
    Directions views = testDirections();
    Directions lights = testDirections();
};

inline std::uint32_t componentsOf(const FileShape& shape, int band) {
    const std::uint32_t own = shape.bandComponents[static_cast<std::size_t>(band)];
    return own != 0 ? own : shape.components;
}

inline Prologue prologueOf(const FileShape& shape, const std::string& signature) {
    Prologue p;
    p.signature = signature;
    p.xml = shape.xml;
    p.views = shape.views;
    p.lights = shape.lights;
    p.width = shape.width;
    p.height = shape.height;
    return p;
}

// value(band, matrix 0 = A / 1 = B, row, component); DPVF files pass band + 3 view as the band.
using BandFactor = std::function<double(int, int, std::uint64_t, std::uint32_t)>;

inline std::string dfmfFile(const FileShape& shape, const BandFactor& factor = testFactor) {
    std::string out = prologueOf(shape, "!DFMF08FCR").bytes();
    putU32(out, shape.maxComponents);
    putU32(out, shape.colourModel);
    out += std::string(48, '\0');
    const auto samples = static_cast<std::uint32_t>(shape.views.size() * shape.lights.size());
    for (int band = 0; band < 3; ++band)
        out += factorBlock(shape.scalarSize, componentsOf(shape, band), samples, shape.width * shape.height,
                           [&factor, band](int m, std::uint64_t r, std::uint32_t k) { return factor(band, m, r, k); });
    return out;
}

inline std::string dpvfFile(const FileShape& shape, const BandFactor& factor = testFactor) {
    std::string out = prologueOf(shape, "!DPVF10FCR").bytes();
    putU32(out, shape.maxComponents);
    putU32(out, shape.colourModel);
    out += std::string(48 + 8, '\0');
    for (int band = 0; band < 3; ++band)
        for (std::size_t view = 0; view < shape.views.size(); ++view)
            out += factorBlock(shape.scalarSize, componentsOf(shape, band), shape.width * shape.height,
                               static_cast<std::uint32_t>(shape.lights.size()),
                               [&factor, band, view](int m, std::uint64_t r, std::uint32_t k) {
                                   return factor(band + 3 * static_cast<int>(view), m, r, k);
                               });
    return out;
}

// The four index arrays of one band: texel clusters, texel rows, angular clusters, angular rows.
using IndexEdit = std::function<void(int band, std::array<std::vector<std::uint32_t>, 4>& arrays)>;

// Two spatial clusters (texel t in cluster t % 2, row t / 2) and two angular clusters (sample s
// in cluster s % 2, row s / 2); `edit` may change the index arrays before they are written.
inline std::string bwfFile(const FileShape& shape, const IndexEdit& edit = {}) {
    std::string out = prologueOf(shape, "!BWF08FCR").bytes();
    putU32(out, shape.maxComponents);
    putU32(out, 2);
    putU32(out, 2);
    putU32(out, shape.colourModel);
    out += std::string(12, '\0');
    const std::uint32_t texels = shape.width * shape.height;
    const auto samples = static_cast<std::uint32_t>(shape.views.size() * shape.lights.size());
    for (int band = 0; band < 3; ++band) {
        std::array<std::vector<std::uint32_t>, 4> arrays;
        for (std::uint32_t t = 0; t < texels; ++t) arrays[0].push_back(t % 2);
        for (std::uint32_t t = 0; t < texels; ++t) arrays[1].push_back(t / 2);
        for (std::uint32_t s = 0; s < samples; ++s) arrays[2].push_back(s % 2);
        for (std::uint32_t s = 0; s < samples; ++s) arrays[3].push_back(s / 2);
        if (edit) edit(band, arrays);
        for (const auto& array : arrays)
            for (const std::uint32_t value : array) putU32(out, value);
        for (int s = 0; s < 2; ++s)
            for (int a = 0; a < 2; ++a)
                out += factorBlock(shape.scalarSize, componentsOf(shape, band), (samples + 1 - static_cast<std::uint32_t>(a)) / 2,
                                   (texels + 1 - static_cast<std::uint32_t>(s)) / 2,
                                   [band, s, a](int m, std::uint64_t r, std::uint32_t k) {
                                       return testFactor(band + 3 * (2 * s + a), m, r, k);
                                   });
    }
    return out;
}

}  // namespace KORVELT::legacy::btfdecode::test
