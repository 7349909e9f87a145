// The integrating-sphere set-up of the sphere measurements as a data set describes it: the
// sphere that lights the chip through its opening, and the black mask whose round hole stands
// for the measuring aperture.
#pragma once

#include <array>
#include <vector>

#include "processing/translucency/backing.h"
#include "processing/translucency/fitting_base.h"
#include "processing/translucency/scene_object.h"

namespace KORVELT::translucency {

class SphereLight : public FittingBase::DataLightSource {
public:
    SphereLight(const Vector3d& position_, const Vector3d& direction_, double sphereRadius_,
                double sphereOpeningRadius_);

    // A Lambertian sphere wall around position + R · direction, open around -direction up to
    // asin(r / R), emitting pi times the wall's area, R (h + R) 2 pi² with h = sqrt(R² - r²), in
    // every channel. An opening wider than the sphere gives NaN; nothing checks it.
    std::shared_ptr<Light> createLight(const SpectralConfig& config) const override;
    bool isBelowSample() const override { return direction[2] < 0.0; }

    Vector3d position;
    Vector3d direction;
    double sphereRadius;
    double sphereOpeningRadius;
};

// The mask and the scene object over it, in one allocation with one count.
struct AperatureObject {
    AperatureObject(double radius, const RenderSpectrumT<float>& reflectance);

    RoundHoleMaskBacking mask;
    SceneObject object;
};

class ApertureCreator : public SceneObjectCreator {
public:
    // One hole over (0, 0).
    ApertureCreator(double radius_, double height_, const Vector3d& normal_);
    // A hole over each reading's centre (x, y): each reading of a data set is taken through an
    // aperture centred on it, and one black mask per hole would cover the other holes.
    ApertureCreator(double radius_, double height_, const Vector3d& normal_,
                    std::vector<std::array<double, 2>> centres_);

    // A black mask in the plane z = height with the normal, open within the radius around each
    // centre; the result shares the ownership of its AperatureObject.
    std::shared_ptr<SceneObject> create(const SpectralConfig& config) const override;

    double radius;
    double height;
    Vector3d normal;
    // The holes' centres (x, y) in the chip's coordinates.
    std::vector<std::array<double, 2>> centres;
};

}  // namespace KORVELT::translucency
