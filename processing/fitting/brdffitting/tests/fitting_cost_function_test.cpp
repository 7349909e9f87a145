// The cost-function base (energy limit, direction caches, penalty values) and the normal cost
// function: its parameter layout and decoding, its residuals against values computed here, and
// a Levenberg-Marquardt fit that recovers a known normal from a set rendered with GGX.
#include "processing/fitting/brdffitting/normal_fit_cost_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/minimizer/bounded_parameters.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using test::Measurement;
using test::ProbeBrdfModel;
using Model = brdf::LambertBasedBrdfModel<float>;

// GoogleTest builds a new fixture for each test, so the flags a test sets on the probe do not
// reach the next one. The cost functions are handed the addresses of the probe, the metric and the
// sample set, which is why these live here as members rather than as temporaries.
class CostFunctionTest : public ::testing::Test {
protected:
    // Clearing first makes a call replace the set's earlier records instead of adding to them.
    void fill(const std::vector<Measurement>& list) {
        set.clear();
        test::fillSamples(set, input, list);
    }

    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
    ProbeBrdfModel probe;
    metrics::FitMetric<float> metric;
    // The fit record holds raw pointers to its lobe and Fresnel values, so these arrays are the
    // storage behind it and have to live as long as it is used.
    float lobe[2] = {0.2f, 0.3f};
    float fresnel[1] = {0.5f};
    data::FittingData data;
};

