// The console logger in-process: every event line with its level, the verbose and debug
// thresholds, the progress throttle, the debug file, and the rows of the two lists.
#include "server/app/log4cplus_console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "libs/serialization/archiver.h"
#include "server/app/console_text.h"
#include "server/app/tests/app_fixture.h"
#include "server/app/tests/app_test_support.h"
#include "server/app/tests/loopback_namespace.h"
#include "server/rpc/errors.h"

using namespace Distribution;
using namespace Distribution::testing;
using Entry = DistributionServerApplication::JobEntry;
using Node = DistributionServerApplication::NodeEntry;
using Protocol::JobFinishType;

namespace {

// Standard output, where the "Console" appender writes (or another stream), captured while the
// object lives.
class CapturedOutput {
public:
    // rdbuf(new) installs the buffer of text_ and returns the one that was in use, so previous_
    // gets the original buffer in the same step. text_ is declared before the other two members
    // and is therefore already built when its buffer is handed out.
    explicit CapturedOutput(std::ostream& stream = std::cout) : stream_(stream), previous_(stream.rdbuf(text_.rdbuf())) {}
    // The body runs before the members are destroyed, so the stream gets its own buffer back while
    // text_ still exists. Two captures of the same stream would have to end in reverse order of
    // their start.
    ~CapturedOutput() { stream_.rdbuf(previous_); }

    // The lines since the last call, as "LEVEL text" (the time stamp checked and dropped).
    std::vector<std::string> take() {
        // str() hands out a copy, so text_ can be emptied while the lines are still being split.
        // Without the emptying, the next call would return the old lines again. When nothing was
        // written the result is an empty vector.
        std::vector<std::string> lines;
        std::istringstream in(text_.str());
        text_.str("");
        for (std::string line; std::getline(in, line);) lines.push_back(withoutStamp(line));
        return lines;
    }

    // Turns "INFO - <stamp> Starting done" into "INFO Starting done". A line without " - " or
    // without a well-formed stamp comes back whole behind a marker, so a comparison fails and
    // shows the odd line. fileLines uses it as well, which lets console and file be compared in
    // the same form.
    static std::string withoutStamp(const std::string& line) {
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) return "(no level) " + line;
        // The three characters of " - " are skipped; the stamp is then 19 characters and a space,
        // so the text starts at 20. The length is tested first because the checks after it index
        // up to 19.
        const std::string rest = line.substr(dash + 3);
        // "YYYY-MM-DD HH:MM:SS " in the C and C.UTF-8 locales.
        if (rest.size() < 20 || rest[4] != '-' || rest[7] != '-' || rest[10] != ' ' || rest[13] != ':' || rest[16] != ':' ||
            rest[19] != ' ')
            return "(no stamp) " + line;
        return line.substr(0, dash) + " " + rest.substr(20);
    }

private:
    std::ostringstream text_;
    std::ostream& stream_;
    std::streambuf* previous_;
};

// Reads the whole debug file from its start at each call. A file that cannot be opened gives an
// empty vector, so callers that use back() depend on lines having been written before.
std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(CapturedOutput::withoutStamp(line));
    return lines;
}

struct ConsoleFixture : ApplicationFixture {
    // The base class is built first, so app exists when the console is constructed with it.
    // setApplication is a separate step: the last test of this file takes that pointer away again
    // and the lists fall silent.
    ConsoleFixture() : console(new Log4CPlusConsole(app.get())) { console->setApplication(app); }
    Log4CPlusConsole* console;  // owned by the application
};

const QString job = "0c5e2a4e-0000-4000-8000-00000000000a";
const QString other = "0c5e2a4e-0000-4000-8000-00000000000b";
const QString client = "11223344-5566-4777-8899-aabbccddeeff";
// Built from job, which works because the constants of one file are initialized from top to
// bottom; keep it below job.
const std::string j = job.toStdString();

// What the console prints for an application without nodes and jobs: elements 0 and 1 are the node
// list, 2 and 3 the job list. The first test cuts it in the middle for events that print one list,
// so the order matters.
const std::vector<std::string> emptyLists{"INFO Current list of processing nodes:", "INFO     (no processing nodes available)",
                                          "INFO Current list of jobs:", "INFO     (no jobs available)"};

}  // namespace

