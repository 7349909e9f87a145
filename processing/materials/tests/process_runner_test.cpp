// The process runner against the stand-in program of these tests, which lies next to the test
// binary and does what its OV_STAND_IN script says.
#include "processing/materials/process_runner.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/materials/tests/stand_in_script.h"
#include "processing/utils/application.h"

namespace {

using Libraries::Control::Processes::ProcessException;
using Libraries::Control::Processes::ProcessRunner;
using namespace std::chrono_literals;

using Script = ov::test::StandInScript;

// The program's path is quoted so that a folder name with spaces stays one word of the command;
// without arguments the command just ends in a space.
std::wstring standInCommand(const std::wstring& arguments = L"") {
    const auto program = Libraries::Basics::applicationFolder() / "process-stand-in";
    return L"\"" + ov::from_utf8(program.generic_string()) + L"\" " + arguments;
}

// A runner whose output lines are collected.
struct Collecting {
    // The listener keeps this object's address, so a Collecting must stay where it was constructed
    // for as long as its runner can report lines.
    Collecting() {
        runner.outputLine.connect([this](std::wstring line) { lines.push_back(std::move(line)); });
    }
    ProcessRunner runner;
    std::vector<std::wstring> lines;
};

bool never() { return false; }

// A file that cannot be opened reads as empty text, which the helpers below turn into 0 lines, no
// nice value or an empty field. Reading to the end of the stream also suits /proc, whose files
// report no size.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

long countLines(const std::string& path) {
    const std::string text = readText(path);
    return std::count(text.begin(), text.end(), '\n');
}

// Field 19 of /proc/<pid>/stat; the fields are counted after the command name's ")".
std::optional<int> niceOf(int pid) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    // The last ")" is searched because the command name may itself contain blanks and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The first word after the name is field 3, the state, so counting starts there and field 19
    // is the 17th word read. An empty result means the process could not be read, as 0 is a valid
    // nice value.
    for (int number = 3; fields >> field; ++number)
        if (number == 19) return std::stoi(field);
    return std::nullopt;
}

