// Flake images for the tests of the flake code: image samples at given directions whose values
// follow a simple rule, in a measurement list.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "processing/carpaint/flake_patches.h"

namespace KORVELT::fitting::carpaint::test {

namespace m = ov::measurement;
using Vector3 = ov::MatrixT<double, 3, 1>;

inline Vector3 direction(double thetaDeg, double phiDeg) {
    const double t = thetaDeg * 3.14159265358979323846 / 180.0, p = phiDeg * 3.14159265358979323846 / 180.0;
    return Vector3(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
}

// An image sample of width x height pixels over a spot of 2 x 1 mm whose three channels are
// XYZ with the values value(x, y, c).
inline m::Measurement::SamplePointer flakeImageOf(const std::wstring& name, const Vector3& light, const Vector3& view,
                                                  std::size_t width, std::size_t height,
                                                  const std::function<float(std::size_t, std::size_t, std::size_t)>& value,
                                                  double spotWidthMM = 2.0) {
    const auto geometry = m::BidirectionalImageGeometry::fromCartesianCoordinates(
        ov::SizeT<std::size_t>(width, height), ov::SizeT<double>(spotWidthMM, 1.0), light, view, name, {});
    ov::Image<float> values(ov::ImageDimensions(width, height, 1, 3));
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < 3; ++c) values.data()[(y * width + x) * 3 + c] = value(x, y, c);
    return m::ReflectanceSample::fromReflectanceFactor(std::move(values), ov::MatrixT<float, 3, 3>::identity(),
                                                       std::shared_ptr<const m::BidirectionalImageGeometry>(geometry.get()))
        .get();
}

// value(x, y, c) = base[c] + step * x.
inline m::Measurement::SamplePointer flakeImage(const std::wstring& name, const Vector3& light, const Vector3& view,
                                                std::size_t width, std::size_t height, std::array<float, 3> base,
                                                float step = 0.0f, double spotWidthMM = 2.0) {
    return flakeImageOf(
        name, light, view, width, height,
        [&](std::size_t x, std::size_t, std::size_t c) { return base[c] + step * static_cast<float>(x); },
        spotWidthMM);
}

// How the sample stores a reflectance factor of 1 (its geometry's cosine and 1/pi).
inline float storedScale(const m::Measurement::SamplePointer& sample, float base) {
    return sample->getValue().data()[0] / base;
}

inline v2::MeasurementList listOf(const m::Measurement::SampleList& samples) {
    auto measurement = std::make_shared<m::Measurement>(
        std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"m", L"1"), L"id", L"m");
    measurement->addSamples(samples);
    return {measurement};
}

}  // namespace KORVELT::fitting::carpaint::test
