/*
 * Exercises the readability and writability checks for files and folders, and the UUID formatter,
 * on real files in a temporary folder. Most checks turn a call into an error code through codeOf,
 * so success and failure compare as plain integers. Permission failures need another user:
 * asNobody forks a child that gives up root, runs the check there and returns the result as exit
 * status. Tests that use it skip first when not started by root, and again when the child could
 * not enter the folder.
 */
#include "processing/utils/file_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <boost/filesystem/operations.hpp>

#include "processing/utils/exceptions.h"
#include "processing/utils/tests/test_folder.h"

namespace fs = boost::filesystem;

namespace Libraries::Basics {
namespace {

using Exceptions::FilesystemException;
using KORVELT::utils::testing::TestFolder;

// Both constants can travel through an exit status, which keeps eight bits, so they must stay
// within 0 to 255 and differ from the exception codes compared below and from the 99 of a failed
// user switch.
constexpr int kNoException = 100;
constexpr int kUnreachable = 98;

// The code of the FilesystemException the call throws, kNoException when it returns.
int codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const FilesystemException& e) {
        return e.getCode();
    }
    return kNoException;
}

// Runs `call` in a child process as the unprivileged user nobody; the exit status is its
// result. Root passes every permission check, so permission failures show only this way.
// kUnreachable when nobody cannot even reach `folder` (a temporary folder below a private one).
int asNobody(const fs::path& folder, const std::function<int()>& call) {
    // The child works on a copy of the memory, so `call` may use its captured references, but the
    // parent sees nothing except the exit status.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        // _exit skips exit handlers and does not flush the output buffers copied from the parent,
        // which would otherwise be printed twice.
        if (::access(folder.c_str(), X_OK) != 0) ::_exit(kUnreachable);
        ::_exit(call());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status; -1 cannot be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// codeOf runs inside the child, because an exception cannot cross the process boundary but its
// number can.
int codeAsNobody(const fs::path& folder, const std::function<void()>& call) {
    return asNobody(folder, [&] { return codeOf(call); });
}

// A macro, since GTEST_SKIP returns from the function it stands in; inside a helper function the
// test would carry on.
#define SKIP_UNLESS_ROOT()                                                   \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to the user nobody"

#define SKIP_IF_UNREACHABLE(result)                                                               \
    if ((result) == kUnreachable)                                                                 \
    GTEST_SKIP() << "the user nobody cannot reach the temporary folder (set TMPDIR to a shared one)"

void write(const fs::path& file) { std::ofstream(file.native()) << "data"; }

TEST(FileAccessTest, CheckFileReadable) {
    TestFolder folder;
    write(folder / "a.txt");
    EXPECT_EQ(codeOf([&] { checkFileReadable(folder / "a.txt"); }), kNoException);
    EXPECT_EQ(codeOf([&] { checkFileReadable(folder / "missing.txt"); }), Exceptions::FileNotFound);
    // A folder exists but is no readable file, so the code differs from that of a missing path.
    EXPECT_EQ(codeOf([&] { checkFileReadable(folder.path()); }), Exceptions::FileNotReadable);
    try {
        checkFileReadable(folder / "missing.txt");
    } catch (const FilesystemException& e) {
        EXPECT_EQ(e.getPath(), folder / "missing.txt");
    }
}

TEST(FileAccessTest, UnreadableFileAsNobody) {
    SKIP_UNLESS_ROOT();
    // The folder is open to everyone (0755) and the file to its owner (0600), so the refusal comes
    // from the file itself.
    TestFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    write(folder / "secret.txt");
    ::chmod((folder / "secret.txt").c_str(), 0600);
    const int code = codeAsNobody(folder.path(), [&] { checkFileReadable(folder / "secret.txt"); });
    SKIP_IF_UNREACHABLE(code);
    EXPECT_EQ(code, Exceptions::FileNotReadable);
}

TEST(FileAccessTest, CheckFolderReadable) {
    TestFolder folder;
    // A tree without files offers nothing to read. The error names the folder that was asked for,
    // not the empty one inside it.
    fs::create_directories(folder / "only/empty");
    try {
        checkFolderReadable(folder / "only");
        FAIL();
    } catch (const FilesystemException& e) {
        EXPECT_EQ(e.getCode(), Exceptions::FileNotReadable);
        EXPECT_EQ(e.getPath(), folder / "only");
    }
    EXPECT_EQ(codeOf([&] { checkFolderReadable(folder / "missing"); }), Exceptions::FolderNotFound);

    fs::create_directories(folder / "tree/b-sub");
    write(folder / "tree/b-sub/deep.txt");
    EXPECT_TRUE(findReadableFile(folder / "tree"));
    EXPECT_EQ(codeOf([&] { checkFolderReadable(folder / "tree"); }), kNoException);
}

TEST(FileAccessTest, FirstFileInNameOrderDecides) {
    SKIP_UNLESS_ROOT();
    TestFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    write(folder / "a-readable.txt");
    write(folder / "b-secret.txt");
    ::chmod((folder / "b-secret.txt").c_str(), 0600);
    const int first = codeAsNobody(folder.path(), [&] { checkFolderReadable(folder.path()); });
    SKIP_IF_UNREACHABLE(first);
    EXPECT_EQ(first, kNoException);
    // After the rename the secret file sorts first and decides, although a readable file still
    // follows it.
    fs::rename(folder / "a-readable.txt", folder / "c-readable.txt");
    EXPECT_EQ(codeAsNobody(folder.path(), [&] { checkFolderReadable(folder.path()); }), Exceptions::FileNotReadable);
}

TEST(FileAccessTest, LinkLoopEndsTheWalk) {
    TestFolder folder;
    fs::create_directories(folder / "loop");
    // The link points back to its own parent, so loop/again/again and so on never ends for a walk
    // that follows links without a limit.
    fs::create_directory_symlink(folder / "loop", folder / "loop/again");
    EXPECT_FALSE(findReadableFile(folder / "loop"));
}

TEST(FileAccessTest, CheckFolderWritable) {
    TestFolder folder;
    EXPECT_EQ(codeOf([&] { checkFolderWritable(folder.path()); }), kNoException);
    // A folder that does not exist yet passes when it could be created, and the emptiness check
    // below shows that no part of the path stays behind.
    EXPECT_EQ(codeOf([&] { checkFolderWritable(folder / "not/yet/there"); }), kNoException);
    EXPECT_TRUE(fs::is_empty(folder.path())) << "probes are removed";
    // Below a file nothing can be created.
    write(folder / "plain.txt");
    EXPECT_EQ(codeOf([&] { checkFolderWritable(folder / "plain.txt/sub"); }), Exceptions::FolderNotWritable);
}

TEST(FileAccessTest, ReadOnlyFolderAsNobody) {
    SKIP_UNLESS_ROOT();
    TestFolder folder;
    ::chmod(folder.path().c_str(), 0555);
    // The code's table text, then the system's reason; the message names the given folder.
    const std::wstring expected =
        L"Cannot write to the folder \"" + ov::from_utf8(folder.path().generic_string()) + L"\". Permission denied.";
    // The text is compared in the child, as it does not fit an exit status: 0 is the right code
    // and message, 1 a different one, 2 no exception.
    const int result = asNobody(folder.path(), [&] {
        try {
            checkFolderWritable(folder.path());
        } catch (const FilesystemException& e) {
            return e.getCode() == Exceptions::FolderNotWritable && e.getMessage() == expected ? 0 : 1;
        }
        return 2;
    });
    SKIP_IF_UNREACHABLE(result);
    EXPECT_EQ(result, 0);
}

TEST(FileAccessTest, UuidText) {
    boost::uuids::uuid uuid{};
    // Multiples of 17 repeat one hex digit, 0x00, 0x11 up to 15 * 17 = 0xFF, so a misplaced byte
    // shows in the text.
    for (std::size_t i = 0; i < 16; ++i) uuid.data[i] = static_cast<std::uint8_t>(i * 17);
    EXPECT_EQ(uuidToWString(uuid), L"00112233-4455-6677-8899-aabbccddeeff");
}

}  // namespace
}  // namespace Libraries::Basics
