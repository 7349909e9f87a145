// Monte-Carlo rendering of a chip region or of one preview pixel on all render threads, with
// an optional stop once a 99 % confidence interval of the mean is narrow enough. The radiance
// along one camera ray is the subclass's (the path tracer's).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "processing/translucency/engine.h"
#include "processing/translucency/render_spectrum.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/simulator_stats.h"

namespace KORVELT::translucency {

class PathSampleGenerator;
class SampleGenerator;
class SceneObject;

// One per render thread of an image: the statistics of its pixels and the chunk sums of the
// pixel it is rendering.
struct PixelWorkspace {
    RegionStats last;
    // Merged over the thread's pixels; meanError holds the sum.
    RegionStats total;
    std::uint64_t pixelCount = 0;
    int threadIndex = 0;
    std::vector<RenderSpectrumT<double>> chunks;
    // Chunk size times the number of chunks.
    std::uint64_t budget = 0;
    std::uint64_t chunksUsed = 0;
    // The image's run of sample indices starts here; each pixel takes the part its position
    // gives, so that an image repeats for a seed and thread count whichever thread renders
    // which pixel when.
    std::uint64_t firstSample = 0;
};

class MonteCarloEngine : public Engine {
public:
    // One per render thread of a region.
    struct OneWorkspace {
        std::string error;
        // Sum of the depths the camera rays report.
        std::uint64_t pathCounter = 0;
    };

    // A light connection passes through this object between the two distances.
    struct Interval {
        const SceneObject* object = nullptr;
        double entry = 0.0;
        double exit = 0.0;
    };

    // The generator is not owned; its path generators must exist for all threadCount threads
    // before anything renders.
    MonteCarloEngine(const SpectralConfig& spectralConfig, const EngineSettings& settings, int threadCount,
                     const SimulatorScene& scene, SampleGenerator* sampleGenerator);
    ~MonteCarloEngine() override;

    void render(const std::array<Vector3d, 4>& corners, float* out, RegionStats* stats) const override;

    // n samples of the region on threadCount threads, in static blocks of min(n / threads, g)
    // (at least 1); thread t adds to spectra[t] and workspaces[t]. The samples take n
    // consecutive indices, so that the sums are the same for a seed and thread count.
    void renderRegionSamplesParallel(const std::array<Vector3d, 4>& corners, std::uint64_t n, std::uint64_t g,
                                     std::vector<RenderSpectrumT<double>>& spectra,
                                     std::vector<OneWorkspace>& workspaces) const;

    // Reserves the sample indices of an image of the scene camera's size, as many per pixel as
    // a pixel may take (its fixed count or its adaptive budget).
    std::vector<PixelWorkspace> createPixelWorkspaces() const;
    // Renders pixel (x, y) of an image with pixel size `scale` (1 / image width, 1 / image
    // height) into out; called from the thread that owns the workspace. Returns the
    // workspace's summed mean error.
    double renderPixel(int x, int y, const std::array<double, 2>& scale, float* out, PixelWorkspace& workspace) const;
    // `count` samples of pixel (x, y) with the indices firstIndex, firstIndex + 1, ...
    void renderPixelSamples(int x, int y, const std::array<double, 2>& scale, RenderSpectrumT<double>& sum,
                            std::uint64_t count, int threadIndex, std::uint64_t& depthSum,
                            std::uint64_t firstIndex) const;

    // The radiance reaching the camera along the ray; the average depth of its contributions
    // goes to averageDepth.
    virtual RenderSpectrumT<double> tracePath(const Ray& ray, PathSampleGenerator& sampler,
                                              std::uint64_t& averageDepth) const = 0;

    // The nearest object the ray enters within maxDistance; hits of `skip` closer than 1e-5
    // (the surface the ray starts on) do not count, and of equally near hits the earlier
    // object wins.
    const SceneObject* findNearestHit(const Ray& ray, SurfaceHit& hit, double maxDistance,
                                      const SceneObject* skip) const;

