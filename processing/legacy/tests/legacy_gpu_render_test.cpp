// The legacy decoders' mode-1 programs drawn offscreen on the Mesa context with their own
// textures and uniforms: the SVBRDF shader against the decoder's CPU evaluation per pixel, and
// the DFMF and DPVF shaders against theirs, and the car-paint shader drawing a lit quad.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "processing/carpaint/tests/legacy_carpaint_fixtures.h"
#include "processing/legacy/cpa_decoder.h"
#include "processing/legacy/decoder_t.h"
#include "processing/legacy/svbrdf_decoder.h"
#include "processing/legacy/tests/factorized_payloads.h"
#include "processing/legacy/tests/legacy_gl_drawing.h"
#include "processing/scene/glsl_shader_program.h"
#include "processing/scene/render_target.h"
#include "processing/scene/tests/gl_test_context.h"

namespace KORVELT::legacy::btfdecode {
namespace {

using quenvo::RenderTarget;
using test::LegacyDraw;

class LegacyGpuRenderTest : public quenvo::test_support::GLTest {};

float roundToHalf(float v) { return static_cast<float>(Imath::half(v)); }

// A normal a half texture holds: components rounded to halves, chosen near `target` so that
// its length is 1 to within float rounding (the shader and the CPU then see one unit vector).
Vector3f halfNormal(Vector3f target) {
    const float len = std::sqrt(target[0] * target[0] + target[1] * target[1] + target[2] * target[2]);
    for (float& c : target) c /= len;
    Vector3f best{};
    float bestError = INFINITY;
    const float step = 1.0f / 2048.0f;
    for (int i = -12; i <= 12; ++i)
        for (int j = -12; j <= 12; ++j) {
            const float x = roundToHalf(target[0] + static_cast<float>(i) * step);
            const float y = roundToHalf(target[1] + static_cast<float>(j) * step);
            const float z = roundToHalf(std::sqrt(std::max(0.0f, 1.0f - x * x - y * y)));
            const float error = std::abs(x * x + y * y + z * z - 1.0f);
            if (error < bestError) {
                bestError = error;
                best = {x, y, z};
            }
        }
    return best;
}

// The lobe parameters of one texel per model, halves.
std::vector<float> lobeParameters(int model, int texel) {
    const float t = static_cast<float>(texel % 4);
    if (model == 0 || model == 1) return {8.0f + 4.0f * t};
    if (model >= 6 && model <= 9) return {0.25f + 0.0625f * t};
    if (model >= 10 && model <= 13) return {0.25f + 0.0625f * t, 0.015625f * (t - 1.5f), 0.375f - 0.03125f * t};
    if (model == 16) return {2.5f + 0.5f * t, 4.0f - 0.25f * t};
    return {2.0f + 0.5f * t};
}

constexpr int kSize = 4;

// One texel per pixel: every shader float rounded to a half, so both sides read the same map.
void fillSvbrdf(svbrdf& decoder, int model, int shadow, int channels) {
    decoder.header.width = kSize;
    decoder.header.height = kSize;
    decoder.configure(model, shadow, channels, 1);
    auto map = decoder.createMapLevel(0);
    const Vector3f tilts[4] = {{0.0f, 0.0f, 1.0f}, {0.25f, -0.125f, 1.0f}, {-0.3f, 0.2f, 1.0f}, {0.1f, 0.35f, 1.0f}};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int texel = y * kSize + x;
            float* values = &map->at(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), 0, 0);
            // Type 16's exponent is taken in the frame the directions come in on the CPU and in
            // the texel's frame in the shader: they agree for the zenith normal.
            const Vector3f n = halfNormal(model == 16 ? Vector3f{0, 0, 1} : tilts[texel % 4]);
            int k = 0;
            for (float c : n) values[k++] = c;
            for (int c = 0; c < channels; ++c) values[k++] = 0.125f * static_cast<float>(1 + (texel + c) % 5);
            for (int c = 0; c < channels; ++c) values[k++] = 0.25f * static_cast<float>(1 + (texel + 2 * c) % 3);
            for (float p : lobeParameters(model, texel)) values[k++] = p;
            for (; k < decoder.texelSize; ++k)
                values[k] = roundToHalf(0.03125f * static_cast<float>((texel * 7 + k) % 29));
        }
    decoder.normalExaggeration = shadow != 0 ? 0.2f : 0.0f;
}

const Vector3f kView = {0.3f, 0.2f, 1.0f};
const Vector3f kLight = {-0.4f, 0.1f, 1.0f};

Vector3f unit(Vector3f v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / len, v[1] / len, v[2] / len};
}

