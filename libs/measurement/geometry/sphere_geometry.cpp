/*
 * Describes a spot measured with an integrating sphere: diffuse light from a hemisphere, observed
 * along one direction. The factories turn a view direction or angle into a diffuse emitter, a
 * single-direction pickup and a name, and the constructor stores them. What the geometry reports
 * about itself, such as transmission or specular exclusion, is read back from the emitter and
 * pickup, so there is no separate flag to keep in step.
 */
#include "libs/measurement/common/detail/shared.h"
#include "libs/measurement/geometry/sphere_geometry.h"

#include <cmath>

#include "libs/measurement/common/detail/text.h"
#include "libs/measurement/common/detail/vector_math.h"
#include "libs/measurement/geometry/sample_source.h"

namespace ov::measurement {

using geometry::IdealDiffuseIllumination;
using geometry::SingleDirection;
using Vector3 = ov::MatrixT<double, 3, 1>;

SphereGeometry::SphereGeometry(DiffusePtr emitter, DirectionPtr pickup, AperturePtr aperture, const std::wstring& name,
                               const Illumination& illumination)
    : SpotGeometry(std::move(aperture), name, illumination), pickup_(std::move(pickup)), emitter_(std::move(emitter)) {}

// Copies the pointers instead of moving them, so the moved-from geometry still holds its emitter
// and pickup.
SphereGeometry::SphereGeometry(SphereGeometry&& other) noexcept
    : SpotGeometry(other), pickup_(other.pickup_), emitter_(other.emitter_) {}

// The members cannot be null, so the archive reader starts from an emitter and a pickup built with
// the same key.
SphereGeometry::SphereGeometry(const serialization::UnarchivingKey& key)
    : SpotGeometry(key),
      pickup_(detail::makeConst<geometry::SingleDirection>(key)),
      emitter_(detail::makeConst<geometry::IdealDiffuseIllumination>(key)) {}

ov::not_null<std::shared_ptr<SphereGeometry>> SphereGeometry::createForReflectance(const Vector3& v, AperturePtr aperture,
                                                                                   const std::wstring& name, double apex,
                                                                                   Illumination illumination) {
    std::optional<IdealDiffuseIllumination::DirectionCone> cone;
    std::wstring suffix = L"/spin";
    // Zero, a negative angle or NaN means no cone, hence specular included.
    if (apex > 0.0) {
        // The axis is the view direction mirrored in the normal, the direction from which a glossy
        // sample would reflect light into the pickup. For a view of (0.6, 0, 0.8) it is (-0.6, 0,
        // 0.8).
        cone.emplace(Vector3(-v[0], -v[1], v[2]), apex);
        suffix = L"/spex";
    }
    // The emitter's constructor throws std::invalid_argument if the cone leaves nothing of the
    // hemisphere, for instance an apex of 180 degrees around the normal.
    return std::make_shared<SphereGeometry>(
        detail::makeConst<geometry::IdealDiffuseIllumination>(IdealDiffuseIllumination::Orientation::Reflection, cone),
        detail::makeConst<geometry::SingleDirection>(v), std::move(aperture), name + suffix, illumination);
}

ov::not_null<std::shared_ptr<SphereGeometry>> SphereGeometry::createForReflectance(double viewAngle, AperturePtr aperture,
                                                                                   double apex, Illumination illumination) {
    const double a = detail::toRadians(viewAngle);
    // The angle is measured from the normal in the x-z plane, towards positive x: 30 degrees give
    // about (0.5, 0, 0.866), already of unit length.
    return createForReflectance(Vector3(std::sin(a), 0.0, std::cos(a)), std::move(aperture),
                                L"d/" + detail::widen(detail::formatGeneral(viewAngle)), apex, std::move(illumination));
}

// Transmission has no cone to exclude, so the name is kept without a suffix.
ov::not_null<std::shared_ptr<SphereGeometry>> SphereGeometry::createForTransmission(const Vector3& v, AperturePtr aperture,
                                                                                    const std::wstring& name,
                                                                                    Illumination illumination) {
    return std::make_shared<SphereGeometry>(
        detail::makeConst<geometry::IdealDiffuseIllumination>(IdealDiffuseIllumination::Orientation::Transmission, std::nullopt),
        detail::makeConst<geometry::SingleDirection>(v), std::move(aperture), name, illumination);
}

ov::not_null<std::shared_ptr<SphereGeometry>> SphereGeometry::createForTransmission(double viewAngle, AperturePtr aperture,
                                                                                    Illumination illumination) {
    const double a = detail::toRadians(viewAngle);
    return createForTransmission(Vector3(std::sin(a), 0.0, std::cos(a)), std::move(aperture),
                                 L"transl/" + detail::widen(detail::formatGeneral(viewAngle)), std::move(illumination));
}

Vector3 SphereGeometry::getViewDirection() const { return pickup_->getDirection(); }

bool SphereGeometry::isForTransmission() const {
    return emitter_->getHemisphere() == IdealDiffuseIllumination::Orientation::Transmission;
}

bool SphereGeometry::isSpecularExcluded() const { return emitter_->hasExcludedDirections(); }

// Gives 0 when no cone is excluded, because the emitter then answers with a cone whose half-apex
// cosine is 1.
double SphereGeometry::getSpecularExcludedConeApexAngle() const { return emitter_->getExcludedDirectionCone().getApexAngle(); }

bool SphereGeometry::isKnownBy(const std::wstring& name) const {
    if (Geometry::isKnownBy(name)) return true;
    const std::wstring stored = getName();
    // Lets a name without its specular suffix match, ignoring case: a geometry stored as
    // "d/8/spin" is also known by "D/8". The factories here append just the first two suffixes;
    // the others match names that were passed to the constructor.
    for (const wchar_t* suffix : {L"/spex", L"/spin", L"/sce", L"/sci"})
        if (detail::equalsIgnoringCase(stored, name + suffix)) return true;
    return false;
}

Geometry::SourcePtr SphereGeometry::getEmitter() const { return std::shared_ptr<const geometry::SampleSource>(emitter_.get()); }

Geometry::SourcePtr SphereGeometry::getPickup() const { return std::shared_ptr<const geometry::SampleSource>(pickup_.get()); }

bool SphereGeometry::isSameGeometry(const Geometry& other) const {
    const auto* o = dynamic_cast<const SphereGeometry*>(&other);
    // The cast comes first, so a geometry of another kind gives false before o is used. For unit
    // view directions the tolerance of 1e-6 in the cosine allows about 0.08 degrees between them.
    return o && hasSameIllumination(other) && hasSameAperture(*o) &&
           std::abs(1.0 - detail::dot(o->getViewDirection(), getViewDirection())) < 1e-6 &&
           isForTransmission() == o->isForTransmission() && isSpecularExcluded() == o->isSpecularExcluded();
}

ov::not_null<std::shared_ptr<Geometry>> SphereGeometry::clone() const {
    return std::shared_ptr<Geometry>(std::make_shared<SphereGeometry>(*this));
}

}  // namespace ov::measurement
