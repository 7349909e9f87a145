/*
 * Builds and compares images lit diffusely and seen from one direction. One emitter and one pickup
 * serve the whole image, so the indexed getters drop their indices and forward to the plain ones.
 * The factory assembles these parts with a rectangular aperture, and the single-pixel view passes
 * the same emitter and pickup on to a sphere geometry. Similarity covers illumination and view
 * direction; sameness adds the image dimensions.
 */
#include "libs/measurement/common/detail/shared.h"
#include "libs/measurement/geometry/diffuse_ortho_image_geometry.h"

#include <cmath>

#include "libs/measurement/common/detail/vector_math.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/sphere_geometry.h"

namespace ov::measurement {

using geometry::IdealDiffuseIllumination;
using geometry::SingleDirection;

DiffuseOrthoImageGeometry::DiffuseOrthoImageGeometry(const ov::SizeT<std::size_t>& sizePixel, RectanglePtr aperture,
                                                     DiffusePtr emitter, DirectionPtr pickup, const std::wstring& name,
                                                     const Illumination& illumination)
    : ImageGeometry(sizePixel, std::move(aperture), name, illumination), pickup_(std::move(pickup)), emitter_(std::move(emitter)) {}

// This move copies: other is a named variable here, so the base and both pointers are copied and
// the source keeps its non-null members.
DiffuseOrthoImageGeometry::DiffuseOrthoImageGeometry(DiffuseOrthoImageGeometry&& other) noexcept
    : ImageGeometry(other), pickup_(other.pickup_), emitter_(other.emitter_) {}

// The two pointers may not be null even before anything is read, so placeholder parts are made
// from the key; unarchive then replaces them.
DiffuseOrthoImageGeometry::DiffuseOrthoImageGeometry(const serialization::UnarchivingKey& key)
    : ImageGeometry(key), pickup_(detail::makeConst<geometry::SingleDirection>(key)), emitter_(detail::makeConst<geometry::IdealDiffuseIllumination>(key)) {}

ov::not_null<std::shared_ptr<DiffuseOrthoImageGeometry>> DiffuseOrthoImageGeometry::fromCartesianCoordinates(
    const ov::SizeT<std::size_t>& sizePixel, const ov::SizeT<double>& sizeMM, const ov::MatrixT<double, 3, 1>& viewDirection,
    const std::wstring& name, const Illumination& illumination) {
    return std::make_shared<DiffuseOrthoImageGeometry>(
        sizePixel, detail::makeConst<geometry::RectangularAperture>(sizeMM, std::wstring()),
        detail::makeConst<geometry::IdealDiffuseIllumination>(IdealDiffuseIllumination::Orientation::Reflection, std::nullopt),
        detail::makeConst<geometry::SingleDirection>(viewDirection), name, illumination);
}

ov::MatrixT<double, 3, 1> DiffuseOrthoImageGeometry::getViewDirection() const { return pickup_->getDirection(); }

Geometry::SourcePtr DiffuseOrthoImageGeometry::getEmitter(std::size_t, std::size_t) const { return getEmitter(); }
Geometry::SourcePtr DiffuseOrthoImageGeometry::getEmitter() const {
    return std::shared_ptr<const geometry::SampleSource>(emitter_.get());
}
Geometry::SourcePtr DiffuseOrthoImageGeometry::getPickup(std::size_t, std::size_t) const { return getPickup(); }
Geometry::SourcePtr DiffuseOrthoImageGeometry::getPickup() const {
    return std::shared_ptr<const geometry::SampleSource>(pickup_.get());
}

bool DiffuseOrthoImageGeometry::isSimilarImageGeometry(const Geometry& other) const {
    const auto* o = dynamic_cast<const DiffuseOrthoImageGeometry*>(&other);
    // For unit vectors, 1 - cos(angle) < 1e-6 allows about 0.08 degrees between the views.
    // Emitter, name and pixel counts do not enter.
    return o && hasSameIllumination(other) && std::abs(1.0 - detail::dot(o->getViewDirection(), getViewDirection())) < 1e-6;
}

bool DiffuseOrthoImageGeometry::isSameGeometry(const Geometry& other) const {
    const auto* o = dynamic_cast<const DiffuseOrthoImageGeometry*>(&other);
    // The similarity test makes the same cast and fails for another kind, so *o is reached only
    // when o is not null.
    return isSimilarImageGeometry(other) && hasSameImageDimensions(*o);
}

ov::not_null<std::shared_ptr<Geometry>> DiffuseOrthoImageGeometry::clone() const {
    return std::shared_ptr<Geometry>(std::make_shared<DiffuseOrthoImageGeometry>(*this));
}

ov::not_null<std::shared_ptr<SpotGeometry>> DiffuseOrthoImageGeometry::getSinglePixelGeometry(std::size_t column,
                                                                                             std::size_t row) const {
    // The indices arrive as column, row, but getAperture takes row, column; both are std::size_t,
    // so the compiler would not notice a mix-up.
    auto aperture = getAperture(row, column);
    return std::shared_ptr<SpotGeometry>(
        std::make_shared<SphereGeometry>(emitter_, pickup_, aperture, getName(), getIllumination()));
}

}  // namespace ov::measurement
