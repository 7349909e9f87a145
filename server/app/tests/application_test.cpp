// The application object in-process: its port choice and backup timer, start and stop with their
// signals, retries of failed starts, restarts and ends after master failures, and the state file
// written before the queue changes are signalled.
#include "server/app/distribution_server_application.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QTimer>

#include "libs/serialization/archiver.h"
#include "server/app/tests/app_fixture.h"
#include "server/app/tests/app_test_support.h"
#include "server/app/tests/loopback_namespace.h"
#include "server/rpc/errors.h"

using namespace std::chrono_literals;
using namespace Distribution;
using namespace Distribution::testing;

// Tests the application from its plain helper functions up to a running server. Port choice and
// the backup interval are checked with tables; later tests start a real server on loopback ports
// with a temporary data folder and compare the recorded signal lines with exact lists, so order
// and number count as well as content. Failures and job reports are injected by calling the
// application's handlers directly, and restarts are awaited by turning the event loop.
TEST(PortChoice, DefaultRangeMovesDownByTwoAndWraps) {
    std::uint16_t last = 0;
    std::vector<std::uint16_t> ports;
    // The odd ports from 55999 down to 55001 make 500 starts; one more is needed to see the wrap.
    for (int start = 0; start < 501; ++start) {
        const auto choice = choosePort(0, last, 55000, 56000);
        EXPECT_EQ(choice.lastPickedPort, choice.rpcPort);
        // The choice keeps no state of its own: handing the last picked port back in is what moves
        // the next call on. From 55999 it gives 55997, and from 55001 the candidate 54999 lies
        // below the range, so it returns to 55999.
        last = choice.lastPickedPort;
        ports.push_back(choice.rpcPort);
    }
    EXPECT_EQ(ports[0], 55999);
    EXPECT_EQ(ports[1], 55997);
    EXPECT_EQ(ports[499], 55001);  // the 500th pair is 55001 and 55002
    EXPECT_EQ(ports[500], 55999);  // the 501st start wraps
}

TEST(PortChoice, ConfiguredPortIsUsedAndLeavesTheCandidate) {
    struct Row {
        std::uint16_t configured, last;
        std::uint32_t first, end;
        std::uint16_t port, lastAfter;
    };
    // A configured port comes back unchanged and leaves the last picked port alone, so 55997 is
    // still there for a later automatic choice. Without one, the candidate is the last port minus
    // two: 4 gives 2, which is accepted, while 2 gives 0 and 1 would go below zero, so both return
    // to 99, the top of a range ending at 100.
    const Row rows[] = {
        {5000, 0, 55000, 56000, 5000, 0},
        {5000, 55997, 55000, 56000, 5000, 55997},
        {0, 55001, 55000, 56000, 55999, 55999},
        // A candidate that would fall to 0 or wrap below it starts again at the top.
        {0, 2, 0, 100, 99, 99},
        {0, 1, 0, 100, 99, 99},
        {0, 4, 0, 100, 2, 2},
    };
    for (const auto& row : rows) {
        const auto choice = choosePort(row.configured, row.last, row.first, row.end);
        EXPECT_EQ(choice.rpcPort, row.port) << row.configured << " " << row.last;
        EXPECT_EQ(choice.lastPickedPort, row.lastAfter) << row.configured << " " << row.last;
    }
}

TEST(BackupTimer, IntervalsOfZeroOrLessMeanNoBackupAndLargeOnesAreClamped) {
    struct Row {
        std::int64_t seconds;
        int milliseconds;
    };
    // The result has to fit an int of milliseconds. INT_MAX / 1000 is 2147483 seconds, which gives
    // 2147483000 and still fits; one second more would be 2147484000, above INT_MAX, and is
    // clamped. INT64_MAX shows that the limit must be applied before a multiplication could
    // overflow.
    for (const Row row : {Row{0, 0}, Row{-1, 0}, Row{INT64_MIN, 0}, Row{1, 1000}, Row{90, 90000},
                          Row{INT_MAX / 1000, INT_MAX / 1000 * 1000}, Row{INT_MAX / 1000 + 1, INT_MAX},
                          Row{INT64_MAX, INT_MAX}})
        EXPECT_EQ(backupTimerMilliseconds(row.seconds), row.milliseconds) << row.seconds;
}

