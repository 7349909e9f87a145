/*
 * Gives the pixels of a cluster one common chromaticity. execInternal lets a team of OpenMP
 * threads draw clusters from the sample index provider; a thread collects the cluster's samples,
 * fitChroma reduces them to a weighted mean (x, y), and applyChroma writes it into the diffuse and
 * specular maps. The contexts are private to their threads, while the maps, the statistics and the
 * listener are shared. An execution needs init() to have filled the contexts and
 * setSampleIndexProvider() to have set a provider.
 */
#include "processing/svbrdffitting/chroma_fitting_step.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <boost/smart_ptr/make_shared.hpp>

#include "processing/fitting/brdf_input_samples.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/color_space_access.h"
#include "processing/svbrdffitting/pixel_order.h"
#include "processing/svbrdffitting/planar_grid_binning.h"
#include "processing/utils/guarded_parallel_for.h"
#include "processing/utils/numeric_routines.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

// Cells along each axis. More cells let dense groups of samples regain weight over sparse ones;
// fewer cells merge chromaticities that differ.
constexpr std::uint32_t gridCells = 30;

}  // namespace

// Estimates the chromaticity in three stages: a chromaticity and weight per sample, a mean per
// grid cell, then the mean of the cells weighted by their mean weight. It refills the context's
// sample object, so a context serves one cluster at a time. A null info counts as not overexposed.
std::optional<ChromaFittingThread<float>::Chromaticity> ChromaFittingThread<float>::fitChroma(
    const SvbrdfInputData<float>& input, const std::vector<SampleIndex>& indices, const SampleSetInfo* info) {
    if (!samples)
        throw std::runtime_error(
            "ChromaFittingStep encountered invalid input sample pointer, make sure that it was set up correctly via "
            "init()!");
    samples->setSamples(input, indices, info != nullptr && info->overexposed);
    if (samples->getNumChannels() != 3)
        throw std::runtime_error("ChromaFittingStep requires trichromatic color samples!");

    // (x, y) per sample and (x, y, weight) to average per cell.
    const std::uint64_t count = samples->getNumSamples();
    std::vector<float> points;
    std::vector<float> values;
    points.reserve(2 * count);
    values.reserve(3 * count);
    const brdffitting::BrdfSampleRecord* record = samples->getMultiChannelHead();
    for (std::uint64_t j = 0; j < count; ++j, record = record->next) {
        // Skipped records add no point, so points can hold fewer entries than count; the grid
        // therefore gets its size from the vector.
        if (record->channelCount < 3) continue;
        const brdffitting::BrdfChannelSample* c = record->channels();
        const float sum = c[0].value + c[1].value + c[2].value;
        float x = 1.0f / 3.0f, y = 1.0f / 3.0f, w = 0.0f;
        // A sample without positive sum has no chromaticity: it joins as the white point
        // without weight, as an implausible one does.
        if (sum > 0.0f) {
            x = c[0].value / sum;
            y = c[1].value / sum;
            // The middle channel scales the weight, so brighter samples count more; a negative
            // value there counts as 0.
            w = std::max(c[1].value, 0.0f) * c[0].weight;
            if (x > 0.75f || y > 0.85f) {
                x = y = 1.0f / 3.0f;
                w = 0.0f;
            }
        }
        points.insert(points.end(), {x, y});
        values.insert(values.end(), {x, y, w});
    }
    if (points.empty()) return std::nullopt;

    const PlanarGridBinning grid(points.data(), points.size() / 2, {gridCells, gridCells});
    std::vector<float> cells(grid.numCells * 3);
    grid.averagePerCell(values.data(), cells.data(), 3);
    // Two cells with means (0.3, 0.3) and (0.5, 0.4) and weights 1 and 3 give x = 1.8 / 4 = 0.45
    // and y = 1.5 / 4 = 0.375.
    double sx = 0.0, sy = 0.0, sw = 0.0;
    for (std::uint64_t k = 0; k < grid.numCells; ++k) {
        const float* cell = cells.data() + 3 * k;
        sx += static_cast<double>(cell[0]) * cell[2];
        sy += static_cast<double>(cell[1]) * cell[2];
        sw += cell[2];
    }
    // The negated test also catches a NaN weight sum, not just zero.
    if (!(sw > 0.0)) return std::nullopt;
    return Chromaticity(static_cast<float>(sx / sw), static_cast<float>(sy / sw));
}

