// The optimizer: working copies cropped to the two measurement windows, band data sets, the runs
// with their steps, progress, log lines and debug files, and the step error check.
#include "processing/translucency/parameter_optimizer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "processing/translucency/data_set_simulator.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/per_channel_parameter_refiner.h"
#include "processing/translucency/sphere_set_up.h"
#include "processing/translucency/tests/fitting_fixtures.h"
#include "processing/translucency/tests/test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"
#include "processing/utils/texture.h"

namespace KORVELT::translucency {
namespace {

namespace fs = std::filesystem;
using test_support::chipOf;
using test_support::GreyBackingDefinition;
using test_support::materialOf;
using test_support::RecordingListener;
using test_support::stripCurve;

// Three spectral channels, which fall at 450, 550 and 650 nm. The warnings tested below name the
// channels by these wavelengths, so a change here changes the expected texts.
const SpectralConfig kThree{false, 3, 450.0f, 650.0f};

// 20 strips of 0.5 mm over y 0 ... 10 on the thick piece (x -6 ... -4), value i² + channel.
RegionValues squaresCurve() {
    // The squares differ from strip to strip, so the values left after a crop show which strips
    // survived: 9 can only be strip 3 and 169 only strip 13.
    return stripCurve(20, 0.0, 0.5, -6.0, -4.0, 1.0, 3, [](int i, int c) { return i * i + c; });
}

// The 40 x 20 mm chip of two pieces (1 mm for x < 0, 0.5 mm beyond), lit from above.
std::shared_ptr<FittingBase::DataSet> dataSetOf(std::shared_ptr<SampleGeometryDefinition> chip, bool withBacking,
                                                std::vector<RegionValues> curves) {
    auto set = std::make_shared<FittingBase::DataSet>();
    // A null chip stands for the default one, so that most tests need not build a geometry.
    set->geometry = chip ? chip : chipOf(20.0, {{1.0, 20.0}, {0.5, 20.0}});
    set->cameraPosition = {0.0, 0.0, 300.0};
    set->lightSource = std::make_shared<SphereLight>(Vector3d{0.0, 0.0, 1.01}, Vector3d{0.0, 0.0, 1.0}, 75.0, 18.8);
    if (withBacking) set->backing = std::make_shared<GreyBackingDefinition>();
    // Both lists start out equal. A test can then see that cropping and band averaging touch the
    // curves and leave the simple-model curves at their full length.
    set->curves = curves;
    set->simpleModelCurves = curves;
    return set;
}

std::vector<float> valuesOfChannel(const RegionValues& curve, int channel) {
    std::vector<float> out;
    for (std::size_t r = 0; r < curve.regions.size(); ++r) out.push_back(curve.valuesOf(r)[channel]);
    return out;
}

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> out;
    // Iterating over a folder that does not exist would throw, and a run that writes nothing may
    // never create it. Such a folder counts as empty. Subfolders are listed by name, without their
    // contents.
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
    return out;
}

// A step that computes nothing: it leaves a recognisable material and returns the errors it was
// given, so the tests can steer the optimizer's own checks and see the order of calls.
class FakeStep : public ParameterOptimizerStep {
public:
    FakeStep(std::string name_, std::wstring description_, std::vector<double> errors_, float sigmaS_)
        : name(std::move(name_)), description(std::move(description_)), errors(std::move(errors_)), sigmaS(sigmaS_) {}

    RefineResult refineParameters(const ParameterOptimizerInterface* optimizer, TranslucentMaterial& material,
                                  utils::ProgressListener* listener) override {
        ++calls;
        seenDataSets = optimizer->getDataSets().size();
        // The whole material is replaced, with a scattering chosen per step. The value found after
        // a run therefore tells which step ran last.
        material = materialOf(kThree, 0.1f, sigmaS);
        // The end of the step in its own range 0 to 1; the optimizer scales it to the step's share
        // before the outer listener sees it.
        if (listener != nullptr) listener->setProgress(1.0);
        return RefineResult{errors};
    }
    std::string getName() const override { return name; }
    std::wstring getDescription() const override { return description; }

