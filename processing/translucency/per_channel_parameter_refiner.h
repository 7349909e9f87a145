// The refinement step that fits each channel's coefficient pair on its own, g and the other
// channels fixed, optionally on a spectrum downsampled by a factor: a channel whose measured
// curves resemble an earlier one starts from that one's values, and one whose error stays high
// is retried from randomly moved starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "processing/translucency/all_parameters_error_fn.h"
#include "processing/translucency/nonlinear_optim_base.h"
#include "processing/translucency/parameter_optimizer.h"
#include "processing/translucency/render_spectrum.h"

namespace KORVELT::translucency {

// The coefficient pair of one channel, simulated in that channel's one-channel configuration.
class MyChannelErrorFn : public ParameterErrorFnBase {
public:
    MyChannelErrorFn(const SpectralConfig& channelConfig,
                     const std::vector<std::shared_ptr<ParameterDataSetSimulator>>& simulators,
                     std::shared_ptr<const Metric> metric, std::shared_ptr<ParameterTransformation> transformation,
                     int accumulationType, int channel, double startSigmaA, double startSigmaS,
                     const TranslucentMaterial& material, bool debugEnabled,
                     const std::filesystem::path& debugDirectory);

    int getNumParameters() override { return 2; }
    void setParameters(const double* p) override;
    void getParameters(double* p) override;
    // Over the data sets, each one's channel error of its measured curves.
    double computeError() override;
    void setStart(double sigmaA, double sigmaS);

    // The channel in the measured curves.
    int channel;
    double startSigmaA;
    double startSigmaS;
};

class PerChannelParameterRefiner : public ParameterOptimizerStep, public NonlinearOptimBase {
public:
    // A factor below 1 is 1: full resolution.
    PerChannelParameterRefiner(std::shared_ptr<const Metric> metric, double downsampleFactor, std::string nameSuffix);

    // One error per channel of the (downsampled) configuration; nothing for a tristimulus
    // configuration with a factor above 1. The coefficients are written back only at the end.
    RefineResult refineParameters(const ParameterOptimizerInterface* optimizer, TranslucentMaterial& material,
                                  utils::ProgressListener* listener) override;
    // The channel's best error; its refined pair goes into the two spectra.
    double refineChannelParameters(const ParameterOptimizerInterface* optimizer, const TranslucentMaterial& material,
                                   const ParameterOptimizerInterface::DataSetList& sets, const SpectralConfig& config,
                                   RenderSpectrumT<float>& absorption, RenderSpectrumT<float>& scattering, int channel,
                                   utils::ProgressListener* listener);
    std::string getName() const override;
    std::wstring getDescription() const override;

    double downsampleFactor;
    // Retries of a channel above the stop error: while the last one lowered the error by a tenth,
    // or while it stays above the metric's retry threshold; at most this many.
    std::uint64_t retryCount = 10;
    // A retry starts from the best pair, each coefficient moved at random by up to retryShare of
    // its value and at least by retryParameterChange (0: one retry from the best pair unchanged);
    // the i-th retry of a channel whose error stalled starts from the best pair scaled by
    // (1 - retryShare)^(i - 1).
    double retryParameterChange = 0.1;
    double retryShare = 0.5;
    // How far a retry may move a coefficient of this value either way.
    double retryChange(double coefficient) const;
    // The factor on the best pair that the stalled retry `retry` (from 1) starts from.
    double retryScale(std::uint64_t retry) const;
    std::shared_ptr<const Metric> metric;
    // 0: off.
    double selfSimilarityThreshold = 0.0;
    // Advances over every channel and call of the step.
    std::mt19937 random{1u};
    std::string nameSuffix;
};

}  // namespace KORVELT::translucency