// The notification port is the RPC port plus one, so 65535 would need port 65536, which does not
// exist. 65534 is the highest port that leaves room for the pair.
TEST(Application, RefusesPort65535) {
    ApplicationFixture f;
    EXPECT_THROW(f.app->setPort(65535), std::invalid_argument);
    // A refused port leaves the earlier setting in place, here the initial 0.
    EXPECT_EQ(f.app->port(), 0);
    f.app->setPort(65534);
    EXPECT_EQ(f.app->port(), 65534);
}

// The file the saves replace, whose lock keeps a second server off: through links to a regular
// file (absolute, relative, a chain) the file itself, fully resolved; else the state file's own
// place in the resolved folder, where a start sets a link to nothing or to a folder aside.
TEST(Application, StateFileResolvesThroughLinksToTheFileTheSavesReplace) {
    namespace fs = std::filesystem;
    // Each case builds its own files and links and returns the path it expects, so a new kind of
    // link needs just one more entry. The maker runs after both folders exist and before the
    // application is given its data folder.
    const struct {
        const char* label;
        // Makes what stands at `state` (in `folder`, beside `elsewhere`); returns the expected file.
        std::function<fs::path(const fs::path& folder, const fs::path& elsewhere)> make;
    } cases[] = {
        {"no file", [](const fs::path& folder, const fs::path&) { return folder / "server.state"; }},
        {"a regular file",
         [](const fs::path& folder, const fs::path&) {
             std::ofstream(folder / "server.state") << "x";
             return folder / "server.state";
         }},
        {"an absolute link",
         [](const fs::path& folder, const fs::path& elsewhere) {
             std::ofstream(elsewhere / "real.state") << "x";
             fs::create_symlink(elsewhere / "real.state", folder / "server.state");
             return elsewhere / "real.state";
         }},
        {"a relative chain",
         [](const fs::path& folder, const fs::path& elsewhere) {
             std::ofstream(elsewhere / "real.state") << "x";
             fs::create_symlink("real.state", elsewhere / "hop");
             fs::create_symlink(fs::relative(elsewhere / "hop", folder), folder / "server.state");
             return elsewhere / "real.state";
         }},
        {"a dangling link",
         [](const fs::path& folder, const fs::path& elsewhere) {
             fs::create_symlink(elsewhere / "gone.state", folder / "server.state");
             return folder / "server.state";
         }},
        {"a link to a directory",
         [](const fs::path& folder, const fs::path& elsewhere) {
             fs::create_directory_symlink(elsewhere, folder / "server.state");
             return folder / "server.state";
         }},
    };
    // Every case runs twice, the second time with the data folder itself reached through a link.
    // The expected path stays the same, because the folder is resolved as well.
    for (const bool folderBehindALink : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (folderBehindALink ? ", the data folder behind a link" : ""));
            TemporaryFolder root;
            // The temporary folder may itself lie behind a link. Without canonical() the expected
            // text would keep that link, and the string comparison below would fail although both
            // paths name the same file.
            const fs::path folder = fs::canonical(root.path) / "data";
            const fs::path elsewhere = fs::canonical(root.path) / "elsewhere";
            fs::create_directories(folder);
            fs::create_directories(elsewhere);
            const fs::path expected = c.make(folder, elsewhere);
            ApplicationFixture f;
            if (folderBehindALink) fs::create_directory_symlink(folder, root.file("data-link"));
            f.app->setDataDirectory(folderBehindALink ? root.file("data-link") : folder.string());
            EXPECT_EQ(f.app->resolvedStateFilePath().string(), expected.string());
            // The lock's name comes from the resolved file and not from the configured folder, so
            // two data folders whose links lead to one state file also share one lock.
            EXPECT_EQ(f.app->stateLockFilePath().string(), expected.string() + ".lock");
        }
    }
}

