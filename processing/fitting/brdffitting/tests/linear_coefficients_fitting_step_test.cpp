// The linear solve and the grid search of the linear coefficients step: amounts recovered
// from sets rendered here with a real GGX model, the cube-root and multi-lobe forms against
// solutions computed here, and the search's grids, loop order, preference, early exits and
// rotation refinement seen through a probe model that records what it is asked.
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "processing/brdf/brdf_model_info.h"
#include "processing/fitting/brdffitting/brdf_terms.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/minimizer/linear_minimizer.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using test::Measurement;
using test::ProbeBrdfModel;
using Options = LinearCoefficientsFittingStep::Options;
using Model = brdf::LambertBasedBrdfModel<float>;

constexpr float kLinearInvPi = 0.31830987f;

std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

class LinearCoefficientsTest : public ::testing::Test {
protected:
    void fill(const std::vector<Measurement>& list) {
        set.clear();
        test::fillSamples(set, input, list);
    }
    // The probe's single-light measurements: value = diffuse D + a specular part of the light.
    std::vector<Measurement> probeMeasurements(float diffuse,
                                               const std::function<float(const Measurement&)>& specular) {
        std::vector<Measurement> list = test::bidirectionalGeometries();
        for (Measurement& m : list) m.value = diffuse * std::max(m.lights[0][2], 0.0f) * kLinearInvPi + specular(m);
        return list;
    }
    float solve(const Model& model, float& kd, float& ks, bool solveDiffuse, bool solveSpecular,
                bool nonNegative = false, minimizer::LinearMinimizer<float>* minimizer = nullptr) {
        float sheen = -1.0f;
        const float E = solveLinearCoefficients(model, set, data, kd, ks, sheen, solveDiffuse, solveSpecular, false,
                                                false, nonNegative, minimizer);
        EXPECT_EQ(sheen, 0.0f);
        return E;
    }

    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
    ProbeBrdfModel probe;
    float lobe[6] = {0.2f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f};
    float fresnel[1] = {0.04f};
    float sheenLobe[1] = {0.3f};
    data::FittingData data;
};

TEST_F(LinearCoefficientsTest, RecoversGgxAmountsFromRenderedSamples) {
    const std::unique_ptr<Model> ggx = test::ggxWithSchlickFresnel();
    fill(test::renderedGgxGeometries(*ggx, 0.3f, 0.6f, 0.2f));
    lobe[0] = 0.2f;
    data.specularLobeParameters = lobe;
    data.fresnelParameters = fresnel;

    // Exact data and a single-precision solve; the given solver is reset between calls.
    const std::unique_ptr<minimizer::LinearMinimizer<float>> reused(
        minimizer::createLinearMinimizer(2, 25, 2, true, false));
    for (minimizer::LinearMinimizer<float>* m :
         {static_cast<minimizer::LinearMinimizer<float>*>(nullptr), reused.get(), reused.get()}) {
        float kd = -1.0f, ks = -1.0f;
        const float E = solve(*ggx, kd, ks, true, true, m != nullptr, m);
        EXPECT_NEAR(kd, 0.3f, 1e-4f);
        EXPECT_NEAR(ks, 0.6f, 1e-4f);
        EXPECT_LT(E, 1e-9f);
    }

    // A Lambertian set alone, with its one amount fitted on cube roots.
    fill(test::renderedGgxGeometries(*ggx, 0.45f, 0.0f, 0.2f));
    data.specularAmount = 0.0f;
    float kd = -1.0f, ks = -1.0f;
    solve(*ggx, kd, ks, true, false);
    EXPECT_NEAR(kd, 0.45f, 1e-4f);
    EXPECT_EQ(ks, 0.0f);
}

