// The copy steps at work on real files: what each case reports through a recording progress,
// what it leaves on disk, and the errors that leave `execute` unchanged.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include <boost/filesystem/exception.hpp>

#include "libs/base/tests/temp_folder.h"
#include "postprocessing/copy_file_step.h"
#include "postprocessing/tests/axf_materials.h"
#include "postprocessing/tests/step_test_support.h"
#include "processing/utils/exceptions.h"

namespace postprocessing_test {
namespace {

namespace Post = Libraries::Devices::Postprocessing;
using Libraries::Basics::Exceptions::AxFException;
using Libraries::Basics::Exceptions::FilesystemException;

// The expected texts are spelled out here and not taken from the step, so a change of wording or
// of the translation context in the step fails these tests.
const char* const kCopyContext = "Libraries::Devices::Postprocessing::CopyFileStep";
const std::wstring kSkip = L"Skip file copy, as source and target file are identical";
const std::wstring kReplacing = L"Replacing the material name";

// Also keeps the translation context of every localizable action text.
class ContextListener : public RecordingListener {
public:
    // The base has to be called too, or the text would be missing from events and actions().
    void setActionText(const ov::LocalizableString& text) override {
        RecordingListener::setActionText(text);
        contexts.push_back(text.context());
    }
    // One entry for each call, in call order. Comparing it with a list of one context therefore
    // also proves that a single localizable text was set.
    std::vector<std::string> contexts;
};

std::wstring copyingText(const fs::path& source, const fs::path& target) {
    return L"Copying \"" + generic(source) + L"\" to \"" + generic(target) + L"\"...";
}

// Brings three unrelated exception shapes into one form, so that a table of cases can compare
// kind, code and paths in the same way. Fields that an exception has no value for stay empty or
// false.
struct Failure {
    std::string kind;  // "fs" (FilesystemException), "boost" (the file system's own error), "axf"
    int code = -1;
    fs::path path;
    fs::path secondPath;
    bool systemErrorAttached = false;
};

// An empty result means success. An exception of another type is not caught here and goes on to
// GoogleTest, which fails the test.
std::optional<Failure> runStep(const Post::CopyFileStep& step, const KORVELT::utils::Progress& progress) {
    try {
        step.execute(progress);
        return std::nullopt;
    } catch (const FilesystemException& e) {
        return Failure{"fs", e.getCode(), e.getPath(), e.getSecondPath(), e.getFilesystemError() != nullptr};
    } catch (const AxFException& e) {
        // An AxF error names one file, so the second path stays empty.
        return Failure{"axf", e.getCode(), e.getFilePath(), {}, false};
    } catch (const fs::filesystem_error& e) {
        // The code is the system's error number here, not one of the project's own codes, so it
        // may be compared with ENOENT and its like.
        return Failure{"boost", e.code().value(), e.path1(), e.path2(), true};
    }
}

Post::CopyFileStep copyStep(const fs::path& source, const fs::path& target) {
    Post::CopyFileStep step;
    step.source = source;
    step.target = target;
    return step;
}

class CopyFileStepTest : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration: folder reads temp, and source
    // reads folder. Moving one of them up would make it read an object that is not yet built.
    ov::test::TempFolder temp;  // open to every user, for the cases that run as nobody
    const fs::path folder = temp.path().string();
    const fs::path source = folder / "source.bin";
    // The explicit length is what carries the zero byte along; without it the string would end
    // after the 7 characters of "copy me". The literal has 15 characters, and 16 takes in its
    // closing zero as well. A copy that treats the data as text would show up.
    const std::string bytes = std::string("copy me\0\xff bytes", 16);

