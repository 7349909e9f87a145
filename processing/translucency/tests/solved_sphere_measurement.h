// A single-thickness sphere measurement made by the discretised flux solver from known
// coefficients, and a whole estimation of it from a settings file: shared by the end-to-end
// test and the estimation benchmark.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "processing/radiative_transfer/discretized_flux_solver.h"
#include "processing/translucency/estimation_settings.h"
#include "processing/translucency/measurement_input_source.h"
#include "processing/translucency/multi_thickness_chip_definition.h"
#include "processing/translucency/parameter_initializer.h"
#include "processing/translucency/parameter_optimizer.h"
#include "processing/translucency/tests/sphere_measurements.h"
#include "processing/translucency/translucent_material.h"

namespace KORVELT::translucency::test_support {

constexpr int kSolvedBands = 31;
constexpr double kSolvedThickness = 1.0;
constexpr double kSolvedIor = 1.48;

// Optical thicknesses across the spectrum: absorption from 0.05 to 1, scattering from 20 to 1,
// so that both the reflectance and the transmittance depend on both.
inline double solvedSigmaA(int c) { return 0.05 * std::pow(20.0, c / double(kSolvedBands - 1)) / kSolvedThickness; }
inline double solvedSigmaS(int c) { return 20.0 * std::pow(0.05, c / double(kSolvedBands - 1)) / kSolvedThickness; }

// The sphere's wall has radiance 1 and the backing under the chip reflects nothing: the
// reflectance is the slab's hemispherical reflectance over a black backing behind the lower
// interface (the chip lies apart from it), the transmittance its hemispherical transmittance.
inline std::shared_ptr<m::Measurement> solvedMeasurement(const std::function<double(int)>& sigmaA = solvedSigmaA,
                                                         const std::function<double(int)>& sigmaS = solvedSigmaS) {
    DiscretizedFluxSolver reflectance(2, 1.5, -1.0);
    DiscretizedFluxSolver transmittance(2, 1.5, 0.0);
    std::vector<float> r(kSolvedBands), t(kSolvedBands);
    for (int c = 0; c < kSolvedBands; ++c) {
        const double params[3] = {0.0, sigmaA(c) * kSolvedThickness, sigmaS(c) * kSolvedThickness};
        r[c] = static_cast<float>(reflectance.computeReflectance(params, kSolvedIor));
        t[c] = static_cast<float>(transmittance.computeAngularResponse(params, kSolvedIor)[1]);
    }
    const auto spectrum = [](const std::vector<float>& values) {
        return regularSpectrum(kSolvedBands, 400.0f, 10.0f, [&values](int i) { return values[i]; });
    };
    return measurementOf({sphereSample(false, spectrum(r), L"R"), sphereSample(true, spectrum(t), L"T")});
}

// Settings parsed, stored and notified as the importer does it, then createMetric.
inline void readSettings(EstimationSettings& settings, const std::string& text) {
    namespace po = boost::program_options;
    po::options_description description = settings.addOptions();
    std::istringstream in(text);
    po::variables_map values;
    po::store(po::parse_config_file(in, description), values);
    po::notify(values);
    settings.createMetric();
}

// The settings, then the input source's run over the measurement on a black backing.
inline TranslucentMaterial estimateFromSettings(const std::string& settingsText,
                                                const std::shared_ptr<const m::Measurement>& measurement,
                                                utils::ProgressListener* listener) {
    EstimationSettings settings;
    readSettings(settings, settingsText);

    InputOptions input;
    input.ior = kSolvedIor;
    MeasurementInputSource source(ApertureOptions(), input);
    source.setMeasurements({measurement});
    source.setBacking(blackAndWhiteBacking(0.0f, 0.0f));
    auto chip = std::make_shared<MultiThicknessChipDefinition>(50.0);
    chip->addPiece(kSolvedThickness, 50.0);

    TranslucentMaterial material;
    material.ior = input.ior;
    source.run(0, chip, settings.createInitializer(), settings.createOptimizer(), material, listener);
    return material;
}

// The refiners run their iterations out instead of stopping at the DeltaL threshold, and get
// enough of them for the channels of little absorption.
inline const char* solvedSettings() { return "refine.deltal-stop-thresh=0\nrefine.per-chan-iters=150\n"; }

}  // namespace KORVELT::translucency::test_support
