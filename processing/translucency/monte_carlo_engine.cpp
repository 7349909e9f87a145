/*
 * Estimates mean spectra of traced paths, either over a quadrilateral region shared by all render
 * threads or for one pixel on the calling thread. Both take a fixed number of samples, or add
 * equal chunks until the spread of the chunk sums meets the accuracy or the budget is spent.
 * Sample indices are reserved up front and derived from positions, so they do not depend on which
 * thread comes first. The remaining code finds nearest hits and connects a point to a light
 * through refracting objects: it collects the intervals inside objects, sorts them by entry and
 * crosses them in order, in scratch storage kept per thread.
 */
#include "processing/translucency/monte_carlo_engine.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "processing/translucency/detail/channel_lanes.h"
#include "processing/translucency/detail/vector3.h"
#include "processing/translucency/geometry.h"
#include "processing/translucency/material.h"
#include "processing/translucency/sample_generator.h"
#include "processing/translucency/scene_object.h"
#include "processing/utils/guarded_parallel_for.h"
#include "processing/utils/numeric_routines.h"

namespace KORVELT::translucency {

namespace {

// Twice the 99.5 % quantile of the standard normal distribution: the relative error is the
// relative width of a two-sided 99 % confidence interval of the mean.
constexpr double confidenceFactor = 5.1516586070978;
// Keeps the relative error of a channel with mean 0 finite.
constexpr double errorFloor = 1e-4;
// Hits closer than this to a ray's origin on the surface it starts from are that surface.
constexpr double selfHitDistance = 1e-5;

// Relative errors of the mean of n chunk sums (chunk(i), i < n), whose total is `sum`:
// largest and channel mean to the outputs; true when every channel reaches the accuracy.
template <class Chunk>
bool accuracyReached(Chunk chunk, std::uint64_t n, const RenderSpectrumT<double>& sum, int channelCount,
                     double accuracy, double& maxError, double& meanError) {
    // The chunks must hold equally many samples, since their plain sums are compared. Two chunk
    // sums of 90 and 110 give mean 100, squares 200 and sigma 14.14; w is 5.1517 / sqrt(2) =
    // 3.643, so the error is about 0.515.
    const double count = static_cast<double>(n);
    const RenderSpectrumT<double> mean = quotient(sum, count);
    RenderSpectrumT<double> squares;
    squares.fill(0.0, channelCount);
    for (std::uint64_t i = 0; i < n; ++i) {
        const RenderSpectrumT<double>& c = chunk(i);
        for (int ch = 0; ch < channelCount; ++ch) {
            const double d = c.values[ch] - mean.values[ch];
            squares.values[ch] += d * d;
        }
    }
    const double w = confidenceFactor / std::sqrt(count);
    bool reached = true;
    maxError = 0.0;
    double errorSum = 0.0;
    for (int ch = 0; ch < channelCount; ++ch) {
        // Sample variance with n - 1 in the divisor, so n must be at least 2. Both adaptive
        // callers render two batches or chunks before their first test.
        const double sigma = std::sqrt(squares.values[ch] / (count - 1.0));
        const double e = w * sigma / (std::fabs(mean.values[ch]) + errorFloor);
        maxError = std::max(maxError, e);
        errorSum += e;
        // Written as a negated comparison so that a NaN error counts as not reached; `e >
        // accuracy` would let it pass.
        if (!(e <= accuracy)) reached = false;
    }
    // Without channels the accuracy counts as reached, with both errors 0.
    meanError = channelCount > 0 ? errorSum / channelCount : 0.0;
    return reached;
}

// The channel count comes from the left operand, so a running sum has to start from zeroSpectrum()
// and not from a default-constructed spectrum.
void addInPlace(RenderSpectrumT<double>& a, const RenderSpectrumT<double>& b) {
    for (int ch = 0; ch < a.checkedCount(); ++ch) a.values[ch] += b.values[ch];
}

// `sum` is a total over all samples and is divided only here, in double, before narrowing to
// float. Zero samples write zeros instead of dividing by zero.
void writeMean(const RenderSpectrumT<double>& sum, std::uint64_t samples, int channelCount, float* out) {
    for (int ch = 0; ch < channelCount; ++ch)
        out[ch] = samples == 0 ? 0.0f : static_cast<float>(sum.values[ch] / static_cast<double>(samples));
}

// Threads without an error leave no gap in the text: "", "A", "B" becomes "A, B".
std::string joinNonEmpty(const std::vector<MonteCarloEngine::OneWorkspace>& workspaces) {
    std::string out;
    for (const auto& w : workspaces) {
        if (w.error.empty()) continue;
        if (!out.empty()) out += ", ";
        out += w.error;
    }
    return out;
}

}  // namespace

// A thread count below 1 becomes 1, so the divisions by the thread count and the per-thread
// vectors stay valid. The per-thread storage is sized here once, and the methods below index it by
// OpenMP thread number.
MonteCarloEngine::MonteCarloEngine(const SpectralConfig& spectralConfig_, const EngineSettings& settings_,
                                   int threadCount_, const SimulatorScene& scene_, SampleGenerator* sampleGenerator_)
    : Engine(spectralConfig_, settings_),
      scene(scene_),
      sampleGenerator(sampleGenerator_),
      threadCount(std::max(1, threadCount_)) {
    // A single object with a neighbour is enough to set the flag.
    for (const SceneObject* object : scene.objects)
        if (object != nullptr && !object->neighbours.empty()) hasTouchingObjects = true;
    // Room for four intervals per object on average. It is one limit for the whole list, so a
    // single object may use more than four.
    intervalCapacity = 4 * scene.objects.size();
    // Slack behind each thread's records, so that no cache line holds two threads' records.
    const std::size_t slack = (64 + sizeof(Interval) - 1) / sizeof(Interval);
    connectionScratch.resize(static_cast<std::size_t>(threadCount));
    cutCounts.resize(static_cast<std::size_t>(threadCount));
    for (ConnectionScratch& scratch : connectionScratch) scratch.intervals.assign(intervalCapacity + slack, Interval{});
}

MonteCarloEngine::~MonteCarloEngine() = default;

RenderSpectrumT<double> MonteCarloEngine::zeroSpectrum() const {
    RenderSpectrumT<double> s;
    s.fill(0.0, spectralConfig.channelCount);
    return s;
}

// Each thread increments its own entry, so no atomic is needed. A call from a thread number
// outside the engine's range is not counted.
void MonteCarloEngine::countCutPath() const {
    const int thread = omp_get_thread_num();
    if (thread >= 0 && thread < threadCount) cutCounts[static_cast<std::size_t>(thread)].paths += 1;
}

// The counters only grow, so callers take the difference of two readings. The reads are not
// synchronised with the increments: take this total before or after a parallel region, not while
// threads are tracing.
std::uint64_t MonteCarloEngine::cutPathsSoFar() const {
    std::uint64_t sum = 0;
    for (const CutCount& c : cutCounts) sum += c.paths;
    return sum;
}

// Reading just one thread's counter lets renderPixel measure its own paths while other threads go
// on counting theirs.
std::uint64_t MonteCarloEngine::cutPathsSoFar(int thread) const {
    return thread >= 0 && thread < threadCount ? cutCounts[static_cast<std::size_t>(thread)].paths : 0;
}

// Traces one path through a random point of the quadrilateral and adds it to the thread's sums.
// Returns false when the caller's loop must stop: this sample failed, or another thread's did. An
// exception must not leave an OpenMP region, so its text is stored and the flag raised for the
// throw after the region.
bool MonteCarloEngine::renderRegionSample(const std::array<Vector3d, 4>& c, int t, std::uint64_t sampleIndex,
                                          RenderSpectrumT<double>& sum, std::uint64_t& depthSum, std::string& error,
                                          std::atomic<bool>& sampleAbort) const {
    // Relaxed order is enough: the flag only stops work, and the error texts are read after the
    // region has ended.
    if (sampleAbort.load(std::memory_order_relaxed)) return false;
    try {
        PathSampleGenerator& sampler = sampleGenerator->acquirePathGenerator(t, sampleIndex);
        double uv[2];
        sampler.generate(2, uv);
        sampler.nextStep();
        const double u = uv[0];
        const double v = uv[1];
        Vector3d p;
        // Bilinear blend, so the corners must run around the quadrilateral: (u, v) = (0,0), (1,0),
        // (1,1), (0,1). For u = 0.25 and v = 0.5 the weights are 0.375, 0.125, 0.125 and 0.375.
        for (int i = 0; i < 3; ++i)
            p[i] = (1.0 - v) * ((1.0 - u) * c[0][i] + u * c[1][i]) + v * (u * c[2][i] + (1.0 - u) * c[3][i]);
        Ray ray;
        ray.origin = scene.camera.position;
        for (int i = 0; i < 3; ++i) ray.direction[i] = p[i] - ray.origin[i];
        // A point that coincides with the camera gives a zero vector, which has no direction to
        // normalise.
        if (ray.direction[0] != 0.0 || ray.direction[1] != 0.0 || ray.direction[2] != 0.0)
            ray.direction = utils::normalized3(ray.direction);
        std::uint64_t depth = 0;
        const RenderSpectrumT<double> value = tracePath(ray, sampler, depth);
        // Added only once the path is complete, so a sample that throws leaves the sums untouched.
        addInPlace(sum, value);
        depthSum += depth;
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        sampleAbort.exchange(true);
        return false;
    }
}

// Adds n samples onto `spectra`, one entry per thread, without clearing them first; the path
// counters in `workspaces` likewise carry over from batch to batch. On a failure it throws after
// the region, and the sums are then incomplete.
void MonteCarloEngine::renderRegionSamplesParallel(const std::array<Vector3d, 4>& corners, std::uint64_t n,
                                                   std::uint64_t g, std::vector<RenderSpectrumT<double>>& spectra,
                                                   std::vector<OneWorkspace>& workspaces) const {
    const int teamSize = threadCount;
    if (spectra.size() < static_cast<std::size_t>(teamSize) || workspaces.size() < static_cast<std::size_t>(teamSize))
        throw std::invalid_argument("Render Samples: fewer spectra or workspaces than render threads");
    // With n = threads * g each thread gets exactly one block of g samples, which gives the equal
    // chunk sums the accuracy test needs. A fixed count passes g = n: 10 samples on 4 threads make
    // blocks of 2, and thread 0 takes blocks 0 and 4.
    const std::uint64_t chunk = std::max<std::uint64_t>(1, std::min<std::uint64_t>(n / workspaces.size(), g));
    // Sample i has index first + i, whichever thread renders it, and thread t takes the blocks
    // t, t + team, ... of `chunk` samples (the static schedule): the sums depend on the thread
    // count alone, not on which thread came first.
    const std::uint64_t first = sampleGenerator->reserveSamples(n);
    std::atomic<bool> sampleAbort{false};
    utils::guardedParallelRegion(teamSize, "Render Samples", [&] {
        const int t = omp_get_thread_num();
        // The size of the running team, not the requested one, sets the stride; otherwise blocks
        // would be left out if fewer threads were granted.
        const std::uint64_t team = static_cast<std::uint64_t>(omp_get_num_threads());
        // The thread's sums live on its own stack while it renders: neighbouring threads'
        // entries of the vectors share cache lines.
        RenderSpectrumT<double> sum = spectra[static_cast<std::size_t>(t)];
        OneWorkspace& workspace = workspaces[static_cast<std::size_t>(t)];
        std::uint64_t depthSum = workspace.pathCounter;
        bool going = true;
        for (std::uint64_t block = static_cast<std::uint64_t>(t); going && block < (n + chunk - 1) / chunk;
             block += team) {
            // The last block may be short when `chunk` does not divide n.
            const std::uint64_t end = std::min(n, (block + 1) * chunk);
            for (std::uint64_t i = block * chunk; going && i < end; ++i)
                going = renderRegionSample(corners, t, first + i, sum, depthSum, workspace.error, sampleAbort);
        }
        spectra[static_cast<std::size_t>(t)] = sum;
        workspace.pathCounter = depthSum;
    });
    // Thrown outside the region, on the calling thread, with the texts of the threads that failed.
    if (sampleAbort.load()) throw std::runtime_error("Render error: " + joinNonEmpty(workspaces));
}

// Writes the region's mean to `out`, which must hold one float per channel; `stats` may be null. A
// positive numSamples fixes the count and leaves both errors at 0, as no accuracy test is run.
void MonteCarloEngine::render(const std::array<Vector3d, 4>& corners, float* out, RegionStats* stats) const {
    const int channelCount = spectralConfig.channelCount;
    const std::uint64_t threads = static_cast<std::uint64_t>(threadCount);
    std::vector<OneWorkspace> workspaces(threads);
    RenderSpectrumT<double> sum = zeroSpectrum();
    std::uint64_t samples = 0;
    double maxError = 0.0;
    double meanError = 0.0;
    const std::uint64_t cutBefore = cutPathsSoFar();

    if (settings.numSamples > 0) {
        const std::uint64_t n = static_cast<std::uint64_t>(settings.numSamples);
        std::vector<RenderSpectrumT<double>> spectra(threads, zeroSpectrum());
        renderRegionSamplesParallel(corners, n, n, spectra, workspaces);
        for (const auto& s : spectra) addInPlace(sum, s);
        samples = n;
    } else {
        const std::uint64_t m = static_cast<std::uint64_t>(std::max(0, settings.numSamplesMax));
        // For a maximum of 100000 on 8 threads, 12500 / 50 = 250 is raised to g = 500. A batch is
        // then 4000 samples, batchCount is 25 + 1 = 26 and the budget 104000. The added batch puts
        // the budget above the maximum, and even a maximum of 0 renders one batch.
        const std::uint64_t g = std::max<std::uint64_t>(500, (m / threads) / 50);
        const std::uint64_t batchCount = m / (threads * g) + 1;
        const std::uint64_t budget = threads * g * batchCount;
        const std::uint64_t perBatch = threads * g;
        // The spectra of earlier batches are kept because each test needs the deviation of every
        // chunk from the current mean. The lower bound on g keeps the list to 51 batches at most.
        std::vector<std::vector<RenderSpectrumT<double>>> batches(
            batchCount, std::vector<RenderSpectrumT<double>>(threads, zeroSpectrum()));
        std::uint64_t used = 0;
        auto renderBatch = [&] {
            std::vector<RenderSpectrumT<double>>& batch = batches[used++];
            renderRegionSamplesParallel(corners, perBatch, g, batch, workspaces);
            for (const auto& s : batch) addInPlace(sum, s);
            samples += perBatch;
        };
        renderBatch();
        // The second batch comes before any test, so that even a single thread has two chunks to
        // compare. A budget of one batch ends untested, with both errors 0.
        if (samples < budget) renderBatch();
        while (samples < budget) {
            // `samples` is a whole number of batches, so k counts filled chunks only. With 4
            // threads chunk 5 is batches[1][1].
            const std::uint64_t k = samples / g;
            auto chunk = [&](std::uint64_t i) -> const RenderSpectrumT<double>& { return batches[i / threads][i % threads]; };
            if (accuracyReached(chunk, k, sum, channelCount, settings.accuracy, maxError, meanError)) break;
            renderBatch();
        }
    }

    writeMean(sum, samples, channelCount, out);
    if (stats != nullptr) {
        stats->maxSamples = samples;
        stats->samples = samples;
        stats->depthSum = 0;
        // The workspaces live through all batches, so their counters already hold the region's
        // totals.
        for (const auto& w : workspaces) stats->depthSum += w.pathCounter;
        stats->maxError = maxError;
        stats->meanError = meanError;
        stats->cutPaths = cutPathsSoFar() - cutBefore;
    }
}

// A maximum of 100000 gives chunks of 5000. Below 10000 the floor of 500 applies, which keeps
// single chunk sums from being too noisy to compare.
std::uint64_t MonteCarloEngine::pixelChunkSize() const {
    const std::uint64_t b = settings.numSamples <= 0 ? static_cast<std::uint64_t>(std::max(0, settings.numSamplesMax)) : 0;
    return std::max<std::uint64_t>(500, b / 20);
}

// The number of consecutive indices set aside for one pixel. It must cover the most renderPixel
// can use, or neighbouring pixels would share samples. A maximum of 100000 gives 5000 * 21 =
// 105000, and a maximum of 300 gives 500 * 2 = 1000.
std::uint64_t MonteCarloEngine::pixelRunLength() const {
    if (settings.numSamples > 0) return static_cast<std::uint64_t>(settings.numSamples);
    const std::uint64_t b = static_cast<std::uint64_t>(std::max(0, settings.numSamplesMax));
    const std::uint64_t d = pixelChunkSize();
    // Two chunks even when the budget holds one (see createPixelWorkspaces).
    return d * std::max<std::uint64_t>(2, b / d + 1);
}

// Makes one workspace per thread for one image. The index range for all pixels is reserved once
// and its start copied to each workspace, so a pixel gets the same indices whichever thread
// renders it.
std::vector<PixelWorkspace> MonteCarloEngine::createPixelWorkspaces() const {
    const std::uint64_t b = settings.numSamples <= 0 ? static_cast<std::uint64_t>(std::max(0, settings.numSamplesMax)) : 0;
    const std::uint64_t d = pixelChunkSize();
    const std::uint64_t chunkCount = b / d + 1;
    const std::uint64_t firstSample =
        sampleGenerator->reserveSamples(scene.camera.imageWidth * scene.camera.imageHeight * pixelRunLength());
    std::vector<PixelWorkspace> out(static_cast<std::size_t>(threadCount));
    for (int t = 0; t < threadCount; ++t) {
        PixelWorkspace& w = out[t];
        w.threadIndex = t;
        // Adaptive pixels fill two chunks before their first test, even when the budget is one.
        w.chunks.assign(std::max<std::uint64_t>(2, chunkCount), zeroSpectrum());
        w.budget = d * chunkCount;
        w.firstSample = firstSample;
    }
    return out;
}

// Adds `count` camera paths through pixel (x, y), with sample indices from `first` on. Exceptions
// from tracing are not caught here, unlike in renderRegionSample, so a caller inside a parallel
// region has to contain them.
void MonteCarloEngine::renderPixelSamples(int x, int y, const std::array<double, 2>& scale,
                                          RenderSpectrumT<double>& sum, std::uint64_t count, int t,
                                          std::uint64_t& depthSum, std::uint64_t first) const {
    const Camera& camera = scene.camera;
    std::uint64_t depthTotal = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        PathSampleGenerator& sampler = sampleGenerator->acquirePathGenerator(t, first + i);
        double xi[2];
        sampler.generate(2, xi);
        sampler.nextStep();
        // `scale` turns pixel units into fractions of the image, and subtracting 0.5 centres them
        // on the view axis. With scale 0.01, x = 25 and xi = 0.5, the offset is -0.245 plane
        // widths.
        const double a = (scale[0] * (x + xi[0]) - 0.5) * camera.planeWidth;
        const double b = (scale[1] * (y + xi[1]) - 0.5) * camera.planeHeight;
        Ray ray;
        ray.origin = camera.position;
        for (int k = 0; k < 3; ++k) ray.direction[k] = camera.forward[k] + a * camera.right[k] + b * camera.up[k];
        if (ray.direction[0] != 0.0 || ray.direction[1] != 0.0 || ray.direction[2] != 0.0)
            ray.direction = utils::normalized3(ray.direction);
        std::uint64_t depth = 0;
        addInPlace(sum, tracePath(ray, sampler, depth));
        depthTotal += depth;
    }
    depthSum += depthTotal;
}

