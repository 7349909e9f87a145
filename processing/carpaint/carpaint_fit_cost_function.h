// The residuals of the car-paint BRDF fit: one weighted residual per sample between its value
// and the DodAzuze2 lobes at its directions (optionally with the normal tilted about the axis
// common to all directions), then one penalty for parameters out of bounds. The minimizers
// differentiate it numerically.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "processing/carpaint/carpaint_brdf_fitter.h"
#include "processing/minimizer/nonlinear_minimizer.h"

namespace KORVELT::fitting::carpaint::v2 {

// All residuals form the one block of the simple cost base: the minimizer is made with
// samples + 1 residuals per block.
class CarPaintBRDFFitCostFunction : public minimizer::SimpleNonlinearCostFunction<double> {
public:
    using Sample = CarPaintBRDFFitter::Sample;
    using Solution = CarPaintBRDFFitter::Solution;

    // std::runtime_error "Unsupported Fresnel Variant." unless the variant is "Schlick1994" or
    // "Schlick1994Normalized". The samples must outlive the cost function.
    CarPaintBRDFFitCostFunction(const std::vector<Sample>* samples, std::int32_t model,
                                const ov::SmartEnum<brdf::EFresnelVariantBase>& fresnelVariant,
                                std::int32_t residualMode, std::int32_t numLobes, bool fixedF0Enabled, float fixedF0,
                                bool fitNormalTilt, float indexOfRefraction, bool nonRefractive, float minHalfAngle);

    void setParameters(const double* values) override;
    void getResidual(double* residuals) override { computeCost(residuals); }

    // One residual per sample, then the penalty.
    void computeCost(double* residuals) const;
    void unpackParameters(const double* values, Solution& block) const;
    double computePenalty(const Solution& block) const;

    // The normal of the plane through every light and view direction, when one exists: the
    // first sample's light x view, accepted when no further direction lies more than
    // `tolerance` on its positive side.
    static std::optional<cpa2::Vec3> findTiltAxis(const std::vector<Sample>& samples, double tolerance);
    // The largest normal tilt without penalty (5 degrees), where lobes are fitted.
    static constexpr float kMaxNormalTilt = 0.08726646f;
    // The lower roughness bound for a coat and the smallest half-vector angle of the samples.
    static float smallestRoughness(float indexOfRefraction, bool nonRefractive, float minHalfAngle);

    // The lobes evaluated in double rather than in float, as the decoders do. The L1 fit's
    // cost is a small fraction of the readings, which the float rounding of the lobes would
    // blur; the least-squares fit keeps the float evaluation its difference steps are set for.
    void setDoublePrecision(bool on) { doublePrecision = on; }

    int getNumParameters() const;
    bool isFittingNormalTilt() const { return fitNormalTilt; }
    const std::optional<cpa2::Vec3>& getTiltAxis() const { return tiltAxis; }
    const Solution& getParameterBlock() const { return parameters; }

private:
    Solution parameters;
    const std::vector<Sample>* samples;
    std::int32_t model;
    ov::SmartEnum<brdf::EFresnelVariantBase> fresnelVariant;
    std::int32_t numLobes;
    bool fixedF0Enabled;
    float fixedF0;
    bool fitNormalTilt;
    std::optional<cpa2::Vec3> tiltAxis;
    std::int32_t residualMode;
    float minRoughness;
    float maxRoughness = 0.6f;
    bool doublePrecision = false;
};

}  // namespace KORVELT::fitting::carpaint::v2
