// The hemisphere lookup grid: building over sampled directions, lookups on and off the covered
// cells, rows from precomputed entries, and the point representations.
#include "processing/utils/hemisphere_lerp_lut.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include <gtest/gtest.h>

namespace KORVELT::utils {
namespace {

constexpr float kPiF = std::numbers::pi_v<float>;

Point2f projected(float theta, float phi) {
    return {std::cos(phi) * std::sin(theta) / (std::cos(theta) + 1.0f) * 0.5f + 0.5f,
            std::sin(phi) * std::sin(theta) / (std::cos(theta) + 1.0f) * 0.5f + 0.5f};
}

// The pole and a ring of eight directions at 60 degrees.
std::vector<Point2f> ringSamples() {
    std::vector<Point2f> samples{{0.5f, 0.5f}};
    for (int k = 0; k < 8; ++k) samples.push_back(projected(kPiF / 3.0f, k * kPiF / 4.0f));
    return samples;
}

TEST(HemisphereLerpLUT, BuiltGridCoversTheCentreAndNotTheCorners) {
    HemisphereLerpLUT grid;
    ASSERT_EQ(grid.resolution, 512);
    grid.build(ringSamples(), nullptr);
    ASSERT_EQ(grid.lines.size(), 512u);
    EXPECT_EQ(grid.entries.size(), HemisphereLerpLUT::countInsideCells(512));

    const HemisphereLerpLUT::Line& middle = grid.lines[255];
    EXPECT_LE(middle.firstColumn, 255);
    EXPECT_GT(middle.firstColumn + middle.count, 255);
    // The centre lies inside the triangles: three weights that sum to one, the pole first.
    const HemisphereLerpLUT::Entry& centre = grid.lookup(0.5f, 0.5f);
    EXPECT_NE(&centre, &grid.defaultEntry);
    EXPECT_NEAR(centre.weights[0] + centre.weights[1] + centre.weights[2], 1.0f, 1e-5f);

    EXPECT_EQ(&grid.lookup(0.0f, 0.0f), &grid.defaultEntry);
    EXPECT_EQ(&grid.lookup(1.0f, 0.5f), &grid.defaultEntry);
    // Truncation toward zero: a little left of the square is column 0, which row 255 covers.
    EXPECT_EQ(&grid.lookup(-0.001f, 0.5f), &grid.lookup(0.0f, 0.5f));
    EXPECT_EQ(&grid.lookup(std::nanf(""), 0.5f), &grid.defaultEntry);

    // Every row the hemisphere reaches to the last column counts N.
    for (const HemisphereLerpLUT::Line& line : grid.lines)
        if (line.firstColumn == 0) {
            EXPECT_EQ(line.count, 512);
        }
}

TEST(HemisphereLerpLUT, CellsOutsideTheTrianglesTakeArcWeightsFadedToTheRim) {
    std::vector<Point2f> samples;
    for (int k = 0; k < 3; ++k)
        samples.push_back({0.5f + 0.25f * std::cos(k * 2 * kPiF / 3), 0.5f + 0.25f * std::sin(k * 2 * kPiF / 3)});
    for (const bool toZero : {true, false}) {
        HemisphereLerpLUT grid;
        grid.resolution = 64;
        grid.interpolationToZero = toZero;
        grid.build(samples, nullptr);
        // Straight left of the centre, outside the triangle, between samples 1 and 2.
        const HemisphereLerpLUT::Entry& near = grid.lookup(0.27f, 0.5f);
        EXPECT_EQ(near.weights[2], 0.0f);
        const float sum = near.weights[0] + near.weights[1];
        if (toZero) {
            EXPECT_GT(sum, 0.0f);
            EXPECT_LT(sum, 1.0f);
            EXPECT_LT(grid.lookup(0.01f, 0.5f).weights[0] + grid.lookup(0.01f, 0.5f).weights[1], 0.1f);
        } else {
            EXPECT_NEAR(sum, 1.0f, 1e-6f);
        }
    }
}

TEST(HemisphereLerpLUT, SamplesOnOneSideLeaveCellsUnfilled) {
    std::vector<Point2f> samples;
    for (int k = 0; k <= 4; ++k) samples.push_back(projected(0.5f + 0.1f * k, k * kPiF / 8.0f));
    HemisphereLerpLUT grid;
    grid.resolution = 32;
    EXPECT_THROW(
        {
            try {
                grid.build(samples, nullptr);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Lowinterp not completely filled");
                throw;
            }
        },
        std::runtime_error);
}

TEST(HemisphereLerpLUT, FewerThanThreeSamplesOnlyClearTheEntries) {
    HemisphereLerpLUT grid;
    grid.resolution = 16;
    grid.build(ringSamples(), nullptr);
    const auto lines = grid.lines.size();
    grid.build({{0.5f, 0.5f}, {0.2f, 0.5f}}, nullptr);
    EXPECT_TRUE(grid.entries.empty());
    EXPECT_EQ(grid.lines.size(), lines);
    EXPECT_EQ(grid.samples.size(), 9u);
}

TEST(HemisphereLerpLUT, SetEntriesDerivesTheRowsOfTheHemisphere) {
    HemisphereLerpLUT grid;
    grid.setEntries(4, std::vector<HemisphereLerpLUT::Entry>(12));
    ASSERT_EQ(grid.lines.size(), 4u);
    EXPECT_EQ(grid.resolution, 4);
    const int expected[4][3] = {{1, 2, 0}, {0, 4, 2}, {0, 4, 6}, {1, 2, 10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(grid.lines[i].firstColumn, expected[i][0]) << i;
        EXPECT_EQ(grid.lines[i].count, expected[i][1]) << i;
        EXPECT_EQ(grid.lines[i].start, expected[i][2]) << i;
    }
    EXPECT_EQ(HemisphereLerpLUT::countInsideCells(4), 12u);
}

TEST(PointRepresentations, ConvertBothWaysAndRefuseOtherKinds) {
    const std::vector<Direction3f> directions{{0, 0, 1}, {1, 0, 0}, {0.6f, 0.0f, 0.8f}, {0, -1, 0}};
    std::vector<Point2f> points{{9, 9}};
    directionsToPoints(directions, points, 1);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_FLOAT_EQ(points[0][0], 0.5f);
    EXPECT_FLOAT_EQ(points[1][0], 1.0f);
    EXPECT_FLOAT_EQ(points[2][0], 0.6f / 1.8f * 0.5f + 0.5f);
    std::vector<Direction3f> back;
    pointsToDirections(points, 1, back);
    for (std::size_t i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[i][c], directions[i][c], 1e-6f);

    directionsToPoints(directions, points, 2);
    EXPECT_NEAR(points[2][0], std::acos(0.8f), 1e-6f);
    EXPECT_NEAR(points[3][1], 1.5f * kPiF, 1e-6f);  // atan2 below zero moves up by 2 pi
    pointsToDirections(points, 2, back);
    for (std::size_t i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[i][c], directions[i][c], 1e-6f);

    EXPECT_THROW(directionsToPoints(directions, points, 3), std::invalid_argument);
    EXPECT_TRUE(points.empty());
    EXPECT_THROW(pointsToDirections(points, 3, back), std::invalid_argument);

    const Point2f angles = stereographicToThetaPhi({1.0f, 0.5f});
    EXPECT_NEAR(angles[0], kPiF / 2, 1e-6f);
    EXPECT_EQ(angles[1], 0.0f);
}

}  // namespace
}  // namespace KORVELT::utils