// Only the specular amount: targets and terms become cube roots, the solution is cubed.
TEST_F(LinearCoefficientsTest, OneSolvedAmountFitsOnCubeRoots) {
    const std::unique_ptr<Model> ggx = test::ggxWithSchlickFresnel();
    std::vector<Measurement> list = test::renderedGgxGeometries(*ggx, 0.3f, 0.4f, 0.25f);
    for (std::size_t i = 0; i < list.size(); ++i) list[i].value *= 1.0f + 0.2f * std::sin(1.7f * i);
    fill(list);
    lobe[0] = 0.25f;
    data.specularLobeParameters = lobe;
    data.fresnelParameters = fresnel;
    data.diffuseAmount = 0.3f;

    double numerator = 0.0, denominator = 0.0;
    std::vector<double> rows, targets, weights;
    for (const BrdfSampleRecord* r : test::singleChannelRecords(set)) {
        const BrdfTerms t = computeBrdfTerms(*ggx, *r, data);
        const double u = std::cbrt(std::max<double>(r->channels()[0].value - t.diffuse * 0.3f, 0.0));
        const double row = std::cbrt(static_cast<double>(t.specular));
        const double w = r->channels()[0].weight;
        numerator += row * u * w;
        denominator += row * row * w;
        rows.push_back(t.specular);
        targets.push_back(u);
        weights.push_back(w);
    }
    const double x = numerator / denominator;
    double expectedError = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double d = std::cbrt(rows[i] * x * x * x) - targets[i];
        expectedError += d * d * weights[i];
    }

    float kd = -1.0f, ks = -1.0f;
    const float E = solve(*ggx, kd, ks, false, true);
    EXPECT_EQ(kd, 0.3f);
    EXPECT_NEAR(ks, x * x * x, 1e-5 * x * x * x);
    EXPECT_NEAR(E, expectedError, 1e-4 * expectedError);
    EXPECT_GT(std::abs(ks - 0.4f), 1e-3f);  // the perturbation moved it: the check is not trivial
}

