#include "processing/translucency/path_tracing_engine.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "processing/translucency/detail/channel_lanes.h"
#include "processing/translucency/detail/vector3.h"
#include "processing/translucency/light.h"
#include "processing/translucency/material.h"
#include "processing/translucency/sample_generator.h"
#include "processing/translucency/scene_object.h"

namespace KORVELT::translucency {

namespace {

// The gap under which a boundary hit finds the object touching it.
constexpr double touchDistance = 1e-5;

// The generator's quasi-random tables cover the vertices up to this depth, whatever the depth
// bound; deeper vertices draw its pseudo-random numbers. Its memory does not grow with the bound.
constexpr int quasiRandomDepth = 100;

bool allZero(const RenderSpectrumT<float>& s) {
    for (int i = 0; i < s.checkedCount(); ++i)
        if (s.values[i] != 0.0f) return false;
    return true;
}

// The walk's per-channel arithmetic runs in place over the channels in use: a spectrum is 36
// slots wide, and copying or clearing whole ones cost more than the arithmetic of a chip of
// one or a few channels.
void multiplyBy(RenderSpectrumT<double>& a, const RenderSpectrumT<float>& b) {
    detail::multiplyInPlace(a.values, b.values, a.checkedCount());
}

Vector3d pointAlong(const Ray& ray, double t) {
    return {ray.origin[0] + t * ray.direction[0], ray.origin[1] + t * ray.direction[1],
            ray.origin[2] + t * ray.direction[2]};
}

Vector3d negated(const Vector3d& v) { return {-v[0], -v[1], -v[2]}; }

// The change of a direction pdf per solid angle when a smooth face refracts the ray from index
// `from` into index `to`: n^2 cos d(omega) is the same on both sides.
double refractionPdfRatio(const Vector3d& normal, const Vector3d& before, const Vector3d& after, float from,
                          float to) {
    if (from == to) return 1.0;
    const double cosBefore = std::abs(detail::dot3(normal, before));
    const double cosAfter = std::abs(detail::dot3(normal, after));
    if (!(cosBefore > 0.0)) return 0.0;
    const double ratio = double(to) / double(from);
    return ratio * ratio * cosAfter / cosBefore;
}

// Where a ray inside an object leaves it, looked for only when the flight asks.
struct ExitOf final : FlightBound {
    ExitOf(const Geometry& geometry_, const Ray& ray_, SurfaceHit& hit_) : geometry(geometry_), ray(ray_), hit(hit_) {}

    bool holds(double t) const override { return geometry.holdsSegment(ray.origin, pointAlong(ray, t)); }
    bool exitDistance(double& t) const override { return geometry.intersectExit(ray, hit, &t); }

