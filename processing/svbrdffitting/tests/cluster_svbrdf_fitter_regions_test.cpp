// The clustered fit of images whose pixels differ in what the whole image shares: regions of
// different F0 side by side, and a pixel among others of other tilts. Rendered without noise
// from known parameters with the fit's own model at the ZRK6 images (one plane of incidence) and
// at the ZRK12 spot directions, fitted with the measurement driver's options; the fitted svbrdf,
// evaluated at every reading, must give each pixel's readings back within 1e-3 relative RMS.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "processing/fitting/brdffitting/tests/rendered_samples.h"

#include "axf/nodes/texture_types.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/fitting/measurement/fit_measurement.h"
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"
#include "processing/svbrdffitting/tests/svbrdf_fitter_test_support.h"
#include "processing/svbrdffitting/tests/svbrdf_synthetic_measurement.h"
#include "processing/svbrdffitting/zrk_svbrdf_input_data.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

namespace m = ov::measurement;
using test::SyntheticMeasurement;
using Pixel = SyntheticMeasurement::Pixel;

constexpr double kRenderBound = 1e-3;

struct ReadingSet {
    std::string name;
    std::shared_ptr<const m::FixedGeometryDeviceDescription> instrument;
    std::vector<SyntheticMeasurement::Geometry> geometries;
    std::array<double, 3> within;  // a direction in the plane of incidence where there is one
};

const std::vector<ReadingSet>& readingSets() {
    static const std::vector<ReadingSet> sets = [] {
        const auto zrk6 = std::make_shared<const m::ZRK6DeviceDescription>(L"1");
        const auto zrk12 = std::make_shared<const m::ZRK12DeviceDescription>(L"1");
        std::vector<ReadingSet> out;
        out.push_back({"ZRK6 images", zrk6,
                       SyntheticMeasurement::geometriesOf(brdffitting::test::instrumentImageGeometries(*zrk6)), {}});
        out.push_back({"ZRK12 spot directions", zrk12,
                       SyntheticMeasurement::geometriesOf(brdffitting::test::instrumentSpotGeometries(*zrk12)), {}});
        for (ReadingSet& set : out) {
            // The light's azimuth: the plane of incidence of a one-plane set.
            const auto& light = set.geometries.front().light;
            const double r = std::hypot(light[0], light[1]);
            set.within = {light[0] / r, light[1] / r, 0.0};
        }
        return out;
    }();
    return sets;
}

std::array<float, 3> grey(float v) { return {v, v, v}; }

// A normal tilted by `degrees` towards `direction` (in the surface plane) and by `sideways`
// across it.
std::array<float, 3> tilted(const std::array<double, 3>& direction, double degrees, double sideways = 0.0) {
    const double t = degrees * std::numbers::pi / 180.0, s = sideways * std::numbers::pi / 180.0;
    const double across[2] = {-direction[1], direction[0]};
    double n[3] = {std::sin(t) * direction[0] + std::sin(s) * across[0],
                   std::sin(t) * direction[1] + std::sin(s) * across[1], std::cos(t) * std::cos(s)};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return {static_cast<float>(n[0] / length), static_cast<float>(n[1] / length), static_cast<float>(n[2] / length)};
}

const brdf::BrdfModelInfo& ggx() {
    static const brdf::BrdfModelInfo info = brdf::test::describe(L"GGX", nullptr, L"Schlick1994");
    return info;
}

Pixel plastic(const brdf::LambertBasedBrdfModel<float>& model, const std::array<float, 3>& normal) {
    Pixel p;
    p.normal = normal;
    p.diffuse = {0.3f, 0.2f, 0.1f};
    p.specular = grey(0.6f);
    p.lobe = model.lobeParameterFromGloss(0.7f, 0);
    p.f0 = 0.05f;
    return p;
}

struct Result {
    brdf::svbrdf out;
    FarFits far;
};

