// What the file fuzz targets do with a first-generation car paint once it is read and prepared:
// both flake textures, built small, and the flakes evaluated at a few directions seeded from
// the input, so that every input reaches other angles.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "processing/carpaint/legacy_carpaint_btf.h"
#include "processing/utils/texture.h"
#include "processing/utils/texture_struct.h"

namespace KORVELT::carpaint::fuzz {

// The largest texture side the targets build: big enough for a few levels, small enough to
// keep runs short.
constexpr int kMaxTextureSize = 256;

inline void exerciseFlakes(const CarPaintBTF& btf, const std::uint8_t* data, std::size_t size) {
    std::vector<HalfTexture> textures;
    utils::Texture<unsigned char> synth;
    ShaderParameterMap parameters;
    btf.createPatchTextures(textures, 0.01f, true, false, true, true, kMaxTextureSize, parameters);
    btf.createPatchTextures(textures, 0.0f, true, true, false, true, kMaxTextureSize, parameters);
    btf.createSynthTexture(synth, 0.01f, false, true, parameters);
    constexpr std::uint64_t kMaxChannels = 64;
    if (btf.channels > kMaxChannels) return;

    // FNV-1a of the input, then a small linear congruential sequence of angles.
    std::uint64_t state = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 1099511628211ull;
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(state >> 40) / static_cast<float>(1ull << 24);
    };
    std::vector<utils::Direction3f> directions{{0.0f, 0.0f, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        const float theta = 1.5707964f * next(), phi = 6.2831855f * next();
        directions.push_back({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
    }
    float out[kMaxChannels];
    const float uv[2] = {4.0f * next() - 2.0f, 4.0f * next() - 2.0f};
    const int origins[2] = {0, 1};
    for (const auto& view : directions)
        for (const auto& light : directions)
            for (const int& origin : origins)
                for (const float coatIOR : {1.5f, 0.8f}) btf.evalFlakes(out, view, light, uv, &origin, coatIOR);
}

}  // namespace KORVELT::carpaint::fuzz
