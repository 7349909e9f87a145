// A ring of light and one view direction for every pixel of an image.
#pragma once

#include "libs/measurement/geometry/annular_geometry.h"
#include "libs/measurement/geometry/image_geometry.h"

namespace ov::measurement {

// The two bases divide the state: AnnularGeometry owns the light and the view, ImageGeometry
// everything tied to the pixels and the name. AnnularGeometry is listed first and is therefore
// constructed first. The overrides of getEmitter() and getPickup() also replace the virtual ones
// in AnnularGeometry, so a call through that base ends up here too.
class AnnularImageGeometry : public AnnularGeometry, public ImageGeometry {
public:
    static constexpr std::int32_t archiveVersion = 1;

    AnnularImageGeometry(const ov::SizeT<std::size_t>& sizePixel, RectanglePtr rectangle, RingPtr emitter,
                         DirectionPtr pickup, const std::wstring& name, const Illumination& illumination);
    explicit AnnularImageGeometry(const serialization::UnarchivingKey& key);

    // The rectangle is sizeMM centred at the origin; an empty name becomes the angle string.
    static ov::not_null<std::shared_ptr<AnnularImageGeometry>> fromAngles(const ov::SizeT<std::size_t>& sizePixel,
                                                                          const ov::SizeT<double>& sizeMM,
                                                                          double lightAngle, double viewAngle,
                                                                          const std::wstring& name,
                                                                          const Illumination& illumination);

    bool isKnownBy(const std::wstring& name) const override;
    // These two promises hold because the indexed getters ignore row and column. If a source ever
    // varies by pixel, change both the flag and the getter.
    bool hasSpatiallyConstantEmitter() const override { return true; }
    bool hasSpatiallyConstantPickup() const override { return true; }
    SourcePtr getEmitter(std::size_t row, std::size_t column) const override;
    SourcePtr getEmitter() const override;
    SourcePtr getPickup(std::size_t row, std::size_t column) const override;
    SourcePtr getPickup() const override;
    bool isSameGeometry(const Geometry& other) const override;
    ov::not_null<std::shared_ptr<Geometry>> clone() const override;
    // Column comes first here, whereas getEmitter() and getPickup() take the row first; both are
    // std::size_t, so the compiler will not notice a swap.
    ov::not_null<std::shared_ptr<SpotGeometry>> getSinglePixelGeometry(std::size_t column, std::size_t row) const override;
    bool isSimilarImageGeometry(const Geometry& other) const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

}  // namespace ov::measurement
