// The nonlinear fit of one BRDF's specular lobe: the specular amount and the lobe, and where
// asked the diffuse amount, the Fresnel value and (anisotropy variant) the rotation, against
// the single-channel samples of one pixel or cluster. Bound residuals follow the sample
// residuals; the start values can become a regularisation reference. A run is accepted only
// when its error is strictly lower than before (NaN never).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/fitting/brdffitting/fitting_cost_function.h"
#include "processing/fitting/brdffitting/fitting_step.h"

namespace KORVELT::fitting::brdffitting {

// The regularisation factor that pulls lobe values and an amount towards a reference: 1
// without reference; else the product over the n values of 1 + 0.003 / min(v, r) * t, with
// t = r / v - 1 when r > v and (v / r - 1)^2 otherwise, times
// 1 + 0.1 / ((aRef + 0.01) * r0) * (aRef - a)^2.
float referenceRegularization(float amount, float referenceAmount, const float* values, const float* references,
                              int n);

// One minimisation of a lobe step and its verdict. The old error is the cost of the start per
// block, the new one the final cost per block. Improved only when strictly below the old error
// (less the tolerance when asked); a NaN error never is.
struct LobeMinimization {
    float oldError;
    float newError;
    std::int32_t iterations;
    bool improved;
};
LobeMinimization minimizeLobe(minimizer::NonlinearMinimizer<float>& minimizer, float* parameters,
                              float* residualBuffer, std::int64_t numBlocks, float tolerance,
                              std::int32_t maxIterations, bool subtractTolerance);

class SpecularLobeFitCostFunction : public FittingCostFunction {
public:
    SpecularLobeFitCostFunction(const Model* model, const Metric* metric, bool fitFresnel, bool noDiffuse);
    ~SpecularLobeFitCostFunction() override;

    // std::runtime_error "Bad SpecularLobeFitCostFunction: Fresnel parameter is kept fixed but
    // no input value is supplied in call to init()!" or "... Sheen parameter ..." when a fixed
    // value is missing; "Out of memory" when the caches cannot be allocated.
    void init(const BrdfInputSamples* samples, const data::FittingData& record, float rotation,
              const float* fresnel, float diffuseScale, float sheenCoefficient, const float* sheenLobe);
    void setRegularizationReference(const float* lobe, float specular);
    // The diffuse and specular amounts start at no more than this fraction of their upper bounds
    // (0.98 unless set).
    void setSpecularStartLimit(float fraction) { specularStartLimit = fraction; }

    // Layout: diffuse (unless noDiffuse), specular, lobe and Fresnel (when fitted) in the
    // model's bounded form, and the rotation, which only the anisotropy variant counts.
    virtual void packParameters(const data::FittingData& record, float* parameters) const;
    virtual void unpackParameters(const float* parameters, float& diffuse, float& specular, float* lobe,
                                  float* fresnel, float& rotation, int flag) const;
    // Writes what a variant fits beyond the amounts, the lobe, Fresnel and the rotation into the
    // record: nothing here.
    virtual void unpackFurther(const float* /*parameters*/, data::FittingData& /*record*/) const {}
    // Brings the diffuse and specular amounts of packed parameters that lie beyond their bounds
    // back to the values they stand for, and amounts beyond the energy limit inside it as a start
    // does; true when one was beyond.
    bool foldAmounts(float* parameters) const;
    // Where a step minimises again from inside the bounds: the folded amounts here, a diffuse
    // amount at 0 at 0.05 and a specular amount near its upper bound 10 % inside; true when that
    // point differs from the parameters'.
    virtual bool restartPoint(float* parameters) const;
    virtual void prepareCache();
    void releaseCaches();

    void setParameters(const float* values) override { parameters = values; }
    // The single-channel samples and the four bound residuals.
    std::int64_t getNumBlocks() override { return static_cast<std::int64_t>(numSamples) + 4; }
    void getAllResiduals(float* residuals, int residualsPerBlock) override;
    int getNumParameters() override;
    float getRegularizationWeight(float specular, const float* lobe, const float* fresnel, int flag) override;

