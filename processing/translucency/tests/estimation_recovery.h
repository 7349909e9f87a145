// Known materials measured in the three sphere set-ups of an estimation and estimated back with
// the default settings: shared by the recovery check and its 31-band sweep among the benchmarks.
// The readings are what the estimation's own engine makes of a material: the data sets come from
// the processing (a run of the input source on placeholder readings), and the data-set simulator
// with the optimizer's error-engine settings simulates the material on them. A reading over
// black or over white is simulated over a backing that is black or white throughout, so that it
// does not depend on which half of the backing the processing puts it over.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "processing/fitting/brdffitting/tests/determined_parameters.h"
#include "processing/translucency/data_set_simulator.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/estimation_settings.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/measurement_input_source.h"
#include "processing/translucency/multi_thickness_chip_definition.h"
#include "processing/translucency/parameter_optimizer.h"
#include "processing/translucency/region_values.h"
#include "processing/translucency/tests/solved_sphere_measurement.h"
#include "processing/translucency/tests/sphere_measurements.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::translucency::test_support {

constexpr double kRecoveryIor = 1.5;
constexpr float kBackingWhite = 0.8f;
constexpr float kBackingBlack = 0.05f;
// A 1 % change that changes the readings by more than this relative RMS, beyond what the best
// change of the other coefficient undoes, is determined by them.
constexpr double kDeterminedChange = 1e-3;

// Evenly spaced bands from `first` to `last` nm.
struct Bands {
    int count;
    float first;
    float last;

    float step() const { return count > 1 ? (last - first) / static_cast<float>(count - 1) : 0.0f; }
    double wavelength(int c) const { return first + static_cast<double>(step()) * c; }
    SpectralConfig config() const { return {false, count, first, last}; }
};

// Coefficients per mm at a band (index, band count, wavelength).
struct RecoveryMaterial {
    std::string name;
    std::function<double(int, int, double)> sigmaA;
    std::function<double(int, int, double)> sigmaS;
};

// From a at the first band to b at the last, geometrically.
inline double geometricRamp(double a, double b, int c, int count) {
    return a * std::pow(b / a, count > 1 ? c / double(count - 1) : 0.0);
}

// g is 0 throughout: the refinement's engine ignores the phase function.
inline std::vector<RecoveryMaterial> recoveryMaterials() {
    return {
        {"white", [](int c, int n, double) { return geometricRamp(0.002, 0.006, c, n); },
         [](int c, int n, double) { return geometricRamp(12.0, 8.0, c, n); }},
        {"coloured",
         [](int, int, double nm) {
             const double x = (nm - 520.0) / 30.0;
             return 0.05 + 1.5 * std::exp(-0.5 * x * x);
         },
         [](int c, int n, double) { return geometricRamp(6.0, 4.0, c, n); }},
        {"dark", [](int c, int n, double) { return geometricRamp(3.0, 2.0, c, n); },
         [](int c, int n, double) { return geometricRamp(1.5, 1.0, c, n); }},
        {"thin-weak", [](int c, int n, double) { return geometricRamp(0.3, 0.1, c, n); },
         [](int c, int n, double) { return geometricRamp(0.6, 0.3, c, n); }},
    };
}

enum class ChipSetUp { Single, Multi, BlackWhite };

inline const char* setUpName(ChipSetUp s) {
    switch (s) {
        case ChipSetUp::Single: return "1 mm, R and T";
        case ChipSetUp::Multi: return "0.5, 1, 2 mm, R and T";
        case ChipSetUp::BlackWhite: return "1 mm, RoB/RoW";
    }
    return "";
}

inline std::vector<double> thicknessesOf(ChipSetUp s) {
    return s == ChipSetUp::Multi ? std::vector<double>{0.5, 1.0, 2.0} : std::vector<double>{1.0};
}

// One reading: a reflectance (over black, or over white) or a transmittance at a thickness.
struct Reading {
    bool transmission = false;
    double thickness = 1.0;
    bool overWhite = false;
    std::vector<float> values;
};

