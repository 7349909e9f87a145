/*
 * Checks the text of a log line and the life of a log file against real files in temporary
 * folders. The helpers build messages with one fixed time stamp, so whole lines and whole files
 * can be compared byte for byte. The file tests share one theme: constructing a LogFile leaves the
 * disk alone, and the first logMessage makes the folder, picks the number, truncates and writes
 * the byte order mark. Failures belong to that first message too, which throws, while later ones
 * are dropped silently.
 */
#include "libs/logging/log_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "libs/base/tests/temp_folder.h"

namespace ov::logging {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The ticks are added raw, in the clock's own unit. With 123456 ticks the expected lines show
// .0123456, so one tick is 100 ns and the fraction has seven digits.
LogMessage::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t ticks) {
    return LogMessage::time_point{duration_cast<LogMessage::time_point::duration>(sys_days{year{y} / mo / d}.time_since_epoch())} +
           hours{h} + minutes{mi} + seconds{s} + LogMessage::time_point::duration{ticks};
}

// Binary mode keeps the byte order mark and the line ends as they are on disk.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

not_null<LogMessageCPtr> message(LogLevel level, const std::wstring& text) {
    return not_null<LogMessageCPtr>(std::make_shared<const LogMessage>(at(2024, 3, 5, 7, 8, 9, 123456), level, text));
}

// The text starts at a fixed column: 27 characters of time stamp, two spaces, then the level
// padded to nine. Info leaves its nine blank, hence the eleven spaces before "Started". A line
// feed inside a text is passed through, and a surrogate without its partner becomes U+FFFD (EF BF
// BD).
TEST(LogFileLine, FixedLayout) {
    struct Row {
        LogLevel level;
        const wchar_t* text;
        const char* line;
    } rows[] = {
        {LogLevel::Error, L"Cannot read file", "2024-03-05 07:08:09.0123456  Error    Cannot read file"},
        {LogLevel::Info, L"Started", "2024-03-05 07:08:09.0123456           Started"},
        {LogLevel::Trace, L"t", "2024-03-05 07:08:09.0123456  Trace    t"},
        {LogLevel::Verbose, L"v", "2024-03-05 07:08:09.0123456  Verbose  v"},
        {LogLevel::Warning, L"two\nlines", "2024-03-05 07:08:09.0123456  Warning  two\nlines"},
        {LogLevel::Fatal, L"\u00e9\U0001F600", "2024-03-05 07:08:09.0123456  Fatal    \xC3\xA9\xF0\x9F\x98\x80"},
        {LogLevel::Info, L"lone \xD800 surrogate", "2024-03-05 07:08:09.0123456           lone \xEF\xBF\xBD surrogate"},
    };
    for (const auto& row : rows) EXPECT_EQ(formatLogLine(*message(row.level, row.text)), row.line);
    EXPECT_EQ(formatLogLine(*LogMessage::makeSeparator()), std::string(80, '-'));
    // The second argument replaces the full stop before the fraction. Year 812 is padded to four
    // digits and zero ticks still print seven zeros.
    EXPECT_EQ(formatLogLine(LogMessage(at(812, 1, 2, 3, 4, 5, 0), LogLevel::Error, L"x"), ','),
              "0812-01-02 03:04:05,0000000  Error    x");
}

TEST(LogFile, WritesBomAndLinesWithLineFeeds) {
    ov::test::TempFolder temp;
    const auto p = temp / "logs" / "server.log";  // the folder is made at the first message
    {
        LogFile file(p, LogFile::CreationOption::Overwrite);
        file.logMessage(message(LogLevel::Error, L"Cannot read file"));
        file.logMessage(LogMessage::makeSeparator());
        file.logMessage(message(LogLevel::Info, L"x"));
        EXPECT_EQ(file.getPath(), p);
    }
    // The mark is a literal of its own because a hex escape takes in all hex digits that follow:
    // joined to "2024" it would no longer end at BF.
    EXPECT_EQ(contents(p), "\xEF\xBB\xBF"
                           "2024-03-05 07:08:09.0123456  Error    Cannot read file\n" +
                               std::string(80, '-') + "\n2024-03-05 07:08:09.0123456           x\n");
}

TEST(LogFile, OverwriteTruncatesAtTheFirstMessageOnly) {
    ov::test::TempFolder temp;
    const auto p = temp.write("a.log", "old contents that are longer");
    LogFile file(p, LogFile::CreationOption::Overwrite);
    // The constructor has not touched the old contents yet.
    EXPECT_EQ(contents(p), "old contents that are longer");
    file.logMessage(message(LogLevel::Info, L"new"));
    // The file is still open here, so the line must have reached the disk by the time logMessage
    // returns.
    EXPECT_EQ(contents(p), "\xEF\xBB\xBF" "2024-03-05 07:08:09.0123456           new\n");
}

