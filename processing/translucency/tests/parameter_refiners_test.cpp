// The refinement steps against an optimizer whose simulators give a known smooth function of
// (sigma_a, sigma_s, g): the true parameters come back; restarts, retries, self-similar starts,
// logs, progress and names; and the channel error of the measured curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "processing/translucency/all_parameter_refiner.h"
#include "processing/translucency/canonical_random.h"
#include "processing/translucency/data_set_simulator.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/parameter_transformation.h"
#include "processing/translucency/per_channel_parameter_refiner.h"
#include "processing/translucency/tests/fitting_fixtures.h"
#include "processing/translucency/tests/function_optimizer.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using test_support::materialOf;
using test_support::RecordingListener;

// The fitting tests start from flat materials, let a refiner query the optimizer's simulators, and
// judge the coefficients left in the material, the returned errors and what the listener recorded.
// The global refiner fits g together with one coefficient pair per channel and returns a single
// error; the per-channel refiner takes g as given and returns one error per refined channel.
// Metric thresholds, passed in the order stop, retry, failure, force or rule out a restart, retry
// or exception. The last test bypasses the refiners and feeds hand-made curves to the channel
// error.
const SpectralConfig kThree{false, 3, 450.0f, 650.0f};
using test_support::FunctionOptimizer;
using test_support::kTrueG;
using test_support::measuredSet;
using test_support::ThresholdMetric;
using test_support::trueSigmaA;
using test_support::trueSigmaS;

// The numbers after "Iteration " of the logged lines.
std::vector<int> loggedIterations(const RecordingListener& listener) {
    // "Iteration " is ten characters long, so the number starts at index 10, and std::stoi stops
    // at the comma behind it. "Iteration 12, error 0.50" gives 12.
    std::vector<int> out;
    for (const std::wstring& line : listener.lines)
        if (line.rfind(L"Iteration ", 0) == 0) out.push_back(std::stoi(line.substr(10)));
    return out;
}

