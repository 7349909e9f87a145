// The min-cut tiling filter: the periodic seam, tile assembly over resources and mip levels,
// the single-image form with its failure, the preset in AxF files, and tiles checked against
// what a seamless repetition needs.
#include "processing/carpaint/make_tileable.h"

#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>
#include <cfloat>
#include <cmath>
#include <random>

#include "axf/resource/resource.h"
#include "libs/base/tests/child_process.h"
#include "processing/carpaint/tests/carpaint_test_support.h"
#include "processing/carpaint/texture_synthesis.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::fitting::carpaint::makeseamless {
namespace {

using axf::resource::Texture;

struct Seam {
    float cost;
    std::vector<int> columns;
};

Seam cut(std::vector<float> map, int rows, int columns) {
    std::vector<int> step(map.size()), start(map.size());
    std::vector<float> positions;
    const float cost = cutPeriodicSeam(map.data(), step.data(), start.data(), rows, columns, 1, positions);
    Seam seam{cost, {}};
    for (float p : positions) seam.columns.push_back(static_cast<int>(std::floor(p * static_cast<float>(columns))));
    return seam;
}

TEST(MakeTileable, PeriodicSeam) {
    struct Row {
        const char* name;
        int rows, columns;
        std::vector<float> map;
        float cost;
        std::vector<int> columnsPerRow;
    };
    const Row rows[] = {
        // One row: simply the cheapest column, the lowest on ties.
        {"one row", 1, 4, {3, 1, 2, 1}, 1.0f, {1}},
        // Flat costs: straight down the first column.
        {"equal costs", 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0f, {0, 0, 0}},
        // The cheapest end (column 3, cost 0) started at column 0: more than one column away, so
        // the seam would not close; column 1, whose path also started at 0, wins.
        {"closing condition", 4, 4,
         {0, 9, 9, 9,
          9, 0, 9, 9,
          9, 9, 0, 9,
          9, 9, 9, 0}, 9.0f, {0, 1, 2, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Seam seam = cut(row.map, row.rows, row.columns);
        EXPECT_EQ(seam.cost, row.cost);
        EXPECT_EQ(seam.columns, row.columnsPerRow);
    }
    std::vector<float> positions = {7.0f};
    EXPECT_EQ(cutPeriodicSeam(nullptr, nullptr, nullptr, 0, 3, 1, positions), 0.0f);
    EXPECT_EQ(positions, std::vector<float>{7.0f});
}

ov::Image<float> image(int w, int h, int channels, const std::function<float(int, int, int)>& value) {
    ov::Image<float> out(ov::ImageDimensions(w, h, 1, channels));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) out.data()[(y * w + x) * channels + c] = value(x, y, c);
    return out;
}

TEST(MakeTileable, SeamPixelsAverageTheCopies) {
    // 12 x 12, border 2: tile 8, strips 4. The right strip is the left one plus 10, the bottom
    // strip the top one plus 100, so every seam costs the same and runs straight down the first
    // strip column: tile column 6 and row 6 are the seams.
    const ov::Image<float> input =
        image(12, 12, 2, [](int x, int y, int c) { return (x >= 8 ? 10.0f : 0.0f) + (y >= 8 ? 100.0f : 0.0f) + c; });
    ov::Image<float> tile;
    ASSERT_EQ(makeTileable(tile, input, 2, false), 0);
    ASSERT_EQ(tile.getWidth(), 8u);
    ASSERT_EQ(tile.getHeight(), 8u);
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
            const float expected = (k == 6 ? 5.0f : 0.0f) + (r == 6 ? 50.0f : 0.0f);
            ASSERT_EQ(tile.data()[(r * 8 + k) * 2], expected) << k << " " << r;
            ASSERT_EQ(tile.data()[(r * 8 + k) * 2 + 1], expected + 1.0f);
        }
}

TEST(MakeTileable, BordersAndFailures) {
    (void)utils::globalLogger();
    const utils::test::LogCapture log(L"");
    const ov::Image<float> input = image(12, 10, 1, [](int x, int y, int) { return float(x + 20 * y); });
    ov::Image<float> out;
    // Border 0: fraction 0, the tile is the image.
    EXPECT_EQ(makeTileable(out, input, 0, false), 0);
    EXPECT_EQ(out.getDimensions(), input.getDimensions());
    EXPECT_EQ(std::vector<float>(out.data(), out.data() + 120), std::vector<float>(input.data(), input.data() + 120));
    // Border 2 on 12 x 10: tile 8 wide, the same fraction of the height.
    EXPECT_EQ(makeTileable(out, input, 2, false), 0);
    EXPECT_EQ(out.getWidth(), 8u);
    EXPECT_EQ(out.getHeight(), 7u);  // max(5, floor(10 * 2/3 + 0.5))
    EXPECT_TRUE(log.lines().empty()) << log.dump();

    // A quarter of an even width: fraction 0.5, no interior. The run fails, says so and hands
    // back the (mean-subtracted) input.
    std::string error;
    EXPECT_EQ(makeTileable(out, input, 3, true, &error), 1);
    EXPECT_EQ(error, "set cardinality of closed interval must not be less than 1");
    EXPECT_TRUE(log.has(L"error", L"set cardinality of closed interval must not be less than 1")) << log.dump();
    ASSERT_EQ(out.getDimensions(), input.getDimensions());
    EXPECT_FLOAT_EQ(out.data()[0], input.data()[0] - input.channelMean()[0]);

    // The quilt of a patch synthesis cut with such a border fails the same way, and says why.
    ov::Image<float> patch = image(4, 4, 1, [](int x, int y, int) { return float(x * y); });
    ov::Image<float> output(ov::ImageDimensions(8, 8, 1, 1));
    std::mt19937 rng(5);
    try {
        texsynth::synthesizeFromPatches(output, {&patch}, 1, 4, rng);  // quilt 16 wide, border 4
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "set cardinality of closed interval must not be less than 1");
    }
}

