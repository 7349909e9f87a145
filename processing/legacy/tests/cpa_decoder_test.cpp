// The legacy car-paint decoder on small chunk files: reading with its progress ranges, the edit
// parameters, the CPU evaluation (horizon cut-off, flakes, hue rotation, encoded directions)
// and the uniform sets of the render modes.
#include "processing/legacy/cpa_decoder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "processing/carpaint/tests/legacy_carpaint_fixtures.h"
#include "processing/legacy/btf_interface.h"
#include "processing/legacy/cpa_decoder_t.h"
#include "processing/legacy/tests/btf_test_writer.h"
#include "processing/utils/brdf_sampler.h"
#include "processing/utils/progress.h"

namespace KORVELT::legacy::btfdecode {
namespace {

using namespace carpaint::test;

using test::RecordingProgress;

// The fixture file with `edit` as its parameters and `lobes` as its BRDF lobes.
std::string fixtureFile(const std::vector<std::pair<std::string, float>>& edit,
                        const std::string& lobes = "1.5,0.1,0.6,0.2,0.04", bool flakes = true) {
    // The fixture's chunks are taken one at a time, so the file keeps their order and each one is
    // passed on, replaced or dropped. The tag is copied out first because the chunk string itself
    // may be overwritten below.
    std::vector<std::string> chunks = fixtureChunks();
    std::vector<std::string> out;
    for (std::string& c : chunks) {
        const std::string tag = c.substr(0, 4);
        if (tag == "EDIT") c = chunk("EDIT", editBody(edit));
        if (tag == "BRDF") {
            const std::string body = c.substr(12);
            // The search starts at the first newline so that it skips the parenthesis of the
            // CARPAINT(n) header and finds the one that opens the lobe list.
            const std::size_t open = body.find('(', body.find('\n'));
            const std::size_t close = body.find(')', open);
            // The list holds two leading values and then three per lobe, so the number of commas
            // is 3n + 1. The default text has 4 commas, (4 - 1) / 3 = 1 lobe; the eight-value text
            // further down has 7, which gives 2. The header count has to agree with the list, so
            // it is derived here instead of being passed in.
            const auto count = (std::count(lobes.begin(), lobes.end(), ',') - 1) / 3;
            // Everything from the newline through the opening parenthesis and from the closing one
            // onward is kept; only the header count and the text between the parentheses change.
            // chunk() is called again since the new body may have another length.
            c = chunk("BRDF", "CARPAINT(" + std::to_string(count) + ")" + body.substr(body.find('\n'), open + 1 - body.find('\n')) +
                                  lobes + body.substr(close));
        }
        if (!flakes && (tag == "SYNT" || tag == "PTCH" || tag == "LIPL" || tag == "SMPL")) continue;
        out.push_back(c);
    }
    return carPaintFile(out);
}

// Reads from memory, so no file is needed and the path is only a placeholder. The odd or even
// value of brdfOnly decides whether the flakes are kept.
void readInto(cpa& decoder, const std::string& bytes, int brdfOnly = 0, utils::ProgressListener* listener = nullptr) {
    std::istringstream in(bytes);
    decoder.read(in, L"unused.cpa", brdfOnly, listener, false);
}

// Checks the type along with the value: at() throws for a missing name and std::get throws when
// the entry holds an int or a vector.
float uniformFloat(const ShaderParameterMap& map, const std::string& name) { return std::get<float>(map.at(name)); }

TEST(LegacyCpaDecoder, ReadsAndPreparesWithProgressRanges) {
    cpa decoder;
    RecordingProgress progress;
    readInto(decoder, fixtureFile({{"Rough_Scale", 2.0f}, {"Flake_Scale", 0.5f}}), 0, &progress);
    EXPECT_EQ(decoder.data.lobeCount, 1);
    EXPECT_FALSE(decoder.data.btf.isEmpty());
    EXPECT_FLOAT_EQ(decoder.data.btf.roughScale, 2.0f);
    // lightSpacing is the mean of the three angles between the lights of that cell. The pole is
    // acos(8/17), about 1.081, from each of the other two, and those are acos(64/289), about
    // 1.347, apart, so the mean is about 1.170 radians.
    EXPECT_FLOAT_EQ(decoder.flakeScale, 0.5f);
    // The grid cell above the surface names lights 0, 1, 2: the pole, (15, 0, 8)/17 and (0, 15, 8)/17.
    EXPECT_NEAR(decoder.lightSpacing, (2.0 * std::acos(8.0 / 17.0) + std::acos(64.0 / 289.0)) / 3.0, 1e-5);
    // This has to be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(progress.fractions.empty());
    EXPECT_DOUBLE_EQ(progress.fractions.back(), 1.0);
    for (const double f : progress.fractions) EXPECT_TRUE(f >= 0.0 && f <= 1.0);

    // Only the lowest bit of brdfOnly counts: 2 keeps the flakes, 3 drops them.
    cpa even;
    readInto(even, fixtureFile({}), 2);
    EXPECT_FALSE(even.data.btf.isEmpty());
    cpa odd;
    readInto(odd, fixtureFile({}), 3);
    EXPECT_TRUE(odd.data.btf.isEmpty());
    // Without flakes there are no lights to measure between, so the spacing stays 0.
    EXPECT_EQ(odd.lightSpacing, 0.0f);
}

TEST(LegacyCpaDecoder, EditParametersIgnoreCaseAndRefuseNonFloats) {
    cpa decoder;
    readInto(decoder, fixtureFile({{"flake_scale", 3.0f}, {"HUE_ROT", 40.0f}}));
    EXPECT_FLOAT_EQ(decoder.flakeScale, 3.0f);
    EXPECT_FLOAT_EQ(decoder.hueRotation, 40.0f);

    // Matching keys apply in map order, not file order: "flake_scale" sorts after "FLAKE_SCALE".
    cpa both;
    readInto(both, fixtureFile({{"flake_scale", 3.0f}, {"FLAKE_SCALE", 2.0f}}));
    EXPECT_FLOAT_EQ(both.flakeScale, 3.0f);

    // prepare() takes its values from parameterMap again, so changing the map after reading is
    // enough to reach the type check. The literal 2 selects the int alternative of the variant,
    // which is not converted to float.
    decoder.data.parameterMap["flake_scale"] = 2;  // an int, not a float
    EXPECT_THROW(decoder.prepare(nullptr), std::bad_variant_access);
}

TEST(LegacyCpaDecoder, LightOrViewAtTheHorizonIsBlack) {
    cpa decoder;
    readInto(decoder, fixtureFile({}));
    // Builds a unit vector in the xz plane whose z is the sine of the elevation: about 0.0009 for
    // 0.05 degrees and 0.0035 for 0.2 degrees. The cut-off must fall between these two.
    const auto at = [](float degreesAbove) {
        const float e = degreesAbove * static_cast<float>(M_PI) / 180.0f;
        return cpa::Vector3f{std::cos(e), 0.0f, std::sin(e)};
    };
    const cpa::Vector3f up{0.0f, 0.0f, 1.0f};
    struct Case {
        cpa::Vector3f view, light;
        bool black;
    };
    // Each elevation is tried once for the light and once for the view, so a cut-off applied to
    // just one of the directions fails.
    const Case cases[] = {{up, at(0.05f), true}, {at(0.05f), up, true}, {up, at(0.2f), false}, {at(0.2f), up, false}};
    for (const Case& c : cases) {
        // The colour starts at -1 so that black counts only if evaluate() really writes it. Alpha
        // is expected to be 1 in the black cases too.
        float rgb[3] = {-1, -1, -1};
        float alpha = 0.0f;
        decoder.evaluate(rgb, &alpha, c.view, c.light, {0.3f, 0.3f});
        EXPECT_EQ(alpha, 1.0f);
        const bool black = rgb[0] == 0.0f && rgb[1] == 0.0f && rgb[2] == 0.0f;
        EXPECT_EQ(black, c.black) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    }
}

TEST(LegacyCpaDecoder, FlakesAreAddedScaledAndBoosted) {
    cpa decoder;
    readInto(decoder, fixtureFile({}));
    const cpa::Vector3f view{0.0f, 0.0f, 1.0f};
    // The z component makes the vector unit length: 0.09 + 0.91 = 1.
    const cpa::Vector3f light{0.3f, 0.0f, std::sqrt(1.0f - 0.09f)};
    const cpa::Vector2f uv{0.3f, 0.6f};
    float brdfOnly[3];
    // The expected colour is put together from the two parts, the BRDF here and the flakes below,
    // each evaluated directly. That leaves the scaling, the boost and the sum in evaluate() as the
    // things under test.
    carpaint::CarPaintBRDF::evalColor(brdfOnly, 1.0f, decoder.data, decoder.data.brdf, view, light);
    float flakes[3];
    const int topLeft = 0;
    const float position[2] = {uv[0], uv[1]};
    decoder.data.btf.evalFlakes(flakes, view, light, position, &topLeft, decoder.data.binderIOR);
    // If the flakes were black at this position, each scale and boost would give the same colour
    // and the loop below would prove nothing.
    ASSERT_GT(flakes[0] + flakes[1] + flakes[2], 0.0f);

    struct Case {
        float scale;
        bool boost;
    };
    for (const Case c : {Case{1.0f, false}, Case{0.5f, false}, Case{2.0f, true}}) {
        decoder.flakeScale = c.scale;
        decoder.flakeBoost = c.boost;
        float rgb[3];
        decoder.evaluate(rgb, nullptr, view, light, uv);
        for (int k = 0; k < 3; ++k) {
            const float f = flakes[k];
            // The boost comes before the scale and leaves negative values as they are. For f = 0.1
            // and scale 2 the boosted flake is (0.1 + 5 * 0.01) * 2 = 0.3; scaling first would
            // give 0.2 + 5 * 0.04 = 0.4.
            const float added = c.boost ? (f < 0 ? f : f + 5 * f * f) * c.scale : f * c.scale;
            EXPECT_NEAR(rgb[k], brdfOnly[k] + added, 1e-5f) << c.scale << " " << c.boost;
        }
    }

    // Without flakes only the BRDF's colour remains.
    cpa plain;
    // brdfOnly = 1 drops the flakes while reading. The reference colour is then computed again
    // from this decoder's own data.
    readInto(plain, fixtureFile({}), 1);
    float rgb[3];
    plain.evaluate(rgb, nullptr, view, light, uv);
    carpaint::CarPaintBRDF::evalColor(brdfOnly, 1.0f, plain.data, plain.data.brdf, view, light);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(rgb[k], brdfOnly[k]);
}

// The BRDF and clear-coat scales are the shader's alone; the hue turns only three channels.
TEST(LegacyCpaDecoder, EvaluateAppliesNeitherScaleAndTurnsOnlyThreeChannels) {
    const cpa::Vector3f view{0, 0, 1}, light{0.3f, 0.0f, std::sqrt(0.91f)};
    struct Case {
        const char* label;
        std::function<void(cpa&)> change;
        bool same;
    };
    // `same` says whether the changed decoder must give exactly the colour of the untouched one.
    const Case cases[] = {
        {"brdf scale", [](cpa& d) { d.brdfScale = 3.0f; }, true},
        {"clear-coat scale", [](cpa& d) { d.clearcoatScale = 5.0f; }, true},
        {"hue, three channels", [](cpa& d) { d.hueRotation = 90.0f; }, false},
        {"hue, two channels",
         [](cpa& d) {
             d.hueRotation = 90.0f;
             d.data.brdf.channels = 2;
         },
         true},
    };
    for (const Case& c : cases) {
        cpa reference, changed;
        readInto(reference, fixtureFile({}));
        readInto(changed, fixtureFile({}));
        c.change(changed);
        // The reference gets the same channel count, so in the two-channel case the hue is the
        // only difference left between the two decoders.
        reference.data.brdf.channels = changed.data.brdf.channels;
        // Both arrays start at zero because a two-channel evaluation leaves the third value alone,
        // and the comparison below still covers all three.
        float a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        reference.evaluate(a, nullptr, view, light, {0.3f, 0.6f});
        changed.evaluate(b, nullptr, view, light, {0.3f, 0.6f});
        // The comparison is exact: a scale that had any effect at all on the CPU result would show
        // up here.
        EXPECT_EQ(std::equal(a, a + 3, b), c.same) << c.label;
    }
}

// A flakes BTF with more channels than the BRDF writes only the BRDF's channels.
TEST(LegacyCpaDecoder, ExtraFlakeChannelsAreIgnored) {
    cpa decoder;
    readInto(decoder, fixtureFile({}));
    decoder.data.brdf.channels = 2;
    // -7 is a marker that no evaluation would produce, so finding it afterwards shows that the
    // third channel was not written, although the flakes still have three.
    float rgb[3] = {0.0f, 0.0f, -7.0f};
    decoder.evaluate(rgb, nullptr, {0, 0, 1}, {0.3f, 0.0f, std::sqrt(0.91f)}, {0.3f, 0.6f});
    EXPECT_EQ(rgb[2], -7.0f);
}

// The reference: an HSV round trip computed here.
std::array<float, 3> hsvTurned(std::array<float, 3> rgb, float degrees) {
    const float mx = std::max({rgb[0], rgb[1], rgb[2]}), mn = std::min({rgb[0], rgb[1], rgb[2]});
    float h = 0;
    // For a grey the hue stays 0, which also avoids dividing by a zero range.
    if (mx > mn) {
        // With red as the maximum and blue above green the angle is negative, so it is lifted by
        // 360 first. For (0.8, 0.1, 0.5) it is -0.4 / 0.7 * 60 = -34.3, which becomes 325.7.
        if (mx == rgb[0]) h = std::fmod((rgb[1] - rgb[2]) / (mx - mn) * 60.0f + 360.0f, 360.0f);
        else if (mx == rgb[1]) h = (rgb[2] - rgb[0]) / (mx - mn) * 60.0f + 120.0f;
        else h = (rgb[0] - rgb[1]) / (mx - mn) * 60.0f + 240.0f;
    }
    // Black has no saturation; the test on mx avoids 0 / 0.
    const float s = mx > 0 ? (mx - mn) / mx : 0, v = mx;
    // fmod keeps the sign of its first argument, so a single call could leave a negative hue.
    // Adding 360 and reducing again brings it into 0 to 360: -30 becomes 330.
    h = std::fmod(std::fmod(h + degrees, 360.0f) + 360.0f, 360.0f);
    // Computes one channel without splitting the hue into six sectors; n is 5, 3 and 1 for red,
    // green and blue. For pure red turned by 120 degrees, h / 60 is 2: k is 1 for red and 3 for
    // blue, which both give 0, and 5 for green, where 4 - k is negative and the full value 1
    // remains.
    const auto channel = [&](float n) {
        const float k = std::fmod(n + h / 60.0f, 6.0f);
        return v - v * s * std::max(0.0f, std::min({k, 4.0f - k, 1.0f}));
    };
    return {channel(5), channel(3), channel(1)};
}

TEST(LegacyCpaDecoder, HueRotationFollowsHsv) {
    struct Case {
        std::array<float, 3> rgb;
        float degrees;
    };
    // Besides ordinary colours the list has a grey and black, which have no hue to turn, a full
    // turn, which must give back the input, and a negative angle.
    const Case cases[] = {{{1, 0, 0}, 120}, {{0.2f, 0.5f, 0.9f}, 45}, {{0.7f, 0.3f, 0.1f}, 200},
                          {{0.4f, 0.4f, 0.4f}, 70}, {{0.3f, 0.6f, 0.2f}, 360}, {{0.8f, 0.1f, 0.5f}, -30},
                          {{0, 0, 0}, 90}};
    for (const Case& c : cases) {
        std::array<float, 3> rgb = c.rgb;
        rotateHue(rgb.data(), c.degrees);
        const std::array<float, 3> expected = hsvTurned(c.rgb, c.degrees);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], expected[k], 1e-5f) << c.degrees << " channel " << k;
    }
    // This result is known without the reference function, so it also catches an error that
    // rotateHue and hsvTurned might share.
    std::array<float, 3> red{1, 0, 0};
    rotateHue(red.data(), 120);
    EXPECT_NEAR(red[1], 1.0f, 1e-6f);
    // A negative turn is the same as its positive remainder (C's fmod keeps the sign).
    std::array<float, 3> a{0.8f, 0.1f, 0.5f}, b = a;
    rotateHue(a.data(), -30);
    rotateHue(b.data(), 330);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-6f);
    // Two results that were both black would pass the comparison above, so the colour must also be
    // non-zero.
    EXPECT_GT(a[0] + a[1] + a[2], 0.0f);
}

