// Gives every cluster of a clustered SVBRDF fit one chromaticity: estimated from the cluster's
// trichromatic samples (binned on a 30 x 30 grid, so that a dense group of samples counts once
// per cell) and written into the diffuse and specular colours of all its pixels, each keeping
// its own luminance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/color_adjustment_steps.h"
#include "processing/svbrdffitting/sample_index_provider.h"

namespace KORVELT::fitting::svbrdffitting {

// One worker's context: the cluster in hand and the colour objects the fitter gave it.
template <typename T>
class ChromaFittingThread;

template <>
class ChromaFittingThread<float> {
public:
    using Chromaticity = std::pair<float, float>;

    // std::runtime_error without samples or for samples that are not trichromatic. Empty
    // when no sample carries weight: the cluster then keeps its colours.
    std::optional<Chromaticity> fitChroma(const SvbrdfInputData<float>& input, const std::vector<SampleIndex>& indices,
                                          const SampleSetInfo* info);
    // Each listed pixel gets chromaticity xy and keeps its fitting-space Y; std::runtime_error
    // for an image without three channels.
    void applyChroma(const TexturePtr& image, const std::vector<SpatialIndex>& pixels, const Chromaticity& xy) const;

    std::uint64_t workItem = 0;
    std::vector<SpatialIndex> pixels;
    boost::shared_ptr<brdffitting::BrdfInputSamples> samples;
    boost::shared_ptr<brdffitting::metrics::FitMetric<float>> metric;
    boost::shared_ptr<ColorConverter<float>> converter;
    std::string errorText;
    std::string debugFolder;
};

template <typename T>
class ChromaFittingStep;

template <>
class ChromaFittingStep<float> : public FittingStep<float> {
public:
    ChromaFittingStep(std::size_t numThreads, std::string debugFolder);

    // Once per context, in context order; std::bad_function_call for an empty initializer.
    void init(ColorStepInitializer<float> initializer);
    void setSampleIndexProvider(const boost::shared_ptr<SampleIndexProvider<float>>& provider,
                                const SamplingOptions& options);

    StepStatistics& getStatistics() override { return statistics; }

    std::vector<boost::shared_ptr<ChromaFittingThread<float>>> threads;
    StepStatistics statistics;
    boost::shared_ptr<SampleIndexProvider<float>> provider;
    SamplingOptions samplingOptions;
    std::string debugFolder;

protected:
    // A worker's error ends its share of the clusters; after the others finished the step
    // fails with "Compute Chroma: " and every worker's message.
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;
};

}  // namespace KORVELT::fitting::svbrdffitting
