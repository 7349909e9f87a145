// The normal steps of the single-BRDF fitters: they estimate the surface normal of one sample
// set together with the achromatic diffuse amount and, where asked, the specular amount and the
// anisotropy rotation. Photometric stereo gives a closed-form start from the single-channel
// point-light samples; the specular normal initialisation tries a linear least-squares analysis
// of the specular highlights first and falls back to photometric stereo; the nonlinear normal
// step refines the normal inside the fitters' iteration loop. All nonlinear work goes through
// one NormalFitCostFunction and a nonlinear minimizer.
#pragma once

#include <cstdint>
#include <utility>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/fitting/brdffitting/fitting_step.h"

namespace KORVELT::brdf {
template <class T>
class LambertBasedBrdfModel;
}  // namespace KORVELT::brdf

namespace KORVELT::minimizer {
template <typename T>
class NonlinearMinimizer;
}  // namespace KORVELT::minimizer

namespace KORVELT::fitting::brdffitting {

class NormalFitCostFunction;
struct LLSHighlight;
struct LLSNormalEstimate;

namespace metrics {
template <typename T>
class FitMetric;
}  // namespace metrics

class NormalFittingBaseStep : public FittingStep {
public:
    explicit NormalFittingBaseStep(const boost::shared_ptr<NormalFitCostFunction>& costFunction);

    const boost::shared_ptr<NormalFitCostFunction>& getCostFunction() const { return costFunction; }

protected:
    boost::shared_ptr<NormalFitCostFunction> costFunction;
};

// Binds the cost function to the sample set and the record's diffuse factor; runs once before
// the fitters' loop.
class NormalFittingInitStep : public NormalFittingBaseStep {
public:
    using NormalFittingBaseStep::NormalFittingBaseStep;

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;
};

class NonlinearNormalFittingBaseStep : public NormalFittingBaseStep {
public:
    using MinimizerPtr = boost::shared_ptr<minimizer::NonlinearMinimizer<float>>;

    NonlinearNormalFittingBaseStep(const boost::shared_ptr<NormalFitCostFunction>& costFunction,
                                   const MinimizerPtr& minimizer, float tolerance, std::int32_t maxIterations);

    // Binds the cost function to the record and packs it; the RMS error at the start.
    float initializeParameters(const data::FittingData& data, float* parameters);
    // The RMS error after the minimisation; its count adds to the step's iterations.
    float minimizeParameters(float* parameters);
    // Writes normal, amounts and rotation; true when the energy limit scaled the amounts.
    bool applyParameters(const float* parameters, data::FittingData& data);

protected:
    MinimizerPtr minimizer;
    float tolerance;
    std::int32_t maxIterations;
};

class PhotometricStereoNormalFittingStep : public NormalFittingBaseStep {
public:
    using Metric = metrics::FitMetric<float>;

    // Metric and model are borrowed.
    PhotometricStereoNormalFittingStep(const Metric* metric,
                                       const boost::shared_ptr<NormalFitCostFunction>& costFunction,
                                       const brdf::LambertBasedBrdfModel<float>* model);

    // Least squares of L · g = t over the single-channel point-light records with a positive
    // weight; a target above `scale` (brighter than any diffuse surface) enters at `scale` with
    // its weight scaled by scale / t. The normal is g / |g| and the albedo |g|; with fewer than
    // 3 equations (albedo 0) or |g| up to 1e-5 the normal is (0, 0, 1) and the result false.
    // std::runtime_error for a non-finite solution or normal.
    static bool solveNormal(const BrdfInputSamples& samples, data::FittingData& data, float* albedo, float scale,
                            const Metric* metric, float diffuseFactor);

protected:
    // Solves with scale 1/π into the diffuse amount; the error is the residual norm over the
    // block count.
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    const brdf::LambertBasedBrdfModel<float>* model;
    const Metric* metric;
};

class NonlinearNormalFitStep : public NonlinearNormalFittingBaseStep, public IteratingStep::ConditionalIterationBreak {
public:
    // With isotropicApproximation the normal of an anisotropic lobe is fitted first against the
    // mean of its first two parameters, then from there against the lobe itself.
    NonlinearNormalFitStep(const boost::shared_ptr<NormalFitCostFunction>& costFunction,
                           const MinimizerPtr& minimizer, float tolerance, std::int32_t maxIterations,
                           bool isotropicApproximation);

    // The loop ends after a pass that did not improve the RMS error by more than the tolerance.
    bool shouldBreak() override { return !improved; }
    bool isImproved() const { return improved; }

protected:
    // Works on a copy; the record changes only when the fit improved.
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    bool improved = false;
    bool isotropicApproximation;
};

class SpecularNormalFitStep : public NonlinearNormalFittingBaseStep {
public:
    using Metric = metrics::FitMetric<float>;

    // Metric and model are borrowed; dumpStep is kept and never run. llsLobeOption is the
    // number of Gaussians of the linear analysis (above 2: the lobe widths of the second).
    SpecularNormalFitStep(const Metric* metric, const boost::shared_ptr<NormalFitCostFunction>& costFunction,
                          const MinimizerPtr& minimizer, const brdf::LambertBasedBrdfModel<float>* model,
                          const FittingStepPtr& dumpStep, bool checkSpecularity, float glossThreshold,
                          float tolerance, std::int32_t maxIterations, bool keepLobeParameters,
                          bool skipPhotometricFallback, std::int32_t llsLobeOption, bool restoreDiffuseAmount);

    // A nonlinear fit from the record's normal and, unless that lies within 5 degrees of the
    // zenith, one from the zenith; the better one is taken when it beats the start by more than
    // the tolerance.
    bool refineNormal(const BrdfInputSamples& samples, data::FittingData& data);
    // Normal, diffuse amount and lobe from the linear analysis of the highlights of the
    // single-channel area-light records; false when the analysis failed. std::runtime_error
    // "More than two lobes are not supported yet by LLS initialization!" for a model with more
    // lobes than the analysis gives.
    bool initializeFromLinearFit(const BrdfInputSamples& samples, data::FittingData& data);

    bool getCheckSpecularity() const { return checkSpecularity; }
    std::int32_t getLlsLobeOption() const { return llsLobeOption; }
    const FittingStepPtr& getDumpStep() const { return dumpStep; }

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    const brdf::LambertBasedBrdfModel<float>* model;
    const Metric* metric;
    FittingStepPtr dumpStep;
    bool checkSpecularity;
    float glossThreshold;
    bool keepLobeParameters;
    bool skipPhotometricFallback;
    std::int32_t llsLobeOption;
    bool restoreDiffuseAmount;
};

// The angular width, in radians, of a highlight's lobe of half-width x (radians) about the
// estimate's normal: the light segment's point turned by ±x about the segment, projected onto
// the plane of normal and view and mirrored into half vectors. Where that plane holds the
// segment (|m·u| < 1e-5) the point is taken unprojected.
float lobeWidthAngle(const LLSHighlight& entry, const float* normal, float x);
// The smallest and largest azimuthal mean of the highlights' widths (component j) in degrees:
// a Gaussian of 15 degrees in azimuth, centred every 5 degrees.
std::pair<float, float> anisotropicWidthRange(const LLSNormalEstimate& result, int j);

}  // namespace KORVELT::fitting::brdffitting
