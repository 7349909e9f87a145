/*
 * Sorts points of the plane into grid cells by a packed row and column key, and averages per-point
 * values within each occupied cell. The constructor finds the bounding box, then fills the
 * multimap from key to point index and lists each new key once. averagePerCell walks that list, so
 * its output rows follow the order in which cells were first met.
 */
#include "processing/svbrdffitting/planar_grid_binning.h"

#include <algorithm>
#include <cmath>

namespace KORVELT::fitting::svbrdffitting {

namespace {

// A zero extent would give 0 * inf = NaN, and NaN has no integer.
std::int64_t gridCell(float value, float minimum, float maximum, std::uint32_t cells) {
    // The maximum itself lands one past the last cell: with 5 cells over 0 to 10, the value 10
    // gives 5 and 9.9 gives 4.
    const float cell = static_cast<float>(cells) / (maximum - minimum) * (value - minimum);
    if (!std::isfinite(cell)) return 0;
    return static_cast<std::int64_t>(std::floor(cell));
}

}  // namespace

std::uint32_t PlanarGridBinning::cellKey(float x, float y, float minX, float maxX, float minY, float maxY,
                                         std::uint32_t columns, std::uint32_t rows) {
    const std::int64_t column = gridCell(x, minX, maxX, columns);
    const std::int64_t row = gridCell(y, minY, maxY, rows);
    // Row 2, column 5 gives 131077. Keys are distinct as long as columns and rows are both below
    // 65536; a larger column would run into the next row.
    return static_cast<std::uint32_t>(row * 65536 + column);
}

PlanarGridBinning::PlanarGridBinning(const float* points, std::uint64_t count,
                                     const std::array<std::uint32_t, 2>& gridSize)
    : numColumns(gridSize[0]), numRows(gridSize[1]) {
    cellIndex.max_load_factor(1.0f);
    if (count == 0) return;
    float minX = points[0], maxX = points[0], minY = points[1], maxY = points[1];
    for (std::uint64_t i = 1; i < count; ++i) {
        minX = std::min(minX, points[2 * i]);
        maxX = std::max(maxX, points[2 * i]);
        minY = std::min(minY, points[2 * i + 1]);
        maxY = std::max(maxY, points[2 * i + 1]);
    }
    cellIndex.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t key =
            cellKey(points[2 * i], points[2 * i + 1], minX, maxX, minY, maxY, numColumns, numRows);
        // The lookup must come before the insertion; afterwards the key would be found every time
        // and no cell would be listed.
        if (cellIndex.find(key) == cellIndex.end()) cellKeys_.push_back(key);
        cellIndex.emplace(key, static_cast<std::uint32_t>(i));
    }
    numCells = cellKeys_.size();
}

// values is indexed by the point numbers of the constructor, and out needs room for numCells *
// dims floats. Every listed key has at least one point, so the division by members is never by
// zero.
void PlanarGridBinning::averagePerCell(const float* values, float* out, std::uint64_t dims) const {
    for (std::size_t cell = 0; cell < cellKeys_.size(); ++cell) {
        float* row = out + cell * dims;
        std::fill(row, row + dims, 0.0f);
        const auto [first, last] = cellIndex.equal_range(cellKeys_[cell]);
        std::uint64_t members = 0;
        for (auto it = first; it != last; ++it, ++members)
            for (std::uint64_t d = 0; d < dims; ++d) row[d] += values[it->second * dims + d];
        for (std::uint64_t d = 0; d < dims; ++d) row[d] /= static_cast<float>(members);
    }
}

}  // namespace KORVELT::fitting::svbrdffitting
