// The step adders of the SVBRDF fitters: which single-BRDF steps each appends, under which
// names, with which iteration counts, weights and flags.
#include "processing/svbrdffitting/svbrdf_fitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdf_sample_weight.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/fitting/brdffitting/color_fitting_step.h"
#include "processing/fitting/brdffitting/conditional_switch_step.h"
#include "processing/fitting/brdffitting/dump_steps.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fresnel_fit_cost_function.h"
#include "processing/fitting/brdffitting/fresnel_fitting_step.h"
#include "processing/fitting/brdffitting/integral_steps.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/normal_fitting_steps.h"
#include "processing/fitting/brdffitting/multi_try_step.h"
#include "processing/fitting/brdffitting/sheen_lobe_fit.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/brdf_fitting_step.h"
#include "processing/svbrdffitting/brdf_fitting_thread.h"
#include "processing/svbrdffitting/sample_index_provider.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/svbrdf_fitter_test_support.h"
#include "processing/svbrdffitting/tests/svbrdffitting_test_support.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using KORVELT::brdf::test::describe;
using KORVELT::brdf::test::describeWithSheen;
using test::AdderFixture;
using test::OpenFitter;
using test::stepNames;
namespace bf = brdffitting;

// The requested cap is divided by five and held at a floor of ten: all four rows agree with
// max(10, maxIterations / 5) in integer arithmetic.
TEST(SvbrdfStepAdders, SpecularInitIterationsAndRotationTries) {
    struct Row {
        std::int32_t maxIterations;
        std::int32_t expected;
    };
    // 200 / 5 gives 40; 30 / 5 = 6 and 49 / 5 = 9 are both raised to 10; 55 / 5 = 11 is the first
    // row just above the floor.
    for (const Row row : {Row{200, 40}, Row{30, 10}, Row{49, 10}, Row{55, 11}}) {
        AdderFixture f(describe(L"GGX", L"Schlick1994"), [&](SvbrdfFittingOptions& o) { o.maxIterations = row.maxIterations; });
        f.fitter.addSpecularInitStep(false, false, f.model.get(), f.single, f.samples, f.metric);
        ASSERT_EQ(f.single->getSteps().getChildren().size(), 1u);
        // The adder's result is read back from the fitter, so the child count has to be asserted
        // before index 0 is used, and the cast before the pointer is dereferenced.
        const auto step =
            boost::dynamic_pointer_cast<bf::NonlinearSpecularLobeFitStep>(f.single->getSteps().getChildren()[0]);
        ASSERT_TRUE(step);
        EXPECT_EQ(step->getMaxIterations(), row.expected) << row.maxIterations;
    }
    // The angles are 0, +π/8, -π/8 and +π/4 in radians. The vectors are compared element by
    // element with exact float equality, so order and the last digit both matter; the unrotated
    // start comes first.
    EXPECT_EQ(OpenFitter::specularInitRotationTries(),
              (std::vector<float>{0.0f, 0.39269909f, -0.39269909f, 0.78539819f}));
}

// Three conditions must hold together before the fit is wrapped in a multi-try step: an
// anisotropic model, rotation requested and a non-empty list of tries. Each of the last three rows
// drops one of them or, like the first, lets the model rule it out.
TEST(SvbrdfStepAdders, RotationTriesOnlyForAnisotropicModelsWithTries) {
    struct Row {
        const char* what;
        bool anisotropic;
        bool rotation;
        bool withTries;
        const char* name;
    };
    const Row rows[] = {
        {"isotropic, rotation asked", false, true, true, "specular lobe parameter fitting"},
        {"anisotropic, rotation asked", true, true, true, "specular lobe parameter fitting (multiple tries anisoRot)"},
        {"anisotropic, no tries", true, true, false, "specular lobe parameter fitting"},
        {"anisotropic, no rotation", true, false, true, "specular lobe parameter fitting"},
    };
    for (const Row& row : rows) {
        AdderFixture f(describe(L"GGX", nullptr, L"Schlick1994", row.anisotropic));
        const std::vector<float> tries = row.withTries ? OpenFitter::specularInitRotationTries() : std::vector<float>{};
        // The returned pointer is the nonlinear fit itself even when a wrapper was added to the
        // fitter, so callers can configure the fit without knowing about the wrapper.
        const auto step = f.fitter.addNonlinSpecularFitStep(f.single, f.metric.get(), row.rotation, true, tries, 12,
                                                            "dump", true);
        EXPECT_EQ(stepNames(*f.single), std::vector<std::string>{row.name}) << row.what;
        const auto first = f.single->getSteps().getChildren().at(0);
        const auto multi = boost::dynamic_pointer_cast<bf::MultiTryStep>(first);
        // The wrapper takes the fit's place in the fitter's list. The fit then becomes its single
        // child instead of a second entry, which is why the name list above has one element in
        // every row.
        EXPECT_EQ(multi != nullptr, row.anisotropic && row.rotation && row.withTries) << row.what;
        if (multi) {
            EXPECT_EQ(multi->getMode(), bf::MultiTryStep::Rotation);
            ASSERT_EQ(multi->getChildren().size(), 1u);
            EXPECT_EQ(multi->getChildren()[0], step);
            EXPECT_EQ(multi->getStartValues(), tries);
        } else {
            // Without the wrapper, the returned fit and the fitter's first child must be the same
            // object, not merely equal ones.
            EXPECT_EQ(first, step) << row.what;
        }
        // The cost function is chosen by model and rotation flag alone. The "no tries" row shows
        // the difference: it expects the anisotropy cost function although no multi-try step is
        // built.
        const bool anisotropyCost =
            boost::dynamic_pointer_cast<bf::SpecularLobeAndAnisotropyFitCostFunction>(step->getCostFunction()) !=
            nullptr;
        EXPECT_EQ(anisotropyCost, row.anisotropic && row.rotation) << row.what;
        // The model has a Schlick1994 term and the fourth argument is true; both are needed, as
        // the Ward case in the next test shows.
        EXPECT_TRUE(step->getCostFunction()->getFitFresnel());
        // The Fresnel weight follows the caller's fitFresnel.
        EXPECT_EQ(step->getWeightingScheme().getWeights().size(), 1u);
    }
}

