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

// Stereographic projection of a direction into the unit square. The distance from the centre (0.5,
// 0.5) is tan(theta / 2) / 2: 0 at the pole, about 0.289 at 60 degrees and 0.5 at the horizon, so
// the hemisphere fills the inscribed disc.
Point2f projected(float theta, float phi) {
    return {std::cos(phi) * std::sin(theta) / (std::cos(theta) + 1.0f) * 0.5f + 0.5f,
            std::sin(phi) * std::sin(theta) / (std::cos(theta) + 1.0f) * 0.5f + 0.5f};
}

// The pole and a ring of eight directions at 60 degrees.
std::vector<Point2f> ringSamples() {
    // The pole has index 0 and the ring indices 1 to 8.
    std::vector<Point2f> samples{{0.5f, 0.5f}};
    for (int k = 0; k < 8; ++k) samples.push_back(projected(kPiF / 3.0f, k * kPiF / 4.0f));
    return samples;
}

TEST(HemisphereLerpLUT, BuiltGridCoversTheCentreAndNotTheCorners) {
    HemisphereLerpLUT grid;
    ASSERT_EQ(grid.resolution, 512);
    grid.build(ringSamples(), nullptr);
    ASSERT_EQ(grid.lines.size(), 512u);
    // Entries exist for cells inside the disc alone; each line says which columns of its row are
    // stored.
    EXPECT_EQ(grid.entries.size(), HemisphereLerpLUT::countInsideCells(512));

    const HemisphereLerpLUT::Line& middle = grid.lines[255];
    EXPECT_LE(middle.firstColumn, 255);
    EXPECT_GT(middle.firstColumn + middle.count, 255);
    // The centre lies inside the triangles: three weights that sum to one, the pole first.
    const HemisphereLerpLUT::Entry& centre = grid.lookup(0.5f, 0.5f);
    // lookup returns a reference, so comparing addresses tells a stored cell from the shared
    // default entry.
    EXPECT_NE(&centre, &grid.defaultEntry);
    EXPECT_NEAR(centre.weights[0] + centre.weights[1] + centre.weights[2], 1.0f, 1e-5f);

    // The corner lies outside the disc, and 1.0 * 512 is column 512, one past the last.
    EXPECT_EQ(&grid.lookup(0.0f, 0.0f), &grid.defaultEntry);
    EXPECT_EQ(&grid.lookup(1.0f, 0.5f), &grid.defaultEntry);
    // Truncation toward zero: a little left of the square is column 0, which row 255 covers.
    EXPECT_EQ(&grid.lookup(-0.001f, 0.5f), &grid.lookup(0.0f, 0.5f));
    // Out-of-range coordinates are refused before truncation, not cast to garbage columns.
    for (const float bad : {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f}) {
        EXPECT_EQ(&grid.lookup(bad, 0.5f), &grid.defaultEntry) << bad;
        EXPECT_EQ(&grid.lookup(0.5f, bad), &grid.defaultEntry) << bad;
    }

    // Every row the hemisphere reaches to the last column counts N.
    for (const HemisphereLerpLUT::Line& line : grid.lines)
        if (line.firstColumn == 0) {
            EXPECT_EQ(line.count, 512);
        }
}

// The three samples lie 0.25 from the centre, and the triangle's left edge is at x = 0.375. The
// point 0.27 is beyond it, so two samples share the weight and the third entry stays 0. With
// interpolationToZero the sum falls from 1 at the edge to 0 at the rim: about 0.72 at 0.27 and
// 0.03 at 0.01. Without it the sum stays 1.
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

// The directions span a quarter turn and leave out the pole, so their hull does not contain the
// centre. Some cells are then reached neither by a triangle nor by an arc, and build throws.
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
                // Thrown again after the text check, so that the outer macro also sees the type.
                throw;
            }
        },
        std::runtime_error);
}

