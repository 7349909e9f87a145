// The legacy SVBRDF decoder's viewer resources: the texel map packed four floats per layer into
// half-float textures, the shadow texture of the explicit shadow models, the uniforms, and the
// fragment shader, from the embedded texts (desktop) or from the GLES shader files.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "processing/legacy/btf_textures.h"
#include "processing/legacy/legacy_brdf_models.h"
#include "processing/legacy/legacy_shader_texts.h"
#include "processing/legacy/svbrdf_decoder.h"
#include "processing/legacy/svbrdf_shadow_models.h"

namespace KORVELT::legacy::btfdecode {

namespace {

using HalfTexture = utils::Texture<Imath::half>;

// A shader file of the current directory, read whole; only a regular file counts.
std::string readShaderFile(const std::string& name) {
    // The error_code overload does not throw, so a missing file and one that cannot be opened both
    // end in the same std::runtime_error with the file name.
    std::error_code error;
    if (std::filesystem::is_regular_file(name, error)) {
        std::ifstream in(name, std::ios::binary);
        if (in) {
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in.bad()) return text;
        }
    }
    throw std::runtime_error("Error reading " + name + "!");
}

// Rounds up to whole groups of four: 11 floats need 3 layers, 13 need 4.
int layersOf(int floats) { return (floats + 3) / 4; }

}  // namespace

// Also fixes the id range that getTexture accepts, with the shadow texture as the last id. With 11
// shader floats and an explicit shadow model, RENDER_IOS has 3 + 1 = 4 textures and RENDER_GLSL
// has 2.
int svbrdf::getTextureCount(int renderMode) {
    if (maps.empty() || !maps[0] || maps[0]->isEmpty()) return 0;
    const int shadow = hasShadowTexture ? 1 : 0;
    if (renderMode == RENDER_GLSL) return 1 + shadow;
    if (renderMode == RENDER_IOS) return layersOf(shaderFloatCount) + shadow;
    return 0;
}

void svbrdf::getTexture(int id, int renderMode, utils::TextureStruct& texture, ShaderParameterMap& uniforms) {
    texture.byteLevels.clear();
    const int count = getTextureCount(renderMode);
    if (count == 0 || id < 0 || id >= count) {
        // An id out of range, or a decoder without a map, leaves the texture with no levels at
        // all.
        texture.halfLevels.clear();
        return;
    }
    const utils::Texture<float>& map = *maps[0];
    const std::uint64_t width = map.getWidth(), height = map.getHeight(), floats = map.getChannels();
    // The shadow texture must be dealt with before the packing code below, whose arithmetic on id
    // is valid only for ids that address shader floats.
    if (hasShadowTexture && id + 1 == count) {
        texture.name = "shadowTex";
        texture.halfLevels.resize(1);
        texture.minFilter = texture.magFilter = kGlLinear;
        texture.wrapS = texture.wrapT = kGlClampToEdge;
        texture.arrayTexture = 0;
        // This uniform is set here and not in setUniforms, so it appears only once the shadow
        // texture has been fetched.
        uniforms["textureSize"] = std::vector<float>{static_cast<float>(width), static_cast<float>(height)};
        // The pointer starts at the first texel's shadow values, and texelSize is the step to
        // those of the next texel. shadowModel exists here because configure creates it for both
        // types that set hasShadowTexture.
        shadowModel->fillShadowTexture(renderMode, texture.halfLevels[0], static_cast<int>(width),
                                       static_cast<int>(height), map.data() + brdfFloatCount, texelSize);
        return;
    }
    texture.minFilter = kGlLinearMipmapLinear;
    texture.magFilter = kGlLinear;
    texture.wrapS = texture.wrapT = kGlRepeat;
    const auto n = static_cast<std::uint64_t>(shaderFloatCount);
    if (renderMode == RENDER_GLSL) {
        texture.name = "svbrdfTex";
        texture.arrayTexture = 1;
        // One level with a layer for every four shader floats, taken from map level 0 alone.
        texture.halfLevels.assign(
            1, HalfTexture(width, height, static_cast<std::uint64_t>(layersOf(shaderFloatCount)), 4));
        HalfTexture& image = texture.halfLevels[0];
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x) {
                const float* texel = &map.at(x, y, 0, 0);
                // Float f lands in layer f / 4, component f % 4, so float 9 is component 1 of
                // layer 2. The shader has to unpack with the same rule.
                for (std::uint64_t f = 0; f < n && f < floats; ++f)
                    image.at(x, y, f / 4, f % 4) = Imath::half(texel[f]);
            }
        return;
    }
    // One texture per four shader floats, with every map level.
    const auto first = static_cast<std::uint64_t>(id) * 4;
    // The last texture may be narrower: with 11 shader floats, id 2 starts at float 8 and gets 3
    // channels. The id check above keeps first below n, so the unsigned subtraction cannot wrap.
    const std::uint64_t channels = std::min<std::uint64_t>(4, n - first);
    texture.name = "svbrdfTex" + std::to_string(id);
    texture.arrayTexture = 0;
    texture.halfLevels.clear();
    for (const auto& level : maps) {
        // Slots that were never filled are skipped, so halfLevels can be shorter than maps.
        if (!level || level->isEmpty()) continue;
        HalfTexture image(level->getWidth(), level->getHeight(), 1, channels);
        for (std::uint64_t y = 0; y < level->getHeight(); ++y)
            for (std::uint64_t x = 0; x < level->getWidth(); ++x) {
                const float* texel = &level->at(x, y, 0, 0);
                // Levels above 0 have no shadow values, so shader floats beyond a level's own
                // channels are uploaded as zeros.
                float values[4] = {0, 0, 0, 0};
                for (std::uint64_t c = 0; c < channels && first + c < level->getChannels(); ++c)
                    values[c] = texel[first + c];
                // This mode passes no exaggeration uniform: the normals carry it.
                if (id == 0 && normalExaggeration > 0.0f && channels >= 3) {
                    // The normal fills the first three floats, which is why only texture 0 is
                    // concerned. Its fourth value, the first colour float, passes through
                    // unchanged.
                    Vector3f normal{values[0], values[1], values[2]};
                    exaggerateNormal(normal, normalExaggeration);
                    std::copy(normal.begin(), normal.end(), values);
                }
                for (std::uint64_t c = 0; c < channels; ++c) image.at(x, y, 0, c) = Imath::half(values[c]);
            }
        texture.halfLevels.push_back(std::move(image));
    }
}

