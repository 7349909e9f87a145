// Metrics, accumulators, list errors and the CIE94 colour difference.
#include "processing/translucency/error_metric.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/translucency/lab_converter.h"
#include "processing/translucency/region_values.h"
#include "processing/translucency/spectral_config.h"

namespace KORVELT::translucency {
namespace {

// The expected values show that the deltal metric takes the lightness of pi times a value, so 1 /
// metricPi stands for a perfect white of L* 100.
constexpr double metricPi = 3.14159265358979323846;
// The same white, 1 / pi in each channel, as the white point for XYZ values on the scale of the
// readings. With a white of 1 these colours would come out far darker.
const float labWhite[3] = {0.31830987f, 0.31830987f, 0.31830987f};

// Builds one list entry from a row of channel values per region. The first row sets the channel
// count for all regions, so no row may be longer, and weights needs at least one entry per row
// because it is indexed unchecked. The regions carry nothing but their weight; their geometry
// stays at the default.
RegionValues makeValues(const std::vector<std::vector<float>>& perRegion, const std::vector<double>& weights) {
    std::vector<DataSetRegion> regions(perRegion.size());
    for (std::size_t r = 0; r < regions.size(); ++r) {
        regions[r].weight = weights[r];
    }
    RegionValues out;
    // An empty perRegion has no row 0 to ask for its length, hence the explicit channel count of
    // 0.
    out.assignRegions(regions, perRegion.empty() ? 0 : perRegion[0].size());
    for (std::size_t r = 0; r < perRegion.size(); ++r) {
        for (std::size_t c = 0; c < perRegion[r].size(); ++c) {
            out.valuesOf(r)[c] = perRegion[r][c];
        }
    }
    return out;
}

TEST(MetricTest, ComputeErrorCases) {
    struct Case {
        const char* name;
        double m, s, expected, tolerance;
    };
    // Relative errors are in percent of |m| plus a small eps: for m = 2, s = 1 that is 100 /
    // 2.0001 = 49.9975. The eps is a float widened to double; writing 0.0001 instead would shift
    // the first case by about 2.5e-5, far beyond its tolerance of 1e-9. The negative pair must
    // give the same as the positive one, so the denominator uses the magnitude of m.
    const Case cases[] = {
        {"rel", 0.0, 0.001, 0.1 / static_cast<double>(0.0001f), 1e-9},  // eps keeps it finite: ~1000
        {"rel", 0.3, 0.3, 0.0, 0.0},
        {"rel", 2.0, 1.0, 100.0 / (2.0 + static_cast<double>(0.0001f)), 1e-12},
        {"rel", -2.0, -1.0, 100.0 / (2.0 + static_cast<double>(0.0001f)), 1e-12},
        {"l1", 0.25, -0.5, 0.75, 1e-15},
        {"deltal", 0.0, 0.0, 0.0, 0.0},
        {"deltal", 1.0 / metricPi, 0.0, 116.0 * (1.0 - 0.137931034483), 1e-9},
        // Below the knee the linear part: 116 * 7.787 * pi * |m - s|.
        {"deltal", 0.001, 0.002, 116.0 * 7.787 * metricPi * 0.001, 1e-9},
        // The difference of L* above the knee.
        {"deltal", 0.2, 0.1, 116.0 * (std::cbrt(metricPi * 0.2) - std::cbrt(metricPi * 0.1)), 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.m) + " " + std::to_string(c.s));
        const auto metric = createMetricByName(c.name);
        EXPECT_NEAR(metric->computeError(c.m, c.s), c.expected, c.tolerance);
    }
    // The same two cases against round numbers, which checks the expected expressions of the table
    // as well.
    EXPECT_NEAR(createMetricByName("rel")->computeError(0.0, 0.001), 1000.0, 0.01);
    EXPECT_NEAR(createMetricByName("deltal")->computeError(1.0 / metricPi, 0.0), 100.0, 0.01);
}

// The inputs are floats, but each channel has to be widened before its error is taken and summed:
// a sum kept in float would be off by around 1e-7 of its value and miss the 1e-12 allowed here.
TEST(MetricTest, MeanErrorIsRelativeToTheMeasuredValueInDouble) {
    const float measured[] = {1.0f, 0.5f, 0.1f};
    const float simulated[] = {0.5f, 1.0f, 0.1f};
    for (const char* name : {"rel", "l1", "deltal"}) {
        SCOPED_TRACE(name);
        const auto metric = createMetricByName(name);
        double sum = 0.0;
        for (int i = 0; i < 3; ++i) {
            sum += metric->computeError(measured[i], simulated[i]);
        }
        EXPECT_NEAR(metric->computeMeanError(measured, simulated, 3), sum / 3.0, 1e-12);
    }
    // Swapping measured and simulated changes the relative error.
    const auto rel = createMetricByName("rel");
    // With a count of 1 only the first channel enters. Measured 1 against simulated 0.5 gives 50 /
    // 1.0001 = 49.995; swapped, the denominator halves and the error is 50 / 0.5001 = 99.98.
    EXPECT_DOUBLE_EQ(rel->computeMeanError(measured, simulated, 1), 50.0 / (1.0 + static_cast<double>(0.0001f)));
    EXPECT_DOUBLE_EQ(rel->computeMeanError(simulated, measured, 1), 50.0 / (0.5 + static_cast<double>(0.0001f)));
}

TEST(MetricTest, NamesThresholdsAndRefusal) {
    struct Case {
        const char* name;
        double stop, retry, maxAcceptable;
    };
    // Each row is in its metric's own unit: percent for rel, plain difference for l1, L* for
    // deltal. The three limits rise from stop to retry to maximum in every row. Names match in any
    // letter case.
    const Case cases[] = {
        {"rel", 0.5, 30, 1000}, {"REL", 0.5, 30, 1000},   {"l1", 0, 0.1, 5},
        {"L1", 0, 0.1, 5},      {"deltal", 0.05, 1.5, 100}, {"DeltaL", 0.05, 1.5, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto metric = createMetricByName(c.name);
        EXPECT_EQ(metric->getStopThreshold(), c.stop);
        EXPECT_EQ(metric->getRetryThreshold(), c.retry);
        EXPECT_EQ(metric->getMaxAcceptableError(), c.maxAcceptable);
    }
    EXPECT_NE(dynamic_cast<const DeltaLMetric*>(createMetricByName("DELTAL").get()), nullptr);
    EXPECT_NE(dynamic_cast<const RelativeErrorMetric*>(createMetricByName("Rel").get()), nullptr);

    // Thresholds belong to the metric object: the setters replace the defaults of 0.05 and 1.5 on
    // this instance.
    DeltaLMetric deltaL;
    deltaL.setStopThreshold(0.2);
    deltaL.setRetryThreshold(3.0);
    EXPECT_EQ(deltaL.getStopThreshold(), 0.2);
    EXPECT_EQ(deltaL.getRetryThreshold(), 3.0);

    // The whole name has to match, so a prefix or a trailing space is refused. The last entry has
    // bytes outside ASCII, which are negative where char is signed, so the case-insensitive
    // comparison meets them too. The message must repeat the name exactly as it was given.
    for (const char* bad : {"", "delta", "rel ", "l2", "d\xc3\xa9ltal"}) {
        SCOPED_TRACE(bad);
        try {
            createMetricByName(bad);
            // ADD_FAILURE neither throws nor returns, so the remaining names are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unsupported metric: ") + bad);
        }
    }
}

// Type 0 is the weighted mean, type 1 the maximum, type 2 a quarter of the mean plus three
// quarters of the maximum. For errors 1 and 3 of equal weight: mean 2, maximum 3, balanced 0.5 +
// 2.25 = 2.75. Weights move the mean but not the maximum.
TEST(ErrorAccumulatorTest, ResultsByType) {
    struct Case {
        std::vector<std::pair<double, double>> entries;
        double average, maximum, balanced;
    };
    // Without entries the mean is 0 / 0, and the balanced result inherits its NaN, while the
    // maximum stays at its start of 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{{1, 1}, {3, 1}}, 2.0, 3.0, 2.75},
        {{{1, 3}, {3, 1}}, 1.5, 3.0, 0.25 * 1.5 + 0.75 * 3.0},
        {{}, nan, 0.0, nan},
        // Negative errors never lift the maximum above its start.
        {{{-1, 1}}, -1.0, 0.0, -0.25},
    };
    for (const Case& c : cases) {
        // The position in this array is the accumulator type, so the order average, maximum,
        // balanced must be kept.
        const double expected[] = {c.average, c.maximum, c.balanced};
        for (int type = 0; type < 3; ++type) {
            SCOPED_TRACE(std::to_string(c.entries.size()) + " entries, type " + std::to_string(type));
            ErrorAccumulator acc(type);
            for (const auto& [error, weight] : c.entries) {
                acc.add(error, weight);
            }
            // NaN is unequal even to itself, so an equality check could not confirm it.
            if (std::isnan(expected[type])) {
                EXPECT_TRUE(std::isnan(acc.result()));
            } else {
                EXPECT_DOUBLE_EQ(acc.result(), expected[type]);
            }
        }
    }
    // A type outside 0 to 2 is not refused on construction or on add; the result is 1e10 instead
    // of the mean of 1.
    ErrorAccumulator unknown(3);
    unknown.add(1, 1);
    EXPECT_EQ(unknown.result(), 1e10);
    // A NaN error is not below the maximum, so it takes its place.
    ErrorAccumulator withNan(1);
    // The order matters: with 5 already held, a test of the form error > maximum would be false
    // for NaN and would hide it behind the 5.
    withNan.add(5, 1);
    withNan.add(nan, 1);
    EXPECT_TRUE(std::isnan(withNan.result()));
}

TEST(ListErrorTest, WeightedWalkOverListsAndRegions) {
    const std::vector<RegionValues> measured = {makeValues({{1.0f, 1.0f}, {2.0f, 2.0f}}, {1.0, 3.0}),
                                                makeValues({{0.0f, 0.0f}}, {4.0})};
    const std::vector<RegionValues> simulated = {makeValues({{1.0f, 2.0f}, {2.0f, 2.5f}}, {1.0, 3.0}),
                                                 makeValues({{1.0f, 1.0f}}, {4.0})};
    const L1Metric l1;
    // Region means 0.5, 0.25, 1 with weights 1, 3, 4 (the measured list's weights).
    EXPECT_DOUBLE_EQ(computeMetricError(measured, simulated, l1, 0), (0.5 + 0.75 + 4.0) / 8.0);
    // The maximum takes the largest region mean, 1 from the second list, without its weight of 4.
    EXPECT_DOUBLE_EQ(computeMetricError(measured, simulated, l1, 1), 1.0);
    // The accumulator comes with an entry of its own, 10 at weight 2. The walk has to add to it
    // rather than start over: (20 + 5.25) / 10 = 2.525.
    ErrorAccumulator acc(0);
    acc.add(10.0, 2.0);
    EXPECT_DOUBLE_EQ(accumulateMetricError(measured, simulated, l1, acc), (20.0 + 0.5 + 0.75 + 4.0) / 10.0);
}

TEST(ListErrorTest, SizeMismatchesAreRefusedWhenReached) {
    // The rows have three channels, which the colour difference further down reads as XYZ;
    // twoByThree has four and otherwise the same regions and weights.
    const RegionValues twoByTwo = makeValues({{0.1f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f}}, {1.0, 1.0});
    const RegionValues oneByTwo = makeValues({{0.1f, 0.1f, 0.1f}}, {1.0});
    const RegionValues twoByThree = makeValues({{0.1f, 0.1f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f, 0.2f}}, {1.0, 1.0});
    // Its first region is 0.3 off in every channel.
    const RegionValues differs = makeValues({{0.4f, 0.4f, 0.4f}, {0.2f, 0.2f, 0.2f}}, {1.0, 1.0});
    struct Case {
        const char* what;
        std::vector<RegionValues> measured, simulated;
    };
    // In the last two cases the first pair of lists matches in size and the second does not, so
    // the walk adds something before it throws. Unequal list lengths are noticed before anything
    // is added.
    const Case cases[] = {
        {"list lengths", {twoByTwo}, {twoByTwo, twoByTwo}},
        {"region counts", {twoByTwo, twoByTwo}, {differs, oneByTwo}},
        {"channel counts", {twoByTwo, twoByTwo}, {differs, twoByThree}},
    };
    const float white[3] = {1.0f, 1.0f, 1.0f};
    SpectralConfig xyz;
    xyz.isTristimulus = true;
    xyz.channelCount = 3;
    const LabConverter converter(xyz, white);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the try block so that what was accumulated before the exception can
        // still be read; type 1 keeps the largest region error.
        ErrorAccumulator acc(1);
        try {
            accumulateMetricError(c.measured, c.simulated, L1Metric(), acc);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Curve sizes do not match");
        }
        // The first pair was added before the walk reached the mismatch.
        EXPECT_NEAR(acc.maximum, c.measured.size() == c.simulated.size() ? 0.3 : 0.0, 1e-7);
        // The colour difference walks the lists in the same way: its maximum is above 0 exactly
        // when the list lengths agree and the first pair was reached.
        ErrorAccumulator deltaAcc(1);
        EXPECT_THROW(accumulateDeltaE(c.measured, c.simulated, converter, deltaAcc), std::runtime_error);
        EXPECT_EQ(deltaAcc.maximum > 0.0, c.measured.size() == c.simulated.size());
        EXPECT_THROW(computeDeltaE(c.measured, c.simulated, xyz), std::runtime_error);
    }
}

