/*
 * Checks the sparse Delaunay creator of colour tables stage by stage. setSamples() turns light and
 * view pairs into points (θF, θI) with unit-mean colours, triangulate() joins the valid ones, and
 * buildEdgeGraph() and buildHulls() derive the polylines used beyond the triangles.
 * createColorTable() fills a table cell from its triangle or, outside, from those polylines. The
 * tests read and change the creator's samples and colors directly; a sample points into colors, so
 * the two have to be kept in step. Many tests skip setSamples() and set the points through
 * place().
 */
#include "processing/carpaint/color_table_creator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/carpaint/carpaint_data.h"

namespace {

using KORVELT::fitting::carpaint::v2::CPA2ColorTableCreator;
using Creator = KORVELT::fitting::carpaint::v2::CPA2ColorTableCreatorSparseDelaunay;
using KORVELT::cpa2::CarPaintBRDF;
using axf::resource::ColorSpec;

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// A position in the table's domain, in radians: θF is the angle between the normal and the half
// vector, θI the angle between the half vector and the light.
struct Point {
    float thetaF;
    float thetaI;
};

// Samples placed directly at (θF, θI) with the unit-mean colour (1 + θF, 1 - θF), which
// barycentric interpolation reproduces exactly inside the triangles.
void place(Creator& creator, const std::vector<Point>& points) {
    creator.channelCount = 2;
    creator.samples.assign(points.size(), {});
    // Sized once before the loop takes pointers into it; growing it later could move the storage
    // and leave the color pointers of the samples dangling.
    creator.colors.assign(points.size() * 2, 0.0f);
    for (std::size_t i = 0; i < points.size(); ++i) {
        auto& s = creator.samples[i];
        s.thetaF = points[i].thetaF;
        s.thetaI = points[i].thetaI;
        s.weight = 1.0f;
        s.color = creator.colors.data() + 2 * i;
        // The two channels average to 1, so normalising leaves them alone: θF = 0.6 gives {1.6,
        // 0.4}. They are linear in θF, which lets a test predict an interpolated cell from its θF.
        s.color[0] = 1.0f + s.thetaF;
        s.color[1] = 1.0f - s.thetaF;
    }
}

// Takes the triangle by value, so the caller's vertex order is kept, and returns a vector that
// compares directly with a list of indices.
std::vector<std::uint32_t> sorted(std::array<std::uint32_t, 3> t) {
    std::sort(t.begin(), t.end());
    return {t.begin(), t.end()};
}

// Compares vertex sets, because the triangulation may list the corners of a triangle in another
// order.
bool hasTriangle(const std::vector<Creator::Triangle>& triangles, std::vector<std::uint32_t> vertices) {
    std::sort(vertices.begin(), vertices.end());
    for (const auto& t : triangles)
        if (sorted(t) == vertices) return true;
    return false;
}

CPA2ColorTableCreator::InputSample input(KORVELT::cpa2::Vec3 light, KORVELT::cpa2::Vec3 view, float weight,
                                         const float* colors) {
    return {light, view, weight, colors};
}

// Unit vector in the xz plane, tilted from the normal z; the sign picks the side. A light at 45
// degrees with sign -1 and a view at 45 with sign 1 mirror each other, which gives θF = 0 and θI =
// 45 degrees.
KORVELT::cpa2::Vec3 direction(double degrees, double sign) {
    return {static_cast<float>(sign * std::sin(degrees * kDegree)), 0.0f,
            static_cast<float>(std::cos(degrees * kDegree))};
}

TEST(ColorTableSamples, RefractViewFirstAndNormaliseColours) {
    // Angles computed apart, in double: Snell's law into a coat of 1.5.
    const double inside45 = std::asin(std::sin(45.0 * kDegree) / 1.5);
    // The mean is 0.4, so normalising gives {0.5, 1, 1.5}, the colour expected in the rows below.
    const float rgb[3] = {0.2f, 0.4f, 0.6f};
    const float black[3] = {0.0f, 0.0f, 0.0f};
    const float nan[3] = {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f};

    // Light at the horizon is not refracted; the view still is, since it goes first. With the
    // light first neither would be.
    const double hx = -1.0 + std::sin(inside45), hz = std::cos(inside45);
    const double hLen = std::sqrt(hx * hx + hz * hz);
    // The view bends from 45 to about 28.1 degrees while the light stays at 90 on the other side.
    // The half vector then lies about 30.9 degrees from the normal, and 59.1 degrees from either
    // direction.
    const double horizonThetaF = std::acos(hz / hLen);
    // Measured against the refracted view; the half vector bisects two unit vectors, so the angle
    // to the light is the same.
    const double horizonThetaI = std::acos((std::sin(inside45) * hx + std::cos(inside45) * hz) / hLen);

    struct Row {
        const char* what;
        float ior;
        bool nonRefractive;
        CPA2ColorTableCreator::InputSample sample;
        double thetaF, thetaI;
        std::vector<float> color;
    };
    // In the row without a coat the light is at -30 and the view at 60 degrees: the half vector
    // lies at 15, and each direction is 45 away from it.
    const Row rows[] = {
        {"mirror under a refracting coat", 1.5f, false, input(direction(45, -1), direction(45, 1), 1.0f, rgb), 0.0,
         inside45, {0.5f, 1.0f, 1.5f}},
        {"non-refracting coat keeps the directions", 1.5f, true, input(direction(45, -1), direction(45, 1), 1.0f, rgb),
         0.0, 45.0 * kDegree, {0.5f, 1.0f, 1.5f}},
        {"no coat", 1.0f, false, input(direction(30, -1), direction(60, 1), 0.5f, rgb), 15.0 * kDegree,
         45.0 * kDegree, {0.5f, 1.0f, 1.5f}},
        {"light at the horizon", 1.5f, false, input({-1.0f, 0.0f, 0.0f}, direction(45, 1), 1.0f, rgb), horizonThetaF,
         horizonThetaI, {0.5f, 1.0f, 1.5f}},
        {"zero mean gives the neutral colour", 1.0f, false, input(direction(45, -1), direction(45, 1), 1.0f, black),
         0.0, 45.0 * kDegree, {1.0f, 1.0f, 1.0f}},
        {"NaN mean gives the neutral colour", 1.0f, false, input(direction(45, -1), direction(45, 1), 1.0f, nan), 0.0,
         45.0 * kDegree, {1.0f, 1.0f, 1.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Creator creator;
        creator.setSamples(row.ior, row.nonRefractive, &row.sample, 1, ColorSpec::sRgbE());
        ASSERT_EQ(creator.channelCount, 3u);
        ASSERT_EQ(creator.samples.size(), 1u);
        const auto& s = creator.samples[0];
        EXPECT_NEAR(s.thetaF, row.thetaF, 2e-4);
        EXPECT_NEAR(s.thetaI, row.thetaI, 2e-4);
        EXPECT_EQ(s.weight, row.sample.weight);
        // The sample refers to the creator's normalised copy, not to the caller's array.
        EXPECT_EQ(s.color, creator.colors.data());
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.color[c], row.color[c], 1e-6f);
    }
}

TEST(ColorTableCreation, OneSampleOrOneChannelGivesAUniformTable) {
    const float rgb[3] = {0.2f, 0.4f, 0.6f};
    const float grey[1] = {0.3f};
    // The weight is 0, yet the table is filled: a lone sample is used as it is, without the
    // triangulation and its test for valid weights.
    const CPA2ColorTableCreator::InputSample one[] = {input(direction(45, -1), direction(45, 1), 0.0f, rgb)};
    Creator creator;
    creator.setSamples(1.5f, false, one, 1, ColorSpec::sRgbE());
    CarPaintBRDF::ColorTable table;
    creator.createColorTable(4, 3, table, nullptr);
    ASSERT_EQ(table.getDimensions(), ov::ImageDimensions(4, 3, 1, 3));
    for (std::uint64_t p = 0; p < 12; ++p)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(table.data()[3 * p + c], 0.5f * float(c + 1));

    // One channel: unit mean is 1 everywhere, also where the cells interpolate.
    const auto spectral = ColorSpec::createSpectral(std::vector<float>{550.0f}, "one");
    // A light at θI - θF on one side and a view at θI + θF on the other put the half vector at θF.
    // For θI = 10 and θF = 20 the light angle is negative, which moves it to the side of the view,
    // at 10 against 30 degrees. This makes six samples on a grid of 3 by 2.
    std::vector<CPA2ColorTableCreator::InputSample> many;
    for (double thetaI : {10.0, 25.0, 40.0})
        for (double thetaF : {5.0, 20.0})
            many.push_back(input(direction(thetaI - thetaF, -1), direction(thetaI + thetaF, 1), 1.0f, grey));
    creator.setSamples(1.0f, false, many.data(), many.size(), spectral);
    creator.createColorTable(8, 8, table, nullptr);
    ASSERT_EQ(table.getChannels(), 1u);
    // Each sample is 0.3 / 0.3 = 1, and interpolation between ones stays 1. The table held three
    // channels before, so this also covers its resizing to one.
    for (std::uint64_t p = 0; p < 64; ++p) EXPECT_FLOAT_EQ(table.data()[p], 1.0f);

    creator.samples.clear();
    // EXPECT_THROW checks the type only, so the inner handler compares the message and throws the
    // exception on.
    EXPECT_THROW(
        {
            try {
                creator.createColorTable(2, 2, table, nullptr);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "No color sample given to create color table");
                throw;
            }
        },
        std::runtime_error);
}

TEST(ColorTableCreation, TooFewValidSamplesFailInTheTriangulation) {
    struct Row {
        std::vector<Point> points;
        std::vector<float> weights;
    };
    // Two and three points are both too few. The last row has four points, but just one with a
    // positive weight, so counting the samples alone would not be enough.
    const Row rows[] = {
        {{{0.1f, 0.1f}, {0.5f, 0.2f}}, {1, 1}},
        {{{0.1f, 0.1f}, {0.5f, 0.2f}, {0.3f, 0.6f}}, {1, 1, 1}},
        {{{0.1f, 0.1f}, {0.5f, 0.2f}, {0.3f, 0.6f}, {0.6f, 0.6f}}, {0, 1, 0, -1}},
    };
    for (const Row& row : rows) {
        Creator creator;
        place(creator, row.points);
        for (std::size_t i = 0; i < row.weights.size(); ++i) creator.samples[i].weight = row.weights[i];
        CarPaintBRDF::ColorTable table;
        try {
            creator.createColorTable(4, 4, table, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid point set");
        }
        // The two channels come from place().
        EXPECT_EQ(table.getDimensions(), ov::ImageDimensions(4, 4, 1, 2));  // resized, not filled
    }
    Creator none;
    place(none, {{0.1f, 0.1f}, {0.5f, 0.2f}});
    for (auto& s : none.samples) s.weight = 0.0f;
    // With no valid sample at all the error is a runtime_error. The invalid_argument of the rows
    // above derives from logic_error, so a handler for one does not catch the other.
    EXPECT_THROW(none.triangulate(), std::runtime_error);
}

TEST(ColorTableCreation, TriangleAspect) {
    Creator creator;
    const float h = std::sqrt(3.0f) / 2.0f;
    place(creator, {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.5f, h}, {2.0f, 0.0f}, {0.0f, 0.0f}});
    // An equilateral triangle of side 1 has height 0.866, and edge over height is 1 / 0.866 =
    // 1.155.
    EXPECT_NEAR(creator.triangleAspect({0, 1, 2}), 2.0f / std::sqrt(3.0f), 1e-6f);
    // The three points lie on one line, so the height is 0 and the ratio becomes infinite.
    EXPECT_EQ(creator.triangleAspect({0, 1, 3}), std::numeric_limits<float>::infinity());  // collinear
    // Samples 0 and 4 coincide, so the edges have length 0 and the result stays at 0.
    EXPECT_EQ(creator.triangleAspect({0, 4, 0}), 0.0f);  // no edge gives a ratio
}

// A square with a thin triangle on its bottom edge (aspect 0.4 / depth), and inner points that
// only add well-shaped triangles.
std::vector<Point> squareWithSliver(float depth, std::size_t valid) {
    // Point 4 lies just above the middle of the bottom edge, so triangle {0, 1, 4} has base 0.4
    // and height depth: 0.04 gives an aspect of 10, 0.01 gives 40.
    std::vector<Point> points = {{0.2f, 0.2f}, {0.6f, 0.2f}, {0.2f, 0.6f}, {0.6f, 0.6f}, {0.4f, 0.2f + depth}};
    const Point inner[] = {{0.4f, 0.45f}, {0.3f, 0.35f}, {0.5f, 0.35f}};
    for (std::size_t i = 5; i < valid; ++i) points.push_back(inner[i - 5]);
    return points;
}

TEST(ColorTableCreation, ThinBoundaryTrianglesArePrunedWithFiveOrAtLeastEightSamples) {
    struct Row {
        std::size_t valid;
        float depth;
        bool pruned;
    };
    // The limit depends on the number of valid samples: an aspect of 10 is pruned with five
    // samples but kept with eight, and 40 is kept with six or seven.
    const Row rows[] = {
        {5, 0.04f, true},    // aspect 10 above 4
        {6, 0.01f, false},   // no pruning with six or seven
        {7, 0.01f, false},
        {8, 0.04f, false},   // eight prune above 16 only
        {8, 0.01f, true},    // aspect 40
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.valid << " samples, depth " << row.depth);
        Creator creator;
        place(creator, squareWithSliver(row.depth, row.valid));
        // An invalid sample does not count.
        creator.samples.push_back(creator.samples[0]);
        // Were this copy counted, five samples would become six and seven would become eight, and
        // the first and third rows would turn out the other way.
        creator.samples.back().weight = 0.0f;
        const auto triangles = creator.triangulate();
        EXPECT_EQ(hasTriangle(triangles, {0, 1, 4}), !row.pruned);
        // Every other triangle stays.
        std::size_t others = 0;
        // Five points give 4 triangles, 3 of them besides the sliver; eight give 10 and 9. The
        // count is the same whether or not the sliver was pruned, so pruning takes nothing else.
        for (const auto& t : triangles) others += sorted(t) != std::vector<std::uint32_t>{0, 1, 4} ? 1 : 0;
        // 2n - 2 - 4 triangles for n points with four on the hull, the sliver aside.
        EXPECT_EQ(others, 2 * row.valid - 7);
    }
}

