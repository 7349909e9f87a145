/*
 * Checks the flat index lists that convexHull and delaunayTriangulation return for points given as
 * consecutive coordinates. Sizes, edges and index ranges are tested in two and three dimensions,
 * then the input that is refused. Unusable input is told apart from a failed triangulation by
 * exception type, with invalidArgumentOf turning the first kind into a comparable message.
 */
#include "processing/utils/convex_hull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>

namespace KORVELT::utils {
namespace {

// Gives the message of a std::invalid_argument, or an empty string when the call returns normally.
// Another exception type passes through and fails the test.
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
    // Sizes count indices: two for a hull edge, three for a triangle. The square with a centre has
    // 4 edges and 4 triangles, hence 8 and 12. Three points are enough for the hull but not for
    // the triangulation.
    const Row rows[] = {
        {{0, 0, 1, 0, 0, 1}, 6, 0},
        {{0, 0, 1, 0, 1, 1, 0, 1}, 8, 6},  // a square: its four points are cocircular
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
    // An edge may come in either direction, so the smaller index goes first: 3,0 and 0,3 become
    // the same entry.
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
    // Six square faces of two triangles each make 12 triangles of three indices.
    EXPECT_EQ(hull.size(), 3u * 12u);
    std::vector<double> skewed = cube;
    // Element 21 is the x of point 7 (21 / 3), which moves the corner from (1, 1, 1) to (1.2, 1,
    // 1).
    skewed[21] = 1.2;  // not cospherical
    std::vector<std::int32_t> tetrahedra;
    delaunayTriangulation(skewed, 3, tetrahedra);
    EXPECT_EQ(tetrahedra.size() % 4, 0u);
    // Five is the fewest tetrahedra a cube can be cut into; the bound leaves the exact split open.
    EXPECT_GE(tetrahedra.size(), 4u * 5u);
}

TEST(ConvexHullTest, CosphericalPointsTriangulateWithoutThePointAtInfinity) {
    std::vector<std::int32_t> out;
    delaunayTriangulation({0, 0, 1, 0, 1, 1, 0, 1}, 2, out);
    ASSERT_EQ(out.size(), 6u);
    for (std::int32_t index : out) EXPECT_LT(index, 4);
    const std::vector<double> cube{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
    // The vector still holds the square's six indices. If they were kept, the size would leave a
    // remainder of 2 when divided by 4.
    delaunayTriangulation(cube, 3, out);
    EXPECT_EQ(out.size() % 4, 0u);
    for (std::int32_t index : out) EXPECT_LT(index, 8);
}

TEST(ConvexHullTest, Failures) {
    std::vector<std::int32_t> out;
    EXPECT_EQ(invalidArgumentOf([&] { convexHull({0, 0, 1, 1}, 2, out); }), "invalid point set");
    EXPECT_EQ(invalidArgumentOf([&] { convexHull({0, 0, 1, 1}, 0, out); }), "invalid point set");
    // A coordinate that is not a number crashed qhull (a car-paint file's light directions).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, -inf}) {
        // Four finite points would remain without the bad one, enough for both functions, so the
        // refusal is due to the coordinate and not to the count.
        const std::vector<double> points{0.5, 0.5, 0.2, 0.5, bad, bad, 0.8, 0.2, 0.2, 0.8};
        EXPECT_EQ(invalidArgumentOf([&] { convexHull(points, 2, out); }), "invalid point set") << bad;
        EXPECT_EQ(invalidArgumentOf([&] { delaunayTriangulation(points, 2, out); }), "invalid point set") << bad;
    }
    // Collinear points give qhull no full-dimensional hull to triangulate.
    ::testing::internal::CaptureStderr();
    // Four finite points pass the input check, so the failure comes later and has another type:
    // std::invalid_argument does not derive from std::runtime_error.
    EXPECT_THROW(delaunayTriangulation({0, 0, 1, 1, 2, 2, 3, 3}, 2, out), std::runtime_error);
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace KORVELT::utils
