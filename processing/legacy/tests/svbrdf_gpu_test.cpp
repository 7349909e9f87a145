// The legacy SVBRDF decoder's viewer resources without GL: texture counts, packing and names per
// render mode, the shadow texture, the uniforms, and the shader text with its shader files.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "processing/legacy/legacy_shader_texts.h"
#include "processing/legacy/svbrdf_decoder.h"

namespace KORVELT::legacy::btfdecode {
namespace {

// A 3 x 2 map whose float f of texel (x, y) is a value a half holds exactly.
void makeMap(svbrdf& decoder, int model, int shadow, int channels) {
    decoder.header.width = 3;
    decoder.header.height = 2;
    decoder.configure(model, shadow, channels, 1);
    auto map = decoder.createMapLevel(0);
    for (std::uint64_t y = 0; y < 2; ++y)
        for (std::uint64_t x = 0; x < 3; ++x)
            for (std::uint64_t f = 0; f < map->getChannels(); ++f)
                map->at(x, y, 0, f) = static_cast<float>((x + 3 * y) * 64 + f) / 16.0f;
}

float texelValue(std::uint64_t x, std::uint64_t y, std::uint64_t f) {
    return static_cast<float>((x + 3 * y) * 64 + f) / 16.0f;
}

TEST(LegacySvbrdfGpu, TexturesPerModeAndShadowModel) {
    struct Row {
        const char* name;
        int model, shadow, channels;
        int glslCount, iosCount;
        std::vector<std::uint64_t> iosChannels;
    };
    const Row rows[] = {
        {"Ward92, N = 10", 6, 0, 3, 1, 3, {4, 4, 2}},
        {"explicit diffuse shadow", 6, 3, 3, 2, 4, {4, 4, 2}},
        {"PTM in the texels", 6, 1, 3, 1, 4, {4, 4, 4, 4}},
        {"one channel, anisotropic", 10, 0, 1, 1, 2, {4, 4}},
    };
    for (const Row& row : rows) {
        svbrdf decoder;
        EXPECT_EQ(decoder.getTextureCount(RENDER_GLSL), 0) << "no map";
        makeMap(decoder, row.model, row.shadow, row.channels);
        EXPECT_EQ(decoder.getTextureCount(RENDER_GLSL), row.glslCount) << row.name;
        EXPECT_EQ(decoder.getTextureCount(RENDER_IOS), row.iosCount) << row.name;
        for (const int mode : {0, 2, 4, 5}) EXPECT_EQ(decoder.getTextureCount(mode), 0) << row.name << mode;

        utils::TextureStruct texture;
        ShaderParameterMap uniforms;
        decoder.getTexture(0, RENDER_GLSL, texture, uniforms);
        ASSERT_EQ(texture.halfLevels.size(), 1u);
        const auto& image = texture.halfLevels[0];
        const auto n = static_cast<std::uint64_t>(decoder.shaderFloatCount);
        EXPECT_EQ(texture.name, "svbrdfTex");
        EXPECT_EQ(texture.arrayTexture, 1);
        EXPECT_EQ(texture.minFilter, 9987u);
        EXPECT_EQ(texture.wrapS, 10497u);
        EXPECT_EQ(image.getDepth(), (n + 3) / 4) << row.name;
        EXPECT_EQ(static_cast<float>(image.at(2, 1, (n - 1) / 4, (n - 1) % 4)), texelValue(2, 1, n - 1)) << row.name;
        if (n % 4 != 0) {
            EXPECT_EQ(static_cast<float>(image.at(2, 1, n / 4, 3)), 0.0f) << "padding";
        }

        for (int i = 0; i < row.iosCount - (row.glslCount - 1); ++i) {
            decoder.getTexture(i, RENDER_IOS, texture, uniforms);
            EXPECT_EQ(texture.name, "svbrdfTex" + std::to_string(i));
            EXPECT_EQ(texture.arrayTexture, 0);
            ASSERT_EQ(texture.halfLevels.size(), 1u);
            EXPECT_EQ(texture.halfLevels[0].getChannels(), row.iosChannels[static_cast<std::size_t>(i)])
                << row.name << i;
            EXPECT_EQ(static_cast<float>(texture.halfLevels[0].at(1, 1, 0, 0)),
                      texelValue(1, 1, 4 * static_cast<std::uint64_t>(i)))
                << row.name;
        }
    }
}

TEST(LegacySvbrdfGpu, ExplicitShadowTextureIsTheLast) {
    svbrdf decoder;
    makeMap(decoder, 6, 3, 3);
    for (const int mode : {RENDER_GLSL, RENDER_IOS}) {
        utils::TextureStruct texture;
        ShaderParameterMap uniforms;
        decoder.getTexture(decoder.getTextureCount(mode) - 1, mode, texture, uniforms);
        EXPECT_EQ(texture.name, "shadowTex");
        ASSERT_EQ(texture.halfLevels.size(), 1u);
        EXPECT_EQ(texture.halfLevels[0].getWidth(), 15u);
        EXPECT_EQ(texture.halfLevels[0].getHeight(), 10u);
        EXPECT_EQ(texture.minFilter, 9729u);
        EXPECT_EQ(texture.wrapT, 33071u);
        EXPECT_EQ(uniforms.at("textureSize"), VariantType(std::vector<float>{3.0f, 2.0f}));
        // Texel (2, 1)'s cell (row 4, column 1) is its shadow value 4 * 5 + 1 after the B floats.
        EXPECT_EQ(static_cast<float>(texture.halfLevels[0].at(2 * 5 + 1, 1 * 5 + 4, 0, 0)),
                  texelValue(2, 1, static_cast<std::uint64_t>(decoder.brdfFloatCount) + 21));
    }
}

TEST(LegacySvbrdfGpu, UniformsAndExaggeratedNormals) {
    svbrdf decoder;
    makeMap(decoder, 6, 0, 1);
    decoder.normalExaggeration = 0.25f;
    ShaderParameterMap uniforms;
    decoder.setUniforms(uniforms, RENDER_GLSL);
    EXPECT_EQ(uniforms, (ShaderParameterMap{{"normalExaggeration", 0.25f},
                                            {"diffuseColor", std::vector<float>{0.5f, 0.5f, 0.5f}},
                                            {"specularColor", std::vector<float>{1.0f, 1.0f, 1.0f}}}));
    uniforms.clear();
    decoder.setUniforms(uniforms, RENDER_IOS);
    EXPECT_EQ(uniforms.count("normalExaggeration"), 0u);

    auto& map = *decoder.maps[0];
    map.at(1, 0, 0, 0) = 0.6f;
    map.at(1, 0, 0, 1) = 0.0f;
    map.at(1, 0, 0, 2) = 0.8f;
    Vector3f expected{0.6f, 0.0f, 0.8f};
    svbrdf::exaggerateNormal(expected, 0.25f);
    utils::TextureStruct texture;
    decoder.getTexture(0, RENDER_IOS, texture, uniforms);
    for (std::uint64_t c = 0; c < 3; ++c)
        EXPECT_EQ(static_cast<float>(texture.halfLevels.at(0).at(1, 0, 0, c)),
                  static_cast<float>(Imath::half(expected[c])));
    decoder.getTexture(0, RENDER_GLSL, texture, uniforms);
    EXPECT_EQ(static_cast<float>(texture.halfLevels.at(0).at(1, 0, 0, 0)), static_cast<float>(Imath::half(0.6f)))
        << "mode 1 exaggerates in the shader";
}

// Runs in a fresh temporary directory made current, restoring the previous one.
class ShaderFileDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path();
        directory = std::filesystem::temp_directory_path() / ("legacy-gles-" + std::to_string(::getpid()));
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        std::filesystem::current_path(directory);
    }
    void TearDown() override {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(directory);
    }
    static void write(const std::string& name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }

