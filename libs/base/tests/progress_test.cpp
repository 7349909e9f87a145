/*
 * Checks the progress reporters by stacking them on a root whose listener records what arrives.
 * Calls made on the innermost reporter travel outwards, each layer rescaling the fraction or
 * adding its prefix, and the tests compare the recorded lists. Cancellation goes the other way:
 * the question climbs to the listener and its answer comes back. Reporters without a listener must
 * accept the same calls quietly.
 */
#include "libs/base/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Stores calls in the order they arrive, so a test can check both the values and how many reports
// were made.
class RecordingListener : public ov::ProgressListener {
public:
    using ov::ProgressListener::setActionText;
    void log(const std::wstring& text) override { logs.push_back(text); }
    bool wasCanceled() override { return canceled; }
    void setProgress(double fraction) override { progress.push_back(fraction); }
    // Overriding this one overload would hide the inherited ones, hence the using-declaration
    // above.
    void setActionText(const std::wstring& text) override { actions.push_back(text); }

    std::vector<std::wstring> logs;
    std::vector<double> progress;
    std::vector<std::wstring> actions;
    // Read anew at each query, so a test can flip it while reporters are already built.
    bool canceled = false;
};

TEST(Progress, NullReportersDoNothing) {
    const ov::Progress root;
    EXPECT_TRUE(root.isNull());
    EXPECT_FALSE(root.wasCanceled());
    root.setProgress(0.5);
    root.log(L"x");
    root.setActionText(L"x");
    // Reporters built on a null parent are null themselves and pass nothing on.
    ov::PartitionedProgress steps(root, 4, L"a", L"b");
    const ov::SubProgress sub(steps, 0.2, 0.4, L"p", L"q");
    EXPECT_TRUE(steps.isNull());
    EXPECT_TRUE(sub.isNull());
    EXPECT_FALSE(sub.wasCanceled());
    steps.nextStep();
    EXPECT_EQ(steps.getCurrentStep(), 0u);  // without a parent the step is not counted
    const ov::Logger logger;
    EXPECT_TRUE(logger.isNull());
    logger.log(L"x");
}

TEST(Progress, FractionsAreLimited) {
    RecordingListener listener;
    const ov::Progress root(&listener);
    EXPECT_FALSE(root.isNull());
    root.setProgress(1.7);
    root.setProgress(-0.2);
    root.setProgress(0.3);
    root.setProgress(std::numeric_limits<double>::quiet_NaN());
    // An assertion, because the indexing below needs all four entries.
    ASSERT_EQ(listener.progress.size(), 4u);
    EXPECT_EQ(listener.progress[0], 1);
    EXPECT_EQ(listener.progress[1], 0);
    EXPECT_EQ(listener.progress[2], 0.3);
    // NaN passes through the limits unchanged; it equals nothing, itself included, so isnan has to
    // test it.
    EXPECT_TRUE(std::isnan(listener.progress[3]));
}

TEST(Progress, SubAndPartitionedRanges) {
    struct Case { const char* name; std::vector<double> expected; };
    RecordingListener listener;
    const ov::Progress root(&listener);

    // Half of the range 0.25 to 0.75 is 0.25 + 0.5 * 0.5 = 0.5.
    const ov::SubProgress half(root, 0.25, 0.75);
    half.setProgress(0.5);
    // A range that ends before it starts shrinks to its start: 0.6 is reported, not 0.6 - 0.9 *
    // 0.4 = 0.24.
    const ov::SubProgress backwards(root, 0.6, 0.2);
    backwards.setProgress(0.9);
    EXPECT_EQ(listener.progress, (std::vector<double>{0.5, 0.6}));

    listener.progress.clear();
    ov::PartitionedProgress four(root, 4);
    four.nextStep();
    four.nextStep();
    // Two steps are done, so half of the third gives (2 + 0.5) / 4 = 0.625.
    four.setProgress(0.5);
    four.nextStep();
    four.nextStep();
    // The fifth call finds all four steps done: the count stays at 4, and 1 is reported again.
    four.nextStep();
    EXPECT_EQ(four.getCurrentStep(), 4u);
    four.setProgress(0.5);
    EXPECT_EQ(listener.progress, (std::vector<double>{0.25, 0.5, 0.625, 0.75, 1, 1, 1}));

    listener.progress.clear();
    // Zero steps behave like a single one: 0.5 goes through as it is, and nextStep reports 1.
    ov::PartitionedProgress none(root, 0);
    none.setProgress(0.5);
    none.nextStep();
    EXPECT_EQ(listener.progress, (std::vector<double>{0.5, 1}));

    // Nested: a half of the second of two steps.
    listener.progress.clear();
    ov::PartitionedProgress two(root, 2);
    two.nextStep();
    // The second step covers 0.5 to 1 and inner its first half, so a finished inner reports (1 +
    // 0.5) / 2 = 0.75.
    const ov::SubProgress inner(two, 0, 0.5);
    inner.setProgress(1);
    EXPECT_EQ(listener.progress, (std::vector<double>{0.5, 0.75}));
}

TEST(Progress, PrefixesDecorateLogsAndActionTexts) {
    RecordingListener listener;
    const ov::Progress root(&listener);
    const ov::ProgressPrefixer prefixer(root, L"Step: ", L">> ");
    // Each line becomes its own log call with the prefix and keeps its newline. A newline at the
    // end opens no further line, and empty text logs nothing.
    prefixer.log(L"one\ntwo");
    prefixer.log(L"three\n");
    prefixer.log(L"");
    EXPECT_EQ(listener.logs, (std::vector<std::wstring>{L">> one\n", L">> two", L">> three\n"}));

    prefixer.setActionText(L"loading");
    prefixer.setActionText(ov::LocalizableString("ctx", "saving %1%") % 2);
    // The inner prefix is added first and the outer one in front of it, giving "Step: Inner: x".
    const ov::ProgressPrefixer nested(prefixer, L"Inner: ", L"- ");
    nested.setActionText(L"x");
    nested.log(L"y");
    const ov::ProgressPrefixer bare(root, L"", L"");
    bare.setActionText(L"as is");
    EXPECT_EQ(listener.actions,
              (std::vector<std::wstring>{L"Step: loading", L"Step: saving 2", L"Step: Inner: x", L"as is"}));
    EXPECT_EQ(listener.logs.back(), L">> - y");
}

// The query on d passes through c, b and a to the listener. No layer may remember the earlier
// false, or the change below would go unseen.
TEST(Progress, CancellationIsDecidedAtTheRoot) {
    RecordingListener listener;
    const ov::Progress root(&listener);
    ov::PartitionedProgress a(root, 3);
    const ov::SubProgress b(a, 0.1, 0.9);
    const ov::ProgressPrefixer c(b, L"c", L"c");
    const ov::SubProgress d(c, 0, 1);
    EXPECT_FALSE(d.wasCanceled());
    listener.canceled = true;
    EXPECT_TRUE(d.wasCanceled());
    EXPECT_TRUE(a.wasCanceled());
}

}  // namespace