    std::string name;
    std::wstring description;
    std::vector<double> errors;
    float sigmaS;
    int calls = 0;
    std::size_t seenDataSets = 0;
};

class ParameterOptimizerRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep the folders apart, both between processes and
        // between tests of one process.
        folder = fs::temp_directory_path() / ("parameter_optimizer_test_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        // Engine type 1 is not a stochastic one, as the last test checks, so repeated evaluations
        // of the same material carry no sampling noise. One sample and a width of 6 pixels only
        // keep the debug image cheap.
        optimizer.errorSimulatorSettings.engineType = 1;
        optimizer.imageSimulatorSettings.numSamples = 1;
        optimizer.debugImageWidth = 6;
        // Two sets instead of one, so that the numbering of the debug files shows: the first has
        // no suffix and the second gets _1.
        optimizer.setData({dataSetOf(nullptr, true, {squaresCurve()}), dataSetOf(nullptr, true, {squaresCurve()})},
                          kThree);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The data sets with the readings of a chip as the error engine makes them.
    std::vector<std::shared_ptr<FittingBase::DataSet>> readingsOf(const TranslucentMaterial& chip) const {
        std::vector<std::shared_ptr<FittingBase::DataSet>> sets;
        for (const auto& input : optimizer.getInputDataSets()) {
            // The copy is needed because simulate writes into the curves. Geometry, light and
            // backing remain shared with the input set, while the list of curves is the copy's
            // own.
            auto set = std::make_shared<FittingBase::DataSet>(*input);
            const HomogeneousTranslucentMaterial simulated(chip, kThree);
            ParameterDataSetSimulatorImpl simulator(set, kThree, simulated, optimizer.errorSimulatorSettings, 800, 1.15);
            // The regions are taken from the very curves that receive the values, so the readings
            // keep their places and only their numbers change.
            simulator.simulate(set->curves, simulated, extractRegions(set->curves));
            sets.push_back(set);
        }
        return sets;
    }

    fs::path folder;
    ParameterOptimizer optimizer{std::make_shared<RelativeErrorMetric>()};
    TranslucentMaterial material = materialOf(kThree, 0.1f, 2.0f);
};

TEST(ParameterOptimizerTest, ConstructorValues) {
    const ParameterOptimizer optimizer(std::make_shared<L1Metric>());
    const EngineSettings& e = optimizer.errorSimulatorSettings;
    const EngineSettings& i = optimizer.imageSimulatorSettings;
    // The settings are put into one vector so that a mismatch prints all of them at once. The
    // values of both engines differ only in the sample counts and the accuracy.
    EXPECT_EQ(
        std::vector<double>({double(e.engineType), double(e.numSamples), double(e.numSamplesMax), double(e.maxRayDepth),
                             double(e.minRRDepth), e.minVertexProb, e.minPathProb, e.accuracy}),
        std::vector<double>({2, 0, 10000, 100, 10, 0, 0, 0.005}));
    EXPECT_EQ(
        std::vector<double>({double(i.engineType), double(i.numSamples), double(i.numSamplesMax), double(i.maxRayDepth),
                             double(i.minRRDepth), i.minVertexProb, i.minPathProb, i.accuracy}),
        std::vector<double>({2, 32, 2000000, 100, 10, 0, 0, 0.01}));
    EXPECT_EQ(optimizer.windowWidth, 0.5);
    EXPECT_EQ(optimizer.debugImageWidth, 300);
    // Before setData the configuration is a tristimulus one with zero channels, so nothing can be
    // evaluated with it yet.
    EXPECT_TRUE(optimizer.spectralConfig.isTristimulus);
    EXPECT_EQ(optimizer.spectralConfig.channelCount, 0);
    EXPECT_TRUE(optimizer.usesStochasticEngine());
}

TEST(ParameterOptimizerTest, MeasurementWindowsOfACurve) {
    // The strips cover y 0 to 10. The windows are centred at a quarter and three quarters of that,
    // 2.5 and 7.5, and each is width * 5 mm wide: at 0.5 that is 2.5 mm, so 1.25 to 3.75. At width
    // 1 the windows meet in the middle, at 0 they shrink to points.
    const std::vector<DataSetRegion> regions = squaresCurve().regions;
    struct Case {
        double width;
        std::vector<Band> windows;
    };
    const Case cases[] = {
        {0.5, {{1.25, 3.75}, {6.25, 8.75}}},
        {0.0, {{2.5, 2.5}, {7.5, 7.5}}},
        {1.0, {{0.0, 5.0}, {5.0, 10.0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(measurementWindows(regions, c.width), c.windows) << c.width;
}

TEST(ParameterOptimizerTest, WorkingCopiesAreCroppedByTheirFirstCurve) {
    // The second curve follows the windows of the first; two regions or no curve: no crop.
    const RegionValues shifted = stripCurve(20, 2.0, 0.5, -6.0, -4.0, 1.0, 3, [](int i, int) { return i; });
    // A curve of two regions is already one region per half, so a set that begins with it is left
    // as it is.
    const RegionValues two = stripCurve(2, 0.0, 5.0, -6.0, -4.0, 1.0, 3, [](int i, int) { return i; });
    const auto cropped = dataSetOf(nullptr, true, {squaresCurve(), shifted});
    const auto small = dataSetOf(nullptr, true, {two, squaresCurve()});
    const auto empty = dataSetOf(nullptr, true, {});

    ParameterOptimizer optimizer(std::make_shared<RelativeErrorMetric>());
    optimizer.setData({cropped, small, empty}, kThree);
    ASSERT_EQ(optimizer.getDataSets().size(), 3u);
    // The input list keeps the caller's own pointers, whereas the working list below holds copies.
    // This is what allows bands to be built later from uncropped curves.
    EXPECT_EQ(optimizer.getInputDataSets()[0], cropped);

    const FittingBase::DataSet& first = *optimizer.getDataSets()[0];
    EXPECT_NE(&first, cropped.get());
    // The crop concerns the curves only, so the copy goes on sharing the geometry.
    EXPECT_EQ(first.geometry, cropped->geometry);
    ASSERT_EQ(first.curves.size(), 2u);
    // Strips [1.5, 2] ... [3, 3.5] and [6.5, 7] ... [8, 8.5].
    EXPECT_EQ(valuesOfChannel(first.curves[0], 0), std::vector<float>({9, 16, 25, 36, 169, 196, 225, 256}));
    // The shifted curve starts at y = 2. Under the first curve's windows its strips 0 to 2 (up to
    // 3.5) and 9 to 12 (6.5 to 8.5) lie fully inside. Windows of its own would be centred at 4.5
    // and 9.5 and keep others.
    EXPECT_EQ(valuesOfChannel(first.curves[1], 0), std::vector<float>({0, 1, 2, 9, 10, 11, 12}));
    EXPECT_EQ(first.simpleModelCurves[0].regions.size(), 20u);
    // The caller's curve still has all its strips, so the crop did not write through to the input.
    EXPECT_EQ(cropped->curves[0].regions.size(), 20u);

    // The decision falls on the first curve for the whole set: the second curve has 20 strips and
    // would be cropped on its own, yet it stays complete.
    EXPECT_EQ(optimizer.getDataSets()[1]->curves[1].regions.size(), 20u);
    // A set without curves is copied as well, so the working sets are separate objects in every
    // case.
    EXPECT_NE(optimizer.getDataSets()[2], empty);
    EXPECT_TRUE(optimizer.getDataSets()[2]->curves.empty());

    // Width 0 keeps nothing of a curve of strips; a second setData starts afresh.
    optimizer.windowWidth = 0.0;
    // The width is read during setData, so it has to be changed before this call. A window without
    // extent holds no 0.5 mm strip completely.
    optimizer.setData({cropped}, kThree);
    ASSERT_EQ(optimizer.getDataSets().size(), 1u);
    EXPECT_TRUE(optimizer.getDataSets()[0]->curves[0].regions.empty());
}

TEST(ParameterOptimizerTest, BandDataSetsReduceTheInputCurvesToOneRegionPerWindow) {
    const RegionValues two = stripCurve(2, 0.0, 5.0, -6.0, -4.0, 1.0, 3, [](int i, int) { return i; });
    ParameterOptimizer optimizer(std::make_shared<RelativeErrorMetric>());
    // The working copies are made here, at the default width of 0.5. Bands built from them would
    // average strips 3 to 6 in the lower window and give 21.5 instead of the 28.5 expected below.
    optimizer.setData({dataSetOf(nullptr, true, {squaresCurve()}), dataSetOf(nullptr, true, {two})}, kThree);
    // The bands come from the input sets at the width of the call, not from the cropped copies.
    optimizer.windowWidth = 1.0;
    const auto bands = optimizer.getBandDataSets();
    ASSERT_EQ(bands.size(), 2u);
    const RegionValues& reduced = bands[0]->curves[0];
    ASSERT_EQ(reduced.regions.size(), 2u);
    // Means of i² (+ channel) over strips 0 ... 9 and 10 ... 19.
    EXPECT_FLOAT_EQ(reduced.valuesOf(0)[0], 28.5f);
    // Channel 2 adds 2 to every strip and so to the mean: 285 / 10 + 2 = 30.5. This shows that the
    // channels are averaged separately.
    EXPECT_FLOAT_EQ(reduced.valuesOf(0)[2], 30.5f);
    EXPECT_FLOAT_EQ(reduced.valuesOf(1)[0], 218.5f);
    EXPECT_EQ(bands[0]->simpleModelCurves[0].regions.size(), 20u);
    // The curve keeps its two regions, but the set is still a new object, so callers may change
    // band sets without touching the input.
    EXPECT_NE(bands[1], optimizer.getInputDataSets()[1]);
    EXPECT_EQ(bands[1]->curves[0].regions.size(), 2u);
}

TEST(ParameterOptimizerTest, DebugImageUsesTheLastDataSetWithABacking) {
    // Chips 40 x 20, 20 x 20 and 60 x 20 mm: the image's aspect tells which was drawn.
    const auto wide = dataSetOf(nullptr, true, {});
    const auto square = dataSetOf(chipOf(20.0, {{1.0, 20.0}}), true, {});
    const auto bare = dataSetOf(chipOf(20.0, {{1.0, 60.0}}), false, {});
    struct Case {
        std::vector<std::shared_ptr<FittingBase::DataSet>> sets;
        std::uint64_t height;
    };
    // At 12 pixels wide the chips give heights of 6, 12 and 4. In the first row the bare set comes
    // last but has no backing, so the square one is drawn. With no backing in any set, as in the
    // last row, the bare one is drawn after all, 12 * 20 / 60 = 4.
    const Case cases[] = {{{wide, square, bare}, 12}, {{square, wide, bare}, 6}, {{bare, wide}, 6}, {{bare}, 4}};
    for (const Case& c : cases) {
        ParameterOptimizer optimizer(std::make_shared<RelativeErrorMetric>());
        optimizer.imageSimulatorSettings.numSamples = 1;
        optimizer.imageSimulatorSettings.maxRayDepth = 4;
        // The sets have no curves at all, which suffices because the image depends on the scene
        // and not on the readings.
        optimizer.setData(c.sets, kThree);
        utils::Texture<float> image;
        optimizer.renderDebugImage(materialOf(kThree, 0.1f, 1.0f), 12, 1.15, image, nullptr);
        EXPECT_EQ(image.getWidth(), 12u);
        EXPECT_EQ(image.getHeight(), c.height) << c.sets.size();
    }
}

TEST_F(ParameterOptimizerRunTest, InitialErrorWritesTheCurvesParametersAndImage) {
    // Level 2 is enough for the curves of both sets, the parameters and the image. The tests below
    // use levels 0, 1 and 3 to show what each one leaves out.
    optimizer.setDebugOutput(folder.wstring(), 2);
    RecordingListener listener;
    optimizer.computeInitialError(material, &listener);
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"data.txt", "initial.txt", "data_1.txt", "initial_1.txt",
                                                      "initial_params.txt", "initial.exr"}));
    ASSERT_EQ(listener.lines.size(), 2u);
    EXPECT_EQ(listener.lines[0].rfind(L"initial error: ", 0), 0u);
    EXPECT_EQ(listener.lines[0].substr(listener.lines[0].size() - 3), L" %\n");
    EXPECT_EQ(listener.lines[1].rfind(L"initial DeltaE: ", 0), 0u);
    EXPECT_EQ(listener.actions, std::vector<std::wstring>({L"Rendering debug image"}));
    // The evaluations end at 0.5; the image fills the rest.
    ASSERT_FALSE(listener.progress.empty());
    // With an image to follow, the evaluations may claim only the first half of the range. The
    // first value reported must therefore be 0.5 and not 1.
    EXPECT_EQ(listener.progress.front(), 0.5);
    for (double p : listener.progress) EXPECT_GE(p, 0.5);

    // The parameter dump at precision 20.
    std::ifstream params(folder / "initial_params.txt");
    std::string line;
    std::getline(params, line);
    // The stored value is a float, and 20 digits show its exact neighbourhood: 0.1f widened to
    // double is 0.100000001490116..., while 2 is exact and prints without decimals.
    EXPECT_EQ(line, "0.10000000149011611938 2");

    // Without an image the evaluations take the whole range.
    RecordingListener plain;
    optimizer.debugImageWidth = 0;
    optimizer.computeInitialError(material, &plain);
    EXPECT_EQ(plain.progress, std::vector<double>({1.0}));
    EXPECT_TRUE(plain.actions.empty());
}

TEST_F(ParameterOptimizerRunTest, OptimizeRunsTheStepsInOrderWithTheirProgressAndFiles) {
    optimizer.setDebugOutput(folder.wstring(), 3);
    auto first = std::make_shared<FakeStep>("first", L"Step one", std::vector<double>{1.0, 2.0}, 1.0f);
    auto second = std::make_shared<FakeStep>("second", L"Step two", std::vector<double>{}, 3.0f);
    optimizer.addStep(first);
    optimizer.addStep(second);
    // The step gets a subfolder named after it and a level one below the optimizer's, so the
    // optimizer's folder has to be set before the step is added.
    EXPECT_EQ(first->debugFolder, (folder / "first").wstring());
    EXPECT_EQ(first->debugLevel, 2);

    RecordingListener listener;
    optimizer.optimize(material, &listener);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->seenDataSets, 2u);
    // The second step's scattering is 3 and the first one's 1, so the material is the one left by
    // the last step.
    EXPECT_FLOAT_EQ(material.sigmaS.getValue()[0], 3.0f);
    EXPECT_EQ(listener.actions, std::vector<std::wstring>({L"Step one", L"Step two", L"Rendering debug image"}));
    ASSERT_GE(listener.progress.size(), 4u);
    // Each step's own 1.0 and the end of its share of 0 ... 0.95.
    EXPECT_DOUBLE_EQ(listener.progress[0], 0.475);
    EXPECT_DOUBLE_EQ(listener.progress[1], 0.475);
    EXPECT_DOUBLE_EQ(listener.progress[2], 0.95);
    EXPECT_DOUBLE_EQ(listener.progress[3], 0.95);
    // The squares of the strips are no chip's readings, far beyond any slab: the warning follows
    // the final error.
    ASSERT_EQ(listener.lines.size(), 4u);
    // The final error takes three lines when a listener is present, and the warning is appended
    // after them, so its position is fixed as well.
    EXPECT_EQ(listener.lines[0], L"Final error:\n");
    EXPECT_EQ(listener.lines[1].rfind(L"DeltaE: ", 0), 0u);
    EXPECT_EQ(listener.lines[2].rfind(L"Relative error: ", 0), 0u);
    EXPECT_EQ(listener.lines[3].rfind(L"The readings lie beyond what any slab of the model gives; ", 0), 0u);
    // The fake steps write no files themselves, so the two folders and the text files named after
    // the steps come from the optimizer's side.
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"first", "second", "first.txt", "second.txt", "final.txt",
                                                      "final_1.txt", "final.exr", "final_params.txt"}));
}

