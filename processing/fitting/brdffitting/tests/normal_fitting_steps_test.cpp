// The normal steps: photometric stereo and its fallbacks, the nonlinear refinement and its
// loop break, the specular normal initialisation (zenith restart, the low-gloss blend, the
// linear analysis of area-light highlights), and, independently, a Lambertian normal
// recovered from samples rendered here.
#include "processing/fitting/brdffitting/normal_fitting_steps.h"

#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/normal_fit_cost_function.h"
#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/fitting/lls_normal_estimation.h"
#include "processing/fitting/tests/lls_samples.h"
#include "processing/minimizer/nonlinear_minimizer.h"
#include "processing/utils/tests/test_folder.h"

namespace KORVELT::fitting::brdffitting {
namespace {

// Scale of the photometric stereo equations, reflected value = albedo · kOneOverPi · (n · l). It
// is also the brightest target a sample may enter with: for a light along the normal it is what an
// albedo of 1 reflects.
constexpr float kOneOverPi = 0.31830987f;
using MinimizerPtr = NonlinearNormalFittingBaseStep::MinimizerPtr;
using Vec3 = std::array<float, 3>;

// Divides by the length without a guard, so a zero vector would give NaN. The vectors passed in
// this file have a positive z.
Vec3 unit(Vec3 v) {
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}

// Only a is normalised here; b has to be a unit vector already. The clamp keeps a product rounded
// above 1 from turning acos into NaN. Near zero the angle is coarse: the largest float below 1
// gives about 3.5e-4 rad, so a bound of 1e-4 is met just when the product rounds to 1 or more.
float angleBetween(const float* a, const Vec3& b) {
    const Vec3 u = unit({a[0], a[1], a[2]});
    return std::acos(std::min(1.0f, u[0] * b[0] + u[1] * b[1] + u[2] * b[2]));
}

// Records the start of every minimisation; a frozen one returns its start unchanged.
class SpyMinimizer : public minimizer::NonlinearMinimizer<float> {
public:
    // The inner solver works on the caller's cost function through a plain pointer, so the cost
    // has to outlive the spy. inner is declared before numParameters and is therefore initialised
    // first, which is why its argument asks the cost for the count instead of reading the member.
    SpyMinimizer(NormalFitCostFunction& cost, bool frozen)
        : inner(minimizer::createNonlinearMinimizer(2, &cost, cost.getNumParameters(), 1, nullptr, 0)),
          numParameters(cost.getNumParameters()),
          frozen(frozen) {}

    // The start has to be copied before the inner solver runs, because p is both the input and the
    // place of the result. In the frozen case p stays as it is and the final cost is that of the
    // start, so a caller comparing the two costs finds no improvement.
    int minimize(float* p, float* finalCost, float* finalResiduals, float tolerance, int maxIterations) override {
        starts.emplace_back(p, p + numParameters);
        if (frozen) {
            if (finalCost != nullptr) *finalCost = inner->evaluateCost(p, finalResiduals);
            return 1;
        }
        return inner->minimize(p, finalCost, finalResiduals, tolerance, maxIterations);
    }
    // The settings and evaluations are passed straight on, so a spy that is not frozen solves as
    // the inner minimiser would. Evaluations leave no entry in starts; only minimize does.
    void setGradientStep(float step) override { inner->setGradientStep(step); }
    void setTrustRegion(float a, float b) override { inner->setTrustRegion(a, b); }
    void setParameterTolerance(const std::optional<float>& v) override { inner->setParameterTolerance(v); }
    void setGradientTolerance(const std::optional<float>& v) override { inner->setGradientTolerance(v); }
    float evaluateCost(const float* p, float* r) override { return inner->evaluateCost(p, r); }
    float evaluateRmsError(const float* p, float* r) override { return inner->evaluateRmsError(p, r); }

