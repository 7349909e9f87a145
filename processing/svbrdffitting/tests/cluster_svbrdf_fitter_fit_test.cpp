// The clustered fit end to end: a multi-angle measurement of three regions of known parameters,
// rendered without noise with the fit's own model, goes through the multi-angle input and
// fitSvbrdf with the driver's clustering options, on one thread and on three: a Ward model
// without a Fresnel term, and GGX with a Schlick term of F0 0.04, a dielectric's.
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>

#include "axf/nodes/texture_types.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/svbrdffitting/tests/svbrdf_fitter_test_support.h"
#include "processing/svbrdffitting/tests/svbrdf_synthetic_measurement.h"
#include "processing/svbrdffitting/zrk_svbrdf_input_data.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using KORVELT::utils::Texture;
using test::slotImage;
using test::SyntheticMeasurement;

constexpr std::uint64_t kSize = 32;

// Three vertical stripes of their own colours and gloss.
std::size_t regionOf(std::uint64_t x) { return std::min<std::uint64_t>(x * 3 / kSize, 2); }

SyntheticMeasurement threeRegions(bool ggx) {
    SyntheticMeasurement s = SyntheticMeasurement::empty(kSize, kSize);
    if (!ggx) s.modelInfo = KORVELT::brdf::test::describe(L"Ward", L"Ward1992", nullptr);
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(s.modelInfo.createModel());
    const SyntheticMeasurement::Pixel regions[3] = {
        {{0.0f, 0.0f, 1.0f}, {0.30f, 0.12f, 0.06f}, {0.50f, 0.45f, 0.40f}, model->lobeParameterFromGloss(0.55f, 0)},
        {{0.0f, 0.0f, 1.0f}, {0.06f, 0.15f, 0.35f}, {0.35f, 0.40f, 0.45f}, model->lobeParameterFromGloss(0.45f, 0)},
        {{0.0f, 0.0f, 1.0f}, {0.20f, 0.25f, 0.20f}, {0.60f, 0.60f, 0.65f}, model->lobeParameterFromGloss(0.40f, 0)}};
    s.pixels.resize(kSize * kSize);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::uint64_t y = 0; y < kSize; ++y)
        for (std::uint64_t x = 0; x < kSize; ++x) {
            SyntheticMeasurement::Pixel& p = s.pixels[y * kSize + x];
            p = regions[regionOf(x)];
            // Normals tilted by up to 4 degrees, as a real surface's.
            const float tilt = 4.0f * unit(random) * std::numbers::pi_v<float> / 180.0f;
            const float azimuth = 2.0f * std::numbers::pi_v<float> * unit(random);
            p.normal = {std::sin(tilt) * std::cos(azimuth), std::sin(tilt) * std::sin(azimuth), std::cos(tilt)};
        }
    s.render();
    return s;
}

struct Maps {
    Texture<float> diffuse, specular, lobe, fresnel, normal;
};

// The console text of the fit into `console`.
Maps fit(const SyntheticMeasurement& truth, int threads, bool plainMetric, std::string& console) {
    ZRKSvbrdfInputData<float> input(truth.measurement, ZRKSvbrdfInputOptions{});
    brdf::svbrdf out;
    out.setModel(truth.modelInfo, 0);
    out.physicalSize = {10.0, 10.0};
    ClusterFittingOptions cluster;
    cluster.refineSpecularPerPixel = false;
    cluster.scaleColorByIntegral = false;
    SvbrdfFittingOptions options = SyntheticMeasurement::fitOptions(threads);
    if (plainMetric) options.metricType = 0;
    ClusterSvbrdfFitterL2 fitter(brdffitting::InputColorSpace(), options, cluster);
    // The driver sets the thread count of the parallel loops.
    const int previous = omp_get_max_threads();
    omp_set_num_threads(threads);
    testing::internal::CaptureStdout();
    fitter.fitSvbrdf(input, out, KORVELT::utils::Progress());
    console = testing::internal::GetCapturedStdout();
    omp_set_num_threads(previous);
    return {slotImage(out, axf::DiffuseColor), slotImage(out, axf::SpecularColor), slotImage(out, axf::SpecularLobes),
            truth.modelInfo.hasFresnel ? slotImage(out, axf::Fresnel) : Texture<float>(), slotImage(out, axf::SpecularNormal)};
}

