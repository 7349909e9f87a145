/*
 * Checks the two steps that turn measured flake images into small texture patches. Extraction
 * groups the images by geometry name and keeps for each a mean value, the residual around it and
 * the angles of its directions, corrected for a clear coat. Cutting then slides a square window
 * over the residuals, scales the values by a contrast and drops windows that fail the uniformity
 * or bright cluster test. The cutting tests come first and fill the patch data by hand, so they
 * need no measurement. The extraction tests build samples and work out the expected numbers from
 * the optics.
 */
#include "processing/carpaint/flake_patches.h"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "axf/resource/color_spec.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "processing/carpaint/tests/flake_test_support.h"
#include "processing/fitting/tests/measurement_fixtures.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

using FlakeBase = KORVELT::fitting::carpaint::CarPaintPatchProcessingBase;
namespace fpv2 = KORVELT::fitting::carpaint::v2;

namespace {


// A flat residual passes both patch tests, so every cut window survives.
FlakeBase::PatchDataPtr flatPatchData(std::uint64_t width, std::uint64_t height,
                                                            float value) {
    auto data = boost::shared_ptr<FlakeBase::PatchData>(
        new FlakeBase::PatchData());
    data->residual = KORVELT::utils::Texture<Imath::half>(width, height, 1, 1);
    for (std::uint64_t i = 0; i < data->residual.getValueCount(); ++i) data->residual.data()[i] = Imath::half(value);
    data->meanValue = 1.0f;
    // The rectangle is closed, so it ends on the last pixel itself: a width of 100 gives 0 to 99.
    data->pixelRect = fpv2::closedPixelRect(width, height);
    return data;
}

}  // namespace

TEST(FlakePatchCutting, WindowCountsFollowTheExclusiveLastWindow) {
    struct Case {
        std::uint64_t width, height;
        std::size_t expected;
    };
    // With the default window of 12 and step of 4, a start is used while it is less than the size
    // minus 12. For 100 pixels 84 is the last one; 88 would still fit but is left out, which gives
    // 22 starts per axis.
    const Case cases[] = {
        {100, 100, 22 * 22},  // x, y = 0, 4, ..., 84
        {100, 12, 0},         // height w: none
        {100, 13, 22},        // height w + 1: one row at y = 0
    };
    fpv2::FlakePatchSettings settings;
    for (const Case& c : cases) {
        const FlakeBase::PatchDataGroup group{flatPatchData(c.width, c.height, 0.5f)};
        const auto patches = fpv2::cutFlakePatches(group, settings, 2.0f);
        EXPECT_EQ(patches.size(), c.expected) << c.width << "x" << c.height;
        if (!patches.empty()) {
            EXPECT_EQ(patches.front().getWidth(), 12u);
            EXPECT_EQ(patches.front().getHeight(), 12u);
            EXPECT_FLOAT_EQ(patches.front().at(3, 4, 0, 0), 1.0f);  // scaled by the contrast
        }
    }
}

TEST(FlakePatchCutting, CopiesTheWindowAndDropsBrightClusters) {
    auto data = flatPatchData(14, 14, 0.0f);
    // Each pixel gets its own value, so a copied value tells where it came from. The largest is
    // 195 / 256, and half holds all these fractions exactly.
    for (std::uint64_t y = 0; y < 14; ++y)
        for (std::uint64_t x = 0; x < 14; ++x) data->residual.at(x, y, 0, 0) = Imath::half(float(x + 14 * y) / 256.0f);
    fpv2::FlakePatchSettings settings;
    settings.uniformityFactor = 0.0f;  // the block test answers false
    settings.window = 4;
    settings.step = 5;
    const auto patches = fpv2::cutFlakePatches(FlakeBase::PatchDataGroup{data}, settings, 1.0f);
    ASSERT_EQ(patches.size(), 4u);  // x, y in {0, 5}
    // The windows run along x first, so patch 1 starts at (5, 0). Its pixel (2, 3) is pixel (7, 3)
    // of the source, with the value 49 / 256.
    EXPECT_FLOAT_EQ(patches[1].at(2, 3, 0, 0), float(Imath::half(float(7 + 14 * 3) / 256.0f)));

    // A bright square block in the middle of a dark patch clusters.
    auto bright = flatPatchData(31, 31, 0.0f);
    // In a 5 x 5 window the 100 pixels of this block have 1836 bright neighbours in total, 18.36
    // on average, well above the limit of 6 set below.
    for (std::uint64_t y = 10; y < 20; ++y)
        for (std::uint64_t x = 10; x < 20; ++x) bright->residual.at(x, y, 0, 0) = Imath::half(1.0f);
    fpv2::FlakePatchSettings clusters;
    // One less than the image size, so exactly one window is cut, at (0, 0), and it holds the
    // whole block.
    clusters.window = 30;
    clusters.uniformityFactor = 0.0f;
    clusters.brightNeighbourLimit = 6.0f;
    clusters.brightWindow = 5;
    EXPECT_TRUE(fpv2::cutFlakePatches(FlakeBase::PatchDataGroup{bright}, clusters, 1.0f).empty());
}

