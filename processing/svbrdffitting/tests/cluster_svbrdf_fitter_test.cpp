// The clustered SVBRDF fitter: its options, the Fresnel start of its maps, and the step tree it
// builds, read entry by entry without running it.
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/fitting/brdffitting/color_fitting_step.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/step_tree_walk.h"
#include "processing/svbrdffitting/tests/svbrdffitting_test_support.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using KORVELT::brdf::test::describe;
using KORVELT::utils::Texture;
using test::errorOf;
using test::GridInput;
using test::GridSample;

// Trichromatic or spectral samples, one per pixel.
class CountedInput : public GridInput {
public:
    CountedInput(std::uint64_t width, std::uint64_t height, bool trichromatic)
        : GridInput(width, height, 1), trichromatic(trichromatic) {
        for (auto& pixel : pixels) pixel.assign(1, GridSample{{0.5f, 0.5f, 0.5f}});
        if (!trichromatic) wavelengths = std::vector<float>{450.0f, 550.0f, 650.0f};
    }

    bool trichromatic;

    std::uint64_t getNumValidSamples(ColorType colorType, LightType, bool) const override {
        if (colorType == ColorType::Trichromatic) return trichromatic ? 1 : 0;
        if (colorType == ColorType::Spectral) return trichromatic ? 0 : 1;
        return 0;
    }
    void getSpectralResponse(ColorType, ResponseMatrix& response) const override {
        response = ResponseMatrix::Zero(3, 1);
        response(0) = 0.2;
        response(1) = 0.7;
        response(2) = 0.1;
    }
};

// A step that runs a callable on the fitting data.
class CallStep : public FittingStep<float> {
public:
    explicit CallStep(std::function<void(FittingData&)> call) : call(std::move(call)) {}
    StepStatistics& getStatistics() override { return statistics; }

protected:
    void execInternal(InputData&, FittingData& data, KORVELT::utils::ProgressListener*) override { call(data); }

    std::function<void(FittingData&)> call;
    StepStatistics statistics;
};

// Builds the clustered tree on its own, after the input survey, so that it can be read.
class TreeFitter : public ClusterSvbrdfFitterL2 {
public:
    using ClusterSvbrdfFitterL2::ClusterSvbrdfFitterL2;
    using ClusterSvbrdfFitterL2::createFittingSteps;
    using ClusterSvbrdfFitterL2::dataMethod;
    using ClusterSvbrdfFitterL2::fitAssumption;
    using ClusterSvbrdfFitterL2::numColorChannels;
    using ClusterSvbrdfFitterL2::options;
    using ClusterSvbrdfFitterL2::separateColorFitting;

    const MultiStep<float>& chain() const { return *rootStep; }
};

// Keeps the clustered map preparation but runs only a capturing step.
class MapFitter : public ClusterSvbrdfFitterL2 {
public:
    using ClusterSvbrdfFitterL2::ClusterSvbrdfFitterL2;
    FittingData seen;

protected:
    void createFittingSteps(InputData&, Model*) override {
        rootStep->addStep(boost::make_shared<CallStep>([this](FittingData& data) {
                              data.copyMasked(seen, FittingData::allFields, nullptr, 0.0f);
                          }),
                          "capture", 1.0);
    }
};

// One fitting context filled by a factory of a fitter on three-channel data.
struct Context {
    ClusterSvbrdfFitterL2::FitterPtr fitter;
    ClusterSvbrdfFitterL2::SamplesPtr samples;
    ClusterSvbrdfFitterL2::MetricPtr metric;
    ClusterSvbrdfFitterL2::ConverterPtr converter;
};

struct FactoryFixture {
    explicit FactoryFixture(const std::function<void(SvbrdfFittingOptions&)>& configure = {})
        : fitter({}, options(configure), {}) {
        fitter.dataMethod = 0;
        fitter.numColorChannels = 3;
    }
    static SvbrdfFittingOptions options(const std::function<void(SvbrdfFittingOptions&)>& configure) {
        SvbrdfFittingOptions o;
        if (configure) configure(o);
        return o;
    }
    template <typename F>
    Context run(F factory) {
        Context c;
        factory(fitter, c);
        EXPECT_TRUE(c.fitter && c.samples && c.metric && c.converter);
        return c;
    }

    TreeFitter fitter;
};