inline TranslucentMaterial recoveryMaterial(const SpectralConfig& config, const std::vector<float>& sigmaA,
                                            const std::vector<float>& sigmaS) {
    TranslucentMaterial m;
    m.ior = kRecoveryIor;
    m.sigmaA = axf::resource::UniformColor(sigmaA, config.getColorSpec());
    m.sigmaS = axf::resource::UniformColor(sigmaS, config.getColorSpec());
    return m;
}

inline TranslucentMaterial recoveryMaterial(const RecoveryMaterial& m, const Bands& bands) {
    std::vector<float> a, s;
    for (int c = 0; c < bands.count; ++c) {
        a.push_back(static_cast<float>(m.sigmaA(c, bands.count, bands.wavelength(c))));
        s.push_back(static_cast<float>(m.sigmaS(c, bands.count, bands.wavelength(c))));
    }
    return recoveryMaterial(bands.config(), a, s);
}

inline std::vector<float> coefficients(const axf::resource::UniformColor& color) {
    const Eigen::VectorXf& v = color.getValue();
    return std::vector<float>(v.data(), v.data() + v.size());
}

// Black throughout under the single and the multi-thickness chips (as the end-to-end test), black
// and white halves under the RoB/RoW chip.
inline std::shared_ptr<BlackAndWhiteBackingDefinition> setUpBacking(ChipSetUp s) {
    return s == ChipSetUp::BlackWhite ? blackAndWhiteBacking(kBackingWhite, kBackingBlack)
                                      : blackAndWhiteBacking(0.0f, 0.0f);
}

inline std::shared_ptr<MultiThicknessChipDefinition> setUpChip(ChipSetUp s) {
    auto chip = std::make_shared<MultiThicknessChipDefinition>(50.0);
    for (double t : thicknessesOf(s)) chip->addPiece(t, 50.0);
    return chip;
}

// The readings the set-up takes, in the processing's order (reflectance and transmittance of each
// piece in turn), with placeholder values.
inline std::vector<Reading> readingsOf(ChipSetUp s, const Bands& bands) {
    std::vector<Reading> out;
    const std::vector<float> placeholder(static_cast<std::size_t>(bands.count), 0.2f);
    if (s == ChipSetUp::BlackWhite) return {{false, 1.0, false, placeholder}, {false, 1.0, true, placeholder}};
    for (double t : thicknessesOf(s)) {
        out.push_back({false, t, false, placeholder});
        out.push_back({true, t, false, placeholder});
    }
    return out;
}

inline std::shared_ptr<m::Measurement> measurementOfReadings(const std::vector<Reading>& readings, const Bands& bands) {
    std::vector<SamplePtr> samples;
    for (const Reading& r : readings) {
        std::wostringstream name;
        name.precision(2);
        name << std::fixed << L"chip " << r.thickness << L" mm " << (r.transmission ? L"T" : r.overWhite ? L"RoW" : L"RoB");
        samples.push_back(sphereSample(
            r.transmission,
            regularSpectrum(bands.count, bands.first, bands.step(), [&r](int i) { return r.values[std::size_t(i)]; }),
            name.str()));
    }
    return measurementOf(samples);
}

// The input source's run over the measurement, as the importer makes it.
inline TranslucentMaterial runEstimation(ChipSetUp s, const std::shared_ptr<const m::Measurement>& measurement,
                                         const std::shared_ptr<ParameterInitializer>& initializer,
                                         const std::shared_ptr<ParameterOptimizer>& optimizer,
                                         utils::ProgressListener* listener) {
    InputOptions input;
    input.ior = kRecoveryIor;
    MeasurementInputSource source(ApertureOptions(), input);
    source.setMeasurements({measurement});
    source.setBacking(setUpBacking(s));
    TranslucentMaterial material;
    material.ior = input.ior;
    source.run(0, setUpChip(s), initializer, optimizer, material, listener);
    return material;
}

