/*
 * Checks k-means clustering at two levels: the bare cluster function on small planes whose result
 * can be worked out by hand, and the class that runs several tries and keeps the best. Since the
 * start is random, initialCentres repeats the generator's draws to learn the first centres, and
 * some tests go through seeds until the start has the shape they need. runKMeans collects the
 * printed text along with clusters, centres and labels, so that both can be checked. The last
 * tests cover the step from a label image to pixel lists and to pictures.
 */
#include "processing/svbrdffitting/kmeans.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/svbrdffitting/clustering.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/utils/freeimage_texture.h"
#include "processing/utils/random_draws.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

// The tests play the fitting driver, which sets the thread count: two threads exercise the
// parallel loops without waiting on a machine that other work shares.
const bool twoThreads = (omp_set_num_threads(2), true);

using KORVELT::utils::Texture;
using test::GridInput;
using test::wideOf;

// One feature per pixel.
struct Plane {
    std::uint64_t width;
    std::uint64_t height;
    std::vector<float> values;
};

// iterations goes in as the limit and comes back as the number of counted passes, so callers set
// it anew before each run. The generator moves on with every call, which is why a test that
// predicts the start builds a fresh one.
double runCluster(const Plane& plane, std::vector<int>& labels, std::vector<float>& centres, std::uint64_t k,
                  std::uint64_t& iterations, std::mt19937& generator, const float* mask = nullptr,
                  std::uint64_t rebalance = 50) {
    labels.resize(plane.width * plane.height);
    centres.assign(k, 0.0f);
    // With one feature per pixel the features and the labels share the same steps: plane.width
    // from row to row and 1 from pixel to pixel.
    return KORVELT::utils::cluster(plane.values.data(), plane.width, plane.height, 1, plane.width, 1, 1,
                                   labels.data(), plane.width, 1, centres.data(), k, iterations, rebalance,
                                   generator, mask);
}

// Feature x + 0.01 y of pixel (x, y).
Plane rampPlane(std::uint64_t width, std::uint64_t height) {
    Plane plane{width, height, std::vector<float>(width * height)};
    // Pixel (3, 7) gets 3.07. Up to 100 rows the y part stays below 1, so no two pixels share a
    // value.
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x)
            plane.values[y * width + x] = static_cast<float>(x) + 0.01f * static_cast<float>(y);
    return plane;
}

// The features of the first `count` centres that cluster draws from a generator of this seed:
// a pixel's x, then its y, per centre (every pixel valid).
std::vector<float> initialCentres(const Plane& plane, std::uint32_t seed, int count) {
    // This must mirror the draws inside cluster exactly; a further draw there, or y before x,
    // would make every predicted centre wrong. x and y are drawn in separate statements because
    // the order within one expression would be up to the compiler.
    std::mt19937 replay(seed);
    std::vector<float> values;
    for (int c = 0; c < count; ++c) {
        const std::uint64_t x = KORVELT::utils::uniformIndex(replay, plane.width);
        const std::uint64_t y = KORVELT::utils::uniformIndex(replay, plane.height);
        values.push_back(plane.values[y * plane.width + x]);
    }
    return values;
}

// For one feature this is the error that cluster reports: plain distances, not squared ones, added
// up in double. At least one centre is needed, or each pixel would add the largest float.
double nearestDistanceSum(const Plane& plane, const std::vector<float>& centres) {
    double sum = 0.0;
    for (float v : plane.values) {
        float best = std::numeric_limits<float>::max();
        for (float c : centres) best = std::min(best, std::fabs(v - c));
        sum += best;
    }
    return sum;
}

