// Basis terms of the linear fits against sums written out here, with a probe model whose lobe,
// Fresnel and sheen values are known and whose calls are recorded.
#include "processing/fitting/brdffitting/brdf_terms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using test::Measurement;
using test::ProbeBrdfModel;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// 1 / pi, the constant factor of the diffuse sums written out in the tests.
constexpr float kInvPiTerms = 0.31830987f;

// One record of two lights (shares 0.5 each) seen from a fixed view.
class BrdfTermsTest : public ::testing::Test {
protected:
    // The record pointer is taken from the set, so it is fetched again after each fill. Tests that
    // build once per row call set.clear() first, so that the head is the record of the current
    // row.
    void build(const std::vector<std::array<float, 3>>& lights) {
        Measurement m;
        m.view = test::direction(30.0, 0.0);
        m.lights = lights;
        m.value = 0.5f;
        test::fillSamples(set, input, {m});
        record = set.getSingleChannelHead();
    }

    // Turns a thrown std::runtime_error into its message so that tables can compare text. "no
    // error" stands for a normal return and appears as an expected value in the rows; an exception
    // of another type escapes and fails the test.
    std::string failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no error";
    }

    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
    const BrdfSampleRecord* record = nullptr;
    // GoogleTest creates a new fixture for each test, so flags and recorded calls do not carry
    // over between tests. Within a test they do, which is why row loops clear the call lists they
    // count.
    ProbeBrdfModel model;
    // Read as (alpha, weight) pairs for isotropic lobes or (alpha, alpha, weight) triples for
    // anisotropic ones. Two anisotropic lobes use all six values.
    float lobe[6] = {0.3f, 0.7f, 0.4f, 0.9f, 0.2f, 0.6f};
    float fresnel[1] = {0.5f};
    float sheenLobe[1] = {0.4f};
    data::FittingData data;
};

