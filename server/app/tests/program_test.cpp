// The real server program as a child process: its banner, status and console lines, its command
// line, its ports, the state file across runs, the console signals, and the failures it reports
// and survives. Clients and processing nodes are ours, on loopback.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "axf/document.h"
#include "ov_version.h"
#include "postprocessing/metadata_step.h"
#include "postprocessing/simulated_step.h"
#include "processing/metadata/definition_reader.h"
#include "server/app/tests/app_test_support.h"
#include "server/app/tests/loopback_namespace.h"
#include "server/app/tests/server_process.h"
#include "server/nodes/tests/test_node_process.h"

using namespace std::chrono_literals;
using namespace Distribution;
using namespace Distribution::testing;
namespace M = Protocol::Master;

namespace {

// Four lines, the last one empty, so tests compare the first four console lines with this list. In
// a start without a warning the status lines then stand at index 4 (Protocol), 5 (Backup) and 6
// (Port). The version is joined on by literal concatenation, so OV_VERSION_STRING must be a string
// literal.
const std::vector<std::string> banner{"KORVELT Distribution Server", "Version " OV_VERSION_STRING,
                                      "Copyright (c) 2012-2025 Orvane. All rights reserved.", ""};

// Compares with the character range itself: std::isdigit has undefined behaviour for negative char
// values, which bytes outside ASCII can be in console output.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A console line split into its level and its text: "LEVEL - YYYY-MM-DD HH:MM:SS text". Empty
// level when the line has another form.
struct LogLine {
    // Empty is the mark for "not a log line", which messages() uses to drop a line.
    std::string level;
    std::string text;
};

// Works by position. In a line that begins "INFO - " the separator is found at 4, so the stamp
// starts at 7; it takes 20 characters with its closing space, so the text starts at 27 and runs to
// the end, trailing spaces included.
LogLine parse(const std::string& line) {
    const auto dash = line.find(" - ");
    // A separator at position 0 would give an empty level, which callers read as no match, so it
    // is refused together with a missing one.
    if (dash == std::string::npos || dash == 0) return {};
    const std::string stamp = "dddd-dd-dd dd:dd:dd ";
    const std::size_t start = dash + 3;
    // Keeps the indexing below within the line. A line that ends right after the stamp still
    // passes and gives an empty text.
    if (line.size() < start + stamp.size()) return {};
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const char c = line[start + i];
        // A 'd' in the pattern stands for any digit; the other characters, the dashes, colons and
        // spaces, must match as they are.
        if (stamp[i] == 'd' ? !isDigit(c) : c != stamp[i]) return {};
    }
    return {line.substr(0, dash), line.substr(start + stamp.size())};
}

// The messages of the console lines from `from` on, as "LEVEL text".
std::vector<std::string> messages(ServerProcess& server, std::size_t from = 0) {
    // Banner, status and help lines have no level and are left out, so indices into the result
    // count log lines, while `from` counts console lines. The loop runs over its own copy of the
    // lines, so output that arrives meanwhile does not disturb it.
    std::vector<std::string> found;
    const auto lines = server.lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
        const LogLine line = parse(lines[i]);
        if (!line.level.empty()) found.push_back(line.level + " " + line.text);
    }
    return found;
}

// Compares the whole message, trailing spaces included, with what has arrived so far. It does not
// wait, so a test first waits for a line that is printed no earlier than the one it asks for.
bool hasMessage(ServerProcess& server, const std::string& message) {
    for (const auto& m : messages(server))
        if (m == message) return true;
    return false;
}

std::string port(std::uint16_t value) { return std::to_string(value); }

// Waits for the end of a start; false (with the output in the failure) when it did not succeed.
::testing::AssertionResult startsDone(ServerProcess& server) {
    if (!server.started()) return ::testing::AssertionFailure() << "the program did not start";
    // The 15 s must outlast the 10 s pause between a failed start and its retry, because the test
    // with the default ports calls this function right after the first failure.
    if (!server.waitForLine("Starting done", 15s))
        return ::testing::AssertionFailure() << "no successful start:\n" << server.output();
    // The lists follow the start; wait for the job list's rows too.
    const auto jobs = server.waitForLine("Current list of jobs:", 15s);
    // The search begins one line after the heading, since the heading is an INFO line itself and
    // would match at once. Either a job row or "(no jobs available)" ends the wait. Without it a
    // test that compares the full list of messages could read them before the last row is there.
    if (!jobs || !server.waitForLine("INFO - ", 15s, *jobs + 1))
        return ::testing::AssertionFailure() << "no lists after the start:\n" << server.output();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult stopsWithCodeZero(ServerProcess& server, int signal = SIGINT) {
    // The messages are read after the exit, when the stop lines have been printed. A process that
    // the signal kills outright, without a handler, is reported by waitForExit as -1 and therefore
    // fails the check for code 0.
    server.signal(signal);
    const auto code = server.waitForExit(20s);
    if (!code) return ::testing::AssertionFailure() << "still running 20 s after signal " << signal;
    if (*code != 0) return ::testing::AssertionFailure() << "exit code " << *code << ":\n" << server.output();
    const auto all = messages(server);
    // The size is checked first because the next-to-last element is read. The trailing space after
    // "Stopping ... " belongs to the line the program prints.
    if (all.size() < 2 || all[all.size() - 2] != "INFO Stopping ... " || all.back() != "INFO Stopping ... done")
        return ::testing::AssertionFailure() << "the stop lines are not the last ones:\n" << server.output();
    return ::testing::AssertionSuccess();
}

// Follows symbolic links, so a dangling link counts as not there. Tests that care about the link
// itself use symlink_status, is_symlink or read_symlink instead.
bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The lines after the reason of a start that ends the program with code 1.
const std::vector<std::string> endOfStart{"ERROR Starting failed", "ERROR The server stops (exit code 1)."};

}  // namespace

TEST(ServerProgram, BannerStatusAndListeningPortsThenSigintSavesAndEndsWithZero) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    TemporaryFolder data;
    // The server listens on the given port and on the next one, so both must be free. Giving a
    // port also avoids the default pair, which other runs may need.
    const std::uint16_t rpc = freePortPair();
    ServerProcess server({"--port", port(rpc), "--backup-interval", "1"}, data.path);
    ASSERT_TRUE(startsDone(server));

    const auto lines = server.lines();
    // Four banner lines, three status lines and the empty line after them make eight; the log
    // lines begin after that.
    ASSERT_GE(lines.size(), 8u);
    const std::vector<std::string> head(lines.begin(), lines.begin() + 8);
    std::vector<std::string> expected = banner;
    // An interval of 1 is written in the singular, "1 second", where the other values in these
    // tests give "seconds".
    expected.insert(expected.end(), {"Protocol: 7", "Backup:   every 1 second", "Port:     " + port(rpc), ""});
    EXPECT_EQ(head, expected);

    const auto all = messages(server);
    // Two start lines, the identifier, and a heading with one row for each of the two lists make
    // seven. A backup that succeeds prints nothing, or the interval of 1 s would make this count
    // depend on timing.
    ASSERT_EQ(all.size(), 7u) << server.output();
    EXPECT_EQ(all[0], "INFO Starting ... ");  // a fixed port is not announced as picked
    EXPECT_EQ(all[1], "INFO Starting done");
    ASSERT_EQ(all[2].rfind("INFO Using server identifier ", 0), 0u);
    const std::string identifier = all[2].substr(std::string("INFO Using server identifier ").size());
    // The text form of a UUID: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(identifier.size(), 36u);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.end()),
              (std::vector<std::string>{"INFO Current list of processing nodes:", "INFO     (no processing nodes available)",
                                        "INFO Current list of jobs:", "INFO     (no jobs available)"}));

    EXPECT_TRUE(canConnect(rpc));
    EXPECT_TRUE(canConnect(static_cast<std::uint16_t>(rpc + 1)));

    ASSERT_TRUE(stopsWithCodeZero(server));
    // Read after the process has ended, so the file is the one the stop left. Its identifier must
    // equal the one printed at the start.
    const auto state = readStateFile(data.stateFile());
    ASSERT_TRUE(state.loaded);
    EXPECT_EQ(text(state.identifier), identifier);
    EXPECT_TRUE(state.jobs.empty());
}