// Separates two settings that both depend on the fourth argument: whether the cost function fits
// Fresnel, and whether a sample weight is added. They can come out differently for the same call.
TEST(SvbrdfStepAdders, SpecularFitWithoutFresnelTermOrWeight) {
    AdderFixture f(describe(L"Ward", L"Ward1992", nullptr), [](SvbrdfFittingOptions& o) { o.clampEnergy = true; });
    // The fourth argument asks for the Fresnel fit, but this model is described without a Fresnel
    // term, so the cost function turns it off. The sample weight does not look at the model and is
    // still added.
    auto step = f.fitter.addNonlinSpecularFitStep(f.single, f.metric.get(), false, true, {}, 10, "d", false);
    EXPECT_FALSE(step->getCostFunction()->getFitFresnel());
    // clampEnergy in the options reaches the cost function as its clamp flag; the second fixture
    // leaves the option alone and gets false.
    EXPECT_TRUE(step->getCostFunction()->getClampSpecular());
    EXPECT_EQ(step->getWeightingScheme().getWeights().size(), 1u);

    AdderFixture g(describe(L"GGX", L"Schlick1994"), [](SvbrdfFittingOptions& o) { o.useFresnelSampleWeight = false; });
    // With useFresnelSampleWeight off, the weight list stays empty even though the caller asks for
    // the Fresnel fit.
    step = g.fitter.addNonlinSpecularFitStep(g.single, g.metric.get(), false, true, {}, 10, "d", false);
    EXPECT_TRUE(step->getWeightingScheme().getWeights().empty());
    // This appends a second fit to the same fitter. The checks go through the returned pointer, so
    // the step left by the previous call does not disturb them.
    step = g.fitter.addNonlinSpecularFitStep(g.single, g.metric.get(), false, false, {}, 10, "d", false);
    EXPECT_FALSE(step->getCostFunction()->getFitFresnel());
    EXPECT_FALSE(step->getCostFunction()->getClampSpecular());
}

// The two levels sit on either side of the limit: level 2 gives the fit alone, level 3 adds a dump
// behind it.
TEST(SvbrdfStepAdders, StreamDumpsOnlyAboveDebugLevelTwo) {
    for (const int level : {2, 3}) {
        AdderFixture f(describe(L"GGX", L"Schlick1994"), [&](SvbrdfFittingOptions& o) { o.debugLevel = level; });
        f.fitter.addNonlinSpecularFitStep(f.single, f.metric.get(), false, false, {}, 10, "specular_x", false);
        const auto& children = f.single->getSteps().getChildren();
        // The size assertion also protects the access to children[1] below, which exists just for
        // level 3.
        ASSERT_EQ(children.size(), level > 2 ? 2u : 1u);
        if (level > 2) {
            const auto dump = boost::dynamic_pointer_cast<bf::StreamDumpIntegralStep>(children[1]);
            ASSERT_TRUE(dump);
            // The dump carries the string handed to the adder as its label, so output can be
            // matched to the call that produced it.
            EXPECT_EQ(dump->getLabel(), "specular_x");
        }
    }
}

