// Measurements rendered from known GGX materials (model 45), for the tests and the benchmark of
// the multi-angle fits. A reading is what a sample stores: radiance for a point light of unit
// irradiance, that is the BRDF times the cosine of the light angle, which is also what the
// model's evaluator and svbrdf::evaluate return.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <vector>

#include "axf/resource/color_spec.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"

namespace KORVELT::fitting::test {

constexpr int kGgx = 45;
constexpr int kWavelengths = 31;  // 400 to 700 nm

struct Material {
    std::vector<float> diffuse;
    std::vector<float> specular;
    float alpha = 0.2f;
    float f0 = 0.04f;
};

struct Directions {
    float light[3];
    float view[3];
};

// 5 light x 5 view angles in the plane of incidence, four of them mirror pairs.
inline std::vector<Directions> grid() {
    constexpr double radian = std::numbers::pi / 180.0;
    std::vector<Directions> out;
    for (const double light : {15.0, 30.0, 45.0, 60.0, 75.0})
        for (const double view : {0.0, 15.0, 30.0, 45.0, 60.0})
            out.push_back({{static_cast<float>(-std::sin(light * radian)), 0.0f, static_cast<float>(std::cos(light * radian))},
                           {static_cast<float>(std::sin(view * radian)), 0.0f, static_cast<float>(std::cos(view * radian))}});
    return out;
}

inline ov::MatrixT<double, 3, 1> toVector(const float* d) { return ov::MatrixT<double, 3, 1>(d[0], d[1], d[2]); }

inline const brdf::LambertBasedBrdfModel<float>& ggx() {
    static const brdf::svbrdf probe = [] {
        brdf::svbrdf s;
        s.setModel(brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(kGgx)), s.shadowModelKind);
        return s;
    }();
    return *probe.brdfModel;
}

inline std::vector<float> render(const Material& material, const Directions& d) {
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    std::vector<float> out(material.diffuse.size());
    ggx().evaluateBrdf(out.data(), out.size(), normal, 0.0f, material.diffuse.data(), material.specular.data(),
                       &material.alpha, &material.f0, d.light, d.view, 1.0f, nullptr, nullptr);
    return out;
}

inline ov::measurement::SpotGeometry::AperturePtr syntheticAperture() {
    return std::shared_ptr<const ov::measurement::geometry::Aperture>(
        std::make_shared<ov::measurement::geometry::DiscAperture>(2.0, L""));
}

inline ov::measurement::Measurement emptyMeasurement() {
    return ov::measurement::Measurement(
        std::make_shared<const ov::measurement::MultiAngleDeviceDescription>(L"x", L"m", L"1"), L"id", L"m");
}

inline const axf::resource::ColorSpecPtr& spectralTarget() {
    static const axf::resource::ColorSpecPtr spec = [] {
        std::vector<float> wavelengths;
        for (int i = 0; i < kWavelengths; ++i) wavelengths.push_back(400.0f + 10.0f * static_cast<float>(i));
        return axf::resource::ColorSpec::createSpectral(wavelengths, "target");
    }();
    return spec;
}

// Diffuse 0.3 rising to 0.6 and specular 1.0 falling to 0.6 over the wavelengths; alpha 0.2, F0 0.04.
inline Material spectralMaterial() {
    Material material;
    for (int i = 0; i < kWavelengths; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(kWavelengths - 1);
        material.diffuse.push_back(0.3f + 0.3f * t);
        material.specular.push_back(1.0f - 0.4f * t);
    }
    return material;
}

