/*
 * Tests the car-paint encoder from its input to the fitted paint: readings are stored as weighted
 * samples, a BRDF and a colour table are fitted to them, and flake textures are synthesized from
 * images. The order matters, since the clear coat must be configured before samples are added:
 * their stored angles depend on it. Helpers build directions, input tuples and reduced synthetic
 * measurements, while a log capture and a counting listener make messages and progress calls
 * visible. Many cases sit right at a switching point, such as 8 and 9 colour samples or 99 and 100
 * stored ones. Failure cases also check that the encoder's paint was left untouched.
 */
#include "processing/carpaint/carpaint_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/resource/color_spec.h"
#include "processing/brdf/coating_layer.h"
#include "processing/carpaint/carpaint_btf.h"
#include "processing/carpaint/flake_texture_creator.h"
#include "processing/carpaint/tests/carpaint_test_support.h"
#include "processing/carpaint/tests/encoder_fixture.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/utils/logging.h"
#include "processing/utils/parallel_for.h"
#include "processing/utils/progress.h"
#include "processing/utils/tests/log_capture.h"

namespace {

namespace cp = KORVELT::fitting::carpaint::v2;
namespace fxe = KORVELT::fitting::carpaint::test;
namespace em = ov::measurement;
using Encoder = cp::CarPaintEncoder;
using KORVELT::fitting::brdffitting::BrdfInputTuples;
using Vec3 = std::array<float, 3>;

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The comma expression makes the global logger exist before the base class starts capturing. The
// inner parentheses keep it a single argument, the string after the comma.
struct EncoderLog : KORVELT::utils::test::LogCapture {
    EncoderLog() : LogCapture(((void)KORVELT::utils::globalLogger(), L"")) {}

    // For messages whose end is not fixed by the test. rfind with position 0 can match only at the
    // start of the text, so a hit further inside does not count.
    bool hasPrefix(const std::wstring& severity, const std::wstring& prefix) const {
        for (const Line& line : lines())
            if (line.severity == severity && line.text.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// Counts every report; cancels when asked to.
struct CountingListener : KORVELT::utils::ProgressListener {
    // Polling for cancellation counts as a call too, so a count of zero means that the listener
    // was not even asked. getThreadCount is the one override that leaves the count alone.
    bool wasCanceled() override {
        ++calls;
        return cancel;
    }
    void setProgress(double) override { ++calls; }
    void setActionText(const ov::LocalizableString&) override { ++calls; }
    void setActionText(const std::wstring&) override { ++calls; }
    void log(const std::wstring&) override { ++calls; }
    KORVELT::utils::ThreadCount getThreadCount() override { return KORVELT::utils::ThreadCount(1, 0); }
    int calls = 0;
    bool cancel = false;
};

// Theta is measured from the surface normal, +z, and phi around it. A phi of 180 puts the
// direction on the -x side, so polar(45, 180) and polar(45, 0) are mirror directions with the
// normal as half vector.
Vec3 polar(double thetaDeg, double phiDeg) {
    const double t = thetaDeg * kDegree, p = phiDeg * kDegree;
    return {static_cast<float>(std::sin(t) * std::cos(p)), static_cast<float>(std::sin(t) * std::sin(p)),
            static_cast<float>(std::cos(t))};
}

// The spectrum is the same for all tuples; a test varies only the directions and the value, which
// makes the expected normalized colours easy to derive.
BrdfInputTuples<float>::Tuple tuple(const Vec3& light, const Vec3& view, float value = 0.5f) {
    BrdfInputTuples<float>::Tuple t;
    t.value = value;
    t.spectrum = {0.2f, 0.4f, 0.6f};
    t.lightDirection = light;
    t.viewDirection = view;
    return t;
}

// The limit of 100 decides which readings are saturated: the tuple with value 200 in the transfer
// test gets no weight, while the values around 1 pass.
BrdfInputTuples<float> tupleSet(const std::vector<BrdfInputTuples<float>::Tuple>& tuples) {
    BrdfInputTuples<float> set(100.0f);
    set.setTuples(tuples);
    return set;
}

// Has to run before samples are added, because their angles are computed with the coat present at
// that moment.
void coat(Encoder& encoder, float ior, bool nonRefractive) {
    cp::configureClearCoat(encoder.carPaintData.coating, axf::resource::ColorSpec::sRgbE(), ior, nonRefractive);
}

// An independent reference for the encoder's half angle. For light at 45 and view at 30 degrees on
// opposite sides and an index of 1.5, the inside angles are about 28.1 and 19.5 degrees, so the
// half vector is tilted by about 4.3 degrees instead of the 7.5 outside.
double halfAngleInside(const Vec3& light, const Vec3& view, double ior) {
    // Snell's law on both directions, then the angle of their half vector.
    const auto inside = [ior](const Vec3& d) {
        const double s = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1]) / ior;
        const double c = std::sqrt(1 - s * s);
        const double r = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1]);
        // Refraction keeps the azimuth, so x and y are only rescaled to the new sine. Along the
        // normal r is 0 and the division has to be skipped.
        return std::array<double, 3>{r > 0 ? d[0] / r * s : 0, r > 0 ? d[1] / r * s : 0, c};
    };
    const auto a = inside(light), b = inside(view);
    const double hx = a[0] + b[0], hy = a[1] + b[1], hz = a[2] + b[2];
    return std::acos(hz / std::sqrt(hx * hx + hy * hy + hz * hz));
}

}  // namespace

