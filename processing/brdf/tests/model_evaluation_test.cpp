// The Fresnel factor of colour values and the energy compensation of a colour, the two pieces
// the evaluator shares with the fitting cost functions, against a probe with known answers.
#include "processing/brdf/model_evaluation.h"

#include <gtest/gtest.h>

#include <vector>

namespace KORVELT::brdf {
namespace {

// Each answer is a simple sum of the arguments with different factors, so a test can tell from the
// result which values were passed and in which position. The two flags select the branch taken by
// the code under test.
class FresnelProbe final : public LambertBasedBrdfModel<float> {
public:
    bool fresnel = false;
    bool colored = false;
    // Mutable because the const evaluateEnergyCompensation records the scale of each call here.
    mutable std::vector<float> compensationScales;

    float evaluateFresnel(float cosHalf, float specularValue, const float* f) const override {
        return 0.5f * specularValue + cosHalf + f[0];
    }
    float evaluateEnergyCompensation(float cosLight, float cosView, const float*, const float* scale) const override {
        // The scale is read without a null check, so callers have to pass a valid pointer even
        // when the scale is 0.
        compensationScales.push_back(scale[0]);
        return cosLight + 2.0f * cosView;
    }
    bool hasFresnel() const override { return fresnel; }
    bool hasColoredFresnel() const override { return colored; }

    // The remaining overrides give fixed answers, and none of these enter the expected values
    // below.
    ov::SmartEnum<EBrdfModelTypeBase> getModelName() const override { return {}; }
    float getSpecularNormalization(const float*) const override { return 1.0f; }
    float evaluateSpecularLobe(const float*, float, const float*, const float*, const float*, float) const override {
        return 0.0f;
    }
    float getLobeWidth(const float*) const override { return 0.0f; }
    float lobeParameterFromWidth(float w) const override { return w; }
    int getNumSpecularLobeParameters() const override { return 1; }
    void initDefaultSpecularLobeParameters(float*) const override {}
    void scaleSpecularLobeParameters(float*, float, int) const override {}
    float lobeParameterFromGloss(float, int) const override { return 0.0f; }
    float glossFromLobeParameter(float, int) const override { return 0.0f; }
    float getGlossUpperBound(int) const override { return 1.0f; }
    float getGlossLowerBound(int) const override { return 0.0f; }
    void restoreParametersFromBoundedOptimization(const float*, float*, float*, int) const override {}
};

TEST(ModelEvaluation, ApplyFresnelToColor) {
    const float color[3] = {0.2f, 0.4f, 0.8f};
    const float fresnel[1] = {0.125f};
    const float cosine = 0.25f;
    struct Row {
        const char* name;
        bool fresnel;
        bool colored;
        float expected[3];
    };
    const float plain = 0.5f + cosine + 0.125f;  // the probe's factor of F0 1
    // The first row sets colored without fresnel to show that hasFresnel decides first. With
    // colour, each channel is the specular value itself: 0.5 * 0.2 + 0.25 + 0.125 = 0.475. Without
    // it, one factor 0.875 for specular value 1 scales all channels, so 0.2 becomes 0.175.
    const Row rows[] = {
        {"no Fresnel copies the colour", false, true, {0.2f, 0.4f, 0.8f}},
        {"coloured Fresnel per channel",
         true,
         true,
         {0.1f + cosine + 0.125f, 0.2f + cosine + 0.125f, 0.4f + cosine + 0.125f}},
        {"plain Fresnel scales the colour", true, false, {plain * 0.2f, plain * 0.4f, plain * 0.8f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FresnelProbe model;
        model.fresnel = row.fresnel;
        model.colored = row.colored;
        // The -1 start values expose any channel that is not written.
        float out[3] = {-1.0f, -1.0f, -1.0f};
        applyFresnelToColor<float>(model, out, 3, cosine, color, fresnel);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(out[k], row.expected[k]) << k;
    }
}

TEST(ModelEvaluation, EnergyCompensationForColor) {
    // The largest value sits in the middle, so code that used only the first or last channel would
    // not reach 0.5 * 0.9 = 0.45.
    const float color[3] = {0.2f, 0.9f, 0.4f};
    const float scale[1] = {0.5f};
    struct Row {
        const char* name;
        bool colored;
        std::uint64_t n;
        float passedScale;
    };
    const Row rows[] = {
        {"plain Fresnel passes the scale", false, 3, 0.5f},
        {"coloured Fresnel passes scale times the largest value", true, 3, 0.45f},
        {"no colour values pass 0", true, 0, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FresnelProbe model;
        model.fresnel = true;
        model.colored = row.colored;
        // The probe returns 0.5 + 2 * 0.25 = 1 whatever the scale is, so this checks the order of
        // the cosines; swapped, they would give 1.25.
        EXPECT_FLOAT_EQ(evaluateEnergyCompensationForColor<float>(model, 0.5f, 0.25f, color, row.n, nullptr, scale),
                        1.0f);
        // ASSERT stops the test here, because the next line reads element 0 and would be out of
        // range if nothing had been recorded. It also requires a single call per colour rather
        // than one per channel.
        ASSERT_EQ(model.compensationScales.size(), 1u);
        EXPECT_FLOAT_EQ(model.compensationScales[0], row.passedScale);
    }
}

}  // namespace
}  // namespace KORVELT::brdf