TEST(KMeansCluster, OnlyImagesAboveTenThousandPixelsGetTheFinalAssignment) {
    // One pass: without a final assignment the error is that of the initial centres, which the
    // draws of the generator give (x, then y, per centre); with it, that of the returned ones.
    for (const std::uint64_t width : {100u, 101u}) {
        SCOPED_TRACE(width);
        // 100 x 100 is exactly 10,000 pixels and so not above the limit; 101 x 100 is 10,100 and
        // passes it.
        const Plane plane = rampPlane(width, 100);
        std::mt19937 generator(5489u);
        const std::vector<float> initial = initialCentres(plane, 5489u, 3);
        // 77 is no valid label for three clusters, so a pixel that cluster never writes is caught
        // by the range check below.
        std::vector<int> labels(width * 100, 77);
        std::vector<float> centres;
        std::uint64_t iterations = 1;
        std::fill(labels.begin(), labels.end(), 77);
        const double error = KORVELT::utils::cluster(plane.values.data(), width, 100, 1, width, 1, 1, labels.data(),
                                                     width, 1, (centres.assign(3, 0.0f), centres.data()), 3,
                                                     iterations, 50, generator, static_cast<const float*>(nullptr));
        EXPECT_EQ(iterations, 1u);
        for (int l : labels) ASSERT_TRUE(l >= 0 && l < 3) << l;
        // In the single pass the labels and the error are taken against the initial centres, and
        // the centres move afterwards. Only the larger image is assigned again, which brings its
        // error in line with the centres it returns.
        const double expected = nearestDistanceSum(plane, width == 100 ? initial : centres);
        EXPECT_NEAR(error, expected, 1e-6 * expected);
        // The other set of centres must give a sum more than 1 away; otherwise the check above
        // would pass whichever set the error came from.
        EXPECT_GT(std::fabs(nearestDistanceSum(plane, width == 100 ? centres : initial) - error), 1.0);
    }
}

TEST(KMeansCluster, CountsPassesUntilTheCentresStopMoving) {
    struct Case {
        const char* name;
        std::uint64_t limit;
        std::uint64_t expected;
    };
    // One cluster: pass 1 moves the centre onto the mean, pass 2 finds it still and is not counted.
    const std::vector<Case> cases = {
        {"limit 0 runs no pass", 0, 0}, {"limit 1", 1, 1}, {"converges in pass 2", 10, 1}};
    // The mean is 9.5 + 0.045 = 9.545, while the pixels end in .00 to .09. A centre drawn from a
    // pixel therefore never starts on the mean, and pass 1 moves it for every seed.
    const Plane plane = rampPlane(20, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 generator(5489u);
        std::vector<int> labels;
        std::vector<float> centres;
        std::uint64_t iterations = c.limit;
        runCluster(plane, labels, centres, 1, iterations, generator);
        EXPECT_EQ(iterations, c.expected);
    }
}

TEST(KMeansCluster, AnEmptiedClusterIsReseededAtAValidPixel) {
    // The left half (value 100) is masked out; every valid pixel has the value 5, so both initial
    // centres are 5, the tie sends every sample to cluster 0 and cluster 1 must be re-seeded.
    Plane plane{8, 4, std::vector<float>(32, 5.0f)};
    // A mask value of 1 marks a valid pixel and 0 one to leave out.
    std::vector<float> mask(32, 1.0f);
    for (std::uint64_t y = 0; y < 4; ++y)
        for (std::uint64_t x = 0; x < 4; ++x) {
            plane.values[y * 8 + x] = 100.0f;
            mask[y * 8 + x] = 0.0f;
        }
    std::mt19937 generator(5489u);
    std::vector<int> labels;
    std::vector<float> centres;
    std::uint64_t iterations = 1;
    runCluster(plane, labels, centres, 2, iterations, generator, mask.data());
    // A new seed taken from the masked half would show up here as 100.
    EXPECT_EQ(centres, (std::vector<float>{5.0f, 5.0f}));
    // Masked pixels get -1 rather than a cluster. The valid ones keep label 0, since the new seed
    // is placed only after they were labelled.
    for (std::uint64_t y = 0; y < 4; ++y)
        for (std::uint64_t x = 0; x < 8; ++x) EXPECT_EQ(labels[y * 8 + x], x < 4 ? -1 : 0);
}

