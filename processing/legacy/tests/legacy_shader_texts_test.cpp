// The legacy shader texts: their composition per render mode without GL, then compiled and run on
// the test context.
#include "processing/legacy/legacy_shader_texts.h"

#include <array>
#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "processing/legacy/factorized_btf.h"
#include "processing/legacy/svbrdf_decoder.h"
#include "processing/legacy/tests/legacy_gl_drawing.h"
#include "processing/scene/gl_objects.h"
#include "processing/scene/glsl_shader_program.h"
#include "processing/scene/render_target.h"
#include "processing/scene/tests/gl_drawing.h"
#include "processing/scene/tests/gl_test_context.h"

namespace KORVELT::legacy::btfdecode {
namespace {

using quenvo::GLSLShader;
using quenvo::GLSLShaderProgram;
using quenvo::RenderTarget;

dfmf dfmfWithSynthMap(bool withSynthMap) {
    dfmf data;
    if (withSynthMap) data.header.synthMap = utils::Texture<unsigned char>(2, 2, 1, 1);
    return data;
}

// Runs `call` with std::cerr captured and returns what it wrote.
template <class Call>
std::string capturedErrors(Call call) {
    std::ostringstream captured;
    std::streambuf* previous = std::cerr.rdbuf(captured.rdbuf());
    try {
        call();
    } catch (...) {
        std::cerr.rdbuf(previous);
        throw;
    }
    std::cerr.rdbuf(previous);
    return captured.str();
}

TEST(LegacyShaderTexts, TextsLeaveVersionAndMainToTheRenderer) {
    const std::string plain = shaders::dfmfBlock(false);
    const std::string synth = shaders::dfmfBlock(true);
    const std::string main = shaders::mainBlock();
    const std::string carPaint = shaders::carPaintBlock();
    for (const std::string_view text : {shaders::commonPreamble(), std::string_view(plain), std::string_view(synth),
                                        std::string_view(main), shaders::dpvfBlock(), shaders::svbrdfBlock(),
                                        std::string_view(carPaint)}) {
        EXPECT_EQ(text.find("#version"), std::string_view::npos);
        EXPECT_EQ(text.find("main("), std::string_view::npos);
        EXPECT_EQ(text.find("#define NUM_DIR_LIGHTS"), std::string_view::npos) << "the renderer defines the switches";
    }
    EXPECT_NE(shaders::dfmfBlock(true).find("SynthMap"), std::string_view::npos);
    EXPECT_EQ(shaders::dfmfBlock(false).find("SynthMap"), std::string_view::npos);
}

TEST(LegacyShaderTexts, DfmfTextureCountPerSynthMapAndMode) {
    struct Row {
        bool synth;
        int mode;
        int count;
        const char* errors;
    };
    const Row rows[] = {
        {false, RENDER_GLSL, 6, ""},
        {false, RENDER_WEBGL, 6, ""},
        {false, RENDER_IOS, 6, ""},
        {true, RENDER_CGFX, 7, ""},
        {true, RENDER_GLSL, 7, ""},
        {true, RENDER_HOST_GLSL, 7, ""},
        {true, RENDER_WEBGL, 6, "warning: Synth map not supported.\n"},
        {true, RENDER_IOS, 6, "warning: Synth map not supported.\n"},
    };
    for (const Row& row : rows) {
        const dfmf data = dfmfWithSynthMap(row.synth);
        int count = -1;
        EXPECT_EQ(capturedErrors([&] { count = data.getTextureCount(row.mode); }), row.errors)
            << row.synth << " " << row.mode;
        EXPECT_EQ(count, row.count) << row.synth << " " << row.mode;
    }
}

TEST(LegacyShaderTexts, DfmfFragmentSourcePerMode) {
    for (const bool synth : {false, true}) {
        const dfmf data = dfmfWithSynthMap(synth);
        const std::string expected = std::string(shaders::commonPreamble()) + shaders::dfmfBlock(synth) +
                                     std::string(shaders::mainBlock());
        EXPECT_EQ(data.getFragmentShaderSource(RENDER_GLSL), expected);
        for (const int mode : {3, 4, 5, 9})
            EXPECT_EQ(data.getFragmentShaderSource(mode), "") << mode;
        const auto error = [&](int mode) {
            try {
                (void)data.getFragmentShaderSource(mode);
            } catch (const std::runtime_error& e) {
                return std::string(e.what());
            }
            return std::string("no error");
        };
        EXPECT_EQ(error(RENDER_CGFX), "RENDER_CGFX not supported");
        EXPECT_EQ(error(RENDER_WEBGL), "RENDER_WEBGL not supported");
    }
}

class LegacyShaderGLTest : public quenvo::test_support::GLTest {};

constexpr const char* kVersion = "#version 450 compatibility\n";

// Each case writes one value of the preamble's functions into a one-pixel float target.
TEST_F(LegacyShaderGLTest, PreambleFunctionValues) {
    struct Row {
        const char* name;
        const char* expression;  // vec4
        std::array<float, 4> expected;
    };
    const Row rows[] = {
        {"PMap of the zenith", "vec4(PMap(vec3(0.0, 0.0, 1.0)), 0.0, 0.0)", {0.5f, 0.5f, 0, 0}},
        {"PMap of the horizon", "vec4(PMap(vec3(1.0, 0.0, 0.0)), 0.0, 0.0)", {1.0f, 0.5f, 0, 0}},
        {"parabolic centre", "vec4(cartesian_from_parabolic(vec2(0.5)), 0.0)", {0, 0, 1, 0}},
        {"parabolic edge", "vec4(cartesian_from_parabolic(vec2(1.0, 0.5)), 0.0)", {1, 0, 0, 0}},
        {"parabolic round trip", "vec4(cartesian_from_parabolic(PMap(normalize(vec3(0.3, -0.2, 0.8)))), 0.0)",
         {0.3f / std::sqrt(0.77f), -0.2f / std::sqrt(0.77f), 0.8f / std::sqrt(0.77f), 0}},
        {"polar of x", "vec4(polar_from_cartesian(vec3(0.0, 1.0, 0.0)), 0.0, 0.0)", {1.5707964f, 1.5707964f, 0, 0}},
        {"polar clamps z", "vec4(polar_from_cartesian(vec3(0.0, 0.0, 1.5)), 0.0, 0.0)", {0, 0, 0, 0}},
        {"cartesian of polar", "vec4(cartesian_from_polar(vec2(M_PI_2, M_PI)), 0.0)", {-1, 0, 0, 0}},
        {"rotate x about z", "vec4(rotate(vec3(1.0, 0.0, 0.0), vec3(0.0, 0.0, 1.0), M_PI_2), 0.0)", {0, 1, 0, 0}},
        {"mode 0 is red", "vec4(YuvNonLinear2Rgb(vec3(0.5, 0.1, 0.1), 0), 0.0)", {1, 0, 0, 0}},
        {"mode 4 is red", "vec4(YuvNonLinear2Rgb(vec3(0.5, 0.1, 0.1), 4), 0.0)", {1, 0, 0, 0}},
        {"mode 1 clamps", "vec4(YuvNonLinear2Rgb(vec3(0.0, 1.0, 0.0), 1), 0.0)", {0, 0, 2.03211f, 0}},
        {"mode 2 squares", "vec4(YuvNonLinear2Rgb(vec3(0.0, 1.0, 0.0), 2), 0.0)",
         {0, 0.39465f * 0.39465f, 2.03211f * 2.03211f, 0}},
        {"mode 3 squares Y and scales UV", "vec4(YuvNonLinear2Rgb(vec3(0.5, 0.0, 1.0), 3), 0.0)",
         {0.25f + 1.13983f * 0.25f, 0.25f - 0.5806f * 0.25f, 0.25f, 0}},
        {"fresnel at normal incidence", "vec4(fresnel(1.0, 1.0, 1.0, 1.5), 0.0, 0.0, 0.0)", {0.04f, 0, 0, 0}},
        {"identity colour spaces multiply", "vec4(multMaterialLight(vec3(0.5, 2.0, 3.0), vec3(4.0, 0.25, 0.5)), 0.0)",
         {2.0f, 0.5f, 1.5f, 0}},
        {"parallel alignment frame",
         "vec4(0.0); vec3 n = normalize(vec3(0.2, 0.3, 0.9)); vec3 x; vec3 y; alignedLocalSys(n, n, x, y);"
         " outColor = vec4(dot(x, n), dot(y, n), dot(x, y), length(x) + length(y))",
         {0, 0, 0, 2}},
        {"frame round trip",
         "vec4(fromSystem(vec3(0, 1, 0), vec3(0, 0, 1), vec3(1, 0, 0),"
         " toSystem(vec3(0, 1, 0), vec3(0, 0, 1), vec3(1, 0, 0), vec3(0.1, 0.2, 0.3))), 0.0)",
         {0.1f, 0.2f, 0.3f, 0}},
    };
    RenderTarget target;
    target.create(1, 1, GL_RGBA32F, false, false, 0);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const Row& row : rows) {
        const std::string source = std::string(kVersion) + std::string(shaders::commonPreamble()) +
                                   "out vec4 outColor;\nvoid main() { outColor = " + row.expression + "; }\n";
        std::vector<float> pixels;
        ASSERT_NO_THROW(pixels = quenvo::test_support::drawTriangles(
                            target, source, quenvo::test_support::kFullScreen, [&](GLSLShaderProgram& program) {
                                glUniformMatrix3fv(program.getUniformLocation("m33_mat_to_rspace"), 1, GL_FALSE,
                                                   identity);
                                glUniformMatrix3fv(program.getUniformLocation("m33_light_to_rspace"), 1, GL_FALSE,
                                                   identity);
                            }))
            << row.name;
        ASSERT_EQ(pixels.size(), 4u);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(pixels[c], row.expected[c], 1e-5f * std::max(1.0f, std::abs(row.expected[c])))
                << row.name << " channel " << c;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << row.name;
    }
}

// One 1 x 1 x depth float texture per sampler, nearest texels, repeating along the layers.
GLuint layeredTexture(GLenum target, const std::vector<float>& rgbaLayers) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(target, id);
    const GLsizei depth = static_cast<GLsizei>(rgbaLayers.size() / 4);
    if (target == GL_TEXTURE_2D)
        glTexImage2D(target, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, rgbaLayers.data());
    else
        glTexImage3D(target, 0, GL_RGBA32F, 1, 1, depth, 0, GL_RGBA, GL_FLOAT, rgbaLayers.data());
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_REPEAT);
    return id;
}

