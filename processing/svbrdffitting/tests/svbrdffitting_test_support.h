// Helpers of the SVBRDF fitting tests and fuzz targets: the instruments of test measurements and
// the text of an expected failure.
#pragma once

#include <array>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"

namespace KORVELT::fitting::svbrdffitting::test {

// A ZRKx instrument (whose images are colour-corrected) or another multi-angle one.
inline ov::not_null<std::shared_ptr<const ov::measurement::DeviceDescription>> multiAngleInstrument(bool zrk) {
    namespace m = ov::measurement;
    // The two branches build different concrete types, so the pointer to their common base is
    // declared first and assigned in one of them; it is wrapped as not_null only once it holds an
    // object.
    std::shared_ptr<const m::DeviceDescription> device;
    if (zrk)
        device = std::make_shared<const m::ZRKxDeviceDescription>(m::ZRKxDeviceDescription::InstrumentType(), L"1",
                                                                  m::ZRKxDeviceDescription::SpectralGeometryList{},
                                                                  m::ZRKxDeviceDescription::ImageGeometryList{});
    else
        device = std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"m", L"1");
    return ov::not_null<std::shared_ptr<const m::DeviceDescription>>(device);
}

using Direction = ov::MatrixT<double, 3, 1>;

// Gives a unit vector with z as the surface normal: theta is the angle from z, phi turns from x
// towards y. polar(45, 0) is about (0.707, 0, 0.707) and polar(30, 180) about (-0.5, 0, 0.866), so
// the default light and view lie in one plane on opposite sides of the normal.
inline Direction polar(double thetaDegrees, double phiDegrees) {
    const double t = thetaDegrees * std::numbers::pi / 180.0, p = phiDegrees * std::numbers::pi / 180.0;
    return Direction(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
}

// A square image geometry of `mm` millimetres, lit from `light` and viewed from `view`.
inline std::shared_ptr<const ov::measurement::ImageGeometry> imageGeometry(const std::wstring& name, double mm,
                                                                           std::size_t width, std::size_t height,
                                                                           const Direction& light = polar(45.0, 0.0),
                                                                           const Direction& view = polar(30.0, 180.0)) {
    // `mm` is used for both sides whatever the pixel counts, so a 4 by 3 image of 10 mm has pixels
    // that are not square.
    return ov::measurement::BidirectionalImageGeometry::fromCartesianCoordinates({width, height}, {mm, mm}, light,
                                                                                 view, name, {})
        .get();
}

// Three values per image row and column.
using ImagePixels = std::function<std::array<float, 3>(std::size_t column, std::size_t row)>;

// The colour spec maps the values to XYZ with `toXyz`.
inline ov::measurement::Measurement::SamplePointer imageSample(
    const std::shared_ptr<const ov::measurement::ImageGeometry>& geometry, const ImagePixels& pixels,
    const ov::MatrixT<float, 3, 3>& toXyz = ov::MatrixT<float, 3, 3>::identity()) {
    namespace m = ov::measurement;
    ov::Image<float> values(ov::ImageDimensions(geometry->getWidthPixel(), geometry->getHeightPixel(), 1, 3));
    for (std::size_t row = 0; row < geometry->getHeightPixel(); ++row)
        for (std::size_t column = 0; column < geometry->getWidthPixel(); ++column) {
            const auto v = pixels(column, row);
            // Channels are interleaved and rows follow each other from row 0. At width 4, column 1
            // of row 2 starts at (2 * 4 + 1) * 3 = 27.
            for (int c = 0; c < 3; ++c) values.data()[(row * geometry->getWidthPixel() + column) * 3 + c] = v[c];
        }
    return std::make_shared<const m::ReflectanceSample>(std::move(values), m::ColorSpecification(toXyz),
                                                        ov::not_null<std::shared_ptr<const m::ImageGeometry>>(geometry));
}

// Unless a test passes false it gets the ZRKx instrument, so the correction modes take effect. The
// images' order in the list is the order in which the tests index them.
inline ov::measurement::Measurement measurementOf(const ov::measurement::Measurement::SampleList& samples,
                                                  bool zrk = true) {
    ov::measurement::Measurement measurement(multiAngleInstrument(zrk), L"id", L"m");
    measurement.addSamples(samples);
    return measurement;
}

// The exception's text, or "no error".
inline std::string errorOf(const std::function<void()>& call) {
    // Only exceptions derived from std::exception become text; others pass through to the caller.
    // The text is copied into the returned string, so it outlives the exception.
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    // A call that does not throw still yields a text, so comparing with an expected message fails
    // visibly when the exception is missing.
    return "no error";
}

}  // namespace KORVELT::fitting::svbrdffitting::test
