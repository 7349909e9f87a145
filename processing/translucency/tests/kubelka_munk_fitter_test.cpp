// The Kubelka-Munk fit: tries by kind of data, the best try kept, its failures and give-up
// thresholds, and coefficients recovered from values made by the closed form.
#include "processing/translucency/kubelka_munk_fitter.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "processing/translucency/error_metric.h"
#include "processing/translucency/tests/fitting_fixtures.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using Sample = KubelkaMunkFitter::Sample;
using test_support::RecordingListener;

// OpenMP runs its loops on this many threads until the scope ends.
class ThreadsForScope {
public:
    // The old limit is read in the initializer list, before the body sets the new one. Read after
    // the call, it would be n, and the destructor would restore nothing.
    explicit ThreadsForScope(int n) : previous(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~ThreadsForScope() { omp_set_num_threads(previous); }

private:
    int previous;
};

// Every error the same value (or a failure), with the limits of a named metric.
class ConstantMetric : public Metric {
public:
    // The errors are made up but the thresholds come from a real metric, so a test can place a
    // chosen error on either side of a real limit.
    ConstantMetric(double value_, const std::string& limitsOf, bool throws_ = false)
        : value(value_), limits(createMetricByName(limitsOf)), throws(throws_) {}
    double computeError(double, double) const override {
        if (throws) throw std::runtime_error("no error today");
        return value;
    }
    double getStopThreshold() const override { return limits->getStopThreshold(); }
    double getRetryThreshold() const override { return limits->getRetryThreshold(); }
    double getMaxAcceptableError() const override { return limits->getMaxAcceptableError(); }

