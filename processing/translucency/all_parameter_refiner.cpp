/*
 * Fits g and every channel's coefficient pair in one minimization. refineParameters wraps the
 * simulators in an AllParametersErrorFn, hands it to runOptimization with a callback that logs and
 * dumps each reported iteration, and turns the resulting vector back into the material through
 * applyParameters. The vector's layout, g first and then one pair per channel, must stay the same
 * here and in the error function. A restart goes through the material: the first result is applied
 * to it, and the error function takes it as its new start.
 */
#include "processing/translucency/all_parameter_refiner.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "libs/base/string_conversion.h"
#include "processing/scene/progress_counter.h"
#include "processing/translucency/all_parameters_error_fn.h"
#include "processing/translucency/detail/classic_format.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/parameter_transformation.h"
#include "processing/translucency/refinement_steps.h"
#include "processing/translucency/region_values.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/progress.h"

namespace KORVELT::translucency {

namespace {}  // namespace

AllParameterRefiner::AllParameterRefiner(std::shared_ptr<const Metric> metric_) : metric(std::move(metric_)) {
    // Reads the member, since the parameter metric_ has been moved from by now. The metric is
    // dereferenced here, so it must not be null.
    useStepMinimizerSettings(*this, *metric);
}

std::wstring AllParameterRefiner::getDescription() const {
    return detail::formatClassic(L"Global optimization (%d maximum iterations)", maxIterations);
}

void AllParameterRefiner::applyParameters(const std::vector<double>& parameters, TranslucentMaterial& material,
                                          const ParameterTransformation& transformation) {
    // The count comes from the material, while refineParameters sizes its vector by the
    // configuration's channel count; a material with more channels than the configuration ends in
    // the exception below.
    const std::size_t n = material.sigmaA.getChannelCount();
    // Three channels need 7 values; further values are ignored. The test precedes every write, so
    // a vector that is too short leaves the material unchanged.
    if (parameters.size() < 2 * n + 1) throw std::invalid_argument("applyParameters: too few parameters");
    material.phaseG = std::clamp(parameters[0], -1.0, 1.0);
    std::vector<float> sigmaA(n);
    std::vector<float> sigmaS(n);
    for (std::size_t i = 0; i < n; ++i) {
        double physical[2];
        // Channel 0 reads elements 1 and 2, channel 1 reads elements 3 and 4.
        transformation.toPhysical(physical, &parameters[2 * i + 1]);
        sigmaA[i] = static_cast<float>(physical[0]);
        sigmaS[i] = static_cast<float>(physical[1]);
    }
    // Only the values are replaced; each colour keeps the colour spec it had before.
    material.sigmaA = axf::resource::UniformColor(sigmaA, material.sigmaA.getColorSpec());
    material.sigmaS = axf::resource::UniformColor(sigmaS, material.sigmaS.getColorSpec());
}

ParameterOptimizerStep::RefineResult AllParameterRefiner::refineParameters(const ParameterOptimizerInterface* optimizer,
                                                                           TranslucentMaterial& material,
                                                                           utils::ProgressListener* listener) {
    const SpectralConfig config = optimizer->getSpectralConfig();
    const HomogeneousTranslucentMaterial simulated(material, config);
    const auto simulators = optimizer->createSimulators(optimizer->getDataSets(), config, simulated);
    // The error function keeps its own copy of the material as the start, so later changes to the
    // material reach it only through resetStart.
    AllParametersErrorFn fn(config, simulators, metric, transformation, accumulationMode, material, debugEnabled,
                            std::filesystem::path(ov::to_utf8(debugFolder)));
    std::vector<double> parameters(static_cast<std::size_t>(2 * config.channelCount + 1), 0.0);

    // A negative limit is raised to 0 first, because the cast to unsigned would turn -1 into a
    // huge total.
    utils::ProgressCounter counter{listener, static_cast<std::uint64_t>(std::max(0, maxIterations)), 0};
    // Captured by reference, so the value set before a restart continues the numbering: after a
    // first run of 12 iterations, k = 3 of the second is reported as 15.
    int offset = 0;
    const IterationCallback callback = [&](int k, double error, const double* p) {
        const int n = k + offset;
        // Loads the reported point into fn, whose material otherwise holds whatever point was set
        // last; the log line, the curves and the parameter dump below all read it.
        fn.setParameters(p);
        const std::string sigmaA = joinSignificant(fn.material.sigmaA.values, fn.channelCount);
        const std::string sigmaS = joinSignificant(fn.material.sigmaS.values, fn.channelCount);
        if (listener != nullptr) {
            if (loggedIteration(n, logInterval)) {
                // A phase function of another kind has no g to ask for and is logged as 0.00.
                const auto* hg = dynamic_cast<const HenyeyGreenstein*>(fn.material.phaseFunction.get());
                listener->log(detail::formatClassic(L"Iteration %d, error %.2f, sigma_a=(%s), sigma_s=(%s), g=%.2f\n",
                                                    n, error, ov::from_utf8(sigmaA), ov::from_utf8(sigmaS),
                                                    hg != nullptr ? hg->getG() : 0.0));
            }
            counter.increment();
        }
        // What follows simulates every data set once more for this iteration, a cost paid only
        // when debugging.
        if (!debugEnabled) return;
        for (std::size_t i = 0; i < simulators.size(); ++i) {
            std::vector<RegionValues> model;
            fn.simulateDataSet(model, i);
            writeRegionValues(model,
                              debugFilePath(detail::formatClassic("iter_curves_%03d%s.txt", n, dataSetSuffix(i))));
        }
        // One absorption and scattering pair per channel, then the error: three channels give 7
        // values. g is not among them.
        std::vector<double> values;
        for (int c = 0; c < fn.channelCount; ++c) {
            values.push_back(fn.material.sigmaA.values[c]);
            values.push_back(fn.material.sigmaS.values[c]);
        }
        values.push_back(error);
        writeValueList(values, debugFilePath(detail::formatClassic("iter_params_%03d.txt", n)), 20);
    };

    MinimizeResult result = runOptimization(fn, parameters.data(), maxIterations, listener, callback);
    if (metric->getRetryThreshold() < result.finalError) {
        if (listener != nullptr) listener->log(L"Restarting because error still high\n");
        offset = result.iterations;
        // The material must be updated before resetStart copies it, so that the second run begins
        // where the first ended. It also means that a failure of the second run leaves the first
        // run's result in the material.
        applyParameters(parameters, material, *transformation);
        fn.resetStart(material);
        result = runOptimization(fn, parameters.data(), maxIterations, listener, callback);
    }
    // The offset is still 0 when there was no restart, so the sum is right in both cases.
    const int iterations = offset + result.iterations;
    // Tested before the last applyParameters, so a rejected result is never written to the
    // material. An error equal to the limit is accepted.
    if (metric->getMaxAcceptableError() < result.finalError)
        throw std::runtime_error(
            detail::formatClassic("Error too high after %d iterations: %.2f\n", iterations, result.finalError));
    applyParameters(parameters, material, *transformation);
    if (listener != nullptr)
        listener->log(
            detail::formatClassic(L"Finished after %d iterations with error %.2f\n", iterations, result.finalError));
    return RefineResult{{result.finalError}};
}

}  // namespace KORVELT::translucency
