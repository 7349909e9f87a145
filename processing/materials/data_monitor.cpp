// The data monitor's thread and its steps. The thread alone touches the tree, the pending
// reports and the suppressions; other threads only push onto the queues.
#include "processing/materials/data_monitor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <shared_mutex>

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include "libs/base/crash_handling.h"
#include "libs/base/safe_thread.h"
#include "processing/materials/detail/data_monitor_steps.h"
#include "processing/utils/logging.h"
#include "processing/utils/paths.h"

namespace fs = boost::filesystem;

namespace Libraries::Monitoring {

namespace detail {

namespace {

// The owners are compared as a whole, so reports on one path with different owner sets stay
// separate and are never merged. The cheaper comparison comes first.
bool samePathAndOwners(const FileSystemMonitoringReport& a, const FileSystemMonitoringReport& b) {
    return a.owners == b.owners && KORVELT::utils::toPath(a.path) == KORVELT::utils::toPath(b.path);
}

}  // namespace

// Works in place on the pending list, so reports within one batch merge with each other too. Kinds
// 1, 1, 3 for one entry end as a single report of kind 3, while 0, 1, 3 end as 0 followed by 3.
void appendReports(std::list<FileSystemMonitoringReportPtr>& pending, const std::vector<FileSystemMonitoringReportPtr>& reports) {
    for (const FileSystemMonitoringReportPtr& n : reports) {
        // Only the newest report of the entry counts: deleted, created, deleted again must end
        // as removed, not be folded into the first removal.
        const auto e = std::find_if(pending.rbegin(), pending.rend(),
                                    [&](const FileSystemMonitoringReportPtr& x) { return samePathAndOwners(*x, *n); });
        if (e != pending.rend()) {
            FileSystemMonitoringReport& earlier = **e;
            if (earlier.kind == n->kind) continue;
            // Kind 1 straight after a pending kind 0 adds nothing, so the pending report stands
            // for both.
            if (earlier.kind == 0 && n->kind == 1) continue;
            if (earlier.kind == 1 && n->kind == 3) {
                // The earlier report keeps its place and its madeAt, so folding neither postpones
                // its emission nor disturbs the age order that takeDueReports relies on.
                earlier.kind = 3;
                continue;
            }
        }
        pending.push_back(n);
    }
}

std::list<FileSystemMonitoringReportPtr> takeDueReports(std::list<FileSystemMonitoringReportPtr>& pending,
                                                        std::chrono::steady_clock::time_point now,
                                                        std::chrono::milliseconds delay) {
    std::list<FileSystemMonitoringReportPtr> due;
    // Stops at the first report that is too young, which is right only while the list is ordered
    // by madeAt. The cast drops fractions: at 199.9 ms the age counts as 199, and a delay of 200
    // holds the report for another pass.
    while (!pending.empty() &&
           std::chrono::duration_cast<std::chrono::milliseconds>(now - pending.front()->madeAt) >= delay) {
        // Moves the list node itself, so a report is in exactly one of the two lists.
        due.splice(due.end(), pending, pending.begin());
    }
    return due;
}

// Every entry gets its turn, and several may each remove a different owner. Once no owners are
// left, later matching entries take no effect and therefore stay for another report.
void applySuppressions(FileSystemMonitoringReport& report, std::list<SuppressionEntryPtr>& suppressions) {
    for (auto it = suppressions.begin(); it != suppressions.end();) {
        const SuppressionEntry& s = **it;
        bool tookEffect = false;
        if (s.kind == report.kind &&
            KORVELT::utils::equivalentPaths(KORVELT::utils::toPath(s.path), KORVELT::utils::toPath(report.path))) {
            if (s.owner) {
                // An entry for an owner the report does not have counts as unused, so a
                // dropAfterUse entry waits for a report that does name that owner.
                tookEffect = report.owners.erase(s.owner) != 0;
            } else {
                tookEffect = !report.owners.empty();
                report.owners.clear();
            }
        }
        // Both branches yield the following entry; erase must supply it because the current
        // iterator is no longer valid.
        it = tookEffect && s.dropAfterUse ? suppressions.erase(it) : std::next(it);
    }
}

std::vector<fs::path> monitorablePaths(std::vector<fs::path> paths) {
    // std::unique removes only neighbouring repeats, hence the sort before it.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [](const fs::path& p) {
                                   boost::system::error_code ec;
                                   const fs::file_status s = fs::status(p, ec);
                                   // A missing path goes either way: as an error other than EACCES
                                   // here, or by its status below.
                                   if (ec) return ec.value() != EACCES;
                                   return !fs::exists(s);
                               }),
                paths.end());
    return paths;
}

void eraseExpiredSuppressions(std::list<SuppressionEntryPtr>& suppressions, std::chrono::steady_clock::time_point now) {
    // The end itself counts as expired: with a lifetime of 500 an entry goes at start + 500 ms,
    // and one with lifetime 0 at the first check.
    suppressions.remove_if([&](const SuppressionEntryPtr& s) { return s->start + std::chrono::milliseconds(s->lifetime) <= now; });
}

}  // namespace detail

namespace {

// Counted from madeAt of the first report in a burst, not from the latest one, so steady changes
// cannot hold a report back indefinitely.
constexpr std::chrono::milliseconds kReportDelay{200};

// First in, first out, for any number of pushing threads and the one monitoring thread, which
// looks at it once per pass and never waits for it.
template <class T>
class MonitorQueue {
public:
    void push(T item) {
        std::unique_lock lock(mutex);
        items.push_back(std::move(item));
        condition.notify_all();
    }

