// Region values: deep copies, the channel mean, band selection with its mean regions, spectral
// resampling, window restriction and the two inspection files.
#include "processing/translucency/region_values.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "axf/resource/uniform_color.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/translucent_material.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using test_support::expectRuntimeError;

// The corners go round the box from (x0, y0) as flat x, y pairs: along the lower edge, up, and
// back along the upper edge. The corner comparisons and the written region table depend on this
// order. The weight keeps its default of 1.
DataSetRegion box(double x0, double y0, double x1, double y1, double z = 0.0) {
    DataSetRegion r;
    r.corners = {x0, y0, x1, y0, x1, y1, x0, y1};
    r.z = z;
    return r;
}

// Regions of one value per channel: region i, channel c holds 10 i + c.
RegionValues withValues(const std::vector<DataSetRegion>& regions, std::uint64_t channels) {
    RegionValues v;
    // The regions and the channel count must be set before the loop, which writes straight through
    // valuesOf(i).
    v.assignRegions(regions, channels);
    for (std::size_t i = 0; i < regions.size(); ++i)
        for (std::uint64_t c = 0; c < channels; ++c) v.valuesOf(i)[c] = static_cast<float>(10 * i + c);
    // The two tags differ from each other and from zero, so an operation that drops or swaps them
    // fails the checks further down.
    v.tag1 = 7;
    v.tag2 = 3;
    return v;
}

// n regions stacked along y over [0, 1], z = index.
std::vector<DataSetRegion> strip(int n) {
    std::vector<DataSetRegion> out;
    // The cast avoids integer division. The upper edge of region i and the lower edge of region i
    // + 1 come from the same quotient, so neighbours meet exactly, with no gap or overlap from
    // rounding.
    for (int i = 0; i < n; ++i) out.push_back(box(0.0, double(i) / n, 1.0, double(i + 1) / n, i));
    return out;
}

// A file that cannot be opened yields an empty string rather than an exception, so the failure
// appears in the caller's text comparison.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RegionValuesFiles : public ::testing::Test {
protected:
    ov::test::TempFolder temp;
    // Must stay declared after temp: members are initialised in declaration order, and this
    // initialiser calls temp.path().
    std::filesystem::path dir = temp.path();
};

TEST(RegionValues, CopiesAreDeepAndKeepTags) {
    RegionValues a = withValues(strip(2), 3);
    RegionValues b(a);
    RegionValues c;
    c = a;
    // The source changes only after both the copy constructor and the assignment have run. Shared
    // storage would then show -1 and 99 in the copies, where 12 (10 * 1 + 2) and 0 are expected.
    a.valuesOf(1)[2] = -1.0f;
    a.regions[0].z = 99.0;
    for (const RegionValues* copy : {&b, &c}) {
        EXPECT_EQ(copy->valuesOf(1)[2], 12.0f);
        EXPECT_EQ(copy->regions[0].z, 0.0);
        EXPECT_EQ(copy->channels, 3u);
        EXPECT_EQ(copy->tag1, 7u);
        EXPECT_EQ(copy->tag2, 3u);
    }
    EXPECT_EQ(DataSetRegion{}.weight, 1.0);
}

TEST(RegionValues, ChannelMeanInFloat) {
    struct Case {
        std::vector<float> values;
        float mean;
    };
    // The comparison is exact, so the five-value case spells out the expected sum from left to
    // right in float; another order or a double accumulator could round differently. The empty
    // list gives 0 instead of a division by zero channels.
    const Case cases[] = {
        {{}, 0.0f},
        {{5.0f}, 5.0f},
        {{1.0f, 2.0f}, 1.5f},
        {{1.0f, 2.0f, 4.0f}, 7.0f / 3.0f},
        {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, (((0.1f + 0.2f) + 0.3f) + 0.4f + 0.5f) / 5.0f},
    };
    for (const Case& c : cases) {
        RegionValues v;
        v.assignRegions({box(0, 0, 1, 1)}, c.values.size());
        std::copy(c.values.begin(), c.values.end(), v.valuesOf(0));
        v.tag2 = 4;
        const RegionValues mean = v.channelMean();
        ASSERT_EQ(mean.channels, 1u);
        EXPECT_EQ(mean.valuesOf(0)[0], c.mean) << c.values.size() << " channels";
        EXPECT_EQ(mean.tag2, 4u);
    }
}

TEST(RegionValues, ScaleMultipliesInDouble) {
    RegionValues v = withValues(strip(2), 2);
    v.scale(1.0 / 3.0);
    // Region 1, channel 1 starts at 11. The factor stays a double and the product is rounded to
    // float once, at the end.
    EXPECT_EQ(v.valuesOf(1)[1], static_cast<float>(11.0 / 3.0));
}