// Renders one pixel into `out`, leaves its figures in w.last and merges them into w.total. The
// returned value is the mean error of the merged total, not of this pixel alone. A workspace is
// changed throughout, so two threads must not use the same one at once.
double MonteCarloEngine::renderPixel(int x, int y, const std::array<double, 2>& scale, float* out,
                                     PixelWorkspace& w) const {
    const int channelCount = spectralConfig.channelCount;
    RenderSpectrumT<double> sum = zeroSpectrum();
    w.last.depthSum = 0;
    std::uint64_t samples = 0;
    // The paths trace on the calling thread and count their cuts there.
    const int thread = omp_get_thread_num();
    const std::uint64_t cutBefore = cutPathsSoFar(thread);
    // The pixel's samples are one run of consecutive indices, the run its position gives: taken
    // one by one, threads in step gave each pixel every team-th index (and such a subsequence
    // of the Halton points covers only part of the pixel), and runs taken in the order pixels
    // come made an image differ from run to run on several threads.
    const double perRow = 1.0 / scale[0];
    // Rounding recovers the whole column count from the inexact reciprocal; a scale outside the
    // usable range falls back to 1. With 640 columns, pixel (3, 2) is number 1283, and a run
    // length of 1000 starts it 1283000 indices after w.firstSample. The scale has to match the
    // camera's image width to stay inside the reserved range.
    const std::uint64_t columns = perRow >= 1.0 && perRow < 0x1p53 ? static_cast<std::uint64_t>(std::llround(perRow)) : 1;
    const std::uint64_t pixel = static_cast<std::uint64_t>(y) * columns + static_cast<std::uint64_t>(x);
    const std::uint64_t first = w.firstSample + pixel * pixelRunLength();
    if (settings.numSamples > 0) {
        const std::uint64_t n = static_cast<std::uint64_t>(settings.numSamples);
        renderPixelSamples(x, y, scale, sum, n, w.threadIndex, w.last.depthSum, first);
        samples = n;
        w.last.maxError = 0.0;
        w.last.meanError = 0.0;
    } else {
        const std::uint64_t e = pixelChunkSize();
        auto renderChunk = [&] {
            // Taken before chunksUsed is incremented, so chunk 0 starts at the pixel's first
            // index.
            const std::uint64_t start = first + w.chunksUsed * e;
            RenderSpectrumT<double>& chunk = w.chunks[w.chunksUsed++];
            // The workspace is reused, so the slot may still hold a previous pixel's sum.
            chunk = zeroSpectrum();
            renderPixelSamples(x, y, scale, chunk, e, w.threadIndex, w.last.depthSum, start);
            addInPlace(sum, chunk);
            samples += e;
        };
        w.chunksUsed = 0;
        w.last.maxError = 0.0;
        w.last.meanError = 0.0;
        renderChunk();
        renderChunk();
        // With a budget of one chunk the two chunks above already exceed it, and the pixel ends
        // without a test.
        while (samples < w.budget && w.chunksUsed < w.chunks.size()) {
            auto chunk = [&](std::uint64_t i) -> const RenderSpectrumT<double>& { return w.chunks[i]; };
            if (accuracyReached(chunk, w.chunksUsed, sum, channelCount, settings.accuracy, w.last.maxError,
                                w.last.meanError))
                break;
            renderChunk();
        }
    }
    writeMean(sum, samples, channelCount, out);
    w.last.maxSamples = samples;
    w.last.samples = samples;
    // Valid because the pixel is traced on this thread alone.
    w.last.cutPaths = cutPathsSoFar(thread) - cutBefore;
    w.total.merge(w.last);
    w.pixelCount += 1;
    return w.total.meanError;
}