// A uniform result is stored as one value: the value of every pixel.
float pixel(const Texture<float>& map, std::uint64_t x, std::uint64_t y, std::uint64_t c) {
    return map.getWidth() == 1 && map.getHeight() == 1 ? map.at(0, 0, 0, c) : map.at(x, y, 0, c);
}


TEST(ClusterSvbrdfFitEndToEnd, ThreeRegionsGiveTheirParametersBack) {
    for (const bool ggx : {false, true}) {
        SCOPED_TRACE(ggx ? "GGX" : "Ward");
        const SyntheticMeasurement truth = threeRegions(ggx);
        std::string console;
        const Maps one = fit(truth, 1, true, console);
        ASSERT_EQ(one.diffuse.getChannels(), 3u);
        ASSERT_GE(one.lobe.getChannels(), 1u);

        std::array<double, 3> worstDiffuse{}, worstSpecular{}, worstLobe{};
        for (std::uint64_t y = 0; y < kSize; ++y)
            for (std::uint64_t x = 0; x < kSize; ++x) {
                const SyntheticMeasurement::Pixel& p = truth.at(x, y);
                const std::size_t r = regionOf(x);
                for (std::uint64_t c = 0; c < 3; ++c) {
                    worstDiffuse[r] =
                        std::max(worstDiffuse[r], std::fabs(pixel(one.diffuse, x, y, c) / p.diffuse[c] - 1.0));
                    worstSpecular[r] =
                        std::max(worstSpecular[r], std::fabs(pixel(one.specular, x, y, c) / p.specular[c] - 1.0));
                }
                worstLobe[r] =
                    std::max(worstLobe[r], static_cast<double>(std::fabs(pixel(one.lobe, x, y, 0) - p.lobe)));
            }
        for (std::size_t r = 0; r < 3; ++r) {
            SCOPED_TRACE(r);
            EXPECT_LT(worstLobe[r], 0.02);
            EXPECT_LT(worstDiffuse[r], 0.03);
            EXPECT_LT(worstSpecular[r], 0.03);
        }
        if (ggx) {
            // Each cluster its F0, fitted from the map's start of 1: all three regions are dielectrics.
            ASSERT_FALSE(one.fresnel.isEmpty());
            EXPECT_NEAR(pixel(one.fresnel, 0, 0, 0), SyntheticMeasurement::kF0, 0.01 * SyntheticMeasurement::kF0);
        }

        // Clusters and pixels are independent work items and the clusterings add their errors in
        // the pixels' order: three threads, which split the work unevenly, give the same bits.
        const Maps three = fit(truth, 3, true, console);
        const auto same = [](const Texture<float>& a, const Texture<float>& b) {
            return a.getDimensions() == b.getDimensions() &&
                   std::equal(a.data(), a.data() + a.getValueCount(), b.data());
        };
        EXPECT_TRUE(same(one.diffuse, three.diffuse));
        EXPECT_TRUE(same(one.specular, three.specular));
        EXPECT_TRUE(same(one.lobe, three.lobe));
        EXPECT_TRUE(same(one.fresnel, three.fresnel));
        EXPECT_TRUE(same(one.normal, three.normal));
    }
}

// With the driver's delta-E metric, which takes trichromatic samples only, the pooled luminance
// fits of the clustered tree measure their residuals with the plain metric instead of failing
// and leaving zero maps behind.
TEST(ClusterSvbrdfFitEndToEnd, LuminanceFitsOfADeltaEFitSucceed) {
    ASSERT_EQ(SyntheticMeasurement::fitOptions(1).metricType, 4);
    const SyntheticMeasurement truth = SyntheticMeasurement::make(8, 8, 3);
    std::string console;
    const Maps maps = fit(truth, 1, false, console);
    EXPECT_EQ(console.find("failed to fit BRDF"), std::string::npos) << console;
    ASSERT_EQ(maps.diffuse.getChannels(), 3u);
    EXPECT_TRUE(std::all_of(maps.diffuse.data(), maps.diffuse.data() + maps.diffuse.getValueCount(),
                            [](float v) { return v > 0.0f; }));
    EXPECT_TRUE(std::all_of(maps.specular.data(), maps.specular.data() + maps.specular.getValueCount(),
                            [](float v) { return v > 0.0f; }));
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
