// The textures of an SVBRDF record for the GLSL renderer (target system 1 of the record's
// rendering textures): "svbrdfTex" with every parameter packed, then "clearcoatTex",
// "cc_gaussianTex", "displacementTex", "sheenETex" and "gaussianTex", each only when the record
// needs it, numbered in that order.
#pragma once

#include <cstddef>

#include "processing/utils/enumerations.h"
#include "processing/utils/texture_struct.h"

namespace KORVELT::brdf {

class svbrdf;

std::size_t getNumGlslRenderingTextures(const svbrdf& record);
// Errors are logged and give false; unit 0 also writes the channel range of every packed
// parameter into parameters.
bool prepareGlslRenderingTexture(const svbrdf& record, std::size_t index, utils::TextureStruct& texture,
                                 const axf::ImageOrigin& origin, ShaderParameterMap& parameters);

}  // namespace KORVELT::brdf
