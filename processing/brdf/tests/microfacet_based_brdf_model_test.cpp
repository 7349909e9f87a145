// The shared Fresnel base: the F0 transform and its limits, user start values and upper
// bounds, and the Fresnel policies. Test-only derived classes stand in for the microfacet
// models, which add only their lobes.
#include "processing/brdf/microfacet_based_brdf_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace KORVELT::brdf {
namespace {

// Republishes the limits of the base class for the tests and answers the pure lobe functions with
// constants. The lobe value is 0 and its normalisation 1, so these results cannot serve a test of
// a whole BRDF value.
template <class T, class FresnelTerm>
class FresnelModel final : public MicrofacetBasedBrdfModel<T, FresnelTerm> {
    using Base = MicrofacetBasedBrdfModel<T, FresnelTerm>;

public:
    // The normalized flag takes effect with DefaultFresnelTerm alone; with the other terms the
    // base class answers and the flag is ignored.
    explicit FresnelModel(bool colored = false, bool normalized = true)
        : colored_(colored), normalized_(normalized) {}

    T minF0() const { return Base::minF0; }
    T maxF0() const { return Base::maxF0; }
    T minOptimizerF0() const { return Base::minOptimizerF0; }
    T maxOptimizerF0() const { return Base::maxOptimizerF0; }
    T minPenaltyF0() const { return Base::minPenaltyF0; }
    T maxPenaltyF0() const { return Base::maxPenaltyF0; }

    // The flags that models on the default term answer themselves.
    bool hasColoredFresnel() const override { return colored_; }
    bool hasNormalizedFresnel() const override {
        // Picks the answer at compile time: the flag for the default term, and for the other terms
        // whatever the base class derives.
        if constexpr (std::is_same_v<FresnelTerm, DefaultFresnelTerm>) return normalized_;
        return Base::hasNormalizedFresnel();
    }

