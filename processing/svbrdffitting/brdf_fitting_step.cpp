/*
 * Runs one fitting pass over the provider's work items and brings the results into the fit's maps.
 * Inside a parallel region each thread pulls items, collects their samples and pixels and has its
 * own context fit them, while failed pixels go to a list per thread. Afterwards the contexts are
 * summed into the first one, uncovered pixels get their present values back, relative factors are
 * multiplied out, and only then are buffers exchanged and failures recorded. The contexts write
 * nothing to the fit's maps before that exchange. A provider and bound fit objects are needed
 * before the first execution.
 */
#include "processing/svbrdffitting/brdf_fitting_step.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/svbrdffitting/brdf_fitting_thread.h"
#include "processing/svbrdffitting/pixel_order.h"
#include "processing/utils/console_output.h"
#include "processing/utils/freeimage_texture.h"
#include "processing/utils/guarded_parallel_for.h"
#include "processing/utils/progress.h"
#include "processing/utils/text_conversion.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

using Clock = std::chrono::steady_clock;
using KORVELT::utils::ClassicFormat;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Decides who reports progress: for these strategies the provider gets the item's progress
// listener, for the others the work loop in execInternal counts finished items itself.
bool usesHighlightStrategy(const SamplingOptions& options) {
    return options.strategy == SAMPLES_HIGHLIGHT || options.strategy == SAMPLES_NOHIGHLIGHT ||
           options.strategy == SAMPLES_MIXED;
}

// The maps that a step hands back into the fit's maps, in the order of the exchange.
struct ExchangedMap {
    std::uint32_t bit;
    // A pointer to member, so that one table entry picks the matching map both in the fit's data
    // and in the context's result.
    TexturePtr FittingData::*map;
};
// Each bit has to stand beside its own map, because the exchange tests the bit and then swaps
// whatever the pointer names. The clear-coat maps ccNormal and ccIor have no entry, so the
// exchange leaves them alone.
constexpr ExchangedMap exchangeOrder[] = {
    {FittingData::Error, &FittingData::error},         {FittingData::Normal, &FittingData::normal},
    {FittingData::Diffuse, &FittingData::diffuse},     {FittingData::Specular, &FittingData::specular},
    {FittingData::Lobe, &FittingData::lobe},           {FittingData::Sheen, &FittingData::sheen},
    {FittingData::SheenLobe, &FittingData::sheenLobe}, {FittingData::Anisorot, &FittingData::anisorot},
    {FittingData::Alpha, &FittingData::alpha},         {FittingData::Fresnel, &FittingData::fresnel},
    {FittingData::Bounds, &FittingData::bounds},       {FittingData::Stats, &FittingData::stats},
};

// The maps fitted as factors of the current values.
constexpr ExchangedMap relativeMaps[] = {
    {FittingData::Diffuse, &FittingData::diffuse},
    {FittingData::Specular, &FittingData::specular},
    {FittingData::Lobe, &FittingData::lobe},
    {FittingData::Fresnel, &FittingData::fresnel},
};

// Needs at least one value: for an empty image min_element returns the end pointer, which must not
// be read. The caller tests the value count first.
float smallestValue(const KORVELT::utils::Texture<float>& image) {
    const float* values = image.data();
    return *std::min_element(values, values + image.getValueCount());
}

// The contexts hold their maps for one execution, however it ends.
template <typename T>
class ReleaseMapsAtExit {
public:
    // Keeps a reference, not a copy, so the vector has to outlive this object; here it is a member
    // of the step.
    explicit ReleaseMapsAtExit(const std::vector<boost::shared_ptr<BrdfFittingThread<T>>>& threads)
        : threads(threads) {}
    ~ReleaseMapsAtExit() {
        for (const auto& thread : threads) thread->releaseMaps();
    }
    // A copy would release the same contexts a second time, and possibly too early.
    ReleaseMapsAtExit(const ReleaseMapsAtExit&) = delete;
    ReleaseMapsAtExit& operator=(const ReleaseMapsAtExit&) = delete;

private:
    const std::vector<boost::shared_ptr<BrdfFittingThread<T>>>& threads;
};

