/*
 * Fits absorption and scattering channel by channel with a nonlinear optimiser, optionally on a
 * coarser spectrum whose result is resampled back. The optimiser works on transformed parameters;
 * MyChannelErrorFn turns them into physical coefficients, puts them into its one-channel material
 * and returns the simulated error. refineChannelParameters picks a start, runs the optimiser and
 * restarts it near the best pair while the error is too high. Channels must run one at a time in
 * ascending order, since a later one may start from earlier results and changes the shared trust
 * region for its own run.
 */
#include "processing/translucency/per_channel_parameter_refiner.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "libs/base/string_conversion.h"
#include "processing/scene/progress_counter.h"
#include "processing/translucency/canonical_random.h"
#include "processing/translucency/data_set_simulator.h"
#include "processing/translucency/detail/classic_format.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/parameter_transformation.h"
#include "processing/translucency/refinement_steps.h"
#include "processing/translucency/region_values.h"
#include "processing/translucency/spectrum_conversions.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/progress.h"

namespace KORVELT::translucency {

namespace {

// Mean over data sets of the mean over curves of the mean |channel a - channel b| of the regions.
double channelDifference(const ParameterOptimizerInterface::DataSetList& sets, int a, int b) {
    // Dividing at each level gives every data set the same weight however many curves it has. An
    // empty level yields NaN, which the caller's < counts as not similar.
    double overSets = 0.0;
    for (const auto& set : sets) {
        double overCurves = 0.0;
        for (const RegionValues& curve : set->curves) {
            double overRegions = 0.0;
            for (std::size_t r = 0; r < curve.regions.size(); ++r)
                overRegions += std::abs(curve.valuesOf(r)[a] - curve.valuesOf(r)[b]);
            overCurves += overRegions / static_cast<double>(curve.regions.size());
        }
        overSets += overCurves / static_cast<double>(set->curves.size());
    }
    return overSets / static_cast<double>(sets.size());
}

// Whether a run that took the best error from `before` to `after` still made progress worth
// another: by a tenth at least, and by more than the stop threshold.
bool stillFalling(double before, double after, double stopError) {
    // With a stop threshold of 1, going from 10 to 8.5 counts as progress; 10 to 9.2 fails the
    // first test and 1.0 to 0.5 the second.
    return after < 0.9 * before && before - after > stopError;
}

// Puts the trust region back however the channel's run ends.
class TrustRegionRestore {
public:
    explicit TrustRegionRestore(NonlinearOptimBase& settings_)
        : settings(settings_), start(settings_.trustRegionStart), maximum(settings_.trustRegionMax) {}
    // Runs when an exception leaves the channel too. Without it the division by five for one
    // self-similar channel would carry over to the next and add up.
    ~TrustRegionRestore() {
        settings.trustRegionStart = start;
        settings.trustRegionMax = maximum;
    }
    TrustRegionRestore(const TrustRegionRestore&) = delete;
    TrustRegionRestore& operator=(const TrustRegionRestore&) = delete;

private:
    NonlinearOptimBase& settings;
    double start;
    double maximum;
};

}  // namespace

MyChannelErrorFn::MyChannelErrorFn(const SpectralConfig& channelConfig,
                                   const std::vector<std::shared_ptr<ParameterDataSetSimulator>>& simulators_,
                                   std::shared_ptr<const Metric> metric_,
                                   std::shared_ptr<ParameterTransformation> transformation_, int accumulationType_,
                                   int channel_, double startSigmaA_, double startSigmaS_,
                                   const TranslucentMaterial& material_, bool debugEnabled_,
                                   const std::filesystem::path& debugDirectory_)
    : ParameterErrorFnBase(channelConfig, simulators_, std::move(metric_), std::move(transformation_),
                           accumulationType_, debugEnabled_, debugDirectory_),
      channel(channel_),
      startSigmaA(startSigmaA_),
      startSigmaS(startSigmaS_) {
    material = HomogeneousTranslucentMaterial(material_, spectralConfig);
}

void MyChannelErrorFn::setParameters(const double* p) {
    double physical[2];
    transformation->toPhysical(physical, p);
    material.sigmaA.values[0] = static_cast<float>(physical[0]);
    material.sigmaS.values[0] = static_cast<float>(physical[1]);
    material.update();
}

// Gives the start pair in the optimiser's coordinates, not the pair last set. setStart changes
// what is reported here and leaves the material alone until the next setParameters.
void MyChannelErrorFn::getParameters(double* p) {
    const double physical[2] = {startSigmaA, startSigmaS};
    transformation->fromPhysical(physical, p);
}

double MyChannelErrorFn::computeError() {
    return channelErrorOfSimulators(simulators, material, channel, *metric, accumulationType);
}

void MyChannelErrorFn::setStart(double sigmaA, double sigmaS) {
    startSigmaA = sigmaA;
    startSigmaS = sigmaS;
}

// A factor below 1 becomes 1, which the other methods read as no downsampling. The parameter
// metric_ has been moved from when the body runs, so the body uses the member.
PerChannelParameterRefiner::PerChannelParameterRefiner(std::shared_ptr<const Metric> metric_, double factor,
                                                       std::string nameSuffix_)
    : downsampleFactor(factor < 1.0 ? 1.0 : factor), metric(std::move(metric_)), nameSuffix(std::move(nameSuffix_)) {
    useStepMinimizerSettings(*this, *metric);
    // Absorption and scattering differ by orders of magnitude: one step for both fits neither.
    relativeSimplexStep = true;
    relativeSimplexStepFloor = 1.0;
}

double PerChannelParameterRefiner::retryChange(double coefficient) const {
    // A fixed change alone cannot leave a valley of coefficients of tens per mm.
    if (!(retryParameterChange > 0.0)) return 0.0;
    // For example, a share of 0.5 and a fixed change of 0.1 let 20 move by up to 10 and 0.05 by up
    // to 0.1; the fixed change also gets a coefficient of 0 moving.
    return std::max(retryShare * std::abs(coefficient), retryParameterChange);
}

double PerChannelParameterRefiner::retryScale(std::uint64_t retry) const {
    // A fit that ran off into slabs so thick that only the albedo counts ends anywhere on that
    // plateau; moves by a share alone never come back from it to a slab thin enough to tell.
    if (!(retryParameterChange > 0.0) || retry <= 1) return 1.0;
    // With a share of 0.5 the second stalled retry starts from 0.5 of the best pair and the third
    // from 0.25. A share of 1 gives 0, from where only the fixed change moves the start.
    return std::pow(1.0 - std::clamp(retryShare, 0.0, 1.0), static_cast<double>(retry - 1));
}

std::string PerChannelParameterRefiner::getName() const {
    std::string name = "perchannel";
    if (downsampleFactor > 1.0) name += detail::formatClassic("%f", downsampleFactor);
    return name + nameSuffix;
}

std::wstring PerChannelParameterRefiner::getDescription() const {
    if (downsampleFactor > 1.0)
        return detail::formatClassic(L"Per Channel Optimization (%f x downsampling, %d maximum iterations)",
                                     downsampleFactor, maxIterations);
    return detail::formatClassic(L"Per Channel Optimization (%d maximum iterations)", maxIterations);
}

ParameterOptimizerStep::RefineResult PerChannelParameterRefiner::refineParameters(
    const ParameterOptimizerInterface* optimizer, TranslucentMaterial& material, utils::ProgressListener* listener) {
    const SpectralConfig full = optimizer->getSpectralConfig();
    const bool downsampling = downsampleFactor > 1.0;
    // Returns no errors and leaves the material alone: a tristimulus spectrum is not downsampled.
    if (full.isTristimulus && downsampling) return {};

    SpectralConfig config = full;
    RenderSpectrumT<float> absorption;
    RenderSpectrumT<float> scattering;
    ParameterOptimizerInterface::DataSetList sets;
    if (downsampling) {
        config = full.downsampled(downsampleFactor);
        absorption = resampleChannels(fromUniformColor(material.sigmaA, full), full, config);
        scattering = resampleChannels(fromUniformColor(material.sigmaS, full), full, config);
        for (const auto& set : optimizer->getDataSets()) {
            // The resampled curves go into a copy, because the optimiser's own data sets are
            // shared by pointer and must keep their full spectrum.
            auto copy = std::make_shared<FittingBase::DataSet>(*set);
            copy->curves = resampleAllSpectral(copy->curves, full, config);
            sets.push_back(std::move(copy));
        }
    } else {
        absorption = fromUniformColor(material.sigmaA, config);
        scattering = fromUniformColor(material.sigmaS, config);
        sets = optimizer->getDataSets();
    }

    RefineResult result;
    result.errors = refineEachChannel(listener, config, [&](int l, utils::ProgressListener* share) {
        return refineChannelParameters(optimizer, material, sets, config, absorption, scattering, l, share);
    });

    // Only the coefficients go back to the full spectrum; the errors in result still belong to the
    // channels of config.
    if (downsampling) {
        absorption = resampleChannels(absorption, config, full);
        scattering = resampleChannels(scattering, config, full);
    }
    material.sigmaA = toUniformColor(absorption, full);
    material.sigmaS = toUniformColor(scattering, full);
    return result;
}

double PerChannelParameterRefiner::refineChannelParameters(
    const ParameterOptimizerInterface* optimizer, const TranslucentMaterial& material,
    const ParameterOptimizerInterface::DataSetList& sets, const SpectralConfig& config,
    RenderSpectrumT<float>& absorption, RenderSpectrumT<float>& scattering, int k, utils::ProgressListener* listener) {
    const SpectralConfig channelConfig = config.channel(k);
    const HomogeneousTranslucentMaterial simulated(material, channelConfig);
    const auto simulators = optimizer->createSimulators(sets, channelConfig, simulated);

    double startA = absorption.values[k];
    double startS = scattering.values[k];
    const TrustRegionRestore restore(*this);
    // Averages the pairs already fitted for earlier channels whose measured curves are close to
    // this one's: two with sigma_a 0.2 and 0.4 give a start of 0.3. The trust region shrinks to a
    // fifth, which keeps the first steps near that start. Channel 0 has nothing to compare with.
    if (selfSimilarityThreshold > 0.0 && k > 0) {
        double sumA = 0.0;
        double sumS = 0.0;
        int similar = 0;
        for (int j = 0; j < k; ++j) {
            if (channelDifference(sets, j, k) < selfSimilarityThreshold) {
                sumA += absorption.values[j];
                sumS += scattering.values[j];
                ++similar;
            }
        }
        if (similar > 0) {
            startA = sumA / similar;
            startS = sumS / similar;
            if (listener != nullptr)
                listener->log(detail::formatClassic(
                    L"Self-similar to other channels, starting with sigma_a=%.5f, sigma_s=%.5f\n", startA, startS));
            trustRegionStart /= 5.0;
            trustRegionMax /= 5.0;
        }
    }

    MyChannelErrorFn fn(channelConfig, simulators, metric, transformation, accumulationMode, k, startA, startS,
                        material, debugEnabled, std::filesystem::path(ov::to_utf8(debugFolder)));
    utils::ProgressCounter counter{listener, static_cast<std::uint64_t>(std::max(0, maxIterations)), 0};
    // Added to each run's own iteration number so that the count goes on over the retries;
    // otherwise a retry would overwrite the debug files of the run before.
    int earlierIterations = 0;
    const IterationCallback callback = [&](int iteration, double error, const double* p) {
        const int n = iteration + earlierIterations;
        // The last evaluation need not have been at p, so the material is set again before the log
        // and the debug files read it.
        fn.setParameters(p);
        if (listener != nullptr) {
            if (loggedIteration(n, logInterval))
                listener->log(detail::formatClassic(L"Iteration %d, error %.2f, sigma_a=%.5f, sigma_s=%.5f\n", n, error,
                                                    fn.material.sigmaA.values[0], fn.material.sigmaS.values[0]));
            counter.increment();
        }
        if (!debugEnabled) return;
        for (std::size_t i = 0; i < simulators.size(); ++i) {
            std::vector<RegionValues> model;
            fn.simulateDataSet(model, i);
            writeRegionValues(
                model, debugFilePath(detail::formatClassic("chan%02d_iter_curves_%03d%s.txt", k, n, dataSetSuffix(i))));
        }
        writeValueList(std::vector<double>{fn.material.sigmaA.values[0], fn.material.sigmaS.values[0], error},
                       debugFilePath(detail::formatClassic("chan%02d_iter_params_%03d.txt", k, n)), 10);
    };

    double p[2];
    MinimizeResult run = runOptimization(fn, p, maxIterations, listener, callback);
    double best[2];
    transformation->toPhysical(best, p);
    double bestError = run.finalError;
    earlierIterations = run.iterations;

    // Retries while the error is above the stop threshold, at most retryCount of them: while the
    // run before lowered the error by a tenth at least (and by more than the stop threshold), or
    // while it stays above the retry threshold; each from the best pair (scaled by retryScale of
    // the stalled retries so far where it stalled), each coefficient moved at random by up to
    // retryChange of it.
    const double retryThreshold = metric->getRetryThreshold();
    // Without a random change retryChange gives 0 and retryScale 1, so a retry is a plain restart
    // from the best pair; one is allowed, whatever retryCount says.
    const std::uint64_t retryLimit = retryParameterChange > 0.0 ? retryCount : 1;
    std::uint64_t retries = 0;
    std::uint64_t stalled = 0;
    double before = run.initialError;
    // With a stop threshold of 1 and a retry threshold of 5, a first run from 10 to 6 is still
    // falling and is retried. If that gives 5.8 the fit has stalled, but 5.8 is above 5 and
    // another retry follows; a retry threshold of 6 would end the loop there.
    while (retries < retryLimit && !(stopError > bestError)) {
        const bool falling = stillFalling(before, bestError, stopError);
        if (!falling && !(retryThreshold < bestError)) break;
        ++retries;
        if (listener != nullptr) {
            if (falling)
                listener->log(detail::formatClassic(
                    L"Retry %d/%d because error %.2f > %.2f (stop threshold) is still falling\n", retries, retryLimit,
                    bestError, stopError));
            else
                listener->log(detail::formatClassic(L"Retry %d/%d because error %.2f > %.2f (retry threshold)\n",
                                                    retries, retryLimit, bestError, retryThreshold));
        }
        // Separate statements fix the order of the two draws, so the same generator state leads to
        // the same starts.
        const double u1 = uniformFromTwoDraws(random);
        const double u2 = uniformFromTwoDraws(random);
        // A run still falling goes on from about where it ended; one that stalled looks farther.
        if (!falling) ++stalled;
        const double scale = falling ? 1.0 : retryScale(stalled);
        // 2 u - 1 maps a draw from 0..1 to -1..1. For best[0] = 20, scale 1, a change of 10 and u1
        // = 0.75 the new start is 25.
        const double a = scale * best[0] + retryChange(scale * best[0]) * (2.0 * u1 - 1.0);
        const double s = scale * best[1] + retryChange(scale * best[1]) * (2.0 * u2 - 1.0);
        // The random move can pass below zero; such a coefficient starts at 0.
        fn.setStart(a > 0.0 ? a : 0.0, s > 0.0 ? s : 0.0);
        run = runOptimization(fn, p, maxIterations, listener, callback);
        earlierIterations += run.iterations;
        // Taken before bestError is updated, so the next test compares the best errors before and
        // after this retry. A retry without gain leaves the two equal, which counts as stalled.
        before = bestError;
        // A run that ends no better is dropped: best keeps the pair with the lowest error, and the
        // next retry starts from that one.
        if (run.finalError < bestError) {
            bestError = run.finalError;
            transformation->toPhysical(best, p);
        }
    }

    // Stored only once the retries are over; later channels read these entries when they look for
    // a similar one to start from.
    absorption.values[k] = static_cast<float>(best[0]);
    scattering.values[k] = static_cast<float>(best[1]);
    if (listener != nullptr)
        listener->log(
            detail::formatClassic(L"Finished after %d iterations with error %.2f\n", earlierIterations, bestError));
    return bestError;
}

}  // namespace KORVELT::translucency
