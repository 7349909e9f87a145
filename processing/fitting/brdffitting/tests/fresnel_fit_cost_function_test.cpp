// The Fresnel fit cost function: its parameter counts and layout by relative set, the Fresnel
// penalty, strided residuals, and, independently, a fit over 50 pixels rendered here with GGX
// and Schlick Fresnel that recovers F0 with one and with four threads.
#include "processing/fitting/brdffitting/fresnel_fit_cost_function.h"

#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "processing/fitting/brdffitting/brdf_input_parameters.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_pixels.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using test::Measurement;
using test::ProbeBrdfModel;

// The record holds raw pointers to the fixture's own lobe and fresnel arrays, so what a cost
// function writes through the record shows up in those arrays.
class FresnelCostTest : public ::testing::Test {
protected:
    FresnelCostTest() {
        probe.fresnel = true;
        probe.fresnelParameters = 1;
        record.specularLobeParameters = lobe;
        record.fresnelParameters = fresnel;
        record.diffuseAmount = 0.2f;
        record.specularAmount = 0.3f;
        record.rotation = 0.25f;
    }

    // Values rise as 0.05, 0.10, 0.15 and so on, so no two samples share one. The count must not
    // exceed the number of geometries, or resize would append measurements that have no geometry
    // of their own.
    void fillProbeSamples(std::size_t count) {
        std::vector<Measurement> list = test::bidirectionalGeometries();
        list.resize(count);
        for (std::size_t i = 0; i < count; ++i) list[i].value = 0.05f * float(i + 1);
        test::fillSamples(set, input, list);
    }

    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
    ProbeBrdfModel probe;
    metrics::FitMetric<float> metric;
    float lobe[2] = {0.5f, 0.7f};
    float fresnel[1] = {0.1f};
    data::FittingData record;
    float normal[3] = {0.0f, 0.0f, 1.0f};
};