// Returns the closest object hit up to and including maxDistance, or null with `hit` unchanged.
// `skip` is the object the ray starts on: only its hits within selfHitDistance are ignored, so the
// ray can still meet the same object further on.
const SceneObject* MonteCarloEngine::findNearestHit(const Ray& ray, SurfaceHit& hit, double maxDistance,
                                                    const SceneObject* skip) const {
    const SceneObject* nearest = nullptr;
    double nearestDistance = 0.0;
    // One record for every test: a hit fills it whole.
    SurfaceHit candidate;
    for (const SceneObject* object : scene.objects) {
        double t = 0.0;
        // Beyond the nearest hit so far nothing counts: the tests may stop there.
        if (!object->geometry->intersect(ray, candidate, nearest == nullptr ? maxDistance : nearestDistance, &t))
            continue;
        if (object == skip && t < selfHitDistance) continue;
        // The strict comparison keeps the object listed first when two hits are equally far.
        if (nearest == nullptr ? t <= maxDistance : t < nearestDistance) {
            nearest = object;
            nearestDistance = t;
            hit = candidate;
        }
    }
    return nearest;
}

// Fills the scratch with the stretches of the ray from s along d that lie inside objects, as
// distances from s, grouped by object and not yet sorted. The search has no far limit. Returns
// false if an object is entered but no exit is found.
bool MonteCarloEngine::findIntervals(ConnectionScratch& scratch, const SceneObject* startObject, const Vector3d& s,
                                     const Vector3d& d, bool startsInside) const {
    auto along = [&](const Vector3d& from, double t) {
        return Vector3d{from[0] + t * d[0], from[1] + t * d[1], from[2] + t * d[2]};
    };
    std::vector<Interval>& intervals = scratch.intervals;
    const std::size_t capacity = intervalCapacity;
    std::size_t& count = scratch.count;
    count = 0;
    SurfaceHit& hit = scratch.hit;
    scratch.startExitDistance = 0.0;
    scratch.clearBeyondStart = false;
    for (const SceneObject* object : scene.objects) {
        if (count >= capacity) break;
        Vector3d origin = s;
        double offset = 0.0;
        const bool fromStartExit = startsInside && object == startObject;
        if (fromStartExit) {
            double x = 0.0;
            if (!object->geometry->intersectExit(Ray{s, d}, scratch.startExit, &x)) return false;
            // The exit is kept so that crossIntervals need not search for it again. The entry is
            // 0, or x itself if x is negative, so entry never exceeds exit.
            scratch.startExitDistance = x;
            intervals[count++] = Interval{object, std::min(x, 0.0), x};
            origin = along(s, x);
            offset = x;
        }
        for (bool firstTest = true; count < capacity; firstTest = false) {
            double t = 0.0;
            if (!object->geometry->intersect(Ray{origin, d}, hit, std::numeric_limits<double>::infinity(), &t)) {
                // Set when the first search beyond the start object's exit finds no second entry
                // into it; crossIntervals passes this on to the known-exit connection.
                scratch.clearBeyondStart = scratch.clearBeyondStart || (fromStartExit && firstTest);
                break;
            }
            // The start lies on this surface, so a hit this close is the surface itself. The
            // search steps past it, and `offset` keeps distances measured from s: a next hit at
            // 0.3 is recorded as 0.30001.
            if (object == startObject && !startsInside && t < selfHitDistance) {
                origin = along(origin, selfHitDistance);
                offset += selfHitDistance;
                continue;
            }
            const double entry = offset + t;
            const Vector3d entryPoint = along(origin, t);
            double t2 = 0.0;
            if (!object->geometry->intersectExit(Ray{entryPoint, d}, hit, &t2)) return false;
            intervals[count++] = Interval{object, entry, entry + t2};
            // The search resumes at the exit, so a concave object gives several intervals. An
            // entry at 2 with t2 = 3 records 2 to 5, and a further hit at 1 then enters at 6.
            offset = entry + t2;
            origin = along(entryPoint, t2);
        }
    }
    return true;
}