    std::unique_ptr<minimizer::NonlinearMinimizer<float>> inner;
    int numParameters;
    bool frozen;
    // One entry for each call of minimize, in call order, holding the packed parameters. The tests
    // read from it both how many starts a step tried and where each began.
    std::vector<std::vector<float>> starts;
};

// Point-light records of the given (light, value, weight) triples, viewed from the zenith.
void fillPointSamples(BrdfInputSamples& set, test::FakeSvbrdfInput<float>& input,
                      const std::vector<std::tuple<Vec3, float, float>>& list) {
    std::vector<test::Measurement> measurements;
    for (const auto& [light, value, weight] : list) {
        test::Measurement m;
        // The view is the same for the whole list, so the photometric stereo tests vary nothing
        // but light, value and weight.
        m.view = {0.0f, 0.0f, 1.0f};
        m.lights = {light};
        m.value = value;
        m.weight = weight;
        measurements.push_back(m);
    }
    test::fillSamples(set, input, measurements);
}

TEST(PhotometricStereoTest, TooFewUsableSamplesGiveTheZenithAndNoAlbedo) {
    struct Row {
        const char* name;
        std::vector<float> weights;
    };
    // The normal scaled by the albedo has three unknowns, so three usable equations are needed.
    // The second row has three samples, but the zero weight leaves two that count.
    const std::vector<Row> rows = {
        {"two samples", {1.0f, 1.0f}},
        {"three, one without weight", {1.0f, 0.0f, 1.0f}},
        {"none", {}},
    };
    // The three directions are linearly independent, so in the second row it is the missing
    // weight, not a degenerate set of lights, that prevents a solution.
    const Vec3 lights[3] = {unit({0.3f, 0.0f, 1.0f}), unit({0.0f, 0.4f, 1.0f}), unit({-0.3f, -0.2f, 1.0f})};
    for (const Row& row : rows) {
        test::FakeSvbrdfInput<float> input;
        BrdfInputSamples set(0, 0, -1);
        std::vector<std::tuple<Vec3, float, float>> list;
        for (std::size_t i = 0; i < row.weights.size(); ++i) list.emplace_back(lights[i], 0.1f, row.weights[i]);
        fillPointSamples(set, input, list);
        metrics::FitMetric<float> metric;
        data::FittingData record;
        // The normal and the albedo start from values that are not the expected ones. The checks
        // below thus prove that a failed solve writes the zenith and 0 rather than leaving its
        // outputs alone.
        record.normal[0] = 0.5f;
        float albedo = 7.0f;
        EXPECT_FALSE(PhotometricStereoNormalFittingStep::solveNormal(set, record, &albedo, kOneOverPi, &metric, 1.0f))
            << row.name;
        EXPECT_EQ(albedo, 0.0f) << row.name;
        EXPECT_EQ(Vec3({record.normal[0], record.normal[1], record.normal[2]}), Vec3({0.0f, 0.0f, 1.0f})) << row.name;
    }
}

// Four equations, one of them brighter than 1/π: the weighted least squares with that sample
// at target 1/π and weight w/(π t), solved here through the normal equations in double.
TEST(PhotometricStereoTest, ABrightSampleEntersAtTheScaleWithItsWeightScaled) {
    // The reference solution minimises the sum of w (r · g - t)² over g, the normal times the
    // albedo. The last sample, 0.9 with weight 1.5, enters with target 0.3183 and weight 1.5 ·
    // 0.3183 / 0.9 = 0.5305; the other three lie below the scale and enter unchanged.
    const std::vector<std::tuple<Vec3, float, float>> list = {
        {unit({0.3f, 0.0f, 1.0f}), 0.20f, 1.0f},
        {unit({0.0f, 0.4f, 1.0f}), 0.25f, 2.0f},
        {unit({-0.3f, -0.2f, 1.0f}), 0.15f, 1.0f},
        {unit({0.1f, -0.5f, 1.0f}), 0.9f, 1.5f},  // above 1/π
    };
    // Differs from 1 so that the test notices if the factor is dropped: each row becomes 0.8 ·
    // 0.3183 = 0.2546 times the light direction, and the albedo found grows to make up for it.
    const float diffuseFactor = 0.8f;
    double ata[3][3] = {}, atb[3] = {};
    for (const auto& [l, t, w] : list) {
        const double target = t > kOneOverPi ? kOneOverPi : t;
        const double weight = t > kOneOverPi ? w * kOneOverPi / t : w;
        // Adds one weighted equation to the normal equations. The weight enters once, not squared,
        // in both the matrix and the right-hand side; the factor 1/π · diffuseFactor enters the
        // matrix twice and the right-hand side once.
        for (int i = 0; i < 3; ++i) {
            const double ri = l[i] * kOneOverPi * diffuseFactor;
            atb[i] += weight * ri * target;
            for (int j = 0; j < 3; ++j) ata[i][j] += weight * ri * l[j] * kOneOverPi * diffuseFactor;
        }
    }
    const auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    double g[3];
    // Cramer's rule: component c is the determinant of the matrix with column c replaced by the
    // right-hand side, divided by that of the matrix itself. The division needs lights that span
    // all three dimensions, as these do.
    for (int c = 0; c < 3; ++c) {
        double m[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] = j == c ? atb[i] : ata[i][j];
        g[c] = det(m) / det(ata);
    }
    // The length of the solution is the albedo and its direction is the normal, which is how the
    // two are compared below.
    const double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);

    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set(0, 0, -1);
    fillPointSamples(set, input, list);
    metrics::FitMetric<float> metric;
    data::FittingData record;
    float albedo = 0.0f;
    ASSERT_TRUE(
        PhotometricStereoNormalFittingStep::solveNormal(set, record, &albedo, kOneOverPi, &metric, diffuseFactor));
    EXPECT_NEAR(albedo, length, 1e-4 * length);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(record.normal[i], g[i] / length, 1e-4) << i;
}

// Independent of the code: ρ/π · max(0, n · l) of 25 lights, normal and albedo back.
TEST(PhotometricStereoTest, LambertianSamplesGiveTheirNormalBack) {
    // A tilt of about 12.6 degrees. With an albedo of 0.6 no value exceeds 0.6/π = 0.191, so no
    // sample reaches the 1/π limit and the plain linear equations hold.
    const Vec3 normal = unit({0.2f, -0.1f, 1.0f});
    const float albedo = 0.6f;
    std::vector<std::tuple<Vec3, float, float>> list;
    for (const test::Measurement& m : test::bidirectionalGeometries()) {
        const Vec3& l = m.lights[0];
        // A light behind the surface gives 0, not a negative value. Such a sample would not obey
        // the linear equation, so the exact recovery relies on lights in front of the tilted
        // surface.
        const float c = std::max(0.0f, normal[0] * l[0] + normal[1] * l[1] + normal[2] * l[2]);
        list.emplace_back(l, albedo * kOneOverPi * c, 1.0f);
    }
    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set(0, 0, -1);
    fillPointSamples(set, input, list);

    test::ProbeBrdfModel model;
    // A lobe of value 0 leaves the model purely diffuse, in agreement with the Lambertian samples;
    // the error checked at the end would otherwise include a specular part.
    model.lobeValue = [](const float*, float, const float*, const float*) { return 0.0f; };
    metrics::FitMetric<float> metric;
    const auto cost = boost::make_shared<NormalFitCostFunction>(&model, &metric, false, true, false);
    float lobe[1] = {0.3f};
    data::FittingData record;
    record.specularLobeParameters = lobe;
    NormalFittingInitStep(cost).exec(set, record);
    PhotometricStereoNormalFittingStep step(&metric, cost, &model);
    step.exec(set, record);
    EXPECT_LT(angleBetween(record.normal, normal), 1e-4f);
    EXPECT_NEAR(record.diffuseAmount, albedo, 1e-4f);
    EXPECT_GE(step.getError(), 0.0f);
    EXPECT_LT(step.getError(), 1e-4f);
}

// Samples of the GGX model with Schlick Fresnel at a tilted normal; the cost function fits the
// normal and the diffuse amount.
class NormalStepTest : public ::testing::Test {
protected:
    // The record begins with the amounts, lobe and Fresnel value that the samples were rendered
    // with, so in these tests the normal is what is off. Its pointers lead into the fixture's own
    // arrays, which live as long as the record. The init step comes last, when the record is
    // filled.
    NormalStepTest() {
        test::fillSamples(set, input, test::renderedGgxGeometries(*model, kDiffuse, kSpecular, kLobe, kNormal));
        record.specularLobeParameters = lobe;
        record.fresnelParameters = fresnel;
        record.diffuseAmount = kDiffuse;
        record.specularAmount = kSpecular;
        NormalFittingInitStep(cost).exec(set, record);
    }

