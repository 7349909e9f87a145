/*
 * Implements the two steps that turn a fit's input samples into pixel clusters. The computation
 * step projects the samples into a feature image that it shares by pointer; the clustering step
 * receives such an image at construction and clusters through its provider. Because the image is
 * refilled in place, the steps can be built in advance, but the projection has to run before the
 * clustering that uses its features. Each run resets the step's statistics and adds one timed
 * execution if it succeeds.
 */
#include "processing/svbrdffitting/appearance_clustering_steps.h"

#include <stdexcept>

#include "processing/svbrdffitting/appearance_space.h"
#include "processing/svbrdffitting/clustering.h"
#include "processing/svbrdffitting/clusters_from_image.h"
#include "processing/svbrdffitting/mean_shift_clustering.h"
#include "processing/svbrdffitting/sample_index_provider.h"
#include "processing/utils/progress.h"
#include "processing/utils/text_conversion.h"
#include "processing/utils/timer.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

// Without a listener the text is dropped. The steps hold UTF-8 text, while the listener takes wide
// strings, hence the decoding.
void showText(KORVELT::utils::ProgressListener* listener, const std::string& text) {
    if (listener != nullptr)
        listener->setActionText(KORVELT::utils::decodeString(text, KORVELT::utils::TextEncoding::Utf8));
}

}  // namespace

// Picks the algorithm, gives it the common settings and wraps it in the provider. The options are
// copied, but the model is kept as a plain pointer, so it has to outlive the step.
AppearanceClusteringStep<float>::AppearanceClusteringStep(
    const ClusteringOptions& options_, const boost::shared_ptr<KORVELT::utils::Texture<float>>& appearanceImage,
    const KORVELT::brdf::LambertBasedBrdfModel<float>* model_, bool discardExcluded,
    const boost::shared_ptr<ColorConverter<float>>& converter, std::string name_, std::string description_,
    std::wstring debugFolder, std::int32_t debugLevel_)
    : options(options_), model(model_), name(std::move(name_)), description(std::move(description_)),
      debugLevel(debugLevel_) {
    // Tests the member, not the parameter, whose text has already been moved away.
    if (description.empty()) description = "Clustering appearance space...";
    switch (options.algorithm) {
        case 0: {
            // The record's fourth k-means value has no place in the algorithm.
            auto kmeans = boost::shared_ptr<AppearanceSpaceKMeansClustering<float>>(
                new AppearanceSpaceKMeansClustering<float>(options.clusterCount, options.iterationLimit,
                                                           options.rebalanceInterval,
                                                           static_cast<std::int32_t>(options.tries)));
            kmeans->debugLevel = debugLevel;
            clustering = kmeans;
            break;
        }
        case 1:
            clustering.reset(new AppearanceSpaceMeanShiftClustering<float>(options.bandwidth, debugLevel));
            break;
        case 2:
            clustering.reset(new ClustersFromImage<float>(options.clusterImage));
            break;
        default:
            throw std::runtime_error("Unsupported clustering algorithm");
    }
    // Set after the switch so that these apply to whichever algorithm was chosen. The casts do not
    // check that the numbers are valid enum values.
    clustering->colorType = static_cast<ColorType>(options.colorType);
    clustering->lightType = static_cast<LightType>(options.lightType);
    // Shares the image rather than copying it, so features computed after this constructor still
    // reach the algorithm.
    clustering->appearanceSpace = appearanceImage;
    // Built last because it takes the finished algorithm; an unsupported number has thrown before
    // this point.
    provider.reset(new ClusteredSampleIndexProvider<float>(clustering, model, options.pixelLimit, 1, discardExcluded,
                                                           converter, std::move(debugFolder)));
}

// The listener is lent to the algorithm for this run only. Both the normal and the exception path
// clear it, as the algorithm lives on with the step and could otherwise keep a pointer to a
// listener that no longer exists. A failed run leaves the statistics empty.
void AppearanceClusteringStep<float>::execInternal(InputData& input, FittingData&,
                                                   KORVELT::utils::ProgressListener* listener) {
    showText(listener, description);
    statistics.reset();
    KORVELT::utils::Timer timer;
    timer.start();
    clustering->progressListener = listener;
    try {
        provider->initialize(input);
    } catch (...) {
        clustering->progressListener = nullptr;
        throw;
    }
    clustering->progressListener = nullptr;
    statistics.addExecution(timer.stop(), 0.0, 0.0, 0, 1);
}

// Splits the packed types: the low 32 bits are the colour, the high 32 bits the light.
// 0x0000000200000003 gives colour 3 and light 2. The image object is created here, still empty, so
// that other steps can take its pointer before this one runs.
AppearanceSpaceComputationStep<float>::AppearanceSpaceComputationStep(std::uint64_t types, bool projectionFlag_,
                                                                       std::string name_, std::string description_,
                                                                       std::wstring debugFolder_)
    : colorType(static_cast<std::int32_t>(types & 0xFFFFFFFFu)),
      lightType(static_cast<std::int32_t>(types >> 32)),
      projectionFlag(projectionFlag_),
      name(std::move(name_)),
      description(std::move(description_)),
      debugFolder(std::move(debugFolder_)),
      appearanceImage(new KORVELT::utils::Texture<float>()) {}

void AppearanceSpaceComputationStep<float>::execInternal(InputData& input, FittingData&,
                                                         KORVELT::utils::ProgressListener* listener) {
    KORVELT::utils::Timer timer;
    timer.start();
    statistics.reset();
    showText(listener, description);

    AppearanceSpace<float> space;
    space.settings.strategy = 0;
    space.settings.lowestPercentile = 0.1f;
    space.settings.highestPercentile = 0.6f;
    space.settings.numPercentiles = 7;
    space.settings.skipExcludedSamples = projectionFlag;
    space.colorType = static_cast<ColorType>(colorType);
    space.lightType = static_cast<LightType>(lightType);
    space.debugFolder = debugFolder;
    // Replaces the step's description as the progress text while the projection runs.
    if (listener != nullptr) listener->setActionText(L"Project input samples to appearance space");
    // The result goes to a local image first, so a projection that throws leaves the shared image
    // with its earlier contents.
    space.image = computeAppearanceSpaceProjection(
        input, packAppearanceTypes(space.colorType, space.lightType), space.settings, nullptr, listener, debugFolder);

    // The shared object stays; only its contents change.
    KORVELT::utils::Texture<float>& target = *appearanceImage;
    // The sizes must match before the copy, which writes as many values as the source holds
    // without checking the target.
    target.resize(ov::ImageDimensions(space.image.getWidth(), space.image.getHeight(), space.image.getDepth(),
                                      space.image.getChannels()));
    std::copy(space.image.data(), space.image.data() + space.image.getValueCount(), target.data());
    statistics.addExecution(timer.stop(), 0.0, 0.0, 0, 1);
}

}  // namespace KORVELT::fitting::svbrdffitting