// Walks the intervals from s towards e, multiplying the attenuation of each connected object into
// `transmittance` and its factor into `pdfFactor`. It needs at least one interval, sorted by
// entry, and a start object when startsInside is set. `insideNow` and `iorIn` carry the state from
// one interval to the next.
MonteCarloEngine::Crossing MonteCarloEngine::crossIntervals(ConnectionScratch& scratch, const SceneObject* startObject,
                                                            const Vector3d& s, const Vector3d& e, bool startsInside,
                                                            RenderSpectrumT<float>& transmittance, Vector3d& direction,
                                                            double& pdfFactor) const {
    const int channelCount = spectralConfig.channelCount;
    const std::vector<Interval>& intervals = scratch.intervals;
    const std::size_t count = scratch.count;
    Crossing crossing;
    float iorIn = scene.surroundingIndex;
    // A start on an opaque object touching the first object crossed lies in the thin gap
    // between them, which has that object's index (as the walk has it): no face refracts there.
    const bool startsInGap = !startsInside && startObject != nullptr && startObject->material->isOpaque() &&
                             intervals[0].entry < selfHitDistance && startObject->isNeighbour(intervals[0].object);
    // The start index then becomes that object's index although s is outside it. For an index of
    // 1.5 in surroundings of 1.0, the caller therefore applies its solid-angle correction.
    if (startsInGap) iorIn = intervals[0].object->material->ior;
    crossing.startIor = startsInside ? startObject->material->ior : iorIn;
    bool insideNow = startsInside;
    bool leftStart = false;
    RenderSpectrumT<float>& attenuation = scratch.attenuation;
    SurfaceHit& entry = scratch.entry;
    SurfaceHit& exit = scratch.exit;
    for (std::size_t i = 0; i < count; ++i) {
        const SceneObject* object = intervals[i].object;
        float iorNext = scene.surroundingIndex;
        bool touching = false;
        // Neighbours that meet share one face, crossed directly from one index to the other. For
        // intervals 1 to 2 and 2.000004 to 3, the first ends against the second's index and the
        // second needs only its exit.
        if (i + 1 < count && intervals[i + 1].entry < intervals[i].exit + selfHitDistance &&
            object->isNeighbour(intervals[i + 1].object)) {
            touching = true;
            iorNext = intervals[i + 1].object->material->ior;
        }
        double factor = 1.0;
        Vector3d firstDirection{};
        bool connected;
        if (!insideNow) {
            Vector3d startDirection{};
            connected = object->connectEntryToExit(s, e, iorIn, iorNext, entry, exit, startDirection, attenuation,
                                                   factor, nullptr);
            if (startsInGap && !crossing.connected)
                // Unrefracted at the gap: the light runs from the exit straight to the start.
                firstDirection = utils::normalized3(
                    {s[0] - exit.position[0], s[1] - exit.position[1], s[2] - exit.position[2]});
            else
                firstDirection = {-startDirection[0], -startDirection[1], -startDirection[2]};
        } else if (startsInside && object == startObject && !leftStart) {
            // Only the first passage uses the stored exit; a later interval of the same object is
            // treated like any other.
            leftStart = true;
            connected = object->connectThroughKnownExit(s, e, iorNext, scratch.startExit, scratch.startExitDistance,
                                                        scratch.clearBeyondStart, exit, attenuation, factor);
        } else {
            connected = object->connectThroughBoundary(s, e, iorNext, exit, attenuation, factor, nullptr);
        }
        if (insideNow && connected)
            firstDirection = utils::normalized3(
                {exit.position[0] - s[0], exit.position[1] - s[1], exit.position[2] - s[2]});
        if (connected) {
            pdfFactor *= factor;
            crossing.lastExitNormal = exit.normal;
            if (!crossing.connected) {
                direction = firstDirection;
                // Lanes are handled in fours, so 6 channels touch 8 values and the arrays must
                // have room for that. The first connected object can overwrite because the
                // transmittance is still 1.
                for (int c = 0; c < channelCount; c += 4)
                    detail::store4(transmittance.values + c, detail::load4(attenuation.values + c));
                crossing.connected = true;
            } else {
                for (int c = 0; c < channelCount; c += 4)
                    detail::store4(transmittance.values + c,
                                   detail::load4(transmittance.values + c) * detail::load4(attenuation.values + c));
            }
        }
        insideNow = touching;
        iorIn = iorNext;
    }
    // The last interval has no successor, so this is the index of the surroundings.
    crossing.endIor = iorIn;
    return crossing;
}