TEST(ListErrorTest, DeltaEOfListsIsTheWeightedMeanDifference) {
    SpectralConfig xyz;
    xyz.isTristimulus = true;
    xyz.channelCount = 3;
    const std::vector<RegionValues> measured = {makeValues({{0.2f, 0.25f, 0.1f}, {0.1f, 0.1f, 0.1f}}, {1.0, 3.0})};
    EXPECT_EQ(computeDeltaE(measured, measured, xyz), 0.0);

    const std::vector<RegionValues> simulated = {makeValues({{0.2f, 0.25f, 0.1f}, {0.2f, 0.2f, 0.2f}}, {1.0, 3.0})};
    // computeDeltaE is given no white; its agreement with this converter ties it to a white of 1 /
    // pi. The first region is identical and adds 0 at weight 1, the second adds d at weight 3,
    // which makes 3d / 4.
    const LabConverter converter(xyz, labWhite);
    const float a[] = {0.1f, 0.1f, 0.1f};
    const float b[] = {0.2f, 0.2f, 0.2f};
    EXPECT_NEAR(computeDeltaE(measured, simulated, xyz), 0.75 * converter.deltaE94(a, b, 3), 1e-6);

    // Four bands 50 nm apart take the spectral path; equal spectra must give exactly 0 there as
    // well.
    SpectralConfig spectral;
    spectral.channelCount = 4;
    spectral.firstWavelength = 450.0f;
    spectral.lastWavelength = 600.0f;
    const std::vector<RegionValues> spectra = {makeValues({{0.1f, 0.2f, 0.3f, 0.4f}}, {1.0})};
    EXPECT_EQ(computeDeltaE(spectra, spectra, spectral), 0.0);
}

