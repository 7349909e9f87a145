// A multi-angle image measurement of the real measurement types, rendered from known per-pixel
// parameters (normal, XYZ diffuse and specular colours, lobe, F0) with the model that the fit
// uses (with an anisotropic model: two lobe widths and a rotation per pixel), without noise or
// with a relative Gaussian noise (the recovery checks' fixed-seed draw), on the instrument it is
// given. It keeps the readings it made.
// By default 25 bidirectional image geometries in five planes of incidence, the same five pairs
// of light and view elevation in each (the planes spread evenly, so that a photometric-stereo
// normal is not pulled aside by the highlights); `geometriesOf` takes an instrument's images.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/fitting/brdffitting/tests/determined_parameters.h"
#include "processing/svbrdffitting/svbrdf_fitter.h"
#include "processing/svbrdffitting/tests/svbrdffitting_test_support.h"

namespace KORVELT::fitting::svbrdffitting::test {

struct SyntheticMeasurement {
    // A dielectric's reflectance at normal incidence: the measurement-fitting driver's start.
    static constexpr float kF0 = 0.04f;
    // (light, view) elevations of every plane, in degrees: around the mirror direction at 45
    // degrees, and two grazing pairs where the Fresnel term grows.
    static constexpr std::pair<double, double> kAngles[5] = {{45.0, 30.0}, {45.0, 45.0}, {45.0, 60.0},
                                                             {70.0, 65.0}, {70.0, 75.0}};

    struct Pixel {
        std::array<float, 3> normal;
        std::array<float, 3> diffuse;
        std::array<float, 3> specular;
        float lobe;
        float f0 = -1.0f;          // below 0: the measurement's f0
        float lobeAcross = -1.0f;  // an anisotropic model's second width; below 0: the first
        float rotation = 0.0f;     // of an anisotropic lobe's axes, in radians

        // The lobe parameters of the model: one width, or two for an anisotropic one.
        std::array<float, 2> lobes() const { return {lobe, lobeAcross < 0.0f ? lobe : lobeAcross}; }
    };

    struct Geometry {
        std::array<double, 3> light, view;
    };

    brdf::BrdfModelInfo modelInfo;
    float f0 = 0.0f;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<Pixel> pixels;  // pixel (x, y) at y * width + x, y from the bottom
    ov::measurement::Measurement measurement;
    std::vector<Geometry> geometries = fivePlanes();
    float noise = 0.0f;  // standard deviation relative to each value
    unsigned noiseSeed = 1;
    // The readings of every geometry as render made them, pixel after pixel from the bottom row,
    // three values each: with the noise, and without it.
    std::vector<std::vector<float>> readings, clean;
    // Changes the readings of geometry g at pixel (x, y) after the noise, where set: readings of
    // no material of the model.
    std::function<void(std::size_t g, std::uint64_t x, std::uint64_t y, float* value)> alter;

    const Pixel& at(std::uint64_t x, std::uint64_t y) const { return pixels[y * width + x]; }
    // The reading of geometry g at pixel (x, y), channel c: with the noise, or without it.
    float reading(std::size_t g, std::uint64_t x, std::uint64_t y, int c, bool noisy = true) const {
        return (noisy ? readings : clean)[g][(y * width + x) * 3 + static_cast<std::size_t>(c)];
    }

    // The options of a fit of this measurement: as the measurement-fitting driver sets them
    // for a trichromatic target, with enough passes of the normal and lobe alternation to
    // settle every pixel.
    static SvbrdfFittingOptions fitOptions(int threads) {
        SvbrdfFittingOptions options;
        options.numThreads = threads;
        options.colorViewAngleThreshold = 0.0f;
        options.metricType = 4;
        options.initialF0 = kF0;
        options.fitColorSeparately = true;
        options.nonlinearNormalFit = false;
        options.nonlinearColorFit = true;
        options.specularColorSamplingFlag = false;
        options.iterationCount = 5;
        return options;
    }

