// The simple single-BRDF fitter: its chains by flag word, the statistics of its stages, the
// energy-conservation pass, the colour adjustment's copy of its matrix, and, independently,
// α, F0 and the colours recovered from trichromatic GGX samples rendered here.
#include "processing/fitting/brdffitting/simple_single_brdf_fitter.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <boost/smart_ptr/make_shared.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/resource/color_spec.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/color_fitting_step.h"
#include "processing/fitting/brdffitting/compute_fitting_error_step.h"
#include "processing/fitting/brdffitting/conditional_switch_step.h"
#include "processing/fitting/brdffitting/dump_steps.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fresnel_fit_cost_function.h"
#include "processing/fitting/brdffitting/fresnel_fitting_step.h"
#include "processing/fitting/brdffitting/joint_refinement.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/linear_model_color_fitting_step.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"
#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/minimizer/nonlinear_minimizer.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using Fitter = SimpleSingleBrdfFitter<minimizer::NormL<2>>;
using Color = std::array<float, 3>;
using Strings = std::vector<std::string>;

// Luminance as the second of three channels, which is Y when the channels are XYZ.
LuminanceMatrix yRow() {
    LuminanceMatrix m(1, 3);
    m << 0.0, 1.0, 0.0;
    return m;
}

// Turns a step into a short name so that whole chains can be compared as lists of strings. The
// first matching type decides, and a step of no known type becomes "?", which no expected chain
// contains.
std::string describe(const FittingStep& step) {
    if (dynamic_cast<const ComputeFittingErrorStep*>(&step)) return "error";
    if (const auto* s = dynamic_cast<const StreamDumpStep*>(&step)) return "dump " + s->getLabel();
    if (const auto* s = dynamic_cast<const LinearCoefficientsFittingStep*>(&step)) {
        const auto& o = s->getOptions();
        // A linear step gets a proper name only with its full set of options: diffuse and specular
        // solved, non-negative, and nothing sampled but the lobe or the Fresnel value. Any other
        // combination becomes "linear?" and fails the comparison, so a changed option shows up
        // here as well as a changed step.
        const bool solves = o.solveDiffuse && o.solveSpecular && o.nonNegative && !o.solveSheen && !o.sampleAnisotropy &&
                            !o.sampleRotation && !o.sampleSheen && !o.lobeRangeFromGloss;
        if (solves && o.sampleLobe && !o.sampleFresnel) return "roughness";
        if (solves && o.sampleFresnel && !o.sampleLobe) return "f0 sampling";
        return "linear?";
    }
    // The lobe stage and the joint stage are the same step type; only whether the cost function
    // fits the Fresnel value tells them apart.
    if (const auto* s = dynamic_cast<const NonlinearSpecularLobeFitStep*>(&step))
        return s->getCostFunction()->getFitFresnel() ? "joint" : "lobe";
    if (dynamic_cast<const AdjustColorByIntegralStep*>(&step)) return "adjust";
    if (dynamic_cast<const FresnelFittingStep*>(&step)) return "fresnel";
    if (const auto* s = dynamic_cast<const ColorFittingStep*>(&step))
        return "color/" + std::to_string(s->getOptions().mode);
    if (dynamic_cast<const LinearModelColorFittingStep*>(&step)) return "linear model color";
    if (dynamic_cast<const LambdaBasedFittingStep*>(&step)) return "energy";
    if (dynamic_cast<const JointRefinementStep*>(&step)) return "refine";
    if (dynamic_cast<const ChainRecordStep*>(&step)) return "record";
    return "?";
}

// Lists the direct children of the fitter's step sequence in order; steps nested inside a child
// are not looked into.
Strings chain(const BrdfFitter& fitter) {
    Strings out;
    for (const FittingStepPtr& s : fitter.getSteps().getChildren()) out.push_back(describe(*s));
    return out;
}