// `factors`, when given, scales the reading of each direction of grid(): readings no material renders.
inline ov::measurement::Measurement spectralMeasurementOf(const Material& material, const std::vector<float>& factors = {}) {
    namespace m = ov::measurement;
    Eigen::VectorXf wavelengths(kWavelengths);
    for (int i = 0; i < kWavelengths; ++i) wavelengths[i] = 400.0f + 10.0f * static_cast<float>(i);
    m::Measurement measurement = emptyMeasurement();
    m::Measurement::SampleList samples;
    const std::vector<Directions> directions = grid();
    for (std::size_t i = 0; i < directions.size(); ++i) {
        const Directions& d = directions[i];
        std::vector<float> reading = render(material, d);
        if (!factors.empty())
            for (float& v : reading) v *= factors.at(i);
        const auto geometry = m::BidirectionalSpotGeometry::fromCartesianCoordinates(
            toVector(d.light), toVector(d.view), syntheticAperture(), L"", {});
        samples.push_back(std::make_shared<const m::ReflectanceSample>(
            Eigen::RowVectorXf(Eigen::Map<const Eigen::RowVectorXf>(reading.data(), kWavelengths)),
            m::ColorSpecification(wavelengths), geometry.get()));
    }
    measurement.addSamples(samples);
    return measurement;
}

// XYZ images of side x side pixels whose diffuse colour varies over the image, under a common
// specular colour, alpha 0.2 and F0 0.04.
struct PatternImages {
    std::size_t side = 16;

    std::vector<float> diffuse(std::size_t row, std::size_t column) const {
        const float last = static_cast<float>(side - 1);
        return {0.2f + 0.4f * static_cast<float>(column) / last, 0.3f + 0.3f * static_cast<float>(row) / last,
                0.5f - 0.1f * static_cast<float>(row + column) / last};
    }
    std::vector<float> specular() const { return {0.8f, 0.7f, 0.6f}; }

    ov::measurement::Measurement::SamplePointer spotSample(const Directions& d) const {
        namespace m = ov::measurement;
        Material mean;
        mean.diffuse = diffuse(side / 2, side / 2);
        mean.specular = specular();
        const std::vector<float> v = render(mean, d);
        const auto geometry = m::BidirectionalSpotGeometry::fromCartesianCoordinates(
            toVector(d.light), toVector(d.view), syntheticAperture(), L"", {});
        return std::make_shared<const m::ReflectanceSample>(ov::MatrixT<float, 3, 1>(v[0], v[1], v[2]),
                                                            ov::MatrixT<float, 3, 3>::identity(), geometry.get());
    }

    // 8 x 4 mm; a given geometry is used as it is.
    ov::measurement::Measurement::SamplePointer imageSample(
        const Directions& d, std::shared_ptr<const ov::measurement::BidirectionalImageGeometry> geometry = nullptr) const {
        namespace m = ov::measurement;
        if (!geometry)
            geometry = m::BidirectionalImageGeometry::fromCartesianCoordinates(
                           ov::SizeT<std::size_t>(side, side), ov::SizeT<double>(8.0, 4.0), toVector(d.light),
                           toVector(d.view), L"image", {})
                           .get();
        ov::Image<float> image(ov::ImageDimensions(side, side, 1, 3));
        Material texel;
        texel.specular = specular();
        for (std::size_t r = 0; r < side; ++r)
            for (std::size_t c = 0; c < side; ++c) {
                texel.diffuse = diffuse(r, c);
                const std::vector<float> v = render(texel, d);
                std::copy(v.begin(), v.end(), image.data() + 3 * (r * side + c));
            }
        return std::make_shared<const m::ReflectanceSample>(std::move(image), ov::MatrixT<float, 3, 3>::identity(),
                                                            std::move(geometry));
    }

    // Images on the grid; with spots, spot samples of the mean colour beside them give the
    // global fit (which skips images) its lobe.
    ov::measurement::Measurement measurement(bool withSpots) const {
        ov::measurement::Measurement out = emptyMeasurement();
        ov::measurement::Measurement::SampleList samples;
        for (const Directions& d : grid()) {
            if (withSpots) samples.push_back(spotSample(d));
            samples.push_back(imageSample(d));
        }
        out.addSamples(samples);
        return out;
    }
};

}  // namespace KORVELT::fitting::test