TEST(ServerProgram, StatusLinesFollowTheOptions) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    const std::uint16_t fixed = freePortPair();
    struct Row {
        std::vector<std::string> arguments;
        std::string backupLine;
        std::string portLine;
        std::string startLine;
    };
    // Port 0 acts like no port at all: the range is shown and the first pick is 55999. Intervals
    // of 0 and -5 are accepted and shown as given. The last row uses shortened option names with
    // "=", which must work like the full ones.
    const Row rows[] = {
        {{}, "Backup:   every 90 seconds", "Port:     random from 55000-56000", "INFO Starting on port 55999 ..."},
        {{"-i", "0", "-p", "0"}, "Backup:   every 0 seconds", "Port:     random from 55000-56000",
         "INFO Starting on port 55999 ..."},
        {{"-i", "-5", "-p", port(fixed)}, "Backup:   every -5 seconds", "Port:     " + port(fixed), "INFO Starting ... "},
        {{"--backup-i=1", "--po=" + port(fixed)}, "Backup:   every 1 second", "Port:     " + port(fixed), "INFO Starting ... "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.portLine + " / " + row.backupLine);
        // Just the rows without a fixed port need the default pair, 55999 and the notification
        // port after it. A failure with `continue` still lets the remaining rows run.
        if (row.portLine.find("random") != std::string::npos && !(portIsFree(55999) && portIsFree(56000))) {
            ADD_FAILURE() << "the default ports 55999 and 56000 are taken inside the test's own network namespace";
            continue;
        }
        TemporaryFolder data;
        ServerProcess server(row.arguments, data.path);
        ASSERT_TRUE(startsDone(server));
        const auto lines = server.lines();
        ASSERT_GE(lines.size(), 8u);
        EXPECT_EQ(lines[4], "Protocol: 7");
        EXPECT_EQ(lines[5], row.backupLine);
        EXPECT_EQ(lines[6], row.portLine);
        EXPECT_EQ(lines[7], "");
        EXPECT_EQ(messages(server).front(), row.startLine);
        // The server of one row has ended before the next row begins, which lets both rows with
        // the default pair expect 55999.
        EXPECT_TRUE(stopsWithCodeZero(server));
    }
}

TEST(ServerProgram, HelpPrintsTheBannerAndTheOptionsAndStartsNothing) {
    TemporaryFolder data;
    // The long form, the short form and an abbreviation must behave alike. These runs end before
    // the server opens a port, so the test needs no network namespace.
    for (const char* option : {"--help", "-h", "--he"}) {
        SCOPED_TRACE(option);
        ServerProcess server({option}, data.path);
        ASSERT_EQ(server.waitForExit(20s), 0) << server.output();
        const auto lines = server.lines();
        ASSERT_GT(lines.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), banner);
        EXPECT_EQ(lines[4], "Options:");
        const std::string output = server.output();
        // Looks for fragments instead of comparing whole lines, so the column layout of the
        // listing may change without breaking the test. The defaults in brackets, such as 90 for
        // the interval, are part of what is checked.
        for (const char* shown : {"-h [ --help ]", "print help", "-p [ --port ] arg", "55000-56000",
                                  "-i [ --backup-interval ] arg (=90)", "-v [ --verbose ] arg (=0)",
                                  "--include-progress arg (=0)", "--include-processing-logs arg (=0)", "--debug arg",
                                  "show debug output", "--debug-file arg", "file for writing debug output"})
            EXPECT_NE(output.find(shown), std::string::npos) << shown;
        // Neither the status lines nor a start line may appear: help ends the program right after
        // the listing.
        EXPECT_EQ(output.find("Protocol:"), std::string::npos);
        EXPECT_EQ(output.find("Starting"), std::string::npos);
    }
    // Checked once after all three runs, which share the folder, so a state folder left by one of
    // them would show here.
    EXPECT_FALSE(exists(data.stateFolder()));
}

TEST(ServerProgram, BadCommandLinesPrintTheErrorAndEndWithTwo) {
    TemporaryFolder data;
    struct Row {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The port is held in 16 bits, so 70000 and -2 fail as arguments. 65535 is a valid number but
    // fails afterwards with a message of its own, because the notification port would be 65536.
    const Row rows[] = {
        {{"--bogus"}, "unrecognised option '--bogus'"},
        {{"stray"}, "too many positional options have been specified on the command line"},
        {{"--port"}, "the required argument for option '--port' is missing"},
        {{"--port", "abc"}, "the argument ('abc') for option '--port' is invalid"},
        {{"--port", "70000"}, "the argument ('70000') for option '--port' is invalid"},
        {{"--port=-2"}, "the argument ('-2') for option '--port' is invalid"},
        {{"-p", "1", "-p", "2"}, "option '--port' cannot be specified more than once"},
        {{"--port", "65535"}, "Port 65535 cannot be used: the notification port is the next one and would be out of range."},
        {{"--backup-interval", "often"}, "the argument ('often') for option '--backup-interval' is invalid"},
        {{"--verbose", "x"}, "the argument ('x') for option '--verbose' is invalid"},
        {{"--include-progress"}, "the required argument for option '--include-progress' is missing"},
        {{"--include-processing-logs", "maybe"},
         "the argument ('maybe') for option '--include-processing-logs' is invalid. Valid choices are 'on|off', "
         "'yes|no', '1|0' and 'true|false'"},
        {{"--debug-file"}, "the required argument for option '--debug-file' is missing"},
        // The parse fails before the listing would be shown.
        {{"--help", "--port", "abc"}, "the argument ('abc') for option '--port' is invalid"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        ServerProcess server(row.arguments, data.path);
        ASSERT_EQ(server.waitForExit(20s), 2) << server.output();
        std::vector<std::string> expected = banner;
        expected.push_back(row.error);
        // The whole output is compared: four banner lines and one line of error. An option
        // listing, a status line or a second error would fail the row.
        EXPECT_EQ(server.lines(), expected);
    }
    EXPECT_FALSE(exists(data.stateFolder()));
}

// Without --port the first start takes 55999 and 56000; when that start fails (here 56000 is
// taken) the retry 10 s later takes the next lower pair.
TEST(ServerProgram, DefaultPortsMoveDownByTwoAfterAFailedStart) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    // The first start needs 55999 and 56000, the retry 55997 and 55998. The check must come before
    // the blocker is bound, as 56000 would no longer be free after that.
    for (std::uint16_t p : {55997, 55998, 55999, 56000})
        if (!portIsFree(p)) GTEST_SKIP() << "default port " << p << " is taken";
    // Takes the notification port and leaves 55999 free, so the test shows that a start fails as a
    // whole when the second of its two ports cannot be opened.
    Listener blocker(56000);
    ASSERT_TRUE(blocker.bound());
    TemporaryFolder data;
    ServerProcess server({}, data.path);
    // Waits for the failure first, so that the 15 s in startsDone begin at the failed start and
    // cover the 10 s until the retry.
    ASSERT_TRUE(server.waitForLine("Starting failed", 15s)) << server.output();
    ASSERT_TRUE(startsDone(server));
    const auto all = messages(server);
    // The two starts give five messages and the lists follow them, so at least five are asked for
    // and just the first five are compared.
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 5),
              (std::vector<std::string>{"INFO Starting on port 55999 ...",
                                        "ERROR Cannot listen on port 56000: Address already in use",
                                        "ERROR Starting failed", "INFO Starting on port 55997 ...",
                                        "INFO Starting done"}));
    EXPECT_TRUE(canConnect(55997));
    EXPECT_TRUE(canConnect(55998));
    EXPECT_TRUE(stopsWithCodeZero(server));
}