// fitAssumption selects the kind of colour fit: 0 and 1 add the ordinary one, 3 adds the one that
// enforces white speculars, and 2 adds none. The debug dump is independent of that choice, so
// assumption 2 at debug level 2 still gains an entry.
TEST(SvbrdfStepAdders, ColorFitByFittingAssumption) {
    struct Row {
        std::int32_t assumption;
        int debugLevel;
        std::vector<std::string> names;  // after the earlier step "earlier"
        bool step;
        std::int32_t whiteSpecular;
    };
    const Row rows[] = {
        {0, 0, {"earlier", "color refinement"}, true, 0},
        {1, 0, {"earlier", "color refinement"}, true, 0},
        {3, 0, {"earlier", "color refinement (enforcing white speculars)"}, true, 1},
        {2, 0, {"earlier"}, false, 0},
        {2, 2, {"earlier", ""}, false, 0},
        {0, 2, {"earlier", "color refinement", ""}, true, 0},
    };
    for (const Row& row : rows) {
        AdderFixture f(describe(L"GGX", L"Schlick1994"), [&](SvbrdfFittingOptions& o) {
            o.debugLevel = row.debugLevel;
            o.debugFolder = L"dbg";
            o.nonNegativeColorFit = false;
        });
        f.fitter.fitAssumption = row.assumption;
        // A step placed beforehand shows that the adder appends. If it rebuilt the list or
        // inserted at the front, "earlier" would be missing or no longer first.
        f.single->addStep(boost::make_shared<bf::IntegralCopyStep>(), "earlier");
        // Keeping a copy of the shared pointer lets the test notice if the adder, which can reseat
        // its first argument, has put a different fitter there.
        const auto before = f.single;
        const auto step = f.fitter.addColorFitStep(f.single, f.metric.get(), f.converter, true, false);
        EXPECT_EQ(f.single, before);
        EXPECT_EQ(stepNames(*f.single), row.names) << row.assumption << "/" << row.debugLevel;
        // A null return is the regular answer when no colour step was added, so callers have to
        // test it before use, as the block below does.
        ASSERT_EQ(step != nullptr, row.step);
        if (step) {
            EXPECT_EQ(step->getOptions().whiteSpecular, row.whiteSpecular);
            // The two booleans passed to the adder arrive in this order: true as keepSpecular,
            // then false as keepDiffuse. Using different values exposes a swap.
            EXPECT_TRUE(step->getOptions().keepSpecular);
            EXPECT_FALSE(step->getOptions().keepDiffuse);
            EXPECT_EQ(step->getOptions().minEquationsPerParameter, 3);
            // Mode 0 goes with the non-negative fit being switched off in this fixture;
            // ColorFitModes covers the other values.
            EXPECT_EQ(step->getOptions().mode, 0);
            // The fixture sets the folder for every row, yet the step receives it just above debug
            // level 1. It is also converted from the wide option string to a narrow one.
            EXPECT_EQ(step->getDebugFolder(), row.debugLevel > 1 ? "dbg" : "");
        }
        if (row.debugLevel > 1) {
            // The dump must be the last child. For assumption 2 it directly follows "earlier",
            // since no colour step stands between them.
            const auto dump = boost::dynamic_pointer_cast<bf::StreamDumpStep>(f.single->getSteps().getChildren().back());
            ASSERT_TRUE(dump);
            EXPECT_EQ(dump->getLabel(), "color_fit");
        }
    }
}

// The mode number is derived from two options: neither gives 0, non-negative alone gives 1, and
// adding nonlinear to it gives 2.
TEST(SvbrdfStepAdders, ColorFitModes) {
    struct Row {
        bool nonlinear;
        bool nonNegative;
        std::int32_t mode;
    };
    for (const Row row : {Row{true, true, 2}, Row{false, true, 1}, Row{false, false, 0}}) {
        AdderFixture f(describe(L"GGX", L"Schlick1994"), [&](SvbrdfFittingOptions& o) {
            o.nonlinearColorFit = row.nonlinear;
            o.nonNegativeColorFit = row.nonNegative;
        });
        const auto step = f.fitter.addColorFitStep(f.single, f.metric.get(), f.converter, false, false);
        ASSERT_TRUE(step);
        EXPECT_EQ(step->getOptions().mode, row.mode);
        EXPECT_DOUBLE_EQ(step->getOptions().viewAngleThreshold, 60.0);
        // The tolerance leaves room for a value that has passed through single precision: 0.005f
        // differs from 0.005 by about 1.1e-10, well inside 1e-9.
        EXPECT_NEAR(step->getOptions().relativeTermThreshold, 0.005, 1e-9);
    }
}

// Assumption 4 adds no colour step. It swaps the whole fitter for one that copies data, so anyone
// holding the old pointer no longer sees the fitter in use.
TEST(SvbrdfStepAdders, ColorFitAssumptionFourReplacesTheFitter) {
    AdderFixture f(describe(L"GGX", L"Schlick1994"));
    f.fitter.fitAssumption = 4;
    f.single->addStep(boost::make_shared<bf::IntegralCopyStep>(), "earlier");
    // This copy also keeps the old fitter alive. Its address therefore cannot be reused for the
    // new one, and the pointer comparison below is reliable.
    const auto before = f.single;
    EXPECT_FALSE(f.fitter.addColorFitStep(f.single, f.metric.get(), f.converter, false, false));
    ASSERT_NE(f.single, before);
    EXPECT_TRUE(boost::dynamic_pointer_cast<bf::CopyDataBrdfFitter>(f.single));
    // The "earlier" step is not carried over: the replacement starts with an empty list, so steps
    // added before this call are dropped from the fitter.
    EXPECT_TRUE(f.single->getSteps().getChildren().empty());
    EXPECT_FALSE(f.single->hasDebugOutput());
    // Model and metric are taken over from the replaced fitter's setup, compared by address.
    EXPECT_EQ(f.single->getModel(), f.model.get());
    EXPECT_EQ(f.single->getMetric(), f.metric.get());
}