// Builds a fitter for each flag word and compares its chain, then walks the steps to check the
// options each one was given. No fit is run here, so only the construction is tested.
TEST(SimpleSingleBrdfFitterTest, ChainsByFlagWord) {
    struct Row {
        std::uint32_t flags;
        bool fresnelModel;
        Strings chain;
    };
    // Comparing rows shows what single bits do. 0x10 removes the energy step (0x2 against 0x12),
    // 0x4 removes the Fresnel and joint stages (0x250 against 0x254), and 0x40 goes with color/2
    // instead of color/1. With 0x2 only the colour stage is left, so adding 0x200 changes nothing.
    // A model without Fresnel gives 0x250 the same chain as 0x254.
    const std::vector<Row> rows = {
        {0x2, true, {"color/1", "energy", "error"}},
        {0x12, true, {"color/1", "error"}},
        {0x254, true, {"record", "roughness", "lobe", "adjust", "record", "color/2", "refine", "error"}},
        {0x250, true,
         {"record", "roughness", "lobe", "adjust", "record", "f0 sampling", "adjust", "fresnel", "record", "joint",
          "adjust", "record", "color/2", "refine", "error"}},
        {0x250, false, {"record", "roughness", "lobe", "adjust", "record", "color/2", "refine", "error"}},
        {0x14, true, {"record", "lobe", "adjust", "record", "color/1", "refine", "error"}},
        {0x20, true, {"lobe", "adjust", "f0 sampling", "adjust", "fresnel", "joint", "adjust", "energy", "error"}},
        {0x102, true, {"linear model color", "energy", "error"}},
        {0x202, true, {"color/1", "energy", "error"}},
        {0x1 | 0x200 | 0x80, true,
         {"error", "dump init", "record", "roughness", "lobe", "adjust", "error", "dump lobe", "record", "f0 sampling",
          "adjust", "error", "dump f0sampling", "fresnel", "error", "dump f0fit", "record", "joint", "adjust", "error",
          "dump joint", "record", "color/1", "error", "dump color", "adjust", "error",
          "dump adjust", "energy", "error", "dump enercon", "refine", "error", "dump refined", "error"}},
    };
    metrics::FitMetric<float> metric;
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> ggx = test::ggxWithSchlickFresnel();
    test::ProbeBrdfModel plain;  // no Fresnel
    for (const Row& row : rows) {
        const brdf::LambertBasedBrdfModel<float>* model = row.fresnelModel ? ggx.get() : &plain;
        Fitter fitter(&metric, model, yRow(), 5000, 1e-12f, row.flags);
        EXPECT_EQ(chain(fitter), row.chain) << std::hex << row.flags;
        EXPECT_EQ(fitter.getDumpSteps(), (row.flags & 1) != 0);
        EXPECT_EQ(fitter.hasDebugOutput(), (row.flags & 1) != 0);
        EXPECT_TRUE(fitter.getNamedSteps().empty());

        // The four stage keys always, filled where the stage exists; one shared error step.
        const Fitter::StageSteps& stages = fitter.getStageSteps();
        ASSERT_EQ(stages.size(), 4u);
        Strings keys, built;
        for (const auto& [name, step] : stages) {
            keys.push_back(name);
            if (step) built.push_back(describe(*step));
        }
        // The keys are expected in alphabetical order, not in the order the stages run.
        EXPECT_EQ(keys, Strings({"color fitting", "fresnel fitting", "roughness sampling", "specular lobe fitting"}));
        Strings expectedBuilt;
        // Derives the expected stages from the chain itself. The prefix test takes color/1 and
        // color/2 but not "dump color"; "linear model color" does not start that way and is named
        // separately. For 0x254 this gives roughness, lobe and color/2, while joint, energy and
        // refine belong to no stage key.
        for (const std::string& s : row.chain)
            if (s.rfind("color", 0) == 0 || s == "linear model color" || s == "fresnel" || s == "roughness" ||
                s == "lobe")
                if (std::find(expectedBuilt.begin(), expectedBuilt.end(), s) == expectedBuilt.end())
                    expectedBuilt.push_back(s);
        // The built list follows the keys and the expected one follows the chain, so both are
        // sorted before they are compared.
        std::sort(built.begin(), built.end());
        std::sort(expectedBuilt.begin(), expectedBuilt.end());
        EXPECT_EQ(built, expectedBuilt) << std::hex << row.flags;

        // Remembers the error step seen last; each later one has to be the same object, however
        // often the chain contains it.
        const ComputeFittingErrorStep* error = nullptr;
        bool afterFresnel = false;
        // The order of this walk matters: afterFresnel turns true at the Fresnel step, so a lobe
        // step before it must keep F0 fixed and one after it must fit it. The refinement has to
        // agree with the same flag.
        for (const FittingStepPtr& s : fitter.getSteps().getChildren()) {
            if (const auto* e = dynamic_cast<const ComputeFittingErrorStep*>(s.get())) {
                if (error != nullptr) {
                    EXPECT_EQ(e, error);
                }
                error = e;
                EXPECT_EQ(e->getIntegralWeight(), 0.0);
            }
            // Without 0x10 the chain keeps the energy rule, and then the lobe and Fresnel costs
            // clamp the specular and the refinement conserves energy. For 0x250 the bit is set, so
            // all three are expected to be off.
            const bool clamp = (row.flags & 0x10) == 0;
            if (const auto* lobe = dynamic_cast<const NonlinearSpecularLobeFitStep*>(s.get())) {
                EXPECT_EQ(lobe->getCostFunction()->getClampSpecular(), clamp);
                // Only the joint stage after the Fresnel stage fits F0.
                EXPECT_EQ(lobe->getCostFunction()->getFitFresnel(), afterFresnel);
                EXPECT_EQ(lobe->getMaxIterations(), 5000);
            }
            if (const auto* fresnel = dynamic_cast<const FresnelFittingStep*>(s.get())) {
                afterFresnel = true;
                EXPECT_EQ(fresnel->getCostFunction()->getClampSpecular(), clamp);
                EXPECT_EQ(fresnel->getInitialisation(), 0);
                EXPECT_EQ(fresnel->getVerbosity(), 0);
            }
            if (const auto* refine = dynamic_cast<const JointRefinementStep*>(s.get())) {
                // The parameters the stages fit, F0 where they fit it, under the energy rule
                // where the chain keeps it; never the normal of a measurement fit.
                const JointRefinementOptions& o = refine->getOptions();
                EXPECT_EQ(o.fitFresnel, afterFresnel);
                EXPECT_EQ(o.conserveEnergy, clamp);
                EXPECT_TRUE(o.fitDiffuse && o.fitSpecular && o.fitLobe && o.fitRotation);
                EXPECT_FALSE(o.fitNormal || o.whiteSpecular);
            }
            if (const auto* color = dynamic_cast<const ColorFittingStep*>(s.get())) {
                const ColorFittingOptions& o = color->getOptions();
                EXPECT_EQ(o.relativeTermThreshold, 0.005);
                // The linear solve takes as few equations as it has colour values.
                EXPECT_EQ(o.minEquationsPerParameter, (row.flags & 0x40) != 0 ? 3 : 1);
                EXPECT_FALSE(o.useIntegralSamples || o.integralWeighting || o.useRansac || o.keepSpecular ||
                             o.keepDiffuse || o.regularizeSpecularLuminance);
                EXPECT_EQ(o.whiteSpecular, 0);
            }
        }
    }
}