    double value;
    std::shared_ptr<const Metric> limits;
    bool throws;
};

// Gives six exact samples, three thicknesses over a dark and a light backing. A sample holds
// thickness, measured value, backing and a flag that is true for a transmittance.
std::vector<Sample> reflectanceSamples(double K, double S) {
    std::vector<Sample> out;
    for (double backing : {0.05, 0.9})
        for (double h : {0.5, 1.0, 2.0})
            out.push_back({h, test_support::hyperbolicReflectance(K, S, h, backing), backing, false});
    return out;
}

TEST(KubelkaMunkFitterTest, StartsFromTwoDrawsLowHalfFirst) {
    struct Engine {
        std::vector<std::uint32_t> values;
        std::size_t next = 0;
        std::uint32_t operator()() { return values[next++]; }
    };
    struct Case {
        std::uint32_t lo, hi;
        double expected;
    };
    // The two draws form one 64-bit number, divided by 2^64. A low half of 0x80000000 is 2^31 /
    // 2^64 = 2^-33, while the same high half gives 0.5. With all bits set the quotient would round
    // to 1.0 in a double, so the largest double below 1 is expected, which keeps the range half
    // open.
    const Case cases[] = {
        {0u, 0u, 0.0},
        {0u, 0x80000000u, 0.5},
        {0x80000000u, 0u, 0x1p-33},
        {0xffffffffu, 0xffffffffu, 0x1.fffffffffffffp-1},
    };
    for (const Case& c : cases) {
        // A new engine for each case starts again at the first value, so c.lo is what the first
        // draw returns.
        Engine engine{{c.lo, c.hi}};
        EXPECT_EQ(uniformFromTwoDraws(engine), c.expected) << c.lo << " " << c.hi;
    }
}

TEST(KubelkaMunkFitterTest, TriesDependOnTheKindOfData) {
    // With one thread the tries end one after another, so the progress values arrive in a fixed
    // order.
    const ThreadsForScope one(1);
    std::vector<Sample> reflectances = reflectanceSamples(0.2, 1.5);
    std::vector<Sample> mixed = reflectances;
    // A single transmittance among six reflectances, and not at the front, is enough to switch the
    // fit to the other number of tries.
    mixed.insert(mixed.begin() + 2, Sample{1.0, 0.3, 0.0, true});
    struct Case {
        const std::vector<Sample>* samples;
        std::vector<double> progress;
    };
    // Progress is compared exactly, so it has to be finished tries divided by all tries. Adding up
    // 0.2 three times would give 0.6000000000000001 and fail against 0.6.
    const Case cases[] = {{&reflectances, {0.2, 0.4, 0.6, 0.8, 1.0}}, {&mixed, {0.5, 1.0}}};
    for (const Case& c : cases) {
        KubelkaMunkFitter fitter(createMetricByName("l1"), 0);
        fitter.triesReflectance = 5;
        fitter.triesTransmittance = 2;
        fitter.maxIterations = 40;
        RecordingListener listener;
        fitter.fitKubelkaMunk(*c.samples, &listener);
        EXPECT_EQ(listener.progress, c.progress);
    }
}

TEST(KubelkaMunkFitterTest, EqualErrorsKeepTheFirstTryAndRunsRepeat) {
    const ThreadsForScope one(1);
    const std::vector<Sample> samples = reflectanceSamples(0.2, 1.5);
    // With a constant error no try can beat another, so the returned coefficients show which try
    // wins a tie.
    auto fitWithTries = [&](int tries) {
        KubelkaMunkFitter fitter(std::make_shared<ConstantMetric>(1.0, "l1"), 0);
        fitter.triesReflectance = tries;
        fitter.maxIterations = 20;
        return fitter.fitKubelkaMunk(samples, nullptr);
    };
    const auto first = fitWithTries(1);
    const auto five = fitWithTries(5);
    // The comparison is exact: the first try must start from the same point whether one or five
    // are run, and a later try with an equal error must not replace it.
    EXPECT_EQ(five.first.K, first.first.K);
    EXPECT_EQ(five.first.S, first.first.S);
    EXPECT_EQ(five.second, 1.0);

    // A real fit on one thread is the same every time.
    KubelkaMunkFitter fitter(createMetricByName("rel"), 2);
    fitter.triesReflectance = 10;
    const auto a = fitter.fitKubelkaMunk(samples, nullptr);
    const auto b = fitter.fitKubelkaMunk(samples, nullptr);
    EXPECT_EQ(a.first.K, b.first.K);
    EXPECT_EQ(a.first.S, b.first.S);
    EXPECT_EQ(a.second, b.second);
}

// The same error everywhere, given late to the thread that asked first: the try that started
// first ends after the others.
class LateToTheFirstThread : public ConstantMetric {
public:
    LateToTheFirstThread() : ConstantMetric(1.0, "l1") {}
    double computeError(double m, double s) const override {
        int expected = -1;
        const int thread = omp_get_thread_num();
        // If no thread is recorded yet, the exchange stores this one and succeeds. Otherwise it
        // fails and writes the recorded number into expected, so the second test tells whether the
        // caller is that thread. With thread 2 recorded, thread 2 sleeps again on its next call
        // and thread 0 goes straight on.
        if (firstThread.compare_exchange_strong(expected, thread) || expected == thread)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ConstantMetric::computeError(m, s);
    }

private:
    // Thread numbers start at 0, so -1 means that nobody has asked yet. It is mutable because
    // computeError is const, and atomic because several threads call it at once.
    mutable std::atomic<int> firstThread{-1};
};

TEST(KubelkaMunkFitterTest, EqualErrorsKeepTheFirstTryWhicheverThreadEndsFirst) {
    const std::vector<Sample> samples = reflectanceSamples(0.2, 1.5);
    const auto fit = [&](int threads, int tries) {
        const ThreadsForScope scope(threads);
        // Each fit gets a new metric, since the recorded thread would otherwise carry over from
        // the fit before.
        KubelkaMunkFitter fitter(std::make_shared<LateToTheFirstThread>(), 0);
        fitter.triesReflectance = tries;
        fitter.maxIterations = 10;
        return fitter.fitKubelkaMunk(samples, nullptr);
    };
    // One try on one thread is the reference: whatever the finishing order, the eight tries below
    // must return exactly these coefficients.
    const auto first = fit(1, 1);
    for (const int threads : {2, 4}) {
        const auto all = fit(threads, 8);
        EXPECT_EQ(all.first.K, first.first.K) << threads << " threads";
        EXPECT_EQ(all.first.S, first.first.S) << threads << " threads";
        EXPECT_EQ(all.second, 1.0);
    }
}

TEST(KubelkaMunkFitterTest, RecoversTheCoefficientsOfClosedFormReflectances) {
    KubelkaMunkFitter fitter(createMetricByName("l1"), 0);
    ASSERT_EQ(fitter.stopError, 0.0);
    const auto [km, error] = fitter.fitKubelkaMunk(reflectanceSamples(0.2, 1.5), nullptr);
    // Both tolerances are a thousandth of the true coefficient.
    EXPECT_NEAR(km.K, 0.2, 0.2e-3);
    EXPECT_NEAR(km.S, 1.5, 1.5e-3);
    EXPECT_LT(error, 1e-6);

    // Without absorption the simplex wanders around K = 0, and the result is its absolute value.
    const auto [clear, clearError] = fitter.fitKubelkaMunk(reflectanceSamples(1e-9, 1.5), nullptr);
    // The true K is almost zero, so a relative tolerance would be meaningless. The sign and an
    // absolute bound are checked instead.
    EXPECT_GE(clear.K, 0.0);
    EXPECT_LT(clear.K, 1e-3);
    EXPECT_NEAR(clear.S, 1.5, 1.5e-3);
}

TEST(KubelkaMunkFitterTest, ErrorFunctionTakesAbsoluteCoefficientsAndStartsAtTheDrawnPoint) {
    const std::vector<Sample> samples = {{1.0, 0.4, 0.5, false}, {1.0, 0.2, 0.0, true}};
    KubelkaMunkErrorFn fn(samples, createTransmittanceComputeBuffer(100), createMetricByName("l1"), 1, 0.3, 0.7);
    double start[2];
    // Read before any setParameters call, so these are the last two constructor arguments, in the
    // order K, S.
    fn.getParameters(start);
    EXPECT_EQ(start[0], 0.3);
    EXPECT_EQ(start[1], 0.7);
    const double positive[2] = {0.2, 1.5};
    const double negative[2] = {-0.2, -1.5};
    fn.setParameters(positive);
    // The expected error is the larger of the two sample errors, not their sum, with the
    // reflectance and the transmittance each compared to its own model value.
    const double expected = std::max(std::abs(0.4 - KubelkaMunk::Parameters{0.2, 1.5}.reflectance(0.5, 1.0)),
                                     std::abs(0.2 - KubelkaMunk::Parameters{0.2, 1.5}.transmittance(1.0, 100)));
    EXPECT_DOUBLE_EQ(fn.computeError(), expected);
    fn.setParameters(negative);
    EXPECT_DOUBLE_EQ(fn.computeError(), expected);
}

TEST(KubelkaMunkFitterTest, GivesUpAboveTheMetricsLargestAcceptableError) {
    struct Case {
        const char* limits;
        double error;
        bool fails;
    };
    // The limit itself is still accepted: an error of exactly 100 passes with the deltal limits
    // and 100.5 fails, and likewise around 1000 for rel.
    const Case cases[] = {
        {"deltal", 100.0, false}, {"deltal", 100.5, true}, {"rel", 1000.0, false}, {"rel", 1000.5, true}};
    for (const Case& c : cases) {
        KubelkaMunkFitter fitter(std::make_shared<ConstantMetric>(c.error, c.limits), 0);
        fitter.triesReflectance = 2;
        fitter.maxIterations = 5;
        if (c.fails)
            test_support::expectRuntimeError([&] { fitter.fitKubelkaMunk(reflectanceSamples(0.2, 1.5), nullptr); },
                                             "Error too high in initializer, data seems to be broken");
        else
            EXPECT_EQ(fitter.fitKubelkaMunk(reflectanceSamples(0.2, 1.5), nullptr).second, c.error) << c.limits;
    }
}

TEST(KubelkaMunkFitterTest, AFailingTryFailsTheFit) {
    KubelkaMunkFitter fitter(std::make_shared<ConstantMetric>(0.0, "l1", true), 0);
    {
        const ThreadsForScope one(1);
        test_support::expectRuntimeError([&] { fitter.fitKubelkaMunk(reflectanceSamples(0.2, 1.5), nullptr); },
                                         "Kubelka Munk Fitting: no error today");
    }
    // On every thread each failing thread adds its message.
    try {
        fitter.fitKubelkaMunk(reflectanceSamples(0.2, 1.5), nullptr);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 can only match at the start, so this tests a prefix. The text
        // after it varies with the number of threads that failed.
        EXPECT_EQ(std::string(e.what()).rfind("Kubelka Munk Fitting: no error today", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace KORVELT::translucency