TEST(Console, EventLinesWithTheirLevelsAndLists) {
    ConsoleFixture f;
    CapturedOutput out;
    // Level 1 is enough for the VERB lines in the table below; at level 0 they would be missing
    // from the console.
    f.console->setVerboseLevel(1);
    Log4CPlusConsole& c = *f.console;
    // A node that disconnects is followed by the node list alone, and a job that begins, cannot
    // begin or ends by the job list alone. Connecting nodes and a successful start print both.
    const std::vector<std::string> nodeList(emptyLists.begin(), emptyLists.begin() + 2);
    const std::vector<std::string> jobList(emptyLists.begin() + 2, emptyLists.end());
    // slot names the row in a failure message, call raises one event and lines is the complete
    // expected output. The calls capture c by reference, so the table must not outlive the
    // fixture.
    struct Row {
        const char* slot;
        std::function<void()> call;
        std::vector<std::string> lines;
    };
    // Positions are counted from 0 by the caller and from 1 in the text, and the last argument of
    // onJobMoved is an offset: 4 with -3 is printed as from 4 + 1 = 5 to 4 - 3 + 1 = 2. Exceptions
    // not derived from std::exception get a fixed text, as does a null pointer for a backup. The
    // value 7 is no finish type with a name and reads "unknown".
    const Row rows[] = {
        {"failure rpc", [&] { c.onServerFailure(std::make_exception_ptr(Rpc::BrokenTransport())); }, {"ERROR RPC connection failed."}},
        {"failure archive",
         [&] { c.onServerFailure(std::make_exception_ptr(ov::serialization::unknown_type("'T' cannot be deserialized."))); },
         {"ERROR Serialization failed."}},
        {"failure std", [&] { c.onServerFailure(std::make_exception_ptr(std::runtime_error("disk \u00e9jected"))); },
         {"ERROR disk \u00e9jected"}},
        {"failure other", [&] { c.onServerFailure(std::make_exception_ptr(7)); }, {"ERROR Application error."}},
        {"will start (fixed port)", [&] { c.onServerWillStart(); }, {"INFO Starting ... "}},
        {"did start", [&] { c.onServerDidStart(true); }, joined({"INFO Starting done"}, emptyLists)},
        {"did not start", [&] { c.onServerDidStart(false); }, {"ERROR Starting failed"}},
        {"start ended", [&] { c.reportStartEnded(); }, {"ERROR Starting failed", "ERROR The server stops (exit code 1)."}},
        {"will stop", [&] { c.onServerWillStop(); }, {"INFO Stopping ... "}},
        {"did stop", [&] { c.onServerDidStop(); }, {"INFO Stopping ... done"}},
        {"discovered", [&] { c.onNodeDiscovered("10.1.2.3", 4711); }, {"VERB Processing node discovered: 10.1.2.3:4711"}},
        {"discarded", [&] { c.onNodeDiscarded("host", 1); }, {"VERB Processing node discarded: host:1"}},
        {"connected", [&] { c.onNodeConnected("host", 65535); },
         joined({"INFO Processing node connected: host:65535"}, emptyLists)},
        {"resynchronized", [&] { c.onNodeResynchronized("host", 2); },
         joined({"INFO Processing node re-connected: host:2"}, emptyLists)},
        {"disconnected", [&] { c.onNodeDisconnected("host", 3); },
         joined({"INFO Processing node disconnected: host:3"}, nodeList)},
        {"added", [&] { c.onJobAdded(client, job, {}); }, {"INFO Job added: " + j}},
        {"removed", [&] { c.onJobRemoved(client, job); }, {"INFO Job removed: " + j}},
        {"moved back", [&] { c.onJobMoved(client, job, 0, 1); }, {"INFO Job moved: " + j + " from 1 to 2"}},
        {"moved forward", [&] { c.onJobMoved(client, job, 4, -3); }, {"INFO Job moved: " + j + " from 5 to 2"}},
        {"started", [&] { c.onJobStarted(client, job); }, {"VERB Job started: " + j + " by " + client.toStdString()}},
        {"stopped", [&] { c.onJobStopped(client, job, JobFinishType::Failed); },
         {"VERB Job " + j + " stopped by " + client.toStdString() + " (failed)"}},
        {"stopped unknown", [&] { c.onJobStopped(client, job, static_cast<JobFinishType>(7)); },
         {"VERB Job " + j + " stopped by " + client.toStdString() + " (unknown)"}},
        {"cannot begin", [&] { c.onJobCannotBegin(job); }, joined({"INFO Job " + j + " cannot begin"}, jobList)},
        {"did begin", [&] { c.onJobDidBegin(job, "scanner-7", 50123); },
         joined({"INFO Job " + j + " started on scanner-7:50123"}, jobList)},
        {"updated", [&] { c.onJobDidUpdate(job); }, {"VERB Job updated: " + j}},
        {"finished", [&] { c.onJobDidFinish(job, JobFinishType::Succeeded); },
         joined({"INFO Job ended: " + j + " (succeeded)"}, jobList)},
        {"aborted", [&] { c.onJobDidFinish(job, JobFinishType::Aborted); }, joined({"INFO Job ended: " + j + " (aborted)"}, jobList)},
        {"reset", [&] { c.onJobDidReset(job); }, {"INFO Job was reset: " + j}},
        {"backup empty", [&] { c.onBackupFailed(nullptr); }, {"ERROR Backup error: unknown failure."}},
        {"backup std", [&] { c.onBackupFailed(std::make_exception_ptr(std::runtime_error("disk full"))); },
         {"ERROR Backup error: disk full"}},
        {"backup other", [&] { c.onBackupFailed(std::make_exception_ptr(3.5)); }, {"ERROR Backup error: unknown failure."}},
        // Neither flag is set: nothing, whatever the level.
        {"progress off", [&] { c.onJobProgressDidChange(job, 0.5); }, {}},
        {"log off", [&] { c.onJobDidLogMessage(job, 3, Protocol::LogMessage{{}, 0, L"hidden"}); }, {}},
        {"debug off", [&] { c.onDebugOutput(DebugCategory::Jobs, "hidden"); }, {}},
    };
    // The output is taken after each call, so a line can't slip into the next row. Whole vectors
    // are compared: a surplus line fails just like a missing one.
    for (const auto& row : rows) {
        row.call();
        EXPECT_EQ(out.take(), row.lines) << row.slot;
    }
}