// A pixel whose fit failed in an earlier step keeps what the failure left: it leaves the work
// item, its samples with it.
void leaveOutFailedPixels(const FailedPixels& failed, std::vector<SpatialIndex>& pixels,
                          std::vector<SampleIndex>& indices) {
    if (failed.empty()) return;
    // Both lists are filtered by the same record, so no sample stays behind without its pixel. If
    // all pixels of an item have failed before, the list ends up empty and the work loop skips the
    // item.
    std::erase_if(pixels, [&](const SpatialIndex& p) { return failed.contains(p.x, p.y); });
    std::erase_if(indices, [&](const SampleIndex& i) { return failed.contains(i.x, i.y); });
}

}  // namespace

bool writeSampleDistributionImage(const std::string& path, std::uint64_t width, std::uint64_t height,
                                  const std::vector<SpatialIndex>& pixels, const std::vector<SampleIndex>& indices) {
    KORVELT::utils::Texture<unsigned char> image(width, height, 1, 3);
    std::fill(image.data(), image.data() + image.getValueCount(), static_cast<unsigned char>(0));
    // Limits the value to 0..255 before the cast cuts off the fraction: a weight of 0.5 gives 127
    // for red and 64 for green, a weight of 2 gives 255 for both.
    const auto byte = [](float value) {
        return static_cast<unsigned char>(static_cast<int>(std::min(std::max(value, 0.0f), 255.0f)));
    };
    for (const SpatialIndex& p : pixels) {
        if (p.x >= width || p.y >= height) continue;
        image.at(p.x, p.y, 0, 0) = byte(255.0f * p.weight);
        image.at(p.x, p.y, 0, 1) = byte(128.0f * p.weight);
        image.at(p.x, p.y, 0, 2) = 0;
    }
    // Drawn after the pixels, so that a pixel which also has a selected sample shows the sample
    // colour.
    for (const SampleIndex& index : indices) {
        if (index.x >= width || index.y >= height) continue;
        image.at(index.x, index.y, 0, 0) = 0;
        image.at(index.x, index.y, 0, 1) = 128;
        image.at(index.x, index.y, 0, 2) = 255;
    }
    return KORVELT::utils::saveTextureFreeImage(
        KORVELT::utils::decodeString(path, KORVELT::utils::TextEncoding::Utf8), image);
}

template <typename T>
BrdfFittingStep<T>::BrdfFittingStep(std::size_t numThreads, std::string debugPrefix, std::wstring name)
    : debugPrefix(std::move(debugPrefix)), name(std::move(name)) {
    threads.reserve(numThreads);
    for (std::size_t k = 0; k < numThreads; ++k) threads.push_back(boost::make_shared<BrdfFittingThread<T>>());
}

// The contexts are taken as they come: neither fit objects nor an output mask are set here, so
// initializeThreads and setOutputMask still have to do that where the contexts need it.
template <typename T>
BrdfFittingStep<T>::BrdfFittingStep(std::vector<boost::shared_ptr<BrdfFittingThread<T>>> contexts,
                                    std::string debugPrefix, std::wstring name)
    : threads(std::move(contexts)), debugPrefix(std::move(debugPrefix)), name(std::move(name)) {}

template <typename T>
BrdfFittingStep<T>::~BrdfFittingStep() = default;

template <typename T>
void BrdfFittingStep<T>::initializeThreads(ThreadInitializer init) {
    // Tested before the loop, so an empty callable leaves every context untouched.
    if (!init) throw std::bad_function_call();
    for (const auto& thread : threads) thread->bindFitObjects(init);
    init = nullptr;
}

template <typename T>
void BrdfFittingStep<T>::setSampleIndexProvider(const boost::shared_ptr<SampleIndexProvider<T>>& provider_,
                                                const SamplingOptions& options) {
    provider = provider_;
    samplingOptions = options;
}

// The mask is held twice: the contexts use it to decide which results they write, the step to
// decide which maps it exchanges. Both must agree, since a map that is exchanged but not written
// would replace the fit's values with zeros.
template <typename T>
void BrdfFittingStep<T>::setOutputMask(std::uint32_t mask) {
    outputMask = mask;
    for (const auto& thread : threads) thread->setOutputMask(mask);
}

