/*
 * Checks the static parts of the clear-coat step one by one, without building a step. In the order
 * of the data, highlights are collected in one texture per view direction, the largest ratios of
 * the usable views become pairs of cosine and value, and a search over refractive indices finds
 * the index and scale that explain them best. Reference versions in double stand beside the float
 * code. The remaining tests cover the half-vector mask, the level count for filling holes and the
 * levelling of normal maps.
 */
#include "processing/svbrdffitting/clear_coat_fitting_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "libs/image/image.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/fitting/coat_and_gloss_geometry.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using Step = ClearCoatFittingStep<float>;
constexpr double coatTestPi = 3.14159265358979323846;

std::array<float, 3> polarDirection(double thetaDegrees, double phiDegrees) {
    const double t = thetaDegrees * coatTestPi / 180.0, p = phiDegrees * coatTestPi / 180.0;
    return {static_cast<float>(std::sin(t) * std::cos(p)), static_cast<float>(std::sin(t) * std::sin(p)),
            static_cast<float>(std::cos(t))};
}

// The unpolarised dielectric reflectance, written apart in double.
double fresnelDouble(double c, double eta) {
    // The result is fixed at 1 near grazing; the cosine 0.0079 in KnownValues sits just under this
    // limit.
    if (c < 0.008) return 1.0;
    const double t = 1.0 - (1.0 - c * c) / (eta * eta);
    // No refracted ray exists here: c = 0.5 and eta = 0.5 give 1 - 0.75 / 0.25 = -2.
    if (t < 0.0) return 1.0;
    // By Snell's law u is the cosine of the refracted ray. For c = 1 and eta = 1.5, u is 1 and
    // both ratios are -0.2, so the result is 0.5 * (0.04 + 0.04) = 0.04.
    const double u = std::sqrt(t);
    const double s = (u - c * eta) / (c * eta + u), p = (c - u * eta) / (u * eta + c);
    return 0.5 * (s * s + p * p);
}

// Brute force over the same 250 candidates, in double throughout.
double bruteForceIndex(const Step::IndexSamples& samples, double lo, double hi) {
    double best = -1.0, bestD = INFINITY;
    for (int k = 0; k < 250; ++k) {
        // Dividing by 249 puts a candidate on each bound; from 1.3 to 1.6 they lie about 0.0012
        // apart.
        const double eta = lo + (k / 249.0) * (hi - lo);
        double sum = 0.0;
        for (const auto& [c, v] : samples) sum += v / fresnelDouble(c, eta);
        // For each index the scale is the mean of value over reflectance, and the index is judged
        // by the mean absolute deviation left after scaling. The strict comparison below keeps the
        // smallest index on a tie.
        const double scale = sum / samples.size();
        double d = 0.0;
        for (const auto& [c, v] : samples) d += std::abs(v - scale * fresnelDouble(c, eta));
        d /= samples.size();
        if (d < bestD) bestD = d, best = eta;
    }
    return best;
}

Step::IndexSamples coatSamples(double eta, double scale, double noise, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> jitter(0.0, 1.0);
    Step::IndexSamples samples;
    for (int i = 0; i < 60; ++i) {
        const double c = 0.05 + 0.95 * i / 59.0;
        const double v = scale * fresnelDouble(c, eta) * (1.0 + noise * jitter(rng));
        samples.emplace_back(static_cast<float>(c), static_cast<float>(v));
    }
    return samples;
}

TEST(ClearCoatFresnel, KnownValues) {
    EXPECT_NEAR(dielectricFresnel(1.0f, 1.5f), 0.04f, 1e-6f);
    EXPECT_EQ(dielectricFresnel(0.0079f, 1.5f), 1.0f);       // grazing
    EXPECT_EQ(dielectricFresnel(0.5f, 0.5f), 1.0f);           // total internal reflection
    EXPECT_NEAR(dielectricFresnel(0.3f, 1.4f), fresnelDouble(0.3, 1.4), 1e-6);
}

TEST(ClearCoatIndex, RecoversTheIndexOfRenderedPeaks) {
    for (const double eta : {1.35, 1.5, 1.58}) {
        const auto samples = coatSamples(eta, 40.0, 0.0, 1);
        float ior = 0.0f;
        const float scale = Step::estimateIndex(samples, ior, 1.3f, 1.6f, false, L"");
        // The true index may fall between two candidates, up to about 0.0006 from the nearest, so
        // the tolerance has to be wider than that.
        EXPECT_NEAR(ior, eta, 0.002) << eta;
        EXPECT_NEAR(scale, 40.0f, 0.5f) << eta;
    }
}

