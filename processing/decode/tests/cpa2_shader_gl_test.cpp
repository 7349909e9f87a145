// "cpa2_axf.fsh" for real on the surfaceless Mesa context: the DodAzuze2 texture decoder's
// assembled sources compiled and linked behind the test preamble, and DodAzuze2 materials with a
// clear coat drawn offscreen from their textures under one distant point light against the CPU
// decoder's eval times the irradiance.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <GL/glew.h>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/carpaint/tests/carpaint_test_support.h"
#include "processing/decode/cpa2_cpu.h"
#include "processing/decode/cpa2_textures.h"
#include "processing/decode/tests/cpa2_test_support.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/decode/tests/gl_preamble.h"
#include "processing/scene/tests/gl_test_context.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;

// Each case fills a paint record, writes it through PaintFile, loads it with Cpa2Textures and then
// looks at the assembled shader text, links it behind the preamble, or draws with it. paintRecord
// must be finished before PaintFile is built, because the file's constructor writes the record.
// The drawing case runs upload and draw on the decoder's textures and parameters, then evaluates
// Cpa2CPU from the same node at every compared pixel. These defines leave one point light as the
// sole source, so a pixel has just one term to match.
const char* const kLightDefines =
    "#define NUM_POINT_LIGHTS 1\n#define NUM_SPOT_LIGHTS 0\n#define NUM_SURFEL_LIGHTS 0\n"
    "#define NUM_QUAD_LIGHTS 0\n#define NUM_DIR_LIGHTS 0\n";

// One material in a file of its own.
struct PaintFile {
    // The node is a raw pointer into the open file, so it is valid only as long as this object
    // lives. The folder is declared before the file: it exists when the path is built here, and it
    // is destroyed after the file object that uses it.
    explicit PaintFile(cpa2::CarPaintData& record) {
        file = std::make_unique<axf::AxFFile>(ov::from_utf8((folder / "paint.axf").string()), false, false, false);
        auto* material = file->getMaterialsNode(true)->getOrCreateChild<axf::AxFMaterialNode>("m", true);
        node = cpa2::test::writeRecord(record, material);
    }
    ov::test::TempFolder folder;
    std::unique_ptr<axf::AxFFile> file;
    axf::AxFRepresentationNode* node = nullptr;
};

// fillRecord's lobes under a coat of index 1.5, with a constant colour table (so that the table
// filtering of CPU and GPU cannot differ) and, when asked, 4 x 4 patches of random values with
// as many thetaI as thetaF steps.
void paintRecord(cpa2::CarPaintData& record, int model, bool flakes) {
    // Three lobes and no flakes; the patches, when wanted, are added below with sizes of their
    // own.
    cpa2::test::fillRecord(record, model, 3, false);
    // i % 3 is the channel of an interleaved RGB texel, so every entry holds 0.6, 0.5, 0.4. Any
    // interpolation between equal entries gives the same colour.
    for (std::uint64_t i = 0; i < record.colorTable.getValueCount(); ++i)
        record.colorTable.data()[i] = 0.6f - 0.1f * static_cast<float>(i % 3);
    if (!flakes) return;
    // Four thetaI rows of four slices each, which makes 16 layers of 4 x 4 pixels in the flake
    // texture.
    record.flakes.initialize(4, 4, 1.0f, 4, 4, 4, 4, ColorSpec::sRgbE());
    // The fixed seed repeats the same patches on every run, and the lower limit of 0.05 keeps
    // every flake value positive, as the relative comparison in the drawing test needs.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(0.05f, 0.5f);
    for (std::uint64_t r = 0; r < 4; ++r)
        for (std::uint64_t c = 0; c < 4; ++c) {
            ov::Image<Imath::half> slice(ov::ImageDimensions(4, 4, 1, 3));
            for (std::uint64_t i = 0; i < slice.getValueCount(); ++i) slice.data()[i] = Imath::half(value(random));
            // The first index is the slice within a row, the second the thetaI row.
            record.flakes.patches.setSlice(c, r, slice);
        }
}

TEST(Cpa2ShaderText, StartsWithItsLineDirective) {
    cpa2::CarPaintData record;
    paintRecord(record, 0, false);
    PaintFile f(record);
    Cpa2Textures decoder;
    // Loading assembles the fragment source too, so the text can be read without any GL call, and
    // plain TEST is enough here.
    ASSERT_TRUE(decoder.loadFromNode(f.node, ColorSpec::sRgbE(), test::origin(test::kBottomLeft), ID_KORVELT_GLSL,
                                     nullptr));
    const std::string text = decoder.getFragmentShaderSource();
    // The leading newline proves that the directive starts a line, as the preprocessor demands. It
    // restarts the line count and names source string 2, so compile messages refer to the shader's
    // own text and not to the defines put before it.
    EXPECT_NE(text.find("\n#line 1 2\n// cpa2_axf.fsh"), std::string::npos);
}