    // Makes a new solver on each call, without settings left by an earlier step. It holds the
    // fixture's cost by plain pointer; the fixture keeps that cost alive for the whole test.
    MinimizerPtr realMinimizer() {
        return MinimizerPtr(minimizer::createNonlinearMinimizer(2, cost.get(), cost->getNumParameters(), 1, nullptr, 0));
    }
    void setNormal(const Vec3& n) { std::copy(n.begin(), n.end(), record.normal); }

    static constexpr float kDiffuse = 0.3f;
    static constexpr float kSpecular = 0.5f;
    static constexpr float kLobe = 0.3f;
    static constexpr std::array<float, 3> kNormal = {0.17364818f, 0.0f, 0.98480775f};  // 10 degrees off
    // The order of the members matters from here on: cost is built from model and metric in its
    // initialiser, so both have to be declared before it.
    std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model = test::ggxWithSchlickFresnel();
    metrics::FitMetric<float> metric;
    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
    float lobe[1] = {kLobe};
    float fresnel[1] = {0.04f};
    data::FittingData record;
    boost::shared_ptr<NormalFitCostFunction> cost =
        boost::make_shared<NormalFitCostFunction>(model.get(), &metric, false, true, false);
};

TEST_F(NormalStepTest, NonlinearStepAcceptsOnlyAnImprovementBeyondTheTolerance) {
    struct Row {
        const char* name;
        Vec3 start;
        float tolerance;
        bool improved;
    };
    // The third row has the start of the first, where the solver does find a better normal. A
    // tolerance of 10 is larger than the gain, so the result has to be dropped as if nothing had
    // been found.
    const std::vector<Row> rows = {
        {"from the zenith", {0.0f, 0.0f, 1.0f}, 1e-6f, true},
        {"from the rendered normal", kNormal, 1e-6f, false},
        {"an improvement within the tolerance", {0.0f, 0.0f, 1.0f}, 10.0f, false},
    };
    for (const Row& row : rows) {
        setNormal(row.start);
        // An accepted row rewrites the normal and the diffuse amount in the shared record, so both
        // are set again for each row. The error of 0.5 is a marker that a rejected result must
        // leave in place.
        record.diffuseAmount = kDiffuse;
        record.error = 0.5f;
        NonlinearNormalFitStep step(cost, realMinimizer(), row.tolerance, 200, true);
        const float e = step.exec(set, record);
        EXPECT_EQ(step.isImproved(), row.improved) << row.name;
        EXPECT_EQ(step.shouldBreak(), !row.improved) << row.name;
        if (row.improved) {
            EXPECT_LT(angleBetween(record.normal, kNormal), 1e-3f) << row.name;
            EXPECT_NEAR(record.diffuseAmount, kDiffuse, 1e-3f) << row.name;
            EXPECT_GT(e, 0.0f) << row.name;
        } else {
            // Compared exactly, not within a tolerance: a rejected result must not touch the
            // record, not even by the rounding of packing and unpacking the normal.
            EXPECT_EQ(Vec3({record.normal[0], record.normal[1], record.normal[2]}), row.start) << row.name;
            EXPECT_EQ(record.diffuseAmount, kDiffuse) << row.name;
            EXPECT_EQ(record.error, 0.5f) << row.name;
        }
    }
}

// With the isotropic approximation an anisotropic lobe's normal starts from the mean lobe but
// ends on the lobe itself: the rendered normal comes back, with or without the approximation.
TEST(NonlinearNormalStepTest, AnAnisotropicLobeGivesItsNormalBack) {
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(
        brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(46)).createModel());
    const Vec3 normal = {0.17364818f, 0.0f, 0.98480775f};  // 10 degrees off
    test::RenderParameters p;
    p.normal = normal;
    // 30 degrees. Together with the unequal lobe values 0.2 and 0.4 this makes the orientation of
    // the lobe matter; with equal values the mean lobe would be the lobe itself and the two passes
    // would not differ.
    p.rotation = 0.5235988f;
    p.diffuse = 0.3f;
    p.specular = 0.5f;
    p.lobe = {0.2f, 0.4f};
    p.fresnel = {0.04f};
    std::vector<test::Measurement> list = test::bidirectionalGeometries();
    test::render(*model, p, list);
    metrics::FitMetric<float> metric;
    for (const bool approximated : {false, true}) {
        SCOPED_TRACE(approximated ? "approximated" : "not approximated");
        // The samples, the record and the cost are built anew in each pass, so the second cannot
        // profit from the normal that the first one found.
        test::FakeSvbrdfInput<float> input;
        BrdfInputSamples set{0, 0, -1};
        test::fillSamples(set, input, list);
        float lobe[2] = {0.2f, 0.4f}, fresnel[1] = {0.04f};
        data::FittingData record;
        record.specularLobeParameters = lobe;
        record.fresnelParameters = fresnel;
        // Everything but the normal is given at its rendered value. The record's normal is left at
        // its initial value, which has to differ from the rendered one for isImproved to hold
        // below.
        record.diffuseAmount = p.diffuse;
        record.specularAmount = p.specular;
        record.rotation = p.rotation;
        const auto cost = boost::make_shared<NormalFitCostFunction>(model.get(), &metric, false, true, false);
        NormalFittingInitStep(cost).exec(set, record);
        const MinimizerPtr minimizer(
            minimizer::createNonlinearMinimizer(2, cost.get(), cost->getNumParameters(), 1, nullptr, 0));
        NonlinearNormalFitStep step(cost, minimizer, 1e-6f, 200, approximated);
        step.exec(set, record);
        EXPECT_TRUE(step.isImproved());
        EXPECT_LT(angleBetween(record.normal, normal), 1e-3f);
        EXPECT_NEAR(record.diffuseAmount, p.diffuse, 1e-3f);
    }
}