TEST(Console, StartLinesNameThePickedPortAndTheIdentifier) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    ConsoleFixture f;
    CapturedOutput out;
    Log4CPlusConsole& c = *f.console;
    TemporaryFolder data;
    // Set before start(), so that the application already has the temporary folder as its data
    // directory when it starts.
    f.app->setDataDirectory(data.path);
    f.app->start();
    // Drops whatever start() itself printed, so that the next comparison sees the explicit call
    // alone. The application has to be started first: without it the same call prints "Starting
    // ... " and no port, as in the table above.
    out.take();
    c.onServerWillStart();
    EXPECT_EQ(out.take(), (std::vector<std::string>{"INFO Starting on port 55999 ..."}));
    c.onServerDidStart(true);
    const auto started = out.take();
    // Six lines: the result, the identifier and the four lines of the two empty lists. The
    // assertion stops the test before started[1] could be read out of range.
    ASSERT_EQ(started.size(), 6u);
    EXPECT_EQ(started[1], "INFO Using server identifier " + f.app->serverIdentifier().toStdString());
}

TEST(Console, VerboseLevelZeroKeepsDetailLinesOffTheConsoleButInTheDebugFile) {
    ConsoleFixture f;
    CapturedOutput out;
    TemporaryFolder folder;
    // Neither "new" nor "new/folder" exists yet. The lines read back below show that setting the
    // debug file creates the missing folders.
    const std::string path = folder.file("new/folder/debug.log");
    f.console->setVerboseLevel(0);
    // Progress and job log lines need their own flags besides the level; without these two calls
    // they would be absent from the file too.
    f.console->setIncludeProgress(true);
    f.console->setIncludeProcessingLogs(true);
    f.console->setDebugFile(ov::from_utf8(path));
    // Rpc alone is enabled, so of the two debug messages below the one for Jobs is dropped from
    // the file as well.
    f.console->enableDebugCategory(DebugCategory::Rpc);

    f.console->onJobStarted(client, job);
    f.console->onJobProgressDidChange(job, 1.0 / 3.0);
    f.console->onJobDidLogMessage(job, 12, Protocol::LogMessage{{}, 1, L"line \u00fc"});
    f.console->onDebugOutput(DebugCategory::Rpc, "frame sent");
    f.console->onDebugOutput(DebugCategory::Jobs, "not enabled");
    f.console->onJobAdded(client, job, {});
    // Six calls were made: the console shows the one INFO line, while the file has five lines in
    // call order, all but the message of the category that is off.
    EXPECT_EQ(out.take(), (std::vector<std::string>{"INFO Job added: " + j}));
    EXPECT_EQ(fileLines(path), (std::vector<std::string>{
                                   "VERB Job started: " + j + " by " + client.toStdString(),
                                   "VERB Job " + j + " updated progress: 0.33",
                                   "VERB Job logged: " + j + " (12): line \u00fc",
                                   "DEBUG Rpc: frame sent",
                                   "INFO Job added: " + j,
                               }));

    // Without a path the file output ends; the file stays as it was.
    f.console->setDebugFile(L"");
    f.console->onJobRemoved(client, job);
    // Still the five lines from before: the removal was reported on the console but no longer
    // reached the file.
    EXPECT_EQ(fileLines(path).size(), 5u);
    EXPECT_EQ(out.take(), (std::vector<std::string>{"INFO Job removed: " + j}));

    // With all categories a value without a name is "Uncategorized".
    f.console->setDebugFile(ov::from_utf8(path));
    f.console->enableAllDebugCategories();
    // 2147483647 is 2^31 - 1, that is bits 0 to 30 all set. This agrees with the bit test further
    // down, where position 31 is refused.
    EXPECT_EQ(f.console->debugCategories(), 2147483647);
    f.console->onDebugOutput(static_cast<DebugCategory>(17), "odd");
    // Just the last line is compared, so the test does not depend on whether opening the same path
    // again keeps the earlier lines.
    EXPECT_EQ(fileLines(path).back(), "DEBUG Uncategorized: odd");
    EXPECT_TRUE(out.take().empty());
}

