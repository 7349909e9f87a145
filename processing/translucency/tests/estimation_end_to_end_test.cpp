// A whole estimation from the settings file to the material: a single-thickness sphere
// measurement whose reflectance and transmittance the discretised flux solver computed for known
// coefficients is estimated back.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "libs/base/string_conversion.h"
#include "processing/radiative_transfer/discretized_flux_solver.h"
#include "processing/translucency/estimation_settings.h"
#include "processing/translucency/measurement_input_source.h"
#include "processing/translucency/multi_thickness_chip_definition.h"
#include "processing/translucency/parameter_initializer.h"
#include "processing/translucency/parameter_optimizer.h"
#include "processing/translucency/tests/fitting_fixtures.h"
#include "processing/translucency/tests/sphere_measurements.h"
#include "processing/translucency/translucent_material.h"

namespace KORVELT::translucency {
namespace {

using namespace test_support;

constexpr int kBands = 31;
constexpr double kThickness = 1.0;
constexpr double kIor = 1.48;

// Optical thicknesses across the spectrum: absorption from 0.05 to 1, scattering from 20 to 1,
// so that both the reflectance and the transmittance depend on both.
double trueSigmaA(int c) { return 0.05 * std::pow(20.0, c / double(kBands - 1)) / kThickness; }
double trueSigmaS(int c) { return 20.0 * std::pow(0.05, c / double(kBands - 1)) / kThickness; }

// The sphere's wall has radiance 1 and the backing under the chip reflects nothing: the
// reflectance is the slab's hemispherical reflectance over a black backing behind the lower
// interface (the chip lies apart from it), the transmittance its hemispherical transmittance.
std::shared_ptr<m::Measurement> solvedMeasurement() {
    DiscretizedFluxSolver reflectance(2, 1.5, -1.0);
    DiscretizedFluxSolver transmittance(2, 1.5, 0.0);
    std::vector<float> r(kBands), t(kBands);
    for (int c = 0; c < kBands; ++c) {
        const double params[3] = {0.0, trueSigmaA(c) * kThickness, trueSigmaS(c) * kThickness};
        r[c] = static_cast<float>(reflectance.computeReflectance(params, kIor));
        t[c] = static_cast<float>(transmittance.computeAngularResponse(params, kIor)[1]);
    }
    const auto spectrum = [](const std::vector<float>& values) {
        return regularSpectrum(kBands, 400.0f, 10.0f, [&values](int i) { return values[i]; });
    };
    return measurementOf({sphereSample(false, spectrum(r), L"R"), sphereSample(true, spectrum(t), L"T")});
}

struct Estimation {
    std::shared_ptr<ParameterInitializer> initializer;
    std::shared_ptr<ParameterOptimizer> optimizer;
};

Estimation fromSettingsFile(EstimationSettings& settings, const std::string& text) {
    namespace po = boost::program_options;
    po::options_description description = settings.addOptions();
    std::istringstream in(text);
    po::variables_map values;
    po::store(po::parse_config_file(in, description), values);
    po::notify(values);
    settings.createMetric();
    return {settings.createInitializer(), settings.createOptimizer()};
}

TEST(EstimationEndToEndTest, SingleThicknessCoefficientsComeBack) {
    EstimationSettings settings;
    // The refiners run their iterations out instead of stopping at the DeltaL threshold.
    const Estimation estimation =
        fromSettingsFile(settings, "refine.deltal-stop-thresh=0\nrefine.per-chan-iters=150\n");

    InputOptions input;
    MeasurementInputSource source(ApertureOptions(), input);
    source.setMeasurements({solvedMeasurement()});
    source.setBacking(blackAndWhiteBacking(0.0f, 0.0f));
    auto chip = std::make_shared<MultiThicknessChipDefinition>(50.0);
    chip->addPiece(kThickness, 50.0);

    TranslucentMaterial material;
    material.ior = input.ior;
    RecordingListener listener;
    source.run(0, chip, estimation.initializer, estimation.optimizer, material, &listener);

    const Eigen::VectorXf& sigmaA = material.sigmaA.getValue();
    const Eigen::VectorXf& sigmaS = material.sigmaS.getValue();
    ASSERT_EQ(sigmaA.size(), kBands);
    ASSERT_EQ(sigmaS.size(), kBands);
    std::wstring log;
    for (const auto& line : listener.lines) log += line;
    for (int c = 0; c < kBands; ++c) {
        EXPECT_NEAR(sigmaA[c] / trueSigmaA(c), 1.0, 0.02) << "channel " << c;
        EXPECT_NEAR(sigmaS[c] / trueSigmaS(c), 1.0, 0.02) << "channel " << c;
    }
    if (HasFailure()) ADD_FAILURE() << ov::to_utf8(log);
}

}  // namespace
}  // namespace KORVELT::translucency
