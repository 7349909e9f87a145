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
#include "processing/translucency/render_spectrum.h"
#include "processing/translucency/spectrum_conversions.h"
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

// Channel c of each curve, as a one-channel curve.
std::vector<RegionValues> channelOf(const std::vector<RegionValues>& list, int c) {
    std::vector<RegionValues> out(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        out[k].assignRegions(list[k].regions, 1);
        for (std::size_t r = 0; r < list[k].regions.size(); ++r) out[k].valuesOf(r)[0] = list[k].valuesOf(r)[c];
    }
    return out;
}

// Per channel, what its model values leave of its measured ones.
std::vector<ChannelResidual> channelResiduals(const ParameterOptimizerInterface::DataSetList& sets,
                                              const std::vector<std::vector<RegionValues>>& models, int channels) {
    std::vector<ChannelResidual> residuals(static_cast<std::size_t>(std::max(channels, 0)));
    const DeltaLMetric deltaL;
    for (std::size_t i = 0; i < sets.size(); ++i)
        for (std::size_t k = 0; k < sets[i]->curves.size(); ++k) {
            const RegionValues& measured = sets[i]->curves[k];
            const RegionValues& model = models[i].at(k);
            for (std::size_t r = 0; r < measured.regions.size(); ++r)
                for (int c = 0; c < channels; ++c) {
                    const double m = measured.valuesOf(r)[c];
                    const double v = model.valuesOf(r)[c];
                    ChannelResidual& into = residuals[static_cast<std::size_t>(c)];
                    into.squaredDifference += (v - m) * (v - m);
                    into.squaredMeasured += m * m;
                    into.deltaL += deltaL.computeError(m, v);
                    ++into.count;
                }
        }
    return residuals;
}

// The bounds a channel's residual is judged by, widened by what noise explains: a relative
// change r of a reading near full lightness is 116 / 3 r in DeltaL.
struct ConvergenceBounds {
    double rms;
    double deltaL;

    // How far beyond its bounds a residual lies (within them at 1 or less; NaN stays NaN).
    double beyond(const ChannelResidual& x) const { return std::max(x.relativeRms() / rms, x.meanDeltaL() / deltaL); }
};

ConvergenceBounds convergenceBounds(const ParameterOptimizerInterface::DataSetList& sets, double rmsBound,
                                    double deltaLBound, double noise) {
    const double explained = noiseLeft(sets, noise);
    return {rmsBound + explained, deltaLBound + 116.0 / 3.0 * explained};
}

// Empty when the model curves of the channels not excluded lie within both bounds of the measured
// ones; else one line with the overall figures of those channels and the three farthest out.
std::wstring convergenceWarning(const std::vector<ChannelResidual>& residuals, const std::vector<bool>& excluded,
                                const SpectralConfig& config, const ConvergenceBounds& bounds) {
    ChannelResidual all;
    double largestDeltaL = 0.0;
    std::vector<int> order;
    for (std::size_t c = 0; c < residuals.size(); ++c) {
        if (excluded[c]) continue;
        const ChannelResidual& x = residuals[c];
        all.squaredDifference += x.squaredDifference;
        all.squaredMeasured += x.squaredMeasured;
        all.deltaL += x.deltaL;
        all.count += x.count;
        // A NaN figure fails the comparisons below: it must warn too.
        if (!(x.meanDeltaL() <= largestDeltaL)) largestDeltaL = x.meanDeltaL();
        order.push_back(static_cast<int>(c));
    }
    if (all.relativeRms() <= bounds.rms && largestDeltaL <= bounds.deltaL) return {};

    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return bounds.beyond(residuals[static_cast<std::size_t>(a)]) > bounds.beyond(residuals[static_cast<std::size_t>(b)]);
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
        100.0 * all.relativeRms(), 100.0 * bounds.rms, largestDeltaL, bounds.deltaL, worst);
}