TEST(RegionValues, BandSelection) {
    // Regions of height 0.125 over [0, 1]; region i holds 10 i + c.
    const RegionValues v = withValues(strip(8), 2);
    struct Case {
        const char* name;
        double lo, hi;
        std::vector<double> mean;
        double ymin, ymax, z;
    };
    // Regions wholly inside the band win; if there are none, the regions that the band overlaps
    // are taken. For 0.25 to 0.5 that is regions 2 and 3, so channel 0 averages (20 + 30) / 2 =
    // 25. The expected z is 3, region 3's own, not the mean 2.5.
    const Case cases[] = {
        // Regions 1 and 4 touch the band's ends but 2 and 3 lie inside it.
        {"two inside", 0.25, 0.5, {25.0, 26.0}, 0.25, 0.5, 3.0},
        {"narrow, inside one", 0.3, 0.32, {20.0, 21.0}, 0.25, 0.375, 2.0},
        {"narrow, across an edge", 0.37, 0.38, {25.0, 26.0}, 0.25, 0.5, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double mean[2];
        v.meanOverBand(c.lo, c.hi, mean);
        EXPECT_DOUBLE_EQ(mean[0], c.mean[0]);
        EXPECT_DOUBLE_EQ(mean[1], c.mean[1]);
        const std::vector<DataSetRegion> regions = computeMeanRegions(v.regions, {{c.lo, c.hi}});
        ASSERT_EQ(regions.size(), 1u);
        // The mean region covers the full extent of the selected regions and not the band itself:
        // the band 0.3 to 0.32 gives y from 0.25 to 0.375, all of region 2.
        const DataSetRegion expected = box(0.0, c.ymin, 1.0, c.ymax, c.z);
        EXPECT_EQ(regions[0].corners, expected.corners);
        EXPECT_EQ(regions[0].z, c.z);
        EXPECT_EQ(regions[0].weight, 1.0);
    }

    // Each band becomes one region of the result, in the order given, while channels and tags
    // carry over. Band 1 selects region 2 alone, hence 21 in channel 1.
    const RegionValues bands = v.resampleToBands({{0.25, 0.5}, {0.3, 0.32}});
    ASSERT_EQ(bands.regions.size(), 2u);
    EXPECT_EQ(bands.channels, 2u);
    EXPECT_EQ(bands.tag2, 3u);
    EXPECT_EQ(bands.valuesOf(0)[0], 25.0f);
    EXPECT_EQ(bands.valuesOf(1)[1], 21.0f);
}

TEST(RegionValues, BandBetweenRegionsSelectsNothing) {
    RegionValues v = withValues({box(0, 0.0, 1, 0.2), box(0, 0.6, 1, 0.8)}, 2);
    // The -1 values prove that an empty selection writes zeros to the output instead of leaving it
    // untouched.
    double mean[2] = {-1.0, -1.0};
    v.meanOverBand(0.3, 0.5, mean);
    EXPECT_EQ(mean[0], 0.0);
    EXPECT_EQ(mean[1], 0.0);
    float meanF[2] = {-1.0f, -1.0f};
    v.meanOverBand(0.3, 0.5, meanF);
    EXPECT_EQ(meanF[1], 0.0f);
    // The first band does select a region, so one empty band is enough to make the whole call
    // throw. The band mean above reports the same situation only as zeros.
    expectRuntimeError([&] { computeMeanRegions(v.regions, {{0.0, 0.2}, {0.3, 0.5}}); },
                       "Cannot compute mean regions");
    expectRuntimeError([&] { v.resampleToBands({{0.3, 0.5}}); }, "Cannot compute mean regions");
}

TEST(RegionValues, SpectralResampling) {
    const SpectralConfig three{false, 3, 450.0f, 650.0f};
    const SpectralConfig one{false, 1, 550.0f, 550.0f};
    const SpectralConfig xyz{true, 3, 0.0f, 0.0f};

    // One channel spreads over every target channel.
    const RegionValues single = withValues(strip(2), 1);
    // Region 1 of the single-channel source holds 10, and each of the three target channels
    // receives that value unchanged, not a third of it.
    const std::vector<RegionValues> spread = resampleAllSpectral({single}, one, three);
    ASSERT_EQ(spread.size(), 1u);
    EXPECT_EQ(spread[0].channels, 3u);
    EXPECT_EQ(spread[0].tag1, 7u);
    EXPECT_EQ(spread[0].regions.size(), 2u);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(spread[0].valuesOf(1)[c], 10.0f);

    // The values have one channel but the source configuration names three, so the call must throw
    // before it reads past the stored channel.
    expectRuntimeError([&] { single.resampleSpectral(three, one); },
                       "Source config does not match in rectangular resampling");
    // The channel count matches here, which leaves the XYZ flag of the source configuration as the
    // reason for the error.
    expectRuntimeError([&] { withValues(strip(1), 3).resampleSpectral(xyz, three); },
                       "Spectral resampling not allowed for XYZ values");
}

TEST(RegionValues, RestrictToWindowsKeepsRegionsInside) {
    const RegionValues curve = withValues(strip(20), 2);
    // Regions are 0.05 high and the window ends fall in the middle of one, so edge rounding cannot
    // decide the result. In the window 0.125 to 0.375, region 2 (0.1 to 0.15) and region 7 (0.35
    // to 0.4) stick out and are dropped; 3 to 6 stay. The regions kept by both windows are joined
    // in one record.
    const std::vector<RegionValues> out = restrictToWindows({curve, RegionValues{}}, {{0.125, 0.375}, {0.625, 0.875}});
    ASSERT_EQ(out.size(), 2u);
    const std::vector<int> kept = {3, 4, 5, 6, 13, 14, 15, 16};
    ASSERT_EQ(out[0].regions.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(out[0].regions[i].z, kept[i]);
        EXPECT_EQ(out[0].valuesOf(i)[1], 10.0f * kept[i] + 1.0f);
    }
    EXPECT_EQ(out[0].tag1, 7u);
    EXPECT_EQ(out[0].tag2, 3u);
    // An empty curve still takes its place in the output, so output and input indices correspond.
    EXPECT_TRUE(out[1].regions.empty());
}

TEST(RegionValues, RegionGeometry) {
    DataSetRegion skew;
    skew.corners = {0.0, 0.0, 2.0, 0.0, 3.0, 1.0, 1.0, 1.0};
    // The parameters run along the edges of the parallelogram: (0.5, 0.5) is its centre, the mean
    // of the four corners, and (1, 1) is the third corner.
    EXPECT_EQ(skew.pointAt(0.5, 0.5), std::make_pair(1.5, 0.5));
    EXPECT_EQ(skew.pointAt(1.0, 1.0), std::make_pair(3.0, 1.0));

    EXPECT_EQ(yRangeOfRegions({}), std::make_pair(0.0, 0.0));
    EXPECT_EQ(meanRegionX({}), 0.0);
    const std::vector<DataSetRegion> two = {skew, box(4.0, -1.0, 6.0, 0.5)};
    EXPECT_EQ(yRangeOfRegions(two), std::make_pair(-1.0, 1.0));
    // The x centres of the two regions are 1.5 and 5, and each counts equally whatever its size.
    EXPECT_EQ(meanRegionX(two), (1.5 + 5.0) / 2);
    EXPECT_EQ(yExtentOfRegions(two)[1], std::make_pair(-1.0, 0.5));
    const auto lists = extractRegions({withValues(two, 1)});
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0][1].corners, two[1].corners);
}

