// The fitters: the chains that BaseBrdfFitter and InitialNormalFitter build, the fit's record,
// statistics and steps file, registration, the copy fitter, and, independently, a lobe and a
// normal recovered from GGX samples rendered here.
#include "processing/fitting/brdffitting/brdf_fitter.h"

#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/resource/color_spec.h"
#include "libs/measurement/devices/jyxol2_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/conditional_switch_step.h"
#include "processing/fitting/brdffitting/dump_steps.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/normal_fitting_steps.h"
#include "processing/fitting/brdffitting/sheen_lobe_fit.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"
#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/utils/tests/test_folder.h"

namespace KORVELT::fitting::brdffitting {
namespace {

// One word per step; a loop lists its children in brackets.
std::string describe(const FittingStep& step) {
    // The word carries the iteration cap, because the expected chains differ in the caps as well
    // as in the kinds of step.
    if (const auto* s = dynamic_cast<const NonlinearSpecularLobeFitStep*>(&step))
        return "lobe/" + std::to_string(s->getMaxIterations());
    if (const auto* s = dynamic_cast<const NonlinearSheenLobeFitStep*>(&step))
        return "sheen/" + std::to_string(s->getMaxIterations());
    if (dynamic_cast<const NormalFittingInitStep*>(&step)) return "init";
    if (dynamic_cast<const PhotometricStereoNormalFittingStep*>(&step)) return "photometric";
    if (dynamic_cast<const NonlinearNormalFitStep*>(&step)) return "normal";
    if (const auto* s = dynamic_cast<const SpecularNormalFitStep*>(&step))
        return std::string("specular normal") + (s->getCheckSpecularity() ? "/checked" : "") +
               (s->getDumpStep() ? "/dump" : "");
    if (const auto* s = dynamic_cast<const StreamDumpStep*>(&step)) return s->getLabel();
    if (dynamic_cast<const MatlabDataDumpStep*>(&step)) return "data";
    if (const auto* s = dynamic_cast<const IteratingStep*>(&step)) {
        std::string out = "loop/" + std::to_string(s->getMaxIterations()) + "[";
        // A blank follows each child except the last, so a loop of two reads "loop/1[normal
        // lobe/100]". An empty loop never enters the body, so back() is not called on an empty
        // list.
        for (const FittingStepPtr& child : s->getChildren()) out += describe(*child) + (child == s->getChildren().back() ? "" : " ");
        return out + "]";
    }
    // An unknown kind of step still gives a word, so it shows up as a difference in the compared
    // chain instead of vanishing from it.
    return "?";
}

std::vector<std::string> chain(const BrdfFitter& fitter) {
    std::vector<std::string> out;
    // Only the top level is walked here; describe descends into loops itself, so a loop with all
    // its children is one entry of the result.
    for (const FittingStepPtr& step : fitter.getSteps().getChildren()) out.push_back(describe(*step));
    return out;
}

std::vector<std::string> names(const BrdfFitter& fitter) {
    std::vector<std::string> out;
    for (const auto& [step, name] : fitter.getNamedSteps()) out.push_back(name);
    // The registry is keyed by step and not by name, so its own order says nothing about the
    // names; sorting makes the comparison with a fixed list possible.
    std::sort(out.begin(), out.end());
    return out;
}

using Strings = std::vector<std::string>;

TEST(BaseBrdfFitterTest, ChainsByOptions) {
    struct Row {
        const char* name;
        // The number of normal passes. The expected loop runs one fewer, and 0 gives the same
        // chain as switching the normal fit off.
        int normalIterations;
        int iterations;
        bool debug;
        bool fitNormal;
        bool sheenModel;
        bool fitSheen;
        Strings chain;
        Strings names;
    };
    // With a normal fit the first lobe step gets a tenth of the iterations but at least 10: 250
    // gives 25, 100 gives 10, and 50 would give 5 and is raised to 10. Inside the loop the full
    // number applies, and without a normal fit the first step has it at once. The sheen step
    // appears only when the model has sheen and its fit is asked for; it then takes the place of
    // the lobe step in the loop.
    const std::vector<Row> rows = {
        {"one normal pass: an empty loop", 1, 250, false, true, false, false,
         {"lobe/25", "init", "loop/0[normal lobe/250]"},
         {"iterative fitting", "nonlinear normal fitting", "specular lobe fitting", "specular lobe fitting (loop)"}},
        {"the smallest start limit", 3, 50, false, true, false, false,
         {"lobe/10", "init", "loop/2[normal lobe/50]"},
         {"iterative fitting", "nonlinear normal fitting", "specular lobe fitting", "specular lobe fitting (loop)"}},
        {"no normal fit", 3, 250, false, false, false, false, {"lobe/250"}, {"specular lobe fitting"}},
        {"no normal pass", 0, 250, false, true, false, false, {"lobe/250"}, {"specular lobe fitting"}},
        {"no normal fit, debug", 3, 250, true, false, false, false, {"lobe/250", "specular_init", "data"},
         {"specular lobe fitting"}},
        {"sheen model without sheen fit", 3, 250, false, false, true, false, {"lobe/250"}, {"specular lobe fitting"}},
        {"sheen fit without sheen model", 3, 250, false, false, false, true, {"lobe/250"}, {"specular lobe fitting"}},
        {"sheen fit", 3, 250, false, false, true, true, {"lobe/250", "sheen/250"},
         {"sheen lobe fitting", "specular lobe fitting"}},
        {"sheen fit with normal and debug", 2, 100, true, true, true, true,
         {"lobe/10", "specular_init", "data", "sheen/10", "sheen_init", "data", "init",
          "loop/1[normal normal_iter sheen/100 sheen_iter]"},
         {"iterative fitting", "nonlinear normal fitting", "sheen lobe fitting", "sheen lobe fitting (loop)",
          "specular lobe fitting"}},
        {"normal and debug", 2, 100, true, true, false, false,
         {"lobe/10", "specular_init", "data", "init", "loop/1[normal normal_iter lobe/100 specular_iter]"},
         {"iterative fitting", "nonlinear normal fitting", "specular lobe fitting", "specular lobe fitting (loop)"}},
    };
    metrics::FitMetric<float> metric;
    for (const Row& row : rows) {
        // A fresh model for each row, with its sheen flag set before the fitter is constructed,
        // since the chain is built in the constructor and depends on that flag.
        test::ProbeBrdfModel model;
        model.sheen = row.sheenModel;
        BaseBrdfFitter fitter(&metric, &model, row.normalIterations, row.iterations, 1e-6f, row.debug, row.fitNormal,
                              false, row.fitSheen, true, false, false, false, false, false);
        EXPECT_EQ(chain(fitter), row.chain) << row.name;
        EXPECT_EQ(names(fitter), row.names) << row.name;
        // The integer option comes out as 1 for every row, so none of the options varied in the
        // table touches it.
        EXPECT_EQ(fitter.getIntegerOption(), 1) << row.name;
    }
}

TEST(InitialNormalFitterTest, ChainsByMode) {
    struct Row {
        unsigned mode;
        bool debug;
        Strings chain;
    };
    // Modes 0 and 3 stop after photometric stereo, 1 adds the specular normal step, and 2 adds it
    // with its specularity check. Debug puts a data dump in front and a labelled dump after each
    // fitting step, and marks the specular step itself as dumping.
    const std::vector<Row> rows = {
        {0, false, {"init", "photometric"}},
        {3, false, {"init", "photometric"}},
        {1, false, {"init", "photometric", "specular normal"}},
        {2, false, {"init", "photometric", "specular normal/checked"}},
        {0, true, {"data", "init", "photometric", "photometric_stereo"}},
        {2, true, {"data", "init", "photometric", "photometric_stereo", "specular normal/checked/dump", "normal_specular"}},
    };
    metrics::FitMetric<float> metric;
    test::ProbeBrdfModel model;
    for (const Row& row : rows) {
        InitialNormalFitter fitter(&metric, &model, row.mode, 0.8375f, 50, 1e-5f, row.debug, 2);
        EXPECT_EQ(chain(fitter), row.chain) << row.mode << " " << row.debug;
        // The constructor's last argument has to arrive in the specular normal step as its lobe
        // option. Modes 0 and 3 have no such step, so for them this loop checks nothing.
        for (const FittingStepPtr& step : fitter.getSteps().getChildren()) {
            if (const auto* s = dynamic_cast<const SpecularNormalFitStep*>(step.get())) {
                EXPECT_EQ(s->getLlsLobeOption(), 2);
            }
        }
    }
}

// A step that counts and can throw.
class ProbeStep : public FittingStep {
public:
    explicit ProbeStep(float reported, bool throws = false) : reported(reported), throws(throws) {}
    int runs = 0;
    data::FittingData seen;

protected:
    void execInternal(const BrdfInputSamples&, data::FittingData& data) override {
        ++runs;
        // The record is copied before anything is written to it, so seen holds what the fitter
        // passed in and the values below are what it should hand back.
        seen = data;
        seen.debugStream = data.debugStream;
        // A unit vector (0.36 + 0.64 = 1) that differs from the zenith the tests start from, so a
        // normal that was handed back can be told from an untouched one.
        data.normal[0] = 0.6f;
        data.normal[1] = 0.0f;
        data.normal[2] = 0.8f;
        data.rotation = 0.7f;
        data.auxiliaryVector[1] = 5.0f;
        data.auxiliaryScalar = 3.0f;
        data.diffuseAmount = 0.9f;
        iterations = 4;
        addValue("probe", 2.0);
        // Thrown after the writes and before the error is set: the record is already changed at
        // this point, which lets a test show that a failed fit passes none of it on to the caller.
        if (throws) throw std::runtime_error("probe failure");
        error = reported;
    }
    float reported;
    bool throws;
};

class FitterFitTest : public ::testing::Test {
protected:
    // The body runs once all members below are constructed, so the model, the input and the set
    // are ready to use here although they are declared further down.
    FitterFitTest() { test::fillSamples(set, input, test::renderedGgxGeometries(*model, 0.2f, 0.5f, 0.3f)); }