// The line for the channels whose fit ends at a minimum of its cost with residual left; empty
// when there are none.
std::wstring beyondModelWarning(const std::vector<ChannelResidual>& residuals, const std::vector<bool>& atBound,
                                const SpectralConfig& config) {
    std::wstring bands;
    for (std::size_t c = 0; c < residuals.size(); ++c) {
        if (!atBound[c]) continue;
        bands += (bands.empty() ? L"" : L", ") + channelName(config, static_cast<int>(c)) +
                 detail::formatClassic(L" %.2f %% (DeltaL %.2f)", 100.0 * residuals[c].relativeRms(),
                                       residuals[c].meanDeltaL());
    }
    if (bands.empty()) return {};
    return L"The readings lie beyond what any slab of the model gives; the estimate is the nearest material the "
           L"model gives at: " +
           bands;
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
    const auto evaluateAll = [&](std::vector<std::vector<RegionValues>>& models) {
        Errors sum;
        for (std::size_t i = 0; i < dataSets.size(); ++i) {
            const Errors errors = evaluate(dataSets[i], material, models[i]);
            sum.relative += errors.relative;
            sum.deltaE += errors.deltaE;
        }
        return sum;
    };
    std::vector<std::vector<RegionValues>> models(dataSets.size());
    Errors errors = evaluateAll(models);
    const ConvergenceBounds bounds =
        convergenceBounds(dataSets, convergenceRelativeRms, convergenceDeltaL, convergenceNoise);
    std::vector<ChannelResidual> residuals = channelResiduals(dataSets, models, spectralConfig.channelCount);
    std::vector<bool> beyond(residuals.size());
    for (std::size_t c = 0; c < residuals.size(); ++c) beyond[c] = !(bounds.beyond(residuals[c]) <= 1.0);
    bool moved = false;
    std::vector<bool> atBound = settleOnEdges(material, models, beyond, moved);
    if (moved) {
        errors = evaluateAll(models);
        residuals = channelResiduals(dataSets, models, spectralConfig.channelCount);
    }
    if (debugEnabled && listener != nullptr)
        for (std::size_t i = 0; i < dataSets.size(); ++i)
            writeRegionValues(models[i], debugFilePath("final" + dataSetSuffix(i) + ".txt"));
    const double count = static_cast<double>(dataSets.size());
    logLine(listener, L"Final error:\n");
    logLine(listener, L"DeltaE: %.2f\n", errors.deltaE / count);
    logLine(listener, L"Relative error: %.1f %%\n", errors.relative / count);
    // Channels at a minimum away from the edges are named only where the others would not
    // account for the warning: a fit of many readings leaves some channels beyond their bounds by
    // noise alone.
    if (!convergenceWarning(residuals, atBound, spectralConfig, bounds).empty()) {
        std::vector<bool> inside(beyond.size());
        for (std::size_t c = 0; c < beyond.size(); ++c) inside[c] = beyond[c] && !atBound[c];
        const std::vector<bool> atInnerMinimum = atMinimum(material, models, inside);
        for (std::size_t c = 0; c < atBound.size(); ++c) atBound[c] = atBound[c] || atInnerMinimum[c];
    }
    for (const std::wstring& warning : {beyondModelWarning(residuals, atBound, spectralConfig),
                                        convergenceWarning(residuals, atBound, spectralConfig, bounds)}) {
        if (warning.empty()) continue;
        BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3)) << warning;
        if (listener != nullptr) listener->log(warning + L"\n");
    }

    if (!debugEnabled) return;
    if (debugImageWidth > 0) writeDebugImageOf(material, listener, 0.95, "final.exr");
    writeCoefficientTable(material, debugFilePath("final_params.txt"), parameterPrecision);
}

std::vector<double> ParameterOptimizer::channelCosts(const std::vector<std::vector<RegionValues>>& models,
                                                     const std::vector<bool>& candidates) const {
    std::vector<double> sums(candidates.size(), 0.0);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        if (!candidates[c]) continue;
        for (std::size_t i = 0; i < dataSets.size(); ++i) {
            ErrorAccumulator acc(0);
            sums[c] += accumulateChannelError(dataSets[i]->curves, channelOf(models[i], static_cast<int>(c)),
                                              static_cast<int>(c), *metric, acc);
        }
    }
    return sums;
}

