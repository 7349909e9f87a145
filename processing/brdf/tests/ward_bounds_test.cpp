// Ward models for fitting and storage: scaling within the bounds, gloss mapping, canonical
// anisotropy, regularisation, bound-violation costs, optimiser packing, the operations this
// build leaves out, and the conversion of covariance lobe images.
#include "processing/brdf/ward_brdf_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/nodes/texture_types.h"
#include "libs/image/image.h"

namespace KORVELT::brdf {
namespace {

using Model = LambertBasedBrdfModel<float>;
// Pi/2 as a float: the turn added to or taken from a rotation when the two roughness axes change
// places.
constexpr float quarterTurn = 1.5707964f;

// The three numbers select the roughness form (0 one value, 1 two values, 2 covariance), the
// Fresnel factor and its normalisation. The instances come from different Ward variants, so a
// table that mixes them checks answers the variants share.
const Ward92BrdfModel<float, 0, 1, 1> isotropic;
const WardBalanced10BrdfModel<float, 1, 0, 1> twoRoughness;
const WardVRayBrdfModel<float, 2, 1, 0> covariance;

// Copies a raw parameter block so that one EXPECT_EQ compares every element exactly and prints the
// whole block on failure.
std::vector<float> values(const float* p, int n) {
    return std::vector<float>(p, p + n);
}

// Scaling divides by the factor and then clamps to the set chosen by the index: 0.5 / 0.5 = 1 ends
// at 0.6, and 0.01 / 2 = 0.005 rises to 0.095 in set 1 while 0.2 / 2 = 0.1 passes. Factor 0 has to
// give the upper bound, not an infinite or undefined roughness.
TEST(WardBounds, ScalingWithinTheBounds) {
    struct Case {
        const char* name;
        const Model& model;
        std::vector<float> lobe;
        float factor;
        int index;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"isotropic, widened past the bound", isotropic, {0.5f}, 0.5f, 0, {0.6f}},
        {"two roughness values, set 1", twoRoughness, {0.01f, 0.2f}, 2, 1, {0.095f, 0.1f}},
        {"covariance keeps its middle element", covariance, {0.01f, 0.3f, 0.2f}, 2, 1, {0.095f, 0.3f, 0.1f}},
        {"factor 0", twoRoughness, {0.2f, 0.3f}, 0, 2, {0.6f, 0.6f}},
    };
    for (const Case& c : cases) {
        // The call scales in place, so it works on a copy and the table keeps its input.
        std::vector<float> lobe = c.lobe;
        c.model.scaleSpecularLobeParameters(lobe.data(), c.factor, c.index);
        EXPECT_EQ(lobe, c.expected) << c.name;
    }
}

// Gloss runs linearly and backwards over [0.003, 0.6]: alpha = 0.6 - 0.597 gloss, so 0.5 gives
// 0.3015, and input outside the range is clamped. The index does not change this scale: set 1
// yields the same 0.3015. Its own limits show only in the gloss bounds: (0.6 - 0.095) / 0.597 =
// 0.8458961 above and (0.6 - 0.35) / 0.597 = 0.4187605 below.
TEST(WardBounds, GlossMapping) {
    struct Case {
        const char* name;
        float value, expected;
    };
    const Case cases[] = {
        {"gloss 0.5", covariance.lobeParameterFromGloss(0.5f, 1), 0.3015f},
        {"gloss -1", isotropic.lobeParameterFromGloss(-1, 0), 0.6f},
        {"gloss 2", twoRoughness.lobeParameterFromGloss(2, 2), 0.003f},
        {"gloss of 0.3015", isotropic.glossFromLobeParameter(0.3015f, 1), 0.5f},
        {"gloss of 0.9", isotropic.glossFromLobeParameter(0.9f, 0), 0},
        {"upper bound, set 0", isotropic.getGlossUpperBound(0), 1},
        {"upper bound, set 1", twoRoughness.getGlossUpperBound(1), 0.8458961f},
        {"upper bound, set 2", covariance.getGlossUpperBound(2), 1},
        {"lower bound, set 0", isotropic.getGlossLowerBound(0), 0},
        {"lower bound, set 1", twoRoughness.getGlossLowerBound(1), 0.4187605f},
        {"lower bound, set 2", covariance.getGlossLowerBound(2), 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, 2e-7f) << c.name;
    // A covariance lobe starts without off-diagonal element.
    float lobe[3];
    // The array is uninitialised on purpose: all three elements must be written, the middle one as
    // an exact 0. The index differs from that of the next line because gloss 0.5 means the same
    // roughness in either set.
    covariance.initSpecularLobeParameters(lobe, 0.5f, 1);
    const float g = covariance.lobeParameterFromGloss(0.5f, 0);
    EXPECT_EQ(values(lobe, 3), (std::vector<float>{g, 0, g}));
}

TEST(WardBounds, CanonicalAnisotropy) {
    struct Case {
        float p, q, rotation, expectedP, expectedQ, expectedRotation;
    };
    const Case cases[] = {
        {0.2f, 0.205f, 0.3f, 0.2025f, 0.2025f, 0},
        {0.3f, 0.1f, 0.2f, 0.1f, 0.3f, 0.2f - quarterTurn},
        {0.3f, 0.1f, -0.2f, 0.1f, 0.3f, -0.2f + quarterTurn},
        {0.1f, 0.3f, 1, 0.1f, 0.3f, 1},
    };
    for (const Case& c : cases) {
        // Both forms get the same axes. The covariance block carries 0.01 in the middle, which
        // must come through the swap and the merge unchanged.
        float two[2] = {c.p, c.q}, three[3] = {c.p, 0.01f, c.q};
        float r2 = c.rotation, r3 = c.rotation;
        twoRoughness.canonicalizeAnisotropy(two, &r2);
        covariance.canonicalizeAnisotropy(three, &r3);
        EXPECT_EQ(values(two, 2), (std::vector<float>{c.expectedP, c.expectedQ})) << c.p << " " << c.q;
        EXPECT_EQ(values(three, 3), (std::vector<float>{c.expectedP, 0.01f, c.expectedQ})) << c.p << " " << c.q;
        EXPECT_FLOAT_EQ(r2, c.expectedRotation);
        EXPECT_FLOAT_EQ(r3, c.expectedRotation);
    }
    // One roughness has no axes to order, and a null lobe gives nothing to compare; in both cases
    // the rotation must stay as it was.
    float alpha = 0.3f, rotation = 0.4f;
    isotropic.canonicalizeAnisotropy(&alpha, &rotation);
    covariance.canonicalizeAnisotropy(nullptr, &rotation);
    EXPECT_EQ(alpha, 0.3f);
    EXPECT_EQ(rotation, 0.4f);
}

// The weight is 1 plus small penalties. At 0.003 the gloss term is full, 0.001 * 1. At 0.6 that
// term is 0 and the excess over 0.5 costs 2 * 0.25 (10 * 0.1)^2 = 0.5. Of the anisotropic lobe
// only the 0.7 axis is wide and costs 0.25 * 2^2 = 1, while the axis ratio of 7 is one above 6 and
// adds 0.01.
TEST(WardBounds, RegularisationWeights) {
    const float a = 0.25f, equal[3] = {a, 0, a};
    struct Case {
        const char* name;
        float value, expected;
    };
    const float anisotropic[2] = {0.1f, 0.7f}, widest = 0.6f, narrowest = 0.003f;
    const Case cases[] = {
        {"widest lobe", isotropic.getSpecularRegularizationWeight(0, &widest, nullptr, 0), 1.5f},
        {"narrowest lobe", isotropic.getSpecularRegularizationWeight(0, &narrowest, nullptr, 0), 1.001f},
        {"equal axes: both forms agree", covariance.getSpecularRegularizationWeight(0, equal, nullptr, 1),
         isotropic.getSpecularRegularizationWeight(0, &a, nullptr, 1)},
        // 1 + 0.001 (0.6 - 0.1) / 0.597 + 0.01 (0.693 - 0.1) / 0.591 + 0.01 (7 - 6)^2 + 0.25 (10 0.2)^2
        {"anisotropic, wide", twoRoughness.getSpecularRegularizationWeight(0, anisotropic, nullptr, 0), 2.0208714f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, 2e-6f * c.expected) << c.name;
    // With a smaller axis of 0 the axis ratio is unbounded; the weight must become infinite rather
    // than NaN, which would fail every comparison made with it.
    const float flat[2] = {0.0f, 0.2f};
    EXPECT_TRUE(std::isinf(twoRoughness.getSpecularRegularizationWeight(0, flat, nullptr, 0)));
}

TEST(WardBounds, BoundViolationCosts) {
    const float inside = 0.1f / 0.3f, narrow = 0.1f / 0.01f, minRoughness = 0.05f, below = 0.001f;
    // About 190855: the penalty grows exponentially, so leaving the bounds outweighs an ordinary
    // fitting error.
    const float beyond = (std::exp(3.0f) - 1) * 10000;
    const float pair[2] = {inside, narrow};
    // 1000 lies far beyond the limit of 33.3, so it would raise a cost if the middle entry were
    // checked like the other two.
    const float triple[3] = {inside, 1000.0f, narrow}, triple2[3] = {inside, 1000.0f, inside};
    struct Case {
        const char* name;
        float value, expected;
    };
    const Case cases[] = {
        {"inside", isotropic.getSpecularBoundViolationCost(&inside, 0, nullptr), 0},
        {"inside the narrowed limit", isotropic.getSpecularBoundViolationCost(&inside, 0, &minRoughness), 0},
        {"beyond the narrowed limit", isotropic.getSpecularBoundViolationCost(&narrow, 0, &minRoughness), beyond},
        {"a minimum below the bound changes nothing", isotropic.getSpecularBoundViolationCost(&narrow, 0, &below), 0},
        {"two roughness values: the larger penalty",
         twoRoughness.getSpecularBoundViolationCost(pair, 0, &minRoughness), beyond},
        {"covariance: the middle entry has no bound",
         covariance.getSpecularBoundViolationCost(triple, 0, &minRoughness), beyond},
        {"covariance inside", covariance.getSpecularBoundViolationCost(triple2, 0, nullptr), 0},
    };
    // The tolerance scales with the expected cost, so the cases that expect 0 demand an exact 0.
    for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, 1e-6f * c.expected) << c.name;
}

// Packing stores 0.1 / roughness, then the Fresnel value; restoring inverts both and clamps the
// roughness. 0.25 goes to 0.4 and back, while 0.9 goes to 0.111 and comes back as 0.6. The
// off-diagonal element is not optimised: it is packed as 0 and restored as 0, so the 0.1 given
// here is lost.
TEST(WardBounds, OptimiserPacking) {
    const float lobe[3] = {0.25f, 0.1f, 0.9f}, f0 = 0.5f;
    float out[4] = {-1, -1, -1, -1};
    covariance.prepareSpecularParametersForBoundedOptimization(lobe, &f0, out, 0);
    EXPECT_FLOAT_EQ(out[0], 0.4f);
    EXPECT_EQ(out[1], 0);
    EXPECT_FLOAT_EQ(out[2], 0.1f / 0.9f);
    float u = 0;
    // The function returns the packed Fresnel value and also writes it to u, which serves below as
    // the reference for the call without a lobe.
    EXPECT_EQ(out[3], covariance.prepareFresnelParametersForBoundedOptimization(&f0, &u));
    float restored[3] = {-1, -1, -1}, restoredF0 = -1;
    covariance.restoreParametersFromBoundedOptimization(out, restored, &restoredF0);
    EXPECT_FLOAT_EQ(restored[0], 0.25f);
    EXPECT_EQ(restored[1], 0);
    EXPECT_FLOAT_EQ(restored[2], 0.6f);  // clamped into the bounds of set 0
    EXPECT_NEAR(restoredF0, 0.5f, 1e-6f);

    // Without a lobe the Fresnel value comes first and nothing else is written.
    float fresnelOnly[4] = {-1, -1, -1, -1};
    covariance.prepareSpecularParametersForBoundedOptimization(nullptr, &f0, fresnelOnly, 0);
    EXPECT_EQ(fresnelOnly[0], u);
    EXPECT_EQ(values(fresnelOnly + 1, 3), (std::vector<float>{-1, -1, -1}));

    const float narrowLobe[2] = {0.001f, 0.3f};
    float two[3];
    // The third slot is room for the Fresnel value behind the two lobe values.
    twoRoughness.prepareSpecularParametersForBoundedOptimization(narrowLobe, &f0, two, 1);
    EXPECT_FLOAT_EQ(two[0], 100);  // passed on unclamped: the penalty punishes it
    float back[2];
    // No index is passed here. The 100 unpacks to 0.001 and is raised to 0.003, not to the 0.095
    // of set 1, so the set used for packing has to be named again if its bounds are to apply.
    twoRoughness.restoreSpecularParametersFromBoundedOptimization(two, back);
    EXPECT_FLOAT_EQ(back[0], 0.003f);
    EXPECT_FLOAT_EQ(back[1], 0.3f);
}

// Turns the outcome of a call into text, so exception type and message are checked in one
// comparison. std::out_of_range derives from std::logic_error and must be caught first, or it
// would be reported under the base name. Other exception types pass through and fail the test.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::logic_error& e) {
        return std::string("logic_error: ") + e.what();
    }
    return "no exception";
}