TEST_F(NormalStepTest, ALoopEndsAfterThePassWithoutImprovement) {
    // Starting on the rendered normal leaves nothing to gain, so the first pass already ends
    // without improvement. The loop still makes a second pass, and stops there instead of running
    // all five.
    setNormal(kNormal);
    const auto normalStep = boost::make_shared<NonlinearNormalFitStep>(cost, realMinimizer(), 1e-6f, 50, false);
    IteratingStep loop(5);
    loop.addStep(normalStep);
    loop.exec(set, record);
    EXPECT_EQ(normalStep->getExecCount(), 2u);  // the first pass never asks
}

TEST_F(NormalStepTest, RefineTriesTheZenithOnlyBeyondFiveDegrees) {
    struct Row {
        const char* name;
        float z;  // of a normal tilted about y
        std::size_t starts;
    };
    // The limit is compared as a cosine: cos 5° is 0.9961947, so z = 0.996195 lies just inside and
    // gets one start, while 0.996, about 5.13 degrees, lies outside and gets a second start from
    // the zenith.
    const std::vector<Row> rows = {
        {"at cos 5 degrees", 0.996195f, 1},
        {"just beyond", 0.996f, 2},
        {"10 degrees", 0.98480775f, 2},
    };
    for (const Row& row : rows) {
        // Completes a unit vector from z. For z = 0.98480775 it gives x = 0.17365, which shows up
        // as 1.7365 in the packed start, where the normal's x and y are stored times 10.
        const float x = std::sqrt(1.0f - row.z * row.z);
        setNormal({x, 0.0f, row.z});
        // A new spy for each row, since the number of recorded starts is what the row checks.
        const auto spy = boost::make_shared<SpyMinimizer>(*cost, false);
        SpecularNormalFitStep step(&metric, cost, spy, model.get(), nullptr, false, 0.8375f, 1e-6f, 100, false, false,
                                   2, false);
        step.refineNormal(set, record);
        ASSERT_EQ(spy->starts.size(), row.starts) << row.name;
        EXPECT_NEAR(spy->starts[0][0], 10.0f * x, 1e-5f) << row.name;
        if (row.starts == 2) {
            // The zenith has x = y = 0, so both packed values are exactly 0. It comes second,
            // after the record's own normal has been tried.
            EXPECT_EQ(spy->starts[1][0], 0.0f) << row.name;
            EXPECT_EQ(spy->starts[1][1], 0.0f) << row.name;
        }
    }
}