// Draws the decoder's mode-1 program over the target, one light from kLight and the camera
// direction kView, identity colour matrices; pixels bottom up.
std::vector<float> drawDecoder(DecodeWrapper& decoder, RenderTarget& target, const std::string& switches) {
    LegacyDraw draw;
    draw.fragment = decoder.getFragmentShaderSource(RENDER_GLSL);
    draw.switches = switches;
    for (int i = 0; i < decoder.getTextureCount(RENDER_GLSL); ++i) {
        draw.textures.emplace_back();
        decoder.getTexture(i, RENDER_GLSL, draw.textures.back(), draw.uniforms);
    }
    decoder.setUniforms(draw.uniforms, RENDER_GLSL);
    const Vector3f l = unit(kLight), v = unit(kView);
    draw.uniforms["v_dirlight_dirs"] = std::vector<float>(l.begin(), l.end());
    draw.uniforms["v_dirlight_irradiances"] = std::vector<float>{1.0f, 1.0f, 1.0f};
    draw.uniforms["v4_center_of_proj"] = std::vector<float>{v[0], v[1], v[2], 0.0f};
    // Below the surface: the point light never contributes.
    draw.uniforms["v_ptlight_pos"] = std::vector<float>{0.0f, 0.0f, -10.0f};
    return draw.run(target);
}

TEST_F(LegacyGpuRenderTest, SvbrdfShaderEqualsTheCpuEvaluation) {
    RenderTarget target;
    target.create(kSize, kSize, GL_RGBA32F, false, false, 0);
    struct Row {
        int model, shadow, channels;
    };
    std::vector<Row> rows;
    for (int model = 0; model <= 16; ++model) rows.push_back({model, 0, 3});
    for (int model = 0; model <= 16; ++model) rows.push_back({model, 3, 3});
    // One channel: without shadow only (the CPU adds a shadow to the first channel alone).
    rows.push_back({6, 0, 1});
    rows.push_back({12, 0, 1});
    for (const Row& row : rows) {
        svbrdf decoder;
        fillSvbrdf(decoder, row.model, row.shadow, row.channels);
        const std::vector<float> pixels = drawDecoder(decoder, target, "");
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kSize * kSize * 4));
        int checked = 0;
        for (int j = 0; j < kSize; ++j)
            for (int i = 0; i < kSize; ++i) {
                Vector3f rgb{};
                // The CPU rounds to the nearest texel and runs rows against v.
                decoder.evaluate(rgb, nullptr, unit(kView), unit(kLight),
                                 {static_cast<float>(i) / kSize, -static_cast<float>(j) / kSize}, false);
                for (int c = 0; c < 3; ++c) {
                    const float gpu = pixels[static_cast<std::size_t>((j * kSize + i) * 4 + c)];
                    // Half-precision textures: relative 2^-10, plus the float target's rounding.
                    EXPECT_NEAR(gpu, rgb[c], std::ldexp(std::abs(rgb[c]), -10) + 1e-6f)
                        << "model " << row.model << " shadow " << row.shadow << " channels " << row.channels
                        << " pixel " << i << "," << j << " channel " << c;
                    checked += rgb[c] != 0.0f ? 1 : 0;
                }
            }
        EXPECT_GT(checked, 0) << "model " << row.model << " draws nothing";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// With the uniforms and textures of the decoder bound, under each switch and without flakes.
