// The clustered SVBRDF fitter: its options, the Fresnel start of its maps, and the step tree it
// builds, read entry by entry without running it.
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/exception.hpp>
#include <boost/make_shared.hpp>

#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/fitting/brdffitting/color_fitting_step.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"
#include "processing/svbrdffitting/clustering.h"
#include "processing/svbrdffitting/zrk_svbrdf_input_data.h"
#include "processing/svbrdffitting/tests/cluster_fitter_test_support.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/step_tree_walk.h"
#include "processing/svbrdffitting/tests/svbrdffitting_test_support.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using namespace cluster_test;

using KORVELT::brdf::test::describe;
using KORVELT::utils::Texture;
using test::errorOf;
using test::GridInput;
using test::GridSample;

// These values are what a caller gets without setting anything. Both clusterings start from the
// same numbers, so one loop checks them. The per-pixel initialisation doesn't use them: its
// clustering takes its settings from initialClusteringOptions, checked below.
TEST(ClusterFittingOptions, Defaults) {
    const ClusterFittingOptions o;
    for (const ClusteringOptions* c : {&o.integralClustering, &o.colorClustering}) {
        EXPECT_EQ(c->colorType, 2);
        EXPECT_EQ(c->lightType, 2);
        EXPECT_EQ(c->algorithm, 0);
        EXPECT_EQ(c->pixelLimit, 200u);
        EXPECT_EQ(c->clusterCount, 16u);
        EXPECT_EQ(c->iterationLimit, 900u);
        EXPECT_EQ(c->tries, 20u);
        EXPECT_EQ(c->rebalanceInterval, 50u);
        EXPECT_EQ(c->unusedValue, 0.1);
        EXPECT_EQ(c->bandwidth, -1.0);
        EXPECT_FALSE(c->clusterImage);
    }
    // The two arrays are matched by position only, so a flag added to one needs its value at the
    // same index in the other. A failure prints the index: 5, for instance, is fitFresnel,
    // expected true.
    const bool flags[] = {o.refineSpecularPerPixel, o.unusedFlag,          o.fitSheenPerCluster, o.fitColorPerCluster,
                          o.fitColorPerPixel,       o.fitFresnel,          o.fresnelPerCluster,  o.refineFresnelPerPixel,
                          o.fitChromaPerCluster,    o.scaleColorByIntegral, o.initialClustering};
    const bool expected[] = {true, false, false, true, true, true, true, false, false, true, true};
    for (std::size_t i = 0; i < std::size(flags); ++i) EXPECT_EQ(flags[i], expected[i]) << i;
    EXPECT_EQ(o.outlierHandlingLevel, 0);
}

// The cluster level is set to 3 because its default is 0, so a fitter that fell back to default
// options would fail here. The fitter is const, which also holds both getters to being callable on
// a const object.
TEST(ClusterSvbrdfFitter, ConstructorCopiesTheOptions) {
    SvbrdfFittingOptions options;
    options.fitColorSeparately = true;
    ClusterFittingOptions clusterOptions;
    clusterOptions.outlierHandlingLevel = 3;
    const ClusterSvbrdfFitterL2 fitter({}, options, clusterOptions);
    EXPECT_TRUE(fitter.getSeparateColorFitting());
    EXPECT_EQ(fitter.getClusterOptions().outlierHandlingLevel, 3);
}

// Cluster count and pixel limit are derived from the number of pixels alone; the other settings
// stay the same for every row.
TEST(ClusterSvbrdfFitter, InitialClusteringFollowsThePixelCount) {
    struct Row {
        std::uint64_t pixels, clusters, pixelLimit;
    };
    // The rows agree with one cluster per 100 pixels, held between 4 and 128 and never above the
    // pixel count, and a pixel limit of a tenth of the mean cluster size, held between 10 and 100.
    // 300 x 300 pixels: 900 is cut to 128 clusters, 90000 / 128 = 703, limit 70. 40000 pixels: 312
    // per cluster, limit 31. 1000 x 1000: 781 is cut to 100. 100 pixels: 1 is raised to 4
    // clusters, and the limit of 2 to 10.
    const Row rows[] = {{100, 4, 10}, {300 * 300, 128, 70}, {1000 * 1000, 128, 100}, {3, 3, 10}, {1, 1, 10},
                        {500, 5, 10}, {12800, 128, 10},     {40000, 128, 31}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pixels);
        const ClusteringOptions o = ClusterSvbrdfFitterL2::initialClusteringOptions(row.pixels);
        EXPECT_EQ(o.clusterCount, row.clusters);
        EXPECT_EQ(o.pixelLimit, row.pixelLimit);
        EXPECT_EQ(o.algorithm, 0);
        EXPECT_EQ(o.iterationLimit, 50u);
        EXPECT_EQ(o.tries, 1u);
        EXPECT_EQ(o.rebalanceInterval, 50u);
        EXPECT_EQ(o.colorType, 2);
    }
    // Zero pixels are refused with an error instead of giving zero clusters. The last test of the
    // file expects the same message when the whole tree is built from an empty input.
    EXPECT_EQ(errorOf([] { ClusterSvbrdfFitterL2::initialClusteringOptions(0); }),
              "Clustered fitting needs an input with pixels");
}

