/*
 * Intersects rays with opaque planes and computes the light they reflect. An intersection finds
 * the distance first, then fills a hit whose u and v have been mapped into texture space; the
 * reflectance and BRDF lookups depend on those mapped coordinates, so the hit given to them must
 * come from the backing's own intersect. Sampling weights a path by the reflectance, while
 * evaluation uses the BRDF and a cosine, so both lookups must choose the same colour for the same
 * hit. The base class answers questions about a volume with zeros.
 */
#include "processing/translucency/backing.h"

#include <algorithm>
#include <cmath>

#include "processing/translucency/detail/vector3.h"
#include "processing/translucency/sample_generator.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/spectrum_conversions.h"

namespace KORVELT::translucency {

namespace {

// 1/pi as the backings store it: the float, so every stored brdf is the float product.
constexpr float backingInversePi = 0.31830987f;

// Hands its argument back so that the check can stand inside a constructor's initializer list and
// run before the base it feeds.
int checkedChannelCount(int channelCount) {
    checkChannelCapacity(channelCount);
    return channelCount;
}

}  // namespace

RenderSpectrumT<float> Backing::transmittance(double) const {
    RenderSpectrumT<float> out;
    out.fill(0.0f, channelCount);
    return out;
}

PhaseSample Backing::samplePhaseFunction(const Vector3d&, PathSampleGenerator&) const {
    return {0.0, {0.0, 0.0, 1.0}, 0.0};
}

double Backing::evaluatePhaseFunction(const Vector3d&, const Vector3d&, double* pdfOut) const {
    // Written even though nothing scatters, so a caller that asked for the density does not read a
    // stale value.
    if (pdfOut != nullptr) *pdfOut = 0.0;
    return 0.0;
}

DistanceSample Backing::sampleDistance(double, PathSampleGenerator&) const { return {}; }

ScatterSample Backing::fromBehind() const {
    ScatterSample out;
    // The zero weight is what ends the contribution; the direction is only a unit vector to fill
    // the field.
    out.weight.fill(0.0f, channelCount);
    out.direction = {0.0, 0.0, 1.0};
    return out;
}

IdealPlanarBacking::IdealPlanarBacking(int channelCount_, double height)
    : Backing(1.48f, checkedChannelCount(channelCount_)), PlaneBase({0.0, 0.0, height}, {0.0, 0.0, 1.0},
                                                                    {1.0, 0.0, 0.0}) {}

bool IdealPlanarBacking::reaches(const Ray& ray, double maxDistance, double& t) const {
    // planeDistance has to run first because it writes t. A hit at exactly maxDistance still
    // counts.
    return planeDistance(ray, t) && !(maxDistance < t);
}

bool IdealPlanarBacking::texturedHitAt(const Ray& ray, double t, SurfaceHit& hit) const {
    if (!planeHitAt(ray, t, hit)) return false;
    const double* m = textureTransform;
    // All three are computed before hit.u and hit.v are overwritten, as each needs the original
    // pair. With the identity except for m[8] = 2, the point (3, 4) has w = 2 and becomes (1.5,
    // 2).
    const double x = m[0] * hit.u + m[1] * hit.v + m[2];
    const double y = m[3] * hit.u + m[4] * hit.v + m[5];
    const double w = m[6] * hit.u + m[7] * hit.v + m[8];
    // A transform with the last row 0, 0, 1 keeps w at 1; any other must not let w reach 0 on the
    // part of the plane that is hit.
    hit.u = x / w;
    hit.v = y / w;
    return true;
}

bool IdealPlanarBacking::intersect(const Ray& ray, SurfaceHit& hit, double maxDistance, double* distance) const {
    double t = 0.0;
    if (!reaches(ray, maxDistance, t)) return false;
    // Into a local record, so a miss leaves the caller's nearest hit as it was.
    SurfaceHit local;
    if (!texturedHitAt(ray, t, local)) return false;
    hit = local;
    if (distance != nullptr) *distance = t;
    return true;
}

// Passes x and y as 0, so an offset given earlier through setPosition is replaced as well.
void IdealPlanarBacking::setHeight(double height) { setPosition({0.0, 0.0, height}); }

DiffusePlanarBacking::DiffusePlanarBacking(int channelCount_) : IdealPlanarBacking(channelCount_, 0.0) {}

// The parameter is a reference to an array of nine, so a matrix of another size does not compile
// and the copy stays in bounds.
void DiffusePlanarBacking::setTextureTransform(const double (&m)[9]) { std::copy(m, m + 9, textureTransform); }

ScatterSample DiffusePlanarBacking::sampleScattering(const SurfaceHit& hit, const Vector3d& incoming, float,
                                                     PathSampleGenerator& sampler) const {
    // The incoming direction points towards the surface: with a normal of +z, (0, 0, -1) arrives
    // from the front and (0, 0, 1) from behind. The return comes before the sampler is used, so
    // such a ray draws no random numbers.
    if (detail::dot3(hit.normal, incoming) > 0.0) return fromBehind();
    double cosine = 0.0;
    ScatterSample out = sampleCosineReflection(hit, sampler, cosine);
    out.weight = reflectanceAt(hit);
    return out;
}

RenderSpectrumT<float> DiffusePlanarBacking::evaluate(const SurfaceHit& hit, const Vector3d& lightDirection, float,
                                                      const Vector3d&, double* pdfOut) const {
    // The light direction points from the light to the surface, hence the minus. Light along the
    // reversed normal gives c = 1 and a pdf of 1/pi; light from behind gives 0 for both.
    const double c = std::max(0.0, -detail::dot3(hit.normal, lightDirection));
    if (pdfOut != nullptr) *pdfOut = c / detail::pi;
    return brdfAt(hit).scaled(static_cast<float>(c));
}

// The direction here points away from the surface, so a direction d corresponds to the light
// direction -d in evaluate.
double DiffusePlanarBacking::pdf(const SurfaceHit& hit, const Vector3d&, const Vector3d& direction) const {
    return cosinePdf(hit, direction);
}

// The channel count is taken from colorN, so colorP must have the same. The BRDFs are multiplied
// out once here, which lets the lookups return references.
PlanarDiffuseTwoColorBack::PlanarDiffuseTwoColorBack(const RenderSpectrumT<float>& colorN,
                                                     const RenderSpectrumT<float>& colorP,
                                                     const double (&transform)[9])
    : DiffusePlanarBacking(colorN.count),
      colorA(colorN),
      colorB(colorP),
      brdfA(colorN.scaled(backingInversePi)),
      brdfB(colorP.scaled(backingInversePi)) {
    setTextureTransform(transform);
}

const RenderSpectrumT<float>& PlanarDiffuseTwoColorBack::reflectanceAt(const SurfaceHit& hit) const {
    return hit.v < 0.0 ? colorA : colorB;
}

// Must split at the same v as reflectanceAt, or sampled and evaluated light would disagree along
// the edge.
const RenderSpectrumT<float>& PlanarDiffuseTwoColorBack::brdfAt(const SurfaceHit& hit) const {
    return hit.v < 0.0 ? brdfA : brdfB;
}

// Both cell sizes are divisors and must not be 0. Half the inverse makes one unit span two cells,
// the period of the pattern.
CheckerboardBacking::CheckerboardBacking(const RenderSpectrumT<float>& colorN, const RenderSpectrumT<float>& colorP,
                                         const double (&cellSize_)[2], const double (&transform)[9])
    : DiffusePlanarBacking(colorN.count),
      colorA(colorN),
      colorB(colorP),
      brdfA(colorN.scaled(backingInversePi)),
      brdfB(colorP.scaled(backingInversePi)),
      cellSize{cellSize_[0], cellSize_[1]},
      halfInverseCellU(0.5 / cellSize_[0]),
      halfInverseCellV(0.5 / cellSize_[1]) {
    setTextureTransform(transform);
}

// With cells of 10 by 10, (3, 4) scales to (0.15, 0.2); both fractions are below 0.5, so the cell
// is N. (13, 4) gives 0.65 and 0.2, which differ, so it is P. Subtracting the floor keeps the
// alternation going below zero: u = -3 gives -0.15, whose fraction is 0.85, so (-3, 4) is P too.
bool CheckerboardBacking::isCellP(const SurfaceHit& hit) const {
    const double x = hit.u * halfInverseCellU;
    const double y = hit.v * halfInverseCellV;
    const bool a = x - std::floor(x) < 0.5;
    const bool b = y - std::floor(y) < 0.5;
    return a != b;
}

const RenderSpectrumT<float>& CheckerboardBacking::reflectanceAt(const SurfaceHit& hit) const {
    return isCellP(hit) ? colorB : colorA;
}

const RenderSpectrumT<float>& CheckerboardBacking::brdfAt(const SurfaceHit& hit) const {
    return isCellP(hit) ? brdfB : brdfA;
}

// The hole test reads only the squared radius, so a change to radius has to be made to
// radiusSquared too.
RoundHoleMaskBacking::RoundHoleMaskBacking(const double (&centre)[2], double radius_,
                                           const RenderSpectrumT<float>& reflectance_)
    : DiffusePlanarBacking(reflectance_.count),
      reflectance(reflectance_),
      brdf(reflectance_.scaled(backingInversePi)),
      holeCentres{{centre[0], centre[1]}},
      radius(radius_),
      radiusSquared(radius_ * radius_) {}

void RoundHoleMaskBacking::addHole(const double (&centre)[2]) { holeCentres.push_back({centre[0], centre[1]}); }

bool RoundHoleMaskBacking::intersect(const Ray& ray, SurfaceHit& hit, double maxDistance, double* distance) const {
    double t = 0.0;
    if (!reaches(ray, maxDistance, t)) return false;
    SurfaceHit local;
    if (!texturedHitAt(ray, t, local)) return false;
    // The centres are compared with the transformed coordinates, so holes are placed in texture
    // space and not in the plane's own.
    for (const std::array<double, 2>& centre : holeCentres) {
        const double du = centre[0] - local.u;
        const double dv = centre[1] - local.v;
        // Strictly less: with radius 5, a hit 3 and 4 away from the centre gives 25 < 25, which is
        // false, and stays on the mask.
        if (du * du + dv * dv < radiusSquared) return false;
    }
    // Reached only after every hole has been tested, so a ray that passes through one leaves the
    // caller's hit and distance as they were.
    hit = local;
    if (distance != nullptr) *distance = t;
    return true;
}

ScatterSample sampleCosineReflection(const SurfaceHit& hit, PathSampleGenerator& sampler, double& cosine) {
    double u[2];
    sampler.generate(2, u);
    // The local z axis is the surface normal, so local[2] is the cosine used below for the
    // density.
    const Vector3d local = sampleCosineHemisphere(u[0], u[1]);
    ScatterSample out;
    out.direction = localToWorld(hit, local);
    out.probability = local[2] / detail::pi;
    cosine = local[2];
    return out;
}

// Directions below the surface get density 0, since the sampling never produces them.
double cosinePdf(const SurfaceHit& hit, const Vector3d& d) {
    return std::max(0.0, detail::dot3(hit.normal, d)) / detail::pi;
}

}  // namespace KORVELT::translucency