TEST_F(LinearCoefficientsTest, ConfigurationAndTermErrorsPassThrough) {
    fill(probeMeasurements(0.3f, [](const Measurement&) { return 0.1f; }));
    data.specularLobeParameters = lobe;
    struct Row {
        const char* expected;
        bool sheenModel;
        int lobes;
        bool solveDiffuse, solveSpecular, solveSheen;
        float diffuseFactor;
    };
    const Row rows[] = {
        {"Wrong configuration: Cannot solve for Sheen since BRDF model has no Sheen.", false, 1, true, true, true,
         1.0f},
        {"Wrong configuration.", true, 1, false, true, true, 1.0f},
        {"Wrong configuration.", true, 1, true, false, true, 1.0f},
        {"Multi-lobe sampling not supported for models with microfacet sheen!", true, 2, true, true, false, 1.0f},
        {"Multi-lobe sampling does not support to solve for diffuse only!", false, 2, true, false, false, 1.0f},
        {"BRDF evaluation returned non-finite diffuse term", false, 1, true, true, false, NAN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        probe.sheen = row.sheenModel;
        probe.lobes = row.lobes;
        probe.lobeParameters = row.lobes == 1 ? 1 : 2 * row.lobes;
        data.sheenLobeParameters = row.sheenModel ? sheenLobe : nullptr;
        data.diffuseFactor = row.diffuseFactor;
        float kd, ks, kh;
        // A solver made inside is released when the error passes through (the sanitizer run sees leaks).
        EXPECT_EQ(failureOf([&] {
                      solveLinearCoefficients(probe, set, data, kd, ks, kh, row.solveDiffuse, row.solveSpecular,
                                              row.solveSheen, false, false, nullptr);
                  }),
                  row.expected);
    }
}

// Three lobes of different shapes, each told apart by where its weight 1 sits.
TEST_F(LinearCoefficientsTest, SeveralLobesSolveOneCoefficientEach) {
    probe.lobes = 3;
    probe.lobeParameters = 6;
    probe.lobeValue = [](const float* block, float, const float* l, const float* v) {
        if (block[1] == 1.0f) return 0.2f + l[0] * l[0];
        if (block[3] == 1.0f) return 0.5f + v[1];
        return 0.1f + l[2] * v[2];
    };
    const float c[3] = {0.05f, 0.1f, 0.2f};
    auto specularPart = [&](const Measurement& m) {
        const float* l = m.lights[0].data();
        const float* v = m.view.data();
        return c[0] * (0.2f + l[0] * l[0]) + c[1] * (0.5f + v[1]) + c[2] * (0.1f + l[2] * v[2]);
    };
    fill(probeMeasurements(0.3f, specularPart));
    float lobes[6] = {0.1f, 0.5f, 0.2f, 0.3f, 0.3f, 0.2f};
    const std::vector<float> before(lobes, lobes + 6);
    data.specularLobeParameters = lobes;
    data.diffuseAmount = 0.3f;

    float kd, ks;
    EXPECT_LT(solve(probe, kd, ks, true, true), 1e-9f);
    EXPECT_NEAR(kd, 0.3f, 1e-5f);
    EXPECT_NEAR(ks, 0.35f, 1e-5f);
    solve(probe, kd, ks, false, true);  // the diffuse part subtracted with the record's amount
    EXPECT_EQ(kd, 0.3f);
    EXPECT_NEAR(ks, 0.35f, 1e-5f);

    LinearCoefficientsFittingStep step(&probe, Options{.solveDiffuse = true, .solveSpecular = true});
    data.diffuseAmount = data.specularAmount = 0.0f;
    step.exec(set, data);
    EXPECT_NEAR(data.diffuseAmount, 0.3f, 1e-5f);
    EXPECT_NEAR(data.specularAmount, 0.35f, 1e-5f);
    EXPECT_EQ(std::vector<float>(lobes, lobes + 6), before);
}

TEST_F(LinearCoefficientsTest, SpecularAmountIsClampedToTheFresnelNormalization) {
    struct Row {
        const char* name;
        float normalization;  // NaN: the root's answer for a model without Fresnel
        bool withFresnel;
        float specular;
        float expected;
        float normalizationArgument;
    };
    const Row rows[] = {
        {"no Fresnel: 1", NAN, false, 1.5f, 1.0f, -1.0f},
        {"the model's value for the record's F0", 4.0f, true, 5.0f, 4.0f, 0.04f},
        {"within the bound", 4.0f, true, 3.0f, 3.0f, 0.04f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        probe.fresnelNormalization = row.normalization;
        probe.normalizationArguments.clear();
        const float s = row.specular;
        fill(probeMeasurements(0.2f,
                               [s](const Measurement& m) { return s * (0.3f + m.lights[0][0] * m.lights[0][0]); }));
        probe.lobeValue = [](const float*, float, const float* l, const float*) { return 0.3f + l[0] * l[0]; };
        data.specularLobeParameters = lobe;
        fresnel[0] = 0.04f;
        data.fresnelParameters = row.withFresnel ? fresnel : nullptr;
        probe.fresnelValue = [](float, float value, const float*) { return value; };  // no factor in the terms
        float kd, ks;
        solve(probe, kd, ks, true, true);
        EXPECT_NEAR(kd, 0.2f, 1e-5f);
        EXPECT_FLOAT_EQ(ks, row.expected);
        ASSERT_FALSE(probe.normalizationArguments.empty());
        EXPECT_EQ(probe.normalizationArguments.back(), row.normalizationArgument);
    }
}

TEST_F(LinearCoefficientsTest, WithoutSearchTheStepEvaluatesOnce) {
    probe.lobeValue = [](const float*, float, const float* l, const float*) { return 0.3f + l[0] * l[0]; };
    std::vector<Measurement> list =
        probeMeasurements(0.2f, [](const Measurement& m) { return 0.4f * (0.3f + m.lights[0][0] * m.lights[0][0]); });
    for (std::size_t i = 0; i < list.size(); ++i) list[i].value *= 1.0f + 0.1f * std::cos(2.3f * i);
    fill(list);
    data.specularLobeParameters = lobe;
    float kd, ks;
    const float E = solve(probe, kd, ks, true, true, true);

    LinearCoefficientsFittingStep step(&probe,
                                       Options{.solveDiffuse = true, .solveSpecular = true, .nonNegative = true});
    const float error = step.exec(set, data);
    EXPECT_EQ(step.getIterations(), 1);
    EXPECT_EQ(data.diffuseAmount, kd);
    EXPECT_EQ(data.specularAmount, ks);
    EXPECT_FLOAT_EQ(error, std::sqrt(E) / 25.0f);
    EXPECT_EQ(data.error, error);

    // Fewer samples than solved amounts: nothing happens.
    fill({list[0]});
    data.diffuseAmount = 0.7f;
    EXPECT_EQ(step.exec(set, data), 0.0f);
    EXPECT_EQ(step.getIterations(), 0);
    EXPECT_EQ(data.diffuseAmount, 0.7f);
}

TEST_F(LinearCoefficientsTest, DiffuseAmountStaysWhenItIsNotSolved) {
    probe.lobeValue = [](const float* lobe, float, const float* l, const float*) { return lobe[0] + l[0] * l[0]; };
    fill(probeMeasurements(0.2f, [](const Measurement& m) { return 0.3f * (0.4f + m.lights[0][0] * m.lights[0][0]); }));
    data.specularLobeParameters = lobe;
    data.diffuseAmount = 0.3f;
    LinearCoefficientsFittingStep step(&probe, Options{.sampleLobe = true, .solveSpecular = true});
    step.exec(set, data);
    EXPECT_EQ(data.diffuseAmount, 0.3f);
    EXPECT_GT(data.specularAmount, 0.0f);
    EXPECT_EQ(step.getIterations(), 8);
}

// F0 outermost, then the lobe: four F0 values of the packed Fresnel grid and the record's own
// (the probe has no F0 bound), eight lobe values from gloss 0.25 to 0.99 of the model's range.
TEST_F(LinearCoefficientsTest, CandidateGridsAndLoopOrder) {
    probe.fresnel = true;
    probe.fresnelParameters = 1;
    probe.lobeValue = [](const float* lobe, float, const float* l, const float*) { return lobe[0] + l[0] * l[0]; };
    fill(probeMeasurements(0.2f, [](const Measurement& m) { return 0.3f * (0.4f + m.lights[0][0] * m.lights[0][0]); }));
    data.specularLobeParameters = lobe;
    data.fresnelParameters = fresnel;
    LinearCoefficientsFittingStep step(&probe, Options{.sampleLobe = true,
                                                       .sampleFresnel = true,
                                                       .solveDiffuse = true,
                                                       .solveSpecular = true,
                                                       .nonNegative = true});
    step.exec(set, data);
    ASSERT_EQ(step.getIterations(), 40);

    const std::vector<float> lobes = step.makeLobeCandidates(0.25f, 0.99f, 8);
    ASSERT_EQ(lobes.size(), 8u);
    EXPECT_FLOAT_EQ(lobes.front(), 0.6f - 0.5f * 0.25f);
    EXPECT_FLOAT_EQ(lobes.back(), 0.6f - 0.5f * 0.99f);
    EXPECT_EQ(step.makeLobeCandidates(0.4f, 0.9f, 1), std::vector<float>{0.6f - 0.5f * 0.4f});

    const float f0[5] = {0.190662f, 0.058192f, 0.032063f, 0.020635f, 0.04f};
    const std::size_t n = 25;
    ASSERT_EQ(probe.lobeCalls.size(), 40 * n);
    ASSERT_EQ(probe.fresnelCalls.size(), 40 * n);
    for (std::size_t e = 0; e < 40; ++e) {
        EXPECT_EQ(probe.lobeCalls[e * n].lobe[0], lobes[e % 8]) << e;
        EXPECT_NEAR(probe.fresnelCalls[e * n].f0, f0[e / 8], 1e-6f) << e;
    }
}

// Pure diffuse data: every specular amount is 0, so each F0 (four of the grid, the record's
// own) ends after its first lobe value.
TEST_F(LinearCoefficientsTest, ZeroSpecularAmountsEndTheLobeLoop) {
    probe.fresnel = true;
    probe.fresnelParameters = 1;
    probe.lobeValue = [](const float* lobe, float, const float* l, const float*) { return lobe[0] + l[0] * l[0]; };
    fill(probeMeasurements(0.2f, [](const Measurement&) { return 0.0f; }));
    data.specularLobeParameters = lobe;
    data.fresnelParameters = fresnel;
    LinearCoefficientsFittingStep step(&probe, Options{.sampleLobe = true,
                                                       .sampleFresnel = true,
                                                       .solveDiffuse = true,
                                                       .solveSpecular = true,
                                                       .nonNegative = true});
    step.exec(set, data);
    EXPECT_EQ(step.getIterations(), 5);
    EXPECT_NEAR(data.diffuseAmount, 0.2f, 1e-5f);
    EXPECT_EQ(data.specularAmount, 0.0f);
}

// An isotropic lobe looks the same at every rotation: only the first rotation evaluates it.
TEST_F(LinearCoefficientsTest, NearIsotropicLobesAreSkippedAtLaterRotations) {
    probe.anisotropic = true;
    probe.lobeParameters = 2;
    probe.lobeValue = [](const float* lobe, float, const float* l, const float*) { return lobe[0] + l[0] * l[0]; };
    fill(probeMeasurements(0.2f, [](const Measurement& m) { return 0.3f * (0.4f + m.lights[0][0] * m.lights[0][0]); }));
    data.specularLobeParameters = lobe;
    LinearCoefficientsFittingStep step(
        &probe, Options{.sampleLobe = true, .sampleRotation = true, .solveDiffuse = true, .solveSpecular = true});
    step.exec(set, data);
    EXPECT_EQ(step.getIterations(), 8);
    for (const auto& call : probe.lobeCalls) {
        EXPECT_EQ(call.rotation, 0.0f);
        EXPECT_EQ(call.lobe[0], call.lobe[1]);
    }
}

// The first candidate has a specular amount, the others none but a smaller error (the first
// one's amount is clamped far below its solution, and its lobe shape lies mostly along the
// diffuse one): the amounts decide before the error does.
TEST_F(LinearCoefficientsTest, ACandidateWithoutSpecularNeverReplacesOneWithSpecular) {
    probe.glossOffset = 0.1f;
    probe.glossSlope = 0.9f;
    probe.fresnelNormalization = 0.02f;
    const float p1 = 0.1f + 0.9f * 0.25f;
    auto shape = [](const float* l) { return 0.3f * std::max(l[2], 0.0f) + 0.01f * (1.0f + l[0]); };
    probe.lobeValue = [&](const float* lobe, float, const float* l, const float*) {
        return lobe[0] == p1 ? shape(l) : 0.0f;
    };

    // u = 0.2 D + 0.05 s + r with r orthogonal to D and s.
    std::vector<Measurement> list = test::bidirectionalGeometries();
    std::vector<double> D, S, r;
    for (std::size_t i = 0; i < list.size(); ++i) {
        D.push_back(std::max(list[i].lights[0][2], 0.0f) * kLinearInvPi);
        S.push_back(shape(list[i].lights[0].data()));
        r.push_back(0.02 * std::sin(0.9 * i + 0.3));
    }
    auto dot = [](const std::vector<double>& a, const std::vector<double>& b) {
        double s = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
        return s;
    };
    std::vector<double> q = S;
    const double dq = dot(q, D) / dot(D, D);
    for (std::size_t i = 0; i < q.size(); ++i) q[i] -= dq * D[i];
    const double rd = dot(r, D) / dot(D, D), rq = dot(r, q) / dot(q, q);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] -= rd * D[i] + rq * q[i];
    for (std::size_t i = 0; i < list.size(); ++i) list[i].value = static_cast<float>(0.2 * D[i] + 0.05 * S[i] + r[i]);
    fill(list);

    data.specularLobeParameters = lobe;
    LinearCoefficientsFittingStep step(
        &probe, Options{.sampleLobe = true, .solveDiffuse = true, .solveSpecular = true, .nonNegative = true});
    step.exec(set, data);
    // The second candidate, without specular, ends the grid's lobe loop; the best is the grid's
    // broadest lobe, so broader ones are searched too, and their first, without specular, ends
    // that loop.
    EXPECT_EQ(step.getIterations(), 3);
    EXPECT_EQ(lobe[0], p1);
    EXPECT_NEAR(data.diffuseAmount, 0.2f, 1e-4f);
    EXPECT_NEAR(data.specularAmount, 0.02f, 1e-6f);

    // What the two candidates scored: the rejected one had the smaller error.
    float kd, ks, kh;
    lobe[0] = p1;
    const float first = solveLinearCoefficients(probe, set, data, kd, ks, kh, true, true, false, true, true, nullptr);
    lobe[0] = step.makeLobeCandidates(0.25f, 0.99f, 8)[1];
    const float second = solveLinearCoefficients(probe, set, data, kd, ks, kh, true, true, false, true, true, nullptr);
    EXPECT_EQ(ks, 0.0f);
    EXPECT_GT(kd, 0.0f);
    EXPECT_LT(second, first);
}

// Roughness sampling on models whose lobe parameter falls with the gloss (GGX, a roughness) and
// rises with it (normalised Blinn-Phong, an exponent): samples rendered at one of the grid's
// own lobes are found there, with their amounts, and the error is a sum of squares (the wide-lobe
// factor once turned negative for exponents, and the sharpest lobe won).
TEST_F(LinearCoefficientsTest, LobeSamplingFindsTheRenderedGridLobe) {
    for (int code : {45, 3}) {
        const std::unique_ptr<Model> model(brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(code)).createModel());
        LinearCoefficientsFittingStep step(
            model.get(), Options{.sampleLobe = true, .solveDiffuse = true, .solveSpecular = true, .nonNegative = true});
        const std::vector<float> grid =
            step.makeLobeCandidates(0.75f * model->getGlossLowerBound(0) + 0.25f * model->getGlossUpperBound(0),
                                    0.00999999f * model->getGlossLowerBound(0) + 0.99f * model->getGlossUpperBound(0), 8);
        for (std::size_t k : {std::size_t{2}, std::size_t{5}}) {
            test::RenderParameters p;
            p.diffuse = 0.2f;
            p.specular = 0.5f;
            p.lobe = {grid[k]};
            if (model->hasFresnel()) p.fresnel = {0.04f};
            std::vector<Measurement> list = test::bidirectionalGeometries();
            test::render(*model, p, list);
            fill(list);
            lobe[0] = grid[0];
            data.specularLobeParameters = lobe;
            data.fresnelParameters = model->hasFresnel() ? fresnel : nullptr;
            step.exec(set, data);
            EXPECT_EQ(lobe[0], grid[k]) << "model " << code;
            EXPECT_NEAR(data.diffuseAmount, 0.2f, 1e-3f) << "model " << code;
            EXPECT_NEAR(data.specularAmount, 0.5f, 1e-3f) << "model " << code;
            EXPECT_GE(step.getError(), 0.0f) << "model " << code;
            EXPECT_LT(step.getError(), 1e-5f) << "model " << code;
        }
    }
}