    bool take(T& item) {
        {
            // The shared lock keeps the usual empty case cheap. Between the two locks only pushes
            // can happen, because there is a single taking thread; a second one could empty the
            // queue and leave this one waiting below.
            std::shared_lock lock(mutex);
            if (items.empty()) return false;
        }
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return !items.empty(); });
        item = std::move(items.front());
        items.pop_front();
        return true;
    }

    bool empty() const {
        std::shared_lock lock(mutex);
        return items.empty();
    }

private:
    std::deque<T> items;
    mutable std::shared_mutex mutex;
    std::condition_variable_any condition;
};

}  // namespace

struct DataMonitor::State {
    boost::thread thread;
    std::atomic<bool> stop{false};
    std::shared_ptr<MonitoringTree> tree = std::make_shared<MonitoringTree>();
    std::list<FileSystemMonitoringReportPtr> pendingReports;
    MonitorQueue<std::shared_ptr<FileSystemMonitoringRequest>> requests;
    MonitorQueue<detail::SuppressionEntryPtr> suppressionQueue;
    std::list<detail::SuppressionEntryPtr> suppressions;
};

std::shared_ptr<DataMonitor> DataMonitor::getInstance() {
    // The logger is made first so that it is destroyed after the monitor, whose thread may
    // still log while the holder below waits for it at process exit.
    static const bool loggerReady = (KORVELT::utils::globalLogger(), true);
    (void)loggerReady;
    // Initialisation of a local static runs once even with concurrent first calls. The private
    // constructor is out of reach for make_shared, hence the plain new.
    static const std::shared_ptr<DataMonitor> instance(new DataMonitor());
    return instance;
}

DataMonitor::DataMonitor() : state(std::make_unique<State>()) {
    // ov::SafeThread names the thread and runs the loop as a safe call under that name.
    state->thread = ov::SafeThread<boost::thread>("FileMonitoringThread", ov::CrashHandling::GetDefaultCrashHandler(),
                                                  [this] { doFileSystemMonitoring(); });
}

DataMonitor::~DataMonitor() {
    // Set before the interruption: a thread woken by it must find the flag already true, or it
    // would begin another pass. The join then has to finish before state is destroyed.
    state->stop = true;
    state->thread.interrupt();
    if (state->thread.joinable()) state->thread.join();
}

void DataMonitor::requestMonitoring(const PathListPtr& paths, const void* owner, std::int32_t kind) {
    // The list is read later on the monitoring thread without a lock, so the sender must leave it
    // unchanged after this call.
    state->requests.push(std::make_shared<FileSystemMonitoringRequest>(paths, owner, kind));
}

void DataMonitor::doFileSystemMonitoring() {
    while (!state->stop) {
        try {
            // Fresh reports are merged before the due ones are taken, so a last-moment change can
            // still fold into a report about to leave. Expiry comes last, after this pass's
            // reports have met the suppressions.
            appendReports(state->tree->waitForChangeReports(100));
            emitDueReports();
            processRequests();
            detail::eraseExpiredSuppressions(state->suppressions, std::chrono::steady_clock::now());
        } catch (const boost::thread_interrupted&) {
            // The destructor asks the thread to stop; the loop condition sees it.
        } catch (...) {
            try {
                // Keeps a lasting failure from spinning the loop. The sleep can itself be
                // interrupted, and an exception leaving this handler would end the loop without
                // reaching stopMonitoring.
                boost::this_thread::sleep_for(boost::chrono::seconds(1));
            } catch (const boost::thread_interrupted&) {
            }
        }
    }
    state->tree->stopMonitoring();
}

void DataMonitor::appendReports(const FileSystemMonitoringReportList& reports) {
    if (reports) detail::appendReports(state->pendingReports, *reports);
}

void DataMonitor::emitDueReports() {
    for (const FileSystemMonitoringReportPtr& report :
         detail::takeDueReports(state->pendingReports, std::chrono::steady_clock::now(), kReportDelay)) {
        applySuppressions(*report);
        // A report that suppressions have left without owners concerns nobody and is dropped.
        if (!report->owners.empty()) fileOrDirectoryChanged(report);
    }
}

void DataMonitor::applySuppressions(FileSystemMonitoringReport& report) {
    // The queue is drained for each report, so a suppression pushed after the change was noticed
    // still works if it arrives before the report falls due.
    detail::SuppressionEntryPtr entry;
    while (state->suppressionQueue.take(entry)) state->suppressions.push_back(entry);
    detail::applySuppressions(report, state->suppressions);
}

void DataMonitor::processRequests() {
    std::shared_ptr<FileSystemMonitoringRequest> request;
    while (state->requests.take(request)) {
        applyRequest(*request);
        // Picks up what the tree has to report between two requests, so that a long queue of
        // requests does not hold up reports that fall due meanwhile.
        appendReports(state->tree->waitForChangeReports(0));
        emitDueReports();
    }
}

void DataMonitor::applyRequest(const FileSystemMonitoringRequest& request) {
    std::vector<fs::path> paths;
    // A null list acts like an empty one: with kind 0 the owner is left with no folders. Any kind
    // other than 1 replaces.
    if (request.paths) {
        for (const PathPtr& p : *request.paths) {
            if (p) paths.push_back(*p);
        }
    }
    state->tree->monitorPaths(detail::monitorablePaths(std::move(paths)), request.owner, request.kind == 1);
}

}  // namespace Libraries::Monitoring
