/*
 * Describes the measured area of a sample as a disc or a rectangle: it turns unit coordinates into
 * millimetres, draws random surface samples and compares apertures by size. The base class funnels
 * its convenience overloads into two virtual calls, the location for u and v and the batch of
 * samples from a given engine. Overloads without an engine use the one from
 * detail::apertureEngine().
 */
#include "libs/measurement/geometry/aperture.h"

#include <cmath>
#include <stdexcept>

#include "libs/measurement/common/detail/text.h"
#include "libs/measurement/common/detail/vector_math.h"
#include "libs/measurement/geometry/detail/random_engines.h"

namespace ov::measurement::geometry {

using measurement::detail::formatFixed;
using measurement::detail::pi;
using measurement::detail::widen;
using Vector3 = ov::MatrixT<double, 3, 1>;

Aperture::~Aperture() = default;

Vector3 Aperture::getLocationMM(const ov::MatrixT<double, 2, 1>& uv) const { return getLocationMM(uv[0], uv[1]); }

std::vector<Aperture::SurfaceSample> Aperture::getSurfaceSamples(std::size_t n) const {
    return getSurfaceSamples(n, detail::apertureEngine());
}

Aperture::SurfaceSample Aperture::getSurfaceSample() const { return getSurfaceSample(detail::apertureEngine()); }

Aperture::SurfaceSample Aperture::getSurfaceSample(std::mt19937& engine) const {
    const auto samples = getSurfaceSamples(1, engine);
    // An implementation may return no samples at all, as UninitializedAperture does, and front()
    // on an empty vector would be undefined.
    if (samples.empty()) throw std::out_of_range("not on aperture");
    return samples.front();
}

// --- DiscAperture

DiscAperture::DiscAperture(double radiusMM, const std::wstring& name)
    : radius_(radiusMM), name_(name.empty() ? widen(formatFixed(2.0 * radiusMM, 1) + " mm") : name) {}

DiscAperture::DiscAperture(const serialization::UnarchivingKey&) {}

// The unit square maps onto the disc's bounding square, with (0.5, 0.5) at the centre. Points more
// than 0.5 away from there lie beyond the rim.
Vector3 DiscAperture::getLocationMM(double u, double v) const {
    return Vector3((2.0 * u - 1.0) * radius_, (2.0 * v - 1.0) * radius_, 0.0);
}

std::vector<Aperture::SurfaceSample> DiscAperture::getSurfaceSamples(std::size_t n, std::mt19937& engine) const {
    std::vector<SurfaceSample> samples;
    if (n == 0) return samples;
    samples.reserve(n);
    // Equal weights that sum to 1; the early return for n == 0 avoids the division by zero.
    const double weight = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The square root spreads samples evenly over the area instead of crowding the centre. A
        // draw of 0.25 gives s = 0.5, so a quarter of the samples fall within half the radius,
        // which is a quarter of the area. With phi = 0 that is u = 0.75, or x = 2.5 mm for a 5 mm
        // radius.
        const double s = std::sqrt(detail::uniform(engine));
        const double phi = 2.0 * pi * detail::uniform(engine);
        samples.push_back({ov::MatrixT<double, 2, 1>(0.5 + 0.5 * s * std::cos(phi), 0.5 + 0.5 * s * std::sin(phi)), weight});
    }
    return samples;
}

bool DiscAperture::isSameAperture(const Aperture& other) const {
    const auto* disc = dynamic_cast<const DiscAperture*>(&other);
    // Names play no part, and diameters match within a micrometre.
    return disc && std::abs(getDiameterMM() - disc->getDiameterMM()) < 0.001;
}

// --- RectangularAperture

RectangularAperture::RectangularAperture(const ov::SizeT<double>& sizeMM, const ov::PointT<double>& centerMM,
                                         const std::wstring& name)
    : size_(sizeMM),
      center_(centerMM),
      name_(name.empty() ? widen(formatFixed(sizeMM.width, 1) + " x " + formatFixed(sizeMM.height, 1) + " mm") : name) {}

RectangularAperture::RectangularAperture(const ov::SizeT<double>& sizeMM, const std::wstring& name)
    : RectangularAperture(sizeMM, ov::PointT<double>(0.0, 0.0), name) {}

RectangularAperture::RectangularAperture(const serialization::UnarchivingKey&) {}

ov::HalfOpenRect<double> RectangularAperture::getRectangleMM() const {
    // Corner plus extent: a 10 x 4 mm rectangle centred at the origin starts at (-5, -2).
    return {center_.x - size_.width / 2.0, center_.y - size_.height / 2.0, size_.width, size_.height};
}

// A rectangle reports its diagonal as the diameter, so 3 x 4 mm gives 5 mm.
double RectangularAperture::getDiameterMM() const {
    return std::sqrt(size_.width * size_.width + size_.height * size_.height);
}

Vector3 RectangularAperture::getLocationMM(double u, double v) const {
    return Vector3(center_.x - size_.width / 2.0 + size_.width * u, center_.y - size_.height / 2.0 + size_.height * v, 0.0);
}

std::vector<Aperture::SurfaceSample> RectangularAperture::getSurfaceSamples(std::size_t n, std::mt19937& engine) const {
    std::vector<SurfaceSample> samples;
    if (n == 0) return samples;
    samples.reserve(n);
    const double weight = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The y draw precedes the x draw; swapping them would change the points produced from a
        // given engine state.
        const double y = -size_.height / 2.0 + size_.height * detail::uniform(engine);
        const double x = -size_.width / 2.0 + size_.width * detail::uniform(engine);
        samples.push_back({ov::MatrixT<double, 2, 1>(x, y), weight});
    }
    return samples;
}

bool RectangularAperture::isSameAperture(const Aperture& other) const {
    const auto* rect = dynamic_cast<const RectangularAperture*>(&other);
    return rect && std::abs(size_.width - rect->size_.width) < 0.001 && std::abs(size_.height - rect->size_.height) < 0.001;
}

}  // namespace ov::measurement::geometry

namespace ov::measurement::serialization_detail {

// Has no surface to locate a point on, so it throws for all coordinates.
ov::MatrixT<double, 3, 1> UninitializedAperture::getLocationMM(double, double) const { throw std::out_of_range("not on aperture"); }

std::vector<geometry::Aperture::SurfaceSample> UninitializedAperture::getSurfaceSamples(std::size_t, std::mt19937&) const {
    return {};
}

}  // namespace ov::measurement::serialization_detail