TEST(Application, StartAndStopSignalOnceAndKeepOneBackupTimer) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    struct Row {
        std::int64_t seconds;
        int timerInterval;  // 0: no backup timer
    };
    for (const Row row : {Row{90, 90000}, Row{0, 0}, Row{-4, 0}, Row{INT64_MAX, INT_MAX}}) {
        SCOPED_TRACE(row.seconds);
        TemporaryFolder data;
        ApplicationFixture f;
        // Missing parents are made by the first save.
        f.app->setDataDirectory(data.file("a/b/c"));
        const std::uint16_t port = freePortPair();
        f.app->setPort(port);
        f.app->setBackupInterval(row.seconds);
        EXPECT_TRUE(f.app->serverIdentifier().isEmpty());

        f.app->start();
        f.app->start();  // running: nothing happens
        EXPECT_EQ(f.events(), (std::vector<std::string>{"serverWillStart", "serverDidStart 1"}));
        // A configured port is not an automatic pick, so the picked port stays 0.
        EXPECT_EQ(f.app->pickedPort(), 0);
        // The text form of a UUID has 36 characters: 32 hexadecimal digits and 4 hyphens.
        EXPECT_EQ(f.app->serverIdentifier().size(), 36);
        // Saved by the start itself, long before any backup.
        EXPECT_EQ(text(readStateFile(data.file("a/b/c/server.state")).identifier), f.app->serverIdentifier().toStdString());
        EXPECT_TRUE(canConnect(port));
        // The search covers the timers among the application's children, so a timer added by the
        // second start() would make the size 2, and an interval of zero or less must leave none at
        // all.
        const auto timers = f.app->findChildren<QTimer*>();
        if (row.timerInterval == 0) {
            EXPECT_TRUE(timers.isEmpty());
        } else {
            ASSERT_EQ(timers.size(), 1);
            EXPECT_TRUE(timers[0]->isActive());
            EXPECT_EQ(timers[0]->interval(), row.timerInterval);
        }

        // Dropping the start's lines lets the next comparison show the stop's signals alone.
        f.clearEvents();
        f.app->stop();
        f.app->stop();  // stopped: nothing happens
        EXPECT_EQ(f.events(), (std::vector<std::string>{"serverWillStop", "serverDidStop"}));
        EXPECT_FALSE(f.app->isStarted());
        // Stopping keeps the file on disk, while the job list and the identifier are empty once no
        // server runs.
        EXPECT_TRUE(std::filesystem::is_regular_file(data.file("a/b/c/server.state")));
        EXPECT_TRUE(f.app->jobList().isEmpty());
        EXPECT_TRUE(f.app->serverIdentifier().isEmpty());
    }
}

TEST(Application, FailedStartIsRetriedAfterTheRestartDelay) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    TemporaryFolder data;
    ApplicationFixture f;
    f.app->setDataDirectory(data.path);
    const std::uint16_t port = freePortPair();
    // Only the second port of the pair is taken. The RPC port is free, so the start has to fail as
    // a whole when just the notification port cannot be opened.
    auto blocker = std::make_unique<Listener>(static_cast<std::uint16_t>(port + 1));  // the notification port
    ASSERT_TRUE(blocker->bound());
    f.app->setPort(port);
    f.app->setRestartDelay(300ms);
    f.app->start();
    EXPECT_EQ(f.events(), (std::vector<std::string>{"serverWillStart", "serverDidStart 0"}));
    EXPECT_FALSE(f.app->isStarted());
    EXPECT_FALSE(std::filesystem::exists(data.file("server.state")));  // a failed start saves nothing
    EXPECT_EQ(f.app->startFailure().toStdString(),
              "Cannot listen on port " + std::to_string(port + 1) + ": Address already in use");
    // A failed start and an ended one are different states: isStarted() is false here, yet the
    // application still means to try again.
    EXPECT_FALSE(f.app->startEnded());  // retried, not the end of the program

    // The port has to be released before the loop is turned, or the retry would meet the same
    // listener and add another "serverDidStart 0" to the list.
    blocker.reset();
    ASSERT_TRUE(ApplicationFixture::runUntil([&] { return f.count("serverDidStart 1") == 1; }));
    EXPECT_EQ(f.events(), (std::vector<std::string>{"serverWillStart", "serverDidStart 0", "serverWillStart",
                                                    "serverDidStart 1"}));
    // A successful start clears the message left by the failed one.
    EXPECT_TRUE(f.app->startFailure().isEmpty());
}

