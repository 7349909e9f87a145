// A whole estimation from the settings file to the material: a single-thickness sphere
// measurement whose reflectance and transmittance the discretised flux solver computed for known
// coefficients is estimated back.
#include <gtest/gtest.h>

#include <string>

#include "libs/base/string_conversion.h"
#include "processing/translucency/tests/fitting_fixtures.h"
#include "processing/translucency/tests/solved_sphere_measurement.h"

namespace KORVELT::translucency {
namespace {

using namespace test_support;

TEST(EstimationEndToEndTest, SingleThicknessCoefficientsComeBack) {
    RecordingListener listener;
    const TranslucentMaterial material = estimateFromSettings(solvedSettings(), solvedMeasurement(), &listener);

    const Eigen::VectorXf& sigmaA = material.sigmaA.getValue();
    const Eigen::VectorXf& sigmaS = material.sigmaS.getValue();
    ASSERT_EQ(sigmaA.size(), kSolvedBands);
    ASSERT_EQ(sigmaS.size(), kSolvedBands);
    for (int c = 0; c < kSolvedBands; ++c) {
        EXPECT_NEAR(sigmaA[c] / solvedSigmaA(c), 1.0, 0.02) << "channel " << c;
        EXPECT_NEAR(sigmaS[c] / solvedSigmaS(c), 1.0, 0.02) << "channel " << c;
    }
    if (HasFailure()) {
        std::wstring log;
        for (const auto& line : listener.lines) log += line;
        ADD_FAILURE() << ov::to_utf8(log);
    }
}

}  // namespace
}  // namespace KORVELT::translucency