    // GoogleTest builds a new fixture for each test, so the source is fresh every time, also in
    // the tests of the class derived from this one.
    void SetUp() override { writeFile(source, bytes); }
};

// Source and target naming one file, in every spelling: nothing is copied or touched.
TEST_F(CopyFileStepTest, TheSameFileIsSkipped) {
    fs::create_symlink(source, folder / "symbolic.bin");
    // A hard link has a path of its own and is no link to resolve, so comparing paths, even
    // resolved ones, cannot reveal it. The step has to compare the identity of the files.
    fs::create_hard_link(source, folder / "hard.bin");
    // The modification time is kept because the bytes alone prove little: a file rewritten with
    // its own content would look the same. Seconds and nanoseconds are both compared after each
    // row.
    struct stat before {};
    ASSERT_EQ(::stat(source.c_str(), &before), 0);
    // The doubled separator is put together as a string, since the path operator would insert a
    // single one.
    const struct {
        const char* name;
        fs::path target;
    } rows[] = {
        {"the same path", source},
        {"a second spelling", folder / "." / "source.bin"},
        {"a doubled separator", fs::path(folder.string() + "//source.bin")},
        {"a symbolic link to the source", folder / "symbolic.bin"},
        {"a hard link to the source", folder / "hard.bin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ContextListener listener;
        EXPECT_FALSE(runStep(copyStep(source, row.target), ListenedProgress(listener)));
        ASSERT_EQ(listener.events.size(), 2u);
        EXPECT_EQ(listener.logs(), std::vector<std::wstring>{kSkip});
        // A skipped copy must not announce itself as "Copying ...": it gives the log line and the
        // full progress, nothing else.
        EXPECT_TRUE(listener.actions().empty());
        EXPECT_EQ(listener.progressValues(), std::vector<double>{1.0});
        EXPECT_EQ(listener.events.back().kind, Event::Progress) << "the log line comes first";
        struct stat after {};
        ASSERT_EQ(::stat(source.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(readFile(source), bytes);
    }
    EXPECT_TRUE(fs::is_symlink(folder / "symbolic.bin")) << "the link is not replaced by a copy";
}

// Copies that succeed: the action text with both generic paths, then the end of the progress.
TEST_F(CopyFileStepTest, CopiesCreatingFoldersAndOverwriting) {
    const fs::path odd = folder / "odd \"name\" & more.bin";
    writeFile(odd, "odd");
    // At 100 bytes this target is longer than the 16 bytes copied over it. If the old content were
    // not cut off, 84 of its bytes would remain behind the new ones.
    writeFile(folder / "existing.bin", std::string(100, 'x'));
    const struct {
        const char* name;
        fs::path source;
        fs::path target;
        std::string expected;
    } rows[] = {
        {"into folders that do not exist yet", source, folder / "a" / "b" / "c" / "copy.bin", bytes},
        {"over an existing longer target", source, folder / "existing.bin", bytes},
        {"a source with a double quote and an ampersand", odd, folder / "out" / "odd.bin", "odd"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ContextListener listener;
        EXPECT_FALSE(runStep(copyStep(row.source, row.target), ListenedProgress(listener)));
        // Exactly one action text is expected, with the paths as the step was given them.
        EXPECT_EQ(listener.actions(), std::vector<std::wstring>{copyingText(row.source, row.target)});
        EXPECT_EQ(listener.contexts, std::vector<std::string>{kCopyContext});
        EXPECT_TRUE(listener.logs().empty());
        EXPECT_EQ(listener.progressValues(), std::vector<double>{1.0});
        EXPECT_EQ(readFile(row.target), row.expected);
        EXPECT_EQ(readFile(row.source), row.expected) << "the source stays";
    }
    EXPECT_TRUE(fs::is_directory(folder / "a" / "b" / "c"));
    // The description quotes the file name with & as the escape character: a quote inside it
    // becomes &" and an ampersand becomes &&. The action text above puts plain quotes round the
    // path instead. The target is left empty here, as the description does not need it.
    EXPECT_EQ(copyStep(odd, {}).getDescription().untranslated(), L"Copy file \"odd &\"name&\" && more.bin\"");
    EXPECT_EQ(copyStep(odd, {}).getDescription().context(), kCopyContext);
}

// A bare target name names a file in the working folder; no folder is made for it.
TEST_F(CopyFileStepTest, ABareTargetNameIsCopiedIntoTheWorkingFolder) {
    // The working folder belongs to the whole process. It is kept here and set back before the
    // first check, so that later tests do not run inside a temporary folder that is about to be
    // deleted.
    const fs::path working = fs::current_path();
    fs::current_path(folder);
    RecordingListener listener;
    // The outcome is stored and judged later. As runStep turns the expected exceptions into a
    // value, the line that restores the working folder is reached after such a failure too.
    const std::optional<Failure> failure = runStep(copyStep(source, "bare.bin"), ListenedProgress(listener));
    fs::current_path(working);
    EXPECT_FALSE(failure);
    EXPECT_EQ(readFile(folder / "bare.bin"), bytes);
    EXPECT_EQ(listener.progressValues(), std::vector<double>{1.0});
}

TEST_F(CopyFileStepTest, MissingFilesFail) {
    const fs::path missing = folder / "missing.bin";
    const fs::path alsoMissing = folder / "no" / "target.bin";
    writeFile(folder / "target.bin", "kept");

    // Neither path exists: the equivalence test's own error, before anything is reported.
    RecordingListener neither;
    std::optional<Failure> failure = runStep(copyStep(missing, alsoMissing), ListenedProgress(neither));
    // ASSERT and not EXPECT, because the lines below read through the optional, which must hold a
    // value for that.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, "boost");
    EXPECT_EQ(failure->code, ENOENT);
    EXPECT_EQ(failure->path, missing);
    // The two paths arrive in the order source, target.
    EXPECT_EQ(failure->secondPath, alsoMissing);
    EXPECT_TRUE(neither.events.empty());
    // Folders for the target are created after the comparison of the two files, so a failure in
    // the comparison leaves nothing behind.
    EXPECT_FALSE(fs::exists(folder / "no"));

    // Only the target exists: the copy fails with both paths, and the target is left as it was.
    RecordingListener onlyTarget;
    failure = runStep(copyStep(missing, folder / "target.bin"), ListenedProgress(onlyTarget));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, "fs");
    EXPECT_EQ(failure->code, Libraries::Basics::Exceptions::FileNotCopied);
    EXPECT_EQ(failure->path, missing);
    EXPECT_EQ(failure->secondPath, folder / "target.bin");
    EXPECT_TRUE(failure->systemErrorAttached);
    // With one of the two files present the comparison answers "not the same" without an error.
    // The step then announces the copy, and the failure comes from the copying itself, before any
    // progress.
    EXPECT_EQ(onlyTarget.actions().size(), 1u);
    EXPECT_TRUE(onlyTarget.progressValues().empty());
    // The target must not be emptied before the source has been opened, or its content would be
    // lost here.
    EXPECT_EQ(readFile(folder / "target.bin"), "kept");
}

// Root passes every permission check, so these run as nobody in a root-owned read-only folder.
TEST_F(CopyFileStepTest, FoldersAndFilesThatCannotBeWritten) {
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    // Written before the modes change. Mode 0444 then forbids overwriting this file, and 0555 on
    // the folder forbids new entries while still letting others enter it and read.
    writeFile(locked / "readonly.bin", "old");
    ::chmod((locked / "readonly.bin").c_str(), 0444);
    ::chmod(locked.c_str(), 0555);
    ::chmod(source.c_str(), 0444);
    // A trial run first: if nobody cannot even read the source, the cases below would fail for a
    // reason that has nothing to do with the step, so the test is skipped instead.
    if (ov::test::runAsNobody([&] { return ::access(source.c_str(), R_OK) == 0; }) != ov::test::AsNobody::Passed)
        GTEST_SKIP() << "the user nobody cannot reach the temporary folder (set TMPDIR to a shared one)";

    // A folder error carries the whole folder that was wanted, "new/deeper", and no second path. A
    // copy error carries source and target.
    const struct {
        const char* name;
        fs::path target;
        int code;
        fs::path path;
        fs::path secondPath;
    } rows[] = {
        {"a folder that cannot be created", locked / "new" / "deeper" / "copy.bin",
         Libraries::Basics::Exceptions::FolderNotCreated, locked / "new" / "deeper", {}},
        {"a new file in a folder that cannot be written", locked / "copy.bin",
         Libraries::Basics::Exceptions::FileNotCopied, source, locked / "copy.bin"},
        {"an existing file that cannot be written", locked / "readonly.bin",
         Libraries::Basics::Exceptions::FileNotCopied, source, locked / "readonly.bin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The child reports its mismatches on stderr; its result is all the parent sees.
        OV_EXPECT_AS_NOBODY([&] {
            RecordingListener listener;
            const std::optional<Failure> failure = runStep(copyStep(source, row.target), ListenedProgress(listener));
            // Expectations that fail in a child process do not reach the parent's test, so the
            // conditions are joined into one value. The test for a failure comes first, since the
            // rest reads through the optional. The action text is expected although the copy
            // fails; progress is not.
            const bool matches = failure && failure->kind == "fs" && failure->code == row.code &&
                                 failure->path == row.path && failure->secondPath == row.secondPath &&
                                 failure->systemErrorAttached &&
                                 listener.actions() == std::vector<std::wstring>{copyingText(source, row.target)} &&
                                 listener.progressValues().empty();
            if (!matches)
                std::fprintf(stderr, "%s: %s code %d, %s, %s\n", row.name, failure ? failure->kind.c_str() : "none",
                             failure ? failure->code : -1, failure ? failure->path.c_str() : "",
                             failure ? failure->secondPath.c_str() : "");
            return matches;
        });
    }
    // Not even the first missing level of "new/deeper" may be left behind.
    EXPECT_FALSE(fs::exists(locked / "new"));
    EXPECT_EQ(readFile(locked / "readonly.bin"), "old");
}

class CopyAxFSimulationDataStepTest : public CopyFileStepTest {
protected:
    const fs::path axf = folder / "simulation.axf";
    // The folder "job" does not exist at first, so the first copy also has to create it.
    const fs::path copy = folder / "job" / "copy.axf";

    // The target is a parameter so that a test can pass the source itself and have the copy
    // skipped.
    Post::CopyAxFSimulationDataStep axfStep(const fs::path& target, const std::wstring& name) const {
        Post::CopyAxFSimulationDataStep step;
        step.source = axf;
        step.target = target;
        step.description = L"Copy simulation";
        step.materialName = name;
        return step;
    }
};

TEST_F(CopyAxFSimulationDataStepTest, TheFirstMaterialOfTheCopyIsRenamed) {
    const std::wstring copying = copyingText(axf, copy);
    // Creation order decides which material is the first. From B, C, A the step renames B and
    // leaves A, C, Job; choosing by alphabet would rename A and leave B, C, Job. The copy fills
    // the first half of the progress and the renaming the second, so the end of the copy shows as
    // 0.5. In the third row the copy is skipped and the source file itself is changed.
    const struct {
        const char* name;
        std::vector<std::string> sourceNames;  // in creation order
        fs::path target;
        std::wstring materialName;
        std::vector<std::string> sortedNames;  // of the target afterwards
        std::vector<Event> events;
    } rows[] = {
        {"a new copy", {"B", "C", "A"}, copy, L"Job", {"A", "C", "Job"},
         {{Event::Action, 0, copying}, {Event::Progress, 0.5, {}}, {Event::Log, 0, kReplacing}, {Event::Progress, 1.0, {}}}},
        {"renamed to the name it has", {"Job", "C", "A"}, copy, L"Job", {"A", "C", "Job"},
         {{Event::Action, 0, copying}, {Event::Progress, 0.5, {}}, {Event::Log, 0, kReplacing}, {Event::Progress, 1.0, {}}}},
        {"a copy identical to its source", {"B", "C", "A"}, axf, L"Own", {"A", "C", "Own"},
         {{Event::Log, 0, kSkip}, {Event::Progress, 0.5, {}}, {Event::Log, 0, kReplacing}, {Event::Progress, 1.0, {}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removing a file that is not there is no error, which matters in the first row. Later
        // rows must not find the copy of the row before.
        fs::remove(copy);
        writeAxFMaterials(axf, row.sourceNames);
        RecordingListener listener;
        EXPECT_FALSE(runStep(axfStep(row.target, row.materialName), ListenedProgress(listener)));
        // The sizes are asserted first, as the loop indexes both lists up to the expected length.
        ASSERT_EQ(listener.events.size(), row.events.size());
        for (std::size_t i = 0; i < row.events.size(); ++i) {
            EXPECT_EQ(listener.events[i].kind, row.events[i].kind) << i;
            EXPECT_EQ(listener.events[i].progress, row.events[i].progress) << i;
            EXPECT_EQ(listener.events[i].text, row.events[i].text) << i;
        }
        std::vector<std::string> names = axfMaterialNames(row.target);  // opens: the step closed it
        // Compared before the sorting below, so the order of the materials in the file counts here
        // as well.
        if (row.sourceNames.front() == ov::to_utf8(row.materialName)) {
            EXPECT_EQ(names, row.sourceNames) << "nothing renamed";
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, row.sortedNames);
        // When the step works on the source itself, the source is meant to change, and this check
        // would contradict the one above.
        if (row.target != axf) {
            EXPECT_EQ(axfMaterialNames(axf), row.sourceNames) << "the source keeps its names";
        }
    }

    // Without a listener the sub-progress reports nothing and the work is the same.
    writeAxFMaterials(axf, {"B", "C"});
    fs::remove(copy);
    EXPECT_FALSE(runStep(axfStep(copy, L"Quiet"), KORVELT::utils::Progress()));
    std::vector<std::string> names = axfMaterialNames(copy);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"C", "Quiet"}));

    const Post::CopyAxFSimulationDataStep step = axfStep(copy, L"Job");
    EXPECT_EQ(step.getDescription().untranslated(), L"Copy simulation");
    // A description set by the caller has no translation context, unlike the text the plain copy
    // step makes up itself.
    EXPECT_EQ(step.getDescription().context(), "");
    // One unit for the copy and one for the renaming, which agrees with the 0.5 between them and
    // with the two summary lines.
    EXPECT_EQ(step.getEstimatedEffort(), 2u);
    EXPECT_EQ(summaryOf(step), (std::vector<std::wstring>{L"Copy simulation: copy \"" + generic(axf) + L"\" to \"" +
                                                              generic(copy) + L"\"",
                                                          L"Copy simulation: set material name \"Job\""}));
}

// The handler's errors leave unchanged, after the copy: it stays, and the progress stays at 0.5.
TEST_F(CopyAxFSimulationDataStepTest, AxFFailuresLeaveTheCopyAtHalfTheProgress) {
    const struct {
        const char* name;
        // A function and not a file name, because the source must be written anew inside the loop,
        // after the one from the previous row has been removed.
        std::function<void()> writeSource;
        std::wstring materialName;
        int code;
        // An empty list and no list differ: the first opens the copy and expects no materials in
        // it, the second skips the opening, since the file is not AxF at all.
        std::optional<std::vector<std::string>> names;  // of the copy afterwards, when it is AxF
    } rows[] = {
        {"a file without materials", [&] { writeAxFMaterials(axf, {}); }, L"Job",
         Libraries::Basics::Exceptions::MaterialNotFound, std::vector<std::string>{}},
        {"a name another material has", [&] { writeAxFMaterials(axf, {"B", "C"}); }, L"C",
         Libraries::Basics::Exceptions::MaterialNameExists, std::vector<std::string>{"B", "C"}},
        {"a file that is not AxF", [&] { writeFile(axf, "not an AxF file"); }, L"Job",
         Libraries::Basics::Exceptions::InvalidAxFFile, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(axf);
        fs::remove(copy);
        row.writeSource();
        RecordingListener listener;
        const std::optional<Failure> failure = runStep(axfStep(copy, row.materialName), ListenedProgress(listener));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, "axf");
        EXPECT_EQ(failure->code, row.code);
        // The error names the copy, as that is the file being changed, and not the source.
        EXPECT_EQ(failure->path, copy);
        // Equal bytes also show that the refused renaming wrote nothing into the copy.
        EXPECT_EQ(readFile(copy), readFile(axf)) << "the copy stays in place";
        EXPECT_EQ(listener.progressValues(), std::vector<double>{0.5});
        // The log line is written before the renaming is tried, so it is present although the
        // renaming failed.
        EXPECT_EQ(listener.logs(), std::vector<std::wstring>{kReplacing});
        // Closed after the failure: it opens again, unchanged.
        if (row.names) {
            EXPECT_EQ(axfMaterialNames(copy), *row.names);
        }
    }
}

}  // namespace
}  // namespace postprocessing_test
