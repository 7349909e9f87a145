// Clearing intermediate data: whole-name filters, folder removal, missing entries, the two error
// modes, progress, texts, and that nothing outside the named folders is ever deleted.
#include <algorithm>

#include <boost/regex/pattern_except.hpp>
#include <gtest/gtest.h>

#include "postprocessing/tests/step_test_support.h"
#include "postprocessing/vyr7/clear_intermediate_data_step.h"
#include "processing/utils/exceptions.h"

namespace postprocessing_test {
namespace {

using Step = Quarvel::Devices::VYR7::Postprocessing::ClearIntermediateDataStep;
using Libraries::Basics::Exceptions::FilesystemException;

// Directory iteration yields entries in no particular order, so the names are sorted and callers
// must write their expected lists in byte order, as in "img_01.png.bak" before "img_03.png". One
// level is listed: a subfolder shows up as a name, its contents do not. A folder that is missing
// throws instead of giving an empty list.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder), end; it != end; ++it) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The parameters run folder, filter, mode, but the braces fill the entry's members in their
// declared order, which starts with the mode and ends with the folder. A new or moved member in
// FolderEntry has to be followed here.
Step::FolderEntry entry(const fs::path& folder, const std::wstring& filter, Step::FolderMode mode) {
    return {mode, filter, folder};
}

bool contains(const std::vector<std::wstring>& lines, const std::wstring& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& line) { return line == text; });
}

// With a start position of 0, rfind can match at the very beginning and nowhere else, so this is a
// prefix test. It serves log lines of which the tests know the start and leave the remainder open.
bool anyStartsWith(const std::vector<std::wstring>& lines, const std::wstring& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& l) { return l.rfind(prefix, 0) == 0; });
}

// Gives the opening sentence of a log line, not necessarily the whole line, so it is compared
// through anyStartsWith and not through contains.
std::wstring notDeleted(const fs::path& path) {
    return L"The file or folder \"" + generic(path) + L"\" could not be deleted.";
}

TEST(ClearIntermediateDataStep, WithoutEntriesOnlyTheActionTextIsSet) {
    RecordingListener listener;
    const Step step;
    step.execute(ListenedProgress(listener));
    // One event in total means that neither a log line nor a progress value is reported, not even
    // the closing 1.0 that a step with entries ends on.
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.actions(), std::vector<std::wstring>{L"Deleting intermediate data..."});
    EXPECT_TRUE(summaryOf(step).empty());
    EXPECT_EQ(step.getEstimatedEffort(), 0u);
}

TEST(ClearIntermediateDataStep, FilterMatchesWholeNamesInAnyLetterCase) {
    TemporaryFolder temp;
    // Two names match in mixed letter case. The other two guard the whole-name rule:
    // "old_img_01.png" would be deleted by a search that accepts a match anywhere,
    // "img_01.png.bak" by one that accepts a matching start.
    for (const char* name : {"img_01.png", "IMG_02.Png", "old_img_01.png", "img_01.png.bak"})
        writeFile(temp / "scan" / name, "x");
    fs::create_directories(temp / "scan/img_03.png");  // a folder, even when its name matches
    Step step;
    // The filter spells its ending in capitals while the files end in .png and .Png, so letter
    // case has to be ignored for the pattern as well as for the names. [.] stands for a literal
    // dot.
    step.folders = {entry(temp / "scan", L"img_[0-9]+[.]PNG", Step::FolderMode::KeepFolder)};
    RecordingListener listener;
    step.execute(ListenedProgress(listener));
    EXPECT_EQ(namesIn(temp / "scan"), (std::vector<std::string>{"img_01.png.bak", "img_03.png", "old_img_01.png"}));
    // The log quotes the filter as it was given. The count of 2 covers the deleted files and not
    // the folder "img_03.png", whose name matches too.
    EXPECT_EQ(listener.logs(), (std::vector<std::wstring>{L"Clearing directory \"" + generic(temp / "scan") +
                                                              L"\" with file filter \"img_[0-9]+[.]PNG\"",
                                                          L"2 files removed."}));
    EXPECT_EQ(listener.progressValues().back(), 1.0);
}

