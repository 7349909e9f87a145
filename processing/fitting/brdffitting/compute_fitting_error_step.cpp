// The fitting error step.
#include "processing/fitting/brdffitting/compute_fitting_error_step.h"

#include <cmath>

#include "processing/fitting/brdffitting/fit_metric.h"

namespace KORVELT::fitting::brdffitting {

// The two flags ask the base for integral samples and no integral weighting, so that both errors
// can be measured.
ComputeFittingErrorStep::ComputeFittingErrorStep(const Metric* metric, const Model* model,
                                                 const LuminanceRow& luminance)
    : LinearColorFittingStep(metric, model, luminance, true, false) {}

void ComputeFittingErrorStep::setClampedFactor(double x) {
    // NaN fails both x > 0 and x <= 0 and so reaches the last 1.0.
    integralWeight = x > 0.0 ? (x < 1.0 ? x : 1.0) : (x <= 0.0 ? 0.0 : 1.0);
}

void ComputeFittingErrorStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    // The sample data must be prepared before either error is computed.
    prepareSampleData(samples, data);
    double sum = 0.0;
    for (std::uint64_t c : metric->getChannelOrder()) {
        const float e = computeChannelError(samples, data, c, nullptr);
        sum += static_cast<double>(e) * e;
    }
    const float colorError = static_cast<float>(std::sqrt(sum));
    const float integralError = computeIntegralError(samples, data, nullptr);
    values.clear();
    addValue("RMSE color samples", colorError);
    addValue("RMSE integral samples", integralError);
    const float w = static_cast<float>(integralWeight);
    // With the default weight of 0.8, a colour error of 0.1 and an integral error of 0.2 give 0.02
    // + 0.16 = 0.18.
    error = (1.0f - w) * colorError + w * integralError;
}

}  // namespace KORVELT::fitting::brdffitting