TEST_F(NormalStepTest, RefineWithoutImprovementLeavesTheRecord) {
    setNormal({0.0f, 0.0f, 1.0f});
    // Frozen, so the final cost equals that of the start and the step has no reason to accept. The
    // start is the zenith itself.
    const auto spy = boost::make_shared<SpyMinimizer>(*cost, true);
    SpecularNormalFitStep step(&metric, cost, spy, model.get(), nullptr, false, 0.8375f, 1e-6f, 100, false, false, 2,
                               false);
    EXPECT_FALSE(step.refineNormal(set, record));
    EXPECT_EQ(record.normal[2], 1.0f);
    EXPECT_EQ(record.diffuseAmount, kDiffuse);

    // The counterpart with a working solver: the same start and samples now succeed, which shows
    // that the refusal above came from the missing gain and not from the setup.
    const auto real = boost::make_shared<SpyMinimizer>(*cost, false);
    SpecularNormalFitStep improving(&metric, cost, real, model.get(), nullptr, false, 0.8375f, 1e-6f, 200, false,
                                    false, 2, false);
    setNormal({0.0f, 0.0f, 1.0f});
    EXPECT_TRUE(improving.refineNormal(set, record));
    EXPECT_LT(angleBetween(record.normal, kNormal), 1e-3f);
}

