// The crash guard, seen from outside: each case runs the crash program as a child process
// with its own TMPDIR and checks the exit status, standard error and the dump files.
#include "libs/base/crash_handling.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// What one run of the crash program left behind, gathered once the child has ended, so a test can
// look at it in whatever order it likes.
struct ChildResult {
    bool exited = false;
    // The exit status, or the negated signal number when a signal ended the child; a real exit
    // status is 0 to 255, so the two ranges never meet.
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> dumps;  // file names in the child's TMPDIR
    // The test's whole folder, not the TMPDIR inside it: dump files lie one level down, in "tmp".
    fs::path folder;
};

// Reads in binary mode so that the text compares byte for byte. A file that cannot be opened gives
// an empty string, which the caller's own check then has to notice.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using ov::test::TempFolder;

// Starts the crash program with `mode` as its only argument, waits for it and collects its output.
// Use a new folder for each run: create_directory accepts an existing "tmp", so dumps of an
// earlier run would be counted again.
ChildResult run_crash_program(const std::string& mode, const TempFolder& folder) {
    ChildResult result;
    result.folder = folder.path();
    // The dumps get a folder of their own because the captured stdout and stderr files lie beside
    // it; the listing at the end must not pick those up.
    const fs::path dumps = folder.path() / "tmp";
    fs::create_directory(dumps);
    const std::string outPath = (folder.path() / "stdout").string();
    const std::string errPath = (folder.path() / "stderr").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to files and not pipes, so the child cannot block on a full pipe while the loop
    // below only polls for its end.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // Sanitizer reports of a deliberate fault would only add noise to standard error.
    std::vector<std::string> env = ov::test::environmentWith(
        {{"TMPDIR", dumps.string()}, {"ASAN_OPTIONS", "detect_leaks=0:allow_user_segv_handler=1:handle_abort=0"}});
    // These pointers lead into the strings of `env`, which must stay alive and unchanged until
    // posix_spawn has returned. The closing null pointer marks the end of the list.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string program = ov::test::programPath(OV_CRASH_PROGRAM);
    std::vector<char*> argv = {program.data(), const_cast<char*>(mode.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly. Without a child there is no valid pid to wait
    // for, so this has to come before the loop.
    if (rc != 0) throw std::runtime_error("cannot start the crash program");

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG, waitpid returns 0 as long as the child runs; polling this way is what allows a
    // time limit.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // A killed child still has to be reaped. This second wait blocks, but not for long
            // after SIGKILL, and it fills `status`, so the result reads as not exited.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << mode << ": the crash program did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.exited = WIFEXITED(status);
    // A child that calls exit(255) gives 255; one ended by SIGSEGV, signal 11 on Linux, gives -11.
    result.exitCode = result.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
    result.out = read_file(outPath);
    result.err = read_file(errPath);
    for (const auto& entry : fs::directory_iterator(dumps)) result.dumps.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes the list the same on every run.
    std::sort(result.dumps.begin(), result.dumps.end());
    return result;
}

// Empty text does not count as digits, so a name that ends in a bare "-" before ".dmp" is refused.
// The explicit range check does not depend on the locale.
bool all_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "ovdump-YYYY-MM-DD-hh-mm-ss.dmp", or with a "-N" collision suffix before ".dmp".
bool is_dump_name(const std::string& name) {
    // 30 is the shortest full name: 7 for "ovdump-", 19 for the time stamp and 4 for ".dmp". The
    // minimum also keeps the fixed positions read below inside the stamp.
    if (name.size() < 30 || name.compare(0, 7, "ovdump-") != 0 || name.compare(name.size() - 4, 4, ".dmp") != 0)
        return false;
    // Drops the 7 leading and 4 trailing characters, 11 in all, leaving the stamp and a possible
    // suffix.
    const std::string stamp = name.substr(7, name.size() - 11);
    const std::size_t widths[] = {4, 2, 2, 2, 2, 2};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        // Every field but the first has a dash before it; the increment steps over it, so `at`
        // stands on the first digit of the field.
        if (i > 0 && stamp[at++] != '-') return false;
        if (!all_digits(stamp.substr(at, widths[i]))) return false;
        at += widths[i];
    }
    // After six fields `at` is 19. A stamp of 19 characters ends here; a longer one must go on
    // with a dash and at least one digit, as in "-1".
    return at == stamp.size() || (stamp[at] == '-' && all_digits(stamp.substr(at + 1)));
}

// The text after `prefix` up to `end`, or nothing.
std::optional<std::string> between(const std::string& text, const std::string& prefix, char end) {
    const std::size_t start = text.find(prefix);
    if (start == std::string::npos) return std::nullopt;
    // The search for `end` starts behind the prefix, since the prefix may hold that character
    // itself: "Thread: Thread" contains the space that its caller looks for.
    const std::size_t stop = text.find(end, start + prefix.size());
    if (stop == std::string::npos) return std::nullopt;
    return text.substr(start + prefix.size(), stop - start - prefix.size());
}

// The dump path stands between these two texts. Both are compared character by character, so a
// change of wording in the guard's message has to be made here too.
const char* const kMessageStart = "A severe program crash was detected, we are sorry for the inconvenience.\n"
                                  "    To get more information on the error condition, press \"Details\".\n"
                                  "    For debugging purposes, a crash dump file has been generated at location \"";
const char* const kMessageEnd = "\". You might want to send it to the Orvane support team in order to help us "
                                "create a fix for this error condition.Crash details:\n";

struct CrashCase {
    const char* mode;
    // Fragments, not whole lines: other text may stand between two of them, which leaves room for
    // addresses and thread ids that differ from run to run.
    std::vector<std::string> reportLines;  // expected in this order in the report
};

// The report after "Crash details:", and the single dump file whose path the message names.
void expect_crash_report(const ChildResult& r, const CrashCase& c) {
    EXPECT_TRUE(r.exited) << c.mode;
    EXPECT_EQ(r.exitCode, 255) << c.mode;
    // This one is an assertion because the lines below read the first dump name.
    ASSERT_EQ(r.dumps.size(), 1u) << c.mode << "\n" << r.err;
    EXPECT_TRUE(is_dump_name(r.dumps[0])) << r.dumps[0];
    const std::string dumpPath = (r.folder / "tmp" / r.dumps[0]).string();
    // Position 0 means that nothing may reach standard error before the message.
    EXPECT_EQ(r.err.find(kMessageStart + dumpPath + kMessageEnd), 0u) << c.mode << "\n" << r.err;
    std::size_t at = r.err.find("Crash details:\n");
    for (const auto& line : c.reportLines) {
        const std::size_t found = r.err.find(line, at);
        EXPECT_NE(found, std::string::npos) << c.mode << ": missing \"" << line << "\" in\n" << r.err;
        // The next search starts behind this match, which enforces the order. After a miss the
        // position stays, so the remaining lines are still looked for and reported on their own.
        if (found != std::string::npos) at = found + line.size();
    }
    const std::string dump = read_file(r.folder / "tmp" / r.dumps[0]);
    // "Crash details:\n" is 15 characters long. All that follows it on standard error must appear
    // in the dump as one unbroken piece.
    const std::string details = r.err.substr(r.err.find("Crash details:\n") + 15);
    EXPECT_NE(dump.find(details), std::string::npos) << "the dump holds the report";
#if defined(__x86_64__)
    if (std::string(c.mode) != "terminate") {  // an escaped exception has no machine context
        EXPECT_NE(dump.find("\nRegisters:\nrax 0x"), std::string::npos) << c.mode << ": no registers";
    }
#endif
    EXPECT_NE(dump.find("Backtrace:"), std::string::npos);
    EXPECT_NE(dump.find("Memory map:"), std::string::npos);
}

// Each mode faults in its own way under the process-wide guard. "outside" and "terminate" run in
// no safe call and so report an unknown function, while the thread modes show the name given to
// SafeThread.
TEST(CrashGuard, FaultsAreReportedWithLabelThreadAndCode) {
    const CrashCase cases[] = {
        {"segv-read",
         {"Detected crash in Crash Test:\nThread: ", "Exception code: 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)\n",
          "Exception address: 0x", "Exception module: ",
          "Additional Information: Attempt to read from address 0x0000000000000000!\n"}},
        {"segv-write",
         {"Detected crash in Crash Test:\n", "Additional Information: Attempt to write to address 0x0000000000000010!\n"}},
        {"segv-null-label", {"Detected crash:Thread: "}},
        {"divide", {"Exception code: 0xC0000094 (EXCEPTION_INT_DIVIDE_BY_ZERO)\n", "Additional Information: None\n"}},
        {"illegal", {"Exception code: 0xC000001D (EXCEPTION_ILLEGAL_INSTRUCTION)\n", "Additional Information: None\n"}},
        {"abort", {"Detected crash in Crash Test:\n", "Exception code: 0x40000015 (Unknown Code)\n", "Additional Information: None\n"}},
        {"overflow",
         {"Detected crash in Deep Recursion:\n", "Exception code: 0xC00000FD (EXCEPTION_STACK_OVERFLOW)\n",
          "Additional Information: Unknown Information\n"}},
        {"outside", {"Detected crash in unknown function:\n", "(EXCEPTION_ACCESS_VIOLATION)"}},
        {"terminate", {"Detected crash in unknown function:\n", "Exception code: 0xE06D7363 (Unknown Code)\n",
                       "Additional Information: Unknown Information\n"}},
        {"thread-segv", {"Detected crash in master-execution:\nThread: master-execution (", ")\nException code: 0xC0000005"}},
        {"thread-overflow",
         {"Detected crash in master-heartbeat:\nThread: master-heartbeat (", "(EXCEPTION_STACK_OVERFLOW)\n"}},
    };
    for (const auto& c : cases) {
        // A new folder per case, as the check demands exactly one dump.
        TempFolder folder;
        expect_crash_report(run_crash_program(c.mode, folder), c);
    }
}

// In this mode the program never calls InitCrashHandling, and it completes one safe call before
// the fault. That call must not leave a handler behind that would catch the later fault.
TEST(CrashGuard, WithoutTheProcessGuardAFaultOutsideSafeCallsTakesItsUsualCourse) {
    TempFolder folder;
    const auto r = run_crash_program("unguarded", folder);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.exitCode, 255);
    EXPECT_TRUE(r.dumps.empty());
    EXPECT_EQ(r.err.find("Detected crash"), std::string::npos) << r.err;
}