class Cpa2ShaderGL : public quenvo::test_support::GLTest {};

// Two models, flakes on or off and normal map on or off give eight programs. Each is built from a
// new record, file and decoder, so no state passes from one combination to the next.
TEST_F(Cpa2ShaderGL, AssembledSourcesLinkForEverySwitchCombination) {
    for (const int model : {0, 1})
        for (const bool flakes : {false, true})
            for (const bool normalMap : {false, true}) {
                SCOPED_TRACE(testing::Message() << "model " << model << (flakes ? " flakes" : "")
                                                << (normalMap ? " normal map" : ""));
                cpa2::CarPaintData record;
                paintRecord(record, model, flakes);
                // The coat has to be replaced before PaintFile writes the record; a later change
                // would not reach the node.
                if (normalMap) test::setNormalMapCoat(record);
                PaintFile f(record);
                Cpa2Textures decoder;
                ASSERT_TRUE(decoder.loadFromNode(f.node, ColorSpec::sRgbE(), test::origin(test::kBottomLeft),
                                                 ID_KORVELT_GLSL, nullptr));
                const std::string source = decoder.getFragmentShaderSource();
                // Compares two truth values, so the define must be there without flakes and absent
                // with them; the next check does the same for the normal map.
                EXPECT_EQ(source.find("#define NO_FLAKES\n") != std::string::npos, !flakes);
                EXPECT_EQ(source.find("#define CLEARCOAT_AXF_NORMAL_ONLY\n") != std::string::npos, normalMap);
                // An empty string means the program linked. Comparing with "" puts the failure
                // text into the test output.
                EXPECT_EQ(test::linkFailure(test::shadingPreamble("") + source), "");
            }
    // The renderer's own switches on top.
    cpa2::CarPaintData record;
    paintRecord(record, 1, true);
    PaintFile f(record);
    Cpa2Textures decoder;
    ASSERT_TRUE(decoder.loadFromNode(f.node, ColorSpec::sRgbE(), test::origin(test::kBottomLeft), ID_KORVELT_GLSL,
                                     nullptr));
    // These go through the preamble and therefore stand before the decoder's source, whose
    // conditional parts can see them.
    const std::string host = "#define USE_CUBE_MAP\n#define GEOMETRIC_NORMAL_TEST\n#define NUM_SH_LEVELS 2\n"
                             "#define NUM_SH_COEFFS 9\n#define NUM_SH_THETAS 16\n";
    EXPECT_EQ(test::linkFailure(test::shadingPreamble(host) + decoder.getFragmentShaderSource()), "");
}

// Returns a texture name that the caller must delete, and leaves the texture bound to the active
// unit. Array textures take the image depth as their layer count; the others are uploaded as plain
// 2D images.
GLuint upload(const utils::TextureStruct& texture) {
    const GLenum target = texture.arrayTexture != 0 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    // An RGB half pixel takes 6 bytes and rows are tightly packed. With the default alignment of
    // 4, a row of 3 pixels would be read as 20 bytes instead of 18 and the following rows would
    // shift.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (std::size_t level = 0; level < texture.halfLevels.size(); ++level) {
        const auto& image = texture.halfLevels[level];
        const auto w = static_cast<GLsizei>(image.getWidth()), h = static_cast<GLsizei>(image.getHeight()),
                   d = static_cast<GLsizei>(image.getDepth());
        const auto l = static_cast<GLint>(level);
        if (target == GL_TEXTURE_2D)
            glTexImage2D(target, l, GL_RGB16F, w, h, 0, GL_RGB, GL_HALF_FLOAT, image.data());
        else
            glTexImage3D(target, l, GL_RGB16F, w, h, d, 0, GL_RGB, GL_HALF_FLOAT, image.data());
    }
    // GL expects a full chain down to 1 x 1 unless told otherwise. A 4 x 4 patch has only two
    // levels, so the last level is 1; without this a mipmap filter would find the texture
    // incomplete.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(texture.halfLevels.size()) - 1);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(texture.minFilter));
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(texture.magFilter));
    glTexParameteri(target, GL_TEXTURE_WRAP_S, static_cast<GLint>(texture.wrapS));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, static_cast<GLint>(texture.wrapT));
    return name;
}

