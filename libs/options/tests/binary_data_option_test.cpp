/*
 * Checks an option that holds binary data either as bytes in memory or as the path of a file.
 * Values go in through setData, setPath or tryAssign; in the text form, bytes appear as a base64
 * data URI and a path as plain text. A file is read when getData is called and its contents are
 * then kept, so the order of writing a file, setting the path and reading matters in several
 * tests.
 */
#include "libs/options/binary_data_option.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "libs/base/tests/fifo_wait.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/options/tests/test_options.h"

namespace ov::options {
namespace {

namespace fs = std::filesystem;
using Binary = test::Named<BinaryDataOption>;

std::vector<std::byte> bytes(const std::string& text) {
    std::vector<std::byte> out;
    for (char c : text) out.push_back(static_cast<std::byte>(c));
    return out;
}

class BinaryDataOptionTest : public ::testing::Test {
protected:
    ov::test::TempFolder temp;
};

TEST_F(BinaryDataOptionTest, BytesTravelAsADataUri) {
    Binary option(L"g", L"b");
    // The explicit length 5 keeps both zero bytes; without it the string would end after "AB". The
    // bytes 41 42 00 give QUIA and ff 00 give /wA=, so padding is covered too.
    option.setData(bytes(std::string("AB\0\xff\0", 5)));
    const auto text = option.getNameValue();
    EXPECT_EQ(text.name, L"g/b");
    EXPECT_EQ(text.value, L"data:application/octet-stream;base64,QUIA/wA=");
    Binary back(L"g", L"b");
    ASSERT_TRUE(back.tryAssign(text));
    EXPECT_EQ(back.getData(), option.getData());
    EXPECT_TRUE(back.getPath().empty());
    EXPECT_TRUE(back.isSameValue(option));
    // The display value is the size of the data, here 5 bytes, not its contents.
    EXPECT_EQ(back.getValue().untranslated(), metric_string_from_bytesize(5).untranslated());
}

TEST_F(BinaryDataOptionTest, ValueTextsThatAreNotDataUris) {
    // The two refused rows have the data URI prefix and a character outside the base64 alphabet;
    // such text does not fall back to being a path.
    struct Row {
        const wchar_t* text;
        bool taken;
        bool isPath;
    } rows[] = {
        {L"data:application/octet-stream;base64,", true, false},   // no bytes
        {L"DATA:application/octet-stream;base64,QQ==", true, true},  // the prefix is case-sensitive
        {L"data:application/octet-stream;base64,Q\u00e9==", false, false},
        {L"data:application/octet-stream;base64,Q-==", false, false},
        {L"/some/file.bin", true, true},
    };
    for (const auto& row : rows) {
        Binary option(L"g", L"b");
        // Starting from known bytes shows that a refused text leaves the old value in place.
        option.setData(bytes("keep"));
        EXPECT_EQ(option.tryAssign(option.pair(row.text)), row.taken) << static_cast<int>(row.text[0]);
        if (!row.taken) {
            EXPECT_EQ(option.getData(), bytes("keep"));
        } else if (row.isPath) {
            EXPECT_EQ(option.getNameValue().value, row.text);
            EXPECT_FALSE(option.getNameValue().value.empty());
        } else {
            EXPECT_TRUE(option.getData().empty());
        }
    }
}

TEST_F(BinaryDataOptionTest, APathThatWouldBeWrittenAsADataUriStaysAPath) {
    Binary option(L"g", L"b");
    // With a backslash the text lacks the data URI prefix, so it is read as a path. Written with
    // forward slashes it would gain that prefix and read back as the bytes "ABC", so the text form
    // puts ./ in front.
    ASSERT_TRUE(option.tryAssign(option.pair(L"data:application\\octet-stream;base64,QUJD")));
    ASSERT_FALSE(option.getPath().empty());
    const auto text = option.getNameValue();
    EXPECT_EQ(text.value, L"./data:application/octet-stream;base64,QUJD");
    Binary back(L"g", L"b");
    ASSERT_TRUE(back.tryAssign(text));
    EXPECT_FALSE(back.getPath().empty());
    EXPECT_EQ(back.getNameValue().value, text.value);
}

TEST_F(BinaryDataOptionTest, PathAndBytesExcludeEachOther) {
    const auto file = temp.write("a.bin", "file contents");
    Binary option(L"g", L"b", std::set<fs::path>{".bin"});
    option.setPath(file);
    option.setData(bytes("xy"));
    EXPECT_TRUE(option.getPath().empty());
    option.setPath(file);
    EXPECT_EQ(option.getData(), bytes("file contents"));
    EXPECT_EQ(option.getNameValue().value, file.wstring());  // a held path is written as the path
    option.setData(bytes("xy"));
    // The extension .txt is not in the set. The refused path also drops the bytes held before, so
    // nothing is left to read.
    option.setPath(temp / "refused.txt");
    EXPECT_FALSE(option.hasValidValue());
    EXPECT_THROW(option.getData(), std::runtime_error);
}

TEST_F(BinaryDataOptionTest, CachedContentsFollowThePath) {
    const auto a = temp.write("a.bin", "first");
    const auto b = temp.write("b.bin", "second");
    Binary option(L"g", L"b");
    option.setPath(a);
    EXPECT_EQ(option.getData(), bytes("first"));
    temp.write("a.bin", "changed");
    EXPECT_EQ(option.getData(), bytes("first"));  // served from memory
    option.setPath(b);
    EXPECT_EQ(option.getData(), bytes("second"));
    // This option has the same path but has read nothing yet. Assigning it must discard the
    // contents that the target had cached, or the next read would still give "first".
    Binary other(L"g", L"b");
    other.setPath(a);
    option = other;
    EXPECT_EQ(option.getData(), bytes("changed"));
    EXPECT_TRUE(option.tryAssign(option.pair(b.wstring())));
    EXPECT_EQ(option.getData(), bytes("second"));
    const Binary copy(option);
    EXPECT_EQ(copy.getData(), bytes("second"));
}

TEST_F(BinaryDataOptionTest, ReadsWholeFilesAroundTheChunkSize) {
    // The sizes 102400 and 102401 lie on a block boundary and just past it, and 250000 is two such
    // blocks and 45200 bytes more. Size 0 must give empty data, not an error.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{102400}, std::size_t{102401}, std::size_t{250000}}) {
        std::string contents(size, '\0');
        // The cast keeps the low eight bits: index 36 gives 255 and index 37 gives 262 - 256 = 6.
        // As 7 is odd, 256 bytes in a row contain each byte value once, zero included.
        for (std::size_t i = 0; i < size; ++i) contents[i] = static_cast<char>(i * 7 + 3);
        Binary option(L"g", L"b");
        option.setPath(temp.write("f.bin", contents));
        EXPECT_EQ(option.getData(), bytes(contents)) << size;
    }
}

TEST_F(BinaryDataOptionTest, ReadFailures) {
    Binary option(L"g", L"b");
    EXPECT_THROW(
        {
            try {
                option.getData();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "missing data");
                // Thrown on after the message is checked, because EXPECT_THROW must still see the
                // exception.
                throw;
            }
        },
        std::runtime_error);
    const auto missing = temp / "missing.bin";
    option.setPath(missing);
    try {
        option.getData();
        ADD_FAILURE() << "a missing file was read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "unable to open file " + missing.string());
    }
    // A folder is no file, though it opens for reading on Linux.
    EXPECT_TRUE(option.tryAssign(option.pair(temp.path().wstring())));
    EXPECT_THROW(option.getData(), std::runtime_error);
    // A FIFO without a writer is refused at once, not waited for.
    const auto fifo = temp / "pipe.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    option.setPath(fifo);
    EXPECT_TRUE(ov::test::returnsWithoutWaiting(fifo.string(), [&] {
        EXPECT_THROW(option.getData(), std::runtime_error);
    }));

