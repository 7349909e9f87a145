// The simulated measurement of one channel configuration: it builds the engine its settings
// ask for, turns the regions of a data set into model values, and renders images of the
// scene's camera row by row on worker threads with progress, cancellation and the failures of
// every thread collected.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "processing/translucency/engine_settings.h"
#include "processing/translucency/region_values.h"
#include "processing/translucency/spectral_config.h"

namespace KORVELT::utils {
class Progress;
template <class T>
class Texture;
}  // namespace KORVELT::utils

namespace KORVELT::translucency {

class Engine;
class PathTracingEngine;
class SampleGenerator;
struct SimulatorScene;
struct SimulatorStats;

class TranslucencySimulator {
public:
    explicit TranslucencySimulator(const SpectralConfig& spectralConfig);
    ~TranslucencySimulator();

    TranslucencySimulator(const TranslucencySimulator&) = delete;
    TranslucencySimulator& operator=(const TranslucencySimulator&) = delete;

    // Each setter stores its value and builds the engine when it can. The scene and the
    // generator are not owned and must outlive the simulator.
    void setScene(const SimulatorScene* scene);
    void setSampleGenerator(SampleGenerator* sampleGenerator);
    void setEngineSettings(const EngineSettings& settings);

    // Runs that repeat: the path tracers built from now on seed their generators with `seed`
    // instead of the calendar time and, for `threads` > 0, trace on that many threads (an
    // image's too, whatever its progress allows), so that their values are the same on every
    // run and machine. Regions' sums depend on the thread count, an image's pixels do not.
    void setRepeatable(std::uint32_t seed, int threads);

    // Nothing without a scene; a path tracer (types 0 and 2) only with a sample generator, else
    // the current engine stays; std::runtime_error "Unsupported engine type" for other types.
    void createEngine();

    // One model curve per region list, each region simulated by the engine; std::runtime_error
    // "Simulator not fully initialized" without one.
    //
    // Where more than kCutShareWarning of a simulation's paths reached the depth bound (the
    // stats' cutShare), the library logger gets a warning (and an image's progress its text),
    // once per engine built.
    std::vector<RegionValues>& simulateRegions(std::vector<RegionValues>& out,
                                               const std::vector<std::vector<DataSetRegion>>& regionLists,
                                               SimulatorStats* stats = nullptr) const;

    // The camera's image through a path tracer of its own, whatever the engine type. A
    // cancelled rendering is no error: the image comes back without a pixel buffer.
    // std::runtime_error "Simulator not fully initialized" without scene or sample generator.
    //
    // The image's tracer prepares the shared generator for its own thread count, so a path
    // tracer of the simulator is built again afterwards for all of its threads.
    void renderImage(utils::Texture<float>& image, const utils::Progress& progress,
                     SimulatorStats* stats = nullptr);

    const Engine* getEngine() const { return engine.get(); }
    const EngineSettings& getEngineSettings() const { return settings; }

    static constexpr double kCutShareWarning = 1e-4;

private:
    // The warning above, when it is due and not yet given.
    void warnOfCutPaths(const SimulatorStats& stats, const utils::Progress* progress) const;
    // A path tracer of the settings on `threads` threads, seeded as set.
    std::unique_ptr<PathTracingEngine> createPathTracer(int threads) const;

    const SimulatorScene* scene = nullptr;
    EngineSettings settings;
    SampleGenerator* sampleGenerator = nullptr;
    SpectralConfig spectralConfig;
    std::unique_ptr<Engine> engine;
    mutable std::atomic<bool> cutPathsWarned{false};
    // Unset: the calendar time, and the threads OpenMP and the progress allow.
    std::optional<std::uint32_t> seed;
    std::optional<int> threadCount;
};

}  // namespace KORVELT::translucency
