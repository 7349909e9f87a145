/*
 * Lights a reference point from one fixed position with inverse-square falloff. All the light
 * arrives through sample; pdf and emitted return zeros to match, since a traced ray cannot find
 * the light by chance.
 */
#include "processing/translucency/point_light.h"

#include "processing/translucency/detail/channel_lanes.h"

namespace KORVELT::translucency {

PointLightBase::PointLightBase(const Vector3d& position_) : position(position_) {}

int PointLightBase::sampleDimensions() const { return 0; }

bool PointLightBase::isArea() const { return false; }

double PointLightBase::pdf(const Vector3d&, const SurfaceHit&) const { return 0.0; }

PointLight::PointLight(const Vector3d& position_, const RenderSpectrumT<float>& intensity_)
    : PointLightBase(position_), intensity(intensity_) {}

void PointLight::sample(LightSample& out, const Vector3d& reference, PathSampleGenerator&) const {
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) d2 += (position[i] - reference[i]) * (position[i] - reference[i]);
    out.position = position;
    // The squared distance is taken to float before its reciprocal.
    const float scale = 1.0f / static_cast<float>(d2);
    const int n = intensity.checkedCount();
    out.value.count = n;
    // Channels go four at a time, so the last step may run past the count: 31 channels take eight
    // steps. At distance 2 the scale is 1 / 4, a quarter of the intensity.
    for (int i = 0; i < n; i += 4) detail::store4(out.value.values + i, detail::load4(intensity.values + i) * scale);
    out.pdf = 1.0;
}

void PointLight::emitted(RenderSpectrumT<float>& out, const Ray&, SurfaceHit&, double* pdf) const {
    out.fill(0.0f, intensity.count);
    if (pdf != nullptr) *pdf = 0.0;
}

}  // namespace KORVELT::translucency
