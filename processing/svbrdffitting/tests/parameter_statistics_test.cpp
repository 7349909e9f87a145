/*
 * Checks per-pixel parameter records from the bottom up, from arithmetic to statistics over pixel
 * clusters. The first tests cover the datum's operators, sanitising and the running mean and
 * variance built on them. The next ones compare normal angles and colour differences with values
 * worked out independently. Then datums are read from small constant maps, and the last test runs
 * the whole path: maps and clusters go in, value and change statistics and a cluster map come out.
 * There the computation has to run before a lookup, because lookups on an empty cluster map throw.
 */
#include "processing/svbrdffitting/parameter_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/fixed_cluster_provider.h"
#include "processing/svbrdffitting/tests/svbrdffitting_test_support.h"

namespace parameter_statistics_test {

using namespace KORVELT::fitting::svbrdffitting;
using KORVELT::fitting::utils::RunningStatistics;
using test::errorOf;

// The length of the pixel vector sets the channel count, so {0.4f} gives a one-channel map and
// three values give a colour map. Texels are interleaved: channel c of pixel i sits at i *
// channels + c.
TexturePtr constantMap(std::uint64_t w, std::uint64_t h, std::vector<float> pixel) {
    auto t = boost::make_shared<KORVELT::utils::Texture<float>>(w, h, 1, pixel.size());
    for (std::uint64_t i = 0; i < w * h; ++i)
        for (std::size_t c = 0; c < pixel.size(); ++c) t->data()[i * pixel.size() + c] = pixel[c];
    return t;
}

// Float and double members go through the same operators, so one of each kind is checked. Apart
// from the 0.9 case the inputs have exact binary values, which is why plain equality works here.
TEST(ParameterSpaceDatum, ArithmeticTreatsFloatsAndColoursAlike) {
    ParameterDatum a, b;
    a.lobeParameter2 = 6.0f;
    a.diffuseColor[1] = 1.0;
    b.lobeParameter2 = 2.0f;
    b.diffuseColor[1] = 0.25;
    EXPECT_EQ((a + b).lobeParameter2, 8.0f);
    EXPECT_EQ((a - b).diffuseColor[1], 0.75);
    EXPECT_EQ((a * b).lobeParameter2, 12.0f);
    EXPECT_EQ((a * 0.5f).diffuseColor[1], 0.5);
    // The colours: times 1 / 10 in double, which is not a division by 10 (0.09 / 0.090...01).
    a.diffuseColor[2] = 0.9;
    EXPECT_EQ((a / 10.0f).diffuseColor[2], 0.9 * (1.0 / 10.0));
    EXPECT_NE((a / 10.0f).diffuseColor[2], 0.9 / 10.0);
    EXPECT_EQ((a / 3.0f).lobeParameter2, 2.0f);
    EXPECT_EQ(abs(b - a).lobeParameter2, 4.0f);

    // NaN and both signs of infinity must become zero in float and double members alike, while a
    // finite member such as 0.5 passes through unchanged.
    ParameterDatum bad;
    bad.fresnelF0 = std::numeric_limits<float>::quiet_NaN();
    bad.specularDeltaE = -std::numeric_limits<float>::infinity();
    bad.specularColor[2] = std::numeric_limits<double>::infinity();
    bad.diffuse = 0.5f;
    const ParameterDatum clean = sanitize(bad);
    EXPECT_EQ(clean.fresnelF0, 0.0f);
    EXPECT_EQ(clean.specularDeltaE, 0.0f);
    EXPECT_EQ(clean.specularColor[2], 0.0);
    EXPECT_EQ(clean.diffuse, 0.5f);
}

TEST(RunningStatistics, WelfordMeanAndVariance) {
    // After a single push the mean must equal the value bit for bit and the variance must be 0,
    // although count - 1 is then zero and a plain division would give 0 / 0.
    RunningStatistics<ParameterDatum> stats;
    stats.reset();
    ParameterDatum x;
    x.diffuse = 0.7f;
    x.specularColor[0] = 0.2;
    stats.push(x);
    EXPECT_EQ(stats.mean.diffuse, 0.7f);
    EXPECT_EQ(stats.mean.specularColor[0], 0.2);
    EXPECT_EQ(stats.variance.diffuse, 0.0f);
    EXPECT_EQ(stats.count, 1u);

    // The variance is the sample variance: the values 1, 2, 3 have squared deviations 1 + 0 + 1 =
    // 2, and dividing by count - 1 = 2 gives 1. Dividing by the count would give 0.667.
    stats.reset();
    for (const float v : {1.0f, 2.0f, 3.0f}) {
        ParameterDatum d;
        d.lobeParameter1 = v;
        d.diffuseColor[2] = v;
        stats.push(d);
    }
    EXPECT_EQ(stats.mean.lobeParameter1, 2.0f);
    EXPECT_EQ(stats.variance.lobeParameter1, 1.0f);
    EXPECT_DOUBLE_EQ(stats.mean.diffuseColor[2], 2.0);
    EXPECT_DOUBLE_EQ(stats.variance.diffuseColor[2], 1.0);

    // A million values far from 0 on a colour component against two passes in double.
    std::mt19937 engine(1234);
    // The values lie in 1000 to 1001 with a variance near 1/12, while their squares are near a
    // million. Subtracting the squared mean from the mean square would cancel most digits, so the
    // tight relative tolerance checks that the running update avoids this.
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> values(1000000);
    for (double& v : values) v = 1000.0 + uniform(engine);
    stats.reset();
    for (const double v : values) {
        ParameterDatum d;
        d.specularColor[1] = v;
        stats.push(d);
    }
    double mean = 0.0;
    for (const double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    double squares = 0.0;
    for (const double v : values) squares += (v - mean) * (v - mean);
    const double variance = squares / static_cast<double>(values.size() - 1);
    EXPECT_NEAR(stats.mean.specularColor[1], mean, 1e-9 * mean);
    EXPECT_NEAR(stats.variance.specularColor[1], variance, 1e-9 * variance);
}

// The expected angle is that between two directions, not a difference of angles. In the last row
// both normals tilt by 0.4 to opposite sides of the pole, so they are 0.4 + 0.4 = 0.8 apart
// although their polar angles are equal.
TEST(ParameterSpaceDatum, NormalChangeIsTheAngleOfTheRebuiltNormals) {
    const struct {
        const char* name;
        float theta1, phi1, theta2, phi2;
        float angle;
    } rows[] = {
        {"polar angle 0 whatever the azimuths", 0.0f, 0.3f, 0.0f, -2.0f, 0.0f},
        {"same azimuth", 0.3f, 1.0f, 0.5f, 1.0f, 0.2f},
        {"opposite azimuths", 0.4f, 0.0f, 0.4f, 3.14159265f, 0.8f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ParameterDatum a, b;
        a.normalTheta = row.theta1;
        a.normalPhi = row.phi1;
        b.normalTheta = row.theta2;
        b.normalPhi = row.phi2;
        EXPECT_NEAR(datumDifference(a, b, NormalAngle).normalChange, row.angle, 2e-4f);
        // Without the flag the angle stays 0, but the plain member differences are still filled
        // in, as second minus first.
        EXPECT_EQ(datumDifference(a, b, 0).normalChange, 0.0f);
        EXPECT_EQ(datumDifference(a, b, 0).normalTheta, row.theta2 - row.theta1);
    }
}

// CIE L*a*b* and CIE94 from their published definitions (kL = kC = kH = 1).
double referenceDeltaE94(const double (&xyz1)[3], const double (&xyz2)[3]) {
    const auto lab = [](const double (&xyz)[3], double (&out)[3]) {
        const double white[3] = {0.9505, 1.0, 1.089};
        const double delta = 6.0 / 29.0;
        double f[3];
        for (int c = 0; c < 3; ++c) {
            const double t = xyz[c] / white[c];
            // The cube root and the straight line meet at t = (6/29)^3, about 0.00886, where both
            // give 6/29. Very dark colours take the line, which the third row of the test below
            // uses.
            f[c] = t > delta * delta * delta ? std::pow(t, 1.0 / 3.0) : t / (3.0 * delta * delta) + 4.0 / 29.0;
        }
        out[0] = 116.0 * f[1] - 16.0;
        out[1] = 500.0 * (f[0] - f[1]);
        out[2] = 200.0 * (f[1] - f[2]);
    };
    double l1[3], l2[3];
    lab(xyz1, l1);
    lab(xyz2, l2);
    const double c1 = std::hypot(l1[1], l1[2]), c2 = std::hypot(l2[1], l2[2]);
    const double dE2 = std::pow(l2[0] - l1[0], 2) + std::pow(l2[1] - l1[1], 2) + std::pow(l2[2] - l1[2], 2);
    const double dL = l2[0] - l1[0], dC = c2 - c1;
    // The hue part is what remains of the squared distance once lightness and chroma are taken
    // out. Rounding can leave it slightly below zero, and for nearly equal colours that could put
    // a negative number under the root.
    const double dH2 = std::max(dE2 - dL * dL - dC * dC, 0.0);
    const double sC = 1.0 + 0.045 * c1, sH = 1.0 + 0.015 * c1;
    return std::sqrt(dL * dL + (dC / sC) * (dC / sC) + dH2 / (sH * sH));
}

TEST(ParameterSpaceDatum, ColourDifferencesAreCie94) {
    const struct {
        double first[3];
        double second[3];
    } rows[] = {
        {{0.2, 0.3, 0.4}, {0.25, 0.3, 0.35}},
        {{0.9505, 1.0, 1.089}, {0.5, 0.6, 0.2}},
        {{0.001, 0.002, 0.003}, {0.004, 0.001, 0.002}},  // the linear part near black
        {{0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}},
    };
    // The specular pair holds the same two colours in reverse order, so one call checks both
    // directions. The tolerance is relative above 1 and absolute below it, as the row of equal
    // colours expects exactly 0.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first[0]);
        ParameterDatum a, b;
        for (int c = 0; c < 3; ++c) {
            a.diffuseColor[c] = row.first[c];
            b.diffuseColor[c] = row.second[c];
            a.specularColor[c] = row.second[c];
            b.specularColor[c] = row.first[c];
        }
        const ParameterDatum d = datumDifference(a, b, ColorDeltaE);
        const double expected = referenceDeltaE94(row.first, row.second);
        EXPECT_NEAR(d.diffuseDeltaE, expected, 1e-5 * std::max(1.0, expected));
        // Not symmetric: the first colour's chroma weighs.
        EXPECT_NEAR(d.specularDeltaE, referenceDeltaE94(row.second, row.first), 1e-5 * std::max(1.0, expected));
        EXPECT_EQ(datumDifference(a, b, 0).diffuseDeltaE, 0.0f);
    }
}

// A normal map is required and its absence throws; other maps may be missing and leave their
// members at 0. The scalar specular value is the mean of the channels: (0.1 + 0.2 + 0.6) / 3 =
// 0.3.
TEST(ParameterSpaceDatum, ReadFromTheMaps) {
    FittingData fd;
    EXPECT_EQ(errorOf([&] { readDatum(fd, 0, 0); }), "No normal data found?!");
    fd.normal = constantMap(2, 1, {0.0f, 0.6f, 0.8f});
    fd.diffuse = constantMap(2, 1, {0.4f});
    fd.specular = constantMap(2, 1, {0.1f, 0.2f, 0.6f});
    fd.lobe = constantMap(2, 1, {0.3f});
    fd.ccNormal = constantMap(2, 1, {0.0f, 0.0f, 1.0f});
    ParameterDatum d = readDatum(fd, 1, 0);
    EXPECT_FLOAT_EQ(d.normalTheta, std::acos(0.8f));
    EXPECT_FLOAT_EQ(d.normalPhi, std::atan2(0.6f, 0.0f));
    EXPECT_EQ(d.diffuse, 0.4f);
    EXPECT_EQ(d.diffuseColor[0], 0.0);  // one channel: no colour
    EXPECT_FLOAT_EQ(d.specular, 0.3f);
    EXPECT_EQ(d.specularColor[2], static_cast<double>(0.6f));
    EXPECT_EQ(d.lobeParameter1, 0.3f);
    EXPECT_EQ(d.lobeParameter2, 0.0f);
    EXPECT_EQ(d.fresnelF0, 0.0f);
    EXPECT_EQ(d.anisotropyRotation, 0.0f);
    EXPECT_EQ(d.clearCoatIor, 0.0f);  // the clear coat needs both maps
    fd.ccIor = constantMap(2, 1, {1.5f});
    fd.ccNormal->at(1, 0, 0, 2) = 1.0000001f;  // rounding beyond 1 is the pole, not NaN
    d = readDatum(fd, 1, 0);
    EXPECT_EQ(d.clearCoatIor, 1.5f);
    EXPECT_EQ(d.clearCoatNormalTheta, 0.0f);
}

using test::FixedClusters;

TEST(ParameterStatistics, PerClusterValuesChangesAndMap) {
    test::GridInput input(3, 2, 1);
    FittingData current;
    current.normal = constantMap(3, 2, {0.0f, 0.0f, 1.0f});
    current.lobe = constantMap(3, 2, {0.0f, 0.0f});
    // The first lobe channel holds the pixel's linear index y * 3 + x, so the expected means can
    // be read off the pixel positions.
    for (std::uint64_t i = 0; i < 6; ++i) current.lobe->data()[2 * i] = static_cast<float>(i);
    FittingData buffer;
    // The buffer plays the earlier state. It needs texels of its own, since edits shared with the
    // current maps would make the differences below vanish.
    current.copyMasked(buffer, FittingData::allFields, nullptr, 0.0f);
    buffer.lobe->at(2, 1, 0, 0) = 1.0f;  // was 1, now 5
    // Sine and cosine of 0.25 keep the tilted normal at unit length, exactly 0.25 radians away
    // from +z.
    const float s = std::sin(0.25f), c = std::cos(0.25f);
    buffer.normal->at(0, 1, 0, 0) = s;
    buffer.normal->at(0, 1, 0, 2) = c;

    FixedClusters clusters;
    // Pixel (1, 0) is in no cluster; cluster 1 lists its pixels out of row order.
    clusters.clusters = {{{0, 0, 1.0f}, {2, 0, 1.0f}}, {{2, 1, 1.0f}, {0, 1, 1.0f}, {1, 1, 1.0f}}};
    ParameterStatistics stats;
    EXPECT_EQ(errorOf([&] { stats.clusterIndexAt(0, 0); }), "ParameterStatistics: Invalid cluster map!");

    stats.computeParameterStatistics(nullptr, clusters, input, current);
    EXPECT_EQ(stats.clusterCount, 2u);
    // A pixel outside the clusters is marked -1, and the statistics lookup must throw for it
    // instead of using -1 as an index.
    EXPECT_EQ(stats.clusterIndexAt(1, 0), -1);
    EXPECT_EQ(stats.clusterIndexAt(1, 1), 1);
    EXPECT_EQ(errorOf([&] { stats.statisticsAt(stats.valueStatistics, 1, 0); }),
              "ParameterStatistics: Encountered invalid cluster index!");
    EXPECT_EQ(errorOf([&] { stats.clusterIndexAt(3, 0); }),
              "ParameterStatistics: Mismatch cluster map size and pixel coordinates!");
    const auto& first = stats.statisticsAt(stats.valueStatistics, 2, 0);
    EXPECT_EQ(first.count, 2u);
    EXPECT_EQ(first.mean.lobeParameter1, 1.0f);  // pixels 0 and 2
    EXPECT_EQ(first.variance.lobeParameter1, 2.0f);
    EXPECT_EQ(stats.valueStatistics[1].mean.lobeParameter1, 4.0f);  // pixels 3, 4, 5
    // Without an earlier state there is nothing to compare, so the changes are zero rather than
    // undefined.
    for (const auto& change : stats.changeStatistics) {
        EXPECT_EQ(change.mean.lobeParameter1, 0.0f);
        EXPECT_EQ(change.m2.normalChange, 0.0f);
    }

    // In cluster 1 only pixel 5 changes its lobe value, by 5 - 1 = 4, and only pixel 3 its normal,
    // by 0.25. Averaged over three pixels that gives 4/3 and 0.25/3; cluster 0 stays at 0.
    stats.computeParameterStatistics(&buffer, clusters, input, current);
    const auto& moved = stats.changeStatistics[1];
    EXPECT_FLOAT_EQ(moved.mean.lobeParameter1, 4.0f / 3.0f);
    EXPECT_NEAR(moved.mean.normalChange, 0.25f / 3.0f, 1e-6f);
    EXPECT_EQ(stats.changeStatistics[0].mean.lobeParameter1, 0.0f);

    clusters.overrun = true;
    EXPECT_EQ(errorOf([&] { stats.computeParameterStatistics(nullptr, clusters, input, current); }),
              "Invalid cluster index!");
    clusters.overrun = false;
    // Column 3 lies outside the map of width 3. Its linear index 3 would be a valid one, that of
    // pixel (0, 1), so the coordinates themselves have to be checked.
    clusters.clusters[0].push_back({3, 0, 1.0f});
    EXPECT_EQ(errorOf([&] { stats.computeParameterStatistics(nullptr, clusters, input, current); }),
              "ParameterStatistics: Mismatch cluster map size and pixel coordinates!");
}

}  // namespace parameter_statistics_test