TEST_F(RegionValuesFiles, RegionTable) {
    RegionValues v = withValues({box(0, 0, 1, 0.5, 0.25), box(0, 0.5, 1, 1)}, 3);
    v.regions[1].weight = 0.5;
    v.valuesOf(1)[0] = 0.1f;
    const auto path = dir / "regions.txt";
    writeRegionValues({v}, path.wstring());
    // A row holds the four corners, z, then the weight followed by the channel values. The 0.1f
    // comes out as 0.1 and not with the further digits of its float value.
    EXPECT_EQ(readAll(path),
              "2 2 2\n"
              "0 0\t1 0\t1 0.5\t0 0.5\t0.25\t1 0 1 2\n"
              "0 0.5\t1 0.5\t1 1\t0 1\t0\t0.5 0.1 11 12\n");
    expectRuntimeError([&] { writeRegionValues({v}, (dir / "missing" / "x.txt").wstring()); },
                       "Cannot open file " + (dir / "missing" / "x.txt").string());
}

TEST_F(RegionValuesFiles, CoefficientTable) {
    const SpectralConfig three{false, 3, 450.0f, 650.0f};
    const SpectralConfig two{false, 2, 450.0f, 650.0f};
    TranslucentMaterial material;
    material.sigmaA = axf::resource::UniformColor(std::vector<float>{0.1f, 0.25f, 3.0f}, three.getColorSpec());
    material.sigmaS = axf::resource::UniformColor(std::vector<float>{12.5f, 1.0f / 3.0f}, two.getColorSpec());
    const auto path = dir / "coefficients.txt";
    writeCoefficientTable(material, path.wstring(), 4);
    // sigmaA has three values and sigmaS two, so the table stops after two rows and 3.0 is not
    // written. The precision of 4 shortens 1/3 to 0.3333 but adds no zeros to 12.5.
    EXPECT_EQ(readAll(path), "0.1 12.5\n0.25 0.3333\n");
    expectRuntimeError([&] { writeCoefficientTable(material, (dir / "missing" / "x.txt").wstring(), 4); },
                       "Cannot open file " + (dir / "missing" / "x.txt").string() + " for writing");
}

}  // namespace
}  // namespace KORVELT::translucency