TEST(CarPaintEncoder, ConstructionAndColorSpecMap) {
    // An empty map gets a default entry for 3 channels. A map that has entries is taken as it is,
    // without the default being added.
    const Encoder empty({}, L"");
    ASSERT_EQ(empty.sourceColorSpecs.size(), 1u);
    EXPECT_EQ(empty.sourceColorSpecs.at(3), axf::resource::ColorSpec::sRgbE());
    EXPECT_FALSE(empty.debugOutput.enabled);
    EXPECT_EQ(empty.blockSize, 100000u);

    const Encoder given({{1, axf::resource::ColorSpec::xyzE()}}, L"");
    ASSERT_EQ(given.sourceColorSpecs.size(), 1u);
    EXPECT_EQ(given.sourceColorSpecs.at(1), axf::resource::ColorSpec::xyzE());
    EXPECT_THROW(given.getSourceColorSpec(), std::runtime_error);  // nothing stored: channel count 0
}

TEST(CarPaintEncoder, FlakeThetaResolution) {
    struct Case {
        float resolution, compression;
        bool nonRefractive;
        float ior;
        std::uint64_t f, i;
    };
    // The rows fit f = 180 / step and i = f * compression. The defaults give 180 / 7.5 = 24 and 24
    // * 0.5 = 12. Without refraction the step grows by 1.5 to 11.25 degrees, which gives 16 and 8.
    // At the coarsest end 180 / 90 = 2 and 2 * 0.1 = 0.2, so i can be 0 and callers must cope with
    // that.
    const Case cases[] = {
        {7.5f, 0.5f, false, 1.5f, 24, 12},   // the defaults
        {7.5f, 0.5f, false, 1.0f, 16, 8},    // no coat: factor 1.5
        {7.5f, 0.5f, true, 1.5f, 16, 8},     // a coat that does not refract
        {1.0f, 1.0f, false, 1.5f, 90, 90},   // step clamped to 2 degrees
        {200.0f, 0.0f, false, 1.5f, 2, 0},   // step clamped to 90, compression to 0.1
        {7.5f, 3.0f, false, 1.5f, 24, 24},   // compression clamped to 1
        {NAN, 0.5f, false, 1.5f, 24, 12},    // no resolution: the default 7.5 degrees
        {NAN, 0.5f, false, 1.0f, 16, 8},     // ... also without a coat
        {7.5f, NAN, false, 1.5f, 24, 12},    // no compression: the default 0.5
        {INFINITY, -INFINITY, false, 1.5f, 2, 0},  // infinities clamp like other large values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        const auto [f, i] = cp::computeFlakeThetaResolution(c.resolution, c.compression, c.nonRefractive, c.ior);
        EXPECT_EQ(f, c.f);
        EXPECT_EQ(i, c.i);
    }
}

TEST(CarPaintEncoder, EffectiveParametersAreIdempotent) {
    Encoder::Parameters p;
    // Values that the function must change: four lobes are forced to one, and a patch size of 10
    // gives a half size of 5. The device hint, the index of refraction and the texture size have
    // to pass through.
    p.patchSize = 10;
    p.numLobes = 4;
    p.sampleFilter.targetDevice = L"dev";
    const Encoder::Parameters once = cp::effectiveParameters(p);
    EXPECT_EQ(once.numLobes, 1);
    EXPECT_EQ(once.fitNorm, 0);
    EXPECT_EQ(once.halfPatchSize, 5);
    const auto& f = once.sampleFilter;
    // One condition for all switches: a single one left on makes the whole expression true. The
    // sparse lobe heuristic is the filter switch that has to come out on.
    EXPECT_FALSE(f.keepR15ForColorTable || f.removeHighlightSamples || f.reduceNearHighlightReliability ||
                 f.fitNormalTilt || f.boostR45as45 || f.excludeR15as80FromColorTable || f.useVirtualFlakeSample);
    EXPECT_TRUE(f.sparseLobeHeuristic);
    EXPECT_EQ(f.targetDevice, L"dev");
    EXPECT_EQ(once.ior, p.ior);
    EXPECT_EQ(once.flakeTextureSize, p.flakeTextureSize);

    // Applying the function to its own result must change nothing. The half patch size, for
    // instance, has to stay 5 and not be halved again.
    const Encoder::Parameters twice = cp::effectiveParameters(once);
    EXPECT_EQ(twice.numLobes, once.numLobes);
    EXPECT_EQ(twice.fitNorm, once.fitNorm);
    EXPECT_EQ(twice.halfPatchSize, once.halfPatchSize);
    EXPECT_EQ(twice.sampleFilter.sparseLobeHeuristic, once.sampleFilter.sparseLobeHeuristic);
    EXPECT_EQ(twice.sampleFilter.removeHighlightSamples, once.sampleFilter.removeHighlightSamples);
}