std::unique_ptr<brdf::LambertBasedBrdfModel<float>> makeModel(const brdf::BrdfModelInfo& info) {
    return std::unique_ptr<brdf::LambertBasedBrdfModel<float>>(info.createModel());
}

template <typename Step>
std::vector<const Step*> stepsOf(const brdffitting::BrdfFitter& fitter) {
    std::vector<const Step*> steps;
    for (const auto& child : fitter.getSteps().getChildren())
        if (const auto* step = dynamic_cast<const Step*>(child.get())) steps.push_back(step);
    return steps;
}

std::vector<std::string> kinds(const brdffitting::BrdfFitter& fitter) {
    std::vector<std::string> result;
    for (const auto& child : fitter.getSteps().getChildren()) result.push_back(test::shortTypeName(typeid(*child)));
    return result;
}

brdf::svbrdf makeOutput(const brdf::BrdfModelInfo& info) {
    brdf::svbrdf out;
    out.setModel(info, 0);
    out.physicalSize = {10.0, 10.0};
    return out;
}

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
    const bool flags[] = {o.refineSpecularPerPixel, o.unusedFlag,          o.fitSheenPerCluster, o.fitColorPerCluster,
                          o.fitColorPerPixel,       o.fitFresnel,          o.fresnelPerCluster,  o.refineFresnelPerPixel,
                          o.fitChromaPerCluster,    o.scaleColorByIntegral, o.initialClustering};
    const bool expected[] = {true, false, false, true, true, true, false, false, false, true, true};
    for (std::size_t i = 0; i < std::size(flags); ++i) EXPECT_EQ(flags[i], expected[i]) << i;
    EXPECT_EQ(o.outlierHandlingLevel, 0);
}

TEST(ClusterSvbrdfFitter, ConstructorCopiesTheOptions) {
    SvbrdfFittingOptions options;
    options.fitColorSeparately = true;
    ClusterFittingOptions clusterOptions;
    clusterOptions.outlierHandlingLevel = 3;
    const ClusterSvbrdfFitterL2 fitter({}, options, clusterOptions);
    EXPECT_TRUE(fitter.getSeparateColorFitting());
    EXPECT_EQ(fitter.getClusterOptions().outlierHandlingLevel, 3);
}

TEST(ClusterSvbrdfFitter, InitialClusteringFollowsThePixelCount) {
    struct Row {
        std::uint64_t pixels, clusters, pixelLimit;
    };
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
    EXPECT_EQ(errorOf([] { ClusterSvbrdfFitterL2::initialClusteringOptions(0); }),
              "Clustered fitting needs an input with pixels");
}

TEST(ClusterSvbrdfFitter, FresnelStartsFromTheModelsSecondInitialValue) {
    const brdf::BrdfModelInfo withFresnel = describe(L"CookTorrance", nullptr, L"Schlick1994Normalized");
    const brdf::BrdfModelInfo withoutFresnel = describe(L"Ward", L"Ward1992", nullptr);
    for (const auto* info : {&withFresnel, &withoutFresnel}) {
        SvbrdfFittingOptions options;
        options.outputFlags.fillMaskedPixels = false;
        // The base's start would be the user's F0.
        options.initialF0 = 0.04f;
        MapFitter fitter({}, options, {});
        CountedInput input(3, 2, true);
        brdf::svbrdf out = makeOutput(*info);
        fitter.fitSvbrdf(input, out, KORVELT::utils::Progress());
        if (!info->hasFresnel) {
            EXPECT_FALSE(fitter.seen.fresnel);
            continue;
        }
        std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(info->createModel());
        model->setInitialUserFresnel(0.04f);
        float first = 0.0f;
        float second = 0.0f;
        model->getInitialFresnel(&first, 1);
        model->getInitialFresnel(&second, 2);
        ASSERT_TRUE(fitter.seen.fresnel);
        ASSERT_EQ(fitter.seen.fresnel->getValueCount(), 6u);
        for (std::uint64_t i = 0; i < 6; ++i) EXPECT_EQ(fitter.seen.fresnel->data()[i], second) << i;
        EXPECT_NE(first, second);
    }
}

using Config = ClusterSvbrdfFitterL2::ConfigSpecularInit;
using Refinement = ClusterSvbrdfFitterL2::ConfigBrdfRefinement;

