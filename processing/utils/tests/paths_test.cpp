/*
 * Checks the path helpers, the processor count, thread priority, stream prefix matching and wide
 * text conversion on Linux. Tests that need real files work in a temporary folder, and those that
 * depend on environment variables change them through a guard that restores them at the end of its
 * scope.
 */
#include "processing/utils/paths.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "processing/utils/tests/test_folder.h"

namespace fs = boost::filesystem;

namespace KORVELT::utils {
namespace {

using testing::TestFolder;

// Sets a variable, or removes it for a null value, and puts the earlier state back on destruction.
// The name is kept as a pointer, so it must outlive the guard, as a literal does. The environment
// is shared by the whole process, so no other thread should be using it meanwhile.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied, since the pointer from getenv may not survive the change that
        // follows.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was not set, which is different from being set to an empty string.
    std::optional<std::string> old_;
};

TEST(PathsTest, KnownFolderFollowsXdgDataHome) {
    TestFolder folder;
    {
        ScopedEnv xdg("XDG_DATA_HOME", folder.path().c_str());
        EXPECT_EQ(knownFolderPath("", ""), folder.path());
        EXPECT_EQ(knownFolderPath("KORVELT", "Data"), folder.path() / "KORVELT" / "Data");
    }
    // The guard in the block above has already restored the variable; removing it here brings the
    // fallback below HOME into play.
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(knownFolderPath("A", ""), fs::path("/home/someone/.local/share/A"));
}

TEST(PathsTest, NearestExistingPath) {
    TestFolder folder;
    EXPECT_EQ(nearestExistingPath(folder / "a/b/c"), folder.path());
    EXPECT_EQ(nearestExistingPath(folder.path()), folder.path());
    // A relative path whose first element doesn't exist has no existing ancestor to name, so the
    // result is empty.
    EXPECT_EQ(nearestExistingPath("no-such-first-element/x/y"), fs::path());
}

TEST(PathsTest, NormalizedPath) {
    TestFolder folder;
    EXPECT_EQ(normalizedPath("a/b/."), fs::path("a/b"));
    EXPECT_EQ(normalizedPath("a/b"), fs::path("a/b"));
    // These folders don't exist and can't be resolved on disk, yet the trailing dot still goes.
    EXPECT_EQ(normalizedPath("/no/such/folder/."), fs::path("/no/such/folder"));
    EXPECT_EQ(normalizedPath("/no/such/folder"), fs::path("/no/such/folder"));
    fs::create_directories(folder / "x/y");
    // Compared with the canonical form because the temporary folder may itself lie behind a
    // symbolic link.
    EXPECT_EQ(normalizedPath(folder / "x/y/../y/."), fs::canonical(folder / "x/y"));
}

TEST(PathsTest, SplitPath) {
    // The root is an element of its own, while a trailing dot yields none.
    EXPECT_EQ(splitPath("/folder/file.txt"), (std::vector<fs::path>{"/", "folder", "file.txt"}));
    EXPECT_EQ(splitPath("a/b/c"), (std::vector<fs::path>{"a", "b", "c"}));
    EXPECT_EQ(splitPath("a/b/."), (std::vector<fs::path>{"a", "b"}));
    EXPECT_TRUE(splitPath("").empty());
}

TEST(PathsTest, EquivalentPaths) {
    struct Row {
        const char* a;
        const char* b;
        bool equivalent;
    };
    // Case is ignored, but the number of elements must agree: "a/b" does not match "a/b/c".
    for (const Row& row : {Row{"/no/Such/File.TXT", "/NO/such/file.txt", true}, Row{"a/b", "a/b/c", false},
                           Row{"a/b", "a/c", false}, Row{"Grüße/x", "Grüße/X", true}})
        EXPECT_EQ(equivalentPaths(row.a, row.b), row.equivalent) << row.a << " " << row.b;
}

TEST(PathsTest, ResolveFilePath) {
    TestFolder folder;
    { std::ofstream(folder / "here.txt") << "x"; }
    EXPECT_EQ(resolveFilePath({}, folder / "here.txt"), folder / "here.txt");
    EXPECT_EQ(resolveFilePath({"nowhere"}, "no-such-file-anywhere.txt"), fs::path());
    // Found next to the program under one of the relative folders.
    const fs::path program = modulePath();
    // The search passes over "nowhere" and finds the program under "."; the dot stays in the
    // result, which is joined but not normalized.
    EXPECT_EQ(resolveFilePath({"nowhere", "."}, program.filename()), program.parent_path() / "." / program.filename());
}

TEST(PathsTest, ModulePathIsThisProgram) {
    const fs::path program = modulePath();
    EXPECT_TRUE(program.is_absolute());
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(program.filename(), "processing-utils-tests");
}

TEST(PathsTest, ProcessorCountFromTheSystem) {
    // This variable is a Windows convention; the count must come from the system whatever it says.
    ScopedEnv variable("NUMBER_OF_PROCESSORS", "77");
    EXPECT_EQ(processorCount(), static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GE(processorCount(), 1);
}

TEST(PathsTest, ThreadPriorityIsPerThreadNice) {
    const int before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    int inside = 0;
    int unchanged = 0;
    // Linux keeps the nice value per thread, and an unprivileged thread usually can't lower it
    // again. A separate thread takes the change with it when it ends.
    std::thread worker([&] {
        const int start = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        setCurrentThreadPriority(-5);  // not a standard level: left as it is
        unchanged = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())) - start;
        setCurrentThreadPriority(-1);  // below normal
        inside = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    });
    worker.join();
    EXPECT_EQ(unchanged, 0);
    EXPECT_EQ(inside, 5);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), before);
}

TEST(PathsTest, SkipIfMatches) {
    std::istringstream stream("BTFDATA rest");
    // The mismatch comes at the third character, and the stream must return to where it started.
    EXPECT_FALSE(skipIfMatches(stream, "BTX"));
    EXPECT_EQ(stream.tellg(), 0);
    EXPECT_TRUE(skipIfMatches(stream, "BTFDATA"));
    // A match consumes its 7 characters. The long pattern then runs past the 5 that remain, and
    // the position must still be 7; a stream left in a failed state would report -1.
    EXPECT_EQ(stream.tellg(), 7);
    EXPECT_FALSE(skipIfMatches(stream, std::string(255, 'x')));
    EXPECT_EQ(stream.tellg(), 7);

    std::istringstream shortStream("AB");
    EXPECT_FALSE(skipIfMatches(shortStream, "ABC"));
}

TEST(PathsTest, WideTextThroughUtf8) {
    const std::wstring name = L"Grüße-Ωμέγα.txt";
    // Native paths are narrow strings here, so the wide text must become UTF-8 and survive the way
    // back.
    EXPECT_EQ(toPath(name).native(), "Grüße-Ωμέγα.txt");
    EXPECT_EQ(pathToWString(toPath(name)), name);
}

}  // namespace
}  // namespace KORVELT::utils