TEST(KMeansCluster, RebalancingMovesTheCheapestCentreOntoTheLastCostlyPixelOfItsFirstRow) {
    // Rows [0 0 10 12] and [0 0 10 14]: after one pass the cluster at 0 has error 0, the other
    // one holds 10, 12, 10, 14; rebalancing puts the cheap centre on 12 (the last of row 0), not on
    // 10 (the first) or 14 (the last of all).
    const Plane plane{4, 2, {0, 0, 10, 12, 0, 0, 10, 14}};
    bool tried = false;
    // Seeds are tried until one centre starts at 0 and the other among the values from 10 up; only
    // then does the hand calculation above apply.
    for (std::uint32_t seed = 1; seed < 200 && !tried; ++seed) {
        const std::vector<float> initial = initialCentres(plane, seed, 2);
        // The two comparisons are equal when both centres are 0 or neither is, and such a seed is
        // passed over.
        if ((initial[0] == 0.0f) == (initial[1] == 0.0f)) continue;  // both centres in one group
        tried = true;
        std::mt19937 generator(seed);
        std::vector<int> labels;
        std::vector<float> centres;
        std::uint64_t iterations = 1;
        // With an interval of 1, rebalancing already takes place after the only pass.
        runCluster(plane, labels, centres, 2, iterations, generator, nullptr, 1);
        // The costly cluster is the one that did not start at 0, so its number depends on the
        // order of the draws.
        const std::size_t costly = initial[0] == 0.0f ? 1 : 0;
        // (10 + 12 + 10 + 14) / 4 is 11.5. Whether the centre starts at 10, 12 or 14, these four
        // pixels are nearer to it than to 0, so the mean is the same for each usable seed.
        EXPECT_EQ(centres[costly], 11.5f);
        EXPECT_EQ(centres[1 - costly], 12.0f);
    }
    // If no seed fitted, the loop would end without having checked anything; this turns that into
    // a failure.
    EXPECT_TRUE(tried);
}

TEST(KMeansCluster, AnEquidistantPixelGoesToTheLowerCentre) {
    // No pass: the final assignment of a 101 x 100 image labels against the initial centres. The
    // pixel (0, 0) of value 1 lies halfway between centres of 0 and 2, in either order.
    Plane plane{101, 100, std::vector<float>(10100, 0.0f)};
    // Entry 5050 is the start of row 50, so the upper half holds 0 and the lower half 2, apart
    // from the 1 at pixel (0, 0).
    for (std::uint64_t i = 5050; i < 10100; ++i) plane.values[i] = 2.0f;
    plane.values[0] = 1.0f;
    std::set<std::pair<float, float>> orders;
    for (std::uint32_t seed = 1; seed < 100 && orders.size() < 2; ++seed) {
        const std::vector<float> initial = initialCentres(plane, seed, 2);
        // The sum is 2 for the pairs 0 and 2, 2 and 0, and also 1 and 1; the second condition
        // drops the last, where both draws hit pixel (0, 0).
        if (initial[0] + initial[1] != 2.0f || initial[0] == 1.0f) continue;
        orders.insert({initial[0], initial[1]});
        std::mt19937 generator(seed);
        std::vector<int> labels;
        std::vector<float> centres;
        std::uint64_t iterations = 0;
        runCluster(plane, labels, centres, 2, iterations, generator);
        // Both centres are at distance 1, so only the rule for ties decides, and it must pick
        // number 0 whether that centre is at 0 or at 2.
        EXPECT_EQ(labels[0], 0) << "centres " << initial[0] << ", " << initial[1];
        // Pixel 1 has the value 0 and follows the centre at 0, whichever number that has. This
        // shows that the two orders really reach the labelling.
        EXPECT_EQ(labels[1], initial[0] == 0.0f ? 0 : 1);
    }
    // Both orders must have come up; one alone could not tell "lower number" from "lower value".
    EXPECT_EQ(orders.size(), 2u);
}