// limitEnergy works in place on the two amounts and returns whether it had to scale them. Clamping
// the specular amount alone does not count as limiting, as the last two rows show.
TEST_F(CostFunctionTest, LimitEnergy) {
    struct Row {
        const char* name;
        bool normalized;
        bool clampSpecular;
        float diffuseFactor;
        float diffuse, specular, f0;
        float expectedDiffuse, expectedSpecular;
        bool limited;
    };
    // The sum tested against 1 is diffuse times its factor plus specular, the latter times F0 when
    // the Fresnel term is not normalised. Third row: 0.4 x 2 + 0.4 = 1.2, so both amounts are
    // divided by 1.2. Fourth row: 0.6 + 1.0 x 0.5 = 1.1. Fifth row: 0.9 is first cut to 0.5, and
    // 0.2 + 0.5 stays below 1, so the result is false.
    const Row rows[] = {
        {"normalised, 0.8 + 0.5 scaled by 1/1.3", true, false, 1.0f, 0.8f, 0.5f, 1.0f, 0.6153846f, 0.3846154f, true},
        {"below 1 unchanged", true, false, 1.0f, 0.4f, 0.5f, 1.0f, 0.4f, 0.5f, false},
        {"the diffuse factor counts", true, false, 2.0f, 0.4f, 0.4f, 1.0f, 0.4f / 1.2f, 0.4f / 1.2f, true},
        {"not normalised: specular times F0", false, false, 1.0f, 0.6f, 1.0f, 0.5f, 0.6f / 1.1f, 1.0f / 1.1f, true},
        {"clamped to F0 when normalised", true, true, 1.0f, 0.2f, 0.9f, 0.5f, 0.2f, 0.5f, false},
        {"clamped to 1 otherwise", false, true, 1.0f, 0.2f, 3.0f, 0.5f, 0.2f, 1.0f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        probe.normalizedFresnel = row.normalized;
        NormalFitCostFunction cost(&probe, &metric, false, true, true);
        cost.setClampSpecular(row.clampSpecular);
        cost.setDiffuseFactor(row.diffuseFactor);
        // Fresh copies for each row, because the call below overwrites them.
        float d = row.diffuse, s = row.specular;
        EXPECT_EQ(cost.limitEnergy(d, s, row.f0), row.limited);
        EXPECT_FLOAT_EQ(d, row.expectedDiffuse);
        EXPECT_FLOAT_EQ(s, row.expectedSpecular);
    }
}

TEST_F(CostFunctionTest, SampleGeometryAndPenaltyValues) {
    const std::array<float, 3> a = test::direction(20.0, 180.0), b = test::direction(40.0, 170.0);
    // Two lights on the first record and one on the second give three light entries but only two
    // residuals. With the two penalties that makes four blocks.
    fill({{test::direction(10.0, 0.0), {a, b}, 0.1f}, {test::direction(30.0, 10.0), {b}, 0.2f}});
    NormalFitCostFunction cost(&probe, &metric, false, true, false);
    cost.initializeSamples(&set);
    ASSERT_EQ(cost.getNumLightEntries(), 3u);
    EXPECT_EQ(cost.getNumBlocks(), 4);
    // In the order of the single-channel list, light by light.
    std::size_t e = 0;
    // The cached directions are flat arrays of three floats per light entry, so entry e starts at
    // 3 * e. A record's view direction is repeated for each of its lights, which keeps both arrays
    // on the same index.
    for (const BrdfSampleRecord* r : test::singleChannelRecords(set))
        for (std::uint32_t k = 0; k < r->lightCount; ++k, ++e)
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(cost.getViewDirections()[3 * e + c], r->viewDirection[c]);
                EXPECT_EQ(cost.getLightDirections()[3 * e + c], r->lights()[k].direction[c]);
            }
    // Without this count the loop would also pass on an empty record list, having compared
    // nothing.
    EXPECT_EQ(e, 3u);

    // A set without single-channel records: the two penalties only.
    BrdfInputSamples empty{0, 0, -1};
    // Initialising the same object again has to replace the cached entries, not append to the
    // three from before.
    cost.initializeSamples(&empty);
    EXPECT_EQ(cost.getNumLightEntries(), 0u);
    EXPECT_EQ(cost.getNumBlocks(), 2);

    const float values[3] = {1.0f, 2.0f, 3.0f};
    cost.setLobePenaltyValues(values, 3);
    EXPECT_EQ(cost.getLobePenaltyValues(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    // A null pointer empties the list even with a count of 5, and so does a count of 0 with a
    // valid pointer. The values are set again between the two checks, so that the second does not
    // pass on a list that was already empty.
    cost.setLobePenaltyValues(nullptr, 5);
    EXPECT_TRUE(cost.getLobePenaltyValues().empty());
    cost.setLobePenaltyValues(values, 3);
    cost.setLobePenaltyValues(values, 0);
    EXPECT_TRUE(cost.getLobePenaltyValues().empty());

    float residual;
    // EXPECT_THROW checks only the type, so the inner handler compares the message and then
    // rethrows for the outer check to see.
    EXPECT_THROW(
        try { cost.getBlockResiduals(0, &residual); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Memory efficient variant not implemented");
            throw;
        },
        std::runtime_error);
}

// The two normal parameters are present in each row; rotation is the optional third.
TEST_F(CostFunctionTest, RotationIsFittedOnlyForClearlyAnisotropicLobes) {
    probe.anisotropic = true;
    probe.lobeParameters = 2;
    struct Row {
        float a, b;
        bool anisotropicModel;
        bool fitRotation;
        int parameters;
    };
    // Lobes of 0.2 and 0.205 are too close for an angle to matter, while 0.2 and 0.3 differ by a
    // factor of 1.5, and either one may be the larger. The last two rows drop the rotation for
    // other reasons: it was not requested, or the model is not anisotropic.
    const Row rows[] = {
        {0.20f, 0.205f, true, true, 2},  // ratio 1.025
        {0.2f, 0.3f, true, true, 3},
        {0.3f, 0.2f, true, true, 3},
        {0.2f, 0.3f, true, false, 2},
        {0.2f, 0.3f, false, true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.b);
        probe.anisotropic = row.anisotropicModel;
        NormalFitCostFunction cost(&probe, &metric, row.fitRotation, false, false);
        // Before a fit record is set, the count follows the constructor flag alone. It can shrink
        // in setFitData, so buffers sized by getNumParameters should be sized after that call.
        EXPECT_EQ(cost.getNumParameters(), row.fitRotation ? 3 : 2);
        lobe[0] = row.a;
        lobe[1] = row.b;
        data.specularLobeParameters = lobe;
        cost.setFitData(data);
        EXPECT_EQ(cost.getNumParameters(), row.parameters);
        EXPECT_EQ(cost.isRotationFixed(), row.parameters == 2);
    }
}

TEST_F(CostFunctionTest, ParameterLayoutAndDecoding) {
    probe.anisotropic = true;
    probe.lobeParameters = 2;
    probe.fresnel = true;
    probe.normalizedFresnel = false;
    // The upper bound expected for the specular amount below is 4, the same as this value, whereas
    // the diffuse amount is bounded by 1.
    probe.fresnelNormalization = 4.0f;
    data.specularLobeParameters = lobe;
    data.fresnelParameters = fresnel;
    // 0.1 squared plus 0.2 squared is 0.05, so this z makes the normal unit length. Only x and y
    // are packed, and decoding has to rebuild z from them.
    const float n[3] = {0.1f, -0.2f, std::sqrt(1.0f - 0.05f)};
    std::copy(n, n + 3, data.normal);
    data.diffuseAmount = 0.3f;
    data.specularAmount = 1.2f;
    data.rotation = -0.4f;
    NormalFitCostFunction cost(&probe, &metric, true, true, true);
    cost.setFitData(data);
    ASSERT_EQ(cost.getNumParameters(), 5);
    float p[5];
    cost.packParameters(data, p);
    // The first two optimiser values are ten times the normal's x and y, so 0.1 becomes 1 and -0.2
    // becomes -2. Diffuse amount, specular amount and rotation follow in that order.
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[1], -2.0f);
    EXPECT_EQ(p[2], minimizer::toUnboundedParameter(0.3f, 0.0f, 1.0f, minimizer::BoundMode::Reflect));
    EXPECT_EQ(p[3], minimizer::toUnboundedParameter(1.2f, 0.0f, 4.0f, minimizer::BoundMode::Reflect));
    // Rotation uses the periodic mode because the two ends of its range, a half turn apart, meet;
    // the amounts have real end points and use the reflecting mode.
    EXPECT_EQ(p[4], minimizer::toUnboundedParameter(-0.4f, -1.5707964f, 1.5707964f, minimizer::BoundMode::Periodic));

    data::FittingData out;
    EXPECT_FALSE(cost.unpackParameters(p, out));  // 0.3 + 1.2 x 0.5 stays below 1
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.normal[k], n[k], 1e-6f);
    EXPECT_NEAR(out.diffuseAmount, 0.3f, 1e-6f);
    EXPECT_NEAR(out.specularAmount, 1.2f, 1e-6f);
    EXPECT_NEAR(out.rotation, -0.4f, 1e-6f);

    // Beyond the unit disc the normal lies in the surface plane; the energy limit applies.
    p[0] = 9.0f;
    p[1] = 12.0f;
    // The packed 9 and 12 stand for 0.9 and 1.2, a vector of length 1.5, which is scaled back to
    // 0.6 and 0.8 with z = 0. The diffuse value in p[2] still decodes to 0.3, so the energy sum is
    // 0.3 + 3.0 x 0.5 = 1.8 and both amounts are divided by 1.8.
    p[3] = minimizer::toUnboundedParameter(3.0f, 0.0f, 4.0f, minimizer::BoundMode::Reflect);
    EXPECT_TRUE(cost.unpackParameters(p, out));
    EXPECT_NEAR(out.normal[0], 0.6f, 1e-6f);
    EXPECT_NEAR(out.normal[1], 0.8f, 1e-6f);
    EXPECT_EQ(out.normal[2], 0.0f);
    EXPECT_NEAR(out.diffuseAmount, 0.3f / 1.8f, 1e-6f);
    EXPECT_NEAR(out.specularAmount, 3.0f / 1.8f, 1e-6f);

    // Quantities not fitted take the record's values.
    NormalFitCostFunction normalOnly(&probe, &metric, false, false, false);
    normalOnly.setFitData(data);
    ASSERT_EQ(normalOnly.getNumParameters(), 2);
    normalOnly.packParameters(data, p);
    data::FittingData fixed;
    // The array now carries just the normal, so the three values checked below can only come from
    // the record given to setFitData. They are compared exactly because they make no round trip
    // through the optimiser's scale.
    normalOnly.unpackParameters(p, fixed);
    EXPECT_EQ(fixed.diffuseAmount, 0.3f);
    EXPECT_EQ(fixed.specularAmount, 1.2f);
    EXPECT_EQ(fixed.rotation, -0.4f);
}