TEST(ColorTableCreation, ACellOnAnEdgeBelongsToTheFirstTriangleListed) {
    Creator creator;
    place(creator, {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.5f, 0.5f}, {0.0f, 0.5f}});
    const std::vector<Creator::Triangle> first = {{0, 1, 2}, {0, 2, 3}};
    const std::vector<Creator::Triangle> swapped = {{0, 2, 3}, {0, 1, 2}};
    Creator::CellWeights cell;
    // (0.25, 0.25) lies on the shared diagonal.
    ASSERT_TRUE(creator.locateTriangle(first, 0.25f, 0.25f, cell));
    // The point is half of sample 0 plus half of sample 2; sample 1, opposite the diagonal, gets
    // weight 0.
    EXPECT_EQ(cell.index, (std::array<std::uint32_t, 3>{0, 1, 2}));
    EXPECT_FLOAT_EQ(cell.weight[0], 0.5f);
    EXPECT_FLOAT_EQ(cell.weight[1], 0.0f);
    EXPECT_FLOAT_EQ(cell.weight[2], 0.5f);
    ASSERT_TRUE(creator.locateTriangle(swapped, 0.25f, 0.25f, cell));
    EXPECT_EQ(cell.index, (std::array<std::uint32_t, 3>{0, 2, 3}));
    // The weights follow the vertex order of the triangle found: position 1 is now sample 2, which
    // keeps its half.
    EXPECT_FLOAT_EQ(cell.weight[1], 0.5f);
    // The outer edges count as inside; a point just beyond does not.
    EXPECT_TRUE(creator.locateTriangle(first, 0.5f, 0.25f, cell));
    EXPECT_FALSE(creator.locateTriangle(first, 0.5001f, 0.25f, cell));
}

