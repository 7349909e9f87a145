// The single-BRDF fitter of the measurement fits: one BRDF fitted to all samples of a
// measurement (or of one texel) by a fixed chain chosen by a flag word at construction:
// roughness sampling, a nonlinear lobe fit, F0 sampling and a Fresnel fit, a colour fit,
// adjustments of the colours to the luminance integral and an energy-conservation pass, with
// error and dump steps in debug mode. After each fit the statistics of its named stages are
// collected into the fitter's statistics.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/fitting/brdffitting/integral_steps.h"

namespace KORVELT::minimizer {
template <int N>
struct NormL;
}  // namespace KORVELT::minimizer

namespace KORVELT::fitting::brdffitting {

// The flag word of the constructor.
namespace SimpleFitFlags {
enum : std::uint32_t {
    DumpSteps = 0x1,
    ColorOnly = 0x2,  // no lobe and no Fresnel stage
    NoFresnel = 0x4,
    NoEnergyConservation = 0x10,  // no energy clamp in the cost functions, no energy pass
    NoColorFit = 0x20,
    NonlinearColor = 0x40,
    AdjustColor = 0x80,
    LinearModelColor = 0x100,
    WithRoughnessSampling = 0x200,  // ignored with ColorOnly
};
}  // namespace SimpleFitFlags

// The relative RMS of a fitted rendering against its samples beyond which a fit warns.
constexpr float kFarFitBound = 0.05f;

// Logs one warning naming the relative RMS when it lies above the bound.
void warnOfAFarFit(double relativeRms, float bound);

// Limits the specular colour s to F0 (normalised Fresnel) or 1 and then scales the diffuse colour
// d and s down where a channel reflects more than all light, over the given channels.
void conserveMeasurementEnergy(const brdf::LambertBasedBrdfModel<float>& model, float* d, float* s, float f0,
                               std::size_t channels = 3);

// Whether conserveMeasurementEnergy would lower the colours d and s (beyond float rounding).
bool aboveTheEnergyLimit(const brdf::LambertBasedBrdfModel<float>& model, const float* d, const float* s, float f0,
                         std::size_t channels);

// How far colours lie above each half of that limit: the largest specular amount over its bound
// (F0 where the Fresnel term is normalised by it, else 1) and the largest diffuse + F0 x specular
// (diffuse + specular where normalised) against 1, how many halves and channels exceed theirs
// beyond float rounding and in how many channels, and how many reach theirs to float rounding or
// exceed them.
struct EnergyLimitExcess {
    float specular = 0.0f;   // the largest specular over its bound
    float reflected = 0.0f;  // the largest diffuse + F0 x specular
    int exceeded = 0;
    int exceededChannels = 0;
    int reached = 0;
    bool normalized = false;

    // The worst of both (their counts added).
    void add(const EnergyLimitExcess& other);
    // "diffuse + F0 x specular up to ..., specular amount up to ... x its bound".
    std::string text() const;
};
EnergyLimitExcess energyLimitExcessOf(const brdf::LambertBasedBrdfModel<float>& model, const float* d,
                                      const float* s, float f0, std::size_t channels);

// Logs one warning where the colours lie above that limit (a fit without the energy pass, where
// its readings ask for such an end), naming the worst excess of each half.
void warnOfAnEndAboveTheLimit(const brdf::LambertBasedBrdfModel<float>& model, const float* d, const float* s,
                              float f0, std::size_t channels);

// The channels the energy pass keeps within the limit: every channel of the samples, at least
// three. A spectral fit's bands beyond the third reflect light as much as the first three do, and
// a pass on three of them left the others above the limit.
std::size_t energyChannelsOf(const BrdfInputSamples& samples);

// The readings of a fit's tuple set above its saturation threshold, and those of them the fit
// renders below their values (tuple indices), with the largest shortfall relative to the value.
struct SaturatedReadings {
    std::size_t count = 0;
    std::vector<std::size_t> renderedBelow;
    double largestShortfall = 0.0;
    float threshold = 0.0f;
    std::size_t samples = 0;  // readings of the set in all

    void add(const SaturatedReadings& other);
};

// Logs one warning where readings lay above the saturation threshold: how many, and whether
// the fit renders them at or above their values.
void warnOfSaturatedReadings(const SaturatedReadings& saturated);

// The free values of a fit record as a stage of the chain leaves them: a start of the chain's last
// refinement beside the chain's end.
struct ChainRecord {
    std::vector<float> diffuse, specular, lobe, fresnel;
    std::array<float, 3> normal{0.0f, 0.0f, 1.0f};
    float rotation = 0.0f;