// Residuals of the plain metric, (P - t) w per record, P the model's values summed with the
// light shares; then the two penalties of the raw optimiser values.
TEST_F(CostFunctionTest, ResidualsAndPenalties) {
    const std::unique_ptr<Model> ggx = test::ggxWithSchlickFresnel();
    std::vector<Measurement> list = test::bidirectionalGeometries();
    list.resize(6);
    // A second light on one record makes its residual a sum over two evaluations, which a
    // single-light list would not exercise.
    list[2].lights.push_back(test::direction(25.0, 200.0));
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Values and weights differ from record to record, so residuals written in the wrong order
        // would not match.
        list[i].value = 0.05f * (i + 1);
        list[i].weight = 1.0f + 0.5f * i;
    }
    fill(list);
    float ggxLobe[1] = {0.3f};
    float f0[1] = {0.04f};
    data.specularLobeParameters = ggxLobe;
    data.fresnelParameters = f0;
    data.diffuseFactor = 0.8f;
    data.diffuseAmount = 0.4f;
    data.specularAmount = 0.5f;
    const float n[3] = {0.05f, 0.1f, std::sqrt(1.0f - 0.0125f)};
    std::copy(n, n + 3, data.normal);

    NormalFitCostFunction cost(ggx.get(), &metric, false, true, true);
    cost.initializeSamples(&set);
    cost.setFitData(data);
    float p[4];
    cost.packParameters(data, p);
    cost.setParameters(p);
    const int stride = 2;
    // With a stride of 2 only each second slot may be written. The fill value -7 marks the slots
    // between, and the loop below checks that they are untouched.
    std::vector<float> residuals(cost.getNumBlocks() * stride + 2, -7.0f);
    cost.getAllResiduals(residuals.data(), stride);

    const float diffuse = 0.4f * 0.8f, specular = 0.5f;  // below the energy limit
    // Each record's residual is also multiplied by this regularisation weight of the model. The
    // two penalties are not.
    const float a = ggx->getSpecularRegularizationWeight(specular, ggxLobe, f0, 0);
    const auto records = test::singleChannelRecords(set);
    for (std::size_t i = 0; i < records.size(); ++i) {
        double P = 0.0;
        for (std::uint32_t k = 0; k < records[i]->lightCount; ++k) {
            float v;
            ggx->evaluateBrdf(&v, 1, n, 0.0f, &diffuse, &specular, ggxLobe, f0, records[i]->lights()[k].direction,
                              records[i]->viewDirection, 1.0f, nullptr, nullptr);
            P += v * records[i]->lights()[k].weight;
        }
        const BrdfChannelSample& c = records[i]->channels()[0];
        EXPECT_NEAR(residuals[i * stride], a * (P - c.value) * c.weight, 1e-5f) << i;
        EXPECT_EQ(residuals[i * stride + 1], -7.0f);
    }
    // Packed from amounts inside their bounds, both optimiser values must cost exactly nothing.
    EXPECT_EQ(residuals[records.size() * stride], 0.0f);
    EXPECT_EQ(residuals[records.size() * stride + 1], 0.0f);

    // Out-of-bounds optimiser values cost their penalties.
    p[2] = 5.0f;
    p[3] = -3.0f;
    cost.setParameters(p);
    cost.getAllResiduals(residuals.data(), stride);
    // The penalty compares raw optimiser values, so the bounds 0 and 1 have to be converted to the
    // same scale first. The diffuse penalty comes first, then the specular one.
    const float lower = minimizer::toUnboundedParameter(0.0f, 0.0f, 1.0f, minimizer::BoundMode::Reflect);
    const float upper = minimizer::toUnboundedParameter(1.0f, 0.0f, 1.0f, minimizer::BoundMode::Reflect);
    EXPECT_EQ(residuals[records.size() * stride], minimizer::boundViolationPenalty(5.0f, lower, upper));
    EXPECT_EQ(residuals[records.size() * stride + 1], minimizer::boundViolationPenalty(-3.0f, lower, upper));
    EXPECT_GT(residuals[records.size() * stride], 0.0f);
    EXPECT_GT(residuals[records.size() * stride + 1], 0.0f);
}

