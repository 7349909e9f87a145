// The colour steps: the sample cache and its errors, the fitting error step, the linear and the
// nonlinear colour solves, the robust refit and the chromaticity fit. The independent checks
// render three-channel (XYZ) sets here from known diffuse and specular colours with a GGX lobe
// over 25 geometries and ask the steps to find those colours again.
#include "processing/fitting/brdffitting/color_fitting_step.h"

#include <gtest/gtest.h>

#include <Eigen/Core>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "axf/resource/color_spec.h"
#include "processing/fitting/brdffitting/color_fit_cost_function.h"
#include "processing/fitting/brdffitting/compute_fitting_error_step.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/linear_model_color_fitting_step.h"
#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/svbrdffitting/robust_value.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using Color = std::array<float, 3>;
using Model = brdf::LambertBasedBrdfModel<float>;
using test::ProbeBrdfModel;

// The lobe and the Fresnel value go both into the rendered samples and into each Record, so a fit
// starts with the right shape and has just the colours left to find. Changing either for one side
// alone would leave residuals that no colour can remove.
constexpr float kColorLobe = 0.3f;
constexpr float kColorF0 = 0.04f;
const Color kDiffuseXyz{0.30f, 0.25f, 0.12f};
const Color kSpecularXyz{0.60f, 0.50f, 0.45f};

// Returns the message so that a test can compare the exact text. An exception that is not a
// std::runtime_error passes through and fails the test; a call that throws nothing yields "no
// error", which matches none of the expected messages.
std::string colorFailureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

LuminanceRow luminanceOf(std::initializer_list<double> values) {
    // The row gets one entry per channel, so its length has to match the channel count of the
    // samples it is applied to.
    LuminanceRow r(static_cast<Eigen::Index>(values.size()));
    Eigen::Index i = 0;
    for (double v : values) r(i++) = v;
    return r;
}

// An XYZ fit: Y is the luminance.
LuminanceRow xyzRow() { return luminanceOf({0.0, 1.0, 0.0}); }

// An aggregate whose last two fields may be left out of the braces: such a sample has weight 1 and
// no luminance measurement. An integral of exactly 0 still counts as a measurement, because fill()
// tests for >= 0.
struct ColorSample {
    std::array<float, 3> view;
    std::array<float, 3> light;
    Color value;
    float weight = 1.0f;
    float integral = -1.0f;  // the luminance measurement at the same geometry; below 0 none
};

// One fit record with its own arrays.
struct Record {
    Color diffuse{0.1f, 0.1f, 0.1f};
    Color specular{0.1f, 0.1f, 0.1f};
    Color sheen{0.0f, 0.0f, 0.0f};
    float lobe[3] = {kColorLobe, kColorLobe, 0.0f};
    float fresnel[1] = {kColorF0};
    float sheenLobe[1] = {0.5f};
    // Holds raw pointers into the arrays above, so a step that writes through data changes diffuse
    // and specular of this record, and the tests read the results there. The record has to outlive
    // every use of data.
    data::FittingData data;
    Record() {
        data.diffuseColor = diffuse.data();
        data.specularColor = specular.data();
        data.sheenColor = sheen.data();
        data.specularLobeParameters = lobe;
        data.fresnelParameters = fresnel;
        data.sheenLobeParameters = sheenLobe;
    }
    // A copy would keep pointing at the arrays of the record it was copied from, and a fit on the
    // copy would then overwrite the source's colours.
    Record(const Record&) = delete;
};

class ColorFittingTest : public ::testing::Test {
protected:
    // Replaces the contents of the set, so one test can call it once per case. List nodes and
    // record positions obtained before a call should be fetched again after it.
    void fill(const std::vector<ColorSample>& list) {
        set.clear();
        input.samples.clear();
        std::vector<svbrdffitting::SampleIndex> indices;
        for (const ColorSample& s : list) {
            testing::FakeSample<float> sample;
            sample.view = s.view;
            sample.lights = testing::pointLight<float>(s.light);
            // The weight and the colour space set below belong to the whole sample, so a luminance
            // value added to it shares them with the three colour channels.
            sample.values[svbrdffitting::ColorType::Trichromatic] = {s.value[0], s.value[1], s.value[2]};
            if (s.integral >= 0.0f) sample.values[svbrdffitting::ColorType::Luminance] = {s.integral};
            sample.weight = s.weight;
            sample.colorSpec = axf::resource::ColorSpec::xyzE();
            const auto index = input.add(sample, svbrdffitting::ColorType::Trichromatic,
                                         svbrdffitting::LightType::DirectionalLight);
            indices.push_back(index);
            if (s.integral >= 0.0f) {
                // The luminance measurement is the same input sample addressed through another
                // colour type. Copying the index keeps both entries on one geometry, which is what
                // lets a step pair a colour with its integral.
                auto single = index;
                single.colorType = svbrdffitting::ColorType::Luminance;
                indices.push_back(single);
            }
        }
        set.setSamples(input, indices, false);
        // The channel order is taken from the set, so this has to follow setSamples() and be
        // repeated after each refill.
        metric->initChannelOrder(set);
    }

