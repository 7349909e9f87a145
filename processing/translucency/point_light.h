// A light at a point: the preview's lamp.
#pragma once

#include "processing/translucency/light.h"

namespace KORVELT::translucency {

// The operations a point light leaves alone: no random numbers, no area, no pdf of a hit.
class PointLightBase : public Light {
public:
    explicit PointLightBase(const Vector3d& position);

    int sampleDimensions() const override;
    bool isArea() const override;
    double pdf(const Vector3d& reference, const SurfaceHit& lightHit) const override;

    const Vector3d& getPosition() const { return position; }

protected:
    Vector3d position;
};

class PointLight : public PointLightBase {
public:
    PointLight(const Vector3d& position, const RenderSpectrumT<float>& intensity);

    // The light's position and its intensity over the squared distance; pdf 1.
    void sample(LightSample& out, const Vector3d& reference, PathSampleGenerator& sampler) const override;
    // No ray ever hits a point: zeros, and a pdf of 0.
    void emitted(RenderSpectrumT<float>& out, const Ray& ray, SurfaceHit& lightHit, double* pdf) const override;

private:
    RenderSpectrumT<float> intensity;
};

}  // namespace KORVELT::translucency
