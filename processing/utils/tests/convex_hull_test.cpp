#include "processing/utils/convex_hull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>

namespace KORVELT::utils {
namespace {

std::string invalidArgumentOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST(ConvexHullTest, IndexCounts) {
    struct Row {
        std::vector<double> points;
        std::size_t hullIndices;
        std::size_t triangleIndices;  // 0: too few points
    };
    const Row rows[] = {
        {{0, 0, 1, 0, 0, 1}, 6, 0},
        // Four exactly cocircular points stop qhull's Delaunay start under these options, so
        // the quadrilaterals are slightly irregular.
        {{0, 0, 1, 0, 1.1, 1, 0, 1}, 8, 6},
        {{0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5}, 8, 12},
        {{0, 0, 1, 0, 1.1, 1, 0, 1, 0.5}, 8, 6},  // the incomplete point is ignored
    };
    for (const Row& row : rows) {
        std::vector<std::int32_t> hull;
        convexHull(row.points, 2, hull);
        EXPECT_EQ(hull.size(), row.hullIndices);
        std::vector<std::int32_t> triangles;
        if (row.triangleIndices == 0) {
            EXPECT_EQ(invalidArgumentOf([&] { delaunayTriangulation(row.points, 2, triangles); }), "invalid point set");
        } else {
            delaunayTriangulation(row.points, 2, triangles);
            EXPECT_EQ(triangles.size(), row.triangleIndices);
        }
    }
}

TEST(ConvexHullTest, HullEdgesAreTheSquaresSides) {
    const std::vector<double> square{0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5};
    std::vector<std::int32_t> hull;
    convexHull(square, 2, hull);
    std::set<std::pair<int, int>> edges;
    for (std::size_t i = 0; i < hull.size(); i += 2)
        edges.emplace(std::min(hull[i], hull[i + 1]), std::max(hull[i], hull[i + 1]));
    EXPECT_EQ(edges, (std::set<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {0, 3}}));

    std::vector<std::int32_t> triangles;
    delaunayTriangulation(square, 2, triangles);
    for (std::int32_t index : triangles) {
        EXPECT_GE(index, 0);
        EXPECT_LT(index, 5);
    }
    EXPECT_EQ(std::count(triangles.begin(), triangles.end(), 4), 4) << "the centre joins all four triangles";
}

TEST(ConvexHullTest, ThreeDimensions) {
    const std::vector<double> cube{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
    std::vector<std::int32_t> hull;
    convexHull(cube, 3, hull);
    EXPECT_EQ(hull.size(), 3u * 12u);
    std::vector<double> skewed = cube;
    skewed[21] = 1.2;  // not cospherical
    std::vector<std::int32_t> tetrahedra;
    delaunayTriangulation(skewed, 3, tetrahedra);
    EXPECT_EQ(tetrahedra.size() % 4, 0u);
    EXPECT_GE(tetrahedra.size(), 4u * 5u);
}

TEST(ConvexHullTest, CocircularPointsFailWithTheDelaunayOptions) {
    std::vector<std::int32_t> out;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(delaunayTriangulation({0, 0, 1, 0, 1, 1, 0, 1}, 2, out), std::runtime_error);
    // The failed run's memory is released too (the Sanitize build's leak check sees the rest).
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cocircular"), std::string::npos);
}

TEST(ConvexHullTest, Failures) {
    std::vector<std::int32_t> out;
    EXPECT_EQ(invalidArgumentOf([&] { convexHull({0, 0, 1, 1}, 2, out); }), "invalid point set");
    EXPECT_EQ(invalidArgumentOf([&] { convexHull({0, 0, 1, 1}, 0, out); }), "invalid point set");
    // Collinear points give qhull no full-dimensional hull to triangulate.
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(delaunayTriangulation({0, 0, 1, 1, 2, 2, 3, 3}, 2, out), std::runtime_error);
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace KORVELT::utils