    const auto locked = temp.write("locked.bin", "secret");
    fs::permissions(locked, fs::perms::none);
    // Permission bits do not stop root, so the read is tried as an unprivileged user. The lambda
    // reports through its result, which is false when nothing is thrown.
    OV_EXPECT_AS_NOBODY([&] {
        Binary unreadable(L"g", L"b");
        unreadable.setPath(locked);
        try {
            unreadable.getData();
        } catch (const std::runtime_error& e) {
            return std::string(e.what()) == "unable to open file " + locked.string();
        }
        return false;
    });
}

TEST_F(BinaryDataOptionTest, EqualValueOfHeldBytesNeedsEqualBytes) {
    Binary a(L"g", L"b"), b(L"g", L"b"), none(L"g", L"b");
    a.setData(bytes("one"));
    b.setData(bytes("two"));
    EXPECT_FALSE(a.isSameValue(b));
    EXPECT_FALSE(a.isSameValue(none));
    b.setData(bytes("one"));
    EXPECT_TRUE(a.isSameValue(b));
    const auto file = temp.write("x.bin", "one");
    b.setPath(file);
    // The file holds the same three bytes, yet a path and held bytes do not count as the same
    // value.
    EXPECT_FALSE(a.isSameValue(b));
}

TEST_F(BinaryDataOptionTest, AssignmentFromAnotherOption) {
    const auto file = temp.write("x.bin", "from file");
    Binary source(L"g", L"b"), target(L"g", L"b");
    EXPECT_FALSE(target.tryAssign(source));  // no valid value
    source.setData(bytes("held"));
    EXPECT_TRUE(target.tryAssign(source));
    EXPECT_EQ(target.getData(), bytes("held"));
    source.setPath(file);
    EXPECT_TRUE(target.tryAssign(source));
    EXPECT_EQ(target.getData(), bytes("from file"));
    Binary restricted(L"g", L"b", std::set<fs::path>{".bin"});
    EXPECT_FALSE(restricted.tryAssign(source));  // another configuration, another option
}

TEST_F(BinaryDataOptionTest, ConcurrentReadsShareOneCache) {
    std::string contents(300000, 'q');
    Binary option(L"g", L"b");
    option.setPath(temp.write("big.bin", contents));
    std::vector<std::thread> readers;
    std::atomic<int> good{0};
    // Nothing has called getData before the threads start, so they compete to fill the cache of
    // one object.
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            if (option.getData().size() == contents.size()) ++good;
        });
    // The threads use locals by reference, so they must end before the count is checked and the
    // locals go away.
    for (auto& t : readers) t.join();
    EXPECT_EQ(good, 4);
}

}  // namespace
}  // namespace ov::options
