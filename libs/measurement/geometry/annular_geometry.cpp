/*
 * Pairs a ring-shaped light with a single viewing direction and derives angles, names and
 * comparisons from them. Only the two shared, immutable sources are stored; every angle is
 * computed from them on request, so angles and sources cannot drift apart.
 */
#include "libs/measurement/common/detail/shared.h"
#include "libs/measurement/geometry/annular_geometry.h"

#include <cmath>

#include "libs/measurement/common/detail/text.h"
#include "libs/measurement/common/detail/vector_math.h"
#include "libs/measurement/geometry/sample_source.h"

namespace ov::measurement {

AnnularGeometry::AnnularGeometry(RingPtr emitter, DirectionPtr pickup)
    : emitter_(std::move(emitter)), pickup_(std::move(pickup)) {}

// A moved-from geometry keeps its sources: the pointers are shared, never emptied.
AnnularGeometry::AnnularGeometry(AnnularGeometry&& other) noexcept : emitter_(other.emitter_), pickup_(other.pickup_) {}

// The not_null members cannot start out empty, so both sources are themselves built from the key.
AnnularGeometry::AnnularGeometry(const serialization::UnarchivingKey& key)
    : emitter_(detail::makeConst<geometry::IdealAnnularIllumination>(key)),
      pickup_(detail::makeConst<geometry::SingleDirection>(key)) {}

AnnularGeometry::~AnnularGeometry() = default;

ov::not_null<std::shared_ptr<const geometry::SampleSource>> AnnularGeometry::getEmitter() const {
    return std::shared_ptr<const geometry::SampleSource>(emitter_.get());
}

ov::not_null<std::shared_ptr<const geometry::SampleSource>> AnnularGeometry::getPickup() const {
    return std::shared_ptr<const geometry::SampleSource>(pickup_.get());
}

double AnnularGeometry::getLightAngle() const { return emitter_->getInclination(); }

// The angle from the surface normal is the arc cosine of the z component, which presumes a
// direction of length one: z = 0.7071 gives about 45 degrees. The azimuth is lost here.
double AnnularGeometry::getViewAngle() const {
    return std::fmod(std::acos(pickup_->getDirection()[2]) * 180.0 / detail::pi, 360.0);
}

ov::MatrixT<double, 3, 1> AnnularGeometry::getViewDirection() const { return pickup_->getDirection(); }

std::wstring AnnularGeometry::getAngleString() const {
    return detail::widen(detail::formatGeneral(getLightAngle())) + L"\u00B0/" +
           detail::widen(detail::formatGeneral(getViewAngle())) + L"\u00B0";
}

// Yields nothing unless there are exactly two pieces and both read as numbers; "45/0" becomes
// light 45, view 0.
std::optional<std::pair<double, double>> AnnularGeometry::convertStringToAngles(const std::wstring& text) {
    const auto pieces = detail::splitRuns(text, L"/");
    if (pieces.size() != 2) return std::nullopt;
    double light = 0.0, view = 0.0;
    if (!detail::readNumber(pieces[0], light, false) || !detail::readNumber(pieces[1], view, false)) return std::nullopt;
    return std::make_pair(light, view);
}

// Comparing vectors also catches a differing azimuth, which getViewAngle() would hide. For unit
// vectors the limit of 1e-6 on the cosine allows about 0.08 degrees between the two views.
bool AnnularGeometry::hasSameDirections(const AnnularGeometry& other) const {
    return std::abs(1.0 - detail::dot(getViewDirection(), other.getViewDirection())) < 1e-6 &&
           std::abs(getLightAngle() - other.getLightAngle()) < 0.1;
}

bool AnnularGeometry::isKnownBy(const std::wstring& name) const {
    const auto angles = convertStringToAngles(name);
    return angles && std::abs(getLightAngle() - angles->first) < 0.1 && std::abs(getViewAngle() - angles->second) < 0.1;
}

// The ring is already symmetric about the normal, so the view alone decides. The tolerance absorbs
// acos rounding: a z one step below 1 gives roughly 8.5e-7 degrees.
bool AnnularGeometry::isRotationalSymmetric() const { return std::abs(getViewAngle()) < 5e-5; }

}  // namespace ov::measurement
