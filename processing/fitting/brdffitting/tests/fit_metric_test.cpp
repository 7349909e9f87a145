/*
 * Tests the fit metrics that createMetric returns for the numbers 0 to 7. A metric first fixes its
 * channel order from a sample set, then precomputes a record from the samples, takes in each
 * channel's reconstruction, and gives that channel's residual. That record is the state the calls
 * share, so the order of calls matters: for the three-channel colour-difference metrics the
 * lightness channel has to come before the other two. The tests hold the forms of the same
 * quantity against each other (single residuals, whole arrays, slopes, row coefficients and
 * targets) and against CIELAB computed here in double. The failure tests pin the exact messages of
 * wrong indices, missing records and a wrong order.
 */
#include "processing/fitting/brdffitting/fit_metric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/resource/color_spec.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"
#include "processing/fitting/tests/matrix_color_specs.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"

namespace KORVELT::fitting::brdffitting::metrics {
namespace {

using axf::resource::ColorSpec;
using svbrdffitting::ColorType;
using svbrdffitting::LightType;
using svbrdffitting::SampleIndex;
using testing::FakeSample;
using testing::FakeSvbrdfInput;
using testing::skewedSpec;

using Metric = FitMetric<float>;
using Channels = std::vector<ChannelSample>;

constexpr float kA = 4.3103447f;
constexpr float kB = 1.7241379f;

// One trichromatic sample set in the given space, with two samples.
std::unique_ptr<TrichromaticBrdfInputSamples> trichromaticSet(const InputColorSpace& space, bool withSamples) {
    // Without samples the index list stays empty. Such a set reports one channel whatever its
    // colour space, which is how the tests below get their one-channel order.
    FakeSvbrdfInput<float> input;
    std::vector<SampleIndex> indices;
    if (withSamples) {
        for (int i = 0; i < 2; ++i) {
            FakeSample<float> s;
            s.lights = testing::pointLight<float>({0.0f, 0.0f, 1.0f});
            s.values[ColorType::Trichromatic] = {0.2f, 0.3f, 0.4f};
            s.colorSpec = ColorSpec::xyzE();
            indices.push_back(input.add(s, ColorType::Trichromatic, LightType::DirectionalLight, 0, 0));
        }
    }
    auto set = std::make_unique<TrichromaticBrdfInputSamples>(0.0f, 0.0f, -1.0f, space);
    set->setSamples(input, indices, false);
    return set;
}

// The size is in bytes, hence the division by 4: 32 bytes make 8 floats, 36 make 9, and 0 gives an
// empty record. The filler -7 shows which entries a call has left alone.
std::vector<float> recordFor(const Metric& metric) {
    return std::vector<float>(metric.getPrecomputeDataSize() / 4, -7.0f);
}

// Metrics without a record get a definite null pointer, since data() of an empty vector need not
// be null.
float* recordPtr(std::vector<float>& record) { return record.empty() ? nullptr : record.data(); }

// The calling order of a residual walk: lightness first for the colour-difference metrics.
std::vector<float> walkResiduals(const Metric& metric, const Channels& samples, const std::vector<float>& x,
                                 std::vector<float>& record) {
    // The metric's channel order must already have been set from a set with as many channels as
    // `samples`: the order's entries index samples, x and residuals directly. Every walk
    // precomputes again, so a record can be reused for another reconstruction.
    const std::uint64_t n = samples.size();
    float* r = recordPtr(record);
    metric.precompute(samples.data(), n, r);
    std::vector<float> residuals(n, -1.0f);
    // The reconstruction of a channel goes into the record before its residual is asked for. With
    // the order 1, 0, 2 the Y lightness is there by the time X and Z need it; walking 0, 1, 2
    // would fail on X with the colour-difference metrics.
    for (const std::uint64_t c : metric.getChannelOrder()) {
        metric.supplyReconstruction(samples[c], c, n, x[c], r);
        residuals[c] = metric.computeResidual(samples[c], x[c], c, n, r);
    }
    return residuals;
}

// Only std::runtime_error is turned into its message; an exception of another type leaves this
// function and fails the test that called it. The text for success cannot be mistaken for one of
// the expected messages.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(FitMetricTest, PerfectReconstructionIsZeroInEveryMetricAndChannel) {
    const auto xyzSet = trichromaticSet(InputColorSpace(), true);
    // One bright colour and one in the linear branch of the lightness curve.
    const std::vector<Channels> colours = {
        {{0.3f, 0.7f}, {0.45f, 0.7f}, {0.2f, 0.7f}},
        {{0.004f, 0.5f}, {0.006f, 0.5f}, {0.002f, 0.5f}},
    };
    for (int type = 0; type < 8; ++type) {
        SCOPED_TRACE(type);
        const std::unique_ptr<Metric> metric = createMetric(type);
        ASSERT_EQ(metric->initChannelOrder(*xyzSet), 3u);
        for (const Channels& samples : colours) {
            // The reconstruction equals the measurement, so each form has to give zero, whatever
            // the metric's weighting or curve.
            const std::vector<float> x = {samples[0].value, samples[1].value, samples[2].value};
            std::vector<float> record = recordFor(*metric);
            // The walk comes first because the row targets of X and Z below read the Y lightness
            // it leaves in the record.
            const std::vector<float> walked = walkResiduals(*metric, samples, x, record);
            std::vector<float> all(3, -1.0f);
            metric->computeResiduals(all.data(), samples.data(), x.data(), 3, recordPtr(record));
            for (std::uint64_t c = 0; c < 3; ++c) {
                // Lightness / slope · slope differs from the value by an ulp or so.
                EXPECT_NEAR(walked[c], 0.0f, 1e-4f) << "channel " << c;
                EXPECT_NEAR(all[c], 0.0f, 1e-4f) << "channel " << c;
                // A row stands for coefficient times reconstruction minus target, the form a
                // linear least-squares solve takes, so it too vanishes at the measurement.
                const float row = metric->computeRowCoefficient(samples[c], c, 3, recordPtr(record)) * x[c] -
                                  metric->computeRowTarget(samples[c], c, 3, recordPtr(record));
                EXPECT_NEAR(row, 0.0f, 1e-4f) << "channel " << c;
            }
        }
    }
}

// CIELAB's residual walk step taken at once gives the residual and the record the two calls
// give, bit for bit, and fails where they fail: three channels and one, bright colours and ones in
// the linear branch, and a NaN reconstruction of the lightness channel.
TEST(FitMetricTest, SupplyingAndComputingAtOnceIsTheWalksStep) {
    const auto xyzSet = trichromaticSet(InputColorSpace(), true);
    const auto oneChannelSet = trichromaticSet(InputColorSpace(), false);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(0.0f, 1.0f), weight(0.1f, 2.0f);
    const auto metric = std::make_unique<DeltaEMetric<float>>();
    for (const std::uint64_t n : {3u, 1u}) {
        ASSERT_EQ(metric->initChannelOrder(n == 3 ? *xyzSet : *oneChannelSet), n);
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(std::to_string(n) + " channels, trial " + std::to_string(trial));
            // Every fourth trial stays below 0.004 and so under the 0.008856 at which the
            // lightness curve changes branch.
            const float scale = trial % 4 == 0 ? 0.004f : 1.0f;
            Channels samples(n);
            std::vector<float> x(n);
            for (std::uint64_t c = 0; c < n; ++c) {
                samples[c] = {value(rng) * scale, weight(rng)};
                x[c] = value(rng) * scale;
            }
            // The last trial spoils the lightness channel, which is index 1 of three channels and
            // index 0 of a single one. Both ways of calling must then end with the same message.
            if (trial == 19) x[n == 3 ? 1 : 0] = std::numeric_limits<float>::quiet_NaN();
            // Both records start with the same filler, so the comparison of their bytes also
            // catches an entry that only one of the two ways writes.
            std::vector<float> walkRecord = recordFor(*metric), record = recordFor(*metric);
            std::vector<float> walked, atOnce(n, -1.0f);
            const std::string walkMessage = messageOf([&] { walked = walkResiduals(*metric, samples, x, walkRecord); });
            const std::string message = messageOf([&] {
                metric->precompute(samples.data(), n, recordPtr(record));
                for (const std::uint64_t c : metric->getChannelOrder())
                    atOnce[c] = metric->supplyAndComputeResidual(samples[c], x[c], c, n, recordPtr(record));
            });
            EXPECT_EQ(message, walkMessage);
            // After a failure `walked` is still empty, because the assignment in the lambda never
            // took place; indexing it below would read out of bounds.
            if (walkMessage != "<no error>") continue;
            for (std::uint64_t c = 0; c < n; ++c)
                EXPECT_EQ(std::memcmp(&atOnce[c], &walked[c], sizeof(float)), 0) << "channel " << c;
            // Comparing bytes rather than values lets entries that hold the same NaN count as
            // equal, which EXPECT_EQ on floats would not.
            EXPECT_EQ(std::memcmp(record.data(), walkRecord.data(), record.size() * sizeof(float)), 0);
        }
    }
}

