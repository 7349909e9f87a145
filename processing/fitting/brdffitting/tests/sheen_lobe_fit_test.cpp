// The sheen-lobe fit: its parameter counts and layout with and without the specular part, the
// init checks in order, and the return to no sheen when a fit drives the sheen amount to 0.
#include "processing/fitting/brdffitting/sheen_lobe_fit.h"

#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "processing/brdf/brdf_model_info.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"

namespace KORVELT::fitting::brdffitting {
namespace {

class SheenFitTest : public ::testing::Test {
protected:
    SheenFitTest() {
        probe.sheen = true;
        probe.fresnel = true;
        probe.fresnelParameters = 1;
        record.specularLobeParameters = lobe;
        record.fresnelParameters = fresnel;
        record.sheenLobeParameters = sheenLobe;
        record.diffuseAmount = 0.2f;
        record.specularAmount = 0.3f;
        record.sheenAmount = 0.4f;
        std::vector<test::Measurement> list = test::bidirectionalGeometries();
        for (test::Measurement& m : list) m.value = 0.1f;
        test::fillSamples(set, input, list);
    }

    test::ProbeBrdfModel probe;
    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
    metrics::FitMetric<float> metric;
    float lobe[1] = {0.3f};
    float fresnel[1] = {0.04f};
    float sheenLobe[1] = {0.5f};
    data::FittingData record;
};

// The sheen amount and the one sheen-lobe parameter are fitted in every row, so the count starts
// at 2. Diffuse, specular, lobe, Fresnel and rotation add one each, giving 7. With noSpecular only
// the diffuse still counts, 2 + 1 = 3, although the other four flags are set.
TEST_F(SheenFitTest, CountsWithAndWithoutTheSpecularPart) {
    struct Row {
        const char* name;
        bool fitDiffuse, fitSpecular, fitLobe, fitFresnel, fitRotation, noSpecular;
        int numParameters;
    };
    const Row rows[] = {
        {"nothing besides the sheen", false, false, false, false, false, false, 2},
        {"everything", true, true, true, true, true, false, 2 + 1 + 1 + 1 + 1 + 1},
        {"noSpecular keeps only the diffuse", true, true, true, true, true, true, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SheenLobeFitCostFunction cost(&probe, &metric, row.fitDiffuse, row.fitSpecular, row.fitLobe, row.fitFresnel,
                                      row.fitRotation, row.noSpecular);
        EXPECT_EQ(cost.getNumParameters(), row.numParameters);
        cost.init(&set, record, 0.0f, &record.diffuseAmount, &record.specularAmount, lobe, fresnel, 1.0f);
        // One block per geometry plus six more, the same for each row: switching parameters off
        // does not shorten the residual vector.
        EXPECT_EQ(cost.getNumBlocks(), 25 + 6);
    }
}

TEST_F(SheenFitTest, NoSpecularLeavesNoSpecularValuesOrBounds) {
    // Fresnel and rotation are requested but noSpecular overrides them, which leaves the three
    // parameters that p has room for. The diffuse pointer in init may be null because the diffuse
    // is fitted here.
    SheenLobeFitCostFunction cost(&probe, &metric, true, false, false, true, true, true);
    cost.init(&set, record, 0.0f, nullptr, &record.specularAmount, lobe, fresnel, 1.0f);
    std::vector<float> p(3, 0.0f);
    cost.packParameters(record, p.data());
    // The outputs start at values other than the expected ones, so each check proves that
    // unpackParameters wrote them. The specular starts at -1 and has to become 0, and the lobe has
    // to take the 0.3 given to init although it is no parameter.
    float d = 0, s = -1, sheen = 0, l[1] = {0}, f[1] = {0}, rotation = 0, sl[1] = {0};
    cost.unpackParameters(p.data(), d, s, sheen, l, f, rotation, sl, 0);
    EXPECT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(d, 0.2f);
    EXPECT_FLOAT_EQ(sheen, 0.4f);
    EXPECT_EQ(sl[0], 0.5f);
    EXPECT_EQ(l[0], 0.3f);  // the fixed lobe
    cost.setParameters(p.data());
    // Filled with -7 so that a zero in the last three of the six extra entries must have been
    // written by the cost function; an entry left out would still show -7.
    std::vector<float> r(25 + 6, -7.0f);
    cost.getAllResiduals(r.data(), 1);
    EXPECT_EQ(r[25 + 3], 0.0f);
    EXPECT_EQ(r[25 + 4], 0.0f);
    EXPECT_EQ(r[25 + 5], 0.0f);
}

// Each of the first four rows fits one more quantity than the row before and supplies no input at
// all, so the message has to name the first quantity that is neither fitted nor given. The last
// two rows are the accepted extremes: everything fitted with null inputs, and nothing fitted with
// all inputs present.
TEST_F(SheenFitTest, InitChecksInOrder) {
    struct Row {
        bool fitDiffuse, fitSpecular, fitLobe, fitFresnel;
        const float *diffuse, *specular, *lobe, *fresnel;
        const char* missing;  // nullptr: accepted
    };
    const float v = 0.5f;
    const Row rows[] = {
        {false, false, false, false, nullptr, nullptr, nullptr, nullptr, "diffuse coefficient"},
        {true, false, false, false, nullptr, nullptr, nullptr, nullptr, "specular coefficient"},
        {true, true, false, false, nullptr, nullptr, nullptr, nullptr, "specular lobe"},
        {true, true, true, false, nullptr, nullptr, nullptr, nullptr, "Fresnel parameter"},
        {true, true, true, true, nullptr, nullptr, nullptr, nullptr, nullptr},
        {false, false, false, false, &v, &v, &v, &v, nullptr},
    };
    for (const Row& row : rows) {
        SheenLobeFitCostFunction cost(&probe, &metric, row.fitDiffuse, row.fitSpecular, row.fitLobe, row.fitFresnel,
                                      false, false);
        // Stays empty when init accepts the row, which is what a null missing entry is compared
        // with.
        std::string message;
        try {
            cost.init(&set, record, 0.0f, row.diffuse, row.specular, row.lobe, row.fresnel, 1.0f);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, row.missing == nullptr ? std::string()
                                                  : std::string("Bad SheenLobeFitCostFunction: ") + row.missing +
                                                        " is kept fixed but no input value is supplied in call to "
                                                        "init()!");
    }
}

// Samples without any sheen: the fit drives the sheen amount to 0, which resets the sheen lobe.
TEST_F(SheenFitTest, AVanishingSheenAmountResetsTheSheenLobe) {
    probe.sheenValue = [](const float*, float* albedo) {
        *albedo = 0.0f;
        return 1.0f;
    };
    std::vector<test::Measurement> list = test::bidirectionalGeometries();
    test::RenderParameters diffuseOnly;
    diffuseOnly.diffuse = 0.2f;
    diffuseOnly.lobe = {0.3f};
    diffuseOnly.fresnel = {0.04f};
    test::render(probe, diffuseOnly, list);
    // The constructor already put the constant 0.1 readings into the set; they have to go before
    // the rendered ones come in.
    set.clear();
    test::fillSamples(set, input, list);
    // The specular is kept fixed in this fit, so its amount has to match samples rendered without
    // a specular part.
    record.specularAmount = 0.0f;
    auto cost = boost::make_shared<SheenLobeFitCostFunction>(&probe, &metric, true, false, false, false, false, false);
    // The minimizer gets a raw pointer to the cost function, so cost has to stay alive as long as
    // lm is used. Three parameters are fitted here: diffuse, sheen amount and sheen lobe.
    NonlinearSheenLobeFitStep::MinimizerPtr lm(
        minimizer::createNonlinearMinimizer(2, cost.get(), cost->getNumParameters(), 1, nullptr, 0));
    record.sheenAmount = 0.2f;
    NonlinearSheenLobeFitStep step(cost, lm, 1, 1, 1, 1e-7f, 100, false, false, false);
    step.exec(set, record);
    // Compared exactly: the amount has to end at 0 itself, not merely close to it.
    EXPECT_EQ(record.sheenAmount, 0.0f);
    EXPECT_EQ(sheenLobe[0], 0.5f);
}

// Samples rendered with a real sheen model, fitted from the truth but for one amount that starts
// on its upper bound: the fit must leave the bound and come back to the truth.
TEST(SheenFitRecoveryTest, AnAmountStartingOnItsBoundComesBack) {
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(
        brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(63)).createModel());
    ASSERT_TRUE(model->hasSheenLobe());
    const float diffuse = 0.3f, specular = 0.4f, sheen = 0.5f;
    const float lobe[1] = {0.3f}, fresnel[1] = {0.04f}, sheenLobe[1] = {0.4f};
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    std::vector<test::Measurement> list = test::bidirectionalGeometries();
    // The reading of a geometry is the mean over its lights: each light adds its value divided by
    // the number of lights. The sum runs in double and is rounded to float once at the end.
    for (test::Measurement& m : list) {
        double sum = 0.0;
        for (const auto& l : m.lights) {
            float value = 0.0f;
            float d = diffuse, s = specular, h = sheen;
            model->evaluateBrdf(&value, 1, normal, 0.0f, &d, &s, lobe, fresnel, l.data(), m.view.data(), 1.0f, &h,
                                sheenLobe);
            sum += static_cast<double>(value) / static_cast<double>(m.lights.size());
        }
        m.value = static_cast<float>(sum);
    }
    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
    test::fillSamples(set, input, list);
    metrics::FitMetric<float> metric;

    // The specular amount's upper bound comes from the model's Fresnel normalization, while
    // diffuse and sheen have 1 as theirs.
    const float n = model->getFresnelNormalization(-1.0f);
    const struct {
        const char* name;
        float diffuse, specular, sheen;
    } rows[] = {{"sheen amount", diffuse, specular, 1.0f},
                {"specular amount", diffuse, n, sheen},
                {"diffuse amount", 1.0f, specular, sheen}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh copies for each row, because the step writes its result through the record's
        // pointers; shared arrays would let one row start from another's outcome.
        float fitLobe[1] = {lobe[0]}, fitFresnel[1] = {fresnel[0]}, fitSheenLobe[1] = {sheenLobe[0]};
        data::FittingData record;
        record.specularLobeParameters = fitLobe;
        record.fresnelParameters = fitFresnel;
        record.sheenLobeParameters = fitSheenLobe;
        record.diffuseAmount = row.diffuse;
        record.specularAmount = row.specular;
        record.sheenAmount = row.sheen;
        // Diffuse, specular and lobe are fitted beside the two sheen parameters, five in all. The
        // Fresnel value stays fixed at the truth and is therefore not checked below.
        auto cost = boost::make_shared<SheenLobeFitCostFunction>(model.get(), &metric, true, true, true, false, false,
                                                                 false);
        NonlinearSheenLobeFitStep::MinimizerPtr lm(
            minimizer::createNonlinearMinimizer(2, cost.get(), cost->getNumParameters(), 1, nullptr, 0));
        NonlinearSheenLobeFitStep step(cost, lm, 1, 1, 1, 1e-9f, 1000, false, false, false);
        step.exec(set, record);
        EXPECT_NEAR(record.diffuseAmount, diffuse, 1e-3f * diffuse);
        EXPECT_NEAR(record.specularAmount, specular, 1e-3f * specular);
        EXPECT_NEAR(record.sheenAmount, sheen, 1e-3f * sheen);
        EXPECT_NEAR(fitLobe[0], lobe[0], 1e-3f * lobe[0]);
        EXPECT_NEAR(fitSheenLobe[0], sheenLobe[0], 1e-3f * sheenLobe[0]);
    }
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
