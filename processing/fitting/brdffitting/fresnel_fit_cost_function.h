// The cost of the nonlinear Fresnel fit: one common Fresnel value scored against samples that
// may come from many pixels, each evaluated with its own fixed diffuse, specular, lobe,
// rotation and sheen values (its BrdfInputParameters block). The optimiser may also choose
// shared factors for chosen per-sample quantities (the relative set). Without a relative set
// the residuals are computed in a parallel loop over the samples.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "processing/fitting/brdffitting/fitting_cost_function.h"

namespace KORVELT::fitting::brdffitting {

struct BrdfSampleRecord;
template <typename T>
class BrdfInputParameters;

// The quantities of a fit, as bits.
enum FitParameter : std::uint32_t {
    FitAnisotropyRotation = 8,
    FitDiffuse = 16,
    FitSpecular = 32,
    FitSpecularLobe = 64,
    FitFresnel = 128,
    FitSheenCoefficient = 256,
    FitSheenLobe = 512,
};

class FresnelFitCostFunction : public FittingCostFunction {
public:
    // std::runtime_error "Invalid Fresnel fit configuration!" when the relative set holds
    // FitFresnel: the Fresnel values cannot be chosen outright and relatively at once.
    FresnelFitCostFunction(const Model* model, const Metric* metric, std::uint32_t relativeParameters);
    ~FresnelFitCostFunction() override;

    // Both are borrowed until the next init. The residuals walk the set's single-channel
    // records; sample i reads the input block of slot i.
    void init(const BrdfInputSamples* samples, const BrdfInputParameters<float>* inputParameters,
              const float* normal, float diffuseScale, int numThreads);

    void setRelativeFactorsToOne(data::FittingData& record) const;
    // Layout: diffuse, specular and lobe factors (when relative), the Fresnel values in their
    // bounded form, then rotation, sheen and sheen-lobe factors (when relative).
    void packParameters(const data::FittingData& record, float* parameters) const;
    // Outputs of quantities that are not relative stay untouched; lobe and sheenLobe may be
    // null when those are not relative, fresnel when the model has none.
    void unpackParameters(const float* parameters, float& diffuse, float& specular, float* lobe, float* fresnel,
                          float& rotation, float& sheenCoefficient, float* sheenLobe) const;
    void writeParameters(const float* parameters, data::FittingData& record) const;

    // One residual: the metric's residual of the sample's channel 0 against the model summed
    // over its lights, times the first lobe value when weightByLobe.
    float computeSampleResidual(const BrdfSampleRecord& sample, float rotation, float diffuse, float specular,
                                const float* lobe, const float* fresnel, float sheenCoefficient,
                                const float* sheenLobe) const;

    void setParameters(const float* values) override;
    std::int64_t getNumBlocks() override { return static_cast<std::int64_t>(numSamples); }
    void getAllResiduals(float* residuals, int residualsPerBlock) override;
    int getNumParameters() override { return numParameters; }

    void setWeightByLobe(bool weight) { weightByLobe = weight; }
    bool getWeightByLobe() const { return weightByLobe; }
    bool isFresnelOnly() const { return fresnelOnly; }
    // The parallel form needs a Fresnel value and no relative quantity.
    bool usesParallelResiduals() const;
    int getNumThreads() const { return numThreads; }

private:
    void computeResidualsSequential(float* residuals, int stride) const;
    void computeResidualsParallel(float* residuals, int stride) const;
    float fresnelPenalty(float specular, float largestFresnel) const;
    bool hasFresnelValues() const;
    bool hasSheenValues() const;

    float normal[3] = {0.0f, 0.0f, 0.0f};
    const BrdfInputParameters<float>* inputParameters = nullptr;
    std::int32_t numParameters = 1;
    std::uint64_t numSamples = 0;
    std::vector<float> parameters;
    bool relativeDiffuse;
    bool relativeSpecular;
    bool relativeLobe;
    bool relativeRotation;
    bool relativeSheenCoefficient;
    bool relativeSheenLobe;
    bool samplesFlag = false;
    bool fresnelOnly;
    std::vector<const BrdfSampleRecord*> sampleTable;
    std::int32_t numThreads = 1;
    bool weightByLobe;
    int numLobe;
    int numFresnel;
    int numSheenLobe;
};

}  // namespace KORVELT::fitting::brdffitting
