// The colour step: per-channel diffuse and specular colours of one BRDF whose geometry is known.
// Its usual path is a weighted linear least-squares solve from the fit metric's rows, guarded
// against degenerate terms, optionally held to the integral (luminance) measurements per angle
// bin, with a white-specular mode and an optional robust refit on random three-sample fits.
// Mode 2 fits the colours nonlinearly through ColorFitCostFunction instead.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/fitting/brdffitting/linear_color_fitting_step.h"

namespace KORVELT::fitting::brdffitting {

class ColorFitCostFunction;

struct ColorFittingOptions {
    double relativeTermThreshold = 0.0;  // a term whose share is below this is degenerate
    double viewAngleThreshold = 0.0;     // degrees; above 0, samples viewed beyond it are weighted out
    bool useIntegralSamples = false;
    bool integralWeighting = false;
    bool useRansac = false;
    bool keepSpecular = false;
    bool keepDiffuse = false;
    bool regularizeSpecularLuminance = false;
    std::int32_t minEquationsPerParameter = 0;
    std::int32_t whiteSpecular = 0;  // 1: one specular value for all channels
    std::int32_t mode = 0;           // 0 least squares, 1 non-negative least squares, 2 nonlinear
};

// ln(1 - p) / ln(1 - (1 - outlierRatio)^s) in double, truncated.
std::uint32_t ransacIterationCount(std::uint32_t sampleSize, double outlierRatio, double successProbability);

class ColorFittingStep : public LinearColorFittingStep {
public:
    ColorFittingStep(const Metric* metric, float tolerance, const Model* model, const LuminanceRow& luminance,
                     const ColorFittingOptions& options);
    ~ColorFittingStep() override;

    // Fits the record's colours to the used samples (all for an empty set) and returns the norm
    // of the channel errors over all samples; errors[j] becomes sample j's mean absolute
    // residual, +infinity when it was not evaluated. A failed fit keeps the colours and sets the
    // record's error to -1.
    float fitColors(const BrdfInputSamples& samples, data::FittingData& data, float* errors,
                    const std::vector<std::uint64_t>& used);
    // True on success; the colours change only then.
    bool solveLinearColors(const BrdfInputSamples& samples, data::FittingData& data, float* diffuse, float* specular,
                           const std::vector<std::uint64_t>& used);
    void computeIntegralCorrectionFactors(const BrdfSampleRecord* first, std::uint64_t count);
    // 3 x view bin + light bin.
    int angleBin(const BrdfSampleRecord& sample) const;
    // The robust refit after an ordinary fit with its per-sample errors and its error.
    float refitColorsRansac(const BrdfInputSamples& samples, data::FittingData& data, const std::vector<float>& errors,
                            float previousError);

    const ColorFittingOptions& getOptions() const { return options; }
    const std::vector<double>& getCorrectionFactors() const { return correctionFactors; }

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    // Mode 2; false when the result is not finite.
    bool fitColorsNonlinear(const BrdfInputSamples& samples, data::FittingData& data);

    boost::shared_ptr<ColorFitCostFunction> costFunction;
    float tolerance;
    ColorFittingOptions options;
    double viewBinEdges[2] = {25.0, 56.5};
    double lightBinEdges[2] = {37.5, 56.5};
    std::vector<double> correctionFactors;

private:
    // Reused between runs.
    std::vector<float> sampleErrors;
    std::vector<float> residualScratch;
};

// The colour step as the colour inspection builds it; nothing else differs.
class ColorDebbuggingStep : public ColorFittingStep {
public:
    using ColorFittingStep::ColorFittingStep;
    ~ColorDebbuggingStep() override;
};

}  // namespace KORVELT::fitting::brdffitting
