#include "processing/materials/data_monitor.h"

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "processing/materials/detail/data_monitor_steps.h"
#include "processing/materials/tests/monitoring_test_support.h"

namespace Libraries::Monitoring {
namespace data_monitor_test {

using monitoring_test::TempFolder;
using monitoring_test::wide;
using monitoring_test::writeFile;
namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

int ownerA = 0;
int ownerB = 0;

FileSystemMonitoringReportPtr report(const std::wstring& path, int kind, std::set<const void*> owners = {&ownerA}) {
    auto r = std::make_shared<FileSystemMonitoringReport>(path, kind);
    r->owners = std::move(owners);
    return r;
}

std::vector<int> kinds(const std::list<FileSystemMonitoringReportPtr>& reports) {
    std::vector<int> k;
    for (const auto& r : reports) k.push_back(r->kind);
    return k;
}

TEST(DataMonitorSteps, AppendReportsCollapsesBurstsOfOneEntry) {
    struct Row {
        const char* name;
        std::vector<int> arriving;  // kinds for one path and owner, in order
        std::vector<int> pending;
    };
    const Row rows[] = {
        {"three writes", {1, 1, 1}, {1}},
        {"create then write", {0, 1}, {0}},
        {"write then delete", {1, 3}, {3}},
        {"delete then create", {3, 0}, {3, 0}},
        {"delete, create, write", {3, 0, 1}, {3, 0}},
        {"delete, create, delete", {3, 0, 3}, {3, 0, 3}},
        {"create then delete", {0, 3}, {0, 3}},
        {"two renames", {2, 2}, {2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::list<FileSystemMonitoringReportPtr> pending;
        for (int kind : row.arriving) detail::appendReports(pending, {report(L"/m/a.axf", kind)});
        EXPECT_EQ(kinds(pending), row.pending);
    }
}

TEST(DataMonitorSteps, AppendReportsKeepsOtherPathsAndOwnersApart) {
    std::list<FileSystemMonitoringReportPtr> pending;
    detail::appendReports(pending, {report(L"/m/a.axf", 1), report(L"/m/a.axf", 1, {&ownerB}), report(L"/m/b.axf", 1),
                                    report(L"/m//a.axf", 1)});
    ASSERT_EQ(pending.size(), 3u);  // "/m//a.axf" is "/m/a.axf" element by element
    EXPECT_EQ((*std::next(pending.begin()))->owners, (std::set<const void*>{&ownerB}));
}

TEST(DataMonitorSteps, DueReportsLeaveOldestFirstAfterTheDelay) {
    std::list<FileSystemMonitoringReportPtr> pending;
    const Clock::time_point now = Clock::now();
    for (int age : {450, 200, 199, 300}) {
        pending.push_back(report(L"/m/" + std::to_wstring(age), 1));
        pending.back()->madeAt = now - std::chrono::milliseconds(age);
    }
    const auto due = detail::takeDueReports(pending, now, std::chrono::milliseconds(200));
    ASSERT_EQ(due.size(), 2u);  // the 300 ms report waits behind the 199 ms one
    EXPECT_EQ(due.front()->path, L"/m/450");
    EXPECT_EQ(due.back()->path, L"/m/200");
    EXPECT_EQ(pending.size(), 2u);
}

TEST(DataMonitorSteps, SuppressionsTakeOwnersOut) {
    const Clock::time_point start = Clock::now();
    auto entry = [&](const void* owner, bool drop, int kind = 1) {
        auto e = std::make_shared<detail::SuppressionEntry>();
        e->path = L"/M/A.axf";  // letter case is ignored
        e->kind = kind;
        e->owner = owner;
        e->dropAfterUse = drop;
        e->lifetime = 1000;
        e->start = start;
        return e;
    };
    std::list<detail::SuppressionEntryPtr> list{entry(&ownerA, true), entry(nullptr, false, 3)};
    auto r = report(L"/m/a.axf", 1, {&ownerA, &ownerB});
    detail::applySuppressions(*r, list);
    EXPECT_EQ(r->owners, (std::set<const void*>{&ownerB}));
    EXPECT_EQ(list.size(), 1u);  // used and dropped

    auto removed = report(L"/m/a.axf", 3, {&ownerA, &ownerB});
    detail::applySuppressions(*removed, list);
    EXPECT_TRUE(removed->owners.empty());
    EXPECT_EQ(list.size(), 1u);  // kept for further use

    detail::eraseExpiredSuppressions(list, start + std::chrono::milliseconds(999));
    EXPECT_EQ(list.size(), 1u);
    detail::eraseExpiredSuppressions(list, start + std::chrono::milliseconds(1000));
    EXPECT_TRUE(list.empty());
}

TEST(DataMonitorSteps, RequestedPathsThatExistOrAreDeniedAreKept) {
    TempFolder temp;
    const fs::path locked = temp.path / "locked";
    fs::create_directories(locked / "inner");
    fs::permissions(locked, fs::owner_all);
    const std::vector<fs::path> requested{temp.path / "missing", locked / "inner", temp.path, temp.path};
    const std::vector<fs::path> expected{temp.path, locked / "inner"};
    EXPECT_EQ(detail::monitorablePaths(requested), expected);
    OV_EXPECT_AS_NOBODY([&] { return detail::monitorablePaths(requested) == expected; });
}

// Receives the monitor's reports for one owner on the monitoring thread.
class Receiver {
public:
    explicit Receiver(const void* owner) : owner(owner) {
        connection = DataMonitor::getInstance()->fileOrDirectoryChanged.connect([this](FileSystemMonitoringReportPtr r) {
            if (r->owners.count(this->owner) == 0) return;
            std::shared_future<void> hold;
            {
                std::lock_guard lock(mutex);
                received.push_back({r, Clock::now()});
                condition.notify_all();
                if (!holdAt.empty() && r->path == holdAt) {
                    holdAt.clear();
                    held.set_value();
                    hold = released;
                }
            }
            if (hold.valid()) hold.wait_for(std::chrono::seconds(30));
        });
    }
    ~Receiver() {
        connection.disconnect();
        DataMonitor::getInstance()->requestMonitoring(std::make_shared<std::vector<PathPtr>>(), owner, 0);
    }

    struct Entry {
        FileSystemMonitoringReportPtr report;
        Clock::time_point at;
    };

    // Waits (at most 20 s) for a report of `path` and `kind`; takes everything received until then.
    std::vector<Entry> waitFor(const fs::path& path, int kind) {
        std::unique_lock lock(mutex);
        const bool came = condition.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::any_of(received.begin(), received.end(),
                               [&](const Entry& e) { return e.report->path == wide(path) && e.report->kind == kind; });
        });
        EXPECT_TRUE(came) << "no report of kind " << kind << " for " << path;
        std::vector<Entry> taken;
        taken.swap(received);
        return taken;
    }

    // Writes `marker`, an existing file in a watched folder that nothing else writes, and takes
    // every report up to its own. Reports leave oldest first, so all that the changes before it
    // caused have come by then.
    std::vector<Entry> reportsUntil(const fs::path& marker) {
        writeFile(marker);
        return waitFor(marker, 1);
    }

    // Runs `changes` while the monitoring thread waits in this receiver's slot, held there by the
    // report of `gate` (an existing file in a watched folder that nothing else writes): the monitor
    // then reads all their events in one pass, however the two threads are scheduled.
    void whileTheMonitorWaits(const fs::path& gate, const std::function<void()>& changes) {
        std::promise<void> release;
        std::future<void> holding;
        {
            std::lock_guard lock(mutex);
            holdAt = wide(gate);
            held = std::promise<void>();
            holding = held.get_future();
            released = release.get_future().share();
        }
        writeFile(gate);
        EXPECT_EQ(holding.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "no report of " << gate;
        changes();
        release.set_value();
    }

    // Watches `folder` and returns once a report shows that the watch is in place.
    void watch(const fs::path& folder) {
        auto paths = std::make_shared<std::vector<PathPtr>>();
        paths->push_back(std::make_shared<fs::path>(folder));
        paths->push_back(std::make_shared<fs::path>(folder));  // the same folder twice counts once
        paths->push_back(std::make_shared<fs::path>(folder / "no-such-folder"));
        DataMonitor::getInstance()->requestMonitoring(paths, owner, 0);
        for (int i = 0; i < 50; ++i) {
            writeFile(folder / ("probe" + std::to_string(i)));
            std::unique_lock lock(mutex);
            if (condition.wait_for(lock, std::chrono::milliseconds(200), [&] { return !received.empty(); })) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::lock_guard lock(mutex);
        received.clear();
    }

    const void* owner;

private:
    boost::signals2::connection connection;
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<Entry> received;
    std::wstring holdAt;  // the path whose next report holds the monitoring thread
    std::promise<void> held;
    std::shared_future<void> released;
};

std::vector<int> kindsFor(const std::vector<Receiver::Entry>& entries, const fs::path& path) {
    std::vector<int> k;
    for (const auto& e : entries) {
        if (e.report->path == wide(path)) k.push_back(e.report->kind);
    }
    return k;
}

TEST(DataMonitor, BurstsCollapseAndReportsWaitTheirDelay) {
    TempFolder temp;
    Receiver receiver(&ownerA);
    const fs::path file = temp.path / "a.axf";
    writeFile(file);
    // A gate and a marker for each step, made before the watch so that their writes are
    // modifications, which report the file alone.
    std::vector<fs::path> gates, markers;
    for (int step = 0; step < 5; ++step) {
        gates.push_back(temp.path / ("gate" + std::to_string(step)));
        markers.push_back(temp.path / ("marker" + std::to_string(step)));
        writeFile(gates.back());
        writeFile(markers.back());
    }
    receiver.watch(temp.path);
    // Each burst is made while the monitor waits, so it is one burst on any machine.
    const auto step = [&](int n, const std::function<void()>& changes) {
        receiver.whileTheMonitorWaits(gates[static_cast<std::size_t>(n)], changes);
        return receiver.reportsUntil(markers[static_cast<std::size_t>(n)]);
    };

    std::vector<Receiver::Entry> entries = step(0, [&] {
        for (int i = 0; i < 3; ++i) writeFile(file);
    });
    EXPECT_EQ(kindsFor(entries, file), std::vector<int>{1});
    for (const auto& e : entries) {
        EXPECT_GE(e.at - e.report->madeAt, std::chrono::milliseconds(200));
        EXPECT_EQ(e.report->owners, (std::set<const void*>{&ownerA}));
    }

    entries = step(1, [&] {
        writeFile(file);
        fs::remove(file);
    });
    EXPECT_EQ(kindsFor(entries, file), std::vector<int>{3});

    entries = step(2, [&] { writeFile(file); });
    EXPECT_EQ(kindsFor(entries, file), std::vector<int>{0});  // created and written: one report
    EXPECT_EQ(kindsFor(entries, temp.path), std::vector<int>{1});

    entries = step(3, [&] {
        fs::remove(file);
        writeFile(file);
    });
    EXPECT_EQ(kindsFor(entries, file), (std::vector<int>{3, 0}));
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LE(entries[i - 1].report->madeAt, entries[i].report->madeAt);

    entries = step(4, [&] { fs::rename(file, temp.path / "b.axf"); });
    ASSERT_EQ(kindsFor(entries, file), std::vector<int>{2});
}

TEST(DataMonitor, AnEmptyReplacementEndsTheOwnersWatches) {
    TempFolder temp;
    Receiver ended(&ownerB);
    ended.watch(temp.path);
    auto missing = std::make_shared<std::vector<PathPtr>>();
    missing->push_back(std::make_shared<fs::path>(temp.path / "gone"));
    DataMonitor::getInstance()->requestMonitoring(missing, &ownerB, 0);
    // Requests are applied in the order they came: once another owner's watch of the folder shows,
    // the replacement is in force.
    Receiver other(&ownerA);
    other.watch(temp.path);

    writeFile(temp.path / "after.axf");
    const auto entries = other.waitFor(temp.path / "after.axf", 0);
    ASSERT_EQ(kindsFor(entries, temp.path / "after.axf"), std::vector<int>{0});
    for (const auto& e : entries) EXPECT_EQ(e.report->owners, (std::set<const void*>{&ownerA})) << e.report->path;
}

TEST(DataMonitor, OneMonitorWithItsNamedThread) {
    EXPECT_EQ(DataMonitor::getInstance(), DataMonitor::getInstance());
    // The thread names itself once it runs.
    bool found = false;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (int attempt = 0; !found && (attempt == 0 || Clock::now() < deadline); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DIR* tasks = ::opendir("/proc/self/task");
        if (!tasks) break;
        while (dirent* e = ::readdir(tasks)) {
            std::string name;
            std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm") >> name;
            found = found || name == "FileMonitoringT";
        }
        ::closedir(tasks);
    }
    EXPECT_TRUE(found);
}

}  // namespace data_monitor_test
}  // namespace Libraries::Monitoring