    float fit(BrdfFitter& fitter, const std::wstring& debugName = L"") {
        // The four numbers arrive in the step's record as the diffuse amount 0.25, the specular
        // amount 0.5, the error -1 and the diffuse factor 0.75. They are all different, so two
        // swapped arguments would show.
        return fitter.fit(set, 0.25f, 0.5f, -1.0f, 0.75f, normal, &rotation, diffuse, specular, lobe, fresnel, nullptr,
                          nullptr, auxVector, &auxScalar, debugName, 0.0f, nullptr, nullptr);
    }

    std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model = test::ggxWithSchlickFresnel();
    metrics::FitMetric<float> metric;
    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
    float normal[3] = {0.0f, 0.0f, 1.0f};
    float rotation = 0.1f;
    float diffuse[3] = {}, specular[3] = {};
    float lobe[1] = {0.5f};
    float fresnel[1] = {0.04f};
    // The second entry is the one ProbeStep overwrites, with 5; the others keep their start values
    // through a fit.
    float auxVector[3] = {1.0f, 2.0f, 3.0f};
    float auxScalar = 4.0f;
};

TEST_F(FitterFitTest, FitFillsTheRecordHandsBackGeometryAndKeepsStatisticsOfOneFit) {
    BrdfFitter fitter(&metric, model.get(), false);
    const auto named = boost::make_shared<ProbeStep>(0.125f);
    // The unnamed step runs last and reports 0, yet the fit is expected to return the 0.125 of the
    // step before it.
    const auto unnamed = boost::make_shared<ProbeStep>(0.0f);
    fitter.addStep(named, "probe step");
    fitter.addStep(unnamed, "");
    fitter.setIntegerOption(3);
    for (int round = 0; round < 2; ++round) {
        // The previous round handed back a changed normal and a rotation of 0.7, so both must be
        // set again or the second round would not see 0.1. The auxiliary vector needs no such
        // step: only its third entry is checked on the way in, and the probe leaves that one
        // alone.
        normal[0] = normal[1] = 0.0f;
        normal[2] = 1.0f;
        rotation = 0.1f;
        EXPECT_FLOAT_EQ(fit(fitter), 0.125f);
        EXPECT_EQ(named->seen.diffuseAmount, 0.25f);
        EXPECT_EQ(named->seen.specularAmount, 0.5f);
        EXPECT_EQ(named->seen.error, -1.0f);
        EXPECT_EQ(named->seen.diffuseFactor, 0.75f);
        EXPECT_EQ(named->seen.rotation, 0.1f);
        EXPECT_EQ(named->seen.auxiliaryVector[2], 3.0f);
        // This compares addresses: the step works on the caller's own lobe array and not on a copy
        // of it.
        EXPECT_EQ(named->seen.specularLobeParameters, lobe);
        EXPECT_EQ(named->seen.debugStream, nullptr);
        EXPECT_TRUE(named->seen.debugPath.empty());
        // The option was set on the fitter after the steps were added, and still reaches the step.
        EXPECT_EQ(named->getIntegerOption(), 3);
        EXPECT_EQ(normal[0], 0.6f);
        EXPECT_EQ(rotation, 0.7f);
        EXPECT_EQ(auxVector[1], 5.0f);
        EXPECT_EQ(auxScalar, 3.0f);

        StepStatistics& stats = fitter.getStatistics();
        EXPECT_EQ(stats.executions, 1u) << round;  // the current fit only
        EXPECT_DOUBLE_EQ(stats.errorSum, 0.125);
        // The root record counts no iterations of its own; the 4 that the probe reports stand in
        // its child record.
        EXPECT_EQ(stats.totalIterations, 0u);
        // Two steps ran, but only the one added with a name gets a child record.
        ASSERT_EQ(stats.children.size(), 1u);
        const StepStatistics& child = stats.getChild("probe step");
        EXPECT_EQ(child.executions, static_cast<std::uint64_t>(round + 1));  // the step's own count
        EXPECT_EQ(child.totalIterations, 4u);
        // The step keeps summing over its runs while the fitter's record starts afresh with each
        // fit, so the total is 2 after the first round and 4 after the second. Were the record not
        // reset, the second round would show 2 + 4 = 6.
        EXPECT_DOUBLE_EQ(child.values.at("probe").total, 2.0 * (round + 1));
    }
}

TEST_F(FitterFitTest, TheLastOfTwoRegistrationsHolds) {
    BrdfFitter fitter(&metric, model.get(), false);
    const auto step = boost::make_shared<ProbeStep>(0.5f);
    fitter.addStep(step, "first");
    fitter.registerStep("second", step);
    const FittingStepPtr alias = step;  // another pointer to the same step is the same key
    fitter.registerStep("third", alias);
    ASSERT_EQ(fitter.getNamedSteps().size(), 1u);
    EXPECT_EQ(fitter.getNamedSteps().begin()->second, "third");
    // Registering only gives a step a name. The chain holds the step once, from addStep, however
    // often it is registered afterwards.
    EXPECT_EQ(fitter.getSteps().getChildren().size(), 1u);
}

// A fresh folder of a non-ASCII name.
struct TempFolder {
    utils::testing::TestFolder folder;
    // Initialised from folder, which therefore has to be declared first: members are constructed
    // in the order of their declaration.
    std::filesystem::path path{folder.path().native()};
};

std::string readFile(const std::filesystem::path& path) {
    // Binary mode, so that line ends and the bytes of non-ASCII text arrive untranslated. A file
    // that cannot be opened gives an empty string, which then fails the comparisons on its
    // content.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(FitterFitTest, StepsFileUnderTheDebugName) {
    TempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working directory becomes the empty folder, so that a file opened under a relative name
    // by mistake would land where the test looks for it.
    std::filesystem::current_path(folder.path);
    {
        BrdfFitter fitter(&metric, model.get(), true);
        const auto probe = boost::make_shared<ProbeStep>(0.5f);
        fitter.addStep(makeStreamDumpIntegralStep("first", model.get()), "");
        fitter.addStep(probe, "");
        fitter.addStep(makeStreamDumpIntegralStep("second", model.get()), "");

        // An empty name opens nothing.
        fit(fitter);
        EXPECT_TRUE(std::filesystem::is_empty(folder.path));
        EXPECT_TRUE(probe->seen.debugPath.empty());

        // A non-ASCII name: its UTF-8 bytes, the suffix appended, truncated on every fit.
        const std::wstring name = folder.folder.wide("pr\xc3\xbc" "fung \xce\xb1");
        const std::filesystem::path file = folder.path / "pr\xc3\xbc" "fung \xce\xb1.steps.txt";
        // Two fits with the same name: a file opened for appending would hold four lines after the
        // second, while a truncated one holds two each time.
        for (int round = 0; round < 2; ++round) {
            fit(fitter, name);
            const std::string text = readFile(file);
            // A search that may match only at position 0 tests whether the text begins with the
            // label. The second label is looked for behind a line break, which also fixes the
            // order of the two dumps.
            EXPECT_EQ(text.rfind("first\t", 0), 0u) << text;
            EXPECT_NE(text.find("\nsecond\t"), std::string::npos);
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
        }
        // The step receives the path without the ".steps.txt" suffix, which belongs to the steps
        // file alone.
        EXPECT_EQ(probe->seen.debugPath, (folder.path / "pr\xc3\xbc" "fung \xce\xb1").string());

        // Without debug output no file, whatever the name.
        BrdfFitter quiet(&metric, model.get(), false);
        quiet.addStep(makeStreamDumpIntegralStep("quiet", model.get()), "");
        // The file of the earlier fitter has to go first, or the check below would find that one.
        std::filesystem::remove(file);
        fit(quiet, name);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow and before the temporary folder goes away.
    std::filesystem::current_path(previous);
}

TEST_F(FitterFitTest, AThrowingStepClosesTheStepsFileAndCollectsNothing) {
    TempFolder folder;
    BrdfFitter fitter(&metric, model.get(), true);
    fitter.addStep(makeStreamDumpIntegralStep("before", model.get()), "");
    const auto failing = boost::make_shared<ProbeStep>(0.5f, true);
    fitter.addStep(failing, "failing");
    const std::wstring name = folder.folder.wide("fit");
    EXPECT_THROW(fit(fitter, name), std::runtime_error);
    // Read while the fitter still exists: the line written before the failure must already be
    // complete on disk, so the file cannot wait for the fitter's destructor to close it.
    const std::string text = readFile(folder.path / "fit.steps.txt");
    EXPECT_EQ(text.rfind("before\t", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(normal[2], 1.0f);  // not handed back
    EXPECT_EQ(fitter.getStatistics().executions, 0u);
    // getChild appends a record when the name is missing, so this reads 0 whether or not the
    // fitter had made one for the step.
    EXPECT_EQ(fitter.getStatistics().getChild("failing").executions, 0u);
}

TEST_F(FitterFitTest, CopyDataFitterCopiesTheFirstRecordsChannels) {
    CopyDataBrdfFitter fitter(&metric, model.get(), false);
    // Empty set: nothing changes.
    BrdfInputSamples empty(0, 0, -1);
    // A marker value, so that channels the fitter leaves alone can be told from those it writes.
    diffuse[0] = diffuse[1] = diffuse[2] = 0.5f;
    EXPECT_EQ(fitter.fit(empty, 0.1f, 0.2f, -1.0f, 1.0f, normal, &rotation, diffuse, specular, lobe, fresnel, nullptr,
                         nullptr, auxVector, &auxScalar, L"", 0.0f, nullptr, nullptr),
              0.0f);
    EXPECT_EQ(diffuse[0], 0.5f);
    EXPECT_EQ(fitter.getStatistics().executions, 0u);

    // Single-channel records only: the first one's value.
    fit(fitter);
    // A single-channel record fills the first channel only; the second still holds the marker.
    EXPECT_EQ(diffuse[0], set.getSingleChannelHead()->channels()[0].value);
    EXPECT_EQ(diffuse[1], 0.5f);

    // With multi-channel records the first of those.
    test::FakeSvbrdfInput<float> colourInput;
    testing::FakeSample<float> sample;
    sample.lights = testing::pointLight<float>({0.0f, 0.0f, 1.0f});
    // The two colour types carry clearly different values, so a copy taken from the single-channel
    // record would show.
    sample.values[svbrdffitting::ColorType::Trichromatic] = {0.1f, 0.2f, 0.3f};
    sample.values[svbrdffitting::ColorType::Luminance] = {0.9f};
    sample.colorSpec = axf::resource::ColorSpec::xyzE();
    auto index = colourInput.add(sample, svbrdffitting::ColorType::Luminance, svbrdffitting::LightType::DirectionalLight);
    // The same measurement is indexed a second time under the other colour type, which gives the
    // set one single-channel and one multi-channel record.
    auto colour = index;
    colour.colorType = svbrdffitting::ColorType::Trichromatic;
    BrdfInputSamples mixed(0, 0, -1);
    mixed.setSamples(colourInput, {index, colour}, false);
    fitter.fit(mixed, 0.1f, 0.2f, -1.0f, 1.0f, normal, &rotation, diffuse, specular, lobe, fresnel, nullptr, nullptr,
               auxVector, &auxScalar, L"", 0.0f, nullptr, nullptr);
    // The expectation is read from the set and not from the literals above, so it holds whatever
    // conversion the set applies to the colours when it takes them in.
    const BrdfChannelSample* channels = mixed.getMultiChannelHead()->channels();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(diffuse[i], channels[i].value) << i;
}

// Independent: GGX with Schlick Fresnel rendered at the zenith and at a tilted normal; the lobe
// fit alone recovers the first, the loop that alternates the normal with the lobe the second
// (about 30 passes for a 6 degree tilt).
TEST(BaseBrdfFitterFitTest, RecoversLobeAndNormalOfRenderedSamples) {
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model = test::ggxWithSchlickFresnel();
    metrics::FitMetric<float> metric;
    // The sine and cosine of the tilt as x and z, so the vector has unit length.
    const std::array<float, 3> tilted = {0.10452846f, 0.0f, 0.9945219f};  // 6 degrees
    struct Row {
        const char* name;
        std::array<float, 3> truth;
        bool fitNormal;
    };
    for (const Row& row : {Row{"lobe only", {0.0f, 0.0f, 1.0f}, false}, Row{"with the normal", tilted, true}}) {
        test::FakeSvbrdfInput<float> input;
        BrdfInputSamples set(0, 0, -1);
        test::fillSamples(set, input, test::renderedGgxGeometries(*model, 0.2f, 0.5f, 0.25f, row.truth));
        // The 40 normal passes leave room above the 30 or so that the tilt needs. The row without
        // a normal fit does not use them.
        BaseBrdfFitter fitter(&metric, model.get(), 40, 200, 1e-9f, false, row.fitNormal, true, false, true, false,
                              false, false, false, false);
        float normal[3] = {0.0f, 0.0f, 1.0f}, rotation = 0.0f, auxVector[3] = {}, auxScalar = 0.0f;
        // The lobe starts at 0.4 against a true 0.25, and the normal at the zenith in both rows,
        // so the second row has to find the lobe and the full tilt together.
        float diffuse[1] = {}, specular[1] = {}, lobe[1] = {0.4f}, fresnel[1] = {0.04f};
        fitter.fit(set, 0.15f, 0.4f, -1.0f, 1.0f, normal, &rotation, diffuse, specular, lobe, fresnel, nullptr, nullptr,
                   auxVector, &auxScalar, L"", 0.0f, nullptr, nullptr);
        EXPECT_NEAR(lobe[0], 0.25f, 2e-3f) << row.name;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(normal[i], row.truth[i], 2e-3f) << row.name << " " << i;
        // The child record is found under the name the fitter registers for its first lobe step,
        // so this also shows that the step ran under that name.
        EXPECT_GT(fitter.getStatistics().getChild("specular lobe fitting").executions, 0u);
    }
}

// With a sampled start (the SVBRDF fit's per-pixel BRDF fitter) the lobe stages run as one
// chain behind a switch: once from a start near the zenith, else from the start and from the
// zenith; the sampling tries the zenith too, and a joint fit of the normal and the lobe comes
// before the alternation and after it.
TEST(BaseBrdfFitterTest, SampledStartRunsTheStagesBehindASwitch) {
    metrics::FitMetric<float> metric;
    test::ProbeBrdfModel model;
    // The last argument asks for the sampled start. The earlier tests leave it out and get the
    // plain chain.
    BaseBrdfFitter fitter(&metric, &model, 2, 100, 1e-6f, false, true, false, false, true, false, false, false, false,
                          false, true);
    // All stages sit inside the switch, so the fitter's own list has a single entry; the stages
    // are visible only through their registered names.
    ASSERT_EQ(fitter.getSteps().getChildren().size(), 1u);
    EXPECT_TRUE(dynamic_cast<const ConditionalSwitchStep*>(fitter.getSteps().getChildren()[0].get()));
    EXPECT_EQ(names(fitter), (Strings{"first joint fitting", "iterative fitting", "joint normal and lobe fitting",
                                      "lobe sampling", "lobe stages", "nonlinear normal fitting",
                                      "specular lobe fitting", "specular lobe fitting (loop)"}));
    // Without a normal to fit the chain is the plain one.
    BaseBrdfFitter lobeOnly(&metric, &model, 2, 100, 1e-6f, false, false, false, false, true, false, false, false,
                            false, false, true);
    // The sampling stays, but the switch and the joint fits are gone, as they serve the normal.
    EXPECT_EQ(names(lobeOnly), (Strings{"lobe sampling", "specular lobe fitting"}));
}

// Independent: a flat chrome and a plastic tilted by 3 degrees within the plane of incidence,
// rendered at the six images of a ZRK6, and started from a normal that follows the highlights
// as photometric stereo's does (beyond 5 degrees: the zenith start wins) or from one within 5
// degrees, and a metal tilted by 3 degrees at the five Jyxol2 Beta images started at the zenith
// (the in-plane tilts of the start find it); the fit reaches the records, and the tilt within
// the plane and the lobe come back, while the tilt across it stays at the start's.
TEST(BaseBrdfFitterFitTest, SampledStartRecoversNormalsOnOnePlane) {
    brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(45));
    // Normalising changes the info that createModel reads, so it has to come before the model is
    // created.
    info.normalizeFresnelVariant();
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(info.createModel());
    // The chrome row has an F0 of 0.9, so the bound has to lie above that for the fit to reach it.
    model->setFresnelUpperBound(1.0f);
    model->setInitialUserFresnel(0.04f);
    metrics::FitMetric<float> metric;
    // Tilts the zenith within the y-z plane: 3 degrees give about (0, 0.0523, 0.9986). The x
    // component is exactly 0, which the check on the fitted normal relies on.
    const auto tiltY = [](float degrees) {
        const float r = degrees * 3.14159265f / 180.0f;
        return std::array<float, 3>{0.0f, std::sin(r), std::cos(r)};
    };
    struct Row {
        const char* name;
        float diffuse, specular, lobe, f0;
        std::array<float, 3> truth, start;
        // Defaults to false, so the rows that leave it out are rendered at the ZRK6 images.
        bool jyxol2 = false;
    };
    // The starts lie 25, 1 and 0 degrees from the zenith. Only the first is beyond the 5 degrees,
    // so it alone also runs the stages from the zenith; the other two run them once.
    const Row rows[] = {
        {"flat chrome, start 25 degrees off", 0.004f, 0.855f, 0.07f, 0.9f, tiltY(0.0f), tiltY(-25.0f)},
        {"tilted plastic, start 2 degrees short", 0.2f, 0.04f, 0.15f, 0.04f, tiltY(3.0f), tiltY(1.0f)},
        // At the five Jyxol2 Beta images from the zenith a metal tilted by 3 degrees stayed flat
        // without the in-plane tilts of the start.
        {"tilted metal, Jyxol2 Beta, start at the zenith", 0.02f, 0.43f, 0.2418f, 0.6f, tiltY(3.0f), tiltY(0.0f), true},
    };
    const std::vector<test::Geometry> zrk6 = test::instrumentImageGeometries(ov::measurement::ZRK6DeviceDescription(L"1"));
    const std::vector<test::Geometry> jyxol2 =
        test::instrumentImageGeometries(ov::measurement::Jyxol2BetaDeviceDescription(L"1", false));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<test::Measurement> readings;
        // Each image geometry becomes one reading with a single light. The readings carry no
        // values until render fills them in from the row's true parameters.
        for (const test::Geometry& g : row.jyxol2 ? jyxol2 : zrk6) readings.push_back({g.view, {g.light}});
        test::RenderParameters truth{.normal = row.truth, .diffuse = row.diffuse, .specular = row.specular,
                                     .lobe = {row.lobe}, .fresnel = {row.f0}};
        test::render(*model, truth, readings);
        test::FakeSvbrdfInput<float> input;
        BrdfInputSamples set(0.3f, 1.0f, 90.0f);
        test::fillSamples(set, input, readings);
        BaseBrdfFitter fitter(&metric, model.get(), 2, 200, 1e-5f, false, true, true, false, true, false, false,
                              false, false, false, true);
        // A copy of the row's start, because the fit writes its result into the same array.
        float normal[3] = {row.start[0], row.start[1], row.start[2]}, rotation = 0.0f, auxVector[3] = {};
        // The lobe, F0 and the amounts start at the same values for every row, so the rows differ
        // only in their truth, their start normal and their instrument.
        float auxScalar = 0.0f, diffuse[1] = {}, specular[1] = {}, lobe[1] = {0.3f}, fresnel[1] = {0.04f};
        const float error = fitter.fit(set, 0.3f, 0.0f, -1.0f, 1.0f, normal, &rotation, diffuse, specular, lobe,
                                       fresnel, nullptr, nullptr, auxVector, &auxScalar, L"", 0.0f, nullptr, nullptr);
        // The joint fit's cost per record, against readings of 0.03 to 3.
        EXPECT_LT(error, 1e-5f);
        // Since the normal has no x component, the arcsine of y is its signed tilt within the
        // plane; it has to match the truth to 0.05 degrees.
        EXPECT_NEAR(std::asin(normal[1]) * 180.0 / M_PI, std::asin(row.truth[1]) * 180.0 / M_PI, 0.05);
        // Compared exactly: readings that lie in one plane say nothing about the tilt across it,
        // so the fit must leave the start's 0 untouched and not drift by rounding.
        EXPECT_EQ(normal[0], 0.0f);
        // The tolerance is 1 % of the true lobe and so scales with it: 0.0007 for the chrome's
        // 0.07 and about 0.0024 for the metal's 0.2418.
        EXPECT_NEAR(lobe[0], row.lobe, 0.01 * row.lobe);
    }
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