// A result whose simulation stays away from its data is reported in one warning that names the
// worst channels, with a listener or without; the material is kept.
TEST_F(ParameterOptimizerRunTest, AResultThatDoesNotReproduceItsDataIsWarnedOf) {
    // Readings of a chip of sigma_a 0.1 and sigma_s (2, 3, 4).
    const auto chip = [](float s0, float s1, float s2) {
        // The material is built with uniform scattering first, and then only the scattering is
        // replaced by one value per channel. Absorption stays at 0.1 throughout, so any later
        // difference comes from scattering alone.
        TranslucentMaterial m = materialOf(kThree, 0.1f, 1.0f);
        m.sigmaS = axf::resource::UniformColor(std::vector<float>{s0, s1, s2}, kThree.getColorSpec());
        return m;
    };
    optimizer.setData(readingsOf(chip(2.0f, 3.0f, 4.0f)), kThree);

    // Returns a prepared material whatever it was given, with an error of 0 that passes the step
    // check. A warning can then come only from the comparison of the final result with the data.
    class SetStep : public FakeStep {
    public:
        explicit SetStep(TranslucentMaterial m) : FakeStep("set", L"Set", {0.0}, 0.0f), result(std::move(m)) {}
        RefineResult refineParameters(const ParameterOptimizerInterface*, TranslucentMaterial& material,
                                      utils::ProgressListener*) override {
            material = result;
            return RefineResult{errors};
        }
        TranslucentMaterial result;
    };
    struct Case {
        TranslucentMaterial result;
        bool warned;
    };
    // The truth; scattering 0.5 % off in the middle channel (its readings under 0.1 %, within the
    // bound of a noise-free fit); 6.7 % off (its readings 1.6 %, DeltaL 0.7; all readings 0.9 %);
    // 10 % off.
    const Case cases[] = {{chip(2.0f, 3.0f, 4.0f), false}, {chip(2.0f, 3.015f, 4.0f), false},
                          {chip(2.0f, 3.2f, 4.0f), true}, {chip(2.0f, 3.3f, 4.0f), true}};
    for (const Case& c : cases) {
        // Steps add up in an optimizer, so each row needs a new one. It takes the engine settings
        // the readings were made with; with others the true material would no longer reproduce its
        // own readings.
        ParameterOptimizer run(std::make_shared<RelativeErrorMetric>());
        run.errorSimulatorSettings = optimizer.errorSimulatorSettings;
        run.setData(optimizer.getInputDataSets(), kThree);
        run.addStep(std::make_shared<SetStep>(c.result));
        for (const bool withListener : {false, true}) {
            RecordingListener listener;
            // The comma operator calls globalLogger before the capture is constructed and passes
            // on only its right-hand side. The capture lives for one run, so the warnings counted
            // below belong to that run alone.
            const utils::test::LogCapture log(((void)utils::globalLogger(), L""));
            TranslucentMaterial material = materialOf(kThree, 0.5f, 0.5f);
            run.optimize(material, withListener ? &listener : nullptr);
            // A warning does not undo the result: the material is the step's in every row, and not
            // the 0.5 it started from.
            EXPECT_EQ(material.sigmaS.getValue()[1], c.result.sigmaS.getValue()[1]);
            int warnings = 0;
            std::wstring text;
            for (const auto& line : log.lines())
                if (line.severity == L"warning") {
                    ++warnings;
                    text = line.text;
                }
            EXPECT_EQ(warnings, c.warned ? 1 : 0) << log.dump();
            if (!c.warned) continue;
            EXPECT_EQ(text.rfind(L"The estimate does not reproduce its data: relative RMS ", 0), 0u) << log.dump();
            // The middle channel first; the others are right.
            EXPECT_NE(text.find(L"; worst channels: 550 nm "), std::wstring::npos) << log.dump();
            EXPECT_NE(text.find(L"450 nm 0.00 % (DeltaL 0.00)"), std::wstring::npos) << log.dump();
            if (withListener) {
                // The listener receives the same text as the log, with a line break added, and as
                // the last line of the run.
                EXPECT_EQ(listener.lines.back(), text + L"\n");
            }
        }
    }
}

