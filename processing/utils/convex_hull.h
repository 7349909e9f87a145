// Convex hulls and Delaunay triangulations of point sets through the reentrant qhull library,
// returned as flat arrays of point indices (input order). The car-paint encoder uses them in
// two dimensions: triangles over which colour samples are interpolated, and boundary edges.
#pragma once

#include <cstdint>
#include <vector>

namespace KORVELT::utils {

// `points` holds dim coordinates per point (trailing coordinates of an incomplete point are
// ignored). `facets` receives dim indices per hull facet. Needs more than dim points, else
// std::invalid_argument "invalid point set"; std::runtime_error "qhull failed" or
// "non-simplicial facet" otherwise.
void convexHull(const std::vector<double>& points, int dim, std::vector<std::int32_t>& facets);

// dim + 1 indices per lower Delaunay simplex; needs more than dim + 1 points.
void delaunayTriangulation(const std::vector<double>& points, int dim, std::vector<std::int32_t>& simplices);

}  // namespace KORVELT::utils