// rfind with position 0 can match only at the start of the line, which makes it a prefix test that
// does not scan the rest.
int countLinesStartingWith(const RecordingListener& listener, const std::wstring& prefix) {
    int n = 0;
    for (const std::wstring& line : listener.lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Matches anywhere in the line, for messages whose place in the line does not matter, such as
// those a channel's run sends through its sub-progress listener.
int countLinesContaining(const RecordingListener& listener, const std::wstring& text) {
    int n = 0;
    for (const std::wstring& line : listener.lines) n += line.find(text) != std::wstring::npos ? 1 : 0;
    return n;
}

// Flat start with sigma_a 0.5 and sigma_s 1.0 in every channel and g at 0. The per-channel tests
// that check recovered values must set g themselves, because that refiner leaves it alone.
TranslucentMaterial startMaterial() {
    TranslucentMaterial m = materialOf(kThree, 0.5f, 1.0f);
    m.phaseG = 0.0;
    return m;
}

TEST(AllParameterRefinerTest, RecoversTheTrueParameters) {
    // Two channels give five unknowns, g and two coefficient pairs, which keeps the joint simplex
    // small enough to reach the tolerances below.
    const SpectralConfig two{false, 2, 500.0f, 600.0f};
    const FunctionOptimizer optimizer({measuredSet(two)}, two);
    // The L1 value error; the restart renews a simplex that has collapsed short of the minimum.
    AllParameterRefiner refiner(std::make_shared<ThresholdMetric>(0.0, 1e-7, 10.0));
    // The budget is generous and the function tolerance tight, so the run ends near the minimum
    // and the 1e-3 checks on the coefficients can hold.
    refiner.maxIterations = 3000;
    refiner.functionTolerance = 1e-12;
    TranslucentMaterial material = materialOf(two, 0.5f, 1.0f);
    const auto result = refiner.refineParameters(&optimizer, material, nullptr);
    // All channels are fitted against one common error, so the result holds one entry however many
    // channels there are.
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_LT(result.errors[0], 1e-4);
    EXPECT_NEAR(material.phaseG, kTrueG, 1e-3);
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(material.sigmaA.getValue()[c], trueSigmaA(c), 1e-3) << c;
        EXPECT_NEAR(material.sigmaS.getValue()[c], trueSigmaS(c), 1e-3) << c;
    }
    EXPECT_EQ(refiner.getName(), "global");
    // The description quotes the configured iteration limit, so it changes with the 3000 set
    // above.
    EXPECT_EQ(refiner.getDescription(), L"Global optimization (3000 maximum iterations)");

    // An error below the retry threshold (0.1 for "l1"): one run, one value.
    AllParameterRefiner plain(createMetricByName("l1"));
    // A new start is needed because the first fit has already written its result into the other
    // material.
    TranslucentMaterial start = materialOf(two, 0.5f, 1.0f);
    RecordingListener listener;
    const auto once = plain.refineParameters(&optimizer, start, &listener);
    ASSERT_EQ(once.errors.size(), 1u);
    EXPECT_LT(once.errors[0], 0.1);
    EXPECT_EQ(countLinesStartingWith(listener, L"Restarting"), 0);
    EXPECT_EQ(countLinesStartingWith(listener, L"Finished after "), 1);
}

// The iteration numbers must run on through a restart, so that a reader of the log sees one
// increasing sequence over both runs.
TEST(AllParameterRefinerTest, RestartContinuesTheIterationNumbers) {
    const FunctionOptimizer optimizer({measuredSet(kThree)}, kThree);
    // Any error is above the retry threshold: exactly one restart.
    AllParameterRefiner refiner(std::make_shared<ThresholdMetric>(0.0, -1.0, 10.0));
    // The limit holds for each run. Two runs of up to 40 iterations can therefore log numbers
    // above 40, which the final check relies on.
    refiner.maxIterations = 40;
    TranslucentMaterial material = startMaterial();
    RecordingListener listener;
    refiner.refineParameters(&optimizer, material, &listener);
    // The prefix includes the line break, so it has to match the complete message and not a longer
    // one that begins alike.
    EXPECT_EQ(countLinesStartingWith(listener, L"Restarting because error still high\n"), 1);
    const std::vector<int> iterations = loggedIterations(listener);
    ASSERT_FALSE(iterations.empty());
    // The second run's iteration 0 follows the first run's last number.
    std::size_t restart = 0;
    // An index is stored when a number repeats or falls. The loop starts at 1, so a value of 0
    // afterwards can only mean that the sequence rose strictly.
    for (std::size_t i = 1; i < iterations.size(); ++i)
        if (iterations[i] <= iterations[i - 1]) restart = i;
    EXPECT_EQ(restart, 0u) << "numbers never go back";
    // "Finished after " has 15 characters, so the total starts at index 15. It may exceed the last
    // logged number but must not lie below it.
    const std::wstring& last = listener.lines.back();
    ASSERT_EQ(last.rfind(L"Finished after ", 0), 0u);
    EXPECT_GE(std::stoi(last.substr(15)), iterations.back());
    // A second run that counted from 0 again could not pass its own limit of 40, so a larger
    // number shows that the first run's count was carried over.
    EXPECT_GT(iterations.back(), 40);
}

TEST(AllParameterRefinerTest, LogIntervalProgressAndTheMend) {
    const FunctionOptimizer optimizer({measuredSet(kThree)}, kThree);
    // One ordinary interval, then zero and a negative value, which both have to fall back to
    // logging each iteration instead of dividing by zero or staying silent.
    for (int interval : {5, 0, -2}) {
        AllParameterRefiner refiner(createMetricByName("l1"));
        refiner.maxIterations = 30;
        refiner.logInterval = interval;
        TranslucentMaterial material = startMaterial();
        RecordingListener listener;
        refiner.refineParameters(&optimizer, material, &listener);
        const std::vector<int> logged = loggedIterations(listener);
        ASSERT_FALSE(logged.empty());
        // The progress moves in every iteration; 0 or less logs every one.
        ASSERT_GE(listener.progress.size(), 2u);
        // Progress is the number of iterations done over the limit, so iteration 0 already reports
        // 1/30 and iteration 1 reports 2/30.
        EXPECT_DOUBLE_EQ(listener.progress[0], 1.0 / 30.0);
        EXPECT_DOUBLE_EQ(listener.progress[1], 2.0 / 30.0);
        if (interval == 5) {
            // With an interval of 5 the logged numbers are 0, 5, 10 and so on, without gaps, while
            // progress is still reported in between.
            for (std::size_t i = 0; i < logged.size(); ++i) EXPECT_EQ(logged[i], static_cast<int>(5 * i));
            EXPECT_GT(listener.progress.size(), logged.size());
        } else {
            // Equal counts tie each progress step to exactly one logged iteration.
            EXPECT_EQ(listener.progress.size(), logged.size());
        }
        // "Iteration %d, error %.2f, sigma_a=(...), sigma_s=(...), g=%.2f\n" with 5 digits.
        EXPECT_EQ(listener.lines[0].rfind(L"Iteration 0, error ", 0), 0u);
        // The order of the fields is checked by their positions, which leaves the values free to
        // change with the fit.
        const std::wstring& line = listener.lines[0];
        EXPECT_LT(line.find(L", sigma_a=("), line.find(L"), sigma_s=(")) << line;
        EXPECT_LT(line.find(L"), sigma_s=("), line.find(L"), g=")) << line;
        EXPECT_EQ(line.back(), L'\n');
    }
}

TEST(AllParameterRefinerTest, TooHighErrorFailsAndParametersAreApplied) {
    const FunctionOptimizer optimizer({measuredSet(kThree)}, kThree);
    // The failure threshold of -1 lies below any absolute error, so the run has to end in the
    // exception however good the fit is.
    AllParameterRefiner refiner(std::make_shared<ThresholdMetric>(0.0, 1.0, -1.0));
    refiner.maxIterations = 7;
    TranslucentMaterial material = startMaterial();
    try {
        refiner.refineParameters(&optimizer, material, nullptr);
        // Reached only when the refiner returns normally; without it a missing exception would
        // pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error too high after ", 0), 0u);
        EXPECT_EQ(std::string(e.what()).back(), '\n');
    }
    // After the exception the caller's material still holds its start coefficient, so a failed fit
    // does not leave half-finished values behind.
    EXPECT_FLOAT_EQ(material.sigmaA.getValue()[1], 0.5f);

    // g outside [-1, 1] is stored at the limit; the pairs through the transformation.
    TranslucentMaterial target = startMaterial();
    const IdentityParameterTransformation identity;
    // The vector holds g first and then sigma_a and sigma_s for each channel in turn. The value
    // 1.7 is cut to 1, and the identity transformation takes magnitudes, so -0.1 becomes 0.1 for
    // channel 0 and the final -4 becomes 4 for channel 2.
    AllParameterRefiner::applyParameters({1.7, -0.1, 2.0, 0.2, 3.0, 0.3, -4.0}, target, identity);
    EXPECT_EQ(target.phaseG, 1.0);
    EXPECT_FLOAT_EQ(target.sigmaA.getValue()[0], 0.1f);
    EXPECT_FLOAT_EQ(target.sigmaS.getValue()[2], 4.0f);
    AllParameterRefiner::applyParameters({-3.0, 0, 0, 0, 0, 0, 0}, target, identity);
    EXPECT_EQ(target.phaseG, -1.0);
}

TEST(PerChannelParameterRefinerTest, RecoversEveryChannel) {
    // Two equal data sets, so the error has to be gathered over several sets while the minimum
    // stays at the same parameters.
    const FunctionOptimizer optimizer({measuredSet(kThree), measuredSet(kThree)}, kThree);
    PerChannelParameterRefiner refiner(createMetricByName("l1"), 1.0, "");
    TranslucentMaterial material = startMaterial();
    // Only the pairs are fitted here. With a wrong g the best pair could differ from the true one,
    // so g is set right beforehand and must come out unchanged.
    material.phaseG = kTrueG;
    RecordingListener listener;
    const auto result = refiner.refineParameters(&optimizer, material, &listener);
    ASSERT_EQ(result.errors.size(), 3u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(result.errors[static_cast<std::size_t>(c)], 1e-5);
        EXPECT_NEAR(material.sigmaA.getValue()[c], trueSigmaA(c), 1e-3) << c;
        EXPECT_NEAR(material.sigmaS.getValue()[c], trueSigmaS(c), 1e-3) << c;
    }
    EXPECT_EQ(material.phaseG, kTrueG);
    // Three channels from 450 to 650 nm lie 100 nm apart, which puts them at 450, 550 and 650 nm.
    EXPECT_EQ(listener.lines.front(), L"Channel 450 nm\n");
    EXPECT_EQ(countLinesStartingWith(listener, L"Channel 550 nm\n"), 1);
    // The channel's lines come through its sub-progress listener.
    EXPECT_EQ(countLinesContaining(listener, L"Finished after "), 3);
    // The progress of the single channels is scaled into the whole, so the last report must be
    // exactly 1 although a channel may stop early.
    EXPECT_EQ(listener.progress.back(), 1.0);
}

TEST(PerChannelParameterRefinerTest, NamesAndTheSkippedTristimulusStep) {
    const auto metric = createMetricByName("l1");
    struct Case {
        double factor;
        const char* suffix;
        std::string name;
        std::wstring description;
    };
    // A factor of 1 or less means no downsampling and leaves the factor out of both texts. Larger
    // factors are printed with six decimals, as std::to_string does, and the suffix is appended to
    // the name but not to the description.
    const Case cases[] = {
        {1.0, "", "perchannel", L"Per Channel Optimization (1000 maximum iterations)"},
        {0.5, "", "perchannel", L"Per Channel Optimization (1000 maximum iterations)"},
        {4.0, "", "perchannel4.000000", L"Per Channel Optimization (4.000000 x downsampling, 1000 maximum iterations)"},
        {4.0, "_b", "perchannel4.000000_b",
         L"Per Channel Optimization (4.000000 x downsampling, 1000 maximum iterations)"},
    };
    for (const Case& c : cases) {
        const PerChannelParameterRefiner refiner(metric, c.factor, c.suffix);
        EXPECT_EQ(refiner.getName(), c.name);
        EXPECT_EQ(refiner.getDescription(), c.description);
    }

    // Tristimulus channels are not neighbouring wavelengths that could be merged, so a
    // downsampling step has nothing to do. It returns no errors and leaves the material as it was.
    const SpectralConfig xyz{true, 3, 0.0f, 0.0f};
    const FunctionOptimizer optimizer({measuredSet(xyz)}, xyz);
    PerChannelParameterRefiner refiner(metric, 2.0, "");
    TranslucentMaterial material = startMaterial();
    const auto before = material.sigmaA.getValue();
    EXPECT_TRUE(refiner.refineParameters(&optimizer, material, nullptr).errors.empty());
    EXPECT_EQ(material.sigmaA.getValue(), before);
}

TEST(PerChannelParameterRefinerTest, DownsampledRunWritesBackInTheFullConfiguration) {
    // An odd channel count with factor 2 exercises the rounding up: two pairs and a single
    // remaining channel give three.
    const SpectralConfig five{false, 5, 450.0f, 650.0f};
    const auto set = measuredSet(five);
    const FunctionOptimizer optimizer({set}, five);
    PerChannelParameterRefiner refiner(createMetricByName("l1"), 2.0, "");
    refiner.maxIterations = 50;
    TranslucentMaterial material = materialOf(five, 0.5f, 1.0f);
    const auto result = refiner.refineParameters(&optimizer, material, nullptr);
    // ceil(5 / 2) channels refined; the working sets' curves are copies.
    EXPECT_EQ(result.errors.size(), 3u);
    // The coarse result has to be spread back over five channels, and a changed first value shows
    // that it really was written.
    ASSERT_EQ(material.sigmaA.getValue().size(), 5);
    EXPECT_NE(material.sigmaA.getValue()[0], 0.5f);
    // The optimizer shares this set with the caller. Downsampling it in place would spoil later
    // steps, so both its channel count and the pointer held by the optimizer must be unchanged.
    EXPECT_EQ(set->curves[0].channels, 5u);
    EXPECT_EQ(optimizer.getDataSets()[0], set);
}

TEST(PerChannelParameterRefinerTest, SelfSimilarChannelsStartFromEarlierOnes) {
    // Every channel measured like channel 0: channels 1 and 2 start from the earlier results.
    const FunctionOptimizer optimizer({measuredSet(kThree, true)}, kThree);
    PerChannelParameterRefiner refiner(createMetricByName("l1"), 1.0, "");
    refiner.selfSimilarityThreshold = 1e-3;
    // A self-similar start may change the trust region for its own run, so the refiner's setting
    // is noted here and has to be back in place afterwards.
    const double trustStart = refiner.trustRegionStart;
    TranslucentMaterial material = startMaterial();
    material.phaseG = kTrueG;
    RecordingListener listener;
    refiner.refineParameters(&optimizer, material, &listener);
    // Channel 0 has no earlier result to start from, which leaves two messages for three channels.
    EXPECT_EQ(countLinesContaining(listener, L"Self-similar to other channels, starting with sigma_a="), 2);
    EXPECT_EQ(refiner.trustRegionStart, trustStart);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(material.sigmaS.getValue()[c], trueSigmaS(0), 1e-3);

    // Threshold 0: never.
    refiner.selfSimilarityThreshold = 0.0;
    RecordingListener off;
    // The first fit has overwritten the material, so the start is restored. Only the log matters
    // in this second run, so g may stay at 0.
    material = startMaterial();
    refiner.refineParameters(&optimizer, material, &off);
    EXPECT_EQ(countLinesContaining(off, L"Self-similar"), 0);
}

TEST(PerChannelParameterRefinerTest, RetriesAreCountedAndEndBelowTheStopError) {
    // There are two channels despite the name, hence the factor 2 in the expected line counts
    // below.
    const SpectralConfig one{false, 2, 500.0f, 600.0f};
    const FunctionOptimizer optimizer({measuredSet(one)}, one);
    struct Case {
        double stop;
        std::uint64_t count;
        double change;
        int retries;
    };
    // The first row expects three retries in each of two channels, so six "Retry " lines; the
    // second expects one each, so two lines.
    const Case cases[] = {
        // Every error is above the retry threshold: all of them run, those while it falls among them.
        {0.0, 3, 0.1, 3},
        // Change 0: one retry whatever the count.
        {0.0, 3, 0.0, 1},
        // A channel below the stop error is not retried.
        {1e9, 3, 0.1, 0},
    };
    for (const Case& c : cases) {
        PerChannelParameterRefiner refiner(std::make_shared<ThresholdMetric>(c.stop, -1.0, 10.0), 1.0, "");
        refiner.maxIterations = 30;
        refiner.retryCount = c.count;
        refiner.retryParameterChange = c.change;
        TranslucentMaterial material = materialOf(one, 0.5f, 1.0f);
        RecordingListener listener;
        refiner.refineParameters(&optimizer, material, &listener);
        EXPECT_EQ(countLinesContaining(listener, L"Retry "), 2 * c.retries) << c.count << " " << c.change;
        // Each channel retries alike.
        const std::wstring first = L"Retry 1/" + std::to_wstring(c.change > 0 ? c.count : 1) + L" because error ";
        EXPECT_EQ(countLinesContaining(listener, first), c.retries > 0 ? 2 : 0);
    }
}

// Runs too short to reach the minimum: retries continue while each lowers the error by a tenth
// and by more than the stop threshold, also below the retry threshold, up to the retry count,
// and end the channel well below the first run's error.
TEST(PerChannelParameterRefinerTest, RetriesWhileTheErrorFalls) {
    const SpectralConfig two{false, 2, 500.0f, 600.0f};
    const FunctionOptimizer optimizer({measuredSet(two)}, two);
    // With a retry threshold of 1e9 no error counts as too high, so only the rule about a falling
    // error can trigger a retry.
    PerChannelParameterRefiner refiner(std::make_shared<ThresholdMetric>(1e-6, 1e9, 10.0), 1.0, "");
    refiner.maxIterations = 20;
    refiner.retryCount = 10;
    // The estimation settings' start change.
    refiner.retryParameterChange = 0.01;
    TranslucentMaterial start = materialOf(two, 0.5f, 1.0f);
    start.phaseG = kTrueG;
    // These spectra carry the start values in and the refined values out; only entry 0 is checked
    // because only channel 0 is refined.
    RenderSpectrumT<float> a, s;
    a.fill(0.5f, 2);
    s.fill(1.0f, 2);
    RecordingListener listener;
    const double error =
        refiner.refineChannelParameters(&optimizer, start, optimizer.getDataSets(), two, a, s, 0, &listener);
    // At least two retries must name the falling error as their reason, and none may name the
    // retry threshold.
    EXPECT_GE(countLinesContaining(listener, L"(stop threshold) is still falling"), 2);
    EXPECT_EQ(countLinesContaining(listener, L"(retry threshold)"), 0);
    EXPECT_NEAR(a.values[0], trueSigmaA(0), 1e-3);
    EXPECT_NEAR(s.values[0], trueSigmaS(0), 1e-3);

    // The first run alone, with the refiner's settings.
    const SpectralConfig channel = two.channel(0);
    // Repeats the first run from the same pair, 0.5 and 1.0, on simulators made for the single
    // channel, to get the error from before any retry.
    MyChannelErrorFn fn(channel,
                        optimizer.createSimulators(optimizer.getDataSets(), channel,
                                                   HomogeneousTranslucentMaterial(start, channel)),
                        refiner.metric, refiner.transformation, 0, 0, 0.5, 1.0, start, false, {});
    double p[2];
    const MinimizeResult first = refiner.runOptimization(fn, p, refiner.maxIterations, nullptr, IterationCallback());
    // The retries together must bring the error below a tenth of what the first run alone reached.
    EXPECT_LT(error, 0.1 * first.finalError);
}

TEST(PerChannelParameterRefinerTest, RetryStartsComeFromTheStepsGenerator) {
    const SpectralConfig two{false, 2, 500.0f, 600.0f};
    // The best pair of the first run: the run alone, with the refiner's settings.
    const FunctionOptimizer plain({measuredSet(two)}, two);
    PerChannelParameterRefiner once(std::make_shared<ThresholdMetric>(0.0, -1.0, 10.0), 1.0, "");
    // Has to equal the limit of the refiners in the loop below, or their first run would end at
    // another best pair than this reference.
    once.maxIterations = 20;
    const SpectralConfig channel = two.channel(0);
    const TranslucentMaterial start = materialOf(two, 0.3f, 0.2f);
    MyChannelErrorFn fn(channel,
                        plain.createSimulators(plain.getDataSets(), channel, HomogeneousTranslucentMaterial(start, channel)),
                        once.metric, once.transformation, 0, 0, 0.3f, 0.2f, start, false, {});
    double p[2];
    once.runOptimization(fn, p, once.maxIterations, nullptr, IterationCallback());
    // The search may end at a negative coordinate; its magnitude is the coefficient from which the
    // retry is moved.
    const double bestA = std::abs(p[0]);
    const double bestS = std::abs(p[1]);
    RenderSpectrumT<float> a, s;

    // The retry starts at the best pair moved by d (2u - 1), u from the step's std::mt19937(1)
    // as the test's own generator makes them, d the larger of the retry share of the coefficient
    // and the retry change; a run evaluates its start first. After four draws the next number is
    // about 0.13, which moves the absorption below 0 by a change of 2: clamped to 0. With the
    // settings' change 0.01 the share moves the coefficients.
    struct Case {
        int skipped;
        double change;
    };
    for (const Case c : {Case{0, 2.0}, Case{4, 2.0}, Case{0, 0.01}}) {
        // A separate optimizer for each case keeps the evaluated pairs of one case from satisfying
        // the search of another.
        const FunctionOptimizer optimizer({measuredSet(two)}, two);
        PerChannelParameterRefiner refiner(std::make_shared<ThresholdMetric>(0.0, -1.0, 10.0), 1.0, "");
        refiner.maxIterations = 20;
        refiner.retryParameterChange = c.change;
        // Each uniform number uses up two draws, so skipping four passes over exactly one pair of
        // numbers.
        refiner.random.discard(static_cast<unsigned long long>(c.skipped));
        a.fill(0.3f, 2);
        s.fill(0.2f, 2);
        refiner.refineChannelParameters(&optimizer, materialOf(two, 0.3f, 0.2f), optimizer.getDataSets(), two, a, s, 0,
                                        nullptr);
        std::mt19937 random(1u);
        random.discard(static_cast<unsigned long long>(c.skipped));
        // Absorption takes the first number and scattering the second. Separate statements fix
        // that order, which a single expression would not guarantee.
        const double u1 = uniformFromTwoDraws(random);
        const double u2 = uniformFromTwoDraws(random);
        // With a change of 2 and u at about 0.13 the shift is about 2 * (0.26 - 1) = -1.48, which
        // takes the absorption below 0.
        const double rawA = bestA + std::max(refiner.retryShare * bestA, c.change) * (2.0 * u1 - 1.0);
        const double rawS = bestS + std::max(refiner.retryShare * bestS, c.change) * (2.0 * u2 - 1.0);
        // Guards the test data itself: only the case with skipped draws may need the clamp, so the
        // clamped and the plain path are both covered.
        EXPECT_EQ(rawA < 0.0, c.skipped == 4) << u1;
        bool found = false;
        // The retry's start can stand anywhere among the evaluated pairs, after those of the first
        // run, so the whole record is searched.
        for (const auto& [sa, ss] : optimizer.seen)
            found = found || (std::abs(sa - std::max(0.0, rawA)) < 1e-6 && std::abs(ss - std::max(0.0, rawS)) < 1e-6);
        EXPECT_TRUE(found) << c.skipped << " " << c.change;
    }
}

TEST(ChannelErrorTest, ChannelOfTheMeasuredAgainstTheModel) {
    RegionValues measured;
    measured.assignRegions(std::vector<DataSetRegion>(2), 3);
    // Unequal weights tell a weighted mean from a plain one: the plain mean of the two differences
    // below would be 0.5.
    measured.regions[1].weight = 3.0;
    for (int c = 0; c < 3; ++c) {
        measured.valuesOf(0)[c] = 1.0f + c;
        measured.valuesOf(1)[c] = 2.0f + c;
    }
    RegionValues model;
    // The model has the same regions but a single channel, so the requested channel selects only
    // from the measured values and the model is read at index 0.
    model.assignRegions(measured.regions, 1);
    model.valuesOf(0)[0] = 2.0f;
    model.valuesOf(1)[0] = 2.0f;
    const L1Metric l1;
    ErrorAccumulator avg(0);
    // Channel 1: |2 - 2| weight 1, |3 - 2| weight 3.
    EXPECT_DOUBLE_EQ(accumulateChannelError({measured}, {model}, 1, l1, avg), 0.75);

    RegionValues nan = model;
    nan.valuesOf(1)[0] = std::numeric_limits<float>::quiet_NaN();
    // One region fewer than the measured curve, so the regions cannot be paired.
    RegionValues shorter;
    shorter.assignRegions(std::vector<DataSetRegion>(1), 1);
    struct Case {
        std::vector<RegionValues> measured, model;
        int channel;
        std::string message;
    };
    // The rows cover a missing curve, a missing region, a channel just past the valid 0 to 2, and
    // a model value that is not a number. The last message names the measured channel 2, although
    // the model stores its value at index 0.
    const Case cases[] = {
        {{measured}, {}, 0, "Curve sizes do not match"},
        {{measured}, {shorter}, 0, "Curve sizes do not match"},
        {{measured}, {model}, 3, "Curve sizes do not match"},
        {{measured}, {nan}, 2, "Model value for channel 2 is not finite!"},
    };
    for (const Case& c : cases) {
        ErrorAccumulator acc(0);
        test_support::expectRuntimeError([&] { accumulateChannelError(c.measured, c.model, c.channel, l1, acc); },
                                         c.message);
    }
    // Returns infinity from finite inputs, so the check on the error value is reached after the
    // check on the model value has passed. The private override still runs, since it is called
    // through the base class.
    class NanMetric : public L1Metric {
        double computeError(double, double) const override { return std::numeric_limits<double>::infinity(); }
    };
    ErrorAccumulator acc(0);
    test_support::expectRuntimeError([&] { accumulateChannelError({measured}, {model}, 1, NanMetric(), acc); },
                                     "Error value for channel 1 is not finite!");
}

}  // namespace
}  // namespace KORVELT::translucency