TEST(Application, MasterFailuresRestartTheServerOrEndTheEventLoop) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    struct Row {
        const char* what;
        std::exception_ptr failure;
        bool restarts;
    };
    // An exception_ptr can hold any thrown value, so the table includes the int 42, which a
    // handler for std::exception would not catch. The last column tells whether the failure leads
    // to a new start or to the end of the event loop.
    const Row rows[] = {
        {"RPC error", std::make_exception_ptr(Rpc::BrokenTransport()), true},
        {"standard error", std::make_exception_ptr(std::runtime_error("disk gone")), true},
        {"unknown archive type", std::make_exception_ptr(ov::serialization::unknown_type("'X' cannot be deserialized.")), false},
        {"not a standard exception", std::make_exception_ptr(42), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryFolder data;
        // The last picked port belongs to the application object, so a new fixture for each row
        // begins at 55999 again.
        ApplicationFixture f;
        f.app->setDataDirectory(data.path);
        f.app->setRestartDelay(200ms);
        f.app->start();  // no configured port: 55999, then 55997 after a restart
        ASSERT_TRUE(f.app->isStarted());
        EXPECT_EQ(f.app->pickedPort(), 55999);
        // The first start has already recorded "serverDidStart 1". Without this call the wait
        // below would end at once, before any restart.
        f.clearEvents();

        f.app->onMasterFailure(row.failure);
        if (row.restarts) {
            ASSERT_TRUE(ApplicationFixture::runUntil([&] { return f.count("serverDidStart 1") == 1; }));
            EXPECT_EQ(f.events(), (std::vector<std::string>{"serverFailure", "serverWillStop", "serverDidStop",
                                                            "serverWillStart", "serverDidStart 1"}));
            // The last picked port survives the restart, so the new server moves on to 55999 - 2 =
            // 55997.
            EXPECT_EQ(f.app->pickedPort(), 55997);
        } else {
            // The terminate event ends a running loop with code 0; a guard ends a stuck one with 1.
            QTimer::singleShot(10000, f.app.get(), [] { QCoreApplication::exit(1); });
            EXPECT_EQ(QCoreApplication::exec(), 0);
            EXPECT_EQ(f.events(), (std::vector<std::string>{"serverFailure", "serverWillStop", "serverDidStop"}));
            EXPECT_FALSE(f.app->isStarted());
        }
    }
}

// Two failures in a row: the first restart starts a master, the second stops it and starts
// another on the next pair.
TEST(Application, TwoFailuresInARowRestartTwice) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    TemporaryFolder data;
    ApplicationFixture f;
    f.app->setDataDirectory(data.path);
    f.app->setRestartDelay(200ms);
    f.app->start();
    ASSERT_TRUE(f.app->isStarted());
    f.clearEvents();
    f.app->onMasterFailure(std::make_exception_ptr(std::runtime_error("one")));
    f.app->onMasterFailure(std::make_exception_ptr(std::runtime_error("two")));
    ASSERT_TRUE(ApplicationFixture::runUntil([&] { return f.count("serverDidStart 1") == 2; }));
    // Both failures are signalled at once, before either restart runs. Each then gets its own stop
    // and start, so the two are not merged into one.
    EXPECT_EQ(f.events(), (std::vector<std::string>{"serverFailure", "serverFailure", "serverWillStop", "serverDidStop",
                                                    "serverWillStart", "serverDidStart 1", "serverWillStop",
                                                    "serverDidStop", "serverWillStart", "serverDidStart 1"}));
    // Three starts have picked 55999, 55997 and 55995.
    EXPECT_EQ(f.app->pickedPort(), 55995);
}