// Every metric's residual slopes are those of its residual walk, against central differences of
// the walk in each channel's reconstruction, and the walk with its slopes at once gives the walk's
// residuals: bright colours and colours in the lightness curve's linear branch, three channels and
// one.
TEST(FitMetricTest, ResidualSlopesAreTheWalksSlopes) {
    const auto xyzSet = trichromaticSet(InputColorSpace(), true);
    const auto oneChannelSet = trichromaticSet(InputColorSpace(), false);
    std::mt19937 rng(11);
    // The two ranges leave a gap around the 0.008856 switch of the lightness curve, so a
    // difference step of a thousandth does not cross it: 0.005 rises to 0.005005 and 0.02 falls to
    // 0.01998. Across the switch the difference would mix two branches.
    std::uniform_real_distribution<float> bright(0.02f, 0.8f), dark(0.0005f, 0.005f), weight(0.1f, 2.0f);
    for (int type = 0; type < 8; ++type) {
        const std::unique_ptr<Metric> metric = createMetric(type);
        for (const std::uint64_t n : {3u, 1u}) {
            ASSERT_EQ(metric->initChannelOrder(n == 3 ? *xyzSet : *oneChannelSet), n);
            for (int trial = 0; trial < 12; ++trial) {
                SCOPED_TRACE("metric " + std::to_string(type) + ", " + std::to_string(n) + " channels, trial " +
                             std::to_string(trial));
                // Bound by reference so that the chosen distribution itself is drawn from; one
                // choice holds for all channels of a trial, measurement and reconstruction alike.
                auto& draw = trial % 3 == 0 ? dark : bright;
                Channels samples(n);
                std::vector<float> x(n);
                for (std::uint64_t c = 0; c < n; ++c) {
                    samples[c] = {draw(rng), weight(rng)};
                    x[c] = draw(rng);
                }
                std::vector<float> record = recordFor(*metric);
                // Called for the record alone: the slopes that follow are taken from the
                // reconstructions this walk supplied.
                walkResiduals(*metric, samples, x, record);
                std::vector<float> slopes(n * n, -1.0f);
                metric->computeResidualSlopes(samples.data(), x.data(), n, recordPtr(record), slopes.data());
                // At once: the walk's residuals and record bit for bit, the same slopes.
                const std::vector<float> walked = walkResiduals(*metric, samples, x, record);
                // A fresh record that has only been precomputed, not walked: the combined call has
                // to fill in the reconstructions itself to match the walk's record.
                std::vector<float> atOnceRecord = recordFor(*metric), atOnce(n, -1.0f), atOnceSlopes(n * n, -1.0f);
                metric->precompute(samples.data(), n, recordPtr(atOnceRecord));
                metric->computeResidualsAndSlopes(samples.data(), x.data(), n, recordPtr(atOnceRecord), atOnce.data(),
                                                  atOnceSlopes.data());
                EXPECT_EQ(std::memcmp(atOnce.data(), walked.data(), n * sizeof(float)), 0);
                // Metrics 0 to 2 keep no record, and an empty vector may hand memcmp a null
                // pointer.
                if (!record.empty()) {
                    EXPECT_EQ(std::memcmp(atOnceRecord.data(), record.data(), record.size() * sizeof(float)), 0);
                }
                for (std::uint64_t i = 0; i < n * n; ++i)
                    EXPECT_NEAR(atOnceSlopes[i], slopes[i], 1e-5f * std::abs(slopes[i])) << "slope " << i;
                for (std::uint64_t c = 0; c < n; ++c) {
                    // The step is relative, since reconstructions range from 0.0005 to 0.8; one
                    // absolute step could not suit both ends.
                    const float h = 1e-3f * x[c];
                    std::vector<float> up = x, down = x;
                    up[c] += h;
                    down[c] -= h;
                    // Each walk moves a single channel and looks at all residuals, because moving
                    // Y also changes the residuals of X and Z in the colour-difference metrics.
                    const std::vector<float> ru = walkResiduals(*metric, samples, up, record);
                    const std::vector<float> rd = walkResiduals(*metric, samples, down, record);
                    for (std::uint64_t e = 0; e < n; ++e) {
                        // Divides by the distance between the two floats actually used, not by 2h,
                        // since x + h and x - h are rounded when stored.
                        const double difference =
                            (static_cast<double>(ru[e]) - rd[e]) / (static_cast<double>(up[c]) - down[c]);
                        // Slopes are stored by rows: entry e * n + c is the change of residual e
                        // with the reconstruction of channel c. The absolute part of the tolerance
                        // covers slopes that are zero or nearly so.
                        EXPECT_NEAR(slopes[e * n + c], difference, 2e-3 * std::abs(difference) + 1e-3)
                            << "residual " << e << " on channel " << c;
                    }
                }
            }
        }
    }
}

