/*
 * Runs k-means several times over a per-pixel feature image and turns the labels of the best try
 * into one pixel list per cluster. The public entry only forwards to runTries, which takes the
 * feature image from the member shared by all algorithms and has it computed when it is null. Each
 * try gets its own centres and labels, and a better try is swapped into the kept result. The pixel
 * lists are built after the last try, from the kept labels. Label images and timings appear only
 * when a debug folder is given.
 */
#include "processing/svbrdffitting/clustering.h"

#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>

#include "libs/base/progress.h"
#include "processing/svbrdffitting/appearance_space.h"
#include "processing/svbrdffitting/kmeans.h"
#include "processing/utils/console_output.h"
#include "processing/utils/freeimage_texture.h"
#include "processing/utils/text_conversion.h"
#include "processing/utils/timer.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

using KORVELT::utils::ClassicFormat;
using KORVELT::utils::printConsoleLine;

}  // namespace

// The report writes itself as one block of text, so it is split again to send each line through
// the console writer on its own. A last line without a line break is still printed.
void printTimingReport(const KORVELT::utils::TimingReport& report, const std::string& prefix) {
    std::ostringstream text;
    report.print(text, prefix);
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) printConsoleLine(line);
}

// The projection is kept in the member. A later change of colorType, lightType or the input does
// not recompute it; reset the pointer for that.
void ClusteringAlgorithm<float>::ensureAppearanceSpace(const SvbrdfInputData<float>& input) {
    if (appearanceSpace) return;
    if (debugLevel > 0) printConsoleLine("  Computing appearance space projection...");
    AppearanceSpaceSettings settings;
    settings.skipExcludedSamples = true;
    appearanceSpace = boost::shared_ptr<KORVELT::utils::Texture<float>>(new KORVELT::utils::Texture<float>(
        computeAppearanceSpaceProjection(input, packAppearanceTypes(colorType, lightType), settings, nullptr,
                                         nullptr, std::wstring())));
}

AppearanceSpaceKMeansClustering<float>::AppearanceSpaceKMeansClustering(std::uint64_t numClusters_,
                                                                       std::uint64_t maxIterations_,
                                                                       std::uint64_t rebalanceInterval_,
                                                                       std::int32_t numTries_)
    : numClusters(numClusters_), maxIterations(maxIterations_), rebalanceInterval(rebalanceInterval_),
      numTries(numTries_) {
    // Both values are checked only here. The members are public, so code that assigns them later
    // has to keep them above 0 itself.
    if (numClusters == 0) throw std::invalid_argument("k-means clustering into 0 clusters");
    if (rebalanceInterval == 0) throw std::invalid_argument("k-means rebalancing interval of 0");
}

void AppearanceSpaceKMeansClustering<float>::run(const SvbrdfInputData<float>& input, ClusterList& clusters,
                                                 const std::wstring& debugFolder) {
    // Centres and labels are by-products that this entry point drops; call runTries to keep them.
    std::vector<float> centers;
    KORVELT::utils::Texture<int> labels;
    runTries(input, clusters, centers, labels, debugFolder);
}

void AppearanceSpaceKMeansClustering<float>::runTries(const SvbrdfInputData<float>& input, ClusterList& clusters,
                                                      std::vector<float>& centers,
                                                      KORVELT::utils::Texture<int>& labels,
                                                      const std::wstring& debugFolder) {
    KORVELT::utils::TimingReport timing;
    if (!appearanceSpace) ensureAppearanceSpace(input);
    const KORVELT::utils::Texture<float>& features = *appearanceSpace;
    const std::uint64_t width = features.getWidth();
    const std::uint64_t height = features.getHeight();
    const std::uint64_t dims = features.getChannels();
    printConsoleLine("  Clustering...");

    // Lowest error so far; it is also the error printed in the closing message.
    double best = std::numeric_limits<double>::max();
    // With a single cluster there is no choice of label that further tries could improve, so one
    // is enough. With a numTries of 0 and several clusters the loop is skipped, and the
    // zero-filled bestLabels puts each pixel into cluster 0.
    const std::int64_t tries = numClusters > 1 ? numTries : 1;
    // The constant seed starts repeated calls from the same random state. It has to be created
    // outside the loop: made anew in each try, it would start them all from the same state.
    std::mt19937 generator(5489u);
    KORVELT::utils::Texture<int> bestLabels(width, height, 1, 1);
    bestLabels.fill(0);
    const KORVELT::utils::Texture<float>* maskImage = input.getMask();
    // A missing mask and an empty one are treated alike, as a null pointer.
    const float* mask = maskImage != nullptr && !maskImage->isEmpty() ? maskImage->data() : nullptr;
    double trySeconds = 0.0;

    for (std::int64_t t = 0; t < tries; ++t) {
        KORVELT::utils::Timer timer;
        timer.start();
        // A fresh copy per try, so that nothing written to it reaches maxIterations or the next
        // try. It is printed below as the iteration count.
        std::uint64_t iterations = maxIterations;
        std::vector<float> tryCenters(numClusters * dims, 0.0f);
        KORVELT::utils::Texture<int> tryLabels(width, height, 1, 1);
        tryLabels.fill(0);
        // The features are interleaved without padding. For a width of 512 and 6 channels the
        // steps passed are 3072 values per row, 6 per pixel and 1 per channel.
        const double error = KORVELT::utils::cluster(features.data(), width, height, dims, width * dims, dims, 1,
                                                     tryLabels.data(), width, 1, tryCenters.data(), numClusters,
                                                     iterations, rebalanceInterval, generator, mask);
        // Has to run before the swap below, after which tryLabels holds the previous best.
        if (!debugFolder.empty() && debugLevel > 1)
            writeClusterMapImages(tryLabels, numClusters, debugFolder,
                                  (ClassicFormat("clustermap_try%02d_err%.1f") % t % error).str());
        // The first of equal errors stays.
        if (t == 0 || error < best) {
            // The test for t == 0 accepts the first try whatever its error, so centres and labels
            // are filled once a try has run.
            best = error;
            bestLabels.swap(tryLabels);
            centers.swap(tryCenters);
        }
        // The time includes writing the label images of the try at higher debug levels.
        trySeconds += timer.stop();
        if (!debugFolder.empty())
            printConsoleLine(ClassicFormat("    Clustering try %d/%d, error %.1f, took %s, %d iters") % (t + 1) %
                             tries % error % KORVELT::utils::formatSeconds(timer.getTotalSeconds()) % iterations);
        // Tries cover the range from 0.1 to 0.99: with 4 tries the first ends at 0.3225. The value
        // 1.0 is sent only after the clusters are built.
        if (progressListener != nullptr)
            progressListener->setProgress(static_cast<double>(t + 1) / static_cast<double>(tries) * 0.89 + 0.1);
    }
    labels.swap(bestLabels);

    timing.stopAndReport((ClassicFormat("Total time %d clustering tries") % tries).str());
    timing.add("Average time per clustering try", tries > 0 ? trySeconds / static_cast<double>(tries) : 0.0);
    if (!debugFolder.empty()) writeClusterMapImages(labels, numClusters, debugFolder, "clustermap");
    printConsoleLine(ClassicFormat("  Finished k-means, %d clusters, error %.1f") % numClusters % best);
    buildClustersFromLabels(labels, clusters, numClusters);
    if (progressListener != nullptr) progressListener->setProgress(1.0);
    timing.stopAndReport("Postprocess clustering result");
    timing.stop();
    if (!debugFolder.empty()) {
        printConsoleLine("  K-means timings:");
        printTimingReport(timing, "    ");
    }
}