constexpr int kSize = 48;
constexpr float kDistance = 1.0e4f;

// Theta is measured from the +z normal of the quad and phi from +x, both in degrees; the result
// has unit length.
std::array<float, 3> direction(float thetaDegrees, float phiDegrees) {
    const float t = thetaDegrees * std::numbers::pi_v<float> / 180.0f;
    const float p = phiDegrees * std::numbers::pi_v<float> / 180.0f;
    return {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
}

// The material over a kSize x kSize target seen along `view` under a point light far along
// `light` whose irradiance at the centre is 2: RGBA floats, bottom row first.
std::vector<float> draw(const Cpa2Textures& decoder, const std::array<float, 3>& view,
                        const std::array<float, 3>& lightPosition, float intensity) {
    test::MaterialProgram material(test::shadingPreamble(kLightDefines) + decoder.getFragmentShaderSource());
    const std::string failure = material.buildFailure();
    // A fatal assertion cannot be used in a function that returns a value. The empty vector tells
    // the caller, whose size check then ends the test.
    EXPECT_EQ(failure, "");
    if (!failure.empty()) return {};
    quenvo::GLSLShaderProgram& program = material.program;
    program.use();
    ShaderParameterMap parameters;
    decoder.getParameters(parameters);
    // A variant holds one alternative, so at most one of the branches below uploads. A uniform the
    // linker dropped has location -1, which glUniform calls ignore silently.
    for (const auto& [name, value] : parameters) {
        const GLint location = program.getUniformLocation(name.c_str());
        if (const int* i = std::get_if<int>(&value)) glUniform1i(location, *i);
        if (const float* x = std::get_if<float>(&value)) glUniform1f(location, *x);
        if (const auto* v = std::get_if<std::vector<int>>(&value))
            glUniform1iv(location, static_cast<GLsizei>(v->size()), v->data());
        if (const auto* v = std::get_if<std::vector<float>>(&value)) {
            // The scales are vec2 uniforms. Uploading them with glUniform1fv would raise
            // GL_INVALID_OPERATION, as that call is for float scalars and arrays.
            if (name.ends_with("_uv_scale"))
                glUniform2f(location, v->at(0), v->at(1));
            else
                glUniform1fv(location, static_cast<GLsizei>(v->size()), v->data());
        }
    }
    // With w at 0 this is a direction in homogeneous form; the CPU side likewise uses one view
    // vector for all pixels.
    glUniform4f(program.getUniformLocation("cameraPosition"), view[0], view[1], view[2], 0.0f);
    glUniform3f(program.getUniformLocation("pointLightPosition[0]"), lightPosition[0], lightPosition[1],
                lightPosition[2]);
    glUniform3f(program.getUniformLocation("pointLightIntensity[0]"), intensity, intensity, intensity);
    std::vector<GLuint> bound;
    // Texture i goes to unit i, and the sampler is found by the name the decoder gave that
    // texture.
    for (int i = 0; i < static_cast<int>(decoder.getTextureCount()); ++i) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
        bound.push_back(upload(decoder.getTexture(i)));
        glUniform1i(program.getUniformLocation(decoder.getTexture(i).name.c_str()), i);
    }
    const std::vector<float> pixels = test::drawFullQuad(kSize, kSize);
    for (const GLuint name : bound) glDeleteTextures(1, &name);
    glActiveTexture(GL_TEXTURE0);
    program.unuse();
    // Reports errors from the uniform and texture calls above as well, since GL keeps an error
    // flag until it is read.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return pixels;
}

// Whether x lies within `margin` of a whole number.
bool nearWhole(double x, double margin) { return std::fabs(x - std::round(x)) < margin; }