// Readings brighter than any slab in the middle channel: the refinement runs to the nearest
// material the model gives, and the estimate is warned of as such, naming that channel alone,
// not as one that does not reproduce its data.
TEST_F(ParameterOptimizerRunTest, ReadingsBeyondEverySlabAreWarnedOfApart) {
    const TranslucentMaterial chip = materialOf(kThree, 0.1f, 3.0f);
    const std::vector<std::shared_ptr<FittingBase::DataSet>> sets = readingsOf(chip);
    // Only channel 1 is overwritten, with 1.2 in every region. The outer channels keep readings
    // the model can reach exactly, so they must not appear in the warning.
    for (const auto& set : sets)
        for (RegionValues& curve : set->curves)
            for (std::size_t r = 0; r < curve.regions.size(); ++r) curve.valuesOf(r)[1] = 1.2f;
    auto metric = std::make_shared<DeltaLMetric>();
    // The refiner gets the same metric object as the optimizer, so these thresholds hold for both.
    // The middle channel cannot come down to them, which is why the iterations are capped below.
    metric->setStopThreshold(0.001);
    metric->setRetryThreshold(0.002);
    ParameterOptimizer run(metric);
    run.errorSimulatorSettings = optimizer.errorSimulatorSettings;
    run.setData(sets, kThree);
    auto refiner = std::make_shared<PerChannelParameterRefiner>(metric, 1.0, "");
    refiner->maxIterations = 60;
    run.addStep(refiner);
    const utils::test::LogCapture log(((void)utils::globalLogger(), L""));
    // The start is the chip the readings were made from, so the outer channels already fit and
    // only the middle one has to move.
    TranslucentMaterial material = chip;
    run.optimize(material, nullptr);
    std::vector<std::wstring> warnings;
    for (const auto& line : log.lines())
        if (line.severity == L"warning") warnings.push_back(line.text);
    // Exactly one warning: the general one about a result that does not reproduce its data must
    // not be added, although the middle channel is far from its readings.
    ASSERT_EQ(warnings.size(), 1u) << log.dump();
    EXPECT_EQ(warnings[0].rfind(L"The readings lie beyond what any slab of the model gives; the estimate is the "
                                L"nearest material the model gives at: 550 nm ",
                                0),
              0u)
        << log.dump();
    EXPECT_EQ(warnings[0].find(L"450 nm"), std::wstring::npos);
    EXPECT_EQ(warnings[0].find(L"650 nm"), std::wstring::npos);
}