    // The transmittance of the light connection from `start` (on or, when startsInside, in
    // `startObject`) to `end` through every object in between, written to and returned as
    // `out`; the direction the light arrives from and the product of the connections' pdf
    // factors go to the outputs. Called from the render threads only (the team of at most
    // threadCount threads).
    const RenderSpectrumT<float>& connectionTransmittance(RenderSpectrumT<float>& out, const SceneObject* startObject,
                                                          const Vector3d& start, const Vector3d& end,
                                                          Vector3d& direction, double& pdfFactor,
                                                          bool startsInside) const;

    int getThreadCount() const { return threadCount; }
    const SimulatorScene& getScene() const { return scene; }

protected:
    RenderSpectrumT<double> zeroSpectrum() const;
    // Counts a path of the calling render thread that reached the depth bound and ended there.
    void countCutPath() const;

    SimulatorScene scene;
    SampleGenerator* sampleGenerator;
    int threadCount;
    bool hasTouchingObjects = false;

private:
    // Sample `sampleIndex` of the region on thread threadIndex, added to sum and depthSum; false
    // once the render is aborted (a failure goes to error).
    bool renderRegionSample(const std::array<Vector3d, 4>& corners, int threadIndex, std::uint64_t sampleIndex,
                            RenderSpectrumT<double>& sum, std::uint64_t& depthSum, std::string& error,
                            std::atomic<bool>& sampleAbort) const;
    // Samples of one adaptive pixel chunk.
    std::uint64_t pixelChunkSize() const;
    // The most samples one pixel takes: its fixed count, or its adaptive budget.
    std::uint64_t pixelRunLength() const;
    // The cut paths counted so far on all threads (read between renders), or on one.
    std::uint64_t cutPathsSoFar() const;
    std::uint64_t cutPathsSoFar(int thread) const;

    // One counter per render thread, each on a cache line of its own.
    struct alignas(64) CutCount {
        std::uint64_t paths = 0;
    };
    mutable std::vector<CutCount> cutCounts;

    // What a light connection works in, one per render thread: its interval records, 4 per
    // scene object (intervalCapacity), so that a connection allocates nothing, and its hit
    // records and attenuation, which their tests and connections fill before anyone reads them
    // (clearing fresh ones took longer than a connection's arithmetic). A cache line of their
    // own keeps the threads from slowing each other.
    struct alignas(64) ConnectionScratch {
        std::vector<Interval> intervals;
        // Intervals in use.
        std::size_t count = 0;
        // Where the straight path leaves the object it starts in (when it starts inside), so
        // that its connection need not search for it again, and whether the search on from
        // that exit met nothing more of the object.
        SurfaceHit startExit;
        double startExitDistance = 0.0;
        bool clearBeyondStart = false;
        SurfaceHit hit, entry, exit;
        RenderSpectrumT<float> attenuation;
    };
    mutable std::vector<ConnectionScratch> connectionScratch;
    std::size_t intervalCapacity = 0;

    // What crossing the intervals of a connection left: whether any object passed the light on,
    // the normal of the last face it left and the indices at both ends.
    struct Crossing {
        bool connected = false;
        Vector3d lastExitNormal{};
        float startIor = 1.0f;
        float endIor = 1.0f;
    };
    // The scene objects' intervals along the straight connection from s in direction d, in
    // scene order, into the scratch; false when an object entered has no exit (no light).
    bool findIntervals(ConnectionScratch& scratch, const SceneObject* startObject, const Vector3d& s,
                       const Vector3d& d, bool startsInside) const;
    // Connects s to e through each of the sorted intervals in turn, multiplying their
    // attenuations into transmittance and their pdf factors into pdfFactor; the direction the
    // light arrives from at s goes to `direction` once an object passed it on.
    Crossing crossIntervals(ConnectionScratch& scratch, const SceneObject* startObject, const Vector3d& s,
                            const Vector3d& e, bool startsInside, RenderSpectrumT<float>& transmittance,
                            Vector3d& direction, double& pdfFactor) const;
};

}  // namespace KORVELT::translucency
