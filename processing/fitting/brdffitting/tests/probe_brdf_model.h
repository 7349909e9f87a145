// A configurable model for the linear-fit and cost-function tests: its flags and counts are
// set per test, its lobe, Fresnel and sheen values come from callables, and it records every
// lobe block, Fresnel call and rotation it is asked about, so the tests see what a computation
// evaluated. Its glosses map linearly onto lobe parameters.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "processing/brdf/lambert_based_brdf_model.h"

namespace KORVELT::fitting::brdffitting::test {

// Answers a computation's reflectance queries with whatever a test has configured. The lobe,
// Fresnel and normalisation overrides first append their arguments to mutable logs, then return
// the configured answer, so a test sets the public fields, runs a computation and checks both its
// result and the logs. The logs grow until the test clears them and have no locking, so evaluation
// must stay on one thread at a time.
class ProbeBrdfModel final : public brdf::LambertBasedBrdfModel<float> {
public:
    using LobeFunction = std::function<float(const float* lobe, float rotation, const float* light, const float* view)>;

    // Holds a copy of the lobe parameters, so a record stays valid after the caller reuses its
    // buffer.
    struct LobeCall {
        std::vector<float> lobe;
        float rotation;
        float cosLight;
    };
    struct FresnelCall {
        float cosHalf;
        float specularValue;
        // First Fresnel parameter of the call, or -1 where the caller passed a null pointer.
        float f0;
    };

    bool fresnel = false;
    bool colored = false;
    bool normalizedFresnel = true;
    bool sheen = false;
    bool anisotropic = false;
    int lobes = 1;
    int lobeParameters = 1;
    // Independent of the fresnel flag, so a test that turns Fresnel on sets this too; it is also
    // the length of the copies to and from the optimiser.
    int fresnelParameters = 0;
    // lobe parameter = glossOffset + glossSlope * gloss, gloss in [0, 1].
    float glossOffset = 0.6f;
    // Must not be 0, since glossFromLobeParameter divides by it. The negative default lowers the
    // parameter as gloss rises: 0.6 at gloss 0, 0.35 at 0.5, 0.1 at 1.
    float glossSlope = -0.5f;
    float fresnelNormalization = std::numeric_limits<float>::quiet_NaN();  // NaN: the root's answer
    float lobeWidth = 0.0f;  // radians, in both directions

    LobeFunction lobeValue = [](const float*, float, const float*, const float*) { return 1.0f; };
    // The default reads its first parameter and so needs a non-null pointer; specular value 0.5
    // with parameter 0.04 gives 0.5 * 0.54 = 0.27.
    std::function<float(float cosHalf, float specularValue, const float* fresnel)> fresnelValue =
        [](float, float specularValue, const float* f) { return specularValue * (0.5f + f[0]); };
    // Sheen lobe value and directional albedo of one light.
    std::function<float(const float* light, float* albedo)> sheenValue = [](const float*, float* albedo) {
        *albedo = 0.25f;
        return 0.5f;
    };

    mutable std::vector<LobeCall> lobeCalls;
    mutable std::vector<FresnelCall> fresnelCalls;
    mutable std::vector<float> normalizationArguments;

    float evaluateNormalizedSpecularLobe(const float*, float rotation, const float* lobe, const float* light,
                                         const float* view, float cosLight) const override {
        // Reads lobeParameters floats, so that count must not exceed what the caller's buffer
        // holds. The light cosine is logged but not handed to the callable, so the result does not
        // contain it.
        lobeCalls.push_back({std::vector<float>(lobe, lobe + lobeParameters), rotation, cosLight});
        return lobeValue(lobe, rotation, light, view);
    }
    float evaluateFresnel(float cosHalf, float specularValue, const float* f) const override {
        fresnelCalls.push_back({cosHalf, specularValue, f != nullptr ? f[0] : -1.0f});
        return fresnelValue(cosHalf, specularValue, f);
    }
    float evaluateSheenLobe(float* albedo, const float*, const float* light, const float*, float,
                            const float*) const override {
        // The callable must write the albedo itself; sheen calls leave no log entry.
        return sheenValue(light, albedo);
    }
    float getFresnelNormalization(float f0) const override {
        // Logged before the choice below, so the request is visible whichever source answers it.
        normalizationArguments.push_back(f0);
        // NaN is unequal even to itself, hence isnan; any other setting, 0 included, replaces the
        // base class's answer.
        if (!std::isnan(fresnelNormalization)) return fresnelNormalization;
        return brdf::LambertBasedBrdfModel<float>::getFresnelNormalization(f0);
    }

