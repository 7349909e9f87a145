/*
 * Joins geometry and material into light connections through an object's surface, and supplies the
 * frame, refraction and sampling arithmetic around them. In each connection the geometry first
 * decides whether a path exists and where it crosses the surface; the material then computes the
 * values and density from those crossings. A failed connection returns before the material is
 * asked.
 */
#include "processing/translucency/scene_object.h"

#include <algorithm>
#include <cmath>

#include "processing/translucency/detail/vector3.h"
#include "processing/translucency/material.h"

namespace KORVELT::translucency {

SceneObject::SceneObject(const Material* material_, const Geometry* geometry_)
    : material(material_), geometry(geometry_) {}

// The two directions are checked separately, so repeating the call, or making it from the other
// object, adds no duplicate. The lists hold plain pointers: a listed object must neither move nor
// be destroyed while its neighbours are in use.
void SceneObject::addNeighbour(SceneObject& other) {
    if (!isNeighbour(&other)) neighbours.push_back(&other);
    if (!other.isNeighbour(this)) other.neighbours.push_back(this);
}

bool SceneObject::isNeighbour(const SceneObject* other) const {
    return std::find(neighbours.begin(), neighbours.end(), other) != neighbours.end();
}

bool SceneObject::connectThroughBoundary(const Vector3d& p0, const Vector3d& p1, float outsideIor,
                                         SurfaceHit& exit, RenderSpectrumT<float>& values, double& pdf,
                                         double* distance) const {
    double exitDistance = 0.0;
    // Must run before the material call, which takes the `exit` found here. On false, `distance`,
    // `values` and `pdf` are not written by this method.
    if (!geometry->escapes(p0, p1, material->ior, outsideIor, exit, &exitDistance)) return false;
    if (distance != nullptr) *distance = exitDistance;
    material->connectThroughBoundary(p0, exit, p1, outsideIor, values, pdf);
    return true;
}

bool SceneObject::connectThroughKnownExit(const Vector3d& p0, const Vector3d& p1, float outsideIor,
                                          const SurfaceHit& leaving, double leavingDistance, bool clearBeyond,
                                          SurfaceHit& exit, RenderSpectrumT<float>& values, double& pdf) const {
    if (!geometry->escapesAfter(p0, p1, material->ior, outsideIor, leaving, leavingDistance, clearBeyond, exit,
                                nullptr))
        return false;
    material->connectThroughBoundary(p0, exit, p1, outsideIor, values, pdf);
    return true;
}

bool SceneObject::connectEntryToExit(const Vector3d& p0, const Vector3d& p1, float iorBefore, float outsideIor,
                                     SurfaceHit& entry, SurfaceHit& exit, Vector3d& direction,
                                     RenderSpectrumT<float>& values, double& pdf, double* distance) const {
    double exitDistance = 0.0;
    // Fills `entry`, `exit` and the direction between them, all of which the material needs below.
    if (!geometry->traverse(p0, p1, iorBefore, material->ior, outsideIor, entry, exit, direction, nullptr,
                            &exitDistance))
        return false;
    if (distance != nullptr) *distance = exitDistance;
    material->connectEntryToExit(iorBefore, entry, direction, exit, p1, outsideIor, values, pdf);
    return true;
}

Vector3d localToWorld(const SurfaceHit& frame, const Vector3d& v) {
    const Vector3d& t = frame.tangent;
    const Vector3d& n = frame.normal;
    // The second axis is T x N, not N x T, so the frame is left-handed: with T = (1, 0, 0) and N =
    // (0, 0, 1) it is (0, -1, 0), and a local y of 1 points to world -y.
    const Vector3d b = detail::cross3(t, n);
    Vector3d out;
    for (int i = 0; i < 3; ++i) out[i] = v[0] * t[i] + v[1] * b[i] + v[2] * n[i];
    return out;
}

bool refractDirection(const Vector3d& n, const Vector3d& d, float a, float b, Vector3d& out) {
    // Equal indices do not bend the path; d is passed on exactly, without rounding.
    if (a == b) {
        out = d;
        return false;
    }
    // Cosine of the angle of incidence, positive when d runs against n, that is from the b side
    // into the a side.
    double c = -detail::dot3(n, d);
    Vector3d normal = n;
    double eta;
    if (c < 0.0) {
        // Leaving along n: from the a side into the b side.
        c = -c;
        normal = {-n[0], -n[1], -n[2]};
        eta = static_cast<double>(a) / static_cast<double>(b);
    } else {
        eta = static_cast<double>(b) / static_cast<double>(a);
    }
    // Squared cosine of the refracted angle by Snell's law. Leaving at 45 degrees from 1.5 into
    // 1.0 gives 1 - 2.25 * 0.5 = -0.125: no refracted ray exists.
    const double k = 1.0 - eta * eta * (1.0 - c * c);
    if (k < 0.0) return true;
    const double s = eta * c - std::sqrt(k);
    for (int i = 0; i < 3; ++i) out[i] = eta * d[i] + s * normal[i];
    return false;
}

Vector3d sampleCosineHemisphere(double u1, double u2) {
    // The square root spreads the points evenly over the unit disk, and lifting them onto the
    // hemisphere gives the cosine density: u1 = 0.25 gives r = 0.5 and z = 0.866.
    const double r = std::sqrt(u1);
    const double phi = detail::twoPi * u2;
    const double x = r * std::cos(phi);
    const double y = r * std::sin(phi);
    return {x, y, std::sqrt(std::max(0.0, 1.0 - x * x - y * y))};
}

}  // namespace KORVELT::translucency
