/*
 * Checks how dump files are named, pruned and filled, each folder test working on its own
 * temporary folder. The pruning tests create files with touch, call PruneOldDumps and compare the
 * complete set of names left, so a wrong deletion fails as surely as a missed one. The path test
 * points TMPDIR at that folder while it makes two paths, then writes a report into the first. The
 * dump type is state of the whole process, so the test that changes it must also set it back.
 */
#include "libs/base/minidump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "libs/base/crash_handling.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace ov::CrashHandling;

class DumpFolder : public ::testing::Test {
protected:
    // The stream is a temporary, so the file is written and closed before touch returns.
    void touch(const std::string& name) const { std::ofstream(folder_ / name) << "x"; }
    // Being a set, the result does not depend on the order in which the directory is listed.
    std::set<std::string> names() const {
        std::set<std::string> result;
        for (const auto& e : fs::directory_iterator(folder_.path())) result.insert(e.path().filename().string());
        return result;
    }
    // Callers take c_str() of the returned temporary inside the call expression, which keeps it
    // alive until that call ends.
    std::wstring dump_path(const std::string& name) const { return ov::from_utf8((folder_ / name).string()); }

    ov::test::TempFolder folder_;
};

TEST_F(DumpFolder, PruningKeepsTheFiveNewestByTheTimesInTheirNames) {
    // Listed in no particular order; the names, not the file times, decide.
    const std::string files[] = {
        "ovdump-2024-05-01-10-00-00.dmp", "ovdump-2023-12-31-23-59-59.dmp", "ovdump-2024-05-01-09-59-59.dmp",
        "ovdump-2024-05-02-00-00-00.dmp", "ovdump-2022-01-01-00-00-00.dmp", "ovdump-2024-06-01-00-00-00.dmp",
        "ovdump-2024-05-01-10-00-01.dmp",
    };
    // Creation order differs from name order on purpose: going by file times would delete the
    // first two entries, and so lose 2024-05-01-10-00-00 in place of 2022-01-01.
    for (const auto& n : files) touch(n);
    touch("ovdump-broken.dmp");    // matches the listing but has no numbers: never counted or deleted
    touch("other-2000-01-01.dmp");
    // Seven names carry a time and five may stay, so the two oldest, 2022-01-01 and 2023-12-31,
    // go.
    PruneOldDumps(dump_path("ovdump-2024-06-01-00-00-00.dmp").c_str(), 5);
    EXPECT_EQ(names(), (std::set<std::string>{"ovdump-2024-05-01-09-59-59.dmp", "ovdump-2024-05-01-10-00-00.dmp",
                                              "ovdump-2024-05-01-10-00-01.dmp", "ovdump-2024-05-02-00-00-00.dmp",
                                              "ovdump-2024-06-01-00-00-00.dmp", "ovdump-broken.dmp",
                                              "other-2000-01-01.dmp"}));
}

// Rebuilding a name from its parsed numbers would give 2020-01-01 for 2020-1-01, a file that does
// not exist, and the real one would stay.
TEST_F(DumpFolder, PruningDeletesTheFileItListed) {
    // The oldest name has a short field and another ending: it is still the file deleted.
    const std::string files[] = {"ovdump-2020-1-01-00-00-00.dmp", "ovdump-2021-01-01-00-00-00-1.dmp",
                                 "ovdump-2021-01-01-00-00-00.dmp", "ovdump-2022-01-01-00-00-00.dmp",
                                 "ovdump-2023-01-01-00-00-00.dmp", "ovdump-2024-01-01-00-00-00.dmp",
                                 "ovdump-2024-01-01-00-00-00 copy.dmp"};
    for (const auto& n : files) touch(n);
    // No file "x" exists: the path serves to tell the folder. Of the seven files, 2020 and the
    // plain 2021 name are deleted.
    PruneOldDumps(dump_path("x").c_str(), 5);
    // Same second: the plain name is the older one, its collision successor newer.
    EXPECT_EQ(names(), (std::set<std::string>{"ovdump-2021-01-01-00-00-00-1.dmp", "ovdump-2022-01-01-00-00-00.dmp",
                                              "ovdump-2023-01-01-00-00-00.dmp", "ovdump-2024-01-01-00-00-00.dmp",
                                              "ovdump-2024-01-01-00-00-00 copy.dmp"}));
}

TEST_F(DumpFolder, FewFilesAreLeftAlone) {
    touch("ovdump-2024-01-01-00-00-00.dmp");
    PruneOldDumps(dump_path("ovdump-2024-01-01-00-00-00.dmp").c_str(), 5);
    EXPECT_EQ(names().size(), 1u);
    // Even with nothing to keep, a path without a folder part must simply return.
    PruneOldDumps(L"no-folder-in-this-path", 0);  // nothing to list
}

TEST_F(DumpFolder, PathsAreInTmpdirAndNeverShared) {
    const char* old = std::getenv("TMPDIR");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", folder_.path().c_str(), 1);
    wchar_t first[kDumpPathLength];
    wchar_t second[kDumpPathLength];
    MakeDumpFilePath(first, kDumpPathLength);
    MakeDumpFilePath(second, kDumpPathLength);
    // Restored before the checks; a variable that was unset is removed again, not left empty.
    if (old != nullptr) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");

    const std::string a = ov::to_utf8(first), b = ov::to_utf8(second);
    EXPECT_NE(a, b);
    EXPECT_EQ(fs::path(a).parent_path(), folder_.path());
    const std::string name = fs::path(a).filename().string();
    // 7 characters for "ovdump-", 19 for the date and time, 4 for ".dmp". The folder was empty, so
    // the first name needs no suffix.
    EXPECT_EQ(name.size(), 30u) << name;
    EXPECT_EQ(name.rfind("ovdump-20", 0), 0u) << name;
    const std::string other = fs::path(b).filename().string();
    // The first 26 characters are the prefix and the time. If the clock moved on between the two
    // calls they differ, and no suffix is expected.
    if (other.compare(0, 26, name, 0, 26) == 0) {  // the same second: the next suffix
        EXPECT_EQ(other, name.substr(0, 26) + "-1.dmp");
    }
    // Both files exist before any report is written: making a path also creates its file, which
    // keeps the name taken.
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));

    // With both pointers null the report still carries the text, and says that there is no
    // exception information.
    WriteMiniDump(first, nullptr, nullptr, "report text");
    std::ifstream in(a);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("report text"), std::string::npos);
    EXPECT_NE(content.find("No exception information."), std::string::npos);
    EXPECT_NE(content.find("Dump type: 0x00001140"), std::string::npos);
}

// Full memory adds the bit 0x2: 0x1140 becomes 0x1142. The last call clears it again, since the
// path test expects 0x00001140 in its report.
TEST(DumpType, FullMemoryBitComesAndGoes) {
    EXPECT_EQ(GetDumpType(), 0x1140u);
    SetDumpWithFullMemory(true);
    EXPECT_EQ(GetDumpType(), 0x1142u);
    SetDumpWithFullMemory(false);
    EXPECT_EQ(GetDumpType(), 0x1140u);
}

}  // namespace
