/*
 * Turns the dimensions of a sphere measurement into scene parts: a Lambertian wall that emits
 * light and a black mask with holes. The spectral configuration decides how many channels carry
 * the one emission or reflectance value. Each call to a factory method builds a new object from
 * the creator's current fields.
 */
#include "processing/translucency/sphere_set_up.h"

#include <cmath>
#include <utility>

#include "processing/translucency/detail/vector3.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/spectrum_conversions.h"
#include "processing/translucency/sphere_light.h"

namespace KORVELT::translucency {

namespace {

constexpr double sphereSetUpPi = 3.14159265358979323846;

// One value in every channel of the configuration, refused beyond a render spectrum's capacity.
RenderSpectrumT<float> filled(float value, const SpectralConfig& config) {
    checkChannelCapacity(config.channelCount);
    RenderSpectrumT<float> out;
    out.fill(value, config.channelCount);
    return out;
}

}  // namespace

SphereLight::SphereLight(const Vector3d& position_, const Vector3d& direction_, double sphereRadius_,
                         double sphereOpeningRadius_)
    : position(position_),
      direction(direction_),
      sphereRadius(sphereRadius_),
      sphereOpeningRadius(sphereOpeningRadius_) {}

std::shared_ptr<Light> SphereLight::createLight(const SpectralConfig& config) const {
    const double R = sphereRadius;
    const double r = sphereOpeningRadius;
    const double h = std::sqrt(R * R - r * r);
    // The direction is used as it stands, so it has to be of unit length for the centre to lie R
    // from the position.
    const Vector3d centre{position[0] + R * direction[0], position[1] + R * direction[1],
                          position[2] + R * direction[2]};
    // With R = 75 and r = 18.8, h is about 72.6 and each channel gets about 218,500.
    const RenderSpectrumT<float> emission =
        filled(static_cast<float>(R * (h + R) * 2.0 * sphereSetUpPi * sphereSetUpPi), config);
    return std::make_shared<LambertianSphereLight>(centre, direction, R, sphereSetUpPi - std::asin(r / R), emission);
}

AperatureObject::AperatureObject(double radius, const RenderSpectrumT<float>& reflectance)
    : mask({0.0, 0.0}, radius, reflectance), object(&mask, &mask) {}

ApertureCreator::ApertureCreator(double radius_, double height_, const Vector3d& normal_)
    : ApertureCreator(radius_, height_, normal_, {{0.0, 0.0}}) {}

ApertureCreator::ApertureCreator(double radius_, double height_, const Vector3d& normal_,
                                 std::vector<std::array<double, 2>> centres_)
    : radius(radius_), height(height_), normal(normal_), centres(std::move(centres_)) {}

std::shared_ptr<SceneObject> ApertureCreator::create(const SpectralConfig& config) const {
    auto aperture = std::make_shared<AperatureObject>(radius, filled(0.0f, config));
    RoundHoleMaskBacking& mask = aperture->mask;
    // Height and normal come first, because the loop below reads the position and axes they
    // determine.
    mask.setHeight(height);
    mask.setNormal(normal);
    // The mask's (u, v) of each centre, which the normal's frame may mirror or turn.
    mask.holeCentres.clear();
    for (const std::array<double, 2>& c : centres) {
        const Vector3d r{c[0] - mask.position[0], c[1] - mask.position[1], height - mask.position[2]};
        mask.addHole({detail::dot3(r, mask.axisU), detail::dot3(r, mask.axisV)});
    }
    // The handle points at the inner object but counts the whole aperture, so the mask lives as
    // long as the scene object that refers to it.
    return std::shared_ptr<SceneObject>(aperture, &aperture->object);
}

}  // namespace KORVELT::translucency