TEST(ClearCoatIndex, MatchesABruteForceSearchInDouble) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const auto samples = coatSamples(1.45, 25.0, 0.05, seed);
        float ior = 0.0f;
        Step::estimateIndex(samples, ior, 1.3f, 1.6f, false, L"");
        // This tolerance is far below the candidate spacing of 0.0012, so both searches must
        // choose the same candidate despite the noise.
        EXPECT_NEAR(ior, bruteForceIndex(samples, 1.3, 1.6), 1e-5) << seed;
    }
}

TEST(ClearCoatIndex, BoundsAndTies) {
    struct Case {
        const char* what;
        float lower, upper;
        Step::IndexSamples samples;
        float expected;
    };
    // In the last case each index gives the scale (2 + 3 + 1) / 3 = 2 and the deviation (0 + 1 +
    // 1) / 3, so only the order of the search decides.
    const Case cases[] = {
        {"equal bounds, no search", 1.45f, 1.45f, {}, 1.45f},
        {"bounds below 1 become 1", 0.5f, 0.8f, {{0.5f, 1.0f}}, 1.0f},
        // Every candidate sees F = 1 at grazing cosines: equal deviations keep the first,
        // smallest index.
        {"grazing samples tie", 1.3f, 1.6f, {{0.005f, 2.0f}, {0.0f, 3.0f}, {0.007f, 1.0f}}, 1.3f},
    };
    for (const Case& c : cases) {
        float ior = 0.0f;
        const float scale = Step::estimateIndex(c.samples, ior, c.lower, c.upper, false, L"");
        EXPECT_FLOAT_EQ(ior, c.expected) << c.what;
        // Bounds that are equal, or that both become 1, leave nothing to search, and the scale is
        // then 1.
        if (c.lower >= c.upper || c.upper < 1.0f) {
            EXPECT_EQ(scale, 1.0f) << c.what;
        }
    }
}

TEST(ClearCoatIndex, WithoutSamplesKeepsTheIndexAndWritesNoProtocol) {
    const ov::test::TempFolder folder;
    const auto path = folder / "ior_final.txt";
    float ior = 1.5f;
    Step::estimateIndex({}, ior, 1.3f, 1.6f, true, path.wstring());
    EXPECT_EQ(ior, 1.5f);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ClearCoatIndex, ProtocolLinesAreTabSeparatedWithSixDigits) {
    const ov::test::TempFolder folder;
    const auto path = folder / "ior_final.txt";
    { std::ofstream(path) << "older content that must go\n\n\n\n"; }
    const auto samples = coatSamples(1.5, 10.0, 0.0, 1);
    float ior = 0.0f;
    const float scale = Step::estimateIndex(samples, ior, 1.3f, 1.6f, true, path.wstring());

    // A stream prints six significant digits by default, so the float 0.05 appears as 0.05. Values
    // are divided by the scale to stand beside the reflectance they should match.
    std::ostringstream expected;
    for (const auto& [c, v] : samples)
        expected << c << '\t' << v / scale << '\t' << dielectricFresnel(c, ior) << '\n';
    // Binary mode keeps a carriage return visible, which text mode would remove on Windows.
    std::ifstream in(path, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), expected.str());
    EXPECT_NE(written.str().find("0.05\t"), std::string::npos);
    EXPECT_EQ(written.str().find('\r'), std::string::npos);
}

