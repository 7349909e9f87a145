// Lobe bounds, gloss conversion, anisotropy canonicalisation, regularisation weights and
// bound-violation costs of the Cook-Torrance, GGX and sheen models.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "processing/brdf/cook_torrance_brdf_model.h"
#include "processing/brdf/ggx_brdf_model.h"

namespace KORVELT::brdf {
namespace {

// These models are const and hold no per-test state, so the tests of this namespace can share
// them. For GGX the argument after float is 1 where a lobe holds one roughness and 0 where it
// holds two; for Cook-Torrance the last argument tells the two apart. The last argument of multi
// is its number of lobes.
const GGXBrdfModelSmithFSchlick<float, 1, 0> ggx;
const GGXBrdfModelSmithFSchlick<float, 0, 0> ggxAniso;
const GGXBrdfModelSmithFSchlickMultiLobe<float, 1, 2> multi;
const CookTorranceBrdfModelFSchlick<float, 1, 1> ct;
const CookTorranceBrdfModelFSchlick<float, 1, 0> ctAniso;
const CharlieSheenGGXBrdfModelSmithFSchlick<float, 1, 0> sheen;

TEST(MicrofacetBounds, ScalingAndGloss) {
    float a = 0.1f;
    // Scaling divides by the factor and then caps the result: 0.1 / 0.1 = 1 ends at the largest
    // GGX roughness, 0.6.
    ggx.scaleSpecularLobeParameters(&a, 0.1f, 0);
    EXPECT_EQ(a, 0.6f);
    float block[4] = {0.1f, 0.7f, 0.2f, 0.3f};
    // The block alternates roughness and weight, so dividing by 2 changes entries 0 and 2 and must
    // leave the weights 0.7 and 0.3 alone.
    multi.scaleSpecularLobeParameters(block, 2, 1);
    EXPECT_EQ(std::vector<float>(block, block + 4), (std::vector<float>{0.05f, 0.7f, 0.1f, 0.3f}));
    float m = 0.3f;
    // 0.3 / 0.01 = 30 is cut to the Cook-Torrance maximum 0.7, which differs from the 0.6 of GGX.
    ct.scaleSpecularLobeParameters(&m, 0.01f, 0);
    EXPECT_EQ(m, 0.7f);

    struct Case {
        const char* name;
        float value, expected;
    };
    // Gloss runs linearly from 0 at the largest roughness to 1 at the smallest and is clamped to
    // [0, 1] in both directions. For Cook-Torrance, 0.35 gives (0.35 - 0.7) / (0.001 - 0.7) =
    // 0.5007. The set 1 gloss bounds are measured on the scale of set 0: roughness 0.095 gives
    // (0.6 - 0.095) / 0.597 = 0.8459 and roughness 0.35 gives 0.4188.
    const Case cases[] = {
        {"GGX gloss 1.5", ggx.lobeParameterFromGloss(1.5f, 2), 0.003f},
        {"GGX gloss -1", ggx.lobeParameterFromGloss(-1, 0), 0.6f},
        {"Cook-Torrance gloss 1.5", ct.lobeParameterFromGloss(1.5f, 0), 0.001f},
        {"Cook-Torrance gloss -1", ct.lobeParameterFromGloss(-1, 0), 0.7f},
        {"GGX gloss of 0.9", ggx.glossFromLobeParameter(0.9f, 0), 0},
        {"GGX gloss of 0.001", ggx.glossFromLobeParameter(0.001f, 0), 1},
        {"Cook-Torrance gloss of 0.35", ct.glossFromLobeParameter(0.35f, 0), (0.35f - 0.7f) / -0.699f},
        {"GGX upper, set 0", ggx.getGlossUpperBound(0), 1},
        {"GGX lower, set 0", ggx.getGlossLowerBound(0), 0},
        {"GGX upper, set 1", ggx.getGlossUpperBound(1), 0.8458961f},
        {"GGX lower, set 1", ggx.getGlossLowerBound(1), 0.4187605f},
        {"Cook-Torrance upper", ct.getGlossUpperBound(1), 1},
        {"Cook-Torrance lower", ct.getGlossLowerBound(1), 0},
        {"GGX width", ggx.lobeParameterFromWidth(0.5f), 0.5f * 0.70710677f},
        {"Cook-Torrance width", ct.lobeParameterFromWidth(0.25f), 1 - std::cos(0.5f) * std::cos(0.5f)},
        {"GGX Fresnel normalisation", ggx.getFresnelNormalization(0.04f), 1},
        {"Cook-Torrance Fresnel normalisation", ct.getFresnelNormalization(0.04f), 25},
        {"Cook-Torrance Fresnel normalisation, F0 = 0", ct.getFresnelNormalization(0), 1 / 0.015f},
    };
    // The tolerance is absolute up to 1 and relative above it, so 1 / 0.015 = 66.7 is allowed an
    // error of about 6.7e-5, which suits float precision at that size.
    for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, 1e-6f * std::max(1.0f, c.expected)) << c.name;
}

TEST(MicrofacetBounds, CanonicalAnisotropy) {
    struct Case {
        float lobe[2], rotation, expected[2], expectedRotation;
    };
    // The canonical form puts the smaller roughness first. Swapping the axes has to be paired with
    // a quarter turn or the lobe would change shape; the turn goes against the sign of the
    // rotation, so 0.2 becomes -1.3708 and -0.2 becomes 1.3708. The nearly equal pair 0.30, 0.29
    // is replaced by its mean, and its rotation, which no longer matters, becomes 0.
    const Case cases[] = {
        {{0.30f, 0.29f}, 0.7f, {0.295f, 0.295f}, 0},
        {{0.4f, 0.1f}, 0.2f, {0.1f, 0.4f}, 0.2f - 1.5707964f},
        {{0.4f, 0.1f}, -0.2f, {0.1f, 0.4f}, -0.2f + 1.5707964f},
        {{0.1f, 0.4f}, 0.2f, {0.1f, 0.4f}, 0.2f},
    };
    for (const Case& c : cases) {
        // The call rewrites both the lobe and the rotation in place, so it works on copies of the
        // const row.
        float lobe[2] = {c.lobe[0], c.lobe[1]}, rotation = c.rotation;
        ggxAniso.canonicalizeAnisotropy(lobe, &rotation);
        EXPECT_FLOAT_EQ(lobe[0], c.expected[0]);
        EXPECT_FLOAT_EQ(lobe[1], c.expected[1]);
        EXPECT_FLOAT_EQ(rotation, c.expectedRotation);
    }
    // Cook-Torrance swaps without the isotropic merge; isotropic models change nothing.
    float m[2] = {0.30f, 0.29f}, rotation = 0.5f;
    // This is the same pair that GGX merges to 0.295 above, which makes the difference between the
    // two models visible.
    ctAniso.canonicalizeAnisotropy(m, &rotation);
    EXPECT_EQ(m[0], 0.29f);
    EXPECT_FLOAT_EQ(rotation, 0.5f - 1.5707964f);
    float a = 0.3f;
    rotation = 0.5f;
    ggx.canonicalizeAnisotropy(&a, &rotation);
    EXPECT_EQ(rotation, 0.5f);
    // Multi-lobe: the first lobe decides the swap for every lobe.
    const GGXBrdfModelSmithFSchlickMultiLobe<float, 0, 2> multiAniso;
    // Each lobe takes three entries here, two roughness values and a weight. The weights 0.5 must
    // keep their places when the roughness values swap.
    float block[6] = {0.4f, 0.1f, 0.5f, 0.2f, 0.2f, 0.5f};
    rotation = 0;
    multiAniso.canonicalizeAnisotropy(block, &rotation);
    EXPECT_EQ(std::vector<float>(block, block + 6), (std::vector<float>{0.1f, 0.4f, 0.5f, 0.2f, 0.2f, 0.5f}));
}

TEST(MicrofacetBounds, RegularizationAndPenalties) {
    const float a5 = 0.5f, a2 = 0.2f;
    // The weight is 1 plus 0.001 times the gloss, plus a further term for rough lobes. At 0.5 the
    // gloss is 0.1 / 0.597 = 0.1675, which gives 0.0001675, and the rough term adds 0.5. At 0.2
    // only the gloss term is left: 0.001 * 0.67 = 0.00067.
    EXPECT_NEAR(ggx.getSpecularRegularizationWeight(0, &a5, nullptr, 0), 1.5001675f, 1e-6f);
    EXPECT_NEAR(ggx.getSpecularRegularizationWeight(0, &a2, nullptr, 0), 1.00067f, 1e-5f);
    // Cook-Torrance returns the neutral weight 1 for the same roughness that GGX raises to 1.5.
    EXPECT_EQ(ct.getSpecularRegularizationWeight(0, &a5, nullptr, 0), 1.0f);

    const float inside = 0.5f, three = 3, lowest = 0.05f;
    EXPECT_EQ(ggx.getSpecularBoundViolationCost(&inside, 0, nullptr), 0.0f);
    // The cost works on the packed value 0.1 / roughness, so a lowest roughness of 0.05 becomes an
    // upper limit of 2. The value 3 exceeds it by 1 and costs (e^1 - 1) * 1e4, about 17183;
    // without that limit, 3 means roughness 0.033, which set 0 allows.
    EXPECT_NEAR(ggx.getSpecularBoundViolationCost(&three, 0, &lowest), (std::exp(1.0f) - 1) * 1e4f, 0.5f);
    EXPECT_EQ(ggx.getSpecularBoundViolationCost(&three, 0, nullptr), 0.0f);

    // Sheen: the optimiser value 0.1 / r bounded to [0.1, 1.4285715].
    for (float v : {0.1f, 1.0f, 1.4285715f}) EXPECT_EQ(sheen.getSheenBoundViolationCost(&v, nullptr), 0.0f) << v;
    // These lie just outside either end: 0.09 means r = 1.11, above the largest value 1, and 1.45
    // means r = 0.069, below the smallest value 0.07. The bounds themselves cost nothing, as the
    // loop above shows.
    for (float v : {0.09f, 1.45f}) EXPECT_GT(sheen.getSheenBoundViolationCost(&v, nullptr), 0.0f) << v;
    const float sheenLowest = 0.1f, one = 1.01f;
    // A lowest roughness of 0.1 tightens the upper limit from 1.4285715 to 0.1 / 0.1 = 1, so 1.01
    // now costs something although it would pass without the extra limit.
    EXPECT_GT(sheen.getSheenBoundViolationCost(&one, &sheenLowest), 0.0f);
    const float rs = 0.95f;
    // The middle term is again 0.001 times a gloss, here on the sheen range [0.07, 1]: (1 - 0.95)
    // / 0.93.
    EXPECT_NEAR(sheen.getSheenRegularizationWeight(0, &rs), 1 + 0.001f * 0.05f / 0.93f + 0.25f * 0.25f, 1e-6f);
    // A model without sheen answers with the neutral weight 1.
    EXPECT_EQ(ggx.getSheenRegularizationWeight(0, &rs), 1.0f);

    // Fresnel: GGX penalises as it is, Cook-Torrance floors at 0.
    const float below = -1, within = 10;
    EXPECT_GT(ggx.getFresnelBoundViolationCost(&below), 0.0f);
    EXPECT_EQ(ggx.getFresnelBoundViolationCost(&within), 0.0f);
    EXPECT_GT(ct.getFresnelBoundViolationCost(&below), 0.0f);
}

TEST(MicrofacetBounds, OptimizerPacking) {
    struct Case {
        const char* name;
        const LambertBasedBrdfModel<float>* model;
        float value;
        int index;
        float restored;
    };
    const Case cases[] = {
        {"GGX inside", &ggx, 0.25f, 0, 0.25f},      {"GGX above", &ggx, 0.9f, 0, 0.6f},
        {"GGX below", &ggx, 0.001f, 0, 0.003f},     {"Cook-Torrance inside", &ct, 0.3f, 1, 0.3f},
        {"Cook-Torrance above", &ct, 0.9f, 0, 0.7f}, {"Cook-Torrance below", &ct, 1e-4f, 0, 0.001f},
    };
    // Each row goes through the packed form 0.1 / roughness and back, and comes out limited to the
    // range of its model. GGX 0.25 packs to 0.4 and returns unchanged, while 0.9 would pack to
    // 0.111, below 0.1 / 0.6 = 0.1667, and returns as 0.6. F0 travels in the second slot and must
    // survive whatever happens to the lobe.
    for (const Case& c : cases) {
        float packed[2], lobe = 0, f0 = 0.2f, restoredF0 = 0;
        c.model->prepareSpecularParametersForBoundedOptimization(&c.value, &f0, packed, c.index);
        c.model->restoreParametersFromBoundedOptimization(packed, &lobe, &restoredF0);
        EXPECT_NEAR(lobe, c.restored, 1e-5f * c.restored) << c.name;
        EXPECT_NEAR(restoredF0, f0, 1e-5f) << c.name;
    }
    // Set 1 bounds the packed value to [0.2857143, 1.0526316].
    const float alpha = 0.05f;
    float packed = 0;
    // Roughness 0.05 is below the smallest value of set 1, 0.1 / 1.0526316 = 0.095, but well
    // inside set 0, so the same packed value must cost something under one set and nothing under
    // the other. A null F0 means that only the lobe is packed, so one float is enough room.
    ggx.prepareSpecularParametersForBoundedOptimization(&alpha, nullptr, &packed, 1);
    EXPECT_GT(ggx.getSpecularBoundViolationCost(&packed, 1, nullptr), 0.0f);
    EXPECT_EQ(ggx.getSpecularBoundViolationCost(&packed, 0, nullptr), 0.0f);
    // Multi-lobe weights are packed as they are and restored to a sum of 1.
    const float block[4] = {0.2f, 0.6f, 0.4f, 0.2f};
    float values[4], restored[4];
    multi.prepareSpecularParametersForBoundedOptimization(block, nullptr, values, 0);
    EXPECT_EQ(values[1], 0.6f);
    // The weights 0.6 and 0.2 sum to 0.8, so restoring turns them into 0.75 and 0.25 while the
    // roughness values keep their size.
    multi.restoreSpecularParametersFromBoundedOptimization(values, restored);
    EXPECT_NEAR(restored[1] + restored[3], 1.0f, 1e-6f);
    EXPECT_NEAR(restored[2], 0.4f, 1e-6f);
}

TEST(MicrofacetBounds, BoundsIndexOutsideTheTableIsRefused) {
    const float a = 0.2f;
    float out[2];
    // Each call sits in its own lambda so that one exception does not hide the others. Index 3 is
    // just past the last set, and -1 and 7 try the negative side and a larger overshoot.
    const std::vector<std::function<void()>> calls = {
        [&] { ggx.getGlossUpperBound(3); },
        [&] { ggx.getGlossLowerBound(-1); },
        [&] { ggx.prepareSpecularParametersForBoundedOptimization(&a, nullptr, out, 3); },
        [&] { ggx.getSpecularRegularizationWeight(0, &a, nullptr, 7); },
        [&] { ggx.getSpecularBoundViolationCost(&a, 3, nullptr); },
    };
    for (const auto& call : calls) {
        // The exception is caught by hand because its message is compared too. ADD_FAILURE does
        // not end the test, so the remaining calls still run.
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid lobe bounds index");
        }
    }
}

}  // namespace
}  // namespace KORVELT::brdf

