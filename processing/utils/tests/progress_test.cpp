/*
 * Checks how progress, log lines, action texts and cancellation travel from reporters through
 * chained proxies to a listener. A recording listener stands at the end of each chain and shows
 * what arrived. Range proxies map a fraction into part of the parent's range, while incrementing
 * proxies send weighted differences that a shared proxy sums, so parallel jobs can report
 * together. Reporters without a listener must accept the same calls and do nothing.
 */
#include "processing/utils/progress.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>

#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace KORVELT::utils {
namespace {

// Records every call; safe for concurrent callers.
class RecordingListener : public IncrementableProgressListener {
public:
    void log(const std::wstring& text) override {
        std::lock_guard lock(mutex);
        logs.push_back(text);
    }
    bool wasCanceled() override { return canceled; }
    void setProgress(double fraction) override {
        std::lock_guard lock(mutex);
        progress.push_back(fraction);
    }
    // Kept apart from plain texts, so a test can see whether a text arrived still localizable.
    void setActionText(const ov::LocalizableString& text) override {
        std::lock_guard lock(mutex);
        localizedActions.push_back(text);
    }
    void setActionText(const std::wstring& text) override {
        std::lock_guard lock(mutex);
        actions.push_back(text);
    }
    ThreadCount getThreadCount() override { return ThreadCount(3, 1); }
    void increment(double delta) override {
        std::lock_guard lock(mutex);
        increments.push_back(delta);
    }

