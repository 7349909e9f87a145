/*
 * Checks the stopwatch classes, the formatting of durations, the printed timing table and the
 * strided quantile through their results alone. The clock tests sleep for a few milliseconds and
 * compare against lower bounds or against a second clock reading, because exact durations can't be
 * predicted. The report tests print into a string stream and check the columns of the text. The
 * cases share no state.
 */
#include "processing/utils/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "processing/utils/quantile.h"

namespace KORVELT::utils {
namespace {

TEST(TimerTest, DisabledTimerMeasuresNothingUntilRestarted) {
    Timer timer(false);
    timer.start();
    EXPECT_EQ(timer.getElapsedSeconds(), 0.0);
    // Exact zeros are expected, so a disabled timer must not read the clock at all; restart is
    // what switches it on.
    EXPECT_EQ(timer.stop(), 0.0);
    timer.restart();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(timer.getElapsedSeconds(), 0.0);
}

TEST(TimerTest, StopAccumulatesRuns) {
    Timer timer;
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double first = timer.stop();
    EXPECT_GT(first, 0.0);
    EXPECT_EQ(timer.getElapsedSeconds(), 0.0);
    timer.restart();
    // A restart keeps the sum of the stopped runs, while the start further down discards it.
    EXPECT_GE(timer.getTotalSeconds(), first);
    // After a start the total is no more than the time since: the earlier runs are gone, however
    // long this thread waits between the two calls.
    const auto before = std::chrono::steady_clock::now();
    timer.start();
    const double total = timer.getTotalSeconds();
    // The outer clock is read before start and again after the total, so its span encloses the
    // timer's own, however the thread is scheduled.
    EXPECT_LE(total, std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
}

TEST(TimerTest, ClockTimer) {
    ClockTimer disabled(false);
    EXPECT_EQ(disabled.elapsedSeconds(), 0.0);
    ClockTimer timer;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Half of the sleep is enough, which leaves room for coarse clocks.
    EXPECT_GE(timer.elapsedSeconds(), 0.01);
}

TEST(TimerTest, FormatSeconds) {
    struct Row {
        double seconds;
        const char* text;
    };
    // A unit is split off only when the remaining time is strictly greater than it. So 60 stays
    // "60 s", and 61 gives one minute with a remainder of 1, which isn't above one second and
    // prints as 1000.0 ms. Units without a share are left out, as in 7200.5.
    for (const Row& row : {Row{0.25, "250.0 ms"}, Row{3725.5, "1 h, 2 m, 5 s, 500.0 ms"}, Row{61, "1 m, 1000.0 ms"},
                           Row{60, "60 s, 0.0 ms"}, Row{3600, "60 m, 0.0 ms"}, Row{-1, "-1000.0 ms"},
                           Row{7200.5, "2 h, 500.0 ms"}})
        EXPECT_EQ(formatSeconds(row.seconds), row.text) << row.seconds;
}

TEST(TimerTest, ReportKeepsFirstPositionAndLastValue) {
    TimingReport report;
    report.add("fit", 1.0);
    report.add("load", 2.0);
    report.add("fit", 3.0);
    EXPECT_EQ(report.getSeconds("fit"), 3.0);
    EXPECT_EQ(report.getSeconds("missing"), -1.0);
    EXPECT_GE(report.stopAndReport("lap"), 0.0);
    EXPECT_GE(report.getSeconds("lap"), 0.0);

    std::ostringstream out;
    report.print(out, "> ");
    std::istringstream lines(out.str());
    std::string line;
    std::vector<std::string> names;
    while (std::getline(lines, line)) {
        // An assertion that ends the test, because the checks below index up to position 42.
        ASSERT_GT(line.size(), 42u) << line;
        EXPECT_EQ(line.substr(0, 2), "> ");
        EXPECT_NE(line[42], ' ') << "durations start at column 40 after the prefix: " << line;
        EXPECT_EQ(line[41], ' ');
        // The name ends at the first blank after the prefix, so this works only for names without
        // blanks.
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"fit", "load", "lap", "Total"}));
    EXPECT_NE(out.str().find("fit" + std::string(37, ' ') + "3 s, 0.0 ms"), std::string::npos) << out.str();
}

TEST(TimerTest, LongNamesPushTheDurationRight) {
    TimingReport report;
    const std::string name(45, 'n');
    report.add(name, 0.25);
    std::ostringstream out;
    report.print(out, "");
    // 45 name characters and one blank make 46, and the duration adds 8 more.
    EXPECT_EQ(out.str().substr(0, 46 + 8), name + " 250.0 ms");
}

TEST(TimerTest, EmptyReportPrintsOnlyTotal) {
    TimingReport report;
    std::ostringstream out;
    report.print(out, "");
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("Total", 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST(QuantileTest, RanksOfStridedValues) {
    const float values[] = {5, 1, 4, 2, 3};
    struct Row {
        float q;
        float expected;
    };
    // Ranks outside 0 to 1 are clamped to the smallest or largest value, and a NaN counts as 0.
    for (const Row& row : {Row{0.5f, 3}, Row{0.99f, 5}, Row{2.0f, 5}, Row{0.0f, 1}, Row{-1.0f, 1}, Row{std::nanf(""), 1}})
        EXPECT_EQ(stridedQuantile(row.q, values, 5, 1), row.expected) << row.q;
    EXPECT_EQ(stridedQuantile(0.5f, nullptr, 0, 1), 0.0f);

    // Only every third value takes part: 9, 7, 8.
    const float interleaved[] = {9, 0, 0, 7, 100, 100, 8, -5, -5};
    EXPECT_EQ(stridedQuantile(0.0f, interleaved, 3, 3), 7.0f);
    EXPECT_EQ(stridedQuantile(1.0f, interleaved, 3, 3), 9.0f);
    // The caller's array keeps its order.
    EXPECT_EQ(interleaved[0], 9.0f);
}

}  // namespace
}  // namespace KORVELT::utils