// Calls the pass directly, without a fit, on colours given by each row. With a normalised Fresnel
// the largest specular channel is first brought down to F0, 0.8 to 0.5, and the others by the same
// factor 0.625, 0.2 to 0.125. Then diffuse plus specular has to stay within 1: 0.7 + 0.5 is over,
// so the whole specular is multiplied by 0.3 / 0.5 = 0.6. One factor for all channels keeps the
// hue.
TEST(SimpleSingleBrdfFitterTest, ConserveEnergy) {
    struct Row {
        const char* name;
        bool normalized;
        float f0;  // negative: no Fresnel values
        Color d, s;
        Color expectedD, expectedS;
    };
    // In the row with diffuse above 1, dividing by 1.25 gives 1.0, 0.4 and 0.2, which leaves no
    // room in the first channel, so the specular becomes 0. In the row that is not normalised,
    // diffuse + F0 x specular is 0.8 + 0.5 x 0.8 = 1.2 before the pass and 0.8 + 0.5 x 0.4 = 1.0
    // after it.
    const std::vector<Row> rows = {
        {"specular limited to F0", true, 0.5f, {0.1f, 0.1f, 0.1f}, {0.8f, 0.2f, 0.2f}, {0.1f, 0.1f, 0.1f},
         {0.5f, 0.125f, 0.125f}},
        {"one channel over", true, 1.0f, {0.7f, 0.1f, 0.1f}, {0.5f, 0.5f, 0.5f}, {0.7f, 0.1f, 0.1f},
         {0.3f, 0.3f, 0.3f}},
        {"diffuse above 1 divided", true, 1.0f, {1.25f, 0.5f, 0.25f}, {0.1f, 0.1f, 0.1f}, {1.0f, 0.4f, 0.2f},
         {0.0f, 0.0f, 0.0f}},
        {"nothing over", true, 1.0f, {0.5f, 0.4f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.5f, 0.4f, 0.3f}, {0.4f, 0.5f, 0.6f}},
        {"no Fresnel values: F0 1", true, -1.0f, {0.7f, 0.1f, 0.1f}, {0.5f, 0.5f, 0.5f}, {0.7f, 0.1f, 0.1f},
         {0.3f, 0.3f, 0.3f}},
        {"not normalised: specular times F0", false, 0.5f, {0.8f, 0.1f, 0.1f}, {0.8f, 0.2f, 0.2f}, {0.8f, 0.1f, 0.1f},
         {0.4f, 0.1f, 0.1f}},
        {"ties take the first channel", true, 0.5f, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.5f}, {0.0f, 0.0f, 0.0f},
         {0.5f, 0.5f, 0.25f}},
    };
    metrics::FitMetric<float> metric;
    // The set stays empty: these results depend on the record and the model alone.
    BrdfInputSamples set(0, 0, -1);
    for (const Row& row : rows) {
        test::ProbeBrdfModel model;
        model.normalizedFresnel = row.normalized;
        Fitter fitter(&metric, &model, yRow(), 10, 1e-6f, 0x2);
        // Copies, because the pass changes the colours in place through the record's pointers.
        Color d = row.d, s = row.s;
        float f0[1] = {row.f0};
        data::FittingData record;
        record.diffuseColor = d.data();
        record.specularColor = s.data();
        // A negative f0 in the table becomes a null pointer, and the pass then works as if F0 were
        // 1.
        record.fresnelParameters = row.f0 < 0.0f ? nullptr : f0;
        fitter.conserveEnergy(set, record);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(d[i], row.expectedD[i], 1e-6f) << row.name << " " << i;
            EXPECT_NEAR(s[i], row.expectedS[i], 1e-6f) << row.name << " " << i;
        }
    }
}

