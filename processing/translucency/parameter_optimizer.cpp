#include "processing/translucency/parameter_optimizer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "libs/base/string_conversion.h"
#include "processing/translucency/data_set_simulator.h"
#include "processing/translucency/detail/classic_format.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/parameter_transformation.h"
#include "processing/translucency/refinement_steps.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"
#include "processing/utils/texture.h"

namespace KORVELT::translucency {

namespace {

// Every error evaluation sees the set-up at this width, the chip filling the view but for the
// margin; debug images use the same margin.
constexpr unsigned evaluationWidth = 800;
constexpr double viewMargin = 1.15;
constexpr int parameterPrecision = 20;

template <class... Args>
void logLine(utils::ProgressListener* listener, const wchar_t* pattern, const Args&... args) {
    if (listener != nullptr) listener->log(detail::formatClassic(pattern, args...));
}

// What a channel's model values leave of its measured ones.
// The relative RMS is the RMS of the differences over that of the measured values, so that the
// readings near zero (a dense chip's transmittance), which no measurement resolves relatively,
// count by their size.
struct ChannelResidual {
    double squaredDifference = 0.0;
    double squaredMeasured = 0.0;
    double deltaL = 0.0;
    std::size_t count = 0;

    double relativeRms() const {
        return squaredMeasured > 0.0 ? std::sqrt(squaredDifference / squaredMeasured) : std::sqrt(squaredDifference);
    }
    double meanDeltaL() const { return count == 0 ? 0.0 : deltaL / count; }
};

// Empty when the model curves lie within both bounds of the measured ones; else one line with
// the overall figures and the three channels farthest out of bounds.
// The relative RMS that noise of the given share leaves after a fit of two coefficients per
// channel to the channel's distinct readings (m of them: sqrt((m - 2) / m) of it), times 1.5 for
// the spread of so few values; none where two readings or fewer fix both coefficients.
double noiseLeft(const ParameterOptimizerInterface::DataSetList& sets, double noise) {
    std::vector<float> distinct;
    for (const auto& set : sets)
        for (const RegionValues& curve : set->curves)
            for (std::size_t r = 0; r < curve.regions.size(); ++r) distinct.push_back(curve.valuesOf(r)[0]);
    std::sort(distinct.begin(), distinct.end());
    const double m = static_cast<double>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
    return m > 2.0 ? 1.5 * noise * std::sqrt((m - 2.0) / m) : 0.0;
}

std::wstring convergenceWarning(const ParameterOptimizerInterface::DataSetList& sets,
                                const std::vector<std::vector<RegionValues>>& models, const SpectralConfig& config,
                                double rmsBound, double deltaLBound, double noise) {
    // What noise explains widens both bounds: a relative change r of a reading near full
    // lightness is 116 / 3 r in DeltaL.
    const double explained = noiseLeft(sets, noise);
    rmsBound += explained;
    deltaLBound += 116.0 / 3.0 * explained;
    const int channels = config.channelCount;
    std::vector<ChannelResidual> residuals(static_cast<std::size_t>(std::max(channels, 0)));
    ChannelResidual all;
    const DeltaLMetric deltaL;
    for (std::size_t i = 0; i < sets.size(); ++i)
        for (std::size_t k = 0; k < sets[i]->curves.size(); ++k) {
            const RegionValues& measured = sets[i]->curves[k];
            const RegionValues& model = models[i].at(k);
            for (std::size_t r = 0; r < measured.regions.size(); ++r)
                for (int c = 0; c < channels; ++c) {
                    const double m = measured.valuesOf(r)[c];
                    const double v = model.valuesOf(r)[c];
                    const double l = deltaL.computeError(m, v);
                    for (ChannelResidual* into : {&residuals[static_cast<std::size_t>(c)], &all}) {
                        into->squaredDifference += (v - m) * (v - m);
                        into->squaredMeasured += m * m;
                        into->deltaL += l;
                        ++into->count;
                    }
                }
        }
    const auto outOfBounds = [&](const ChannelResidual& x) {
        return std::max(x.relativeRms() / rmsBound, x.meanDeltaL() / deltaLBound);
    };
    double largestDeltaL = 0.0;
    for (const ChannelResidual& x : residuals) largestDeltaL = std::max(largestDeltaL, x.meanDeltaL());
    // A NaN figure fails both comparisons below: it must warn too.
    if (all.relativeRms() <= rmsBound && largestDeltaL <= deltaLBound) return {};

    std::vector<int> order(residuals.size());
    for (std::size_t c = 0; c < order.size(); ++c) order[c] = static_cast<int>(c);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return outOfBounds(residuals[static_cast<std::size_t>(a)]) > outOfBounds(residuals[static_cast<std::size_t>(b)]);
    });
    std::wstring worst;
    for (std::size_t j = 0; j < std::min<std::size_t>(3, order.size()); ++j) {
        const ChannelResidual& x = residuals[static_cast<std::size_t>(order[j])];
        worst += (j == 0 ? L"" : L", ") + channelName(config, order[j]) +
                 detail::formatClassic(L" %.2f %% (DeltaL %.2f)", 100.0 * x.relativeRms(), x.meanDeltaL());
    }
    return detail::formatClassic(
        L"The estimate does not reproduce its data: relative RMS %.2f %% (bound %.2f %%), largest channel DeltaL "
        L"%.2f (bound %.2f); worst channels: %s",
        100.0 * all.relativeRms(), 100.0 * rmsBound, largestDeltaL, deltaLBound, worst);
}

}  // namespace

