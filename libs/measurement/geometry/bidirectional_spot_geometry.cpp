/*
 * Combines one pair of directions with one aperture. The polar and theta-aspecular factories turn
 * their angles into vectors and pass them through fromCartesianCoordinates, then fill in an empty
 * name from the directions actually stored. Identity is judged on theta-aspecular form,
 * illumination and aperture.
 */
#include "libs/measurement/common/detail/shared.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"

#include "libs/measurement/common/detail/vector_math.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/sample_source.h"

namespace ov::measurement {

using Convention = BidirectionalGeometry::ThetaAspecularConvention;

// --- BidirectionalSpotGeometry

BidirectionalSpotGeometry::BidirectionalSpotGeometry(DirectionPtr emitter, DirectionPtr pickup, AperturePtr aperture,
                                                     const std::wstring& name, Illumination illumination)
    : BidirectionalGeometry(std::move(emitter), std::move(pickup)),
      SpotGeometry(std::move(aperture), name, std::move(illumination)) {}

// Both bases are built in their for-reading state; unarchive has to supply the real contents.
BidirectionalSpotGeometry::BidirectionalSpotGeometry(const serialization::UnarchivingKey& key)
    : BidirectionalGeometry(key), SpotGeometry(key) {}

ov::not_null<std::shared_ptr<BidirectionalSpotGeometry>> BidirectionalSpotGeometry::fromCartesianCoordinates(
    const MatrixT& light, const MatrixT& view, AperturePtr aperture, const std::wstring& name, Illumination illumination) {
    return std::make_shared<BidirectionalSpotGeometry>(detail::makeConst<geometry::SingleDirection>(light),
                                                       detail::makeConst<geometry::SingleDirection>(view),
                                                       std::move(aperture), name, std::move(illumination));
}

ov::not_null<std::shared_ptr<BidirectionalSpotGeometry>> BidirectionalSpotGeometry::fromPolarCoordinates(
    double viewTheta, double viewPhi, double lightTheta, double lightPhi, AperturePtr aperture, const std::wstring& name,
    Illumination illumination) {
    using detail::toRadians;
    // The parameters list the view first, but fromCartesianCoordinates expects the light first, so
    // the pairs change places here.
    auto g = fromCartesianCoordinates(detail::fromPolar(toRadians(lightTheta), toRadians(lightPhi)),
                                      detail::fromPolar(toRadians(viewTheta), toRadians(viewPhi)), std::move(aperture),
                                      name, std::move(illumination));
    // The name can only be made after construction, as it is derived from the stored directions.
    // Degrees go in, but radians come out: view 0, 0 and light 45, 0 give a third number of
    // 0.785398.
    if (g->getName().empty()) g->setName(g->getPolarCoordinateString());
    return g;
}

ov::not_null<std::shared_ptr<BidirectionalSpotGeometry>> BidirectionalSpotGeometry::fromThetaAspecularCoordinates(
    const ThetaAspecular& ta, AperturePtr aperture, const std::wstring& name, Illumination illumination) {
    MatrixT light, view;
    convertThetaAspecularToCartesian(ta, light, view);
    auto g = fromCartesianCoordinates(light, view, std::move(aperture), name, std::move(illumination));
    // The name comes from the vectors, not from ta, so equivalent input is brought to one form:
    // 45as25 with azimuth 180 lies in the plane of incidence and is named 45as25. SignedTheta
    // keeps the light's side in the name.
    if (g->getName().empty()) g->setName(g->getThetaAspecularCoordinateString(Convention::SignedTheta));
    return g;
}

bool BidirectionalSpotGeometry::isKnownBy(const std::wstring& name) const {
    return Geometry::isKnownBy(name) || BidirectionalGeometry::isKnownBy(name);
}

Geometry::SourcePtr BidirectionalSpotGeometry::getEmitter() const { return BidirectionalGeometry::getEmitter(); }

// Qualified to reach the base version; an unqualified call would recurse.
Geometry::SourcePtr BidirectionalSpotGeometry::getPickup() const { return BidirectionalGeometry::getPickup(); }

bool BidirectionalSpotGeometry::isSameGeometry(const Geometry& other) const {
    const auto* o = dynamic_cast<const BidirectionalSpotGeometry*>(&other);
    // Light and view may not be exchanged, and 1e-6 bounds 1 - cos, about 0.08 degrees for each
    // direction.
    return o && hasSameIllumination(other) && hasSameThetaAspecular(*o, false, 1e-6) && hasSameAperture(*o);
}

ov::not_null<std::shared_ptr<Geometry>> BidirectionalSpotGeometry::clone() const {
    // The copy is made as exactly this class, so a class derived from it would need its own clone
    // to avoid being sliced.
    return std::shared_ptr<Geometry>(std::make_shared<BidirectionalSpotGeometry>(*this));
}

}  // namespace ov::measurement
