// The later phases of the clustered step tree, read without running them: the specular-normal
// iteration and its glossy shortcut, the sheen, Fresnel and per-pixel refinements, the colour
// phase and the parameter-space outlier stages.
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/fitting/brdffitting/fresnel_fitting_step.h"
#include "processing/svbrdffitting/chroma_fitting_step.h"
#include "processing/svbrdffitting/color_adjustment_steps.h"
#include "processing/svbrdffitting/parameter_space_steps.h"
#include "processing/svbrdffitting/tests/cluster_fitter_test_support.h"
#include "processing/svbrdffitting/tests/step_tree_walk.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using namespace cluster_test;
using KORVELT::brdf::test::describe;
using KORVELT::utils::Texture;

// Differs from ggx() in the Fresnel term alone, which is what leads to the coloured Fresnel fit
// instead of the per-cluster one.
const brdf::BrdfModelInfo& coloredFresnel() {
    static const brdf::BrdfModelInfo info = describe(L"GGX", nullptr, L"Schlick1994Colored");
    return info;
}

// The tree built for a 6 x 4 input.
struct Built : Tree {
    // The input is a local that ends with this constructor, so the finished tree is there to be
    // read, not to be run. Unless told otherwise the input is spectral, which leaves out the
    // colour clustering steps.
    Built(const brdf::BrdfModelInfo& info, const SvbrdfFittingOptions& options, const ClusterFittingOptions& cluster,
          bool trichromatic = false)
        : Tree(info, options, cluster) {
        CountedInput input(6, 4, trichromatic);
        build(input);
    }
};

// The initial-F0 strategy of the Fresnel step of a Fresnel fitting step's first context.
std::int32_t fresnelStrategy(const FittingStep<float>& step) {
    // A step of another type makes the reference cast throw, which fails the test instead of
    // giving a misleading value.
    const auto& fitting = dynamic_cast<const BrdfFittingStep<float>&>(step);
    for (const auto& child : fitting.getThread(0)->getFitter()->getSteps().getChildren())
        if (const auto* fresnel = dynamic_cast<const brdffitting::FresnelFittingStep*>(child.get()))
            return fresnel->getInitialisation();
    // No Fresnel step among the direct children. The tests expect 0 or 1, so -1 cannot pass for a
    // real strategy.
    return -1;
}

// The expected chain is put together from a common beginning, an optional middle and a common end.
// A spectral input gives 10 + 6 = 16 names, a trichromatic one 18, because the two colour
// clustering entries go in between.
TEST(ClusterTreePhases, MainChainOfTheDriversSettings) {
    const std::vector<std::string> shape = {"Appearance space computation (integral)", "Per-pixel initialization",
                                            "Per-pixel normal initialization", "Per-pixel BRDF fitting", "Clustering",
                                            "Specular-Normal-Iteration (conditional)",
                                            "Per-cluster Fresnel fit", "Clustered lobe and Fresnel fit",
                                            "Per-cluster Fresnel refit", "Per-pixel BRDF refinement (w/o Fresnel) (w/o color)"};
    const std::vector<std::string> colour = {"Fit color per cluster", "Per-pixel color fit", "Detect color outliers",
                                             "Per-pixel joint refinement", "Neighbours' starts", "Print final RMSE"};
    for (const bool trichromatic : {false, true}) {
        SCOPED_TRACE(trichromatic);
        // Default fitting options, so the names and weights below also pin down what those
        // defaults switch on.
        const Built tree(ggx(), {}, driverOptions(), trichromatic);
        std::vector<std::string> expected = shape;
        if (trichromatic) {
            expected.push_back("Appearance space computation (color)");
            expected.push_back("Color clustering");
        }
        expected.insert(expected.end(), colour.begin(), colour.end());
        EXPECT_EQ(tree.names(), expected);
        EXPECT_EQ(tree.entry("Specular-Normal-Iteration (conditional)").weight, 10.0);
        // The per-pixel fitter's BRDF fit starts the cluster fits: every lobe stage, the colours
        // left to the colour phase.
        const auto& pixelFit = dynamic_cast<const BrdfFittingStep<float>&>(*tree.entry("Per-pixel BRDF fitting").step);
        // The mask lists what the per-pixel fit may write back. It includes both colours and the
        // Fresnel term although later phases fit these again, since the cluster fits start from
        // this result.
        EXPECT_EQ(pixelFit.getOutputMask(), FittingData::Normal | FittingData::Anisorot | FittingData::Diffuse |
                                                FittingData::Specular | FittingData::Lobe | FittingData::Fresnel);
        // Only the first thread's fitter is looked at.
        const auto& pixelFitter = *pixelFit.getThread(0)->getFitter();
        EXPECT_TRUE(dynamic_cast<const brdffitting::BaseBrdfFitter*>(&pixelFitter));
        EXPECT_EQ(pixelFitter.getNamedSteps().size(), 8u);
        EXPECT_EQ(tree.entry("Per-cluster Fresnel fit").weight, 0.2);
        // The refit after the Fresnel fit starts the Fresnel from the record's F0.
        EXPECT_EQ(tree.entry("Clustered lobe and Fresnel fit").weight, 1.0);
        EXPECT_EQ(tree.entry("Per-cluster Fresnel refit").weight, 0.2);
        // Strategy 0 here is the same start that the first per-cluster Fresnel fit is expected to
        // use in FresnelFitAndRefinement.
        EXPECT_EQ(fresnelStrategy(*tree.entry("Per-cluster Fresnel refit").step), 0);
        EXPECT_EQ(tree.entry("Per-pixel BRDF refinement (w/o Fresnel) (w/o color)").weight, 5.0);
        EXPECT_EQ(tree.entry("Fit color per cluster").weight, 1.0);
        EXPECT_EQ(tree.entry("Per-pixel color fit").weight, 1.0);
        EXPECT_EQ(tree.entry("Detect color outliers").weight, 0.005);
    }
}