TEST(ServerProgram, JobAddedByAClientShowsInTheConsoleAndTheStateFileAndSurvivesARestart) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    TemporaryFolder data;
    Uuid job;
    // Declared outside the block, as the job is, to be compared after the restart. The block
    // itself ends the first server and its client before a second server is started on the same
    // data folder, which a running server holds locked.
    std::string identifier;
    {
        const std::uint16_t rpc = freePortPair();
        ServerProcess server({"--port", port(rpc)}, data.path);
        ASSERT_TRUE(startsDone(server));
        TestClient client(rpc);
        // The name has letters outside ASCII, so the round trip through the protocol, the state
        // file and the restart also covers the text conversion, in the wide name and in the path
        // built from it.
        job = client.addJob(L"scan-\u00e9t\u00e9");
        ASSERT_TRUE(server.waitForLine("Job added: " + text(job), 10s)) << server.output();
        EXPECT_TRUE(hasMessage(server, "INFO Job added: " + text(job)));

        // Saved before the console heard of it.
        const auto state = readStateFile(data.stateFile());
        ASSERT_TRUE(state.loaded);
        identifier = text(state.identifier);
        ASSERT_EQ(state.jobs.size(), 1u);
        EXPECT_EQ(state.jobs[0].first, job);
        ASSERT_TRUE(wrapperOf(state.jobs[0].second));
        EXPECT_EQ(wrapperOf(state.jobs[0].second)->name, L"scan-\u00e9t\u00e9");
        ASSERT_TRUE(stopsWithCodeZero(server));
    }

    const std::uint16_t rpc = freePortPair();
    ServerProcess server({"--port", port(rpc)}, data.path);
    ASSERT_TRUE(startsDone(server));
    EXPECT_TRUE(hasMessage(server, "INFO Using server identifier " + identifier)) << server.output();
    // The row is matched to its last character, including the space after the identifier. The job
    // was never started, so it comes back as pending at 0.0%.
    EXPECT_TRUE(hasMessage(server, "INFO     1 pending*   0.0% " + text(job) + " ")) << server.output();

    TestClient client(rpc);
    const auto jobs = client.call<M::GetAllProcessingJobParameters>();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].first, job);
    const auto wrapper = wrapperOf(jobs[0].second);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->name, L"scan-\u00e9t\u00e9");
    EXPECT_EQ(wrapper->path.string(), "/srv/scans/scan-\u00e9t\u00e9");
    ASSERT_EQ(wrapper->steps.size(), 2u);
    // dynamic_pointer_cast deduces its type from a std::shared_ptr, so the stored pointer is
    // converted first. A step that came back as another type gives null here, and the ASSERT below
    // stops before it is used.
    auto simulated = std::dynamic_pointer_cast<Libraries::Devices::Postprocessing::SimulatedProcessingStep>(
        std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep>(wrapper->steps[0]));
    ASSERT_TRUE(simulated);
    EXPECT_EQ(simulated->description, L"settle");
    // 2.5 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(simulated->duration, 2.5);
    auto copy = std::dynamic_pointer_cast<Libraries::Devices::Postprocessing::CopyFileStep>(
        std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep>(wrapper->steps[1]));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->target.string(), "/srv/scans/out.axf");
    EXPECT_TRUE(stopsWithCodeZero(server));
}

TEST(ServerProgram, EveryConsoleSignalStopsCleanlyWithTheStateSaved) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    // SIGINT is the default of stopsWithCodeZero and is covered by the tests that call it without
    // a signal.
    for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        TemporaryFolder data;
        const std::uint16_t rpc = freePortPair();
        ServerProcess server({"--port", port(rpc)}, data.path);
        ASSERT_TRUE(startsDone(server));
        Uuid job;
        {
            // The client lives in a block of its own, so it is gone before the server is told to
            // stop.
            TestClient client(rpc);
            job = client.addJob(L"stop-test");
        }
        // The server saves a new job before it prints this line. Waiting for it means that save is
        // over when the file is removed below and cannot bring it back, and the default interval
        // of 90 s keeps the periodic backup out of the way.
        ASSERT_TRUE(server.waitForLine("Job added: " + text(job), 10s));
        std::filesystem::remove(data.stateFile());  // so the stop's own save is what is found
        ASSERT_TRUE(stopsWithCodeZero(server, signal));
        const auto state = readStateFile(data.stateFile());
        ASSERT_TRUE(state.loaded);
        ASSERT_EQ(state.jobs.size(), 1u);
        EXPECT_EQ(state.jobs[0].first, job);
    }
}

TEST(ServerProgram, PeriodicBackupRewritesTheStateFile) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    TemporaryFolder data;
    const std::uint16_t rpc = freePortPair();
    ServerProcess server({"--port", port(rpc), "-i", "1"}, data.path);
    ASSERT_TRUE(startsDone(server));
    // One reappearance could come from a save that was already under way when the file was
    // removed. The second round shows that the backup goes on repeating.
    for (int round = 0; round < 2; ++round) {
        std::filesystem::remove(data.stateFile());
        // A successful backup prints nothing, so the test polls for the file. The limit of 20 s is
        // far above the interval of 1 s and just bounds the wait when no backup comes.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!exists(data.stateFile()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(exists(data.stateFile())) << "round " << round;
    }
    EXPECT_TRUE(stopsWithCodeZero(server));
}