Result fitClustered(const SyntheticMeasurement& truth, bool fresnelPerCluster, int threads = 1) {
    Result r;
    ZRKSvbrdfInputData<float> input(truth.measurement, ZRKSvbrdfInputOptions{});
    r.out.setModel(truth.modelInfo, 0);
    r.out.physicalSize = {10.0, 10.0};
    SvbrdfFittingOptions options = driverSvbrdfFittingOptions(false);
    options.numThreads = threads;
    ClusterFittingOptions cluster = driverClusterFittingOptions();
    cluster.fresnelPerCluster = fresnelPerCluster;
    ClusterSvbrdfFitterL2 fitter(brdffitting::InputColorSpace(), options, cluster);
    const int previous = omp_get_max_threads();
    omp_set_num_threads(threads);
    ::testing::internal::CaptureStdout();
    fitter.fitSvbrdf(input, r.out, KORVELT::utils::Progress());
    ::testing::internal::GetCapturedStdout();
    omp_set_num_threads(previous);
    r.far = fitter.getFarFits();
    return r;
}

// A field of bumps of one plastic, tilted by up to 20 degrees, with the pixel (0, 0) tilted
// by 16 degrees within the plane of incidence.
SyntheticMeasurement bumps(const ReadingSet& set, std::uint64_t side) {
    SyntheticMeasurement s = SyntheticMeasurement::empty(side, side, ggx());
    s.useInstrument(set.instrument);
    s.geometries = set.geometries;
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(s.modelInfo.createModel());
    for (std::uint64_t y = 0; y < side; ++y)
        for (std::uint64_t x = 0; x < side; ++x) {
            const double u = 2.0 * std::numbers::pi * static_cast<double>(x) / 8.0;
            const double v = 2.0 * std::numbers::pi * static_cast<double>(y) / 8.0;
            s.pixels.push_back(plastic(*model, tilted(set.within, 20.0 * std::sin(u) * std::cos(v),
                                                      20.0 * std::cos(u) * std::sin(v))));
        }
    s.pixels[0] = plastic(*model, tilted(set.within, 16.0));
    s.render();
    return s;
}

SyntheticMeasurement alone(const ReadingSet& set, double degrees = 16.0) {
    SyntheticMeasurement s = SyntheticMeasurement::empty(2, 2, ggx());
    s.useInstrument(set.instrument);
    s.geometries = set.geometries;
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(s.modelInfo.createModel());
    s.pixels.assign(4, plastic(*model, tilted(set.within, degrees)));
    s.render();
    return s;
}

const brdf::BrdfModelInfo& anisotropicGgx() {
    static const brdf::BrdfModelInfo info = brdf::test::describe(L"GGX", nullptr, L"Schlick1994", true);
    return info;
}

// A plastic (F0 0.05) in the left half, a metal (F0 0.6) in the right one; on an anisotropic
// model a brushed metal, its axes turned by 30 degrees.
SyntheticMeasurement metalBesidePlastic(const ReadingSet& set, bool brushed) {
    constexpr std::uint64_t kWidth = 8, kHeight = 4;
    SyntheticMeasurement s = SyntheticMeasurement::empty(kWidth, kHeight, brushed ? anisotropicGgx() : ggx());
    s.useInstrument(set.instrument);
    s.geometries = set.geometries;
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(s.modelInfo.createModel());
    Pixel metal;
    metal.normal = {0.0f, 0.0f, 1.0f};
    metal.diffuse = grey(0.01f);
    metal.specular = {0.9f, 0.75f, 0.55f};
    metal.lobe = model->lobeParameterFromGloss(0.55f, 0);
    metal.f0 = 0.6f;
    Pixel dielectric = plastic(*model, {0.0f, 0.0f, 1.0f});
    if (brushed) {
        metal.lobeAcross = model->lobeParameterFromGloss(0.7f, 1);
        metal.rotation = 30.0f * std::numbers::pi_v<float> / 180.0f;
        dielectric.lobeAcross = dielectric.lobe;
    }
    for (std::uint64_t y = 0; y < kHeight; ++y)
        for (std::uint64_t x = 0; x < kWidth; ++x) s.pixels.push_back(x < kWidth / 2 ? dielectric : metal);
    s.render();
    return s;
}

float valueAt(const brdf::svbrdf& out, std::int32_t slot, std::uint64_t x, std::uint64_t y) {
    const KORVELT::utils::Texture<float> map = test::slotImage(out, slot);
    return map.getWidth() == 1 && map.getHeight() == 1 ? map.at(0, 0, 0, 0) : map.at(x, y, 0, 0);
}

