#include "processing/utils/delaunay_triangulation_2d.h"

#include "processing/utils/convex_hull.h"

namespace KORVELT::utils {

void DelaunayTriangulation2D::compute() {
    std::vector<std::int32_t> flat;
    delaunayTriangulation(points, 2, flat);
    std::vector<std::array<std::int32_t, 3>> newTriangles;
    newTriangles.reserve(flat.size() / 3);
    for (std::size_t i = 0; i + 2 < flat.size(); i += 3) newTriangles.push_back({flat[i], flat[i + 1], flat[i + 2]});

    convexHull(points, 2, flat);
    std::vector<std::array<std::int32_t, 2>> newEdges;
    newEdges.reserve(flat.size() / 2);
    for (std::size_t i = 0; i + 1 < flat.size(); i += 2) newEdges.push_back({flat[i], flat[i + 1]});

    triangles = std::move(newTriangles);
    hullEdges = std::move(newEdges);
}

}  // namespace KORVELT::utils
