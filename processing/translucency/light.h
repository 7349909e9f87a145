// The light of a simulated set-up as the engines see it: sampled from a point towards the
// light (next-event estimation) and, for lights with an area, hit by rays.
#pragma once

#include "processing/translucency/geometry.h"
#include "processing/translucency/render_spectrum.h"

namespace KORVELT::translucency {

class PathSampleGenerator;

struct LightSample {
    Vector3d position{};
    RenderSpectrumT<float> value;
    double pdf = 0.0;
};

class Light {
public:
    virtual ~Light() = default;

    // A point of the light seen from `reference`, with its radiance divided by the pdf.
    virtual void sample(LightSample& out, const Vector3d& reference, PathSampleGenerator& sampler) const = 0;
    virtual int sampleDimensions() const = 0;
    virtual bool isArea() const = 0;
    // The radiance a ray picks up when it hits the light; the light hit and the pdf of
    // sampling that point go to the outputs.
    virtual void emitted(RenderSpectrumT<float>& out, const Ray& ray, SurfaceHit& lightHit, double* pdf) const = 0;
    // The pdf with which `sample` from `reference` gives the light hit.
    virtual double pdf(const Vector3d& reference, const SurfaceHit& lightHit) const = 0;
};

}  // namespace KORVELT::translucency
