// Clustering of the pixels of an SVBRDF input in its appearance space, for the clustered fit:
// the interface every algorithm implements, the label-image operations they share, and k-means.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/sample_index_provider.h"
#include "processing/svbrdffitting/svbrdf_input_data.h"
#include "processing/utils/texture.h"

namespace ov {
class ProgressListener;
}
namespace KORVELT::utils {
class TimingReport;
}

namespace KORVELT::fitting::svbrdffitting {

// One vector of pixels per cluster; the cluster index is the position.
using ClusterList = std::vector<std::vector<SampleIndexProvider<float>::SpatialIndex>>;

template <typename T>
class ClusteringAlgorithm;

// Owned through shared pointers of the concrete class.
template <>
class ClusteringAlgorithm<float> {
public:
    virtual ~ClusteringAlgorithm() = default;

    // Replaces `clusters` by the result. An empty folder writes no files and prints less.
    virtual void run(const SvbrdfInputData<float>& input, ClusterList& clusters, const std::wstring& debugFolder) = 0;

    // Computes `appearanceSpace` (default percentiles, excluded samples skipped) when it is null.
    void ensureAppearanceSpace(const SvbrdfInputData<float>& input);

    boost::shared_ptr<KORVELT::utils::Texture<float>> appearanceSpace;
    ColorType colorType = ColorType::Unspecific;
    LightType lightType = LightType::DirectionalLight;
    ov::ProgressListener* progressListener = nullptr;  // not owned
    std::int32_t debugLevel = 1;

protected:
    ClusteringAlgorithm() = default;
};

template <typename T>
class AppearanceSpaceKMeansClustering;

template <>
class AppearanceSpaceKMeansClustering<float> : public ClusteringAlgorithm<float> {
public:
    // std::invalid_argument for 0 clusters or a rebalance interval of 0.
    AppearanceSpaceKMeansClustering(std::uint64_t numClusters, std::uint64_t maxIterations,
                                    std::uint64_t rebalanceInterval, std::int32_t numTries);

    void run(const SvbrdfInputData<float>& input, ClusterList& clusters, const std::wstring& debugFolder) override;

    // The best of the tries: its clusters, its k * D centre values (centre by centre) and its
    // W x H label image (-1 outside the input's mask).
    void runTries(const SvbrdfInputData<float>& input, ClusterList& clusters, std::vector<float>& centers,
                  KORVELT::utils::Texture<int>& labels, const std::wstring& debugFolder);

    std::uint64_t numClusters;
    std::uint64_t maxIterations;
    std::uint64_t rebalanceInterval;
    std::int32_t numTries;
};

// Pixels of labels 0 ... numClusters - 1 into their clusters, row by row; other labels are left out.
void buildClustersFromLabels(const KORVELT::utils::Texture<int>& labels, ClusterList& clusters,
                             std::uint64_t numClusters);

// name + ".png" (8-bit RGB, one fixed colour per cluster, labels below 1 black) and name + ".exr"
// (the labels as floats) in the folder.
void writeClusterMapImages(const KORVELT::utils::Texture<int>& labels, std::uint64_t numClusters,
                           const std::wstring& debugFolder, const std::string& name);

// The report's lines, each prefixed, through the console writer.
void printTimingReport(const KORVELT::utils::TimingReport& report, const std::string& prefix);

}  // namespace KORVELT::fitting::svbrdffitting