// The main thread has been given no name, so its report shows "Thread" joined to its id and then
// the id in brackets, in the form "Thread: Thread123 (123)".
TEST(CrashGuard, TheThreadLineNamesTheDefaultNameAndId) {
    TempFolder folder;
    const auto r = run_crash_program("segv-read", folder);
    const auto id = between(r.err, "Thread: Thread", ' ');
    ASSERT_TRUE(id && all_digits(*id)) << r.err;
    EXPECT_NE(r.err.find("Thread: Thread" + *id + " (" + *id + ")\n"), std::string::npos) << r.err;
}

TEST(CrashGuard, ThrownExceptionPassesUntouched) {
    TempFolder folder;
    const auto r = run_crash_program("exception-passes", folder);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "caught boom\n");
    EXPECT_TRUE(r.dumps.empty());
    EXPECT_EQ(r.err, "");
}

// The handler used here throws in place of ending the process, so the child survives both faults
// and exits with 0. It prints the first 29 characters of each error, exactly the length of the
// "Detected crash" line.
TEST(CrashGuard, ThrowingHandlerTurnsEachCrashIntoARuntimeError) {
    TempFolder folder;
    const auto r = run_crash_program("throwing-handler", folder);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "caught: Detected crash in Crash Test:\n"
                     "caught: Detected crash in Crash Test:\n");
    EXPECT_EQ(r.err.find("OR-VANE CRASH DETECTOR\n---------------------\nA severe program crash"), 0u) << r.err;
    // Two reports, two dump files, even within one second.
    ASSERT_EQ(r.dumps.size(), 2u);
    for (const auto& name : r.dumps) EXPECT_TRUE(is_dump_name(name)) << name;
}