// F0 sampling on samples rendered with a real model: the record's own F0 stays where it fits
// better than every grid value (which ends at 0.19; it once always replaced the record's), and
// an F0 on the model's bound of 1 gives way to the candidates, which take the later fits off it:
// the grid, and above it eight values evenly up to 1 where every grid value leaves the specular
// amount at 1 or beyond (GGX's bound; Cook-Torrance's bound 1 / F0 leaves room beyond, where a
// dielectric's F0 would need a metal's amount).
TEST_F(LinearCoefficientsTest, FresnelSamplingKeepsTheRecordsF0WhereItFitsBetter) {
    constexpr float kTop = 0.190662f;
    const float nearest = kTop + 5.0f * (1.0f - kTop) / 9.0f;  // the candidate above the grid next to 0.6
    struct Case {
        int code;
        float truth;
        float start;
        bool kept;
        float expected;  // the candidate taken
    };
    for (const Case& c : {Case{45, 0.04f, 0.04f, true, 0.0f}, Case{45, 0.6f, 0.6f, true, 0.0f},
                          Case{19, 0.04f, 0.04f, true, 0.0f}, Case{51, 0.3f, 0.3f, true, 0.0f},
                          Case{45, 0.6f, 1.0f, false, nearest}, Case{19, 0.6f, 1.0f, false, nearest}}) {
        const std::unique_ptr<Model> model(brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(c.code)).createModel());
        test::RenderParameters p;
        p.diffuse = 0.2f;
        p.specular = 0.5f;
        p.lobe = {0.3f};
        p.fresnel = {c.truth};
        std::vector<Measurement> list = test::bidirectionalGeometries();
        test::render(*model, p, list);
        fill(list);
        lobe[0] = 0.3f;
        fresnel[0] = c.start;
        data.specularLobeParameters = lobe;
        data.fresnelParameters = fresnel;
        data.diffuseAmount = 0.5f;
        data.specularAmount = 1.0f;
        LinearCoefficientsFittingStep step(model.get(), Options{.sampleFresnel = true,
                                                                .solveDiffuse = true,
                                                                .solveSpecular = true,
                                                                .nonNegative = true});
        step.exec(set, data);
        const std::string where = "model " + std::to_string(c.code) + " F0 " + std::to_string(c.truth) + " from " +
                                  std::to_string(c.start);
        if (c.kept) {
            EXPECT_EQ(fresnel[0], c.start) << where;
            EXPECT_NEAR(data.diffuseAmount, 0.2f, 1e-3f) << where;
            EXPECT_NEAR(data.specularAmount, 0.5f, 1e-3f) << where;
            EXPECT_LT(step.getError(), 1e-5f) << where;
        } else {
            EXPECT_NEAR(fresnel[0], c.expected, 1e-6f) << where;
            EXPECT_LT(data.specularAmount, 1.0f) << where;
            EXPECT_EQ(step.getIterations(), 4 + 8) << where;
        }
    }
}

