// The precondition check shared by the file steps: required files and folders, output folders
// created and probed, entries of count 0 left alone.
#include <functional>

#include <gtest/gtest.h>

#include "postprocessing/copy_file_step.h"
#include "postprocessing/tests/step_test_support.h"
#include "processing/utils/exceptions.h"

namespace postprocessing_test {
namespace {

using Libraries::Basics::Exceptions::FilesystemException;
using Libraries::Basics::Exceptions::FilesystemExceptionCode;
using Libraries::Devices::Postprocessing::CopyFileStep;
using Libraries::Devices::Postprocessing::FilesystemAccessStep;

TEST(FilesystemAccessStep, EmptyStepAndEntriesOfCountZeroPass) {
    TemporaryFolder temp;
    CopyFileStep step;
    EXPECT_NO_THROW(step.checkPreconditions());
    // None of these paths exist, so a check that ignored the count would throw here: the same kind
    // of entry with count 1 gives FileNotFound in the next test.
    step.requiredFiles = {{temp / "missing.bin", 0}};
    step.requiredFolders = {{temp / "missing", 0}};
    step.outputFolders = {{temp / "not/created", 0}};
    EXPECT_NO_THROW(step.checkPreconditions());
    // Looks at the topmost missing part, so a chain created only halfway, "not" without "created",
    // would also be noticed.
    EXPECT_FALSE(fs::exists(temp / "not"));
    // Still copied.
    const auto copy = std::dynamic_pointer_cast<CopyFileStep>(step.clone());
    EXPECT_EQ(copy->outputFolders, step.outputFolders);
}

TEST(FilesystemAccessStep, FailuresNameTheirPath) {
    TemporaryFolder temp;
    writeFile(temp / "file.bin", "x");
    // Three levels of folders without a single file. The "folder of empty folders" row needs this:
    // the required folder exists, yet the check expects something readable below it and reports
    // FileNotReadable rather than FolderNotFound.
    fs::create_directories(temp / "empty/sub/deeper");
    struct Row {
        const char* name;
        // Fills just one list of the step with one bad entry, so the exception can only come from
        // that entry. The lambdas hold temp by reference and must run while it is alive.
        std::function<void(CopyFileStep&)> fill;
        FilesystemExceptionCode code;
        fs::path path;
        std::wstring message;  // how the message begins (an attached error's text may follow)
    };
    // An empty message, as in the last row, skips the text comparison; code and path are still
    // compared.
    const Row rows[] = {
        {"missing file", [&](CopyFileStep& s) { s.requiredFiles = {{temp / "none.bin", 1}}; },
         Libraries::Basics::Exceptions::FileNotFound, temp / "none.bin",
         L"The file \"" + generic(temp / "none.bin") + L"\" was not found."},
        {"folder as file", [&](CopyFileStep& s) { s.requiredFiles = {{temp / "empty", 1}}; },
         Libraries::Basics::Exceptions::FileNotReadable, temp / "empty",
         L"The file \"" + generic(temp / "empty") + L"\" could not be read."},
        {"missing folder", [&](CopyFileStep& s) { s.requiredFolders = {{temp / "none", 1}}; },
         Libraries::Basics::Exceptions::FolderNotFound, temp / "none",
         L"The folder \"" + generic(temp / "none") + L"\" was not found."},
        {"folder of empty folders", [&](CopyFileStep& s) { s.requiredFolders = {{temp / "empty", 2}}; },
         Libraries::Basics::Exceptions::FileNotReadable, temp / "empty",
         L"The file \"" + generic(temp / "empty") + L"\" could not be read."},
        {"output path is a file", [&](CopyFileStep& s) { s.outputFolders = {{temp / "file.bin", 1}}; },
         Libraries::Basics::Exceptions::FolderNotWritable, temp / "file.bin",
         L"Cannot write to the folder \"" + generic(temp / "file.bin") + L"\""},
        {"output below a file", [&](CopyFileStep& s) { s.outputFolders = {{temp / "file.bin/sub", 1}}; },
         Libraries::Basics::Exceptions::FolderNotCreated, temp / "file.bin/sub", L""},
    };
    for (const Row& row : rows) {
        CopyFileStep step;
        row.fill(step);
        try {
            step.checkPreconditions();
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << row.name << ": passed";
        } catch (const FilesystemException& e) {
            EXPECT_EQ(e.getCode(), row.code) << row.name;
            EXPECT_EQ(e.getPath(), row.path) << row.name;
            if (!row.message.empty()) {
                // With start position 0, rfind can match only at the beginning: it returns 0 for a
                // prefix and npos otherwise.
                EXPECT_EQ(e.getMessage().rfind(row.message, 0), 0u) << row.name << ": " << e.what();
            }
        }
    }
}

TEST(FilesystemAccessStep, ReadableFilesAndFoldersPassAndOutputFoldersAreCreated) {
    TemporaryFolder temp;
    writeFile(temp / "in.bin", "x");
    // The only file lies one level down, in "sub", so "data" passes as a required folder only if
    // the search descends.
    writeFile(temp / "data/sub/first.bin", "y");
    CopyFileStep step;
    step.requiredFiles = {{temp / "in.bin", 1}};
    step.requiredFolders = {{temp / "data", 1}};
    // One folder has to be created through three levels; the other already exists, has content and
    // is also a required folder.
    step.outputFolders = {{temp / "out/a/b", 1}, {temp / "data", 1}};
    EXPECT_NO_THROW(step.checkPreconditions());
    // Fatal on purpose, since is_empty throws for a path that does not exist.
    ASSERT_TRUE(fs::is_directory(temp / "out/a/b"));
    // The probe folder and file are gone again.
    EXPECT_TRUE(fs::is_empty(temp / "out/a/b"));
    // The iterator does not descend, so only "sub" counts; a probe left behind would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "data"), fs::directory_iterator()), 1);
}

TEST(FilesystemAccessStep, CreateOutputFolderLeavesEmptyAndExistingPathsAlone) {
    TemporaryFolder temp;
    writeFile(temp / "file.bin", "x");
    EXPECT_NO_THROW(FilesystemAccessStep::createOutputFolder(""));
    // An existing file is no error here, whereas checkPreconditions reports FolderNotWritable for
    // such an output path.
    EXPECT_NO_THROW(FilesystemAccessStep::createOutputFolder(temp / "file.bin"));
    EXPECT_EQ(readFile(temp / "file.bin"), "x");
    FilesystemAccessStep::createOutputFolder(temp / "x/y/z");
    EXPECT_TRUE(fs::is_directory(temp / "x/y/z"));
}

}  // namespace
}  // namespace postprocessing_test