    static std::array<double, 3> polar(double thetaDegrees, double phiDegrees) {
        const double t = thetaDegrees * std::numbers::pi / 180.0, p = phiDegrees * std::numbers::pi / 180.0;
        return {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
    }

    static std::vector<Geometry> fivePlanes() {
        std::vector<Geometry> list;
        for (int plane = 0; plane < 5; ++plane) {
            const double phi = 72.0 * plane;
            for (const auto& [lightTheta, viewTheta] : kAngles)
                list.push_back({polar(lightTheta, phi), polar(viewTheta, phi + 180.0)});
        }
        return list;
    }

    static SyntheticMeasurement make(std::uint64_t width, std::uint64_t height, unsigned seed) {
        SyntheticMeasurement s = empty(width, height);
        const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(s.modelInfo.createModel());

        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const auto between = [&](float a, float b) { return a + (b - a) * unit(random); };
        s.pixels.resize(width * height);
        for (Pixel& p : s.pixels) {
            const float tilt = between(0.0f, 4.0f) * std::numbers::pi_v<float> / 180.0f;
            const float azimuth = between(0.0f, 2.0f * std::numbers::pi_v<float>);
            p.normal = {std::sin(tilt) * std::cos(azimuth), std::sin(tilt) * std::sin(azimuth), std::cos(tilt)};
            for (int c = 0; c < 3; ++c) {
                p.diffuse[c] = between(0.05f, 0.4f);
                p.specular[c] = between(0.3f, 0.7f);
            }
            p.lobe = model->lobeParameterFromGloss(between(0.4f, 0.55f), 0);
        }
        s.render();
        return s;
    }

    // The model and the size, without pixels or samples yet.
    static SyntheticMeasurement empty(std::uint64_t width, std::uint64_t height, bool anisotropic = false) {
        return empty(width, height, brdf::test::describe(L"GGX", nullptr, L"Schlick1994", anisotropic));
    }
    static SyntheticMeasurement empty(std::uint64_t width, std::uint64_t height, const brdf::BrdfModelInfo& model) {
        return {model, kF0, width, height, {}, ov::measurement::Measurement(multiAngleInstrument(true), L"synthetic", L"m"),
                fivePlanes(), 0.0f, 1, {}, {}, {}};
    }

    // The measurement belongs to this instrument (before render).
    void useInstrument(const std::shared_ptr<const ov::measurement::DeviceDescription>& instrument) {
        measurement = ov::measurement::Measurement(
            ov::not_null<std::shared_ptr<const ov::measurement::DeviceDescription>>(instrument), L"synthetic", L"m");
    }

    // The geometries of light and view pairs such as the single-BRDF checks' (their builders of
    // an instrument's images and of a dense hemisphere).
    template <typename Pairs>
    static std::vector<Geometry> geometriesOf(const Pairs& pairs) {
        std::vector<Geometry> out;
        for (const auto& p : pairs)
            out.push_back({{p.light[0], p.light[1], p.light[2]}, {p.view[0], p.view[1], p.view[2]}});
        return out;
    }

    // One pixel's value (the BRDF times the light cosine) for one light and view, three channels.
    void renderPixel(const brdf::LambertBasedBrdfModel<float>& model, const Pixel& p, const float* light,
                     const float* view, float* value) const {
        const float pixelF0 = p.f0 < 0.0f ? f0 : p.f0;
        const std::array<float, 2> lobes = p.lobes();
        model.evaluateBrdf(value, 3, p.normal.data(), p.rotation, p.diffuse.data(), p.specular.data(), lobes.data(),
                           &pixelF0, light, view, 1.0f, nullptr, nullptr);
    }

    // A pixel's values at every geometry.
    std::vector<std::vector<float>> renderPixel(const brdf::LambertBasedBrdfModel<float>& model, const Pixel& p) const {
        std::vector<std::vector<float>> out;
        for (const auto& [light, view] : geometries) {
            const float l[3] = {static_cast<float>(light[0]), static_cast<float>(light[1]), static_cast<float>(light[2])};
            const float v[3] = {static_cast<float>(view[0]), static_cast<float>(view[1]), static_cast<float>(view[2])};
            out.emplace_back(3);
            renderPixel(model, p, l, v, out.back().data());
        }
        return out;
    }

    // The relative RMS of a fitted svbrdf, evaluated at every geometry, against pixel (x, y)'s
    // readings: with the noise, or without it.
    double fittedRms(const brdf::svbrdf& out, std::uint64_t x, std::uint64_t y, bool noisy = false) const {
        brdffitting::test::RelativeRms rms;
        axf::ImageOrigin origin;
        origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
        const double position[2] = {(static_cast<double>(x) + 0.5) * 10.0 / static_cast<double>(width),
                                    (static_cast<double>(y) + 0.5) * 10.0 / static_cast<double>(height)};
        for (std::size_t g = 0; g < geometries.size(); ++g) {
            const auto& [light, view] = geometries[g];
            const float l[3] = {static_cast<float>(light[0]), static_cast<float>(light[1]), static_cast<float>(light[2])};
            const float v[3] = {static_cast<float>(view[0]), static_cast<float>(view[1]), static_cast<float>(view[2])};
            float got[3], alpha = 0.0f;
            out.evaluate(got, 3, position, origin, false, false, nullptr, &alpha, l, v, false);
            for (int c = 0; c < 3; ++c) rms.add(got[c], reading(g, x, y, c, noisy));
        }
        return rms.value();
    }

    // The image samples of the pixels, rendered with the model of `modelInfo`.
    void render() {
        namespace m = ov::measurement;
        SyntheticMeasurement& s = *this;
        const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(s.modelInfo.createModel());
        m::Measurement::SampleList samples;
        fitting::brdffitting::test::NoiseDraw draw(noiseSeed, noise);
        readings.clear();
        clean.clear();
        int index = 0;
        for (const auto& [light, view] : geometries) {
            const auto geometry = m::BidirectionalImageGeometry::fromCartesianCoordinates(
                {width, height}, {10.0, 10.0}, ov::MatrixT<double, 3, 1>(light[0], light[1], light[2]),
                ov::MatrixT<double, 3, 1>(view[0], view[1], view[2]), L"g" + std::to_wstring(index++), {});
            const float l[3] = {static_cast<float>(light[0]), static_cast<float>(light[1]),
                                static_cast<float>(light[2])};
            const float v[3] = {static_cast<float>(view[0]), static_cast<float>(view[1]),
                                static_cast<float>(view[2])};
            ov::Image<float> image(ov::ImageDimensions(width, height, 1, 3));
            std::vector<float>& noisy = readings.emplace_back(width * height * 3);
            std::vector<float>& exact = clean.emplace_back(width * height * 3);
            for (std::uint64_t row = 0; row < height; ++row)
                for (std::uint64_t x = 0; x < width; ++x) {
                    const std::uint64_t y = height - 1 - row;
                    float* value = image.data() + (row * width + x) * 3;
                    renderPixel(*model, s.at(x, y), l, v, value);
                    std::copy(value, value + 3, exact.begin() + static_cast<std::ptrdiff_t>((y * width + x) * 3));
                    if (noise > 0.0f)
                        for (int c = 0; c < 3; ++c) value[c] = draw.apply(value[c]);
                    if (alter) alter(readings.size() - 1, x, y, value);
                    std::copy(value, value + 3, noisy.begin() + static_cast<std::ptrdiff_t>((y * width + x) * 3));
                }
            samples.push_back(std::make_shared<const m::ReflectanceSample>(
                std::move(image), m::ColorSpecification(ov::MatrixT<float, 3, 3>::identity()),
                ov::not_null<std::shared_ptr<const m::ImageGeometry>>(geometry.get())));
        }
        s.measurement.addSamples(samples);
    }
};

}  // namespace KORVELT::fitting::svbrdffitting::test
