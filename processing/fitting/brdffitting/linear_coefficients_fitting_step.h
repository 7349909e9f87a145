// The linear coefficients step: with the model's nonlinear parameters held fixed, its diffuse,
// specular and sheen amounts follow from a linear least-squares fit over the single-channel
// samples. Optionally the step searches a small grid of nonlinear parameters (lobe width, the
// second lobe parameter of anisotropic models, F0, the anisotropy rotation, the sheen
// roughness), solves the amounts for every combination, keeps the best one by a fixed
// preference order and refines the rotation by a parabola through the best grid angle.
#pragma once

#include <vector>

#include "processing/fitting/brdffitting/fitting_step.h"

namespace KORVELT::brdf {
template <class T>
class LambertBasedBrdfModel;
}  // namespace KORVELT::brdf

namespace KORVELT::minimizer {
template <typename T>
class LinearMinimizer;
}  // namespace KORVELT::minimizer

namespace KORVELT::fitting::brdffitting {

class LinearCoefficientsFittingStep : public FittingStep {
public:
    // A search flag whose condition the model or the fit record does not meet counts as off.
    struct Options {
        bool sampleLobe = false;        // with specular-lobe parameters in the record
        bool sampleAnisotropy = false;  // with sampleLobe, on an anisotropic model
        bool sampleFresnel = false;     // on a model with Fresnel and Fresnel parameters in the record
        bool sampleRotation = false;    // on an anisotropic model
        bool sampleSheen = false;       // on a sheen model with sheen-lobe parameters in the record
        bool solveDiffuse = false;
        bool solveSpecular = false;  // one coefficient per specular lobe
        bool solveSheen = false;
        bool nonNegative = false;
        bool lobeRangeFromGloss = false;  // lobe grid around the current lobe, not the model's range
    };

    // The model is borrowed and must outlive the step.
    LinearCoefficientsFittingStep(const brdf::LambertBasedBrdfModel<float>* model, const Options& options);

    const Options& getOptions() const { return options; }

    // count lobe parameters from glosses evenly between start and end (start alone for 1).
    std::vector<float> makeLobeCandidates(float start, float end, int count) const;

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    const brdf::LambertBasedBrdfModel<float>* model;
    Options options;

private:
    struct Search;
    struct Candidates;
    struct Best;
    // The phases of execInternal: the candidate lists, the second lobe parameter's candidates for
    // a first one, the working lobe of a rotation-only search, and the search itself.
    Candidates candidatesOf(const Search& search, const data::FittingData& data) const;
    std::vector<float> secondLobeCandidates(float first, const std::vector<float>& lobeValues, bool fromGloss) const;
    void startRotationOnly(const Search& search, const BrdfInputSamples& samples, float* lobe) const;
    void searchCandidates(const Search& search, Candidates& candidates, const BrdfInputSamples& samples,
                          data::FittingData& copy, data::FittingData& data, minimizer::LinearMinimizer<float>& solver,
                          Best& best);
    // Broader lobes than the grid's, where its best is its broadest.
    void searchBroaderLobes(const Search& search, Candidates& candidates, const BrdfInputSamples& samples,
                            data::FittingData& copy, data::FittingData& data,
                            minimizer::LinearMinimizer<float>& solver, Best& best);
};

// The F0 sampling's candidates: the four-value grid from 0.19 down to 0.021, and the values above
// it that a metal's readings are tried at.
std::vector<float> fresnelSamplingGrid();
std::vector<float> metalFresnelCandidates();

// The model's lobe parameter at its lower gloss bound of a bounds index.
float lobeParameterAtLowerGlossBound(const brdf::LambertBasedBrdfModel<float>& model, int index);

// True when F0 lies on (or within `distance` times max(1, |packed value|) of) a bound of the
// model's packed Fresnel variable. The packing reflects there, a kink the Fresnel and joint fits
// cannot leave from the bound itself.
bool fresnelOnBound(const brdf::LambertBasedBrdfModel<float>& model, const float* fresnel, float distance = 1e-3f);

// Solves the amounts of `data` (read only) over the single-channel samples and returns the
// weighted squared error of the clamped solution. Amounts that are not solved keep the
// record's values; a single solved amount is fitted on cube roots. `minimizer` is reused
// (reset) when given, else one is made for the call. Configuration and term errors are
// std::runtime_error.
float solveLinearCoefficients(const brdf::LambertBasedBrdfModel<float>& model, const BrdfInputSamples& samples,
                              const data::FittingData& data, float& diffuseOut, float& specularOut, float& sheenOut,
                              bool solveDiffuse, bool solveSpecular, bool solveSheen, bool regularize,
                              bool nonNegative, minimizer::LinearMinimizer<float>* minimizer);

}  // namespace KORVELT::fitting::brdffitting
