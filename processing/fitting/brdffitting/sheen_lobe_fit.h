// The nonlinear fit of a sheen model's sheen amount and sheen lobe, optionally with the diffuse
// amount and, unless the specular lobe takes no part (noSpecular), the specular amount, lobe,
// Fresnel value and rotation. Built like the specular-lobe fit: regularisation towards the
// start values, six bound residuals after the sample residuals, strict acceptance.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/fitting/brdffitting/fitting_cost_function.h"
#include "processing/fitting/brdffitting/fitting_step.h"

namespace KORVELT::fitting::brdffitting {

class SheenLobeFitCostFunction : public FittingCostFunction {
public:
    SheenLobeFitCostFunction(const Model* model, const Metric* metric, bool fitDiffuse, bool fitSpecular,
                             bool fitLobe, bool fitFresnel, bool fitRotation, bool noSpecular);
    ~SheenLobeFitCostFunction() override;

    // Null for a fitted quantity. std::runtime_error "Bad SheenLobeFitCostFunction: ... is kept
    // fixed but no input value is supplied in call to init()!" for the diffuse amount, the
    // specular amount, the specular lobe and the Fresnel value, checked in that order.
    void init(const BrdfInputSamples* samples, const data::FittingData& record, float rotation,
              const float* diffuse, const float* specular, const float* lobe, const float* fresnel,
              float diffuseScale);
    void setRegularizationReference(const float* lobe, float specular);
    void setSheenRegularizationReference(const float* sheenLobe, float sheenCoefficient);

    // Layout: sheen amount, sheen lobe, then as present diffuse, specular, lobe, Fresnel and
    // rotation.
    void packParameters(const data::FittingData& record, float* parameters) const;
    void unpackParameters(const float* parameters, float& diffuse, float& specular, float& sheenCoefficient,
                          float* lobe, float* fresnel, float& rotation, float* sheenLobe, int flag) const;
    void releaseCaches();

    void setParameters(const float* values) override { parameters = values; }
    std::int64_t getNumBlocks() override { return static_cast<std::int64_t>(numSamples) + 6; }
    void getAllResiduals(float* residuals, int residualsPerBlock) override;
    int getNumParameters() override;

private:
    struct Layout {
        int diffuse = -1, specular = -1, lobe = -1, fresnel = -1, rotation = -1;  // -1: absent
    };
    Layout layout() const;
    bool specularPart(bool flag) const { return flag && !noSpecular; }
    int numLobe() const { return model->getNumSpecularLobeParameters(); }
    int numFresnel() const { return model->hasFresnel() ? model->getNumFresnelParameters() : 0; }

    float normal[3] = {0.0f, 0.0f, 1.0f};
    float rotation = 0.0f;
    float fixedDiffuse = 0.0f;
    float fixedSpecular = 0.0f;
    std::vector<float> fixedLobe;
    std::int32_t numSheenLobeParameters = 0;
    std::vector<float> fixedFresnel;
    std::vector<float> referenceLobe;
    float referenceSpecular = 0.0f;
    std::vector<float> referenceSheenLobe;
    float referenceSheenCoefficient = 0.0f;
    std::uint64_t numSamples = 0;
    const float* parameters = nullptr;
    std::int32_t samplesFlag = 1;
    bool fitDiffuse;
    bool fitSpecular;
    bool fitLobe;
    bool fitFresnel;
    bool fitRotation;
    bool noSpecular;
};

class SheenLobeFitStep : public FittingStep {
public:
    explicit SheenLobeFitStep(const boost::shared_ptr<SheenLobeFitCostFunction>& costFunction)
        : costFunction(costFunction) {}

protected:
    boost::shared_ptr<SheenLobeFitCostFunction> costFunction;
    std::vector<float> residualBuffer;
};

class NonlinearSheenLobeFitStep : public SheenLobeFitStep, public IteratingStep::ConditionalIterationBreak {
public:
    using MinimizerPtr = boost::shared_ptr<minimizer::NonlinearMinimizer<float>>;

    NonlinearSheenLobeFitStep(const boost::shared_ptr<SheenLobeFitCostFunction>& costFunction,
                              const MinimizerPtr& minimizer, std::int32_t numLobeParameters,
                              std::int32_t numFresnelParameters, std::int32_t numSheenParameters, float tolerance,
                              std::int32_t maxIterations, bool subtractTolerance, bool useReference,
                              bool useSheenReference);

    bool shouldBreak() override { return !improved; }
    bool isImproved() const { return improved; }
    std::int32_t getMaxIterations() const { return maxIterations; }

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    MinimizerPtr minimizer;
    std::int32_t numLobeParameters;
    std::int32_t numFresnelParameters;
    std::int32_t numSheenParameters;
    float tolerance;
    std::int32_t maxIterations;
    bool improved = false;
    bool subtractTolerance;
    bool useReference;
    bool useSheenReference;
};

}  // namespace KORVELT::fitting::brdffitting