// The energy rule on any channel count: 25 readings rendered from GGX (Schlick, not normalised)
// with F0 0.9 and diffuse 0.75 + F0 x specular 0.5 = 1.2 in every channel, above the limit. Every
// chain with the pass ends with every channel within it, the fourth band and those after it as
// well as the first three, the last refinement included; without the pass the fit keeps what the
// readings show.
TEST(SimpleSingleBrdfFitterTest, TheEnergyPassHoldsOnEveryChannelCount) {
    const auto model = test::ggxWithSchlickFresnel();
    ASSERT_FALSE(model->hasNormalizedFresnel());
    constexpr float kF0 = 0.9f, kAlpha = 0.25f, kDiffuse = 0.75f, kSpecular = 0.5f;
    struct Row {
        std::uint32_t flags;
        bool pass;
    };
    const std::vector<Row> rows = {{0x200, true}, {0x240, true}, {0x2, true}, {0x250, false}};
    std::printf("largest diffuse + F0 x specular (truth %.3f):\n", kDiffuse + kF0 * kSpecular);
    for (const std::size_t n : {std::size_t{3}, std::size_t{4}, std::size_t{31}}) {
        const auto type = n == 3 ? svbrdffitting::ColorType::Trichromatic : svbrdffitting::ColorType::Spectral;
        // One row of weights: Y for three channels, otherwise the plain mean, 0.25 each for four
        // channels.
        LuminanceMatrix luminance(1, static_cast<Eigen::Index>(n));
        if (n == 3)
            luminance << 0.0, 1.0, 0.0;
        else
            luminance.setConstant(1.0 / static_cast<double>(n));
        const std::vector<float> d(n, kDiffuse), sp(n, kSpecular);
        test::FakeSvbrdfInput<float> input;
        std::vector<svbrdffitting::SampleIndex> indices;
        const float up[3] = {0.0f, 0.0f, 1.0f};
        for (const test::Measurement& m : test::bidirectionalGeometries()) {
            testing::FakeSample<float> sample;
            sample.view = m.view;
            sample.lights = testing::pointLight<float>(m.lights[0]);
            std::vector<float> values(n);
            model->evaluateBrdf(values.data(), static_cast<int>(n), up, 0.0f, d.data(), sp.data(), &kAlpha, &kF0,
                                m.lights[0].data(), m.view.data(), 1.0f, nullptr, nullptr);
            // The luminance reading is computed with the same matrix that the fitter gets, so the
            // stages that fit luminance and those that fit colour see consistent data.
            double y = 0.0;
            for (std::size_t c = 0; c < n; ++c) y += luminance(0, static_cast<Eigen::Index>(c)) * values[c];
            sample.values[type] = values;
            sample.values[svbrdffitting::ColorType::Luminance] = {static_cast<float>(y)};
            if (n == 3) sample.colorSpec = axf::resource::ColorSpec::xyzE();
            // Each geometry is stored once and referenced twice: the returned index selects the
            // colour reading, and its copy with the colour type changed selects the luminance
            // reading of the same sample.
            auto index = input.add(sample, type, svbrdffitting::LightType::DirectionalLight);
            indices.push_back(index);
            index.colorType = svbrdffitting::ColorType::Luminance;
            indices.push_back(index);
        }
        BrdfInputSamples set(0, 0, -1);
        set.setSamples(input, indices, false);
        ASSERT_EQ(set.getNumChannels(), n);
        metrics::FitMetric<float> metric;
        // The channel order is taken from the set, so this has to come after setSamples and be
        // repeated for each channel count.
        metric.initChannelOrder(set);
        for (const Row& row : rows) {
            Fitter fitter(&metric, model.get(), luminance, 5000, 1e-12f, row.flags);
            // New starting values for each flag word, away from the truth: colours at 0.5, lobe
            // 0.35 against 0.25 and F0 0.5 against 0.9. The fit overwrites them, so they cannot be
            // shared between rows.
            std::vector<float> diffuse(n, 0.5f), specular(n, 0.5f);
            float normal[3] = {0.0f, 0.0f, 1.0f}, rotation = 0.0f, lobe[1] = {0.35f}, f0[1] = {0.5f};
            float aux[3] = {}, auxScalar = 0.0f;
            fitter.fit(set, 0.5f, 0.5f, -1.0f, 1.0f, normal, &rotation, diffuse.data(), specular.data(), lobe, f0,
                       nullptr, nullptr, aux, &auxScalar, L"", 0.0f, nullptr, nullptr);
            // Looks for the channel with the largest diffuse + F0 x specular. Since every channel
            // is rendered alike, a channel the pass left out would stand out here with its index.
            double largest = 0.0;
            std::size_t where = 0;
            for (std::size_t c = 0; c < n; ++c) {
                const double e = diffuse[c] + f0[0] * specular[c];
                if (e > largest) {
                    largest = e;
                    where = c;
                }
            }
            std::printf("  %2zu channels, flags 0x%03x: %.4f (channel %zu), F0 %.3f\n", n, row.flags, largest, where,
                        f0[0]);
            const std::string shown = std::to_string(n) + " channels, flags " + std::to_string(row.flags);
            if (row.pass) {
                // The pass's own rounding: products and quotients in single precision.
                EXPECT_LE(largest, 1.0 + 1e-5) << shown << ", channel " << where;
            } else {
                // 25 readings with their highlights determine the material: the fit keeps it.
                EXPECT_NEAR(largest, kDiffuse + kF0 * kSpecular, 1e-2) << shown;
            }
        }
    }
}