    // The 25 geometries rendered with the GGX model from the given colours; every fifth sample
    // (a fifth of them) multiplied by outlierFactor.
    std::vector<ColorSample> rendered(const Color& diffuse, const Color& specular, bool integral = false,
                                      float outlierFactor = 1.0f) {
        std::vector<ColorSample> list;
        int i = 0;
        for (const test::Measurement& m : test::bidirectionalGeometries()) {
            ColorSample s;
            s.view = m.view;
            // Just the first light of a geometry is used, as each sample is built with a single
            // point light.
            s.light = m.lights[0];
            const float normal[3] = {0.0f, 0.0f, 1.0f};
            const float lobe[1] = {kColorLobe};
            const float fresnel[1] = {kColorF0};
            ggx->evaluateBrdf(s.value.data(), 3, normal, 0.0f, diffuse.data(), specular.data(), lobe, fresnel,
                              s.light.data(), s.view.data(), 1.0f, nullptr, nullptr);
            // Taken before the outlier factor is applied, so the luminance of an outlier stays the
            // rendered one. Index 1 is Y, the channel that xyzRow() selects.
            if (integral) s.integral = s.value[1];
            // Hits positions 2, 7, 12, 17 and 22, five of the 25. Tests that pick out the outliers
            // again rely on this same remainder. With the default factor of 1 the values stay as
            // rendered.
            if (i++ % 5 == 2)
                for (float& v : s.value) v *= outlierFactor;
            list.push_back(s);
        }
        return list;
    }

    std::unique_ptr<Model> ggx = test::ggxWithSchlickFresnel();
    std::unique_ptr<metrics::FitMetric<float>> metric = metrics::createMetric(0);
    testing::FakeSvbrdfInput<float> input;
    TrichromaticBrdfInputSamples set{0, 0, -1, InputColorSpace()};
};

// A base step that only caches, for the base's own operations.
class CacheStep : public LinearColorFittingStep {
public:
    using LinearColorFittingStep::LinearColorFittingStep;

protected:
    // Does nothing, so the tests call prepareSampleData() themselves and then look at the cached
    // records or run single operations on them.
    void execInternal(const BrdfInputSamples&, data::FittingData&) override {}
};

// The tolerance is absolute and applies to each channel separately; what names the colour in the
// failure message, since diffuse and specular are checked by the same code.
void expectColorNear(const float* actual, const Color& expected, float tolerance, const char* what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << what << " channel " << c;
}

// ---- the base

TEST_F(ColorFittingTest, RecordsHoldTheTermsAndTheChannelsAndASheenModelAddsOneFloat) {
    fill(rendered(kDiffuseXyz, kSpecularXyz));
    ProbeBrdfModel plain;
    ProbeBrdfModel sheen;
    sheen.sheen = true;
    struct Case {
        const Model* model;
        std::uint64_t size;
    };
    // The sizes come to 32 and 36 bytes; the 4 bytes between them are the one additional float,
    // the sheen term. A change to the record layout has to be matched here.
    for (const Case& c : {Case{&plain, 8 * 2 + 16}, Case{&sheen, 8 * 2 + 20}}) {
        CacheStep step(metric.get(), c.model, xyzRow(), false, false);
        Record record;
        step.prepareSampleData(set, record.data);
        EXPECT_EQ(step.getRecordSize(), c.size);
        EXPECT_EQ(step.getNumCachedColorSamples(), 25u);
        // Record 3 must hold the fourth sample of the list, three links after the head. This pins
        // the cache to the order of the list, on which access by position depends.
        EXPECT_EQ(step.recordChannels(3)[1].value, set.getMultiChannelHead()->next->next->next->channels()[1].value);
    }
}

TEST_F(ColorFittingTest, ChannelErrorIsTheRootOfTheSumOverTheCountAndSkipsUnweightedSamples) {
    // Colours 0 make every residual the measured value: 3 and 4 give sqrt(25) / 2, not an RMS.
    struct Case {
        float weights[3];
        float expected;
    };
    // In the first case the sum is 9 + 16 = 25 and the count 2. Counting the third sample despite
    // its tiny weight would make the divisor 3 and the result about 1.67. The second case has a
    // count of 0 and must give 0, not the NaN of 0 / 0.
    const Case cases[] = {
        {{1.0f, 1.0f, 1e-5f}, 2.5f},    // the third sample is left out
        {{1e-5f, 1e-5f, 1e-5f}, 0.0f},  // nothing counts
    };
    for (const Case& c : cases) {
        fill({{{0, 0, 1}, {0, 0, 1}, {3, 3, 3}, c.weights[0]},
              {{0, 0, 1}, {0, 0, 1}, {4, 4, 4}, c.weights[1]},
              {{0, 0, 1}, {0, 0, 1}, {9, 9, 9}, c.weights[2]}});
        CacheStep step(metric.get(), ggx.get(), xyzRow(), false, false);
        Record record;
        record.diffuse = {0, 0, 0};
        record.specular = {0, 0, 0};
        step.prepareSampleData(set, record.data);
        EXPECT_FLOAT_EQ(step.computeChannelError(set, record.data, 1, nullptr), c.expected);
    }
}