void svbrdf::setUniforms(ShaderParameterMap& uniforms, int renderMode) {
    // For RENDER_GLSL the uploaded normals are the stored ones, and the shader receives the
    // strength instead. Setting it for RENDER_IOS too would offer it a second time for normals
    // that getTexture has already tilted.
    if (renderMode != RENDER_IOS) uniforms["normalExaggeration"] = normalExaggeration;
    // Goes with GLOBAL_CHROMA 1 in the shader text: texels of one channel carry only scalars, so
    // the shader needs the shared colours from here.
    if (channels == 1) {
        uniforms["diffuseColor"] = std::vector<float>(diffuseColor.begin(), diffuseColor.end());
        uniforms["specularColor"] = std::vector<float>(specularColor.begin(), specularColor.end());
    }
}

std::string svbrdf::getFragmentShaderSource(int renderMode) {
    if (renderMode != RENDER_GLSL && renderMode != RENDER_IOS) return {};
    // These values are compiled into the text, so a shader fetched before another model is
    // configured no longer matches and must be fetched again.
    std::string definitions = "#define MODEL " + std::to_string(modelType) + "\n#define SHADOWMODEL " +
                              std::to_string(shadowType) + "\n#define GLOBAL_CHROMA " + (channels == 1 ? "1" : "0") +
                              "\n";
    if (renderMode == RENDER_GLSL) {
        definitions += "#define NUM_GAUSSIANS " + std::to_string(numGaussians) + "\n#define NUM_GAUSSIAN_ANGLES " +
                       std::to_string(numGaussianAngles) + "\n";
        // The definitions go in front of the SVBRDF block and the main block, because a macro has
        // to be defined before the code that tests it.
        std::string text(shaders::commonPreamble());
        text += definitions;
        text += shaders::svbrdfBlock();
        text += shaders::mainBlock();
        return text;
    }
    // GLES fragment shaders have no default float precision, so the precision statement must
    // precede the first float in the files.
    std::string text = "#define NUM_POINT_LIGHTS 1\n#define NUM_DIR_LIGHTS   0\nprecision highp float;\n" + definitions;
    // The files are joined in this order on every call and looked up in the current directory; if
    // one cannot be read, the call throws.
    for (const char* name : {"common_gles.fsh", "svbrdf_gles.fsh", "btf_main_gles.fsh"}) text += readShaderFile(name);
    return text;
}

}  // namespace KORVELT::legacy::btfdecode