TEST(CarPaintEncoder, ClearCoatConfiguration) {
    struct Case {
        float ior;
        bool nonRefractive;
        const wchar_t* transmission;  // null: the reset coat
        const wchar_t* variant;
    };
    const Case cases[] = {
        {1.0f, false, nullptr, nullptr},
        {1.5f, false, L"RefractiveDirac", L"NoSolidAngleCompression"},
        {1.5f, true, L"NonRefractiveDirac", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ior);
        KORVELT::brdf::CoatingLayer coating;
        cp::configureClearCoat(coating, axf::resource::ColorSpec::xyzE(), c.ior, c.nonRefractive);
        if (c.transmission == nullptr) {
            EXPECT_FALSE(coating.getItem());
            continue;
        }
        EXPECT_EQ(coating.getTransmissionModel(), KORVELT::brdf::TransmissionModelEntry(std::wstring(c.transmission)));
        if (c.variant != nullptr)
            EXPECT_EQ(coating.getTransmissionVariant(),
                      KORVELT::brdf::TransmissionVariantEntry(std::wstring(c.variant)));
        else
            EXPECT_EQ(coating.getTransmissionVariant(), KORVELT::brdf::TransmissionVariantEntry());
        EXPECT_EQ(coating.getFresnelVariant(), KORVELT::brdf::FresnelVariantEntry(std::wstring(L"SimpleFresnel")));
        EXPECT_FLOAT_EQ(coating.getUniformIOR(), 1.5f);
        EXPECT_EQ(coating.isNonRefractive(), c.nonRefractive);
        // Set up in "sRGB,E"; the target only overrides how its colours are sampled.
        EXPECT_EQ(coating.getColorSpec(), axf::resource::ColorSpec::sRgbE());
    }
}

// Below 100 records the weights are balanced between samples near the highlight (half vector
// within 30 degrees of the normal) and far from it; the directions are numbered by first
// appearance, a record of no weight included; the value spec replaces the map's entry.
TEST(CarPaintEncoder, TransferOfInputSamples) {
    // The half angles are 0 degrees for (l0, vNear), 57.5 for (l0, vFar), 45 for (l1, vFar) and 5
    // for (l1, vFar2). Balancing goes by these outside directions even under a refracting coat:
    // inside, (l1, vFar) would be at about 26 degrees and count as near, but its expected weight
    // is that of a far sample.
    const Vec3 l0 = polar(45, 180), l1 = polar(20, 180);
    const Vec3 vNear = polar(45, 0), vFar = polar(70, 180), vFar2 = polar(10, 0);
    // h.z: (l0, vNear) 1 (near); (l0, vFar) far; (l1, vFar) far; (l1, vFar2) cos 5 deg (near).
    const auto set = tupleSet({tuple(l0, vNear), tuple(l0, vFar), tuple(l1, vFar, 200.0f), tuple(l1, vFar),
                               tuple(l1, vFar2), tuple(l0, vNear, 0.25f)});
    Encoder encoder({}, L"");
    coat(encoder, 1.5f, false);
    EXPECT_TRUE(cp::addBrdfInputSamples(encoder, set, axf::resource::ColorSpec::xyzE()));
    EXPECT_EQ(encoder.sourceColorSpecs.at(3), axf::resource::ColorSpec::xyzE());

    // 5 weighted records (the saturated one has none): 3 near, 2 far.
    ASSERT_EQ(encoder.samples.size(), 5u);
    struct Expect {
        float weight;
        std::int32_t view, light;
    };
    // Each group ends up with the same total: three near samples at 5 / 3 and two far ones at 5 /
    // 2 both add up to 5. The last sample reuses view 0 and light 0, because equal directions
    // share an index.
    const Expect expected[] = {{5.0f / 3, 0, 0}, {5.0f / 2, 1, 0}, {5.0f / 2, 1, 1}, {5.0f / 3, 2, 1}, {5.0f / 3, 0, 0}};
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const Encoder::StoredSample& s = *encoder.samples[k];
        EXPECT_FLOAT_EQ(s.weight, expected[k].weight);
        EXPECT_EQ(s.viewIndex, expected[k].view);
        EXPECT_EQ(s.lightIndex, expected[k].light);
        EXPECT_EQ(s.pixelRegion, (std::array<std::int64_t, 4>{0, 0, 1, 1}));
        EXPECT_EQ(s.integerData, nullptr);
        ASSERT_EQ(s.colors.getChannels(), 3u);
        EXPECT_EQ(s.secondTexture.getDimensions(), s.colors.getDimensions());
    }
    // The colours as half floats, and divided by the value in the pool.
    const Encoder::StoredSample& last = *encoder.samples.back();
    EXPECT_EQ(last.value, 0.25f);
    // The stored colour went through a half float, so 0.6 must be rounded the same way before
    // comparing. The normalized colour is made from the full float instead: 0.4 / 0.25 = 1.6.
    EXPECT_EQ(float(last.colors.data()[2]), float(Imath::half(0.6f)));
    EXPECT_FLOAT_EQ(last.normalizedColors[1], 0.4f / 0.25f);
    EXPECT_EQ(encoder.getSourceColorSpec(), axf::resource::ColorSpec::xyzE());

    // 100 records or more: no balancing.
    std::vector<BrdfInputTuples<float>::Tuple> many;
    // Mixes near and far half vectors: with k divisible by 3 the view is vFar, otherwise vNear.
    // Balancing would therefore give unequal weights here, and the weight of 1 shows that it did
    // not run.
    for (int k = 0; k < 100; ++k) many.push_back(tuple(k % 2 ? l0 : l1, k % 3 ? vNear : vFar));
    Encoder big({}, L"");
    cp::addBrdfInputSamples(big, tupleSet(many), axf::resource::ColorSpec::sRgbE());
    ASSERT_EQ(big.samples.size(), 100u);
    for (const auto& s : big.samples) EXPECT_EQ(s->weight, 1.0f);
}