TEST(FitMetricTest, ChannelOrder) {
    const auto xyzSet = trichromaticSet(InputColorSpace(), true);
    const auto skewedSet = trichromaticSet(InputColorSpace(skewedSpec()), true);
    const auto emptySkewedSet = trichromaticSet(InputColorSpace(skewedSpec()), false);
    // An object of the base class, which the colour-difference metrics refuse by type before any
    // question of colour space arises.
    const BrdfInputSamples plainSet(0.0f, 0.0f, -1.0f);
    const std::string spaceMessage = "The delta-E metric expects trichromatic BRDF samples to be given in XYZ,E";
    const std::string typeMessage =
        "The delta-E metric expects trichromatic BRDF samples to be given, but input samples are not of type "
        "TrichromaticBrdfInputSamples!";
    for (int type = 0; type < 8; ++type) {
        SCOPED_TRACE(type);
        // Metrics from 3 on compare colours and need XYZ,E samples; 0 to 2 judge the channels
        // separately and accept any set.
        const bool deltaE = type >= 3;
        const std::unique_ptr<Metric> metric = createMetric(type);
        EXPECT_EQ(metric->initChannelOrder(*xyzSet), 3u);
        EXPECT_EQ(metric->getChannelOrder(), (deltaE ? std::vector<std::uint64_t>{1, 0, 2}
                                                     : std::vector<std::uint64_t>{0, 1, 2}));
        // Sizes in bytes: none for the separate channels, 9 floats for metric 4 and 8 floats for
        // the other colour-difference metrics. Callers size their records by this, as recordFor
        // does.
        EXPECT_EQ(metric->getPrecomputeDataSize(), type < 3 ? 0u : (type == 4 ? 36u : 32u));
        // An empty set passes whatever its colour space, with its own channel count (one).
        ASSERT_EQ(emptySkewedSet->getNumChannels(), 1u);
        // Initialising again replaces the earlier order: the three entries of the previous call
        // give way to the single channel 0.
        EXPECT_EQ(metric->initChannelOrder(*emptySkewedSet), 1u);
        EXPECT_EQ(metric->getChannelOrder(), std::vector<std::uint64_t>{0});
        EXPECT_EQ(messageOf([&] { metric->initChannelOrder(*skewedSet); }), deltaE ? spaceMessage : "<no error>");
        EXPECT_EQ(messageOf([&] { metric->initChannelOrder(plainSet); }), deltaE ? typeMessage : "<no error>");
    }
}