// The valid bound sets are 0, 1 and 2. Values on both sides of that range must be refused by each
// operation that takes an index, with the same exception and message.
TEST(WardBounds, RefusedRequests) {
    float lobe[3] = {0.2f, 0, 0.3f}, out[4];
    const float f0 = 0.5f;
    const std::string badIndex = "out_of_range: invalid lobe bounds index";
    struct Case {
        const char* name;
        // The calls are stored and run later inside messageOf; a throw while the table is being
        // built would end the test. They capture the local arrays by reference, so those must
        // outlive the loop.
        std::function<void()> call;
        std::string expected;
    };
    const Case cases[] = {
        {"scale, index 3", [&] { covariance.scaleSpecularLobeParameters(lobe, 2, 3); }, badIndex},
        {"gloss upper bound, index -1", [&] { isotropic.getGlossUpperBound(-1); }, badIndex},
        {"gloss lower bound, index 3", [&] { isotropic.getGlossLowerBound(3); }, badIndex},
        {"prepare, index 3", [&] { twoRoughness.prepareSpecularParametersForBoundedOptimization(lobe, &f0, out, 3); },
         badIndex},
        {"regularisation, index 5", [&] { twoRoughness.getSpecularRegularizationWeight(0, lobe, nullptr, 5); },
         badIndex},
        {"bound cost, index -2", [&] { covariance.getSpecularBoundViolationCost(lobe, -2, nullptr); }, badIndex},
        {"restore, index 3", [&] { twoRoughness.restoreSpecularParametersFromBoundedOptimization(lobe, out, 3); },
         badIndex},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.call), c.expected) << c.name;
}

