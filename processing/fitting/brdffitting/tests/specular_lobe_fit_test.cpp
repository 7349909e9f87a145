// The specular-lobe fit: its parameter layout and bound residuals, the reference
// regularisation, the init checks, and, independently, a lobe of 0.2 recovered from 0.35 on
// samples rendered with GGX; a metal's amount leaving its bound as F0 rises, the acceptance
// rule, the reset of a vanishing specular amount, the fold of amounts past their bounds or the
// energy limit and the canonical form of nearly isotropic widths.
#include "processing/fitting/brdffitting/specular_lobe_fit.h"

#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/minimizer/bounded_parameters.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using CostPtr = boost::shared_ptr<SpecularLobeFitCostFunction>;

class LobeFitTest : public ::testing::Test {
protected:
    LobeFitTest() : model(test::ggxWithSchlickFresnel()) {
        record.specularLobeParameters = lobe;
        record.fresnelParameters = fresnel;
        record.diffuseAmount = 0.1f;
        record.specularAmount = 0.5f;
    }

    void fillRendered(float diffuse, float specular, float roughness) {
        set.clear();
        test::fillSamples(set, input, test::renderedGgxGeometries(*model, diffuse, specular, roughness));
    }

    // The samples of a material at the bidirectional geometries.
    void fillRendered(const test::RenderParameters& truth) {
        std::vector<test::Measurement> list = test::bidirectionalGeometries();
        test::render(*model, truth, list);
        set.clear();
        test::fillSamples(set, input, list);
    }

    // The step with its Levenberg-Marquardt minimizer on the cost function.
    boost::shared_ptr<NonlinearSpecularLobeFitStep> makeStep(const CostPtr& cost, int maxIterations) {
        NonlinearSpecularLobeFitStep::MinimizerPtr lm(
            minimizer::createNonlinearMinimizer(2, cost.get(), cost->getNumParameters(), 1, nullptr, 0));
        return boost::make_shared<NonlinearSpecularLobeFitStep>(cost, lm, 1, 1, 0, 1e-7f, maxIterations, false, false);
    }

    // The lobe and F0 fit of the samples from a start, to 1000 iterations; the record holds the
    // result.
    boost::shared_ptr<NonlinearSpecularLobeFitStep> fitFrom(float diffuse, float specular, float width, float f0) {
        record.diffuseAmount = diffuse;
        record.specularAmount = specular;
        record.error = 0.0f;
        lobe[0] = width;
        fresnel[0] = f0;
        auto step = makeStep(boost::make_shared<SpecularLobeFitCostFunction>(model.get(), &metric, true, false), 1000);
        step->exec(set, record);
        return step;
    }

    std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model;
    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
    metrics::FitMetric<float> metric;
    float lobe[1] = {0.35f};
    float fresnel[1] = {0.04f};
    data::FittingData record;
};