// Works in two passes, counting first so that each list is reserved once at its exact size. Labels
// 0, 2, 2, -1 with 3 clusters give sizes 1, 0 and 2: the empty cluster 1 stays, which keeps list
// positions equal to labels.
void buildClustersFromLabels(const KORVELT::utils::Texture<int>& labels, ClusterList& clusters,
                             std::uint64_t numClusters) {
    const std::uint64_t width = labels.getWidth();
    const std::uint64_t height = labels.getHeight();
    // A label at or above the count has no cluster to go to.
    const auto clusterOf = [numClusters](int label) {
        return label >= 0 && static_cast<std::uint64_t>(label) < numClusters;
    };
    std::vector<std::uint64_t> counts(numClusters, 0);
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x)
            if (const int l = labels.at(x, y, 0, 0); clusterOf(l)) ++counts[static_cast<std::uint64_t>(l)];
    clusters.resize(numClusters);
    for (std::uint64_t c = 0; c < numClusters; ++c) {
        // Resizing keeps lists the caller passed in, so old pixels must be removed.
        clusters[c].clear();
        clusters[c].reserve(counts[c]);
    }
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x)
            if (const int l = labels.at(x, y, 0, 0); clusterOf(l))
                clusters[static_cast<std::uint64_t>(l)].push_back({x, y, 1.0f});
}

void writeClusterMapImages(const KORVELT::utils::Texture<int>& labels, std::uint64_t numClusters,
                           const std::wstring& debugFolder, const std::string& name) {
    // A fresh generator per call: the same count always gives the same colours.
    std::minstd_rand random;
    // The distribution is not defined for character types, hence int and a cast.
    std::uniform_int_distribution<int> channel(0, 255);
    // Colours are drawn in cluster order, and cluster 0 uses up its three values too. Cluster 3
    // therefore has the same colour for 4 clusters as for 40.
    std::vector<std::array<unsigned char, 3>> colours(numClusters);
    for (auto& colour : colours)
        for (auto& value : colour) value = static_cast<unsigned char>(channel(random));

    const std::uint64_t width = labels.getWidth();
    const std::uint64_t height = labels.getHeight();
    KORVELT::utils::Texture<unsigned char> map(width, height, 1, 3);
    map.fill(0);
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x) {
            const int l = labels.at(x, y, 0, 0);
            // Cluster 0 is drawn black like the pixels without a cluster.
            if (l < 1 || static_cast<std::uint64_t>(l) >= numClusters) continue;
            for (std::uint64_t c = 0; c < 3; ++c) map.at(x, y, 0, c) = colours[static_cast<std::uint64_t>(l)][c];
        }
    const std::wstring base =
        debugFilePath(debugFolder, KORVELT::utils::decodeString(name, KORVELT::utils::TextEncoding::Utf8));
    KORVELT::utils::saveTextureFreeImage(base + L".png", map);
    // The float image tells apart what the PNG shows as the same black, such as labels -1 and 0.
    const KORVELT::utils::Texture<float> values(labels.toFloatImage(ov::ValueCastType::Plain));
    KORVELT::utils::saveTextureFreeImage(base + L".exr", values);
}

}  // namespace KORVELT::fitting::svbrdffitting
