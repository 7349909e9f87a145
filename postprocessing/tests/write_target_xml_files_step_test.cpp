// Writing the chip data files: exact bytes, texts and progress, failures with code 6, and names
// or planted links that would lead outside the target folder.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "postprocessing/tests/step_test_support.h"
#include "postprocessing/vyr7/write_target_xml_files_step.h"
#include "processing/utils/exceptions.h"

namespace postprocessing_test {
namespace {

using Step = Quarvel::Devices::VYR7::Postprocessing::WriteTargetXmlFilesStep;
using Libraries::Basics::Exceptions::FilesystemException;

// The payload text comes first in each TargetFile and the file name relative to the folder second.
// The step is only set up here and nothing touches the disk until execute.
Step stepFor(const fs::path& folder, std::vector<Step::TargetFile> files) {
    Step step;
    step.targetFolder = folder;
    step.targetFiles = std::move(files);
    return step;
}

// The path of the failure; "" when the step succeeded.
std::string failedPath(const Step& step, RecordingListener& listener) {
    // Other exception types pass through and fail the calling test. The code check is an EXPECT,
    // so a wrong code is reported and the path is still returned.
    try {
        step.execute(ListenedProgress(listener));
    } catch (const FilesystemException& e) {
        EXPECT_EQ(e.getCode(), Libraries::Basics::Exceptions::FileNotWritable);
        return e.getPath().string();
    }
    return "";
}

TEST(WriteTargetXmlFilesStep, WithoutFilesOnlyLogsAndFinishes) {
    TemporaryFolder temp;
    // The folder is named but not created, so the test can also tell that a step without files
    // leaves the disk alone.
    const Step step = stepFor(temp / "none", {});
    RecordingListener listener;
    step.execute(ListenedProgress(listener));
    EXPECT_EQ(listener.logs(), std::vector<std::wstring>{L"skipping step: no files to write"});
    EXPECT_EQ(listener.progressValues(), std::vector<double>{1.0});
    EXPECT_TRUE(listener.actions().empty());
    EXPECT_FALSE(fs::exists(temp / "none"));
    EXPECT_EQ(summaryOf(step),
              std::vector<std::wstring>{L"Store chip data: Write target XML files to \"" + generic(temp / "none") + L"\""});
    EXPECT_EQ(step.getEstimatedEffort(), 0u);
}

TEST(WriteTargetXmlFilesStep, WritesEveryByteAndReportsEachFile) {
    TemporaryFolder temp;
    writeFile(temp / "b.xml", "old content that is longer");
    fs::create_directories(temp / "sub");
    // The length is given because the literal holds a NUL, at which a plain conversion would stop.
    // It counts 4 bytes up to the newline, 3 for NUL, 0x80 and 0xFF, and 5 for the closing tag and
    // newline: 12.
    const std::string binary("<x>\n\0\x80\xFF</x>\n", 12);
    // The empty payload must truncate the longer b.xml. The name sub/c.xml appears twice, so the
    // later payload has to win while both writes are still logged and counted.
    const Step step = stepFor(temp.path(), {{binary, L"a.xml"}, {"", L"b.xml"}, {"first", L"sub/c.xml"},
                                            {"second", L"sub/c.xml"}});
    RecordingListener listener;
    step.execute(ListenedProgress(listener));
    EXPECT_EQ(readFile(temp / "a.xml"), binary);
    EXPECT_EQ(readFile(temp / "b.xml"), "");
    EXPECT_EQ(readFile(temp / "sub/c.xml"), "second");
    EXPECT_EQ(listener.actions(),
              std::vector<std::wstring>{L"Writing target XML files to \"" + generic(temp.path()) + L"\""});
    EXPECT_EQ(listener.logs(), (std::vector<std::wstring>{
                                   L"Creating file \"" + generic(temp / "a.xml") + L"\"",
                                   L"Creating file \"" + generic(temp / "b.xml") + L"\"",
                                   L"Creating file \"" + generic(temp / "sub/c.xml") + L"\"",
                                   L"Creating file \"" + generic(temp / "sub/c.xml") + L"\"",
                               }));
    // Four files give steps of a quarter, each reported after its file. The second 1.0 is the
    // step's closing report.
    EXPECT_EQ(listener.progressValues(), (std::vector<double>{0.25, 0.5, 0.75, 1.0, 1.0}));
    EXPECT_EQ(step.getEstimatedEffort(), 4u);

    // One file switches the summary to the singular "file"; the empty step above uses the plural.
    // This step is never executed, so "chips" need not exist.
    const Step one = stepFor("chips", {{"x", L"one.xml"}});
    EXPECT_EQ(summaryOf(one), std::vector<std::wstring>{L"Store chip data: Write target XML file to \"chips\""});
}

TEST(WriteTargetXmlFilesStep, AMissingFolderFailsAfterTheFirstCreatingLine) {
    TemporaryFolder temp;
    const Step step = stepFor(temp / "missing", {{"x", L"a.xml"}, {"y", L"b.xml"}});
    RecordingListener listener;
    EXPECT_EQ(failedPath(step, listener), (temp / "missing/a.xml").string());
    EXPECT_EQ(listener.logs(), std::vector<std::wstring>{L"Creating file \"" + generic(temp / "missing/a.xml") + L"\""});
    // No progress value arrives because a file counts only once it is written, and b.xml is never
    // reached.
    EXPECT_TRUE(listener.progressValues().empty());
    EXPECT_FALSE(fs::exists(temp / "missing"));
}

TEST(WriteTargetXmlFilesStep, NamesThatLeaveTheFolderAreRefused) {
    TemporaryFolder temp;
    fs::create_directories(temp / "target/sub");
    // The absolute name still lies in the temporary folder, so the scan at the end would find a
    // file written there.
    const std::wstring absolute = ov::from_utf8((temp / "absolute.xml").string());
    const struct {
        const char* name;
        std::wstring fileName;
    } rows[] = {
        {"empty", L""},
        {"parent", L"../x.xml"},
        {"parent inside", L"sub/../../x.xml"},
        {"only parent", L".."},
        {"absolute", absolute},
        {"root", L"/"},
        {"NUL", std::wstring(L"x\0.xml", 6)},
        {"folder", L"sub/"},
        {"dot", L"."},
    };
    for (const auto& row : rows) {
        // The target folder and its sub folder exist, so a refusal cannot come from a missing
        // folder. Followed literally, "sub/../../x.xml" would land beside target.
        const Step step = stepFor(temp / "target", {{"payload", row.fileName}});
        RecordingListener listener;
        EXPECT_NE(failedPath(step, listener), "") << row.name;
    }
    // Nothing was written anywhere.
    for (fs::recursive_directory_iterator it(temp.path()), end; it != end; ++it)
        EXPECT_FALSE(fs::is_regular_file(it->path())) << it->path();
}

TEST(WriteTargetXmlFilesStep, PlantedLinksAndPipesAreNotWrittenThrough) {
    TemporaryFolder temp;
    writeFile(temp / "outside/secret.xml", "secret");
    fs::create_directories(temp / "target");
    // One link replaces the file itself and the next replaces a folder on the way to it, so
    // checking only the last part of the path would not be enough.
    fs::create_symlink(temp / "outside/secret.xml", temp / "target/chip.xml");
    fs::create_directory_symlink(temp / "outside", temp / "target/linked");
    // A plain blocking open of a pipe for writing waits for a reader, so a step that did so would
    // hang here instead of failing.
    ASSERT_EQ(::mkfifo((temp / "target/pipe.xml").c_str(), 0600), 0);
    for (const wchar_t* name : {L"chip.xml", L"linked/secret.xml", L"pipe.xml"}) {
        const Step step = stepFor(temp / "target", {{"overwritten", name}});
        RecordingListener listener;
        EXPECT_NE(failedPath(step, listener), "");
    }
    EXPECT_EQ(readFile(temp / "outside/secret.xml"), "secret");
}

// A write that does not reach the file is a failure: the file-size limit stands in for a full
// disk, inside the temporary folder.
TEST(WriteTargetXmlFilesStep, AFullDiskIsAFailure) {
    // The threadsafe style runs the test binary again for the child, so the test body up to the
    // death statement is executed there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TemporaryFolder temp;
    const Step step = stepFor(temp.path(), {{std::string(64 * 1024, 'x'), L"big.xml"}});
    // The lowered limit and the ignored signal last as long as the process, so they are set in a
    // child. With SIGXFSZ ignored, a write past 4096 bytes returns an error instead of killing the
    // process, and the 65536-byte payload must run into it. Exit code 0 means the expected
    // failure, 2 another code, and 1 no exception.
    EXPECT_EXIT(
        {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            RecordingListener listener;
            try {
                step.execute(ListenedProgress(listener));
            } catch (const FilesystemException& e) {
                ::_exit(e.getCode() == Libraries::Basics::Exceptions::FileNotWritable ? 0 : 2);
            }
            ::_exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace postprocessing_test