// CIE L*a*b* and CIE94 in double, from the published definitions.
struct LabD {
    double L, a, b;
};
// Both branches of f meet at the knee: there 24389 / 27 * t is 8, and (8 + 16) / 116 equals 6 /
// 29, the cube root of 216 / 24389. The ratios to the white go in, so the white itself gives L*
// 100 and a = b = 0.
LabD labOf(const double xyz[3], const double white[3]) {
    const auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}
// Only the chroma of ref enters the weights sC and sH, so swapping the arguments changes the
// result.
double cie94(const LabD& ref, const LabD& other) {
    const double c1 = std::hypot(ref.a, ref.b), c2 = std::hypot(other.a, other.b);
    const double dL = ref.L - other.L, dC = c1 - c2;
    // The hue part is what the a, b distance leaves after the chroma difference. For (3, 4) and
    // (6, 8), of equal hue, that is 25 - 25 = 0; rounding can push such a remainder slightly below
    // zero, hence the clamp.
    const double dH2 = std::max(0.0, (ref.a - other.a) * (ref.a - other.a) + (ref.b - other.b) * (ref.b - other.b) - dC * dC);
    const double sC = 1.0 + 0.045 * c1, sH = 1.0 + 0.015 * c1;
    return std::sqrt(dL * dL + (dC / sC) * (dC / sC) + dH2 / (sH * sH));
}