// What stands at the state file's place and cannot be loaded is set aside, the line says why and
// where it went, and the server starts afresh and saves a regular file there.
TEST(ServerProgram, UnreadableStateFileIsReportedKeptAsideAndTheServerRuns) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    namespace fs = std::filesystem;
    // Each case puts something at the state file's place before the server starts and gives the
    // words that must follow the file's name in the error line. They differ by kind, so the server
    // has to tell a link from what it leads to.
    const struct {
        const char* label;
        std::function<void(const TemporaryFolder&)> make;
        std::function<std::string(const TemporaryFolder&)> what;  // after the file's name in the line
    } cases[] = {
        {"no state in it", [](const TemporaryFolder& d) { std::ofstream(d.stateFile(), std::ios::binary) << "not a state file"; },
         [](const TemporaryFolder&) { return "could not be read"; }},
        {"a directory", [](const TemporaryFolder& d) { fs::create_directory(d.stateFile()); },
         [](const TemporaryFolder&) { return "is a directory"; }},
        {"a FIFO", [](const TemporaryFolder& d) { ::mkfifo(d.stateFile().c_str(), 0600); },
         [](const TemporaryFolder&) { return "is not a regular file"; }},
        {"a link to a directory", [](const TemporaryFolder& d) { fs::create_directory_symlink(d.path, d.stateFile()); },
         [](const TemporaryFolder&) { return "is a symbolic link to a directory"; }},
        {"a dangling link", [](const TemporaryFolder& d) { fs::create_symlink(d.file("gone/server.state"), d.stateFile()); },
         [](const TemporaryFolder& d) { return "is a symbolic link to \"" + d.file("gone/server.state") + "\", which does not exist"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TemporaryFolder data;
        // No server has run in this folder yet, so the folder for the state must be made before
        // something can be put in it.
        fs::create_directories(data.stateFolder());
        c.make(data);
        // Taken before the start and without following links, so that a link is remembered as a
        // link and not as the directory it leads to.
        const auto made = fs::symlink_status(data.stateFile()).type();
        const std::uint16_t rpc = freePortPair();
        ServerProcess server({"--port", port(rpc)}, data.path);
        ASSERT_TRUE(startsDone(server));
        const auto all = messages(server);
        ASSERT_GE(all.size(), 2u);
        // The error line is the second message, between "Starting ... " and "Starting done". The
        // name of the kept file goes on after "unreadable-" with a part the test does not fix, so
        // the beginning and the end of the line are checked separately.
        const std::string prefix = "ERROR The state file \"" + data.stateFile() + "\" " + c.what(data) +
                                   "; it was kept as \"" + data.stateFile() + ".unreadable-";
        EXPECT_EQ(all[1].rfind(prefix, 0), 0u) << server.output();
        EXPECT_NE(all[1].find("\" and the server starts with an empty job queue."), std::string::npos) << all[1];

        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(data.stateFolder()))
            if (entry.path().filename().string().rfind("server.state.unreadable-", 0) == 0) kept.push_back(entry.path());
        // Exactly one entry may have been set aside; a second would mean that the server had moved
        // something more than once.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(fs::symlink_status(kept[0]).type(), made);  // moved aside as it was, a link as a link
        // Just the regular file has content to compare. Opening the kept FIFO for reading would
        // block, as nothing writes to it.
        if (made == fs::file_type::regular) {
            std::ifstream keptFile(kept[0], std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keptFile), {}), "not a state file");
        }

        TestClient client(rpc);
        const Uuid job = client.addJob(L"after");
        EXPECT_TRUE(server.waitForLine("Job added: " + text(job), 10s));
        ASSERT_TRUE(stopsWithCodeZero(server));
        // The stop must have saved a new regular file. A save through one of the links would have
        // left the link in place, and this check would see it.
        EXPECT_EQ(fs::symlink_status(data.stateFile()).type(), fs::file_type::regular);
        const auto state = readStateFile(data.stateFile());
        ASSERT_TRUE(state.loaded);
        ASSERT_EQ(state.jobs.size(), 1u);
    }
}

// A state kept on another disk behind a symbolic link is loaded through it and saved where it
// lies: the identifier and the queue survive, and the link stays a link.
TEST(ServerProgram, StateFileBehindASymbolicLinkKeepsItsIdentifierItsQueueAndTheLink) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    namespace fs = std::filesystem;
    TemporaryFolder data, disk;
    const std::string target = disk.file("server.state");
    std::string identifier;
    Uuid first;
    {
        // A normal run in the other folder makes a genuine state file with an identifier. It is
        // then moved to a plain path in that folder, and the link in `data` is pointed at it.
        ServerProcess server({"--port", port(freePortPair())}, disk.path);
        ASSERT_TRUE(startsDone(server));
        ASSERT_TRUE(stopsWithCodeZero(server));
    }
    fs::rename(disk.stateFile(), target);
    identifier = text(readStateFile(target).identifier);
    ASSERT_EQ(identifier.size(), 36u);
    fs::create_directories(data.stateFolder());
    fs::create_symlink(target, data.stateFile());

    // The first run loads the identifier through the link and adds a job. The second adds nothing
    // and must find that job, which shows that the first run's saves reached the target.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const std::uint16_t rpc = freePortPair();
        ServerProcess server({"--port", port(rpc)}, data.path);
        ASSERT_TRUE(startsDone(server));
        EXPECT_TRUE(hasMessage(server, "INFO Using server identifier " + identifier)) << server.output();
        TestClient client(rpc);
        if (run == 0) {
            first = client.addJob(L"through the link");
            ASSERT_TRUE(server.waitForLine("Job added: " + text(first), 10s)) << server.output();
        }
        const auto jobs = client.call<M::GetAllProcessingJobInformation>();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(std::get<0>(jobs[0]), first);
        ASSERT_TRUE(stopsWithCodeZero(server));
        // A link to a readable state is a normal case, so no line may be an error, in particular
        // none about a file set aside.
        for (const auto& m : messages(server)) EXPECT_EQ(m.rfind("ERROR", 0), std::string::npos) << m;

        // Renaming a finished temporary file onto the link would replace the link with a regular
        // file, so the save has to be made at the target.
        EXPECT_TRUE(fs::is_symlink(data.stateFile()));
        EXPECT_EQ(fs::read_symlink(data.stateFile()), target);
        const auto state = readStateFile(target);
        ASSERT_TRUE(state.loaded);
        EXPECT_EQ(text(state.identifier), identifier);
        ASSERT_EQ(state.jobs.size(), 1u);
        EXPECT_EQ(state.jobs[0].first, first);
    }
    // The temporary file of a save must be gone after the stop, beside the target and also beside
    // the link.
    EXPECT_FALSE(exists(target + ".tmp"));
    EXPECT_FALSE(exists(data.stateFile() + ".tmp"));
}

// A state file that is there but may not be read is no damaged file: the start ends with the
// system's reason and code 1, and the file stays as it was, where it was. As root the server runs
// without the capabilities that pass over file modes, for which a file of mode 0 is what a
// root-owned 0600 file is for a service user (another user could not reach a build tree below a
// private temporary folder).
TEST(ServerProgram, StateFileThatCannotBeOpenedEndsTheStartWithCodeOneAndStays) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    TemporaryFolder data;
    std::filesystem::create_directories(data.stateFolder());
    const std::string content = "the state of another user";
    // The unnamed stream is closed at the end of the statement, so the content is on disk before
    // the permissions are taken away.
    std::ofstream(data.stateFile(), std::ios::binary) << content;
    std::vector<std::string> launcher;
    // Root passes over file modes through capabilities, so mode 0 alone would not stop it from
    // opening the file. For other users the launcher stays empty and the server is started
    // directly.
    if (::geteuid() == 0) {
        if (!exists("/usr/bin/setpriv")) GTEST_SKIP() << "root, and no setpriv to drop the capabilities over file modes";
        launcher = {"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
                    "--bounding-set=-dac_override,-dac_read_search"};
    }
    std::filesystem::permissions(data.stateFile(), std::filesystem::perms::none);
    const std::uint16_t rpc = freePortPair();
    ServerProcess server({"--port", port(rpc)}, data.path, {}, launcher);
    ASSERT_EQ(server.waitForExit(20s), 1) << server.output();
    // "Starting ... " comes first, so the state file is opened as part of the start. A data folder
    // that cannot be used is refused earlier and shows no such line.
    EXPECT_EQ(messages(server), joined({"INFO Starting ... ",
                                        "ERROR The state file \"" + data.stateFile() + "\" cannot be opened: Permission denied."},
                                       endOfStart))
        << server.output();
    EXPECT_FALSE(canConnect(rpc));
    // The test has to read the content itself, so the owner's read right is given back once the
    // server has ended.
    std::filesystem::permissions(data.stateFile(), std::filesystem::perms::owner_read);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data.stateFolder()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The names are sorted because a directory is listed in no fixed order. Apart from the state
    // itself just the two lock files may be there: no ".unreadable-" copy, as for a damaged file,
    // and no ".tmp".
    EXPECT_EQ(names, (std::vector<std::string>{"server.lock", "server.state", "server.state.lock"}));
    std::ifstream file(data.stateFile(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), content);
}