TEST(KMeansCluster, LabelsAndErrorsDoNotDependOnTheThreadCount) {
    // Six separated groups in 5 features over 120 x 100 pixels (subsampled, then assigned).
    Texture<float> image(120, 100, 1, 5);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    // The image has six strips, each 20 pixels wide. At x = 45, feature 4 is ((2 + 4) % 6) * 3 = 0
    // and feature 0 is 6. The levels are 3 apart against a noise of 0.1, so the strips stay
    // distinct.
    for (std::uint64_t y = 0; y < 100; ++y)
        for (std::uint64_t x = 0; x < 120; ++x)
            for (std::uint64_t d = 0; d < 5; ++d)
                image.at(x, y, 0, d) = static_cast<float>(((x / 20 + d) % 6) * 3) + noise(random);
    std::vector<std::vector<int>> results;
    std::vector<std::vector<float>> centreSets;
    std::vector<double> errors;
    // The thread count is a setting for the whole process, so it is put back after the loop for
    // the tests that follow.
    const int before = omp_get_max_threads();
    for (const int threads : {1, 2, 3}) {
        omp_set_num_threads(threads);
        // A new generator with the same seed gives each thread count the same draws, which leaves
        // the number of threads as the only difference.
        std::mt19937 generator(5489u);
        std::vector<int> labels(12000, 0);
        std::vector<float> centres(6 * 5);
        std::uint64_t iterations = 900;
        // Five interleaved features per pixel make a pixel step of 5 and a row step of 120 * 5 =
        // 600, while the labels keep steps of 1 and 120.
        errors.push_back(KORVELT::utils::cluster(image.data(), 120, 100, 5, 600, 5, 1, labels.data(), 120, 1,
                                                 centres.data(), 6, iterations, 50, generator,
                                                 static_cast<const float*>(nullptr)));
        results.push_back(labels);
        centreSets.push_back(centres);
    }
    omp_set_num_threads(before);
    // Floating-point sums depend on the order of addition, so totals gathered in an order that
    // changes with the threads could differ in their last bits and in the end change labels.
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
    // The errors, which the rebalancing and the choice among tries compare, to the bit.
    EXPECT_EQ(errors[1], errors[0]);
    EXPECT_EQ(errors[2], errors[0]);
    EXPECT_EQ(centreSets[2], centreSets[0]);
}

TEST(KMeansCluster, RefusesWhatItCannotCluster) {
    std::mt19937 generator(5489u);
    std::vector<int> labels(4);
    std::vector<float> centres(2), data(4);
    std::uint64_t iterations = 5;
    const float* noMask = nullptr;
    // Each of the three calls breaks a single argument: a width of 0, then 0 centres, then a
    // rebalancing interval of 0. The other arguments are usable, so the exception can be put down
    // to that one.
    EXPECT_THROW(KORVELT::utils::cluster(data.data(), 0, 4, 1, 0, 1, 1, labels.data(), 0, 1, centres.data(), 2,
                                         iterations, 50, generator, noMask),
                 std::invalid_argument);
    EXPECT_THROW(KORVELT::utils::cluster(data.data(), 2, 2, 1, 2, 1, 1, labels.data(), 2, 1, centres.data(), 0,
                                         iterations, 50, generator, noMask),
                 std::invalid_argument);
    EXPECT_THROW(KORVELT::utils::cluster(data.data(), 2, 2, 1, 2, 1, 1, labels.data(), 2, 1, centres.data(), 2,
                                         iterations, 0, generator, noMask),
                 std::invalid_argument);
    // The arguments are the number of clusters, the pass limit, the rebalancing interval and the
    // number of tries. A zero cluster count or interval is refused on construction, before there
    // is any image.
    EXPECT_THROW(AppearanceSpaceKMeansClustering<float>(0, 900, 50, 20), std::invalid_argument);
    EXPECT_THROW(AppearanceSpaceKMeansClustering<float>(16, 900, 0, 20), std::invalid_argument);
}