    std::filesystem::path previous, directory;
};

std::string shaderError(svbrdf& decoder, int mode) {
    try {
        (void)decoder.getFragmentShaderSource(mode);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(ShaderFileDirectory, ShaderTextPerMode) {
    svbrdf decoder;
    makeMap(decoder, 10, 2, 1);
    const std::string definitions = "#define MODEL 10\n#define SHADOWMODEL 2\n#define GLOBAL_CHROMA 1\n";
    EXPECT_EQ(decoder.getFragmentShaderSource(RENDER_GLSL),
              std::string(shaders::commonPreamble()) + definitions +
                  "#define NUM_GAUSSIANS 3\n#define NUM_GAUSSIAN_ANGLES 3\n" + std::string(shaders::svbrdfBlock()) +
                  std::string(shaders::mainBlock()));
    EXPECT_EQ(std::string(shaders::svbrdfBlock()).rfind("#line 1 1\n", 0), 0u);
    for (const int mode : {0, 2, 4, 5}) EXPECT_EQ(decoder.getFragmentShaderSource(mode), "") << mode;

    std::filesystem::create_directory("common_gles.fsh");
    EXPECT_EQ(shaderError(decoder, RENDER_IOS), "Error reading common_gles.fsh!") << "a directory is no file";
    std::filesystem::remove("common_gles.fsh");
    write("common_gles.fsh", "common\n");
    EXPECT_EQ(shaderError(decoder, RENDER_IOS), "Error reading svbrdf_gles.fsh!");
    write("svbrdf_gles.fsh", "svbrdf\n");
    EXPECT_EQ(shaderError(decoder, RENDER_IOS), "Error reading btf_main_gles.fsh!");
    write("btf_main_gles.fsh", "main");
    EXPECT_EQ(decoder.getFragmentShaderSource(RENDER_IOS),
              "#define NUM_POINT_LIGHTS 1\n#define NUM_DIR_LIGHTS   0\nprecision highp float;\n" + definitions +
                  "common\nsvbrdf\nmain");
}

}  // namespace
}  // namespace KORVELT::legacy::btfdecode
