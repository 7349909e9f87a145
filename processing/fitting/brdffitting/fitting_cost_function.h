// The cost functions of the nonlinear fitting steps compare the model's prediction for each
// sample with the measured value through a fit metric. FittingCostFunction is their common
// base: it holds the model, the metric and the sample set, gathers the light and view
// directions of the single-channel samples into flat arrays (so that the model evaluates all of
// them in one call per residual evaluation), keeps the optimiser images of the amount bounds
// and applies the energy limit between the diffuse and specular amounts.
#pragma once

#include <cstdint>
#include <vector>

#include "processing/minimizer/bounded_parameters.h"
#include "processing/minimizer/nonlinear_minimizer.h"

namespace KORVELT::brdf {
template <class T>
class LambertBasedBrdfModel;
}  // namespace KORVELT::brdf

namespace KORVELT::fitting::brdffitting {

class BrdfInputSamples;

namespace data {
struct FittingData;
}  // namespace data

namespace metrics {
template <typename T>
class FitMetric;
}  // namespace metrics

// How the cost functions and their restarts pack a parameter for the unbounded minimisers: an
// amount in [0, upper] reflects at its bounds, a rotation is periodic over a half turn.
inline float toFreeAmount(float value, float upper) {
    return minimizer::toUnboundedParameter(value, 0.0f, upper, minimizer::BoundMode::Reflect);
}
inline float fromFreeAmount(float free, float upper) {
    return minimizer::fromUnboundedParameter(free, 0.0f, upper, minimizer::BoundMode::Reflect);
}
inline float toFreeRotation(float rotation) {
    return minimizer::toUnboundedParameter(rotation, -1.5707964f, 1.5707964f, minimizer::BoundMode::Periodic);
}
inline float fromFreeRotation(float free) {
    return minimizer::fromUnboundedParameter(free, -1.5707964f, 1.5707964f, minimizer::BoundMode::Periodic);
}

class FittingCostFunction : public minimizer::MultiBlockNonlinearCostFunction<float> {
public:
    using Model = brdf::LambertBasedBrdfModel<float>;
    using Metric = metrics::FitMetric<float>;

    // Both are borrowed and must outlive the cost function.
    FittingCostFunction(const Model* model, const Metric* metric);
    ~FittingCostFunction() override;

    // Every fitting cost function computes all residuals at once.
    void getBlockResiduals(std::int64_t block, float* residuals) override;
    virtual int getNumParameters() = 0;
    // The model's specular regularisation weight.
    virtual float getRegularizationWeight(float specular, const float* lobe, const float* fresnel, int flag);

    // The set is borrowed; prepareSampleGeometry reads its single-channel records.
    void setSampleSet(const BrdfInputSamples* samples);
    // One (view, light) pair per light of every single-channel record, in list order. The
    // arrays only grow, so one cost function serves many sets without reallocating.
    void prepareSampleGeometry();
    void initializeSamples(const BrdfInputSamples* samples);

    // A null pointer or a count of 0 empties the values.
    void setLobePenaltyValues(const float* values, std::uint64_t count);
    const std::vector<float>& getLobePenaltyValues() const { return lobePenaltyValues; }

    void setDiffuseFactor(float factor) { diffuseFactor = factor; }
    float getDiffuseFactor() const { return diffuseFactor; }
    void setClampSpecular(bool clamp) { clampSpecular = clamp; }
    bool getClampSpecular() const { return clampSpecular; }

    // Scales both amounts down when diffuse x diffuseFactor plus the specular share exceeds 1
    // (after clamping the specular amount when clampSpecular is set); true when it did.
    bool limitEnergy(float& diffuse, float& specular, float f0) const;

    const Model* getModel() const { return model; }
    const Metric* getMetric() const { return metric; }
    const BrdfInputSamples* getSampleSet() const { return samples; }
    std::uint64_t getNumLightEntries() const { return numLightEntries; }
    // 3 floats per entry.
    const float* getViewDirections() const { return viewDirections.data(); }
    const float* getLightDirections() const { return lightDirections.data(); }

protected:
    const Model* model;
    const Metric* metric;
    bool anisotropicModel;
    const BrdfInputSamples* samples = nullptr;
    std::vector<float> lobePenaltyValues;
    float diffuseFactor = 1.0f;
    std::vector<float> viewDirections;
    std::vector<float> lightDirections;
    std::uint64_t numLightEntries = 0;
    std::vector<float> modelValues;  // one per light entry
    bool clampSpecular = false;
    // Optimiser images of the amount bounds: diffuse (and the unit bounds) on [0, 1], specular
    // 0 on [0, the model's largest Fresnel normalisation].
    float diffuseLowerBound;
    float diffuseUpperBound;
    float specularLowerBound;
    float unitLowerBound;
    float unitUpperBound;
};

}  // namespace KORVELT::fitting::brdffitting