// The model offers two initial Fresnel values, chosen by the second argument of getInitialFresnel.
// The clustered fitter has to fill its start map with value 2, for a model that has a Fresnel term
// at all.
TEST(ClusterSvbrdfFitter, FresnelStartsFromTheModelsSecondInitialValue) {
    const brdf::BrdfModelInfo withFresnel = describe(L"CookTorrance", nullptr, L"Schlick1994Normalized");
    const brdf::BrdfModelInfo withoutFresnel = describe(L"Ward", L"Ward1992", nullptr);
    for (const auto* info : {&withFresnel, &withoutFresnel}) {
        SvbrdfFittingOptions options;
        options.outputFlags.fillMaskedPixels = false;
        // The base's start would be the user's F0.
        options.initialF0 = 0.04f;
        // MapFitter records the maps it is handed in its member seen, so the start values can be
        // read after fitSvbrdf returns.
        MapFitter fitter({}, options, {});
        CountedInput input(3, 2, true);
        brdf::svbrdf out = makeOutput(*info);
        fitter.fitSvbrdf(input, out, KORVELT::utils::Progress());
        // Without a Fresnel term no map may be created: the recorded pointer stays null, and there
        // is nothing further to compare for this model.
        if (!info->hasFresnel) {
            EXPECT_FALSE(fitter.seen.fresnel);
            continue;
        }
        std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(info->createModel());
        // The reference model gets the same user F0 as the options above; with another one its
        // initial values need not match those the fitter computed.
        model->setInitialUserFresnel(0.04f);
        float first = 0.0f;
        float second = 0.0f;
        model->getInitialFresnel(&first, 1);
        model->getInitialFresnel(&second, 2);
        ASSERT_TRUE(fitter.seen.fresnel);
        // 3 x 2 pixels with one value each. The count is asserted first because the loop below
        // reads six elements through a raw pointer.
        ASSERT_EQ(fitter.seen.fresnel->getValueCount(), 6u);
        for (std::uint64_t i = 0; i < 6; ++i) EXPECT_EQ(fitter.seen.fresnel->data()[i], second) << i;
        // Guards the comparison above: if both initial values were equal, a map filled with the
        // wrong one would pass unnoticed.
        EXPECT_NE(first, second);
    }
}

using Config = ClusterSvbrdfFitterL2::ConfigSpecularInit;
using Refinement = ClusterSvbrdfFitterL2::ConfigBrdfRefinement;

