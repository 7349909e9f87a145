// The base of every geometry that yields one value per pixel: the image size in pixels and the
// rectangle that the whole image covers on the sample. Pixels are addressed by row from the
// top (the edge of largest y) and column from the edge of smallest x.
#pragma once

#include "libs/color/matrix.h"
#include "libs/image/size.h"
#include "libs/measurement/geometry/geometry.h"

namespace ov::measurement {

namespace geometry {
class RectangularAperture;
}

class SpotGeometry;

class ImageGeometry : public Geometry {
public:
    using RectanglePtr = ov::not_null<std::shared_ptr<const geometry::RectangularAperture>>;

    ImageGeometry(const ov::SizeT<std::size_t>& sizePixel, RectanglePtr aperture, const std::wstring& name,
                  const Illumination& illumination);
    // Pixel size 0 by 0 and an empty 0 by 0 mm rectangle, for the archive reader.
    explicit ImageGeometry(const serialization::UnarchivingKey& key);

    std::size_t getRows() const override { return size_.height; }
    std::size_t getColumns() const override { return size_.width; }
    // A new rectangle for that pixel; std::out_of_range outside the image.
    AperturePtr getAperture(std::size_t row, std::size_t column) const override;
    AperturePtr getAperture() const override;
    // Column first, unlike getAperture.
    virtual ov::not_null<std::shared_ptr<SpotGeometry>> getSinglePixelGeometry(std::size_t column, std::size_t row) const = 0;
    // The same kind and angular arrangement, whatever the image size.
    virtual bool isSimilarImageGeometry(const Geometry& other) const = 0;

    std::size_t getWidthPixel() const { return size_.width; }
    std::size_t getHeightPixel() const { return size_.height; }
    const ov::SizeT<std::size_t>& getSizePixel() const { return size_; }
    double getWidthMM() const;
    double getHeightMM() const;
    ov::SizeT<double> getSizeMM() const;
    const RectanglePtr& getRectangle() const { return aperture_; }
    ov::MatrixT<double, 2, 1> getPixelPerMM() const;
    // Equal pixel counts and rectangles of the same size within 0.001 mm.
    bool hasSameImageDimensions(const ImageGeometry& other) const;

    // This geometry restricted to the other's rectangle, at the same resolution.
    ov::not_null<std::shared_ptr<const ImageGeometry>> croppedTo(const ImageGeometry& other) const;
    // Not implemented: always throws std::runtime_error.
    ov::not_null<std::shared_ptr<const ImageGeometry>> croppedAndScaledTo(const ImageGeometry& other) const;

protected:
    ImageGeometry(const ImageGeometry&) = default;

    void archiveImageRecord(serialization::Archiver& archiver) const;
    void unarchiveImageRecord(serialization::Unarchiver& unarchiver);

private:
    ov::SizeT<std::size_t> size_;
    RectanglePtr aperture_;
};

}  // namespace ov::measurement
