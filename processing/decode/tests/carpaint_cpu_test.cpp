// The CPU decoder of the first-generation car paint on representations written through the
// car-paint nodes: loading through the factory, the horizon, the order of the directions, the
// BRDF scale, hue and colour matrix, and the clear coat's reflectance against Fresnel's formula;
// the hue rotation itself against Python's colorsys.
#include "processing/decode/carpaint_cpu.h"

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "axf/resource/color_spec.h"
#include "libs/base/tests/child_process.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/tests/carpaint_file.h"
#include "processing/utils/tests/recording_progress.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;

using utils::test::RecordingProgress;

// A car paint without flakes: clear coat of index `ior`, a 2 x 3 x 4 table of `channels`
// channels (value 0.01 i + 0.2), diffuse 0.25 in sRGB, two lobes.
std::vector<float> rampValues(std::size_t count) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = 0.01f * static_cast<float>(i) + 0.2f;
    return values;
}

struct CarPaintFile : test::CarPaintRepresentationFile {
    explicit CarPaintFile(float ior, std::uint64_t channels = 3)
        : CarPaintRepresentationFile(ior, {2, 3, 4, channels}, rampValues(2 * 3 * 4 * channels), 0.25f,
                                     {{0.5f, 0.2f, 0.04f}, {0.3f, 0.4f, 0.05f}}) {}
};

using test::topLeft;

std::unique_ptr<CarPaintCPU> loaded(CarPaintFile& f) {
    auto decoder = std::make_unique<CarPaintCPU>();
    EXPECT_TRUE(decoder->loadFromNode(f.paint, ColorSpec::sRgbE(), topLeft(), nullptr));
    return decoder;
}

std::array<float, 3> at(float degreesAbove, float azimuth) {
    const float e = degreesAbove * 3.14159265f / 180.0f;
    return {std::cos(e) * std::cos(azimuth), std::cos(e) * std::sin(azimuth), std::sin(e)};
}

// What Python prints for the script; empty, with a failure, when it does not run to its end.
std::string pythonOutput(const std::string& script) {
    ov::test::ChildProcess python("/usr/bin/python3", {"-c", script});
    if (!python.started()) {
        ADD_FAILURE() << "python3 did not start";
        return {};
    }
    const std::optional<int> status = python.waitForExit(std::chrono::seconds(60));
    if (status != 0) {
        ADD_FAILURE() << "python3 did not exit with 0 within a minute: " << python.output();
        return {};
    }
    return python.output();
}

TEST(CarPaintCPU, LoadsThroughTheFactoryForTrichromaticTargetsOnly) {
    CarPaintFile f(1.6f);
    RecordingProgress progress;
    std::unique_ptr<CPUDecoderInterface> made = createCPUDecoder(f.paint, ColorSpec::sRgbE(), topLeft(), &progress);
    ASSERT_NE(made, nullptr);
    auto* decoder = dynamic_cast<CarPaintCPU*>(made.get());
    ASSERT_NE(decoder, nullptr);
    EXPECT_TRUE(decoder->supportsRepresentation(f.paint));
    EXPECT_FALSE(decoder->supportsItems());
    EXPECT_TRUE(decoder->hasClearcoat());
    EXPECT_EQ(decoder->data.lobeCount, 2);
    EXPECT_GE(decoder->getWidth(), 1u);
    EXPECT_GE(decoder->getHeight(), 1u);
    ASSERT_GE(progress.fractions.size(), 2u);
    EXPECT_DOUBLE_EQ(progress.fractions[progress.fractions.size() - 2], 0.5);
    EXPECT_DOUBLE_EQ(progress.fractions.back(), 1.0);
    int table[5];
    decoder->getBrdfTableResolution(table[0], table[1], table[2], table[3], table[4]);
    EXPECT_EQ(std::vector<int>(table, table + 5), (std::vector<int>{16, 16, 128, 16, 1}));

    utils::test::LogCapture capture(L"decode");
    CarPaintCPU refused;
    const auto spectral = ColorSpec::createSpectral(std::vector<float>{400.0f, 500.0f, 600.0f, 700.0f}, "four");
    for (const DecoderColorSpecPtr& target : {DecoderColorSpecPtr(), DecoderColorSpecPtr(spectral)}) {
        EXPECT_FALSE(refused.loadFromNode(f.paint, target, topLeft(), nullptr));
        EXPECT_EQ(refused.data.lobeCount, 0) << "nothing read";
    }
    EXPECT_EQ(capture.count(L"Only trichromatic target color space supported in this decoder"), 2) << capture.dump();
}