ResourcePtr resource(const std::vector<int>& levelSizes, double physical) {
    axf::ResourceType color;
    color.assign(axf::EResourceTypeBase::Color);
    axf::ImageOrigin topLeft;
    topLeft.assign(axf::EImageOriginBase::TOP_LEFT);
    const double size[2] = {physical, physical};
    auto r = boost::make_shared<axf::resource::Resource>(1, color, size, topLeft);
    auto piece = boost::make_shared<axf::resource::Levels>();
    for (int s : levelSizes) piece->emplace_back(image(s, s, 1, [](int x, int y, int) { return float(x + y); }));
    r->addPiece(piece, {}, {});
    return r;
}

TEST(MakeTileable, ResourcesAndMipLevels) {
    MakeTileableFilterMinCut<0> filter;
    filter.setEnabled(true);
    filter.setOverlapFraction(0.25f);
    EXPECT_STREQ(filter.getMethodName(), "Min Cut");
    // Levels of 16, 8 and 7 pixels on 16 mm at one pixel per mm: tiles of 12, 12 >> 1 = 6, and
    // max(4, 3) = 4 for the last, never below half its level.
    ResourceList list = {resource({16, 8, 7}, 16.0), nullptr};
    const ResourcePtr input = list.front();
    EXPECT_EQ(filter.run(list, {{1.0, 1.0}}), 0);
    ASSERT_NE(list.front(), input);
    EXPECT_EQ(list[1], nullptr);
    const axf::resource::Levels& levels = *list.front()->pieces.front();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0].getWidth(), 12u);
    EXPECT_EQ(levels[1].getWidth(), 6u);
    EXPECT_EQ(levels[2].getWidth(), 4u);
    EXPECT_EQ(levels[2].getHeight(), 4u);
    EXPECT_DOUBLE_EQ(list.front()->physicalWidth, 12.0);

    // Resources of different physical sizes: nothing happens.
    ResourceList mixed = {resource({8}, 8.0), resource({8}, 4.0)};
    const ResourceList before = mixed;
    EXPECT_EQ(filter.run(mixed, {{1.0, 1.0}, {2.0, 2.0}}), 0);
    EXPECT_EQ(mixed, before);

    // Two resources of one size share the seams; a uniform resource (no physical size) stays.
    ResourceList pair = {resource({8}, 8.0), resource({8}, 8.0), axf::resource::makeUniformResource(0.5f)};
    const ResourcePtr uniform = pair[2];
    EXPECT_EQ(filter.run(pair, {{1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}}), 0);
    EXPECT_EQ(pair[0]->pieces.front()->front().getWidth(), 6u);
    EXPECT_EQ(pair[1]->pieces.front()->front().getWidth(), 6u);
    EXPECT_EQ(pair[2], uniform);
}

class MakeTileablePreset : public cpa2::test::CarPaintFile {};

