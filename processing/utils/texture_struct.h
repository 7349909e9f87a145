// One baked texture for a shader: its sampler name, mip levels in one of three value types, the
// OpenGL sampling state and the physical size of the area it covers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "processing/utils/texture.h"

namespace KORVELT::utils {

struct TextureStruct {
    std::string name;
    // Level 0 first; a texture fills one of the three lists.
    std::vector<Texture<float>> floatLevels;
    std::vector<Texture<Imath::half>> halfLevels;
    std::vector<Texture<unsigned char>> byteLevels;
    // OpenGL enumerants as numbers: no GL header is needed to fill a texture.
    std::uint32_t minFilter = 9728;  // GL_NEAREST
    std::uint32_t magFilter = 9728;
    std::uint32_t wrapS = 33071;  // GL_CLAMP_TO_EDGE
    std::uint32_t wrapT = 33071;
    std::uint32_t wrapR = 33071;
    // 1 when the depth of the images counts the layers of an array texture.
    std::int32_t arrayTexture = 0;
    float widthMM = 0.0f;
    float heightMM = 0.0f;
};

}  // namespace KORVELT::utils

namespace KORVELT {

// A shader parameter: uniform values and the names and numbers the shader assembly needs.
using VariantType = std::variant<int, float, std::vector<int>, std::vector<float>>;
using ShaderParameterMap = std::map<std::string, VariantType>;

}  // namespace KORVELT
