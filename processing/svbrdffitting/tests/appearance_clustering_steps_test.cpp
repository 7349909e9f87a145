/*
 * Checks how the clustering options become an algorithm with its provider, and how two steps
 * cooperate through one shared appearance image. The computation step owns an image that starts
 * empty and fills it in exec; the clustering step receives the same pointer at construction and
 * reads it in its own exec. The computation must therefore run first, while both steps may be
 * built beforehand. Construction tests use an empty image, and the run tests use a small synthetic
 * grid of two materials.
 */
#include "processing/svbrdffitting/appearance_clustering_steps.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <boost/smart_ptr/make_shared.hpp>

#include "processing/svbrdffitting/appearance_space.h"
#include "processing/svbrdffitting/clustering.h"
#include "processing/svbrdffitting/mean_shift_clustering.h"
#include "processing/svbrdffitting/sample_index_provider.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/progress_recorder.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using test::GridInput;
using test::GridSample;
using KORVELT::utils::Texture;

// Matches a whole recorded text, not a part of one.
bool hasText(const test::ProgressRecorder& recorder, const std::wstring& text) {
    return std::find(recorder.texts.begin(), recorder.texts.end(), text) != recorder.texts.end();
}

boost::shared_ptr<Texture<float>> emptyImage() { return boost::make_shared<Texture<float>>(); }

// Builds a step for tests that look at its construction alone, so the empty image is enough. An
// empty description selects the step's default text.
AppearanceClusteringStep<float> stepOf(const ClusteringOptions& options, const std::string& description = "") {
    return AppearanceClusteringStep<float>(options, emptyImage(), nullptr, true, {}, "", description, L"", 0);
}

// Cluster count 5, iteration limit 7, tries 3 and rebalance interval 11 all differ, so a mix-up
// among these four in the conversion fails a check below.
TEST(AppearanceClusteringStep, MakesTheAlgorithmOfTheOptions) {
    ClusteringOptions options;
    // The options hold plain integers: 4 is ColorType::Luminance and 3 is
    // LightType::SecondaryLight, as checked on the finished algorithm.
    options.colorType = 4;
    options.lightType = 3;
    options.clusterCount = 5;
    options.iterationLimit = 7;
    options.tries = 3;
    options.rebalanceInterval = 11;
    options.pixelLimit = 42;
    const auto image = emptyImage();
    AppearanceClusteringStep<float> step(options, image, nullptr, false, {}, "", "", L"dump", 2);
    EXPECT_EQ(step.description, "Clustering appearance space...");
    // The algorithm is left at its default here. The cast yields null for any other class, and the
    // assertion then stops the test before the pointer is used.
    const auto* kmeans = dynamic_cast<const AppearanceSpaceKMeansClustering<float>*>(step.clustering.get());
    ASSERT_NE(kmeans, nullptr);
    // Clusters, iterations, rebalance interval, tries: the fourth value of the record is dropped.
    EXPECT_EQ(kmeans->numClusters, 5u);
    EXPECT_EQ(kmeans->maxIterations, 7u);
    EXPECT_EQ(kmeans->rebalanceInterval, 11u);
    EXPECT_EQ(kmeans->numTries, 3);
    EXPECT_EQ(kmeans->debugLevel, 2);
    EXPECT_EQ(kmeans->colorType, ColorType::Luminance);
    EXPECT_EQ(kmeans->lightType, LightType::SecondaryLight);
    // Compares pointers: the algorithm must share the caller's image, because the image may be
    // filled after construction.
    EXPECT_EQ(kmeans->appearanceSpace, image);
    ASSERT_TRUE(step.provider);
    // The provider must hold the very same clustering object, so that it hands out the clusters
    // the step computes.
    EXPECT_EQ(step.provider->clustering, step.clustering);
    EXPECT_EQ(step.provider->pixelLimit, 42u);
    EXPECT_EQ(step.provider->typeLimit, 1);
    EXPECT_FALSE(step.provider->discardExcluded);
    EXPECT_EQ(step.provider->debugFolder, L"dump");

    EXPECT_EQ(stepOf(options, "Default clustering").description, "Default clustering");
}

// Bandwidths of 0 and below fall back to 0.5, while a positive one such as 0.8 is taken over.
// Algorithm numbers 3 and -1 must be refused when the step is constructed.
TEST(AppearanceClusteringStep, MeanShiftBandwidthAndRefusedAlgorithms) {
    struct Case {
        double bandwidth;
        float expected;
    };
    for (const Case c : {Case{-1.0, 0.5f}, Case{0.0, 0.5f}, Case{0.8, 0.8f}}) {
        ClusteringOptions options;
        options.algorithm = 1;
        options.bandwidth = c.bandwidth;
        const auto step = stepOf(options);
        const auto* shift = dynamic_cast<const AppearanceSpaceMeanShiftClustering<float>*>(step.clustering.get());
        ASSERT_NE(shift, nullptr);
        EXPECT_FLOAT_EQ(shift->bandwidthFactor, c.expected) << c.bandwidth;
    }
    for (const std::int32_t algorithm : {3, -1}) {
        ClusteringOptions options;
        options.algorithm = algorithm;
        try {
            stepOf(options);
            // Reached when the constructor did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << algorithm << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unsupported clustering algorithm");
        }
    }
}

