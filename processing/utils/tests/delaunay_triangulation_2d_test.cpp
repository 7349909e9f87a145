/*
 * Compares the grouped triangles and hull edges of DelaunayTriangulation2D with the flat lists of
 * the free functions, and checks that a failed compute() leaves the earlier result in place.
 */
#include "processing/utils/delaunay_triangulation_2d.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "processing/utils/convex_hull.h"

namespace KORVELT::utils {
namespace {

TEST(DelaunayTriangulation2D, GroupsTheRoutinesIndicesInTheirOrder) {
    DelaunayTriangulation2D triangulation;
    triangulation.points = {0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.4};
    triangulation.compute();

    std::vector<std::int32_t> flatTriangles, flatHull;
    delaunayTriangulation(triangulation.points, 2, flatTriangles);
    convexHull(triangulation.points, 2, flatHull);
    // The sizes are asserted because the loops below index up to the fourth entry of both lists.
    ASSERT_EQ(triangulation.triangles.size(), 4u);
    ASSERT_EQ(triangulation.hullEdges.size(), 4u);
    // Triangle t takes the flat indices 3t to 3t + 2, so triangle 2 holds elements 6, 7 and 8.
    for (std::size_t t = 0; t < 4; ++t)
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(triangulation.triangles[t][k], flatTriangles[3 * t + k]);
    for (std::size_t e = 0; e < 4; ++e)
        for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(triangulation.hullEdges[e][k], flatHull[2 * e + k]);

    // Every triangle uses the centre point; the hull never does.
    for (const auto& triangle : triangulation.triangles)
        EXPECT_TRUE(triangle[0] == 4 || triangle[1] == 4 || triangle[2] == 4);
    for (const auto& edge : triangulation.hullEdges) EXPECT_TRUE(edge[0] != 4 && edge[1] != 4);
}

TEST(DelaunayTriangulation2D, TooFewPointsThrowAndKeepTheLists) {
    DelaunayTriangulation2D triangulation;
    triangulation.points = {0, 0, 1, 0, 0, 1, 1, 1};
    triangulation.compute();
    const auto triangles = triangulation.triangles;
    const auto edges = triangulation.hullEdges;

    // Three points would still have a hull, with three edges instead of four, so storing the hull
    // before the triangulation has succeeded would show in the last check.
    triangulation.points = {0, 0, 1, 0, 0, 1};
    try {
        triangulation.compute();
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid point set");
    }
    // After the throw the lists still describe the former four points while points already holds
    // three, so a caller must not use them together.
    EXPECT_EQ(triangulation.triangles, triangles);
    EXPECT_EQ(triangulation.hullEdges, edges);
}

}  // namespace
}  // namespace KORVELT::utils