// Covers both branches of the conditional step: the false branch is the iteration over cluster and
// normal fits, the true branch a single cluster fit. With an iteration count of zero the whole
// conditional step is left out.
TEST(ClusterTreePhases, SpecularNormalIteration) {
    SvbrdfFittingOptions none;
    none.iterationCount = 0;
    // The tree and its entries are temporaries, so the result of the search is compared with null
    // at once and not kept.
    EXPECT_EQ(test::findEntry(Built(ggx(), none, driverOptions()).entries(), "Specular-Normal-Iteration (conditional)"),
              nullptr);

    ClusterFittingOptions cluster = driverOptions();
    // Level 2 puts the store pass in front of the cluster fit and the handling pass behind the
    // normal refinement. The indices used below depend on it: 1 is the cluster fit, 2 the normal
    // refinement and 4 the loop breaker.
    cluster.outlierHandlingLevel = 2;
    const Built tree(ggx(), {}, cluster);
    const auto& entry = tree.entry("Specular-Normal-Iteration (conditional)");
    const auto& choice = dynamic_cast<const ConditionalSwitchStep<float>&>(*entry.step);
    const auto& single = dynamic_cast<const MultiStep<float>&>(*choice.getTrueStep());
    const auto& iteration = dynamic_cast<const IteratingStep<float>&>(*choice.getFalseStep());
    // Two passes at most with the default options; the loop breaker at the end of each pass can
    // stop the iteration sooner.
    EXPECT_EQ(iteration.getMaxIterations(), 2u);

    const auto passes = test::walkChain(iteration);
    std::vector<std::string> names;
    // The loop breaker has no name, so an unnamed entry is shown by its kind in angle brackets,
    // which keeps it visible in the comparison.
    for (const auto& e : passes) names.push_back(e.name.empty() ? "<" + e.kind + ">" : e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Outlier handling store parameters during iteration",
                                               "Cluster specular fitting", "Per-pixel normal refinement",
                                               "Outlier handling during iteration", "<ErrorConvergenceLoopBreaker>"}));
    EXPECT_EQ(passes[1].weight, 1.0);
    EXPECT_EQ(passes[2].weight, 30.0);
    EXPECT_EQ(passes[4].weight, 0.0);
    EXPECT_EQ(dynamic_cast<const ErrorConvergenceLoopBreaker<float>&>(*passes[4].step).getTolerance(), 1e-5f);

    const auto& clusterFit = passes[1];
    EXPECT_EQ(clusterFit.kind, "SpatiallyDistributedBrdfFittingStep");
    EXPECT_EQ(clusterFit.display, L"Clustered BRDF fitting");
    // The mask and the sampling are dereferenced without a check, so the kind is tested above to
    // show that this is the fitting step.
    EXPECT_EQ(*clusterFit.mask, 0xC7FFu);
    EXPECT_EQ(fields(*clusterFit.sampling), fields(samplingOf(ColorType::Luminance, 2, false)));
    // Comparing addresses shows that the fit uses the very provider that the clustering step
    // fills, not an equal one of its own.
    EXPECT_EQ(clusterFit.provider,
              dynamic_cast<const AppearanceClusteringStep<float>&>(*tree.entry("Clustering").step).provider.get());
    EXPECT_EQ(test::fitterStepNames(*clusterFit.step), (std::vector<std::string>{"specular lobe parameter fitting", ""}));
    const auto& normal = passes[2];
    EXPECT_EQ(normal.kind, "BrdfFittingStep");
    // The normals are refined for each pixel on its own samples, while the lobe fit before it
    // pools the samples of a cluster.
    EXPECT_NE(dynamic_cast<const PerPixelSampleIndexProvider<float>*>(normal.provider), nullptr);
    // The normal's start kept around the fit, then the integral copy.
    EXPECT_EQ(test::fitterStepNames(*normal.step), (std::vector<std::string>{"", "normal refinement (conditional)", "", ""}));

    // The glossy side fits the clusters once, with the same step.
    const auto glossy = test::walkChain(single);
    ASSERT_EQ(glossy.size(), 1u);
    EXPECT_EQ(glossy[0].name, "Cluster specular fitting");
    // Both branches hold the same step object, so a change to the cluster fit's settings reaches
    // the glossy side as well.
    EXPECT_EQ(glossy[0].step, clusterFit.step);
}