TEST_F(LobeFitTest, LayoutCountsAndBoundResiduals) {
    fillRendered(0.1f, 0.5f, 0.2f);
    struct Row {
        const char* name;
        bool anisotropyVariant, fitFresnel, noDiffuse;
        int numParameters;
    };
    const Row rows[] = {
        {"diffuse, specular, lobe", false, false, false, 3},
        {"without diffuse", false, false, true, 2},
        {"with Fresnel", false, true, false, 4},
        {"anisotropy variant adds the rotation", true, false, false, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CostPtr cost = row.anisotropyVariant
                           ? boost::make_shared<SpecularLobeAndAnisotropyFitCostFunction>(model.get(), &metric,
                                                                                          row.fitFresnel, row.noDiffuse)
                           : boost::make_shared<SpecularLobeFitCostFunction>(model.get(), &metric, row.fitFresnel,
                                                                             row.noDiffuse);
        EXPECT_EQ(cost->getNumParameters(), row.numParameters);
        cost->init(&set, record, 0.0f, fresnel, 1.0f, 0.0f, nullptr);
        EXPECT_EQ(cost->getNumBlocks(), 25 + 4);

        std::vector<float> p(6, 0.0f);
        cost->packParameters(record, p.data());
        // Entry 0 is the specular amount when the diffuse one takes no part.
        const float specularEntry = p[row.noDiffuse ? 0 : 1];
        EXPECT_FLOAT_EQ(minimizer::fromUnboundedParameter(specularEntry, 0.0f, model->getFresnelNormalization(-1.0f),
                                                          minimizer::BoundMode::Reflect),
                        0.5f);
        float d = -1.0f, s = -1.0f, rotation = -1.0f, l[1] = {0.0f}, f[1] = {0.04f};
        cost->unpackParameters(p.data(), d, s, l, f, rotation, 0);
        EXPECT_FLOAT_EQ(d, row.noDiffuse ? 0.0f : 0.1f);
        EXPECT_FLOAT_EQ(s, 0.5f);
        EXPECT_NEAR(l[0], 0.35f, 1e-6f);

        // Stride 2: the samples at even positions, the four bounds together right after. An
        // amount or F0 far out of its range is reflected into it and costs nothing of its own;
        // a lobe out of its range pays its penalty.
        std::vector<float> r(2 * 25 + 4, -7.0f);
        const float* bounds = r.data() + 50;
        const int lobeEntry = row.noDiffuse ? 1 : 2;
        std::vector<float> far = p;
        far[0] = 40.0f;
        if (row.fitFresnel) far[lobeEntry + 1] = -30.0f;
        cost->setParameters(far.data());
        cost->getAllResiduals(r.data(), 2);
        for (int i = 0; i < 25; ++i) EXPECT_EQ(r[2 * i + 1], -7.0f) << i;
        EXPECT_EQ(bounds[0], 0.0f);
        EXPECT_EQ(bounds[1], 0.0f);
        EXPECT_EQ(bounds[2], 0.0f);
        EXPECT_EQ(bounds[3], 0.0f);
        far = p;
        far[lobeEntry] = 100.0f;  // a roughness of 0.001, below the lowest of 0.003
        cost->setParameters(far.data());
        cost->getAllResiduals(r.data(), 2);
        EXPECT_GT(bounds[2], 0.0f);
    }
    EXPECT_THROW(SpecularLobeFitCostFunction(model.get(), &metric, false, false).getBlockResiduals(0, nullptr),
                 std::runtime_error);
}

TEST(LobeRegularizationTest, ReferenceFactor) {
    struct Row {
        float value, reference, amount, referenceAmount;
        float expected;
    };
    const Row rows[] = {
        {0.1f, 0.2f, 0.5f, 0.5f, 1.03f},   // 1 + 0.003 / 0.1 * (0.2 / 0.1 - 1)
        {0.4f, 0.2f, 0.5f, 0.5f, 1.015f},  // 1 + 0.003 / 0.2 * (0.4 / 0.2 - 1)^2
        {0.2f, 0.2f, 0.3f, 0.5f, 1.0f + 0.1f / (0.51f * 0.2f) * 0.04f},
    };
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(referenceRegularization(row.amount, row.referenceAmount, &row.value, &row.reference, 1),
                        row.expected);
    const float v = 0.1f;
    EXPECT_EQ(referenceRegularization(0.3f, 0.5f, &v, nullptr, 1), 1.0f);
}

TEST_F(LobeFitTest, InitRefusesMissingFixedValues) {
    fillRendered(0.1f, 0.5f, 0.2f);
    auto messageOf = [&](SpecularLobeFitCostFunction& cost, const float* f, const float* sheenLobe) {
        try {
            cost.init(&set, record, 0.0f, f, 1.0f, 0.3f, sheenLobe);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    SpecularLobeFitCostFunction fixedFresnel(model.get(), &metric, false, false);
    EXPECT_EQ(messageOf(fixedFresnel, nullptr, nullptr),
              "Bad SpecularLobeFitCostFunction: Fresnel parameter is kept fixed but no input value is supplied in call "
              "to init()!");
    SpecularLobeFitCostFunction fittedFresnel(model.get(), &metric, true, false);
    EXPECT_EQ(messageOf(fittedFresnel, nullptr, nullptr), "");

    test::ProbeBrdfModel sheen;
    sheen.sheen = true;
    sheen.fresnel = true;
    sheen.fresnelParameters = 1;
    SpecularLobeFitCostFunction sheenCost(&sheen, &metric, false, false);
    EXPECT_EQ(messageOf(sheenCost, fresnel, nullptr),
              "Bad SpecularLobeFitCostFunction: Sheen parameter is kept fixed but no input value is supplied in call "
              "to init()!");
    const float sheenLobe[1] = {0.5f};
    EXPECT_EQ(messageOf(sheenCost, fresnel, sheenLobe), "");
    EXPECT_EQ(sheenCost.getGeometryCacheBytes(), 0u);
}

TEST_F(LobeFitTest, RecoversTheLobeFromAnotherStart) {
    fillRendered(0.1f, 0.5f, 0.2f);
    for (bool anisotropyVariant : {false, true}) {
        SCOPED_TRACE(anisotropyVariant);
        lobe[0] = 0.35f;
        record.specularAmount = 0.3f;
        record.diffuseAmount = 0.2f;
        record.error = 0.0f;
        CostPtr cost = anisotropyVariant
                           ? boost::make_shared<SpecularLobeAndAnisotropyFitCostFunction>(model.get(), &metric, false,
                                                                                          false)
                           : boost::make_shared<SpecularLobeFitCostFunction>(model.get(), &metric, false, false);
        auto step = makeStep(cost, 200);
        const float e = step->exec(set, record);
        EXPECT_TRUE(step->isImproved());
        EXPECT_FALSE(step->shouldBreak());
        EXPECT_NEAR(lobe[0], 0.2f, 1e-3f);
        EXPECT_NEAR(record.specularAmount, 0.5f, 1e-3f);
        EXPECT_NEAR(record.diffuseAmount, 0.1f, 1e-3f);
        EXPECT_LT(e, 1e-4f);
        EXPECT_EQ(cost->getGeometryCacheBytes(), 0u);  // released after the run
    }
}

TEST_F(LobeFitTest, AnEqualErrorIsNoImprovement) {
    fillRendered(0.1f, 0.5f, 0.2f);
    auto cost = boost::make_shared<SpecularLobeFitCostFunction>(model.get(), &metric, false, false);
    auto step = makeStep(cost, 0);
    // Without iterations the end is the start: no improvement, whatever error an earlier step
    // wrote to the record, and the step error is the start's own.
    float startError = -1.0f;
    for (const float recordError : {0.0f, 1e6f, 1e-9f}) {
        record.error = recordError;
        const float e = step->exec(set, record);
        EXPECT_FALSE(step->isImproved()) << recordError;
        EXPECT_TRUE(step->shouldBreak()) << recordError;
        EXPECT_EQ(lobe[0], 0.35f) << recordError;
        EXPECT_GT(e, 0.0f);
        if (startError >= 0.0f) {
            EXPECT_EQ(e, startError) << recordError;
        }
        startError = e;
    }
}

// The record's error may be in another measure than the step's cost (a linear solve's, or a
// colour metric's): a fit that lowers its own cost is kept even below a far smaller record
// error, and one that does not is refused even under a far larger one.
TEST_F(LobeFitTest, TheStepJudgesByItsOwnCost) {
    fillRendered(0.1f, 0.5f, 0.2f);
    for (const float recordError : {1e-9f, 0.0f}) {
        lobe[0] = 0.35f;
        record.specularAmount = 0.3f;
        record.diffuseAmount = 0.2f;
        record.error = recordError;
        auto cost = boost::make_shared<SpecularLobeFitCostFunction>(model.get(), &metric, false, false);
        auto step = makeStep(cost, 200);
        step->exec(set, record);
        EXPECT_TRUE(step->isImproved()) << recordError;
        EXPECT_NEAR(lobe[0], 0.2f, 1e-3f) << recordError;
        EXPECT_NEAR(record.specularAmount, 0.5f, 1e-3f) << recordError;
    }
}

TEST_F(LobeFitTest, AVanishingSpecularAmountResetsLobeAndRotation) {
    fillRendered(0.3f, 0.0f, 0.2f);
    record.specularAmount = 0.0f;
    record.diffuseAmount = 0.2f;
    record.rotation = 0.4f;
    auto cost = boost::make_shared<SpecularLobeFitCostFunction>(model.get(), &metric, false, false);
    auto step = makeStep(cost, 100);
    // The step error is re-evaluated at the reset values.
    EXPECT_GT(step->exec(set, record), 0.0f);
    EXPECT_EQ(record.specularAmount, 0.0f);
    EXPECT_EQ(lobe[0], 0.35f);
    EXPECT_EQ(record.rotation, 0.4f);
}

// A start beyond the energy limit renders as its amounts scaled down to the limit, where the
// cost does not change along the scale (a clustered fit of a metal stayed there with diffuse
// 0.39 for 0.02): the fit starts inside, from the rendered amounts' ratio; a start inside the
// limit stays as it is.
TEST_F(LobeFitTest, AStartBeyondTheEnergyLimitStartsInside) {
    fillRendered(0.1f, 0.5f, 0.2f);
    const struct {
        const char* name;
        float diffuse, specular, f0;
        bool beyond;
    } starts[] = {{"beyond the limit", 1.0f, 0.75f, 0.19f, true},
                  {"beyond, F0 1", 0.6f, 0.9f, 1.0f, true},
                  {"inside", 0.3f, 0.4f, 0.19f, false}};
    for (const bool fitFresnel : {true, false})
        for (const auto& c : starts) {
            SCOPED_TRACE(std::string(c.name) + (fitFresnel ? ", F0 fitted" : ", F0 fixed"));
            record.diffuseAmount = c.diffuse;
            record.specularAmount = c.specular;
            fresnel[0] = c.f0;
            auto cost = boost::make_shared<SpecularLobeFitCostFunction>(model.get(), &metric, fitFresnel, false);
            cost->init(&set, record, 0.0f, fitFresnel ? nullptr : fresnel, 1.0f, 0.0f, nullptr);
            std::vector<float> p(6, 0.0f);
            cost->packParameters(record, p.data());
            float d = 0.0f, sp = 0.0f, l[1] = {0.0f}, f[1] = {c.f0}, rotation = 0.0f;
            cost->unpackParameters(p.data(), d, sp, l, f, rotation, 0);
            EXPECT_NEAR(d / sp, c.diffuse / c.specular, 1e-4f);
            if (c.beyond) {
                EXPECT_LT(d + sp * c.f0, 0.99f);
            } else {
                EXPECT_NEAR(d, c.diffuse, 1e-6f);
                EXPECT_NEAR(sp, c.specular, 1e-6f);
            }
        }
}

// A metal whose amount trades with F0 (0.95 and 0.9), fitted with F0 from the amount near its
// bound of 1 and F0 too low: the fit raises F0 while the amount stays at its bound, then comes
// inside to the minimum. The amounts and F0 are reflected into their ranges; a penalty on their
// raw values walled the fit in at the bound instead, where it stopped short.
TEST_F(LobeFitTest, AMetalsAmountLeavesItsBoundAsF0Rises) {
    test::RenderParameters truth;
    truth.diffuse = 0.004f;
    truth.specular = 0.95f;
    truth.lobe = {0.2f};
    truth.fresnel = {0.9f};
    fillRendered(truth);
    for (const float f0 : {0.5f, 0.7f}) {
        SCOPED_TRACE(f0);
        const auto step = fitFrom(0.004f, 1.0f, 0.2f, f0);
        EXPECT_NEAR(fresnel[0], 0.9f, 0.009f);
        EXPECT_NEAR(record.specularAmount, 0.95f, 0.0095f);
        EXPECT_NEAR(lobe[0], 0.2f, 0.002f);
        EXPECT_LT(step->getError(), 1e-5f);
    }
}

// A metal (F0 0.6) fitted from starts from which the minimisation runs F0 to its bound of 1, the
// kink of its packing, and stops there with the amount at 0.43 for 0.7 (error 2e-4): from the
// start's F0 with the rest as fitted it reaches the metal.
TEST_F(LobeFitTest, AnF0NearItsBoundStartsAgainFromTheStartsF0) {
    test::RenderParameters truth;
    truth.diffuse = 0.02f;
    truth.specular = 0.7f;
    truth.lobe = {0.24f};
    truth.fresnel = {0.6f};
    fillRendered(truth);
    const std::array<std::array<float, 3>, 4> starts = {
        {{0.5f, 0.2f, 0.05f}, {0.7f, 0.2f, 0.4f}, {0.9f, 0.6f, 0.4f}, {0.95f, 0.2f, 0.05f}}};  // F0, amount, lobe
    for (const auto& [f0, specular, width] : starts) {
        SCOPED_TRACE(::testing::Message() << "F0 " << f0 << ", specular " << specular << ", lobe " << width);
        const auto step = fitFrom(0.1f, specular, width, f0);
        EXPECT_NEAR(fresnel[0], 0.6f, 0.006f);
        EXPECT_NEAR(record.specularAmount, 0.7f, 0.007f);
        EXPECT_NEAR(lobe[0], 0.24f, 0.0024f);
        EXPECT_NEAR(record.diffuseAmount, 0.02f, 2e-4f);
        EXPECT_LT(step->getError(), 1e-7f);
    }
}

// Folding amounts that ran past their bounds changes none of the sample residuals (the amounts
// are reflected there, and their bound residuals are 0 either way); amounts inside stay untouched.
TEST_F(LobeFitTest, FoldedAmountsKeepTheirResidualsWithoutBoundPenalties) {
    fillRendered(0.1f, 0.5f, 0.2f);
    const float n = model->getFresnelNormalization(-1.0f);
    const struct {
        const char* name;
        bool noDiffuse;
        float diffuse, specular;  // packed entries
        bool folded;
    } cases[] = {
        {"inside", false, 0.1f, 0.5f, false},
        {"diffuse below 0", false, -0.002f, 0.5f, true},
        {"diffuse above 1", false, 1.03f, 0.5f, true},
        {"specular above its bound", false, 0.1f, n + 0.02f, true},
        {"specular below 0, no diffuse", true, 0.0f, -0.01f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cost = boost::make_shared<SpecularLobeFitCostFunction>(model.get(), &metric, false, c.noDiffuse);
        cost->init(&set, record, 0.0f, fresnel, 1.0f, 0.0f, nullptr);
        std::vector<float> p(6, 0.0f);
        cost->packParameters(record, p.data());
        if (!c.noDiffuse) p[0] = c.diffuse;
        p[c.noDiffuse ? 0 : 1] = c.specular;
        std::vector<float> before(25 + 4), after(25 + 4);
        cost->setParameters(p.data());
        cost->getAllResiduals(before.data(), 1);
        std::vector<float> q = p;
        EXPECT_EQ(cost->foldAmounts(q.data()), c.folded);
        if (!c.folded) {
            EXPECT_EQ(q, p);
        }
        cost->setParameters(q.data());
        cost->getAllResiduals(after.data(), 1);
        for (int i = 0; i < 25; ++i) EXPECT_NEAR(after[i], before[i], 1e-6f * (1.0f + std::abs(before[i]))) << i;
        EXPECT_EQ(before[25] + before[26], 0.0f);
        EXPECT_EQ(after[25] + after[26], 0.0f);
    }
}

// Amounts beyond the energy limit render scaled down to it, where the cost does not change along
// their scale: the fold brings them inside as a start is brought (the amounts that render, times
// the start limit), which changes their rendering; amounts inside the limit stay.
TEST_F(LobeFitTest, AmountsBeyondTheEnergyLimitGoBackInsideAsAStartDoes) {
    fillRendered(0.1f, 0.5f, 0.2f);
    fresnel[0] = 0.5f;
    for (const bool fitFresnel : {false, true}) {
        SCOPED_TRACE(fitFresnel);
        auto cost = boost::make_shared<SpecularLobeFitCostFunction>(model.get(), &metric, fitFresnel, false);
        cost->init(&set, record, 0.0f, fitFresnel ? nullptr : fresnel, 1.0f, 0.0f, nullptr);
        for (const auto& [diffuse, specular, beyond] : {std::tuple{0.8f, 0.9f, true}, std::tuple{0.3f, 0.9f, false}}) {
            record.diffuseAmount = diffuse;
            record.specularAmount = specular;
            std::vector<float> start(6, 0.0f), p(6, 0.0f);
            cost->packParameters(record, start.data());
            p = start;
            p[0] = minimizer::toUnboundedParameter(diffuse, 0.0f, 1.0f, minimizer::BoundMode::Reflect);
            p[1] = minimizer::toUnboundedParameter(specular, 0.0f, model->getFresnelNormalization(-1.0f),
                                                   minimizer::BoundMode::Reflect);
            EXPECT_EQ(cost->foldAmounts(p.data()), beyond) << diffuse;
            EXPECT_NEAR(p[0], start[0], 1e-6f) << diffuse;
            EXPECT_NEAR(p[1], start[1], 1e-6f) << diffuse;
            float d = 0.0f, sp = 0.0f, l[1] = {0.0f}, f[1] = {0.5f}, rotation = 0.0f;
            cost->unpackParameters(p.data(), d, sp, l, f, rotation, 0);
            if (beyond) {
                EXPECT_NEAR(d + 0.5f * sp, 0.98f, 1e-5f) << diffuse;
            } else {
                EXPECT_NEAR(d, diffuse, 1e-6f);
                EXPECT_NEAR(sp, specular, 1e-6f);
            }
        }
    }
}

// The canonical form makes widths within 5 % of each other their mean, which renders the samples
// no longer; a step asked to keep them leaves such a fit as it is, and still swaps widths that
// lie further apart into order (a quarter turn). Anisotropic Ward, samples rendered at the start.
TEST(LobeFitWidthsTest, NearlyIsotropicWidthsStayAsFittedWhereAsked) {
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> ward(
        brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(12)).createModel());
    ASSERT_EQ(ward->getNumSpecularLobeParameters(), 2);
    const float quarter = 1.5707964f;
    const struct {
        std::array<float, 2> widths;
        bool keep;
        std::array<float, 2> expected;
        float rotation;
        bool rendersTheSamples;
    } cases[] = {
        {{0.2f, 0.206f}, false, {0.203f, 0.203f}, 0.0f, false},
        {{0.2f, 0.206f}, true, {0.2f, 0.206f}, 0.0f, true},
        {{0.206f, 0.2f}, true, {0.206f, 0.2f}, 0.0f, true},
        {{0.3f, 0.2f}, true, {0.2f, 0.3f}, quarter, true},
    };
    metrics::FitMetric<float> metric;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.widths[0]) + " " + std::to_string(c.widths[1]) + (c.keep ? " kept" : ""));
        test::RenderParameters truth;
        truth.diffuse = 0.1f;
        truth.specular = 0.5f;
        truth.lobe = {c.widths[0], c.widths[1]};
        std::vector<test::Measurement> list = test::bidirectionalGeometries();
        test::render(*ward, truth, list);
        test::FakeSvbrdfInput<float> input;
        BrdfInputSamples set(0, 0, -1);
        test::fillSamples(set, input, list);

        float lobe[2] = {c.widths[0], c.widths[1]};
        data::FittingData record;
        record.specularLobeParameters = lobe;
        record.diffuseAmount = truth.diffuse;
        record.specularAmount = truth.specular;
        auto cost = boost::make_shared<SpecularLobeFitCostFunction>(ward.get(), &metric, false, false);
        NonlinearSpecularLobeFitStep::MinimizerPtr lm(
            minimizer::createNonlinearMinimizer(2, cost.get(), cost->getNumParameters(), 1, nullptr, 0));
        NonlinearSpecularLobeFitStep step(cost, lm, 2, 0, 0, 1e-7f, 100, false, false);
        step.setKeepNearlyIsotropicWidths(c.keep);
        step.exec(set, record);
        EXPECT_NEAR(lobe[0], c.expected[0], 1e-5f);
        EXPECT_NEAR(lobe[1], c.expected[1], 1e-5f);
        EXPECT_NEAR(std::abs(record.rotation), c.rotation, 1e-5f);

        test::RenderParameters fitted = truth;
        fitted.lobe = {lobe[0], lobe[1]};
        fitted.rotation = record.rotation;
        std::vector<test::Measurement> again = list;
        test::render(*ward, fitted, again);
        double d = 0.0, s = 0.0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            d += (again[i].value - list[i].value) * static_cast<double>(again[i].value - list[i].value);
            s += list[i].value * static_cast<double>(list[i].value);
        }
        EXPECT_EQ(std::sqrt(d / s) < 1e-5, c.rendersTheSamples) << "relative RMS " << std::sqrt(d / s);
    }
}