TEST(FitMetricTest, LightnessBranchesSwitchStrictlyAboveTheThreshold) {
    EXPECT_EQ(lightness(0.0f), 0.0f);
    // At zero the quotient of lightness and value would be 0/0, so the slope there has to be the
    // constant of the linear branch.
    EXPECT_EQ(lightnessSlope(0.0f), 903.292f);
    const float t = 0.008856f;
    // The threshold itself still belongs to the linear branch. Both formulas give about 7.9996
    // there, so the switch leaves no visible step.
    EXPECT_EQ(lightness(t), 903.292f * t);
    EXPECT_EQ(lightnessSlope(t), 903.292f);
    // The next float after the threshold is the smallest value that must take the cube-root
    // branch; it tells a strict comparison from one that includes equality.
    const float above = std::nextafter(t, 1.0f);
    EXPECT_EQ(lightness(above), 116.0f * std::cbrt(above) - 16.0f);
    EXPECT_NEAR(lightness(above), 116.0 * std::cbrt(double(above)) - 16.0, 1e-4);
    // The slope is lightness divided by value, the line from the origin through the point, not the
    // derivative. Slope times the measured value therefore gives back its lightness, which is what
    // makes linearised residuals vanish at the measurement.
    EXPECT_EQ(lightnessSlope(above), lightness(above) / above);
    // The two branches meet at the threshold (within the rounding of the constants).
    EXPECT_NEAR(lightness(above), lightness(t), 1e-3f);
    EXPECT_NEAR(lightness(1.0f), 100.0f, 1e-5f);
}

TEST(FitMetricTest, RowCoefficientMatrices) {
    // The weights are squares, so their roots are 0.5, 0.8 and 0.9 and show at a glance which
    // weight entered an expected value.
    const Channels samples = {{0.3f, 0.25f}, {0.45f, 0.64f}, {0.2f, 0.81f}};
    float out[9];
    const std::unique_ptr<Metric> plain = createMetric(0);
    plain->computeRowCoefficients(samples.data(), 3, out, nullptr);
    // Plain rows are diagonal and carry the root of their own channel's weight, so that squaring a
    // row in a least-squares sum brings the weight back once.
    const float expectedPlain[9] = {0.5f, 0, 0, 0, 0.8f, 0, 0, 0, 0.9f};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(out[i], expectedPlain[i]) << i;
    float targets[3];
    plain->computeRowTargets(samples.data(), 3, targets, nullptr);
    EXPECT_FLOAT_EQ(targets[0], 0.5f * 0.3f);
    EXPECT_FLOAT_EQ(targets[2], 0.9f * 0.2f);

    for (int type = 3; type < 8; ++type) {
        SCOPED_TRACE(type);
        const std::unique_ptr<Metric> metric = createMetric(type);
        std::vector<float> record = recordFor(*metric);
        metric->precompute(samples.data(), 3, record.data());
        // The matrix and its targets must come out the same with a record and without one: with a
        // null record the slopes and lightnesses are taken from the samples.
        for (const float* r : {static_cast<const float*>(record.data()), static_cast<const float*>(nullptr)}) {
            metric->computeRowCoefficients(samples.data(), 3, out, r);
            // The rows are X against Y, Y alone, and Y against Z. That leaves entries 2 (Z in the
            // first row), 3 and 5 (X and Z in the second) and 6 (X in the third) at zero.
            for (const int zero : {2, 3, 5, 6}) EXPECT_EQ(out[zero], 0.0f) << zero;
            // Every row uses the weight of channel 0.
            const float s = 0.5f;
            EXPECT_FLOAT_EQ(out[0], kA * s * lightnessSlope(0.3f));
            EXPECT_FLOAT_EQ(out[1], -kA * s * lightnessSlope(0.45f));
            EXPECT_FLOAT_EQ(out[4], s * lightnessSlope(0.45f));
            EXPECT_FLOAT_EQ(out[7], kB * s * lightnessSlope(0.45f));
            EXPECT_FLOAT_EQ(out[8], -kB * s * lightnessSlope(0.2f));
            metric->computeRowTargets(samples.data(), 3, targets, r);
            // The target is the row applied to the measurement: slope times value is lightness, so
            // the first row gives kA s (L(0.3) - L(0.45)). Changing a sign in either the
            // coefficients or the targets alone would move the minimum off the measurement.
            EXPECT_FLOAT_EQ(targets[0], kA * s * (lightness(0.3f) - lightness(0.45f)));
            EXPECT_FLOAT_EQ(targets[1], s * lightness(0.45f));
            EXPECT_FLOAT_EQ(targets[2], -kB * s * (lightness(0.2f) - lightness(0.45f)));
        }
    }
}

