// A synthetic car-paint measurement with known answers, for the encoder's tests and benchmark:
// 25 colour samples at named theta-aspecular geometries whose values come from one known lobe
// and colour under a clear coat of 1.5, and six flake images of seeded sparse flakes.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "axf/resource/color_spec.h"
#include "libs/color/color_transform.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "processing/brdf/coating_layer.h"
#include "processing/carpaint/carpaint_data.h"
#include "processing/carpaint/carpaint_eval.h"

namespace KORVELT::fitting::carpaint::test {

namespace em = ov::measurement;
using EncoderVector3 = ov::MatrixT<double, 3, 1>;

// The paint that made the values: Lambert 0.05 and one Cook-Torrance lobe.
struct SyntheticPaint {
    float diffuse = 0.05f;
    cpa2::CarPaintLobe lobe{0.6f, 0.3f, 0.5f};
    std::array<float, 3> color{1.2f, 1.0f, 0.8f};  // channel mean 1
    float ior = 1.5f;

    void fill(cpa2::CarPaintData& data) const {
        data.model = 0;
        data.numLobes = 1;
        data.diffuse = diffuse;
        data.lobes[0] = lobe;
    }
};

inline std::vector<std::wstring> syntheticColorGeometries() {
    std::vector<std::wstring> names;
    for (const int theta : {15, 25, 35, 45, 55})
        for (const int as : {-15, 15, 25, 45, 75}) names.push_back(L"r" + std::to_wstring(theta) + L"as" + std::to_wstring(as));
    return names;
}

inline std::array<std::array<float, 3>, 2> directionsOf(const std::wstring& name) {
    EncoderVector3 light, view;
    em::BidirectionalGeometry::convertThetaAspecularStringToCartesian(name, light, view);
    const auto f = [](const EncoderVector3& v) {
        return std::array<float, 3>{static_cast<float>(v(0, 0)), static_cast<float>(v(1, 0)), static_cast<float>(v(2, 0))};
    };
    return {f(light), f(view)};
}

// The paint's value for a light and a view direction outside the coat.
inline float syntheticValue(const SyntheticPaint& paint, const std::array<float, 3>& light,
                            const std::array<float, 3>& view) {
    cpa2::CarPaintData data;
    paint.fill(data);
    static const float up[3] = {0.0f, 0.0f, 1.0f};
    return cpa2::evalBrdfScalar(data, cpa2::createCoatingModel(paint.ior, false), paint.ior, up, view, light);
}

// sRGB to XYZ, so that the samples' colours come out unchanged in "sRGB,E".
inline ov::MatrixT<float, 3, 3> srgbToXyz() {
    ov::MatrixT<float, 3, 3> m;
    axf::resource::ColorSpec::sRgbE()->getTransformTo(*axf::resource::ColorSpec::xyzE(), 1, 1)->getTrichromaticMatrix(m);
    return m;
}

// `reading`, when given, replaces the value of colour sample i (in the order of
// syntheticColorGeometries) by reading(i, value).
inline std::shared_ptr<em::Measurement> syntheticMeasurement(
    const SyntheticPaint& paint, bool flakes, std::size_t flakeImageSize = 64,
    const std::function<float(std::size_t, float)>& reading = {}) {
    auto measurement = std::make_shared<em::Measurement>(
        std::make_shared<const em::MultiAngleDeviceDescription>(L"x", L"m", L"1"), L"id", L"synthetic");
    const auto aperture = std::shared_ptr<const em::geometry::Aperture>(
        std::make_shared<em::geometry::DiscAperture>(2.0, L""));
    const ov::MatrixT<float, 3, 3> toXyz = srgbToXyz();
    const std::vector<std::wstring> names = syntheticColorGeometries();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::wstring& name = names[i];
        const auto [light, view] = directionsOf(name);
        EncoderVector3 l, v;
        em::BidirectionalGeometry::convertThetaAspecularStringToCartesian(name, l, v);
        const float exact = syntheticValue(paint, light, view);
        const float value = reading ? reading(i, exact) : exact;
        const auto geometry = em::BidirectionalSpotGeometry::fromCartesianCoordinates(l, v, aperture, name, {});
        const ov::MatrixT<float, 3, 1> rgb(value * paint.color[0], value * paint.color[1], value * paint.color[2]);
        measurement->addSample(std::make_shared<const em::ReflectanceSample>(
            rgb, toXyz, std::shared_ptr<const em::SpotGeometry>(geometry.get())));
    }
    if (!flakes) return measurement;
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const wchar_t* name : {L"r15as15", L"r15as45", L"r15as80", L"r45as15", L"r45as45", L"r45as80"}) {
        EncoderVector3 l, v;
        em::BidirectionalGeometry::convertThetaAspecularStringToCartesian(name, l, v);
        const auto geometry = em::BidirectionalImageGeometry::fromCartesianCoordinates(
            ov::SizeT<std::size_t>(flakeImageSize, flakeImageSize), ov::SizeT<double>(4.0, 4.0), l, v, name, {});
        const auto [light, view] = directionsOf(name);
        const float base = syntheticValue(paint, light, view);
        ov::Image<float> image(ov::ImageDimensions(flakeImageSize, flakeImageSize, 1, 3));
        for (std::size_t p = 0; p < flakeImageSize * flakeImageSize; ++p) {
            // About one pixel in 30 is a flake, several times brighter than the paint.
            const float flake = unit(rng) < 0.033f ? 3.0f * base * unit(rng) : 0.0f;
            for (std::size_t c = 0; c < 3; ++c) image.data()[p * 3 + c] = (base + flake) * paint.color[c];
        }
        measurement->addSample(std::make_shared<const em::ReflectanceSample>(
            std::move(image), toXyz, std::shared_ptr<const em::ImageGeometry>(geometry.get())));
    }
    return measurement;
}

}  // namespace KORVELT::fitting::carpaint::test