// An unknown assumption must fail before anything is changed. Debug level 3 makes this stricter,
// since a dump step appended ahead of the failure would show up in the list.
TEST(SvbrdfStepAdders, UnsupportedColorFittingMethodLeavesTheFitter) {
    AdderFixture f(describe(L"GGX", L"Schlick1994"), [](SvbrdfFittingOptions& o) { o.debugLevel = 3; });
    f.fitter.fitAssumption = 5;
    const auto before = f.single;
    EXPECT_EQ(test::errorOf([&] { f.fitter.addColorFitStep(f.single, f.metric.get(), f.converter, false, false); }),
              "Unsupported color fitting method");
    EXPECT_EQ(f.single, before);
    EXPECT_TRUE(f.single->getSteps().getChildren().empty());
}

// The refinement is skipped when four things hold together: statistics are present, the statistic
// is zero or negative, the lobe is glossy, and the sample flag is off. The first two rows meet
// them all, and each later row breaks one.
TEST(SvbrdfStepAdders, SkipNormalRefinementTable) {
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(describe(L"GGX", L"Schlick1994").createModel());
    const float glossy = model->lobeParameterFromGloss(0.9f, 0);
    const float matte = model->lobeParameterFromGloss(0.5f, 0);
    // These assertions protect the table. If the model's gloss mapping changed so that 0.9 or 0.5
    // landed on the other side of 0.85, the row labels would be false, so the test stops here
    // instead.
    ASSERT_GE(model->glossFromLobeParameter(glossy, 0), 0.85f);
    ASSERT_LT(model->glossFromLobeParameter(matte, 0), 0.85f);
    struct Row {
        const char* what;
        bool sampleFlag;
        bool withStatistics;
        float statistic;
        float lobe;
        bool skip;
    };
    const Row rows[] = {
        {"glossy, statistic 0", false, true, 0.0f, glossy, true},
        {"glossy, statistic -1", false, true, -1.0f, glossy, true},
        {"glossy, statistic 1", false, true, 1.0f, glossy, false},
        {"matte, statistic 0", false, true, 0.0f, matte, false},
        {"glossy, no statistics", false, false, 0.0f, glossy, false},
        {"glossy, sample flag", true, true, 0.0f, glossy, false},
    };
    for (const Row& row : rows) {
        bf::BrdfInputSamples samples(0.3f, 1.0f, 90.0f);
        const test::GridInput input(1, 1, 1);
        samples.setSamples(input, {}, row.sampleFlag);
        // The record keeps raw pointers to mutable floats while the row is const, so the values
        // are copied into locals that live until the call is done.
        float lobe = row.lobe;
        float statistic = row.statistic;
        bf::data::FittingData record;
        record.specularLobeParameters = &lobe;
        // Absence of statistics is expressed by a null pointer. The function must check it before
        // reading, and then answers "do not skip", even for a glossy lobe.
        record.auxiliaryValues = row.withStatistics ? &statistic : nullptr;
        EXPECT_EQ(OpenFitter::skipNormalRefinement(model.get(), samples, record), row.skip) << row.what;
    }
}

// The normal refinement is not added bare but inside a conditional switch, so whether it runs is
// settled when the fitter runs, not when the step is added. With debug level 3 the list ends in
// one more, unnamed entry.
TEST(SvbrdfStepAdders, NormalRefinementIsAConditionalSwitch) {
    AdderFixture f(describe(L"GGX", L"Schlick1994"), [](SvbrdfFittingOptions& o) { o.debugLevel = 3; });
    f.fitter.addNonlinNormalFitStep(f.single, f.metric.get(), false, false, false, 10, "nonlinear_normal_fit");
    EXPECT_EQ(stepNames(*f.single), (std::vector<std::string>{"normal refinement (conditional)", ""}));
    EXPECT_TRUE(boost::dynamic_pointer_cast<bf::ConditionalSwitchStep>(f.single->getSteps().getChildren()[0]));
}

// One option drives two places, the weighting scheme's list and the cost function's weight-by-lobe
// flag, and both have to follow it together.
TEST(SvbrdfStepAdders, FresnelFitWithAndWithoutSampleWeight) {
    for (const bool weight : {true, false}) {
        AdderFixture f(describe(L"GGX", L"Schlick1994"), [&](SvbrdfFittingOptions& o) { o.useFresnelSampleWeight = weight; });
        const auto step =
            f.fitter.addFresnelFitStep(f.single, f.metric.get(), 48, bf::FresnelFittingStep::ModelInitialF0, "Fresnel_fit");
        EXPECT_EQ(stepNames(*f.single), std::vector<std::string>{"Fresnel fitting"});
        EXPECT_EQ(step->getWeightingScheme().getWeights().size(), weight ? 1u : 0u);
        EXPECT_EQ(step->getCostFunction()->getWeightByLobe(), weight);
        // The clamp is on in both passes although the fixture never sets clampEnergy, unlike the
        // specular fit, where the flag follows that option.
        EXPECT_TRUE(step->getCostFunction()->getClampSpecular());
        EXPECT_EQ(step->getInitialisation(), 1);
        EXPECT_EQ(step->getVerbosity(), 0);
    }
}

