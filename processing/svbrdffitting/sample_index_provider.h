// The sources of work items of the SVBRDF fitting steps: a pixel or a cluster per item, handed
// out one at a time to the fitting threads, and for each item the measured samples its fit uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/svbrdf_input_data.h"

namespace ov {
class ProgressListener;
}

namespace KORVELT::fitting::svbrdffitting {

struct FittingData;

// Filled by the highlight selections for the sample set of one work item.
struct SampleSetInfo {
    bool overexposed = false;
};

enum SubsamplingStrategy : std::int32_t {
    PIXELS_RANDOM = 1,
    PIXELS_REGULAR = 2,
    SAMPLES_HIGHLIGHT = 4,
    SAMPLES_NOHIGHLIGHT = 5,
    SAMPLES_MIXED = 6,
};

struct SamplingOptions {
    ColorType colorType = ColorType::Unspecific;
    LightType lightType = LightType::AllLights;
    std::int32_t strategy = PIXELS_REGULAR;
    bool includeOverexposed = false;
    bool glossFilter = false;
    bool sortByScore = true;
};

// The six values in field order.
inline SamplingOptions makeSamplingOptions(ColorType colorType, LightType lightType, std::int32_t strategy,
                                           bool includeOverexposed, bool glossFilter, bool sortByScore) {
    SamplingOptions options;
    options.colorType = colorType;
    options.lightType = lightType;
    options.strategy = strategy;
    options.includeOverexposed = includeOverexposed;
    options.glossFilter = glossFilter;
    options.sortByScore = sortByScore;
    return options;
}

template <typename T>
class SampleIndexProvider {
public:
    // One pixel of a work item; a cluster's single fit is spread over its pixels by weight.
    struct SpatialIndex {
        std::uint64_t x = 0;  // from the left
        std::uint64_t y = 0;  // from the bottom
        float weight = 0.0f;
    };

    virtual ~SampleIndexProvider() = default;

    // Hands out work items from 0 again.
    virtual void reset() = 0;
    // Builds the work items of an input, then resets.
    virtual void initialize(const SvbrdfInputData<T>& input) = 0;
    // The next item of the shared counter, serialised across every provider and thread; false
    // once the items are used up.
    virtual bool nextWorkItem(std::uint64_t& item) = 0;
    // Replaces `out` by the item's samples.
    virtual void getSampleIndices(std::uint64_t item, const SvbrdfInputData<T>& input, const FittingData& fd,
                                  std::vector<SampleIndex>& out, const SamplingOptions& options, int threads,
                                  SampleSetInfo* info, ov::ProgressListener* listener) const = 0;
    virtual void getSpatialIndices(std::uint64_t item, std::vector<SpatialIndex>& out) = 0;
    virtual std::uint64_t getNumWorkItems() const = 0;

protected:
    // item = counter++ inside the one critical section of all providers; item < count.
    static bool takeNextWorkItem(std::uint64_t& counter, std::uint64_t count, std::uint64_t& item);
};

extern template class SampleIndexProvider<float>;

using SpatialIndex = SampleIndexProvider<float>::SpatialIndex;

// Removes, keeping the order, the indices the input reports as excluded; returns how many.
std::uint64_t removeExcludedSamples(std::vector<SampleIndex>& indices, const SvbrdfInputData<float>& input);

template <typename T>
class PerPixelSampleIndexProvider;

// One work item per pixel, row by row.
template <>
class PerPixelSampleIndexProvider<float> : public SampleIndexProvider<float> {
public:
    PerPixelSampleIndexProvider(std::uint64_t width, std::uint64_t height, int discardExcluded);

    void reset() override { counter = 0; }
    void initialize(const SvbrdfInputData<float>&) override { reset(); }
    bool nextWorkItem(std::uint64_t& item) override;
    // The pixel's samples; of the options only the overexposure, colour and light types count.
    void getSampleIndices(std::uint64_t item, const SvbrdfInputData<float>& input, const FittingData& fd,
                          std::vector<SampleIndex>& out, const SamplingOptions& options, int threads,
                          SampleSetInfo* info, ov::ProgressListener* listener) const override;
    void getSpatialIndices(std::uint64_t item, std::vector<SpatialIndex>& out) override;
    std::uint64_t getNumWorkItems() const override { return width * height; }

    std::uint64_t width;
    std::uint64_t height;
    std::uint64_t counter = 0;
    int discardExcluded;
};

template <typename T>
class ClusteringAlgorithm;
template <typename T>
class ColorConverter;

}  // namespace KORVELT::fitting::svbrdffitting

namespace KORVELT::brdf {
template <typename T>
class LambertBasedBrdfModel;
}

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class ClusteredSampleIndexProvider;

// One work item per cluster of a clustering, the largest cluster first.
template <>
class ClusteredSampleIndexProvider<float> : public SampleIndexProvider<float> {
public:
    // typeLimit 1 takes secondary-light samples from a few pixels only; pixelLimit 0 keeps
    // every pixel. The model is needed by the highlight strategies only and is not owned.
    ClusteredSampleIndexProvider(boost::shared_ptr<ClusteringAlgorithm<float>> clustering,
                                 const KORVELT::brdf::LambertBasedBrdfModel<float>* model, std::uint64_t pixelLimit,
                                 std::int32_t typeLimit, bool discardExcluded,
                                 boost::shared_ptr<ColorConverter<float>> converter, std::wstring debugFolder);

    void reset() override { counter = 0; }
    void initialize(const SvbrdfInputData<float>& input) override;
    bool nextWorkItem(std::uint64_t& item) override;
    // std::runtime_error "selected subsampling strategy not yet implemented" for a pixel limit
    // below the cluster's size with a strategy that cannot thin pixels out.
    void getSampleIndices(std::uint64_t item, const SvbrdfInputData<float>& input, const FittingData& fd,
                          std::vector<SampleIndex>& out, const SamplingOptions& options, int threads,
                          SampleSetInfo* info, ov::ProgressListener* listener) const override;
    void getSpatialIndices(std::uint64_t item, std::vector<SpatialIndex>& out) override { out = clusters.at(item); }
    std::uint64_t getNumWorkItems() const override { return clusters.size(); }

    std::vector<std::vector<SpatialIndex>> clusters;
    std::wstring debugFolder;
    std::int32_t typeLimit;
    std::uint64_t pixelLimit;
    boost::shared_ptr<ClusteringAlgorithm<float>> clustering;
    const KORVELT::brdf::LambertBasedBrdfModel<float>* model;
    bool discardExcluded;
    boost::shared_ptr<ColorConverter<float>> converter;
    std::uint64_t counter = 0;

protected:
    // The cluster's valid pixels after the gloss filter, thinned to the pixel limit.
    std::vector<SvbrdfInputData<float>::Pixel> selectPixels(std::uint64_t item, const SvbrdfInputData<float>& input,
                                                            const FittingData& fd,
                                                            const SamplingOptions& options) const;
};

template <typename T>
class SingleClusterSampleIndexProvider;

// One work item of every valid pixel, row by row, each of weight 1.
template <>
class SingleClusterSampleIndexProvider<float> : public ClusteredSampleIndexProvider<float> {
public:
    SingleClusterSampleIndexProvider(const KORVELT::brdf::LambertBasedBrdfModel<float>* model,
                                     std::uint64_t pixelLimit, std::int32_t typeLimit);

    void initialize(const SvbrdfInputData<float>& input) override;
};

}  // namespace KORVELT::fitting::svbrdffitting
