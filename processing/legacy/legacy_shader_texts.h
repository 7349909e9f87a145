// The GLSL fragment texts the legacy decoders hand a renderer: one preamble every decoder's
// shader starts with, the car-paint, DFMF, DPVF and SVBRDF blocks and the main block the last three share. The renderer adds the version line, the light and
// feature switches, a vertex stage and a `main` that calls `shade_btf`.
#pragma once

#include <string>
#include <string_view>

namespace KORVELT::legacy::btfdecode::shaders {

// Constants, direction and frame functions, Fresnel terms, YUV decoding, the colour-space
// mixing of material and light, and the interpolated vertex inputs.
std::string_view commonPreamble();

// The DFMF component textures and their `btf`, with or without a synth map.
std::string dfmfBlock(bool withSynthMap);

// The DPVF per-view textures, the view lookup and their `btf`.
std::string_view dpvfBlock();

// The SVBRDF texel unpacking, the legacy models' specular terms and the shadow terms, after
// the decoder's MODEL, SHADOWMODEL and GLOBAL_CHROMA definitions.
std::string_view svbrdfBlock();

// The car-paint block: its own `FragColor`, light, texture and BRDF uniforms and `shade_btf`
// (it needs NUM_LOBES; NO_FLAKES leaves the flakes out).
std::string carPaintBlock();

// `FragColor`, the light and camera uniforms and `shade_btf` over the decoder block's `btf`.
std::string mainBlock();

// The output, light, environment and camera declarations the main and car-paint blocks share.
std::string_view sceneDeclarations();

}  // namespace KORVELT::legacy::btfdecode::shaders