// Both refusals must happen before the fitter is touched, which the empty step lists confirm after
// each error.
TEST(SvbrdfStepAdders, SheenFitRefusals) {
    AdderFixture plain(describe(L"GGX", L"Schlick1994"));
    EXPECT_EQ(test::errorOf([&] {
                  plain.fitter.addNonlinSheenFitStep(plain.single, plain.metric.get(), true, true, false, false, {}, 10,
                                                     "s", false, false);
              }),
              "cannot call addNonlinSheenFitStep() for models without sheen lobe!");
    EXPECT_TRUE(plain.single->getSteps().getChildren().empty());

    // This fixture uses a model with a sheen lobe, so the first refusal cannot apply and the error
    // has to come from the no-diffuse flag.
    AdderFixture noDiffuse(describeWithSheen(), [](SvbrdfFittingOptions& o) {
        o.outputFlags.fitSpecularOnlyAndEnforceNoDiffuse = true;
    });
    EXPECT_EQ(test::errorOf([&] {
                  noDiffuse.fitter.addNonlinSheenFitStep(noDiffuse.single, noDiffuse.metric.get(), true, true, false,
                                                         false, {}, 10, "s", false, false);
              }),
              "fitSpecularOnlyAndEnforceNoDiffuse cannot be true for sheen fit!");
    EXPECT_TRUE(noDiffuse.single->getSteps().getChildren().empty());
}

// At most one weight is installed. The uniform option wins when everything is set (row one);
// otherwise the Fresnel weight needs both the caller's flag and useFresnelSampleWeight, and rows
// three and four each remove one of these and get none.
TEST(SvbrdfStepAdders, SheenFitWeights) {
    struct Row {
        bool uniform;
        bool fresnel;
        bool useFresnelWeight;
        bool expectUniform;
        bool expectFresnel;
    };
    const Row rows[] = {{true, true, true, true, false},
                        {false, true, true, false, true},
                        {false, false, true, false, false},
                        {false, true, false, false, false}};
    for (const Row& row : rows) {
        AdderFixture f(describeWithSheen(), [&](SvbrdfFittingOptions& o) {
            o.outputFlags.uniformSheenSampleWeight = row.uniform;
            o.useFresnelSampleWeight = row.useFresnelWeight;
        });
        // Rotation tries are passed here too, yet the expected name is that of a plain fit,
        // without the multiple-tries suffix.
        const auto step = f.fitter.addNonlinSheenFitStep(f.single, f.metric.get(), true, true, true, row.fresnel,
                                                         OpenFitter::specularInitRotationTries(), 10, "s", true, true);
        EXPECT_EQ(stepNames(*f.single), std::vector<std::string>{"sheen & specular lobe parameter fitting"});
        const auto& weights = step->getWeightingScheme().getWeights();
        // The count is asserted first because weights[0] is read below. The conditional applies to
        // the whole "or" expression, so either expected weight gives 1.
        ASSERT_EQ(weights.size(), row.expectUniform || row.expectFresnel ? 1u : 0u);
        if (row.expectUniform) {
            EXPECT_TRUE(boost::dynamic_pointer_cast<bf::BrdfSampleWeightUniform<float>>(weights[0]));
        }
        if (row.expectFresnel) {
            EXPECT_TRUE(boost::dynamic_pointer_cast<bf::BrdfSampleWeightFresnel<float>>(weights[0]));
        }
    }
}

// Both values of dataMethod produce the same list: one unnamed integral copy step.
TEST(SvbrdfStepAdders, IntegralCopyChannelsAndComputeError) {
    for (const std::int32_t method : {0, 1}) {
        AdderFixture f(describe(L"GGX", L"Schlick1994"));
        f.fitter.dataMethod = method;
        f.fitter.addIntegralCopyStep(f.single);
        ASSERT_EQ(stepNames(*f.single), std::vector<std::string>{""});
        EXPECT_TRUE(boost::dynamic_pointer_cast<bf::IntegralCopyStep>(f.single->getSteps().getChildren()[0]));
    }
}