TEST(ColorTableCreation, HullsAndTheCellsOutsideTheTriangles) {
    // A bottom row and one high point whose edges all run steeply: the high-θI walk finds only
    // its start and takes the low-θI polyline instead.
    Creator creator;
    // Samples 0 to 2 form the bottom row and sample 3 is the apex. The edges from the apex to
    // samples 0 and 2 have slopes of 1.75 and -1.75, and the one to sample 1 is vertical.
    place(creator, {{0.2f, 0.2f}, {0.6f, 0.2f}, {1.0f, 0.2f}, {0.6f, 0.9f}});
    const auto triangles = creator.triangulate();
    ASSERT_EQ(triangles.size(), 2u);
    const auto graph = creator.buildEdgeGraph(triangles);
    EXPECT_EQ(creator.walkHull(graph, 3, 0, creator.highThetaISlope), (std::vector<std::uint32_t>{3}));
    const auto hulls = creator.buildHulls(graph);
    EXPECT_EQ(hulls.lowThetaI.samples, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(hulls.highThetaI.samples, hulls.lowThetaI.samples);
    EXPECT_EQ(hulls.maxThetaFSample, 2u);
    // The left edge is too slanted for the low-θF walk.
    EXPECT_EQ(hulls.lowThetaF.samples, (std::vector<std::uint32_t>{0}));
    // The polyline consists of sample 0 alone, so its upper end is that sample's θI.
    EXPECT_FLOAT_EQ(hulls.lowThetaF.maxThetaI, 0.2f);
    // With a single sample on the low-θF side, the lower and the upper corner fall together.
    EXPECT_EQ(hulls.lowFLowICorner, 0u);
    EXPECT_EQ(hulls.lowFHighICorner, 0u);

    CarPaintBRDF::ColorTable table;
    creator.createColorTable(64, 64, table, nullptr);
    // Columns run along θF and rows along θI, with the two channels of a cell stored side by side.
    auto at = [&](int i, int j, int c) { return table.data()[(j * 64 + i) * 2 + c]; };
    // Cell k stands for k / 64 of a quarter turn with no half-cell shift: cell 30 is at 0.736, so
    // the first channel is 1.736 there.
    auto theta = [](int k) { return float(k) / 64.0f * 1.5707964f; };
    // Inside: the linear colour comes back.
    EXPECT_NEAR(at(30, 20, 0), 1.0f + theta(30), 1e-5f);
    // Beyond the largest θF, between the polylines: the largest-θF sample.
    EXPECT_FLOAT_EQ(at(60, 40, 0), 2.0f);
    // Column 60 is at θF = 1.473, beyond sample 2 at 1.0, whose colour is {1 + 1, 1 - 1} = {2, 0}.
    EXPECT_FLOAT_EQ(at(60, 40, 1), 0.0f);
    // Below the low-θI polyline: interpolated along it by θF.
    EXPECT_NEAR(at(30, 2, 0), 1.0f + theta(30), 1e-5f);
    // Left of everything and below: the corner sample.
    EXPECT_FLOAT_EQ(at(2, 2, 0), 1.2f);
}

TEST(ColorTableCreation, CellsWhoseColourHasMeanZeroGetTheNeutralColour) {
    Creator creator;
    place(creator, {{0.2f, 0.2f}, {0.6f, 0.2f}, {1.0f, 0.2f}, {0.6f, 0.9f}});
    // With {1, -1} in all samples, any interpolated colour also has mean 0. Dividing by that mean
    // is impossible, so the cells take the value 1.
    for (auto& s : creator.samples) {
        s.color[0] = 1.0f;
        s.color[1] = -1.0f;
    }
    CarPaintBRDF::ColorTable table;
    creator.createColorTable(16, 16, table, nullptr);
    for (std::uint64_t v = 0; v < table.getValueCount(); ++v) EXPECT_EQ(table.data()[v], 1.0f);

    // The path for a single sample applies the same rule. Shrinking samples leaves colors
    // untouched, so the remaining pointer stays valid.
    creator.samples.resize(1);
    creator.createColorTable(2, 2, table, nullptr);
    for (std::uint64_t v = 0; v < table.getValueCount(); ++v) EXPECT_EQ(table.data()[v], 1.0f);
}

TEST(ColorTableCreation, DebugFiles) {
    const ov::test::TempFolder folder;
    Creator creator;
    // Set before setSamples(), because that call writes samples.txt; the later files come from the
    // table creation.
    creator.debugOutput.set(true, ov::from_utf8(folder.path().string()));
    const float a[3] = {1.0f, 1.0f, 1.0f};
    const float b[3] = {0.5f, 1.0f, 1.5f};
    std::vector<CPA2ColorTableCreator::InputSample> in = {
        input(direction(45, -1), direction(45, 1), 1.0f, a), input(direction(0, -1), direction(60, 1), 1.0f, b)};
    creator.setSamples(1.0f, false, in.data(), in.size(), ColorSpec::sRgbE());
    // A line holds θF, θI and the normalised colour. The second pair, at 0 and 60 degrees, has its
    // half vector at 30, so both angles are 0.523599; its mean is already 1.
    EXPECT_EQ(folder.read("samples.txt"), "0 0.785398 1 1 1\n0.523599 0.523599 0.5 1 1.5\n");

    place(creator, {{0.2f, 0.2f}, {0.6f, 0.2f}, {1.0f, 0.2f}, {0.6f, 0.9f}});
    CarPaintBRDF::ColorTable table;
    creator.createColorTable(4, 4, table, nullptr);
    // Triangulating the same samples again has to give the same triangles in the same order, as
    // the file is compared as text.
    const auto triangles = creator.triangulate();
    std::ostringstream expected;
    for (const auto& t : triangles) expected << t[0] << ' ' << t[1] << ' ' << t[2] << '\n';
    EXPECT_EQ(folder.read("triangles.txt"), expected.str());
    std::ostringstream edges;
    for (const auto& e : creator.buildEdgeGraph(triangles)) edges << e[0] << ' ' << e[1] << '\n';
    EXPECT_EQ(folder.read("hull.txt"), edges.str());
    EXPECT_EQ(folder.read("low_thetaf_hull.txt"), "0\n");
    EXPECT_EQ(folder.read("low_thetai_hull.txt"), "0\n1\n2\n");
    // The high-θI file lists the low-θI polyline, the fallback that the apex shape forces in the
    // hull test above.
    EXPECT_EQ(folder.read("high_thetai_hull.txt"), "0\n1\n2\n");
}

}  // namespace