TEST(ClearIntermediateDataStep, ClearedFoldersAreRemovedWhenEmpty) {
    TemporaryFolder temp;
    writeFile(temp / "only/a.tmp", "x");
    writeFile(temp / "mixed/b.tmp", "x");
    fs::create_directories(temp / "mixed/sub");
    Step step;
    // The filter .* matches "sub" as well, but a filter deletes files and no folders. So "only"
    // becomes empty and can go, while "mixed" still holds "sub" and its removal fails.
    step.folders = {entry(temp / "only", L".*", Step::FolderMode::RemoveFolder),
                    entry(temp / "mixed", L".*", Step::FolderMode::RemoveFolder)};
    RecordingListener listener;
    step.execute(ListenedProgress(listener));
    EXPECT_FALSE(fs::exists(temp / "only"));
    EXPECT_EQ(namesIn(temp / "mixed"), std::vector<std::string>{"sub"});
    EXPECT_TRUE(contains(listener.logs(), L"1 files removed."));
    // The error mode is still the default here, so the failed removal becomes a log line and the
    // step carries on to a progress of 1.0.
    EXPECT_TRUE(anyStartsWith(listener.logs(), notDeleted(temp / "mixed")));
    EXPECT_EQ(listener.progressValues().back(), 1.0);

    // With the failing error mode the same folder ends the step.
    writeFile(temp / "mixed/c.tmp", "x");
    // The step object is used again, so its folder list is replaced below; otherwise the entry for
    // "only", which is gone by now, would run again.
    step.errorMode = Step::ErrorMode::Fail;
    step.folders = {entry(temp / "mixed", L".*", Step::FolderMode::RemoveFolder)};
    // Folder entries are processed before file entries, whichever list was filled first, so this
    // file comes after the failing folder and shows where the step stopped.
    step.files = {temp / "later.tmp"};
    writeFile(temp / "later.tmp", "x");
    try {
        step.execute(ListenedProgress(listener));
        // ADD_FAILURE marks the test as failed but does not leave it, so the checks after the
        // handler still run.
        ADD_FAILURE() << "no error";
    } catch (const FilesystemException& e) {
        EXPECT_EQ(e.getCode(), Libraries::Basics::Exceptions::FileOrFolderNotDeleted);
        EXPECT_EQ(e.getPath(), temp / "mixed");
        EXPECT_TRUE(e.getFilesystemError() != nullptr);
    }
    // Matching files are deleted before the folder's own removal is tried. An exception therefore
    // does not mean that the folder was left as it was.
    EXPECT_FALSE(fs::exists(temp / "mixed/c.tmp"));
    EXPECT_TRUE(fs::exists(temp / "later.tmp"));  // later entries are not processed
}

TEST(ClearIntermediateDataStep, MissingEntriesAreSkippedAndCountAsDone) {
    TemporaryFolder temp;
    Step step;
    step.folders = {entry(temp / "a", L".*", Step::FolderMode::RemoveFolder),
                    entry(temp / "b", L".*", Step::FolderMode::KeepFolder)};
    step.files = {temp / "c", temp / "d", temp / "e"};
    // The effort counts entries without regard to what is on disk: two folders and three files
    // make 5, though none of them exists.
    EXPECT_EQ(step.getEstimatedEffort(), 5u);
    RecordingListener listener;
    step.execute(ListenedProgress(listener));
    // Five entries advance the progress by fifths, and a closing 1.0 follows the fifth entry,
    // hence six values. They are compared exactly: adding up 0.2 three times gives
    // 0.6000000000000001 and would fail, 3 / 5 gives the expected 0.6.
    EXPECT_EQ(listener.progressValues(), (std::vector<double>{0.2, 0.4, 0.6, 0.8, 1.0, 1.0}));
    EXPECT_EQ(listener.logs(), (std::vector<std::wstring>{
                                   L"Skipping directory \"" + generic(temp / "a") + L"\": does not exist.",
                                   L"Skipping directory \"" + generic(temp / "b") + L"\": does not exist.",
                                   L"Skipping file \"" + generic(temp / "c") + L"\": does not exist.",
                                   L"Skipping file \"" + generic(temp / "d") + L"\": does not exist.",
                                   L"Skipping file \"" + generic(temp / "e") + L"\": does not exist.",
                               }));
}

TEST(ClearIntermediateDataStep, SinglePathsAndEntriesThatAreNoFolder) {
    TemporaryFolder temp;
    writeFile(temp / "file.bin", "x");
    writeFile(temp / "full/x", "x");
    fs::create_directories(temp / "empty");
    writeFile(temp / "plain.bin", "x");
    Step step;
    // A regular file in the folder list. Its name would match the filter, yet the entry must be
    // reported and the file must stay.
    step.folders = {entry(temp / "file.bin", L".*", Step::FolderMode::KeepFolder)};
    // Paths in this list may name folders, but the deletion is not recursive: "empty" goes, "full"
    // stays because of the file in it.
    step.files = {temp / "empty", temp / "full", temp / "plain.bin"};
    RecordingListener listener;
    step.execute(ListenedProgress(listener));
    EXPECT_TRUE(anyStartsWith(listener.logs(), notDeleted(temp / "file.bin")));
    EXPECT_TRUE(fs::exists(temp / "file.bin"));
    EXPECT_FALSE(fs::exists(temp / "empty"));
    EXPECT_TRUE(anyStartsWith(listener.logs(), notDeleted(temp / "full")));
    EXPECT_FALSE(fs::exists(temp / "plain.bin"));
    // Two of the four entries fail, and under the default error mode they still count towards a
    // finished progress.
    EXPECT_EQ(listener.progressValues().back(), 1.0);
}