TEST(FlakePatchCutting, RefusesAStepOrWindowThatCannotAdvance) {
    const FlakeBase::PatchDataGroup group{flatPatchData(20, 20, 0.5f)};
    // One value in each pair is unusable: a step of 0 or -1 would never reach the end of the
    // image, and a window of 0 holds no pixels.
    for (auto [window, step] : {std::pair<std::int64_t, std::int64_t>{1, 0}, {0, 1}, {12, -1}}) {
        fpv2::FlakePatchSettings settings;
        settings.window = window;
        settings.step = step;
        EXPECT_THROW(fpv2::cutFlakePatches(group, settings, 1.0f), std::runtime_error);
    }
    // A closed rectangle of width 0 would have to end at -1, so an empty size is refused.
    EXPECT_THROW(fpv2::closedPixelRect(0, 5), std::invalid_argument);
    EXPECT_EQ(fpv2::closedPixelRect(3, 5), (std::array<std::int64_t, 4>{0, 0, 2, 4}));
}

namespace {

namespace m = ov::measurement;
using Vector3 = ov::MatrixT<double, 3, 1>;
using KORVELT::utils::test::LogCapture;
using KORVELT::fitting::carpaint::test::direction;
using KORVELT::fitting::carpaint::test::flakeImage;
using KORVELT::fitting::carpaint::test::listOf;
using KORVELT::fitting::carpaint::test::storedScale;

// The comma expression calls globalLogger() while the argument of the base is evaluated, so the
// logger is reached before the LogCapture constructor runs.
struct WarningLog : LogCapture {
    WarningLog() : LogCapture(((void)KORVELT::utils::globalLogger(), L"")) {}
};

// Runs the extraction in its constructor and keeps all outputs. Entry i of names belongs to entry
// i of groups.
struct Extraction {
    std::vector<FlakeBase::PatchDataGroup> groups;
    std::vector<std::wstring> names;
    // No real resolution is negative, so a -1 found afterwards shows that the extraction did not
    // write this output.
    float pixelsPerMM = -1.0f;
    std::pair<float, float> range;

    Extraction(const fpv2::MeasurementList& list, float ior, float imageScale = 1.0f) {
        range = fpv2::extractFlakePatchData(list, axf::resource::ColorSpec::xyzE(), ior, groups, names, imageScale,
                                            pixelsPerMM);
    }
};

// Channels stay interleaved: with 3 channels, index 15 is channel 0 of pixel 5.
std::vector<float> floatsOf(const KORVELT::utils::Texture<Imath::half>& t) {
    std::vector<float> out;
    for (std::uint64_t i = 0; i < t.getValueCount(); ++i) out.push_back(float(t.data()[i]));
    return out;
}

}  // namespace

