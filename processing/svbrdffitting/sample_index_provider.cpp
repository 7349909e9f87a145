#include "processing/svbrdffitting/sample_index_provider.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/svbrdffitting/clustering.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/fitting_data.h"
#include "processing/svbrdffitting/robust_value.h"
#include "processing/utils/random_draws.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
bool SampleIndexProvider<T>::takeNextWorkItem(std::uint64_t& counter, std::uint64_t count, std::uint64_t& item) {
    // One section for every provider: the providers of nested steps hand out items in turn.
#pragma omp critical(sample_index_provider_next_work_item)
    {
        item = counter;
        ++counter;
    }
    return item < count;
}

template class SampleIndexProvider<float>;

std::uint64_t removeExcludedSamples(std::vector<SampleIndex>& indices, const SvbrdfInputData<float>& input) {
    const auto kept = std::remove_if(indices.begin(), indices.end(),
                                     [&input](const SampleIndex& index) { return input.isExcluded(index); });
    const auto removed = static_cast<std::uint64_t>(indices.end() - kept);
    indices.erase(kept, indices.end());
    return removed;
}

namespace {

bool isValidPixel(const KORVELT::utils::Texture<float>* mask, std::uint64_t x, std::uint64_t y) {
    if (mask == nullptr || mask->data() == nullptr) return true;
    if (x >= mask->getWidth() || y >= mask->getHeight()) return false;
    return mask->at(x, y, 0, 0) > 0.0f;
}

}  // namespace

PerPixelSampleIndexProvider<float>::PerPixelSampleIndexProvider(std::uint64_t width, std::uint64_t height,
                                                                int discardExcluded)
    : width(width), height(height), discardExcluded(discardExcluded) {}

bool PerPixelSampleIndexProvider<float>::nextWorkItem(std::uint64_t& item) {
    return takeNextWorkItem(counter, getNumWorkItems(), item);
}

void PerPixelSampleIndexProvider<float>::getSampleIndices(std::uint64_t item, const SvbrdfInputData<float>& input,
                                                          const FittingData&, std::vector<SampleIndex>& out,
                                                          const SamplingOptions& options, int, SampleSetInfo*,
                                                          ov::ProgressListener*) const {
    input.collectPixelSampleIndices(item % width, item / width, out, options.includeOverexposed, options.colorType,
                                    options.lightType);
    if (discardExcluded != 0) removeExcludedSamples(out, input);
}

void PerPixelSampleIndexProvider<float>::getSpatialIndices(std::uint64_t item, std::vector<SpatialIndex>& out) {
    out.resize(1);
    out[0] = SpatialIndex{item % width, item / width, 1.0f};
}

ClusteredSampleIndexProvider<float>::ClusteredSampleIndexProvider(
    boost::shared_ptr<ClusteringAlgorithm<float>> clustering, const KORVELT::brdf::LambertBasedBrdfModel<float>* model,
    std::uint64_t pixelLimit, std::int32_t typeLimit, bool discardExcluded,
    boost::shared_ptr<ColorConverter<float>> converter, std::wstring debugFolder)
    : debugFolder(std::move(debugFolder)),
      typeLimit(typeLimit),
      pixelLimit(pixelLimit),
      clustering(std::move(clustering)),
      model(model),
      discardExcluded(discardExcluded),
      converter(std::move(converter)) {}

void ClusteredSampleIndexProvider<float>::initialize(const SvbrdfInputData<float>& input) {
    // Without an algorithm the clusters are those someone else filled in.
    if (clustering) clustering->run(input, clusters, debugFolder);
    // Equal sizes keep the clustering's order, so the items do not depend on the sort.
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const std::vector<SpatialIndex>& a, const std::vector<SpatialIndex>& b) {
                         return a.size() > b.size();
                     });
    reset();
}

bool ClusteredSampleIndexProvider<float>::nextWorkItem(std::uint64_t& item) {
    return takeNextWorkItem(counter, getNumWorkItems(), item);
}