// Without area-light records the width estimate is 0.5 rad; the probe model takes it as its
// lobe parameter, of gloss (0.6 - 0.5) / 0.5 = 0.2.
TEST(SpecularNormalStepTest, ALowGlossOnlyBlendsTheNormalTowardsTheZenith) {
    test::ProbeBrdfModel model;
    metrics::FitMetric<float> metric;
    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set(0, 0, -1);
    std::vector<test::Measurement> list = test::bidirectionalGeometries();
    // A plain ramp from 0.01 upwards. The blend expected below uses none of these values; they
    // only enter the error.
    for (std::size_t i = 0; i < list.size(); ++i) list[i].value = 0.01f * float(i + 1);
    test::fillSamples(set, input, list);
    const auto cost = boost::make_shared<NormalFitCostFunction>(&model, &metric, false, true, false);
    float lobe[1] = {0.45f};
    data::FittingData record;
    record.specularLobeParameters = lobe;
    record.diffuseAmount = 0.3f;
    record.specularAmount = 0.2f;
    const Vec3 start = unit({0.4f, -0.2f, 1.0f});
    std::copy(start.begin(), start.end(), record.normal);
    NormalFittingInitStep(cost).exec(set, record);
    const auto spy = boost::make_shared<SpyMinimizer>(*cost, false);
    const float threshold = 0.8375f;
    SpecularNormalFitStep step(&metric, cost, spy, &model, nullptr, true, threshold, 1e-6f, 50, false, false, 2,
                               false);
    const float e = step.exec(set, record);

    // The weight of the zenith is 0.5 · 4 · 0.2 / 0.8375 = 0.478. The start (0.365, -0.183, 0.913)
    // becomes (0.191, -0.095, 0.955) before normalising, and the tilt falls from about 24.1 to
    // 12.6 degrees.
    const float b = 0.5f * 4.0f * 0.2f / threshold;
    const Vec3 expected = unit({(1 - b) * start[0], (1 - b) * start[1], (1 - b) * start[2] + b});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(record.normal[i], expected[i], 1e-6f) << i;
    // No minimisation may have run: at this gloss the blend is the whole result. The lobe and the
    // diffuse amount keep their values too, although the step estimated a width of 0.5.
    EXPECT_TRUE(spy->starts.empty());
    EXPECT_EQ(lobe[0], 0.45f);
    EXPECT_EQ(record.diffuseAmount, 0.3f);
    EXPECT_NEAR(step.getValues().at("normal-init-specularity").sum, 0.2, 1e-6);
    EXPECT_EQ(step.getValues().at("normal-init-diffuse").sum, 1.0);
    // The entry is absent, not 0: without area-light records the linear analysis is not attempted,
    // so it reports neither success nor failure.
    EXPECT_EQ(step.getValues().count("normal-init-lls-fit-success"), 0u);

    // The error is the RMS error of the blended normal.
    float parameters[5];
    // The cost takes the blended record first, then the parameters are packed from that same
    // record, so the evaluation describes the normal the step returned and not its start.
    cost->setFitData(record);
    cost->packParameters(record, parameters);
    EXPECT_FLOAT_EQ(e, spy->evaluateRmsError(parameters, nullptr));
}

