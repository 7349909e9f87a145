// The per-pixel pipeline of the SVBRDF fitter: the root chain it builds, the debug dumps and
// paths by debug level and folder, and the "steps.txt" listing.
#include "processing/svbrdffitting/svbrdf_fitter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/svbrdffitting/brdf_fitting_step.h"
#include "processing/svbrdffitting/brdf_fitting_thread.h"
#include "processing/svbrdffitting/clear_coat_fitting_step.h"
#include "processing/svbrdffitting/image_dump_step.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/svbrdf_fitter_test_support.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using KORVELT::brdf::test::describe;
using test::AdderFixture;
using test::stepNames;

// Runs the test inside a temporary working folder: the debug paths are relative to it.
class PipelineTest : public testing::Test {
protected:
    // The working folder belongs to the whole process, so these tests must not run concurrently
    // within one process. The old path is saved before the switch, as TearDown needs it.
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
    }
    // Runs before the fixture's members are destroyed, so the process has left the temporary
    // folder by the time its object goes away.
    void TearDown() override { std::filesystem::current_path(previous); }

    // Builds the pipeline of a fitter configured by `configure`; stdout is returned in `output`.
    std::unique_ptr<AdderFixture> build(const std::function<void(SvbrdfFittingOptions&)>& configure,
                                        bool separateColor = false) {
        // Each call makes a fresh fitter but uses the same input and working folder, so a second
        // build meets the files of the first.
        auto f = std::make_unique<AdderFixture>(describe(L"GGX", L"Schlick1994"), configure);
        // Must be set before createFittingSteps, which decides the shape of the chain from it.
        f->fitter.separateColorFitting = separateColor;
        testing::internal::CaptureStdout();
        // Only builds the chain; no step is executed, so the tests see structure, paths and the
        // listing but no fitted values.
        f->fitter.createFittingSteps(input, f->model.get());
        output = testing::internal::GetCapturedStdout();
        return f;
    }

    std::vector<std::string> listing() const {
        std::istringstream in(folder.read("fit_dbg/steps.txt"));
        std::vector<std::string> lines;
        // A final newline adds no empty entry, and an empty text gives no lines at all.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    ov::test::TempFolder folder;
    std::filesystem::path previous;
    test::GridInput input{4, 4, 1};
    // Replaced by each build, so check it before building again.
    std::string output;
};

// A flat view of one child of the root chain; dump is true when its step writes images.
struct Entry {
    std::string name;
    double weight;
    bool dump;
};

std::vector<Entry> entries(const SvbrdfFitterL2& fitter) {
    std::vector<Entry> out;
    for (const auto& child : fitter.getRootStep().getChildren())
        out.push_back({child.name, child.weight, boost::dynamic_pointer_cast<ImageDumpStep<float>>(child.step) != nullptr});
    return out;
}

// Keeps the empty names too, so that a comparison also fixes where the unnamed steps stand.
std::vector<std::string> names(const SvbrdfFitterL2& fitter) {
    std::vector<std::string> out;
    for (const auto& child : fitter.getRootStep().getChildren()) out.push_back(child.name);
    return out;
}

// The index counts image dumps as well: "BRDF Fitting" is child 2 at debug level 1 but child 1 at
// level 0. An index past the end throws, and a step of another kind gives null.
boost::shared_ptr<BrdfFittingStep<float>> fittingStep(const SvbrdfFitterL2& fitter, std::size_t i) {
    return boost::dynamic_pointer_cast<BrdfFittingStep<float>>(fitter.getRootStep().getChildren().at(i).step);
}

// The placeholder matches no expected prefix, so a wrong step kind shows up as a readable mismatch
// instead of a null dereference.
std::wstring dumpPrefix(const SvbrdfFitterL2& fitter, std::size_t i) {
    const auto dump = boost::dynamic_pointer_cast<ImageDumpStep<float>>(fitter.getRootStep().getChildren().at(i).step);
    return dump ? dump->getPrefix() : L"(no dump)";
}

// The number of a listing line "Step NN: <name padded to 30> <leaf>", -1 when the line has
// another layout, name or leaf.
int lineNumber(const std::string& line, const std::string& name, const std::string& leaf) {
    // For example, "Step 07: ", then "Normal init" filled up to 30 characters, a space and
    // "/normalinit_" gives 7.
    const std::string prefix = "Step ";
    const std::size_t colon = line.find(": ");
    // Requires at least two characters for the number: in "Step 07: " the colon is at 7 and
    // passes, in "Step 7: " it is at 6 and the line is refused.
    if (line.rfind(prefix, 0) != 0 || colon == std::string::npos || colon < prefix.size() + 2) return -1;
    const std::string digits = line.substr(prefix.size(), colon - prefix.size());
    // Keeps signs, blanks and letters away from stoi, which would accept some of them and throw on
    // others.
    if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    std::string padded = name;
    // resize would also cut a name longer than 30 characters; the names looked up here are
    // shorter.
    padded.resize(30, ' ');
    // The separating space is part of the match even when the leaf is empty, so such a line ends
    // in blanks.
    if (line.substr(colon + 2) != padded + " " + leaf) return -1;
    return std::stoi(digits);
}