// Each sampling asked for adds its own step and an unnamed copy step behind it; the step that
// computes the fitting error closes the chain in every case, even when nothing is sampled.
TEST(ClusterFitterFactories, SpecularInitAddsTheAskedSamplings) {
    const auto plain = makeModel(describe(L"GGX", nullptr, L"Schlick1994Normalized"));
    const auto sheen = makeModel(brdf::test::describeWithSheen());
    struct Row {
        const char* name;
        Config config;
        const brdf::LambertBasedBrdfModel<float>* model;
        std::vector<std::string> steps;
    };
    // startFromCurrentGloss shows up further down as lobeRangeFromGloss in the options of the
    // sampling step; the roughness configuration leaves it unset and expects false there.
    Config anisoRot;
    anisoRot.sampleAnisoRot = true;
    anisoRot.startFromCurrentGloss = true;
    Config roughness;
    roughness.sampleRoughness = true;
    roughness.includeSheen = true;
    roughness.sampleSheenRoughness = true;
    roughness.sampleFresnel = true;
    const std::string error = "compute BRDF fitting error";
    // The last two rows share one configuration and differ only in the model. Sheen sampling asked
    // of a model without a sheen lobe is dropped silently, so the same request gives five steps
    // with the sheen model and three with the plain one.
    const Row rows[] = {
        {"anisotropy rotation only", anisoRot, plain.get(), {"anisorot sampling", "", error}},
        {"nothing", Config{}, plain.get(), {error}},
        {"roughness with separate sheen roughness", roughness, sheen.get(),
         {"roughness sampling", "", "sheen roughness sampling", "", error}},
        {"sheen asked of a model without sheen", roughness, plain.get(), {"roughness sampling", "", error}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FactoryFixture f([](SvbrdfFittingOptions& o) { o.outputFlags.fitSpecularOnlyAndEnforceNoDiffuse = true; });
        const Context c = f.run([&](TreeFitter& fitter, Context& c) {
            fitter.makeSpecularInitFitter(row.config, row.model, c.fitter, c.samples, c.metric, c.converter);
        });
        EXPECT_EQ(test::stepNames(*c.fitter), row.steps);
        // The index 1 % size picks the second step of a longer chain, which must be the integral
        // copy, and wraps to 0 for a chain of one step, where the error step stands. Sizes 3 and 5
        // give index 1, size 1 gives index 0.
        EXPECT_EQ(stepKinds(*c.fitter)[1 % row.steps.size()], row.steps.size() > 1 ? "IntegralCopyStep" : "ComputeFittingErrorStep");
    }

    // The flags of each sampling.
    FactoryFixture f;
    const Context c = f.run([&](TreeFitter& fitter, Context& c) {
        fitter.makeSpecularInitFitter(roughness, sheen.get(), c.fitter, c.samples, c.metric, c.converter);
    });
    // The pointers refer to steps inside the tree that c.fitter holds, so c has to outlive them.
    // They come in chain order: the roughness sampling first, the sheen roughness sampling second.
    const auto samplings = stepsOf<brdffitting::LinearCoefficientsFittingStep>(*c.fitter);
    ASSERT_EQ(samplings.size(), 2u);
    const auto& r = samplings[0]->getOptions();
    const bool rFlags[] = {r.sampleLobe,   r.sampleAnisotropy, r.sampleFresnel, r.sampleRotation, r.sampleSheen,
                           r.solveDiffuse, r.solveSpecular,    r.solveSheen,    r.nonNegative,    r.lobeRangeFromGloss};
    // The Fresnel sampling belongs to the roughness step, and sampleSheen is false here although
    // the configuration asks for it, because separate sheen roughness sampling moves it into a
    // step of its own. The linear solve still covers diffuse, specular and sheen together.
    const bool rExpected[] = {true, false, true, false, false, true, true, true, true, false};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(rFlags[i], rExpected[i]) << i;
    const auto& s = samplings[1]->getOptions();
    const bool sFlags[] = {s.sampleLobe,   s.sampleAnisotropy, s.sampleFresnel, s.sampleRotation, s.sampleSheen,
                           s.solveDiffuse, s.solveSpecular,    s.solveSheen,    s.nonNegative,    s.lobeRangeFromGloss};
    // The second step samples the sheen lobe and nothing else: sampleFresnel is set in the
    // configuration but must not be repeated here. Its solve flags are those of the first step.
    const bool sExpected[] = {false, false, false, false, true, true, true, true, true, false};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(sFlags[i], sExpected[i]) << i;

    // The plain model has no sheen lobe, so solveSheen must turn false, and the rotation is
    // sampled without touching the lobe.
    const Context a = f.run([&](TreeFitter& fitter, Context& c) {
        fitter.makeSpecularInitFitter(anisoRot, plain.get(), c.fitter, c.samples, c.metric, c.converter);
    });
    const auto& o = stepsOf<brdffitting::LinearCoefficientsFittingStep>(*a.fitter).at(0)->getOptions();
    EXPECT_TRUE(o.sampleRotation);
    EXPECT_FALSE(o.sampleLobe);
    EXPECT_FALSE(o.solveSheen);
    EXPECT_TRUE(o.lobeRangeFromGloss);
}

// Fits per cluster get maxIterations / 5, but at least 10: 200 gives 40, while 30 (6) and 49 (9)
// are both raised to 10. The per-pixel refinement keeps the undivided count.
TEST(ClusterFitterFactories, ClusterFitsRunAFifthOfTheIterations) {
    const auto model = makeModel(describe(L"GGX", nullptr, L"Schlick1994Normalized"));
    for (const auto& [maxIterations, expected] : {std::pair{200, 40}, std::pair{30, 10}, std::pair{49, 10}}) {
        SCOPED_TRACE(maxIterations);
        // The init-capture copies the value into the lambda. Capturing the structured binding by
        // its plain name is only allowed from C++20 on.
        FactoryFixture f([maxIterations = maxIterations](SvbrdfFittingOptions& o) { o.maxIterations = maxIterations; });
        const Context c = f.run([&](TreeFitter& fitter, Context& c) {
            fitter.makeClusterSpecularFitter(false, false, model.get(), c.fitter, c.samples, c.metric, c.converter);
        });
        EXPECT_EQ(test::stepNames(*c.fitter), (std::vector<std::string>{"specular lobe parameter fitting", ""}));
        EXPECT_EQ(stepsOf<brdffitting::NonlinearSpecularLobeFitStep>(*c.fitter).at(0)->getMaxIterations(), expected);

        const Context n = f.run([&](TreeFitter& fitter, Context& c) {
            fitter.makeNormalRefinementFitter(model.get(), c.fitter, c.samples, c.metric, c.converter);
        });
        // The normal's start kept around the fit, then the integral copy.
        EXPECT_EQ(test::stepNames(*n.fitter), (std::vector<std::string>{"", "normal refinement (conditional)", "", ""}));

        // The refinement runs the full count.
        Refinement config;
        config.refineSpecular = true;
        const Context r = f.run([&](TreeFitter& fitter, Context& c) {
            fitter.makeRefinementFitter(config, model.get(), c.fitter, c.samples, c.metric, c.converter);
        });
        EXPECT_EQ(stepsOf<brdffitting::NonlinearSpecularLobeFitStep>(*r.fitter).at(0)->getMaxIterations(),
                  maxIterations);
    }
}

// Which fits the refinement chain contains depends on the configuration and on what the model can
// do. An empty configuration gives an empty chain, not an error.
TEST(ClusterFitterFactories, RefinementByModelAndConfiguration) {
    const auto plain = makeModel(describe(L"GGX", nullptr, L"Schlick1994Normalized"));
    const auto sheen = makeModel(brdf::test::describeWithSheen());
    struct Row {
        const char* name;
        Refinement config;
        const brdf::LambertBasedBrdfModel<float>* model;
        std::vector<std::string> steps;
    };
    // The configurations are filled by position, so they depend on the order in which
    // ConfigBrdfRefinement declares its members; a new member in the middle would shift the values
    // without a compile error. The last position is the colour fit, as the row "colour only"
    // shows. In the first row the sheen request falls back to the plain specular lobe fit.
    const Row rows[] = {
        {"sheen asked of a model without sheen", {false, false, true, true, false}, plain.get(),
         {"specular lobe parameter fitting", ""}},
        {"sheen refinement", {false, false, true, true, false}, sheen.get(),
         {"sheen & specular lobe parameter fitting", ""}},
        {"colour only", {false, false, false, false, true}, plain.get(), {"color refinement"}},
        {"nothing", {}, plain.get(), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FactoryFixture f;
        const Context c = f.run([&](TreeFitter& fitter, Context& c) {
            fitter.makeRefinementFitter(row.config, row.model, c.fitter, c.samples, c.metric, c.converter);
        });
        EXPECT_EQ(test::stepNames(*c.fitter), row.steps);
    }
}

// makeRefinementFitter falls back to a plain lobe fit when the model has no sheen;
// initSheenBrdfStep, called directly, throws instead. Callers therefore have to check the model
// before they choose it.
TEST(ClusterFitterFactories, SheenFitIsRefusedWithoutSheenLobe) {
    const auto plain = makeModel(describe(L"GGX", nullptr, L"Schlick1994Normalized"));
    FactoryFixture f;
    Context c;
    EXPECT_EQ(errorOf([&] {
                  f.fitter.initSheenBrdfStep(Refinement{}, plain.get(), c.fitter, c.samples, c.metric, c.converter);
              }),
              "initSheenBrdfStep() called with model that has no sheen lobe!");
    // The refusal has to come before any output is written: the context was default-made, and its
    // fitter and samples must still be null after the throw.
    EXPECT_FALSE(c.fitter);
    EXPECT_FALSE(c.samples);

    const auto sheen = makeModel(brdf::test::describeWithSheen());
    // Only fitColor is set. The combined sheen and specular fit is added regardless of the flags,
    // and the colour refinement follows it after the copy step.
    Refinement config;
    config.fitColor = true;
    const Context s = f.run([&](TreeFitter& fitter, Context& c) {
        fitter.initSheenBrdfStep(config, sheen.get(), c.fitter, c.samples, c.metric, c.converter);
    });
    EXPECT_EQ(test::stepNames(*s.fitter),
              (std::vector<std::string>{"sheen & specular lobe parameter fitting", "", "color refinement"}));
}

// Building a colour step for a sheen model writes into the fitter's own options, not only into
// that step. The order of factory calls on one fitter therefore matters: colour steps built later
// inherit the changed mode and angle.
TEST(ClusterFitterFactories, SheenColourSettingsStayForLaterColourSteps) {
    const auto plain = makeModel(describe(L"GGX", nullptr, L"Schlick1994Normalized"));
    const auto sheen = makeModel(brdf::test::describeWithSheen());
    FactoryFixture f;
    // The three calls in this test share the fixture f, and with it the fitter whose options
    // change. A fresh fixture for each would hide the effect.
    const auto colourOptions = [&](const brdf::LambertBasedBrdfModel<float>* model, bool keepSpecular) {
        const Context c = f.run([&](TreeFitter& fitter, Context& c) {
            fitter.makeClusterColorFitter(model, keepSpecular, !keepSpecular, c.fitter, c.samples, c.metric,
                                          c.converter);
        });
        // The return type is deduced without a reference, so the options are copied out before c,
        // and the tree the step lives in, goes out of scope.
        return stepsOf<brdffitting::ColorFittingStep>(*c.fitter).at(0)->getOptions();
    };
    // Has to be read before the sheen model is used, since the values for the plain model are 1
    // and 60 degrees only until then.
    const brdffitting::ColorFittingOptions before = colourOptions(plain.get(), true);
    EXPECT_EQ(before.mode, 1);
    EXPECT_EQ(before.viewAngleThreshold, 60.0);
    EXPECT_TRUE(before.keepSpecular);
    EXPECT_FALSE(before.keepDiffuse);

    // Called for its effect on the fitter; the returned options are not needed. Afterwards
    // nonlinearColorFit is set and the angle threshold is 85, which the plain model's step below
    // turns into mode 2 and 85 degrees.
    colourOptions(sheen.get(), false);
    EXPECT_TRUE(f.fitter.getOptions().nonlinearColorFit);
    EXPECT_EQ(f.fitter.getOptions().colorViewAngleThreshold, 85.0f);
    // A colour step of a model without sheen, built later, reads the written settings.
    Refinement config;
    config.fitColor = true;
    const Context r = f.run([&](TreeFitter& fitter, Context& c) {
        fitter.makeRefinementFitter(config, plain.get(), c.fitter, c.samples, c.metric, c.converter);
    });
    const brdffitting::ColorFittingOptions after = stepsOf<brdffitting::ColorFittingStep>(*r.fitter).at(0)->getOptions();
    EXPECT_EQ(after.mode, 2);
    EXPECT_EQ(after.viewAngleThreshold, 85.0);
}

// At debug level 3 the factories add a Matlab dump, at a different place in each chain: first in
// the cluster specular fitter, last in the refinement.
TEST(ClusterFitterFactories, MatlabDumpsAtTheMostVerboseLevel) {
    const auto model = makeModel(describe(L"GGX", nullptr, L"Schlick1994Normalized"));
    FactoryFixture f([](SvbrdfFittingOptions& o) { o.debugLevel = 3; });
    const Context s = f.run([&](TreeFitter& fitter, Context& c) {
        fitter.makeClusterSpecularFitter(true, false, model.get(), c.fitter, c.samples, c.metric, c.converter);
    });
    // front() of an empty vector is undefined, so the test stops here if no step was built.
    ASSERT_FALSE(stepKinds(*s.fitter).empty());
    EXPECT_EQ(stepKinds(*s.fitter).front(), "MatlabDataDumpStep");
    EXPECT_TRUE(s.fitter->hasDebugOutput());

    // The refinement's dump follows its fits and takes the weights of the last of them.
    Refinement lobeOnly;
    lobeOnly.refineSpecular = true;
    lobeOnly.refineFresnel = true;
    Refinement withColour = lobeOnly;
    withColour.fitColor = true;
    for (const Refinement& config : {lobeOnly, withColour}) {
        SCOPED_TRACE(config.fitColor);
        const Context r = f.run([&](TreeFitter& fitter, Context& c) {
            fitter.makeRefinementFitter(config, model.get(), c.fitter, c.samples, c.metric, c.converter);
        });
        ASSERT_EQ(stepKinds(*r.fitter).back(), "MatlabDataDumpStep");
        // References into the tree owned by r.fitter. Bound this way, typeid below yields the
        // dynamic type of the step, not that of the base class the chain stores.
        auto& dump = *r.fitter->getSteps().getChildren().back();
        auto& lobe = *r.fitter->getSteps().getChildren().front();
        ASSERT_EQ(test::shortTypeName(typeid(lobe)), "NonlinearSpecularLobeFitStep");
        // Two empty schemes could count as equal, so the lobe fit must have weights before the
        // comparison with the dump means anything.
        EXPECT_FALSE(lobe.getWeightingScheme().isEmpty());
        // Without a colour fit the lobe fit is the last one and the dump shares its weights. With
        // a colour fit the dump must take the colour step's weights instead, and these have to
        // differ from the lobe's.
        EXPECT_EQ(dump.getWeightingScheme().hasSameWeights(lobe.getWeightingScheme()), !config.fitColor);
        const auto colour = stepsOf<brdffitting::ColorFittingStep>(*r.fitter);
        ASSERT_EQ(colour.size(), config.fitColor ? 1u : 0u);
        if (config.fitColor) {
            // stepsOf returns pointers to const, while the weighting scheme is read here through a
            // non-const step. The cast changes nothing in the step.
            EXPECT_TRUE(dump.getWeightingScheme().hasSameWeights(
                const_cast<brdffitting::ColorFittingStep*>(colour[0])->getWeightingScheme()));
        }
    }
}

// The initialiser is taken by reference and emptied once it has run, so that samples, metric and
// converter are created for a single step. A caller with a second step has to supply a new
// initialiser: calling the emptied std::function throws std::bad_function_call.
TEST(ClusterFitterFactories, ColourAdjustmentInitialiserRunsOnce) {
    FactoryFixture f;
    FactorizeFresnelStep<float> step;
    int calls = 0;
    ColorStepInitializer<float> init = [&](ClusterSvbrdfFitterL2::SamplesPtr& samples,
                                           ClusterSvbrdfFitterL2::MetricPtr& metric,
                                           ClusterSvbrdfFitterL2::ConverterPtr& converter) {
        ++calls;
        f.fitter.createInputSamplesAndMetric(samples, metric, converter);
    };
    ClusterSvbrdfFitterL2::initColorAdjustmentStep(step, init);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(init);
    EXPECT_TRUE(step.samples && step.metric && step.converter);
    EXPECT_THROW(ClusterSvbrdfFitterL2::initColorAdjustmentStep(step, init), std::bad_function_call);
}

// A model and the fitter that built its tree with it (the factories keep the model).
TEST(ClusterTree, ReadStepsReplaceTheirPhases) {
    SvbrdfFittingOptions options;
    options.fitClearCoat = true;
    {
        Tree tree(ggx(), options, driverOptions());
        CountedInput input(10, 10, false);
        tree.build(input);
        const auto names = tree.names();
        // The range begin() + 5 below is valid only with at least five names.
        ASSERT_GE(names.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
                  (std::vector<std::string>{"Clear Coat", "Appearance space computation (integral)",
                                            "Per-pixel initialization", "Per-pixel normal initialization",
                                            "Per-pixel BRDF fitting"}));
        EXPECT_EQ(names.back(), "Print final RMSE");
    }
    // Both paths are set, and the integral result wins: it comes first, the init file isn't read
    // at all, and the clear coat, the initialisation and the clustering disappear with it.
    options.fittingDataPath = L"integral.axf";
    options.fittingDataPath2 = L"init.axf";
    Tree tree(ggx(), options, driverOptions());
    CountedInput input(10, 10, false);
    tree.build(input);
    const auto entries = tree.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().name, "Read integral result from AxF file");
    EXPECT_EQ(entries.front().weight, 0.01);
    EXPECT_EQ(entries.front().kind, "ReadFittingDataFromAxFStep");
    for (const char* absent : {"Clear Coat", "Appearance space computation (integral)", "Read init result from AxF file",
                               "Per-pixel initialization", "Clustering"})
        EXPECT_EQ(test::findEntry(entries, absent), nullptr) << absent;

    // With the init path alone, only the per-pixel initialisation is replaced. The clear coat
    // stays at index 0, the appearance space at 1, and the read step takes the place behind them.
    options.fittingDataPath.clear();
    Tree second(ggx(), options, driverOptions());
    second.build(input);
    const auto& read = second.entry("Read init result from AxF file");
    EXPECT_EQ(read.weight, 0.01);
    EXPECT_EQ(test::findEntry(second.entries(), "Per-pixel initialization"), nullptr);
    EXPECT_EQ(second.names().at(1), "Appearance space computation (integral)");
    EXPECT_EQ(second.names().at(2), "Read init result from AxF file");
}

// Requests that can't be met must throw while the tree is being built. After the first two
// refusals the chain is checked to be empty, so that no half-built tree could be run.
TEST(ClusterTree, RefusalsBeforeAnyStep) {
    ClusterFittingOptions chroma;
    chroma.fitChromaPerCluster = true;
    Tree spectral(ggx(), {}, chroma);
    // The third argument says whether the input is trichromatic; false is what makes the chroma
    // fit impossible here.
    CountedInput input(4, 4, false);
    EXPECT_EQ(errorOf([&] { spectral.build(input); }),
              "Chroma fit (--fit-chroma-per-cluster) can only be used for trichromatic input data!");
    EXPECT_TRUE(spectral.fitter.chain().getChildren().empty());

    Tree unsupported(ggx(), {}, {});
    // The analysis runs first and dataMethod is overwritten after it. createFittingSteps is then
    // called directly, so that it reads the value 3 and not the one the analysis found.
    unsupported.fitter.analyzeInputSamples(input);
    unsupported.fitter.dataMethod = 3;
    EXPECT_EQ(errorOf([&] { unsupported.fitter.createFittingSteps(input, unsupported.model.get()); }),
              "Unsupported data method");
    EXPECT_TRUE(unsupported.fitter.chain().getChildren().empty());

    ClusterFittingOptions algorithm;
    algorithm.integralClustering.algorithm = 3;
    Tree clustering(ggx(), {}, algorithm);
    EXPECT_EQ(errorOf([&] { clustering.build(input); }), "Unsupported clustering algorithm");
}

// Computing an appearance space and clustering it are separate steps joined by the image they
// share. The checks follow that link for the integral, the colour and the initial clustering.
TEST(ClusterTree, ClusteringStepsAndTheirSettings) {
    Tree tree(ggx(), {}, driverOptions());
    CountedInput input(10, 10, true);
    tree.build(input);
    const auto& space = tree.entry("Appearance space computation (integral)");
    EXPECT_EQ(space.weight, 0.02);
    const auto* integral = dynamic_cast<const AppearanceSpaceComputationStep<float>*>(space.step.get());
    ASSERT_NE(integral, nullptr);
    EXPECT_EQ(integral->colorType, 4);
    EXPECT_EQ(integral->lightType, 2);
    EXPECT_TRUE(integral->projectionFlag);
    EXPECT_EQ(integral->description, "Computing integral appearance space");

    const auto& clustering = tree.entry("Clustering");
    EXPECT_EQ(clustering.weight, 0.5);
    const auto* defaults = dynamic_cast<const AppearanceClusteringStep<float>*>(clustering.step.get());
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->description, "Default clustering");
    EXPECT_EQ(defaults->options.clusterCount, 16u);
    // The clustering has to read the very image the computation step fills; linked to another one,
    // it would run on data that step never wrote.
    EXPECT_EQ(defaults->clustering->appearanceSpace, integral->appearanceImage);
    EXPECT_TRUE(defaults->provider->discardExcluded);

    // Trichromatic input clusters its colours too.
    const auto& colourSpace = tree.entry("Appearance space computation (color)");
    const auto* colour = dynamic_cast<const AppearanceSpaceComputationStep<float>*>(colourSpace.step.get());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->colorType, 3);
    EXPECT_EQ(colour->description, "Computing color appearance space");
    const auto* colourClustering =
        dynamic_cast<const AppearanceClusteringStep<float>*>(tree.entry("Color clustering").step.get());
    ASSERT_NE(colourClustering, nullptr);
    EXPECT_EQ(colourClustering->description, "Clustering appearance space...");
    EXPECT_EQ(colourClustering->clustering->appearanceSpace, colour->appearanceImage);

    // The initial clustering of 100 pixels.
    const auto* init = dynamic_cast<const MultiStep<float>*>(tree.entry("Per-pixel initialization").step.get());
    ASSERT_NE(init, nullptr);
    const auto first = test::walkChain(*init).at(0);
    EXPECT_EQ(first.name, "Clustering for specularity guess and roughness sampling");
    EXPECT_EQ(first.weight, 0.5);
    const auto* initial = dynamic_cast<const AppearanceClusteringStep<float>*>(first.step.get());
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(initial->description, "Initial clustering...");
    // 10 x 10 pixels give 4 clusters and a limit of 10, the first row of the pixel count table
    // above. The 16 clusters of the default clustering don't apply here.
    EXPECT_EQ(initial->options.clusterCount, 4u);
    EXPECT_EQ(initial->options.pixelLimit, 10u);
    EXPECT_EQ(initial->options.iterationLimit, 50u);
    EXPECT_EQ(initial->options.tries, 1u);
    // The initial clustering works on the integral appearance space too, which is why that space
    // must be computed before the per-pixel initialisation.
    EXPECT_EQ(initial->clustering->appearanceSpace, integral->appearanceImage);
}