TEST_F(BrdfTermsTest, DiffuseAndSpecularSumsOverTheLights) {
    // The second light is 100 degrees from the normal, so its z is about -0.17. It must add
    // nothing to the diffuse sum but still counts in the specular sum.
    const std::array<float, 3> up = test::direction(20.0, 180.0), below = test::direction(100.0, 180.0);
    model.lobeValue = [](const float*, float, const float* l, const float*) { return 2.0f + l[2]; };
    struct Row {
        const char* name;
        std::vector<std::array<float, 3>> lights;
        float* fresnel;
        float f0;
        bool fresnelApplied;
    };
    // Fresnel is skipped for a null pointer and for F0 = 1. With F0 = 0.25 the probe's factor is
    // 0.5 + 0.25 = 0.75 for each light. In the last row diffuse is 0, while specular is still
    // about 0.5 * 1.83 + 0.5 * 1.91 = 1.87.
    const Row rows[] = {
        {"no Fresnel parameters", {up, below}, nullptr, 0.0f, false},
        {"F0 = 1 gives no Fresnel factor", {up, below}, fresnel, 1.0f, false},
        {"F0 below 1", {up, below}, fresnel, 0.25f, true},
        {"every light below the horizon", {below, test::direction(95.0, 10.0)}, nullptr, 0.0f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set.clear();
        build(row.lights);
        fresnel[0] = row.f0;
        model.fresnelCalls.clear();
        data.specularLobeParameters = lobe;
        data.fresnelParameters = row.fresnel;
        data.diffuseFactor = 0.5f;
        const BrdfTerms t = computeBrdfTerms(model, *record, data);

        float d = 0.0f, s = 0.0f;
        const BrdfLightSample* lights = record->lights();
        for (std::uint32_t i = 0; i < record->lightCount; ++i) {
            const float* l = lights[i].direction;
            // The clamp belongs to the diffuse part alone. The specular value below uses the
            // unclamped l[2] and gets no extra cosine, because the lobe value is taken as it is
            // returned.
            const float c = std::max(l[2], 0.0f);
            d += lights[i].weight * c * kInvPiTerms;
            float value = 2.0f + l[2];
            if (row.fresnelApplied) value *= 0.5f + row.f0;  // the probe's factor of F0 1
            s += lights[i].weight * value;
        }
        // The diffuse factor scales the finished sum, while the specular term carries no such
        // factor.
        EXPECT_FLOAT_EQ(t.diffuse, 0.5f * d);
        EXPECT_FLOAT_EQ(t.specular, s);
        EXPECT_EQ(t.sheen, 0.0f);
        EXPECT_EQ(model.fresnelCalls.size(), row.fresnelApplied ? 2u : 0u);
        // Fresnel is requested with a specular value of 1, so the result is a pure factor that
        // multiplies the lobe value.
        for (const auto& call : model.fresnelCalls) EXPECT_EQ(call.specularValue, 1.0f);
    }
    // The last row: nothing above the horizon.
    EXPECT_EQ(computeBrdfTerms(model, *record, data).diffuse, 0.0f);
}

TEST_F(BrdfTermsTest, FresnelFactorUsesTheNormalisedHalfVector) {
    build({test::direction(40.0, 180.0)});
    fresnel[0] = 0.25f;
    const float* l = record->lights()[0].direction;
    const float* v = record->viewDirection;
    float h[3] = {l[0] + v[0], l[1] + v[1], l[2] + v[2]};
    const float length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    // Light and view lie in one plane, 40 and 30 degrees on opposite sides of the normal. They are
    // 70 degrees apart, so the cosine is cos 35 = 0.82. Without the division by the length, about
    // 1.64, the dot product would be about 1.34, which is no cosine.
    const float cosHalf = (v[0] * h[0] + v[1] * h[1] + v[2] * h[2]) / length;
    const float n[3] = {0.0f, 0.0f, 1.0f};
    evaluateSpecularTerm(model, n, 0.0f, lobe, fresnel, l, v, l[2]);
    ASSERT_EQ(model.fresnelCalls.size(), 1u);
    EXPECT_NEAR(model.fresnelCalls[0].cosHalf, cosHalf, 1e-6f);

    // A negative lobe value is cut to 0 on this path: -3 * 0.75 would otherwise give -2.25.
    model.lobeValue = [](const float*, float, const float*, const float*) { return -3.0f; };
    EXPECT_EQ(evaluateSpecularTerm(model, n, 0.0f, lobe, fresnel, l, v, l[2]), 0.0f);
    // The direct call refuses a coloured model, whereas computeBrdfTerms() accepts one and takes
    // the lobe value without a Fresnel factor.
    model.colored = true;
    EXPECT_EQ(failure([&] { evaluateSpecularTerm(model, n, 0.0f, lobe, fresnel, l, v, l[2]); }),
              "Colored Fresnel not supported yet!");
}

TEST_F(BrdfTermsTest, ColoredFresnelModelsTakeThePlainLobe) {
    build({test::direction(20.0, 180.0)});
    model.fresnel = model.colored = true;
    // An F0 below 1 would normally trigger the factor 0.75. The expected weight * 2 and the empty
    // call list show that it is left out for this kind of model.
    fresnel[0] = 0.25f;
    data.specularLobeParameters = lobe;
    data.fresnelParameters = fresnel;
    model.lobeValue = [](const float*, float, const float*, const float*) { return 2.0f; };
    const BrdfTerms t = computeBrdfTerms(model, *record, data);
    EXPECT_FLOAT_EQ(t.specular, record->lights()[0].weight * 2.0f);
    EXPECT_TRUE(model.fresnelCalls.empty());
}

TEST_F(BrdfTermsTest, WrongModelKindsThrowBeforeAnyEvaluation) {
    build({test::direction(20.0, 180.0)});
    data.specularLobeParameters = lobe;
    model.sheen = true;
    data.sheenLobeParameters = sheenLobe;
    EXPECT_EQ(failure([&] { computeBrdfTerms(model, *record, data); }),
              "computeBrdfTerms() cannot be used when there is a sheen lobe!");
    // The sheen variant needs both a model with sheen and sheen lobe parameters. Each is taken
    // away in turn, and both cases give the same message.
    data.sheenLobeParameters = nullptr;
    EXPECT_EQ(failure([&] { computeBrdfTermsWithSheen(model, *record, data); }), "Brdf must have sheen lobe.");
    model.sheen = false;
    data.sheenLobeParameters = sheenLobe;
    EXPECT_EQ(failure([&] { computeBrdfTermsWithSheen(model, *record, data); }), "Brdf must have sheen lobe.");
    // Covers all three refused calls at once: the checks must come before the first lobe
    // evaluation.
    EXPECT_TRUE(model.lobeCalls.empty());
}

// Bad terms come from a NaN or negative diffuse factor, and from the raw lobe value of a
// coloured-Fresnel probe (no clamp at 0).
TEST_F(BrdfTermsTest, BadTermsReportInAFixedOrder) {
    build({test::direction(20.0, 180.0)});
    model.fresnel = model.colored = true;
    data.specularLobeParameters = lobe;
    struct Row {
        float diffuseFactor;
        float lobeValue;
        const char* expected;
    };
    // Both finiteness checks come before both sign checks, and diffuse comes before specular
    // within each pair. In the second row diffuse is negative and specular is NaN, so the specular
    // message wins. Positive infinity passes a sign check, so the finiteness check has to catch
    // it.
    const Row rows[] = {
        {kNaN, -1.0f, "BRDF evaluation returned non-finite diffuse term"},
        {-1.0f, kNaN, "BRDF evaluation returned non-finite specular term"},
        {-1.0f, -1.0f, "BRDF evaluation returned negative diffuse term"},
        {1.0f, -1.0f, "BRDF evaluation returned negative specular term"},
        {1.0f, std::numeric_limits<float>::infinity(), "BRDF evaluation returned non-finite specular term"},
        {1.0f, 1.0f, "no error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        data.diffuseFactor = row.diffuseFactor;
        const float value = row.lobeValue;
        model.lobeValue = [value](const float*, float, const float*, const float*) { return value; };
        EXPECT_EQ(failure([&] { computeBrdfTerms(model, *record, data); }), row.expected);
    }
}

TEST_F(BrdfTermsTest, SheenTermsWeighByTheRemainingAlbedo) {
    build({test::direction(20.0, 180.0), test::direction(50.0, 150.0)});
    model.sheen = true;
    data.specularLobeParameters = lobe;
    data.sheenLobeParameters = sheenLobe;
    data.diffuseFactor = 0.75f;
    model.lobeValue = [](const float*, float, const float* l, const float*) { return 1.0f + l[2]; };
    // The probe returns the sheen value and writes the directional albedo through the pointer. At
    // 20 degrees the albedo is 0.5 * 0.94 = 0.47, which leaves 0.53 for the layers below.
    model.sheenValue = [](const float* l, float* albedo) {
        *albedo = 0.5f * l[2];
        return 0.2f + l[2];
    };
    const BrdfTerms t = computeBrdfTermsWithSheen(model, *record, data);
    float d = 0.0f, s = 0.0f, h = 0.0f;
    for (std::uint32_t i = 0; i < record->lightCount; ++i) {
        const float* l = record->lights()[i].direction;
        const float w = record->lights()[i].weight;
        const float remaining = 1.0f - 0.5f * l[2];
        // The remaining share is applied per light inside the sum, since the albedo changes with
        // the light direction. No clamp is needed here because both lights are above the horizon.
        d += remaining * w * l[2] * kInvPiTerms;
        s += remaining * w * (1.0f + l[2]);
        // Sheen itself is not reduced by the remaining share; only the diffuse and specular sums
        // are.
        h += (0.2f + l[2]) * w;
    }
    EXPECT_FLOAT_EQ(t.diffuse, 0.75f * d);
    EXPECT_FLOAT_EQ(t.specular, s);
    EXPECT_FLOAT_EQ(t.sheen, h);
}

TEST_F(BrdfTermsTest, BadSheenTermsReportInAFixedOrder) {
    build({test::direction(20.0, 180.0)});
    model.sheen = model.fresnel = model.colored = true;
    data.specularLobeParameters = lobe;
    data.sheenLobeParameters = sheenLobe;
    // The suffix belongs to the diffuse and specular messages; the sheen messages go without it
    // because that term is not weighted.
    const std::string weighted = " (weighted by 1 - sheen directional albedo)";
    struct Row {
        float diffuseFactor;
        float lobeValue;
        float sheenValue;
        std::string expected;
    };
    // The order is finiteness of diffuse, specular and sheen, then the sign of the three in the
    // same order. Each row repairs the fault reported by the row before, so that the next check in
    // line has to answer.
    const Row rows[] = {
        {kNaN, kNaN, kNaN, "BRDF evaluation returned non-finite diffuse term" + weighted},
        {-1.0f, kNaN, -1.0f, "BRDF evaluation returned non-finite specular term" + weighted},
        {-1.0f, -1.0f, kNaN, "BRDF evaluation returned non-finite sheen term"},
        {-1.0f, -1.0f, -1.0f, "BRDF evaluation returned negative diffuse term" + weighted},
        {1.0f, -1.0f, -1.0f, "BRDF evaluation returned negative specular term" + weighted},
        {1.0f, 1.0f, -1.0f, "BRDF evaluation returned negative sheen term"},
        {1.0f, 1.0f, 1.0f, "no error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        data.diffuseFactor = row.diffuseFactor;
        const float lobeValue = row.lobeValue, sheenValue = row.sheenValue;
        model.lobeValue = [lobeValue](const float*, float, const float*, const float*) { return lobeValue; };
        model.sheenValue = [sheenValue](const float*, float* albedo) {
            *albedo = 0.0f;
            return sheenValue;
        };
        EXPECT_EQ(failure([&] { computeBrdfTermsWithSheen(model, *record, data); }), row.expected);
    }
}

// Each lobe alone: its alphas and weight 1 in its own place, every other entry 0.
TEST_F(BrdfTermsTest, LobeTermsEvaluateEachLobeAlone) {
    struct Row {
        const char* name;
        bool anisotropic;
        int lobes;
        std::vector<std::vector<float>> blocks;
    };
    // The stored weights are replaced by 1. For isotropic lobes 0.7 and 0.9 do not appear in the
    // blocks, and for anisotropic ones 0.4 and 0.6 do not. The alphas keep their positions, so the
    // second lobe's block starts with zeros.
    const Row rows[] = {
        {"two isotropic lobes", false, 2, {{0.3f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.4f, 1.0f}}},
        {"two anisotropic lobes",
         true,
         2,
         {{0.3f, 0.7f, 1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.9f, 0.2f, 1.0f}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set.clear();
        build({test::direction(20.0, 180.0), test::direction(35.0, 160.0)});
        model.anisotropic = row.anisotropic;
        model.lobes = row.lobes;
        model.lobeParameters = static_cast<int>(row.blocks[0].size());
        model.lobeCalls.clear();
        // Lobe j's value is 1 + j, told apart by where its weight sits.
        const int stride = row.anisotropic ? 3 : 2;
        model.lobeValue = [stride](const float* block, float, const float*, const float*) {
            return block[stride - 1] == 1.0f ? 1.0f : 2.0f;
        };
        data.specularLobeParameters = lobe;
        data.fresnelParameters = nullptr;
        data.diffuseFactor = 0.5f;
        const std::vector<float> t = computeLobeBrdfTerms(model, *record, data);

        // Two lights times two lobes give four calls. The i % 2 below also fixes their order: both
        // lobes for the first light, then both for the second.
        ASSERT_EQ(model.lobeCalls.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(model.lobeCalls[i].lobe, row.blocks[i % 2]) << i;
        float d = 0.0f, w = 0.0f;
        for (std::uint32_t i = 0; i < record->lightCount; ++i) {
            d += record->lights()[i].weight * (record->lights()[i].direction[2] * kInvPiTerms);
            w += record->lights()[i].weight;
        }
        // The result holds the diffuse term first and then one term per lobe. With constant lobe
        // values 1 and 2, the lobe terms reduce to w and 2 w, so swapped lobes would show.
        ASSERT_EQ(t.size(), 3u);
        EXPECT_FLOAT_EQ(t[0], 0.5f * d);
        EXPECT_FLOAT_EQ(t[1], w);
        EXPECT_FLOAT_EQ(t[2], 2.0f * w);
    }
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