// Changing m after the construction must not reach the step, so the first weight stays 0.2 and not
// 5. The channel weights are the matrix's first row only; the row of nines counts in getRows but
// does not appear among them. An empty matrix is accepted and gives no weights.
TEST(AdjustColorByIntegralStepTest, OwnsACopyOfTheMatrix) {
    LuminanceMatrix m(2, 3);
    m << 0.2, 0.7, 0.1, 9.0, 9.0, 9.0;
    AdjustColorByIntegralStep step(m);
    m(0, 0) = 5.0;
    EXPECT_EQ(step.getRows(), 2);
    EXPECT_EQ(step.getColumns(), 3);
    EXPECT_EQ(step.getChannelWeights(), std::vector<double>({0.2, 0.7, 0.1}));
    AdjustColorByIntegralStep empty{LuminanceMatrix()};
    EXPECT_EQ(empty.getRows(), 0);
    EXPECT_TRUE(empty.getChannelWeights().empty());
}

// Trichromatic XYZ records with their luminance (Y) records, rendered from GGX with Schlick
// Fresnel over the 25 geometries.
class RenderedFitTest : public ::testing::Test {
protected:
    // The reading of geometry notANumber, where there is one, is NaN.
    void render(float alpha, float f0, int notANumber = -1) {
        std::vector<svbrdffitting::SampleIndex> indices;
        const float normal[3] = {0.0f, 0.0f, 1.0f};
        for (const test::Measurement& m : test::bidirectionalGeometries()) {
            testing::FakeSample<float> sample;
            sample.view = m.view;
            sample.lights = testing::pointLight<float>(m.lights[0]);
            std::vector<float> xyz(3);
            model->evaluateBrdf(xyz.data(), 3, normal, 0.0f, kDiffuse.data(), kSpecular.data(), &alpha, &f0,
                                m.lights[0].data(), m.view.data(), 1.0f, nullptr, nullptr);
            sample.values[svbrdffitting::ColorType::Trichromatic] = xyz;
            // Two indices are added per geometry, so the size is 2k when geometry k starts:
            // notANumber 3 matches at size 6, and the default -1 gives -2, which never matches.
            // The colour reading was copied just above and stays finite; only the luminance
            // reading becomes NaN.
            if (static_cast<int>(indices.size()) == 2 * notANumber) xyz.assign(3, std::nanf(""));
            sample.values[svbrdffitting::ColorType::Luminance] = {xyz[1]};
            sample.colorSpec = axf::resource::ColorSpec::xyzE();
            const auto index = input.add(sample, svbrdffitting::ColorType::Trichromatic,
                                         svbrdffitting::LightType::DirectionalLight);
            indices.push_back(index);
            auto single = index;
            single.colorType = svbrdffitting::ColorType::Luminance;
            indices.push_back(single);
        }
        set.setSamples(input, indices, false);
        metric.initChannelOrder(set);
    }

