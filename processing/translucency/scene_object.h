// The simulator's scene objects, which pair a shape with what light does in or on it and know
// which objects touch them (so a path can pass into a touching object without an air gap),
// and the small optics operations of materials and engines.
#pragma once

#include <vector>

#include "processing/translucency/geometry.h"
#include "processing/translucency/render_spectrum.h"

namespace KORVELT::translucency {

class Material;

// Neither the material nor the geometry is owned: the scene object's owner keeps them alive.
// Objects that are both (backings, masks) pass themselves twice.
class SceneObject {
public:
    SceneObject(const Material* material, const Geometry* geometry);

    // Makes the two objects neighbours of each other; each lists the other once.
    void addNeighbour(SceneObject& other);
    bool isNeighbour(const SceneObject* other) const;

    // Connection from p0 inside the object through its boundary towards p1 outside: false
    // when the path does not leave the object; the exit distance goes to `distance`.
    bool connectThroughBoundary(const Vector3d& p0, const Vector3d& p1, float outsideIor, SurfaceHit& exit,
                                RenderSpectrumT<float>& values, double& pdf, double* distance) const;
    // The same when the geometry's intersectExit already found where the straight path from p0
    // towards p1 leaves the object (`leaving`, at `leavingDistance`), and, with `clearBeyond`,
    // its intersect from there met nothing.
    bool connectThroughKnownExit(const Vector3d& p0, const Vector3d& p1, float outsideIor, const SurfaceHit& leaving,
                                 double leavingDistance, bool clearBeyond, SurfaceHit& exit,
                                 RenderSpectrumT<float>& values, double& pdf) const;
    // Connection from p0 outside through the object towards p1 outside, entering from a medium
    // of index `iorBefore` and leaving into `outsideIor`: false when the path misses the
    // object; the exit distance goes to `distance`.
    bool connectEntryToExit(const Vector3d& p0, const Vector3d& p1, float iorBefore, float outsideIor,
                            SurfaceHit& entry, SurfaceHit& exit, Vector3d& direction,
                            RenderSpectrumT<float>& values, double& pdf, double* distance) const;

    const Material* material;
    const Geometry* geometry;
    std::vector<const SceneObject*> neighbours;
};

// v.x T + v.y (T x N) + v.z N with the frame's tangent T and normal N.
Vector3d localToWorld(const SurfaceHit& frame, const Vector3d& v);

// Refraction of the unit direction of travel d at the unit normal n, with index a on the side
// n points away from and b on the side it points to. True for total internal reflection (out
// untouched); otherwise the refracted direction goes to out.
bool refractDirection(const Vector3d& n, const Vector3d& d, float a, float b, Vector3d& out);

// A unit vector of the local frame (z up) with density cos(theta) / pi, from two uniform
// numbers in [0, 1).
Vector3d sampleCosineHemisphere(double u1, double u2);

}  // namespace KORVELT::translucency
