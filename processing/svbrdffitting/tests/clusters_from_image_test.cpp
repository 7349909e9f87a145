/*
 * Checks how a float image of labels turns into pixel clusters, from the conversion of one value
 * up to a full run. The run tests hand an image to the algorithm, pass it a list already holding
 * placeholder clusters, then inspect that list. A successful run has to replace the placeholders,
 * while a refused image has to throw and leave them as they were.
 */
#include "processing/svbrdffitting/clusters_from_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "processing/svbrdffitting/tests/grid_input.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using KORVELT::utils::Texture;
using Pixels = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(ClustersFromImage, LabelsAreTruncatedValuesInTheIntRange) {
    constexpr std::int32_t none = std::numeric_limits<std::int32_t>::min();
    // Truncation goes toward zero, so -0.5 gives label 0 while -1.0 stays negative. 2147483520 is
    // the largest float below 2^31; the next one, 2147483648, no longer fits and gives the
    // sentinel, as do NaN and infinity.
    const std::vector<std::pair<float, std::int32_t>> cases = {
        {3.0f, 3},          {2.9f, 2},
        {-0.5f, 0},         {-1.0f, -1},
        {-2147483648.0f, none}, {2147483648.0f, none},
        {2147483520.0f, 2147483520}, {-3e9f, none},
        {std::numeric_limits<float>::quiet_NaN(), none}, {std::numeric_limits<float>::infinity(), none},
    };
    for (const auto& [value, label] : cases) EXPECT_EQ(clusterLabelOf(value), label) << value;
}

// Weights are checked here because the returned pairs drop them. EXPECT is required, since a fatal
// ASSERT can't be used in a function that returns a value.
Pixels pixelsOf(const ClusterList& clusters, std::size_t c) {
    Pixels pixels;
    for (const auto& p : clusters[c]) {
        EXPECT_EQ(p.weight, 1.0f);
        pixels.emplace_back(p.x, p.y);
    }
    return pixels;
}

TEST(ClustersFromImage, DistinctLabelsBecomeClustersInAscendingOrder) {
    struct Case {
        const char* name;
        std::vector<float> values;  // 3 x 2, row by row
        std::vector<Pixels> expected;
    };
    // Position in the outer list follows ascending label, not the label itself: 3, 7 and 10 land
    // at 0, 1 and 2. Negative labels yield no cluster. Pixels are compared in order, row by row,
    // so 2.9 at (0,0) precedes 2.0 at (0,1) in the cluster for label 2.
    const std::vector<Case> cases = {
        {"labels 3, 7, 10", {10, 3, 7, 3, -1, 10}, {{{1, 0}, {0, 1}}, {{2, 0}}, {{0, 0}, {2, 1}}}},
        {"labels 5 and 2", {5, 2, 5, 2, 5, 2}, {{{1, 0}, {0, 1}, {2, 1}}, {{0, 0}, {2, 0}, {1, 1}}}},
        {"fractions and negatives", {2.9f, -0.5f, -1.0f, 2.0f, 0.0f, -7.0f}, {{{1, 0}, {1, 1}}, {{0, 0}, {0, 1}}}},
        {"-1 everywhere", {-1, -1, -1, -1, -1, -1}, {}},
    };
    const test::GridInput input(3, 2, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::shared_ptr<Texture<float>> image(new Texture<float>(3, 2, 1, 1));
        std::copy(c.values.begin(), c.values.end(), image->data());
        ClustersFromImage<float> algorithm(image);
        // Five stale clusters outnumber every expected result, and their pixel lies outside the 3
        // x 2 grid, so leftovers show up in the size check.
        ClusterList clusters(5, {{8, 8, 0.5f}});
        algorithm.run(input, clusters, L"ignored");
        // Must be fatal: the loop below indexes the expected list by the actual size.
        ASSERT_EQ(clusters.size(), c.expected.size());
        for (std::size_t i = 0; i < clusters.size(); ++i) EXPECT_EQ(pixelsOf(clusters, i), c.expected[i]) << i;
    }
}

TEST(ClustersFromImage, RefusesAMissingOrMisSizedImageLeavingTheListAlone) {
    const std::string mismatch =
        "dimensions do not match! Expected a 512X512 pixel single channel 2D image with cluster index as values";
    struct Case {
        const char* name;
        boost::shared_ptr<Texture<float>> image;
        std::string message;
    };
    // The last three images each differ from 512 x 512 x 1 x 1 in a single dimension, so each
    // check is exercised alone.
    const std::vector<Case> cases = {
        {"no image", {}, "no valid cluster image"},
        {"image without pixels", boost::shared_ptr<Texture<float>>(new Texture<float>()), "no valid cluster image"},
        {"512 x 511", boost::shared_ptr<Texture<float>>(new Texture<float>(512, 511, 1, 1)), mismatch},
        {"two channels", boost::shared_ptr<Texture<float>>(new Texture<float>(512, 512, 1, 2)), mismatch},
        {"two slices", boost::shared_ptr<Texture<float>>(new Texture<float>(512, 512, 2, 1)), mismatch},
    };
    const test::GridInput input(512, 512, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClustersFromImage<float> algorithm(c.image);
        ClusterList clusters(2, {{8, 8, 0.5f}});
        try {
            algorithm.run(input, clusters, L"");
            // Reached only if run returns normally; the failure is recorded and the list is still
            // checked afterwards.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        ASSERT_EQ(clusters.size(), 2u);
        EXPECT_EQ(clusters[1].front().x, 8u);
    }
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