// Levenberg-Marquardt on the normal cost from a normal tilted by 10 degrees.
TEST_F(CostFunctionTest, RecoversAKnownNormal) {
    const std::unique_ptr<Model> ggx = test::ggxWithSchlickFresnel();
    const double tx = 8.0 * M_PI / 180.0, ty = -5.0 * M_PI / 180.0;
    std::array<float, 3> known = {static_cast<float>(std::sin(tx)), static_cast<float>(std::sin(ty)), 0.0f};
    // z completes the sines of the two tilts to a unit vector.
    known[2] = std::sqrt(1.0f - known[0] * known[0] - known[1] * known[1]);
    fill(test::renderedGgxGeometries(*ggx, 0.3f, 0.6f, 0.25f, known));

    // Lobe and amounts equal those passed to the rendering call, so the normal is all that is left
    // to find.
    float lobeValues[1] = {0.25f};
    float f0[1] = {0.04f};
    data.specularLobeParameters = lobeValues;
    data.fresnelParameters = f0;
    data.diffuseAmount = 0.3f;
    data.specularAmount = 0.6f;
    // 10 degrees away from the known normal, about a unit axis k perpendicular to it.
    const double tilt = 10.0 * M_PI / 180.0;
    const double v[3] = {known[0], known[1], known[2]};
    const double length = std::hypot(v[0], v[1]);
    const double k[3] = {-v[1] / length, v[0] / length, 0.0};
    const double cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    double rotated[3];
    // Rodrigues' rotation formula without its third term, which vanishes because k is
    // perpendicular to v. The known normal leans about 9.5 degrees from the z axis and this turn
    // leans it further, to about 19.5, so the start stays above the surface.
    for (int i = 0; i < 3; ++i) rotated[i] = v[i] * std::cos(tilt) + cross[i] * std::sin(tilt);
    for (int i = 0; i < 3; ++i) data.normal[i] = static_cast<float>(rotated[i]);

    NormalFitCostFunction cost(ggx.get(), &metric, false, false, false);
    cost.initializeSamples(&set);
    cost.setFitData(data);
    float params[2];
    cost.packParameters(data, params);
    const std::unique_ptr<minimizer::NonlinearMinimizer<float>> lm(minimizer::createNonlinearMinimizer(
        2, &cost, cost.getNumParameters(), 1, nullptr, minimizer::NonlinearMinimizerKind::LevenbergMarquardt));
    // Stops the test here, since the next line would dereference a null pointer.
    ASSERT_NE(lm, nullptr);
    lm->minimize(params, nullptr, nullptr, 1e-12f, 500);
    cost.unpackParameters(params, data);
    // An error of 1e-3 is roughly 0.06 degrees, far below the 10 degrees of the start, so a fit
    // that stood still would fail.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(data.normal[i], known[i], 1e-3f) << i;
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