std::vector<Band> measurementWindows(const std::vector<DataSetRegion>& regions, double width) {
    const auto [y0, y1] = yRangeOfRegions(regions);
    const double h = y1 - y0;
    const double half = width / 4.0;
    return {{y0 + h * (0.25 - half), y0 + h * (0.25 + half)}, {y0 + h * (0.75 - half), y0 + h * (0.75 + half)}};
}

ParameterOptimizerStep::ParameterOptimizerStep()
    : transformation(std::make_shared<IdentityParameterTransformation>()) {}

ParameterOptimizer::ParameterOptimizer(std::shared_ptr<const Metric> metric_) : metric(std::move(metric_)) {}

namespace {

// Copies of the data sets (sharing their members); where the first curve has more than 2
// regions, the copy's measured curves become reduce(curves, that curve's measurement windows).
template <class Reduce>
ParameterOptimizerInterface::DataSetList reducedCopies(const ParameterOptimizerInterface::DataSetList& sets,
                                                       double windowWidth, Reduce reduce) {
    ParameterOptimizerInterface::DataSetList out;
    for (const auto& set : sets) {
        auto copy = std::make_shared<FittingBase::DataSet>(*set);
        // Only the measured curves: the initializer reads the whole of simpleModelCurves.
        if (!copy->curves.empty() && copy->curves.front().regions.size() > 2)
            copy->curves = reduce(copy->curves, measurementWindows(copy->curves.front().regions, windowWidth));
        out.push_back(std::move(copy));
    }
    return out;
}

}  // namespace

void ParameterOptimizer::setData(const DataSetList& sets, const SpectralConfig& config) {
    inputDataSets = sets;
    spectralConfig = config;
    dataSets = reducedCopies(inputDataSets, windowWidth, restrictToWindows);
}

ParameterOptimizerInterface::DataSetList ParameterOptimizer::getBandDataSets() const {
    return reducedCopies(inputDataSets, windowWidth, resampleAllToBands);
}

void ParameterOptimizer::addStep(std::shared_ptr<ParameterOptimizerStep> step) {
    steps.push_back(std::move(step));
    forwardDebugOutput(*steps.back(), steps.back()->getName());
}

void ParameterOptimizer::setDebugOutput(const std::wstring& folder, int level) {
    ProcessingBase::setDebugOutput(folder, level);
    for (const auto& step : steps) forwardDebugOutput(*step, step->getName());
}

std::vector<std::shared_ptr<ParameterDataSetSimulator>> ParameterOptimizer::createSimulators(
    const DataSetList& sets, const SpectralConfig& config, const HomogeneousTranslucentMaterial& material) const {
    std::vector<std::shared_ptr<ParameterDataSetSimulator>> out;
    out.reserve(sets.size());
    for (const auto& set : sets)
        out.push_back(std::make_shared<ParameterDataSetSimulatorImpl>(set, config, material, errorSimulatorSettings,
                                                                      evaluationWidth, viewMargin));
    return out;
}

ParameterOptimizer::Errors ParameterOptimizer::evaluate(const std::shared_ptr<FittingBase::DataSet>& set,
                                                        const TranslucentMaterial& material,
                                                        std::vector<RegionValues>& model) const {
    const HomogeneousTranslucentMaterial simulated(material, spectralConfig);
    ParameterDataSetSimulatorImpl simulator(set, spectralConfig, simulated, errorSimulatorSettings, evaluationWidth,
                                            viewMargin);
    simulator.simulate(model, simulated, extractRegions(set->curves));
    Errors errors;
    errors.relative = computeMetricError(set->curves, model, RelativeErrorMetric(), 0);
    errors.deltaE = computeDeltaE(set->curves, model, spectralConfig);
    return errors;
}

void ParameterOptimizer::writeDebugImageOf(const TranslucentMaterial& material, utils::ProgressListener* listener,
                                           double start, const std::string& name) const {
    if (listener != nullptr) listener->setActionText(std::wstring(L"Rendering debug image"));
    const utils::SubProgress range(listener, start, 1.0, std::wstring(), std::wstring());
    utils::Texture<float> texture;
    renderDebugImage(material, debugImageWidth, viewMargin, texture, range.getListener());
    writeDebugImage(texture, name);
}