// Both decoders read the bottom-left origin of GL, the patches keep the writer's top-left one:
// the CPU's (u, v) is the texture coordinate. Light and view at equal and at unequal
// elevations: the coat's cosine ratio is the light's in both decoders.
TEST_F(Cpa2ShaderGL, DrawnMaterialMatchesEvalTimesIrradiance) {
    struct Row {
        const char* what;
        int model;
        bool flakes;
        float tolerance;  // relative
    };
    const Row rows[] = {
        {"Cook-Torrance without flakes", 0, false, 1e-3f},
        {"GGX without flakes", 1, false, 1e-3f},
        // Half-float slices mixed in single precision.
        {"Cook-Torrance with flakes", 0, true, std::ldexp(1.0f, -9)},
        {"GGX with flakes", 1, true, std::ldexp(1.0f, -9)},
    };
    struct Elevations {
        float light, view;  // degrees
    };
    // 2 * 1e4 * 1e4 = 2e8; divided by the squared distance of 1e8 this leaves 2 at the centre.
    const float intensity = 2.0f * kDistance * kDistance;
    for (const Elevations e : {Elevations{35.0f, 35.0f}, Elevations{15.0f, 60.0f}, Elevations{65.0f, 25.0f}}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", light at " + std::to_string(e.light) + ", view at " +
                         std::to_string(e.view) + " degrees");
            // The azimuths 200 and 20 are opposite. At 35 and 35 degrees the view is the mirror
            // direction of the light; at 15 and 60 the half vector tilts 22.5 degrees from the
            // normal.
            const std::array<float, 3> view = direction(e.view, 200.0f);
            const std::array<float, 3> towardLight = direction(e.light, 20.0f);
            const std::array<float, 3> lightPosition = {kDistance * towardLight[0], kDistance * towardLight[1],
                                                        kDistance * towardLight[2]};
            cpa2::CarPaintData record;
            paintRecord(record, row.model, row.flakes);
            PaintFile f(record);
            const axf::ImageOrigin origin = test::origin(test::kBottomLeft);
            Cpa2Textures decoder;
            ASSERT_TRUE(decoder.loadFromNode(f.node, ColorSpec::sRgbE(), origin, ID_KORVELT_GLSL, nullptr));
            Cpa2CPU cpu;
            ASSERT_TRUE(cpu.loadFromNode(f.node, ColorSpec::sRgbE(), origin, nullptr));
            const float* scale = cpu.getFlakeUvScale();
            // Texels no larger than half a pixel: the GPU samples level 0 as the CPU does.
            ASSERT_LE(scale[0] * 4.0f / kSize, 0.5f);
            // Patches are 4 pixels wide and high, so on a 48 pixel target the scale may be at most
            // 6.
            ASSERT_LE(scale[1] * 4.0f / kSize, 0.5f);
            const std::vector<float> pixels = draw(decoder, view, lightPosition, intensity);
            // Also stops here when draw returned nothing because the program failed to build.
            ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kSize * kSize * 4));
            int compared = 0;
            for (int j = 0; j < kSize; ++j)
                for (int i = 0; i < kSize; ++i) {
                    // Samples lie at pixel centres: pixel 0 has u = 0.5 / 48, about 0.0104.
                    const float uv[2] = {(static_cast<float>(i) + 0.5f) / kSize,
                                         (static_cast<float>(j) + 0.5f) / kSize};
                    // Flake lookups inside patch pixels only: away from texel edges of u, u + 0.5 and v.
                    if (row.flakes &&
                        (nearWhole(8.0 * scale[0] * uv[0], 0.05) || nearWhole(4.0 * scale[1] * uv[1], 0.05)))
                        continue;
                    // The quad spans -1 to 1 in x and y at z = 0, so u = 0.0104 lies at x =
                    // -0.979.
                    const float p[3] = {-1.0f + 2.0f * uv[0], -1.0f + 2.0f * uv[1], 0.0f};
                    // Direction and falloff are computed per pixel from the light's finite
                    // position, as for a true point light.
                    const float d[3] = {lightPosition[0] - p[0], lightPosition[1] - p[1], lightPosition[2] - p[2]};
                    const float r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], r = std::sqrt(r2);
                    const float light[3] = {d[0] / r, d[1] / r, d[2] / r};
                    float color[3];
                    cpu.eval(color, nullptr, light, view.data(), uv, nullptr);
                    const float irradiance = intensity / r2;
                    for (int c = 0; c < 3; ++c) {
                        const float want = color[c] * irradiance;
                        // The tolerance is relative, so an expected value of zero would shrink it
                        // to nothing, and two black images would agree.
                        ASSERT_GT(want, 0.0f);
                        // Rows run upward from the bottom with four floats per pixel: i = 2, j =
                        // 1, channel 1 is at (48 + 2) * 4 + 1 = 201. Alpha is not compared.
                        EXPECT_NEAR(pixels[(j * kSize + i) * 4 + c], want, row.tolerance * want)
                            << "pixel " << i << "," << j << " channel " << c;
                    }
                    ++compared;
                }
            // Guards against the edge test above skipping nearly everything: more than 576 of the
            // 2304 pixels must have been compared.
            EXPECT_GT(compared, kSize * kSize / 4);
        }
    }
}

}  // namespace
}  // namespace KORVELT::decode