// Each region's readings tell its F0 (the metal's grows far less towards grazing light than the
// plastic's): one F0 for the whole surface rendered the plastic 2.3 % off at the ZRK12 directions.
// On the anisotropic model the cluster fits that read the pixels' rotations beside samples already
// turned by them ended at F0 0.99 (the plastic 2.4 % off, the brushed metal 2 %).
TEST(ClusterSvbrdfRegions, AMetalBesideAPlasticKeepsEachF0) {
    for (const ReadingSet& set : readingSets())
      for (const bool brushed : {false, true}) {
        SCOPED_TRACE(set.name + (brushed ? ", brushed" : ""));
        const SyntheticMeasurement truth = metalBesidePlastic(set, brushed);
        const Result r = fitClustered(truth, driverClusterFittingOptions().fresnelPerCluster);
        EXPECT_EQ(r.far.count, 0u);
        for (std::uint64_t y = 0; y < truth.height; ++y)
            for (std::uint64_t x = 0; x < truth.width; ++x) {
                SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
                EXPECT_LT(truth.fittedRms(r.out, x, y), kRenderBound);
            }
        // Where the readings hold F0 (several planes of incidence) each region keeps its own.
        if (set.name.rfind("ZRK12", 0) == 0) {
            EXPECT_NEAR(valueAt(r.out, axf::Fresnel, 0, 0), truth.at(0, 0).f0, 0.01 * truth.at(0, 0).f0);
            EXPECT_NEAR(valueAt(r.out, axf::Fresnel, 7, 0), truth.at(7, 0).f0, 0.01 * truth.at(7, 0).f0);
        }
      }
}

// A field of bumps of one plastic, tilted by up to 20 degrees, with the pixel (0, 0) tilted by
// 16 degrees within the plane of incidence, as the pixel alone (a 2 x 2 image of it).
TEST(ClusterSvbrdfRegions, APixelFitsAmongBumpsAsItFitsAlone) {
    for (const ReadingSet& set : readingSets()) {
        SCOPED_TRACE(set.name);
        const SyntheticMeasurement one = alone(set);
        const Result a = fitClustered(one, driverClusterFittingOptions().fresnelPerCluster);
        EXPECT_LT(one.fittedRms(a.out, 0, 0), kRenderBound);
        const SyntheticMeasurement field = bumps(set, 8);
        const Result b = fitClustered(field, driverClusterFittingOptions().fresnelPerCluster);
        EXPECT_EQ(b.far.count, 0u);
        double worst = 0.0;
        for (std::uint64_t y = 0; y < field.height; ++y)
            for (std::uint64_t x = 0; x < field.width; ++x) worst = std::max(worst, field.fittedRms(b.out, x, y));
        EXPECT_LT(field.fittedRms(b.out, 0, 0), kRenderBound);
        EXPECT_LT(worst, kRenderBound);
    }
}

// A plastic tilted towards the light and away from it. Tilted away by 30 degrees at the ZRK12
// directions none of its readings is grazing, and the cluster fit that saw the grazing ones only
// left it no specular and diffuse part, from which the normal refinement laid the normal into
// the surface plane (72 % off); tilted towards the light by 45 degrees on the ZRKx images, the
// per-pixel BRDF fit from the initialisation's normal ended 20 degrees short (13 % off).
TEST(ClusterSvbrdfRegions, TiltsTowardsAndAwayFromTheLightKeepTheirNormal) {
    for (const ReadingSet& set : readingSets())
        for (const double degrees : {-45.0, -30.0, 30.0, 45.0}) {
            SCOPED_TRACE(::testing::Message() << set.name << ", " << degrees << " degrees");
            const SyntheticMeasurement one = alone(set, degrees);
            const Result r = fitClustered(one, driverClusterFittingOptions().fresnelPerCluster);
            EXPECT_LT(one.fittedRms(r.out, 0, 0), kRenderBound);
            const KORVELT::utils::Texture<float> normal = test::slotImage(r.out, axf::DiffuseNormal);
            double cosine = 0.0;
            for (int c = 0; c < 3; ++c) cosine += normal.at(0, 0, 0, c) * one.at(0, 0).normal[c];
            EXPECT_GT(cosine, std::cos(0.1 * std::numbers::pi / 180.0));
        }
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