    // Runs the fitter on the fixture's members, which are both starting values and results. A
    // second call therefore continues from where the first one ended unless the test resets them.
    // Without withFresnel the F0 pointer is null.
    float fit(Fitter& fitter, bool withFresnel = true) {
        return fitter.fit(set, 0.15f, 0.3f, -1.0f, 1.0f, normal, &rotation, diffuse.data(), specular.data(), lobe,
                          withFresnel ? fresnel : nullptr, nullptr, nullptr, aux, &auxScalar, L"", 0.0f, nullptr,
                          nullptr);
    }

    static constexpr Color kDiffuse = {0.3f, 0.25f, 0.1f};
    static constexpr Color kSpecular = {0.5f, 0.45f, 0.4f};
    std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model = test::ggxWithSchlickFresnel();
    metrics::FitMetric<float> metric;
    test::FakeSvbrdfInput<float> input;
    // Trichromatic, so that the CIELAB metrics take the set.
    TrichromaticBrdfInputSamples set{0.0f, 0.0f, -1.0f, InputColorSpace()};
    float normal[3] = {0.0f, 0.0f, 1.0f}, rotation = 0.0f, aux[3] = {}, auxScalar = 0.0f;
    Color diffuse = {0.5f, 0.5f, 0.5f}, specular = {0.5f, 0.5f, 0.5f};
    float lobe[1] = {0.35f};
    float fresnel[1] = {0.1f};
};

