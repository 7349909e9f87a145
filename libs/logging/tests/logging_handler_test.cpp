/*
 * Drives a LoggingHandler as a program would and watches both of its outputs, the
 * messageLoggedSignal and the log file. A message goes to the file first and then to the
 * listeners, so a file error is emitted before the message that met it, and that message still
 * arrives. Opening a file only prepares it; the name is made safe for the file system and the
 * number is chosen when a message comes. The last test closes the file while four threads are
 * logging.
 */
#include "libs/logging/logging_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "libs/logging/log_file.h"
#include "libs/base/tests/temp_folder.h"

namespace ov::logging {
namespace {

namespace fs = std::filesystem;

// Records what the handler emits.
struct Received {
    // The slot captures this, so the object must stay where it was built; the mutex member already
    // rules out copying and moving.
    explicit Received(LoggingHandler& handler) {
        connection = handler.messageLoggedSignal.connect([this](const not_null<LogMessagePtr>& m) {
            std::lock_guard lock(mutex);
            messages.push_back(m.get());
        });
    }
    std::vector<LogMessagePtr> messages;
    std::mutex mutex;
    // Declared last and so destroyed first: the slot is disconnected before the vector and the
    // mutex it uses are gone.
    boost::signals2::scoped_connection connection;
};

// A last line without a line feed counts as well.
std::size_t lineCount(const fs::path& p) {
    std::ifstream in(p);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

TEST(LoggingHandler, EmitsEveryMessageWithItsLevel) {
    LoggingHandler handler;
    Received received(handler);
    handler.logInfoMessage(L"info", std::nullopt);
    handler.logErrorMessage(L"error", std::wstring(L"Fehler"));
    handler.logWarningMessage(LocalizableString(nullptr, L"warning"));
    handler.logSeparator();
    handler.log(L"default level");
    // Changes the level that log() gives its messages, and filters nothing: message 4 is Info,
    // message 5 is Warning.
    handler.setLoggingListenerLogLevel(LogLevel::Warning);
    handler.log(L"warning level");
    // A null message is ignored, which is why eight logging calls give seven messages.
    handler.logMessage(std::shared_ptr<LogMessage>());
    handler.logException(std::make_exception_ptr(std::runtime_error("boom")));

    ASSERT_EQ(received.messages.size(), 7u);
    EXPECT_EQ(received.messages[0]->getLogLevel(), LogLevel::Info);
    // Without a localized text the plain one is used for both.
    EXPECT_EQ(received.messages[0]->getLocalizedMessage(), L"info");
    EXPECT_EQ(received.messages[1]->getMessage(), L"error");
    EXPECT_EQ(received.messages[1]->getLocalizedMessage(), L"Fehler");
    EXPECT_EQ(received.messages[2]->getLogLevel(), LogLevel::Warning);
    EXPECT_TRUE(received.messages[3]->isSeparator());
    EXPECT_EQ(received.messages[4]->getLogLevel(), LogLevel::Info);
    EXPECT_EQ(received.messages[5]->getLogLevel(), LogLevel::Warning);
    EXPECT_EQ(received.messages[6]->getLogLevel(), LogLevel::Error);
    EXPECT_EQ(received.messages[6]->getMessage(), L"boom");
}

TEST(LoggingHandler, NumberedFilesWithSafeNames) {
    ov::test::TempFolder temp;
    LoggingHandler handler;
    Received received(handler);
    // Both "/" and ":" become "_", so the name cannot lead into another folder: a/b:c.log gives
    // a_b_c_0001.log.
    handler.openLogFile(temp.path(), L"a/b:c.log");
    handler.openLogFile(temp.path(), L"a/b:c.log");  // the first one never gets a message
    // Neither call has made a file, so the reopened log below still gets number 0001.
    EXPECT_TRUE(fs::is_empty(temp.path()));
    handler.logInfoMessage(L"one", std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(temp / "a_b_c_0001.log"));
    handler.openLogFile(temp.path(), L"Server.log");
    handler.logInfoMessage(L"two", std::nullopt);
    // The same name again, now after a message has been written, so this log gets the next number,
    // 0002.
    handler.openLogFile(temp.path(), L"Server.log");
    handler.logInfoMessage(L"three", std::nullopt);
    handler.closeLogFile();
    // With the file closed the message still reaches the listeners: four are received while the
    // three files hold one line each.
    handler.logInfoMessage(L"four", std::nullopt);
    EXPECT_EQ(lineCount(temp / "a_b_c_0001.log"), 1u);
    EXPECT_EQ(lineCount(temp / "Server_0001.log"), 1u);
    EXPECT_EQ(lineCount(temp / "Server_0002.log"), 1u);
    EXPECT_EQ(received.messages.size(), 4u);
}

TEST(LoggingHandler, FileFailureIsEmittedFirstAndDetachesTheFile) {
    ov::test::TempFolder temp;
    temp.write("not-a-folder", "");
    LoggingHandler handler;
    Received received(handler);
    // The parent is a regular file, so the folder cannot be made. The error appears at the first
    // message, not here.
    handler.openLogFile(temp / "not-a-folder" / "logs", L"x.log");
    handler.logInfoMessage(L"lost", std::nullopt);
    handler.logInfoMessage(L"after", std::nullopt);
    // Three and not four: the error, "lost" and "after". The second message brings no error
    // because the file was detached at the first failure.
    ASSERT_EQ(received.messages.size(), 3u);
    EXPECT_EQ(received.messages[0]->getLogLevel(), LogLevel::Error);
    EXPECT_NE(received.messages[0]->getMessage().find(L"create directories"), std::wstring::npos)
        << std::string(received.messages[0]->getMessage().begin(), received.messages[0]->getMessage().end());
    EXPECT_TRUE(received.messages[0]->getException());
    EXPECT_EQ(received.messages[1]->getMessage(), L"lost");
    EXPECT_EQ(received.messages[2]->getMessage(), L"after");
}

TEST(LoggingHandler, WriteProtectedFileIsReportedAsUser) {
    ov::test::TempFolder temp;
    // Mode 755 lets other users list the folder, which the search for a free number needs, but not
    // create a file in it.
    fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    OV_EXPECT_AS_NOBODY([&] {
        LoggingHandler handler;
        Received received(handler);
        handler.openLogFile(temp.path(), L"x.log");
        handler.logInfoMessage(L"lost", std::nullopt);
        return received.messages.size() == 2 &&
               received.messages[0]->getMessage().find(L"file is write-protected") != std::wstring::npos &&
               received.messages[1]->getMessage() == L"lost";
    });
}

TEST(LoggingHandler, ClosingWhileOthersLogLetsTheirLinesFinish) {
    ov::test::TempFolder temp;
    LoggingHandler handler;
    handler.openLogFile(temp.path(), L"busy.log");
    std::atomic<int> emitted{0};
    boost::signals2::scoped_connection count = handler.messageLoggedSignal.connect([&](const auto&) { ++emitted; });
    const auto waitUntilEmitted = [&](int n) {
        // The deadline turns a hang into a failed check. It is generous because a loaded machine
        // may run the writers slowly.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (emitted.load() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return emitted.load() >= n;
    };
    // The writers log until told to stop; the file is closed after 100 lines and they go on for
    // 100 more, so the closing falls among their writes however the threads are scheduled.
    std::atomic<bool> stop{false};
    std::atomic<int> logged{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            while (!stop.load()) {
                // The signal is emitted within this call, so once the writers are joined the two
                // counters must agree.
                handler.logInfoMessage(L"line", std::nullopt);
                ++logged;
            }
        });
    const bool before = waitUntilEmitted(100);
    handler.closeLogFile();
    // Read after the closing. A count taken before it could miss lines written in between, and the
    // upper limit below would be too low.
    const int emittedAtClose = emitted.load();
    const bool after = waitUntilEmitted(emittedAtClose + 100);
    stop = true;
    for (auto& w : writers) w.join();
    // Checked only after the joins: an ASSERT returns from the test, and destroying a thread that
    // is still joinable ends the process.
    ASSERT_TRUE(before && after);
    EXPECT_EQ(emitted, logged);

    // Every line that reached the file is whole: the 100 emitted before the closing, and at most
    // one more for each writer that had the file in hand when it was closed.
    std::ifstream in(temp / "busy_0001.log", std::ios::binary);
    const std::string bom = "\xEF\xBB\xBF";
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        // The byte order mark precedes the first line and would add three bytes to its length.
        if (lines == 0 && line.compare(0, bom.size(), bom) == 0) line.erase(0, bom.size());
        // Time stamp, gap, level column and "line", 42 bytes in all. Two lines run together or a
        // line cut short would differ.
        EXPECT_EQ(line.size(), 27u + 2u + 9u + 4u) << "line " << lines;
    }
    EXPECT_GE(lines, 100);
    EXPECT_LE(lines, emittedAtClose + 4);
}

}  // namespace
}  // namespace ov::logging
