/*
 * Drives the engines that turn a scene into model values. Each setter stores its value and calls
 * createEngine, which builds once the scene and, for a path tracer, the sample generator are
 * there; the setters may therefore come in any order. Region simulation uses that stored engine,
 * while an image gets a path tracer of its own and has the stored one rebuilt afterwards. Both end
 * by condensing their records into statistics and passing them to the warning about cut paths,
 * which is given once until the next createEngine.
 */
#include "processing/translucency/translucency_simulator.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>

#include "processing/translucency/discretized_flux_engine.h"
#include "processing/translucency/path_tracing_engine.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/simulator_stats.h"
#include "processing/utils/guarded_parallel_for.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"
#include "processing/utils/texture.h"

namespace KORVELT::translucency {

TranslucencySimulator::TranslucencySimulator(const SpectralConfig& spectralConfig_)
    : spectralConfig(spectralConfig_) {}

// Defined here because the header only declares Engine, and the unique_ptr needs the complete type
// to delete it.
TranslucencySimulator::~TranslucencySimulator() = default;

void TranslucencySimulator::setScene(const SimulatorScene* scene_) {
    scene = scene_;
    createEngine();
}

void TranslucencySimulator::setSampleGenerator(SampleGenerator* sampleGenerator_) {
    sampleGenerator = sampleGenerator_;
    createEngine();
}

void TranslucencySimulator::setEngineSettings(const EngineSettings& settings_) {
    settings = settings_;
    createEngine();
}

void TranslucencySimulator::setRepeatable(std::uint32_t seed_, int threads) {
    seed = seed_;
    // Zero or a negative number means no fixed count, so the OpenMP maximum applies again.
    threadCount = threads > 0 ? std::optional<int>(threads) : std::nullopt;
    createEngine();
}

// Dereferences the scene unchecked: both callers test it for null first.
std::unique_ptr<PathTracingEngine> TranslucencySimulator::createPathTracer(int threads) const {
    // Tests whether a seed was set, not its value, so 0 is a valid seed.
    if (seed) return std::make_unique<PathTracingEngine>(spectralConfig, settings, threads, *scene, sampleGenerator, *seed);
    return std::make_unique<PathTracingEngine>(spectralConfig, settings, threads, *scene, sampleGenerator);
}

void TranslucencySimulator::createEngine() {
    if (scene == nullptr) return;
    // Cleared so that the next engine can give its own warning.
    cutPathsWarned.store(false);
    switch (settings.engineType) {
        case 0:
        case 2:
            if (sampleGenerator == nullptr) return;
            engine = createPathTracer(threadCount.value_or(omp_get_max_threads()));
            return;
        case 1:
            engine = std::make_unique<DiscretizedFluxEngine>(spectralConfig, settings, *scene);
            return;
        default:
            throw std::runtime_error("Unsupported engine type");
    }
}

// Fills one entry per region list, in the order of the lists, and returns the same vector it was
// given. Lists of 2 and 3 regions give two entries in the output but five records for the
// statistics.
std::vector<RegionValues>& TranslucencySimulator::simulateRegions(
    std::vector<RegionValues>& out, const std::vector<std::vector<DataSetRegion>>& regionLists,
    SimulatorStats* stats) const {
    if (!engine) throw std::runtime_error("Simulator not fully initialized");
    out.clear();
    // Kept whether asked for or not: the cut paths are looked at every time.
    std::vector<RegionStats> records;
    for (const std::vector<DataSetRegion>& regions : regionLists) {
        RegionValues values;
        // Must come before valuesOf(j) is handed to the engine, which writes region j's curve
        // there.
        values.assignRegions(regions, static_cast<std::uint64_t>(spectralConfig.channelCount));
        for (std::size_t j = 0; j < regions.size(); ++j) {
            const DataSetRegion& region = regions[j];
            std::array<Vector3d, 4> corners;
            // The four corners share the region's z, so they lie in one horizontal plane.
            for (int k = 0; k < 4; ++k) corners[k] = {region.x(k), region.y(k), region.z};
            // The record's address is taken anew for each region because a later emplace_back may
            // move the whole vector.
            engine->render(corners, values.valuesOf(j), &records.emplace_back());
        }
        out.push_back(std::move(values));
    }
    const SimulatorStats figures = SimulatorStats::fromRecords(records);
    warnOfCutPaths(figures, nullptr);
    if (stats != nullptr) *stats = figures;
    return out;
}

void TranslucencySimulator::warnOfCutPaths(const SimulatorStats& stats, const utils::Progress* progress) const {
    // Written as a negated comparison so that a NaN share is quiet too. The flag is exchanged only
    // once the share is above the bound: 5e-5 leaves the warning unused, 2e-4 gives it, and a
    // second 2e-4 stays silent. The exchange lets just one of several concurrent callers through.
    if (!(stats.cutShare > kCutShareWarning) || cutPathsWarned.exchange(true)) return;
    std::wostringstream text;
    text << L"Path tracer: " << stats.cutShare << L" of the paths reached the maximum ray depth of "
         << settings.maxRayDepth << L" and were cut there, their light beyond it missing from the result";
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3)) << text.str();
    if (progress != nullptr) progress->log(text.str() + L"\n");
}