// The whole estimation from a settings text.
inline TranslucentMaterial estimateReadings(ChipSetUp s, const std::vector<Reading>& readings, const Bands& bands,
                                            const std::string& settingsText, utils::ProgressListener* listener) {
    EstimationSettings settings;
    readSettings(settings, settingsText);
    return runEstimation(s, measurementOfReadings(readings, bands), settings.createInitializer(),
                         settings.createOptimizer(), listener);
}

// The set-up as the estimation simulates it: one data-set simulator per reading, each over the
// data set the processing builds for it and with the optimizer's error-engine settings.
class SetUpModel {
public:
    SetUpModel(ChipSetUp s, const Bands& bands_) : setUp(s), bands(bands_) {
        EstimationSettings settings;
        readSettings(settings, "");
        // Keeps the data sets; an optimizer without steps, whose error engine the processing sets.
        auto initializer = std::make_shared<FixedInitializer>();
        auto optimizer = std::make_shared<ParameterOptimizer>(settings.metric);
        optimizer->setErrorSimulatorSettings(settings.refineEngine);
        runEstimation(s, measurementOfReadings(readingsOf(s, bands), bands), initializer, optimizer, nullptr);
        const EngineSettings engine = optimizer->getErrorSimulatorSettings();
        const SpectralConfig config = bands.config();
        std::vector<std::shared_ptr<FittingBase::DataSet>> sets = initializer->dataSets;
        if (s == ChipSetUp::BlackWhite) {
            // Both squares of the one data set over a uniform backing, over black and over white.
            sets = {sets.at(0), sets.at(0)};
            for (std::size_t i = 0; i < 2; ++i) {
                sets[i] = std::make_shared<FittingBase::DataSet>(*sets[i]);
                const float value = i == 0 ? kBackingBlack : kBackingWhite;
                sets[i]->backing = blackAndWhiteBacking(value, value);
            }
        }
        const HomogeneousTranslucentMaterial placeholder(config.channelCount);
        for (const auto& set : sets) {
            simulators.push_back(
                std::make_shared<ParameterDataSetSimulatorImpl>(set, config, placeholder, engine, 800, 1.15));
            regions.push_back(extractRegions(set->curves));
        }
    }

    // The readings of the material, in the order of readingsOf: each one's first region.
    std::vector<Reading> simulate(const TranslucentMaterial& material) {
        std::vector<Reading> out = readingsOf(setUp, bands);
        const HomogeneousTranslucentMaterial simulated(material, bands.config());
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::vector<RegionValues> model;
            simulators[i]->simulate(model, simulated, regions[i]);
            const float* values = model.at(0).valuesOf(0);
            out[i].values.assign(values, values + bands.count);
        }
        return out;
    }

    ChipSetUp setUp;
    Bands bands;
    std::vector<std::shared_ptr<ParameterDataSetSimulatorImpl>> simulators;
    std::vector<std::vector<std::vector<DataSetRegion>>> regions;
};

// Every value times (1 + noise x a standard normal number), from a fixed seed.
inline std::vector<Reading> withNoise(std::vector<Reading> readings, double noise, std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto uniform = [&random] { return (static_cast<double>(random()) + 0.5) / 4294967296.0; };
    for (Reading& r : readings)
        for (float& v : r.values) {
            const double u1 = uniform();
            const double u2 = uniform();
            v = static_cast<float>(v * (1.0 + noise * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2)));
        }
    return readings;
}

// sqrt(mean(((a - b) / b)²)) over every value of every reading.
inline double relativeRms(const std::vector<Reading>& a, const std::vector<Reading>& b) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t c = 0; c < a[i].values.size(); ++c) {
            const double d = (static_cast<double>(a[i].values[c]) - b[i].values[c]) / b[i].values[c];
            sum += d * d;
            ++count;
        }
    return std::sqrt(sum / static_cast<double>(count));
}

// Per band, whether the readings determine its absorption and its scattering.
struct Determined {
    std::vector<bool> sigmaA;
    std::vector<bool> sigmaS;
};