// The state is saved as soon as the server has started: a kill a second later, long before the
// first backup, keeps the identifier of a first run, and a later run saves what it loaded.
TEST(ServerProgram, StateSavedAtTheStartSurvivesAKillASecondLater) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    TemporaryFolder data;
    // Runs one server, lets the caller act on it, kills it and returns the identifier it printed,
    // or an empty text if there was none. The checks inside are EXPECTs because an ASSERT returns
    // without a value, which a lambda that returns text does not allow.
    const auto killedASecondAfterItsStart = [&data](const std::function<void(std::uint16_t)>& whileRunning = {}) {
        const std::uint16_t rpc = freePortPair();
        // With an interval of an hour no periodic backup falls within the test, so what is found
        // on disk comes from the save at the start or the one made when a job is added.
        ServerProcess server({"--port", port(rpc), "--backup-interval", "3600"}, data.path);
        EXPECT_TRUE(startsDone(server));
        if (whileRunning) whileRunning(rpc);
        std::this_thread::sleep_for(1s);
        // SIGKILL cannot be caught, so the server has no chance to save at its end. waitForExit
        // reports a death by signal as -1.
        server.signal(SIGKILL);
        EXPECT_EQ(server.waitForExit(20s), -1);
        const auto all = messages(server);
        std::string identifier;
        for (const auto& m : all)
            if (m.rfind("INFO Using server identifier ", 0) == 0) identifier = m.substr(m.rfind(' ') + 1);
        return identifier;
    };

    const std::string first = killedASecondAfterItsStart();
    ASSERT_EQ(first.size(), 36u);
    auto state = readStateFile(data.stateFile());
    ASSERT_TRUE(state.loaded);
    EXPECT_EQ(text(state.identifier), first);
    EXPECT_TRUE(state.jobs.empty());

    Uuid job;
    // The second run must load the identifier and save the new job. The third adds nothing, so its
    // save at the start has to write back the job it loaded; saving an empty queue there would
    // lose it.
    EXPECT_EQ(killedASecondAfterItsStart([&job](std::uint16_t rpc) { job = TestClient(rpc).addJob(L"kept"); }), first);
    EXPECT_EQ(killedASecondAfterItsStart(), first);
    state = readStateFile(data.stateFile());
    ASSERT_TRUE(state.loaded);
    EXPECT_EQ(text(state.identifier), first);
    ASSERT_EQ(state.jobs.size(), 1u);
    EXPECT_EQ(state.jobs[0].first, job);
}

