// The ray-test side of a scene object: rays, hit records and the interface through which the
// light-transport engines trace against chips, backings and masks. Lengths are millimetres.
#pragma once

#include "processing/utils/vector_operations.h"

namespace KORVELT::translucency {

using utils::Vector3d;

struct Ray {
    Vector3d origin{};
    Vector3d direction{};
};

// A point on a boundary with its shading frame: unit normal N and unit tangent T; the third
// axis is T x N. (u, v) are face or texture coordinates.
struct SurfaceHit {
    Vector3d position{};
    Vector3d normal{};
    Vector3d tangent{};
    double u = 0.0;
    double v = 0.0;
};

class Geometry {
public:
    // Objects are shared through pointers to this interface too, so deleting through it must
    // reach the concrete class.
    virtual ~Geometry() = default;

    // The nearest point where the ray enters the object, closer than maxDistance.
    virtual bool intersect(const Ray& ray, SurfaceHit& hit, double maxDistance, double* distance) const = 0;
    // The nearest point where a ray travelling inside the object leaves it.
    virtual bool intersectExit(const Ray& ray, SurfaceHit& hit, double* distance) const;
    // True only when the straight segment from `from` to `to` certainly lies inside the object,
    // so that a ray from `from` through `to` leaves it beyond `to` (false when unsure, which
    // is what objects without an inside say).
    virtual bool holdsSegment(const Vector3d& from, const Vector3d& to) const;
    // Whether a path from start towards target leaves the object without entering it again;
    // fills the exit point.
    virtual bool escapes(const Vector3d& start, const Vector3d& target, float iorInside, float iorOutside,
                         SurfaceHit& exit, double* exitDistance) const;
    // The same when intersectExit already found where the straight path from start towards
    // target leaves (`leaving`, at `leavingDistance`), and, with `clearBeyond`, intersect from
    // that exit point along the path met nothing: a shape that can use these need not search
    // again. Without an override, escapes.
    virtual bool escapesAfter(const Vector3d& start, const Vector3d& target, float iorInside, float iorOutside,
                              const SurfaceHit& leaving, double leavingDistance, bool clearBeyond, SurfaceHit& exit,
                              double* exitDistance) const;
    // Entry and exit of the straight path from start towards target through the object;
    // `iorBefore` is passed through by the scene object. Writes the path's direction.
    virtual bool traverse(const Vector3d& start, const Vector3d& target, float iorBefore, float iorInside,
                          float iorOutside, SurfaceHit& entry, SurfaceHit& exit, Vector3d& direction,
                          double* entryDistance, double* exitDistance) const;
};

}  // namespace KORVELT::translucency