    bool getFitFresnel() const { return fitFresnel; }
    // Whether the packed parameters' F0 lies on or near a bound of its packing (false when
    // Fresnel is not fitted), and the Fresnel values of one packing put into another.
    bool fresnelNearItsBound(const float* parameters) const;
    void copyFresnel(const float* from, float* to) const;
    // Where F0 is fitted under a Fresnel factor that is not normalised and the specular amount
    // lies above 1, a metal's reflectance carried by a dielectric's F0: moves the parameters to
    // the F0 of the same specular x F0 at amount 0.9 (F0 at most 0.99); true when it did.
    bool metalRestartPoint(float* parameters) const;
    // Where the model has F0 and the diffuse amount lies above 0.1: moves the parameters to 5 %
    // of that amount, with F0 raised by it (to at most 0.99, never lowered) where F0 is fitted;
    // true when it did.
    virtual bool diffuseMetalRestartPoint(float* parameters) const;
    // Where a lobe parameter of the packed parameters lies within 0.1 % of the range of a bound
    // of its gloss range: moves the lobe to that of the packed start; true when it did.
    bool lobeRestartPoint(float* parameters, const float* start) const;
    // A lobe in the broadest quarter of its gloss range moved to half its gloss; false where the
    // lobe is sharper or there is more than one lobe parameter.
    bool broadLobeRestartPoint(float* parameters) const;
    bool getNoDiffuse() const { return noDiffuse; }
    std::uint64_t getGeometryCacheBytes() const { return geometryCache.size(); }

protected:
    // The sum over the lights of sample i's model values; `entry` walks the light entries.
    float predictSample(const BrdfSampleRecord& sample, std::uint64_t& entry, float diffuse, float specular,
                        const float* lobe, const float* fresnel, float rotation) const;
    void computeResiduals(float* residuals, int stride, bool batched);
    int numLobe() const { return model->getNumSpecularLobeParameters(); }
    int fresnelIndex() const;
    // Amounts beyond the energy limit become the ones that render, scaled by the start limit;
    // true when they were beyond.
    bool startInsideEnergyLimit(float& diffuse, float& specular, float f0) const;
    int numFresnel() const { return model->hasFresnel() ? model->getNumFresnelParameters() : 0; }

    float normal[3] = {0.0f, 0.0f, 1.0f};
    float rotation = 0.0f;
    std::vector<float> fixedFresnel;
    float sheenCoefficient = 0.0f;
    std::vector<float> sheenLobe;
    std::vector<float> referenceLobe;  // empty until set
    float referenceSpecular = 0.0f;
    std::uint64_t numSamples = 0;
    const float* parameters = nullptr;
    std::int32_t samplesFlag = 1;
    std::vector<unsigned char> geometryCache;
    std::vector<std::pair<float, float>> sheenTerms;  // (albedo scaling, sheen term) per light entry
    // The metric's record of each reading, computed once per sample set: the target's CIELAB
    // lightness is a cube root, which every evaluation otherwise took again.
    std::uint64_t recordFloats = 0;
    std::vector<float> metricRecords;
    const BrdfInputSamples* recordedSamples = nullptr;  // the set the records are of
    // Each evaluation's unpacked lobe and Fresnel values, kept so that it allocates nothing.
    std::vector<float> lobeValues, fresnelValues;
    bool fitFresnel;
    bool fitLobe = true;
    bool noDiffuse;
    float specularStartLimit = 0.98f;
};

// The rotation is fitted too, as the last entry; all directions go to the model in one batch.
class SpecularLobeAndAnisotropyFitCostFunction : public SpecularLobeFitCostFunction {
public:
    using SpecularLobeFitCostFunction::SpecularLobeFitCostFunction;

    void getAllResiduals(float* residuals, int residualsPerBlock) override;
    int getNumParameters() override { return SpecularLobeFitCostFunction::getNumParameters() + 1; }
    void unpackParameters(const float* parameters, float& diffuse, float& specular, float* lobe, float* fresnel,
                          float& rotation, int flag) const override;
    void prepareCache() override;
};

class SpecularLobeFitStep : public FittingStep {
public:
    explicit SpecularLobeFitStep(const boost::shared_ptr<SpecularLobeFitCostFunction>& costFunction)
        : costFunction(costFunction) {}

    const boost::shared_ptr<SpecularLobeFitCostFunction>& getCostFunction() const { return costFunction; }

protected:
    boost::shared_ptr<SpecularLobeFitCostFunction> costFunction;
    std::vector<float> residualBuffer;
};

class NonlinearSpecularLobeFitStep : public SpecularLobeFitStep, public IteratingStep::ConditionalIterationBreak {
public:
    using MinimizerPtr = boost::shared_ptr<minimizer::NonlinearMinimizer<float>>;

    NonlinearSpecularLobeFitStep(const boost::shared_ptr<SpecularLobeFitCostFunction>& costFunction,
                                 const MinimizerPtr& minimizer, std::int32_t numLobeParameters,
                                 std::int32_t numFresnelParameters, std::int32_t numSheenParameters, float tolerance,
                                 std::int32_t maxIterations, bool subtractTolerance, bool useReference);

    bool shouldBreak() override { return !improved; }
    bool isImproved() const { return improved; }
    std::int32_t getMaxIterations() const { return maxIterations; }
    // When a minimisation ends with an amount beyond its bound, minimise again from the value it
    // stands for (off unless set).
    void setRestartInsideBounds(bool restart) { restartInsideBounds = restart; }
    // Keep fitted widths that the canonical form would make one because they lie within 5 % of
    // each other (off unless set).
    void setKeepNearlyIsotropicWidths(bool keep) { keepNearlyIsotropicWidths = keep; }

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
    bool restartInsideBounds = false;
    bool keepNearlyIsotropicWidths = false;
};

}  // namespace KORVELT::fitting::brdffitting