// A data folder that cannot be made or written in ends the program before anything starts, with
// the line of a failed backup: the state could never be saved.
TEST(ServerProgram, DataFolderThatCannotBeMadeOrWrittenEndsTheStartWithCodeOne) {
    // `prepare` runs while the arguments of the server process are evaluated, so the folder is in
    // its bad state before the program starts. It returns the data home to use, which in the first
    // case is a plain file.
    const struct {
        const char* label;
        std::function<std::string(const TemporaryFolder&)> prepare;  // returns the data home
        std::string named;                                           // what the line must name
        bool needsPermissions;                                       // root writes anywhere
    } cases[] = {
        {"the data folder's parent is a file",
         [](const TemporaryFolder& data) {
             std::ofstream(data.file("not-a-folder")) << "x";
             return data.file("not-a-folder");
         },
         "not-a-folder", false},
        {"the data folder is read-only",
         [](const TemporaryFolder& data) {
             std::filesystem::create_directories(data.stateFolder());
             std::filesystem::permissions(data.stateFolder(), std::filesystem::perms::owner_read |
                                                                  std::filesystem::perms::owner_exec);
             return data.path;
         },
         "\" cannot be written: Permission denied.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Passes over this one case, where GTEST_SKIP would mark the whole test as skipped.
        if (c.needsPermissions && ::geteuid() == 0) continue;
        TemporaryFolder data;
        const std::uint16_t rpc = freePortPair();
        ServerProcess server({"--port", port(rpc)}, c.prepare(data));
        ASSERT_EQ(server.waitForExit(20s), 1) << server.output();
        const auto all = messages(server);
        // The backup error and the two closing lines are all there is: the folder is tested before
        // "Starting ... " is printed.
        ASSERT_EQ(all.size(), 3u) << server.output();
        EXPECT_EQ(all[0].rfind("ERROR Backup error: ", 0), 0u) << all[0];
        EXPECT_NE(all[0].find(c.named), std::string::npos) << all[0];
        EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.end()), endOfStart);
        EXPECT_FALSE(canConnect(rpc));
        // Adds the owner's rights to those already there. Without the right to write, nothing
        // could be removed from the state folder again. In the first case that folder was never
        // made, and setting permissions on a missing path would throw, hence the check.
        std::filesystem::permissions(data.path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        if (exists(data.stateFolder()))
            std::filesystem::permissions(data.stateFolder(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add);
    }
}

// A second server on the data folder of a running one leaves at once, naming the folder and the
// first one's process, and writes nothing there; the first keeps its identifier and its queue,
// also in the file it saves at its stop. Its stop frees the folder for the next server.
TEST(ServerProgram, SecondServerOnTheSameDataFolderEndsWithCodeOneAndTheFirstsStateSurvives) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    TemporaryFolder data;
    const std::uint16_t firstPort = freePortPair();
    ServerProcess first({"--port", port(firstPort)}, data.path);
    ASSERT_TRUE(startsDone(first));
    TestClient client(firstPort);
    const Uuid job = client.addJob(L"kept");
    ASSERT_TRUE(first.waitForLine("Job added: " + text(job), 10s)) << first.output();
    const auto saved = readStateFile(data.stateFile());
    ASSERT_TRUE(saved.loaded);
    ASSERT_EQ(saved.jobs.size(), 1u);
    const auto bytes = [&data] {
        std::ifstream file(data.stateFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    // The first server backs up after 90 s by default, so its own save is not expected between
    // this reading and the next one, and a difference points to the second server.
    const std::string before = bytes();

    const std::uint16_t secondPort = freePortPair();  // not the first's: that one is bound
    ServerProcess second({"--port", port(secondPort)}, data.path);
    ASSERT_EQ(second.waitForExit(20s), 1) << second.output();
    // There is no "Starting ... " line: the lock on the data folder is tried before the start
    // proper. The process id is the first server's, which the user needs in order to find it.
    EXPECT_EQ(messages(second), joined({"ERROR The data folder \"" + data.stateFolder() +
                                        "\" is in use by the server with process id " + std::to_string(first.pid()) +
                                        "; this one does not start."},
                                       endOfStart))
        << second.output();
    EXPECT_FALSE(canConnect(secondPort));
    EXPECT_EQ(bytes(), before);

    // The first server must still answer with its queue after the second has come and gone, not
    // just have its file intact.
    EXPECT_EQ(client.call<M::GetAllProcessingJobInformation>().size(), 1u);
    ASSERT_TRUE(stopsWithCodeZero(first));
    const auto state = readStateFile(data.stateFile());
    ASSERT_TRUE(state.loaded);
    EXPECT_EQ(state.identifier, saved.identifier);
    ASSERT_EQ(state.jobs.size(), 1u);
    EXPECT_EQ(state.jobs[0].first, job);

    // The lock file is left with the first's id in it; only a held lock keeps a server off.
    ServerProcess third({"--port", port(freePortPair())}, data.path);
    ASSERT_TRUE(startsDone(third));
    EXPECT_TRUE(hasMessage(third, "INFO Using server identifier " + text(saved.identifier))) << third.output();
    EXPECT_TRUE(stopsWithCodeZero(third));
}

// Two data folders whose state files lead to one file (links of different text: absolute,
// relative, through a chain, or the first's own file) are one server's: the second leaves at
// once, naming both files and the first's process, and neither renames nor writes anything. Once
// the first has stopped, the second serves that file with the first's queue.
TEST(ServerProgram, SecondServerWhoseStateLeadsToTheFileAnotherServesEndsWithCodeOne) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    namespace fs = std::filesystem;
    // The bytes of a genuine state file with one job. Each case writes them to its target, so each
    // begins with the same queue of one.
    std::string seed;
    {
        TemporaryFolder data;
        const std::uint16_t rpc = freePortPair();
        ServerProcess server({"--port", port(rpc)}, data.path);
        ASSERT_TRUE(startsDone(server));
        const Uuid job = TestClient(rpc).addJob(L"seed");
        ASSERT_TRUE(server.waitForLine("Job added: " + text(job), 10s)) << server.output();
        ASSERT_TRUE(stopsWithCodeZero(server));
        std::ifstream file(data.stateFile(), std::ios::binary);
        seed = std::string(std::istreambuf_iterator<char>(file), {});
    }
    const auto bytes = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    // Two data homes and a third folder for a state file that belongs to neither. A new set for
    // each case keeps links and lock files of one case out of the next.
    struct Homes {
        TemporaryFolder first, second, shared;
    };
    const struct {
        const char* label;
        // Makes both state files (the target too) and returns the target.
        std::function<std::string(const Homes&)> make;
    } cases[] = {
        {"two absolute links",
         [](const Homes& h) {
             const std::string target = h.shared.file("real.state");
             for (const auto* home : {&h.first, &h.second}) fs::create_symlink(target, home->stateFile());
             return target;
         }},
        {"an absolute link and a relative one through a chain of two",
         [](const Homes& h) {
             // A relative link is resolved from the folder that holds it. The second home's state
             // file leads to "../../chain/one", that to "two" beside it, and that by a relative
             // path to the target, which the first home reaches by one absolute link. Comparing
             // the text of the links could not show that they meet.
             const std::string target = h.shared.file("real.state");
             fs::create_symlink(target, h.first.stateFile());
             fs::create_directories(h.second.file("chain"));
             fs::create_symlink(fs::relative(target, h.second.file("chain")), h.second.file("chain/two"));
             fs::create_symlink("two", h.second.file("chain/one"));
             fs::create_symlink("../../chain/one", h.second.stateFile());
             return target;
         }},
        {"the first's own file",
         [](const Homes& h) {
             fs::create_symlink(h.first.stateFile(), h.second.stateFile());
             return h.first.stateFile();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Homes homes;
        for (const auto* home : {&homes.first, &homes.second}) fs::create_directories(home->stateFolder());
        const std::string target = c.make(homes);
        // Written after the links are made, directly to the target. In the last case that is the
        // first home's own state file.
        std::ofstream(target, std::ios::binary) << seed;
        // The text of the link is kept to show later that the second server neither replaced nor
        // rewrote it.
        const std::string link = fs::read_symlink(homes.second.stateFile()).string();

        const std::uint16_t firstPort = freePortPair();
        ServerProcess first({"--port", port(firstPort)}, homes.first.path);
        ASSERT_TRUE(startsDone(first));
        TestClient client(firstPort);
        const Uuid job = client.addJob(L"first");
        ASSERT_TRUE(first.waitForLine("Job added: " + text(job), 10s)) << first.output();
        const std::string before = bytes(target);

        const std::uint16_t secondPort = freePortPair();
        ServerProcess second({"--port", port(secondPort)}, homes.second.path);
        ASSERT_EQ(second.waitForExit(20s), 1) << second.output();
        // The message names the file behind all links, so the expected path is resolved in the
        // same way. canonical needs an existing file, which the target is by now.
        const std::string resolved = fs::canonical(target).string();
        EXPECT_EQ(messages(second), joined({"ERROR The state file \"" + homes.second.stateFile() + "\" leads to \"" +
                                                resolved + "\", which is in use by the server with process id " +
                                                std::to_string(first.pid()) + "; this one does not start."},
                                           endOfStart))
            << second.output();
        EXPECT_FALSE(canConnect(secondPort));
        EXPECT_EQ(bytes(target), before);
        EXPECT_EQ(fs::read_symlink(homes.second.stateFile()).string(), link);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(homes.second.stateFolder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        // The second server had locked its own data folder before it found the state in use, so
        // "server.lock" is there. The lock for the state lies beside the real file, not beside the
        // link, and no temporary file may be left.
        EXPECT_EQ(names, (std::vector<std::string>{"server.lock", "server.state"}));

        ASSERT_TRUE(stopsWithCodeZero(first));
        EXPECT_TRUE(exists(resolved + ".lock"));  // kept, as the data folder's lock is
        const std::uint16_t laterPort = freePortPair();
        ServerProcess later({"--port", port(laterPort)}, homes.second.path);
        ASSERT_TRUE(startsDone(later));
        const auto jobs = TestClient(laterPort).call<M::GetAllProcessingJobInformation>();
        // The job from the seed and the one the first server added. The new one is listed last, so
        // it stands at index 1.
        ASSERT_EQ(jobs.size(), 2u);
        EXPECT_EQ(std::get<0>(jobs[1]), job);
        EXPECT_TRUE(stopsWithCodeZero(later));
        EXPECT_EQ(fs::read_symlink(homes.second.stateFile()).string(), link);
    }

    // Started the other way round, the server whose own file it is leaves, and its line names
    // only that file.
    Homes homes;
    for (const auto* home : {&homes.first, &homes.second}) fs::create_directories(home->stateFolder());
    std::ofstream(homes.first.stateFile(), std::ios::binary) << seed;
    fs::create_symlink(homes.first.stateFile(), homes.second.stateFile());
    // Now the server that reaches the file through the link starts first and holds the lock. The
    // owner of the file must find that lock although no link is involved on its side.
    ServerProcess linked({"--port", port(freePortPair())}, homes.second.path);
    ASSERT_TRUE(startsDone(linked));
    ServerProcess own({"--port", port(freePortPair())}, homes.first.path);
    ASSERT_EQ(own.waitForExit(20s), 1) << own.output();
    const std::string state = fs::canonical(homes.first.stateFile()).string();
    // If the path itself went through a link, the server would report where the file leads to, and
    // the shorter message expected below would not fit.
    ASSERT_EQ(state, homes.first.stateFile()) << "the temporary folder lies behind a link";
    EXPECT_EQ(messages(own), joined({"ERROR The state file \"" + state + "\" is in use by the server with process id " +
                                         std::to_string(linked.pid()) + "; this one does not start."},
                                    endOfStart))
        << own.output();
    // The linked server has already saved at its start, so this also shows that loading a state
    // and saving it unchanged gives the same bytes.
    EXPECT_EQ(bytes(state), seed);
    EXPECT_TRUE(stopsWithCodeZero(linked));
}

// A first save that fails ends the start with its reason and code 1, as a data folder that
// cannot be written does, and leaves the state as it was; once a save has succeeded, a failed
// one is reported, naming what failed, and the server goes on serving.
TEST(ServerProgram, FirstSaveThatFailsEndsTheStartWithCodeOneAndALaterOneIsReported) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    namespace fs = std::filesystem;
    TemporaryFolder data;
    // A save writes this file first. A directory with that name makes opening it for writing fail
    // with "Is a directory", also for root, so the test needs no permissions.
    const std::string temporary = data.stateFile() + ".tmp";
    const std::string reason = "The temporary state file \"" + temporary + "\" could not be written: Is a directory.";
    const auto bytes = [&data] {
        std::ifstream file(data.stateFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    Uuid job;
    {
        const std::uint16_t rpc = freePortPair();
        ServerProcess server({"--port", port(rpc)}, data.path);
        ASSERT_TRUE(startsDone(server));
        job = TestClient(rpc).addJob(L"kept");
        ASSERT_TRUE(server.waitForLine("Job added: " + text(job), 10s)) << server.output();
        ASSERT_TRUE(stopsWithCodeZero(server));
    }
    const std::string before = bytes();
    fs::create_directory(temporary);

    {
        const std::uint16_t rpc = freePortPair();
        ServerProcess server({"--port", port(rpc)}, data.path);
        ASSERT_EQ(server.waitForExit(20s), 1) << server.output();
        // The failure of the first save is given as the plain reason. A failed save in a running
        // server has "Backup error: " before the same reason, as checked further down.
        EXPECT_EQ(messages(server), joined({"INFO Starting ... ", "ERROR " + reason}, endOfStart)) << server.output();
        EXPECT_FALSE(canConnect(rpc));
    }
    EXPECT_EQ(bytes(), before);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data.stateFolder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The ".tmp" entry is the test's directory, left as it was. The state was neither set aside
    // nor replaced.
    EXPECT_EQ(names, (std::vector<std::string>{"server.lock", "server.state", "server.state.lock", "server.state.tmp"}));

    fs::remove(temporary);
    const std::uint16_t rpc = freePortPair();
    ServerProcess server({"--port", port(rpc)}, data.path);
    ASSERT_TRUE(startsDone(server));
    // Put back after the start is done, when a first save has succeeded; earlier it would end the
    // start as in the block above.
    fs::create_directory(temporary);
    TestClient client(rpc);
    const Uuid unsaved = client.addJob(L"unsaved");
    ASSERT_TRUE(server.waitForLine("Job added: " + text(unsaved), 10s)) << server.output();
    // Needs no wait of its own: the save is tried before "Job added" is printed, so the error is
    // already there.
    EXPECT_TRUE(hasMessage(server, "ERROR Backup error: " + reason)) << server.output();
    EXPECT_EQ(client.call<M::GetAllProcessingJobInformation>().size(), 2u);
    // stopsWithCodeZero is not used, because it wants the two stop lines directly after each other
    // at the end, and the save at the stop fails as well and may report that between them. The
    // exit code must still be 0.
    server.signal(SIGINT);
    EXPECT_EQ(server.waitForExit(20s), 0);
    EXPECT_TRUE(hasMessage(server, "INFO Stopping ... done"));
    // The one job from the first run. The second job was accepted and served, but no save could
    // write it.
    EXPECT_EQ(readStateFile(data.stateFile()).jobs.size(), 1u);  // as the start saved it
}

// A debug file that cannot be made is one warning after the banner, with the system's reason,
// and no line of the logging library (standard error comes through the same pipe); the server
// runs on without the file, also at its stop.
TEST(ServerProgram, DebugFileThatCannotBeMadeIsOneWarningAndTheServerRunsOn) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    TemporaryFolder data;
    const std::uint16_t rpc = freePortPair();
    // Nothing can be created in /proc, not even by root, so the folder for the file cannot be made
    // whoever runs the test.
    ServerProcess server({"--port", port(rpc), "--debug", "*", "--debug-file", "/proc/x/y"}, data.path);
    ASSERT_TRUE(startsDone(server));
    ASSERT_TRUE(stopsWithCodeZero(server));
    const auto lines = server.lines();
    // Index 5 is read below, so six lines are needed. The warning takes index 4, and the status
    // lines move down by one.
    ASSERT_GE(lines.size(), banner.size() + 2);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), banner);
    EXPECT_EQ(parse(lines[4]).level + " " + parse(lines[4]).text,
              "WARN The debug file \"/proc/x/y\" cannot be written (No such file or directory); the server runs on without it.");
    EXPECT_EQ(lines[5], "Protocol: 7");
    EXPECT_EQ(server.output().find("log4cplus"), std::string::npos) << server.output();
    const auto all = messages(server);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& m) { return m.rfind("WARN", 0) == 0; }), 1)
        << server.output();
}