// The output mask is a union of bits. The base is 128, the relative mask is added to it, and sheen
// adds 768 when the model has the lobe and the option asks for it. So 128 + 48 = 176, 128 + 768 =
// 896, and 896 + 48 = 944.
TEST(SvbrdfStepAdders, FresnelFittingStepSets) {
    struct Row {
        std::uint32_t relative;
        bool sheenModel;
        bool writesSheen;
        std::uint32_t output;
    };
    // The last two rows set one of the two sheen conditions each and must fall back to the masks
    // without sheen, 176 and 128.
    const Row rows[] = {{0, false, false, 128u},  {48, false, false, 176u}, {0, true, true, 896u},
                        {48, true, true, 944u},   {48, true, false, 176u},  {0, false, true, 128u}};
    for (const Row& row : rows) {
        AdderFixture f(row.sheenModel ? describeWithSheen() : describe(L"GGX", L"Schlick1994"),
                       [&](SvbrdfFittingOptions& o) {
                           o.outputFlags.fresnelStageWritesSheen = row.writesSheen;
                           // Two threads are requested so that getThread(1) below exists; looking
                           // at the second one shows that the fitter is set up beyond the first
                           // thread.
                           o.numThreads = 2;
                       });
        boost::shared_ptr<BrdfFittingStep<float>> out;
        test::GridInput input(2, 2, 1);
        // The null provider makes the factory create a single-cluster provider itself and mark it
        // to be initialised by the step. The created step is handed back twice, through the first
        // argument and as the return value.
        const auto step = f.fitter.createFresnelFittingStep(out, row.relative, bf::FresnelFittingStep::KeepRecordF0,
                                                            input, f.model.get(), nullptr);
        ASSERT_TRUE(out);
        EXPECT_EQ(step, out);
        EXPECT_EQ(out->getOutputMask(), row.output) << row.relative << " " << row.sheenModel << row.writesSheen;
        EXPECT_EQ(out->relativeMask, row.relative);
        EXPECT_TRUE(out->initializeProvider);
        EXPECT_TRUE(boost::dynamic_pointer_cast<SingleClusterSampleIndexProvider<float>>(out->getSampleIndexProvider()));
        EXPECT_EQ(out->getSamplingOptions().colorType, ColorType::Luminance);
        EXPECT_EQ(out->getSamplingOptions().strategy, PIXELS_RANDOM);
        EXPECT_EQ(out->getName(), L"Fresnel fitting");
        EXPECT_EQ(out->getDebugPrefix(), "");
        ASSERT_EQ(out->getNumThreads(), 2u);
        const auto& fitter = out->getThread(1)->getFitter();
        ASSERT_TRUE(fitter);
        EXPECT_EQ(stepNames(*fitter), (std::vector<std::string>{"Fresnel fitting", ""}));
    }

    // A given provider is used as it is and not prepared by the step; debug level 3 names a path.
    AdderFixture f(describe(L"GGX", L"Schlick1994"), [](SvbrdfFittingOptions& o) {
        o.debugLevel = 3;
        o.debugFolder = L"dbg";
    });
    const auto provider = boost::make_shared<PerPixelSampleIndexProvider<float>>(2, 2, 1);
    boost::shared_ptr<BrdfFittingStep<float>> out;
    test::GridInput input(2, 2, 1);
    f.fitter.createFresnelFittingStep(out, 0, bf::FresnelFittingStep::SearchF0Grid, input, f.model.get(), provider);
    EXPECT_EQ(out->getSampleIndexProvider(), provider);
    EXPECT_FALSE(out->initializeProvider);
    // The prefix is built from the debug folder, narrowed from L"dbg", followed by "/fresnelfit_".
    // In the rows above no debug options are set and it stays empty.
    EXPECT_EQ(out->getDebugPrefix(), "dbg/fresnelfit_");
    // Four entries stand here against two in the table. This call differs from those in debug
    // level and folder as well as in the F0 initialisation mode.
    EXPECT_EQ(stepNames(*out->getThread(0)->getFitter()), (std::vector<std::string>{"", "Fresnel fitting", "", ""}));
}

// The four slots of one fitting context, filled by a factory.
struct Slots {
    // All slots start out null. The factories receive them by reference and fill them, and the
    // tests expect the fitter's metric to be the very object held in the metric slot.
    boost::shared_ptr<bf::BrdfFitter> fitter;
    boost::shared_ptr<bf::BrdfInputSamples> samples;
    boost::shared_ptr<bf::metrics::FitMetric<float>> metric;
    boost::shared_ptr<ColorConverter<float>> converter;
};

// Returns the first matching step, looking at the fitter's direct children alone. A specular
// normal step nested inside a conditional or multi-try step is not found.
boost::shared_ptr<bf::SpecularNormalFitStep> specularNormalStep(const bf::BrdfFitter& fitter) {
    for (const auto& step : fitter.getSteps().getChildren())
        if (auto found = boost::dynamic_pointer_cast<bf::SpecularNormalFitStep>(step)) return found;
    // Null is an ordinary result, and NormalInitModes uses it to show that mode 1 adds no specular
    // normal step.
    return nullptr;
}

TEST(SvbrdfFitterFactories, NormalInitModes) {
    struct Row {
        std::int32_t normalInitMode;
        bool specular;
        bool checkSpecularity;
    };
    // Mode 1 uses photometric stereo alone. Mode 2 adds the specular step without its specularity
    // check, and modes 0 and 3 add it with the check.
    for (const Row row : {Row{1, false, false}, Row{2, true, false}, Row{0, true, true}, Row{3, true, true}}) {
        AdderFixture f(describe(L"GGX", L"Schlick1994"),
                       [&](SvbrdfFittingOptions& o) { o.normalInitMode = row.normalInitMode; });
        Slots s;
        f.fitter.initNormalInitStep(f.model.get(), s.fitter, s.samples, s.metric, s.converter);
        ASSERT_TRUE(boost::dynamic_pointer_cast<bf::InitialNormalFitter>(s.fitter));
        EXPECT_EQ(s.fitter->getMetric(), s.metric.get());
        std::vector<std::string> names{"", "photometric stereo"};
        if (row.specular) names.push_back("specular normal init");
        names.push_back("");
        EXPECT_EQ(stepNames(*s.fitter), names) << row.normalInitMode;
        const auto specular = specularNormalStep(*s.fitter);
        ASSERT_EQ(specular != nullptr, row.specular);
        if (specular) {
            EXPECT_EQ(specular->getCheckSpecularity(), row.checkSpecularity);
            EXPECT_EQ(specular->getLlsLobeOption(), 2);
        }
        // The copy step has to come last, behind the normal steps; its empty name in the list
        // would not tell it from another unnamed step, so the type is checked.
        EXPECT_TRUE(boost::dynamic_pointer_cast<bf::IntegralCopyStep>(s.fitter->getSteps().getChildren().back()));
    }
}