// A debug file that cannot be made or opened is one line of the console, with the system's
// reason, and nothing of the logging library on the standard error, then or at later lines.
TEST(Console, DebugFileThatCannotBeWrittenIsOneWarningLine) {
    TemporaryFolder folder;
    // A regular file that a case below uses as if it were a folder. The temporary stream closes at
    // the end of the statement, so the file is complete before the cases run.
    std::ofstream(folder.file("plain")) << "x";
    // Three ways to fail: the parent folder can't be made, a part of the path is a file, and the
    // path itself is a folder. The reasons are the system's error texts in English.
    const struct {
        std::string path, reason;
    } cases[] = {
        {"/proc/x/y", "No such file or directory"},
        {folder.file("plain/debug.log"), "Not a directory"},
        {folder.path, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A new console for each case, so that the failed file of one case has no effect on the
        // next.
        ConsoleFixture f;
        CapturedOutput out;
        CapturedOutput errors(std::cerr);
        f.console->setVerboseLevel(1);
        f.console->setDebugFile(ov::from_utf8(c.path));
        // With all categories on, the debug message below has every reason to be written, yet with
        // no usable file it shows up nowhere.
        f.console->enableAllDebugCategories();
        f.console->onDebugOutput(DebugCategory::Rpc, "frame sent");
        f.console->onJobStarted(client, job);
        // The warning comes once, from setting the file; the two events after it do not repeat it,
        // and the VERB line still reaches the console.
        EXPECT_EQ(out.take(), (std::vector<std::string>{"WARN The debug file \"" + c.path + "\" cannot be written (" +
                                                            c.reason + "); the server runs on without it.",
                                                        "VERB Job started: " + j + " by " + client.toStdString()}));
        EXPECT_EQ(errors.take(), std::vector<std::string>{});
    }
    EXPECT_FALSE(std::filesystem::exists("/proc/x"));
}

TEST(Console, DebugCategoriesAreBitsOfOneWord) {
    ConsoleFixture f;
    EXPECT_EQ(f.console->debugCategories(), 0);
    f.console->enableDebugCategory(DebugCategory::Jobs);
    f.console->enableDebugCategory(DebugCategory::Rpc);
    // 10 is 8 + 2, so the two categories occupy bits 1 and 3, and enabling the second keeps the
    // first.
    EXPECT_EQ(f.console->debugCategories(), 10);
    try {
        // An enumerator's value is its bit position, and 0 to 30 are accepted. The word must stay
        // unchanged in type and width for this limit to hold. An exception of another type would
        // escape the handler and fail the test.
        f.console->enableDebugCategory(static_cast<DebugCategory>(31));
        ADD_FAILURE() << "position 31 was accepted";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid bitset position");
    }
}

TEST(Console, ProgressLinesAreThrottledPerJobByTheVerboseLevel) {
    ConsoleFixture f;
    CapturedOutput out;
    f.console->setIncludeProgress(true);

    // Level 7: at most one line per job in 2 s; the first change of a job always has one.
    f.console->setVerboseLevel(7);
    // The second change of each job follows at once, well within 2 s, and is dropped. The first
    // change of the other job is printed although a line was just written, which shows that the
    // time is kept per job.
    f.console->onJobProgressDidChange(job, 0.5);
    f.console->onJobProgressDidChange(job, 0.6);
    f.console->onJobProgressDidChange(other, 1e-5);
    f.console->onJobProgressDidChange(other, 0.7);
    EXPECT_EQ(out.take(), (std::vector<std::string>{"VERB Job " + j + " updated progress: 0.5",
                                                    "VERB Job " + other.toStdString() + " updated progress: 1e-05"}));
    // A finished or reset job starts afresh.
    f.console->onJobDidFinish(job, JobFinishType::Succeeded);
    f.console->onJobDidReset(other);
    // Removes the lines of the finish and the reset. The two changes below would still fall within
    // the 2 s of the earlier ones, so their lines prove that both events clear the job's record.
    out.take();
    f.console->onJobProgressDidChange(job, 1.0);
    f.console->onJobProgressDidChange(other, 0.25);
    EXPECT_EQ(out.take(), (std::vector<std::string>{"VERB Job " + j + " updated progress: 1",
                                                    "VERB Job " + other.toStdString() + " updated progress: 0.25"}));

    // Level 8 and above: every change.
    f.console->setVerboseLevel(8);
    // Both changes come directly after a line for the same job, so at level 7 neither would be
    // printed.
    f.console->onJobProgressDidChange(job, 0.1);
    f.console->onJobProgressDidChange(job, 0.2);
    EXPECT_EQ(out.take().size(), 2u);
}

TEST(Console, ProgressFiguresHaveTwoSignificantDigits) {
    struct Row {
        double value;
        const wchar_t* text;
    };
    // The figures are rounded, and trailing zeros are dropped: 0.999 becomes 1.0 and prints as 1,
    // a third prints as 0.33. Small values switch to the exponent form.
    for (const Row row : {Row{0.5, L"0.5"}, Row{1.0 / 3.0, L"0.33"}, Row{1.0, L"1"}, Row{1e-5, L"1e-05"}, Row{0.0, L"0"},
                          Row{0.999, L"1"}})
        EXPECT_EQ(console::progressText(row.value), row.text) << row.value;
}

TEST(Console, NodeListRows) {
    EXPECT_EQ(console::nodeListRows({}), (std::vector<std::wstring>{L"    (no processing nodes available)"}));
    const QList<Node> nodes{
        {3, "n-1", "scanner", "127.0.0.1", 4711},
        {2, "n-2", "", "", 1},    // wider than its column: the rest of the row moves right
        {7, "n-3", "h", "s", 2},  // no such state
        {-1, "n-4", "h", "s", 2},
    };
    // Rows are numbered from 1 and the state is padded to ten characters. Empty names stay as "(,
    // )", and the port is not part of the row. States out of range on either side, 7 and -1, read
    // "unknown".
    EXPECT_EQ(console::nodeListRows(nodes), (std::vector<std::wstring>{
                                                L"    1 idle       n-1 (scanner, 127.0.0.1)",
                                                L"    2 synchronizing n-2 (, )",
                                                L"    3 unknown    n-3 (h, s)",
                                                L"    4 unknown    n-4 (h, s)",
                                            }));
}

TEST(Console, JobListRows) {
    EXPECT_EQ(console::jobListRows({}, {}), (std::vector<std::wstring>{L"    (no jobs available)"}));
    // The job list finds its nodes here by identifier. The nodes differ in what they have to show:
    // a host name, just an address, neither of them, and a name containing place markers.
    const QList<Node> nodes{
        {4, "n-host", "scanner", "10.0.0.2", 1},
        {4, "n-second", "", "10.0.0.3", 1},
        {4, "n-none", "", "", 1},
        {4, "n-percent", "100%1 %2", "", 1},
    };
    using Protocol::JobState;
    const QList<Entry> jobs{
        {"j-1", "", {JobState::Waiting, 0.0}},
        {"j-2", "n-host", {JobState::Processing, 0.25}},
        {"j-3", "n-second", {JobState::Succeeded, 1.0}},
        {"j-4", "n-none", {JobState::Aborting, 0.5}},
        {"j-5", "n-gone", {JobState::Failed, 0.123}},
        {"j-6", "n-percent", {static_cast<JobState>(9), 0.999}},
    };
    // The node is shown by host name, else by address, else as "processing node", which also
    // covers a node no longer in the list. The markers in "100%1 %2" must come out untouched, so
    // inserted names may not be scanned for markers again. A job without a node ends in a single
    // space. The share has one decimal: 0.123 gives 12.3%.
    EXPECT_EQ(console::jobListRows(jobs, nodes), (std::vector<std::wstring>{
                                                     L"    1 pending*   0.0% j-1 ",
                                                     L"    2 running   25.0% j-2  (on scanner, n-host)",
                                                     L"    3 done     100.0% j-3  (on 10.0.0.3, n-second)",
                                                     L"    4 aborted*  50.0% j-4  (on processing node, n-none)",
                                                     L"    5 failed    12.3% j-5  (on processing node, n-gone)",
                                                     L"    6 ?         99.9% j-6  (on 100%1 %2, n-percent)",
                                                 }));
}

TEST(Console, ListIndexWidthGrowsFromAHundredEntries) {
    struct Row {
        int count;
        const wchar_t* first;
        const wchar_t* last;
    };
    // Numbers are padded to one character up to 99 entries and to two from 100 on. So "10" sticks
    // out by one place in a list of ten, and in a list of a hundred "1" gets one extra space while
    // "100" still sticks out.
    for (const Row row : {Row{9, L"    1 idle", L"    9 idle"}, Row{10, L"    1 idle", L"    10 idle"},
                          Row{99, L"    1 idle", L"    99 idle"}, Row{100, L"    1  idle", L"    100 idle"}}) {
        QList<Node> nodes;
        for (int i = 0; i < row.count; ++i) nodes.push_back({3, "n", "h", "s", 1});
        const auto rows = console::nodeListRows(nodes);
        // Checked before front() and back(), which need at least one row.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(row.count));
        EXPECT_EQ(rows.front().substr(0, std::wcslen(row.first)), row.first) << row.count;
        EXPECT_EQ(rows.back().substr(0, std::wcslen(row.last)), row.last) << row.count;
    }
}

TEST(Console, ListsPrintNothingWithoutAnApplication) {
    ConsoleFixture f;
    CapturedOutput out;
    // Takes away the console's pointer alone; the fixture still holds the application. Neither
    // list prints even its heading then, and the start event is reduced to its own line.
    f.console->setApplication({});
    f.console->listNodes();
    f.console->listJobs();
    f.console->onServerDidStart(true);
    EXPECT_EQ(out.take(), (std::vector<std::string>{"INFO Starting done"}));
}
