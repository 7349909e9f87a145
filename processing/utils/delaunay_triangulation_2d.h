// A planar point set with its Delaunay triangles and convex-hull edges, as the colour-table
// fill and the hemisphere lookup grid use it. Derived types add their own working data.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace KORVELT::utils {

struct DelaunayTriangulation2D {
    std::vector<double> points;                           // x0, y0, x1, y1, ...
    std::vector<std::array<std::int32_t, 3>> triangles;   // point indices, in qhull's order
    std::vector<std::array<std::int32_t, 2>> hullEdges;   // point indices

    // Replaces the triangles and hull edges. Fewer than four points throw
    // std::invalid_argument "invalid point set"; qhull's own failures pass through.
    void compute();
};

}  // namespace KORVELT::utils