inline Determined determinedCoefficients(SetUpModel& model, const TranslucentMaterial& truth) {
    namespace t = fitting::brdffitting::test;
    const SpectralConfig config = model.bands.config();
    const std::vector<Reading> base = model.simulate(truth);
    const auto changed = [&](bool absorption) {
        std::vector<float> a = coefficients(truth.sigmaA);
        std::vector<float> s = coefficients(truth.sigmaS);
        for (float& v : absorption ? a : s) v *= 1.01f;
        return model.simulate(recoveryMaterial(config, a, s));
    };
    const std::vector<Reading> byA = changed(true);
    const std::vector<Reading> byS = changed(false);
    Determined out;
    for (int c = 0; c < config.channelCount; ++c) {
        // The band's coefficients change its readings alone.
        t::Sensitivity sensitivity;
        sensitivity.columns = Eigen::MatrixXd(static_cast<Eigen::Index>(base.size()), 2);
        sensitivity.channels = {-1, -1};
        std::vector<std::vector<float>> rendered;
        for (std::size_t i = 0; i < base.size(); ++i) {
            const auto row = static_cast<Eigen::Index>(i);
            sensitivity.columns(row, 0) = static_cast<double>(byA[i].values[c]) - base[i].values[c];
            sensitivity.columns(row, 1) = static_cast<double>(byS[i].values[c]) - base[i].values[c];
            rendered.push_back({base[i].values[c]});
        }
        out.sigmaA.push_back(t::unexplainedChange(sensitivity, 0, rendered) > kDeterminedChange);
        out.sigmaS.push_back(t::unexplainedChange(sensitivity, 1, rendered) > kDeterminedChange);
    }
    return out;
}

// The largest relative error of the coefficients, of the determined ones only unless `all`; NaN
// when one is not a number.
inline double worstCoefficientError(const TranslucentMaterial& estimate, const TranslucentMaterial& truth,
                                    const Determined& determined, bool all) {
    double worst = 0.0;
    const auto keep = [&worst](double e) {
        if (std::isnan(e) || e > worst) worst = std::isnan(worst) ? worst : e;
    };
    const std::vector<float> a = coefficients(estimate.sigmaA), s = coefficients(estimate.sigmaS);
    const std::vector<float> ta = coefficients(truth.sigmaA), ts = coefficients(truth.sigmaS);
    if (a.size() != ta.size() || s.size() != ts.size()) return std::nan("");
    for (std::size_t c = 0; c < ta.size(); ++c) {
        if (all || determined.sigmaA[c]) keep(std::abs(double(a[c]) / ta[c] - 1.0));
        if (all || determined.sigmaS[c]) keep(std::abs(double(s[c]) / ts[c] - 1.0));
    }
    return worst;
}

constexpr double kCleanBound = 1e-3;       // relative RMS of the estimate's readings, noise-free
constexpr double kCoefficientBound = 0.01;  // determined coefficients, noise-free
constexpr double kNoise = 0.01;
constexpr double kNoisyBound = 1.5 * kNoise;

// One material estimated in one set-up, from noise-free readings and from readings with 1 %
// noise of a fixed seed.
struct RecoveryOutcome {
    std::string setUp;
    std::string material;
    double cleanRms = 0.0;
    // Of the determined coefficients, and of all.
    double cleanCoefficient = 0.0;
    double cleanAnyCoefficient = 0.0;
    int undetermined = 0;
    int coefficients = 0;
    double noisyRms = 0.0;
    double noisyCoefficient = 0.0;
    double noisyAnyCoefficient = 0.0;
    // Warnings of the estimation that the result does not reproduce its data.
    int cleanWarnings = 0;
    int noisyWarnings = 0;
    // The texts of estimations that failed.
    std::string failure;
    double cleanSeconds = 0.0;

    bool cleanWithin() const {
        return failure.empty() && cleanRms <= kCleanBound && cleanCoefficient <= kCoefficientBound;
    }
    bool noisyWithin() const { return failure.empty() && noisyRms <= kNoisyBound; }
};