// A line of /proc/<pid>/status such as "SigBlk", without its name.
std::string statusField(int pid, const std::string& name) {
    std::istringstream status(readText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0) {
            // "SigBlk:\t0000000000000000" yields "0000000000000000": the colon is skipped with the
            // name, then the tab is removed. A missing process or field yields empty text.
            std::string value = line.substr(name.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    return {};
}

// "pid 123" gives 123; another line gives 0, which is never the id of a started program, so
// callers use it for "not a pid line".
int pidOf(const std::wstring& line) { return line.rfind(L"pid ", 0) == 0 ? std::stoi(line.substr(4)) : 0; }

int ownNice() {
    errno = 0;
    // On Linux the nice value belongs to the thread, not to the whole process, hence gettid: a
    // test can lower one thread and leave the others as they were.
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

TEST(ProcessRunner, LinesAndEnds) {
    const struct {
        const char* name;
        std::string script;
        // Carriage returns vanish even inside a line ("x\ry" becomes "xy"), empty lines count, and
        // a tail without a line feed is not reported: "done\n" and then "no line feed" give only
        // "done". A lone byte E9 and its UTF-8 form C3 A9 arrive as the same letter.
        std::vector<std::wstring> lines;
        int code;  // -1: run returns normally
        int exitCode;
        std::wstring message;
    } rows[] = {
        {"exit code 3 after the lines", R"(out:a\r\n|out:\n|out:x\ry\n|out:b|exit:3)", {L"a", L"", L"xy"}, 2, 3,
         L"Process exited with code 3."},
        {"death by SIGSEGV", R"(out:first\n|segv)", {L"first"}, 1, 0, L"Process crashed."},
        {"exit code 0", R"(out:done\n|out:no line feed|exit:0)", {L"done"}, -1, 0, L""},
        {"lines one by one", R"(out:one\n|sleep:300|out:two\n|sleep:300|out:three\n)", {L"one", L"two", L"three"},
         -1, 0, L""},
        {"not UTF-8, and UTF-8", R"(out:caf\xE9\n|out:caf\xC3\xA9\n)", {L"caf\u00E9", L"caf\u00E9"}, -1, 0, L""},
        {"standard error is not read", R"(out:kept\n|err:dropped\n|exit:0)", {L"kept"}, -1, 0, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Must be set before run, because the program inherits the environment when it starts. Its
        // destructor clears the variable at the end of each row, so two scripts should not overlap
        // in scope.
        Script script(row.script);
        Collecting collected;
        if (row.code < 0) {
            EXPECT_NO_THROW(collected.runner.run(standInCommand(), never, true));
        } else {
            try {
                collected.runner.run(standInCommand(), never, true);
                ADD_FAILURE() << "no exception";
            } catch (const ProcessException& e) {
                EXPECT_EQ(e.getCode(), row.code);
                EXPECT_EQ(e.getExitCode(), row.exitCode);
                EXPECT_EQ(e.getMessage(), row.message);
            }
        }
        // Checked for failing rows as well: lines written before a crash or an error code must
        // still have been delivered.
        EXPECT_EQ(collected.lines, row.lines);
    }
}

TEST(ProcessRunner, ListenersHearEachLineInConnectionOrder) {
    Script script(R"(out:1\n|out:2\n)");
    ProcessRunner runner;
    std::vector<std::wstring> heard;
    runner.outputLine.connect([&](std::wstring line) { heard.push_back(L"first " + line); });
    runner.outputLine.connect([&](std::wstring line) { heard.push_back(L"second " + line); });
    runner.run(standInCommand(), never, true);
    EXPECT_EQ(heard, (std::vector<std::wstring>{L"first 1", L"second 1", L"first 2", L"second 2"}));
}

TEST(ProcessRunner, MissingProgramIsNotStartedAndTheRunnerStaysUsable) {
    Collecting collected;
    const auto begin = std::chrono::steady_clock::now();
    try {
        collected.runner.run(L"\"/nonexistent/ov-no-program\" -a", never, true);
        ADD_FAILURE() << "no exception";
    } catch (const ProcessException& e) {
        EXPECT_EQ(e.getCode(), 0);
        EXPECT_EQ(e.getExitCode(), 0);
        EXPECT_EQ(e.getMessage(), L"Process not started.");
    }
    // A missing program fails at once, not after a wait for output; the bound leaves room for a
    // loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_TRUE(collected.lines.empty());

    // The same runner is used again after its exception. Only "again" may be collected, so the
    // failed run must leave no lines behind.
    Script script(R"(out:again\n)");
    collected.runner.run(standInCommand(), never, true);
    EXPECT_EQ(collected.lines, std::vector<std::wstring>{L"again"});
}

TEST(ProcessRunner, ProgramWithoutFirstLineIsStartedFiveTimes) {
    ov::test::TempFolder temp;
    const std::string starts = (temp / "starts").string();
    // The first line comes 2 s after the runner's 2.5 s have run out, a margin that a busy
    // machine's late start of the runner's wait does not use up.
    Script script("count:" + starts + R"(|sleep:4500|out:late\n|sleep:200|out:later\n)");
    Collecting collected;
    // Takes about 15 s: four starts abandoned after 2.5 s each, then a fifth that is left to run
    // its 4.7 s.
    collected.runner.run(standInCommand(), never, true);
    // The script counts before it sleeps, so starts that are given up before any output are
    // included.
    EXPECT_EQ(countLines(starts), 5);
    const std::wstring again = L"Process failed to connect output correctly, trying again";
    // Four retries and one final notice make five starts. "late" appears once, so the abandoned
    // starts contribute nothing, while the fifth is still read to its end after the notice.
    EXPECT_EQ(collected.lines, (std::vector<std::wstring>{again, again, again, again,
                                                           L"Process failed to connect output correctly, too many tries",
                                                           L"late", L"later"}));
}

TEST(ProcessRunner, WithoutOutputCheckTheProgramIsStartedOnce) {
    ov::test::TempFolder temp;
    const std::string starts = (temp / "starts").string();
    Script script("count:" + starts + R"(|sleep:3000|out:late\n)");
    Collecting collected;
    // With the last argument false, 3 s of silence, longer than the 2.5 s allowed in the test
    // above, leads to neither a restart nor a notice.
    collected.runner.run(standInCommand(), never, false);
    EXPECT_EQ(countLines(starts), 1);
    EXPECT_EQ(collected.lines, std::vector<std::wstring>{L"late"});
}

TEST(ProcessRunner, CancellationKillsTheProgram) {
    // The program would end with a failure; cancelled, it ends with none.
    Script script(R"(pid|out:running\n|sleep:30000|exit:3)");
    Collecting collected;
    int pid = 0;
    collected.runner.outputLine.connect([&](std::wstring line) {
        if (pidOf(line) != 0) pid = pidOf(line);
    });
    bool canceled = false;
    int asked = 0;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(collected.runner.run(
        standInCommand(),
        [&] {
            ++asked;
            // Cancels from the third question on, and only once the pid has arrived, so the
            // program is known to be running. The answer stays true once given.
            canceled = canceled || (pid != 0 && asked > 2);
            return canceled;
        },
        true));
    // Far below the script's 30 s sleep, so passing means the program did not simply run out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    // Must stop the test here: kill with pid 0 would address the test's own process group.
    ASSERT_NE(pid, 0);
    ASSERT_FALSE(collected.lines.empty());
    EXPECT_EQ(collected.lines.back(), L"Process has been killed");
    // Exactly one "running" shows that a cancelled program is not started again.
    EXPECT_EQ(std::count(collected.lines.begin(), collected.lines.end(), L"running"), 1);
    // Killed and reaped.
    EXPECT_EQ(::kill(pid, 0), -1);
    // A zombie would still be found by signal 0, so ESRCH shows that the process has been waited
    // for too.
    EXPECT_EQ(errno, ESRCH);
}

TEST(ProcessRunner, ChildStartsLowerWithNoSignalBlockedAndNoStandardErrorPipe) {
    // What our own programs do at start: the console signals blocked, SIGPIPE ignored.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    // Blocked and ignored signals both survive fork and exec, so the child would show them unless
    // the runner resets them.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    struct sigaction ignore {}, previousPipe {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previousPipe), 0);

    Script script(R"(pid|sleep:20000)");
    Collecting collected;
    std::optional<int> childNice;
    std::string sigBlk, sigIgn;
    std::error_code linkError;
    std::string standardError;
    bool seen = false;
    // Reads the child's state from /proc while its script sleeps; after the run there would be
    // nothing left to read.
    collected.runner.outputLine.connect([&](std::wstring line) {
        const int pid = pidOf(line);
        if (pid == 0) return;
        childNice = niceOf(pid);
        sigBlk = statusField(pid, "SigBlk");
        sigIgn = statusField(pid, "SigIgn");
        standardError = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/2", linkError).string();
        seen = true;
    });
    const int parentNice = ownNice();
    // Cancels as soon as the listener has its values, rather than waiting out the 20 s sleep.
    collected.runner.run(standInCommand(), [&] { return seen; }, true);
    ::sigaction(SIGPIPE, &previousPipe, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    // A failed ASSERT leaves the test at once, so the signal settings are put back before this
    // point.
    ASSERT_TRUE(seen);
    ASSERT_TRUE(childNice.has_value());
    // Five steps lower, capped at 19, the lowest priority: 0 becomes 5, and 17 becomes 19.
    EXPECT_EQ(*childNice, std::min(parentNice + 5, 19));
    EXPECT_EQ(sigBlk, "0000000000000000");
    ASSERT_FALSE(sigIgn.empty());
    // Signal n is bit n - 1 of the mask; SIGPIPE is 13, so bit 12 (hex 1000) must be clear.
    EXPECT_EQ(std::stoull(sigIgn, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << sigIgn;
    EXPECT_FALSE(linkError) << linkError.message();
    EXPECT_EQ(standardError, "/dev/null");
}

// Qt's messages of the runner, wherever they come from.
std::mutex warningsMutex;
std::vector<std::string> warnings;
// Keeps warnings only, and expects them to carry no source file name.
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::lock_guard<std::mutex> lock(warningsMutex);
    if (type == QtWarningMsg) {
        EXPECT_EQ(context.file, nullptr);
        warnings.push_back(text.toStdString());
    }
}

TEST(ProcessRunner, RunsOnItsCallersThreadAndWarnsWhenThePriorityCannotBeLowered) {
    // The handler applies to the whole process, so the previous one is put back before the results
    // are checked.
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    Script script(R"(out:hello\n)");
    // Made here, run on threads of their own, one of them already at the lowest priority.
    Collecting normal, lowest;
    // Joined at once, so the two runs do not overlap and the lists can be read afterwards without
    // a lock.
    std::thread([&] { normal.runner.run(standInCommand(), never, true); }).join();
    std::thread([&] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
        lowest.runner.run(standInCommand(), never, true);
    }).join();
    qInstallMessageHandler(previous);

    EXPECT_EQ(normal.lines, std::vector<std::wstring>{L"hello"});
    EXPECT_EQ(lowest.lines, std::vector<std::wstring>{L"hello"});
    // One warning, from the thread at 19, which has no lower priority to go to; the normal run
    // must add none.
    const std::vector<std::string> expected{"failed to set below normal process priority"};
    // Threads inherit this priority, so at 19 the normal run would warn as well and the list would
    // not match.
    if (ownNice() == 19) GTEST_SKIP() << "the tests already run at the lowest priority";
    EXPECT_EQ(warnings, expected);
}

TEST(ProcessException, MessagesAndCopies) {
    const struct {
        int code;
        int exitCode;
        std::wstring message;
    } rows[] = {
        {0, 0, L"Process not started."},
        {1, 0, L"Process crashed."},
        {2, 3, L"Process exited with code 3."},
        {2, -1073741819, L"Process exited with code -1073741819."},
        {7, 0, L"Process exception 7."},
        {-2, 0, L"Process exception -2."},
    };
    for (const auto& row : rows) {
        // The exit code shows up in the message only for code 2; codes other than 0, 1 and 2 are
        // named by their own number, negative ones included.
        const ProcessException original(row.code, row.exitCode);
        const ProcessException copy = original;
        EXPECT_EQ(copy.getCode(), row.code);
        EXPECT_EQ(copy.getExitCode(), row.exitCode);
        EXPECT_EQ(copy.getMessage(), row.message);
        // Converted to std::string to compare the text rather than the pointers; what() gives the
        // message in UTF-8.
        EXPECT_EQ(std::string(copy.what()), ov::to_utf8(row.message));
    }
}

}  // namespace
