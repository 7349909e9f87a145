/*
 * Pins down console formatting and line-wise printing. The same rows are formatted before and
 * after a switch to a decimal-comma locale and compared with one fixed list, argument counts that
 * do not fit must throw, and two threads print into one capture whose lines are then sorted by
 * origin.
 */
#include "processing/utils/console_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "processing/utils/tests/console_capture.h"

namespace KORVELT::utils {
namespace {

std::vector<std::string> formatRows() {
    return {
        (ClassicFormat("%5.3f") % 0.5).str(),
        (ClassicFormat(" -- %3.0f%% valid samples") % 87.5).str(),
        (ClassicFormat("%siter%02d.axf") % "dbg/cl_" % 7).str(),
        (ClassicFormat("%d") % std::numeric_limits<std::uint64_t>::max()).str(),
        (ClassicFormat("%d") % std::numeric_limits<std::int64_t>::min()).str(),
        formatDefault(0.1234567),
        formatDefault(1e-7),
    };
}

// Matched to formatRows by position, so a new row needs an entry at the same place in both. The
// 64-bit limits show that %d keeps the argument's full width, and 87.5 becomes " 88" in a field of
// three.
const std::vector<std::string> expectedRows = {
    "0.500", " --  88% valid samples", "dbg/cl_iter07.axf", "18446744073709551615", "-9223372036854775808",
    "0.123457", "1e-07",
};

TEST(ConsoleOutput, FormatsLikePrintfInTheClassicLocaleWhateverTheProcessLocale) {
    EXPECT_EQ(formatRows(), expectedRows);
    test::DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "localedef could not build de_DE";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");  // the process locale really has a decimal comma
    EXPECT_EQ(formatRows(), expectedRows);
}

TEST(ConsoleOutput, FormatErrorsEscape) {
    // A missing argument shows by str() at the latest; a surplus one throws while it is fed,
    // without str().
    EXPECT_ANY_THROW((ClassicFormat("%d %d") % 1).str());
    EXPECT_ANY_THROW(ClassicFormat("%d") % 1 % 2);
}

TEST(ConsoleOutput, LinesOfTwoThreadsNeverInterleave) {
    constexpr int linesPerThread = 2000;
    const std::string long0(300, 'a');
    const std::string long1(300, 'b');
    test::StdoutCapture capture;
    std::thread first([&] {
        for (int i = 0; i < linesPerThread; ++i) printConsoleLine(long0);
    });
    std::thread second([&] {
        // The counter makes each line unique, so a torn line adds an odd entry and the set misses
        // its size of 2000.
        for (int i = 0; i < linesPerThread; ++i) printConsoleLine(ClassicFormat("%s%d") % long1 % i);
    });
    first.join();
    second.join();
    std::istringstream text(capture.text());
    std::string line;
    int fromFirst = 0;
    std::set<std::string> fromSecond;
    while (std::getline(text, line)) {
        if (line == long0)
            ++fromFirst;
        else
            fromSecond.insert(line);
    }
    EXPECT_EQ(fromFirst, linesPerThread);
    ASSERT_EQ(fromSecond.size(), static_cast<std::size_t>(linesPerThread));
    for (int i = 0; i < linesPerThread; ++i) EXPECT_EQ(fromSecond.count(long1 + std::to_string(i)), 1u) << i;
}

}  // namespace
}  // namespace KORVELT::utils