// Two materials side by side: the left half dark, the right half bright.
GridInput twoMaterials() {
    GridInput input(8, 4, 4);
    for (std::uint64_t y = 0; y < 4; ++y)
        for (std::uint64_t x = 0; x < 8; ++x)
            for (int s = 0; s < 4; ++s) {
                // The left half runs from 0.10 to 0.13 and the right half from 0.80 to 0.83. The
                // spread of 0.03 within a material is small against the gap of 0.67 between the
                // two, so two clusters have a clear split.
                const float v = (x < 4 ? 0.1f : 0.8f) + 0.01f * static_cast<float>(s);
                GridSample sample{{v, v * 0.5f, v * 0.25f}};
                sample.luminance = v;
                input.at(x, y).push_back(sample);
            }
    return input;
}

TEST(AppearanceSpaceComputationStep, FillsTheSharedImageThatTheClusteringReads) {
    GridInput input = twoMaterials();
    FittingData data;
    struct Case {
        ColorType colorType;
        std::uint64_t channels;
    };
    // Seven percentile levels per channel: 7 * 1 for luminance and 7 * 3 = 21 for trichromatic
    // values.
    for (const Case c : {Case{ColorType::Luminance, 7}, Case{ColorType::Trichromatic, 21}}) {
        AppearanceSpaceComputationStep<float> step(packAppearanceTypes(c.colorType, LightType::DirectionalLight), true,
                                                   "", "Computing appearance space", L"");
        // Taken before exec and compared afterwards: the step has to fill this object in place,
        // since replacing it would leave earlier holders of the pointer with an empty image.
        const boost::shared_ptr<Texture<float>> image = step.appearanceImage;
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->isEmpty());
        test::ProgressRecorder recorder;
        step.exec(input, data, &recorder);
        EXPECT_EQ(step.appearanceImage, image);
        EXPECT_EQ(image->getWidth(), 8u);
        EXPECT_EQ(image->getHeight(), 4u);
        EXPECT_EQ(image->getChannels(), c.channels);
        EXPECT_EQ(step.getStatistics().executions, 1u);
        EXPECT_TRUE(hasText(recorder, L"Computing appearance space"));
        EXPECT_TRUE(hasText(recorder, L"Project input samples to appearance space"));
    }
}

TEST(AppearanceClusteringStep, RunReplacesTheProvidersClusters) {
    GridInput input = twoMaterials();
    FittingData data;
    AppearanceSpaceComputationStep<float> space(
        packAppearanceTypes(ColorType::Luminance, LightType::DirectionalLight), true, "", "", L"");
    ClusteringOptions options;
    options.colorType = static_cast<std::int32_t>(ColorType::Luminance);
    options.clusterCount = 2;
    options.iterationLimit = 50;
    options.tries = 1;
    // Built while the image is still empty. This works because the step keeps the shared pointer
    // and reads the pixels in exec, after space.exec has filled them.
    AppearanceClusteringStep<float> step(options, space.appearanceImage, nullptr, true, {}, "", "", L"", 0);
    space.exec(input, data, nullptr);
    // The second run must replace the clusters of the first: two work items again, not four.
    for (int run = 0; run < 2; ++run) {
        test::ProgressRecorder recorder;
        step.exec(input, data, &recorder);
        EXPECT_TRUE(hasText(recorder, L"Clustering appearance space..."));
        // The recorder lives for one pass of the loop, so a listener left in the clustering would
        // point to a destroyed object.
        EXPECT_EQ(step.clustering->progressListener, nullptr);
        ASSERT_EQ(step.provider->getNumWorkItems(), 2u);
        for (std::uint64_t item = 0; item < 2; ++item) {
            std::vector<SpatialIndex> pixels;
            step.provider->getSpatialIndices(item, pixels);
            // Half of the 8 * 4 = 32 pixels. The assertion also guards the front() call below
            // against an empty list.
            ASSERT_EQ(pixels.size(), 16u);
            // Compares each pixel's side with that of the first one, which leaves open which
            // cluster number goes to which half.
            for (const SpatialIndex& p : pixels) EXPECT_EQ(p.x < 4, pixels.front().x < 4);
        }
        // Stays 1 after the second run as well, so the count covers the latest exec and does not
        // add up.
        EXPECT_EQ(step.getStatistics().executions, 1u);
    }
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