// A fitting data whose lobe parameter gives every pixel the gloss `gloss` of the model.
struct GlossCase {
    // The starting state passes the glossy test everywhere: statistics of zero and a glossy lobe
    // value in every pixel, with no mask set here. A test then changes one thing and sees whether
    // the answer flips.
    GlossCase(const brdf::LambertBasedBrdfModel<float>& model, std::uint64_t width, std::uint64_t height)
        : input(width, height, true) {
        data.stats = boost::make_shared<Texture<float>>(width, height, 1, 1);
        // The channel count comes from the model, so an anisotropic model gets room for its second
        // lobe value.
        data.lobe = boost::make_shared<Texture<float>>(width, height, 1, model.getNumSpecularLobeParameters());
        fillTexture(*data.stats, {0.0f});
        fillTexture(*data.lobe, {glossyLobe(model)});
    }
    // The lobe parameter of a gloss just above 0.85.
    static float glossyLobe(const brdf::LambertBasedBrdfModel<float>& model) {
        // Starts at 0.5 and takes a tenth off each time (0.5, 0.45, 0.405 and so on) until the
        // model reports a gloss of at least 0.9. Searching through the model avoids a fixed number
        // that would fit one lobe type only.
        for (float a = 0.5f; a > 1e-4f; a *= 0.9f)
            if (model.glossFromLobeParameter(a, 0) >= 0.9f) return a;
        throw std::runtime_error("no glossy lobe");
    }
    static float dullLobe(const brdf::LambertBasedBrdfModel<float>& model) {
        // Searches the other way, from 0.01 upwards in steps of ten percent, and stops at the
        // first value whose gloss is below 0.5, well away from the glossy value above.
        for (float a = 0.01f; a < 100.0f; a *= 1.1f)
            if (model.glossFromLobeParameter(a, 0) < 0.5f) return a;
        throw std::runtime_error("no dull lobe");
    }

    CountedInput input;
    FittingData data;
};