TEST_F(FresnelCostTest, CountsAndLayoutByRelativeSet) {
    struct Row {
        const char* name;
        std::uint32_t relative;
        int lobeParameters;
        bool modelFresnel;
        int numParameters;
        bool parallel;
        bool weightByLobe;
        std::vector<float> start;  // after setRelativeFactorsToOne; F0 is 0.1
    };
    // The packed order is amount factors, lobe factors, F0, then the rotation factor. Each
    // relative amount and the rotation add one entry, the lobe adds one per lobe parameter:
    // diffuse and specular give 1 + 1 + 1 = 3, a two-parameter lobe gives 2 + 1 = 3. The parallel
    // form needs both an empty set and a model with Fresnel; a model without it still counts one
    // parameter, packed as 0.
    const Row rows[] = {
        {"empty set: Fresnel only, parallel", 0, 1, true, 1, true, true, {0.1f}},
        {"specular factor first", FitSpecular, 1, true, 2, false, true, {1.0f, 0.1f}},
        {"diffuse and specular (48)", FitDiffuse | FitSpecular, 1, true, 3, false, true, {1.0f, 1.0f, 0.1f}},
        {"two lobe factors before Fresnel", FitSpecularLobe, 2, true, 3, false, false, {1.0f, 1.0f, 0.1f}},
        {"rotation factor after Fresnel", FitAnisotropyRotation, 2, true, 2, false, true, {0.1f, 1.0f}},
        {"no Fresnel in the model: sequential", 0, 1, false, 1, false, true, {0.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        probe.lobeParameters = row.lobeParameters;
        probe.fresnel = row.modelFresnel;
        probe.fresnelParameters = row.modelFresnel ? 1 : 0;
        FresnelFitCostFunction cost(&probe, &metric, row.relative);
        EXPECT_EQ(cost.getNumParameters(), row.numParameters);
        EXPECT_EQ(cost.usesParallelResiduals(), row.parallel);
        EXPECT_EQ(cost.getWeightByLobe(), row.weightByLobe);
        // Copying the record copies its pointers, not the arrays behind them. The lobe gets an
        // array of its own because setRelativeFactorsToOne overwrites relative lobe values with 1,
        // which would otherwise reach the fixture's lobe. The Fresnel array stays shared, so F0
        // has to come through each row as 0.1.
        data::FittingData copy = record;
        float lobeCopy[2] = {lobe[0], lobe[1]};
        copy.specularLobeParameters = lobeCopy;
        if (!row.modelFresnel) copy.fresnelParameters = nullptr;
        cost.setRelativeFactorsToOne(copy);
        // The filler -1 occurs in no expected row, so an entry that packParameters leaves out
        // fails the comparison. The 0 of the last row must therefore really be written.
        std::vector<float> start(static_cast<std::size_t>(cost.getNumParameters()), -1.0f);
        cost.packParameters(copy, start.data());
        EXPECT_EQ(start, row.start);
    }
    // The inner handler checks the message and rethrows, since EXPECT_THROW can only check the
    // type of an exception that reaches it. The probe still has the settings of the last row,
    // which accepted an empty set, so it is FitFresnel in the relative set that is refused: F0 is
    // fitted outright, not as a factor.
    EXPECT_THROW(
        {
            try {
                FresnelFitCostFunction(&probe, &metric, FitFresnel);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid Fresnel fit configuration!");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(FresnelCostTest, WriteParametersLeavesOutrightQuantities) {
    FresnelFitCostFunction cost(&probe, &metric, FitDiffuse | FitSpecular);
    // The order is diffuse, specular, F0. The values are stored as they stand and not multiplied
    // into the old amounts: diffuse becomes 0.5, not 0.2 * 0.5 = 0.1.
    const float p[3] = {0.5f, 2.0f, 0.07f};
    cost.writeParameters(p, record);
    EXPECT_EQ(record.diffuseAmount, 0.5f);
    EXPECT_EQ(record.specularAmount, 2.0f);
    EXPECT_EQ(record.fresnelParameters[0], 0.07f);
    EXPECT_EQ(record.rotation, 0.25f);
    EXPECT_EQ(lobe[0], 0.5f);
}

// Under an F0-normalised Fresnel with the energy clamp, a specular amount above the Fresnel
// value multiplies the residual by their ratio; in both residual forms.
TEST_F(FresnelCostTest, FresnelPenalty) {
    fillProbeSamples(4);
    struct Row {
        const char* name;
        std::uint32_t relative;
        float specular;
        float factor;
    };
    // The factor is the larger of 1 and specular over F0: 0.3 / 0.1 = 3, 0.2 / 0.1 = 2, while 0.05
    // / 0.1 stays at 1. A relative diffuse amount is enough to select the sequential form.
    const Row rows[] = {
        {"parallel form, 0.3 over 0.1", 0, 0.3f, 3.0f},
        {"parallel form, 0.05 under 0.1", 0, 0.05f, 1.0f},
        {"parallel form, twice 0.1", 0, 0.2f, 2.0f},
        {"sequential form, 0.3 over 0.1", FitDiffuse, 0.3f, 3.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        record.specularAmount = row.specular;
        BrdfInputParameters<float> in;
        // The parameters are filled from the record, so this has to come after the row's specular
        // amount is set.
        in.setFromFitRecord(record, 1, 1, 0);
        FresnelFitCostFunction cost(&probe, &metric, row.relative);
        cost.init(&set, &in, normal, 1.0f, 1);
        // Relative factors stay at 1 and so leave the record's amounts alone. F0 is the last entry
        // in both sets used here, because the rotation is not relative; with FitDiffuse p is {1,
        // 0.1}.
        std::vector<float> p(static_cast<std::size_t>(cost.getNumParameters()), 1.0f);
        p.back() = 0.1f;
        cost.setParameters(p.data());
        std::vector<float> plain(4), clamped(4);
        cost.getAllResiduals(plain.data(), 1);
        // The clamp is switched on between two evaluations of the same cost function, without
        // another init or setParameters, so the flag has to take effect on the next call.
        cost.setClampSpecular(true);
        cost.getAllResiduals(clamped.data(), 1);
        for (std::size_t i = 0; i < 4; ++i) {
            // A zero residual would satisfy the next comparison for every factor, so it is ruled
            // out first.
            ASSERT_NE(plain[i], 0.0f);
            EXPECT_FLOAT_EQ(clamped[i], plain[i] * row.factor) << i;
        }
    }
}

TEST_F(FresnelCostTest, StridedResidualsAndMissingInput) {
    fillProbeSamples(3);
    BrdfInputParameters<float> in;
    in.setFromFitRecord(record, 1, 1, 0);
    FresnelFitCostFunction cost(&probe, &metric, 0);
    cost.init(&set, &in, normal, 1.0f, 1);
    EXPECT_EQ(cost.getNumBlocks(), 3);
    const float p = 0.1f;
    cost.setParameters(&p);
    // With stride 3 the residuals land at 0, 3 and 6. The -7 in the six slots between must
    // survive, which shows that the strided call writes nothing there.
    std::vector<float> dense(3), strided(9, -7.0f);
    cost.getAllResiduals(dense.data(), 1);
    cost.getAllResiduals(strided.data(), 3);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(strided[i], i % 3 == 0 ? dense[i / 3] : -7.0f) << i;

    // With the empty set the cost function is in its parallel form, which gives its residuals
    // through getAllResiduals and refuses a request for one block.
    EXPECT_THROW(cost.getBlockResiduals(0, dense.data()), std::runtime_error);
    // These parameters are never filled. init accepts them, and the error comes up when the
    // residuals are computed, here with two threads.
    BrdfInputParameters<float> unset;
    cost.init(&set, &unset, normal, 1.0f, 2);
    // rfind with start position 0 can match at the beginning alone, so this is a prefix test. It
    // holds whether one thread or both add their text to the message.
    try {
        cost.getAllResiduals(dense.data(), 1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Every failing thread contributes the same text.
        EXPECT_EQ(std::string(e.what()).rfind("Residual Computation: Invalid use of BrdfInputParameters!", 0), 0u)
            << e.what();
    }
}

// 50 pixels of different diffuse and specular amounts, each seen in the 25 geometries and
// rendered with its own values and the common F0 0.04.
class FresnelFitTest : public ::testing::Test {
protected:
    static constexpr std::uint64_t kPixels = 50;

    // The model is the first member and is ready when the constructor body renders with it. The
    // cost functions take it as a plain pointer, so the fixture has to own it for the whole test.
    FresnelFitTest() : model(test::ggxWithSchlickFresnel()) {
        test::renderPixels(*model, kPixels, 25, input, set, parameters);
    }

    // Packed F0 after a Levenberg-Marquardt run from 0.1.
    float fit(FresnelFitCostFunction& cost) {
        float f[1] = {0.1f};
        data::FittingData start;
        start.fresnelParameters = f;
        std::vector<float> p(static_cast<std::size_t>(cost.getNumParameters()), 1.0f);
        cost.setRelativeFactorsToOne(start);
        cost.packParameters(start, p.data());
        const std::unique_ptr<minimizer::NonlinearMinimizer<float>> lm(
            minimizer::createNonlinearMinimizer(2, &cost, cost.getNumParameters(), 1, nullptr, 0));
        lm->minimize(p.data(), nullptr, nullptr, 1e-12f, 200);
        cost.writeParameters(p.data(), start);
        return f[0];
    }

    // init must have run before, because the number of blocks sizes the result. The parameters are
    // in packed form and are set before the residuals are read.
    std::vector<float> residualsAt(FresnelFitCostFunction& cost, const std::vector<float>& p) {
        std::vector<float> r(static_cast<std::size_t>(cost.getNumBlocks()));
        cost.setParameters(p.data());
        cost.getAllResiduals(r.data(), 1);
        return r;
    }

    std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model;
    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
    BrdfInputParameters<float> parameters;
    metrics::FitMetric<float> metric;
    float normal[3] = {0.0f, 0.0f, 1.0f};
};

TEST_F(FresnelFitTest, RecoversF0WithOneAndFourThreadsAlike) {
    ASSERT_EQ(set.getNumSingleChannelSamples(), kPixels * 25);
    // Both share the model, the metric and the samples and differ only in the last argument of
    // init, the thread count.
    FresnelFitCostFunction one(model.get(), &metric, 0), four(model.get(), &metric, 0);
    one.init(&set, &parameters, normal, 1.0f, 1);
    four.init(&set, &parameters, normal, 1.0f, 4);
    ASSERT_TRUE(one.usesParallelResiduals());

    // 0.07 is away from the rendered 0.04, so the comparison is not made at the solution where
    // residuals vanish. It has to be packed by the model first, since setParameters does not take
    // a plain F0.
    float packed = 0.0f, f0 = 0.07f;
    model->prepareFresnelParametersForBoundedOptimization(&f0, &packed);
    const std::vector<float> r1 = residualsAt(one, {packed}), r4 = residualsAt(four, {packed});
    ASSERT_EQ(r1.size(), r4.size());
    // The bytes are compared, so the thread count may not change even the last bit of a residual.
    // The size check before it keeps memcmp inside both buffers.
    EXPECT_EQ(std::memcmp(r1.data(), r4.data(), r1.size() * sizeof(float)), 0);

    // The sequential form with its factor at 1 computes the same residuals.
    FresnelFitCostFunction relative(model.get(), &metric, FitSpecular);
    relative.init(&set, &parameters, normal, 1.0f, 1);
    // The specular factor comes before F0. The other form may round differently, so a few units in
    // the last place are allowed here instead of equal bytes.
    const std::vector<float> rs = residualsAt(relative, {1.0f, packed});
    for (std::size_t i = 0; i < r1.size(); ++i) ASSERT_FLOAT_EQ(rs[i], r1[i]) << i;

    // Each fit starts again from 0.1, whatever parameters the calls above left in the cost
    // function.
    EXPECT_NEAR(fit(one), 0.04f, 1e-4f);
    EXPECT_NEAR(fit(four), 0.04f, 1e-4f);
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