// eval is the coated lobes for (view, light) times the table and the BRDF scale; the view's
// cosine divides, the light's multiplies, so swapping the two shows.
TEST(CarPaintCPU, EvalPinsTheDirectionsAndAppliesScaleHueAndMatrix) {
    CarPaintFile f(1.6f);
    const std::unique_ptr<CarPaintCPU> decoder = loaded(f);
    const auto view = at(70.0f, 0.3f), light = at(40.0f, 2.9f);
    float expected[3], swapped[3];
    carpaint::CarPaintBRDF::evalColor(expected, 1.0f, decoder->data, decoder->data.brdf, view, light);
    carpaint::CarPaintBRDF::evalColor(swapped, 1.0f, decoder->data, decoder->data.brdf, light, view);
    ASSERT_GT(std::fabs(expected[0] - swapped[0]), 1e-4f * expected[0]);

    const auto evaluate = [&](const CarPaintCPU& d, const std::array<float, 3>& l, const std::array<float, 3>& v) {
        std::array<float, 3> rgb{-1, -1, -1};
        float alpha = 0;
        const float uv[2] = {0.3f, 0.4f};
        d.eval(rgb.data(), &alpha, l.data(), v.data(), uv, nullptr);
        EXPECT_EQ(alpha, 1.0f);
        return rgb;
    };
    std::array<float, 3> rgb = evaluate(*decoder, light, view);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], expected[c], 1e-6f * expected[c]) << c;
    // Less than 0.1 degrees above the horizon, for either direction: black.
    for (const auto& [l, v] : {std::pair{at(0.05f, 1.0f), view}, std::pair{light, at(0.05f, 1.0f)}})
        EXPECT_EQ(evaluate(*decoder, l, v), (std::array<float, 3>{0, 0, 0}));
    EXPECT_NE(evaluate(*decoder, at(0.2f, 1.0f), view), (std::array<float, 3>{0, 0, 0}));

    decoder->brdfScale = 2.0f;
    rgb = evaluate(*decoder, light, view);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], 2.0f * expected[c], 2e-6f * expected[c]) << c;
    decoder->brdfScale = 1.0f;

    // The matrix maps (r, g, b) to r M[.][0] + g M[.][1] + b M[.][2]: here (b, 2 r, g).
    decoder->colorMatrix = {{{0, 0, 1}, {2, 0, 0}, {0, 1, 0}}};
    rgb = evaluate(*decoder, light, view);
    EXPECT_NEAR(rgb[0], expected[2], 1e-6f);
    EXPECT_NEAR(rgb[1], 2.0f * expected[0], 1e-6f);
    EXPECT_NEAR(rgb[2], expected[1], 1e-6f);
    decoder->colorMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

    // Hue: 0 and 360 change nothing, 120 turns the colour; a two-channel table is never turned.
    struct Case {
        float degrees;
        bool same;
    };
    for (const Case c : {Case{0.0f, true}, Case{360.0f, true}, Case{120.0f, false}}) {
        decoder->hueRotation = c.degrees;
        rgb = evaluate(*decoder, light, view);
        if (c.same) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], expected[k], 1e-5f) << c.degrees;
        } else {
            EXPECT_GT(std::fabs(rgb[0] - expected[0]), 1e-4f);
        }
    }
    CarPaintFile two(1.6f, 2);
    const std::unique_ptr<CarPaintCPU> pair = loaded(two);
    float plain[2];
    carpaint::CarPaintBRDF::evalColor(plain, 1.0f, pair->data, pair->data.brdf, view, light);
    pair->hueRotation = 120.0f;
    rgb = evaluate(*pair, light, view);
    EXPECT_NEAR(rgb[0], plain[0], 1e-6f);
    EXPECT_NEAR(rgb[1], plain[1], 1e-6f);
    EXPECT_EQ(rgb[2], 0.0f) << "a missing channel is 0";
}