// Two light rows of the angular luminance hold 1 and 3. A light between the rows mixes them; a
// light in the last row reads that row alone (the next row would wrap round to the first).
TEST_F(LegacyShaderGLTest, DfmfLightRowsInterpolateExceptAfterTheLast) {
    struct Row {
        const char* name;
        float parabolicY;
        float expected;
    };
    const Row rows[] = {{"between the rows", 0.25f, 2.0f}, {"last row", 0.75f, 3.0f}};
    const std::vector<std::pair<const char*, GLuint>> textures = {
        {"AngularComponentsY", layeredTexture(GL_TEXTURE_3D, {1, 0, 0, 0, 3, 0, 0, 0})},
        {"AngularComponentsU", layeredTexture(GL_TEXTURE_3D, {0, 0, 0, 0, 0, 0, 0, 0})},
        {"AngularComponentsV", layeredTexture(GL_TEXTURE_3D, {0, 0, 0, 0, 0, 0, 0, 0})},
        {"SpatialComponentsY", layeredTexture(GL_TEXTURE_2D_ARRAY, {1, 0, 0, 0})},
        {"SpatialComponentsU", layeredTexture(GL_TEXTURE_2D, {0, 0, 0, 0})},
        {"SpatialComponentsV", layeredTexture(GL_TEXTURE_2D, {0, 0, 0, 0})},
    };
    const GLenum targets[] = {GL_TEXTURE_3D, GL_TEXTURE_3D, GL_TEXTURE_3D, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_2D,
                              GL_TEXTURE_2D};
    RenderTarget target;
    target.create(1, 1, GL_RGBA32F, false, false, 0);
    for (const Row& row : rows) {
        const std::string source = std::string(kVersion) + std::string(shaders::commonPreamble()) +
                                   shaders::dfmfBlock(false) + "out vec4 outColor;\nvoid main() { outColor = vec4(btf(" +
                                   "vec2(0.5), cartesian_from_parabolic(vec2(0.5, " + std::to_string(row.parabolicY) +
                                   ")), vec2(0.5)), 1.0); }\n";
        std::vector<float> pixels;
        ASSERT_NO_THROW(pixels = quenvo::test_support::drawTriangles(
                            target, source, quenvo::test_support::kFullScreen, [&](GLSLShaderProgram& program) {
                                for (std::size_t unit = 0; unit < textures.size(); ++unit) {
                                    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
                                    glBindTexture(targets[unit], textures[unit].second);
                                    glUniform1i(program.getUniformLocation(textures[unit].first),
                                                static_cast<GLint>(unit));
                                }
                                glActiveTexture(GL_TEXTURE0);
                                glUniform1i(program.getUniformLocation("i_num_components"), 4);
                                glUniform1i(program.getUniformLocation("i_num_comp_tiles_x"), 1);
                                glUniform1i(program.getUniformLocation("i_num_comp_tiles_y"), 1);
                                glUniform1i(program.getUniformLocation("i_pmap_resolution"), 2);
                                glUniform1i(program.getUniformLocation("i_decorrelation"), 1);
                            }))
            << row.name;
        ASSERT_EQ(pixels.size(), 4u);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixels[c], row.expected, 1e-5f) << row.name << " channel " << c;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << row.name;
    }
    for (const auto& texture : textures) glDeleteTextures(1, &texture.second);
}