// A processing node of ours runs a job: the node and job lines, progress and processing logs at
// verbose level 1, and the debug file with the lines the console does not show.
TEST(ServerProgram, JobOnAProcessingNodeWithProgressLogsAndDebugFile) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    TemporaryFolder data;
    // The node plays this script when it is given a job: it begins, reports progress 0.5, logs one
    // line and finishes. The messages expected further down follow from these steps.
    TestNodeProcess node({"--script=begin;progress=0.5;log=first line;finish=succeeded"});
    ASSERT_TRUE(node.ready());
    const std::uint16_t rpc = freePortPair();
    // Nothing here makes the folders "logs" and "debug", so the server has to create them for its
    // debug file.
    const std::string debugFile = data.file("logs/debug/server.log");
    ServerProcess server({"--port", port(rpc), "-v", "1", "--include-progress", "true", "--include-processing-logs", "yes",
                          "--debug", "jobs", "--debug-file", debugFile},
                         data.path);
    ASSERT_TRUE(startsDone(server));
    TestClient client(rpc);
    client.call<M::AddSlave>(std::string("127.0.0.1"), node.rpcPort, node.notificationPort);
    const std::string nodeAddress = "127.0.0.1:" + port(node.rpcPort);
    ASSERT_TRUE(server.waitForLine("Processing node connected: " + nodeAddress, 10s)) << server.output();
    // The connection line gives just the address. The node's name and identifier appear in the
    // list printed later, so the test waits for that row before it compares it.
    ASSERT_TRUE(server.waitForLine("(test-node, 127.0.0.1)", 15s)) << server.output();
    EXPECT_TRUE(hasMessage(server, "INFO     1 idle       " + text(node.identifier) + " (test-node, 127.0.0.1)"))
        << server.output();

    // The test node reads no step library, so this job carries empty parameters.
    const Uuid job = client.call<M::AddProcessingJob>(client.sender, Protocol::JobParameters{});
    client.call<M::StartJob>(client.sender, job);
    const std::string j = text(job);
    ASSERT_TRUE(server.waitForLine("Job ended: " + j + " (succeeded)", 15s)) << server.output();
    // The job's life on the console: added, started by the client, started on the node, progress,
    // log line and end. The VERB lines need verbose level 1, and progress and log lines were
    // switched on by their own options.
    for (const std::string& message :
         {"INFO Job added: " + j, "VERB Job started: " + j + " by " + text(client.sender),
          "INFO Job " + j + " started on test-node:" + port(node.rpcPort), "VERB Job " + j + " updated progress: 0.5",
          "VERB Job logged: " + j + " (0): first line", "INFO Job ended: " + j + " (succeeded)"})
        EXPECT_TRUE(hasMessage(server, message)) << message << "\n" << server.output();
    // A debug file was given, so debug lines go there and must not show on the console.
    EXPECT_EQ(server.output().find("DEBUG - "), std::string::npos);

    ASSERT_TRUE(stopsWithCodeZero(server));
    std::ifstream file(debugFile);
    const std::string debug(std::istreambuf_iterator<char>(file), {});
    EXPECT_NE(debug.find("INFO - "), std::string::npos);
    EXPECT_NE(debug.find(" Job ended: " + j + " (succeeded)"), std::string::npos);
    // At least one DEBUG line must begin with "Jobs: ", and a DEBUG line with another beginning is
    // an error. Lines of other levels are in the file too and are passed over.
    bool jobsDebugLine = false;
    std::istringstream debugLines(debug);
    for (std::string line; std::getline(debugLines, line);) {
        const LogLine parsed = parse(line);
        jobsDebugLine |= parsed.level == "DEBUG" && parsed.text.rfind("Jobs: ", 0) == 0;
        EXPECT_FALSE(parsed.level == "DEBUG" && parsed.text.rfind("Jobs: ", 0) != 0) << line;  // only the category asked for
    }
    EXPECT_TRUE(jobsDebugLine) << debug;
}