TEST(LabConverterTest, AgreesWithThePublishedFormula) {
    SpectralConfig xyz;
    xyz.isTristimulus = true;
    xyz.channelCount = 3;
    const LabConverter converter(xyz, labWhite);
    // Widened from the converter's own float white, so that both sides divide by the same numbers.
    const double white[3] = {labWhite[0], labWhite[1], labWhite[2]};
    // The fifth colour lies below the knee in all channels (0.002 / 0.318 = 0.0063 against 0.0089)
    // and exercises the linear branch; the sixth has a Z above the white's. All ordered pairs are
    // compared, each colour with itself included.
    const float colours[][3] = {
        {0.1f, 0.12f, 0.05f}, {0.3f, 0.2f, 0.25f}, {0.01f, 0.02f, 0.015f}, {0.2f, 0.3f, 0.1f},
        {0.001f, 0.0015f, 0.002f}, {0.31f, 0.3f, 0.33f}, {0.05f, 0.03f, 0.2f},
    };
    for (const auto& ref : colours) {
        for (const auto& other : colours) {
            const double refD[3] = {ref[0], ref[1], ref[2]};
            const double otherD[3] = {other[0], other[1], other[2]};
            const double expected = cie94(labOf(refD, white), labOf(otherD, white));
            SCOPED_TRACE(std::to_string(ref[0]) + " vs " + std::to_string(other[0]));
            // The absolute part covers pairs whose expected difference is 0 or small, the relative
            // part the float rounding of large ones.
            EXPECT_NEAR(converter.deltaE94(ref, other, 3), expected, 2e-3 + 1e-4 * expected);
        }
    }
}

