// The single-BRDF fitters: a fitter owns a chain of fitting steps that fits one BRDF model to
// one sample set. BrdfFitter carries the machinery (the fit record filled from the caller's
// values, the chain run, the results handed back, the steps file of a debug fit and the step
// statistics); its subclasses build chains in their constructors or replace the fit.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/smart_ptr/owner_less.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/fitting/brdffitting/fitting_step.h"
#include "processing/fitting/brdffitting/step_statistics.h"

namespace KORVELT::brdf {
template <class T>
class LambertBasedBrdfModel;
}  // namespace KORVELT::brdf

namespace KORVELT::fitting::brdffitting {

namespace metrics {
template <typename T>
class FitMetric;
}  // namespace metrics

class BrdfFitter {
public:
    using Model = brdf::LambertBasedBrdfModel<float>;
    using Metric = metrics::FitMetric<float>;
    // Steps by ownership order: one entry per step object, whatever pointer reaches it.
    using NamedSteps = std::map<FittingStepPtr, std::string, boost::owner_less<FittingStepPtr>>;

    // Metric and model are borrowed and must outlive the fitter.
    BrdfFitter(const Metric* metric, const Model* model, bool debugOutput);
    virtual ~BrdfFitter();
    BrdfFitter(const BrdfFitter&) = delete;
    BrdfFitter& operator=(const BrdfFitter&) = delete;

    // The arrays are written in place (null where the record allows it); normal and
    // auxiliaryVector point to three floats, rotation and auxiliaryScalar to one, and are
    // handed back. With debug output and a debug name, the steps file is the name (UTF-8) with
    // ".steps.txt" appended; it is closed also when a step throws. Exceptions of the steps pass
    // through.
    virtual float fit(const BrdfInputSamples& samples, float diffuseAmount, float specularAmount, float error,
                      float diffuseFactor, float* normal, float* rotation, float* diffuseColor, float* specularColor,
                      float* specularLobeParameters, float* fresnelParameters, float* lobePenaltyValues,
                      float* auxiliaryValues, float* auxiliaryVector, float* auxiliaryScalar,
                      const std::wstring& debugName, float sheenAmount, float* sheenColor,
                      float* sheenLobeParameters);

    // Appends the step; a non-empty name also registers it.
    void addStep(const FittingStepPtr& step, const std::string& name);
    // A step may be registered without being in the chain (a step inside a loop). Registering
    // a step again replaces its name; the statistics child of the name is reset.
    void registerStep(const std::string& name, const FittingStepPtr& step);
    bool needsSampleBuffer() const;

    void setSampleBuffer(const boost::shared_ptr<BrdfInputParameters<float>>& buffer) { sampleBuffer = buffer; }
    void setIntegerOption(std::int32_t option) { integerOption = option; }
    std::int32_t getIntegerOption() const { return integerOption; }
    StepStatistics& getStatistics() { return statistics; }
    const NamedSteps& getNamedSteps() const { return namedSteps; }
    const MultiStep& getSteps() const { return steps; }
    const Model* getModel() const { return model; }
    const Metric* getMetric() const { return metric; }
    bool hasDebugOutput() const { return debugOutput; }

protected:
    const Metric* metric;
    const Model* model;
    boost::shared_ptr<BrdfInputParameters<float>> sampleBuffer;
    StepStatistics statistics;
    NamedSteps namedSteps;
    MultiStep steps;
    bool debugOutput;
    std::int32_t integerOption = 1;
};

// Runs no steps: copies the channel values of the set's first record into the diffuse colour.
class CopyDataBrdfFitter : public BrdfFitter {
public:
    using BrdfFitter::BrdfFitter;

    // Returns 0; a set without records changes nothing.
    float fit(const BrdfInputSamples& samples, float diffuseAmount, float specularAmount, float error,
              float diffuseFactor, float* normal, float* rotation, float* diffuseColor, float* specularColor,
              float* specularLobeParameters, float* fresnelParameters, float* lobePenaltyValues,
              float* auxiliaryValues, float* auxiliaryVector, float* auxiliaryScalar, const std::wstring& debugName,
              float sheenAmount, float* sheenColor, float* sheenLobeParameters) override;
};

// The lobe fit (and the sheen fit of a sheen model when asked), optionally followed by a loop
// that alternates the normal with the lobe (or the sheen lobe when sheen is fitted). With
// sampledStart (models without sheen), the lobe fit starts from a sampling of lobe and F0 with
// the amounts solved linearly, instead of from the record's values.
class BaseBrdfFitter : public BrdfFitter {
public:
    BaseBrdfFitter(const Metric* metric, const Model* model, std::int32_t normalIterations, std::int32_t iterations,
                   float tolerance, bool debugOutput, bool fitNormal, bool fresnelFlag, bool fitSheen,
                   bool sheenOption1, bool sheenOption2, bool sheenOption3, bool sheenOption4, bool sheenOption5,
                   bool sheenOption6, bool sampledStart = false);
};

// The normal initialisation. mode 0: photometric stereo only; 1: followed by the specular
// normal initialisation; 2: the same with the specularity check first. llsLobeOption goes to
// the specular normal step.
class InitialNormalFitter : public BrdfFitter {
public:
    InitialNormalFitter(const Metric* metric, const Model* model, std::uint32_t mode, float glossThreshold,
                        std::int32_t iterations, float tolerance, bool debugOutput, std::int32_t llsLobeOption);
};

}  // namespace KORVELT::fitting::brdffitting