// Highlights of a tube light seen from five views at 40 degrees, Gaussian in the tube angle
// around the mirror direction of the normal; a weak Lambertian floor.
class LinearFitTest : public ::testing::Test {
protected:
    LinearFitTest() {
        std::vector<testing::LlsSample> samples;
        for (const double azimuth : {-60.0, -25.0, 0.0, 30.0, 65.0}) {
            const double a = 40.0 * M_PI / 180.0, p = azimuth * M_PI / 180.0;
            const Vec3 view = {float(std::sin(a) * std::cos(p)), float(std::sin(a) * std::sin(p)), float(std::cos(a))};
            // Twice n · v, so that the next line gives the mirror direction r = 2 (n · v) n - v.
            const double nv = 2.0 * (kNormal[0] * view[0] + kNormal[1] * view[1] + kNormal[2] * view[2]);
            const double r[3] = {nv * kNormal[0] - view[0], nv * kNormal[1] - view[1], nv * kNormal[2] - view[2]};
            // The tube angle of the mirror direction, measured from z towards -x. The views lie on
            // the +x side, so the centres are positive: for azimuth 0, r is about (-0.547, -0.064,
            // 0.835) and the centre about 33.2 degrees. An untilted normal would give 40, and this
            // difference is what the analysis reads the normal from.
            const double centre = std::atan2(-r[0], r[2]) * 180.0 / M_PI;
            // 181 angles per view. The centres of the five views lie between about 14 and 33
            // degrees, so each highlight is covered on both sides far beyond its standard
            // deviation of 2 degrees. Steps of 0.5 are exact in binary, so the end at 80 is
            // included.
            for (double angle = -10.0; angle <= 80.0; angle += 0.5) {
                const double u = (angle - centre) / 2.0;
                samples.push_back({view, float(angle), float(5.0 * std::exp(-0.5 * u * u) + 0.02), 1.0f});
            }
        }
        testing::fillLlsSamples(set, input, samples);
        // The model itself produces no highlight. The normal and the lobe therefore have to come
        // from the analysis of the samples and not from fitting this model.
        model.lobeValue = [](const float*, float, const float*, const float*) { return 0.0f; };
        record.specularLobeParameters = lobe;
        record.auxiliaryValues = auxiliary;
        record.diffuseAmount = 0.3f;
        NormalFittingInitStep(cost).exec(set, record);
    }

    // Only the lobe option differs between the tests. The steps made here share the fixture's cost
    // and minimiser, so they are to be used one after another.
    SpecularNormalFitStep makeStep(int llsLobeOption) {
        return SpecularNormalFitStep(&metric, cost, minimizer, &model, nullptr, false, 0.8375f, 1e-7f, 1000, false,
                                     false, llsLobeOption, false);
    }