// The angles are taken inside a coat that refracts, outside one that does not.
TEST(CarPaintEncoder, StoredAnglesUnderTheCoat) {
    const Vec3 light = polar(45, 180), view = polar(30, 0);
    struct Case {
        bool nonRefractive;
        double halfAngle;
    };
    // Outside, light and view lie 45 and 30 degrees on opposite sides of the normal, so the half
    // angle is (45 - 30) / 2 = 7.5 degrees.
    const Case cases[] = {{false, halfAngleInside(light, view, 1.5)}, {true, 7.5 * kDegree}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nonRefractive);
        Encoder encoder({}, L"");
        coat(encoder, 1.5f, c.nonRefractive);
        cp::addBrdfInputSamples(encoder, tupleSet({tuple(light, view)}), axf::resource::ColorSpec::sRgbE());
        ASSERT_EQ(encoder.samples.size(), 1u);
        const Encoder::StoredSample& s = *encoder.samples[0];
        EXPECT_NEAR(s.halfAngle, c.halfAngle, 1e-5);
        // The stored directions stay the outside ones.
        EXPECT_EQ(s.lightDirection, light);
        EXPECT_EQ(s.viewDirection, view);
    }
    // Guards the test itself: if both angles were nearly equal, the two cases could not tell
    // inside from outside. They differ by about 3 degrees, far more than the tolerance of 1e-5.
    EXPECT_GT(std::fabs(halfAngleInside(light, view, 1.5) - 7.5 * kDegree), 1e-3);
}

TEST(CarPaintEncoder, ValuePoolBlocks) {
    Encoder encoder({}, L"");
    // Small enough that a row of 3 values leaves just one place free and a row of 5 does not fit a
    // normal block.
    encoder.blockSize = 4;
    const float three[3] = {1, 2, 3};
    const float five[5] = {4, 5, 6, 7, 8};
    const ov::Image<float> t3(ov::ImageDimensions(1, 1, 1, 3)), t5(ov::ImageDimensions(1, 1, 1, 5));
    encoder.addMeasurement({0, 0}, polar(0, 0), polar(10, 180), 1.0f, t3, three, nullptr, t3, {0, 0, 1, 1}, 1.0f);
    encoder.addMeasurement({0, 0}, polar(0, 0), polar(10, 180), 1.0f, t5, five, nullptr, t5, {0, 0, 1, 1}, 1.0f);
    encoder.addMeasurement({0, 0}, polar(0, 0), polar(10, 180), 1.0f, t3, three, nullptr, t3, {0, 0, 1, 1}, 1.0f);
    // Each row in a block of its own: 3 of 4 left no room for the next; the 5-value row got 5.
    EXPECT_EQ(encoder.pool.size(), 3u);
    // The samples point into the pool, so a row must stay in place when later rows add blocks. The
    // value of each measurement is 1, which leaves the normalized colours equal to the input.
    EXPECT_EQ(std::vector<float>(encoder.samples[1]->normalizedColors, encoder.samples[1]->normalizedColors + 5),
              std::vector<float>(five, five + 5));
    EXPECT_EQ(encoder.samples[2]->normalizedColors[2], 3.0f);
    // The fill position has to go back to 0 together with the blocks; otherwise the next row would
    // be placed as if the old block were still there.
    encoder.clearSamples();
    EXPECT_TRUE(encoder.pool.empty());
    EXPECT_TRUE(encoder.samples.empty());
    EXPECT_EQ(encoder.fillPosition, 0u);
}

namespace {

// A measurement of the first n synthetic colour samples, those at the indices `bad` NaN.
em::Measurement firstSamples(std::size_t n, const std::vector<std::size_t>& bad = {}) {
    const auto full = fxe::syntheticMeasurement(fxe::SyntheticPaint(), false, 64, [&](std::size_t i, float value) {
        return std::count(bad.begin(), bad.end(), i) > 0 ? std::numeric_limits<float>::quiet_NaN() : value;
    });
    // Copying first and then clearing keeps whatever else the measurement carries besides its
    // samples.
    em::Measurement part(*full);
    part.clearSamples();
    for (std::size_t k = 0; k < n; ++k) part.addSample(full->getSamples()[k]);
    return part;
}

Encoder::Parameters quickParameters() {
    Encoder::Parameters p;
    p.numLobes = 1;
    return p;
}

}  // namespace

