/*
 * Joins one fixed pair of directions with an image's pixel grid and rectangle. The direction
 * queries go to BidirectionalGeometry, while name, illumination, dimensions and per-pixel
 * apertures come from the ImageGeometry side. A single pixel can be taken out as a spot geometry
 * that keeps the same directions.
 */
#include "libs/measurement/common/detail/shared.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"

#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/sample_source.h"

namespace ov::measurement {


BidirectionalImageGeometry::BidirectionalImageGeometry(const ov::SizeT<std::size_t>& sizePixel, RectanglePtr rectangle,
                                                       DirectionPtr emitter, DirectionPtr pickup,
                                                       const std::wstring& name, const Illumination& illumination)
    : BidirectionalGeometry(std::move(emitter), std::move(pickup)),
      ImageGeometry(sizePixel, std::move(rectangle), name, illumination) {}

BidirectionalImageGeometry::BidirectionalImageGeometry(const serialization::UnarchivingKey& key)
    : BidirectionalGeometry(key), ImageGeometry(key) {}

ov::not_null<std::shared_ptr<BidirectionalImageGeometry>> BidirectionalImageGeometry::fromCartesianCoordinates(
    const ov::SizeT<std::size_t>& sizePixel, const ov::SizeT<double>& sizeMM, const MatrixT& light, const MatrixT& view,
    const std::wstring& name, const Illumination& illumination) {
    // An empty name is kept empty here; no coordinate string is substituted.
    return std::make_shared<BidirectionalImageGeometry>(
        sizePixel, detail::makeConst<geometry::RectangularAperture>(sizeMM, std::wstring()),
        detail::makeConst<geometry::SingleDirection>(light), detail::makeConst<geometry::SingleDirection>(view), name,
        illumination);
}

// Both bases supply an isKnownBy, so each call is qualified; either the geometry's own name or a
// matching coordinate name is enough.
bool BidirectionalImageGeometry::isKnownBy(const std::wstring& name) const {
    return Geometry::isKnownBy(name) || BidirectionalGeometry::isKnownBy(name);
}

Geometry::SourcePtr BidirectionalImageGeometry::getEmitter(std::size_t, std::size_t) const { return getEmitter(); }
// The qualified call bypasses virtual dispatch; a plain getEmitter() would call this override
// again without end.
Geometry::SourcePtr BidirectionalImageGeometry::getEmitter() const { return BidirectionalGeometry::getEmitter(); }
Geometry::SourcePtr BidirectionalImageGeometry::getPickup(std::size_t, std::size_t) const { return getPickup(); }
Geometry::SourcePtr BidirectionalImageGeometry::getPickup() const { return BidirectionalGeometry::getPickup(); }

bool BidirectionalImageGeometry::isSameGeometry(const Geometry& other) const {
    const auto* o = dynamic_cast<const BidirectionalImageGeometry*>(&other);
    // The cast gives null for another kind, so it is tested first. Exchanged light and view do not
    // count as the same.
    return o && hasSameIllumination(other) && hasSameCartesianCoordinates(*o, false, 1e-6) && hasSameImageDimensions(*o);
}

ov::not_null<std::shared_ptr<Geometry>> BidirectionalImageGeometry::clone() const {
    // Copies the direction pointers, not the directions, which is sound because they point to
    // const objects.
    return std::shared_ptr<Geometry>(std::make_shared<BidirectionalImageGeometry>(*this));
}

ov::not_null<std::shared_ptr<SpotGeometry>> BidirectionalImageGeometry::getSinglePixelGeometry(std::size_t column,
                                                                                              std::size_t row) const {
    // This method takes the column first, but getAperture is passed the row first. Both are
    // std::size_t, so the compiler would not notice a swap.
    auto aperture = getAperture(row, column);
    return std::shared_ptr<SpotGeometry>(
        std::make_shared<BidirectionalSpotGeometry>(getLight(), getView(), aperture, getName(), getIllumination()));
}

bool BidirectionalImageGeometry::isSimilarImageGeometry(const Geometry& other) const {
    const auto* o = dynamic_cast<const BidirectionalImageGeometry*>(&other);
    // Looser than isSameGeometry: a light and view turned together about the normal may still be
    // similar, since the theta-aspecular form ignores that turn.
    return o && hasSameIllumination(other) && hasSameThetaAspecular(*o, false, 1e-6);
}

}  // namespace ov::measurement