TEST_F(ColorFittingTest, IntegralWeightingScalesWeightsByHowWellTheLuminanceIsReproduced) {
    fill({{{0, 0, 1}, {0, 0, 1}, {0.2f, 0.5f, 0.1f}}});
    CacheStep probe(metric.get(), ggx.get(), xyzRow(), false, false);
    Record record;
    // Without a specular amount the reconstruction is the diffuse term times diffuseAmount, so the
    // test can solve for the amount that produces a wanted error.
    record.data.specularAmount = 0.0f;
    probe.prepareSampleData(set, record.data);
    // The diffuse term depends on geometry and model and not on the amounts, so it can be read
    // once from a step without integral weighting and used for both cases.
    const float Td = probe.recordTerms(0)[0];
    const float m = 0.5f;
    struct Case {
        float relativeError;
        float factor;
    };
    for (const Case& c : {Case{0.0f, 1.0f}, Case{0.5f, 0.001f}}) {
        // Inverts error = (m - reconstruction) / (m + 0.01). For an error of 0.5 the
        // reconstruction has to be 0.5 - 0.5 x 0.51 = 0.245, and back again (0.5 - 0.245) / 0.51 =
        // 0.5. For an error of 0 it is m itself.
        record.data.diffuseAmount = (m - c.relativeError * (m + 0.01f)) / Td;
        CacheStep step(metric.get(), ggx.get(), xyzRow(), false, true);
        step.prepareSampleData(set, record.data);
        EXPECT_NEAR(step.computeRelativeIntegralReconstructionError(*set.getMultiChannelHead(), step.recordTerms(0),
                                                                    record.data.diffuseAmount, 0.0f),
                    c.relativeError, 1e-6);
        // The sample was filled with weight 1, so the cached weight equals the factor. It applies
        // alike to the three channels, although the error comes from the luminance alone.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(step.recordChannels(0)[k].weight, c.factor, 1e-6);
    }
}

TEST_F(ColorFittingTest, LuminanceOfOneChannelIsItsValueAndOfSeveralTheRowInDouble) {
    CacheStep step(metric.get(), ggx.get(), luminanceOf({0.25, 0.5, 0.25}), false, false);
    const BrdfChannelSample one[1] = {{0.7f, 1.0f}};
    // A single channel is taken as the luminance itself: the row's first entry, 0.25, must not
    // scale 0.7.
    EXPECT_EQ(step.measuredLuminance(one, 1), 0.7f);
    const BrdfChannelSample three[3] = {{0.2f, 1.0f}, {0.4f, 1.0f}, {0.6f, 1.0f}};
    // Compared exactly, so the order of operations matters: the products are summed in double,
    // giving about 0.4, and rounded to float once at the end. Summing in float could differ in the
    // last bit.
    EXPECT_EQ(step.measuredLuminance(three, 3), static_cast<float>(0.25 * 0.2f + 0.5 * 0.4f + 0.25 * 0.6f));
}

// The number of amounts passed has to fit the model: two without a sheen lobe, three with one. A
// mismatch must end in an exception, since otherwise the sheen term would be dropped or a term
// read that the record does not hold.
TEST_F(ColorFittingTest, OverloadsRefuseTheOtherKindOfModel) {
    ProbeBrdfModel sheen;
    sheen.sheen = true;
    CacheStep withSheen(metric.get(), &sheen, xyzRow(), false, false);
    CacheStep without(metric.get(), ggx.get(), xyzRow(), false, false);
    fill({{{0, 0, 1}, {0, 0, 1}, {0.2f, 0.5f, 0.1f}}});
    const BrdfSampleRecord& s = *set.getMultiChannelHead();
    // Long enough for a diffuse, a specular and a sheen term. The values do not matter, because
    // each call is expected to refuse on account of the model.
    const float terms[3] = {1, 1, 1};
    EXPECT_EQ(colorFailureOf([&] { withSheen.computeReconstruction(terms, 1, 1); }),
              "wrong overload of computeReconstruction() called for a model with sheen lobe.");
    EXPECT_EQ(colorFailureOf([&] { without.computeReconstruction(terms, 1, 1, 1); }),
              "wrong overload of computeReconstruction() called for a model without sheen lobe.");
    EXPECT_EQ(colorFailureOf([&] { withSheen.computeRelativeIntegralReconstructionError(s, terms, 1, 1); }),
              "wrong overload of computeRelativeIntegralReconstructionError() called with a Brdf with sheen lobe.");
    EXPECT_EQ(colorFailureOf([&] { without.computeRelativeIntegralReconstructionError(s, terms, 1, 1, 1); }),
              "wrong overload of computeRelativeIntegralReconstructionError() called with a Brdf without sheen lobe.");
    // The linear solve has no sheen unknowns, so here the refusal comes from exec() itself and not
    // from an overload.
    ColorFittingStep linear(metric.get(), 1e-6f, &sheen, xyzRow(), {});
    Record record;
    EXPECT_EQ(colorFailureOf([&] { linear.exec(set, record.data); }),
              "linear color fitting is not implemented for Brdfs with sheen lobe.");
}

// ---- the fitting error step