TEST(ClearCoatViewMap, DirectionsWithinTenDegreesShareAnEntry) {
    Step::ViewMap map;
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    const auto first = polarDirection(40.0, 0.0);
    Step::addHighlight(map, 4, 3, 1, 2, normal, first.data(), 8.0f);
    ASSERT_EQ(map.size(), 1u);
    const auto near = polarDirection(49.0, 0.0);  // 9 degrees away
    Step::addHighlight(map, 4, 3, 2, 2, normal, near.data(), 6.0f);
    EXPECT_EQ(map.size(), 1u);
    const auto far = polarDirection(50.05, 0.0);  // just past 10 degrees
    Step::addHighlight(map, 4, 3, 3, 2, normal, far.data(), 6.0f);
    EXPECT_EQ(map.size(), 2u);

    // The entry keeps the direction that created it as its key, so the highlight seen 9 degrees
    // away is found under the first direction.
    const Step::ViewTexture& shared = *map.at(first);
    const float c = first[2];
    // Three floats per pixel, row by row: first the highlight divided by the cosine, here 8 /
    // 0.766 or about 10.44, then the cosine. That cosine belongs to the pixel's own view
    // direction, not to the shared key.
    EXPECT_FLOAT_EQ(shared.values[(2 * 4 + 1) * 3 + 0], 8.0f / c);
    EXPECT_FLOAT_EQ(shared.values[(2 * 4 + 1) * 3 + 1], c);
    EXPECT_FLOAT_EQ(shared.values[(2 * 4 + 2) * 3 + 1], near[2]);
    EXPECT_EQ(shared.values[0], 0.0f);
}

TEST(ClearCoatViewMap, OrderIsByXThenYThenZAndBackFacingViewsAreSkipped) {
    Step::ViewDirectionLess less;
    EXPECT_TRUE(less({0.0f, 5.0f, 5.0f}, {0.1f, 0.0f, 0.0f}));
    EXPECT_TRUE(less({0.1f, 0.0f, 5.0f}, {0.1f, 0.2f, 0.0f}));
    EXPECT_TRUE(less({0.1f, 0.2f, 0.0f}, {0.1f, 0.2f, 0.3f}));
    // std::map requires this: a direction that compared less than itself would break the lookup.
    EXPECT_FALSE(less({0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}));

    Step::ViewMap map;
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    const float below[3] = {1.0f, 0.0f, 0.0f};  // cosine 0: no finite ratio
    // Dividing by this cosine would be a division by zero, so the view is skipped before an entry
    // is made for it.
    Step::addHighlight(map, 2, 2, 0, 0, normal, below, 5.0f);
    EXPECT_TRUE(map.empty());
}

// One view at the polar angle, 20 x 10 pixels, ratio 1 + pixel number / 100 everywhere: the
// pixels above the quantile's rank trunc(200 * 0.985f) = 197 give samples.
Step::IndexSamples samplesOfOneView(double thetaDegrees) {
    Step::ViewMap map;
    const auto view = polarDirection(thetaDegrees, 45.0);
    Step::ViewTexture& texture = Step::viewEntry(map, view, 20, 10);
    for (std::size_t p = 0; p < 200; ++p) {
        texture.values[p * 3] = 1.0f + p / 100.0f;
        texture.values[p * 3 + 1] = 0.5f;
    }
    Step::IndexSamples samples;
    float seenTheta = -1.0f;
    Step::takeIndexSamples(
        map, [](std::size_t x, std::size_t y) { return 0.01f * (x + y); }, samples,
        [&](const Step::ViewTexture&, float theta) { seenTheta = theta; });
    // A skipped view gives no samples, so there is no angle or cleared ratio to check.
    if (!samples.empty()) {
        EXPECT_NEAR(seenTheta, thetaDegrees, 1e-3);
        EXPECT_EQ(texture.values[199 * 3], 0.0f);  // taken ratios are cleared
        EXPECT_EQ(texture.values[197 * 3], 2.97f);  // the quantile itself stays
    }
    return samples;
}

TEST(ClearCoatIndexSamples, ViewsBetweenTwelveAndAHalfAndThirtyDegreesAreSkipped) {
    EXPECT_TRUE(samplesOfOneView(20.0).empty());
    EXPECT_TRUE(samplesOfOneView(13.0).empty());
    // The limits 12.5 and 30 themselves are still used; only angles strictly between them are left
    // out.
    for (const double theta : {0.0, 12.5, 30.0, 60.0}) {
        const auto samples = samplesOfOneView(theta);
        // Pixels 198 and 199, (18, 9) and (19, 9), each less its albedo.
        ASSERT_EQ(samples.size(), 2u) << theta;
        // The cosine is read from the texture, 0.5 at each angle tried here, and not derived from
        // the view direction. The value below is 2.98 - 0.01 * (18 + 9) = 2.71.
        EXPECT_FLOAT_EQ(samples[0].first, 0.5f);
        EXPECT_FLOAT_EQ(samples[0].second, 2.98f - 0.27f);
        EXPECT_FLOAT_EQ(samples[1].second, 2.99f - 0.28f);
    }
}

