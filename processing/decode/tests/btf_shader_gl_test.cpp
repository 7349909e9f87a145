// The DFMF and DPVF shader sources for real on the surfaceless Mesa context: compiled and linked
// behind the test preamble, and materials drawn offscreen, one pixel per texel, against the CPU
// decoder's eval under a directional light.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include <GL/glew.h>

#include "axf/resource/color_spec.h"
#include "processing/decode/btf_cpu.h"
#include "processing/decode/btf_textures.h"
#include "processing/decode/tests/btf_file_test.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/decode/tests/gl_preamble.h"
#include "processing/scene/tests/gl_test_context.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;
using test::BtfFile;

// One directional light, nothing else.
const char* const kLightDefines =
    "#define NUM_POINT_LIGHTS 0\n#define NUM_SPOT_LIGHTS 0\n#define NUM_SURFEL_LIGHTS 0\n"
    "#define NUM_QUAD_LIGHTS 0\n#define NUM_DIR_LIGHTS 1\n";
// Half floats hold 11 significant bits: sums of products of rounded non-negative factors stay
// within 2^-10 relative.
const float kTolerance = std::ldexp(1.0f, -10);
constexpr float kIrradiance = 2.0f;

template <class Decoder>
bool loadNode(Decoder& decoder, axf::AxFChunkedDataNode* node) {
    return decoder.loadFromNode(node, ColorSpec::xyzE(), test::origin(test::kTopLeft), ID_KORVELT_GLSL, nullptr);
}

// The unit direction projecting to the centre of cell (row, column) of the 14 x 14 grids.
std::array<float, 3> cellDirection(int row, int column) {
    const float u = (static_cast<float>(column) + 0.5f) / 14.0f, v = (static_cast<float>(row) + 0.5f) / 14.0f;
    const float x = 2.0f * u - 1.0f, y = 2.0f * v - 1.0f, r2 = x * x + y * y;
    return {2.0f * x / (1.0f + r2), 2.0f * y / (1.0f + r2), (1.0f - r2) / (1.0f + r2)};
}

class BtfShadersGL : public quenvo::test_support::GLTest {};

TEST_F(BtfShadersGL, AssembledSourcesCompileAndLink) {
    struct Row {
        const char* what;
        bool perView;
        bool synthesis;
        bool sqrtY;
        // The raw-angular path the decoder never assembles for desktop GLSL, by taking the switch out.
        bool withoutPMap;
    };
    const Row rows[] = {
        {"DFMF", false, false, false, false},
        {"DFMF with synthesis", false, true, false, false},
        {"DFMF SqrtY", false, false, true, false},
        {"DFMF with synthesis, SqrtY", false, true, true, false},
        {"DFMF raw angular textures", false, false, true, true},
        {"DFMF raw angular textures with synthesis", false, true, false, true},
        {"DPVF", true, false, false, false},
        {"DPVF SqrtY", true, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BtfFile f(row.perView, 4, 2, 6, 10, 8);
        if (row.sqrtY) f.btf->writeStringDataset("Variant", "SqrtY");
        if (row.synthesis) f.addSynthesisMap(std::vector<std::int32_t>(64, 0), 8, 8, 1, 1, 4, 2);
        std::string source;
        if (row.perView) {
            DpvfTextures decoder;
            ASSERT_TRUE(loadNode(decoder, f.btf));
            source = decoder.getFragmentShaderSource();
        } else {
            DfmfTextures decoder;
            ASSERT_TRUE(loadNode(decoder, f.btf));
            source = decoder.getFragmentShaderSource();
        }
        EXPECT_EQ(source.find("#define GAMMA_INV2\n") != std::string::npos, row.sqrtY);
        if (row.withoutPMap) source.replace(source.find("#define USE_PMAP\n"), 17, "");
        EXPECT_EQ(test::linkFailure(test::shadingPreamble("") + source), "");
    }
}

// The decoder's material over a width x height target, one pixel per texel, seen from `view`
// under a directional light from `light`: RGBA floats, bottom row first.
std::vector<float> draw(const TextureDecoder& decoder, const std::array<float, 3>& view,
                        const std::array<float, 3>& light) {
    test::MaterialProgram material(test::shadingPreamble(kLightDefines) + decoder.getFragmentShaderSource());
    const std::string failure = material.buildFailure();
    EXPECT_EQ(failure, "");
    if (!failure.empty()) return {};
    quenvo::GLSLShaderProgram& program = material.program;
    const auto width = static_cast<GLsizei>(decoder.getWidth()), height = static_cast<GLsizei>(decoder.getHeight());

    program.use();
    ShaderParameterMap parameters;
    decoder.getParameters(parameters);
    for (const auto& [name, value] : parameters) {
        const GLint location = program.getUniformLocation(name.c_str());
        if (const int* i = std::get_if<int>(&value)) glUniform1i(location, *i);
        if (const float* x = std::get_if<float>(&value)) glUniform1f(location, *x);
        if (const auto* m = std::get_if<std::vector<float>>(&value); m != nullptr && m->size() == 9)
            glUniformMatrix3fv(location, 1, GL_FALSE, m->data());
    }
    glUniform4f(program.getUniformLocation("cameraPosition"), view[0], view[1], view[2], 0.0f);
    glUniform3f(program.getUniformLocation("dirLightDirection"), light[0], light[1], light[2]);
    glUniform3f(program.getUniformLocation("dirLightIrradiance"), kIrradiance, kIrradiance, kIrradiance);
    std::vector<std::pair<GLenum, GLuint>> bound;
    for (int i = 0; i < static_cast<int>(decoder.getTextureCount()); ++i) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
        GLenum kind = 0;
        const GLuint name = test::upload(decoder.getTexture(i), kind);
        bound.emplace_back(kind, name);
        glUniform1i(program.getUniformLocation(decoder.getTexture(i).name.c_str()), i);
    }

    const std::vector<float> pixels = test::drawFullQuad(width, height);
    for (const auto& texture : bound) glDeleteTextures(1, &texture.second);
    glActiveTexture(GL_TEXTURE0);
    program.unuse();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return pixels;
}