TEST(ClusterFitterFactories, SpecularInitAddsTheAskedSamplings) {
    const auto plain = makeModel(describe(L"GGX", nullptr, L"Schlick1994Normalized"));
    const auto sheen = makeModel(brdf::test::describeWithSheen());
    struct Row {
        const char* name;
        Config config;
        const brdf::LambertBasedBrdfModel<float>* model;
        std::vector<std::string> steps;
    };
    Config anisoRot;
    anisoRot.sampleAnisoRot = true;
    anisoRot.startFromCurrentGloss = true;
    Config roughness;
    roughness.sampleRoughness = true;
    roughness.includeSheen = true;
    roughness.sampleSheenRoughness = true;
    roughness.sampleFresnel = true;
    const std::string error = "compute BRDF fitting error";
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
        EXPECT_EQ(kinds(*c.fitter)[1 % row.steps.size()], row.steps.size() > 1 ? "IntegralCopyStep" : "ComputeFittingErrorStep");
    }

    // The flags of each sampling.
    FactoryFixture f;
    const Context c = f.run([&](TreeFitter& fitter, Context& c) {
        fitter.makeSpecularInitFitter(roughness, sheen.get(), c.fitter, c.samples, c.metric, c.converter);
    });
    const auto samplings = stepsOf<brdffitting::LinearCoefficientsFittingStep>(*c.fitter);
    ASSERT_EQ(samplings.size(), 2u);
    const auto& r = samplings[0]->getOptions();
    const bool rFlags[] = {r.sampleLobe,   r.sampleAnisotropy, r.sampleFresnel, r.sampleRotation, r.sampleSheen,
                           r.solveDiffuse, r.solveSpecular,    r.solveSheen,    r.nonNegative,    r.lobeRangeFromGloss};
    const bool rExpected[] = {true, false, true, false, false, true, true, true, true, false};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(rFlags[i], rExpected[i]) << i;
    const auto& s = samplings[1]->getOptions();
    const bool sFlags[] = {s.sampleLobe,   s.sampleAnisotropy, s.sampleFresnel, s.sampleRotation, s.sampleSheen,
                           s.solveDiffuse, s.solveSpecular,    s.solveSheen,    s.nonNegative,    s.lobeRangeFromGloss};
    const bool sExpected[] = {false, false, false, false, true, true, true, true, true, false};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(sFlags[i], sExpected[i]) << i;

    const Context a = f.run([&](TreeFitter& fitter, Context& c) {
        fitter.makeSpecularInitFitter(anisoRot, plain.get(), c.fitter, c.samples, c.metric, c.converter);
    });
    const auto& o = stepsOf<brdffitting::LinearCoefficientsFittingStep>(*a.fitter).at(0)->getOptions();
    EXPECT_TRUE(o.sampleRotation);
    EXPECT_FALSE(o.sampleLobe);
    EXPECT_FALSE(o.solveSheen);
    EXPECT_TRUE(o.lobeRangeFromGloss);
}