// The second build has two samples, too few for a triangle. It empties the entries but keeps the
// lines and the nine samples of the first build, so the lines then describe entries that are gone.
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
    // First column, count and start of each row. A cell belongs to the disc when its centre does:
    // the corner centre (0.125, 0.125) is 0.53 from the middle and drops out, while (0.375, 0.125)
    // is 0.40 away and stays. The starts add up the counts before them, and the last row ends at
    // 12, the number of entries passed in.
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
    // Kind 1 is the projected point in the unit square, kind 2 the pair theta and phi. The old
    // content of the output is replaced.
    directionsToPoints(directions, points, 1);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_FLOAT_EQ(points[0][0], 0.5f);
    EXPECT_FLOAT_EQ(points[1][0], 1.0f);
    // The projection is x / (1 + z), scaled by 0.5 and moved by 0.5.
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
    // The output is already cleared when the kind is refused, so a caller loses its old content.
    // The next call shows that an empty input does not spare the kind check.
    EXPECT_TRUE(points.empty());
    EXPECT_THROW(pointsToDirections(points, 3, back), std::invalid_argument);

    const Point2f angles = stereographicToThetaPhi({1.0f, 0.5f});
    EXPECT_NEAR(angles[0], kPiF / 2, 1e-6f);
    EXPECT_EQ(angles[1], 0.0f);
}

TEST(HemisphereLerpLUT, ByteIndicesAndWeightsPerCell) {
    // This grid is never built: each cell then gets index 0 and a third as weight, three values
    // for each of the 8 * 8 cells.
    HemisphereLerpLUT never;
    never.resolution = 8;
    std::vector<std::uint8_t> indices;
    std::vector<float> weights;
    never.toByteIndicesAndWeights(indices, weights);
    ASSERT_EQ(indices.size(), 3u * 64u);
    ASSERT_EQ(weights.size(), 3u * 64u);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        EXPECT_EQ(indices[i], 0u);
        EXPECT_EQ(weights[i], 0.33333334f);
    }

    HemisphereLerpLUT grid;
    grid.resolution = 16;
    grid.build(ringSamples(), nullptr);
    // The first stored cell of row 8 is changed by hand, because nine samples cannot yield an
    // index above 255.
    grid.entries[grid.lines[8].start].indices[1] = 258;  // stored in 8 bits: wraps to 2
    indices.clear();
    weights.clear();
    grid.toByteIndicesAndWeights(indices, weights);
    for (std::int32_t row = 0; row < 16; ++row)
        for (std::int32_t column = 0; column < 16; ++column) {
            // Asks at the centre of the cell, so that rounding cannot push the lookup into a
            // neighbour.
            const HemisphereLerpLUT::Entry& entry = grid.lookup((column + 0.5f) / 16, (row + 0.5f) / 16);
            const std::size_t cell = static_cast<std::size_t>(row * 16 + column);
            for (std::size_t m = 0; m < 3; ++m) {
                EXPECT_EQ(indices[3 * cell + m], static_cast<std::uint8_t>(entry.indices[m] & 0xff));
                EXPECT_EQ(weights[3 * cell + m], entry.weights[m]);
            }
        }
    const std::size_t wrapped = static_cast<std::size_t>(8 * 16 + grid.lines[8].firstColumn);
    EXPECT_EQ(indices[3 * wrapped + 1], 2u);
    // Once the grid is built, a cell outside the disc has weight 0, not the third it gets before a
    // build.
    EXPECT_EQ(weights[0], 0.0f);  // corner cell: no entry
}

// Arcs that a real hull rarely yields: a zero span, and a point on the far side of the centre
// from its hull edge, where the unclamped fade would be negative.
TEST(HemisphereTriangulation, DegenerateArcsGiveFiniteWeights) {
    struct Case {
        const char* what;
        HemisphereTriangulation::RimArc arc;
        std::vector<Point2f> points;
        Point2f at;
        bool toZero;
        std::array<float, 3> expected;
    };
    // The point at 0.6 is 0.1 from the hull edge at x = 0.7, which is 0.3 from the rim, so the
    // fade is 1 - 0.1 / 0.3 = 2 / 3. At 0.3 the distance is 0.4 and the fade would be -1 / 3, so
    // it is clamped to 0. An arc of zero span gives its whole weight to the first sample, or
    // nothing when fading.
    const Case cases[] = {
        {"zero span", {0.0f, 0.0f, 1.0f, 1.0f, 0, 1}, {{0.9f, 0.5f}, {0.9f, 0.5f}}, {0.95f, 0.5f}, false, {1, 0, 0}},
        {"zero span faded", {0.0f, 0.0f, 1.0f, 1.0f, 0, 1}, {{0.9f, 0.5f}, {0.9f, 0.5f}}, {0.95f, 0.5f}, true, {0, 0, 0}},
        {"far side of the centre", {0.0f, 6.2f, 1.0f, 1.0f, 0, 1}, {{0.7f, 0.4f}, {0.7f, 0.6f}}, {0.3f, 0.5f}, true, {0, 0, 0}},
        {"between centre and edge", {0.0f, 6.2f, 1.0f, 1.0f, 0, 1}, {{0.7f, 0.4f}, {0.7f, 0.6f}}, {0.6f, 0.5f}, true, {2.0f / 3.0f, 0, 0}},
    };
    for (const Case& c : cases) {
        // Points and arcs are set by hand and there are no triangles, so interpolate has to answer
        // from the arc.
        HemisphereTriangulation triangulation;
        triangulation.points2D = c.points;
        triangulation.rimArcs = {c.arc};
        triangulation.interpolationToZero = c.toZero;
        std::array<std::int32_t, 3> indices{};
        std::array<float, 3> weights{};
        triangulation.interpolate(c.at, indices, weights);
        for (int m = 0; m < 3; ++m) EXPECT_NEAR(weights[m], c.expected[m], 1e-5f) << c.what << " " << m;
        // The indices name the arc's two samples even when the weights are 0; the unused third
        // index is 0.
        EXPECT_EQ(indices, (std::array<std::int32_t, 3>{0, 1, 0})) << c.what;
    }
}