    static constexpr std::array<float, 3> kNormal = {0.05975f, -0.03983f, 0.99742f};
    test::ProbeBrdfModel model;
    metrics::FitMetric<float> metric;
    testing::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
    // Longer than the single lobe needs, since the two-lobe test switches the model to four
    // parameters and the step writes through the record's pointer into this array.
    float lobe[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    // A marker value: the successful analysis has to set it to 0.
    float auxiliary[1] = {9.0f};
    data::FittingData record;
    boost::shared_ptr<NormalFitCostFunction> cost =
        boost::make_shared<NormalFitCostFunction>(&model, &metric, false, true, false);
    MinimizerPtr minimizer{
        minimizer::createNonlinearMinimizer(2, cost.get(), cost->getNumParameters(), 1, nullptr, 2)};
};

TEST_F(LinearFitTest, ASuccessfulAnalysisSetsNormalDiffuseAndLobe) {
    SpecularNormalFitStep step = makeStep(1);
    ASSERT_TRUE(step.initializeFromLinearFit(set, record));
    EXPECT_LT(angleBetween(record.normal, unit(kNormal)), 2e-3f);
    EXPECT_GE(record.diffuseAmount, 0.0f);
    EXPECT_LE(record.diffuseAmount, 1.0f);
    EXPECT_EQ(auxiliary[0], 0.0f);
    // A highlight of 2 degrees standard deviation: a lobe of a few degrees, inside [0.1, 0.6].
    EXPECT_GE(lobe[0], 0.1f);
    EXPECT_LT(lobe[0], 0.2f);
    EXPECT_GT(step.getError(), 0.0f);

    // The step runs the analysis for area-light records and records its success.
    std::fill(std::begin(lobe), std::end(lobe), 0.5f);
    // Lobe and normal are put back first, so the normal checked after exec cannot be left over
    // from the direct call above. The new step also begins with empty statistics, which makes the
    // success count exactly 1.
    record.normal[0] = record.normal[1] = 0.0f;
    record.normal[2] = 1.0f;
    SpecularNormalFitStep again = makeStep(1);
    again.exec(set, record);
    EXPECT_EQ(again.getValues().at("normal-init-lls-fit-success").sum, 1.0);
    EXPECT_LT(angleBetween(record.normal, unit(kNormal)), 2e-3f);
}

TEST_F(LinearFitTest, TheAnalysisLogGoesBesideTheDebugPath) {
    const utils::testing::TestFolder temporary;
    const std::filesystem::path folder(temporary.path().native());
    // The file name holds a non-ASCII letter as UTF-8 bytes. The literal is split after \xbc
    // because a hex escape takes in all hex digits that follow, and the f of the next part would
    // count as one. The log's name is the debug path with a suffix appended, so it lands in the
    // same folder.
    record.debugPath = (folder / "pr\xc3\xbc" "fung").string();
    SpecularNormalFitStep step = makeStep(1);
    ASSERT_TRUE(step.initializeFromLinearFit(set, record));
    const std::filesystem::path log = folder / "pr\xc3\xbc" "fung.llsnormal.txt";
    EXPECT_TRUE(std::filesystem::is_regular_file(log));
    EXPECT_GT(std::filesystem::file_size(log), 0u);
}

TEST_F(LinearFitTest, TwoLobesNeedTheSecondGaussianOfTheAnalysis) {
    // Two parameters for each of two lobes; the weights checked at the end are at indices 1 and 3.
    model.lobes = 2;
    model.lobeParameters = 4;
    SpecularNormalFitStep two = makeStep(2);
    // Written out as try and catch so that the message can be compared as well as the type. Option
    // 2 is refused for this model, while option 3 below accepts it.
    try {
        two.initializeFromLinearFit(set, record);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "More than two lobes are not supported yet by LLS initialization!");
    }
    SpecularNormalFitStep three = makeStep(3);
    ASSERT_TRUE(three.initializeFromLinearFit(set, record));
    EXPECT_FLOAT_EQ(lobe[1] + lobe[3], 1.0f);  // the two weights share the whole
}

TEST(LobeWidthAngleTest, ASegmentInThePlaneOfNormalAndViewStaysFinite) {
    LLSHighlight entry;
    // View and light point lie 30 degrees to either side of the normal in the x-z plane, so their
    // half vector is the normal itself.
    entry.viewDirection[0] = 0.5f;
    entry.viewDirection[1] = 0.0f;
    entry.viewDirection[2] = 0.8660254f;
    entry.lightPoint[0] = -0.5f;
    entry.lightPoint[1] = 0.0f;
    entry.lightPoint[2] = 0.8660254f;
    // m = N x d lies along y; a segment along x makes m · u = 0.
    entry.lightDirection[0] = 1.0f;
    entry.lightDirection[1] = 0.0f;
    entry.lightDirection[2] = 0.0f;
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    // The vanishing m · u must not reach the result as an infinity or NaN. The function still has
    // to return an angle that is not negative.
    const float a = lobeWidthAngle(entry, normal, 0.05f);
    EXPECT_TRUE(std::isfinite(a));
    EXPECT_GE(a, 0.0f);
    // With a segment across the plane the two turned points mirror into half vectors about
    // the normal: a width of 0 gives 0.
    entry.lightDirection[0] = 0.0f;
    // Only the segment's direction changes, from x to y; the view and the light point stay in
    // their mirror position, so with a width of 0 nothing turns the half vectors away from the
    // normal.
    entry.lightDirection[1] = 1.0f;
    EXPECT_NEAR(lobeWidthAngle(entry, normal, 0.0f), 0.0f, 1e-3f);
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