TEST(LabConverterTest, Cases) {
    SpectralConfig xyz;
    xyz.isTristimulus = true;
    xyz.channelCount = 3;
    const LabConverter converter(xyz, labWhite);

    const float white[3] = {0.31830987f, 0.31830987f, 0.31830987f};
    const auto lab = xyzToLab(white, labWhite);
    EXPECT_NEAR(lab[0], 100.0f, 1e-4f);
    EXPECT_NEAR(lab[1], 0.0f, 1e-5f);
    EXPECT_NEAR(lab[2], 0.0f, 1e-5f);

    const float colour[3] = {0.1f, 0.12f, 0.05f};
    EXPECT_EQ(converter.deltaE94(colour, colour, 3), 0.0f);

    // A neutral reference has no chroma: the plain Lab distance.
    const float grey[3] = {0.1f, 0.1f, 0.1f};
    // Equal ratios to the white make a and b zero, so sC and sH are 1 and the chroma and hue parts
    // add up again to the squared a, b distance.
    const auto labGrey = xyzToLab(grey, labWhite);
    const auto labColour = xyzToLab(colour, labWhite);
    const float euclid = std::sqrt((labColour[0] - labGrey[0]) * (labColour[0] - labGrey[0]) +
                                   (labColour[1] - labGrey[1]) * (labColour[1] - labGrey[1]) +
                                   (labColour[2] - labGrey[2]) * (labColour[2] - labGrey[2]));
    EXPECT_NEAR(converter.deltaE94(grey, colour, 3), euclid, 1e-4f * euclid);
    // The chroma of the reference weights the terms: not symmetric.
    EXPECT_LT(converter.deltaE94(colour, grey, 3), converter.deltaE94(grey, colour, 3) - 0.01f);

    // A null pointer is black.
    const float black[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(converter.deltaE94(nullptr, colour, 3), converter.deltaE94(black, colour, 3));
    EXPECT_EQ(converter.deltaE94(colour, nullptr, 3), converter.deltaE94(colour, black, 3));

    // Three spectral channels are read as XYZ too.
    SpectralConfig threeBands;
    // The tristimulus flag is left unset here; the channel count of 3 alone makes toXyz pass the
    // values through unchanged.
    threeBands.channelCount = 3;
    threeBands.firstWavelength = 450.0f;
    threeBands.lastWavelength = 650.0f;
    const LabConverter spectral(threeBands, labWhite);
    EXPECT_EQ(spectral.deltaE94(grey, colour, 3), converter.deltaE94(grey, colour, 3));
    const auto asXyz = spectral.toXyz(colour, 3);
    EXPECT_EQ(asXyz[0], colour[0]);
    EXPECT_EQ(asXyz[2], colour[2]);
}

TEST(LabConverterTest, SpectralMatrixMapsAFlatSpectrumToTheEqualEnergyWhite) {
    SpectralConfig config;
    config.channelCount = 36;
    config.firstWavelength = 380.0f;
    config.lastWavelength = 730.0f;
    const LabConverter converter(config, labWhite);
    // Bands from 380 to 730 nm in steps of 10 nm give one matrix column each. The test stops here
    // on a mismatch, because the calls below pass 36 values.
    ASSERT_EQ(converter.columns(), 36u);
    const std::vector<float> flat(36, 1.0f);
    const auto xyz = converter.toXyz(flat.data(), flat.size());
    const double sum = static_cast<double>(xyz[0]) + xyz[1] + xyz[2];
    // The matrix is normalised to Y = 1 for a flat spectrum of 1, and equal energy puts the
    // chromaticity at x = y = 1/3.
    EXPECT_NEAR(xyz[1], 1.0f, 1e-5f);
    EXPECT_NEAR(xyz[0] / sum, 1.0 / 3.0, 1e-3);
    EXPECT_NEAR(xyz[1] / sum, 1.0 / 3.0, 1e-3);
    // Values and white on the same scale: a flat spectrum of 1/pi is L* 100.
    const std::vector<float> whiteSpectrum(36, 0.31830987f);
    const auto whiteXyz = converter.toXyz(whiteSpectrum.data(), 36);
    EXPECT_NEAR(xyzToLab(whiteXyz.data(), labWhite)[0], 100.0f, 0.01f);

    // A count other than the 36 columns is refused with invalid_argument, whereas the list walks
    // report their mismatches as runtime_error.
    const std::vector<float> other(10, 1.0f);
    EXPECT_THROW(converter.deltaE94(flat.data(), other.data(), other.size()), std::invalid_argument);
}

}  // namespace
}  // namespace KORVELT::translucency