// Each row names the entries expected for one model and one set of options, in the order they run:
// the clustering first, since later entries work on its clusters, and the roughness sampling after
// the normals.
TEST(ClusterTree, InitialisationChainByModelAndOptions) {
    const brdf::BrdfModelInfo anisotropic = describe(L"GGX", nullptr, L"Schlick1994Normalized", true);
    const brdf::BrdfModelInfo sheen = brdf::test::describeWithSheen();
    const std::string clustering = "Clustering for specularity guess and roughness sampling";
    const std::string guess = "Guess specularity (per initial cluster)";
    const std::string normal = "Initial normal fitting (per pixel)";
    const std::string specularNormal = "Initial specular normal fitting (per pixel)";
    const std::string anisoRot = "AnisoRot Sampling (per pixel)";
    const std::string roughness = "Roughness Sampling (per initial cluster)";
    const std::string sheenRoughness = "Separate Sheen Roughness Sampling (per initial cluster)";
    struct Row {
        const char* name;
        const brdf::BrdfModelInfo* info;
        std::function<void(SvbrdfFittingOptions&)> configure;
        std::vector<std::string> entries;
        // Null means that the row expects no normal step; the check further down compares presence
        // against this.
        const wchar_t* normalDisplay;
        std::string normalFit;  // the normal fitter's switch or its one method
        bool overexposed;
    };
    // A sheen-only fit drops the specularity guess and, unless specularNormalInit asks for it, the
    // normal fit. An anisotropic model adds the rotation sampling between normals and roughness.
    // Photometric stereo alone goes with overexposed = false; as soon as specular normals may be
    // used, it is true.
    const Row rows[] = {
        {"defaults", &ggx(), {}, {clustering, guess, normal, roughness},
         L"Initial normal fitting (Photometric Stereo)", "photometric stereo", false},
        {"specular normals", &ggx(), [](SvbrdfFittingOptions& o) { o.normalInitMode = 2; },
         {clustering, guess, normal, roughness}, L"Initial normal fitting (Specular)", "specular normal init", true},
        {"either method", &anisotropic, [](SvbrdfFittingOptions& o) { o.normalInitMode = 0; },
         {clustering, guess, normal, anisoRot, roughness}, L"Initial normal fitting (Photometric Stereo or Specular)",
         "photometric stereo or specular normal init (conditional)", true},
        {"sheen only", &sheen, [](SvbrdfFittingOptions& o) { o.outputFlags.sheenOnly = true; },
         {clustering, roughness}, nullptr, "", false},
        {"sheen only, separate sheen sampling", &sheen,
         [](SvbrdfFittingOptions& o) {
             o.outputFlags.sheenOnly = true;
             o.outputFlags.separateSheenSampling = true;
         },
         {clustering, roughness, sheenRoughness}, nullptr, "", false},
        {"sheen only, specular normals", &sheen,
         [](SvbrdfFittingOptions& o) {
             o.outputFlags.sheenOnly = true;
             o.normalInitMode = 0;
             o.specularNormalInit = 1;
         },
         {clustering, specularNormal, roughness}, L"Initial normal fitting (Specular)",
         "specular normal init (conditional)", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SvbrdfFittingOptions options;
        // The row "defaults" has an empty function, and calling that would throw.
        if (row.configure) row.configure(options);
        Tree tree(*row.info, options, driverOptions());
        CountedInput input(10, 10, false);
        tree.build(input);
        const auto& init = tree.entry("Per-pixel initialization");
        EXPECT_EQ(init.weight, 3.0);
        ASSERT_EQ(init.kind, "MultiStep");
        const auto& chain = dynamic_cast<const MultiStep<float>&>(*init.step);
        // Stops the row on a wrong chain. The lines below rely on it: they take entry 0 as the
        // clustering and dereference the roughness entry without a null check.
        EXPECT_EQ(test::entryNames(chain), row.entries);
        const auto entries = test::walkChain(chain);
        // Without a debug folder no dumps.
        EXPECT_EQ(entries.size(), row.entries.size());
        // The provider of the clustering step groups pixels by initial cluster. The per-cluster
        // entries must hold this same object, not an equal one, to see the clusters found when the
        // step runs.
        const auto* initialProvider = dynamic_cast<const AppearanceClusteringStep<float>&>(*entries.at(0).step).provider.get();
        const SamplingOptions luminance = samplingOf(ColorType::Luminance, 2, false);

        const auto& rough = *test::findEntry(entries, roughness);
        EXPECT_EQ(rough.weight, 3.0);
        EXPECT_EQ(rough.kind, "SpatiallyDistributedBrdfFittingStep");
        EXPECT_EQ(rough.display, L"Roughness Sampling (per cluster)");
        EXPECT_EQ(rough.provider, initialProvider);
        EXPECT_EQ(fields(*rough.sampling), fields(luminance));
        EXPECT_EQ(*rough.mask, 0xC7FFu);
        // For a sheen-only fit the entry keeps its name, but its fitter contains no "roughness
        // sampling" step and ends in the error computation alone.
        const bool separateSheen = row.info->hasSheen && options.outputFlags.sheenOnly;
        const auto roughSteps = test::fitterStepNames(*rough.step);
        EXPECT_EQ(contains(roughSteps, "roughness sampling"), !separateSheen);
        EXPECT_EQ(roughSteps.back(), "compute BRDF fitting error");

        if (const auto* g = test::findEntry(entries, guess)) {
            EXPECT_EQ(g->weight, 0.1);
            EXPECT_EQ(g->display, L"Guess specularity");
            EXPECT_EQ(*g->mask, 0x0040u);
            EXPECT_EQ(g->provider, initialProvider);
            EXPECT_EQ(fields(*g->sampling), fields(luminance));
            EXPECT_TRUE(contains(test::fitterStepNames(*g->step), "guess specularity"));
        }
        // The normal step has one of two names depending on the options. If neither is found, the
        // row must have no display text either.
        const test::ChainEntry* n = test::findEntry(entries, normal);
        if (n == nullptr) n = test::findEntry(entries, specularNormal);
        EXPECT_EQ(n != nullptr, row.normalDisplay != nullptr);
        if (n != nullptr) {
            EXPECT_EQ(n->weight, 10.0);
            EXPECT_EQ(n->display, row.normalDisplay);
            EXPECT_EQ(*n->mask, 0xD7FFu);
            EXPECT_EQ(fields(*n->sampling), fields(samplingOf(ColorType::Luminance, 2, row.overexposed)));
            // Normals are fitted for each pixel on its own, unlike the guess and the roughness,
            // which use the cluster provider.
            EXPECT_NE(dynamic_cast<const PerPixelSampleIndexProvider<float>*>(n->provider), nullptr);
            EXPECT_TRUE(contains(test::fitterStepNames(*n->step), row.normalFit));
        }
        if (const auto* a = test::findEntry(entries, anisoRot)) {
            EXPECT_EQ(a->weight, 10.0);
            EXPECT_EQ(a->display, L"Anisorot Sampling (per pixel)");
            EXPECT_EQ(*a->mask, 0xC7FFu);
            EXPECT_EQ(test::fitterStepNames(*a->step),
                      (std::vector<std::string>{"anisorot sampling", "", "compute BRDF fitting error"}));
        }
        if (const auto* s = test::findEntry(entries, sheenRoughness)) {
            EXPECT_EQ(s->display, L"Separate Sheen Roughness Sampling (per cluster)");
            EXPECT_EQ(s->provider, initialProvider);
            // Its configuration asks for no sampling of its own.
            EXPECT_EQ(test::fitterStepNames(*s->step), (std::vector<std::string>{"compute BRDF fitting error"}));
        }
    }
}

// Without initial clustering there are no clusters to sample on, so the chain of entries collapses
// into one per-pixel step whose fitter does all of it.
TEST(ClusterTree, OneInitialisationStepWithoutInitialClustering) {
    ClusterFittingOptions clusterOptions = driverOptions();
    clusterOptions.initialClustering = false;
    Tree tree(ggx(), {}, clusterOptions);
    CountedInput input(10, 10, false);
    tree.build(input);
    const auto& init = tree.entry("Per-pixel initialization");
    EXPECT_EQ(init.kind, "BrdfFittingStep");
    EXPECT_EQ(init.weight, 3.0);
    EXPECT_EQ(init.display, L"Initial normal and specular fitting");
    EXPECT_EQ(init.debugPrefix, "");
    EXPECT_EQ(*init.mask, 0xC7FFu);
    EXPECT_EQ(fields(*init.sampling), fields(samplingOf(ColorType::Luminance, 2, false)));
    EXPECT_NE(dynamic_cast<const PerPixelSampleIndexProvider<float>*>(init.provider), nullptr);
    // Normal refinement and both samplings sit in this one fitter. The rotation sampling is among
    // them for ggx() too, although the clustered chain above has no entry for it with that model.
    const auto steps = test::fitterStepNames(*init.step);
    for (const char* name : {"roughness sampling", "anisorot sampling", "normal refinement (conditional)"})
        EXPECT_TRUE(contains(steps, name)) << name;
}

// Folders are created while the tree is built, and only when the debug level is above 0; a folder
// name alone creates nothing.
TEST(ClusterTree, DebugFoldersOnlyWithAFolderInUse) {
    ov::test::TempFolder temp;
    const std::filesystem::path folder = temp.path() / "dbg";
    // Level 0 has to come first: the folders made at level 1 stay on disk and would make the check
    // for their absence fail.
    for (const int level : {0, 1}) {
        SCOPED_TRACE(level);
        SvbrdfFittingOptions options;
        options.debugLevel = level;
        options.debugFolder = test::wideOf(folder);
        Tree tree(ggx(), options, driverOptions());
        CountedInput input(10, 10, true);
        tree.build(input);
        for (const char* sub : {"clustering-integral", "clustering-initial", "clustering-color"})
            EXPECT_EQ(std::filesystem::is_directory(folder / sub), level > 0) << sub;
        if (level == 0) continue;
        // The init chain's dumps follow its steps.
        const auto& init = dynamic_cast<const MultiStep<float>&>(*tree.entry("Per-pixel initialization").step);
        std::vector<std::string> kinds;
        for (const auto& e : test::walkChain(init)) kinds.push_back(e.name.empty() ? e.kind : "named");
        // The four named entries are clustering, guess, normal and roughness. An unnamed image
        // dump follows the guess and another the normal fit, each directly behind the step whose
        // result it writes.
        EXPECT_EQ(kinds, (std::vector<std::string>{"named", "named", "ImageDumpStep", "named", "ImageDumpStep", "named"}));
    }

    // No initial clustering: no folder for it.
    std::filesystem::remove_all(folder);
    SvbrdfFittingOptions options;
    options.debugLevel = 1;
    options.debugFolder = test::wideOf(folder);
    ClusterFittingOptions clusterOptions = driverOptions();
    clusterOptions.initialClustering = false;
    {
        Tree tree(ggx(), options, clusterOptions);
        // This input isn't trichromatic, so there is no colour clustering and no folder for it, in
        // contrast to the input in the loop.
        CountedInput input(10, 10, false);
        tree.build(input);
        EXPECT_TRUE(std::filesystem::is_directory(folder / "clustering-integral"));
        EXPECT_FALSE(std::filesystem::exists(folder / "clustering-initial"));
        EXPECT_FALSE(std::filesystem::exists(folder / "clustering-color"));
        EXPECT_EQ(tree.entry("Per-pixel initialization").debugPrefix, test::wideOf(folder).empty() ? "" : (folder / "init_").string());
    }

    // The folder is made one level only.
    options.debugFolder = test::wideOf(temp.path() / "missing" / "dbg");
    Tree tree(ggx(), options, driverOptions());
    CountedInput input(10, 10, false);
    EXPECT_THROW(tree.build(input), boost::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "missing"));
}