// The diffuse amount takes no part in the preference. Chrome-like samples (diffuse 0.004, lobe
// 0.07, F0 0.9) with F0 held at 1: at the lobe candidate nearest the truth the solve leaves the
// diffuse amount at 0 (error 0.02), at the sharpest it clamps it at 1 (error 100); the first is
// taken, where a preference for any diffuse amount took the second.
TEST_F(LinearCoefficientsTest, ADiffuseAmountOfNoneIsNoWorseACandidate) {
    const std::unique_ptr<Model> model = test::ggxWithSchlickFresnel();
    test::RenderParameters p;
    p.diffuse = 0.004f;
    p.specular = 0.855f;
    p.lobe = {0.07f};
    p.fresnel = {0.9f};
    std::vector<Measurement> list = test::bidirectionalGeometries();
    test::render(*model, p, list);
    fill(list);
    fresnel[0] = 1.0f;
    data.specularLobeParameters = lobe;
    data.fresnelParameters = fresnel;
    LinearCoefficientsFittingStep step(model.get(), Options{.sampleLobe = true,
                                                            .solveDiffuse = true,
                                                            .solveSpecular = true,
                                                            .nonNegative = true});
    step.exec(set, data);
    const std::vector<float> candidates = step.makeLobeCandidates(0.25f, 0.99f, 8);
    const auto nearest = *std::min_element(candidates.begin(), candidates.end(), [](float a, float b) {
        return std::abs(a - 0.07f) < std::abs(b - 0.07f);
    });
    EXPECT_EQ(lobe[0], nearest);
    EXPECT_EQ(data.diffuseAmount, 0.0f);
}