template <typename T>
void BrdfFittingStep<T>::execInternal(InputData& input, FittingData& fd, KORVELT::utils::ProgressListener* listener) {
    assert(provider && "BrdfFittingStep without a sample-index provider");
    assert(!threads.empty() && "BrdfFittingStep without fitting contexts");
    // Created ahead of everything that can throw, so the contexts let go of their maps on an
    // exception as well as on a normal return.
    const ReleaseMapsAtExit<T> releaseMaps(threads);

    if (!name.empty() && listener != nullptr)
        listener->setActionText(name + L" -- iteration " + std::to_wstring(fd.iteration));

    std::string iterationPrefix;
    // With the prefix "dbg_" and iteration 3 this gives "dbg_iter03_". An empty result turns off
    // the debug images, the debug names and the statistics per item.
    if (!debugPrefix.empty())
        iterationPrefix = (ClassicFormat("%siter%02d_") % debugPrefix % static_cast<long long>(fd.iteration)).str();
    const bool debug = !iterationPrefix.empty();

    // Has to come before the number of work items is asked for. The flag is cleared only after
    // success, so if initialize throws, the next execution tries again.
    if (initializeProvider) {
        KORVELT::utils::printConsoleLine("  Initializing sample provider from within BrdfFittingStep " +
                                         KORVELT::utils::encodeString(name, KORVELT::utils::TextEncoding::Utf8));
        provider->initialize(input);
        initializeProvider = false;
    }

    const std::uint64_t n = provider->getNumWorkItems();
    // Limits the loop's own reports to about a thousand: 2500 items give a step of 2, and fewer
    // than 1000 items give 0, which is raised to 1.
    const auto progressStep = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(n / 1000.0)));
    // Thread k uses context k; without work items one thread still binds its context.
    const int numParallel = static_cast<int>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads.size(), n)));

    // Collects per pixel the weight of the items that cover it. Zero after the region means that
    // no fitted item had the pixel, which is what the later copy back relies on.
    KORVELT::utils::Texture<float> weights =
        fd.normal ? KORVELT::utils::Texture<float>(fd.normal->getWidth(), fd.normal->getHeight(), 1, 1)
                  : KORVELT::utils::Texture<float>(input.getWidth(), input.getHeight(), 1, 1);
    weights.fill(0.0f);

    std::atomic<std::uint64_t> itemsWithSamples{0};
    provider->reset();
    statistics.reset();

    const bool providerReports = usesHighlightStrategy(samplingOptions);
    const KORVELT::utils::IncrementableProgress progress(listener);
    KORVELT::utils::IncrementableProgressListener* progressTarget = progress.getIncrementableListener();
    std::uint64_t processed = 0;
    std::uint64_t lastReported = 0;

    // A single thread lets the provider and the fitter run parallel loops of their own.
    const int innerThreads = numParallel == 1 ? static_cast<int>(threads.size()) : 1;
    // Shifts only the coordinates in debug names and in the lookup of wanted pixels; the maps are
    // indexed without it.
    const std::optional<SvbrdfInputData<float>::Pixel> offset = input.getPixelOffset();
    const std::uint64_t offsetX = offset ? offset->first : 0;
    const std::uint64_t offsetY = offset ? offset->second : 0;
    // OpenMP may start fewer threads than requested. The real team size is known only inside the
    // region and decides later which contexts are combined.
    std::atomic<int> teamSize{1};
    // Pixels whose fit fails here, per thread: the fit's record of failures stays as it was
    // while the threads read it.
    std::vector<std::vector<SpatialIndex>> failedHere(static_cast<std::size_t>(numParallel));

    KORVELT::utils::guardedParallelRegion(numParallel, "BRDF Fitting", [&] {
        teamSize.store(omp_get_num_threads());
        BrdfFittingThread<T>& context = *threads[static_cast<std::size_t>(omp_get_thread_num())];
        // Stands outside the try block below, so a failure here ends the whole region and reaches
        // the caller before any map is exchanged.
        context.initialize(&input, &fd);
        std::vector<SampleIndex> indices;
        try {
            for (;;) {
                const Clock::time_point start = Clock::now();
                std::uint64_t item = 0;
                // All threads call this without a lock, so the provider itself must cope with
                // concurrent calls and hand out each item once.
                if (!provider->nextWorkItem(item)) break;

                const KORVELT::utils::IncrementingSubProgress itemProgress(progressTarget, 1.0 / static_cast<double>(n),
                                                                            std::wstring(), std::wstring());
                SampleSetInfo info;
                provider->getSampleIndices(item, input, fd, indices, samplingOptions, innerThreads, &info,
                                           providerReports ? itemProgress.getListener() : nullptr);
                // This is the context's own list. fit() receives only the sample indices and reads
                // the pixels from the context, so filtering and sorting here directly change what
                // is fitted.
                std::vector<SpatialIndex>& pixels = context.getPixels();
                provider->getSpatialIndices(item, pixels);
                leaveOutFailedPixels(fd.failed, pixels, indices);
                // Leaves the weights of the item's pixels untouched. Unless another item covers
                // them they stay at zero, and the pixels get their present values back after the
                // region.
                if (indices.empty() || pixels.empty()) continue;

                ++itemsWithSamples;
#pragma omp critical
                // Items of different threads may share a pixel, so the additions need the lock.
                // The weight is added before the fit, hence a pixel whose fit fails below still
                // counts as covered.
                for (const SpatialIndex& p : pixels) weights.at(p.x, p.y, 0, 0) += p.weight;

                if (pixels.size() > 1) {
                    if (debug)
                        writeSampleDistributionImage(
                            (ClassicFormat("%scluster%06d_sampledistribution.png") % iterationPrefix % item).str(),
                            input.getWidth(), input.getHeight(), pixels, indices);
                    sortByPixel(indices);
                    sortByPixel(pixels);
                }

                std::string debugName;
                if (debug) {
                    if (pixels.size() == 1) {
                        // The list is known to be non-empty here. With an offset of (100, 20) the
                        // pixel (5, 7) is named "105_027" behind the iteration prefix.
                        const std::uint64_t x = indices.front().x + offsetX;
                        const std::uint64_t y = indices.front().y + offsetY;
                        debugName = iterationPrefix + (ClassicFormat("%03d_%03d") % x % y).str();
                        // A non-empty extraData list restricts debug names to the pixels it holds,
                        // in shifted coordinates; an empty list lets every single-pixel item have
                        // a name.
                        const auto& wanted = fd.extraData;
                        const bool listed =
                            std::find(wanted.begin(), wanted.end(),
                                      std::pair<std::int32_t, std::int32_t>(static_cast<std::int32_t>(x),
                                                                            static_cast<std::int32_t>(y))) !=
                            wanted.end();
                        if (!wanted.empty() && !listed) debugName.clear();
                    } else {
                        debugName = iterationPrefix + (ClassicFormat("cluster%06d") % item).str();
                    }
                }
                // Set for each item, even when empty, as the context would otherwise keep the name
                // of the item before.
                context.setDebugName(debugName);

                context.addPreparationTime(secondsSince(start));
                // A failed fit costs only its own item: the message is printed, the pixels are
                // noted and the thread goes on with the next item.
                try {
                    context.fit(indices, &info, innerThreads);
                } catch (const std::exception& e) {
                    KORVELT::utils::printConsoleLine("failed to fit BRDF to sample " + std::to_string(item) + ": " +
                                                     e.what());
                    std::vector<SpatialIndex>& failed = failedHere[static_cast<std::size_t>(omp_get_thread_num())];
                    failed.insert(failed.end(), pixels.begin(), pixels.end());
                }

#pragma omp critical
                {
                    // Statistics and progress counters are shared by the team. This critical
                    // section has no name, like the one around the weights, so OpenMP uses one
                    // lock for both.
                    if (debug) {
                        statistics.merge(context.getFitter()->getStatistics());
                        statistics.addValue("integral sample utilization (%)", context.getIntegralUtilization());
                        statistics.addValue("color sample utilization (%)", context.getColorUtilization());
                    }
                    if (!providerReports) {
                        ++processed;
                        if (processed >= lastReported + progressStep) {
                            progress.setProgress(static_cast<double>(processed) / static_cast<double>(n));
                            lastReported = processed;
                        }
                    }
                }
            }
        } catch (const std::exception& e) {
            // An error of the provider ends only this thread's loop; the others go on taking
            // items. The text is kept in the context and thrown at the very end.
            context.setErrorText(e.what());
        }
    });

    // Only the contexts of the team that ran hold maps of this execution.
    BrdfFittingThread<T>& first = *threads[0];
    const int used = std::min(teamSize.load(), numParallel);
    for (int j = 1; j < used; ++j) first.combine(*threads[static_cast<std::size_t>(j)]);

    // Read after combining, so the times are sums over all threads of the team and can exceed the
    // elapsed time.
    statistics.addExecution(first.getTotalTime(), first.getPreparationTime(), 0.0, 0, 1);

    FittingData& result = first.getMaps();
    // Pixels of no fitted work item keep what they had, in every map.
    if (weights.getValueCount() > 0 && smallestValue(weights) <= 0.0f)
        fd.copyMasked(result, FittingData::allFields, &weights, 0.0f);

    if (relativeMask != 0) {
        // A relative fit has one set of factors for the whole image, so it accepts a single work
        // item at most.
        if (n > 1) throw std::runtime_error("Mismatching index provider for relative fitting!");
        const KORVELT::utils::Texture<float>* mask = input.getMask();
        // A valid pixel that no item covered has no fitted factor. The step stops here, while the
        // fit's maps are still unchanged.
        for (std::uint64_t y = 0; y < weights.getHeight(); ++y)
            for (std::uint64_t x = 0; x < weights.getWidth(); ++x)
                if (weights.at(x, y, 0, 0) <= 0.0f && isValidPixel(mask, x, y) && !fd.failed.contains(x, y))
                    throw std::runtime_error("Subsampling not supported for relative fitting!");
        for (const ExchangedMap& m : relativeMaps) {
            if ((relativeMask & m.bit) == 0) continue;
            const TexturePtr& current = fd.*m.map;
            const TexturePtr& factor = result.*m.map;
            if (!current && !factor) continue;
            if (!current || !factor) throw std::runtime_error("Texture sizes do not match!");
            // The product goes into the context's map, because that is the buffer exchanged below:
            // a factor of 1.5 on a current value of 0.4 leaves 0.6.
            KORVELT::utils::multiplyInPlace(*factor, *current);
        }
        // Invalid pixels keep their values; without a mask every pixel is valid and fitted, and
        // an unmasked copy would undo the whole fit.
        if (mask != nullptr && mask->data() != nullptr) fd.copyMasked(result, FittingData::allFields, mask, 0.0f);
    }

    // The fit's map objects stay; only their buffers change hands.
    for (const ExchangedMap& m : exchangeOrder) {
        if ((outputMask & m.bit) == 0) continue;
        const TexturePtr& mine = fd.*m.map;
        const TexturePtr& fitted = result.*m.map;
        if (!mine || !fitted) continue;
        // From here on the context's map holds the fit's former values, so nothing further down
        // may read it as the result.
        static_cast<ov::Image<float>&>(*mine).swap(*fitted);
    }

    // A failed pixel's error is +infinity whatever maps the step writes: that is what the RMSE and
    // the far-fit count read as not fitted.
    const TexturePtr& error = fd.error;
    // Has to follow the exchange, which would otherwise replace the infinity written here. Writing
    // straight to the fit's map also marks the pixel when the output mask leaves the error map
    // out.
    for (const std::vector<SpatialIndex>& failed : failedHere)
        for (const SpatialIndex& p : failed) {
            fd.failed.add(p.x, p.y, weights.getWidth(), weights.getHeight());
            if (error && p.x < error->getWidth() && p.y < error->getHeight())
                error->at(p.x, p.y, 0, 0) = std::numeric_limits<float>::infinity();
        }

    // Thrown last on purpose of order: the items that were fitted are already in the fit's maps
    // and the failed pixels are recorded.
    if (!first.getErrorText().empty())
        throw std::runtime_error("Exceptions occurred during parallel execution: \n" + first.getErrorText());
}

template class BrdfFittingStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