// The next number is the highest one found plus one, not the first gap: 12 gives 0013. Four digits
// are a minimum width, so 12 counts although it has two, and 9999 is followed by 10000. A number
// too large to read, a different extension or prefix, and a folder with a fitting name are passed
// over.
TEST(LogFile, NumberingFollowsTheExistingFiles) {
    ov::test::TempFolder temp;
    for (const char* name : {"server_0001.log", "Server_0007.LOG", "server_12.log", "server_0003.txt", "server_x1.log",
                             "server_99999999999.log", "server_.log", "xserver_0050.log"})
        temp.write(name, "");
    fs::create_directory(temp / "server_0099.log");
    EXPECT_EQ(numberedLogFilePath(temp / "server.log"), temp / "server_0013.log");

    // Names are taken literally, not as patterns. Read as a regular expression, "a+b" would match
    // aab_0009.log and miss a+b_0004.log, giving 0010 where 0005 is expected.
    struct Row {
        std::vector<const char*> existing;
        const char* name;
        const char* next;
    } rows[] = {
        {{}, "server.log", "server_0001.log"},
        {{"server_9999.log"}, "server.log", "server_10000.log"},
        {{"server_99999999999.log"}, "server.log", "server_0001.log"},
        {{"run (1)_0002.log"}, "run (1).log", "run (1)_0003.log"},
        {{"run (1)_0002.log"}, "run .log", "run _0001.log"},
        {{"a+b_0004.log", "aab_0009.log"}, "a+b.log", "a+b_0005.log"},
        {{}, "a.b.log", "a.b_0001.log"},
        {{"server_0002"}, "server", "server_0003"},
        {{"server_0002.log"}, "server", "server_0001"},
    };
    for (const auto& row : rows) {
        ov::test::TempFolder folder;
        for (const char* name : row.existing) folder.write(name, "");
        EXPECT_EQ(numberedLogFilePath(folder / row.name), folder / row.next) << row.name;
    }
    // A folder that does not exist counts as one without files and is no error.
    EXPECT_EQ(numberedLogFilePath(temp / "missing" / "server.log"), temp / "missing" / "server_0001.log");
}

TEST(LogFile, NumberIsTakenAtTheFirstMessage) {
    ov::test::TempFolder temp;
    // Never gets a message, so it uses up no number and leaves no file: the folder holds two files
    // at the end.
    LogFile unused(temp / "s.log", LogFile::CreationOption::AppendNumber);
    LogFile first(temp / "s.log", LogFile::CreationOption::AppendNumber);
    // Until the first message getPath returns the path as requested, afterwards the numbered one.
    EXPECT_EQ(first.getPath(), temp / "s.log");
    first.logMessage(message(LogLevel::Info, L"1"));
    EXPECT_EQ(first.getPath(), temp / "s_0001.log");
    LogFile second(temp / "s.log", LogFile::CreationOption::AppendNumber);
    second.logMessage(message(LogLevel::Info, L"2"));
    EXPECT_EQ(second.getPath(), temp / "s_0002.log");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
}

// A bare name has an empty parent path, which can be neither listed nor created as a folder. The
// search must still find bare_0004.log, and the resulting path stays relative.
TEST(LogFile, BareFileNameOpensInTheWorkingFolder) {
    ov::test::TempFolder temp;
    temp.write("bare_0004.log", "");
    const auto previous = fs::current_path();
    // The working folder belongs to the whole process, so it has to be put back for the tests that
    // follow. The checks in between are EXPECT, which do not leave the function early.
    fs::current_path(temp.path());
    LogFile file("bare.log", LogFile::CreationOption::AppendNumber);
    EXPECT_NO_THROW(file.logMessage(message(LogLevel::Info, L"x")));
    EXPECT_EQ(file.getPath(), fs::path("bare_0005.log"));
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_regular_file(temp / "bare_0005.log"));
}

TEST(LogFile, FolderThatCannotBeMadeFailsOnceThenStaysSilent) {
    ov::test::TempFolder temp;
    // A regular file stands where a folder is needed, so making "file/sub" fails whatever the
    // user's rights are.
    temp.write("file", "");
    LogFile log(temp / "file" / "sub" / "x.log", LogFile::CreationOption::AppendNumber);
    EXPECT_THROW(log.logMessage(message(LogLevel::Info, L"x")), fs::filesystem_error);
    EXPECT_NO_THROW(log.logMessage(message(LogLevel::Info, L"y")));
}

TEST(LogFile, ReadOnlyTargetIsWriteProtected) {
    ov::test::TempFolder temp;
    const auto p = temp.write("ro.log", "keep");
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Permission bits do not hold back root, so the check is meant for an ordinary user. The
    // lambda sums up its checks in one bool.
    OV_EXPECT_AS_NOBODY([&] {
        LogFile file(p, LogFile::CreationOption::Overwrite);
        bool protectedText = false;
        try {
            file.logMessage(message(LogLevel::Info, L"x"));
        } catch (const fs::filesystem_error& e) {
            protectedText = std::string(e.what()).find("file is write-protected") != std::string::npos &&
                            e.code() == std::errc::permission_denied && e.path1() == p;
        }
        try {
            file.logMessage(message(LogLevel::Info, L"y"));
        } catch (...) {
            return false;
        }
        // "keep" shows that the failed Overwrite did not truncate the file.
        return protectedText && contents(p) == "keep";
    });
}

}  // namespace
}  // namespace ov::logging
