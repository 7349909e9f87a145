// A step that changes nothing: it measures how well the fit record reproduces the colour and the
// integral samples, records both and reports a blend of them as its error, which the fitters
// compare between passes.
#pragma once

#include "processing/fitting/brdffitting/linear_color_fitting_step.h"

namespace KORVELT::fitting::brdffitting {

class ComputeFittingErrorStep : public LinearColorFittingStep {
public:
    ComputeFittingErrorStep(const Metric* metric, const Model* model, const LuminanceRow& luminance);

    // The share of the integral error in the step error, clamped to [0, 1]; NaN gives 1.
    void setClampedFactor(double x);
    double getIntegralWeight() const { return integralWeight; }

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    double integralWeight = 0.8;
};

}  // namespace KORVELT::fitting::brdffitting