TEST_F(LegacyGpuRenderTest, CarPaintShaderDrawsALitQuad) {
    RenderTarget target;
    target.create(kSize, kSize, GL_RGBA32F, false, false, 0);
    struct Row {
        const char* switches;
        bool flakes;
    };
    for (const Row& row : {Row{"", true}, Row{"#define SPECTRAL_CALC\n", true}, Row{"#define USE_HUE_SHIFT\n", true},
                           Row{"#define AREA_FORESHORTENING\n", true}, Row{"", false}}) {
        cpa payload;
        std::istringstream in(carpaint::test::carPaintFile(carpaint::test::fixtureChunks()));
        payload.read(in, L"unused.cpa", 0, nullptr, false);
        if (!row.flakes) payload.data.btf.clear();
        LegacyDraw draw;
        draw.fragment = payload.getFragmentShaderSource(RENDER_GLSL);
        EXPECT_EQ(draw.fragment.rfind("#define NO_FLAKES\n", 0) == 0, !row.flakes);
        draw.switches = row.switches;
        for (int i = 0; i < payload.getTextureCount(RENDER_GLSL); ++i) {
            draw.textures.emplace_back();
            payload.getTexture(i, RENDER_GLSL, draw.textures.back(), draw.uniforms);
        }
        payload.setUniforms(draw.uniforms, RENDER_GLSL);
        draw.uniforms["v_dirlight_dirs"] = std::vector<float>{0.2f, 0.1f, 1.0f};
        draw.uniforms["v_dirlight_irradiances"] = std::vector<float>{1.0f, 1.0f, 1.0f};
        draw.uniforms["f_dirlight_sizes"] = std::vector<float>{0.05f};
        draw.uniforms["v4_center_of_proj"] = std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f};
        draw.uniforms["v_ptlight_pos"] = std::vector<float>{0.0f, 0.0f, -10.0f};
        draw.uniforms["f_hue_shift"] = 0.0f;
        draw.uniforms["f_contrast_scale"] = 1.0f;
        draw.uniforms["f_contrast_exp"] = 1.0f;
        // The spectral products pick one light component each.
        draw.uniforms["Mspec_X"] = std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0, 0};
        draw.uniforms["Mspec_Y"] = std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0};
        draw.uniforms["Mspec_Z"] = std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 1};
        const std::vector<float> pixels = draw.run(target);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kSize * kSize * 4)) << row.switches;
        float brightest = 0.0f;
        for (std::size_t p = 0; p < pixels.size(); p += 4) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_TRUE(std::isfinite(pixels[p + static_cast<std::size_t>(c)])) << row.switches;
                brightest = std::max(brightest, pixels[p + static_cast<std::size_t>(c)]);
            }
            EXPECT_EQ(pixels[p + 3], 1.0f);
        }
        EXPECT_GT(brightest, 0.0f) << row.switches << " flakes " << row.flakes;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << row.switches;
    }
}

// One view and one light (every direction reads sample 0), N = 16 (DPVF 12) and chroma 4: the factorised
// shaders reconstruct the CPU's colours from their textures.
TEST_F(LegacyGpuRenderTest, FactorisedShadersEqualTheCpuEvaluation) {
    RenderTarget target;
    target.create(kSize, kSize, GL_RGBA32F, false, false, 0);
    test::Shape shape;
    shape.width = kSize;
    shape.height = kSize;
    shape.components = {16, 4, 4};
    DecoderT<dfmf> dfmfDecoder;
    dfmfDecoder.payload = test::makeDfmf(shape);
    // DPVF keeps at most 12 luminance components (its render-quality caps).
    shape.components = {12, 4, 4};
    DecoderT<pvf> dpvfDecoder;
    dpvfDecoder.payload = test::makeDpvf(shape);
    struct Row {
        const char* name;
        DecodeWrapper* decoder;
        std::uint32_t* colourModel;
    };
    const Row rows[] = {{"dfmf", &dfmfDecoder, &dfmfDecoder.payload.colourModel},
                        {"dpvf", &dpvfDecoder, &dpvfDecoder.payload.colourModel}};
    for (const Row& row : rows)
        for (const std::uint32_t model : {1u, 2u, 3u}) {
            *row.colourModel = model;
            const std::vector<float> pixels = drawDecoder(*row.decoder, target, "");
            ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kSize * kSize * 4)) << row.name;
            int lit = 0;
            for (int j = 0; j < kSize; ++j)
                for (int i = 0; i < kSize; ++i) {
                    Vector3f rgb{};
                    row.decoder->evaluate(rgb, nullptr, unit(kView), unit(kLight),
                                          {static_cast<float>(i) / kSize, -static_cast<float>(j) / kSize}, false);
                    for (int c = 0; c < 3; ++c) {
                        const float gpu = pixels[static_cast<std::size_t>((j * kSize + i) * 4 + c)];
                        EXPECT_NEAR(gpu, rgb[c], std::ldexp(std::abs(rgb[c]), -10) + 1e-6f)
                            << row.name << " colour model " << model << " pixel " << i << "," << j << " channel " << c;
                        lit += rgb[c] > 0.0f ? 1 : 0;
                    }
                }
            EXPECT_GT(lit, 0) << row.name << " " << model;
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
}

std::string cpaShaderError(const cpa& payload, int mode) {
    try {
        (void)payload.getFragmentShaderSource(mode);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(LegacyCarPaintText, ModesWithoutTextFailOrAreEmpty) {
    cpa payload;
    std::istringstream in(carpaint::test::carPaintFile(carpaint::test::fixtureChunks()));
    payload.read(in, L"unused.cpa", 0, nullptr, false);
    EXPECT_EQ(cpaShaderError(payload, 0), "RENDER_CGFX not supported");
    EXPECT_EQ(cpaShaderError(payload, 2), "RENDER_WEBGL not supported");
    for (const int mode : {3, 4, 5}) EXPECT_EQ(payload.getFragmentShaderSource(mode), "") << mode;
}

}  // namespace
}  // namespace KORVELT::legacy::btfdecode
