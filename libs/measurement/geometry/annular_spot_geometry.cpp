/*
 * Joins the ring-and-view half from AnnularGeometry with the aperture, name and illumination held
 * by SpotGeometry. The factories turn angles into source objects, and the comparison needs
 * illumination, directions and aperture all to agree.
 */
#include "libs/measurement/common/detail/shared.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"

#include "libs/measurement/geometry/sample_source.h"

namespace ov::measurement {

AnnularSpotGeometry::AnnularSpotGeometry(RingPtr emitter, DirectionPtr pickup, AperturePtr aperture,
                                         const std::wstring& name, Illumination illumination)
    : AnnularGeometry(std::move(emitter), std::move(pickup)), SpotGeometry(std::move(aperture), name, std::move(illumination)) {}

AnnularSpotGeometry::AnnularSpotGeometry(const serialization::UnarchivingKey& key) : AnnularGeometry(key), SpotGeometry(key) {}

ov::not_null<std::shared_ptr<AnnularSpotGeometry>> AnnularSpotGeometry::fromAngles(double lightAngle, double viewAngle,
                                                                                   AperturePtr aperture,
                                                                                   const std::wstring& name,
                                                                                   Illumination illumination) {
    auto g = std::make_shared<AnnularSpotGeometry>(detail::makeConst<geometry::IdealAnnularIllumination>(lightAngle),
                                                   detail::makeConst<geometry::SingleDirection>(viewAngle, 0.0),
                                                   std::move(aperture), name, std::move(illumination));
    // Naming waits until the object exists because getAngleString() reads the angles back from its
    // sources.
    if (g->getName().empty()) g->setName(g->getAngleString());
    return g;
}

ov::not_null<std::shared_ptr<AnnularSpotGeometry>> AnnularSpotGeometry::get45_0(AperturePtr aperture, Illumination illumination) {
    // The non-empty name stops fromAngles() from substituting "45°/0°". A lookup by "45/0" still
    // succeeds through the angle comparison in isKnownBy().
    return fromAngles(45.0, 0.0, std::move(aperture), L"45_0", std::move(illumination));
}

bool AnnularSpotGeometry::isKnownBy(const std::wstring& name) const {
    return Geometry::isKnownBy(name) || AnnularGeometry::isKnownBy(name);
}

// Naming the base class keeps this override from calling itself endlessly; the same goes for
// getPickup().
Geometry::SourcePtr AnnularSpotGeometry::getEmitter() const { return AnnularGeometry::getEmitter(); }
Geometry::SourcePtr AnnularSpotGeometry::getPickup() const { return AnnularGeometry::getPickup(); }

bool AnnularSpotGeometry::isSameGeometry(const Geometry& other) const {
    // Any other geometry type gives null and compares as different, even with equal angles.
    const auto* o = dynamic_cast<const AnnularSpotGeometry*>(&other);
    return o && hasSameIllumination(other) && hasSameDirections(*o) && hasSameAperture(*o);
}

ov::not_null<std::shared_ptr<Geometry>> AnnularSpotGeometry::clone() const {
    // Copies the pointers to the const ring and direction, so the clone shares them with the
    // original.
    return std::shared_ptr<Geometry>(std::make_shared<AnnularSpotGeometry>(*this));
}

}  // namespace ov::measurement