inline RecoveryOutcome recover(SetUpModel& model, const RecoveryMaterial& material, const std::string& settingsText,
                               utils::ProgressListener* listener = nullptr) {
    RecoveryOutcome out;
    out.setUp = setUpName(model.setUp);
    out.material = material.name;
    const TranslucentMaterial truth = recoveryMaterial(material, model.bands);
    const Determined determined = determinedCoefficients(model, truth);
    for (std::size_t c = 0; c < determined.sigmaA.size(); ++c)
        out.undetermined += !determined.sigmaA[c] + !determined.sigmaS[c];
    out.coefficients = 2 * model.bands.count;

    const std::vector<Reading> clean = model.simulate(truth);
    const std::vector<Reading> noisy = withNoise(clean, kNoise, 167u);
    for (const bool withNoise : {false, true}) {
        const std::vector<Reading>& input = withNoise ? noisy : clean;
        try {
            const utils::test::LogCapture log(((void)utils::globalLogger(), L""));
            const auto start = std::chrono::steady_clock::now();
            const TranslucentMaterial estimate =
                estimateReadings(model.setUp, input, model.bands, settingsText, withNoise ? nullptr : listener);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            int warnings = 0;
            for (const auto& line : log.lines()) warnings += line.severity == L"warning";
            (withNoise ? out.noisyWarnings : out.cleanWarnings) = warnings;
            const double rms = relativeRms(model.simulate(estimate), input);
            if (withNoise) {
                out.noisyRms = rms;
                out.noisyCoefficient = worstCoefficientError(estimate, truth, determined, false);
                out.noisyAnyCoefficient = worstCoefficientError(estimate, truth, determined, true);
                continue;
            }
            out.cleanSeconds = seconds;
            out.cleanRms = rms;
            out.cleanCoefficient = worstCoefficientError(estimate, truth, determined, false);
            out.cleanAnyCoefficient = worstCoefficientError(estimate, truth, determined, true);
        } catch (const std::exception& e) {
            out.failure += std::string(withNoise ? "noisy: " : "noise-free: ") + e.what() + " ";
        }
    }
    return out;
}

// The table as the README shows it, then what each run left.
inline void printRecoveryTable(const std::vector<RecoveryOutcome>& outcomes, const Bands& bands) {
    std::printf("%d bands, %.0f to %.0f nm\n", bands.count, bands.first, bands.last);
    std::printf("| set-up | material | noise-free within bounds | 1 %% noise within bounds |\n|---|---|---|---|\n");
    for (const RecoveryOutcome& o : outcomes)
        std::printf("| %s | %s | %s | %s |\n", o.setUp.c_str(), o.material.c_str(), o.cleanWithin() ? "1 of 1" : "0 of 1",
                    o.noisyWithin() ? "1 of 1" : "0 of 1");
    std::printf("\n| set-up | material | undetermined | noise-free: relative RMS | determined coefficients | all "
                "coefficients | 1 %% noise: relative RMS | determined coefficients | all coefficients "
                "|\n|---|---|---|---|---|---|---|---|---|\n");
    for (const RecoveryOutcome& o : outcomes) {
        std::printf("| %s | %s | %d of %d | %.1e | %.2f %% | %.2f %% | %.2f %% | %.1f %% | %.0f %% |", o.setUp.c_str(),
                    o.material.c_str(), o.undetermined, o.coefficients, o.cleanRms, 100.0 * o.cleanCoefficient,
                    100.0 * o.cleanAnyCoefficient, 100.0 * o.noisyRms, 100.0 * o.noisyCoefficient,
                    100.0 * o.noisyAnyCoefficient);
        if (o.cleanWarnings + o.noisyWarnings > 0)
            std::printf(" warnings: %d noise-free, %d with noise", o.cleanWarnings, o.noisyWarnings);
        if (!o.failure.empty()) std::printf(" %s", o.failure.c_str());
        std::printf("\n");
    }
}

}  // namespace KORVELT::translucency::test_support