TEST_F(ParameterOptimizerRunTest, WithoutListenerNoFinalCurvesAreWritten) {
    optimizer.setDebugOutput(folder.wstring(), 1);
    auto step = std::make_shared<FakeStep>("only", L"Only step", std::vector<double>{1.0}, 1.0f);
    optimizer.addStep(step);
    optimizer.optimize(material, nullptr);
    EXPECT_EQ(step->calls, 1);
    // Compared with the run at level 3, the final curve files are missing, and so is the step's
    // own folder. The image and the parameters are written without a listener too.
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"only.txt", "final.exr", "final_params.txt"}));
}

TEST_F(ParameterOptimizerRunTest, NothingIsWrittenWithoutDebugOutputAndNothingHappensWithoutSteps) {
    // A folder is set but the level is 0, and the level decides: neither files nor the folder
    // itself appear, and the image is not rendered, so the step is the only action reported.
    optimizer.setDebugOutput(folder.wstring(), 0);
    auto step = std::make_shared<FakeStep>("only", L"Only step", std::vector<double>{1.0}, 1.0f);
    optimizer.addStep(step);
    RecordingListener listener;
    optimizer.computeInitialError(material, &listener);
    optimizer.optimize(material, &listener);
    EXPECT_EQ(step->calls, 1);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(listener.actions, std::vector<std::wstring>({L"Only step"}));

    // No steps and no data sets. The optimizer must return before any evaluation or report, even
    // though debug output is switched on.
    ParameterOptimizer idle(std::make_shared<RelativeErrorMetric>());
    idle.setDebugOutput(folder.wstring(), 2);
    RecordingListener silent;
    idle.optimize(material, &silent);
    EXPECT_TRUE(silent.lines.empty());
    EXPECT_TRUE(silent.progress.empty());
    EXPECT_TRUE(silent.actions.empty());
    EXPECT_TRUE(filesIn(folder).empty());
}

