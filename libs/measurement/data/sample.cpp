/*
 * Holds one measured value image together with the geometry it was taken in and the specification
 * that says what its channels mean. The public constructors all end in one that stores the three
 * parts without comparing them; agreement is tested separately by hasMatchingGeometry,
 * hasMatchingColorSpecification and checkImageMatchesGeometry. Spot samples are stored as an image
 * of one pixel, so the same accessors serve spots and images. The alternative held by the colour
 * specification decides whether a sample is spectral, trichromatic or integral. Cropping replaces
 * image and geometry together, since each describes the size of the other.
 */
#include "libs/measurement/data/sample.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include "libs/measurement/data/uninitialized_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/geometry.h"
#include "libs/measurement/geometry/image_geometry.h"
#include "libs/measurement/geometry/spot_geometry.h"

namespace ov::measurement {

namespace {

// Copies the values into a 1 by 1 image with one channel per value; a count of 0 skips the copy,
// as there is nothing to read or write.
ov::Image<float> singlePixel(const float* values, std::size_t count) {
    ov::Image<float> image(ov::ImageDimensions(1, 1, 1, count));
    if (count != 0) std::memcpy(image.data(), values, count * sizeof(float));
    return image;
}

// The number of floats the image's value array holds; 0 without an array.
std::uint64_t storedValueCount(const ov::Image<float>& image) {
    if (image.isEmpty()) return 0;
    return ov::detail::checkedValueCount(image.getDimensions());
}

}  // namespace

// The channel count follows from the alternative held: 31 wavelengths give 31 channels, a
// conversion matrix 3 and a system response 1.
std::size_t getNumberOfChannels(const ColorSpecification& colorSpecification) {
    switch (colorSpecification.index()) {
        case 0:
            return static_cast<std::size_t>(std::get<0>(colorSpecification).size());
        case 1:
            return 3;
        case 2:
            return 1;
    }
    // Reached only when the variant holds no alternative, which can happen after an exception
    // during an assignment to it.
    throw std::bad_variant_access();
}

// Compares the stored values as well as the dimensions. A 4 by 3 geometry with 31 channels needs
// 372 values; an image with those dimensions but no array counts as 0 and is refused.
void checkImageMatchesGeometry(const ov::Image<float>& image, const Geometry& geometry) {
    const bool matches = image.getWidth() == geometry.getColumns() && image.getHeight() == geometry.getRows() &&
                         image.getDepth() == 1 && storedValueCount(image) == image.getWidth() * image.getHeight() * image.getChannels();
    if (!matches) throw std::runtime_error("the value image does not match the sample geometry");
}

Sample::Sample(ov::not_null<std::shared_ptr<const Geometry>> geometry_, ColorSpecification colorSpecification_,
               ov::Image<float>&& value_)
    : geometry(std::move(geometry_)), colorSpecification(std::move(colorSpecification_)), value(std::move(value_)) {}

// Unwraps the pointer to the image geometry and wraps it again as a pointer to the base class;
// both share ownership of the same object.
Sample::Sample(ov::Image<float>&& value_, ColorSpecification colorSpecification_,
               ov::not_null<std::shared_ptr<const ImageGeometry>> geometry_)
    : Sample(ov::not_null<std::shared_ptr<const Geometry>>(geometry_.get()), std::move(colorSpecification_),
             std::move(value_)) {}

Sample::Sample(const Eigen::RowVectorXf& value_, ColorSpecification colorSpecification_,
               ov::not_null<std::shared_ptr<const SpotGeometry>> geometry_)
    : Sample(ov::not_null<std::shared_ptr<const Geometry>>(geometry_.get()), std::move(colorSpecification_),
             singlePixel(value_.data(), static_cast<std::size_t>(value_.size()))) {}

Sample::Sample(const ov::MatrixT<float, 3, 1>& value_, const ov::MatrixT<float, 3, 3>& conversionToXYZ,
               ov::not_null<std::shared_ptr<const SpotGeometry>> geometry_)
    : Sample(ov::not_null<std::shared_ptr<const Geometry>>(geometry_.get()), ColorSpecification(conversionToXYZ),
             singlePixel(value_.data(), 3)) {}

// The wavelengths become the colour specification and the values the channels of the single pixel,
// so both vectors need the same length for hasMatchingColorSpecification to hold.
Sample::Sample(const ov::Spectrum& spectrum, ov::not_null<std::shared_ptr<const SpotGeometry>> geometry_)
    : Sample(ov::not_null<std::shared_ptr<const Geometry>>(geometry_.get()),
             ColorSpecification(std::in_place_index<0>, spectrum.wavelengths),
             singlePixel(spectrum.values.data(), static_cast<std::size_t>(spectrum.values.size()))) {}

Sample::Sample(float value_, ov::Spectrum systemResponse, ov::not_null<std::shared_ptr<const SpotGeometry>> geometry_)
    : Sample(ov::not_null<std::shared_ptr<const Geometry>>(geometry_.get()),
             ColorSpecification(std::in_place_index<2>, std::move(systemResponse)), singlePixel(&value_, 1)) {}

// The geometry member cannot be null, so a placeholder object stands in until a real one is
// assigned. The specification starts as spectral with no wavelengths, and the image is
// default-constructed.
Sample::Sample(const ov::serialization::UnarchivingKey&)
    : Sample(ov::not_null<std::shared_ptr<const Geometry>>(serialization_detail::makeUninitializedGeometry()),
             ColorSpecification(std::in_place_index<0>), ov::Image<float>()) {}

Sample::Sample(const Sample& other) = default;

// The geometry is copied, not moved, because its pointer must not become null; the source sample
// still has a geometry afterwards.
Sample::Sample(Sample&& other) noexcept
    : geometry(other.geometry),
      colorSpecification(std::move(other.colorSpecification)),
      value(std::move(other.value)),
      name(std::move(other.name)),
      auxiliaryData(std::move(other.auxiliaryData)) {}

// Image and colour specification are copied before any member changes, so a failed allocation in
// either leaves the sample as it was.
Sample& Sample::operator=(const Sample& other) {
    if (this != &other) {
        ov::Image<float> copiedValue(other.value);
        ColorSpecification copiedSpecification(other.colorSpecification);
        geometry = other.geometry;
        colorSpecification = std::move(copiedSpecification);
        value.swap(copiedValue);
        name = other.name;
        auxiliaryData = other.auxiliaryData;
    }
    return *this;
}

// The swap hands the old pixels to the source, which holds them until it is destroyed or
// reassigned. The geometry is again shared with the source.
Sample& Sample::operator=(Sample&& other) noexcept {
    geometry = other.geometry;
    colorSpecification = std::move(other.colorSpecification);
    value.swap(other.value);
    name = std::move(other.name);
    auxiliaryData = std::move(other.auxiliaryData);
    return *this;
}

Sample::~Sample() = default;

ov::Image<float> Sample::getPreview() const { return value; }

const Geometry& Sample::getGeometry() const { return *geometry; }
const ov::not_null<std::shared_ptr<const Geometry>>& Sample::getSharedGeometryPtr() const { return geometry; }
const ColorSpecification& Sample::getColorSpecification() const { return colorSpecification; }

// This getter and the next two each answer for one alternative of the colour specification, so at
// most one of them returns a value. The result is a copy.
std::optional<Eigen::VectorXf> Sample::getWavelengths() const {
    if (const auto* wavelengths = std::get_if<0>(&colorSpecification)) return *wavelengths;
    return std::nullopt;
}

std::optional<ov::MatrixT<float, 3, 3>> Sample::getConversionToXYZ() const {
    if (const auto* matrix = std::get_if<1>(&colorSpecification)) return *matrix;
    return std::nullopt;
}

std::optional<ov::Spectrum> Sample::getSystemResponse() const {
    if (const auto* response = std::get_if<2>(&colorSpecification)) return *response;
    return std::nullopt;
}

const ov::Image<float>& Sample::getValue() const { return value; }

// Pixels lie row by row with their channels side by side. With width 4 and 3 channels, row 2 and
// column 1 is pixel 9, which starts at float 27 and needs at least 30 stored values.
Eigen::RowVectorXf Sample::getValue(std::size_t row, std::size_t column) const {
    const std::uint64_t width = value.getWidth();
    const std::uint64_t channels = value.getChannels();
    // The pixel's channels must also lie inside the array: an image read from an archive may
    // carry dimensions that its array does not cover.
    const bool inside = row < value.getHeight() && column < width &&
                        (column + row * width + 1) * channels <= storedValueCount(value);
    if (!inside) {
        char message[64];
        std::snprintf(message, sizeof message, "no value for (%zu, %zu)", row, column);
        throw std::out_of_range(message);
    }
    Eigen::RowVectorXf pixel(static_cast<Eigen::Index>(channels));
    if (channels != 0)
        std::memcpy(pixel.data(), value.data() + (column + row * width) * channels, channels * sizeof(float));
    return pixel;
}

std::size_t Sample::getRows() const { return value.getHeight(); }
std::size_t Sample::getColumns() const { return value.getWidth(); }

bool Sample::isSpectral() const { return colorSpecification.index() == 0; }
bool Sample::isTrichromatic() const { return colorSpecification.index() == 1; }
bool Sample::isIntegral() const { return colorSpecification.index() == 2; }
// An image with no pixels is neither uniform nor spatial.
bool Sample::isUniform() const { return value.getWidth() * value.getHeight() == 1; }
bool Sample::isSpatial() const { return value.getWidth() * value.getHeight() > 1; }

// Falls back to the geometry's name until setName is called. An empty string passed to setName
// still counts as an explicit name.
std::wstring Sample::getName() const { return name ? *name : geometry->getName(); }
bool Sample::hasExplicitName() const { return name.has_value(); }
void Sample::setName(const std::wstring& newName) { name = newName; }

Sample::AuxiliaryDataList& Sample::getAuxiliaryDataList() { return auxiliaryData; }
const Sample::AuxiliaryDataList& Sample::getAuxiliaryDataList() const { return auxiliaryData; }
// The getter hands out a reference to this very list, so a caller may pass it back; in that case
// nothing is copied.
void Sample::setAuxiliaryDataList(const AuxiliaryDataList& list) {
    if (&list != &auxiliaryData) auxiliaryData = list;
}

bool Sample::hasValue() const { return !value.isEmpty(); }
// Compares width and height only; channels and depth are the concern of
// hasMatchingColorSpecification.
bool Sample::hasMatchingGeometry() const {
    return value.getHeight() == geometry->getRows() && value.getWidth() == geometry->getColumns();
}
bool Sample::hasMatchingColorSpecification() const {
    return value.getDepth() == 1 && value.getChannels() == getNumberOfChannels(colorSpecification);
}

ov::HalfOpenRect<double> Sample::getMeasurementSpot() const {
    const auto aperture = geometry->getAperture();
    if (const auto* rectangle = dynamic_cast<const geometry::RectangularAperture*>(aperture.get().get()))
        return rectangle->getRectangleMM();
    // Any other aperture is represented by the square around its circle, centred on the origin: a
    // diameter of 6 mm gives a corner at (-3, -3) and sides of 6.
    const double d = aperture->getDiameterMM();
    return ov::HalfOpenRect<double>(-d / 2, -d / 2, d, d);
}

// Cuts the value image down to the window of the target geometry. The checks that throw all come
// before the first change to a member, so a refused crop leaves the sample intact.
void Sample::cropToGeometry(const ImageGeometry& target) {
    const auto* current = dynamic_cast<const ImageGeometry*>(geometry.get().get());
    if (!current) throw std::runtime_error("sample does not have an image geometry");
    const auto cropped = current->croppedTo(target);
    // Getting the same object back means that the geometry does not change, so the image is left
    // alone too.
    if (cropped.get().get() == current) return;

    const ov::HalfOpenRect<double> r1 = current->getRectangle()->getRectangleMM();
    const ov::HalfOpenRect<double> r2 = cropped->getRectangle()->getRectangleMM();
    const ov::MatrixT<double, 2, 1> pixelPerMM = cropped->getPixelPerMM();
    // Millimetre offsets become pixel offsets, x from the left edges and y from the upper ones,
    // since row 0 lies at the largest y. At 10 pixels per mm, a square of 10 mm from (-5, -5) and
    // a window of 4 mm from (-2, -1) give x = 30 and y = (5 - 3) * 10 = 20.
    const double x = (r2.x - r1.x) * pixelPerMM[0];
    const double y = ((r1.y + r1.height) - (r2.y + r2.height)) * pixelPerMM[1];
    // Only offsets that truncate into 32 bits may be converted: a geometry of billions of pixels
    // per millimetre reaches 2^31. A NaN fails the first test.
    if (!(x > -1.0 && y > -1.0)) throw std::runtime_error("cropping with fractional integer coordinates not implemented");
    if (x >= 2147483648.0 || y >= 2147483648.0)
        throw std::runtime_error("the cropping window reaches beyond the value image");
    const std::int32_t ix = std::abs(static_cast<std::int32_t>(x));
    const std::int32_t iy = std::abs(static_cast<std::int32_t>(y));
    // Allows for rounding in the millimetre arithmetic: 30.0004 is taken as 30 and -0.0004 as 0,
    // while 30.5 is refused.
    if (std::abs(ix - x) > 0.001 || std::abs(iy - y) > 0.001)
        throw std::runtime_error("cropping with fractional integer coordinates not implemented");

    // The copy below computes its source positions from the image's own dimensions, so these must
    // agree with the geometry and be backed by stored values.
    checkImageMatchesGeometry(value, *current);
    const std::uint64_t width = target.getWidthPixel();
    const std::uint64_t height = target.getHeightPixel();
    const std::uint64_t channels = value.getChannels();
    // Added in 64 bits so that the sum cannot wrap at 32 bits. A window 40 pixels wide at offset
    // 30 needs at least 70 columns.
    if (static_cast<std::uint64_t>(ix) + width > value.getWidth() ||
        static_cast<std::uint64_t>(iy) + height > value.getHeight())
        throw std::runtime_error("the cropping window reaches beyond the value image");

    ov::Image<float> croppedValue(ov::ImageDimensions(width, height, 1, channels));
    // Each row is one contiguous block. With a source width of 100, 3 channels and the offsets 30
    // and 20, row 0 starts at float (20 * 100 + 30) * 3 = 6090.
    if (!croppedValue.isEmpty()) {
        for (std::uint64_t row = 0; row < height; ++row)
            std::memcpy(croppedValue.data() + row * width * channels,
                        value.data() + ((iy + row) * value.getWidth() + ix) * channels, width * channels * sizeof(float));
    }
    value.swap(croppedValue);
    // Replacing the pointer may destroy the old geometry, to which current still points, so this
    // comes after the last use of current.
    geometry = ov::not_null<std::shared_ptr<const Geometry>>(cropped.get());
}

}  // namespace ov::measurement
