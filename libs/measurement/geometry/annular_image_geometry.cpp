/*
 * Joins the ring-and-view half from AnnularGeometry with the pixel grid, rectangle, name and
 * illumination held by ImageGeometry. All pixels share one light and one view, so the per-pixel
 * source getters drop their indices and forward to the plain ones. A single pixel can be taken out
 * as a spot geometry that reuses the same sources.
 */
#include "libs/measurement/common/detail/shared.h"
#include "libs/measurement/geometry/annular_image_geometry.h"

#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/sample_source.h"

namespace ov::measurement {

AnnularImageGeometry::AnnularImageGeometry(const ov::SizeT<std::size_t>& sizePixel, RectanglePtr rectangle,
                                           RingPtr emitter, DirectionPtr pickup, const std::wstring& name,
                                           const Illumination& illumination)
    : AnnularGeometry(std::move(emitter), std::move(pickup)), ImageGeometry(sizePixel, std::move(rectangle), name, illumination) {}

AnnularImageGeometry::AnnularImageGeometry(const serialization::UnarchivingKey& key) : AnnularGeometry(key), ImageGeometry(key) {}

ov::not_null<std::shared_ptr<AnnularImageGeometry>> AnnularImageGeometry::fromAngles(const ov::SizeT<std::size_t>& sizePixel,
                                                                                     const ov::SizeT<double>& sizeMM,
                                                                                     double lightAngle, double viewAngle,
                                                                                     const std::wstring& name,
                                                                                     const Illumination& illumination) {
    // The view direction is given azimuth 0, so viewAngle alone fixes it.
    auto g = std::make_shared<AnnularImageGeometry>(
        sizePixel, detail::makeConst<geometry::RectangularAperture>(sizeMM, std::wstring()),
        detail::makeConst<geometry::IdealAnnularIllumination>(lightAngle),
        detail::makeConst<geometry::SingleDirection>(viewAngle, 0.0), name, illumination);
    // The fallback name is derived from the finished sources, so it can be set only after
    // construction; light 45 and view 0 give "45°/0°".
    if (g->getName().empty()) g->setName(g->getAngleString());
    return g;
}

// Both bases have an isKnownBy(), so each call is qualified. A geometry with a custom name
// therefore still answers to its angles, such as "45/0".
bool AnnularImageGeometry::isKnownBy(const std::wstring& name) const {
    return Geometry::isKnownBy(name) || AnnularGeometry::isKnownBy(name);
}

Geometry::SourcePtr AnnularImageGeometry::getEmitter(std::size_t, std::size_t) const { return getEmitter(); }
// The qualification is essential: an unqualified getEmitter() would resolve to this very override
// and never return.
Geometry::SourcePtr AnnularImageGeometry::getEmitter() const { return AnnularGeometry::getEmitter(); }
Geometry::SourcePtr AnnularImageGeometry::getPickup(std::size_t, std::size_t) const { return getPickup(); }
Geometry::SourcePtr AnnularImageGeometry::getPickup() const { return AnnularGeometry::getPickup(); }

bool AnnularImageGeometry::isSameGeometry(const Geometry& other) const {
    const auto* o = dynamic_cast<const AnnularImageGeometry*>(&other);
    // The cast yields null for any other kind of geometry, and the && chain then stops before o is
    // dereferenced.
    return o && hasSameIllumination(other) && hasSameDirections(*o) && hasSameImageDimensions(*o);
}

ov::not_null<std::shared_ptr<Geometry>> AnnularImageGeometry::clone() const {
    // The copy shares the ring and the view direction with the original, which is harmless to both
    // because the sources are const.
    return std::shared_ptr<Geometry>(std::make_shared<AnnularImageGeometry>(*this));
}

ov::not_null<std::shared_ptr<SpotGeometry>> AnnularImageGeometry::getSinglePixelGeometry(std::size_t column,
                                                                                        std::size_t row) const {
    auto aperture = getAperture(row, column);
    // Hands over the existing sources instead of rebuilding them from angles, so a view with a
    // non-zero azimuth keeps it. Name and illumination carry over as well.
    return std::shared_ptr<SpotGeometry>(
        std::make_shared<AnnularSpotGeometry>(getRing(), getView(), aperture, getName(), getIllumination()));
}

// Same test as isSameGeometry() without the image dimensions, so two images that differ only in
// those are similar but not the same.
bool AnnularImageGeometry::isSimilarImageGeometry(const Geometry& other) const {
    const auto* o = dynamic_cast<const AnnularImageGeometry*>(&other);
    return o && hasSameIllumination(other) && hasSameDirections(*o);
}

}  // namespace ov::measurement