TEST(FitMetricTest, RelativeRowsCarryTheWeightItself) {
    // The measurement 0.49 makes the expected denominator the round number 0.5, which is 0.49 +
    // 0.01. The coefficient is then 0.25 / 0.5 = 0.5, with the weight 0.25 entering as it is and
    // not as its root 0.5.
    const ChannelSample s{0.49f, 0.25f};
    const std::unique_ptr<Metric> relative = createMetric(1);
    // Index 9 with one channel is passed on purpose: these metrics do not use the index, whereas
    // metric 0 rejects one outside the channel count.
    EXPECT_FLOAT_EQ(relative->computeRowCoefficient(s, 9, 1, nullptr), 0.25f / 0.5f);
    EXPECT_FLOAT_EQ(relative->computeRowTarget(s, 9, 1, nullptr), 0.25f * 0.49f / 0.5f);
    EXPECT_FLOAT_EQ(relative->computeResidual(s, 0.99f, 9, 1, nullptr), 0.25f * 0.5f / 0.5f);

    const std::unique_ptr<Metric> semi = createMetric(2);
    EXPECT_EQ(dynamic_cast<const SemiRelativeErrorMetric<float>&>(*semi).getExponent(), 0.6666667f);
    // The denominator is the measurement to the power 2/3 plus 0.01, here about 0.6315, so the
    // coefficient is about 0.396. The 0.01 keeps it finite for a black measurement.
    const double d = std::pow(0.49, 2.0 / 3.0) + 0.01;
    EXPECT_NEAR(semi->computeRowCoefficient(s, 9, 1, nullptr), 0.25 / d, 1e-5);
    EXPECT_NEAR(semi->computeRowTarget(s, 9, 1, nullptr), 0.25 * 0.49 / d, 1e-5);
    EXPECT_NEAR(semi->computeResidual(s, 0.99f, 9, 1, nullptr), 0.25 * 0.5 / d, 1e-5);
    // A negative measurement counts as zero in the denominator.
    EXPECT_FLOAT_EQ(semi->computeRowCoefficient({-0.5f, 0.25f}, 0, 1, nullptr), 0.25f / 0.01f);
}

TEST(FitMetricTest, RootCombinationsAndIntegralSamples) {
    const ChannelSample s{0.25f, 0.5f};
    // Metric 6 compares square roots and metric 7 cube roots, each times the weight itself: (0.8 -
    // 0.5) x 0.5 = 0.15 here, and (0.9 - 0.5) x 0.5 = 0.2 in the next line.
    EXPECT_FLOAT_EQ(createMetric(6)->computeResidual(s, 0.64f, 7, 3, nullptr), (0.8f - 0.5f) * 0.5f);
    EXPECT_NEAR(createMetric(7)->computeResidual({0.125f, 0.5f}, 0.729f, 7, 3, nullptr), (0.9f - 0.5f) * 0.5f, 1e-6f);
    // A negative reconstruction or measurement comes back as NaN and not as an exception, so a
    // caller of this metric has to look for NaN itself.
    EXPECT_TRUE(std::isnan(createMetric(6)->computeResidual(s, -0.1f, 0, 3, nullptr)));
    EXPECT_TRUE(std::isnan(createMetric(6)->computeResidual({-0.1f, 0.5f}, 0.2f, 0, 3, nullptr)));

    // The simple combination judges one-channel samples by the plain difference, any index.
    const std::unique_ptr<Metric> simple = createMetric(5);
    float record[8];
    std::fill(record, record + 8, -7.0f);
    // For one channel neither the precomputation nor the reconstruction touches the record, which
    // is why the residual and the rows below can do with a null one.
    simple->precompute(&s, 1, record);
    simple->supplyReconstruction(s, 0, 1, 0.5f, record);
    for (const float v : record) EXPECT_EQ(v, -7.0f);
    // The residual carries the full weight, 0.5 x (0.75 - 0.25) = 0.25, while the target and the
    // coefficient below carry its root. A row has to be multiplied by the root once more to equal
    // the residual.
    EXPECT_FLOAT_EQ(simple->computeResidual(s, 0.75f, 4, 1, nullptr), 0.25f);
    EXPECT_FLOAT_EQ(simple->computeRowTarget(s, 4, 1, nullptr), std::sqrt(0.5f) * 0.25f);
    EXPECT_FLOAT_EQ(simple->computeRowCoefficient(s, 4, 1, nullptr), std::sqrt(0.5f));
    // The linearised metric treats a one-channel sample as lightness.
    const std::unique_ptr<Metric> linear = createMetric(3);
    // Reuses the record still full of -7, so the checks can tell written entries from untouched
    // ones: a single channel fills the Y entries, sets the predicted X lightness to NaN and leaves
    // the X target alone.
    linear->precompute(&s, 1, record);
    EXPECT_EQ(record[DeltaEPrecomputeData::targetLightnessY], lightness(0.25f));
    EXPECT_EQ(record[DeltaEPrecomputeData::slopeY], lightnessSlope(0.25f));
    EXPECT_TRUE(std::isnan(record[DeltaEPrecomputeData::predictedLightnessX]));
    EXPECT_EQ(record[DeltaEPrecomputeData::targetLightnessX], -7.0f);
    EXPECT_FLOAT_EQ(linear->computeResidual(s, 0.3f, 4, 1, record),
                    (0.3f * lightnessSlope(0.25f) - lightness(0.25f)) * 0.5f);
}

