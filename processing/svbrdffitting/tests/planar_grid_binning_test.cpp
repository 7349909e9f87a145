/*
 * Checks how scattered 2D points are binned into grid cells and how per-point values are averaged
 * over the occupied cells. The constructor scales the points' bounding box to the grid and stores
 * one key per point; averaging then writes one row per distinct key. Callers can pair the results
 * of separate averaging calls because the rows keep their order.
 */
#include "processing/svbrdffitting/planar_grid_binning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace KORVELT::fitting::svbrdffitting {
namespace {

// A multiset keeps points that share a cell and does not depend on the order in which the index is
// walked.
std::multiset<std::uint32_t> keysOf(const PlanarGridBinning& binning) {
    std::multiset<std::uint32_t> keys;
    for (const auto& [key, point] : binning.cellIndex) keys.insert(key);
    return keys;
}

// With 30 columns the largest coordinate gets index 30, not 29: the corner (1, 1) becomes 30 *
// 65536 + 30 = 1966110. A box without extent in one direction gives index 0 there instead of
// dividing by zero.
TEST(PlanarGridBinning, KeysAreRowTimes65536PlusColumnOverTheBoundingBox) {
    struct Case {
        const char* name;
        std::vector<float> points;
        std::multiset<std::uint32_t> keys;
        std::uint64_t cells;
    };
    const std::vector<Case> cases = {
        {"unit square corners", {0, 0, 1, 0, 0, 1, 1, 1}, {0, 30, 1966080, 1966110}, 4},
        {"shifted box, inner point", {2, 5, 3, 6, 2.5f, 5.5f}, {0, 1966110, 15 * 65536 + 15}, 3},
        {"equal x: rows alone separate", {4, 0, 4, 1, 4, 0.5f}, {0, 30 * 65536, 15 * 65536}, 3},
        {"equal y: columns alone separate", {0, 2, 1, 2, 1, 2}, {0, 30, 30}, 2},
        {"one point", {7, 7}, {0}, 1},
        {"no points", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanarGridBinning binning(c.points.data(), c.points.size() / 2, {30, 30});
        EXPECT_EQ(keysOf(binning), c.keys);
        EXPECT_EQ(binning.numCells, c.cells);
        EXPECT_EQ(binning.numColumns, 30u);
        EXPECT_LE(binning.cellIndex.max_load_factor(), 1.0f);
    }
}

TEST(PlanarGridBinning, AveragesPerCellInOneOrderForEveryCall) {
    // Points 0 and 1 share cell 0 (values 1 and 3), point 2 has the top corner's cell alone.
    const std::vector<float> points = {0, 0, 0.01f, 0.01f, 1, 1};
    const PlanarGridBinning binning(points.data(), 3, {30, 30});
    ASSERT_EQ(binning.numCells, 2u);
    const std::vector<float> weights = {1, 3, 10};
    std::vector<float> averaged(2);
    binning.averagePerCell(weights.data(), averaged.data(), 1);
    // The order of the cells is not fixed in advance, so the averages are compared sorted.
    std::vector<float> sorted = averaged;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<float>{2, 10}));

    // Two values per point: the cells keep the rows they had for the weights.
    std::vector<float> coordinates(4);
    binning.averagePerCell(points.data(), coordinates.data(), 2);
    for (std::size_t cell = 0; cell < 2; ++cell) {
        // The weight average tells which row belongs to the shared cell, and the coordinates in
        // that same row must be its mean, (0 + 0.01) / 2 = 0.005.
        if (averaged[cell] == 2.0f) {
            EXPECT_FLOAT_EQ(coordinates[2 * cell], 0.005f);
            EXPECT_FLOAT_EQ(coordinates[2 * cell + 1], 0.005f);
        } else {
            EXPECT_EQ(coordinates[2 * cell], 1.0f);
            EXPECT_EQ(coordinates[2 * cell + 1], 1.0f);
        }
    }
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