// The bounds of every lobe parameter are those of the packing's bound set: an anisotropic lobe's
// second width inside set 0's range but beyond the narrower set 1's is no lobe on a bound.
TEST_F(LobeFitTest, ALobeIsOnABoundOfThePackingsBoundSet) {
    fillRendered(0.1f, 0.5f, 0.2f);
    for (const int code : {46, 12}) {
        SCOPED_TRACE(code);
        const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> aniso(
            brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(code)).createModel());
        SpecularLobeFitCostFunction cost(aniso.get(), &metric, false, false);
        float widths[2] = {0.2f, 0.2f};
        record.specularLobeParameters = widths;
        cost.init(&set, record, 0.0f, fresnel, 1.0f, 0.0f, nullptr);
        std::vector<float> start(8, 0.0f);
        cost.packParameters(record, start.data());
        struct Row {
            float first, second;
            bool onBound;
        };
        for (const Row& row : {Row{0.2f, 0.45f, false}, Row{0.05f, 0.3f, false}, Row{0.2f, 0.6f, true},
                               Row{0.003f, 0.3f, true}}) {
            SCOPED_TRACE(row.second);
            widths[0] = row.first;
            widths[1] = row.second;
            std::vector<float> p(8, 0.0f);
            cost.packParameters(record, p.data());
            const std::vector<float> fitted = p;
            EXPECT_EQ(cost.lobeRestartPoint(p.data(), start.data()), row.onBound);
            EXPECT_EQ(p[2], (row.onBound ? start : fitted)[2]);
            EXPECT_EQ(p[3], (row.onBound ? start : fitted)[3]);
        }
        record.specularLobeParameters = lobe;
    }
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