// The switches count the readings the fit is given: those that are finite numbers.
TEST(CarPaintEncoder, ColorSampleCountsDecideTheFit) {
    struct Case {
        std::size_t count;
        std::vector<std::size_t> bad;
        bool fails;
        std::vector<std::pair<std::wstring, std::wstring>> lines;
    };
    // The borders lie between 4 and 5 and between 8 and 9 finite readings: 4 fail, 5 to 8 are
    // fitted without normal tilt, and from 9 on the tilt is fitted and the sparse lobe heuristic
    // is dropped. The last two rows land on 12 - 4 = 8 and 7 - 3 = 4, where counting all samples
    // would choose another branch.
    const Case cases[] = {
        {4, {}, true,
         {{L"error", L"Insufficient number of color samples (4) for BRDF fit. Maybe an unsuitable comparison target "
                     L"device hint was specified?"}}},
        {5, {}, false, {{L"info", L"Disabled fitting of normal tilt because of too few (5) color samples"}}},
        {8, {}, false, {{L"info", L"Disabled fitting of normal tilt because of too few (8) color samples"}}},
        {9, {}, false,
         {{L"trace", L"Fitting BRDF with normal tilt"},
          {L"trace", L"Disabled sparse lobe fitting heuristic because sufficient color samples (9) are available"}}},
        {12, {1, 4, 7, 10}, false, {{L"info", L"Disabled fitting of normal tilt because of too few (8) color samples"}}},
        {7, {2, 5, 6}, true,
         {{L"error", L"Insufficient number of color samples (4) for BRDF fit. Maybe an unsuitable comparison target "
                     L"device hint was specified?"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " samples, " << c.bad.size() << " NaN");
        const std::size_t finite = c.count - c.bad.size();
        Encoder encoder({}, L"");
        const em::Measurement measurement = firstSamples(c.count, c.bad);
        // Created after the measurement is built, so that only messages from the fit are captured.
        const EncoderLog log;
        const KORVELT::utils::Progress none;
        if (c.fails) {
            try {
                cp::fitBrdfWithColorTable(measurement, encoder, axf::resource::ColorSpec::sRgbE(), quickParameters(),
                                          none);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Insufficient number of color samples for BRDF fit. Maybe an unsuitable "
                                       "comparison target device hint was specified?");
            }
            // The car paint stays as it was: never reset, no coat.
            EXPECT_FALSE(encoder.carPaintData.coating.getItem());
        } else {
            cp::fitBrdfWithColorTable(measurement, encoder, axf::resource::ColorSpec::sRgbE(), quickParameters(), none);
            EXPECT_EQ(encoder.carPaintData.colorTable.getDimensions(), ov::ImageDimensions(64, 64, 1, 3));
        }
        for (const auto& [severity, text] : c.lines) EXPECT_TRUE(log.has(severity, text)) << log.dump();
        // Checked for every row, so a message that turns up below the limit of 9 is noticed as
        // well as one that is missing above it.
        EXPECT_EQ(log.has(L"trace", L"Fitting BRDF with normal tilt"), finite > 8) << log.dump();
        EXPECT_EQ(log.dump().find("Disabled sparse lobe") != std::string::npos, finite > 8) << log.dump();
    }
}

// A reading that is not a finite number is left out of the fit and the colour table with a
// warning naming it, and the rest are fitted as if it had never been measured; with none left the
// encoder fails before it touches the car paint.
TEST(CarPaintEncoder, ReadingsThatAreNotNumbersAreLeftOut) {
    const std::vector<std::wstring> names = fxe::syntheticColorGeometries();
    const fxe::SyntheticPaint paint;
    struct Case {
        const char* name;
        std::vector<std::size_t> bad;
        float value;
    };
    // An empty index list stands for all samples in this table, not for none; isBad below follows
    // the same rule.
    const Case cases[] = {
        {"one NaN", {7}, std::numeric_limits<float>::quiet_NaN()},
        {"one +Inf", {12}, std::numeric_limits<float>::infinity()},
        {"all NaN", {}, std::numeric_limits<float>::quiet_NaN()},
    };
    const Encoder::Parameters parameters = cp::effectiveParameters(Encoder::Parameters());
    const KORVELT::utils::Progress none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool all = c.bad.empty();
        const auto isBad = [&](std::size_t i) { return all || std::count(c.bad.begin(), c.bad.end(), i) > 0; };
        // The callback replaces individual readings while the measurement is made, so geometry,
        // order and number of samples stay as usual.
        const auto measurement = fxe::syntheticMeasurement(
            paint, false, 64, [&](std::size_t i, float value) { return isBad(i) ? c.value : value; });
        Encoder encoder({}, L"");
        const EncoderLog log;
        if (all) {
            try {
                cp::fitBrdfWithColorTable(*measurement, encoder, axf::resource::ColorSpec::sRgbE(), parameters, none);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Insufficient number of color samples for BRDF fit. Maybe an unsuitable "
                                       "comparison target device hint was specified?");
            }
            EXPECT_TRUE(log.has(L"error", L"Insufficient number of color samples (0) for BRDF fit. Maybe an "
                                          L"unsuitable comparison target device hint was specified?"))
                << log.dump();
            EXPECT_FALSE(encoder.carPaintData.coating.getItem()) << "the car paint was never reset";
            EXPECT_EQ(encoder.carPaintData.colorTable.getDimensions(), ov::ImageDimensions());
        } else {
            cp::fitBrdfWithColorTable(*measurement, encoder, axf::resource::ColorSpec::sRgbE(), parameters, none);
            // The same fit and table as from a measurement without the reading.
            em::Measurement rest(*measurement);
            rest.clearSamples();
            // Takes out exactly the readings that the encoder should ignore. Both fits then see
            // the same finite input in the same order, which is why the results are compared for
            // exact equality and not within a tolerance.
            for (std::size_t k = 0; k < measurement->getSamples().size(); ++k)
                if (!isBad(k)) rest.addSample(measurement->getSamples()[k]);
            Encoder without({}, L"");
            cp::fitBrdfWithColorTable(rest, without, axf::resource::ColorSpec::sRgbE(), parameters, none);
            EXPECT_EQ(encoder.carPaintData.diffuse, without.carPaintData.diffuse);
            EXPECT_EQ(encoder.carPaintData.lobes[0].amount, without.carPaintData.lobes[0].amount);
            EXPECT_EQ(encoder.carPaintData.lobes[0].roughness, without.carPaintData.lobes[0].roughness);
            ASSERT_EQ(encoder.carPaintData.colorTable.getDimensions(), ov::ImageDimensions(64, 64, 1, 3));
            EXPECT_TRUE(std::equal(encoder.carPaintData.colorTable.data(),
                                   encoder.carPaintData.colorTable.data() + 64 * 64 * 3,
                                   without.carPaintData.colorTable.data()));
            // Two equally wrong fits would pass the comparison above, so the result must also
            // contain some diffuse and some lobe reflection.
            EXPECT_GT(encoder.carPaintData.diffuse, 0.0f) << "no black paint";
            EXPECT_GT(encoder.carPaintData.lobes[0].amount, 0.0f);
        }
        // Walks all geometries, so a warning about a good reading fails the test just like a
        // missing one about a bad reading.
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::wostringstream line;
            line << L"Left out sample " << i << L" at geometry " << names[i]
                 << L" of the car-paint fit: its reading is not a finite number";
            // Without a finite reading the encoder stops at its count, before any reading is taken.
            EXPECT_EQ(log.hasPrefix(L"warning", line.str()), isBad(i) && !all)
                << ov::to_utf8(names[i]) << "\n" << log.dump();
        }
    }
}

