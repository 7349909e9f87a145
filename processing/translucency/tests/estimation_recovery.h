// Materials measured in the three sphere set-ups of an estimation and estimated back with the
// default settings: shared by the recovery check and its 31-band sweep among the benchmarks.
// The readings are what the estimation's own engine makes of a material: the data sets come from
// the processing (a run of the input source on placeholder readings), and the data-set simulator
// with the optimizer's error-engine settings simulates the material on them. A reading over
// black or over white is simulated over a backing that is black or white throughout, so that it
// does not depend on which half of the backing the processing puts it over. Rows whose readings
// come from the path tracer answer that this inverts the estimation's own simulation.
//
// The measures are the fitting checks' (processing/fitting/brdffitting/tests/determined_parameters.h):
// the relative RMS of the estimate's readings from the input over all values; each band's
// coefficients held within 1 % x max(1, 1e-3 / c), c the compensated change of that band's
// readings by a 1 % step (not judged below 1e-6); the shared 1 % noise draw; and a noisy run
// within when the estimation's own cost on its readings ends at most 1.01 x that at the truth, at
// its minimum when also at most 1.01 x that of the same estimation started from the truth.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>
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

constexpr float kBackingWhite = 0.8f;
constexpr float kBackingBlack = 0.05f;

// Evenly spaced bands from `first` to `last` nm.
struct Bands {
    int count;
    float first;
    float last;

    float step() const { return count > 1 ? (last - first) / static_cast<float>(count - 1) : 0.0f; }
    double wavelength(int c) const { return first + static_cast<double>(step()) * c; }
    SpectralConfig config() const { return {false, count, first, last}; }
};

// Coefficients per mm at a band (index, band count, wavelength), the index of refraction and a
// kind for the tables.
struct RecoveryMaterial {
    std::string name;
    std::function<double(int, int, double)> sigmaA;
    std::function<double(int, int, double)> sigmaS;
    double ior = 1.5;
    std::string kind;
};

// From a at the first band to b at the last, geometrically.
inline double geometricRamp(double a, double b, int c, int count) {
    return a * std::pow(b / a, count > 1 ? c / double(count - 1) : 0.0);
}

enum class ChipSetUp { Single, Multi, BlackWhite };

// A set-up and its chip thicknesses: one chip in reflectance over black and in transmittance,
// three chips so, or one chip over black and over white.
struct RecoverySetUp {
    ChipSetUp kind = ChipSetUp::Single;
    std::vector<double> thicknesses{1.0};

    std::string name() const {
        std::ostringstream out;
        out.precision(2);
        for (std::size_t i = 0; i < thicknesses.size(); ++i) out << (i == 0 ? "" : ", ") << thicknesses[i];
        out << (kind == ChipSetUp::BlackWhite ? " mm, RoB/RoW" : " mm, R and T");
        return out.str();
    }
};

inline const std::vector<double>& thicknessesOf(const RecoverySetUp& s) { return s.thicknesses; }

// One reading: a reflectance (over black, or over white) or a transmittance at a thickness.
struct Reading {
    bool transmission = false;
    double thickness = 1.0;
    bool overWhite = false;
    std::vector<float> values;
};

inline TranslucentMaterial recoveryMaterial(const SpectralConfig& config, const std::vector<float>& sigmaA,
                                            const std::vector<float>& sigmaS, double ior) {
    TranslucentMaterial m;
    m.ior = ior;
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
    return recoveryMaterial(bands.config(), a, s, m.ior);
}

inline std::vector<float> coefficients(const axf::resource::UniformColor& color) {
    const Eigen::VectorXf& v = color.getValue();
    return std::vector<float>(v.data(), v.data() + v.size());
}

// Black throughout under the single and the multi-thickness chips (as the end-to-end test), black
// and white halves under the RoB/RoW chip.
inline std::shared_ptr<BlackAndWhiteBackingDefinition> setUpBacking(const RecoverySetUp& s) {
    return s.kind == ChipSetUp::BlackWhite ? blackAndWhiteBacking(kBackingWhite, kBackingBlack)
                                           : blackAndWhiteBacking(0.0f, 0.0f);
}

inline std::shared_ptr<MultiThicknessChipDefinition> setUpChip(const RecoverySetUp& s) {
    auto chip = std::make_shared<MultiThicknessChipDefinition>(50.0);
    for (double t : thicknessesOf(s)) chip->addPiece(t, 50.0);
    return chip;
}