void TranslucencySimulator::renderImage(utils::Texture<float>& image, const utils::Progress& progress,
                                        SimulatorStats* stats) {
    // Without them the image's own engine would have nothing to trace.
    if (scene == nullptr || sampleGenerator == nullptr) throw std::runtime_error("Simulator not fully initialized");

    // The generator keeps path generators for the last tracer built only: ours needs them for
    // every OpenMP thread again, however the rendering ends.
    struct RestoreEngine {
        // The guard is declared before the image's tracer, so it is destroyed after it, on a
        // normal return and on an exception alike.
        ~RestoreEngine() {
            // The cast also gives null for a missing engine; that and a flux engine need no
            // rebuilding.
            if (dynamic_cast<const PathTracingEngine*>(simulator.engine.get()) == nullptr) return;
            try {
                simulator.createEngine();
            } catch (...) {
                // The same settings built it before; nothing may leave a destructor.
            }
        }
        TranslucencySimulator& simulator;
    } restore{*this};

    // A fixed count wins; otherwise the smaller limit counts, so 4 allowed by the progress and 16
    // by OpenMP give 4.
    const int threads = threadCount.value_or(static_cast<int>(
        std::min<unsigned>(progress.getThreadCount().getCount(), static_cast<unsigned>(omp_get_max_threads()))));
    const std::unique_ptr<PathTracingEngine> tracer = createPathTracer(threads);
    const PathTracingEngine& imageEngine = *tracer;

    const std::uint64_t width = scene->camera.imageWidth;
    const std::uint64_t height = scene->camera.imageHeight;
    const std::uint64_t channels = static_cast<std::uint64_t>(spectralConfig.channelCount);
    image.resize(ov::ImageDimensions(width, height, 1, channels));
    // Pixels not reached when an error stops the loop then read as 0.
    if (image.data() != nullptr) std::fill(image.data(), image.data() + image.getValueCount(), 0.0f);

    std::vector<PixelWorkspace> workspaces = imageEngine.createPixelWorkspaces();
    const std::array<double, 2> scale{1.0 / static_cast<double>(width), 1.0 / static_cast<double>(height)};

    // One slot per thread, so messages are stored without a lock.
    std::vector<std::string> renderErrors(static_cast<std::size_t>(threads));
    std::atomic<bool> renderError{false};
    std::atomic<bool> cancelled{false};
    std::uint64_t rowsDone = 0;

    // The thread count goes to this loop alone (num_threads): setting it for the process would
    // stay in force for every later parallel region of the node.
    utils::guardedParallelFor(
        static_cast<std::int64_t>(height), threads, "Render Image",
        [&](std::int64_t row) {
            // The loop cannot be left early, so the remaining rows become empty calls.
            if (renderError.load() || cancelled.load()) return;
            const int thread = omp_get_thread_num();
            try {
                PixelWorkspace& workspace = workspaces[static_cast<std::size_t>(thread)];
                // Channels are interleaved: with width 100 and 3 channels, row 2 starts at value
                // 600 and its pixel 5 at 615.
                float* rowValues = image.data() + static_cast<std::uint64_t>(row) * width * channels;
                for (std::uint64_t x = 0; x < width && !renderError.load() && !cancelled.load(); ++x)
                    imageEngine.renderPixel(static_cast<int>(x), static_cast<int>(row), scale,
                                            rowValues + x * channels, workspace);
                // An abandoned row must not count as done.
                if (renderError.load() || cancelled.load()) return;
                // The cancel request is asked once per row, with the progress, in one place.
#pragma omp critical(translucency_render_image_progress)
                {
                    // The plain counter is touched only inside this critical section. With 50 of
                    // 200 rows done the progress is 0.25.
                    ++rowsDone;
                    progress.setProgress(static_cast<float>(rowsDone) / static_cast<float>(height));
                    if (progress.wasCanceled()) cancelled.store(true);
                }
            } catch (const std::exception& e) {
                // Kept for after the loop, as an exception must not leave an OpenMP region on a
                // worker thread.
                renderErrors[static_cast<std::size_t>(thread)] = e.what();
                renderError.store(true);
            }
        },
        1);

    // Cancelling only drops the pixels, and the statistics are still formed; an error throws even
    // if the rendering was cancelled as well.
    if (cancelled.load()) image.clear();
    if (renderError.load()) utils::throwWithItemList(renderErrors, "Render error");

    std::vector<RegionStats> records;
    for (const PixelWorkspace& workspace : workspaces) {
        // A thread that got no row has no mean to give (0 / 0).
        if (workspace.pixelCount == 0) continue;
        // Works on a copy, since averaging over this thread's pixels changes the record.
        RegionStats record = workspace.total;
        record.averageError(static_cast<double>(workspace.pixelCount));
        records.push_back(record);
    }
    // There is one record per thread that rendered, not per pixel, so the pixel count is passed
    // separately.
    const SimulatorStats figures = SimulatorStats::fromRecords(records, width * height);
    warnOfCutPaths(figures, &progress);
    if (stats != nullptr) *stats = figures;
}

}  // namespace KORVELT::translucency
