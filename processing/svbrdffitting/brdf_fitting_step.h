// The SVBRDF step that fits one BRDF per work item (a pixel or a cluster) of its sample-index
// provider. Work items go to OpenMP threads one at a time; each thread fits into its own
// context's copy of the maps, and at the end the contexts are added together and their buffers
// exchanged into the fit's maps, so that everyone holding those maps sees the new values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/fitting_step.h"
#include "processing/svbrdffitting/sample_index_provider.h"

namespace KORVELT::fitting::brdffitting {
class BrdfFitter;
class BrdfInputSamples;
namespace metrics {
template <typename T>
class FitMetric;
}  // namespace metrics
}  // namespace KORVELT::fitting::brdffitting

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class BrdfFittingThread;
template <typename T>
class ColorConverter;

template <typename T>
class BrdfFittingStep : public FittingStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;
    using ThreadInitializer = std::function<void(
        boost::shared_ptr<brdffitting::BrdfFitter>&, boost::shared_ptr<brdffitting::BrdfInputSamples>&,
        boost::shared_ptr<brdffitting::metrics::FitMetric<T>>&, boost::shared_ptr<ColorConverter<T>>&)>;

    // One context per worker that the step may use.
    BrdfFittingStep(std::size_t numThreads, std::string debugPrefix, std::wstring name);
    // With contexts of the caller's own kind, one per worker.
    BrdfFittingStep(std::vector<boost::shared_ptr<BrdfFittingThread<T>>> contexts, std::string debugPrefix,
                    std::wstring name);
    ~BrdfFittingStep() override;

    // Calls `init` once per context, in context order, with the context's own fit objects;
    // std::bad_function_call for an empty callable.
    void initializeThreads(ThreadInitializer init);
    void setSampleIndexProvider(const boost::shared_ptr<SampleIndexProvider<T>>& provider,
                                const SamplingOptions& options);
    void setOutputMask(std::uint32_t mask);
    std::uint32_t getOutputMask() const { return outputMask; }
    const std::string& getDebugPrefix() const { return debugPrefix; }
    const std::wstring& getName() const { return name; }
    std::size_t getNumThreads() const { return threads.size(); }
    const boost::shared_ptr<BrdfFittingThread<T>>& getThread(std::size_t i) const { return threads.at(i); }
    const boost::shared_ptr<SampleIndexProvider<T>>& getSampleIndexProvider() const { return provider; }
    const SamplingOptions& getSamplingOptions() const { return samplingOptions; }

    StepStatistics& getStatistics() override { return statistics; }

    // Set by the creators: fit the selected maps as factors of the current ones, and build the
    // provider's work items from the input at the next execution.
    std::uint32_t relativeMask = 0;
    bool initializeProvider = false;

protected:
    // Fails with "BRDF Fitting: ..." when a worker failed outside its items' fits and with
    // "Exceptions occurred during parallel execution: ..." when a worker stopped on an error of
    // its provider; the maps stay unchanged in the first case.
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;

    boost::shared_ptr<SampleIndexProvider<T>> provider;
    SamplingOptions samplingOptions;
    std::vector<boost::shared_ptr<BrdfFittingThread<T>>> threads;
    std::uint32_t outputMask = 0xC7FF;
    std::string debugPrefix;  // empty: no debug output
    std::wstring name;
    StepStatistics statistics;
};

// The debug picture of one work item's samples: 8-bit RGB of the input's size, each of the
// item's pixels (255 w, 128 w, 0), every pixel with a selected sample (0, 128, 255). `path` is
// UTF-8; its extension selects the format. False when it cannot be written.
bool writeSampleDistributionImage(const std::string& path, std::uint64_t width, std::uint64_t height,
                                  const std::vector<SpatialIndex>& pixels, const std::vector<SampleIndex>& indices);

extern template class BrdfFittingStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
