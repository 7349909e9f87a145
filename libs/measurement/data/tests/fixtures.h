// Small geometries and samples shared by the measurement data tests.
#pragma once

#include <cmath>
#include <memory>

#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/sphere_geometry.h"

namespace fixtures {

namespace m = ov::measurement;
namespace g = ov::measurement::geometry;
using Vector3 = ov::MatrixT<double, 3, 1>;

// The three components reach SingleDirection exactly as given, with no scaling here, so a caller
// that needs a unit vector has to pass one, as spot() does with its sine and cosine.
inline ov::not_null<std::shared_ptr<const g::SingleDirection>> direction(double x, double y, double z) {
    return ov::not_null<std::shared_ptr<const g::SingleDirection>>(std::make_shared<g::SingleDirection>(Vector3(x, y, z)));
}

// Takes a diameter and hands half of it to DiscAperture, so disc(6) builds the aperture with 3.
inline ov::not_null<std::shared_ptr<const g::Aperture>> disc(double diameter) {
    return ov::not_null<std::shared_ptr<const g::Aperture>>(std::make_shared<g::DiscAperture>(diameter / 2, L""));
}

// A spot geometry lit at `lightDeg` from the normal and seen along the normal.
inline ov::not_null<std::shared_ptr<const m::BidirectionalSpotGeometry>> spot(double lightDeg, const std::wstring& name = L"spot",
                                                                              double lightZ = -1) {
    // A lightZ of 0 or more replaces lightDeg and sets the z component directly; the default -1
    // selects the angle. Either branch yields a unit vector in the xz plane: lightZ 0.5 gives x =
    // sqrt(0.75), about 0.866. A lightZ above 1 would make the square root NaN.
    const double a = lightDeg / 180.0 * M_PI;
    const double z = lightZ >= 0 ? lightZ : std::cos(a);
    const double x = lightZ >= 0 ? std::sqrt(1 - z * z) : std::sin(a);
    return ov::not_null<std::shared_ptr<const m::BidirectionalSpotGeometry>>(std::make_shared<m::BidirectionalSpotGeometry>(
        direction(x, 0, z), direction(0, 0, 1), disc(6), name, m::Illumination()));
}

inline ov::not_null<std::shared_ptr<const m::SphereGeometry>> sphere() {
    auto diffuse = ov::not_null<std::shared_ptr<const g::IdealDiffuseIllumination>>(std::make_shared<g::IdealDiffuseIllumination>(
        g::IdealDiffuseIllumination::Orientation::Reflection, std::nullopt));
    return ov::not_null<std::shared_ptr<const m::SphereGeometry>>(
        std::make_shared<m::SphereGeometry>(diffuse, direction(0, 0, 1), disc(8), L"d/8", m::Illumination()));
}

inline ov::not_null<std::shared_ptr<const m::BidirectionalImageGeometry>> image(std::size_t width, std::size_t height,
                                                                                double widthMM, double heightMM) {
    // The vector (0.5, 0, sqrt(0.75)) has length 1, since 0.25 + 0.75 = 1, and lies 30 degrees off
    // the normal.
    return ov::not_null<std::shared_ptr<const m::BidirectionalImageGeometry>>(m::BidirectionalImageGeometry::fromCartesianCoordinates(
        ov::SizeT<std::size_t>(width, height), ov::SizeT<double>(widthMM, heightMM), Vector3(0.5, 0, std::sqrt(0.75)),
        Vector3(0, 0, 1), L"camera", m::Illumination()));
}

inline ov::not_null<std::shared_ptr<const m::GlossGeometry>> gloss(double angle) {
    return ov::not_null<std::shared_ptr<const m::GlossGeometry>>(
        m::GlossGeometry::fromGlossAngle(angle, disc(4), L"", m::Illumination()));
}

// Wavelengths start at first and grow by step, so flatSpectrum(3, v) covers 400, 410 and 420 with
// v at each of them.
inline ov::Spectrum flatSpectrum(int count, float value, float first = 400, float step = 10) {
    Eigen::VectorXf wavelengths(count), values(count);
    for (int i = 0; i < count; ++i) {
        wavelengths[i] = first + step * static_cast<float>(i);
        values[i] = value;
    }
    return ov::Spectrum(wavelengths, values);
}

// Each call builds a new sample on the geometry passed in, so tests can tell samples apart by
// address even when value and geometry agree.
inline ov::not_null<std::shared_ptr<const m::Sample>> spectral(const ov::not_null<std::shared_ptr<const m::BidirectionalSpotGeometry>>& geometry,
                                                               float value = 0.5f) {
    return ov::not_null<std::shared_ptr<const m::Sample>>(std::make_shared<m::ReflectanceSample>(flatSpectrum(3, value), geometry));
}

}  // namespace fixtures