TEST(ClusterTree, InputWithoutPixelsIsRefusedBeforeClustering) {
    // A geometry of no pixels over image values: the values make the sample spatial, the
    // geometry gives the input's size.
    namespace m = ov::measurement;
    // Width and height are 0 here, while the sample below carries a 2 x 1 image with three
    // channels.
    const auto geometry = test::imageGeometry(L"r45as15", 10.0, 0, 0);
    const auto sample = std::make_shared<const m::ReflectanceSample>(
        ov::Image<float>(ov::ImageDimensions(2, 1, 1, 3)), m::ColorSpecification(ov::MatrixT<float, 3, 3>::identity()),
        ov::not_null<std::shared_ptr<const m::ImageGeometry>>(geometry));
    const m::Measurement measurement = test::measurementOf({sample});
    ZRKSvbrdfInputData<float> input(measurement, {});
    // The premise of the test: with any pixel counted, the refusal below would not be reached.
    ASSERT_EQ(input.getWidth() * input.getHeight(), 0u);
    Tree tree(ggx(), {}, driverOptions());
    // The survey finds no samples in an empty image: build as if it had found some.
    tree.fitter.dataMethod = 1;
    tree.fitter.numColorChannels = 3;
    // The tree's build would run the survey again and lose the two values set above, so
    // createFittingSteps is called directly.
    EXPECT_EQ(errorOf([&] { tree.fitter.createFittingSteps(input, tree.model.get()); }),
              "Clustered fitting needs an input with pixels");
    // The error arises only when the initial clustering is sized, yet no step may be left in the
    // chain by then.
    EXPECT_TRUE(tree.fitter.chain().getChildren().empty());
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