// Gives the transmittance between s and e, returned as a reference to the caller's own spectrum,
// with `direction` and `pdfFactor` as further results. A path that meets no object gives 1
// throughout; a missing exit or a grazing start gives 0.
const RenderSpectrumT<float>& MonteCarloEngine::connectionTransmittance(RenderSpectrumT<float>& transmittance,
                                                                        const SceneObject* startObject,
                                                                        const Vector3d& s, const Vector3d& e,
                                                                        Vector3d& direction, double& pdfFactor,
                                                                        bool startsInside) const {
    const int channelCount = spectralConfig.channelCount;
    transmittance.count = channelCount;
    detail::fill(transmittance.values, 1.0f, channelCount);
    const auto zero = [&]() -> const RenderSpectrumT<float>& {
        transmittance.fill(0.0f, channelCount);
        return transmittance;
    };
    pdfFactor = 1.0;

    const Vector3d d0 = utils::normalized3({e[0] - s[0], e[1] - s[1], e[2] - s[2]});
    direction = {-d0[0], -d0[1], -d0[2]};

    const int thread = omp_get_thread_num();
    // Checked before indexing, because the scratch is per thread and a number beyond it would read
    // outside the vector.
    if (thread < 0 || thread >= threadCount)
        throw std::logic_error("Light connection on a thread beyond the engine's render threads");
    ConnectionScratch& scratch = connectionScratch[static_cast<std::size_t>(thread)];
    if (!findIntervals(scratch, startObject, s, d0, startsInside)) return zero();
    if (scratch.count == 0) return transmittance;

    // Insertion sort: stable, in place, and the lists are a few records long.
    std::vector<Interval>& intervals = scratch.intervals;
    // crossIntervals looks only at the next interval to find touching objects, so the order by
    // entry is essential.
    for (std::size_t i = 1; i < scratch.count; ++i) {
        const Interval moving = intervals[i];
        std::size_t j = i;
        for (; j > 0 && intervals[j - 1].entry > moving.entry; --j) intervals[j] = intervals[j - 1];
        intervals[j] = moving;
    }

    const Crossing crossing =
        crossIntervals(scratch, startObject, s, e, startsInside, transmittance, direction, pdfFactor);
    // The light was sampled by solid angle where it is; the start sees the connection in the
    // solid angle of its own medium, and the walk carries radiance over n^2. Both change by
    // n_end^2 cos_end / (n_start^2 cos_start) across the refracting faces (parallel ones).
    if (crossing.connected && crossing.startIor != crossing.endIor) {
        const double cosStart = std::abs(detail::dot3(crossing.lastExitNormal, direction));
        const double cosEnd = std::abs(detail::dot3(crossing.lastExitNormal, d0));
        // A grazing start would divide by zero.
        if (!(cosStart > 0.0)) return zero();
        // From index 1.5 to 1.0 with cosEnd 0.8, refraction gives cosStart 0.9165, and the factor
        // is 0.4444 * 0.8 / 0.9165 = 0.388. It scales both the density factor and the
        // transmittance.
        const double ratio = double(crossing.endIor) / double(crossing.startIor);
        const double jacobian = ratio * ratio * cosEnd / cosStart;
        pdfFactor *= jacobian;
        const float scale = static_cast<float>(jacobian);
        for (int c = 0; c < channelCount; c += 4)
            detail::store4(transmittance.values + c, detail::load4(transmittance.values + c) * scale);
    }
    return transmittance;
}

}  // namespace KORVELT::translucency
