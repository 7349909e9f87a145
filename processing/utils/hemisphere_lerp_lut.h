// The hemisphere lookup grid: for every row of an N x N grid over the projected hemisphere the
// covered columns, for every covered cell three sample indices and weights, and the projected
// sample directions the grid was built from. Built once from a scattered set of directions
// (through a Delaunay triangulation of their projections), then read by constant-time lookups.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "processing/utils/delaunay_triangulation_2d.h"

namespace ov {
class ProgressListener;
}

namespace KORVELT::utils {

using Point2f = std::array<float, 2>;
using Direction3f = std::array<float, 3>;

struct HemisphereLerpLUT {
    struct Line {
        std::int32_t firstColumn = -1;  // -1 for a row without covered cells
        std::int32_t count = 0;
        std::int32_t start = 0;  // index in entries of the entry of firstColumn
    };
    struct Entry {
        std::array<std::int32_t, 3> indices{};
        std::array<float, 3> weights{};
    };

    std::vector<Line> lines;
    std::vector<Entry> entries;
    std::int32_t interpolationType = 0;
    std::int32_t resolution = 512;
    Entry defaultEntry;
    bool interpolationToZero = true;
    std::vector<Point2f> samples;  // projected (u, v)

    HemisphereLerpLUT() = default;
    HemisphereLerpLUT(const HemisphereLerpLUT&) = default;
    HemisphereLerpLUT(HemisphereLerpLUT&&) noexcept = default;
    HemisphereLerpLUT& operator=(const HemisphereLerpLUT&) = default;
    HemisphereLerpLUT& operator=(HemisphereLerpLUT&&) noexcept = default;
    ~HemisphereLerpLUT();

    // Fewer than three samples clear the entries and change nothing else. Throws
    // std::runtime_error "Lowinterp not completely filled" when the samples do not surround
    // the centre. `listener` may be null.
    void build(const std::vector<Point2f>& newSamples, ov::ProgressListener* listener);

    // The entry of cell (trunc(N u), trunc(N v)), or defaultEntry outside the covered cells.
    // Inline: decoders call it per sample.
    const Entry& lookup(float u, float v) const {
        const auto n = static_cast<float>(resolution);
        const float fu = n * u, fv = n * v;
        // Truncation toward zero: anything above -1 and below N names a cell (NaN fails both).
        if (!(fu > -1.0f && fu < n && fv > -1.0f && fv < n)) return defaultEntry;
        const auto row = static_cast<std::size_t>(fv);
        if (row >= lines.size()) return defaultEntry;
        const Line& line = lines[row];
        const std::int64_t k = static_cast<std::int64_t>(fu) - line.firstColumn;
        const auto index = static_cast<std::uint64_t>(k + line.start);
        // Cells off the disc are chosen without a branch: which they are is as random as the
        // queries.
        const bool covered = static_cast<std::uint64_t>(k) < static_cast<std::uint64_t>(line.count < 0 ? 0 : line.count) &&
                             index < entries.size();
        return *(covered ? entries.data() + index : &defaultEntry);
    }

    // Installs precomputed entries and derives the rows of a grid of `newResolution` cells per
    // side from the cells whose centres lie inside the projected hemisphere. The caller has
    // checked that the entries match those cells.
    void setEntries(std::int32_t newResolution, const std::vector<Entry>& newEntries);

    // Per-cell arrays of 3 N^2 values for textures: the low 8 bits of each entry index and the
    // weights; cells without an entry hold 0, and a never-built grid holds indices 0 with
    // weights 1/3. Callers pass empty vectors.
    void toByteIndicesAndWeights(std::vector<std::uint8_t>& indices, std::vector<float>& weights) const;
    // The same cells as floats: indices exactly (std::runtime_error for an index a float does
    // not hold), weights as they are.
    void toScalarIndices(std::vector<float>& indices, std::vector<float>& weights) const;

    // The number of cells of an N x N grid whose centres lie inside the projected hemisphere,
    // counted the way setEntries counts them.
    static std::uint64_t countInsideCells(std::int32_t resolution);
};

// The working triangulation of HemisphereLerpLUT::build over the projected samples, with the
// arcs of the convex hull in spherical angles for the cells outside the triangles.
struct HemisphereTriangulation : DelaunayTriangulation2D {
    struct RimArc {
        float phiStart = 0.0f;
        float phiEnd = 0.0f;
        float thetaStart = 0.0f;
        float thetaEnd = 0.0f;
        std::int32_t index0 = 0;
        std::int32_t index1 = 0;
    };

    std::int32_t lastTriangle = -1;
    std::vector<Point2f> points2D;
    std::vector<RimArc> rimArcs;
    // The convex hull of the points, counter-clockwise: a point clearly outside it lies in no
    // triangle, which spares the search over every triangle for the cells beyond the samples.
    std::vector<std::array<double, 2>> hull;
    bool interpolationToZero = true;
    std::int32_t interpolationType = 0;
    // A bucket grid over the points' bounding box: each bucket lists, in ascending order, the
    // triangles whose (slightly widened) bounding boxes reach it; triangles too thin for their
    // rounding to be bounded by the widening are listed in `thinTriangles` and tried everywhere.
    std::int32_t bucketCount = 0;  // per side
    double bucketOrigin[2] = {0.0, 0.0};
    double bucketScale = 0.0;  // buckets per unit
    std::vector<std::int32_t> bucketStart;
    std::vector<std::int32_t> bucketTriangles;
    std::vector<std::int32_t> thinTriangles;

    void setPoints(const std::vector<Point2f>& newPoints);
    // Fills the bucket grid from the points and triangles; setPoints calls it.
    void indexTriangles();
    // The triangle holding `point` (its weights in `weights`), or -1: the last one found when
    // it holds the point, else the first that does in the cyclic order after it.
    std::int32_t findTriangle(const Point2f& point, std::array<float, 3>& weights);
    bool triangleWeights(const Point2f& point, std::int32_t triangle, std::array<float, 3>& weights) const;
    bool clearlyOutsideHull(const Point2f& point) const;
    void interpolate(const Point2f& point, std::array<std::int32_t, 3>& indices, std::array<float, 3>& weights);
};

// The projection of the grids: a unit vector to (x / (z + 1) 0.5 + 0.5, y / (z + 1) 0.5 + 0.5),
// and the same point from spherical angles. Inline: decoders project per sample.
inline Point2f projectDirection(const Direction3f& d) {
    return {d[0] / (d[2] + 1.0f) * 0.5f + 0.5f, d[1] / (d[2] + 1.0f) * 0.5f + 0.5f};
}
Point2f projectThetaPhi(float theta, float phi);

// (theta, phi) of a projected point; phi in [0, 2 pi).
Point2f stereographicToThetaPhi(const Point2f& point);

// The Euclidean length of a two-component vector.
inline float vectorLength2(const Point2f& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

// Kind 1: the projected point (x / (z + 1) 0.5 + 0.5, y / (z + 1) 0.5 + 0.5); kind 2: the
// spherical angles (theta, phi), phi in [0, 2 pi). Another kind throws std::invalid_argument
// "Invalid point representation". Both clear their output first.
void directionsToPoints(const std::vector<Direction3f>& directions, std::vector<Point2f>& points, int kind);
void pointsToDirections(const std::vector<Point2f>& points, int kind, std::vector<Direction3f>& directions);

// Between kind 1 (projected point) and kind 2 (theta, phi). Equal kinds copy; any other pair
// throws std::invalid_argument "Invalid point representation".
void convertDirectionList(const std::vector<Point2f>& input, int fromKind, std::vector<Point2f>& output, int toKind);

}  // namespace KORVELT::utils