TranslucentMaterial ParameterOptimizer::scaledMaterial(const TranslucentMaterial& material,
                                                       const std::vector<bool>& candidates,
                                                       const std::vector<Factors>& factors) const {
    RenderSpectrumT<float> a = fromUniformColor(material.sigmaA, spectralConfig);
    RenderSpectrumT<float> s = fromUniformColor(material.sigmaS, spectralConfig);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        if (!candidates[c]) continue;
        a.values[c] *= factors[c].first;
        s.values[c] *= factors[c].second;
    }
    TranslucentMaterial moved = material;
    moved.sigmaA = toUniformColor(a, spectralConfig);
    moved.sigmaS = toUniformColor(s, spectralConfig);
    return moved;
}

std::vector<double> ParameterOptimizer::scaledCosts(const TranslucentMaterial& material,
                                                    const std::vector<bool>& candidates, Factors by) const {
    const TranslucentMaterial moved = scaledMaterial(material, candidates, std::vector<Factors>(candidates.size(), by));
    std::vector<std::vector<RegionValues>> models(dataSets.size());
    for (std::size_t i = 0; i < dataSets.size(); ++i) evaluate(dataSets[i], moved, models[i]);
    return channelCosts(models, candidates);
}

std::vector<bool> ParameterOptimizer::settleOnEdges(TranslucentMaterial& material,
                                                    const std::vector<std::vector<RegionValues>>& models,
                                                    const std::vector<bool>& candidates, bool& moved) const {
    std::vector<bool> out(candidates.size(), false);
    moved = false;
    if (std::find(candidates.begin(), candidates.end(), true) == candidates.end()) return out;
    const std::vector<double> atEstimate = channelCosts(models, candidates);
    // The edges of the slabs the model gives: no absorption, no scattering, and opaque (the
    // extinction so high that only the albedo counts). A fit that rests on one costs at most a
    // little more there (less where it stopped just short of it), and no coefficient left free on
    // the edge lowers the cost by a small step; one that stalled elsewhere costs more there, or
    // can be bettered on the edge.
    const Factors edges[] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {opaqueFactor, opaqueFactor}};
    const float steps[] = {1.0f - boundStep, 1.0f + boundStep};
    std::vector<Factors> settled(candidates.size(), Factors{1.0f, 1.0f});
    std::vector<double> lowest = atEstimate;
    for (const auto& [byA, byS] : edges) {
        const std::vector<double> atEdge = scaledCosts(material, candidates, {byA, byS});
        std::vector<bool> onEdge(candidates.size());
        for (std::size_t c = 0; c < candidates.size(); ++c)
            onEdge[c] = candidates[c] && atEdge[c] <= (1.0 + boundTolerance) * atEstimate[c];
        for (const float step : steps)
            for (const bool stepA : {true, false}) {
                if ((stepA ? byA : byS) == 0.0f) continue;
                const std::vector<double> stepped =
                    scaledCosts(material, candidates, {stepA ? byA * step : byA, stepA ? byS : byS * step});
                for (std::size_t c = 0; c < candidates.size(); ++c)
                    if (stepped[c] < atEdge[c] * (1.0 - boundTolerance)) onEdge[c] = false;
            }
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            if (!onEdge[c]) continue;
            out[c] = true;
            if (atEdge[c] < lowest[c]) {
                lowest[c] = atEdge[c];
                settled[c] = {byA, byS};
                moved = true;
            }
        }
    }
    if (moved) material = scaledMaterial(material, candidates, settled);
    return out;
}

std::vector<bool> ParameterOptimizer::atMinimum(const TranslucentMaterial& material,
                                                const std::vector<std::vector<RegionValues>>& models,
                                                const std::vector<bool>& candidates) const {
    // Away from the edges a fit at a minimum with residual left sits where the slabs' readings
    // fold back (a nearly clear chip's scattering hardly changes them).
    std::vector<bool> out = candidates;
    if (std::find(candidates.begin(), candidates.end(), true) == candidates.end()) return out;
    const std::vector<double> atEstimate = channelCosts(models, candidates);
    const float steps[] = {1.0f - boundStep, 1.0f, 1.0f + boundStep};
    for (const float byA : steps)
        for (const float byS : steps) {
            if (byA == 1.0f && byS == 1.0f) continue;
            const std::vector<double> stepped = scaledCosts(material, candidates, {byA, byS});
            for (std::size_t c = 0; c < candidates.size(); ++c)
                if (stepped[c] < atEstimate[c] * (1.0 - boundTolerance)) out[c] = false;
        }
    return out;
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