void ParameterOptimizer::computeInitialError(const TranslucentMaterial& material, utils::ProgressListener* listener) {
    const bool withImage = debugEnabled && debugImageWidth > 0;
    double relative = 0.0;
    double deltaE = 0.0;
    for (std::size_t i = 0; i < dataSets.size(); ++i) {
        std::vector<RegionValues> model;
        const Errors errors = evaluate(dataSets[i], material, model);
        if (debugEnabled) {
            writeRegionValues(dataSets[i]->curves, debugFilePath("data" + dataSetSuffix(i) + ".txt"));
            writeRegionValues(model, debugFilePath("initial" + dataSetSuffix(i) + ".txt"));
        }
        relative += errors.relative;
        deltaE += errors.deltaE;
    }
    utils::Progress(listener).setProgress(withImage ? 0.5 : 1.0);
    const double count = static_cast<double>(dataSets.size());
    logLine(listener, L"initial error: %.2f %%\n", relative / count);
    logLine(listener, L"initial DeltaE: %.1f\n", deltaE / count);

    if (!debugEnabled) return;
    writeCoefficientTable(material, debugFilePath("initial_params.txt"), parameterPrecision);
    if (debugImageWidth > 0) writeDebugImageOf(material, listener, 0.5, "initial.exr");
}

void ParameterOptimizer::optimize(TranslucentMaterial& material, utils::ProgressListener* listener) {
    if (steps.empty()) return;
    const utils::SubProgress stepRange(listener, 0.0, 0.95, std::wstring(), std::wstring());
    const double stepCount = static_cast<double>(steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
        ParameterOptimizerStep& step = *steps[k];
        const utils::SubProgress stepProgress(stepRange.getListener(), static_cast<double>(k) / stepCount,
                                              static_cast<double>(k + 1) / stepCount, std::wstring(L"  "),
                                              std::wstring(L"  "));
        if (listener != nullptr) listener->setActionText(step.getDescription());
        const ParameterOptimizerStep::RefineResult result =
            step.refineParameters(this, material, stepProgress.getListener());
        if (debugEnabled) writeCoefficientTable(material, debugFilePath(step.getName() + ".txt"), parameterPrecision);
        for (double error : result.errors) {
            // A NaN error would pass the comparison alone: it is a failed step all the same.
            if (!std::isfinite(error) || metric->getMaxAcceptableError() < error)
                throw std::runtime_error(ov::to_utf8(
                    detail::formatClassic(L"Error too high in step %s: %.2f\n", step.getDescription(), error)));
        }
        stepRange.setProgress(static_cast<double>(k + 1) / stepCount);
    }

    // Evaluated without a listener too: a result that does not reproduce its data must say so.
    double relative = 0.0;
    double deltaE = 0.0;
    std::vector<std::vector<RegionValues>> models(dataSets.size());
    for (std::size_t i = 0; i < dataSets.size(); ++i) {
        const Errors errors = evaluate(dataSets[i], material, models[i]);
        if (debugEnabled && listener != nullptr)
            writeRegionValues(models[i], debugFilePath("final" + dataSetSuffix(i) + ".txt"));
        relative += errors.relative;
        deltaE += errors.deltaE;
    }
    const double count = static_cast<double>(dataSets.size());
    logLine(listener, L"Final error:\n");
    logLine(listener, L"DeltaE: %.2f\n", deltaE / count);
    logLine(listener, L"Relative error: %.1f %%\n", relative / count);
    const std::wstring warning =
        convergenceWarning(dataSets, models, spectralConfig, convergenceRelativeRms, convergenceDeltaL,
                           convergenceNoise);
    if (!warning.empty()) {
        BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3)) << warning;
        if (listener != nullptr) listener->log(warning + L"\n");
    }

    if (!debugEnabled) return;
    if (debugImageWidth > 0) writeDebugImageOf(material, listener, 0.95, "final.exr");
    writeCoefficientTable(material, debugFilePath("final_params.txt"), parameterPrecision);
}

void ParameterOptimizer::renderDebugImage(const TranslucentMaterial& material, int width, double margin,
                                          utils::Texture<float>& texture, utils::ProgressListener* listener) const {
    if (dataSets.empty()) throw std::logic_error("renderDebugImage needs a data set");
    std::shared_ptr<FittingBase::DataSet> chosen = dataSets.front();
    for (const auto& set : dataSets)
        if (set->backing) chosen = set;
    const HomogeneousTranslucentMaterial simulated(material, spectralConfig);
    ParameterDataSetSimulatorImpl simulator(chosen, spectralConfig, simulated, imageSimulatorSettings,
                                            static_cast<unsigned>(width), margin);
    simulator.renderImage(texture, simulated, listener);
}

}  // namespace KORVELT::translucency