TEST_F(MakeTileablePreset, WrittenAsPresetNode) {
    MakeTileableFilterMinCut<0> filter;
    EXPECT_FALSE(filter.writeSettings(nullptr));
    filter.setEnabled(true);
    filter.setOverlapFraction(0.125f);
    ASSERT_TRUE(filter.writeSettings(material));
    ASSERT_TRUE(filter.writeSettings(material));  // the existing preset is reused
    const std::string out = dump("-d /com.orvane.Materials/m/MakeTileableMinCut/OverlapPercent");
    EXPECT_NE(out.find("0.125"), std::string::npos) << out;

    if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", R"(
import sys, h5py, numpy as np
f = h5py.File(sys.argv[1], "r")
p = f["com.orvane.Materials/m/MakeTileableMinCut"]
t = p.attrs["axf.type"]
assert (t.decode() if isinstance(t, bytes) else t) == "com.orvane.Preset", t
assert p["Enabled"].dtype == np.uint8 and p["Enabled"][()] == 1, p["Enabled"]
o = p["OverlapPercent"]
assert o.dtype == np.float32 and o.shape == () and o[()] == 0.125, o
assert "axf.datatype" not in o.attrs, dict(o.attrs)
)", path().string()});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

// Mean absolute differences across the wrap edges (last column to first, last row to first) and
// the largest between interior neighbours.
struct Edges {
    double wrapMean = 0.0;
    double wrapMax = 0.0;
    double interiorMax = 0.0;
};

Edges edges(const ov::Image<float>& t) {
    const int w = static_cast<int>(t.getWidth()), h = static_cast<int>(t.getHeight());
    const auto v = [&](int x, int y) { return static_cast<double>(t.data()[y * w + x]); };
    Edges e;
    for (int y = 0; y < h; ++y) {
        const double d = std::fabs(v(w - 1, y) - v(0, y));
        e.wrapMean += d;
        e.wrapMax = std::max(e.wrapMax, d);
    }
    for (int x = 0; x < w; ++x) {
        const double d = std::fabs(v(x, h - 1) - v(x, 0));
        e.wrapMean += d;
        e.wrapMax = std::max(e.wrapMax, d);
    }
    e.wrapMean /= w + h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x + 1 < w) e.interiorMax = std::max(e.interiorMax, std::fabs(v(x + 1, y) - v(x, y)));
            if (y + 1 < h) e.interiorMax = std::max(e.interiorMax, std::fabs(v(x, y + 1) - v(x, y)));
        }
    return e;
}

TEST(MakeTileable, PeriodicInputGivesASeamlessTile) {
    // Smooth, periodic with the tile's period 32 on a 40 x 40 input, border 4: the two copies of
    // each strip agree, so the tile repeats as smoothly as its inside runs, while the input's own
    // wrap edges jump.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
    const double p1 = phase(rng), p2 = phase(rng), p3 = phase(rng);
    const double k = 6.283185307179586 / 32.0;
    const ov::Image<float> input = image(40, 40, 1, [&](int x, int y, int) {
        return static_cast<float>(std::sin(k * x + p1) + 0.5 * std::cos(2 * k * y + p2) + 0.3 * std::sin(k * (x + y) + p3));
    });
    ov::Image<float> tile;
    ASSERT_EQ(makeTileable(tile, input, 4, false), 0);
    ASSERT_EQ(tile.getWidth(), 32u);
    ASSERT_EQ(tile.getHeight(), 32u);
    const Edges in = edges(input);
    const Edges out = edges(tile);
    EXPECT_GT(in.wrapMax, 4.0 * in.interiorMax);
    EXPECT_LE(out.wrapMax, 2.0 * out.interiorMax);
}

TEST(MakeTileable, SmoothNoiseTilesBetterThanACrop) {
    // Value noise: seeded values on a 7 x 7 grid, smoothly interpolated over 48 x 48 pixels.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    float grid[7][7];
    for (auto& row : grid)
        for (float& v : row) v = value(rng);
    const auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
    const ov::Image<float> input = image(48, 48, 1, [&](int x, int y, int) {
        const float gx = x / 8.0f, gy = y / 8.0f;
        const int ix = std::min(5, static_cast<int>(gx)), iy = std::min(5, static_cast<int>(gy));
        const float fx = smooth(gx - ix), fy = smooth(gy - iy);
        const float top = grid[iy][ix] * (1 - fx) + grid[iy][ix + 1] * fx;
        const float bottom = grid[iy + 1][ix] * (1 - fx) + grid[iy + 1][ix + 1] * fx;
        return top * (1 - fy) + bottom * fy;
    });
    ov::Image<float> tile;
    ASSERT_EQ(makeTileable(tile, input, 6, false), 0);
    ASSERT_EQ(tile.getWidth(), 36u);
    ASSERT_EQ(tile.getHeight(), 36u);
    ov::Image<float> crop(ov::ImageDimensions(36, 36, 1, 1));
    crop.copyRegion(0, 0, 0, input, 6, 6, 0, 36, 36, 1);
    EXPECT_LT(edges(tile).wrapMean, edges(crop).wrapMean);
}

}  // namespace
}  // namespace KORVELT::fitting::carpaint::makeseamless
