// Lights with an emitting surface, and the integrating sphere among them: the inner wall of a
// sphere, emitting towards its centre, except the cap of the port around -axis.
#pragma once

#include <vector>

#include "processing/translucency/light.h"

namespace KORVELT::translucency {

// Real roots of a t^2 + b t + c = 0, the smaller first; false when there are none. A linear
// equation gives its one root twice.
bool solveQuadratic(double a, double b, double c, double& root0, double& root1);

// A Lambertian emitter of a given total power: the radiance is power / (area pi).
class LambertianAreaLight : public Light {
public:
    explicit LambertianAreaLight(const RenderSpectrumT<float>& power);

    void sample(LightSample& out, const Vector3d& reference, PathSampleGenerator& sampler) const override;
    int sampleDimensions() const override;
    bool isArea() const override;
    void emitted(RenderSpectrumT<float>& out, const Ray& ray, SurfaceHit& lightHit, double* pdf) const override;
    double pdf(const Vector3d& reference, const SurfaceHit& lightHit) const override;

    // Caches the area and the radiance.
    virtual void update();
    virtual double area() const = 0;
    // A point of the surface for two uniform numbers, as seen from `reference`; false when the
    // numbers give no point.
    virtual bool samplePoint(const Vector3d& reference, double u1, double u2, SurfaceHit& lightHit) const = 0;
    virtual bool intersect(const Ray& ray, SurfaceHit& lightHit, double& distance) const = 0;

    const RenderSpectrumT<float>& getRadiance() const { return radiance; }
    double getArea() const { return cachedArea; }

protected:
    RenderSpectrumT<float> power;
    RenderSpectrumT<float> radiance;
    double cachedArea = 0.0;
    double inverseArea = 0.0;
};

// A plane in the light's local frame (tangents, axis) cutting emitting points away.
struct CutPlane {
    Vector3d normal{};
    double offset = 0.0;
    double extra = 0.0;
};

static_assert(sizeof(CutPlane) == 40);

class LambertianSphereLight : public LambertianAreaLight {
public:
    // `openingAngle` is the largest polar angle from `axis` that the emitting wall covers.
    LambertianSphereLight(const Vector3d& centre, const Vector3d& axis, double radius, double openingAngle,
                          const RenderSpectrumT<float>& power);

    // Builds the frame, then caches area and radiance.
    void update() override;
    double area() const override;
    // A point of the wall, replaced by the first wall point the way from `reference` crosses
    // when that one hides it.
    bool samplePoint(const Vector3d& reference, double u1, double u2, SurfaceHit& lightHit) const override;
    bool intersect(const Ray& ray, SurfaceHit& lightHit, double& distance) const override;

    // The direction from the centre through the middle of the emitting wall.
    const Vector3d& getAxis() const { return axis; }

    // Never filled by the estimation; planes added here cut the emitting wall.
    std::vector<CutPlane> cutPlanes;

private:
    // True when a local direction lies outside a cut plane.
    bool isCut(const Vector3d& world) const;

    Vector3d centre;
    Vector3d axis;
    double openingAngle;
    double radius;
    Vector3d tangent1{};
    Vector3d tangent2{};
    double cosThetaMax = 0.0;
    double capHeightTimesRadius = 0.0;
    double radiusSquared = 0.0;
};

}  // namespace KORVELT::translucency