// Both threads spin until the other is ready and then read through null. Which one wins is left
// open, so the test counts reports and does not look at thread names.
TEST(CrashGuard, OnlyOneOfTwoSimultaneousFaultsIsReported) {
    TempFolder folder;
    const auto r = run_crash_program("two-threads", folder);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.dumps.size(), 1u);
    std::size_t reports = 0;
    // Moving on by one character after each match keeps find from returning the same place for
    // ever.
    for (std::size_t at = 0; (at = r.err.find("Detected crash", at)) != std::string::npos; ++at) ++reports;
    EXPECT_EQ(reports, 1u) << r.err;
}

// With no marker in the text the dump path is left out. "Crash details:" still follows, which
// shows that the guard adds it and that it is no part of the message.
TEST(CrashGuard, MessageWithoutMarkerIsShownUnchanged) {
    TempFolder folder;
    const auto r = run_crash_program("message", folder);
    EXPECT_EQ(r.err.find("Custom message without a marker. Crash details:\nDetected crash in Crash Test:\n"), 0u) << r.err;
}

TEST(CrashGuard, SecondInitKeepsTheFirstHandler) {
    TempFolder folder;
    const auto r = run_crash_program("reinit", folder);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "");  // the recording handler was never installed
    EXPECT_NE(r.err.find("Crash details:\nDetected crash in Crash Test:\n"), std::string::npos);
}

// One thread throws a runtime_error, whose text is reported; the other throws an int, which has no
// text to show. Either way the thread ends, join returns and the program exits with 0.
TEST(SafeThreadReport, UncaughtExceptionIsReportedAndTheProcessGoesOn) {
    struct Case { const char* mode; const char* text; };
    for (const Case c : {Case{"thread-exception", "boom"}, Case{"thread-unknown", "Unknown exception"}}) {
        TempFolder folder;
        const auto r = run_crash_program(c.mode, folder);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "still running\n");
        ASSERT_EQ(r.dumps.size(), 1u);
        const std::string expected = std::string("Crash details:\nAn uncaught C++ exception occured:\n") + c.text +
                                     "\nThread: worker-thread (";
        const std::size_t at = r.err.find(expected);
        ASSERT_NE(at, std::string::npos) << r.err;
        // What remains is the thread id and its closing bracket, since this report is the last
        // thing on standard error.
        const std::string rest = r.err.substr(at + expected.size());
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.back(), ')') << "no line break after the report";
        EXPECT_TRUE(all_digits(rest.substr(0, rest.size() - 1))) << rest;
        EXPECT_NE(read_file(r.folder / "tmp" / r.dumps[0]).find("No exception information."), std::string::npos);
    }
}