TEST(ComputeFittingErrorStepTest, ClampedFactor) {
    ProbeBrdfModel model;
    const auto metric = metrics::createMetric(0);
    ComputeFittingErrorStep step(metric.get(), &model, xyzRow());
    EXPECT_EQ(step.getIntegralWeight(), 0.8);
    struct Case {
        double x;
        double weight;
    };
    // Values outside 0 to 1 end at the nearer bound and 0.25 is kept. NaN compares false with both
    // bounds, so it needs a defined result of its own: 1, the integral error alone.
    for (const Case& c : {Case{1.5, 1.0}, Case{-0.3, 0.0}, Case{0.25, 0.25}, Case{std::nan(""), 1.0}}) {
        step.setClampedFactor(c.x);
        EXPECT_EQ(step.getIntegralWeight(), c.weight) << c.x;
    }
}

TEST_F(ColorFittingTest, FittingErrorBlendsColourAndIntegralErrors) {
    struct Case {
        bool integral;
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        fill(rendered(kDiffuseXyz, kSpecularXyz, c.integral));
        ComputeFittingErrorStep step(metric.get(), ggx.get(), xyzRow());
        Record record;  // colours and amounts away from the rendered ones
        // The amounts feed the integral error and the record's grey colours the colour error. Both
        // differ from the rendered values, so each error is above 0 whenever its samples exist.
        record.data.diffuseAmount = 0.1f;
        record.data.specularAmount = 0.2f;
        step.exec(set, record.data);
        const double colour = step.getValues().at("RMSE color samples").sum;
        const double integral = step.getValues().at("RMSE integral samples").sum;
        EXPECT_GT(colour, 0.0);
        EXPECT_EQ(integral > 0.0, c.integral);
        // Without luminance samples the integral error is 0 and its share is not given to the
        // colour part, so the result is just 0.2 times the colour error. Such errors are not
        // comparable with those of sets that have luminance samples.
        EXPECT_NEAR(step.getError(), 0.2f * colour + 0.8f * integral, 1e-6);
    }
}

// ---- the colour step

TEST_F(ColorFittingTest, AngleBinsCountTheEdgesAtOrBelowTheAngles) {
    struct Case {
        double view;
        double light;
        int bin;
    };
    // The view angle selects a group of three bins and the light angle the place inside it: view
    // 30 and light 70 give 3 + 2 = 5. The pair 25 and 24.9 shows that an angle equal to an edge
    // already belongs to the upper bin.
    const Case cases[] = {{0.0, 0.0, 0}, {25.0, 0.0, 3}, {24.9, 0.0, 0}, {60.0, 0.0, 6},
                          {10.0, 40.0, 1}, {30.0, 70.0, 5}};
    // Single-precision trigonometry, as the cosines of a measurement are stored: 25 degrees reads
    // back as 25.0000038 through acos.
    auto at = [](double degrees, float sign) {
        // The sign puts view and light on opposite sides of the normal. It changes x alone, so the
        // angle to the normal, read from z, is the same for both signs.
        const float t = static_cast<float>(degrees * M_PI / 180.0);
        return std::array<float, 3>{sign * std::sin(t), 0.0f, std::cos(t)};
    };
    ColorFittingStep step(metric.get(), 1e-6f, ggx.get(), xyzRow(), {});
    for (const Case& c : cases) {
        fill({{at(c.view, 1.0f), at(c.light, -1.0f), {0.1f, 0.1f, 0.1f}}});
        EXPECT_EQ(step.angleBin(*set.getMultiChannelHead()), c.bin) << c.view << " " << c.light;
    }
}