// The hull test only spares work: over a grid reaching well past the samples, and on the
// samples themselves, the search finds a triangle exactly where some triangle holds the point.
TEST(HemisphereTriangulation, HullTestAgreesWithTheFullSearch) {
    std::vector<Point2f> points;
    std::uint32_t state = 12345u;
    const auto next = [&] {
        // The unsigned state wraps, and the fixed seed gives the same points on each run. The
        // upper 24 bits divided by 2^24 fit a float exactly and stay below 1.
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    // The samples fill the middle of the square while the queries below cover it whole, so many
    // queries lie outside the hull.
    for (int i = 0; i < 40; ++i) points.push_back({0.3f + 0.4f * next(), 0.35f + 0.3f * next()});
    HemisphereTriangulation triangulation;
    triangulation.setPoints(points);
    ASSERT_FALSE(triangulation.triangles.empty());
    ASSERT_GE(triangulation.hull.size(), 3u);
    std::vector<Point2f> queries = points;
    for (int i = 0; i <= 64; ++i)
        for (int j = 0; j <= 64; ++j) queries.push_back({i / 64.0f, j / 64.0f});
    std::size_t inside = 0;
    for (const Point2f& q : queries) {
        bool held = false;
        std::array<float, 3> w{};
        for (std::size_t t = 0; t < triangulation.triangles.size() && !held; ++t)
            held = triangulation.triangleWeights(q, static_cast<std::int32_t>(t), w);
        // Forgets the triangle found before, so that each query starts a search of its own.
        triangulation.lastTriangle = -1;
        EXPECT_EQ(triangulation.findTriangle(q, w) >= 0, held) << q[0] << " " << q[1];
        if (held) {
            ++inside;
            // The test may err in one direction only: a point outside may go unnoticed, but a
            // point that a triangle holds must not be called outside.
            EXPECT_FALSE(triangulation.clearlyOutsideHull(q));
        }
    }
    // More hits than samples means that grid points were found too.
    EXPECT_GT(inside, points.size());
}

// The bucket grid only narrows the search: walking the cells in the order a build does, each
// answer is the one a search over every triangle gives (the last triangle found when it holds
// the point, else the first holding it in the cyclic order after it), for scattered samples,
// many samples, and samples with slivers of triangles between nearly collinear points.
TEST(HemisphereTriangulation, TheBucketGridFindsWhatASearchOverAllTrianglesFinds) {
    std::uint32_t state = 987u;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    std::vector<std::vector<Point2f>> sets(3);
    // Angles up to 1.4 stay above the horizon at about 1.57.
    for (int i = 0; i < 40; ++i) sets[0].push_back(projected(next() * 1.4f, next() * 2.0f * kPiF));
    sets[0].push_back({0.5f, 0.5f});
    for (int i = 0; i < 2000; ++i) sets[1].push_back(projected(next() * 1.5f, next() * 2.0f * kPiF));
    sets[2] = ringSamples();
    // The heights differ by less than 1e-7, close to the step between floats at 0.5, so these
    // points nearly form a line and give very thin triangles.
    for (int i = 0; i < 30; ++i) sets[2].push_back({0.3f + 0.4f * next(), 0.5f + 1e-7f * next()});
    for (std::size_t set = 0; set < sets.size(); ++set) {
        SCOPED_TRACE(set);
        HemisphereTriangulation triangulation;
        triangulation.setPoints(sets[set]);
        const auto count = static_cast<std::int32_t>(triangulation.triangles.size());
        ASSERT_GT(count, 0);
        // The samples are asked first, as triangle corners are the points several triangles may
        // hold; then come the 96 * 96 cell centres, row by row.
        std::vector<Point2f> queries = sets[set];
        constexpr int n = 96;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) queries.push_back({(j + 0.5f) / n, (i + 0.5f) / n});
        std::size_t held = 0;
        for (const Point2f& q : queries) {
            std::int32_t expected = -1;
            std::array<float, 3> expectedWeights{}, w{};
            // Read before findTriangle runs, since that call moves it and the expected answer
            // depends on the old value.
            const std::int32_t last = triangulation.lastTriangle;
            if (last >= 0 && triangulation.triangleWeights(q, last, w)) {
                expected = last;
                expectedWeights = w;
            }
            for (std::int32_t k = 1; k <= count && expected < 0; ++k) {
                // Starts behind the last triangle and wraps around: with last = -1 the first
                // candidate is 0, and with last = count - 1 it is 0 again.
                const std::int32_t t = ((last + k) % count + count) % count;
                if (triangulation.triangleWeights(q, t, w)) {
                    expected = t;
                    expectedWeights = w;
                }
            }
            std::array<float, 3> found{};
            // An assertion, because each search starts from the result of the one before: after
            // one mismatch the following comparisons would mean little.
            ASSERT_EQ(triangulation.findTriangle(q, found), expected) << q[0] << " " << q[1];
            if (expected < 0) continue;
            ++held;
            // Compared without tolerance: the same triangle and point must give the same weights
            // bit for bit.
            EXPECT_EQ(found, expectedWeights);
            EXPECT_EQ(triangulation.lastTriangle, expected);
        }
        EXPECT_GT(held, sets[set].size());
    }
}