// In-process checks of the text helpers.
TEST(ExceptionText, CodesParametersAndNestedRecords) {
    ov::ExceptionRecord inner;
    inner.code = 0x12345678;
    ov::ExceptionRecord outer;
    outer.code = 0xC0000094;
    outer.address = 0xABC;
    // The parameter count decides the last line: this record has one parameter that its code gives
    // no meaning to, hence "Unknown Information", while the inner record has none and gives
    // "None".
    outer.parameterCount = 1;
    outer.nested = &inner;
    char buffer[1024];
    ov::detail::TextAppender<char> out(buffer, sizeof buffer);
    ov::GetExceptionText(&outer, nullptr, out);
    EXPECT_STREQ(buffer,
                 "Exception code: 0xC0000094 (EXCEPTION_INT_DIVIDE_BY_ZERO)\n"
                 "Exception address: 0x0000000000000ABC\n"
                 "Additional Information: Unknown Information\n"
                 "\nNested Exception:\n"
                 "Exception code: 0x12345678 (Unknown Code)\n"
                 "Exception address: 0x0000000000000000\n"
                 "Additional Information: None\n");

    ov::ExceptionRecord thrown;
    thrown.code = ov::CrashHandling::kThrownExceptionCode;
    ov::ExceptionPointers pointers{&thrown, nullptr};
    ov::detail::TextAppender<char> none(buffer, sizeof buffer);
    // 0 means that a thrown C++ exception is passed on and no text is written, so the same
    // appender can serve the second call, where another code gives 1.
    EXPECT_EQ(ov::FilterAndHandleSEHException(&pointers, none), 0);
    EXPECT_STREQ(buffer, "");
    pointers.record = &inner;
    EXPECT_EQ(ov::FilterAndHandleSEHException(&pointers, none), 1);
    // rfind with position 0 tests for a prefix only; more text may follow.
    EXPECT_EQ(std::string(buffer).rfind("Exception code: 0x12345678 (Unknown Code)\n", 0), 0u);
}

TEST(ExceptionText, AppenderCutsSilently) {
    char buffer[6];
    ov::detail::TextAppender<char> out(buffer, sizeof buffer);
    // Six bytes hold five characters and the terminator: "abc" fits, the null pointer adds
    // nothing, and of "defgh" only "de" finds room.
    out.append("abc").append(nullptr).append("defgh");
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(out.length(), 5u);
    // With no capacity there is no room even for a terminator, so the null buffer must not be
    // touched.
    ov::detail::TextAppender<char> empty(nullptr, 0);
    empty.append("x");
    EXPECT_EQ(empty.length(), 0u);
}

TEST(CrashMessage, FirstMarkerTakesThePath) {
    // The message is kept for the whole process, so each check depends on the last text set. The
    // child programs have their own copy and are not affected.
    ov::CrashHandling::SetCrashMessage(L"at %1 and %1");
    EXPECT_STREQ(ov::CrashHandling::ComposeCrashMessage(L"/tmp/x.dmp"), L"at /tmp/x.dmp and %1");
    EXPECT_STREQ(ov::CrashHandling::ComposeCrashMessage(nullptr), L"at  and %1");
    const std::wstring longText(10000, L'x');
    ov::CrashHandling::SetCrashMessage(longText.c_str());
    // Overlong text is cut without an error: 10000 characters come back as 9215. It holds no
    // marker, so the path does not appear.
    EXPECT_EQ(std::wcslen(ov::CrashHandling::ComposeCrashMessage(L"p")), 9215u);
}

// These calls run inside the test process and raise no fault. They cover a value, a callable
// without a result and an exception that must arrive with its type intact.
TEST(SafeCallHelper, ReturnsTheResultAndLetsExceptionsPass) {
    EXPECT_EQ(ov::CrashHandling::SafeCall("adds", [] { return 2 + 3; }), 5);
    int touched = 0;
    ov::CrashHandling::SafeCall("void", [&] { touched = 1; });
    EXPECT_EQ(touched, 1);
    EXPECT_THROW(ov::CrashHandling::SafeCall("throws", []() -> int { throw std::logic_error("x"); }), std::logic_error);
    // Nested safe calls unwind their frames properly.
    EXPECT_EQ(ov::CrashHandling::SafeCall("outer", [] { return ov::CrashHandling::SafeCall("inner", [] { return 7; }); }), 7);
}

}  // namespace