TEST(SvbrdfFitterFactories, BrdfAndColorFitters) {
    struct Row {
        const char* what;
        std::int32_t assumption;
        bool separate;
        std::vector<std::string> brdfTail;  // the last names of the BRDF fitter
        bool copyData;
    };
    // With joint colour the BRDF fitter ends in the colour and joint refinements. With separate
    // colour it stops after the lobe stages, leaving colour to the other fitter, and assumption 4
    // yields the copying fitter, whose names are not compared.
    const Row rows[] = {
        {"joint colour", 0, false, {"", "color refinement", "joint refinement"}, false},
        {"separate colour", 0, true, {"lobe stages", ""}, false},
        {"assumption 4", 4, false, {}, true},
    };
    for (const Row& row : rows) {
        // A non-default metric type is needed for the check below: if the options already led to
        // the plain metric, the swap made by assumption 4 could not be seen.
        AdderFixture f(describe(L"GGX", L"Schlick1994"), [](SvbrdfFittingOptions& o) { o.metricType = 1; });
        f.fitter.fitAssumption = row.assumption;
        f.fitter.separateColorFitting = row.separate;
        Slots s;
        f.fitter.initBrdfFitStep(f.model.get(), s.fitter, s.samples, s.metric, s.converter);
        ASSERT_TRUE(s.metric);
        // Assumption 4 swaps the options' metric for the plain one.
        EXPECT_EQ(typeid(*s.metric) == typeid(bf::metrics::FitMetric<float>), row.assumption == 4) << row.what;
        EXPECT_EQ(s.fitter->getMetric(), s.metric.get());
        if (row.copyData) {
            EXPECT_TRUE(boost::dynamic_pointer_cast<bf::CopyDataBrdfFitter>(s.fitter)) << row.what;
        } else {
            ASSERT_TRUE(boost::dynamic_pointer_cast<bf::BaseBrdfFitter>(s.fitter)) << row.what;
            const auto names = stepNames(*s.fitter);
            ASSERT_GE(names.size(), row.brdfTail.size());
            // Just the tail is compared, so the stages before it may change freely. The size
            // assertion above keeps the start iterator from moving in front of the list.
            EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<long>(row.brdfTail.size()), names.end()),
                      row.brdfTail)
                << row.what;
        }

        Slots c;
        // The colour fitter is built for every row. Its steps are the same whether or not colour
        // is fitted separately, and assumption 4 turns it into a copying fitter as well.
        f.fitter.initColorFitStep(f.model.get(), c.fitter, c.samples, c.metric, c.converter);
        EXPECT_EQ(typeid(*c.metric) == typeid(bf::metrics::FitMetric<float>), row.assumption == 4) << row.what;
        if (row.copyData) {
            EXPECT_TRUE(boost::dynamic_pointer_cast<bf::CopyDataBrdfFitter>(c.fitter));
        } else {
            // The colour fit, then every free parameter of the pixel together.
            EXPECT_EQ(stepNames(*c.fitter), (std::vector<std::string>{"color refinement", "joint refinement"}))
                << row.what;
        }
    }
}

TEST(SvbrdfFitterFactories, GuessSpecularity) {
    AdderFixture f(describe(L"GGX", L"Schlick1994"));
    Slots s;
    f.fitter.initGuessSpecularityStep(f.model.get(), s.fitter, s.samples, s.metric, s.converter);
    EXPECT_EQ(stepNames(*s.fitter), (std::vector<std::string>{"guess specularity", ""}));
}

// The rows show the low three bits: 1 for photometric stereo, 2 for the specular normal init, 4
// for the conditional form. Thus 3 gives two steps in a row, 5 gives conditional stereo, and 7
// merges both into one step that chooses. Bit 4 on its own gives the conditional specular init.
TEST(SvbrdfFitterFactories, NormalInitStep2Flags) {
    struct Row {
        std::uint32_t flags;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {4, {"", "specular normal init (conditional)", ""}},
        {5, {"", "photometric stereo (conditional)", ""}},
        {7, {"", "photometric stereo or specular normal init (conditional)", ""}},
        {3, {"", "photometric stereo", "specular normal init", ""}},
        {1, {"", "photometric stereo", ""}},
        {0, {"", ""}},
    };
    for (const Row& row : rows) {
        AdderFixture f(describe(L"GGX", L"Schlick1994"));
        Slots s;
        f.fitter.initNormalInitStep2(row.flags, f.model.get(), s.fitter, s.samples, s.metric, s.converter);
        EXPECT_EQ(stepNames(*s.fitter), row.names) << row.flags;
        // Whatever the flags are, even 0, the initialising step has to be first; the list gives it
        // no name, so its type is checked.
        EXPECT_TRUE(boost::dynamic_pointer_cast<bf::NormalFittingInitStep>(s.fitter->getSteps().getChildren()[0]));
    }

    // 2 | 8 | 16: the two flags go to the specular normal step, which starts without the
    // specularity check.
    AdderFixture f(describe(L"GGX", L"Schlick1994"));
    Slots s;
    // 26 = 2 + 8 + 16. Bit 4 is clear, so the specular step is a direct child and the helper,
    // which does not look inside conditional steps, can find it.
    f.fitter.initNormalInitStep2(26, f.model.get(), s.fitter, s.samples, s.metric, s.converter);
    const auto specular = specularNormalStep(*s.fitter);
    ASSERT_TRUE(specular);
    EXPECT_FALSE(specular->getCheckSpecularity());
    EXPECT_FALSE(specular->getDumpStep());
    EXPECT_EQ(specular->getLlsLobeOption(), 2);
}

