// An image geometry lit diffusely from a whole hemisphere and seen from one direction at every
// pixel (orthographic view); one of its pixels is a sphere geometry.
#pragma once

#include "libs/measurement/geometry/image_geometry.h"

namespace ov::measurement {

namespace geometry {
// Declarations are enough here because the class holds these two only through shared pointers; the
// source files include the full types.
class IdealDiffuseIllumination;
class SingleDirection;
}  // namespace geometry

class DiffuseOrthoImageGeometry : public ImageGeometry {
public:
    // Version of the outer record; the bodies of archive and unarchive ignore the version they are
    // passed.
    static constexpr std::int32_t archiveVersion = 1;
    using DiffusePtr = ov::not_null<std::shared_ptr<const geometry::IdealDiffuseIllumination>>;
    using DirectionPtr = ov::not_null<std::shared_ptr<const geometry::SingleDirection>>;

    DiffuseOrthoImageGeometry(const ov::SizeT<std::size_t>& sizePixel, RectanglePtr aperture, DiffusePtr emitter,
                              DirectionPtr pickup, const std::wstring& name, const Illumination& illumination);
    DiffuseOrthoImageGeometry(const DiffuseOrthoImageGeometry&) = default;
    // Written out so that it copies the pointers instead of emptying the source's not_null
    // members.
    DiffuseOrthoImageGeometry(DiffuseOrthoImageGeometry&&) noexcept;
    explicit DiffuseOrthoImageGeometry(const serialization::UnarchivingKey& key);

    // Reflection without an excluded cone; the rectangle is sizeMM centred at the origin.
    static ov::not_null<std::shared_ptr<DiffuseOrthoImageGeometry>> fromCartesianCoordinates(
        const ov::SizeT<std::size_t>& sizePixel, const ov::SizeT<double>& sizeMM,
        const ov::MatrixT<double, 3, 1>& viewDirection, const std::wstring& name, const Illumination& illumination);

    // Read from the pickup, so there is no second copy of the direction to keep in step.
    ov::MatrixT<double, 3, 1> getViewDirection() const;

    // True because one emitter, and likewise one pickup, is stored for all pixels; the getters
    // without indices therefore give the same answer as the indexed ones.
    bool hasSpatiallyConstantEmitter() const override { return true; }
    bool hasSpatiallyConstantPickup() const override { return true; }
    SourcePtr getEmitter(std::size_t row, std::size_t column) const override;
    SourcePtr getEmitter() const override;
    SourcePtr getPickup(std::size_t row, std::size_t column) const override;
    SourcePtr getPickup() const override;
    bool isSameGeometry(const Geometry& other) const override;
    ov::not_null<std::shared_ptr<Geometry>> clone() const override;
    // Takes column before row, the reverse of the indexed getters above.
    ov::not_null<std::shared_ptr<SpotGeometry>> getSinglePixelGeometry(std::size_t column, std::size_t row) const override;
    // Weaker than isSameGeometry: images of different dimensions can still be similar.
    bool isSimilarImageGeometry(const Geometry& other) const override;

    const DiffusePtr& getDiffuseEmitter() const { return emitter_; }
    const DirectionPtr& getView() const { return pickup_; }

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

private:
    // Initialised in this order, pickup first, which is also the order in the archive.
    DirectionPtr pickup_;
    DiffusePtr emitter_;
};

}  // namespace ov::measurement