TEST_F(PipelineTest, DebugLevelOneListsTheRootStepsAndDumpsAfterEach) {
    const auto f = build([](SvbrdfFittingOptions& o) { o.debugLevel = 1; });
    EXPECT_NE(output.find("  WARNING: Roughness sampling and Anisorot sampling not supported in per-pixel pipeline.\n"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory("fit_dbg"));
    // The empty names are the image dumps, one after each step except the last.
    EXPECT_EQ(names(f->fitter), (std::vector<std::string>{"Normal init", "", "BRDF Fitting", "", "Neighbours' starts",
                                                          "", "Print final RMSE"}));
    const auto e = entries(f->fitter);
    EXPECT_EQ(e[0].weight, 1.0);
    EXPECT_EQ(e[2].weight, 8.0);
    EXPECT_EQ(e[4].weight, 0.5);
    EXPECT_EQ(e[6].weight, 0.0);
    EXPECT_TRUE(e[1].dump && e[3].dump && e[5].dump);
    EXPECT_EQ(e[1].weight, 0.0);
    EXPECT_EQ(dumpPrefix(f->fitter, 1), L"fit_dbg/normalinit_");
    // The dump after the BRDF fit has a leaf of its own, apart from the "fit_" of the step's own
    // debug files; the normal initialisation uses one prefix for both.
    EXPECT_EQ(dumpPrefix(f->fitter, 3), L"fit_dbg/afterfit_");
    EXPECT_EQ(dumpPrefix(f->fitter, 5), L"fit_dbg/neighbours_");
    EXPECT_TRUE(boost::dynamic_pointer_cast<PrintRMSEStep<float>>(f->fitter.getRootStep().getChildren()[6].step));

    const auto normal = fittingStep(f->fitter, 0);
    const auto brdf = fittingStep(f->fitter, 2);
    // The cast gives null for another kind of step, so this has to stop the test before the
    // pointers are used.
    ASSERT_TRUE(normal && brdf);
    EXPECT_EQ(normal->getDebugPrefix(), "fit_dbg/normalinit_");
    EXPECT_EQ(normal->getName(), L"Initial normal fitting");
    EXPECT_EQ(brdf->getDebugPrefix(), "fit_dbg/fit_");
    EXPECT_EQ(brdf->getName(), L"BRDF fitting");
    // One provider for the pipeline, with the steps' default sampling.
    EXPECT_EQ(normal->getSampleIndexProvider(), brdf->getSampleIndexProvider());
    EXPECT_TRUE(boost::dynamic_pointer_cast<PerPixelSampleIndexProvider<float>>(brdf->getSampleIndexProvider()));
    EXPECT_EQ(brdf->getSamplingOptions().strategy, PIXELS_REGULAR);
    EXPECT_EQ(brdf->getSamplingOptions().colorType, ColorType::Unspecific);
    // The factories ran for the context: the BRDF fitter refines the colour itself, and then
    // every free parameter together.
    ASSERT_EQ(brdf->getNumThreads(), 1u);
    // From here on this variable hides the helper function of the same name.
    const auto names = stepNames(*brdf->getThread(0)->getFitter());
    // Guards the iterator arithmetic below: end() - 2 is valid only with two or more entries.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"color refinement", "joint refinement"}));
    // The suspect pixels' further starts: the last refinement alone, over the same pixels.
    const auto neighbours = fittingStep(f->fitter, 4);
    ASSERT_TRUE(neighbours);
    EXPECT_EQ(neighbours->getDebugPrefix(), "fit_dbg/neighbours_");
    EXPECT_EQ(neighbours->getName(), L"Neighbours' starts");
    EXPECT_EQ(neighbours->getSampleIndexProvider(), brdf->getSampleIndexProvider());
    // Compares the whole list, not just its tail, so an added earlier stage would fail here.
    EXPECT_EQ(stepNames(*neighbours->getThread(0)->getFitter()), std::vector<std::string>{"joint refinement"});

    const auto lines = listing();
    // Seven children give four lines, because the three dumps get none of their own; each appears
    // as the leaf on the line of the step before it.
    ASSERT_EQ(lines.size(), 4u);
    // The starting number is read, not assumed, so the test does not depend on what was numbered
    // before it. A line with the wrong layout gives -1 and fails the check below.
    const int first = lineNumber(lines[0], "Normal init", "/normalinit_");
    EXPECT_GT(first, 0) << lines[0];
    EXPECT_EQ(lineNumber(lines[1], "BRDF Fitting", "/afterfit_"), first + 1) << lines[1];
    EXPECT_EQ(lineNumber(lines[2], "Neighbours' starts", "/neighbours_"), first + 2) << lines[2];
    // No dump follows the last step, hence the empty leaf.
    EXPECT_EQ(lineNumber(lines[3], "Print final RMSE", ""), first + 3) << lines[3];

    // A second fit appends and continues the numbers.
    const auto g = build([](SvbrdfFittingOptions& o) { o.debugLevel = 1; });
    const auto more = listing();
    // Four old lines and four new ones: entry 4 is the second build's first step and entry 7 its
    // last, so their numbers are first + 4 and first + 7.
    ASSERT_EQ(more.size(), 8u);
    EXPECT_EQ(lineNumber(more[4], "Normal init", "/normalinit_"), first + 4) << more[4];
    EXPECT_EQ(lineNumber(more[7], "Print final RMSE", ""), first + 7) << more[7];
}

// The default options stand for level 0. The sampling warning is independent of the level and is
// still printed.
TEST_F(PipelineTest, DebugLevelZeroMakesNoFolderDumpsOrListing) {
    const auto f = build([](SvbrdfFittingOptions&) {});
    EXPECT_NE(output.find("WARNING: Roughness sampling"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("fit_dbg"));
    EXPECT_EQ(names(f->fitter),
              (std::vector<std::string>{"Normal init", "BRDF Fitting", "Neighbours' starts", "Print final RMSE"}));
    // Without dumps in between, the two fitting steps are neighbours at 0 and 1.
    EXPECT_EQ(fittingStep(f->fitter, 0)->getDebugPrefix(), "");
    EXPECT_EQ(fittingStep(f->fitter, 1)->getDebugPrefix(), "");
}

// Level 1 still adds the dumps, with the leaf alone as prefix, whereas the fitting steps' own
// debug prefix becomes empty.
TEST_F(PipelineTest, EmptyFolderDumpsBareLeavesWithoutListing) {
    const auto f = build([](SvbrdfFittingOptions& o) {
        o.debugLevel = 1;
        o.debugFolder.clear();
    });
    EXPECT_EQ(dumpPrefix(f->fitter, 1), L"normalinit_");
    EXPECT_EQ(dumpPrefix(f->fitter, 3), L"afterfit_");
    EXPECT_EQ(fittingStep(f->fitter, 0)->getDebugPrefix(), "");
    EXPECT_FALSE(std::filesystem::exists("steps.txt"));
    // Relative paths end up in this folder, so its being empty shows that the build wrote nothing
    // at all.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// With a dump after each step but the last, named steps have even indices and dumps odd ones.
TEST_F(PipelineTest, SeparateColorFittingAndFinalError) {
    const auto f = build(
        [](SvbrdfFittingOptions& o) {
            o.debugLevel = 1;
            o.outputFlags.addFinalErrorStep = true;
            // Two contexts let the test look at the second one and see that the factory ran for it
            // as well.
            o.numThreads = 2;
        },
        true);
    EXPECT_EQ(names(f->fitter), (std::vector<std::string>{"Normal init", "", "BRDF Fitting", "",
                                                          "Separate Color Fitting", "", "Neighbours' starts", "",
                                                          "Compute final fitting error", "", "Print final RMSE"}));
    const auto e = entries(f->fitter);
    EXPECT_EQ(e[4].weight, 1.0);
    EXPECT_EQ(e[8].weight, 0.1);
    EXPECT_EQ(dumpPrefix(f->fitter, 5), L"fit_dbg/sepcolorfit_");
    EXPECT_EQ(dumpPrefix(f->fitter, 7), L"fit_dbg/neighbours_");
    EXPECT_EQ(dumpPrefix(f->fitter, 9), L"fit_dbg/comperror_");
    const auto color = fittingStep(f->fitter, 4);
    EXPECT_EQ(color->getDebugPrefix(), "fit_dbg/color_");
    EXPECT_EQ(color->getName(), L"Color fitting");
    EXPECT_EQ(color->getSampleIndexProvider(), fittingStep(f->fitter, 0)->getSampleIndexProvider());
    // Makes the access to context 1 below valid.
    ASSERT_EQ(color->getNumThreads(), 2u);
    // The two refinements that otherwise end the BRDF fitter run in this step instead; the checks
    // below make sure that they are gone from there.
    EXPECT_EQ(stepNames(*color->getThread(1)->getFitter()),
              (std::vector<std::string>{"color refinement", "joint refinement"}));
    // Without its own colour refinement in the BRDF fitter, nor a joint refinement before the
    // colours are fitted.
    const auto brdfNames = stepNames(*fittingStep(f->fitter, 2)->getThread(0)->getFitter());
    EXPECT_EQ(std::count(brdfNames.begin(), brdfNames.end(), "color refinement"), 0);
    EXPECT_EQ(std::count(brdfNames.begin(), brdfNames.end(), "joint refinement"), 0);
    const auto error = fittingStep(f->fitter, 8);
    EXPECT_EQ(error->getDebugPrefix(), "fit_dbg/comperror_");
    // The error step has a provider of its own, unlike the fitting steps, which share one.
    EXPECT_NE(error->getSampleIndexProvider(), color->getSampleIndexProvider());
    EXPECT_EQ(stepNames(*error->getThread(0)->getFitter()), std::vector<std::string>{"compute BRDF fitting error"});
}

// The fitting steps have an empty debug prefix at level 0, but the clear coat step gets its path
// whatever the level. Building still creates no folder.
TEST_F(PipelineTest, ClearCoatComesFirstWithItsPathEvenAtLevelZero) {
    const auto f = build([](SvbrdfFittingOptions& o) { o.fitClearCoat = true; });
    EXPECT_EQ(names(f->fitter),
              (std::vector<std::string>{"Clear Coat", "Normal init", "BRDF Fitting", "Neighbours' starts",
                                        "Print final RMSE"}));
    const auto coat =
        boost::dynamic_pointer_cast<ClearCoatFittingStep<float>>(f->fitter.getRootStep().getChildren()[0].step);
    ASSERT_TRUE(coat);
    EXPECT_EQ(coat->getDumpPrefix(), L"fit_dbg/clearcoat_");
    EXPECT_EQ(f->fitter.getRootStep().getChildren()[0].weight, 1.0);
    EXPECT_FALSE(std::filesystem::exists("fit_dbg"));

    const auto g = build([](SvbrdfFittingOptions& o) {
        o.fitClearCoat = true;
        o.debugFolder.clear();
    });
    const auto bare =
        boost::dynamic_pointer_cast<ClearCoatFittingStep<float>>(g->fitter.getRootStep().getChildren()[0].step);
    // With an empty folder the prefix is empty altogether, not the bare leaf that an image dump
    // would get.
    EXPECT_EQ(bare->getDumpPrefix(), L"");
}

TEST_F(PipelineTest, NestedChainsGetDumpsButNoLine) {
    AdderFixture f(describe(L"GGX", L"Schlick1994"), [](SvbrdfFittingOptions& o) { o.debugLevel = 1; });
    // Nothing here runs createFittingSteps, so the test makes the folder itself; the listing
    // cannot be opened without it.
    std::filesystem::create_directory("fit_dbg");
    MultiStep<float> nested;
    f.fitter.addStep(nested, boost::make_shared<PrintRMSEStep<float>>("x"), "Nested", L"fit_dbg/nested_", 1.0);
    // The step and its dump both go into the chain passed in, not into the root.
    ASSERT_EQ(nested.getChildren().size(), 2u);
    EXPECT_TRUE(boost::dynamic_pointer_cast<ImageDumpStep<float>>(nested.getChildren()[1].step));
    EXPECT_TRUE(listing().empty());

    // The earlier of the two kinds of last separator starts the leaf.
    f.fitter.addMainStep(boost::make_shared<PrintRMSEStep<float>>("x"), "Main", L"fit_dbg/a\\b/c_", 1.0);
    // A path without any separator is its own leaf.
    f.fitter.addMainStep(boost::make_shared<PrintRMSEStep<float>>("x"), "Plain", L"leaf_", 1.0);
    const auto lines = listing();
    ASSERT_EQ(lines.size(), 2u);
    // In fit_dbg/a\b/c_ the last backslash is at 9 and the last slash at 11; the leaf starts at 9,
    // separator included.
    EXPECT_GT(lineNumber(lines[0], "Main", "\\b/c_"), 0) << lines[0];
    EXPECT_GT(lineNumber(lines[1], "Plain", "leaf_"), 0) << lines[1];
    // Two main steps with a dump each; the nested chain was never attached to the root.
    EXPECT_EQ(f.fitter.getRootStep().getChildren().size(), 4u);

    // A listing that cannot be opened is skipped; the step stays.
    std::filesystem::remove("fit_dbg/steps.txt");
    // A folder of that name makes opening the file for writing fail.
    std::filesystem::create_directory("fit_dbg/steps.txt");
    f.fitter.addMainStep(boost::make_shared<PrintRMSEStep<float>>("x"), "Skipped", L"", 1.0);
    // Just one more child: an empty path adds no dump after the step.
    EXPECT_EQ(f.fitter.getRootStep().getChildren().size(), 5u);
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