// Pixel (i, j) against the reference colour of texel (i, j); pixels hold RGBA floats, bottom row
// (texel row 0 with matching origins) first.
template <class Reference>
void expectPixels(const std::vector<float>& pixels, std::size_t width, std::size_t height, float tolerance,
                  Reference reference) {
    ASSERT_EQ(pixels.size(), width * height * 4);
    for (std::size_t j = 0; j < height; ++j)
        for (std::size_t i = 0; i < width; ++i) {
            const float uv[2] = {static_cast<float>(i) / static_cast<float>(width),
                                 static_cast<float>(j) / static_cast<float>(height)};
            std::array<float, 3> want = reference(uv);
            EXPECT_GT(want[0], 0.0f);
            for (std::size_t c = 0; c < 3; ++c) {
                const float expected = want[c] * kIrradiance;
                EXPECT_NEAR(pixels[(j * width + i) * 4 + c], expected, tolerance * std::fabs(expected) + 1e-6f)
                    << "pixel " << i << "," << j << " channel " << c;
            }
            EXPECT_EQ(pixels[(j * width + i) * 4 + 3], 1.0f);
        }
}

// Non-negative factors, chroma of exactly 4 components for DPVF (its CPU decoder sums all of a
// chroma record) and a luminance count of whole tiles (16: two by two) for DFMF.
TEST_F(BtfShadersGL, DrawnMaterialsMatchTheCpuDecoders) {
    // Cells off rows and columns 3 and 10, whose centres lie on edges of the 512 grids.
    const std::pair<int, int> view = {6, 7};
    const std::pair<int, int> lights[] = {{5, 8}, {13, 7}};
    {
        SCOPED_TRACE("DFMF");
        BtfFile f(false, 4, 3, 12, 10, 16, 6, true);
        DfmfTextures decoder;
        ASSERT_TRUE(loadNode(decoder, f.btf));
        DfmfCPU cpu;
        ASSERT_TRUE(cpu.loadFromNode(f.btf, ColorSpec::xyzE(), test::origin(test::kTopLeft), nullptr));
        const auto v = cellDirection(view.first, view.second);
        for (const auto& [row, column] : lights) {
            SCOPED_TRACE(row);
            const auto l = cellDirection(row, column);
            // The light rows are blended with fract(y 14): 0.5 at a centre, nothing beyond the last.
            const auto next = cellDirection(row + 1, column);
            expectPixels(draw(decoder, v, l), 4, 3, kTolerance, [&](const float* uv) {
                std::array<float, 3> a{}, b{};
                cpu.eval(a.data(), nullptr, l.data(), v.data(), uv, nullptr);
                if (row == 13) return a;
                cpu.eval(b.data(), nullptr, next.data(), v.data(), uv, nullptr);
                return std::array<float, 3>{0.5f * (a[0] + b[0]), 0.5f * (a[1] + b[1]), 0.5f * (a[2] + b[2])};
            });
        }
    }
    {
        SCOPED_TRACE("DPVF");
        BtfFile f(true, 4, 3, 6, 10, 8, 4, true);
        DpvfTextures decoder;
        ASSERT_TRUE(loadNode(decoder, f.btf));
        DpvfCPU cpu;
        ASSERT_TRUE(cpu.loadFromNode(f.btf, ColorSpec::xyzE(), test::origin(test::kTopLeft), nullptr));
        const auto v = cellDirection(view.first, view.second);
        for (const auto& [row, column] : lights) {
            SCOPED_TRACE(row);
            const auto l = cellDirection(row, column);
            // The view weights are half floats too.
            expectPixels(draw(decoder, v, l), 4, 3, 1.5f * kTolerance, [&](const float* uv) {
                std::array<float, 3> a{};
                cpu.eval(a.data(), nullptr, l.data(), v.data(), uv, nullptr);
                return a;
            });
        }
    }
}

}  // namespace
}  // namespace KORVELT::decode
