// The first-generation car-paint shader for real on the surfaceless Mesa context: the assembled
// source in its switch combinations compiled and linked behind the test preamble, and a paint
// without flakes drawn offscreen from its textures and uniforms under one point light against
// the CPU decoder's eval times the irradiance.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include <GL/glew.h>

#include "axf/resource/color_spec.h"
#include "processing/decode/carpaint_cpu.h"
#include "processing/decode/carpaint_textures.h"
#include "processing/decode/tests/carpaint_file.h"
#include "processing/decode/tests/gl_preamble.h"
#include "processing/scene/tests/gl_test_context.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;

// Clear coat 1.5, a constant colour table (halves exactly), diffuse 0.25, two lobes.
struct ConstantPaint : test::CarPaintRepresentationFile {
    ConstantPaint()
        : CarPaintRepresentationFile(1.5f, {2, 3, 4, 3}, constantTable(), 0.25f,
                                     {{0.5f, 0.2f, 0.04f}, {0.3f, 0.4f, 0.05f}}) {}
    static std::vector<float> constantTable() {
        std::vector<float> values(72);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = i % 3 == 0 ? 0.75f : i % 3 == 1 ? 0.5f : 0.25f;
        return values;
    }
};

std::string loadedShader(test::CarPaintRepresentationFile& f) {
    CarPaintTextures decoder;
    EXPECT_TRUE(decoder.loadFromNode(f.paint, ColorSpec::sRgbE(), test::topLeft(), ID_KORVELT_GLSL, nullptr));
    return decoder.getFragmentShaderSource();
}

std::string withDefine(std::string source, const std::string& line) { return line + source; }

class CarPaintShaderGL : public quenvo::test_support::GLTest {};