TEST(LegacyCpaDecoder, EvaluateEncodedConvertsBothModes) {
    cpa decoder;
    readInto(decoder, fixtureFile({}));
    const cpa::Vector3f view{0.0f, 0.0f, 1.0f};
    const float theta = 0.4f, phi = 1.1f;
    const cpa::Vector3f light{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    float expected[3];
    decoder.evaluate(expected, nullptr, view, light, {0.2f, 0.2f});
    // The encoding for mode 1 divides x and y by z + 1 and maps the result from -1..1 to 0..1.
    // This light, about (0.177, 0.347, 0.921), becomes about (0.546, 0.590), and the pole becomes
    // (0.5, 0.5).
    const cpa::Vector2f lightProjected{light[0] / (light[2] + 1) * 0.5f + 0.5f, light[1] / (light[2] + 1) * 0.5f + 0.5f};
    struct Case {
        int mode;
        cpa::Vector2f view, light;
        bool black;
    };
    // The same pair of directions is written in both encodings: mode 1 takes projected
    // coordinates, mode 2 takes theta and phi, where the pole is theta = 0. Modes 0 and 7 get
    // valid coordinates too, so their black result comes from the mode alone.
    const Case cases[] = {{1, {0.5f, 0.5f}, lightProjected, false}, {2, {0.0f, 0.0f}, {theta, phi}, false},
                          {0, {0.5f, 0.5f}, lightProjected, true}, {7, {0.0f, 0.0f}, {theta, phi}, true}};
    for (const Case& c : cases) {
        // Left uninitialised, so an unknown mode has to write its black explicitly.
        float rgb[3];
        decoder.evaluateEncoded(rgb, nullptr, c.view, c.light, {0.2f, 0.2f}, true, c.mode);
        // The tolerance leaves room for the float rounding of encoding a direction and decoding it
        // again.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], c.black ? 0.0f : expected[k], 1e-4f) << "mode " << c.mode;
    }
}

TEST(LegacyCpaDecoder, UniformSetsByRenderMode) {
    cpa decoder;
    // Eight values, so two lobes; with more than one lobe the order inside the uniform arrays can
    // be checked.
    readInto(decoder, fixtureFile({}, "1.5,0.1,0.6,0.2,0.04,0.3,0.05,0.5"));
    ASSERT_EQ(decoder.data.lobeCount, 2);
    struct Case {
        int mode;
        std::vector<std::string> names;
    };
    const std::vector<std::string> full{"IOR", "CT_diffuse", "CT_coeffs", "CT_F0s", "CT_spreads",
                                        "btf_num_light_dirs", "btf_num_view_dirs", "btf_patch_size",
                                        "btf_synth_size", "btf_rough_scale", "btf_spatial_scale", "hue_rot",
                                        "clearcoat_scale", "brdf_scale", "flake_scale", "btf_flake_boost",
                                        "btf_view_parab_dist", "btf_lightsigma_sqr"};
    const std::vector<std::string> reduced{"IOR", "CT_diffuse", "CT_coeffs", "CT_F0s", "CT_spreads",
                                           "btf_num_light_dirs", "btf_num_view_dirs", "btf_synth_size",
                                           "brdf_scale", "flake_scale", "btf_view_parab_dist"};
    // Modes 0, 1 and 4 share the full set, 2 and 3 the reduced one, and 5 gets nothing but the
    // first two names.
    const Case cases[] = {{0, full}, {1, full}, {4, full}, {2, reduced}, {3, reduced}, {5, {"IOR", "CT_diffuse"}}};
    for (const Case& c : cases) {
        ShaderParameterMap uniforms;
        std::stringstream captured;
        // std::cerr is redirected for this one call and restored straight after it, since the
        // buffer belongs to a local stream that is destroyed at the end of the iteration.
        std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
        decoder.setUniforms(uniforms, c.mode);
        std::cerr.rdbuf(old);
        std::vector<std::string> names;
        for (const auto& entry : uniforms) names.push_back(entry.first);
        // The expected names are sorted because the map yields its entries in key order; an extra
        // uniform fails the comparison just as a missing one does.
        std::vector<std::string> expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << "mode " << c.mode;
        const bool warned = c.mode == 2 || c.mode == 3;
        EXPECT_EQ(captured.str(), warned ? "error: CPA BRDF has 2 lobes, but only 3 are supported.\n" : "");
        if (c.mode == 5) continue;
        // The file lists each lobe's values together, while the uniforms gather them by kind. The
        // text 0.6,0.2,0.04 and 0.3,0.05,0.5 therefore becomes the coefficients (0.6, 0.3), the
        // spreads (0.2, 0.05) and the F0s (0.04, 0.5).
        EXPECT_EQ(std::get<std::vector<float>>(uniforms.at("CT_coeffs")), (std::vector<float>{0.6f, 0.3f}));
        EXPECT_EQ(std::get<std::vector<float>>(uniforms.at("CT_F0s")), (std::vector<float>{0.04f, 0.5f}));
        EXPECT_EQ(std::get<std::vector<float>>(uniforms.at("CT_spreads")), (std::vector<float>{0.2f, 0.05f}));
        EXPECT_EQ(std::get<std::vector<int>>(uniforms.at("btf_synth_size")), (std::vector<int>{2, 2}));
        EXPECT_EQ(std::get<int>(uniforms.at("btf_num_light_dirs")), 5);
        // One view direction: the distance falls back to 1.
        EXPECT_EQ(uniformFloat(uniforms, "btf_view_parab_dist"), 1.0f);
    }
    // The map starts with a value of its own for IOR, a name the valid modes set. That it survives
    // shows that mode 6 is refused before anything is written.
    ShaderParameterMap untouched{{"IOR", 7.0f}};
    EXPECT_THROW(decoder.setUniforms(untouched, 6), std::runtime_error);
    EXPECT_EQ(untouched.size(), 1u);
    EXPECT_EQ(uniformFloat(untouched, "IOR"), 7.0f);
}

TEST(LegacyCpaDecoder, EmptyFlakesGiveZeroSizesAndSigma) {
    cpa decoder;
    readInto(decoder, fixtureFile({}), 1);
    ShaderParameterMap uniforms;
    decoder.setUniforms(uniforms, 1);
    EXPECT_EQ(uniformFloat(uniforms, "btf_lightsigma_sqr"), 0.0f);
    const auto& synth = std::get<std::vector<int>>(uniforms.at("btf_synth_size"));
    // The entry must keep both of its elements even without flakes, and the size has to be checked
    // before indexing.
    ASSERT_EQ(synth.size(), 2u);
    EXPECT_GE(synth[0], 0);

    // A grid cell naming lights the BTF lacks gives sigma 0 instead of reading past the list.
    cpa outside;
    readInto(outside, fixtureFile({}));
    // The fixture has five lights, so 0 and 1 exist and 400 does not. Each cell is changed, so it
    // does not matter which one the spacing is taken from.
    for (auto& entry : outside.data.btf.lightLut.entries) entry.indices = {0, 1, 400};
    // lightSpacing was set while reading and is not updated by edits to the table, so prepare()
    // has to run again.
    outside.prepare(nullptr);
    EXPECT_EQ(outside.lightSpacing, 0.0f);
}

TEST(LegacyCpaDecoder, ViewDistancesFromTheFirstTwoViews) {
    cpa decoder;
    readInto(decoder, fixtureFile({}));
    // With this flag the uniforms also contain btf_view_polar_dist, which is absent from the
    // fixture's usual set for mode 1.
    decoder.data.btf.foreshortened = true;
    struct Case {
        std::vector<utils::Point2f> views;
        float polar, parabolic;
    };
    // Both distances run from the first view to the second, and the third must not matter. In
    // projected coordinates that is 0.8 - 0.5 = 0.3. For the angle, 0.8 maps to 2 * 0.8 - 1 = 0.6,
    // so z = (1 - 0.36) / (1 + 0.36) = 8/17, and the polar distance from the pole is acos(8/17).
    const Case cases[] = {
        {{{0.5f, 0.5f}}, 1.0f, 1.0f},  // fewer than two views
        {{{0.5f, 0.5f}, {0.8f, 0.5f}, {0.2f, 0.2f}}, static_cast<float>(std::acos(8.0 / 17.0)), 0.3f},
    };
    for (const Case& c : cases) {
        decoder.data.btf.views2D = c.views;
        ShaderParameterMap uniforms;
        decoder.setUniforms(uniforms, 1);
        EXPECT_NEAR(uniformFloat(uniforms, "btf_view_polar_dist"), c.polar, 1e-6f) << c.views.size();
        EXPECT_NEAR(uniformFloat(uniforms, "btf_view_parab_dist"), c.parabolic, 1e-6f) << c.views.size();
    }
}

TEST(LegacyCpaDecoder, SynthSizeWithZeroPatchSideIsZero) {
    cpa decoder;
    readInto(decoder, fixtureFile({}));
    // The patch width is a divisor for the synthesis width, so zero has to be caught. The height
    // is worked out separately and keeps its 2.
    decoder.data.btf.patchWidth = 0;
    ShaderParameterMap uniforms;
    decoder.setUniforms(uniforms, 1);
    EXPECT_EQ(std::get<std::vector<int>>(uniforms.at("btf_synth_size")), (std::vector<int>{0, 2}));
}

TEST(LegacyCpaDecoder, EightBitConversions) {
    struct Case {
        float value;
        unsigned char color, patch;
    };
    // Casting a NaN or an out-of-range float to unsigned char is undefined, so the conversions
    // must limit the value first: NaN gives 0 and 1e30 gives 255. The patch mapping is not a
    // straight ramp: between -0.03 and 1.5 that would put 0 at 0.03 / 1.53 * 255 = 5, not 36.
    const Case cases[] = {{0.0f, 0, 36}, {1.5f, 127, 255}, {3.0f, 254, 255}, {3.5f, 255, 255}, {-0.03f, 0, 0},
                          {-5.0f, 0, 0}, {std::nanf(""), 0, 0}, {1e30f, 255, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(colorByte(c.value), c.color) << c.value;
        EXPECT_EQ(patchByte(c.value), c.patch) << c.value;
    }
}

TEST(LegacyCpaDecoder, TexturesByIndexAndRenderMode) {
    cpa decoder;
    readInto(decoder, fixtureFile({}));
    EXPECT_EQ(decoder.getTextureCount(3), 4);
    // A light index beyond one byte splits into its low and high bytes.
    decoder.data.btf.lightLut.defaultEntry = {{300, 1, 2}, {0.5f, 0.25f, 0.25f}};
    // Each cell gets the same entry, so the texels checked below do not depend on which cell they
    // belong to.
    for (auto& entry : decoder.data.btf.lightLut.entries) entry = decoder.data.btf.lightLut.defaultEntry;
    const auto n = static_cast<std::uint64_t>(decoder.data.btf.lightLut.resolution);

    struct Case {
        int index, mode;
        std::string name;
        bool bytes;
        std::uint32_t minFilter;
    };
    // Each row expects either byte or half levels, never both. The name gets its Sampler suffix in
    // the mode 0 rows, and modes 2 and 3 use bytes for the tables that mode 1 delivers as halves.
    // BTFsynth is expected as bytes in modes 4 and 0 as well.
    const Case cases[] = {{0, 1, "BRDFcolors", false, 9729},
                          {0, 0, "BRDFcolorsSampler", false, 9729},
                          {0, 2, "BRDFcolors", true, 9728},
                          {1, 1, "BTFpatches", false, 9986},
                          {1, 3, "BTFpatches", true, 9728},
                          {2, 4, "BTFsynth", true, 9728},
                          {2, 0, "BTFsynthSampler", true, 9728},
                          {3, 1, "BTFLightIndicesAndWeights", false, 9728},
                          {3, 2, "BTFLightIndicesAndWeights", true, 9728}};
    for (const Case& c : cases) {
        utils::TextureStruct texture;
        // The fields start with values that differ from the expected ones, so getTexture() has to
        // set them itself.
        texture.wrapS = texture.wrapT = 0;
        texture.arrayTexture = 1;
        ShaderParameterMap uniforms;
        decoder.getTexture(c.index, c.mode, texture, uniforms);
        EXPECT_EQ(texture.name, c.name);
        EXPECT_EQ(texture.wrapS, 33071u);
        EXPECT_EQ(texture.wrapT, 33071u);
        EXPECT_EQ(texture.arrayTexture, 0);
        EXPECT_EQ(texture.minFilter, c.minFilter) << c.name;
        ASSERT_EQ(texture.byteLevels.size(), c.bytes ? 1u : 0u) << c.name << " " << c.mode;
        if (c.bytes) EXPECT_TRUE(texture.halfLevels.empty()) << c.name;
        else EXPECT_FALSE(texture.halfLevels.empty()) << c.name;
        // The byte version of the colour table stacks its phi-d slices along the height, so the
        // number of slices has to be passed along as a uniform.
        if (c.index == 0 && c.bytes) {
            const auto& table = texture.byteLevels[0];
            EXPECT_EQ(std::get<float>(uniforms.at("BRDFcolors_phid_slices")),
                      static_cast<float>(decoder.data.brdf.numPhiD));
            EXPECT_EQ(table.getHeight(), static_cast<std::uint64_t>(decoder.data.brdf.numThetaD * decoder.data.brdf.numPhiD));
        }
        // The bytes cover a limited range, and its two ends are handed over with them as uniforms.
        if (c.index == 1 && c.bytes) {
            EXPECT_EQ(std::get<float>(uniforms.at("btf_min")), -0.03f);
            EXPECT_EQ(std::get<float>(uniforms.at("btf_max")), 1.5f);
            EXPECT_EQ(texture.byteLevels[0].getChannels(), 3u);
        }
        // The byte table is three blocks of n rows: low index bytes, high index bytes, weights.
        // Index 300 is 1 * 256 + 44, so the same cell reads 44 in the first block and 1 in the
        // second. Weights are cut off, not rounded: 0.5 * 255 = 127.5 gives 127 and 0.25 * 255 =
        // 63.75 gives 63.
        if (c.index == 3 && c.bytes) {
            const auto& table = texture.byteLevels[0];
            ASSERT_EQ(table.getWidth(), n);
            ASSERT_EQ(table.getHeight(), 3 * n);
            EXPECT_EQ(table.at(1, 1, 0, 0), 44);
            EXPECT_EQ(table.at(1, n + 1, 0, 0), 1);
            EXPECT_EQ(table.at(1, 2 * n + 1, 0, 0), 127);
            EXPECT_EQ(table.at(1, 2 * n + 1, 0, 1), 63);
        }
        // A half holds 300 exactly, so the index needs no splitting and the table has just two
        // blocks, indices and then weights.
        if (c.index == 3 && !c.bytes) {
            const auto& table = texture.halfLevels[0];
            ASSERT_EQ(table.getHeight(), 2 * n);
            EXPECT_EQ(static_cast<float>(table.at(0, 0, 0, 0)), 300.0f);
            EXPECT_EQ(static_cast<float>(table.at(0, n, 0, 0)), 0.5f);
        }
    }

    // An index outside 0 to 3 only gets the preliminary steps.
    utils::TextureStruct other;
    other.name = "kept";
    // The two stale byte levels must be gone afterwards, with one half level in their place, while
    // the name is left alone.
    other.byteLevels.resize(2);
    ShaderParameterMap uniforms;
    decoder.getTexture(9, 1, other, uniforms);
    EXPECT_EQ(other.name, "kept");
    EXPECT_TRUE(other.byteLevels.empty());
    EXPECT_EQ(other.halfLevels.size(), 1u);
    EXPECT_TRUE(uniforms.empty());
}

TEST(LegacyCpaDecoder, EmptyFlakesGiveOneBlackPatchTexel) {
    cpa decoder;
    readInto(decoder, fixtureFile({}), 1);
    // The count depends on the mode as well as on the flakes: mode 3 leaves out the three flake
    // textures, mode 1 still reports all four.
    EXPECT_EQ(decoder.getTextureCount(3), 1);
    EXPECT_EQ(decoder.getTextureCount(1), 4);
    utils::TextureStruct texture;
    ShaderParameterMap uniforms;
    decoder.getTexture(1, 1, texture, uniforms);
    ASSERT_EQ(texture.halfLevels.size(), 1u);
    const auto& texel = texture.halfLevels[0];
    // One texel with three channels; the loop below relies on this count.
    ASSERT_EQ(texel.getValueCount(), 3u);
    for (std::uint64_t k = 0; k < 3; ++k) EXPECT_EQ(static_cast<float>(texel.at(0, 0, 0, k)), 0.0f);
}

// The factorised kinds refuse a car-paint file; the car-paint kind takes it and the handle builds
// its sampler from the tabulated lobes.
TEST(LegacyCpaDecoder, OpensThroughTheHandleWithItsSampler) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("cpa-handle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "paint.cpa";
    {
        // The inner block closes the stream, so the whole file is on disk before a decoder opens
        // it.
        std::ofstream out(file, std::ios::binary);
        out << fixtureFile({});
    }
    const std::wstring path = file.wstring();
    EXPECT_FALSE(DecoderT<dfmf>().open(path, 0, nullptr));
    EXPECT_FALSE(DecoderT<bwf>().open(path, 0, nullptr));
    EXPECT_FALSE(DecoderT<pvf>().open(path, 0, nullptr));

    // The handle has its own deleter type, so it has to be owned together with that deleter.
    std::unique_ptr<BtfInterfaceSimple, BtfInterfaceSimple::Deleter> handle(BtfInterfaceSimple::open(path, 0, nullptr));
    ASSERT_NE(handle, nullptr);
    // The cast succeeds only if open() picked the car-paint kind for this file; the raw pointer
    // stays owned by the handle.
    auto* decoder = dynamic_cast<DecoderT<cpa>*>(handle->decoder.get());
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->getWidth(), 4u);
    EXPECT_EQ(decoder->getTextureCount(3), 4);
    EXPECT_EQ(decoder->getLightDirections()->size(), 5u);
    const auto sampler = decoder->getBrdfSampler();
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->getNumThetaH(), 128);
    EXPECT_EQ(sampler->getNumThetaO(), 16);
    EXPECT_EQ(sampler->getNumPhiO(), 16);
    EXPECT_EQ(sampler->getNumPhiH(), 16);
    EXPECT_EQ(sampler->getComponentCount(), 6u);

    cpa::Vector3f rgb{-1, -1, -1};
    float direct[3];
    const cpa::Vector3f view{0, 0, 1}, light{0.3f, 0.0f, std::sqrt(0.91f)};
    // The call through the handle and the one on its payload must agree exactly, so the wrapper
    // may not alter directions, position or colour.
    decoder->evaluate(rgb, nullptr, view, light, {0.3f, 0.6f}, false);
    decoder->payload.evaluate(direct, nullptr, view, light, {0.3f, 0.6f});
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rgb[k], direct[k]);

    // A missing file or one of another kind is refused.
    EXPECT_FALSE(DecoderT<cpa>().open((dir / "missing.cpa").wstring(), 0, nullptr));
    {
        // The file exists and can be read, so it is the content that has to be refused here,
        // unlike the missing file above.
        std::ofstream out(dir / "other.bin", std::ios::binary);
        out << "not a car paint";
    }
    EXPECT_FALSE(DecoderT<cpa>().open((dir / "other.bin").wstring(), 0, nullptr));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace KORVELT::legacy::btfdecode
