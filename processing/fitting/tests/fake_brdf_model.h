// A model whose normalised specular lobe is a fixed linear function of the light and view
// directions, with every call recorded: the tests see which direction pairs a computation
// evaluates and can predict its mean.
#pragma once

#include <array>
#include <vector>

#include "processing/brdf/lambert_based_brdf_model.h"

namespace KORVELT::fitting::test {

// Only evaluateNormalizedSpecularLobe records and computes something; the other overrides return
// fixed values to satisfy the interface.
class FakeBrdfModel final : public brdf::LambertBasedBrdfModel<float> {
public:
    // Holds copies of the values, so a record stays valid after the caller reuses its direction
    // buffers.
    struct Call {
        std::array<float, 3> light;
        std::array<float, 3> view;
        float cosLight;
        float lobe;
        float rotation;
    };

    // Static, so tests can compute expectations without adding a record. Only the light's x and
    // the view's z count: 0.5 and 1 give 1 + 0.5 + 10 = 11.5.
    static float lobeValue(const float* light, const float* view) { return 1.0f + light[0] + 10.0f * view[2]; }

    // Rotation, lobe and cosine are recorded but do not affect the result. The lobe array needs at
    // least one element.
    float evaluateNormalizedSpecularLobe(const float*, float rotation, const float* lobe, const float* light,
                                         const float* view, float cosLight) const override {
        calls.push_back({{light[0], light[1], light[2]}, {view[0], view[1], view[2]}, cosLight, lobe[0], rotation});
        return lobeValue(light, view);
    }

    ov::SmartEnum<brdf::EBrdfModelTypeBase> getModelName() const override { return {}; }
    float getSpecularNormalization(const float*) const override { return 1.0f; }
    // Code that took this path instead of the normalised one would get 0 and leave no record.
    float evaluateSpecularLobe(const float*, float, const float*, const float*, const float*, float) const override {
        return 0.0f;
    }
    float getLobeWidth(const float*) const override { return 0.0f; }
    float lobeParameterFromWidth(float) const override { return 0.0f; }
    int getNumSpecularLobeParameters() const override { return 1; }
    void initDefaultSpecularLobeParameters(float*) const override {}
    void scaleSpecularLobeParameters(float*, float, int) const override {}
    float lobeParameterFromGloss(float, int) const override { return 0.0f; }
    float glossFromLobeParameter(float, int) const override { return 0.0f; }
    float getGlossUpperBound(int) const override { return 0.0f; }
    float getGlossLowerBound(int) const override { return 0.0f; }
    void restoreParametersFromBoundedOptimization(const float*, float*, float*, int) const override {}

    // Mutable because the recording override is const. Records keep call order and pile up until a
    // test clears them; appending is not synchronised, so calls must not run in parallel.
    mutable std::vector<Call> calls;
};

}  // namespace KORVELT::fitting::test
