#include "processing/scene/progress_counter.h"

#include <gtest/gtest.h>

#include <vector>

#include "processing/utils/progress.h"

namespace KORVELT::utils {
namespace {

class RecordingListener : public ProgressListener {
public:
    std::vector<double> reported;

    ThreadCount getThreadCount() override { return ThreadCount(1, 0); }
    void log(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { reported.push_back(fraction); }
    void setActionText(const std::wstring&) override {}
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

}  // namespace
}  // namespace KORVELT::utils
