/*
 * Builds gloss geometries, in which the pickup is the mirror image of the light about the surface
 * normal. The factories chain from gloss angle to polar to Cartesian coordinates, and the last one
 * supplies a name when none is given. The angle is not stored but computed from the z component of
 * the light direction. Names match by stored name, by the bidirectional notation or as a plain
 * number giving the angle.
 */
#include "libs/measurement/common/detail/shared.h"
#include "libs/measurement/geometry/gloss_geometry.h"

#include <cmath>

#include "libs/base/string_conversion.h"
#include "libs/measurement/common/detail/text.h"
#include "libs/measurement/common/detail/vector_math.h"
#include "libs/measurement/geometry/sample_source.h"

namespace ov::measurement {

using geometry::SingleDirection;
using Vector3 = ov::MatrixT<double, 3, 1>;

namespace {

// Negates x and y and keeps z, the reflection about the z axis: light from (0.6, 0, 0.8) is picked
// up at (-0.6, 0, 0.8).
BidirectionalGeometry::DirectionPtr mirrored(const BidirectionalGeometry::DirectionPtr& light) {
    const auto& d = light->getDirection();
    return detail::makeConst<geometry::SingleDirection>(Vector3(-d[0], -d[1], d[2]));
}

}  // namespace

GlossGeometry::GlossGeometry(DirectionPtr light, AperturePtr aperture, const std::wstring& name, Illumination illumination)
    : BidirectionalGeometry(light, mirrored(light)), SpotGeometry(std::move(aperture), name, std::move(illumination)) {}

GlossGeometry::GlossGeometry(const serialization::UnarchivingKey& key) : BidirectionalGeometry(key), SpotGeometry(key) {}

ov::not_null<std::shared_ptr<GlossGeometry>> GlossGeometry::fromCartesianCoordinates(const Vector3& lightDirection,
                                                                                     AperturePtr aperture,
                                                                                     const std::wstring& name,
                                                                                     Illumination illumination) {
    auto g = std::make_shared<GlossGeometry>(detail::makeConst<geometry::SingleDirection>(lightDirection), std::move(aperture), name,
                                             std::move(illumination));
    // The default name needs the finished object, since it is formed from the stored direction; a
    // given name is left alone.
    if (g->getName().empty()) g->setName(g->getGlossAngleString());
    return g;
}

ov::not_null<std::shared_ptr<GlossGeometry>> GlossGeometry::fromPolarCoordinates(double theta, double phi,
                                                                                 AperturePtr aperture,
                                                                                 const std::wstring& name,
                                                                                 Illumination illumination) {
    // Angles come in as degrees, while fromPolar is given radians.
    return fromCartesianCoordinates(detail::fromPolar(detail::toRadians(theta), detail::toRadians(phi)), std::move(aperture),
                                    name, std::move(illumination));
}

ov::not_null<std::shared_ptr<GlossGeometry>> GlossGeometry::fromGlossAngle(double angle, AperturePtr aperture,
                                                                           const std::wstring& name,
                                                                           Illumination illumination) {
    // The azimuth is fixed at 0, so only the inclination varies between geometries made this way.
    return fromPolarCoordinates(angle, 0.0, std::move(aperture), name, std::move(illumination));
}

double GlossGeometry::getGlossAngle() const {
    // z is the cosine of the angle to the normal for a unit vector: z = 0.5 gives 60 degrees.
    return std::fmod(std::acos(getLightDirection()[2]) * 180.0 / detail::pi, 360.0);
}

std::wstring GlossGeometry::getGlossAngleString() const {
    return detail::widen(detail::formatGeneral(getGlossAngle())) + L"\u00B0";
}

bool GlossGeometry::hasGlossAngle(double angle) const {
    // The tolerance is a difference of cosines, about 1.5e-6. It equals 0.1 degrees around angle 0
    // but only about 0.0001 degrees around 60.
    static const double tolerance = 1.0 - std::cos(detail::toRadians(0.1));
    return std::abs(getLightDirection()[2] - std::cos(detail::toRadians(angle))) <= tolerance;
}

bool GlossGeometry::hasSpecularPickup(const Vector3& v) const {
    static const double limit = std::cos(detail::toRadians(0.1));
    // Within 0.1 degrees for unit vectors; the absolute value accepts the opposite direction too.
    return std::abs(detail::dot(getViewDirection(), v)) >= limit;
}

bool GlossGeometry::isKnownBy(const std::wstring& name) const {
    if (Geometry::isKnownBy(name) || BidirectionalGeometry::isKnownBy(name)) return true;
    double angle = 0.0;
    // The number test comes last, so a name such as 60 matches by angle even if the stored name is
    // different.
    return detail::readNumber(name, angle, false) && hasGlossAngle(angle);
}

StandardGeometry GlossGeometry::getStandard() const {
    StandardGeometry standard;
    standard.assign(StandardGeometryBase::ASTM_D523_Gloss);
    return standard;
}

// Emitter and pickup live in the bidirectional base, so the overrides of the spot side forward
// there.
Geometry::SourcePtr GlossGeometry::getEmitter() const { return BidirectionalGeometry::getEmitter(); }
Geometry::SourcePtr GlossGeometry::getPickup() const { return BidirectionalGeometry::getPickup(); }

bool GlossGeometry::isSameGeometry(const Geometry& other) const {
    const auto* o = dynamic_cast<const GlossGeometry*>(&other);
    // The cast goes first because both later tests dereference o. Names are not compared, so a
    // renamed copy is still the same geometry.
    return o && hasSameIllumination(other) && hasSameThetaAspecular(*o, false, 1e-6) && hasSameAperture(*o);
}

ov::not_null<std::shared_ptr<Geometry>> GlossGeometry::clone() const {
    return std::shared_ptr<Geometry>(std::make_shared<GlossGeometry>(*this));
}

}  // namespace ov::measurement