TEST(ClearCoatCleanUp, HalfVectorAngleSetsTheSampleMask) {
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    // Light and view mirrored about a half vector 7.5 degrees from the normal.
    const auto light = polarDirection(7.5 + 30.0, 0.0), view = polarDirection(30.0 - 7.5, 180.0);
    // Light and view lie on opposite sides of the normal, so the half vector is (37.5 - 22.5) / 2
    // = 7.5 degrees away from it.
    const float angle = Step::halfVectorAngle(normal, light.data(), view.data());
    EXPECT_NEAR(angle, 7.5f, 1e-3f);
    // 0.25 is (7.5 / 15) squared. At the limit itself the result is -1 and not 1, which keeps it
    // apart from the weights inside.
    EXPECT_NEAR(Step::coatSampleWeight(angle, 15.0f), 0.25f, 1e-4f);
    EXPECT_EQ(Step::coatSampleWeight(15.0f, 15.0f), -1.0f);
    EXPECT_EQ(Step::coatSampleWeight(0.0f, 15.0f), 0.0f);
    // The normal's sign does not matter.
    const float flipped[3] = {0.0f, 0.0f, -1.0f};
    EXPECT_NEAR(Step::halfVectorAngle(flipped, light.data(), view.data()), 7.5f, 1e-3f);
}

// The values fit floor(log2(shorter side)) - 1, cut off at 0: 16 x 9 gives 3 - 1 = 2, while 1 x 50
// would give -1.
TEST(ClearCoatHoleFill, LevelCountNeverNegative) {
    EXPECT_EQ(Step::fillLevels(1, 1), 0);
    EXPECT_EQ(Step::fillLevels(1, 50), 0);
    EXPECT_EQ(Step::fillLevels(2, 2), 0);
    EXPECT_EQ(Step::fillLevels(8, 8), 2);
    EXPECT_EQ(Step::fillLevels(16, 9), 2);
    EXPECT_EQ(Step::fillLevels(0, 4), 0);
}

TEST(ClearCoatLevelling, FlatNormalsStayAndTiltedOnesLevel) {
    ov::Image<float> flat(ov::ImageDimensions(3, 2, 1, 3));
    for (std::size_t p = 0; p < 6; ++p) flat.data()[p * 3 + 2] = 1.0f;
    // Levelling works in place, so the comparison needs a copy taken beforehand.
    const ov::Image<float> before = flat;
    Step::levelNormalMap(flat);
    for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(flat.data()[i], before.data()[i]);

    ov::Image<float> tilted(ov::ImageDimensions(2, 2, 1, 3));
    const auto a = polarDirection(12.0, 30.0), b = polarDirection(8.0, 60.0);
    for (std::size_t p = 0; p < 4; ++p)
        for (int c = 0; c < 3; ++c) tilted.data()[p * 3 + c] = (p % 2 ? a : b)[c];
    Step::levelNormalMap(tilted);
    double mean[3] = {0, 0, 0};
    for (std::size_t p = 0; p < 4; ++p) {
        const float* v = tilted.data() + p * 3;
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-5f);
        for (int c = 0; c < 3; ++c) mean[c] += v[c] / 4.0;
    }
    // After levelling the mean points along +z, so its x and y vanish. Its z is not compared with
    // 1, because the mean of different unit vectors is shorter than 1.
    EXPECT_NEAR(mean[0], 0.0, 1e-6);
    EXPECT_NEAR(mean[1], 0.0, 1e-6);
    // The angle between the two normals is kept.
    const float* n0 = tilted.data();
    const float* n1 = tilted.data() + 3;
    // An unchanged dot product fits one common rotation for the whole map; straightening each
    // normal on its own would lose the detail between them.
    EXPECT_NEAR(n0[0] * n1[0] + n0[1] * n1[1] + n0[2] * n1[2], a[0] * b[0] + a[1] * b[1] + a[2] * b[2], 1e-6);

    ov::Image<float> oneChannel(ov::ImageDimensions(2, 2, 1, 1));
    EXPECT_THROW(Step::levelNormalMap(oneChannel), std::invalid_argument);
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