namespace {

using MetadataStep = Libraries::Devices::Postprocessing::SetMetadataInAxFFileProcessingStep;
using DefinitionSet = Libraries::Materials::MetaData::AxFMetaDataDefinitions;

// The server reads this text from its Definitions folder and the test reads the same file, so both
// get the same set and the results can be compared byte by byte.
const std::string kDefinitionFileText =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<AxFMetaDataDefinitions ID='Server' DisplayName='Server' AxFNode='com.server'><Properties>"
    "<Property ID='p' DataType='Integer' DisplayName='P' AxFProperty='p'/></Properties>"
    "</AxFMetaDataDefinitions>";

// A set as the definition reader makes it from a file, its text in the serialiser's form.
std::shared_ptr<DefinitionSet> setFromFile(const std::string& path) {
    Libraries::Materials::MetaData::AxFMetaDataDefinitionReader reader;
    return reader.loadFile(path);
}

// Builds a new job on each call, with the same document for the same arguments: nested entries and
// a text with a letter outside ASCII, a bool and an int32 as values. `refusedValue` adds a 3x3
// matrix, a type the archive does not support, so that writing the job throws.
Protocol::JobParameters metadataJob(std::vector<std::shared_ptr<DefinitionSet>> sets, bool refusedValue = false) {
    auto step = std::make_shared<MetadataStep>();
    step->axfFilePath = "/srv/out/m.axf";
    step->materialName = L"Material";
    step->metaData = std::make_shared<axf::AxFDocument>("", "");
    axf::AxFDocEntry* child = step->metaData->root->addEntry("child", "com.orvane.MetaData", true, nullptr);
    child->setValue(L"Name", axf::AxFDocValue(std::wstring(L"v\u00e9")), 3, false);
    child->addEntry("deeper", "com.orvane.MetaData", true, nullptr)->setValue(L"on", axf::AxFDocValue(true), 0, false);
    step->metaData->root->setValue(L"k", axf::AxFDocValue(std::int32_t{7}), 0, false);
    if (refusedValue) child->setValue(L"m", axf::AxFDocValue(axf::AxFDocMat33{}), 0, false);
    step->definitions = std::move(sets);
    auto wrapper = std::make_shared<Wrapper>();
    wrapper->name = L"metadata";
    wrapper->steps.emplace_back(step);
    Protocol::JobParameters parameters;
    parameters.processingParameters = wrapper;
    return parameters;
}

// Writes the parameters with the client's archive settings and collects the pieces the archiver
// hands out, in order. Comparing these bytes also catches a difference in a field that no test
// names.
std::vector<std::uint8_t> bytesOf(const Protocol::JobParameters& parameters) {
    std::vector<std::uint8_t> bytes;
    ov::serialization::Archiver archiver(clientArchiving(), [&](const void* data, std::uint64_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    });
    archiver.write(parameters.processingParameters);
    return bytes;
}

}  // namespace

TEST(ServerProgram, MetadataStepsComeBackByteForByteAlsoAfterARestart) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    TemporaryFolder data;
    // The server's own default definition sets: its per-user data folder.
    const std::string definitions = data.stateFolder() + "/Definitions";
    // The definitions must be in place before the server starts, as the second job relies on the
    // server filling in its defaults.
    std::filesystem::create_directories(definitions);
    std::ofstream(definitions + "/server.xml", std::ios::binary) << kDefinitionFileText;
    const auto serverSet = setFromFile(definitions + "/server.xml");
    ASSERT_NE(serverSet, nullptr);
    // Cut-off XML, set directly because the reader is not involved. The server has to carry the
    // text along without having understood it.
    auto unparsable = std::make_shared<DefinitionSet>();
    unparsable->xmlText = "<AxFMetaDataDefinitions ID='cut";

    struct Job {
        Protocol::JobParameters sent;
        std::vector<std::uint8_t> expected;
        Uuid id{};
    };
    std::vector<Job> jobs;
    // An empty `expected` means that the job must come back as it was sent, and the loop below
    // fills it in. The first job has a null set beside a real one, and the null must survive. The
    // second is sent without sets and must come back with the server's one default set.
    jobs.push_back({metadataJob({nullptr, serverSet}), {}});
    jobs.push_back({metadataJob({}), bytesOf(metadataJob({serverSet}))});  // the server's defaults
    jobs.push_back({metadataJob({unparsable}), {}});
    for (Job& job : jobs)
        if (job.expected.empty()) job.expected = bytesOf(job.sent);

    // Used before and after the restart, so the second call compares what went through the state
    // file. The ids are read when it is called, so the jobs must have been added by then.
    const auto check = [&](TestClient& client) {
        for (const Job& job : jobs) {
            const auto received = client.call<M::GetProcessingJobParameters>(job.id);
            ASSERT_NE(received, nullptr);
            EXPECT_EQ(bytesOf(*received), job.expected);
        }
    };
    {
        const std::uint16_t rpc = freePortPair();
        ServerProcess server({"--port", port(rpc)}, data.path);
        ASSERT_TRUE(startsDone(server));
        TestClient client(rpc);
        for (Job& job : jobs) job.id = client.call<M::AddProcessingJob>(client.sender, job.sent);
        check(client);

        // A document the archive cannot hold never leaves the client; the server holds no more jobs.
        std::string refused = "no exception";
        try {
            client.call<M::AddProcessingJob>(client.sender, metadataJob({serverSet}, true));
        } catch (const std::invalid_argument& e) {
            refused = e.what();
        }
        EXPECT_EQ(refused.rfind("Data type '", 0), 0u) << refused;
        EXPECT_NE(refused.find("' found in axf property not supported in serialization"), std::string::npos) << refused;
        // The count is still three: the refused job failed while the client was writing it, so the
        // server never received one.
        EXPECT_EQ(client.call<M::GetAllProcessingJobParameters>().size(), jobs.size());
        ASSERT_TRUE(stopsWithCodeZero(server));
    }
    const std::uint16_t rpc = freePortPair();
    ServerProcess server({"--port", port(rpc)}, data.path);
    ASSERT_TRUE(startsDone(server));
    TestClient client(rpc);
    // The jobs are not sent again. The server answers with what it loaded from its state file,
    // which must give the same bytes as before.
    check(client);
    EXPECT_TRUE(stopsWithCodeZero(server));
}