// Feature images for the k-means: W x H pixels of D features.
boost::shared_ptr<Texture<float>> featureImage(std::uint64_t width, std::uint64_t height, std::uint64_t dims,
                                               const std::function<float(std::uint64_t, std::uint64_t,
                                                                         std::uint64_t)>& value) {
    boost::shared_ptr<Texture<float>> image(new Texture<float>(width, height, 1, dims));
    // value is called once per feature in the order y, x, d. Callers that draw noise in it depend
    // on this fixed order to get the same image each time.
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x)
            for (std::uint64_t d = 0; d < dims; ++d) image->at(x, y, 0, d) = value(x, y, d);
    return image;
}

struct Captured {
    std::string output;
    ClusterList clusters;
    std::vector<float> centres;
    Texture<int> labels;
};

// Runs all tries with stdout captured. The progress text, such as the lines for each try, is the
// only way these tests see how many tries took place.
Captured runKMeans(AppearanceSpaceKMeansClustering<float>& kmeans, const GridInput& input,
                   const std::wstring& folder) {
    Captured result;
    testing::internal::CaptureStdout();
    try {
        kmeans.runTries(input, result.clusters, result.centres, result.labels, folder);
    } catch (...) {
        // GoogleTest allows one stdout capture at a time, so it has to be ended before the
        // exception leaves; otherwise the next CaptureStdout would abort the test program.
        testing::internal::GetCapturedStdout();
        throw;
    }
    result.output = testing::internal::GetCapturedStdout();
    return result;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
    // twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(AppearanceSpaceKMeans, OneClusterRunsOneTryAndPrintsItsTimings) {
    // Zero sample slots are enough, because the feature image is set by hand and nothing has to be
    // computed from samples.
    const GridInput input(20, 10, 0);
    AppearanceSpaceKMeansClustering<float> kmeans(1, 900, 50, 20);
    kmeans.appearanceSpace = featureImage(20, 10, 2, [](auto x, auto y, auto d) { return float(x + y * d); });
    ov::test::TempFolder folder;
    const Captured run = runKMeans(kmeans, input, wideOf(folder.path()));
    // Twenty tries are asked for, but with a single cluster just one is run, and the printed total
    // is 1 as well.
    EXPECT_EQ(countOf(run.output, "    Clustering try "), 1u) << run.output;
    EXPECT_NE(run.output.find("    Clustering try 1/1, error "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(", 1 iters\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  Finished k-means, 1 clusters, error "), std::string::npos);
    EXPECT_NE(run.output.find("  K-means timings:\n    Total time 1 clustering tries"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("    Average time per clustering try"), std::string::npos);
    EXPECT_NE(run.output.find("    Postprocess clustering result"), std::string::npos);
    ASSERT_EQ(run.clusters.size(), 1u);
    EXPECT_EQ(run.clusters[0].size(), 200u);
    // The centres are stored flat, clusters times features: 1 * 2 values.
    EXPECT_EQ(run.centres.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "clustermap.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "clustermap.exr"));

    // Without a folder: no try lines, no timings, but the start and the end.
    const Captured quiet = runKMeans(kmeans, input, L"");
    EXPECT_EQ(quiet.output.find("Clustering try"), std::string::npos);
    EXPECT_EQ(quiet.output.find("K-means timings"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this tests what the output begins
    // with. No line about computing the appearance space comes first, since it was already set.
    EXPECT_EQ(quiet.output.rfind("  Clustering...\n", 0), 0u) << quiet.output;
}

TEST(AppearanceSpaceKMeans, TheFirstOfEqualTriesStays) {
    // Two values far apart: every try ends with error 0, but the tries' centre order differs.
    const std::uint64_t w = 6, h = 2;
    // Three columns hold 0 and three hold 10. The two groups always separate without error, and
    // only the numbering of the clusters depends on the draws.
    const auto image = featureImage(w, h, 1, [](auto x, auto, auto) { return x < 3 ? 0.0f : 10.0f; });
    // 5489 is the default seed of std::mt19937. One generator runs through all six tries without
    // being reset, because the comparison at the end needs the same sequence of draws as in
    // runTries.
    std::mt19937 generator(5489u);
    std::vector<std::vector<int>> tries;
    for (int t = 0; t < 6; ++t) {
        std::vector<int> labels(w * h, 0);
        std::vector<float> centres(2, 0.0f);
        std::uint64_t iterations = 900;
        const double error = KORVELT::utils::cluster(image->data(), w, h, 1, w, 1, 1, labels.data(), w, 1,
                                                     centres.data(), 2, iterations, 50, generator,
                                                     static_cast<const float*>(nullptr));
        ASSERT_EQ(error, 0.0);
        tries.push_back(labels);
    }
    // At least one try must number the clusters differently from the first; otherwise keeping the
    // first and keeping the last would look the same.
    bool differs = false;
    for (const auto& labels : tries) differs = differs || labels != tries[0];
    ASSERT_TRUE(differs) << "every try gave the same labels: the case shows nothing";

    const GridInput input(w, h, 0);
    AppearanceSpaceKMeansClustering<float> kmeans(2, 900, 50, 6);
    kmeans.appearanceSpace = image;
    const Captured run = runKMeans(kmeans, input, L"");
    // All errors are 0, so a later try may replace the kept one only if its error is strictly
    // smaller.
    EXPECT_EQ(std::vector<int>(run.labels.data(), run.labels.data() + w * h), tries[0]);
}

TEST(AppearanceSpaceKMeans, PixelsOutsideTheMaskBelongToNoCluster) {
    struct Case {
        const char* name;
        std::uint64_t width;
        std::uint64_t height;
        std::uint64_t validFrom;  // first valid column
    };
    // 202 x 100 is 20,200 pixels, above the 10,000 from which the image is subsampled. In the last
    // case the first valid column equals the width, so no pixel is valid.
    const std::vector<Case> cases = {
        {"left half masked", 20, 10, 10},
        {"left half masked, subsampled", 202, 100, 101},
        {"no valid pixel", 20, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridInput input(c.width, c.height, 0);
        // Only the valid columns are written below; the others count on a new texture being filled
        // with 0.
        input.mask = Texture<float>(c.width, c.height, 1, 1);
        for (std::uint64_t y = 0; y < c.height; ++y)
            for (std::uint64_t x = c.validFrom; x < c.width; ++x) input.mask.at(x, y, 0, 0) = 1.0f;
        AppearanceSpaceKMeansClustering<float> kmeans(3, 20, 5, 2);
        kmeans.appearanceSpace =
            featureImage(c.width, c.height, 2, [](auto x, auto y, auto d) { return float(d == 0 ? x : y); });
        const Captured run = runKMeans(kmeans, input, L"");
        std::uint64_t listed = 0;
        for (const auto& cluster : run.clusters)
            for (const auto& pixel : cluster) {
                EXPECT_GE(pixel.x, c.validFrom);
                // The loop variable is a reference into the vector, so the difference of the
                // addresses is the cluster's number. It must match the label image.
                EXPECT_EQ(run.labels.at(pixel.x, pixel.y, 0, 0), &cluster - run.clusters.data());
                EXPECT_EQ(pixel.weight, 1.0f);
                ++listed;
            }
        // The subsampled case expects 101 * 100 = 10,100 pixels, so pixels left out of the
        // subsample must be listed too. With no valid pixel the count is 0.
        EXPECT_EQ(listed, (c.width - c.validFrom) * c.height);
        // The list keeps its three entries even when all of them are empty.
        EXPECT_EQ(run.clusters.size(), 3u);
        for (std::uint64_t y = 0; y < c.height; ++y)
            for (std::uint64_t x = 0; x < c.validFrom; ++x) ASSERT_EQ(run.labels.at(x, y, 0, 0), -1);
    }
}

TEST(AppearanceSpaceKMeans, ComputesItsAppearanceSpaceWhenNoneIsGiven) {
    GridInput input(4, 1, 1);
    // Pixels 0 and 1 get the values (1, 1, 1), pixels 2 and 3 get (9, 1, 1): two plain groups.
    for (std::uint64_t x = 0; x < 4; ++x) input.at(x, 0).push_back({{float(x < 2 ? 1 : 9), 1.0f, 1.0f}});
    AppearanceSpaceKMeansClustering<float> kmeans(2, 900, 50, 3);
    kmeans.colorType = ColorType::Trichromatic;
    const Captured run = runKMeans(kmeans, input, L"");
    // The computed image is kept in the object, so a further run on it would start from that
    // image.
    ASSERT_TRUE(kmeans.appearanceSpace);
    EXPECT_EQ(kmeans.appearanceSpace->getChannels(), 21u);
    EXPECT_EQ(run.output.rfind("  Computing appearance space projection...\n  Clustering...\n", 0), 0u)
        << run.output;
    ASSERT_EQ(run.clusters.size(), 2u);
    // Labels are compared with each other and not with fixed numbers, since the draws decide which
    // group becomes cluster 0.
    EXPECT_EQ(run.labels.at(0, 0, 0, 0), run.labels.at(1, 0, 0, 0));
    EXPECT_EQ(run.labels.at(2, 0, 0, 0), run.labels.at(3, 0, 0, 0));
    EXPECT_NE(run.labels.at(0, 0, 0, 0), run.labels.at(2, 0, 0, 0));
}

// Four Gaussian blobs in 21 features, far apart against their spread; blob b fills the pixels
// whose (x + 3 y) mod 4 is b.
TEST(AppearanceSpaceKMeans, SixteenClustersNeverMixWellSeparatedBlobs) {
    // 100 x 100 pixels are all used in the passes, while 512 x 512 is above the limit and gets
    // subsampled.
    for (const std::uint64_t size : {100u, 512u}) {
        SCOPED_TRACE(size);
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        std::uniform_real_distribution<float> centre(0.0f, 1.0f);
        std::array<std::array<float, 21>, 4> centres{};
        // In each feature blob b has its centre between 4 b and 4 b + 1, so two blobs are at least
        // 3 apart, against a noise of 0.05.
        for (int b = 0; b < 4; ++b)
            for (auto& v : centres[b]) v = centre(random) + 4.0f * static_cast<float>(b);
        // Pixel (2, 1) belongs to blob 5 % 4 = 1. A step to the right adds 1 and a step down adds
        // 3, so direct neighbours are always in different blobs.
        const auto blobOf = [](std::uint64_t x, std::uint64_t y) { return (x + 3 * y) % 4; };
        const auto image = featureImage(size, size, 21,
                                        [&](auto x, auto y, auto d) { return centres[blobOf(x, y)][d] + noise(random); });
        const GridInput input(size, size, 0);
        AppearanceSpaceKMeansClustering<float> kmeans(16, 100, 50, 20);
        kmeans.appearanceSpace = image;
        const Captured run = runKMeans(kmeans, input, L"");
        std::set<std::uint64_t> covered;
        std::uint64_t listed = 0;
        for (const auto& cluster : run.clusters) {
            std::set<std::uint64_t> blobs;
            for (const auto& pixel : cluster) blobs.insert(blobOf(pixel.x, pixel.y));
            // Sixteen clusters share four blobs, so a blob may be split over several of them. A
            // cluster may also be empty, hence at most one blob and not exactly one.
            EXPECT_LE(blobs.size(), 1u);
            covered.insert(blobs.begin(), blobs.end());
            listed += cluster.size();
        }
        // Empty clusters alone would pass the check in the loop; these two make sure that every
        // blob is found and that the lists add up to all pixels.
        EXPECT_EQ(covered.size(), 4u);
        EXPECT_EQ(listed, size * size);
    }
}

TEST(ClusterLabels, BuildClustersListsEveryLabelledPixelRowByRow) {
    Texture<int> labels(3, 2, 1, 1);
    const int values[] = {1, -1, 0, 1, 2, 5};  // 5 is beyond the cluster count
    std::copy(std::begin(values), std::end(values), labels.data());
    // The list starts too long and with stale pixels in it, so the call has to shrink it to three
    // and also clear the entries it keeps.
    ClusterList clusters(7, {{9, 9, 0.5f}});
    buildClustersFromLabels(labels, clusters, 3);
    ASSERT_EQ(clusters.size(), 3u);
    const auto pixelsOf = [&](std::size_t c) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> pixels;
        for (const auto& p : clusters[c]) pixels.emplace_back(p.x, p.y);
        return pixels;
    };
    using Pixels = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // Row 0 is 1, -1, 0 and row 1 is 1, 2, 5. The pixels (1, 0) with -1 and (2, 1) with 5 must
    // turn up in no list.
    EXPECT_EQ(pixelsOf(0), (Pixels{{2, 0}}));
    // Pixels within a cluster follow the scan of the image, so (0, 0) comes before (0, 1).
    EXPECT_EQ(pixelsOf(1), (Pixels{{0, 0}, {0, 1}}));
    EXPECT_EQ(pixelsOf(2), (Pixels{{1, 1}}));
}

TEST(ClusterLabels, ClusterMapsDrawClusterZeroBlackAndKeepTheLabels) {
    Texture<int> labels(4, 3, 1, 1);
    // The image is 4 wide, so each row repeats the pattern and column x has the label x - 1.
    for (std::uint64_t i = 0; i < 12; ++i) labels.data()[i] = static_cast<int>(i % 4) - 1;  // -1, 0, 1, 2
    ov::test::TempFolder folder;
    writeClusterMapImages(labels, 3, wideOf(folder.path()), "map");
    // The same labels are written a second time to check below that the colours do not change from
    // call to call.
    writeClusterMapImages(labels, 3, wideOf(folder.path()), "again");

    // Read back by ImageMagick: an 8-bit RGB picture of 4 x 3.
    ov::test::ChildProcess identify("/usr/bin/identify", {"-format", "%w %h %z %[channels]", (folder / "map.png").string()});
    ASSERT_TRUE(identify.started());
    EXPECT_EQ(identify.waitForExit(std::chrono::seconds(60)), 0) << identify.output();
    // Only the beginning is compared, because some ImageMagick releases print more after the name
    // of the colour space.
    EXPECT_EQ(identify.output().substr(0, 9), "4 3 8 srg") << identify.output();

    Texture<float> png, again, exr;
    ASSERT_TRUE(KORVELT::utils::loadTextureFreeImage(wideOf(folder / "map.png"), png, true, nullptr));
    ASSERT_TRUE(KORVELT::utils::loadTextureFreeImage(wideOf(folder / "again.png"), again, true, nullptr));
    ASSERT_EQ(png.getChannels(), 3u);
    for (std::uint64_t i = 0; i < png.getValueCount(); ++i) EXPECT_EQ(png.data()[i], again.data()[i]);
    for (std::uint64_t y = 0; y < 3; ++y)
        for (std::uint64_t x = 0; x < 4; ++x) {
            // Channel values are not negative, so a sum of 0 means black. Columns 0 and 1, labels
            // -1 and 0, look alike in the PNG.
            float sum = 0.0f;
            for (std::uint64_t c = 0; c < 3; ++c) sum += png.at(x, y, 0, c);
            if (x < 2) EXPECT_EQ(sum, 0.0f) << x;  // no cluster and cluster 0
            else EXPECT_GT(sum, 0.0f) << x;
        }
    ASSERT_TRUE(KORVELT::utils::loadTextureFreeImage(wideOf(folder / "map.exr"), exr, false, nullptr));
    ASSERT_EQ(exr.getValueCount(), 12u);
    // The EXR picture has one value per pixel and keeps the label itself, so -1 and 0 can still be
    // told apart; floats hold such small integers exactly.
    for (std::uint64_t i = 0; i < 12; ++i) EXPECT_EQ(exr.data()[i], static_cast<float>(labels.data()[i]));
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