// One-texel images, filled with a marker so that an untouched target shows.
ov::Image<float> image(std::uint64_t channels, std::vector<float> texel) {
    // The fourth dimension is the channel count. With a single texel the data index equals the
    // channel, and the texel vector must hold at least that many values.
    ov::Image<float> i(ov::ImageDimensions(1, 1, 1, channels));
    for (std::uint64_t c = 0; c < channels; ++c) i.data()[c] = texel[c];
    return i;
}

// For lobes the result is the two principal roughness values, the larger first and both clamped.
// For a rotation the first argument picks the encoding: 0 and 2 store one angle, 1 stores cosine
// and sine. A larger second axis, as in {0.1, 0, 0.2}, is a quarter turn and gives pi/2 or (0, 1).
TEST(WardParameterImages, CovarianceLobesAsPrincipalRoughnessAndRotation) {
    EXPECT_TRUE(covariance.canConvertParameterImage(0, axf::SpecularLobes, nullptr));
    EXPECT_TRUE(covariance.canConvertParameterImage(2, axf::AnisoRotation, nullptr));
    EXPECT_FALSE(covariance.canConvertParameterImage(1, axf::Fresnel, nullptr));
    EXPECT_FALSE(twoRoughness.canConvertParameterImage(0, axf::SpecularLobes, nullptr));

    struct Case {
        const char* name;
        std::vector<float> lobe;
        int direction;
        axf::AxFTextureType type;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"roughness, major axis first", {0.2f, 0, 0.1f}, 0, axf::SpecularLobes, {0.2f, 0.1f}},
        {"roughness, major axis second", {0.1f, 0, 0.2f}, 0, axf::SpecularLobes, {0.2f, 0.1f}},
        {"roughness, clamped", {0.9f, 0, 0.001f}, 1, axf::SpecularLobes, {0.6f, 0.003f}},
        {"angle of a major second axis", {0.1f, 0, 0.2f}, 0, axf::AnisoRotation, {quarterTurn}},
        {"direction of a major second axis", {0.1f, 0, 0.2f}, 1, axf::AnisoRotation, {0, 1}},
        {"angle of a major first axis", {0.2f, 0, 0.1f}, 2, axf::AnisoRotation, {0}},
        {"direction of a major first axis", {0.2f, 0, 0.1f}, 1, axf::AnisoRotation, {1, 0}},
    };
    for (const Case& c : cases) {
        const ov::Image<float> lobes = image(3, c.lobe);
        ov::Image<float> target;
        // The sources change places with the type: lobes are the first source of a roughness
        // image, but the second source of a rotation image, whose first is an optional rotation.
        // Null there counts as no rotation.
        const bool rotation = c.type == axf::AnisoRotation;
        ASSERT_TRUE(covariance.convertParameterImage(c.direction, c.type, &target, 1, 1, 1, rotation ? nullptr : &lobes,
                                                     rotation ? &lobes : nullptr))
            << c.name;
        // The target starts empty, so the conversion must size it. This check has to stop the test
        // before the loop reads channels that may not exist.
        ASSERT_EQ(target.getDimensions(), ov::ImageDimensions(1, 1, 1, c.expected.size())) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(target.data()[i], c.expected[i], 1e-6f) << c.name << " channel " << i;
    }

    // A rotation image adds its angle; the stored angle is wrapped into (-pi/2, pi/2].
    const ov::Image<float> lobes = image(3, {0.1f, 0, 0.2f}), turn = image(1, {0.3f});
    ov::Image<float> angle, direction;
    ASSERT_TRUE(covariance.convertParameterImage(0, axf::AnisoRotation, &angle, 1, 1, 1, &turn, &lobes));
    // pi/2 + 0.3 = 1.8708 exceeds pi/2, so half a turn is taken off and -1.2708 is stored; the
    // ellipse of a lobe looks the same after half a turn.
    EXPECT_NEAR(angle.data()[0], quarterTurn + 0.3f - 3.1415927f, 1e-6f);
    ASSERT_TRUE(covariance.convertParameterImage(1, axf::AnisoRotation, &direction, 1, 1, 1, &turn, &lobes));
    // The direction encoding keeps the unwrapped angle: cos(1.8708) is -0.296, where the wrapped
    // angle would give +0.296.
    EXPECT_NEAR(direction.data()[0], std::cos(quarterTurn + 0.3f), 1e-6f);
    EXPECT_NEAR(direction.data()[1], std::sin(quarterTurn + 0.3f), 1e-6f);
}