    // Guards the vectors while callers run; the tests read them without it only after any worker
    // threads are joined.
    std::mutex mutex;
    bool canceled = false;
    std::vector<std::wstring> logs;
    std::vector<double> progress;
    std::vector<std::wstring> actions;
    std::vector<ov::LocalizableString> localizedActions;
    std::vector<double> increments;
};

TEST(ProgressTest, NullReporterDoesNothing) {
    const Progress progress;
    EXPECT_FALSE(progress.wasCanceled());
    progress.setProgress(0.5);
    progress.log(L"x");
    progress.setActionText(L"y");
    EXPECT_EQ(progress.getThreadCount().getCount(), ThreadCount::hardware().getCount());
    EXPECT_EQ(progress.getThreadCount().getPriority(), -5);

    const IncrementableProgressBase incrementable;
    EXPECT_EQ(incrementable.getIncrementableListener(), nullptr);
}

TEST(ProgressTest, ReporterForwardsUnclamped) {
    RecordingListener listener;
    listener.canceled = true;
    const Progress progress(&listener);
    // The plain reporter passes on a value above 1 as it is; clamping is left to the range
    // proxies.
    progress.setProgress(1.5);
    EXPECT_TRUE(progress.wasCanceled());
    EXPECT_EQ(listener.progress, std::vector<double>{1.5});
    EXPECT_EQ(progress.getThreadCount().getCount(), 3u);
}

TEST(ProgressTest, SubProxyClampsIntoItsRange) {
    RecordingListener listener;
    const SubProgress sub(static_cast<ProgressListener*>(&listener), 0.25, 0.75, L"", L"");
    struct Row {
        double in;
        double out;
    };
    // The range runs from 0.25 to 0.75, so 0.5 maps to 0.25 + 0.5 * 0.5 = 0.5, and -1 and 2 stop
    // at the two ends.
    for (const Row& row : {Row{-1, 0.25}, Row{0.5, 0.5}, Row{2, 0.75}}) {
        listener.progress.clear();
        sub.setProgress(row.in);
        ASSERT_EQ(listener.progress.size(), 1u);
        EXPECT_DOUBLE_EQ(listener.progress[0], row.out) << row.in;
    }
    listener.progress.clear();
    // NaN is passed through instead of turning into one end of the range.
    sub.setProgress(std::nan(""));
    EXPECT_TRUE(std::isnan(listener.progress.at(0)));
}

TEST(ProgressTest, SubProxyChainsMultiply) {
    RecordingListener listener;
    SubProgressListenerProxy outer(&listener, 0.5, 1.0, L"", L"");
    SubProgressListenerProxy inner(&outer, 0.2, 0.6, L"", L"");
    // The inner proxy maps 0.5 to 0.2 + 0.5 * 0.4 = 0.4, and the outer one maps that to 0.5 + 0.4
    // * 0.5 = 0.7.
    inner.setProgress(0.5);
    EXPECT_DOUBLE_EQ(listener.progress.at(0), 0.7);
}

TEST(ProgressTest, SubProxySplitsLogLinesAndPrefixesTexts) {
    RecordingListener listener;
    SubProgressListenerProxy proxy(&listener, 0, 1, L"A: ", L"P");
    proxy.log(L"a\nb");
    proxy.log(L"");
    proxy.log(L"\n\nc\n");
    // Each line goes out as its own call with the prefix in front and its newline kept. The empty
    // text sends nothing, blank lines still get the prefix, and a final newline starts no further
    // line.
    EXPECT_EQ(listener.logs, (std::vector<std::wstring>{L"Pa\n", L"Pb", L"P\n", L"P\n", L"Pc\n"}));

    proxy.setActionText(std::wstring(L"step"));
    EXPECT_EQ(listener.actions, std::vector<std::wstring>{L"A: step"});

    ov::LocalizableString nested("ctx", L"inner %1%");
    nested % 7;
    proxy.setActionText(nested);
    ASSERT_EQ(listener.localizedActions.size(), 1u);
    const ov::LocalizableString& sent = listener.localizedActions[0];
    // The prefix and the nested text become arguments of a neutral "%1%%2%" format, which has
    // nothing to translate itself. The nested text keeps its own argument, hence "inner 7".
    EXPECT_FALSE(sent.isTranslatable());
    EXPECT_EQ(sent.formatText(), L"%1%%2%");
    EXPECT_EQ(sent.untranslated(), L"A: inner 7");
}

TEST(ProgressTest, IncrementingSubProxySendsScaledDifferences) {
    RecordingListener listener;
    IncrementingSubProgressListenerProxy proxy(&listener, 0.5, L"", L"");
    // With weight 0.5, going from 0 to 0.4 sends 0.2, and falling back to 0.1 sends (0.1 - 0.4) *
    // 0.5 = -0.15. A direct increment is only weighted: 0.2 becomes 0.1.
    proxy.setProgress(0.4);
    proxy.setProgress(0.1);
    proxy.increment(0.2);
    ASSERT_EQ(listener.increments.size(), 3u);
    EXPECT_DOUBLE_EQ(listener.increments[0], 0.2);
    EXPECT_DOUBLE_EQ(listener.increments[1], -0.15);
    EXPECT_DOUBLE_EQ(listener.increments[2], 0.1);

    // Both listener bases reach the same implementation.
    IncrementableProgressListener& asIncrementable = proxy;
    SubProgressListenerProxy& asSub = proxy;
    asIncrementable.setActionText(std::wstring(L"x"));
    asSub.setActionText(std::wstring(L"y"));
    EXPECT_EQ(listener.actions, (std::vector<std::wstring>{L"x", L"y"}));
}

TEST(ProgressTest, ConcurrentIncrementsAreNotLost) {
    RecordingListener listener;
    IncrementableProgressListenerProxy proxy(&listener);
    std::thread a([&] { proxy.increment(0.25); });
    std::thread b([&] { proxy.increment(0.25); });
    a.join();
    b.join();
    ASSERT_EQ(listener.progress.size(), 2u);
    // The two reports can come from either thread first, so the larger one is taken. It must hold
    // both quarters; a lost update would leave it at 0.25.
    EXPECT_DOUBLE_EQ(std::max(listener.progress[0], listener.progress[1]), 0.5);
}

TEST(ProgressTest, ParallelItemsAddUpToOne) {
    RecordingListener listener;
    const IncrementableProgress job(static_cast<ProgressListener*>(&listener));
    // All workers add to this one listener, which belongs to the job, so the job must outlive
    // them.
    IncrementableProgressListener* shared = job.getIncrementableListener();
    ASSERT_NE(shared, nullptr);
    constexpr int items = 8;
    std::vector<std::thread> workers;
    for (int i = 0; i < items; ++i)
        workers.emplace_back([shared] {
            // Each worker has its own item, because the last value that differences are taken from
            // belongs to one sequence of steps. Its ten steps add up to 1/8, and the eight items
            // to 1.
            const IncrementingSubProgress item(shared, 1.0 / items, L"", L"");
            for (int step = 1; step <= 10; ++step) item.setProgress(step / 10.0);
        });
    for (std::thread& t : workers) t.join();
    double highest = 0;
    for (double p : listener.progress) highest = std::max(highest, p);
    // The total is built from 80 rounded additions, so it is compared with a tolerance.
    EXPECT_NEAR(highest, 1.0, 1e-12);
    EXPECT_EQ(job.getThreadCount().getCount(), 3u);
}

TEST(ProgressTest, ProxyProgressOverNullParentIsNull) {
    const SubProgress sub(static_cast<ProgressListener*>(nullptr), 0.0, 1.0, L"", L"");
    // With a null parent no proxy is offered at all, so reporters nested below it see null as well
    // and stay silent.
    EXPECT_EQ(sub.getListener(), nullptr);
    EXPECT_FALSE(sub.wasCanceled());

    const IncrementableProgressBase none;
    const IncrementingSubProgress cluster(none.getIncrementableListener(), 0.5, L"", L"");
    EXPECT_EQ(cluster.getIncrementableListener(), nullptr);
    cluster.setProgress(0.5);
}

TEST(ProgressTest, FormattedTexts) {
    RecordingListener listener;
    listener.logFormatted(boost::wformat(L"Found instrument type '%s' in CxF\n") % L"ZR5");
    listener.setActionTextFormatted(boost::wformat(L"%s -- iteration %d") % L"Fit" % 3);
    EXPECT_EQ(listener.logs, std::vector<std::wstring>{L"Found instrument type 'ZR5' in CxF\n"});
    EXPECT_EQ(listener.actions, std::vector<std::wstring>{L"Fit -- iteration 3"});

    // The missing argument is noticed when the format is turned into a string, before anything is
    // logged, so the count of lines stays at 1.
    EXPECT_THROW(listener.logFormatted(boost::wformat(L"%s and %s") % L"one"), boost::io::too_few_args);
    EXPECT_EQ(listener.logs.size(), 1u);
}

TEST(ThreadCountTest, CountIsNeverBelowOne) {
    // A count of 0 is raised to 1, and the priority is kept as given.
    EXPECT_EQ(ThreadCount(0, 3).getCount(), 1u);
    EXPECT_EQ(ThreadCount(0, 3).getPriority(), 3);
    EXPECT_EQ(ThreadCount(8, 0).getCount(), 8u);
    // The standard lets this return 0 when the number is unknown, and the expected count is then
    // 1.
    const unsigned hardware = std::thread::hardware_concurrency();
    EXPECT_EQ(ThreadCount::hardware().getCount(), hardware > 1 ? hardware : 1u);
    EXPECT_EQ(ThreadCount::hardware().getPriority(), -5);
}

}  // namespace
}  // namespace KORVELT::utils
