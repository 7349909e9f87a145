#include "processing/scene/progress_counter.h"

#include <gtest/gtest.h>

#include <vector>

#include "processing/utils/progress.h"

namespace KORVELT::utils {
namespace {

class RecordingListener : public ProgressListener {
public:
    std::vector<double> reported;
    std::vector<std::wstring> texts;
    std::vector<std::wstring> lines;

    ThreadCount getThreadCount() override { return ThreadCount(1, 0); }
    void log(const std::wstring& text) override { lines.push_back(text); }
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { reported.push_back(fraction); }
    void setActionText(const std::wstring& text) override { texts.push_back(text); }
};

TEST(ProgressCounter, ReportsEveryStepAndStopsAtTheTotal) {
    struct Row {
        std::uint64_t total;
        int increments;
        std::vector<double> reported;
    };
    const Row rows[] = {
        {3, 4, {1.0 / 3.0, 2.0 / 3.0, 1.0, 1.0}},
        {1, 2, {1.0, 1.0}},
        // Nothing to do is all done, never 0 / 0.
        {0, 2, {1.0, 1.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.total);
        RecordingListener listener;
        ProgressCounter counter{&listener, row.total, 0};
        for (int i = 0; i < row.increments; ++i) counter.increment();
        EXPECT_EQ(listener.reported, row.reported);
        EXPECT_EQ(counter.count, row.total);
    }
}

TEST(ProgressCounter, WithoutListenerOnlyCounts) {
    ProgressCounter counter;
    counter.total = 2;
    counter.increment();
    EXPECT_EQ(counter.count, 1u);
    counter.increment();
    counter.increment();
    EXPECT_EQ(counter.count, 2u);
}

TEST(ProgressCounter, AdvanceStopsAtTheTotal) {
    RecordingListener listener;
    ProgressCounter steps{&listener, 10, 0};
    steps.advance(3);
    steps.advance(10);
    EXPECT_EQ(listener.reported, (std::vector<double>{0.3, 1.0}));
    EXPECT_EQ(steps.count, 10u);
}

TEST(ProgressCounter, SubProgressCoversTheNextSteps) {
    RecordingListener listener;
    ProgressCounter steps{&listener, 5, 1};
    {
        SubProgress sub = makeSubProgress(steps, 3, L"p", L"s");
        ASSERT_NE(sub.getListener(), nullptr);
        sub.setProgress(0.0);
        sub.setProgress(1.0);
        sub.setActionText(L"Store");
    }
    EXPECT_EQ(listener.texts, (std::vector<std::wstring>{L"pStore"}));
    // Asking for more steps than remain ends at the total.
    SubProgress tail = makeSubProgress(steps, 9);
    tail.setProgress(1.0);
    ASSERT_EQ(listener.reported.size(), 3u);
    EXPECT_DOUBLE_EQ(listener.reported[0], 0.2);
    EXPECT_DOUBLE_EQ(listener.reported[1], 0.8);
    EXPECT_DOUBLE_EQ(listener.reported[2], 1.0);

    ProgressCounter silent{nullptr, 4, 0};
    SubProgress none = makeSubProgress(silent, 2);
    EXPECT_EQ(none.getListener(), nullptr);
    none.setProgress(0.5);
}

}  // namespace
}  // namespace KORVELT::utils
