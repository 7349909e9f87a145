// The fine adjustment: the quadratic model of a grid, its settings checks, and the search on an
// optimizer whose simulators give a known function: recovery, the grid's tie and clamp rules,
// a start already good enough, and the no-scattering test.
#include "processing/translucency/per_channel_fine_adjust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "processing/translucency/error_metric.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/tests/fitting_fixtures.h"
#include "processing/translucency/tests/function_optimizer.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

namespace fs = std::filesystem;
using test_support::FunctionOptimizer;
using test_support::materialOf;
using test_support::RecordingListener;
using test_support::response;
using test_support::ThresholdMetric;
using test_support::trueSigmaA;
using test_support::trueSigmaS;

// Both configurations give a channel count and the first and last wavelength in nm. The three
// channels here start at 450 nm, which is why the listener's first line in the polishing test
// names that wavelength.
const SpectralConfig kThree{false, 3, 450.0f, 650.0f};
const SpectralConfig kOne{false, 2, 500.0f, 600.0f};

// One curve of six regions measured at (a, s) in every channel, g 0.
std::shared_ptr<FittingBase::DataSet> setMeasuredAt(const SpectralConfig& config, double a, double s) {
    // The measured values are narrowed to float, so even a search that starts at the true pair can
    // see a small rounding error instead of an exact zero.
    auto set = std::make_shared<FittingBase::DataSet>();
    RegionValues curve;
    curve.assignRegions(std::vector<DataSetRegion>(6), static_cast<std::uint64_t>(config.channelCount));
    for (std::size_t r = 0; r < 6; ++r)
        for (int c = 0; c < config.channelCount; ++c) curve.valuesOf(r)[c] = static_cast<float>(response(r, a, s, 0.0));
    set->curves = {curve};
    return set;
}

// Every error the same.
class FlatMetric : public ThresholdMetric {
public:
    // With 0.5 everywhere no candidate beats another, so whatever the search picks comes from its
    // tie rules alone.
    FlatMetric() : ThresholdMetric(0.0, 1.0, 10.0) {}
    double computeError(double, double) const override { return 0.5; }
};

// Returns the lines that begin with the tag, in file order and with the tag still on them. A file
// that can't be opened gives an empty list, so callers assert the size before they index.
std::vector<std::string> recordsOf(const fs::path& file, const std::string& tag) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(tag, 0) == 0) out.push_back(line);
    return out;
}

// The process id keeps concurrent test runs apart and the name keeps the tests of one run apart.
// Leftovers are removed, but the folder itself is not created here.
fs::path freshFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("fine_adjust_test_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(folder);
    return folder;
}

TEST(FitBivariateQuadraticMinimumTest, BowlFlatRangeAndTooFewPoints) {
    double x[9], y[9], z[9];
    // Nine points on a 3 by 3 grid over 0, 0.5 and 1, x running fastest: k = 5 is (1, 0.5). The
    // bowl's minimum (0.3, 0.6) lies between the nodes, so returning the best node, (0.5, 0.5)
    // with value 0.05, would fail.
    for (int k = 0; k < 9; ++k) {
        x[k] = 0.5 * (k % 3);
        y[k] = 0.5 * (k / 3);
        z[k] = (x[k] - 0.3) * (x[k] - 0.3) + (y[k] - 0.6) * (y[k] - 0.6);
    }
    double minimum[2] = {0, 0};
    double value = -1.0;
    ASSERT_TRUE(fitBivariateQuadraticMinimum(x, y, z, 9, minimum, &value));
    EXPECT_NEAR(minimum[0], 0.3, 1e-12);
    EXPECT_NEAR(minimum[1], 0.6, 1e-12);
    EXPECT_NEAR(value, 0.0, 1e-12);

    // With a single x value the points say nothing about the curvature along x, so the fit has to
    // report failure.
    double equal[9];
    for (double& v : equal) v = 0.25;
    EXPECT_FALSE(fitBivariateQuadraticMinimum(equal, y, z, 9, minimum, &value));
    // A saddle and a bowl whose minimum lies outside the points: no minimum.
    double saddle[9], outside[9];
    // The saddle keeps falling as y moves away from 0. The other surface is a proper bowl, but its
    // minimum is at x = 2 while the points end at x = 1.
    for (int k = 0; k < 9; ++k) {
        saddle[k] = x[k] * x[k] - y[k] * y[k];
        outside[k] = (x[k] - 2.0) * (x[k] - 2.0) + y[k] * y[k];
    }
    EXPECT_FALSE(fitBivariateQuadraticMinimum(x, y, saddle, 9, minimum, &value));
    EXPECT_FALSE(fitBivariateQuadraticMinimum(x, y, outside, 9, minimum, &value));
    // A quadratic in two variables has six coefficients, so five points can't determine it. This
    // is an exception, unlike the false returned for points that merely have no usable minimum.
    test_support::expectRuntimeError([&] { fitBivariateQuadraticMinimum(x, y, z, 5, minimum, &value); },
                                     "Insufficient point to fit bivariate polynomial");
}