// Rotation search alone on an anisotropic probe whose lobe moves linearly with the rotation
// away from theta0 along a shape t orthogonal to the diffuse and the lobe shapes: the
// per-rotation errors are then even in the distance to theta0 and nearly a parabola.
class RotationRefinementTest : public LinearCoefficientsTest {
protected:
    void run(float theta0) {
        probe.anisotropic = true;
        probe.lobeParameters = 2;
        auto s0 = [](const float* l) { return 0.3f + 0.1f * l[0]; };
        std::vector<Measurement> list =
            probeMeasurements(0.2f, [&](const Measurement& m) { return 0.5f * s0(m.lights[0].data()); });
        std::vector<double> D, S, t;
        for (const Measurement& m : list) {
            const float* l = m.lights[0].data();
            D.push_back(std::max(l[2], 0.0f) * kLinearInvPi);
            S.push_back(s0(l));
            t.push_back(l[1] + 0.5 * l[0] * m.view[0]);
        }
        orthogonalize(t, D, S);
        shift.clear();
        for (std::size_t i = 0; i < list.size(); ++i) shift[list[i].lights[0]] = static_cast<float>(0.02 * t[i]);
        probe.lobeValue = [this, s0, theta0](const float*, float rotation, const float* l, const float*) {
            return s0(l) + (rotation - theta0) * shift.at({l[0], l[1], l[2]});
        };
        fill(list);
        data.specularLobeParameters = lobe;
        data.diffuseAmount = 0.7f;
        data.specularAmount = 0.9f;
        LinearCoefficientsFittingStep step(
            &probe,
            Options{.sampleRotation = true, .solveDiffuse = true, .solveSpecular = true, .lobeRangeFromGloss = true});
        step.exec(set, data);
        iterations = step.getIterations();
    }
    // t minus its parts along a and b (Gram-Schmidt in double).
    static void orthogonalize(std::vector<double>& t, const std::vector<double>& a, std::vector<double> b) {
        auto dot = [](const std::vector<double>& x, const std::vector<double>& y) {
            double s = 0.0;
            for (std::size_t i = 0; i < x.size(); ++i) s += x[i] * y[i];
            return s;
        };
        const double ba = dot(b, a) / dot(a, a);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] -= ba * a[i];
        const double ta = dot(t, a) / dot(a, a), tb = dot(t, b) / dot(b, b);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] -= ta * a[i] + tb * b[i];
    }
    std::map<std::array<float, 3>, float> shift;  // per light direction
    int iterations = 0;
};