TEST_F(ParameterOptimizerRunTest, StepErrorsAboveTheLargestAcceptableOneFail) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> errors;
        std::string message;  // empty: no failure
    };
    // The relative metric accepts up to 1000.
    const Case cases[] = {
        {{}, ""},
        {{1000.0, 3.0}, ""},
        {{3.0, 1000.004}, "Error too high in step Step one: 1000.00\n"},
        {{nan}, "Error too high in step Step one: nan\n"},
        {{inf}, "Error too high in step Step one: inf\n"},
    };
    for (const Case& c : cases) {
        // No data sets are needed here, since the check looks only at the errors the step returns.
        ParameterOptimizer one(std::make_shared<RelativeErrorMetric>());
        auto failing = std::make_shared<FakeStep>("one", L"Step one", c.errors, 7.0f);
        auto later = std::make_shared<FakeStep>("two", L"Step two", std::vector<double>{}, 9.0f);
        one.addStep(failing);
        one.addStep(later);
        TranslucentMaterial m = materialOf(kThree, 0.1f, 1.0f);
        if (c.message.empty()) {
            one.optimize(m, nullptr);
            EXPECT_EQ(later->calls, 1);
        } else {
            test_support::expectRuntimeError([&] { one.optimize(m, nullptr); }, c.message);
            // The exception ends the run at the failing step, so the one after it is never called.
            EXPECT_EQ(later->calls, 0);
            // The failing step's result stays in the material.
            EXPECT_FLOAT_EQ(m.sigmaS.getValue()[0], 7.0f);
        }
    }
}

TEST_F(ParameterOptimizerRunTest, SimulatorsAreMadeForEveryDataSetWithTheErrorSettings) {
    const HomogeneousTranslucentMaterial simulated(material, kThree);
    const auto simulators = optimizer.createSimulators(optimizer.getDataSets(), kThree, simulated);
    ASSERT_EQ(simulators.size(), 2u);
    // The simulators follow the order of the sets and hold the very same objects, so results can
    // be matched to the sets by index.
    EXPECT_EQ(simulators[1]->getDataSet(), optimizer.getDataSets()[1]);
    EXPECT_FALSE(optimizer.usesStochasticEngine());
    auto* impl = dynamic_cast<ParameterDataSetSimulatorImpl*>(simulators[0].get());
    ASSERT_NE(impl, nullptr);
    // The width of 800 is the same number that the fixture passes when it makes readings itself,
    // so both ways set up an equal camera.
    EXPECT_EQ(impl->getScene().camera.imageWidth, 800u);
}

}  // namespace
}  // namespace KORVELT::translucency