// Replaces the colour of the listed pixels in place. The work happens in the converter's fitting
// space, where the second channel is kept as luminance and the other two are rebuilt from xy.
void ChromaFittingThread<float>::applyChroma(const TexturePtr& image, const std::vector<SpatialIndex>& list,
                                             const Chromaticity& xy) const {
    if (!image || image->getChannels() != 3)
        throw std::runtime_error(
            "ChromaFittingStep<T>::applyChroma() can only be called on trichromatic color textures!");
    if (!converter) throw std::runtime_error("Color converter not set!");
    FittingSpace space(*converter);
    const auto [x, y] = xy;
    for (const SpatialIndex& p : list) {
        float* px = &image->at(p.x, p.y, 0, 0);
        const std::array<float, 3> v = space.toFitting(px);
        // Without a positive y the colour has no such chromaticity: keep it.
        if (!(y > 0.0f)) continue;
        const float luminance = v[1];
        // With x = 0.4, y = 0.4 and luminance 0.2 the triple becomes (0.2, 0.2, 0.1), whose sum
        // 0.5 leads back to the same x and y.
        space.fromFitting({luminance / y * x, luminance, (1.0f - x - y) * luminance / y}, px);
    }
}

ChromaFittingStep<float>::ChromaFittingStep(std::size_t numThreads, std::string debugFolder_)
    : debugFolder(std::move(debugFolder_)) {
    for (std::size_t i = 0; i < numThreads; ++i) threads.push_back(boost::make_shared<ChromaFittingThread<float>>());
}

void ChromaFittingStep<float>::init(ColorStepInitializer<float> initializer) {
    for (const auto& context : threads) initializer(context->samples, context->metric, context->converter);
    initializer = nullptr;
}

void ChromaFittingStep<float>::setSampleIndexProvider(const boost::shared_ptr<SampleIndexProvider<float>>& provider_,
                                                      const SamplingOptions& options) {
    provider = provider_;
    samplingOptions = options;
}

void ChromaFittingStep<float>::execInternal(InputData& input, FittingData& data,
                                            KORVELT::utils::ProgressListener* listener) {
    using Clock = std::chrono::steady_clock;
    if (listener != nullptr) listener->setActionText(L"Estimating diffuse and specular chromaticity...");
    statistics.reset();
    if (!provider) throw std::runtime_error("ChromaFittingStep: no sample index provider set!");
    const std::uint64_t n = provider->getNumWorkItems();
    provider->reset();
    // Texts left from an earlier execution would otherwise be reported as errors of this one.
    for (const auto& context : threads) context->errorText.clear();

    // No more threads than contexts or clusters, but at least one: 8 contexts and 3 clusters give
    // a team of 3.
    const int team =
        static_cast<int>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads.size(), n)));
    std::uint64_t finished = 0;
    KORVELT::utils::guardedParallelRegion(team, "Compute Chroma", [&] {
        ChromaFittingThread<float>& context = *threads.at(static_cast<std::size_t>(omp_get_thread_num()));
        std::vector<SampleIndex> indices;
        try {
            for (;;) {
                const Clock::time_point start = Clock::now();
                std::uint64_t item = 0;
                // Threads call this at the same time without a lock, so the provider has to hand
                // out items in a thread-safe way.
                if (!provider->nextWorkItem(item)) break;
                SampleSetInfo info;
                provider->getSampleIndices(item, input, data, indices, samplingOptions, 1, &info, nullptr);
                // A cluster without samples keeps its colours and enters neither the progress
                // count nor the statistics.
                if (indices.empty()) continue;
                provider->getSpatialIndices(item, context.pixels);
                if (context.pixels.size() > 1) {
                    sortByPixel(indices);
                    sortByPixel(context.pixels);
                }
                context.workItem = item;
                if (const auto xy = context.fitChroma(input, indices, &info)) {
                    // The maps are written without a lock, which requires that no two clusters
                    // share a pixel.
                    context.applyChroma(data.diffuse, context.pixels, *xy);
                    context.applyChroma(data.specular, context.pixels, *xy);
                }
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
#pragma omp critical
                {
                    // The counter, the listener and the statistics are shared by the team, hence
                    // the critical section.
                    ++finished;
                    if (listener != nullptr)
                        listener->setProgress(static_cast<double>(finished) / static_cast<double>(n));
                    statistics.addExecution(seconds, 0.0, 0.0, 0, 1);
                }
            }
        } catch (const std::exception& e) {
            context.errorText = e.what();
        }
    });

    // A worker that stopped on an error must not pass for a finished fit.
    std::vector<std::string> messages;
    for (const auto& context : threads)
        if (!context->errorText.empty()) messages.push_back(context->errorText);
    if (!messages.empty()) KORVELT::utils::throwWithItemList(messages, "Compute Chroma");
}

}  // namespace KORVELT::fitting::svbrdffitting
