/*
 * Maps between the pixels of an image and the millimetre rectangle it covers on the sample, and
 * cuts one image geometry down to the rectangle of another. Pixel apertures and resolution are
 * derived on demand from two stored values, the pixel count and the shared rectangle, so these two
 * must change together. Cropping first checks inclusion, then resolution, and hands out a changed
 * clone, leaving the original untouched.
 */
#include "libs/measurement/common/detail/shared.h"
#include "libs/measurement/geometry/image_geometry.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/spot_geometry.h"

namespace ov::measurement {

ImageGeometry::ImageGeometry(const ov::SizeT<std::size_t>& sizePixel, RectanglePtr aperture, const std::wstring& name,
                             const Illumination& illumination)
    : Geometry(name, illumination), size_(sizePixel), aperture_(std::move(aperture)) {}

ImageGeometry::ImageGeometry(const serialization::UnarchivingKey& key)
    : Geometry(key), aperture_(detail::makeConst<geometry::RectangularAperture>(key)) {}

Geometry::AperturePtr ImageGeometry::getAperture(std::size_t row, std::size_t column) const {
    // Must come before the divisions below: an image of 0 by 0 pixels fails here for every
    // coordinate. The indices are unsigned, so a negative value converted by a caller wraps to a
    // huge one and fails too.
    if (column >= size_.width || row >= size_.height)
        throw std::out_of_range("pixel coordinate (" + std::to_string(column) + ", " + std::to_string(row) + ") out of range");
    // The half pixel moves from the corner to the centre, and v is flipped because row 0 is at the
    // top. For 4 by 2 pixels, column 0 and row 0 give u = 0.125 and v = 0.75.
    const double u = (static_cast<double>(column) + 0.5) / static_cast<double>(size_.width);
    const double v = 1.0 - (static_cast<double>(row) + 0.5) / static_cast<double>(size_.height);
    const auto center = aperture_->getLocationMM(u, v);
    const ov::SizeT<double> pixel(aperture_->getWidthMM() / static_cast<double>(size_.width),
                                  aperture_->getHeightMM() / static_cast<double>(size_.height));
    const std::wstring name = L"Pixel " + std::to_wstring(column) + L", " + std::to_wstring(row);
    return std::shared_ptr<const geometry::Aperture>(
        detail::makeConst<geometry::RectangularAperture>(pixel, ov::PointT<double>(center[0], center[1]), name));
}

Geometry::AperturePtr ImageGeometry::getAperture() const {
    return std::shared_ptr<const geometry::Aperture>(aperture_.get());
}

double ImageGeometry::getWidthMM() const { return aperture_->getWidthMM(); }

double ImageGeometry::getHeightMM() const { return aperture_->getHeightMM(); }

ov::SizeT<double> ImageGeometry::getSizeMM() const { return aperture_->getSizeMM(); }

ov::MatrixT<double, 2, 1> ImageGeometry::getPixelPerMM() const {
    // Pixels per millimetre for x, then y: 400 pixels over 20 mm give 20.
    return ov::MatrixT<double, 2, 1>(static_cast<double>(size_.width) / aperture_->getWidthMM(),
                                     static_cast<double>(size_.height) / aperture_->getHeightMM());
}

bool ImageGeometry::hasSameImageDimensions(const ImageGeometry& other) const {
    return size_.width == other.size_.width && size_.height == other.size_.height &&
           aperture_->isSameAperture(*other.aperture_);
}

ov::not_null<std::shared_ptr<const ImageGeometry>> ImageGeometry::croppedTo(const ImageGeometry& other) const {
    // With mine from x = 0 to 10 mm, a rectangle from 6 to 11 is refused, and so is one that
    // starts exactly at 10.
    const auto mine = aperture_->getRectangleMM();
    const auto theirs = other.aperture_->getRectangleMM();
    // Written so that a NaN anywhere fails the inclusion.
    const bool included = mine.x <= theirs.x && theirs.x < mine.x + mine.width && mine.y <= theirs.y &&
                          theirs.y < mine.y + mine.height && theirs.y + theirs.height <= mine.y + mine.height &&
                          theirs.x + theirs.width <= mine.x + mine.width;
    if (!included) throw std::runtime_error("the aperture of the other geometry is not fully included");
    const auto a = getPixelPerMM();
    const auto b = other.getPixelPerMM();
    if (std::max(std::abs(a[0] - b[0]), std::abs(a[1] - b[1])) > 0.001)
        throw std::runtime_error("cropping with resolution change not implemented");
    // shared_from_this needs this object to be owned by a shared_ptr already; otherwise it throws
    // std::bad_weak_ptr.
    if (mine == theirs) return std::static_pointer_cast<const ImageGeometry>(shared_from_this());
    // Going through the virtual clone keeps the derived type and its angular data.
    auto copy = std::dynamic_pointer_cast<ImageGeometry>(clone().get());
    copy->aperture_ = other.aperture_;
    copy->size_ = other.size_;
    return std::shared_ptr<const ImageGeometry>(std::move(copy));
}

ov::not_null<std::shared_ptr<const ImageGeometry>> ImageGeometry::croppedAndScaledTo(const ImageGeometry&) const {
    throw std::runtime_error("cropping with resolution change not implemented");
}

}  // namespace ov::measurement