TEST_F(ColorFittingTest, CorrectionFactorsFillEmptyBinsFromTheNearestBeforeOrTheFirst) {
    ColorFittingOptions options;
    options.useIntegralSamples = true;
    struct Case {
        std::vector<ColorSample> samples;
        std::vector<double> factors;
    };
    // Y 0.5 against integral 0.4 (ratio 1.25) in bin 4, and 0.5 against 1.0 (0.5, refused) in bin 0.
    const Case cases[] = {
        {{{test::direction(0, 0), test::direction(10, 180), {0.1f, 0.5f, 0.1f}, 1.0f, 1.0f}},
         {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {{{test::direction(30, 0), test::direction(40, 180), {0.1f, 0.5f, 0.1f}, 1.0f, 0.4f},
          {test::direction(0, 0), test::direction(10, 180), {0.1f, 0.5f, 0.1f}, 1.0f, 1.0f}},
         {1.25, 1.25, 1.25, 1.25, 1.25, 1.25, 1.25, 1.25, 1.25}},
    };
    for (const Case& c : cases) {
        fill(c.samples);
        ColorFittingStep step(metric.get(), 1e-6f, ggx.get(), xyzRow(), options);
        Record record;
        step.prepareSampleData(set, record.data);
        // A bin's factor is the measured Y over the integral. In the second case bins 5 to 8 copy
        // the 1.25 of bin 4 before them, while bins 0 to 3 have no usable bin before them and take
        // the first one found. With no usable ratio at all, every factor stays 1 and corrects
        // nothing.
        step.computeIntegralCorrectionFactors(set.getMultiChannelHead(), set.getNumSamples());
        const std::vector<double>& f = step.getCorrectionFactors();
        ASSERT_EQ(f.size(), 9u);
        for (int b = 0; b < 9; ++b) EXPECT_NEAR(f[b], c.factors[b], 1e-6) << b;
    }
}

// Exact data under the plain metric: the linear solves are exact to rounding, the nonlinear fit
// to its tolerance.
TEST_F(ColorFittingTest, ModesRecoverTheRenderedColours) {
    // Used for the white case: a specular colour held to equal channels can reproduce the
    // rendering exactly just when the rendered specular is grey too.
    const Color grey{0.5f, 0.5f, 0.5f};
    struct Case {
        int mode;
        bool integral;
        std::int32_t white;
        Color specular;
        float tolerance;
    };
    const Case cases[] = {
        {0, false, 0, kSpecularXyz, 1e-4f}, {1, false, 0, kSpecularXyz, 1e-4f}, {0, true, 0, kSpecularXyz, 1e-4f},
        {0, false, 1, grey, 1e-4f},         {2, false, 0, kSpecularXyz, 1e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " integral " << c.integral << " white " << c.white);
        fill(rendered(kDiffuseXyz, c.specular, c.integral));
        ColorFittingOptions options;
        options.mode = c.mode;
        // Set together with the luminance samples rendered above. As these equal Y exactly, each
        // correction ratio is 1 and the integral case has to reach the same colours at the same
        // tolerance.
        options.useIntegralSamples = c.integral;
        options.whiteSpecular = c.white;
        ColorFittingStep step(metric.get(), 1e-10f, ggx.get(), xyzRow(), options);
        Record record;
        step.exec(set, record.data);
        expectColorNear(record.diffuse.data(), kDiffuseXyz, c.tolerance, "diffuse");
        expectColorNear(record.specular.data(), c.specular, c.tolerance, "specular");
        if (c.white == 1) {
            // Exact equality, not a tolerance: the white specular is one unknown written to three
            // channels, whereas three separate solves would differ by rounding.
            EXPECT_EQ(record.specular[0], record.specular[1]);
            EXPECT_EQ(record.specular[1], record.specular[2]);
        }
        if (c.mode == 2) {
            // The nonlinear fit reports the minimizer's iterations, which must stay within 200. A
            // linear solve reports exactly 1.
            EXPECT_GT(step.getIterations(), 0);
            EXPECT_LE(step.getIterations(), 200);
        } else {
            EXPECT_LT(step.getError(), 1e-5f);
            EXPECT_EQ(step.getIterations(), 1);
            EXPECT_EQ(step.getValues().at("degenerated specular term").sum, 0.0);
            // Three entries from a single exec() call, and also for the white case with its one
            // specular unknown.
            EXPECT_EQ(step.getValues().at("mean specular term").count, 3u);
        }
    }
}

// The view-angle threshold keeps the samples viewed closer to the normal than it: with 40 degrees
// the views at 45 and 60 degrees, rendered three times too bright, do not count; with 85 degrees,
// a sheen model's threshold, every view of the set (at most 60 degrees) counts.
TEST_F(ColorFittingTest, TheViewAngleThresholdKeepsTheViewsBelowIt) {
    for (const double threshold : {40.0, 85.0}) {
        SCOPED_TRACE(threshold);
        std::vector<ColorSample> list = rendered(kDiffuseXyz, kSpecularXyz);
        int beyond = 0;
        for (ColorSample& s : list)
            if (std::acos(s.view[2]) * 180.0 / M_PI > threshold) {
                for (float& v : s.value) v *= 3.0f;
                ++beyond;
            }
        // Makes sure the set really holds brightened samples at 40 degrees; with none, the colours
        // would be recovered even if the threshold were ignored. At 85 degrees the count is 0 and
        // the fit runs on unchanged data.
        EXPECT_EQ(beyond, threshold < 60.0 ? 10 : 0);
        fill(list);
        ColorFittingOptions options;
        options.mode = 0;
        options.viewAngleThreshold = threshold;
        ColorFittingStep step(metric.get(), 1e-10f, ggx.get(), xyzRow(), options);
        Record record;
        step.exec(set, record.data);
        // Were the ten brightened samples used, they would pull the colours up by far more than
        // this tolerance.
        expectColorNear(record.diffuse.data(), kDiffuseXyz, 1e-4f, "diffuse");
        expectColorNear(record.specular.data(), kSpecularXyz, 1e-4f, "specular");
    }
}

TEST_F(ColorFittingTest, TooFewEquationsFailWithoutTouchingTheColours) {
    std::vector<ColorSample> three = rendered(kDiffuseXyz, kSpecularXyz);
    three.resize(3);
    fill(three);
    ColorFittingOptions options;
    options.minEquationsPerParameter = 3;  // 9 equations for 6 parameters ask for 18
    ColorFittingStep step(metric.get(), 1e-6f, ggx.get(), xyzRow(), options);
    Record record;
    step.prepareSampleData(set, record.data);
    // The solve writes into these copies, so both the copies and the record can be checked. A
    // failed solve has to leave its outputs alone, as a caller may hand in the record's own
    // colours.
    Color d = record.diffuse, s = record.specular;
    // The empty list at the end selects no subset, so every cached sample is used: 3 samples x 3
    // channels = 9 equations.
    EXPECT_FALSE(step.solveLinearColors(set, record.data, d.data(), s.data(), {}));
    EXPECT_EQ(d, record.diffuse);
    EXPECT_EQ(s, record.specular);
    step.fitColors(set, record.data, nullptr, {});
    // The value -1 marks a failed fit; a root of a sum of squares cannot produce it.
    EXPECT_EQ(record.data.error, -1.0f);
}

TEST_F(ColorFittingTest, ATinySpecularLuminanceSolvesTheDiffuseAlone) {
    fill(rendered(kDiffuseXyz, {0, 0, 0}));
    ColorFittingStep step(metric.get(), 1e-6f, ggx.get(), xyzRow(), {});
    Record record;
    // The luminance reads Y, so this colour counts as black. A solve for both colours would
    // replace it, and the exact comparison below shows that it was left alone. The samples are
    // rendered with a black specular, so the diffuse can explain them by itself.
    record.specular = {0.0f, 1e-9f, 0.0f};  // Y below 1e-8
    step.exec(set, record.data);
    EXPECT_EQ(step.getValues().count("degenerated diffuse term"), 0u);
    EXPECT_EQ(record.specular, (Color{0.0f, 1e-9f, 0.0f}));
    expectColorNear(record.diffuse.data(), kDiffuseXyz, 1e-4f, "diffuse");
}

// ---- the nonlinear mode and its cost function

// A minimizer that ends at a non-finite colour (here from a NaN start) offers no colours: they
// stay as they were and the fit is marked failed, as a failed linear solve is.
TEST_F(ColorFittingTest, NonlinearModeKeepsTheColoursWhenTheFitEndsAtNonFiniteValues) {
    fill(rendered(kDiffuseXyz, kSpecularXyz));
    ColorFittingOptions options;
    options.mode = 2;
    ColorFittingStep step(metric.get(), 1e-10f, ggx.get(), xyzRow(), options);
    Record record;
    record.specular[0] = std::nanf("");
    const Color d = record.diffuse;
    step.exec(set, record.data);
    EXPECT_EQ(record.diffuse, d);
    // NaN is unequal to itself, so comparing the whole specular array would fail even with the
    // colour untouched. The channels are checked one by one instead.
    EXPECT_TRUE(std::isnan(record.specular[0]));
    EXPECT_EQ(record.specular[1], 0.1f);
    EXPECT_EQ(record.data.error, -1.0f);
}

TEST_F(ColorFittingTest, CostFunctionLayoutsAndPacking) {
    fill(rendered(kDiffuseXyz, kSpecularXyz));
    Record record;
    record.specular = {0.2f, 0.4f, 0.6f};
    ColorFitCostFunction cost(ggx.get(), metric.get());
    struct Case {
        bool white;
        bool keep;
        int parameters;
        Color unpacked;
    };
    // The parameter count is 3 for the diffuse plus 1 for a white specular, 0 for a kept one or 3
    // for a free one. Callers size their parameter vector by it.
    const Case cases[] = {
        {true, false, 4, {0.4f, 0.4f, 0.4f}},   // 0.25 x 0.2 + 0.5 x 0.4 + 0.25 x 0.6
        {false, true, 3, {0.2f, 0.4f, 0.6f}},   // the saved colours come back
        {false, false, 6, {0.2f, 0.4f, 0.6f}},  // round trip
    };
    for (const Case& c : cases) {
        cost.init(&set, record.data, {0.25, 0.5, 0.25}, c.white, c.keep, 1.0f);
        ASSERT_EQ(cost.getNumParameters(), c.parameters);
        // 25 colour samples plus 2 trailing blocks, the same number in each layout.
        EXPECT_EQ(cost.getNumBlocks(), 27);
        std::vector<float> x(static_cast<std::size_t>(c.parameters));
        const Color other{0.9f, 0.9f, 0.9f};
        cost.packParameters(x.data(), record.diffuse.data(), record.specular.data(), nullptr);
        // The specular starts at 0.9, away from each expected result, so an unpack that forgets to
        // write it shows up. In the kept case the parameters hold no specular, and the value has
        // to come from what init() saved.
        Color d{}, s = other;
        cost.unpackParameters(x.data(), d.data(), s.data(), nullptr);
        expectColorNear(d.data(), record.diffuse, 1e-6f, "diffuse");
        expectColorNear(s.data(), c.unpacked, 1e-6f, "specular");
    }
    // The trailing blocks are zero; one block of residuals per colour sample before them.
    cost.init(&set, record.data, {0.0, 1.0, 0.0}, false, false, 1.0f);
    // Prefilled with 1 so that the trailing blocks are seen to be written: skipped entries would
    // keep the 1 and fail the check for 0.
    std::vector<float> x(6), residuals(27 * 3, 1.0f);
    cost.packParameters(x.data(), kDiffuseXyz.data(), kSpecularXyz.data(), nullptr);
    // The residuals are evaluated at the parameters set last, so this call has to come before
    // getAllResiduals(). At the rendered colours each one must vanish up to rounding.
    cost.setParameters(x.data());
    cost.getAllResiduals(residuals.data(), 3);
    for (float r : residuals) EXPECT_NEAR(r, 0.0f, 1e-5f);
    EXPECT_EQ(colorFailureOf([&] { cost.getBlockResiduals(0, residuals.data()); }),
              "Memory efficient variant not implemented");
}

// ---- the robust refit

TEST(RansacTest, IterationCountAndRobustValue) {
    // Here 0.8 is the share of outliers. A draw of 3 free of them has probability 0.2^3 = 0.008,
    // and ln(1 - 0.99) / ln(1 - 0.008) = 573.3, cut to 573. Reading 0.8 as the inlier share would
    // give about 7.
    EXPECT_EQ(ransacIterationCount(3, 0.8, 0.99), 573u);
    struct Case {
        std::vector<float> values;
        float median;
    };
    // The values need not be sorted. With an even count the upper of the two middle values is
    // taken, not their mean: 1, 2, 3, 4 gives 3.
    for (const Case& c : {Case{{3, 1, 2}, 2}, Case{{4, 1, 3, 2}, 3}, Case{{5}, 5}}) {
        std::vector<float> v = c.values;
        EXPECT_EQ(computeRobustValue(v), c.median);
    }
}

// The step error counts every sample, and the plain solve minimises exactly that error: a
// consensus refit that ignores the outliers recovers the colours but cannot lower the error, so
// the step keeps the ordinary fit.
TEST_F(ColorFittingTest, RansacConsensusFindsTheCleanSamplesButTheErrorOverAllKeepsThePlainFit) {
    fill(rendered(kDiffuseXyz, kSpecularXyz, false, 3.0f));
    // The largest deviation from the rendered colours over both colours and the three channels, so
    // one number tells how far a fit was drawn off.
    auto worstOf = [](const Record& r) {
        float worst = 0.0f;
        for (int k = 0; k < 3; ++k) {
            worst = std::max(worst, std::abs(r.diffuse[k] - kDiffuseXyz[k]));
            worst = std::max(worst, std::abs(r.specular[k] - kSpecularXyz[k]));
        }
        return worst;
    };
    ColorFittingStep plainStep(metric.get(), 1e-6f, ggx.get(), xyzRow(), {});
    Record plain;
    plainStep.exec(set, plain.data);
    EXPECT_GT(worstOf(plain), 1e-2f);

    std::vector<std::uint64_t> clean;
    // The same remainder as in rendered(), which leaves the 20 samples that were not multiplied.
    for (std::uint64_t j = 0; j < 25; ++j)
        if (j % 5 != 2) clean.push_back(j);
    Record consensus;
    plainStep.prepareSampleData(set, consensus.data);
    // Solves on the listed samples but returns the error over the whole set. It leaves getError()
    // at the value of the earlier exec(), which the comparison below needs.
    const float consensusError = plainStep.fitColors(set, consensus.data, nullptr, clean);
    EXPECT_LT(worstOf(consensus), 1e-2f);
    EXPECT_GT(consensusError, plainStep.getError());

    ColorFittingOptions options;
    options.useRansac = true;
    ColorFittingStep ransac(metric.get(), 1e-6f, ggx.get(), xyzRow(), options);
    Record robust;
    ransac.exec(set, robust.data);
    // Exact equality shows that the step put back the ordinary result itself, rather than a second
    // solve that merely comes close.
    EXPECT_EQ(ransac.getError(), plainStep.getError());
    EXPECT_EQ(robust.diffuse, plain.diffuse);
    EXPECT_EQ(robust.specular, plain.specular);
    EXPECT_EQ(ransac.getValues().at("ransac-success").sum, 0.0);
}

TEST_F(ColorFittingTest, RansacWithoutGainOrCandidatesLeavesTheColoursBitForBit) {
    fill(rendered(kDiffuseXyz, kSpecularXyz));
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct Case {
        std::vector<float> errors;  // the first 25 samples' errors; missing ones finite
        bool recorded;
    };
    // The first case passes a current error of 0, so the refit runs but cannot improve on it. In
    // the second, infinite and NaN errors rule samples out, which leaves too few to draw from.
    const Case cases[] = {
        {std::vector<float>(25, 0.01f), true},                    // no error can beat 0
        {{0.1f, 0.2f, 0.3f, inf, nan, inf, inf, inf, inf, inf, inf, inf, inf,
          inf, inf, inf, inf, inf, inf, inf, inf, inf, inf, inf, nan},
         false},                                                   // three candidates only
    };
    for (const Case& c : cases) {
        ColorFittingOptions options;
        ColorFittingStep step(metric.get(), 1e-6f, ggx.get(), xyzRow(), options);
        Record record;
        // Unusual digits that no fit of this data would return, so a refit that writes its colours
        // and forgets to restore them is noticed.
        record.diffuse = {0.123f, 0.456f, 0.789f};
        record.specular = {0.321f, 0.654f, 0.987f};
        const Color d = record.diffuse, s = record.specular;
        step.prepareSampleData(set, record.data);
        // Called directly, so useRansac need not be set. Without a gain it hands back the error it
        // was given.
        EXPECT_EQ(step.refitColorsRansac(set, record.data, c.errors, 0.0f), 0.0f);
        EXPECT_EQ(std::memcmp(d.data(), record.diffuse.data(), sizeof d), 0);
        EXPECT_EQ(std::memcmp(s.data(), record.specular.data(), sizeof s), 0);
        std::vector<std::string> ransacEntries;
        for (const auto& [name, value] : step.getValues())
            if (name.rfind("ransac-", 0) == 0) ransacEntries.push_back(name);
        if (c.recorded) {
            EXPECT_EQ(ransacEntries, std::vector<std::string>{"ransac-success"});
            EXPECT_EQ(step.getValues().at("ransac-success").sum, 0.0);
        } else {
            // With too few candidates the refit leaves before it records anything, so a missing
            // entry means "not tried" and an entry of 0 means "tried without gain".
            EXPECT_TRUE(step.getValues().empty());
        }
    }
}

// ---- the chromaticity fit

TEST(LinearModelColorFittingTest, SubsetSizesAndSeeds) {
    ProbeBrdfModel model;
    LinearModelColorFittingStep step(&model, xyzRow());
    EXPECT_EQ(step.subsetSize(3), 2u);
    EXPECT_EQ(step.subsetSize(10), 6u);
    struct Case {
        float chromaticity;
        std::uint32_t seed;
    };
    // The seed is the chromaticity times 10000, cut towards zero: 0.33335 gives 3333. Values too
    // large stop at the bounds of a 32-bit signed integer, NaN gives 0, and negative results wrap
    // to unsigned, so -1.1 becomes -1 and then 4294967295. Fixed results here keep the random
    // subsets repeatable.
    for (const Case& c : {Case{0.33335f, 3333u}, Case{std::nanf(""), 0u}, Case{1e30f, 2147483647u},
                          Case{-1e30f, 2147483648u}, Case{-0.00011f, 4294967295u}}) {
        EXPECT_EQ(LinearModelColorFittingStep::seedFrom(c.chromaticity), c.seed) << c.chromaticity;
    }
}

TEST_F(ColorFittingTest, ChromaticityFitFindsTheRenderedChromaticities) {
    // Equal sums make each sample's chromaticity exactly the shares' mix of the two.
    const Color diffuse{0.30f, 0.20f, 0.10f}, specular{0.25f, 0.15f, 0.20f};
    fill(rendered(diffuse, specular));
    LinearModelColorFittingStep step(ggx.get(), xyzRow());
    Record record;
    // The amounts are the Y values of the two colours. The fit itself yields chromaticities, and
    // the amounts set the scale: diffuse has Y share 0.2 / 0.6 = 1/3, so an amount of 0.20 brings
    // the sum back to 0.6 and the colour to 0.30, 0.20, 0.10.
    record.data.diffuseAmount = 0.20f;
    record.data.specularAmount = 0.15f;
    step.exec(set, record.data);
    expectColorNear(record.diffuse.data(), diffuse, 1e-3f, "diffuse");
    expectColorNear(record.specular.data(), specular, 1e-3f, "specular");
}

TEST_F(ColorFittingTest, ChromaticityFitOfTooFewUsableSamplesGivesGreyColours) {
    std::vector<ColorSample> three = rendered(kDiffuseXyz, kSpecularXyz);
    three.resize(3);
    // Leaves two usable samples of the three, too few for the fit. The result then falls back to
    // grey, with each channel equal to the amount, so the luminance is still right.
    three[1].weight = 0.001f;  // not above the minimum weight
    fill(three);
    LinearModelColorFittingStep step(ggx.get(), xyzRow());
    Record record;
    record.data.diffuseAmount = 0.2f;
    record.data.specularAmount = 0.3f;
    step.exec(set, record.data);
    EXPECT_EQ(record.diffuse, (Color{0.2f, 0.2f, 0.2f}));
    EXPECT_EQ(record.specular, (Color{0.3f, 0.3f, 0.3f}));
}

TEST(LinearModelColorFittingTest, AColourOfLuminanceZeroBecomesTheTarget) {
    ProbeBrdfModel model;
    LinearModelColorFittingStep step(&model, xyzRow());
    // Y is 0, so no factor can bring this colour to the target; dividing by it would give
    // infinities. Each channel is set to the target instead, a grey of the wanted luminance.
    float color[3] = {0.5f, 0.0f, 0.5f};
    step.scaleToLuminance(color, 3, 0.25f);
    EXPECT_EQ(color[0], 0.25f);
    EXPECT_EQ(color[2], 0.25f);
    // The ordinary case: the factor is 0.2 / 0.4 = 0.5 and scales the channels alike, which keeps
    // the chromaticity.
    float scaled[3] = {0.2f, 0.4f, 0.2f};
    step.scaleToLuminance(scaled, 3, 0.2f);
    EXPECT_FLOAT_EQ(scaled[0], 0.1f);
    EXPECT_FLOAT_EQ(scaled[1], 0.2f);
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
