// The steps that group the pixels of a clustered SVBRDF fit: one projects every pixel's
// samples into an appearance-space feature image, the other clusters that image and keeps the
// clusters in a provider that the later per-cluster steps take their work items from.
#pragma once

#include <cstdint>
#include <string>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/fitting_step.h"

namespace KORVELT::brdf {
template <typename T>
class LambertBasedBrdfModel;
}

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class ClusteredSampleIndexProvider;
template <typename T>
class ClusteringAlgorithm;
template <typename T>
class ColorConverter;

struct ClusteringOptions {
    std::int32_t colorType = 2;  // handed to the algorithm
    std::int32_t lightType = 2;
    std::int32_t algorithm = 0;  // 0 k-means, 1 mean shift, 2 clusters from `clusterImage`
    std::uint64_t pixelLimit = 200;
    std::uint64_t clusterCount = 16;
    std::uint64_t iterationLimit = 900;
    std::uint64_t tries = 20;
    std::uint64_t rebalanceInterval = 50;
    double unusedValue = 0.1;  // kept for the record's layout; k-means does not read it
    double bandwidth = -1.0;   // mean shift; 0 or less keeps the algorithm's own
    boost::shared_ptr<KORVELT::utils::Texture<float>> clusterImage;
};

template <typename T>
class AppearanceClusteringStep;

template <>
class AppearanceClusteringStep<float> : public FittingStep<float> {
public:
    // std::runtime_error "Unsupported clustering algorithm" for an algorithm other than 0, 1, 2.
    AppearanceClusteringStep(const ClusteringOptions& options,
                             const boost::shared_ptr<KORVELT::utils::Texture<float>>& appearanceImage,
                             const KORVELT::brdf::LambertBasedBrdfModel<float>* model, bool discardExcluded,
                             const boost::shared_ptr<ColorConverter<float>>& converter, std::string name,
                             std::string description, std::wstring debugFolder, std::int32_t debugLevel);

    StepStatistics& getStatistics() override { return statistics; }

    StepStatistics statistics;
    boost::shared_ptr<ClusteredSampleIndexProvider<float>> provider;
    boost::shared_ptr<ClusteringAlgorithm<float>> clustering;
    ClusteringOptions options;
    const KORVELT::brdf::LambertBasedBrdfModel<float>* model;
    std::string name;
    std::string description;  // the progress text
    std::int32_t debugLevel;

protected:
    // Runs the clustering through the provider; each run replaces the previous clusters.
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;
};

template <typename T>
class AppearanceSpaceComputationStep;

template <>
class AppearanceSpaceComputationStep<float> : public FittingStep<float> {
public:
    // `types` packs the colour and the light type (packAppearanceTypes).
    AppearanceSpaceComputationStep(std::uint64_t types, bool projectionFlag, std::string name, std::string description,
                                   std::wstring debugFolder);

    StepStatistics& getStatistics() override { return statistics; }

    std::int32_t colorType;  // 4 luminance, 3 trichromatic
    std::int32_t lightType;
    bool projectionFlag;  // skips excluded samples
    StepStatistics statistics;
    std::string name;
    std::string description;
    std::wstring debugFolder;
    // Empty until the step runs; then refilled in place, so that the clustering steps holding
    // it see the features.
    boost::shared_ptr<KORVELT::utils::Texture<float>> appearanceImage;

protected:
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;
};

}  // namespace KORVELT::fitting::svbrdffitting