// The converted images describe the lobe that the covariance form evaluates: the two-roughness
// form with the principal roughness values and the stored angle (the lobe's rotation added)
// gives the same values.
TEST(WardParameterImages, ConvertedImagesDescribeTheSameLobe) {
    // Same variant and Fresnel switches as the covariance instance, so the form of the lobe is the
    // only difference between the two results. With diffuse 0 the relative tolerance applies to
    // the specular part alone.
    const WardVRayBrdfModel<float, 1, 1, 0> two;
    const float n[3] = {0, 0, 1}, diffuse = 0, specular = 1, f0 = 0.1f;
    for (const std::vector<float>& lobe :
         {std::vector<float>{0.2f, 0.01f, 0.1f}, {0.1f, -0.004f, 0.3f}, {0.15f, 0.002f, 0.12f}})
        for (const float rotation : {0.0f, 0.5f, 2.0f}) {
            const ov::Image<float> lobes = image(3, lobe), turn = image(1, {rotation});
            ov::Image<float> roughness, angle;
            ASSERT_TRUE(covariance.convertParameterImage(0, axf::SpecularLobes, &roughness, 1, 1, 1, &lobes, nullptr));
            ASSERT_TRUE(covariance.convertParameterImage(0, axf::AnisoRotation, &angle, 1, 1, 1, &turn, &lobes));
            for (const float tl : {0.1f, 0.6f})
                for (const float pv : {0.0f, 1.0f, 2.2f}) {
                    const float l[3] = {std::sin(tl), 0, std::cos(tl)};
                    const float v[3] = {0.5f * std::cos(pv), 0.5f * std::sin(pv), std::sqrt(0.75f)};
                    float a = 0, b = 0;
                    covariance.evaluateBatch(n, rotation, &diffuse, &specular, lobe.data(), &f0, l, v, &a, 1);
                    // The angle image already contains the rotation; passing the rotation here as
                    // well would count it twice. Rotation 2.0 is more than a quarter turn and so
                    // also covers the wrapping.
                    two.evaluateBatch(n, angle.data()[0], &diffuse, &specular, roughness.data(), &f0, l, v, &b, 1);
                    EXPECT_NEAR(a, b, 1e-4f * a) << lobe[0] << " " << lobe[1] << " rotation " << rotation << " at "
                                                 << tl << ", " << pv;
                }
        }
}