TEST_F(CarPaintShaderGL, AssembledSourcesCompileAndLink) {
    ConstantPaint plain;
    test::CarPaintRepresentationFile flaky(1.6f, {2, 3, 4, 3}, ConstantPaint::constantTable(), 0.25f,
                                          {{0.5f, 0.2f, 0.04f}, {0.3f, 0.4f, 0.05f}, {0.1f, 0.1f, 0.5f}});
    flaky.addFlakes(test::smallFlakes(2));
    const std::string noFlakes = loadedShader(plain), flakes = loadedShader(flaky);
    ASSERT_NE(noFlakes.find("#define NO_FLAKES\n"), std::string::npos);
    ASSERT_EQ(flakes.find("#define NO_FLAKES\n"), std::string::npos);
    std::string noLobes = noFlakes;
    noLobes.replace(0, noLobes.find('\n'), "#define NUM_LOBES 0");
    const std::string environment = "#define USE_CUBE_MAP\n#define NUM_SH_LEVELS 3\n#define NUM_SH_COEFFS 9\n"
                                    "#define NUM_SH_THETAS 16\n";
    struct Row {
        const char* what;
        std::string source;
    };
    // The preamble brings one light of each kind, quads included.
    const Row rows[] = {
        {"without flakes", noFlakes},
        {"with flakes", flakes},
        {"with flakes and area foreshortening", withDefine(flakes, "#define AREA_FORESHORTENING\n")},
        {"without lobes", noLobes},
        {"with flakes, cube map and spherical harmonics", withDefine(flakes, environment)},
        {"with flakes, foreshortening and environment",
         withDefine(flakes, environment + "#define AREA_FORESHORTENING\n")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(test::linkFailure(test::shadingPreamble("") + row.source), "");
    }
}

const char* const kOnePointLight =
    "#define NUM_POINT_LIGHTS 1\n#define NUM_SPOT_LIGHTS 0\n#define NUM_SURFEL_LIGHTS 0\n"
    "#define NUM_QUAD_LIGHTS 0\n#define NUM_DIR_LIGHTS 0\n";

void setUniforms(quenvo::GLSLShaderProgram& program, const ShaderParameterMap& parameters) {
    for (const auto& [name, value] : parameters) {
        const GLint location = program.getUniformLocation(name.c_str());
        if (const int* i = std::get_if<int>(&value)) glUniform1i(location, *i);
        if (const float* x = std::get_if<float>(&value)) glUniform1f(location, *x);
        if (const auto* v = std::get_if<std::vector<int>>(&value); v != nullptr && v->size() == 2)
            glUniform2iv(location, 1, v->data());
        if (const auto* v = std::get_if<std::vector<float>>(&value); v != nullptr && !v->empty())
            glUniform1fv(location, static_cast<GLsizei>(v->size()), v->data());
    }
}

// Target 1 drawn on 4 x 4 pixels of the quad z = 0 over [-1, 1]^2, seen from a distant camera,
// under a point light: each pixel is eval for its own light direction times I / r^2.
TEST_F(CarPaintShaderGL, DrawnPaintWithoutFlakesMatchesTheCpuDecoder) {
    ConstantPaint f;
    CarPaintTextures decoder;
    ASSERT_TRUE(decoder.loadFromNode(f.paint, ColorSpec::sRgbE(), test::topLeft(), ID_KORVELT_GLSL, nullptr));
    CarPaintCPU cpu;
    ASSERT_TRUE(cpu.loadFromNode(f.paint, ColorSpec::sRgbE(), test::topLeft(), nullptr));

    test::MaterialProgram material(test::shadingPreamble(kOnePointLight) + decoder.getFragmentShaderSource());
    ASSERT_EQ(material.buildFailure(), "");
    quenvo::GLSLShaderProgram& program = material.program;
    program.use();
    ShaderParameterMap parameters;
    decoder.getParameters(parameters);
    setUniforms(program, parameters);

    const float len = std::sqrt(0.3f * 0.3f + 0.2f * 0.2f + 1.0f);
    const std::array<float, 3> view = {0.3f / len, -0.2f / len, 1.0f / len};
    const std::array<float, 3> lightPosition = {-0.4f, 0.7f, 2.5f};
    const float intensity[3] = {3.0f, 2.0f, 4.0f};
    glUniform4f(program.getUniformLocation("cameraPosition"), view[0], view[1], view[2], 0.0f);
    glUniform3fv(program.getUniformLocation("pointLightPosition"), 1, lightPosition.data());
    glUniform3fv(program.getUniformLocation("pointLightIntensity"), 1, intensity);

    std::vector<GLuint> names;
    for (int i = 0; i < static_cast<int>(decoder.getTextureCount()); ++i) {
        // Only the colour table is sampled without flakes; the others get units of their own.
        glUniform1i(program.getUniformLocation(decoder.getTexture(i).name.c_str()), i);
        if (i != 0) continue;
        glActiveTexture(GL_TEXTURE0);
        GLenum kind = 0;
        names.push_back(test::upload(decoder.getTexture(i), kind));
        EXPECT_EQ(kind, static_cast<GLenum>(GL_TEXTURE_3D));
    }
    const int side = 4;
    const std::vector<float> pixels = test::drawFullQuad(side, side);
    for (GLuint name : names) glDeleteTextures(1, &name);
    program.unuse();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(side * side * 4));
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const float p[3] = {-1.0f + (2.0f * static_cast<float>(i) + 1.0f) / side,
                                -1.0f + (2.0f * static_cast<float>(j) + 1.0f) / side, 0.0f};
            std::array<float, 3> d = {lightPosition[0] - p[0], lightPosition[1] - p[1], lightPosition[2] - p[2]};
            const float r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            for (float& c : d) c /= std::sqrt(r2);
            const float uv[2] = {(p[0] + 1.0f) / 2.0f, (p[1] + 1.0f) / 2.0f};
            float rgb[3] = {0, 0, 0}, alpha = 0;
            cpu.eval(rgb, &alpha, d.data(), view.data(), uv, nullptr);
            // The table's values are halves exactly and filtering a constant changes nothing: what
            // is left are the GPU's single-precision exp, pow and sqrt.
            for (int c = 0; c < 3; ++c) {
                const float expected = rgb[c] * intensity[c] / r2;
                ASSERT_GT(expected, 0.0f);
                EXPECT_NEAR(pixels[static_cast<std::size_t>((j * side + i) * 4 + c)], expected, 1e-3f * expected)
                    << "pixel " << i << "," << j << " channel " << c;
            }
            EXPECT_EQ(pixels[static_cast<std::size_t>((j * side + i) * 4 + 3)], 1.0f);
        }
}

}  // namespace
}  // namespace KORVELT::decode