TEST(ClearIntermediateDataStep, NothingOutsideTheNamedFoldersIsDeleted) {
    TemporaryFolder temp;
    writeFile(temp / "outside/keep.tmp", "outside");
    writeFile(temp / "inside/own.tmp", "inside");
    fs::create_symlink(temp / "outside/keep.tmp", temp / "inside/link.tmp");
    // A link to a folder counts as a folder for the filter, so it stays in place even though .*
    // matches its name. The file link above it is deleted.
    fs::create_directory_symlink(temp / "outside", temp / "inside/linked-folder");
    fs::create_directory_symlink(temp / "outside", temp / "folder-link");

    Step step;
    step.folders = {entry(temp / "inside", L".*", Step::FolderMode::KeepFolder),
                    entry(temp / "folder-link", L".*", Step::FolderMode::RemoveFolder)};
    RecordingListener listener;
    step.execute(ListenedProgress(listener));

    // A link inside the folder goes as a link; a named folder that is a link is not followed.
    EXPECT_EQ(readFile(temp / "outside/keep.tmp"), "outside");
    EXPECT_FALSE(fs::exists(temp / "inside/own.tmp"));
    // fs::exists would follow the link and answer for its target. symlink_status looks at the
    // entry itself, and gives no symlink when nothing is there any more.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(temp / "inside/link.tmp")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(temp / "inside/linked-folder")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(temp / "folder-link")));
    EXPECT_TRUE(anyStartsWith(listener.logs(), notDeleted(temp / "folder-link")));
    // The outside folder is reachable through two links during the run, so its listing is checked
    // as well as the content of its file.
    EXPECT_EQ(namesIn(temp / "outside"), std::vector<std::string>{"keep.tmp"});
}

TEST(ClearIntermediateDataStep, EmptyPathsAndTheRootAreRefused) {
    // The filter matches nothing, so even a refusal that failed would delete nothing.
    Step step;
    // The three spellings after the empty path all lead to the root: "/..", because the root is
    // its own parent. The pattern a^ wants the start of a line directly after an "a", which no
    // name can offer.
    step.folders = {entry("", L"a^", Step::FolderMode::KeepFolder), entry("/", L"a^", Step::FolderMode::KeepFolder),
                    entry("//", L"a^", Step::FolderMode::KeepFolder),
                    entry("/..", L"a^", Step::FolderMode::KeepFolder)};
    step.files = {""};
    RecordingListener listener;
    step.execute(ListenedProgress(listener));
    for (const char* path : {"", "/", "//", "/.."})
        EXPECT_TRUE(anyStartsWith(listener.logs(), notDeleted(path))) << path;
    // The line that announces a folder must not appear for these entries, so the refusal has to
    // come before the clearing starts and not from a failure in the middle of it.
    for (const std::wstring& line : listener.logs()) EXPECT_EQ(line.find(L"Clearing directory"), std::wstring::npos);
    EXPECT_EQ(listener.progressValues().back(), 1.0);
}

TEST(ClearIntermediateDataStep, AFilterThatIsNoExpressionEndsTheStep) {
    TemporaryFolder temp;
    writeFile(temp / "a/x", "x");
    Step step;
    step.folders = {entry(temp / "a", L"([", Step::FolderMode::RemoveFolder)};
    RecordingListener listener;
    // The default error mode turns failed deletions into log lines, but it does not cover a
    // malformed filter: the expression library's own exception leaves execute.
    EXPECT_THROW(step.execute(ListenedProgress(listener)), boost::regex_error);
    // No log line at all means that the filter is compiled before the folder is announced, and so
    // before any file in it could be deleted.
    EXPECT_TRUE(listener.logs().empty());
    EXPECT_TRUE(fs::exists(temp / "a/x"));
}

TEST(ClearIntermediateDataStep, DescriptionsAndSummary) {
    // The kind is held as an int so that the table can also carry 7 and -1. These share the
    // general text with 4, so a value beyond the first four still gets a description.
    const struct {
        int kind;
        const wchar_t* text;
    } rows[] = {
        {0, L"Delete previous prescan images"},
        {1, L"Delete previous chip holder data"},
        {2, L"Delete previous intermediate processing data"},
        {3, L"Remove intermediate processing data"},
        {4, L"Clear intermediate data"},
        {7, L"Clear intermediate data"},
        {-1, L"Clear intermediate data"},
    };
    for (const auto& row : rows) {
        Step step;
        step.kind = static_cast<Step::Kind>(row.kind);
        const auto description = step.getDescription();
        EXPECT_EQ(description.untranslated(), row.text) << row.kind;
        EXPECT_EQ(description.context(), "Quarvel::Devices::VYR7::Postprocessing::ClearIntermediateDataStep");
    }

    Step step;
    step.kind = Step::Kind::PreviousIntermediateData;
    step.files = {"/data/chip.bin"};
    step.folders = {entry("/scan/work", L"tmp_.*", Step::FolderMode::KeepFolder)};
    // The summary names files before folders, the reverse of the order in which execute takes
    // them. A folder is shown with its filter in brackets behind a slash.
    EXPECT_EQ(summaryOf(step),
              std::vector<std::wstring>{
                  L"Delete previous intermediate processing data: clear /data/chip.bin, /scan/work/[tmp_.*]"});
    // Without files the list starts directly with the folder, with no leading comma.
    step.files.clear();
    EXPECT_EQ(summaryOf(step),
              std::vector<std::wstring>{L"Delete previous intermediate processing data: clear /scan/work/[tmp_.*]"});
}

}  // namespace
}  // namespace postprocessing_test
