/*
 * Fallback answers for objects that override none of the optional ray queries: the inside tests
 * return false and leave their output arguments unwritten, so a caller must check the result
 * before using a hit or distance.
 */
#include "processing/translucency/geometry.h"

namespace KORVELT::translucency {

// Objects without an inside (planes, masks) have no exit and no connection through them.
bool Geometry::intersectExit(const Ray&, SurfaceHit&, double*) const { return false; }

bool Geometry::holdsSegment(const Vector3d&, const Vector3d&) const { return false; }

bool Geometry::escapes(const Vector3d&, const Vector3d&, float, float, SurfaceHit&, double*) const {
    return false;
}

// The exit already found is ignored here, and the call dispatches virtually, so a subclass
// overriding just escapes is still reached.
bool Geometry::escapesAfter(const Vector3d& start, const Vector3d& target, float iorInside, float iorOutside,
                            const SurfaceHit&, double, bool, SurfaceHit& exit, double* exitDistance) const {
    return escapes(start, target, iorInside, iorOutside, exit, exitDistance);
}

bool Geometry::traverse(const Vector3d&, const Vector3d&, float, float, float, SurfaceHit&, SurfaceHit&, Vector3d&,
                        double*, double*) const {
    return false;
}

}  // namespace KORVELT::translucency