// Stereo is preferred if the sample flag is set or the gloss lies below t: 0.5 is below 0.8375 and
// gives true, 0.9 is above and gives false, and the flag turns that same 0.9 back to true.
TEST(SvbrdfFitterFactories, PreferPhotometricStereo) {
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(describe(L"GGX", L"Schlick1994").createModel());
    const float t = 0.8375f;
    struct Row {
        bool flag;
        float gloss;
        bool stereo;
    };
    for (const Row row : {Row{false, 0.5f, true}, Row{false, 0.9f, false}, Row{true, 0.9f, true}}) {
        bf::BrdfInputSamples samples(0.3f, 1.0f, 90.0f);
        const test::GridInput input(1, 1, 1);
        samples.setSamples(input, {}, row.flag);
        // The record stores just the address of this local, so it must stay in scope until the
        // call below has returned.
        float lobe = model->lobeParameterFromGloss(row.gloss, 0);
        bf::data::FittingData record;
        record.specularLobeParameters = &lobe;
        EXPECT_EQ(OpenFitter::preferPhotometricStereo(model.get(), 7, t, samples, record), row.stereo)
            << row.flag << " " << row.gloss;
    }
}

// Checks both the order of the sampling steps and what each one varies. With joint sheen the
// roughness sampling also samples the sheen lobe; with separate sheen that work moves to a step of
// its own, placed before the rotation sampling.
TEST(SvbrdfFitterFactories, NormalAndSpecularInitSampling) {
    struct Row {
        const char* what;
        bool separateSheen;
        std::vector<std::string> samplingNames;
        bool sheenInRoughness;
    };
    const Row rows[] = {
        {"joint sheen", false, {"roughness sampling", "anisorot sampling"}, true},
        {"separate sheen", true, {"roughness sampling", "sheen roughness sampling", "anisorot sampling"}, false},
    };
    for (const Row& row : rows) {
        AdderFixture f(describeWithSheen());
        SvbrdfFitterL2::ConfigNormalAndSpecularInit config;
        config.roughnessSampling = true;
        config.sheenRoughnessSampling = true;
        config.separateSheenSampling = row.separateSheen;
        config.anisoRotSampling = true;
        // Fresnel sampling has no step of its own. It appears as the sampleFresnel option of the
        // roughness and sheen samplings, and the rotation sampling leaves it off.
        config.fresnelSampling = true;
        config.nonlinearNormalFit = true;
        Slots s;
        f.fitter.initNormalAndSpecularInitStep(config, f.model.get(), s.fitter, s.samples, s.metric, s.converter);
        ASSERT_TRUE(boost::dynamic_pointer_cast<bf::InitialNormalFitter>(s.fitter));
        std::vector<std::string> expected{"", "photometric stereo", "", };
        // Each sampling brings three entries: itself, an unnamed step and the error computation.
        // Together with three entries before and four after, joint sheen gives 3 + 6 + 4 = 13
        // names and separate sheen 3 + 9 + 4 = 16.
        for (const auto& name : row.samplingNames) {
            expected.push_back(name);
            expected.push_back("");
            expected.push_back("compute BRDF fitting error");
        }
        expected.insert(expected.end(),
                        {"specular lobe parameter fitting", "", "normal refinement (conditional)", ""});
        EXPECT_EQ(stepNames(*s.fitter), expected) << row.what;

        for (const auto& [step, name] : s.fitter->getNamedSteps()) {
            const auto linear = boost::dynamic_pointer_cast<bf::LinearCoefficientsFittingStep>(step);
            // The fitter mixes step types, and the options examined below belong to the linear
            // coefficient steps, so the rest are passed over.
            if (!linear) continue;
            const auto& o = linear->getOptions();
            EXPECT_TRUE(o.solveDiffuse && o.solveSpecular && o.nonNegative) << name;
            EXPECT_FALSE(o.sampleAnisotropy) << name;
            if (name == "roughness sampling") {
                EXPECT_TRUE(o.sampleLobe && o.sampleFresnel && o.solveSheen);
                // The sheen coefficient is solved for in both rows; what changes is whether the
                // sheen lobe is sampled along with roughness.
                EXPECT_EQ(o.sampleSheen, row.sheenInRoughness) << row.what;
            } else if (name == "sheen roughness sampling") {
                EXPECT_TRUE(o.sampleSheen && o.sampleFresnel && o.solveSheen && !o.sampleLobe);
            } else {
                // This branch takes every remaining linear step, so a new kind of sampling would
                // land here and fail unless it varied the rotation alone.
                EXPECT_TRUE(o.sampleRotation && !o.sampleFresnel && !o.sampleLobe && !o.sampleSheen) << name;
            }
        }
    }
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
