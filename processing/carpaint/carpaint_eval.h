// The numbers of DodAzuze2: the analytic BRDF (Lambert plus Cook-Torrance or GGX lobes), its
// product with the θF x θI colour table, the clear coat's transmission factor and the
// directions of an angle pair. Pure functions in single precision (the lobes also in double,
// for the fit), free of allocation, so decoders may call them from many threads at once.
//
// The lobes' value is f(a, b) b.z with f symmetric: with a the view and b the light it is the
// reading's BRDF times the light's cosine. The coat's two-way transmittance carries the cosine
// ratio of its first direction, the light's, so the BRDF entry points take (view, light) and
// hand the coat (light, view).
#pragma once

#include "processing/carpaint/carpaint_data.h"

namespace KORVELT::cpa2 {

float evalCookTorranceLobes(const CarPaintBrdfParameters& data, const Vec3& a, const Vec3& b);
float evalGgxLobes(const CarPaintBrdfParameters& data, const Vec3& a, const Vec3& b);
// std::runtime_error "Invalid model" for a model other than 0 or 1.
float evalLobes(const CarPaintBrdfParameters& data, const Vec3& a, const Vec3& b);
// The same in double precision, for the fit: its L1 cost is a small fraction of the readings,
// which the float rounding of the lobes' value would blur.
double evalLobes(const CarPaintBrdfParameters& data, const std::array<double, 3>& a, const std::array<double, 3>& b);

// The coat's transmission model for an index of refraction: none at or below 1, else the
// non-refracting Dirac, or the refracting one without solid-angle compression.
CoatingModelPtr createCoatingModel(float ior, bool nonRefractive);

// T of the coat for a and b; a and b become the directions inside the coat when it refracts.
// A null coating or an index n of at most 1 gives 1 and leaves them.
float coatingTransmission(const CoatingModelPtr& coating, float n, const float* normal, Vec3& a, Vec3& b);
// T(b, a) m(a', b'), with a the view and b the light.
float evalBrdfScalar(const CarPaintBrdfParameters& data, const CoatingModelPtr& coating, float n, const float* normal,
                     Vec3 a, Vec3 b);
// One value per colour-table channel: s T(b, a) m(a', b') table(θF, θI), a the view, b the light.
void evalBrdf(float* out, float scale, const CarPaintData& data, const CoatingModelPtr& coating, float n,
              const float* normal, const CarPaintBRDF::ColorTable& table, Vec3 a, Vec3 b);

// Light and view for an angle pair inside a coat of index n, refracted out into air. True when
// a refraction meets total internal reflection (the outputs are then not meaningful).
bool directionsFromThetaFI(float thetaF, float thetaI, float n, Vec3& light, Vec3& view);

// θF and θI of two directions (θI measured from b).
void thetaFI(const Vec3& a, const Vec3& b, float& thetaF, float& thetaI);

}  // namespace KORVELT::cpa2