// The readings the set-up takes, in the processing's order (reflectance and transmittance of each
// piece in turn), with placeholder values.
inline std::vector<Reading> readingsOf(const RecoverySetUp& s, const Bands& bands) {
    std::vector<Reading> out;
    const std::vector<float> placeholder(static_cast<std::size_t>(bands.count), 0.2f);
    if (s.kind == ChipSetUp::BlackWhite) {
        const double t = s.thicknesses.at(0);
        return {{false, t, false, placeholder}, {false, t, true, placeholder}};
    }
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
inline TranslucentMaterial runEstimation(const RecoverySetUp& s, const std::shared_ptr<const m::Measurement>& measurement,
                                         const std::shared_ptr<ParameterInitializer>& initializer,
                                         const std::shared_ptr<ParameterOptimizer>& optimizer, double ior,
                                         utils::ProgressListener* listener) {
    InputOptions input;
    input.ior = ior;
    MeasurementInputSource source(ApertureOptions(), input);
    source.setMeasurements({measurement});
    source.setBacking(setUpBacking(s));
    TranslucentMaterial material;
    material.ior = input.ior;
    source.run(0, setUpChip(s), initializer, optimizer, material, listener);
    return material;
}

// The whole estimation from a settings text; started from the given initializer's values instead
// of the settings' initializer where one is given.
inline TranslucentMaterial estimateReadings(const RecoverySetUp& s, const std::vector<Reading>& readings, const Bands& bands,
                                            const std::string& settingsText, double ior,
                                            utils::ProgressListener* listener,
                                            std::shared_ptr<ParameterInitializer> initializer = nullptr) {
    EstimationSettings settings;
    readSettings(settings, settingsText);
    if (!initializer) initializer = settings.createInitializer();
    return runEstimation(s, measurementOfReadings(readings, bands), initializer, settings.createOptimizer(), ior,
                         listener);
}

// The set-up as the estimation simulates it: one data-set simulator per reading, each over the
// data set the processing builds for it and with the optimizer's error-engine settings.
class SetUpModel {
public:
    // With `pathTraced`, the path tracer instead of the error engine (the estimation's own
    // refinement engine settings, its adaptive sampling aimed at `accuracy`).
    SetUpModel(const RecoverySetUp& s, const Bands& bands_, bool pathTraced = false, double accuracy = 1e-3)
        : setUp(s), bands(bands_) {
        EstimationSettings settings;
        readSettings(settings, "");
        // Keeps the data sets; an optimizer without steps, whose error engine the processing sets.
        auto initializer = std::make_shared<FixedInitializer>();
        auto optimizer = std::make_shared<ParameterOptimizer>(settings.metric);
        optimizer->setErrorSimulatorSettings(settings.refineEngine);
        runEstimation(s, measurementOfReadings(readingsOf(s, bands), bands), initializer, optimizer, 1.5, nullptr);
        metric = settings.metric;
        accumulationMode = settings.accumulationMode;
        EngineSettings engine = optimizer->getErrorSimulatorSettings();
        if (pathTraced) {
            engine = settings.refineEngine;
            engine.numSamples = 0;
            engine.accuracy = accuracy;
        }
        const SpectralConfig config = bands.config();
        std::vector<std::shared_ptr<FittingBase::DataSet>> sets = initializer->dataSets;
        if (s.kind == ChipSetUp::BlackWhite) {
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
            // The same readings on every run and machine.
            if (pathTraced) simulators.back()->setRepeatable(178, 4);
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

    // The estimation's own cost of a material on readings: per band, the metric over the readings
    // accumulated as the refinement does, summed over the bands.
    double cost(const TranslucentMaterial& material, const std::vector<Reading>& readings) {
        const std::vector<Reading> model = simulate(material);
        double sum = 0.0;
        for (int c = 0; c < bands.count; ++c) {
            ErrorAccumulator acc(accumulationMode);
            for (std::size_t i = 0; i < readings.size(); ++i)
                acc.add(metric->computeError(readings[i].values[std::size_t(c)], model[i].values[std::size_t(c)]), 1.0);
            sum += acc.result();
        }
        return sum;
    }

    RecoverySetUp setUp;
    Bands bands;
    std::shared_ptr<const Metric> metric;
    int accumulationMode = 0;
    std::vector<std::shared_ptr<ParameterDataSetSimulatorImpl>> simulators;
    std::vector<std::vector<std::vector<DataSetRegion>>> regions;
};

namespace shared = fitting::brdffitting::test;

inline std::vector<std::vector<float>> valuesOf(const std::vector<Reading>& readings) {
    std::vector<std::vector<float>> out;
    for (const Reading& r : readings) out.push_back(r.values);
    return out;
}

// The largest mean CIE lightness difference of a band between two sets of readings (each a
// radiance factor, lightness taken of pi times it, as the estimation's DeltaL metric does).
inline double largestBandDeltaL(const std::vector<Reading>& a, const std::vector<Reading>& b) {
    const auto f = [](double t) {
        constexpr double d = 6.0 / 29.0;
        return t > d * d * d ? std::cbrt(t) : t / (3.0 * d * d) + 4.0 / 29.0;
    };
    constexpr double pi = 3.14159265358979323846;
    std::vector<double> sums;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        sums.resize(std::max(sums.size(), a[i].values.size()), 0.0);
        for (std::size_t c = 0; c < a[i].values.size() && c < b[i].values.size(); ++c)
            sums[c] += 116.0 * std::abs(f(pi * a[i].values[c]) - f(pi * b[i].values[c]));
    }
    double largest = 0.0;
    for (const double sum : sums) largest = std::max(largest, sum / static_cast<double>(std::min(a.size(), b.size())));
    return largest;
}

inline std::vector<Reading> withNoise(std::vector<Reading> readings, std::uint32_t seed) {
    shared::NoiseDraw draw(seed);
    for (Reading& r : readings)
        for (float& v : r.values) v = draw.apply(v);
    return readings;
}

// Per band, the compensated change of the readings by a 1 % step of its absorption and of its
// scattering (the shared rule's c), each band's coefficients judged by its own readings.
struct Determined {
    std::vector<double> sigmaA;
    std::vector<double> sigmaS;
};

inline Determined determinedCoefficients(SetUpModel& model, const TranslucentMaterial& truth) {
    const SpectralConfig config = model.bands.config();
    const std::vector<Reading> base = model.simulate(truth);
    const auto changed = [&](bool absorption) {
        std::vector<float> a = coefficients(truth.sigmaA);
        std::vector<float> s = coefficients(truth.sigmaS);
        for (float& v : absorption ? a : s) v *= 1.01f;
        return model.simulate(recoveryMaterial(config, a, s, truth.ior));
    };
    const std::vector<Reading> byA = changed(true);
    const std::vector<Reading> byS = changed(false);
    Determined out;
    for (int c = 0; c < config.channelCount; ++c) {
        shared::Sensitivity sensitivity;
        sensitivity.columns = Eigen::MatrixXd(static_cast<Eigen::Index>(base.size()), 2);
        sensitivity.channels = {-1, -1};
        std::vector<std::vector<float>> rendered;
        for (std::size_t i = 0; i < base.size(); ++i) {
            const auto row = static_cast<Eigen::Index>(i);
            sensitivity.columns(row, 0) = static_cast<double>(byA[i].values[c]) - base[i].values[c];
            sensitivity.columns(row, 1) = static_cast<double>(byS[i].values[c]) - base[i].values[c];
            rendered.push_back({base[i].values[c]});
        }
        const std::vector<double> change = shared::unexplainedChanges(sensitivity, rendered);
        out.sigmaA.push_back(change[0]);
        out.sigmaS.push_back(change[1]);
    }
    return out;
}

// The largest share of its allowed deviation that a coefficient misses by (within bounds at 1 or
// less), over the coefficients the rule judges, with the allowances of band c times scale[c]
// (1 where none is given); NaN when one is not a number.
inline double worstCoefficientShare(const TranslucentMaterial& estimate, const TranslucentMaterial& truth,
                                    const Determined& determined, const std::vector<double>& scale = {}) {
    double worst = 0.0;
    const auto keep = [&worst](double e) {
        if (!(e <= worst)) worst = e;
    };
    const std::vector<float> a = coefficients(estimate.sigmaA), s = coefficients(estimate.sigmaS);
    const std::vector<float> ta = coefficients(truth.sigmaA), ts = coefficients(truth.sigmaS);
    if (a.size() != ta.size() || s.size() != ts.size()) return std::nan("");
    for (std::size_t c = 0; c < ta.size(); ++c) {
        const double k = c < scale.size() ? scale[c] : 1.0;
        keep(std::abs(double(a[c]) / ta[c] - 1.0) / (k * shared::allowedDeviation(determined.sigmaA[c])));
        keep(std::abs(double(s[c]) / ts[c] - 1.0) / (k * shared::allowedDeviation(determined.sigmaS[c])));
    }
    return worst;
}

// The largest relative error of any coefficient.
inline double worstCoefficientError(const TranslucentMaterial& estimate, const TranslucentMaterial& truth) {
    double worst = 0.0;
    const std::vector<float> a = coefficients(estimate.sigmaA), s = coefficients(estimate.sigmaS);
    const std::vector<float> ta = coefficients(truth.sigmaA), ts = coefficients(truth.sigmaS);
    if (a.size() != ta.size() || s.size() != ts.size()) return std::nan("");
    for (std::size_t c = 0; c < ta.size(); ++c)
        for (const double e : {std::abs(double(a[c]) / ta[c] - 1.0), std::abs(double(s[c]) / ts[c] - 1.0)})
            if (!(e <= worst)) worst = e;
    return worst;
}

constexpr double kCleanBound = 1e-3;  // relative RMS of the estimate's readings, noise-free
constexpr double kCleanDeltaL = 0.1;  // and a band's mean lightness difference from them

// One material estimated in one set-up, from noise-free readings and from readings with 1 %
// noise of a fixed seed.
struct RecoveryOutcome {
    std::string setUp;
    ChipSetUp setUpKind = ChipSetUp::Single;
    std::string material;
    std::string kind;
    double cleanRms = 0.0;
    // Of the coefficients the rule judges, the largest share of the allowance missed; of all,
    // the largest relative error.
    double cleanShare = 0.0;
    double cleanAnyCoefficient = 0.0;
    int undetermined = 0;
    int coefficients = 0;
    double noisyRms = 0.0;
    // Of the band farthest out: its relative RMS and its mean lightness difference.
    double noisyLargestBandRms = 0.0;
    double noisyLargestDeltaL = 0.0;
    double noisyAnyCoefficient = 0.0;
    // The estimation's own cost on the noisy readings: at the estimate, at the truth, and at the
    // end of the same estimation started from the truth.
    double noisyCost = 0.0;
    double truthCost = 0.0;
    double fromTruthCost = 0.0;
    // The estimation's target: it stops once a band's cost is at most the metric's stop threshold.
    double stopCost = 0.0;
    // The estimation's warnings: all of them, and those that the result does not reproduce its
    // data (the rest say that readings lie beyond what the model gives).
    int cleanWarnings = 0;
    int noisyWarnings = 0;
    int cleanNotReproduced = 0;
    int noisyNotReproduced = 0;
    std::wstring lastWarning;
    // The texts of estimations that failed.
    std::string failure;
    double cleanSeconds = 0.0;

    bool cleanWithin() const { return failure.empty() && cleanRms <= kCleanBound && cleanShare <= 1.0; }
    bool noisyWithin() const { return failure.empty() && shared::reachedMinimum(noisyCost, truthCost); }
    // At the lower of the truth's cost and that of the run started from the truth, the latter
    // counted down to the cost the estimation stops at: as good as the readings allow.
    double minimumCost() const { return std::min(truthCost, std::max(fromTruthCost, stopCost)); }
    bool noisyAtMinimum() const { return failure.empty() && shared::reachedMinimum(noisyCost, minimumCost()); }
    // A noise-free run beyond its bound says so.
    bool noSilentMiss() const { return cleanRms <= kCleanBound || cleanWarnings > 0; }
};

inline RecoveryOutcome recover(SetUpModel& model, const RecoveryMaterial& material, const std::string& settingsText,
                               utils::ProgressListener* listener = nullptr) {
    RecoveryOutcome out;
    out.setUp = model.setUp.name();
    out.setUpKind = model.setUp.kind;
    out.material = material.name;
    out.kind = material.kind;
    const TranslucentMaterial truth = recoveryMaterial(material, model.bands);
    const Determined determined = determinedCoefficients(model, truth);
    for (std::size_t c = 0; c < determined.sigmaA.size(); ++c)
        out.undetermined += !(determined.sigmaA[c] >= 1e-3) + !(determined.sigmaS[c] >= 1e-3);
    out.coefficients = 2 * model.bands.count;

    const std::vector<Reading> clean = model.simulate(truth);
    const std::vector<Reading> noisy = withNoise(clean, 167u);
    out.truthCost = model.cost(truth, noisy);
    out.stopCost = model.metric->getStopThreshold() * model.bands.count;
    for (const bool withNoise : {false, true}) {
        const std::vector<Reading>& input = withNoise ? noisy : clean;
        try {
            const utils::test::LogCapture log(((void)utils::globalLogger(), L""));
            const auto start = std::chrono::steady_clock::now();
            const TranslucentMaterial estimate = estimateReadings(model.setUp, input, model.bands, settingsText,
                                                                  material.ior, withNoise ? nullptr : listener);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            int warnings = 0;
            int notReproduced = 0;
            for (const auto& line : log.lines())
                if (line.severity == L"warning") {
                    ++warnings;
                    notReproduced += line.text.find(L"does not reproduce its data") != std::wstring::npos;
                    out.lastWarning = line.text;
                }
            (withNoise ? out.noisyWarnings : out.cleanWarnings) = warnings;
            (withNoise ? out.noisyNotReproduced : out.cleanNotReproduced) = notReproduced;
            const std::vector<Reading> rendered = model.simulate(estimate);
            const std::vector<std::vector<float>> renderedValues = valuesOf(rendered), inputValues = valuesOf(input);
            const double rms = shared::relativeRms(renderedValues, inputValues);
            if (withNoise) {
                out.noisyRms = rms;
                out.noisyLargestDeltaL = largestBandDeltaL(rendered, input);
                for (int c = 0; c < model.bands.count; ++c)
                    out.noisyLargestBandRms =
                        std::max(out.noisyLargestBandRms, shared::relativeRms(renderedValues, inputValues, c));
                out.noisyAnyCoefficient = worstCoefficientError(estimate, truth);
                out.noisyCost = model.cost(estimate, noisy);
                std::vector<std::pair<double, double>> start;
                const std::vector<float> a = coefficients(truth.sigmaA), s = coefficients(truth.sigmaS);
                for (std::size_t c = 0; c < a.size(); ++c) start.emplace_back(a[c], s[c]);
                out.fromTruthCost = model.cost(estimateReadings(model.setUp, input, model.bands, settingsText,
                                                                material.ior, nullptr,
                                                                std::make_shared<FixedInitializer>(start)),
                                               noisy);
                continue;
            }
            out.cleanSeconds = seconds;
            out.cleanRms = rms;
            out.cleanShare = worstCoefficientShare(estimate, truth, determined);
            out.cleanAnyCoefficient = worstCoefficientError(estimate, truth);
        } catch (const std::exception& e) {
            out.failure += std::string(withNoise ? "noisy: " : "noise-free: ") + e.what() + " ";
        }
    }
    return out;
}

// ---- the materials

// A material drawn over the range: albedo 0.05 to 0.99999 (1 - albedo log-uniform), extinction
// 0.01 to 1000 per mm (log-uniform), both ramped geometrically over the bands by up to a factor
// 3 either way, a Gaussian peak (15 to 60 nm wide, up to 10 times the base) in the absorption or
// in the scattering, index 1.3 to 1.7; thickness 0.3 to 3 mm (log-uniform; the three chips are
// 0.3, 1 and 3 mm). Each set-up draws its materials from a sequence of its own, its extinctions
// evenly over the decades from end to end and the rest from the ranks of the sequence's
// coordinates, so that no set-up sees only a part of any range.
struct DrawnMaterial {
    RecoveryMaterial material;
    RecoverySetUp setUp;
    // The drawn values, for the coverage of the range.
    double albedo = 0.0;
    double extinction = 0.0;
    double thickness = 0.0;
    bool absorptionPeak = false;
};

inline const char* kindOf(double albedo, double opticalThickness) {
    if (opticalThickness < 0.5) return "clear";
    if (albedo < 0.5) return "absorbing";
    if (albedo < 0.99) return "scattering";
    return "white";
}

// The ranges of a draw.
struct DrawRange {
    double albedoLow = 0.05, albedoHigh = 1.0 - 1e-5;
    double extinctionLow = 0.01, extinctionHigh = 1000.0;
    double thicknessLow = 0.3, thicknessHigh = 3.0;
};

constexpr double kIorLow = 1.3, kIorHigh = 1.7;
constexpr std::size_t kDrawnCoordinates = 8;
using DrawCoordinates = std::array<double, kDrawnCoordinates>;

// The coordinates of a set-up's `count` materials: each coordinate of the seed-shifted Halton
// points replaced by its rank, spaced evenly from 0 to 1. A few points of a shifted sequence
// leave up to a fifth of a coordinate's range out; their ranks span all of it and keep the
// sequence's mixing between the coordinates.
inline std::vector<DrawCoordinates> rankedCoordinates(const shared::RangeDraw& draw, std::size_t count) {
    std::vector<DrawCoordinates> out(count);
    for (std::size_t d = 0; d < kDrawnCoordinates; ++d) {
        std::vector<std::size_t> order(count);
        for (std::size_t i = 0; i < count; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return draw.at(a, d) < draw.at(b, d); });
        for (std::size_t r = 0; r < count; ++r)
            out[order[r]][d] = count > 1 ? static_cast<double>(r) / static_cast<double>(count - 1) : 0.5;
    }
    return out;
}

// Material `index` of `count` in its set-up's sequence, from its coordinates `u`; the extinction
// goes evenly in decades with the index.
inline DrawnMaterial drawnMaterial(const DrawCoordinates& u, std::uint64_t index, std::uint64_t count, ChipSetUp setUp,
                                   const DrawRange& range = {}) {
    using D = shared::RangeDraw;
    const double albedo = 1.0 - D::logarithmic(u[0], 1.0 - range.albedoHigh, 1.0 - range.albedoLow);
    const double extinction = D::logarithmic(count > 1 ? static_cast<double>(index) / static_cast<double>(count - 1) : 0.5,
                                             range.extinctionLow, range.extinctionHigh);
    const double thickness = D::logarithmic(u[1], range.thicknessLow, range.thicknessHigh);
    const double ior = D::linear(u[2], kIorLow, kIorHigh);
    const double ramp = D::logarithmic(u[3], 1.0 / 3.0, 3.0);
    const double peakAt = D::linear(u[4], 400.0, 700.0);
    const double peakHeight = D::logarithmic(u[5], 0.1, 10.0);
    const double peakWidth = D::linear(u[6], 15.0, 60.0);
    const bool absorptionPeak = u[7] < 0.5;
    const auto base = [=](int c, int n) { return extinction * geometricRamp(1.0, ramp, c, n); };
    const auto peak = [=](double nm) {
        const double x = (nm - peakAt) / peakWidth;
        return 1.0 + peakHeight * std::exp(-0.5 * x * x);
    };
    DrawnMaterial out;
    out.albedo = albedo;
    out.extinction = extinction;
    out.thickness = thickness;
    out.absorptionPeak = absorptionPeak;
    out.setUp.kind = setUp;
    out.setUp.thicknesses =
        setUp == ChipSetUp::Multi ? std::vector<double>{0.3, 1.0, 3.0} : std::vector<double>{thickness};
    std::ostringstream name;
    name.precision(3);
    name << "draw " << index << ": albedo " << albedo << ", sigma_t " << extinction << ", n " << ior;
    out.material.name = name.str();
    out.material.ior = ior;
    out.material.kind = kindOf(albedo, extinction * out.setUp.thicknesses.back());
    out.material.sigmaA = [=](int c, int n, double nm) {
        return base(c, n) * (1.0 - albedo) * (absorptionPeak ? peak(nm) : 1.0);
    };
    out.material.sigmaS = [=](int c, int n, double nm) { return base(c, n) * albedo * (absorptionPeak ? 1.0 : peak(nm)); };
    return out;
}

constexpr std::uint32_t kDrawSeed = 172u;
constexpr int kDrawnPerSetUp = 8;

// `count` materials of each set-up, set-up by set-up, each set-up's from its own sequence.
inline std::vector<DrawnMaterial> drawnMaterials(const std::vector<ChipSetUp>& setUps, int count,
                                                 std::uint32_t seed, const DrawRange& range = {}) {
    std::vector<DrawnMaterial> out;
    for (const ChipSetUp s : setUps) {
        const shared::RangeDraw draw(seed + static_cast<std::uint32_t>(s));
        const std::vector<DrawCoordinates> u = rankedCoordinates(draw, static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            out.push_back(drawnMaterial(u[static_cast<std::size_t>(i)], static_cast<std::uint64_t>(i),
                                        static_cast<std::uint64_t>(count), s, range));
    }
    return out;
}

inline std::vector<DrawnMaterial> drawnMaterials() {
    return drawnMaterials({ChipSetUp::Single, ChipSetUp::Multi, ChipSetUp::BlackWhite}, kDrawnPerSetUp, kDrawSeed);
}

// Dark absorbers over black and white: albedo 0.001 to 0.05, extinction 5 to 50 per mm, 0.2 to
// 0.5 mm.
constexpr std::uint32_t kDarkSeed = 178u;
constexpr int kDarkAbsorbers = 6;

inline const DrawRange& darkRange() {
    static const DrawRange range{0.001, 0.05, 5.0, 50.0, 0.2, 0.5};
    return range;
}

inline std::vector<DrawnMaterial> darkAbsorbers() {
    return drawnMaterials({ChipSetUp::BlackWhite}, kDarkAbsorbers, kDarkSeed, darkRange());
}

// The share of a range, in the scale it is drawn on (`logarithmic` or not), that the values span.
inline double spannedShare(const std::vector<double>& values, double low, double high, bool logarithmic) {
    if (values.empty()) return 0.0;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const auto at = [logarithmic](double v) { return logarithmic ? std::log(v) : v; };
    return (at(*hi) - at(*lo)) / (at(high) - at(low));
}

// Materials users reported, as rows beside the draw (index 1.5): a milky plastic over black and
// white at 0.3 mm, a nearly clear one as one 0.3 mm chip and over black and white at 1 mm, and
// an ink over black and white at 1 mm.
inline std::vector<DrawnMaterial> reportedMaterials() {
    const auto ramp = [](double a, double b) {
        return [=](int c, int n, double) { return geometricRamp(a, b, c, n); };
    };
    const RecoveryMaterial milky{"milky", ramp(0.001, 0.003), ramp(300.0, 200.0), 1.5, "white"};
    const RecoveryMaterial clear{"nearly clear", ramp(0.01, 0.005), ramp(0.02, 0.01), 1.5, "clear"};
    const RecoveryMaterial ink{"ink", ramp(6.0, 3.0), ramp(0.05, 0.05), 1.5, "absorbing"};
    return {{milky, {ChipSetUp::BlackWhite, {0.3}}},
            {clear, {ChipSetUp::Single, {0.3}}},
            {clear, {ChipSetUp::BlackWhite, {1.0}}},
            {ink, {ChipSetUp::BlackWhite, {1.0}}}};
}

// ---- readings of an independent solver

// The readings of the path tracer (its own light transport in the same set-up, adaptive
// sampling to 1e-3), estimated with the flux engine as always: the estimate can come no closer to
// them than the two engines come to each other on the truth, d (the relative RMS of the flux
// engine's readings of the truth from the path tracer's; d_c of band c's), so the estimate's
// readings are held within 1e-3 + d, and each judged coefficient's allowance of band c grows by
// max(1, 2 d_c / 1e-3): the reading error d_c moves a coefficient of change c by about
// 1 % x d_c / c, twice that allowed.
struct IndependentOutcome {
    std::string setUp;
    std::string material;
    double engineDifference = 0.0;
    std::vector<double> scale;
    double rms = 0.0;
    double share = 0.0;
    double anyCoefficient = 0.0;
    std::string failure;

    bool within() const { return failure.empty() && rms <= kCleanBound + engineDifference && share <= 1.0; }
};

inline IndependentOutcome recoverIndependent(SetUpModel& model, SetUpModel& traced, const RecoveryMaterial& material) {
    IndependentOutcome out;
    out.setUp = model.setUp.name();
    out.material = material.name;
    const TranslucentMaterial truth = recoveryMaterial(material, model.bands);
    const Determined determined = determinedCoefficients(model, truth);
    const std::vector<Reading> readings = traced.simulate(truth);
    const std::vector<std::vector<float>> flux = valuesOf(model.simulate(truth)), pathTraced = valuesOf(readings);
    out.engineDifference = shared::relativeRms(flux, pathTraced);
    for (int c = 0; c < model.bands.count; ++c)
        out.scale.push_back(std::max(1.0, 2.0 * shared::relativeRms(flux, pathTraced, c) / kCleanBound));
    try {
        const TranslucentMaterial estimate =
            estimateReadings(model.setUp, readings, model.bands, "", material.ior, nullptr);
        out.rms = shared::relativeRms(valuesOf(model.simulate(estimate)), valuesOf(readings));
        out.share = worstCoefficientShare(estimate, truth, determined, out.scale);
        out.anyCoefficient = worstCoefficientError(estimate, truth);
    } catch (const std::exception& e) {
        out.failure = e.what();
    }
    return out;
}

// One chip in reflectance over black and in transmittance, where the path tracer simulates the
// processing's data sets as the flux engine does (index 1.5, g 0).
inline std::vector<DrawnMaterial> independentMaterials() {
    const auto ramp = [](double a, double b) {
        return [=](int c, int n, double) { return geometricRamp(a, b, c, n); };
    };
    return {{{"dark", ramp(1.0, 0.5), ramp(1.0, 1.5), 1.5, "absorbing"}, {ChipSetUp::Single, {0.3}}},
            {{"mid", ramp(0.1, 0.2), ramp(3.0, 2.0), 1.5, "scattering"}, {ChipSetUp::Single, {1.0}}},
            {{"white", ramp(0.01, 0.02), ramp(10.0, 8.0), 1.5, "white"}, {ChipSetUp::Single, {1.0}}}};
}

inline void printIndependentTable(const std::vector<IndependentOutcome>& outcomes, const Bands& bands) {
    std::printf("Readings of the path tracer, %d bands\n", bands.count);
    std::printf("| set-up | material | engines' difference d | estimate's relative RMS | judged coefficients (share of "
                "allowance x max(1, 2 d_c / 1e-3)) | all coefficients | failure |\n|---|---|---|---|---|---|---|\n");
    for (const IndependentOutcome& o : outcomes)
        std::printf("| %s | %s | %.2f %% | %.2f %% | %.2f | %.1f %% | %s |\n", o.setUp.c_str(), o.material.c_str(),
                    100.0 * o.engineDifference, 100.0 * o.rms, o.share, 100.0 * o.anyCoefficient, o.failure.c_str());
}

// ---- the tables

inline void printRecoveryTable(const std::vector<RecoveryOutcome>& outcomes, const Bands& bands) {
    std::printf("%d bands, %.0f to %.0f nm\n", bands.count, bands.first, bands.last);
    std::printf("| set-up | material | c below 1e-3 | noise-free: relative RMS | judged coefficients (share of "
                "allowance) | all coefficients | 1 %% noise: relative RMS | cost / the lower of the truth's and "
                "that started from it (at least the stop cost) | all coefficients "
                "| warned |\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (const RecoveryOutcome& o : outcomes) {
        std::printf("| %s | %s | %d of %d | %.1e | %.2f | %.2f %% | %.2f %% | %.4f | %.0f %% |", o.setUp.c_str(),
                    o.material.c_str(), o.undetermined, o.coefficients, o.cleanRms, o.cleanShare,
                    100.0 * o.cleanAnyCoefficient, 100.0 * o.noisyRms,
                    o.minimumCost() > 0 ? o.noisyCost / o.minimumCost() : 0.0,
                    100.0 * o.noisyAnyCoefficient);
        // One cell holds the warnings and a failure's text, so that every row keeps the header's cells.
        std::string warned;
        const auto note = [&warned](const std::string& text) { warned += (warned.empty() ? "" : "; ") + text; };
        const auto warnings = [&note](const char* run, int all, int notReproduced) {
            if (notReproduced > 0) note(std::string(run) + ": does not reproduce");
            if (all > notReproduced) note(std::string(run) + ": beyond the model");
        };
        warnings("noise-free", o.cleanWarnings, o.cleanNotReproduced);
        warnings("noisy", o.noisyWarnings, o.noisyNotReproduced);
        if (!o.failure.empty()) note(o.failure);
        std::printf(" %s |\n", warned.c_str());
    }
}

// Counts per set-up and per set-up and material kind: within bounds noise-free; with noise, at
// most the truth's cost and at the minimum; and the runs that warned, by warning ("does not
// reproduce its data", "beyond the model").
inline void printRecoveryCounts(const std::vector<RecoveryOutcome>& outcomes) {
    struct Counts {
        int runs = 0, cleanWithin = 0, noisyWithin = 0, noisyAtMinimum = 0;
        // Runs warned: that they do not reproduce their data / that the readings lie beyond the model.
        int cleanNotReproduced = 0, cleanBeyond = 0, noisyNotReproduced = 0, noisyBeyond = 0;
    };
    std::map<std::pair<std::string, std::string>, Counts> counts;
    for (const RecoveryOutcome& o : outcomes) {
        const char* kinds[] = {"one chip, R and T", "three chips, R and T", "one chip, RoB/RoW"};
        for (const std::string& kind : {std::string("all"), o.kind}) {
            Counts& c = counts[{kinds[static_cast<int>(o.setUpKind)], kind}];
            ++c.runs;
            c.cleanWithin += o.cleanWithin();
            c.noisyWithin += o.noisyWithin();
            c.noisyAtMinimum += o.noisyAtMinimum();
            c.cleanNotReproduced += o.cleanNotReproduced > 0;
            c.cleanBeyond += o.cleanWarnings > o.cleanNotReproduced;
            c.noisyNotReproduced += o.noisyNotReproduced > 0;
            c.noisyBeyond += o.noisyWarnings > o.noisyNotReproduced;
        }
    }
    std::printf("| set-up | material kind | noise-free within bounds | 1 %% noise: cost at most the truth's | at its "
                "minimum | noise-free warned: does not reproduce / beyond the model | noisy warned: does not "
                "reproduce / beyond the model |\n|---|---|---|---|---|---|---|\n");
    for (const auto& [key, c] : counts)
        std::printf("| %s | %s | %d of %d | %d of %d | %d of %d | %d / %d | %d / %d |\n", key.first.c_str(),
                    key.second.c_str(), c.cleanWithin, c.runs, c.noisyWithin, c.runs, c.noisyAtMinimum, c.runs,
                    c.cleanNotReproduced, c.cleanBeyond, c.noisyNotReproduced, c.noisyBeyond);
}

}  // namespace KORVELT::translucency::test_support