namespace KORVELT::brdf {
namespace {

// The limits are float constants widened to double: 0.7f becomes 0.699999988079071. Exact
// comparisons against a plain 0.7 would miss by about 1.2e-8, so the expectations spell out the
// widened values.
TEST(MicrofacetBounds, DoubleCookTorranceConstants) {
    const CookTorranceBrdfModelFSchlick<double, 1, 1> m;
    double lobe = 0;
    m.initDefaultSpecularLobeParameters(&lobe);
    EXPECT_DOUBLE_EQ(lobe, 0.35);
    m.initSpecularLobeParameters(&lobe, 1.0, 1.0);
    EXPECT_NEAR(lobe, 0.05, 1e-15);
    EXPECT_EQ(m.lobeParameterFromGloss(2.0, 0), 0.0010000000474974513);
    EXPECT_EQ(m.lobeParameterFromGloss(-1.0, 0), 0.699999988079071);
    EXPECT_DOUBLE_EQ(m.glossFromLobeParameter(0.35, 0), (0.35 - 0.699999988079071) / -0.6989999880315736);
    EXPECT_EQ(m.getGlossUpperBound(0), 1.0);
    EXPECT_EQ(m.getGlossLowerBound(0), 0.0);
    // This reads the 0.05 set by initSpecularLobeParameters above, so lobe must not be changed in
    // between. Width and roughness convert back and forth without loss: 0.05 corresponds to a
    // width of about 0.113.
    const double w = m.getLobeWidth(&lobe);
    EXPECT_NEAR(m.lobeParameterFromWidth(w), lobe, 1e-12);
    double big = 10.0;
    m.scaleSpecularLobeParameters(&big, 1.0, 0);
    EXPECT_EQ(big, 0.699999988079071);
    // Packed as 0.1 / m within [0.14285714528998555, 99.9999952502551].
    const double tiny = 1e-5, f0 = 0.03;
    double packed[2], restored = 0, restoredF0 = 0;
    m.prepareSpecularParametersForBoundedOptimization(&tiny, &f0, packed, 0);
    m.restoreParametersFromBoundedOptimization(packed, &restored, &restoredF0);
    EXPECT_DOUBLE_EQ(restored, 0.1 / 99.9999952502551);
    EXPECT_NEAR(restoredF0, f0, 1e-12);
    double start = 0;
    m.getInitialFresnel(&start, 0);
    EXPECT_EQ(start, 0.03);
    EXPECT_EQ(m.getTermsCacheSize(), 112);
    EXPECT_EQ(m.getGeometryCacheSize(), 88);
    // The lobe agrees with the float model.
    const CookTorranceBrdfModelFSchlick<float, 1, 1> single;
    // Both directions have unit length and make the same cosine 0.8 with the normal, which is the
    // value passed as the last argument. The tolerance leaves room for the rounding of the float
    // model.
    const double n[3] = {0, 0, 1}, l[3] = {0.6, 0, 0.8}, v[3] = {-0.48, 0.36, 0.8}, md = 0.3;
    const float nf[3] = {0, 0, 1}, lf[3] = {0.6f, 0, 0.8f}, vf[3] = {-0.48f, 0.36f, 0.8f}, mf = 0.3f;
    EXPECT_NEAR(m.evaluateSpecularLobe(n, 0, &md, l, v, 0.8), single.evaluateSpecularLobe(nf, 0, &mf, lf, vf, 0.8f),
                1e-5);
}

}  // namespace
}  // namespace KORVELT::brdf