// With flakes the BTF's value per channel is added: f + 5 f^2 with boost, then the flake scale.
TEST(CarPaintCPU, FlakesAreAddedBoostedAndScaled) {
    CarPaintFile f(1.6f);
    f.addFlakes(test::smallFlakes(2));
    const std::unique_ptr<CarPaintCPU> decoder = loaded(f);
    ASSERT_FALSE(decoder->data.btf.isEmpty());
    EXPECT_EQ(decoder->getWidth(), 8u);
    const auto view = at(60.0f, 0.3f), light = at(50.0f, 2.0f);
    const float uv[2] = {0.3f, 0.6f};
    float lobes[3], flakes[3];
    carpaint::CarPaintBRDF::evalColor(lobes, 1.0f, decoder->data, decoder->data.brdf, view, light);
    const int origin = 0;
    decoder->data.btf.evalFlakes(flakes, view, light, uv, &origin, decoder->data.binderIOR);
    ASSERT_GT(flakes[0], 0.0f);
    struct Case {
        bool boost;
        float scale;
    };
    for (const Case c : {Case{false, 1.0f}, Case{false, 2.0f}, Case{true, 1.0f}, Case{true, 0.5f}}) {
        decoder->flakeBoost = c.boost;
        decoder->flakeScale = c.scale;
        float rgb[3];
        decoder->eval(rgb, nullptr, light.data(), view.data(), uv, nullptr);
        for (int k = 0; k < 3; ++k) {
            const float boosted = c.boost ? flakes[k] + 5.0f * flakes[k] * flakes[k] : flakes[k];
            EXPECT_NEAR(rgb[k], lobes[k] + c.scale * boosted, 1e-5f) << c.boost << " " << c.scale << " " << k;
        }
    }
}

// Against the unpolarised Fresnel reflectance computed here in double.
TEST(CarPaintCPU, ClearCoatReflectanceFollowsFresnel) {
    const auto fresnel = [](double n, double c) {
        const double t = std::sqrt(1 - (1 - c * c) / (n * n));
        const double s = (c - n * t) / (c + n * t), p = (t - n * c) / (t + n * c);
        return (s * s + p * p) / 2;
    };
    struct Case {
        float ior, cosine;
        double expected;
    };
    const Case cases[] = {
        {1.5f, 1.0f, 0.04},  // normal view: ((n - 1) / (n + 1))^2
        {1.5f, 0.5f, fresnel(1.5, 0.5)},
        {1.6f, 0.1f, fresnel(1.6, 0.1)},
        {1.5f, 0.007f, 1.0},  // below 0.008
        {1.0f, 0.5f, 0.0},    // no clear coat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ior);
        CarPaintFile f(c.ior);
        const std::unique_ptr<CarPaintCPU> decoder = loaded(f);
        EXPECT_EQ(decoder->hasClearcoat(), c.ior != 1.0f);
        const float s = std::sqrt(1.0f - c.cosine * c.cosine);
        const float view[3] = {0.6f * s, 0.8f * s, c.cosine};
        float out[3] = {-1, -1, -1}, reflection[4] = {9, 9, 9, 9};
        decoder->evalClearcoatReflection(out, view, reflection, nullptr, nullptr);
        for (float v : out) EXPECT_NEAR(v, c.expected, 1e-6) << c.cosine;
        const std::array<float, 3> mirrored = c.ior == 1.0f ? std::array<float, 3>{0, 0, 0}
                                                            : std::array<float, 3>{-view[0], -view[1], view[2]};
        EXPECT_EQ((std::array<float, 3>{reflection[0], reflection[1], reflection[2]}), mirrored);
    }
}