TEST(FlakePatchExtraction, GroupsByGeometryNameAndSkipsOtherSamples) {
    const Vector3 l = direction(45, 180), v = direction(30, 0);
    const auto spot = KORVELT::fitting::test::sampleOn(KORVELT::fitting::test::aspecular(15, L"spot"));
    const auto b = flakeImage(L"b", l, v, 4, 3, {0.2f, 0.3f, 0.4f});
    // Expected values below are the nominal ones passed to flakeImage times this factor.
    const float scale = storedScale(b, 0.2f);
    // The second "b" has swapped directions and another width, so only the name can bring the two
    // together.
    const Extraction e(listOf({b, spot,
                               flakeImage(L"a", v, l, 4, 3, {0.1f, 0.1f, 0.1f}),
                               flakeImage(L"b", v, l, 8, 3, {0.5f, 0.5f, 0.5f})}),
                       1.0f);
    // Names keep the order of first appearance, not the alphabetical one, and the spot sample adds
    // none.
    EXPECT_EQ(e.names, (std::vector<std::wstring>{L"b", L"a"}));
    ASSERT_EQ(e.groups.size(), 2u);
    ASSERT_EQ(e.groups[0].size(), 2u);
    EXPECT_EQ(e.groups[1].size(), 1u);
    // Sample order within a group; the last sample taken sets the resolution (8 px over 2 mm).
    EXPECT_EQ(e.groups[0].back()->residual.getWidth(), 8u);
    EXPECT_FLOAT_EQ(e.pixelsPerMM, 4.0f);

    // Index 1 keeps both outside directions and the angles between them.
    const FlakeBase::PatchData& first = *e.groups[0].front();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(first.lightDirection[i], static_cast<float>(l(i, 0)));
        EXPECT_FLOAT_EQ(first.viewDirection[i], static_cast<float>(v(i, 0)));
    }
    // Light at 45 degrees, view at 30 degrees on the other side: h at 7.5 degrees, 37.5 to each.
    EXPECT_NEAR(first.thetaF, 7.5 * 3.14159265358979323846 / 180.0, 1e-6);
    EXPECT_NEAR(first.thetaI, 37.5 * 3.14159265358979323846 / 180.0, 1e-6);

    // Constant channels: residual 0 everywhere, the mean of the channel means kept.
    EXPECT_NEAR(first.meanValue, 0.3f * scale, 1e-6f);
    for (const float r : floatsOf(first.residual)) EXPECT_NEAR(r, 0.0f, 1e-6f);
    EXPECT_EQ(first.pixelRect, (std::array<std::int64_t, 4>{0, 0, 3, 2}));
    EXPECT_EQ(first.residual.getChannels(), 3u);
    EXPECT_NEAR(e.range.first, 0.0f, 1e-6f);
    EXPECT_NEAR(e.range.second, 0.0f, 1e-6f);
}

TEST(FlakePatchExtraction, NothingAcceptedLeavesTheOutputs) {
    const auto spot = KORVELT::fitting::test::sampleOn(KORVELT::fitting::test::aspecular(15, L"spot"));
    const Extraction e(listOf({spot}), 1.5f);
    EXPECT_TRUE(e.groups.empty());
    EXPECT_TRUE(e.names.empty());
    EXPECT_EQ(e.pixelsPerMM, -1.0f);
    // The largest float as minimum and its negative as maximum is an empty range. Check that there
    // are groups before using it.
    EXPECT_EQ(e.range, (std::pair<float, float>{3.4028235e38f, -3.4028235e38f}));
}

// Under a coat of 1.5 both directions are refracted and the values divided by both Fresnel
// transmissions, in double: at normal incidence R = ((1.5 - 1) / 2.5)^2 = 0.04.
TEST(FlakePatchExtraction, CoatRefractionAndFresnelTransmission) {
    const Vector3 up(0.0, 0.0, 1.0);
    const auto n = flakeImage(L"n", up, up, 6, 2, {0.2f, 0.4f, 0.6f}, 0.1f);
    const Extraction normal(listOf({n}), 1.5f);
    const FlakeBase::PatchData& d = *normal.groups.at(0).front();
    // The light passes the coat surface twice, in and out, each time keeping 1 - 0.04 = 0.96, so
    // the values are divided by 0.9216.
    const double factor = storedScale(n, 0.2f) / (0.96 * 0.96);
    // The channels average 0.4, and the ramp from 0 to 0.5 over six pixels adds 0.25 on average,
    // which makes 0.65 before the factor.
    EXPECT_NEAR(d.meanValue, static_cast<float>((0.4 + 0.25) * factor), 1e-5f);
    EXPECT_FLOAT_EQ(d.thetaF, 0.0f);
    EXPECT_FLOAT_EQ(d.thetaI, 0.0f);
    // The ramp 0.1 x around its mean 0.25, scaled: -0.25 .. 0.25 times the factor.
    EXPECT_NEAR(normal.range.first, -0.25 * factor, 1e-5);
    EXPECT_NEAR(normal.range.second, 0.25 * factor, 1e-5);
    const std::vector<float> r = floatsOf(d.residual);
    // The stored residuals get a wider tolerance than the range because they went through half,
    // whose values just above 0.25 lie about 0.00024 apart.
    EXPECT_NEAR(r[0], -0.25 * factor, 1e-3);   // pixel 0, channel 0
    EXPECT_NEAR(r[15], 0.25 * factor, 1e-3);   // pixel 5, channel 0

    // Oblique: Snell's law inside the coat, sin t = sin(45 deg) / 1.5 for both directions.
    const auto ob = flakeImage(L"o", direction(45, 180), direction(45, 0), 4, 2, {1, 1, 1});
    const Extraction oblique(listOf({ob}), 1.5f);
    const FlakeBase::PatchData& o = *oblique.groups.at(0).front();
    const double inside = std::asin(std::sin(3.14159265358979323846 / 4) / 1.5);
    // Light and view mirror each other, so their half vector is the surface normal both outside
    // and inside the coat.
    EXPECT_NEAR(o.thetaF, 0.0, 1e-6);
    // The angle inside the coat counts: 45 degrees outside become about 28.1.
    EXPECT_NEAR(o.thetaI, inside, 1e-6);
    const double ci = std::cos(3.14159265358979323846 / 4), ct = std::cos(inside);
    // Fresnel amplitudes for the two polarisations; their squares are averaged for unpolarised
    // light. Here that is (0.092 + 0.0085) / 2, or about 0.05 reflected at each pass.
    const double rs = (ci - 1.5 * ct) / (ci + 1.5 * ct), rp = (ct - 1.5 * ci) / (ct + 1.5 * ci);
    const double reflectance = (rs * rs + rp * rp) / 2;
    EXPECT_NEAR(o.meanValue, storedScale(ob, 1.0f) / ((1 - reflectance) * (1 - reflectance)), 1e-5);
}