    const Geometry& geometry;
    const Ray& ray;
    SurfaceHit& hit;
};

// The power heuristic of a sampling pdf against the other strategy's.
double powerWeight(double own, double other) { return own * own / (other * other + own * own); }

}  // namespace

PathTracingEngine::PathTracingEngine(const SpectralConfig& spectralConfig_, const EngineSettings& settings_,
                                     int threadCount_, const SimulatorScene& scene_,
                                     SampleGenerator* sampleGenerator_, std::uint32_t seed)
    : MonteCarloEngine(spectralConfig_, settings_, threadCount_, scene_, sampleGenerator_) {
    isAreaLight = scene.light != nullptr && scene.light->isArea();
    surfaceNee = true;
    volumeNee = !isAreaLight;
    int a = 0;
    int b = 0;
    for (const SceneObject* object : scene.objects) {
        if (object == nullptr || object->material == nullptr) continue;
        const int s = object->material->getSampleDimension();
        const int v = object->material->getDistanceSampleDimension();
        a = std::max(a, v + s);
        b = std::max(b, s);
    }
    const int l = scene.light != nullptr ? scene.light->sampleDimensions() : 0;
    dimensionsPerVertex = std::max(2, std::max(l + a, l + b) + 1);
    pathScratch.resize(static_cast<std::size_t>(threadCount));
    sampleGenerator->initialize(dimensionsPerVertex, std::min(settings.maxRayDepth, quasiRandomDepth) + 1, threadCount,
                                seed);
}

RenderSpectrumT<double> PathTracingEngine::tracePath(const Ray& ray, PathSampleGenerator& sampler,
                                                     std::uint64_t& averageDepth) const {
    PathAccumulator accumulator;
    accumulator.sum = zeroSpectrum();
    PathState state;
    state.sampler = &sampler;
    state.throughput.fill(1.0, spectralConfig.channelCount);
    state.accumulator = &accumulator;
    // Outside the render threads' team (a lone call) the first thread's records.
    const int thread = omp_get_thread_num();
    if (thread < 0 || static_cast<std::size_t>(thread) >= pathScratch.size())
        throw std::logic_error("Path traced on a thread beyond the engine's render threads");
    state.scratch = &pathScratch[static_cast<std::size_t>(thread)];
    Segment segment{Segment::Kind::Outside, nullptr, scene.surroundingIndex, ray};
    while (segment.kind != Segment::Kind::End)
        segment = segment.kind == Segment::Kind::Outside
                      ? traceOutside(segment.object, segment.ior, segment.ray, state)
                      : traceInside(segment.object, segment.ray, state);
    averageDepth = accumulator.count == 0 ? 0 : accumulator.depthTotal / static_cast<std::uint64_t>(accumulator.count);
    return accumulator.sum;
}

void PathTracingEngine::addContribution(const RenderSpectrumT<double>& c, const PathState& state) const {
    PathAccumulator& acc = *state.accumulator;
    for (int i = 0; i < acc.sum.checkedCount(); ++i) acc.sum.values[i] += c.values[i] * state.throughput.values[i];
    acc.depthTotal += static_cast<std::uint64_t>(state.depth);
    acc.count += 1;
}

void PathTracingEngine::addLight(const RenderSpectrumT<float>& a, const RenderSpectrumT<float>* b,
                                 const RenderSpectrumT<float>* c, double scale, const double* weight,
                                 const PathState& state, int depth) const {
    PathAccumulator& acc = *state.accumulator;
    const double* throughput = state.throughput.values;
    const int n = acc.sum.checkedCount();
    for (int i = 0; i < n; i += 4) {
        detail::Float4 light = detail::load4(a.values + i);
        if (b != nullptr) light *= detail::load4(b->values + i);
        if (c != nullptr) light *= detail::load4(c->values + i);
        const detail::Double2 halves[2] = {detail::lowInDouble(light), detail::highInDouble(light)};
        for (int h = 0; h < 2; ++h) {
            const int k = i + 2 * h;
            detail::Double2 carried = detail::load2(throughput + k);
            if (weight != nullptr) carried *= detail::load2(weight + k);
            detail::store2(acc.sum.values + k, detail::load2(acc.sum.values + k) + halves[h] * scale * carried);
        }
    }
    acc.depthTotal += static_cast<std::uint64_t>(depth);
    acc.count += 1;
}

bool PathTracingEngine::russianRoulette(PathState& state) const {
    if (state.depth >= settings.maxRayDepth) {
        countCutPath();
        return true;
    }
    // A path below the probability cuts goes to the roulette whatever its depth, rather than
    // ending: the product of a path's sampling densities falls below any fixed cut after some
    // ten scattering events, and ending there cut most of the light of a scattering chip (0.31
    // for 0.91 with the preview's 1e-7).
    const bool unlikely = state.belowVertexCut || settings.minPathProb > state.pathPdf;
    if (state.depth < settings.minRRDepth && !unlikely) return false;
    // Survival follows the throughput and the survivor carries its largest channel as 1: no
    // survivor's weight grows beyond max(1, what it carried), and a path that still carries
    // most of its light goes on. (A survival chance capped below 1 would multiply the weights
    // of the survivors of a chip that hardly absorbs by that cap's inverse at every vertex.)
    const int n = state.throughput.checkedCount();
    double largest = 0.0;
    for (int i = 0; i < n; ++i)
        largest = i == 0 ? state.throughput.values[0] : std::max(largest, state.throughput.values[i]);
    double xi = 0.0;
    state.sampler->generate(1, &xi);
    if (largest >= 1.0) return false;
    if (!(largest > xi)) return true;
    const double inverse = 1.0 / largest;
    for (int i = 0; i < n; ++i) state.throughput.values[i] *= inverse;
    return false;
}

PathTracingEngine::Segment PathTracingEngine::traceOutside(const SceneObject* from, float ior, const Ray& ray,
                                                           PathState& state) const {
    if (russianRoulette(state)) return {};
    SurfaceHit& hit = state.scratch->hit;
    const SceneObject* object = findNearestHit(ray, hit, std::numeric_limits<double>::infinity(), from);
    if (object == nullptr) {
        if (isAreaLight) {
            RenderSpectrumT<float>& emitted = state.scratch->emitted;
            SurfaceHit& lightHit = state.scratch->lightHit;
            double emittedPdf = 0.0;
            scene.light->emitted(emitted, ray, lightHit, &emittedPdf);
            if (!allZero(emitted)) {
                double w = 1.0;
                if (state.misPdf > 0.0)
                    w = powerWeight(state.misPdf, scene.light->pdf(state.previousVertex, lightHit));
                addLight(emitted, nullptr, nullptr, w, nullptr, state, state.depth);
            }
        }
        return {};
    }

    const Material& material = *object->material;
    const bool delta = material.isSpecular();
    if (surfaceNee && !delta) sampleLightFromSurface(object, hit, ior, negated(ray.direction), state, nullptr, state.depth);
    const ScatterSample s = material.sampleScattering(hit, ray.direction, ior, *state.sampler);
    if (!(s.probability > 0.0)) return {};
    state.belowVertexCut = s.probability <= settings.minVertexProb;

    state.depth += 1;
    multiplyBy(state.throughput, s.weight);
    state.pathPdf *= s.probability;
    // Behind a refracting face the light's pdf is still per solid angle outside it.
    state.misPdf = delta ? (s.transmitted ? s.probability * state.misPdf *
                                                refractionPdfRatio(hit.normal, ray.direction, s.direction, ior,
                                                                   material.ior)
                                          : 0.0)
                         : (surfaceNee ? s.probability : 0.0);
    if (!delta) state.previousVertex = hit.position;
    state.sampler->nextStep();

    const Ray continued{hit.position, s.direction};
    if (s.transmitted) return {Segment::Kind::Inside, object, ior, continued};
    return {Segment::Kind::Outside, object, ior, continued};
}

PathTracingEngine::Segment PathTracingEngine::traceInside(const SceneObject* object, const Ray& ray,
                                                          PathState& state) const {
    if (russianRoulette(state)) return {};
    const Material& material = *object->material;
    const ExitOf exit(*object->geometry, ray, state.scratch->exit);
    const DistanceSample f = material.sampleFlight(exit, *state.sampler);
    if (!(f.pdf > 0.0)) return {};
    bool belowVertexCut = f.pdf <= settings.minVertexProb;
    const int n = state.throughput.checkedCount();
    double weight[RenderSpectrumT<double>::capacity];
    detail::scaledInDouble(f.weight.values, 1.0 / f.pdf, n, weight);

    if (f.scattered) {
        const Vector3d x = pointAlong(ray, f.distance);
        const bool deltaPhase = material.isNonScattering();
        if (!deltaPhase && volumeNee) sampleLightFromVolume(object, x, ray.direction, state, weight, state.depth + 1);
        const PhaseSample p = material.samplePhaseFunction(ray.direction, *state.sampler);
        if (!(p.pdf > 0.0)) return {};
        state.belowVertexCut = belowVertexCut || p.pdf <= settings.minVertexProb;
        state.depth += 1;
        detail::multiplyInPlace(state.throughput.values, weight, p.value, n);
        state.pathPdf = state.pathPdf * p.pdf * f.pdf;
        state.misPdf = deltaPhase ? p.pdf * state.misPdf : (volumeNee ? p.pdf : 0.0);
        if (!deltaPhase) state.previousVertex = x;
        state.sampler->nextStep();
        return {Segment::Kind::Inside, object, 0.0f, Ray{x, p.direction}};
    }

    const SurfaceHit& boundary = exit.hit;
    float iorOut = scene.surroundingIndex;
    const SceneObject* neighbour = nullptr;
    if (hasTouchingObjects) {
        SurfaceHit neighbourHit;
        neighbour = findNearestHit(Ray{boundary.position, ray.direction}, neighbourHit, touchDistance, object);
        // An opaque neighbour lies beyond the thin gap of this object's own index, as light
        // connections see it: no face refracts or reflects there.
        if (neighbour != nullptr && object->isNeighbour(neighbour))
            iorOut = neighbour->material->isOpaque() ? material.ior : neighbour->material->ior;
        else
            neighbour = nullptr;
    }

    const bool delta = material.isSpecular();
    if (!delta && surfaceNee) sampleLightFromSurface(object, boundary, iorOut, ray.direction, state, weight, state.depth + 1);
    const ScatterSample s = material.sampleScattering(boundary, ray.direction, iorOut, *state.sampler);
    if (!(s.probability > 0.0)) return {};
    belowVertexCut = belowVertexCut || s.probability <= settings.minVertexProb;
    const double p = s.probability * f.pdf;
    detail::multiplyInPlace(weight, s.weight.values, n);
    bool carries = false;
    for (int i = 0; i < n; ++i) carries = carries || weight[i] != 0.0;
    if (!carries) return {};

    state.depth += 1;
    detail::multiplyInPlace(state.throughput.values, weight, n);
    state.belowVertexCut = belowVertexCut;
    state.pathPdf *= p;
    state.misPdf = delta ? (s.transmitted ? p * state.misPdf *
                                                refractionPdfRatio(boundary.normal, ray.direction, s.direction,
                                                                   material.ior, iorOut)
                                          : 0.0)
                         : (surfaceNee ? p : 0.0);
    if (!delta) state.previousVertex = boundary.position;
    state.sampler->nextStep();

    const Ray continued{boundary.position, s.direction};
    if (!s.transmitted) return {Segment::Kind::Inside, object, 0.0f, continued};
    if (neighbour == nullptr) return {Segment::Kind::Outside, object, scene.surroundingIndex, continued};
    // The thin gap between a chip and a backing it touches has the chip's index.
    if (neighbour->material->isOpaque()) return {Segment::Kind::Outside, object, material.ior, continued};
    return {Segment::Kind::Inside, neighbour, 0.0f, continued};
}

void PathTracingEngine::sampleLightFromSurface(const SceneObject* object, const SurfaceHit& hit, float ior,
                                               const Vector3d& view, const PathState& state, const double* weight,
                                               int depth) const {
    LightSample& light = state.scratch->light;
    scene.light->sample(light, hit.position, *state.sampler);
    if (light.pdf <= 0.0) return;
    Vector3d direction{};
    double factor = 1.0;
    const RenderSpectrumT<float>& t = connectionTransmittance(state.scratch->transmittance, object, hit.position,
                                                              light.position, direction, factor, false);
    if (allZero(t)) return;
    double surfacePdf = 0.0;
    const RenderSpectrumT<float> f =
        object->material->evaluate(hit, direction, ior, view, isAreaLight ? &surfacePdf : nullptr);
    if (allZero(f)) return;
    const double w = isAreaLight ? powerWeight(light.pdf, surfacePdf * factor) : 1.0;
    addLight(f, &light.value, &t, w, weight, state, depth);
}

void PathTracingEngine::sampleLightFromVolume(const SceneObject* object, const Vector3d& point,
                                              const Vector3d& direction, const PathState& state,
                                              const double* weight, int depth) const {
    LightSample& light = state.scratch->light;
    scene.light->sample(light, point, *state.sampler);
    if (light.pdf <= 0.0) return;
    Vector3d toLight{};
    double factor = 1.0;
    const RenderSpectrumT<float>& t =
        connectionTransmittance(state.scratch->transmittance, object, point, light.position, toLight, factor, true);
    if (allZero(t)) return;
    double phasePdf = 0.0;
    const double phase = object->material->evaluatePhaseFunction(direction, toLight, isAreaLight ? &phasePdf : nullptr);
    if (phase <= 0.0) return;
    const double w = isAreaLight ? powerWeight(light.pdf, phasePdf * factor) : 1.0;
    addLight(light.value, &t, nullptr, w * phase, weight, state, depth);
}

}  // namespace KORVELT::translucency