    bool operator==(const ChainRecord&) const = default;

    // The record's colours over `channels`, its lobe and Fresnel values as the model has them.
    static ChainRecord of(const brdf::LambertBasedBrdfModel<float>& model, const data::FittingData& data,
                          std::size_t channels);
};

// The records the stages of one fit leave, kept where the other starts are on.
struct ChainRecords {
    bool on = true;
    std::vector<ChainRecord> records;
};

// Keeps the record as the stages before it leave it; the first of a chain clears those of the
// fit before.
class ChainRecordStep : public FittingStep {
public:
    // The model is borrowed and must outlive the step.
    ChainRecordStep(const brdf::LambertBasedBrdfModel<float>* model, std::shared_ptr<ChainRecords> records, bool first);

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

private:
    const brdf::LambertBasedBrdfModel<float>* model;
    std::shared_ptr<ChainRecords> records;
    bool first;
};

template <typename Norm>
class SimpleSingleBrdfFitter : public BrdfFitter {
public:
    // Stages by name, byte-wise ordered; always the four keys "color fitting", "fresnel
    // fitting", "roughness sampling" and "specular lobe fitting", empty where not built.
    using StageSteps = std::map<std::string, FittingStepPtr>;

    // Metric and model are borrowed and must outlive the fitter; the matrix is copied.
    SimpleSingleBrdfFitter(const Metric* metric, const Model* model, const LuminanceMatrix& luminance,
                           std::int32_t maxIterations, float tolerance, std::uint32_t flags);
    ~SimpleSingleBrdfFitter() override;

    // The base fit, then the statistics of every built stage into the child of its name, in
    // map order. A throwing fit collects nothing.
    float fit(const BrdfInputSamples& samples, float diffuseAmount, float specularAmount, float error,
              float diffuseFactor, float* normal, float* rotation, float* diffuseColor, float* specularColor,
              float* specularLobeParameters, float* fresnelParameters, float* lobePenaltyValues,
              float* auxiliaryValues, float* auxiliaryVector, float* auxiliaryScalar, const std::wstring& debugName,
              float sheenAmount, float* sheenColor, float* sheenLobeParameters) override;

    // conserveMeasurementEnergy on the record's colours, over energyChannelsOf(samples).
    void conserveEnergy(const BrdfInputSamples& samples, data::FittingData& data) const;

    // The last refinement runs again from each record the stages left, beside its own starts, the
    // lowest end kept. On by default; the measurement driver, which compares chains of its own,
    // turns it off.
    void setOtherStarts(bool on);

    const StageSteps& getStageSteps() const { return namedSteps; }
    bool getDumpSteps() const { return dumpSteps; }
    // A fit whose rendering of its multi-channel samples (or, without those, its single-channel
    // ones) ends farther than this relative RMS from their values logs one warning naming it;
    // the result is unchanged. Infinity never warns, nor of an end above the energy limit (a
    // fit without the energy pass warns of that where the bound is finite).
    void setFarFitBound(float bound) { farFitBound = bound; }
    float getFarFitBound() const { return farFitBound; }
    // The relative RMS of the last fit's rendering against its samples (0 before any fit or
    // without samples).
    double getRelativeRms() const { return relativeRms; }
    // The last fit's saturated readings, for a tuple set (BrdfInputTuples); they count in the
    // relative RMS by how far the rendering falls below each, as lower bounds.
    const SaturatedReadings& getSaturatedReadings() const { return saturated; }

    // The parameters a fit hands back, as the model evaluates them.
    struct FittedParameters {
        const float* normal;
        float rotation;
        const float* diffuse;
        const float* specular;
        const float* lobe;
        const float* fresnel;
        const float* sheen;
        const float* sheenLobe;
    };

    // Measures a fit's rendering against the samples: its relative RMS, its saturated readings
    // and the far-fit warning, as after fit().
    void measureTheFit(const BrdfInputSamples& samples, const FittedParameters& fitted);

protected:

    StageSteps namedSteps;
    std::shared_ptr<ChainRecords> records = std::make_shared<ChainRecords>();
    bool dumpSteps;
    float farFitBound = kFarFitBound;
    bool energyPass = true;
    double relativeRms = 0.0;
    SaturatedReadings saturated;
};

extern template class SimpleSingleBrdfFitter<minimizer::NormL<2>>;

}  // namespace KORVELT::fitting::brdffitting