TEST(FlakePatchExtraction, ImageScaleResamplesBeforeExtraction) {
    struct Case {
        float scale;
        std::uint64_t width, height;
        float pixelsPerMM;
    };
    // A scale of 0 or below leaves the image as it is, just like 1. At 0.5 the width drops to 4
    // pixels over the same 2 mm, so the resolution halves with it.
    const Case cases[] = {{1.0f, 8, 4, 4.0f}, {0.0f, 8, 4, 4.0f}, {-1.0f, 8, 4, 4.0f}, {0.5f, 4, 2, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const auto sample = flakeImage(L"s", direction(45, 180), direction(30, 0), 8, 4, {0.3f, 0.3f, 0.3f});
        const Extraction e(listOf({sample}), 1.0f, c.scale);
        const FlakeBase::PatchData& d = *e.groups.at(0).front();
        EXPECT_EQ(d.residual.getWidth(), c.width);
        EXPECT_EQ(d.residual.getHeight(), c.height);
        EXPECT_FLOAT_EQ(e.pixelsPerMM, c.pixelsPerMM);
        // Resampling a constant image must not change its mean.
        EXPECT_NEAR(d.meanValue, 0.3f * storedScale(sample, 0.3f), 1e-5f);
    }
}

// Total reflection under a coat index below 1, or a spot of no width, would fill the residual or
// the resolution with infinities: such a sample is left out with a warning, the others stay.
TEST(FlakePatchExtraction, SamplesWithInfiniteValuesAreSkipped) {
    struct Case {
        const char* name;
        float ior;
        Vector3 light;
        double spotWidth;
        const wchar_t* reason;
    };
    // At 80 degrees the sine is 0.985, more than the index 0.9, so no refracted direction exists.
    // A width of 0 would make the resolution 4 pixels / 0 mm.
    const Case cases[] = {
        {"total reflection", 0.9f, direction(80, 180), 2.0, L"total reflection in the clear coat"},
        {"spot of no width", 1.5f, direction(45, 180), 0.0, L"its measurement spot has no width"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WarningLog log;
        // The bad sample comes first, so the test also shows that the loop goes on after skipping
        // one.
        const Extraction e(listOf({flakeImage(L"bad", c.light, direction(10, 0), 4, 2, {1, 1, 1}, 0.0f, c.spotWidth),
                                   flakeImage(L"good", direction(20, 180), direction(10, 0), 4, 2, {1, 1, 1})}),
                           c.ior);
        // The skipped sample must not leave an empty group or its name behind.
        EXPECT_EQ(e.names, (std::vector<std::wstring>{L"good"}));
        EXPECT_FLOAT_EQ(e.pixelsPerMM, 2.0f);
        EXPECT_TRUE(std::isfinite(e.groups.at(0).front()->meanValue));
        // One warning per skipped sample, not one per pixel or channel.
        ASSERT_EQ(log.lines().size(), 1u) << log.dump();
        EXPECT_TRUE(log.has(L"warning", std::wstring(L"Skipped flake image of geometry 'bad': ") + c.reason))
            << log.dump();
    }
}