// Builds a mode-1 text with the renderer's lines around it: version, light counts, `switches`,
// a world-space vertex stage and a `main` calling `shade_btf`. An empty string when it links,
// else the failure.
std::string linkFailure(const std::string& text, const std::string& switches, GLSLShaderProgram& program) {
    static GLSLShader vertex(GL_VERTEX_SHADER);
    vertex.source = test::kLegacyVertexShader;
    GLSLShader fragment(GL_FRAGMENT_SHADER);
    fragment.source = test::legacyFragmentSource(text, switches);
    program.setVertexShader(&vertex);
    program.setFragmentShader(&fragment);
    program.attributeBindings = {"position"};
    std::string report;
    try {
        program.build(report);
    } catch (const std::exception& e) {
        return e.what() + report;
    }
    return {};
}

// Every mode-1 text of the factorised decoders compiles and links with every colour-space
// switch.
TEST_F(LegacyShaderGLTest, FactorisedTextsCompileAndLink) {
    struct Row {
        const char* name;
        std::string text;
        const char* sampler;  // a uniform the text must keep active
        bool synthMap;
    };
    pvf dpvf;
    const Row rows[] = {
        {"dfmf", dfmfWithSynthMap(false).getFragmentShaderSource(RENDER_GLSL), "AngularComponentsY", false},
        {"dfmf synth", dfmfWithSynthMap(true).getFragmentShaderSource(RENDER_GLSL), "AngularComponentsY", true},
        {"dpvf", dpvf.getFragmentShaderSource(RENDER_GLSL), "AngularIplLookupWeights", false},
    };
    for (const Row& row : rows)
        for (const char* switches : {"", "#define SPECTRAL_CALC\n", "#define USE_HUE_SHIFT\n"}) {
            GLSLShaderProgram program;
            EXPECT_EQ(linkFailure(row.text, switches, program), "") << row.name << " " << switches;
            EXPECT_NE(program.getUniformLocation(row.sampler), -1) << row.name << " " << switches;
            EXPECT_EQ(program.getUniformLocation("SynthMap") != -1, row.synthMap) << row.name;
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
}

std::string svbrdfText(int model, int shadow, int channels) {
    svbrdf decoder;
    decoder.header.width = 2;
    decoder.header.height = 2;
    decoder.configure(model, shadow, channels, 1);
    decoder.createMapLevel(0);
    return decoder.getFragmentShaderSource(RENDER_GLSL);
}

// Models 0-17 and 19 build with every shadow model; 18 and 20 stop at "unknown model".
TEST_F(LegacyShaderGLTest, SvbrdfTextsCompileAndLinkPerModel) {
    for (int model = 0; model <= 20; ++model)
        for (int shadow = 0; shadow <= 4; ++shadow) {
            const std::string text = svbrdfText(model, shadow, model % 2 == 0 ? 3 : 1);
            GLSLShaderProgram program;
            const std::string failure = linkFailure(text, "", program);
            if (model == 18 || model == 20) {
                EXPECT_NE(failure.find("unknown model"), std::string::npos) << model << " " << failure;
                continue;
            }
            EXPECT_EQ(failure, "") << "model " << model << " shadow " << shadow;
            EXPECT_EQ(program.getUniformLocation("shadowTex") != -1, shadow == 3) << model << " " << shadow;
        }
    for (const char* switches : {"#define SPECTRAL_CALC\n", "#define USE_HUE_SHIFT\n"}) {
        GLSLShaderProgram program;
        EXPECT_EQ(linkFailure(svbrdfText(12, 1, 3), switches, program), "") << switches;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace KORVELT::legacy::btfdecode