TEST(PointRepresentations, ConvertDirectionList) {
    struct Case {
        Point2f in;
        int from, to;
        Point2f expected;
    };
    // Each row has a point, its kind, the wanted kind and the result. The centre is theta 0 and
    // the rim pi / 2; the point straight below the centre in y has phi 1.5 pi, not -pi / 2. Equal
    // kinds leave the point as it is.
    const Case cases[] = {
        {{0.0f, 0.0f}, 2, 1, {0.5f, 0.5f}},
        {{0.5f, 0.5f}, 1, 2, {0.0f, 0.0f}},
        {{1.0f, 0.5f}, 1, 2, {kPiF / 2, 0.0f}},
        {{kPiF / 2, kPiF / 2}, 2, 1, {0.5f, 1.0f}},
        {{0.5f, 0.0f}, 1, 2, {kPiF / 2, 1.5f * kPiF}},
        {{0.3f, 0.7f}, 1, 1, {0.3f, 0.7f}},
    };
    for (const Case& c : cases) {
        // Two old elements, so a size of 1 shows that the output is replaced and not appended to.
        std::vector<Point2f> out{{9, 9}, {9, 9}};
        convertDirectionList({c.in}, c.from, out, c.to);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0][0], c.expected[0], 1e-6f) << c.in[0] << "," << c.in[1];
        EXPECT_NEAR(out[0][1], c.expected[1], 1e-6f) << c.in[0] << "," << c.in[1];
    }
    // Outside the disc (d > 1): below the horizon.
    std::vector<Point2f> points{{1.2f, 0.5f}, {0.25f, 0.5f}};
    // Input and output are the same vector here, so the conversion must not clear the output
    // before it has read the input.
    convertDirectionList(points, 1, points, 2);  // in place
    // (1.2 - 0.5) * 2 gives d = 1.4, and theta = 2 * atan(1.4) is about 1.9, between the horizon
    // and the opposite pole.
    EXPECT_GT(points[0][0], kPiF / 2);
    EXPECT_LT(points[0][0], kPiF);
    EXPECT_NEAR(points[1][1], kPiF, 1e-6f);
    convertDirectionList(points, 2, points, 1);
    EXPECT_NEAR(points[1][0], 0.25f, 1e-6f);

    std::vector<Point2f> out;
    // An unknown kind is refused as source (0 and 3) and as target (3).
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{0, 1}, {1, 3}, {3, 2}})
        EXPECT_THROW(convertDirectionList(points, from, out, to), std::invalid_argument);
}

}  // namespace
}  // namespace KORVELT::utils