TEST(FitMetricTest, Failures) {
    const Channels samples = {{0.3f, 1.0f}, {0.45f, 1.0f}, {0.2f, 1.0f}};
    const ChannelSample& s = samples[0];
    // The lengths follow the record sizes of the two metrics, 32 and 36 bytes.
    float r8[8];
    float r9[9];
    const std::unique_ptr<Metric> plain = createMetric(0);
    const std::unique_ptr<Metric> linear = createMetric(3);
    const std::unique_ptr<Metric> deltaE = createMetric(4);
    // Precomputed only, with no reconstruction supplied: the cases that ask for X or Z before Y
    // depend on these records staying in that state.
    linear->precompute(samples.data(), 3, r8);
    deltaE->precompute(samples.data(), 3, r9);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string lin = "DeltaELinearApproximationMetric: must supply ";
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    // Wrong indices, absent records and a wrong order each have a message of their own. Index 3 of
    // 4 channels fails for the linearised metric although it is below the count, as that metric
    // knows only three channels. The record is looked for before the Y reconstruction, so a null
    // record is reported as missing data and not as a wrong order.
    const Case cases[] = {
        {"plain residual", [&] { plain->computeResidual(s, 0, 3, 3, nullptr); }, "invalid channel index"},
        {"plain target", [&] { plain->computeRowTarget(s, 1, 1, nullptr); }, "invalid channel index"},
        {"plain coefficient", [&] { plain->computeRowCoefficient(s, 2, 2, nullptr); }, "invalid channel index"},
        {"linear index", [&] { linear->computeResidual(s, 0, 3, 3, r8); }, "invalid channel index"},
        {"linear coefficient index", [&] { linear->computeRowCoefficient(s, 3, 4, r8); }, "invalid channel index"},
        {"deltaE index", [&] { deltaE->computeResidual(s, 0, 5, 3, r9); }, "invalid channel index"},
        {"X without record", [&] { linear->computeResidual(s, 0, 0, 3, nullptr); }, lin + "precompute data for X channel!"},
        {"Z without record", [&] { linear->computeResidual(s, 0, 2, 3, nullptr); }, lin + "precompute data for Z channel!"},
        {"X target without record", [&] { linear->computeRowTarget(s, 0, 3, nullptr); },
         lin + "precompute data for X channel!"},
        {"Z target without record", [&] { linear->computeRowTarget(s, 2, 3, nullptr); },
         lin + "precompute data for Z channel!"},
        {"X before Y", [&] { linear->computeResidual(s, 0, 0, 3, r8); }, lin + "reconstruction of Y channel first!"},
        {"Z target before Y", [&] { linear->computeRowTarget(s, 2, 3, r8); }, lin + "reconstruction of Y channel first!"},
        {"NaN lightness", [&] { linear->computeResidual(s, nan, 1, 3, r8); },
         "reconstruction of Y channel was not successful (NaN value)!"},
        {"NaN lightness, CIELAB", [&] { deltaE->computeResidual(s, nan, 1, 3, r9); },
         "reconstruction of Y channel was not successful (NaN value)!"},
        {"deltaE X without record", [&] { deltaE->computeResidual(s, 0, 0, 3, nullptr); },
         "DeltaEMetric: must supply precompute data for X channel!"},
        {"deltaE Z without record", [&] { deltaE->computeResidual(s, 0, 2, 3, nullptr); },
         "DeltaEMetric: must supply precompute data for Z channel!"},
        {"deltaE Z before Y", [&] { deltaE->computeResidual(s, 0, 2, 3, r9); },
         "DeltaEMetric: must supply reconstruction of Y channel first!"},
        {"row targets of 1", [&] { float o[3]; linear->computeRowTargets(samples.data(), 1, o, nullptr); },
         "Wrong number of channels!"},
        {"row coefficients of 4", [&] { float o[16]; createMetric(7)->computeRowCoefficients(samples.data(), 4, o, nullptr); },
         "Wrong number of channels!"},
        {"deltaE residuals of 1", [&] { float o[3] = {}; deltaE->computeResiduals(o, samples.data(), o, 1, nullptr); },
         "Invalid number of channels!"},
        {"metric 8", [] { createMetric(8); }, "unknown metric"},
        {"metric -1", [] { createMetric(-1); }, "unknown metric"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf(c.call), c.message) << c.name;
    }
    // The coefficient falls back to the sample's own slope; infinities pass as values.
    EXPECT_FLOAT_EQ(linear->computeRowCoefficient(s, 0, 3, nullptr), lightnessSlope(0.3f));
    // Only NaN counts as an unsuccessful reconstruction. Infinity runs through the arithmetic and
    // comes out as an infinite residual.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(linear->computeResidual(s, inf, 1, 3, r8), inf);
}

