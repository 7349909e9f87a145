// The volumetric path tracer of refinement and preview: camera paths refract into the chip
// pieces, scatter in their volume, reflect off backings and collect the light by next-event
// estimation, combined with light hits by multiple importance sampling (power heuristic) when
// the light has an area.
#pragma once

#include <cstdint>
#include <ctime>

#include "processing/translucency/monte_carlo_engine.h"

namespace KORVELT::translucency {

class PathTracingEngine : public MonteCarloEngine {
public:
    // Where the contributions of one camera ray go.
    struct PathAccumulator {
        RenderSpectrumT<double> sum;
        std::uint64_t depthTotal = 0;
        int count = 0;
    };

    // The path's last vertex; each step of the walk moves it on.
    struct PathState {
        // Vertices so far; 0 at the camera.
        int depth = 0;
        PathSampleGenerator* sampler = nullptr;
        RenderSpectrumT<double> throughput;
        PathAccumulator* accumulator = nullptr;
        double pathPdf = 1.0;
        // Pdf of the last non-delta sampling decision; 0 means no MIS (camera rays).
        double misPdf = 0.0;
        // Position of the last non-delta vertex.
        Vector3d previousVertex{};
        // The last vertex was sampled with a pdf at or below the vertex-probability cut: the
        // roulette decides at the next one whatever the depth.
        bool belowVertexCut = false;
    };

    // Prepares the sample generator's path generators for threadCount threads; the seed
    // offsets their pseudo-random tails and defaults to the calendar time.
    PathTracingEngine(const SpectralConfig& spectralConfig, const EngineSettings& settings, int threadCount,
                      const SimulatorScene& scene, SampleGenerator* sampleGenerator,
                      std::uint32_t seed = static_cast<std::uint32_t>(std::time(nullptr)));

    RenderSpectrumT<double> tracePath(const Ray& ray, PathSampleGenerator& sampler,
                                      std::uint64_t& averageDepth) const override;

    // Where the walk goes on from a vertex: a ray outside the objects, leaving `object` (null at
    // the camera) in a medium of index `ior`, or a ray inside `object`; or nowhere.
    struct Segment {
        enum class Kind { End, Outside, Inside };
        Kind kind = Kind::End;
        const SceneObject* object = nullptr;
        float ior = 1.0f;
        Ray ray{};
    };

    // One step of the walk each: the events along the ray, with `state` moved on to the next
    // vertex. The walk is a loop over these, so that any depth runs in constant stack.
    Segment traceOutside(const SceneObject* from, float ior, const Ray& ray, PathState& state) const;
    Segment traceInside(const SceneObject* object, const Ray& ray, PathState& state) const;
    // True to end the path; a survivor's throughput is divided by its survival probability. A
    // path below either probability cut is tested whatever its depth.
    bool russianRoulette(PathState& state) const;
    // Light samples at a vertex `depth` whose weight (per channel, null for none) the path has
    // not taken on yet.
    void sampleLightFromSurface(const SceneObject* object, const SurfaceHit& hit, float ior, const Vector3d& view,
                                const PathState& state, const double* weight, int depth) const;
    void sampleLightFromVolume(const SceneObject* object, const Vector3d& point, const Vector3d& direction,
                               const PathState& state, const double* weight, int depth) const;
    // c times the throughput into the accumulator.
    void addContribution(const RenderSpectrumT<double>& c, const PathState& state) const;
    // a b c scale, times the throughput and the weight (b, c and the weight may be null), from a
    // vertex `depth`: the product of float spectra a b c is formed in float.
    void addLight(const RenderSpectrumT<float>& a, const RenderSpectrumT<float>* b, const RenderSpectrumT<float>* c,
                  double scale, const double* weight, const PathState& state, int depth) const;

    bool isAreaLight = false;
    bool surfaceNee = true;
    bool volumeNee = true;
    // Random numbers per path vertex.
    int dimensionsPerVertex = 2;
};

}  // namespace KORVELT::translucency
