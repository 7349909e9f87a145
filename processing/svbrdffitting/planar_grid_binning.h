// Points of the plane sorted into the cells of a regular grid over their bounding box, so that a
// dense group of points counts once per cell: per-point values are averaged cell by cell.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace KORVELT::fitting::svbrdffitting {

class PlanarGridBinning {
public:
    // `points`: count (x, y) pairs; `gridSize`: columns, rows. A coordinate of zero extent puts
    // every point in column (row) 0.
    PlanarGridBinning(const float* points, std::uint64_t count, const std::array<std::uint32_t, 2>& gridSize);

    // numCells rows of dims averages; a cell keeps its row in every call on this object.
    void averagePerCell(const float* values, float* out, std::uint64_t dims) const;

    // Row * 65536 + column; both run from 0 to the grid size inclusive.
    static std::uint32_t cellKey(float x, float y, float minX, float maxX, float minY, float maxY,
                                 std::uint32_t numColumns, std::uint32_t numRows);

    std::uint32_t numColumns;
    std::uint32_t numRows;
    std::unordered_multimap<std::uint32_t, std::uint32_t> cellIndex;
    std::uint64_t numCells = 0;

private:
    std::vector<std::uint32_t> cellKeys_;  // one per occupied cell, in first-point order
};

}  // namespace KORVELT::fitting::svbrdffitting