TEST(ClusterFitterFactories, ClusterFitsRunAFifthOfTheIterations) {
    const auto model = makeModel(describe(L"GGX", nullptr, L"Schlick1994Normalized"));
    for (const auto& [maxIterations, expected] : {std::pair{200, 40}, std::pair{30, 10}, std::pair{49, 10}}) {
        SCOPED_TRACE(maxIterations);
        FactoryFixture f([maxIterations = maxIterations](SvbrdfFittingOptions& o) { o.maxIterations = maxIterations; });
        const Context c = f.run([&](TreeFitter& fitter, Context& c) {
            fitter.makeClusterSpecularFitter(false, false, model.get(), c.fitter, c.samples, c.metric, c.converter);
        });
        EXPECT_EQ(test::stepNames(*c.fitter), (std::vector<std::string>{"specular lobe parameter fitting", ""}));
        EXPECT_EQ(stepsOf<brdffitting::NonlinearSpecularLobeFitStep>(*c.fitter).at(0)->getMaxIterations(), expected);

        const Context n = f.run([&](TreeFitter& fitter, Context& c) {
            fitter.makeNormalRefinementFitter(model.get(), c.fitter, c.samples, c.metric, c.converter);
        });
        EXPECT_EQ(test::stepNames(*n.fitter), (std::vector<std::string>{"normal refinement (conditional)", ""}));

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

TEST(ClusterFitterFactories, RefinementByModelAndConfiguration) {
    const auto plain = makeModel(describe(L"GGX", nullptr, L"Schlick1994Normalized"));
    const auto sheen = makeModel(brdf::test::describeWithSheen());
    struct Row {
        const char* name;
        Refinement config;
        const brdf::LambertBasedBrdfModel<float>* model;
        std::vector<std::string> steps;
    };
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

TEST(ClusterFitterFactories, SheenFitIsRefusedWithoutSheenLobe) {
    const auto plain = makeModel(describe(L"GGX", nullptr, L"Schlick1994Normalized"));
    FactoryFixture f;
    Context c;
    EXPECT_EQ(errorOf([&] {
                  f.fitter.initSheenBrdfStep(Refinement{}, plain.get(), c.fitter, c.samples, c.metric, c.converter);
              }),
              "initSheenBrdfStep() called with model that has no sheen lobe!");
    EXPECT_FALSE(c.fitter);
    EXPECT_FALSE(c.samples);

    const auto sheen = makeModel(brdf::test::describeWithSheen());
    Refinement config;
    config.fitColor = true;
    const Context s = f.run([&](TreeFitter& fitter, Context& c) {
        fitter.initSheenBrdfStep(config, sheen.get(), c.fitter, c.samples, c.metric, c.converter);
    });
    EXPECT_EQ(test::stepNames(*s.fitter),
              (std::vector<std::string>{"sheen & specular lobe parameter fitting", "", "color refinement"}));
}

TEST(ClusterFitterFactories, SheenColourSettingsStayForLaterColourSteps) {
    const auto plain = makeModel(describe(L"GGX", nullptr, L"Schlick1994Normalized"));
    const auto sheen = makeModel(brdf::test::describeWithSheen());
    FactoryFixture f;
    const auto colourOptions = [&](const brdf::LambertBasedBrdfModel<float>* model, bool keepSpecular) {
        const Context c = f.run([&](TreeFitter& fitter, Context& c) {
            fitter.makeClusterColorFitter(model, keepSpecular, !keepSpecular, c.fitter, c.samples, c.metric,
                                          c.converter);
        });
        return stepsOf<brdffitting::ColorFittingStep>(*c.fitter).at(0)->getOptions();
    };
    const brdffitting::ColorFittingOptions before = colourOptions(plain.get(), true);
    EXPECT_EQ(before.mode, 1);
    EXPECT_EQ(before.viewAngleThreshold, 60.0);
    EXPECT_TRUE(before.keepSpecular);
    EXPECT_FALSE(before.keepDiffuse);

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

TEST(ClusterFitterFactories, MatlabDumpsAtTheMostVerboseLevel) {
    const auto model = makeModel(describe(L"GGX", nullptr, L"Schlick1994Normalized"));
    FactoryFixture f([](SvbrdfFittingOptions& o) { o.debugLevel = 3; });
    const Context s = f.run([&](TreeFitter& fitter, Context& c) {
        fitter.makeClusterSpecularFitter(true, false, model.get(), c.fitter, c.samples, c.metric, c.converter);
    });
    ASSERT_FALSE(kinds(*s.fitter).empty());
    EXPECT_EQ(kinds(*s.fitter).front(), "MatlabDataDumpStep");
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
        ASSERT_EQ(kinds(*r.fitter).back(), "MatlabDataDumpStep");
        auto& dump = *r.fitter->getSteps().getChildren().back();
        auto& lobe = *r.fitter->getSteps().getChildren().front();
        ASSERT_EQ(test::shortTypeName(typeid(lobe)), "NonlinearSpecularLobeFitStep");
        EXPECT_FALSE(lobe.getWeightingScheme().isEmpty());
        EXPECT_EQ(dump.getWeightingScheme().hasSameWeights(lobe.getWeightingScheme()), !config.fitColor);
        const auto colour = stepsOf<brdffitting::ColorFittingStep>(*r.fitter);
        ASSERT_EQ(colour.size(), config.fitColor ? 1u : 0u);
        if (config.fitColor) {
            EXPECT_TRUE(dump.getWeightingScheme().hasSameWeights(
                const_cast<brdffitting::ColorFittingStep*>(colour[0])->getWeightingScheme()));
        }
    }
}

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

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
