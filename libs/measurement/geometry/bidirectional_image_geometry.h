// The same pair of light and view directions for every pixel of an image: an imaging
// instrument with a fixed camera and a fixed light.
#pragma once

#include "libs/measurement/geometry/bidirectional_geometry.h"
#include "libs/measurement/geometry/image_geometry.h"

namespace ov::measurement {

class BidirectionalImageGeometry : public BidirectionalGeometry, public ImageGeometry {
public:
    static constexpr std::int32_t archiveVersion = 1;
    using MatrixT = ov::MatrixT<double, 3, 1>;

    BidirectionalImageGeometry(const ov::SizeT<std::size_t>& sizePixel, RectanglePtr rectangle, DirectionPtr emitter,
                               DirectionPtr pickup, const std::wstring& name, const Illumination& illumination);
    explicit BidirectionalImageGeometry(const serialization::UnarchivingKey& key);

    // The rectangle is sizeMM centred at the origin and named by its size; the name stays.
    static ov::not_null<std::shared_ptr<BidirectionalImageGeometry>> fromCartesianCoordinates(
        const ov::SizeT<std::size_t>& sizePixel, const ov::SizeT<double>& sizeMM, const MatrixT& light,
        const MatrixT& view, const std::wstring& name, const Illumination& illumination);

    bool isKnownBy(const std::wstring& name) const override;
    bool hasSpatiallyConstantEmitter() const override { return true; }
    bool hasSpatiallyConstantPickup() const override { return true; }
    SourcePtr getEmitter(std::size_t row, std::size_t column) const override;
    SourcePtr getEmitter() const override;
    SourcePtr getPickup(std::size_t row, std::size_t column) const override;
    SourcePtr getPickup() const override;
    // Same kind, illumination, directions (as vectors) and image dimensions.
    bool isSameGeometry(const Geometry& other) const override;
    ov::not_null<std::shared_ptr<Geometry>> clone() const override;
    ov::not_null<std::shared_ptr<SpotGeometry>> getSinglePixelGeometry(std::size_t column, std::size_t row) const override;
    // Same kind, illumination and theta-aspecular directions; sizes are not compared.
    bool isSimilarImageGeometry(const Geometry& other) const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

}  // namespace ov::measurement