TEST(PerChannelFineAdjustTest, SettingsThatCannotEndAreRefused) {
    const FunctionOptimizer optimizer({test_support::measuredSet(kThree)}, kThree);
    struct Case {
        double maxAbsStep, precision, shrink;
    };
    // maxAbsStep 0 under the default precision; shrink factors outside (0, 1), precision 0.
    const Case cases[] = {{0.0, 0.0001, 0.9},  {0.01, 0.0001, 1.0}, {0.01, 0.0001, 1.5},
                          {0.01, 0.0001, 0.0}, {0.01, 0.0, 0.9},    {0.01, -1.0, 0.9}};
    // A factor of 1 would hold the step at 0.01 and 1.5 would enlarge it, so neither would get
    // below the precision; with precision 0 a shrinking positive step never gets there in exact
    // arithmetic. The refusal must also leave the material as it was handed in.
    for (const Case& c : cases) {
        PerChannelFineAdjust step(createMetricByName("l1"));
        step.maxAbsStep = c.maxAbsStep;
        step.precision = c.precision;
        step.shrinkFactor = c.shrink;
        TranslucentMaterial material = materialOf(kThree, 0.5f, 1.0f);
        test_support::expectRuntimeError([&] { step.refineParameters(&optimizer, material, nullptr); },
                                         "Per Channel fine adjustment incorrectly configured");
        EXPECT_FLOAT_EQ(material.sigmaA.getValue()[0], 0.5f);
    }
    const PerChannelFineAdjust step(createMetricByName("deltal"));
    EXPECT_EQ(step.getName(), "fineadj");
    EXPECT_EQ(step.getDescription(), L"Per Channel fine adjustment");
    EXPECT_EQ(step.noScatterMaxErrorIncrease, 0.05);
}

TEST(PerChannelFineAdjustTest, PolishesEveryChannelToTheTrueParameters) {
    const FunctionOptimizer optimizer({test_support::measuredSet(kThree)}, kThree);
    PerChannelFineAdjust step(createMetricByName("l1"));
    // Every channel starts from the same pair although the true values are looked up per channel,
    // so each has to find its own way. The phase parameter is set to its true value because only
    // the two coefficients are checked as results.
    TranslucentMaterial material = materialOf(kThree, 0.27f, 1.45f);
    material.phaseG = test_support::kTrueG;
    RecordingListener listener;
    const auto result = step.refineParameters(&optimizer, material, &listener);
    ASSERT_EQ(result.errors.size(), 3u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(result.errors[static_cast<std::size_t>(c)], 1e-3) << c;
        EXPECT_NEAR(material.sigmaA.getValue()[c], trueSigmaA(c), 2e-3) << c;
        EXPECT_NEAR(material.sigmaS.getValue()[c], trueSigmaS(c), 2e-3) << c;
    }
    EXPECT_EQ(listener.lines.front(), L"Channel 450 nm\n");
    int finished = 0;
    for (const std::wstring& line : listener.lines)
        finished += line.find(L"Finished fine-adjustment. Error ") != std::wstring::npos ? 1 : 0;
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(listener.progress.back(), 1.0);
}

