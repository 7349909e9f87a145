// The step library's exception: the text of every code, the detail in parentheses, narrow
// details as UTF-8, and copies.
#include <gtest/gtest.h>

#include "postprocessing/postprocessing_exception.h"

namespace {

using Libraries::Devices::Postprocessing::PostprocessingException;
using Libraries::Devices::Postprocessing::PostprocessingExceptionCode;

// Each row builds an exception with a subject and an empty detail. Codes 7 and 9 put the subject
// into the text, and they differ on an empty one: 7 keeps the bare quotes, 9 drops them together
// with the name. Codes 12 and -1 fall through to the text that shows the number.
TEST(PostprocessingException, TextOfEveryCode) {
    const struct {
        std::int32_t code;
        std::wstring subject;
        std::wstring message;
    } rows[] = {
        {0, L"S", L"The postprocessing step could not be started"},
        {1, L"S", L"The postprocessing step crashed"},
        {2, L"S", L"The postprocessing step exited with error code 0"},
        {3, L"S", L"The postprocessing step was aborted by the user"},
        {4, L"S", L"The distribution server is not available"},
        {5, L"S", L"The distributed processing job could not be found"},
        {6, L"S", L"The job could not be queued for distributed processing"},
        {7, L"node-1", L"The job cannot be processed on node \"node-1\""},
        {7, L"", L"The job cannot be processed on node \"\""},
        {8, L"S", L"The distributed processing job could not be stopped"},
        {9, L"Job A", L"The distributed processing job \"Job A\" could not be deleted"},
        {9, L"", L"The distributed processing job could not be deleted"},
        {12, L"S", L"Postprocessing exception 12"},
        {-1, L"S", L"Postprocessing exception -1"},
    };
    for (const auto& row : rows) {
        // With an empty detail the full message equals the code text. This constructor takes no
        // exit code, so code 2 reports 0.
        const PostprocessingException e(static_cast<PostprocessingExceptionCode>(row.code), row.subject, std::wstring());
        EXPECT_EQ(e.getMessage(), row.message) << row.code;
        EXPECT_EQ(e.getCodeText(), row.message) << row.code;
        EXPECT_EQ(e.getExitCode(), 0);
    }
}

TEST(PostprocessingException, DetailsAndTheNarrowText) {
    using namespace Libraries::Devices::Postprocessing;
    // Code 0 leaves the subject out of its text, so only the detail shows up beside it. An empty
    // detail, as in the third case, adds no parentheses.
    EXPECT_EQ(PostprocessingException(StepNotStarted, L"Appearance Import", std::string("failed to create importer"))
                  .getMessage(),
              L"The postprocessing step could not be started (failed to create importer)");
    EXPECT_EQ(PostprocessingException(StepExitedWithError, L"S", std::string("import failed")).getMessage(),
              L"The postprocessing step exited with error code 0 (import failed)");
    EXPECT_EQ(PostprocessingException(StepExitedWithError, L"S", std::wstring()).getMessage(),
              L"The postprocessing step exited with error code 0");
    EXPECT_EQ(PostprocessingException(StepCrashed, L"S", std::wstring(L"x")).getMessage(),
              L"The postprocessing step crashed (x)");

    // UTF-8 is decoded; other bytes are widened one by one.
    EXPECT_EQ(PostprocessingException(StepCrashed, L"", std::string("\xC3\xA9")).getDetail(), L"\u00e9");
    // 0xE9 would open a three-byte UTF-8 sequence, but "t" cannot continue it, so the whole string
    // falls back to one character per byte and 0xE9 becomes U+00E9.
    EXPECT_EQ(PostprocessingException(StepCrashed, L"", std::string("\xE9t\xE9")).getDetail(), L"\u00e9t\u00e9");

    // Units above U+00FF become "?" in what().
    const PostprocessingException wide(StepCrashed, L"", std::wstring(L"\u00e9\u20ac\U0001F600"));
    EXPECT_STREQ(wide.what(), "The postprocessing step crashed (\xE9" "???" ")");

    const PostprocessingException copy = wide;
    EXPECT_EQ(copy.getMessage(), wide.getMessage());
    EXPECT_STREQ(copy.what(), wide.what());
    EXPECT_EQ(copy.getCode(), StepCrashed);
}

}  // namespace
