/*
 * Turns a light's total power into radiance over its surface, and samples, hits and weighs points
 * on that surface. The base class does the radiometry and asks the derived shape for area,
 * samplePoint and intersect; the sphere answers with the help of solveQuadratic. Both classes read
 * cached values, so update() has to run again after the power or the shape changes. The sphere's
 * normals point to its centre, and the cosine tests rely on that.
 */
#include "processing/translucency/sphere_light.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "processing/translucency/detail/vector3.h"
#include "processing/translucency/sample_generator.h"

namespace KORVELT::translucency {

using detail::cross3;
using detail::difference3;
using detail::dot3;
using detail::length3;

// For t^2 - 5t + 6 the discriminant is 1 and q = -0.5 * (-5 - 1) = 3, so the roots are 3 / 1 = 3
// and 6 / 3 = 2, swapped into 2 and 3. With a nonzero square root q cannot be 0, as b and the root
// enter with the same sign; the double root takes the other branch and avoids c / q.
bool solveQuadratic(double a, double b, double c, double& root0, double& root1) {
    if (a == 0.0) {
        if (b == 0.0) return false;
        root0 = root1 = -c / b;
        return true;
    }
    const double discriminant = b * b - 4.0 * a * c;
    if (discriminant < 0.0) return false;
    const double root = std::sqrt(discriminant);
    // The root of the larger magnitude first, the other from the product of the roots: no
    // cancellation between b and the square root.
    const double q = -0.5 * (b + std::copysign(root, b));
    root0 = q / a;
    if (root != 0.0) {
        root1 = c / q;
        if (root1 < root0) std::swap(root0, root1);
    } else {
        root1 = q / a;
    }
    return true;
}

LambertianAreaLight::LambertianAreaLight(const RenderSpectrumT<float>& power_) : power(power_) {}

void LambertianAreaLight::sample(LightSample& out, const Vector3d& reference, PathSampleGenerator& sampler) const {
    double u[2];
    sampler.generate(2, u);
    SurfaceHit hit;
    // Black with pdf 0 is set first, so that each early return below leaves a complete, empty
    // sample.
    out.value.fill(0.0f, radiance.count);
    out.pdf = 0.0;
    if (!samplePoint(reference, u[0], u[1], hit)) {
        out.position = {0.0, 0.0, 0.0};
        return;
    }
    out.position = hit.position;
    const Vector3d d = difference3(reference, hit.position);
    // d is not normalised, so c is the distance times the cosine, and the pdf needs the third
    // power of the distance. Distance 2, area 4 and cosine 0.5 give c = 1 and pdf = 8 * 0.25 / 1 =
    // 2, the same as 4 / (4 * 0.5).
    const double c = dot3(d, hit.normal);
    if (c <= 1e-8) return;
    const double distance = length3(d);
    // distance^2 / (area cos): the pdf of the point per solid angle at the reference.
    const double pdf = distance * (distance * distance * inverseArea) / c;
    if (pdf <= 1e-8) return;
    const double inverse = 1.0 / pdf;
    const int n = radiance.checkedCount();
    // The stored value is radiance over pdf, so the pdf is already divided out of it.
    for (int i = 0; i < n; ++i)
        out.value.values[i] = static_cast<float>(radiance.values[i] * inverse);
    out.pdf = pdf;
}

int LambertianAreaLight::sampleDimensions() const { return 2; }

bool LambertianAreaLight::isArea() const { return true; }

void LambertianAreaLight::emitted(RenderSpectrumT<float>& out, const Ray& ray, SurfaceHit& lightHit,
                                  double* pdf) const {
    double t = 0.0;
    if (intersect(ray, lightHit, t)) {
        // Here c is the bare cosine and t the distance, which holds for a ray direction of length
        // 1. The pdf then agrees with pdf() for the same point.
        const double c = -dot3(ray.direction, lightHit.normal);
        if (c > 1e-8) {
            if (pdf != nullptr) *pdf = t * inverseArea * t / c;
            out = radiance;
            return;
        }
    }
    if (pdf != nullptr) *pdf = 0.0;
    out.fill(0.0f, radiance.count);
}

double LambertianAreaLight::pdf(const Vector3d& reference, const SurfaceHit& lightHit) const {
    const Vector3d d = difference3(reference, lightHit.position);
    const double c = dot3(d, lightHit.normal);
    if (c <= 1e-8) return 0.0;
    const double distance = length3(d);
    return distance * distance * distance * inverseArea / c;
}

// area() reads the derived class's own cache, so a derived update() refreshes that before calling
// this one. A power of 10 over an area of 2 gives a radiance of 10 / (2 pi), about 1.59.
void LambertianAreaLight::update() {
    cachedArea = area();
    inverseArea = 1.0 / cachedArea;
    const double scale = 1.0 / (cachedArea * detail::pi);
    radiance.count = power.checkedCount();
    for (int i = 0; i < power.count; ++i) radiance.values[i] = static_cast<float>(power.values[i] * scale);
}

LambertianSphereLight::LambertianSphereLight(const Vector3d& centre_, const Vector3d& axis_, double radius_,
                                             double openingAngle_, const RenderSpectrumT<float>& power_)
    : LambertianAreaLight(power_), centre(centre_), axis(axis_), openingAngle(openingAngle_), radius(radius_) {
    // This cannot move into the base constructor, where area() is still pure virtual.
    LambertianSphereLight::update();
}

void LambertianSphereLight::update() {
    cosThetaMax = std::cos(openingAngle);
    // This is the height of the emitting cap; area() supplies the other factor of the radius. An
    // opening angle of 180° and radius 1 give height 2 and area 4 pi, the whole sphere.
    capHeightTimesRadius = (1.0 - cosThetaMax) * radius;
    radiusSquared = radius * radius;
    // The axis is used as given and must have length 1, since it is the third vector of the frame
    // and is compared with cosines.
    const Vector3d t1 = detail::perpendicular3(axis);
    tangent2 = utils::normalized3(cross3(axis, t1));
    tangent1 = utils::normalized3(cross3(tangent2, axis));
    LambertianAreaLight::update();
}

double LambertianSphereLight::area() const { return capHeightTimesRadius * radius * detail::twoPi; }

// Takes the outward direction from the centre, so callers holding an inward normal pass its
// negative.
bool LambertianSphereLight::isCut(const Vector3d& world) const {
    const Vector3d local{dot3(world, tangent1), dot3(world, tangent2), dot3(world, axis)};
    for (const CutPlane& plane : cutPlanes)
        if (dot3(local, plane.normal) > plane.offset) return true;
    return false;
}

bool LambertianSphereLight::samplePoint(const Vector3d& reference, double u1, double u2,
                                        SurfaceHit& lightHit) const {
    // Equal steps in height cover equal areas of a sphere, so a uniform u1 gives points uniform
    // over the cap. With cosThetaMax = 0, u1 = 0.25 gives z = 0.25; u1 = 0 is the rim and u1 = 1
    // the pole on the axis.
    const double z = (1.0 - cosThetaMax) * u1 + cosThetaMax;
    const double s = std::sqrt(std::max(0.0, 1.0 - z * z));
    const double phi = detail::twoPi * u2;
    const Vector3d local{s * std::cos(phi), s * std::sin(phi), z};
    for (const CutPlane& plane : cutPlanes)
        if (dot3(local, plane.normal) > plane.offset) return false;
    Vector3d w;
    for (int i = 0; i < 3; ++i) w[i] = local[0] * tangent1[i] + local[1] * tangent2[i] + z * axis[i];
    for (int i = 0; i < 3; ++i) {
        lightHit.position[i] = centre[i] + radius * w[i];
        lightHit.normal[i] = -w[i];
    }

    // Whether the wall itself hides the sampled point from the reference.
    const Vector3d toPoint = difference3(lightHit.position, reference);
    const double distance = length3(toPoint);
    const Vector3d e = utils::normalized3(toPoint);
    const Vector3d fromCentre = difference3(reference, centre);
    double root0 = 0.0, root1 = 0.0;
    if (!solveQuadratic(dot3(e, e), 2.0 * dot3(e, fromCentre), dot3(fromCentre, fromCentre) - radiusSquared, root0,
                        root1))
        return true;
    // From inside the sphere the smaller root lies behind the reference, so the larger one is
    // taken; it is the sampled point itself and passes the next test. From outside, the smaller
    // root is where the way enters the sphere.
    const double t = root0 > -1e-5 ? root0 : root1;
    if (t >= distance - 1e-8) return true;
    Vector3d crossing;
    for (int i = 0; i < 3; ++i) crossing[i] = reference[i] + t * e[i];
    const Vector3d n = utils::normalized3(difference3(centre, crossing));
    // The first crossing lies in the port: the way in is open.
    if (-dot3(n, axis) <= cosThetaMax) return true;
    // The outer side of the wall is in the way. Its inward normal faces away from an outside
    // reference, so sample() ends with pdf 0 for this point.
    lightHit.position = crossing;
    lightHit.normal = n;
    return !isCut({-n[0], -n[1], -n[2]});
}

bool LambertianSphereLight::intersect(const Ray& ray, SurfaceHit& lightHit, double& distance) const {
    const Vector3d fromCentre = difference3(ray.origin, centre);
    double roots[2];
    if (!solveQuadratic(dot3(ray.direction, ray.direction), 2.0 * dot3(ray.direction, fromCentre),
                        dot3(fromCentre, fromCentre) - radiusSquared, roots[0], roots[1]))
        return false;
    // The nearer crossing comes first. If it lies in the port the loop goes on to the far wall,
    // which is how a ray from outside reaches the inside. The small negative limit still accepts a
    // crossing at the ray's origin despite rounding.
    for (const double root : roots) {
        distance = root;
        if (!(root > -1e-5)) continue;
        for (int i = 0; i < 3; ++i) lightHit.position[i] = ray.origin[i] + root * ray.direction[i];
        lightHit.normal = utils::normalized3(difference3(centre, lightHit.position));
        if (isCut({-lightHit.normal[0], -lightHit.normal[1], -lightHit.normal[2]})) return false;
        if (-dot3(lightHit.normal, axis) > cosThetaMax) return true;
    }
    return false;
}

}  // namespace KORVELT::translucency
