// A plane with an in-plane frame: the geometry under every simulated backing. Hits carry the
// point's coordinates (u, v) along the frame's two axes from the plane's position.
#pragma once

#include "processing/translucency/geometry.h"

namespace KORVELT::translucency {

class PlaneBase {
public:
    PlaneBase(const Vector3d& position_, const Vector3d& normal_, const Vector3d& up);
    virtual ~PlaneBase() = default;

    // Placement; each rebuilds the frame.
    void setPosition(const Vector3d& value);
    void setNormal(const Vector3d& value);
    void setUp(const Vector3d& value);

    // Hits up to 1e-5 behind the origin count; t is written whenever the ray is not parallel.
    bool intersectPlane(const Ray& ray, SurfaceHit& hit, double* distanceOut) const;
    // The two halves of intersectPlane: the distance along the ray (false when parallel or
    // behind), then the hit there (false outside a bounded plane's rectangle).
    bool planeDistance(const Ray& ray, double& t) const;
    bool planeHitAt(const Ray& ray, double t, SurfaceHit& hit) const;

    virtual void updateFrame();

    Vector3d position{};
    Vector3d normal{};
    Vector3d axisU{};
    Vector3d axisV{};
    Vector3d planeNormal{0.0, 0.0, 1.0};
    double planeOffset = 0.0;
    bool bounded = false;
    double size[2] = {0.0, 0.0};
    double halfSize[2] = {0.0, 0.0};
};

}  // namespace KORVELT::translucency