// CIE 1976 L*a*b* in double precision.
void referenceLab(const double xyz[3], double white, double out[3]) {
    // Exact fractions instead of the rounded 0.008856 and 903.292 of the float code: 24389/27 is
    // about 903.2963. The difference stays far below the tolerance of 1e-3 that the float
    // residuals are held to.
    const double e = 216.0 / 24389.0;
    double f[3];
    for (int i = 0; i < 3; ++i) {
        // All three channels are divided by the same white, so equal X, Y and Z give a* = b* = 0.
        const double u = xyz[i] / white;
        f[i] = u > e ? std::cbrt(u) : (24389.0 / 27.0 * u + 16.0) / 116.0;
    }
    out[0] = 116.0 * f[1] - 16.0;
    out[1] = 500.0 * (f[0] - f[1]);
    out[2] = 200.0 * (f[1] - f[2]);
}

TEST(FitMetricTest, DeltaEResidualsAreCielabDifferences) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> value(0.0005f, 0.6f);
    std::uniform_real_distribution<float> weight(0.1f, 2.0f);
    // Metric 4 is used here without initChannelOrder or precompute: the array form called with a
    // null record needs neither.
    const std::unique_ptr<Metric> metric = createMetric(4);
    for (int trial = 0; trial < 200; ++trial) {
        Channels samples(3);
        float x[3];
        double xd[3];
        double td[3];
        for (int i = 0; i < 3; ++i) {
            // Every fourth pair lies in the linear branch (below 0.008856 / 3).
            const float scale = trial % 4 == 0 ? 0.004f : 1.0f;
            samples[i] = {value(rng) * scale, weight(rng)};
            x[i] = value(rng) * scale;
            xd[i] = x[i];
            td[i] = samples[i].value;
        }
        float residuals[3];
        metric->computeResiduals(residuals, samples.data(), x, 3, nullptr);
        double labX[3];
        double labT[3];
        // The white of this form is 1/3 per channel, so a value of 0.2 enters the curve as 0.6 and
        // the branch changes at a third of the usual threshold.
        referenceLab(xd, 1.0 / 3.0, labX);
        referenceLab(td, 1.0 / 3.0, labT);
        for (int i = 0; i < 3; ++i) {
            // The residuals of this call come as L*, a*, b*, each times the weight at the same
            // position. The double form tested next puts a* first and uses a white of 1, so the
            // two must not be compared entry by entry.
            EXPECT_NEAR(residuals[i], (labX[i] - labT[i]) * samples[i].weight, 1e-3) << trial << " " << i;
        }
    }
}