std::vector<SvbrdfInputData<float>::Pixel> ClusteredSampleIndexProvider<float>::selectPixels(
    std::uint64_t item, const SvbrdfInputData<float>& input, const FittingData& fd,
    const SamplingOptions& options) const {
    std::vector<SpatialIndex> pixels = clusters.at(item);
    const KORVELT::utils::Texture<float>* mask = input.getMask();

    if (options.glossFilter) {
        if (model == nullptr) throw std::runtime_error("Brdf model required for the gloss filter!");
        if (!fd.lobe) throw std::runtime_error("Sample retrieval failed due to missing fitting data.");
        std::vector<float> gloss;
        std::vector<float> pixelGloss(pixels.size(), 0.0f);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (!isValidPixel(mask, pixels[i].x, pixels[i].y)) continue;
            pixelGloss[i] = model->glossFromLobeParameter(fd.lobe->at(pixels[i].x, pixels[i].y, 0, 0), 0);
            gloss.push_back(pixelGloss[i]);
        }
        // Without a valid pixel there is no typical gloss; the invalid ones go below anyway.
        if (!gloss.empty()) {
            const float median = computeRobustValue(gloss);
            const float lower = std::max(median - 0.1f, 0.0f);
            const float upper = std::min(median + 0.1f, 1.0f);
            std::vector<SpatialIndex> kept;
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                const bool valid = isValidPixel(mask, pixels[i].x, pixels[i].y);
                if (!valid || (pixelGloss[i] >= lower && pixelGloss[i] <= upper)) kept.push_back(pixels[i]);
            }
            pixels.swap(kept);
        }
    }

    std::vector<SvbrdfInputData<float>::Pixel> valid;
    valid.reserve(pixels.size());
    for (const SpatialIndex& pixel : pixels)
        if (isValidPixel(mask, pixel.x, pixel.y)) valid.emplace_back(pixel.x, pixel.y);

    if (options.strategy == SAMPLES_HIGHLIGHT || options.strategy == SAMPLES_NOHIGHLIGHT ||
        options.strategy == SAMPLES_MIXED || pixelLimit == 0 || pixelLimit >= valid.size())
        return valid;

    if (options.strategy == PIXELS_RANDOM) {
        std::mt19937 engine(static_cast<std::uint32_t>(item * 23u));
        KORVELT::utils::shuffle(valid, engine);
        valid.resize(pixelLimit);
        return valid;
    }
    if (options.strategy == PIXELS_REGULAR) {
        std::vector<SvbrdfInputData<float>::Pixel> spaced;
        spaced.reserve(pixelLimit);
        const double step = static_cast<double>(valid.size()) / static_cast<double>(pixelLimit);
        double position = 0.0;
        for (std::uint64_t k = 0; k < pixelLimit; ++k) {
            spaced.push_back(valid[static_cast<std::size_t>(position)]);
            position += step;
        }
        return spaced;
    }
    throw std::runtime_error("selected subsampling strategy not yet implemented");
}

void ClusteredSampleIndexProvider<float>::getSampleIndices(std::uint64_t item, const SvbrdfInputData<float>& input,
                                                           const FittingData& fd, std::vector<SampleIndex>& out,
                                                           const SamplingOptions& options, int, SampleSetInfo*,
                                                           ov::ProgressListener*) const {
    const std::vector<SvbrdfInputData<float>::Pixel> pixels = selectPixels(item, input, fd, options);
    if (options.strategy == SAMPLES_HIGHLIGHT || options.strategy == SAMPLES_NOHIGHLIGHT ||
        options.strategy == SAMPLES_MIXED)
        throw std::runtime_error("selected subsampling strategy not yet implemented");
    input.collectSampleIndices(pixels, out, options.includeOverexposed, options.colorType, options.lightType,
                               typeLimit);
    if (discardExcluded) removeExcludedSamples(out, input);
}

SingleClusterSampleIndexProvider<float>::SingleClusterSampleIndexProvider(
    const KORVELT::brdf::LambertBasedBrdfModel<float>* model, std::uint64_t pixelLimit, std::int32_t typeLimit)
    : ClusteredSampleIndexProvider<float>({}, model, pixelLimit, typeLimit, true, {}, std::wstring()) {}

void SingleClusterSampleIndexProvider<float>::initialize(const SvbrdfInputData<float>& input) {
    clusters.assign(1, {});
    const KORVELT::utils::Texture<float>* mask = input.getMask();
    for (std::uint64_t y = 0; y < input.getHeight(); ++y)
        for (std::uint64_t x = 0; x < input.getWidth(); ++x)
            if (isValidPixel(mask, x, y)) clusters[0].push_back(SpatialIndex{x, y, 1.0f});
    reset();
}

}  // namespace KORVELT::fitting::svbrdffitting