    ov::SmartEnum<EBrdfModelTypeBase> getModelName() const override { return {}; }
    T getSpecularNormalization(const T*) const override { return T(1); }
    T evaluateSpecularLobe(const T*, T, const T*, const T*, const T*, T) const override { return T(0); }
    T getLobeWidth(const T*) const override { return T(0); }
    T lobeParameterFromWidth(T width) const override { return width; }
    int getNumSpecularLobeParameters() const override { return 1; }
    void initDefaultSpecularLobeParameters(T*) const override {}
    void scaleSpecularLobeParameters(T*, T, int) const override {}
    T lobeParameterFromGloss(T, int) const override { return T(0); }
    T glossFromLobeParameter(T, int) const override { return T(0); }
    T getGlossUpperBound(int) const override { return T(1); }
    T getGlossLowerBound(int) const override { return T(0); }
    void restoreParametersFromBoundedOptimization(const T*, T*, T*, int) const override {}

private:
    bool colored_;
    bool normalized_;
};

using SchlickFloat = FresnelModel<float, NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 0, 0>>;
using SchlickDouble = FresnelModel<double, NormalizedFresnelTerm<double, FresnelTermSchlick<double>, 1, 0, 0>>;
using SchlickDivided = FresnelModel<float, NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 1, 0>>;
using FullFloat = FresnelModel<float, NormalizedFresnelTerm<float, FresnelTermFull<float>, 1, 0, 0>>;
using DefaultFloat = FresnelModel<float, DefaultFresnelTerm>;

TEST(MicrofacetBasedBrdfModel, OptimizerLimitsOfTheF0Transform) {
    const SchlickDouble schlickDouble;
    EXPECT_EQ(schlickDouble.minOptimizerF0(), 0.0);
    // The transform runs backwards: F0 = 1 maps to 0 and F0 = 0.015 to about 57.7. The largest F0
    // therefore gives the lower optimiser limit, and the smallest F0 the upper one.
    EXPECT_NEAR(schlickDouble.maxOptimizerF0(), 57.6978, 2e-5);
    const SchlickFloat schlickFloat;
    EXPECT_NEAR(schlickFloat.minOptimizerF0(), 0.0f, 1e-6f);
    EXPECT_NEAR(schlickFloat.maxOptimizerF0(), 57.6980f, 5e-5f);
    // With equal limits the penalty starts right where the allowed range of the optimiser ends.
    EXPECT_EQ(schlickFloat.minPenaltyF0(), schlickFloat.minOptimizerF0());
    EXPECT_EQ(schlickFloat.maxPenaltyF0(), schlickFloat.maxOptimizerF0());
    const FullFloat full;
    EXPECT_EQ(full.minF0(), 1.0f);
    EXPECT_EQ(full.maxF0(), 5.0f);
    // The parameter here is an index of refraction from 1 to 5 and not a reflectance. The order is
    // reversed as well: 5 maps to about -0.83 and 1 to 0.
    EXPECT_NEAR(full.minOptimizerF0(), -0.8311353f, 1e-6f);
    EXPECT_NEAR(full.maxOptimizerF0(), 0.0f, 1e-6f);

    double packed = 0;
    const double one = 1.0;
    EXPECT_EQ(schlickDouble.prepareFresnelParametersForBoundedOptimization(&one, &packed), 0.0);
    EXPECT_EQ(packed, 0.0);
}

TEST(MicrofacetBasedBrdfModel, PrepareThenRestoreGivesF0Back) {
    const SchlickFloat schlickFloat;
    const SchlickDouble schlickDouble;
    const FullFloat full;
    // Both ends of the Schlick range, 0.015 and 1, are included, since the limits are where a
    // transform and its inverse most easily drift apart.
    for (const double f0 : {0.015, 0.03, 0.2, 0.5, 0.9, 1.0}) {
        // The float result is compared with f, the rounded input, so the rounding of f0 to float
        // does not count as an error of the round trip.
        float f = static_cast<float>(f0), u = 0, back = 0;
        schlickFloat.prepareFresnelParametersForBoundedOptimization(&f, &u);
        schlickFloat.restoreFresnelParametersFromBoundedOptimization(&u, &back);
        EXPECT_NEAR(back, f, 2e-6f) << f0;
        double ud = 0, backd = 0;
        schlickDouble.prepareFresnelParametersForBoundedOptimization(&f0, &ud);
        schlickDouble.restoreFresnelParametersFromBoundedOptimization(&ud, &backd);
        EXPECT_NEAR(backd, f0, 1e-12) << f0;
    }
    for (const float ior : {1.0f, 1.5f, 2.4f, 5.0f}) {
        float u = 0, back = 0;
        full.prepareFresnelParametersForBoundedOptimization(&ior, &u);
        full.restoreFresnelParametersFromBoundedOptimization(&u, &back);
        EXPECT_NEAR(back, ior, 1e-5f) << ior;
    }
}

TEST(MicrofacetBasedBrdfModel, InitialUserFresnelIsClampedWithAWarning) {
    struct Case {
        float f0;
        float stored;
        const char* output;
    };
    const Case schlickCases[] = {{0.001f, 0.015f, "Warning: Initial user F0 value clamped to [0.015,1].\n"},
                                 {1.5f, 1.0f, "Warning: Initial user F0 value clamped to [0.015,1].\n"},
                                 {0.5f, 0.5f, ""}};
    for (const Case& c : schlickCases) {
        // A new model for each case, because a user value stays in the model and would carry over
        // into the next one.
        SchlickFloat model;
        testing::internal::CaptureStdout();
        model.setInitialUserFresnel(c.f0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.f0;
        float start = 0;
        model.getInitialFresnel(&start, 1);
        EXPECT_EQ(start, c.stored) << c.f0;
        // Mode 0 still gives the default of 0.03 after a user value was set; the value is used in
        // mode 1.
        model.getInitialFresnel(&start, 0);
        EXPECT_EQ(start, 0.03f);
    }

    FullFloat full;
    testing::internal::CaptureStdout();
    // An F0 of 0.5 would be valid for Schlick, but here it lies below the smallest index of 1. The
    // range in the message follows the Fresnel term, while the wording still says F0.
    full.setInitialUserFresnel(0.5f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Initial user F0 value clamped to [1,5].\n");

    // The default term has no user value.
    DefaultFloat ggxLike;
    testing::internal::CaptureStdout();
    ggxLike.setInitialUserFresnel(0.001f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MicrofacetBasedBrdfModel, InitialFresnelByPolicyAndMode) {
    struct Case {
        const LambertBasedBrdfModel<float>* model;
        int mode;
        float expected;
    };
    const SchlickFloat schlick;
    const SchlickDivided divided;
    const FullFloat full;
    const DefaultFloat ggxLike;
    // Mode 1 without a user value falls back to the default, 0.03 for Schlick. Mode 2 makes a
    // difference for the divided term, which then starts at 1, while the undivided one stays at
    // 0.03.
    const Case cases[] = {{&schlick, 0, 0.03f}, {&schlick, 1, 0.03f}, {&schlick, 2, 0.03f}, {&divided, 2, 1.0f},
                          {&divided, 1, 0.03f}, {&full, 0, 1.4f},      {&full, 1, 1.4f},    {&ggxLike, 0, 1.0f}};
    for (const Case& c : cases) {
        // A value that no case expects, so a model that leaves the output unwritten fails.
        float out = -9;
        c.model->getInitialFresnel(&out, c.mode);
        EXPECT_EQ(out, c.expected) << c.mode;
    }
}

TEST(MicrofacetBasedBrdfModel, FresnelUpperBound) {
    DefaultFloat ggxLike;
    // The bound is held within [0.015, 1]: 2 becomes 1, 0.01 becomes 0.015, and 0.5 is taken as it
    // is.
    ggxLike.setFresnelUpperBound(2.0f);
    EXPECT_EQ(ggxLike.maxF0(), 1.0f);
    ggxLike.setFresnelUpperBound(0.01f);
    EXPECT_EQ(ggxLike.maxF0(), 0.015f);
    ggxLike.setFresnelUpperBound(0.5f);
    EXPECT_EQ(ggxLike.maxF0(), 0.5f);
    float start = 0;
    ggxLike.getInitialFresnel(&start, 0);
    // The start moves to nine tenths of the lowered bound, 0.9 * 0.5 = 0.45. With the bound
    // untouched the same model starts at 1.0, as the policy test shows.
    EXPECT_FLOAT_EQ(start, 0.45f);
    // The limits follow the new bound: u(0.5) is the new lower optimiser limit.
    float half = 0.5f, u = 0;
    ggxLike.prepareFresnelParametersForBoundedOptimization(&half, &u);
    EXPECT_EQ(ggxLike.minOptimizerF0(), u);
    EXPECT_EQ(ggxLike.minPenaltyF0(), u);

    SchlickFloat cookTorranceLike;
    cookTorranceLike.setFresnelUpperBound(0.01f);
    // The second call brings the bound back up to 1, so an earlier low bound does not stick, and
    // the lower limit stays at 0.015 throughout.
    cookTorranceLike.setFresnelUpperBound(2.0f);
    EXPECT_EQ(cookTorranceLike.maxF0(), 1.0f);
    EXPECT_EQ(cookTorranceLike.minF0(), 0.015f);
}

TEST(MicrofacetBasedBrdfModel, FresnelNormalizationAndFlags) {
    const SchlickFloat schlick;
    EXPECT_TRUE(schlick.hasFresnel());
    EXPECT_EQ(schlick.getNumFresnelParameters(), 1);
    EXPECT_FALSE(schlick.hasNormalizedFresnel());
    EXPECT_FLOAT_EQ(schlick.getFresnelNormalization(0.25f), 4.0f);
    // The factor is 1 / F0, as in 1 / 0.25 = 4, with F0 held at 0.015 or more. Zero input
    // therefore gives about 66.7 and not a division by zero.
    EXPECT_FLOAT_EQ(schlick.getFresnelNormalization(0.0f), 1.0f / 0.015f);
    EXPECT_TRUE(SchlickDivided().hasNormalizedFresnel());
    // A term that already divides by F0 must report 1 here, or the division would be applied
    // twice.
    EXPECT_EQ(SchlickDivided().getFresnelNormalization(0.25f), 1.0f);
    EXPECT_EQ(DefaultFloat(false, false).getFresnelNormalization(0.25f), 1.0f);
    // The qualified name skips the override in the test class and asks the base class directly.
    EXPECT_TRUE(DefaultFloat().MicrofacetBasedBrdfModel::hasNormalizedFresnel());
}

TEST(MicrofacetBasedBrdfModel, FresnelPolicies) {
    // Schlick's fifth-power weight for a cosine of 0.6: 0.4^5 = 0.01024. With F0 = 0.2 the plain
    // term gives 0.2 + 0.8 * 0.01024 = 0.208192.
    const float x = std::pow(1.0f - 0.6f, 5.0f);
    const float f0 = 0.2f;
    struct Case {
        const char* name;
        const LambertBasedBrdfModel<float>* model;
        float cosHalf, specular, param;
        float expected;
    };
    const SchlickFloat schlick;
    const SchlickDivided divided;
    const FullFloat full;
    const DefaultFloat plain(false, false), normalized(false, true), colored(true, false),
        coloredNormalized(true, true);
    // The generic terms leave out the specular value, while the default term multiplies by it:
    // 0.208192 * 0.5 = 0.104096, or 0.52048 after division by F0. The coloured form puts F0 *
    // specular = 0.1 into Schlick's formula instead, giving 0.109216. For the full term, index 1.5
    // at normal incidence gives (0.5 / 2.5)^2 = 0.04.
    const Case cases[] = {
        {"schlick", &schlick, 0.6f, 0.5f, f0, f0 + (1 - f0) * x},
        {"schlick clamped", &schlick, 0.6f, 0.5f, 1.5f, 1.0f},
        {"divided", &divided, 0.6f, 0.5f, f0, (f0 + (1 - f0) * x) / f0},
        {"full, normal incidence", &full, 1.0f, 0.5f, 1.5f, 0.04f},
        {"full, grazing", &full, 0.005f, 0.5f, 1.5f, 1.0f},
        {"full, total reflection", &full, 0.1f, 0.5f, 0.5f, 1.0f},
        {"default", &plain, 0.6f, 0.5f, f0, (f0 + (1 - f0) * x) * 0.5f},
        {"default normalised", &normalized, 0.6f, 0.5f, f0, (f0 + (1 - f0) * x) * 0.5f / f0},
        {"coloured", &colored, 0.6f, 0.5f, f0, f0 * 0.5f + (1 - f0 * 0.5f) * x},
        {"coloured normalised", &coloredNormalized, 0.6f, 0.5f, f0, 0.5f + 0.5f * x},
        {"half vector of light = -view", &plain, 0.0f, 1.0f, f0, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.model->evaluateFresnel(c.cosHalf, c.specular, &c.param), c.expected, 1e-6f) << c.name;

    // Construction with coloured Fresnel succeeds; the refusal comes with the first evaluation.
    const FresnelModel<float, NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 0, 0>> coloredSchlick(true);
    try {
        coloredSchlick.evaluateFresnel(0.5f, 1.0f, &f0);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Generic Fresnel term does not support colored Fresnel yet!");
    }
}

TEST(MicrofacetBasedBrdfModel, FresnelBoundViolationCost) {
    const SchlickFloat schlick;
    const DefaultFloat ggxLike;
    for (const float inside : {0.0f, 10.0f, 57.0f}) {
        EXPECT_EQ(schlick.getFresnelBoundViolationCost(&inside), 0.0f);
        EXPECT_EQ(ggxLike.getFresnelBoundViolationCost(&inside), 0.0f);
    }
    const float below = -0.5f;
    // Half a unit below the lower limit of 0 costs (e^0.5 - 1) * 10000, about 6487. The cost
    // starts from zero at the limit, so it has no jump there.
    EXPECT_NEAR(schlick.getFresnelBoundViolationCost(&below), (std::exp(0.5f) - 1.0f) * 10000.0f, 1e-2f);
    const float above = 70.0f;
    // 70 lies about 12.3 above the upper limit of 57.7, yet the cost is that of a distance of 3,
    // about 190855. The exponent is capped, which keeps far-off values from overflowing; the wider
    // tolerance suits the size of the result.
    EXPECT_NEAR(ggxLike.getFresnelBoundViolationCost(&above), (std::exp(3.0f) - 1.0f) * 10000.0f, 1.0f);
}

}  // namespace
}  // namespace KORVELT::brdf