    bool hasFresnel() const override { return fresnel; }
    bool hasColoredFresnel() const override { return colored; }
    bool hasNormalizedFresnel() const override { return normalizedFresnel; }
    bool hasSheenLobe() const override { return sheen; }
    bool isAnisotropic() const override { return anisotropic; }
    int getNumLobes() const override { return lobes; }
    int getNumSpecularLobeParameters() const override { return lobeParameters; }
    int getNumFresnelParameters() const override { return fresnelParameters; }
    // Also the length of the sheen copies below, which therefore move nothing while sheen is off.
    int getNumSheenLobeParameters() const override { return sheen ? 1 : 0; }
    float getMinSheenRoughness() const override { return sheen ? 0.07f : -1.0f; }
    float getMaxSheenRoughness() const override { return sheen ? 1.0f : -1.0f; }

    float lobeParameterFromGloss(float gloss, int) const override {
        return glossOffset + glossSlope * std::clamp(gloss, 0.0f, 1.0f);
    }
    float glossFromLobeParameter(float value, int) const override {
        // Inverts the mapping above and clamps last: 0.35 gives (0.35 - 0.6) / -0.5 = 0.5, while
        // 0.7 gives -0.2 and returns 0.
        return std::clamp((value - glossOffset) / glossSlope, 0.0f, 1.0f);
    }
    float getGlossUpperBound(int) const override { return 1.0f; }
    float getGlossLowerBound(int) const override { return 0.0f; }
    float lobeParameterFromWidth(float width) const override { return width; }

    ov::SmartEnum<brdf::EBrdfModelTypeBase> getModelName() const override { return {}; }
    float getSpecularNormalization(const float*) const override { return 1.0f; }
    // Constant and unlogged: a computation that takes this path instead of the normalised lobe
    // adds nothing to lobeCalls.
    float evaluateSpecularLobe(const float*, float, const float*, const float*, const float*, float) const override {
        return 0.0f;
    }
    float getLobeWidth(const float*) const override { return lobeWidth; }
    void initDefaultSpecularLobeParameters(float*) const override {}
    void scaleSpecularLobeParameters(float*, float, int) const override {}
    // Leaves its outputs as the caller filled them, unlike the Fresnel and sheen restores, which
    // copy.
    void restoreParametersFromBoundedOptimization(const float*, float*, float*, int) const override {}
    // The Fresnel values are their own optimiser values.
    float prepareFresnelParametersForBoundedOptimization(const float* f, float* optimizerValue) const override {
        std::copy(f, f + fresnelParameters, optimizerValue);
        return 0.0f;
    }
    void restoreFresnelParametersFromBoundedOptimization(const float* optimizerValue, float* f) const override {
        std::copy(optimizerValue, optimizerValue + fresnelParameters, f);
    }
    // So are the sheen-lobe values.
    void prepareSheenLobeParametersForBoundedOptimization(const float* p, float* optimizerValues) const override {
        std::copy(p, p + getNumSheenLobeParameters(), optimizerValues);
    }
    void restoreSheenLobeParametersFromBoundedOptimization(const float* optimizerValues, float* p) const override {
        std::copy(optimizerValues, optimizerValues + getNumSheenLobeParameters(), p);
    }
};

}  // namespace KORVELT::fitting::brdffitting::test
