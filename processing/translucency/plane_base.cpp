/*
 * Keeps a plane's frame and tests rays against it. Each placement setter ends in updateFrame,
 * which derives the in-plane axes, half extents and plane equation that the ray tests read.
 * intersectPlane runs planeDistance and then planeHitAt, so the rectangle is tested only for a
 * plane the ray can reach.
 */
#include "processing/translucency/plane_base.h"

#include <cmath>

#include "processing/translucency/detail/vector3.h"

namespace KORVELT::translucency {

using detail::cross3;
using detail::dot3;

PlaneBase::PlaneBase(const Vector3d& position_, const Vector3d& normal_, const Vector3d& up)
    : position(position_), normal(normal_), axisU(up) {
    // Not through the virtual slot: a derived frame does not exist yet.
    PlaneBase::updateFrame();
}

void PlaneBase::setPosition(const Vector3d& value) {
    position = value;
    updateFrame();
}

void PlaneBase::setNormal(const Vector3d& value) {
    normal = value;
    updateFrame();
}

void PlaneBase::setUp(const Vector3d& value) {
    axisU = value;
    updateFrame();
}

// The second cross product leaves only the part of up that lies in the plane: normal (0,0,1) and
// up (0,1,1) give axisV (-1,0,0) and axisU (0,1,0). The result replaces up, so a later setNormal
// starts from the projected axis.
void PlaneBase::updateFrame() {
    const Vector3d across = cross3(normal, axisU);
    // An up vector along the normal spans no plane; any perpendicular of the normal serves
    // rather than a normalised zero vector.
    if (dot3(across, across) > 0.0) {
        axisV = utils::normalized3(across);
    } else {
        axisV = detail::perpendicular3(utils::normalized3(normal));
    }
    axisU = utils::normalized3(cross3(axisV, normal));
    halfSize[0] = size[0] * 0.5;
    halfSize[1] = size[1] * 0.5;
    planeNormal = normal;
    planeOffset = dot3(planeNormal, position);
}

bool PlaneBase::intersectPlane(const Ray& ray, SurfaceHit& hit, double* distanceOut) const {
    double t = 0.0;
    const bool ahead = planeDistance(ray, t);
    // A parallel ray reports 0, the starting value of t.
    if (distanceOut) *distanceOut = t;
    return ahead && planeHitAt(ray, t, hit);
}

bool PlaneBase::planeDistance(const Ray& ray, double& t) const {
    const double d = dot3(planeNormal, ray.direction);
    if (std::fabs(d) < 1e-5) return false;
    // For the plane z = 2 and a ray from z = 5 along (0,0,-1), d is -1 and t is (2 - 5) / -1 = 3.
    t = (planeOffset - dot3(planeNormal, ray.origin)) / d;
    return !(t < -1e-5);
}

bool PlaneBase::planeHitAt(const Ray& ray, double t, SurfaceHit& hit) const {
    for (int k = 0; k < 3; ++k) hit.position[k] = ray.origin[k] + t * ray.direction[k];
    const Vector3d r = detail::difference3(hit.position, position);
    hit.u = dot3(r, axisU);
    hit.v = dot3(r, axisV);
    // A rejected hit has already had its position, u and v overwritten.
    if (bounded && (std::fabs(hit.u) > halfSize[0] || std::fabs(hit.v) > halfSize[1])) return false;
    hit.normal = normal;
    hit.tangent = axisU;
    return true;
}

}  // namespace KORVELT::translucency