// The shared reflectance against Fresnel's equations in angle form (sines and tangents of the
// incidence and refraction angles), computed by Python.
TEST(CarPaintCPU, ClearCoatReflectanceMatchesFresnelInAngleForm) {
    const std::vector<std::array<float, 2>> rows = {{1.5f, 1.0f}, {1.5f, 0.7f}, {1.45f, 0.3f}, {1.6f, 0.05f},
                                                    {2.0f, 0.5f}, {1.3f, 0.0101f}, {1.5f, 0.9999f}};
    std::ostringstream script;
    script << "import math\nfor n, c in [";
    for (const auto& row : rows) script << "(" << row[0] << "," << row[1] << "),";
    script << "]:\n    i = math.acos(c)\n    t = math.asin(math.sin(i) / n)\n"
              "    if i == 0.0:\n        r = ((n - 1) / (n + 1)) ** 2\n"
              "    else:\n        r = 0.5 * ((math.sin(i - t) / math.sin(i + t)) ** 2 + "
              "(math.tan(i - t) / math.tan(i + t)) ** 2)\n"
              "    print('%.9f' % r)\n";
    std::istringstream expected(pythonOutput(script.str()));
    for (const auto& row : rows) {
        double e = -1;
        expected >> e;
        EXPECT_NEAR(clearcoatReflectance(row[0], row[1]), e, 2e-6) << row[0] << " " << row[1];
    }
    EXPECT_NEAR(clearcoatReflectance(1.5f, 1.0f), 0.04f, 1e-7f);
    // Below a cosine of 0.008 the coat reflects everything; light leaving a denser medium at a
    // grazing angle is reflected totally.
    EXPECT_EQ(clearcoatReflectance(1.5f, 0.0079f), 1.0f);
    EXPECT_EQ(clearcoatReflectance(0.5f, 0.5f), 1.0f);
}

// The rotation against Python's colorsys (HSV through the standard library), and a NaN colour
// taking the black of no sector.
TEST(CarPaintHue, RotationMatchesColorsys) {
    const std::vector<std::array<float, 4>> rows = {
        {1, 0, 0, 120}, {0.2f, 0.5f, 0.9f, 45}, {0.7f, 0.3f, 0.1f, 200}, {0.4f, 0.4f, 0.4f, 70},
        {0.3f, 0.6f, 0.2f, 359}, {0.8f, 0.1f, 0.5f, -30}, {0.05f, 0.9f, 0.6f, 725}, {0, 0, 0, 90}};
    std::ostringstream script;
    script << "import colorsys\nfor r, g, b, d in [";
    for (const auto& row : rows) script << "(" << row[0] << "," << row[1] << "," << row[2] << "," << row[3] << "),";
    script << "]:\n    h, s, v = colorsys.rgb_to_hsv(r, g, b)\n"
              "    print('%.7f %.7f %.7f' % colorsys.hsv_to_rgb((h + d / 360.0) % 1.0, s, v))\n";
    std::istringstream expected(pythonOutput(script.str()));
    for (const auto& row : rows) {
        float rgb[3] = {row[0], row[1], row[2]};
        carpaint::rotateHue(rgb, row[3]);
        for (float v : rgb) {
            float e = -1;
            expected >> e;
            EXPECT_NEAR(v, e, 2e-5f) << row[0] << " " << row[1] << " " << row[2] << " by " << row[3];
        }
    }
    float nan[3] = {std::nanf(""), 0.5f, 0.2f};
    carpaint::rotateHue(nan, 30.0f);
    EXPECT_EQ((std::array<float, 3>{nan[0], nan[1], nan[2]}), (std::array<float, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace KORVELT::decode
