// The participating-material side of a scene object: what happens to light on an object's
// boundary and inside its volume, as the light-transport engines see it. Translucent chips
// and opaque backings implement it.
#pragma once

#include "processing/translucency/geometry.h"
#include "processing/translucency/render_spectrum.h"

namespace KORVELT::translucency {

class PathSampleGenerator;

// Boundary sampling: reflected or transmitted direction with its weight and the probability
// of the chosen branch.
struct ScatterSample {
    bool transmitted = false;
    RenderSpectrumT<float> weight;
    Vector3d direction{};
    double probability = 0.0;
};

// A new direction inside the volume.
struct PhaseSample {
    double value = 0.0;
    Vector3d direction{};
    double pdf = 0.0;
};

// Free-flight sampling: a scattering point before the boundary, or none.
struct DistanceSample {
    bool scattered = false;
    double distance = 0.0;
    RenderSpectrumT<float> weight;
    double pdf = 0.0;
};

// Where a ray travelling inside an object leaves it, for free-flight sampling: a flight that
// ends in the object well short of the boundary never needs the exit, and finding it was the
// most expensive part of a flight in a multi-piece chip.
class FlightBound {
public:
    // True only when the ray certainly stays inside the object for a length t (false when
    // unsure).
    virtual bool holds(double t) const = 0;
    // The distance to where the ray leaves (slightly negative for a ray that starts just
    // outside a face it leaves through); false when it finds no exit.
    virtual bool exitDistance(double& t) const = 0;

protected:
    ~FlightBound() = default;
};

// Directions are unit vectors; `ior` arguments are the refractive index on the far side of
// the boundary.
class Material {
public:
    virtual ~Material() = default;

    // Per-channel transmittance over a path length.
    virtual RenderSpectrumT<float> transmittance(double distance) const = 0;
    // Most uniform numbers one boundary or phase sampling step consumes.
    virtual int getSampleDimension() const = 0;
    // Numbers one distance sampling consumes.
    virtual int getDistanceSampleDimension() const = 0;
    virtual ScatterSample sampleScattering(const SurfaceHit& interaction, const Vector3d& direction, float ior,
                                           PathSampleGenerator& sampler) const = 0;
    // A delta (smooth) boundary, which cannot be evaluated.
    virtual bool isSpecular() const = 0;
    // Boundary BSDF value for two directions; the pdf when asked for.
    virtual RenderSpectrumT<float> evaluate(const SurfaceHit& interaction, const Vector3d& directionA, float ior,
                                            const Vector3d& directionB, double* pdfOut) const = 0;
    virtual double pdf(const SurfaceHit& interaction, const Vector3d& directionA,
                       const Vector3d& directionB) const = 0;
    virtual PhaseSample samplePhaseFunction(const Vector3d& direction, PathSampleGenerator& randoms) const = 0;
    virtual double evaluatePhaseFunction(const Vector3d& direction, const Vector3d& toLight,
                                         double* pdfOut) const = 0;
    virtual DistanceSample sampleDistance(double maxDistance, PathSampleGenerator& sampler) const = 0;
    // sampleDistance against a bound that is asked for the exit only when the flight may reach
    // it; a bound without exit gives pdf 0. Without an override, the exit is found first.
    virtual DistanceSample sampleFlight(const FlightBound& bound, PathSampleGenerator& sampler) const {
        double exit = 0.0;
        if (!bound.exitDistance(exit)) return {};
        return sampleDistance(exit, sampler);
    }
    // Probability that distance sampling passes a segment of that length.
    virtual double passProbability(double distance) const = 0;
    // Next-event connection from a point inside through one boundary point towards a point
    // outside; the boundary point is moved to where the refracted connection crosses it.
    virtual void connectThroughBoundary(const Vector3d& inside, SurfaceHit& interaction, const Vector3d& outsidePoint,
                                        float ior, RenderSpectrumT<float>& valuesOut, double& pdfOut) const = 0;
    // Connection that enters at one boundary point and leaves at another towards a point
    // outside; the exit point is moved as above.
    virtual void connectEntryToExit(float iorEntry, const SurfaceHit& entry, const Vector3d& entryDirection,
                                    SurfaceHit& exit, const Vector3d& outsidePoint, float iorExit,
                                    RenderSpectrumT<float>& valuesOut, double& pdfOut) const = 0;
    virtual bool isNonScattering() const = 0;
    virtual bool isOpaque() const = 0;
    // Recomputes derived members after the coefficients changed.
    virtual void update() = 0;

    // The refractive index of the material and its channel count.
    float ior = 1.48f;
    int channelCount = 0;

protected:
    Material() = default;
    Material(float ior_, int channelCount_) : ior(ior_), channelCount(channelCount_) {}
    Material(const Material&) = default;
    Material& operator=(const Material&) = default;
};

}  // namespace KORVELT::translucency