// The queue changes and completed processing steps rewrite the state file before they signal;
// progress and log lines do not.
TEST(Application, SavingReportsWriteTheStateFileBeforeTheySignal) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    TemporaryFolder data;
    ApplicationFixture f;
    f.app->setDataDirectory(data.path);
    f.app->setPort(freePortPair());
    f.app->start();
    ASSERT_TRUE(f.app->isStarted());
    const std::string state = data.file("server.state");

    using A = DistributionServerApplication;
    A* a = f.app.get();
    bool existedAtSignal = false;
    auto probe = [&] { existedAtSignal = std::filesystem::exists(state); };
    const auto onAny = [&](auto signal) {
        // The direct connection runs the probe during the emit, so it sees the disk as it is at
        // that moment. With a queued one, a file saved after the signal would pass as well.
        return QObject::connect(a, signal, a, [probe](auto...) { probe(); }, Qt::DirectConnection);
    };
    // connect() returns a connection that converts to false when it failed. Checking each one
    // keeps a missing connection from looking like a missing save.
    for (auto connection : {onAny(&A::jobAdded), onAny(&A::jobRemoved), onAny(&A::jobMoved), onAny(&A::jobStarted),
                            onAny(&A::jobStopped), onAny(&A::jobCannotBegin), onAny(&A::jobDidBegin),
                            onAny(&A::jobProgressDidChange), onAny(&A::jobDidLogMessage), onAny(&A::jobDidUpdate),
                            onAny(&A::jobDidFinish), onAny(&A::jobDidReset)})
        ASSERT_TRUE(connection);

    const Uuid node = boost::uuids::uuid{{1, 2, 3, 4, 5, 6, 0x47, 8, 0x89, 10, 11, 12, 13, 14, 15, 16}};
    const Uuid job = boost::uuids::uuid{{0xa1, 2, 3, 4, 5, 6, 0x47, 8, 0x89, 10, 11, 12, 13, 14, 15, 16}};
    using Protocol::JobFinishType;
    struct Row {
        const char* report;
        std::function<void()> call;
        bool saves;
    };
    const Row rows[] = {
        {"onJobAdded", [&] { a->onJobAdded(node, job, makeJobParameters(L"x")); }, true},
        {"onJobRemoved", [&] { a->onJobRemoved(node, job); }, true},
        {"onJobMoved", [&] { a->onJobMoved(node, job, 0, 1); }, true},
        {"onJobStarted", [&] { a->onJobStarted(node, job); }, true},
        {"onJobStopped", [&] { a->onJobStopped(node, job, JobFinishType::Aborted); }, true},
        {"onJobCannotBegin", [&] { a->onJobCannotBegin(node, job); }, true},
        {"onJobDidBegin", [&] { a->onJobDidBegin(node, job, "host", 4711); }, true},
        {"onJobProgressDidChange", [&] { a->onJobProgressDidChange(node, job, 0.5); }, false},
        {"onJobDidLogMessage", [&] { a->onJobDidLogMessage(node, job, 3, Protocol::LogMessage{}); }, false},
        {"onJobDidUpdate", [&] { a->onJobDidUpdate(node, job); }, true},
        {"onJobDidFinish", [&] { a->onJobDidFinish(node, job, JobFinishType::Succeeded); }, true},
        {"onJobDidReset", [&] { a->onJobDidReset(node, job); }, true},
    };
    for (const auto& row : rows) {
        // With the file gone before each report, only a save made by that report can bring it
        // back. Removing a file that is already absent, as after a report that does not save, is
        // no error.
        std::filesystem::remove(state);
        // The flag starts as the opposite of what is expected, so a signal that never arrives
        // fails the row. For onJobProgressDidChange it starts true, and only a probe that finds no
        // file sets it to false.
        existedAtSignal = !row.saves;
        row.call();
        EXPECT_EQ(existedAtSignal, row.saves) << row.report;
    }

    // Several log lines arrive as one signal per line, with consecutive indices.
    f.clearEvents();
    a->onJobDidLogMessages(node, job, 7, std::vector<Protocol::LogMessage>(3));
    const std::string j = text(job);
    EXPECT_EQ(f.events(), (std::vector<std::string>{"jobDidLogMessage " + j + " 7", "jobDidLogMessage " + j + " 8",
                                                    "jobDidLogMessage " + j + " 9"}));
}

TEST(Application, BackupWithoutAServerReportsAnEmptyFailure) {
    ApplicationFixture f;
    // invokeMethod() finds the slot by its name at run time and returns false if there is none, so
    // renaming performBackup breaks this test without a compile error.
    ASSERT_TRUE(QMetaObject::invokeMethod(f.app.get(), "performBackup", Qt::DirectConnection));
    // The fixture writes "empty" for a null exception_ptr: with no server running there is no
    // error to pass on, but the backup is still reported as failed.
    EXPECT_EQ(f.events(), (std::vector<std::string>{"backupFailed empty"}));
}

TEST(Application, JobListHasTheQueueWithEmptyNodeTexts) {
    OV_REQUIRE_LOOPBACK_NAMESPACE();
    TemporaryFolder data;
    ApplicationFixture f;
    f.app->setDataDirectory(data.path);
    const std::uint16_t port = freePortPair();
    f.app->setPort(port);
    f.app->start();
    ASSERT_TRUE(f.app->isStarted());
    TestClient client(port);
    const Uuid first = client.addJob(L"first");
    const Uuid second = client.addJob(L"second");
    const auto jobs = f.app->jobList();
    // The size is asserted before indexing, since reading jobs[1] from a shorter list would be out
    // of range.
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[0].identifier.toStdString(), text(first));
    EXPECT_EQ(jobs[1].identifier.toStdString(), text(second));
    // A waiting job has no node yet. Its text is empty and not a row of zeros, because
    // identifierText() turns the nil UUID into an empty string, as the last line checks.
    EXPECT_TRUE(jobs[0].node.isEmpty());
    EXPECT_EQ(jobs[0].progress.state, Protocol::JobState::Waiting);
    // The connected test client only adds jobs and does not count as a node.
    EXPECT_TRUE(f.app->nodeList().isEmpty());
    EXPECT_EQ(f.count("jobAdded " + text(first)), 1);
    EXPECT_TRUE(DistributionServerApplication::identifierText(Uuid{}).isEmpty());
}