// From the rendered F0 both chains keep α, F0 and the colours within 1 %: with the Fresnel
// stage, F0 sampling moves F0 to a grid value (0.032) and the last joint stage brings it back.
TEST_F(RenderedFitTest, DriverSettingsRecoverAlphaF0AndColours) {
    for (const std::uint32_t flags : {0x250u, 0x254u}) {
        // Both chains have to see the same 25 geometries, so what the previous pass rendered is
        // removed.
        input.samples.clear();
        set.clear();
        render(0.2f, 0.04f);
        // The previous chain left its result in these members; without the reset the second chain
        // would start at the answer and prove nothing.
        diffuse = {0.5f, 0.5f, 0.5f};
        specular = {0.5f, 0.5f, 0.5f};
        lobe[0] = 0.35f;
        // Starts at the true F0 because 0x254 has no Fresnel stage and can only keep the value it
        // is given.
        fresnel[0] = 0.04f;
        Fitter fitter(&metric, model.get(), yRow(), 5000, 1e-12f, flags);
        fit(fitter);
        EXPECT_NEAR(lobe[0], 0.2f, 0.002f) << std::hex << flags;
        EXPECT_NEAR(fresnel[0], 0.04f, 0.0004f) << std::hex << flags;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(diffuse[i], kDiffuse[i], 0.01f * kDiffuse[i]) << std::hex << flags << " " << i;
            EXPECT_NEAR(specular[i], kSpecular[i], 0.01f * kSpecular[i]) << std::hex << flags << " " << i;
        }
    }
}

// A reading that is not a number fails the driver's chains, where their steps end with NaN
// colours and an error of 0.
TEST_F(RenderedFitTest, AReadingThatIsNotANumberFailsTheFit) {
    for (const std::uint32_t flags : {0x250u, 0x254u}) {
        input.samples.clear();
        set.clear();
        render(0.2f, 0.04f, 3);
        Fitter fitter(&metric, model.get(), yRow(), 5000, 1e-12f, flags);
        try {
            fit(fitter);
            // Records the failure without leaving the loop, so the other flag word is still tried.
            ADD_FAILURE() << "fitted " << std::hex << flags;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the BRDF fit renders values that are not finite numbers");
        }
    }
}