// A refusal must be decided before the target is resized or written. Roughness needs three-channel
// lobes of the requested size; a rotation image needs one channel, and the lobes next to it need
// three.
TEST(WardParameterImages, MissingTargetOrWrongSourcesLeaveTheTargetUntouched) {
    const ov::Image<float> lobes = image(3, {0.2f, 0, 0.1f}), twoChannels = image(2, {0.2f, 0.1f});
    const ov::Image<float> turn = image(1, {0.3f});
    // Only the size matters here: width 2 against the requested width 1.
    ov::Image<float> wide(ov::ImageDimensions(2, 1, 1, 3));
    struct Case {
        const char* name;
        axf::AxFTextureType type;
        const ov::Image<float>* source;
        const ov::Image<float>* secondSource;
    };
    const Case cases[] = {
        {"lobes with two channels", axf::SpecularLobes, &twoChannels, nullptr},
        {"lobes of another size", axf::SpecularLobes, &wide, nullptr},
        {"rotation image with three channels", axf::AnisoRotation, &lobes, &lobes},
        {"lobe image with two channels", axf::AnisoRotation, &turn, &twoChannels},
    };
    for (const Case& c : cases) {
        ov::Image<float> target = image(1, {42});
        EXPECT_FALSE(covariance.convertParameterImage(0, c.type, &target, 1, 1, 1, c.source, c.secondSource))
            << c.name;
        EXPECT_EQ(target.getDimensions(), ov::ImageDimensions(1, 1, 1, 1)) << c.name;
        EXPECT_EQ(target.data()[0], 42) << c.name;
    }
    // A null target is refused for both types even though the sources are valid.
    EXPECT_FALSE(covariance.convertParameterImage(0, axf::SpecularLobes, nullptr, 1, 1, 1, &lobes, nullptr));
    EXPECT_FALSE(covariance.convertParameterImage(1, axf::AnisoRotation, nullptr, 1, 1, 1, nullptr, &lobes));
}

}  // namespace
}  // namespace KORVELT::brdf
