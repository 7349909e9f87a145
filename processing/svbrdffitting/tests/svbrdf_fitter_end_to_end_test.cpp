// The per-pixel SVBRDF fit end to end: a multi-angle image measurement rendered from known
// per-pixel parameters with the fit's own model goes through the multi-angle input and
// fitSvbrdf, and the svbrdf's textures give those parameters back, on one thread and on four.
#include "processing/svbrdffitting/svbrdf_fitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "axf/nodes/texture_types.h"
#include "axf/resource/resource.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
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

struct FitResult {
    Texture<float> normal, diffuse, specular, lobe;
};

FitResult fitWithThreads(const SyntheticMeasurement& truth, int threads) {
    ZRKSvbrdfInputData<float> input(truth.measurement, ZRKSvbrdfInputOptions{});
    brdf::svbrdf out;
    out.setModel(truth.modelInfo, 0);
    out.physicalSize = {10.0, 10.0};
    SvbrdfFitterL2 fitter(brdffitting::InputColorSpace(), SyntheticMeasurement::fitOptions(threads));
    testing::internal::CaptureStdout();
    fitter.fitSvbrdf(input, out, KORVELT::utils::Progress());
    testing::internal::GetCapturedStdout();
    return {slotImage(out, axf::DiffuseNormal), slotImage(out, axf::DiffuseColor), slotImage(out, axf::SpecularColor),
            slotImage(out, axf::SpecularLobes)};
}

// A uniform result is stored as one value: the value of every pixel.
float pixel(const Texture<float>& map, std::uint64_t x, std::uint64_t y, std::uint64_t c) {
    return map.getWidth() == 1 && map.getHeight() == 1 ? map.at(0, 0, 0, c) : map.at(x, y, 0, c);
}

TEST(SvbrdfFitterEndToEnd, MultiAngleMeasurementGivesItsParametersBack) {
    const SyntheticMeasurement truth = SyntheticMeasurement::make(16, 16, 11);
    const FitResult one = fitWithThreads(truth, 1);
    ASSERT_EQ(one.normal.getWidth(), 16u);
    ASSERT_EQ(one.diffuse.getChannels(), 3u);
    ASSERT_GE(one.lobe.getChannels(), 1u);

    double worstAngle = 0.0, worstDiffuse = 0.0, worstSpecular = 0.0, worstLobe = 0.0;
    for (std::uint64_t y = 0; y < 16; ++y) {
        for (std::uint64_t x = 0; x < 16; ++x) {
            const SyntheticMeasurement::Pixel& p = truth.at(x, y);
            double dot = 0.0;
            for (int c = 0; c < 3; ++c) dot += pixel(one.normal, x, y, c) * p.normal[c];
            worstAngle = std::max(worstAngle, std::acos(std::min(1.0, dot)) * 180.0 / std::numbers::pi);
            for (int c = 0; c < 3; ++c) {
                worstDiffuse = std::max(worstDiffuse, std::fabs(pixel(one.diffuse, x, y, c) / p.diffuse[c] - 1.0));
                worstSpecular =
                    std::max(worstSpecular, std::fabs(pixel(one.specular, x, y, c) / p.specular[c] - 1.0));
            }
            worstLobe = std::max(worstLobe, static_cast<double>(std::fabs(pixel(one.lobe, x, y, 0) - p.lobe)));
        }
    }
    EXPECT_LT(worstAngle, 2.0);
    EXPECT_LT(worstDiffuse, 0.03);
    EXPECT_LT(worstSpecular, 0.03);
    EXPECT_LT(worstLobe, 0.02);

    // The work items are independent: more threads give the same maps.
    const FitResult four = fitWithThreads(truth, 4);
    const auto same = [](const Texture<float>& a, const Texture<float>& b) {
        return a.getDimensions() == b.getDimensions() &&
               std::equal(a.data(), a.data() + a.getValueCount(), b.data());
    };
    EXPECT_TRUE(same(one.normal, four.normal));
    EXPECT_TRUE(same(one.diffuse, four.diffuse));
    EXPECT_TRUE(same(one.specular, four.specular));
    EXPECT_TRUE(same(one.lobe, four.lobe));
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