// Every metric an option accepts fits, with the colour fit linear and nonlinear: the rendering
// of the readings within 1e-3 wherever the plain metric's is, on the same readings. The CIELAB
// metrics need their per-sample records in the nonlinear colour fit too.
TEST_F(RenderedFitTest, EveryMetricFitsWithEitherColourFit) {
    render(0.2f, 0.04f);
    std::printf("| metric | colour fit | relative RMS |\n|---|---|---|\n");
    // The two words differ only in 0x40, which switches the colour stage from linear to nonlinear.
    for (const std::uint32_t flags : {0x210u, 0x250u}) {
        // Type 0 runs first and sets the yardstick for the seven metrics after it. If it reaches
        // 1e-3 they have to as well; if it does not, they are only required to give finite
        // colours. Should type 0 throw, the value stays 0 and the others are still held to the
        // limit.
        double plain = 0.0;
        for (int type = 0; type < 8; ++type) {
            const auto m = metrics::createMetric(type);
            // render prepared only the fixture's own metric, so each created metric needs its
            // channel order set before it is used.
            m->initChannelOrder(set);
            // Every metric starts from the same values; otherwise it would inherit the previous
            // metric's fitted result.
            diffuse = {0.5f, 0.5f, 0.5f};
            specular = {0.5f, 0.5f, 0.5f};
            lobe[0] = 0.35f;
            fresnel[0] = 0.04f;
            Fitter fitter(m.get(), model.get(), yRow(), 5000, 1e-12f, flags);
            const std::string what = "metric " + std::to_string(type) + ", flags " + std::to_string(flags);
            double rms = 0.0;
            try {
                fit(fitter);
                rms = fitter.getRelativeRms();
            } catch (const std::exception& e) {
                ADD_FAILURE() << what << ": " << e.what();
                // Skips the checks of a metric that threw, since rms would still be 0 and pass
                // them; the remaining metrics go on.
                continue;
            }
            std::printf("| %d | %s | %.2g |\n", type, (flags & 0x40u) != 0 ? "nonlinear" : "linear", rms);
            if (type == 0) plain = rms;
            if (plain <= 1e-3) {
                EXPECT_LE(rms, 1e-3) << what;
            }
            for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(diffuse[i]) && std::isfinite(specular[i])) << what;
        }
    }
}

// Flag 0x2 builds the colour stage alone, so the three stage keys without a step must not appear
// among the children. Two fits add up in the stage's count, while the count of the top entry stays
// at 1.
TEST_F(RenderedFitTest, FitCollectsTheBuiltStagesOnly) {
    render(0.2f, 0.04f);
    Fitter fitter(&metric, model.get(), yRow(), 100, 1e-6f, 0x2);
    fit(fitter);
    fit(fitter);
    StepStatistics& stats = fitter.getStatistics();
    Strings children;
    for (const auto& child : stats.children) children.push_back(child.first);
    EXPECT_EQ(children, Strings({"color fitting"}));
    EXPECT_EQ(stats.getChild("color fitting").executions, 2u);
    EXPECT_EQ(stats.executions, 1u);
}

// 0x254 never fits F0, so the lobe stage needs an input value for it, and the null pointer makes
// that stage throw. Roughness sampling comes earlier in this chain, yet its numbers must not
// appear either: a fit that does not finish adds nothing to the statistics.
TEST_F(RenderedFitTest, AThrowingStageCollectsNothing) {
    render(0.2f, 0.04f);
    Fitter fitter(&metric, model.get(), yRow(), 100, 1e-6f, 0x254);
    try {
        fit(fitter, false);  // the lobe stage needs the record's Fresnel value
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Only part of the message is compared, enough to show that the missing Fresnel value was
        // the cause and not some other runtime error.
        EXPECT_NE(std::string(e.what()).find("Fresnel parameter is kept fixed"), std::string::npos) << e.what();
    }
    const StepStatistics& stats = fitter.getStatistics();
    EXPECT_TRUE(stats.children.empty());
    EXPECT_EQ(stats.executions, 0u);
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