// Checks the condition itself first, then that the switch in the tree uses it, and last which
// single changes turn it off. Images that are absent or differ in size give false, so doubtful
// data take the full iteration rather than the shortcut.
TEST(ClusterTreePhases, GlossyConditionSkipsTheIteration) {
    const auto model = makeModel(ggx());
    using Fitter = ClusterSvbrdfFitterL2;
    {
        GlossCase c(*model, 3, 2);
        EXPECT_TRUE(Fitter::isGlossyEverywhere(*model, c.input, c.data));
        // The switch's condition is this test.
        const Built tree(ggx(), {}, driverOptions());
        const auto& choice =
            dynamic_cast<const ConditionalSwitchStep<float>&>(*tree.entry("Specular-Normal-Iteration (conditional)").step);
        // The condition is called directly with the case's input and data, so no fitting step has
        // to run.
        EXPECT_TRUE(choice.getCondition()(c.input, c.data));
        // Without statistics there is no proof of gloss, and the same condition now has to answer
        // false.
        c.data.stats.reset();
        EXPECT_FALSE(choice.getCondition()(c.input, c.data));
    }
    struct Row {
        // Each row names one change to the glossy starting state and the answer expected after it.
        const char* name;
        std::function<void(GlossCase&)> change;
        bool glossy;
    };
    // Found once and copied into the lambdas that need it.
    const float dull = GlossCase::dullLobe(*model);
    const Row rows[] = {
        {"one positive statistics value", [](GlossCase& c) { c.data.stats->at(2, 1, 0, 0) = 1.0f; }, false},
        {"one dull pixel", [dull](GlossCase& c) { c.data.lobe->at(0, 1, 0, 0) = dull; }, false},
        {"a dull pixel masked out",
         [dull](GlossCase& c) {
             // Pixel (0, 1) gets a dull lobe and a positive statistics value, and either would
             // turn the answer to false. The mask is zero at that pixel alone, so the answer stays
             // true only if masked pixels are skipped for both images.
             c.input.mask = Texture<float>(3, 2, 1, 1);
             fillTexture(c.input.mask, {1.0f});
             c.input.mask.at(0, 1, 0, 0) = 0.0f;
             c.data.lobe->at(0, 1, 0, 0) = dull;
             c.data.stats->at(0, 1, 0, 0) = 1.0f;
         },
         true},
        {"statistics of another size",
         [](GlossCase& c) {
             // Filled with zeros, so the values would pass; 2 x 2 against the input's 3 x 2 is the
             // sole reason for false.
             c.data.stats = boost::make_shared<Texture<float>>(2, 2, 1, 1);
             fillTexture(*c.data.stats, {0.0f});
         },
         false},
        {"lobe of another size",
         [](GlossCase& c) { c.data.lobe = boost::make_shared<Texture<float>>(3, 1, 1, c.data.lobe->getChannels()); },
         false},
        {"mask of another size",
         [](GlossCase& c) {
             // All ones, so the mask excludes nothing and its size alone decides.
             c.input.mask = Texture<float>(1, 1, 1, 1);
             fillTexture(c.input.mask, {1.0f});
         },
         false},
        {"no lobe image", [](GlossCase& c) { c.data.lobe.reset(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh case for each row keeps one row's change from reaching the next.
        GlossCase c(*model, 3, 2);
        row.change(c);
        EXPECT_EQ(Fitter::isGlossyEverywhere(*model, c.input, c.data), row.glossy);
    }

    // Anisotropic models test both lobe values.
    const auto anisotropic = makeModel(describe(L"GGX", nullptr, L"Schlick1994Normalized", true));
    GlossCase c(*anisotropic, 2, 2);
    EXPECT_TRUE(Fitter::isGlossyEverywhere(*anisotropic, c.input, c.data));
    // Only the second lobe value of one pixel turns dull; a test that read channel 0 alone would
    // still answer true.
    c.data.lobe->at(1, 1, 0, 1) = GlossCase::dullLobe(*anisotropic);
    EXPECT_FALSE(Fitter::isGlossyEverywhere(*anisotropic, c.input, c.data));
}

// A sheen model takes another route after the clustering: one fit per cluster of sheen and core
// lobe together, in place of the specular-normal iteration and the per-pixel refinement.
TEST(ClusterTreePhases, SheenModelsFitSheenPerClusterInstead) {
    const brdf::BrdfModelInfo sheen = brdf::test::describeWithSheen();
    const Built tree(sheen, {}, driverOptions());
    const auto& fit = tree.entry("Per-cluster Sheen+Core fit");
    EXPECT_EQ(fit.weight, 1.0);
    EXPECT_EQ(fit.display, L"Per-cluster sheen BRDF fit w/o color");
    EXPECT_EQ(fields(*fit.sampling), fields(samplingOf(ColorType::Unspecific, 2, false)));
    // The same clusters as for other models, checked by address.
    EXPECT_EQ(fit.provider, dynamic_cast<const AppearanceClusteringStep<float>&>(*tree.entry("Clustering").step).provider.get());
    EXPECT_EQ(test::fitterStepNames(*fit.step), (std::vector<std::string>{"sheen & specular lobe parameter fitting", ""}));
    for (const char* absent : {"Specular-Normal-Iteration (conditional)", "Per-pixel BRDF refinement (w/o Fresnel)",
                               "Per-pixel BRDF refinement (w/o Fresnel) (w/o color)"})
        EXPECT_EQ(test::findEntry(tree.entries(), absent), nullptr) << absent;

    struct Row {
        bool refineFresnel, sheenOnly, specularOnly;
        std::uint32_t mask;
    };
    // The rows are read against the first mask, 0x0770. Refining the Fresnel term adds 0x0080,
    // giving 0x07F0; the sheen-only fit drops 0x0060, giving 0x0710. In the last row the number
    // serves as the trace label, because its build throws.
    const Row rows[] = {{false, false, false, 0x0770},
                        {true, false, false, 0x07F0},
                        {false, true, false, 0x0710},
                        {false, false, true, 0x0760}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mask);
        SvbrdfFittingOptions options;
        options.outputFlags.sheenRefineFresnel = row.refineFresnel;
        options.outputFlags.sheenOnly = row.sheenOnly;
        options.outputFlags.fitSpecularOnlyAndEnforceNoDiffuse = row.specularOnly;
        // The sheen adder refuses a specular-only fit, so that row only reads the mask.
        if (row.specularOnly) {
            // Tree and not Built: Built would build inside its constructor, whereas here the
            // exception has to come from the call inside errorOf.
            Tree refused(sheen, options, driverOptions());
            CountedInput input(6, 4, false);
            EXPECT_EQ(test::errorOf([&] { refused.build(input); }),
                      "fitSpecularOnlyAndEnforceNoDiffuse cannot be true for sheen fit!");
            continue;
        }
        EXPECT_EQ(*Built(sheen, options, driverOptions()).entry("Per-cluster Sheen+Core fit").mask, row.mask);
    }
}

// Goes through the ways of fitting the Fresnel term: coloured, uniform, per cluster and none. The
// blocks share one options object, so each setting stays in force until a later block changes it.
TEST(ClusterTreePhases, FresnelFitAndRefinement) {
    ClusterFittingOptions cluster = driverOptions();
    cluster.refineFresnelPerPixel = true;
    {
        const Built tree(coloredFresnel(), {}, cluster);
        const auto& colored = tree.entry("Colored Fresnel fit");
        EXPECT_EQ(colored.weight, 0.1);
        const auto& factorize = dynamic_cast<const FactorizeFresnelStep<float>&>(*colored.step);
        // The factorising step works outside a BRDF fitter and so needs its own samples, metric
        // and converter.
        EXPECT_TRUE(factorize.samples && factorize.metric && factorize.converter);
        EXPECT_EQ(test::findEntry(tree.entries(), "Uniform Fresnel fit"), nullptr);
        const auto& refinement = tree.entry("Per-pixel Fresnel refinement");
        EXPECT_EQ(refinement.weight, 2.0);
        EXPECT_NE(dynamic_cast<const PerPixelSampleIndexProvider<float>*>(refinement.provider), nullptr);
        // The coloured model's refinement expects strategy 1, while the GGX refinement after the
        // uniform fit below expects 0.
        EXPECT_EQ(fresnelStrategy(*refinement.step), 1);
        // The coloured Fresnel fit comes after the colour outliers, the joint refinement of each
        // pixel after it.
        const auto names = tree.names();
        // Counted from the end, so changes to the earlier phases do not move these positions. Read
        // upwards, the four lines give the running order: outliers, coloured Fresnel fit, joint
        // refinement, neighbours' starts.
        EXPECT_EQ(names[names.size() - 2], "Neighbours' starts");
        EXPECT_EQ(names[names.size() - 3], "Per-pixel joint refinement");
        EXPECT_EQ(names[names.size() - 4], "Colored Fresnel fit");
        EXPECT_EQ(names[names.size() - 5], "Detect color outliers");
    }
    {
        // The per-pixel refinement is still on from above, so this tree holds both the uniform fit
        // and the refinement that follows it.
        cluster.fresnelPerCluster = false;
        const Built tree(ggx(), {}, cluster);
        const auto& uniform = tree.entry("Uniform Fresnel fit");
        EXPECT_EQ(uniform.weight, 0.5);
        EXPECT_EQ(fresnelStrategy(*uniform.step), 1);
        EXPECT_EQ(fresnelStrategy(*tree.entry("Per-pixel Fresnel refinement").step), 0);
    }
    // Both switches are set anew, because the blocks above left the first off and the second on.
    cluster.fresnelPerCluster = true;
    cluster.refineFresnelPerPixel = false;
    const Built tree(ggx(), {}, cluster);
    const auto& perCluster = tree.entry("Per-cluster Fresnel fit");
    EXPECT_EQ(perCluster.weight, 0.2);
    EXPECT_EQ(fresnelStrategy(*perCluster.step), 0);
    EXPECT_EQ(perCluster.provider,
              dynamic_cast<const AppearanceClusteringStep<float>&>(*tree.entry("Clustering").step).provider.get());
    EXPECT_EQ(test::findEntry(tree.entries(), "Per-pixel Fresnel refinement"), nullptr);

    // Switching the Fresnel fit off outranks the choice between its forms, even though the
    // per-cluster switch is still on and the model has a coloured term.
    cluster.fitFresnel = false;
    for (const char* absent : {"Per-cluster Fresnel fit", "Uniform Fresnel fit", "Colored Fresnel fit"})
        EXPECT_EQ(test::findEntry(Built(coloredFresnel(), {}, cluster).entries(), absent), nullptr);
}

// The step's name and display text tell which form was built. The suffix for colour appears when
// colours are fitted separately, and then a colour phase has to follow; otherwise the refinement
// does that work itself.
TEST(ClusterTreePhases, PerPixelRefinementWithOrWithoutColour) {
    // Without a Fresnel term and without per-cluster colour the refinement also fits colour.
    ClusterFittingOptions cluster = driverOptions();
    cluster.fitColorPerCluster = false;
    // Ward has neither a Fresnel term nor sheen, so Tree::build leaves the separate colour fit off
    // unless the option asks for it.
    const brdf::BrdfModelInfo ward = describe(L"Ward", L"Ward1992", nullptr);
    const Built tree(ward, {}, cluster);
    const auto& refinement = tree.entry("Per-pixel BRDF refinement (w/o Fresnel)");
    EXPECT_EQ(refinement.display, L"Per-pixel BRDF refinement and color-fit");
    EXPECT_EQ(test::fitterStepNames(*refinement.step), (std::vector<std::string>{"color refinement"}));
    // The refinement above already fits the colours, so a second per-pixel colour step would
    // repeat it.
    EXPECT_EQ(test::findEntry(tree.entries(), "Per-pixel color fit"), nullptr);

    // The Fresnel term of this model turns on the separate colour fit, so the lobe parameters are
    // fitted here and the colours are left alone.
    const Built separate(ggx(), {}, ClusterFittingOptions{});
    const auto& w = separate.entry("Per-pixel BRDF refinement (w/o Fresnel) (w/o color)");
    EXPECT_EQ(w.display, L"Per-pixel BRDF refinement w/o color");
    EXPECT_EQ(test::fitterStepNames(*w.step), (std::vector<std::string>{"specular lobe parameter fitting", ""}));
}

// The result points into the tree, so pass a named tree and not a temporary. It throws if the
// entry is absent or of another type.
const ColorOutlierHandlingStep<float>& outlierStepOf(const Tree& tree) {
    return dynamic_cast<const ColorOutlierHandlingStep<float>&>(*tree.entry("Detect color outliers").step);
}

// The colour phase has several forms: one joint fit per cluster, separate specular and diffuse
// fits, or a chroma fit in their place. The later blocks check which steps share the stored
// results.
TEST(ClusterTreePhases, ColourPhase) {
    {
        SvbrdfFittingOptions options;
        options.separateSpecularDiffuseColor = true;
        // With this assumption the separate fit keeps its diffuse half alone; neither the specular
        // nor the joint step may appear.
        options.fitAssumptionChoice = 1;
        const Built tree(ggx(), options, driverOptions());
        EXPECT_EQ(test::findEntry(tree.entries(), "Fit specular color per cluster"), nullptr);
        EXPECT_EQ(test::findEntry(tree.entries(), "Fit color per cluster"), nullptr);
        const auto& diffuse = tree.entry("Fit diffuse color per cluster");
        EXPECT_EQ(diffuse.display, L"Diffuse clustered color fit");
        EXPECT_EQ(*diffuse.mask, 0x0430u);
        // Starts from the plain sampling and changes just the gloss filter, so the sorting flag is
        // expected at its default.
        SamplingOptions expected = samplingOf(ColorType::Unspecific, 5, false);
        expected.glossFilter = true;
        EXPECT_EQ(fields(*diffuse.sampling), fields(expected));
    }
    {
        SvbrdfFittingOptions options;
        options.separateSpecularDiffuseColor = true;
        // This option is expected to reach the step as the sorting flag, which is why that flag is
        // set to false below.
        options.specularColorSamplingFlag = false;
        const Built tree(ggx(), options, driverOptions());
        const auto& specular = tree.entry("Fit specular color per cluster");
        // Strategy 6 for the specular fit against 5 for the diffuse fit above, so the two halves
        // select their samples differently.
        SamplingOptions expected = samplingOf(ColorType::Unspecific, 6, false);
        expected.glossFilter = true;
        expected.sortByScore = false;
        EXPECT_EQ(fields(*specular.sampling), fields(expected));
        EXPECT_EQ(*specular.mask, 0x0430u);
    }

    // The driver's settings store nothing.
    const Built driver(ggx(), {}, driverOptions(), true);
    const auto& clusterColour = driver.entry("Fit color per cluster");
    EXPECT_EQ(*clusterColour.mask, 0x0530u);
    EXPECT_EQ(clusterColour.provider,
              dynamic_cast<const AppearanceClusteringStep<float>&>(*driver.entry("Color clustering").step).provider.get());
    EXPECT_EQ(test::fitterStepNames(*clusterColour.step), (std::vector<std::string>{"color refinement"}));
    for (const char* absent : {"Store integral result", "Store color per cluster result", "Scale color by integral"})
        EXPECT_EQ(test::findEntry(driver.entries(), absent), nullptr) << absent;
    // Without store steps there is nothing to compare with, so the outlier step must hold null
    // pointers and not empty data.
    EXPECT_FALSE(outlierStepOf(driver).integralResult);
    EXPECT_FALSE(outlierStepOf(driver).clusterColorResult);
    EXPECT_EQ(*driver.entry("Per-pixel color fit").mask, 0x0530u);

    // With the store, the stored data are shared by the store, scale and outlier steps.
    const Built stored(ggx(), {}, ClusterFittingOptions{}, true);
    const auto names = stored.names();
    // Index of a name in the running order; a name that is not in the chain gets the index one
    // past the last.
    const auto position = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    // The order matters to the data: the integral result has to be kept before the colour phase
    // writes over it, and the scaling needs the cluster colours stored first.
    EXPECT_LT(position("Store integral result"), position("Appearance space computation (color)"));
    EXPECT_LT(position("Fit color per cluster"), position("Store color per cluster result"));
    EXPECT_LT(position("Store color per cluster result"), position("Scale color by integral"));
    EXPECT_LT(position("Scale color by integral"), position("Per-pixel color fit"));
    const auto& integral = dynamic_cast<const StoreFittingDataStep<float>&>(*stored.entry("Store integral result").step);
    const auto& colour = dynamic_cast<const StoreFittingDataStep<float>&>(*stored.entry("Store color per cluster result").step);
    const auto& scale = dynamic_cast<const ScaleColorByIntegralStep<float>&>(*stored.entry("Scale color by integral").step);
    // Equal pointers mean that the scale step reads what the store step writes. With a copy made
    // at build time it would not see the result of the run.
    EXPECT_EQ(scale.integralResult, integral.getTarget());
    EXPECT_TRUE(scale.samples && scale.converter);
    EXPECT_EQ(outlierStepOf(stored).integralResult, integral.getTarget());
    EXPECT_EQ(outlierStepOf(stored).clusterColorResult, colour.getTarget());

    // With a coloured Fresnel term the outlier step gets no integral result, though the stored
    // cluster colours are still handed to it.
    const Built coloured(coloredFresnel(), {}, ClusterFittingOptions{}, true);
    EXPECT_FALSE(outlierStepOf(coloured).integralResult);
    EXPECT_TRUE(outlierStepOf(coloured).clusterColorResult);

    // A chroma fit replaces the per-cluster colour fits.
    ClusterFittingOptions chroma;
    // A trichromatic input with one switch changed from the defaults, so the difference from the
    // stored tree above is due to the chroma fit.
    chroma.fitChromaPerCluster = true;
    const Built chromaTree(ggx(), {}, chroma, true);
    EXPECT_EQ(chromaTree.entry("Per-cluster chroma fit").weight, 0.1);
    const auto& chromaStep = dynamic_cast<const ChromaFittingStep<float>&>(*chromaTree.entry("Per-cluster chroma fit").step);
    // One thread context with the default options, and it must already have its samples when the
    // tree is built.
    EXPECT_EQ(chromaStep.threads.size(), 1u);
    EXPECT_TRUE(chromaStep.threads[0]->samples);
    for (const char* absent : {"Fit specular color per cluster", "Fit diffuse color per cluster", "Fit color per cluster"})
        EXPECT_EQ(test::findEntry(chromaTree.entries(), absent), nullptr) << absent;
}

// Follows the fitting options into the options of the outlier step. Each row changes at most one
// thing about the model or the fit, and the seven flags are compared by position.
TEST(ClusterTreePhases, ColourOutlierSettings) {
    struct Row {
        const char* name;
        std::function<void(SvbrdfFittingOptions&)> configure;
        // A pointer to a description that has to outlive the table: ggx() is static and the sheen
        // model is a local declared before the rows.
        const brdf::BrdfModelInfo* info;
        // The expected value of desaturateDarkSpecular, the first of the seven flags.
        bool p;
    };
    const brdf::BrdfModelInfo sheen = brdf::test::describeWithSheen();
    const Row rows[] = {
        {"defaults", {}, &ggx(), true},
        {"sheen", {}, &sheen, false},
        {"separate specular and diffuse", [](SvbrdfFittingOptions& o) { o.separateSpecularDiffuseColor = true; }, &ggx(), false},
        {"kept specular", [](SvbrdfFittingOptions& o) { o.keepSpecularColor = true; }, &ggx(), false},
        {"kept diffuse", [](SvbrdfFittingOptions& o) { o.keepDiffuseColor = true; }, &ggx(), false},
        {"dielectric", [](SvbrdfFittingOptions& o) { o.fitAssumptionChoice = 1; }, &ggx(), false},
        {"conductor", [](SvbrdfFittingOptions& o) { o.fitAssumptionChoice = 2; }, &ggx(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SvbrdfFittingOptions options;
        options.clampEnergy = true;
        // An unusual value, so that finding it in the diffuse threshold shows it was passed on.
        // The specular threshold is expected to stay at 40.
        options.colorOutlierSetting1 = 21.0f;
        // Rows written with {} hold an empty function, and calling one would throw.
        if (row.configure) row.configure(options);
        const Built tree(*row.info, options, driverOptions(), true);
        const auto& step = outlierStepOf(tree);
        const ColorOutlierOptions& o = step.options;
        const bool flags[] = {o.desaturateDarkSpecular, o.desaturateDarkDiffuse, o.desaturateContraryHueSpecular,
                              o.conserveEnergy,         o.conserveEnergyCapped,  o.checkIntegralLuminance,
                              o.checkClusterColor};
        // Same order as the flags above. The sheen row, for example, expects false, false, false,
        // true, true, true, false: its first flag is off, and the check against the cluster colour
        // is off as well.
        const bool expected[] = {row.p, false, false, true, true, true, !row.info->hasSheen};
        for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(flags[i], expected[i]) << i;
        EXPECT_EQ(o.diffuseDeltaEThreshold, 21.0f);
        EXPECT_EQ(o.specularDeltaEThreshold, 40.0f);
        EXPECT_EQ(step.threadCount, 1);
        EXPECT_EQ(step.normalizedFresnel, tree.model->hasNormalizedFresnel());
        EXPECT_TRUE(step.samples && step.metric && step.converter);
    }
}

// The outlier stages of a tree: display name -> step, over the main and the iteration chain.
std::vector<const ParameterSpaceStep<float>*> outlierStages(const Tree& tree, std::vector<std::string>& names) {
    std::vector<const ParameterSpaceStep<float>*> stages;
    const auto collect = [&](const MultiStep<float>& chain) {
        for (const auto& e : test::walkChain(chain))
            if (const auto* s = dynamic_cast<const ParameterSpaceStep<float>*>(e.step.get())) {
                // The raw pointer stays valid after the walked entries are gone, because the tree
                // owns the step.
                stages.push_back(s);
                names.push_back(e.name);
            }
    };
    collect(tree.fitter.chain());
    // Kept in a local so that the entry found in it is still alive when its step is read.
    const auto main = tree.entries();
    // A tree without the conditional step, as for sheen models, just adds no stages.
    if (const auto* entry = test::findEntry(main, "Specular-Normal-Iteration (conditional)"))
        collect(dynamic_cast<const MultiStep<float>&>(
            *dynamic_cast<const ConditionalSwitchStep<float>&>(*entry->step).getFalseStep()));
    return stages;
}

// The level decides how many stages there are; the later parts check how each one is set up.
TEST(ClusterTreePhases, OutlierStagesByLevel) {
    const std::string aInit = "Outlier handling after initialization";
    const std::string bStore = "Outlier handling store parameters during iteration";
    const std::string bIter = "Outlier handling during iteration";
    const std::string cFinal = "Outlier handling after final fitting step";
    struct Row {
        std::int32_t level;
        std::vector<std::string> stages;
    };
    // Zero and negative levels add nothing, level 1 adds the final stage, and level 5 acts like
    // level 2. The stages are listed main chain first, not in running order.
    const Row rows[] = {{0, {}}, {-1, {}}, {1, {cFinal}}, {2, {aInit, cFinal, bStore, bIter}}, {5, {aInit, cFinal, bStore, bIter}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        ClusterFittingOptions cluster = driverOptions();
        cluster.outlierHandlingLevel = row.level;
        const Built tree(ggx(), {}, cluster);
        std::vector<std::string> names;
        // Only the names matter here, so the returned stages are dropped.
        outlierStages(tree, names);
        EXPECT_EQ(names, row.stages);
    }

    // Level 1: the final stage in front of the final steps, with an empty file-name base.
    ClusterFittingOptions cluster = driverOptions();
    cluster.outlierHandlingLevel = 1;
    const Built one(ggx(), {}, cluster);
    const auto names = one.names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], cFinal);
    const auto& final = dynamic_cast<const ParameterSpaceHandleOutliersStep<float>&>(*one.entry(cFinal).step);
    // No debug folder is set, so there is no file name to build on.
    EXPECT_EQ(final.getDebugPrefix(), "");
    EXPECT_EQ(final.getCriterion(), 1);
    EXPECT_EQ(one.entry(cFinal).weight, 1.0);

    // Level 2 on an anisotropic model with Fresnel.
    cluster.outlierHandlingLevel = 2;
    const Built two(describe(L"GGX", nullptr, L"Schlick1994Normalized", true), {}, cluster);
    std::vector<std::string> stageNames;
    // From here on index 0 is the stage after initialisation, 1 the final one, 2 the store and 3
    // the handling within the iteration.
    const auto stages = outlierStages(two, stageNames);
    ASSERT_EQ(stages.size(), 4u);
    const auto* storeProvider =
        dynamic_cast<const AppearanceClusteringStep<float>&>(*two.entry("Clustering").step).provider.get();
    // Gives null for a stage that does not handle outliers, which is how the store stage is
    // recognised below.
    const auto handle = [&](std::size_t i) { return dynamic_cast<const ParameterSpaceHandleOutliersStep<float>*>(stages[i]); };
    ASSERT_TRUE(handle(0) && handle(1) && handle(3));
    EXPECT_EQ(handle(2), nullptr);
    // The mask within the iteration is the initial one plus 1: 457 against 456. The final mask,
    // 496, drops the bit of value 8 and adds those of 16 and 32.
    EXPECT_EQ(handle(0)->getComparator()->mask, 456u);
    EXPECT_EQ(handle(3)->getComparator()->mask, 457u);
    EXPECT_EQ(handle(1)->getComparator()->mask, 496u);
    EXPECT_EQ(handle(0)->getCriterion(), 1);
    // The stage within the iteration is the odd one out: it has stored parameters to compare with,
    // while the other two judge a single state.
    EXPECT_EQ(handle(3)->getCriterion(), 0);
    EXPECT_EQ(handle(1)->getCriterion(), 1);
    // One store shared by the store stage and the change detection; the stages after the
    // initialisation and the final one need none.
    EXPECT_TRUE(stages[2]->getParameterSpaceBuffer());
    EXPECT_EQ(stages[2]->getParameterSpaceBuffer(), handle(3)->getParameterSpaceBuffer());
    EXPECT_FALSE(handle(0)->getParameterSpaceBuffer());
    EXPECT_FALSE(handle(1)->getParameterSpaceBuffer());
    const ParameterDatum expected = ParameterSpaceHandleOutliersStep<float>::fitterThresholds();
    // Index 2 is left out because handle(2) is null.
    for (const std::size_t i : {0u, 1u, 3u}) {
        EXPECT_EQ(handle(i)->getClusterProvider().get(), storeProvider);
        EXPECT_TRUE(handle(i)->usesUserThresholds());
        EXPECT_EQ(handle(i)->getUserThresholds().normalChange, expected.normalChange);
        EXPECT_EQ(handle(i)->getUserThresholds().clearCoatIor, 100.0f);
        EXPECT_EQ(handle(i)->getUserThresholds().diffuseColor[2], 0.1);
    }
    EXPECT_EQ(handle(0)->getName(), aInit);
}

// Debug output changes the tree in two ways: every main stage is followed by an image dump, and
// from level 2 on the handling stages also get a file-name prefix.
TEST(ClusterTreePhases, OutlierStagesWithDebugOutput) {
    ov::test::TempFolder temp;
    const std::filesystem::path folder = temp.path() / "fit_dbg";
    for (const int level : {1, 2}) {
        SCOPED_TRACE(level);
        // Cleared for each level, so a step list left by level 1 cannot satisfy the checks of
        // level 2.
        std::filesystem::remove_all(folder);
        SvbrdfFittingOptions options;
        options.debugLevel = level;
        options.debugFolder = test::wideOf(folder);
        ClusterFittingOptions cluster = driverOptions();
        cluster.outlierHandlingLevel = 2;
        // Building the tree already writes the step list that is read below; nothing is run.
        const Built tree(ggx(), options, cluster);
        std::vector<std::string> names;
        const auto stages = outlierStages(tree, names);
        ASSERT_EQ(stages.size(), 4u);
        // The store stage at index 2 is skipped, since the reference cast below would throw for
        // it.
        for (const std::size_t i : {0u, 1u, 3u}) {
            const auto& step = dynamic_cast<const ParameterSpaceHandleOutliersStep<float>&>(*stages[i]);
            const std::string leaf = i == 0 ? "outlierhandling-A-init_" : i == 1 ? "outlierhandling-C-final_"
                                                                                : "outlierhandling-B-iter_";
            // At level 2 the first stage, for example, expects the debug folder joined with
            // "outlierhandling-A-init_"; at level 1 all three expect an empty prefix.
            EXPECT_EQ(step.getDebugPrefix(), level >= 2 ? (folder / leaf).string() : std::string()) << i;
        }
        // Every stage is followed by its image dump.
        const auto main = tree.entries();
        for (const auto& stage : {std::string("Outlier handling after initialization"),
                                  std::string("Outlier handling after final fitting step")}) {
            const auto at = std::find_if(main.begin(), main.end(), [&](const auto& e) { return e.name == stage; });
            ASSERT_NE(at, main.end());
            // Both checks must stop the test, because the next line reads the entry after the
            // stage.
            ASSERT_NE(at + 1, main.end());
            EXPECT_EQ((at + 1)->kind, "ImageDumpStep");
        }
        // Only the main chain's stages are listed.
        std::ifstream list(folder / "steps.txt");
        std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("Outlier handling after initialization"), std::string::npos);
        EXPECT_NE(text.find("Outlier handling after final fitting step"), std::string::npos);
        EXPECT_EQ(text.find("during iteration"), std::string::npos);
        EXPECT_EQ(text.find("Cluster specular fitting"), std::string::npos);
    }
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