// A stored reading that reached the fit unfiltered leaves every start without a finite cost:
// an error, never the zero lobes of no selection.
TEST(CarPaintEncoder, AFitWithoutAFiniteCostFails) {
    Encoder encoder({}, L"");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<BrdfInputTuples<float>::Tuple> tuples;
    // Six ordinary samples with the light from 10 to 60 degrees; the count alone gives the fit no
    // reason to stop.
    for (int k = 0; k < 6; ++k) tuples.push_back(tuple(polar(10.0 + 10 * k, 180), polar(30, 0), 0.2f));
    cp::addBrdfInputSamples(encoder, tupleSet(tuples), axf::resource::ColorSpec::sRgbE());
    // Changed after the transfer, so the value gets past the filtering of readings and reaches the
    // cost function itself.
    encoder.samples[2]->value = nan;
    const EncoderLog log;
    try {
        encoder.fitBrdf(0.5f, false, 0, 1, 1, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The car-paint BRDF fit found no finite cost.");
    }
    EXPECT_TRUE(log.hasPrefix(L"error", L"The car-paint BRDF fit found no finite cost")) << log.dump();
}

// Nine samples are enough for a fit with normal tilt, so the exception can come only from the
// cancellation. The unset coat shows that it is noticed before the paint is changed.
TEST(CarPaintEncoder, CancellationAtTheStart) {
    Encoder encoder({}, L"");
    CountingListener listener;
    listener.cancel = true;
    const KORVELT::utils::Progress progress(&listener);
    EXPECT_THROW(cp::fitBrdfWithColorTable(firstSamples(9), encoder, axf::resource::ColorSpec::sRgbE(),
                                           quickParameters(), progress),
                 base::OperationCanceledException);
    EXPECT_FALSE(encoder.carPaintData.coating.getItem());
}

// Without a lobe requested the fit runs without lobes; Cook-Torrance data is then completed to
// three neutral lobes, GGX data to one.
TEST(CarPaintEncoder, LobeCompletion) {
    struct Case {
        std::int32_t model;
        std::int32_t lobes;
    };
    // The number is the model: 0 is the Cook-Torrance case with three lobes, 1 the GGX case with
    // one.
    for (const Case c : {Case{0, 3}, Case{1, 1}}) {
        SCOPED_TRACE(c.model);
        Encoder encoder({}, L"");
        coat(encoder, 1.5f, false);
        cp::addBrdfInputSamples(encoder, tupleSet({tuple(polar(45, 180), polar(45, 0), 2.0f),
                                                   tuple(polar(45, 180), polar(20, 0), 0.5f),
                                                   tuple(polar(45, 180), polar(0, 0), 0.3f)}),
                                axf::resource::ColorSpec::sRgbE());
        // The fourth argument is the number of lobes requested. With 0 nothing is fitted to the
        // highlight, and the lobes checked below come from the completion alone.
        encoder.fitBrdf(0.5f, false, c.model, 0, 2, nullptr);
        EXPECT_EQ(encoder.carPaintData.model, c.model);
        ASSERT_EQ(encoder.carPaintData.numLobes, c.lobes);
        for (int k = 0; k < c.lobes; ++k) {
            // A neutral lobe has amount 0, roughness 0.5 and f0 1. The weak highlight test
            // recognizes a removed lobe by the first two of these values.
            EXPECT_EQ(encoder.carPaintData.lobes[k].amount, 0.0f);
            EXPECT_EQ(encoder.carPaintData.lobes[k].roughness, 0.5f);
            EXPECT_EQ(encoder.carPaintData.lobes[k].f0, 1.0f);
        }
    }
}

// A highlight too weak along every light removes the lobes, but only while fewer than 100
// samples are stored.
TEST(CarPaintEncoder, WeakHighlightTestBelowAHundredSamples) {
    // The same curve on both sides of the limit, only sampled with one point more, so that nothing
    // but the stored count can explain a different result.
    for (const std::size_t count : {99u, 100u}) {
        SCOPED_TRACE(count);
        Encoder encoder({}, L"");
        const Vec3 light = polar(40, 180);
        // Half-vector angles from 0 to about 25 degrees; the value at the highlight only 1.2
        // times the value far from it.
        for (std::size_t k = 0; k < count; ++k) {
            // The view runs from 40 down to -10 degrees with the light at 40 on the other side.
            // The half angle is (40 - viewTheta) / 2, from 0 to 25 degrees, and the first sample
            // sits exactly at the highlight with 1.0 + 0.2 = 1.2.
            const double viewTheta = 40.0 - 50.0 * static_cast<double>(k) / static_cast<double>(count - 1);
            const float value = 1.0f + 0.2f * static_cast<float>(std::exp(-std::pow((40.0 - viewTheta) / 8.0, 2)));
            const ov::Image<float> one(ov::ImageDimensions(1, 1, 1, 1));
            const float values[1] = {1.0f};
            // A negative angle means that the view has crossed the normal, so its size goes with a
            // phi of 180. Each sample has its own view index but all share light 0, which makes a
            // single group for the test along a light. The weight is 1 in both runs.
            encoder.addMeasurement({static_cast<std::int32_t>(k), 0}, polar(std::fabs(viewTheta), viewTheta < 0 ? 180 : 0),
                                   light, value, one, values, nullptr, one, {0, 0, 1, 1}, 1.0f);
        }
        encoder.fitBrdf(0.5f, false, 0, 1, 2, nullptr);
        const bool neutral = encoder.carPaintData.lobes[0].amount == 0.0f && encoder.carPaintData.lobes[0].roughness == 0.5f;
        EXPECT_EQ(neutral, count == 99u);
    }
}

namespace {

// The flake images of the synthetic measurement without the named ones, plus `extra`.
std::shared_ptr<em::Measurement> flakeImagesWithout(const std::vector<std::wstring>& dropped,
                                                    const em::Measurement::SampleList& extra = {}) {
    const auto full = fxe::syntheticMeasurement(fxe::SyntheticPaint(), true);
    auto out = std::make_shared<em::Measurement>(*full);
    out->clearSamples();
    // Only spatial samples are flake images; the plain colour readings are left out even when
    // their name is not in the list. The extra samples are added afterwards and are not filtered.
    for (const auto& s : full->getSamples())
        if (s->isSpatial() && std::find(dropped.begin(), dropped.end(), s->getName()) == dropped.end())
            out->addSample(s);
    out->addSamples(extra);
    return out;
}

// An image at a highlight geometry too small to give 30 patches.
em::Measurement::SamplePointer smallHighlightImage() {
    fxe::EncoderVector3 l, v;
    em::BidirectionalGeometry::convertThetaAspecularStringToCartesian(L"r45as5", l, v);
    const auto geometry = em::BidirectionalImageGeometry::fromCartesianCoordinates(
        ov::SizeT<std::size_t>(20, 13), ov::SizeT<double>(1.0, 1.0), l, v, L"r45as5", {});
    ov::Image<float> image(ov::ImageDimensions(20, 13, 1, 3));
    image.fill(0.3f);
    return std::make_shared<const em::ReflectanceSample>(std::move(image), ov::MatrixT<float, 3, 3>::identity(),
                                                         std::shared_ptr<const em::ImageGeometry>(geometry.get()));
}

Encoder::Parameters flakeParameters() {
    Encoder::Parameters p;
    // Any size above 0 makes the synthesis run, whereas 0 only clears the flakes.
    p.flakeTextureSize = 16;
    return p;
}

}  // namespace

TEST(CarPaintEncoderFlakes, TextureSizeZeroClearsWithoutProgress) {
    Encoder encoder({}, L"");
    // Filled beforehand, so that the empty result shows a real clearing. The adaptor works on the
    // encoder's own flakes by pointer, so the encoder must outlive it.
    KORVELT::cpa2::test::fillFlakes(encoder.carPaintData.flakes);
    cp::BTFDataAdaptor adaptor(&encoder.carPaintData.flakes);
    CountingListener listener;
    Encoder::Parameters p;
    p.flakeTextureSize = 0;
    cp::synthesizeFlakes({flakeImagesWithout({})}, encoder, adaptor, axf::resource::ColorSpec::sRgbE(), p,
                         KORVELT::utils::Progress(&listener));
    EXPECT_TRUE(encoder.carPaintData.flakes.patches.empty());
    EXPECT_EQ(encoder.carPaintData.flakes.numThetaF, 0u);
    // Not a single report or cancellation query: this path returns before it touches the progress.
    EXPECT_EQ(listener.calls, 0);
}

// A single measurement is prepared on a copy (its highlight image removed) and gets the virtual
// flake sample (a warning when its source image is missing); several are used as given.
TEST(CarPaintEncoderFlakes, OnlyASingleMeasurementIsPrepared) {
    // Combines both triggers. Without r15as45 the virtual sample lacks its source and causes the
    // warning, and the small highlight image shows whether preparation took place.
    const auto measurement = flakeImagesWithout({L"r15as45"}, {smallHighlightImage()});
    const std::size_t before = measurement->getSamples().size();
    {
        Encoder encoder({}, L"");
        cp::configureClearCoat(encoder.carPaintData.coating, axf::resource::ColorSpec::sRgbE(), 1.5f, false);
        cp::BTFDataAdaptor adaptor(&encoder.carPaintData.flakes);
        const EncoderLog log;
        cp::synthesizeFlakes({measurement}, encoder, adaptor, axf::resource::ColorSpec::sRgbE(), flakeParameters(),
                             KORVELT::utils::Progress());
        EXPECT_TRUE(encoder.carPaintData.flakes.holdsData());
        bool warned = false;
        for (const auto& line : log.lines()) warned = warned || line.severity == L"warning";
        EXPECT_TRUE(warned) << log.dump();
        // The highlight image was removed from a copy, so the caller's measurement still has all
        // its samples.
        EXPECT_EQ(measurement->getSamples().size(), before);
    }
    {
        Encoder encoder({}, L"");
        cp::configureClearCoat(encoder.carPaintData.coating, axf::resource::ColorSpec::sRgbE(), 1.5f, false);
        cp::BTFDataAdaptor adaptor(&encoder.carPaintData.flakes);
        // An empty second measurement adds no images, but the list now has two entries. The first
        // is then used unprepared, with its small highlight image, and the same input that worked
        // above fails.
        const auto none = std::make_shared<em::Measurement>(*measurement);
        none->clearSamples();
        const EncoderLog log;
        try {
            cp::synthesizeFlakes({measurement, none}, encoder, adaptor, axf::resource::ColorSpec::sRgbE(),
                                 flakeParameters(), KORVELT::utils::Progress());
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Insufficient flake patches");
        }
        // The missing source image is not reported here, because no virtual sample is attempted
        // for several measurements.
        for (const auto& line : log.lines()) EXPECT_NE(line.severity, L"warning") << log.dump();
    }
}

// The debug file holds, per stored sample, light, view, value and the model for (view, light).
TEST(CarPaintEncoderFlakes, BrdfFitDebugText) {
    const ov::test::TempFolder folder;
    // The second constructor argument is the folder for debug output; the other tests pass an
    // empty string, which leaves that output disabled.
    Encoder encoder({}, ov::from_utf8((folder / "dbg").string()));
    coat(encoder, 1.5f, false);
    cp::addBrdfInputSamples(encoder, tupleSet({tuple(polar(45, 180), polar(45, 0), 2.0f),
                                               tuple(polar(45, 180), polar(20, 0), 0.5f),
                                               tuple(polar(30, 180), polar(0, 0), 0.3f)}),
                            axf::resource::ColorSpec::sRgbE());
    encoder.fitBrdf(0.5f, false, 0, 1, 2, nullptr);
    // The fit must already have written and closed or flushed the file at this point, since it is
    // read while the encoder is still alive.
    std::ifstream in(folder / "dbg" / "brdf_fit.txt");
    // Rebuilt from the fitted paint, so the expected model values are computed separately from
    // those in the file.
    const auto coating = encoder.carPaintData.coating.createTransmissionModel();
    static const float up[3] = {0.0f, 0.0f, 1.0f};
    for (const auto& s : encoder.samples) {
        double d[8];
        // Eight numbers per sample: three for the light, three for the view, then the value and
        // the model. The file follows the order of the stored samples.
        for (double& x : d) in >> x;
        // good() is also false once the end of the file has been reached, so the last number must
        // be followed by at least one more character, such as a line break.
        ASSERT_TRUE(in.good());
        for (int i = 0; i < 3; ++i) {
            // Exact equality after the cast to float means that the text must carry enough digits
            // to restore each float without loss.
            EXPECT_EQ(static_cast<float>(d[i]), s->lightDirection[i]);
            EXPECT_EQ(static_cast<float>(d[3 + i]), s->viewDirection[i]);
        }
        EXPECT_EQ(static_cast<float>(d[6]), s->value);
        // The view goes in before the light here, while the file lists the light first. The index
        // 1.5 has to match the one given to coat() above.
        EXPECT_EQ(static_cast<float>(d[7]), KORVELT::cpa2::evalBrdfScalar(encoder.carPaintData, coating, 1.5f, up,
                                                                          s->viewDirection, s->lightDirection));
    }
    double extra;
    // No further number may follow, so the file holds one record per stored sample and nothing
    // from an earlier stage of the fit.
    EXPECT_FALSE(in >> extra);
}