// Near its target a rendering's residuals in double follow CIELAB in double to well within what
// float rounds the lightnesses by (near 100, its opponent residuals by up to 1e-5), so a change
// of 1e-5 of the rendering is rendered as it is; the slopes are the residuals' derivatives.
TEST(FitMetricTest, TheDoubleFormResolvesWhatFloatRounds) {
    const DeltaEMetric<float> metric;
    std::mt19937 rng(5);
    // Measurements lie within 2 % of the reconstruction, which keeps the residuals small enough
    // for a float result to show tiny changes. In the dark range even 0.008 x 1.02 = 0.00816 stays
    // under the branch threshold.
    std::uniform_real_distribution<double> bright(0.02, 1.2), dark(0.0005, 0.008), weight(0.1, 2.0), near(-0.02, 0.02);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        auto& draw = trial % 4 == 0 ? dark : bright;
        Channels samples(3);
        double x[3], moved[3];
        for (int c = 0; c < 3; ++c) {
            x[c] = draw(rng);
            samples[c] = {static_cast<float>(x[c] * (1.0 + near(rng))), static_cast<float>(weight(rng))};
            // The channels move by 1e-5, 2e-5 and 3e-5 of their values. Equal relative moves of a
            // near-grey colour would almost cancel in a* and b* and leave little to test there.
            moved[c] = x[c] * (1.0 + 1e-5 * (c + 1));
        }
        std::vector<float> record = recordFor(metric);
        metric.precompute(samples.data(), 3, record.data());
        float r[3], rMoved[3], slopes[9];
        metric.residualsAndSlopesInDouble(samples.data(), x, record.data(), r, slopes);
        // The slopes are optional: a null pointer asks for the residuals only.
        metric.residualsAndSlopesInDouble(samples.data(), moved, record.data(), rMoved, nullptr);
        double lab[3], labMoved[3];
        referenceLab(x, 1.0, lab);
        referenceLab(moved, 1.0, labMoved);
        // Residual 0 is a*, 1 is L*, 2 is b*.
        const int component[3] = {1, 0, 2};
        for (int e = 0; e < 3; ++e) {
            // The measurement is the same in both calls and drops out of the difference, so the
            // reference needs only the two reconstructions.
            const double want = (labMoved[component[e]] - lab[component[e]]) * samples[e].weight;
            EXPECT_NEAR(static_cast<double>(rMoved[e]) - r[e], want, 2e-7 + 1e-3 * std::abs(want)) << "residual " << e;
        }
        for (int c = 0; c < 3; ++c) {
            double up[3] = {x[0], x[1], x[2]}, down[3] = {x[0], x[1], x[2]};
            // The reference is differentiated in double, so a step of 1e-4 is small enough for the
            // curve and still large against rounding. From the ranges drawn above, it does not
            // cross the branch threshold.
            const double h = 1e-4 * x[c];
            up[c] += h;
            down[c] -= h;
            double labUp[3], labDown[3];
            referenceLab(up, 1.0, labUp);
            referenceLab(down, 1.0, labDown);
            for (int e = 0; e < 3; ++e) {
                const double derivative =
                    (labUp[component[e]] - labDown[component[e]]) / (2.0 * h) * samples[e].weight;
                EXPECT_NEAR(slopes[e * 3 + c], derivative, 1e-4 * std::abs(derivative) + 1e-6)
                    << "residual " << e << " on channel " << c;
            }
        }
    }
}

TEST(FitMetricTest, LinearisedResidualsMatchTheirRows) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> value(0.001f, 0.8f);
    std::uniform_real_distribution<float> weight(0.1f, 2.0f);
    const std::unique_ptr<Metric> metric = createMetric(3);
    // The walk below needs the order Y, X, Z, which is set here from a three-channel set.
    metric->initChannelOrder(*trichromaticSet(InputColorSpace(), true));
    // What a single channel's row leaves out: the opponent factor, negative for Z because b* is Y
    // minus Z while the row is Z minus Y.
    const float k[3] = {kA, 1.0f, -kB};
    for (int trial = 0; trial < 50; ++trial) {
        // The matrix form weights all its rows by channel 0, so it can agree with the residuals
        // only where the three weights are the same; half the trials are made that way.
        const bool equalWeights = trial % 2 == 0;
        const float w = weight(rng);
        Channels samples(3);
        std::vector<float> x(3);
        for (int i = 0; i < 3; ++i) {
            samples[i] = {value(rng), equalWeights ? w : weight(rng)};
            x[i] = value(rng);
        }
        std::vector<float> record(8);
        // Has to run before the rows are asked for: the targets of X and Z contain the
        // reconstructed Y lightness that the walk puts into the record.
        const std::vector<float> residuals = walkResiduals(*metric, samples, x, record);
        for (std::uint64_t c = 0; c < 3; ++c) {
            const float row = metric->computeRowCoefficient(samples[c], c, 3, record.data()) * x[c] -
                              metric->computeRowTarget(samples[c], c, 3, record.data());
            // The row holds the root of the weight and the residual the whole weight, hence one
            // more root. For a weight of 0.25 a row of 2 on channel 1 stands for a residual of 0.5
            // x 2 = 1.
            const float expected = k[c] * std::sqrt(samples[c].weight) * row;
            EXPECT_NEAR(residuals[c], expected, 1e-3f * (1.0f + std::abs(expected))) << trial << " " << c;
        }
        if (!equalWeights) continue;
        float j[9];
        float b[3];
        metric->computeRowCoefficients(samples.data(), 3, j, record.data());
        metric->computeRowTargets(samples.data(), 3, b, record.data());
        for (int r = 0; r < 3; ++r) {
            // These rows already include the opponent factors and the dependence on Y as a matrix
            // entry, so unlike the single rows above only the root of the weight is missing.
            const float row = j[3 * r] * x[0] + j[3 * r + 1] * x[1] + j[3 * r + 2] * x[2] - b[r];
            const float expected = std::sqrt(w) * row;
            EXPECT_NEAR(residuals[static_cast<std::size_t>(r)], expected, 1e-3f * (1.0f + std::abs(expected)))
                << trial << " row " << r;
        }
    }
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting::metrics