TEST_F(RotationRefinementTest, AMiddleMinimumRefinesToTheVertex) {
    const float theta0 = 1.5707964f + 0.1f;
    run(theta0);
    EXPECT_EQ(iterations, 9);
    std::set<float> rotations;
    for (const auto& call : probe.lobeCalls) rotations.insert(call.rotation);
    EXPECT_EQ(rotations, (std::set<float>{0.0f, 0.3926991f, 0.7853982f, 1.1780972f, 1.5707964f, 1.9634955f, 2.3561945f,
                                          2.7488937f, 3.1415927f}));
    EXPECT_NEAR(data.rotation, theta0, 2e-3f);
    // Searching the rotation alone leaves the amounts as they were.
    EXPECT_EQ(data.diffuseAmount, 0.7f);
    EXPECT_EQ(data.specularAmount, 0.9f);
}

// At the ends of the grid the neighbour across the wrap is the same orientation, the
// three-point system is singular and the grid angle stays.
TEST_F(RotationRefinementTest, AMinimumAtAGridEndKeepsTheGridAngle) {
    for (const auto& [theta0, expected] : {std::pair{0.05f, 0.0f}, std::pair{3.1415927f - 0.05f, 3.1415927f}}) {
        SCOPED_TRACE(theta0);
        probe.lobeCalls.clear();
        data.rotation = -1.0f;
        run(theta0);
        EXPECT_EQ(data.rotation, expected);
    }
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