TEST(PerChannelFineAdjustTest, AChannelAboveTheLargestAcceptableErrorFails) {
    const FunctionOptimizer optimizer({setMeasuredAt(kOne, 0.3, 1.0)}, kOne);
    // The last argument is the largest acceptable error. At -1 even a perfect fit is refused, so
    // the failure path runs although the search itself does well.
    PerChannelFineAdjust step(std::make_shared<ThresholdMetric>(0.0, 1.0, -1.0));
    TranslucentMaterial material = materialOf(kOne, 0.25f, 1.1f);
    // Caught by hand to check both ends of the message: the error must print as 0.00 and
    // something, and the text must end in a newline. The digits between are left open.
    try {
        step.refineParameters(&optimizer, material, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error too high after fine-adjustment: 0.00", 0), 0u) << e.what();
        EXPECT_EQ(std::string(e.what()).back(), '\n');
    }
    // A failed run must not leave a half-adjusted material behind: the starting values are still
    // there after the throw.
    EXPECT_FLOAT_EQ(material.sigmaA.getValue()[0], 0.25f);
    EXPECT_FLOAT_EQ(material.sigmaS.getValue()[0], 1.1f);
}

TEST(PerChannelFineAdjustTest, AStartGoodEnoughStillRunsOneGrid) {
    const fs::path folder = freshFolder("good");
    const FunctionOptimizer optimizer({setMeasuredAt(kOne, 0.3, 1.0)}, kOne);
    // Every error is below the stop threshold; the no-scattering result is never taken.
    PerChannelFineAdjust step(std::make_shared<ThresholdMetric>(1e9, 1e9, 1e10));
    step.noScatterMaxErrorIncrease = -1.0;
    step.setDebugOutput(folder.wstring(), 1);
    TranslucentMaterial material = materialOf(kOne, 0.3f, 1.0f);
    step.refineParameters(&optimizer, material, nullptr);
    EXPECT_EQ(material.sigmaA.getValue()[0], 0.3f);
    EXPECT_EQ(material.sigmaS.getValue()[0], 1.0f);
    // One record means the grid was evaluated once and then the search stopped. The first number
    // is 0.3f widened to double, hence 0.3000000119 and not 0.3.
    const auto grids = recordsOf(folder / "channel_00_500nm.txt", "GRID ");
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(grids[0].rfind("GRID 0.3000000119 1 ", 0), 0u) << grids[0];
    EXPECT_TRUE(fs::exists(folder / "channel_01_600nm.txt"));
    fs::remove_all(folder);
}

TEST(PerChannelFineAdjustTest, TheCentreWinsATieAndTheStepsShrink) {
    const fs::path folder = freshFolder("tie");
    const FunctionOptimizer optimizer({setMeasuredAt(kOne, 0.3, 1.0)}, kOne);
    PerChannelFineAdjust step(std::make_shared<FlatMetric>());
    step.setDebugOutput(folder.wstring(), 1);
    // The start is deliberately away from the measured pair (0.3, 1.0), so staying put can't be
    // explained by a good fit.
    TranslucentMaterial material = materialOf(kOne, 0.2f, 0.8f);
    step.refineParameters(&optimizer, material, nullptr);
    EXPECT_EQ(material.sigmaA.getValue()[0], 0.2f);
    EXPECT_EQ(material.sigmaS.getValue()[0], 0.8f);
    // One record per grid: after 43 shrinks the step is about 0.000108, still above the precision,
    // and the 44th gives about 0.000097. Grids therefore run for k = 0 to 43.
    const auto grids = recordsOf(folder / "channel_00_500nm.txt", "GRID ");
    ASSERT_GE(grids.size(), 2u);
    // "GRID " a s best index w r: the centre (4) each time, w and r times 0.9.
    std::istringstream first(grids[0].substr(5)), second(grids[1].substr(5));
    double a, s, best, w, r;
    int index;
    first >> a >> s >> best >> index >> w >> r;
    EXPECT_EQ(index, 4);
    EXPECT_EQ(w, 0.01);
    EXPECT_EQ(r, 0.1);
    second >> a >> s >> best >> index >> w >> r;
    EXPECT_EQ(index, 4);
    EXPECT_DOUBLE_EQ(w, 0.009);
    EXPECT_DOUBLE_EQ(r, 0.09);
    // Until the step is below the precision: 0.01 · 0.9^k < 0.0001 first at k = 44.
    EXPECT_EQ(grids.size(), 44u);
    fs::remove_all(folder);
}

TEST(PerChannelFineAdjustTest, GridCandidatesAreClampedAtZero) {
    const FunctionOptimizer optimizer({setMeasuredAt(kOne, 0.05, 1.0)}, kOne);
    PerChannelFineAdjust step(createMetricByName("l1"));
    step.noScatterMaxErrorIncrease = -1.0;
    // Absorption starts on the boundary, so grid candidates on its lower side would be negative
    // without the clamp. The true value, 0.05, is still reachable from there.
    TranslucentMaterial material = materialOf(kOne, 0.0f, 1.0f);
    step.refineParameters(&optimizer, material, nullptr);
    bool zeroSeen = false;
    for (const auto& [a, s] : optimizer.seen) {
        // The no-scattering search (s = 0) may look below 0; the grid and extrapolation never.
        if (s == 0.0f) continue;
        EXPECT_GE(a, 0.0f);
        // The start itself is (0, 1), so a zero absorption counts only with a different scattering
        // value. That proves a neighbouring candidate was evaluated at the boundary, not just the
        // start.
        zeroSeen = zeroSeen || (a == 0.0f && s != 1.0f);
    }
    EXPECT_TRUE(zeroSeen);
    EXPECT_NEAR(material.sigmaA.getValue()[0], 0.05, 2e-3);
}

TEST(PerChannelFineAdjustTest, NoScatteringIsTakenOnlyWhenStrictlyBetter) {
    struct Case {
        double trueA, trueS;    // of the measured data
        double startA, startS;  // the adjusted pair handed in
        bool taken;
    };
    // First, data without scattering and a start that fits it badly; second, data with scattering
    // and a start already at the truth; third, a start that already is the best pair without
    // scattering, so the trial can only tie.
    const Case cases[] = {
        {0.3, 0.0, 0.35, 0.2, true},
        {0.3, 1.0, 0.3, 1.0, false},
        // Equal to the reference: not taken.
        {0.3, 0.0, 0.3, 0.0, false},
    };
    for (const Case& c : cases) {
        const FunctionOptimizer optimizer({setMeasuredAt(kOne, c.trueA, c.trueS)}, kOne);
        PerChannelFineAdjust step(createMetricByName("l1"));
        const SpectralConfig channel = kOne.channel(0);
        // The values given here are placeholders for building the simulators; the case's start
        // overwrites them below, followed by update() before any error is computed.
        HomogeneousTranslucentMaterial simulated(materialOf(kOne, 0.3f, 1.0f), channel);
        const auto simulators = optimizer.createSimulators(optimizer.getDataSets(), channel, simulated);
        simulated.sigmaA.values[0] = static_cast<float>(c.startA);
        simulated.sigmaS.values[0] = static_cast<float>(c.startS);
        simulated.update();
        // The reference comes from the same simulators and metric as the trial, so the two errors
        // can be compared directly, even for equality.
        const double reference = step.channelError(simulators, simulated, 0);
        double params[2] = {c.startA, c.startS};
        const double error = step.tryNoScattering(params, reference, simulators, simulated, 0);
        if (c.taken) {
            EXPECT_LT(error, reference);
            EXPECT_EQ(params[1], 0.0);
            EXPECT_NEAR(params[0], c.trueA, 1e-3);
        } else {
            // A rejected trial hands back the reference error and leaves the pair untouched, hence
            // exact comparisons and no tolerance.
            EXPECT_EQ(error, reference);
            EXPECT_EQ(params[0], c.startA);
            EXPECT_EQ(params[1], c.startS);
        }
    }
}

}  // namespace
}  // namespace KORVELT::translucency
