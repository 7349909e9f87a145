/*
 * Runs a MonitoringTree against real temporary folders, with inotify delivering the changes. An
 * owner, known to the tree by its address, states the folders it wants through monitorPaths; the
 * tree records owners at its nodes and selects the nodes that hold watches. The tests inspect
 * those nodes directly, or change files and then fetch reports with waitForChangeReports, mostly
 * through collect. They start no thread of their own, so changes queue up until a test asks for
 * reports, and checks on a node after a change must follow such a call.
 */
#include "processing/materials/monitoring_tree.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "processing/materials/tests/monitoring_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace Libraries::Monitoring {
namespace {

using monitoring_test::TempFolder;
using monitoring_test::wide;
using monitoring_test::writeFile;
namespace fs = boost::filesystem;

int ownerA = 0;
int ownerB = 0;
const void* const kA = &ownerA;
const void* const kB = &ownerB;

// Compares the spelling exactly, so a node has to be asked for under the name it was recorded
// with. The result is empty when nothing matches. Tests go on using the returned node after the
// tree has dropped it.
MonitoringTreeNodePtr findByPath(MonitoringTree& tree, const fs::path& path) {
    MonitoringTreeNodePtr found;
    MonitoringTree::visitNodes(tree.getRoot(), [&](const MonitoringTreeNodePtr& n) {
        if (n->path == path) found = n;
    });
    return found;
}

// A node can have owners without being selected, when the watch of a folder further up already
// covers it.
std::vector<MonitoringTreeNodePtr> selectedNodes(MonitoringTree& tree) {
    std::vector<MonitoringTreeNodePtr> nodes;
    MonitoringTree::visitNodes(tree.getRoot(), [&](const MonitoringTreeNodePtr& n) {
        if (n->selected) nodes.push_back(n);
    });
    return nodes;
}

using Reports = std::vector<FileSystemMonitoringReportPtr>;

// Collects reports until `done` holds for them (at most 10 s), then for a further 300 ms so that
// reports that should not come have had their chance.
Reports collect(MonitoringTree& tree, const std::function<bool(const Reports&)>& done) {
    // The condition sees all reports gathered so far, not just the last batch. Once the deadline
    // passes, the function returns what it has, so the caller's count fails instead of the test
    // hanging.
    Reports all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(all) && std::chrono::steady_clock::now() < deadline) {
        if (auto list = tree.waitForChangeReports(50)) all.insert(all.end(), list->begin(), list->end());
    }
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < settle) {
        if (auto list = tree.waitForChangeReports(50)) all.insert(all.end(), list->begin(), list->end());
    }
    return all;
}

std::size_t countOf(const Reports& reports, const fs::path& path, int kind) {
    return std::count_if(reports.begin(), reports.end(), [&](const FileSystemMonitoringReportPtr& r) {
        return r->path == wide(path) && r->kind == kind;
    });
}

// Captures by value: kind is a parameter and is gone by the time collect calls the returned
// function.
std::function<bool(const Reports&)> has(const fs::path& path, int kind) {
    return [=](const Reports& r) { return countOf(r, path, kind) > 0; };
}

TEST(MonitoringTreeStructure, OwnersShareNodesAndNamesIgnoreLetterCase) {
    TempFolder temp;
    const fs::path folder = temp.path / "Shared";
    fs::create_directory(folder);
    MonitoringTree tree;
    tree.monitorPaths({folder}, kA, false);
    // The other spelling leads to the node that is already there, so the two owners share one
    // watch.
    tree.monitorPaths({temp.path / "SHARED"}, kB, true);

    const MonitoringTreeNodePtr node = findByPath(tree, folder);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->owners, (std::set<const void*>{kA, kB}));
    ASSERT_EQ(selectedNodes(tree).size(), 1u);
    EXPECT_TRUE(node->isMonitoring());

    tree.monitorPaths({}, kA, false);  // A wants nothing any more
    EXPECT_EQ(node->owners, (std::set<const void*>{kB}));
    EXPECT_TRUE(node->selected);
    EXPECT_TRUE(node->isMonitoring());

    // With the last owner gone the node is removed, together with the ancestors that only led to
    // it, and its watch is released.
    tree.monitorPaths({}, kB, false);
    EXPECT_FALSE(findByPath(tree, folder));
    EXPECT_TRUE(tree.getRoot()->children.empty());
    EXPECT_FALSE(node->isMonitoring());
}

TEST(MonitoringTreeStructure, SingleElementThatIsNoFolderIsNotRecorded) {
    MonitoringTree tree;
    const fs::path bare("ov-monitoring-no-such-server");
    // The tree makes a node for the name but enters no owner there.
    tree.monitorPaths({bare}, kA, true);
    ASSERT_EQ(tree.getRoot()->children.size(), 1u);
    const MonitoringTreeNodePtr top = tree.getRoot()->children[0];
    EXPECT_FALSE(top->watchable);
    EXPECT_TRUE(top->owners.empty());

    // Below such an element a path is recorded at its own node (and stays unwatched).
    tree.monitorPaths({bare / "share"}, kA, false);
    ASSERT_EQ(tree.getRoot()->children.size(), 1u);
    ASSERT_EQ(top->children.size(), 1u);
    EXPECT_EQ(top->children[0]->owners, (std::set<const void*>{kA}));
    EXPECT_TRUE(top->children[0]->selected);
    EXPECT_FALSE(top->children[0]->isMonitoring());
}

TEST(MonitoringTreeStructure, MoreThanSixtyFourFoldersAreCombinedIntoTheirParent) {
    struct Row {
        int siblings;
        std::size_t selected;
        bool parentSelected;
    };
    // The limit is inclusive: 64 sibling folders stay selected one by one, while with 65 the
    // parent is selected in place of them all.
    for (const Row row : {Row{64, 64, false}, Row{65, 1, true}}) {
        SCOPED_TRACE(row.siblings);
        TempFolder temp;
        std::vector<fs::path> paths;
        for (int i = 0; i < row.siblings; ++i) {
            paths.push_back(temp.path / ("f" + std::to_string(i)));
            fs::create_directory(paths.back());
        }
        MonitoringTree tree;
        tree.monitorPaths(paths, kA, false);
        const std::vector<MonitoringTreeNodePtr> selected = selectedNodes(tree);
        EXPECT_EQ(selected.size(), row.selected);
        const MonitoringTreeNodePtr parent = findByPath(tree, temp.path);
        ASSERT_TRUE(parent);
        EXPECT_EQ(parent->selected, row.parentSelected);
        EXPECT_EQ(parent->isMonitoring(), row.parentSelected);
        if (row.parentSelected) {
            EXPECT_EQ(parent->getNumberOfWatches(), 66u);  // the parent and its 65 folders
            const fs::path file = paths[64] / "new.axf";
            // Index 64 is the last of the 65 folders. Its report must still name the owner,
            // although the watch now belongs to the parent, which the owner never asked for.
            writeFile(file);
            const Reports reports = collect(tree, has(file, 0));
            ASSERT_EQ(countOf(reports, file, 0), 1u);
            const auto report = *std::find_if(reports.begin(), reports.end(),
                                              [&](const auto& r) { return r->path == wide(file); });
            EXPECT_EQ(report->owners, (std::set<const void*>{kA}));
        }
    }
}

TEST(MonitoringTreeReports, CreateInFolderAndInSubfolder) {
    TempFolder temp;
    fs::create_directory(temp.path / "sub");
    MonitoringTree tree;
    tree.monitorPaths({temp.path}, kA, false);

    const fs::path direct = temp.path / "a.axf";
    writeFile(direct);
    // Waits for the folder's report because it comes second, so the file's is in as well. A new
    // file directly in a watched folder gives both: the file with kind 0 and the folder with kind
    // 1.
    Reports reports = collect(tree, has(temp.path, 1));
    EXPECT_EQ(countOf(reports, direct, 0), 1u);
    EXPECT_EQ(countOf(reports, temp.path, 1), 1u);
    // The file's report comes before that of its folder.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0]->path, wide(direct));
    EXPECT_EQ(reports[0]->owners, (std::set<const void*>{kA}));

    // A change in a subfolder must not mark the folder above it as modified.
    const fs::path nested = temp.path / "sub" / "b.axf";
    writeFile(nested);
    reports = collect(tree, has(nested, 0));
    EXPECT_EQ(countOf(reports, nested, 0), 1u);
    EXPECT_EQ(countOf(reports, temp.path, 1), 0u);
}

TEST(MonitoringTreeReports, RenamesAndMoves) {
    TempFolder inside;
    TempFolder outside;
    MonitoringTree tree;
    tree.monitorPaths({inside.path}, kA, false);
    const fs::path a = inside.path / "a.axf";
    const fs::path b = inside.path / "b.axf";
    writeFile(a);
    // Fetches the reports of the creation and drops them, so that reports[0] and the counts below
    // concern the rename alone.
    collect(tree, has(a, 0));

    // A rename within the watched folder is one report with the old path and newPath, not a
    // removal plus a creation.
    fs::rename(a, b);
    Reports reports = collect(tree, has(a, 2));
    ASSERT_EQ(countOf(reports, a, 2), 1u);
    EXPECT_EQ(reports[0]->newPath, wide(b));
    EXPECT_EQ(countOf(reports, inside.path, 1), 1u);
    EXPECT_EQ(countOf(reports, b, 0), 0u);
    EXPECT_EQ(countOf(reports, a, 3), 0u);

    // Halves of a move whose other half lies outside the watched folders.
    const fs::path away = outside.path / "b.axf";
    // A rename does not copy, so both temporary folders must lie on the same file system. Moving
    // out looks like a removal of b, and moving back in like a creation of a.
    fs::rename(b, away);
    reports = collect(tree, has(b, 3));
    EXPECT_EQ(countOf(reports, b, 3), 1u);
    EXPECT_EQ(countOf(reports, inside.path, 1), 1u);

    fs::rename(away, a);
    reports = collect(tree, has(a, 0));
    EXPECT_EQ(countOf(reports, a, 0), 1u);
}

TEST(MonitoringTreeReports, DeepChangeReachesEveryOwnerOnTheWay) {
    TempFolder temp;
    const fs::path top = temp.path / "a";
    const fs::path deep = top / "b" / "c";
    fs::create_directories(deep / "d");
    MonitoringTree tree;
    tree.monitorPaths({top}, kA, false);
    tree.monitorPaths({deep}, kB, false);
    ASSERT_EQ(selectedNodes(tree).size(), 1u);  // the watch of a covers c

    const fs::path file = deep / "d" / "x.axf";
    writeFile(file);
    const Reports reports = collect(tree, has(file, 0));
    ASSERT_EQ(countOf(reports, file, 0), 1u);
    for (const auto& r : reports) {
        if (r->path == wide(file)) {
            // Owners are gathered along the whole path: B is recorded at c and A at a, so a change
            // in a/b/c/d names both even though only a holds a watch.
            EXPECT_EQ(r->owners, (std::set<const void*>{kA, kB}));
        }
    }
}

TEST(MonitoringTreeReports, NewFoldersAreWatchedAndTheirEntriesReported) {
    TempFolder temp;
    MonitoringTree tree;
    tree.monitorPaths({temp.path}, kA, false);
    const MonitoringTreeNodePtr node = findByPath(tree, temp.path);
    ASSERT_TRUE(node);

    // Made at once, before the monitor can add watches for the new folders.
    const fs::path inner = temp.path / "n" / "m";
    // When the tree gets to watch n, the folder m and early.axf are already there and no event
    // tells of them, so it has to look into the new folder itself. An entry may be found that way
    // and also come as an event, which is why the checks for these two ask for at least one
    // report.
    fs::create_directories(inner);
    writeFile(inner / "early.axf");
    Reports reports = collect(tree, has(inner / "early.axf", 0));
    EXPECT_EQ(countOf(reports, temp.path / "n", 0), 1u);
    EXPECT_GE(countOf(reports, inner, 0), 1u);
    EXPECT_GE(countOf(reports, inner / "early.axf", 0), 1u);
    // The three watches are those of the temporary folder, n and m.
    EXPECT_EQ(node->getNumberOfWatches(), 3u);

    // The new folders stay watched.
    writeFile(inner / "late.axf");
    reports = collect(tree, has(inner / "late.axf", 0));
    EXPECT_EQ(countOf(reports, inner / "late.axf", 0), 1u);
}

TEST(MonitoringTreeReports, RenamedSubfoldersAreWatchedUnderTheirNewName) {
    TempFolder temp;
    fs::create_directories(temp.path / "old" / "deep");
    MonitoringTree tree;
    tree.monitorPaths({temp.path}, kA, false);
    const MonitoringTreeNodePtr node = findByPath(tree, temp.path);
    ASSERT_EQ(node->getNumberOfWatches(), 3u);

    // inotify ties a watch to the folder itself and not to its path, so the watches of old and
    // deep survive the rename. The tree must give them their new paths, or x.axf would be reported
    // below old. The count stays at 3, for the top folder and these two, so none is lost or
    // doubled.
    fs::rename(temp.path / "old", temp.path / "new");
    Reports reports = collect(tree, has(temp.path / "old", 2));
    ASSERT_EQ(countOf(reports, temp.path / "old", 2), 1u);
    EXPECT_EQ(node->getNumberOfWatches(), 3u);

    const fs::path file = temp.path / "new" / "deep" / "x.axf";
    writeFile(file);
    reports = collect(tree, has(file, 0));
    EXPECT_EQ(countOf(reports, file, 0), 1u);
    EXPECT_EQ(countOf(reports, temp.path / "old" / "deep" / "x.axf", 0), 0u);
}

TEST(MonitoringTreeReports, WatchesThatTheKernelDropsAreForgotten) {
    TempFolder temp;
    const fs::path folder = temp.path / "watched";
    fs::create_directories(folder / "sub");
    MonitoringTree tree;
    tree.monitorPaths({folder}, kA, false);
    const MonitoringTreeNodePtr node = findByPath(tree, folder);
    ASSERT_TRUE(node && node->isMonitoring());
    EXPECT_EQ(node->getNumberOfWatches(), 2u);

    fs::remove(folder / "sub");
    // The condition ignores the reports and looks at the node, whose count drops once the tree has
    // read that the kernel removed the watch.
    collect(tree, [&](const Reports&) { return node->getNumberOfWatches() == 1; });
    EXPECT_EQ(node->getNumberOfWatches(), 1u);
    EXPECT_TRUE(node->isMonitoring());

    fs::remove(folder);
    collect(tree, [&](const Reports&) { return !node->isMonitoring(); });
    EXPECT_FALSE(node->isMonitoring());
    // Nothing is watched any more: the wait sleeps its 100 ms and reports nothing.
    EXPECT_FALSE(tree.waitForChangeReports(0));
}

TEST(MonitoringTreeReports, QueueOverflowReportsEveryWatchedFolderModified) {
    long limit = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    if (limit > 200000) GTEST_SKIP() << "max_queued_events is " << limit << "; too many files to overflow it";
    TempFolder temp;
    const fs::path one = temp.path / "one";
    const fs::path two = temp.path / "two";
    fs::create_directory(one);
    fs::create_directory(two);
    MonitoringTree tree;
    tree.monitorPaths({one, two}, kA, false);
    ASSERT_EQ(selectedNodes(tree).size(), 2u);

    // Each file gives a creation and a close after writing; nothing is read meanwhile.
    for (long i = 0; i < limit / 2 + 100; ++i) {
        // With a limit of 16384 the loop makes 8292 files and thus 16584 events, 200 more than the
        // queue holds.
        const int fd = ::open((one / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Nothing happens in two, so its single report can come only from the overflow. Folder one may
    // also be reported for the events that did fit into the queue, hence at least one.
    const Reports reports = collect(tree, [&](const Reports& r) { return countOf(r, two, 1) > 0; });
    EXPECT_GE(countOf(reports, one, 1), 1u);
    EXPECT_EQ(countOf(reports, two, 1), 1u);
}

TEST(MonitoringTreeReports, ReportsOfNoOwnerAreDroppedAndStopEndsEverything) {
    TempFolder temp;
    MonitoringTree tree;
    tree.monitorPaths({temp.path}, kA, false);
    const MonitoringTreeNodePtr node = findByPath(tree, temp.path);
    // Stopping empties the tree and releases the watches, so the file written next is not
    // reported.
    tree.stopMonitoring();
    EXPECT_TRUE(tree.getRoot()->children.empty());
    EXPECT_FALSE(node->isMonitoring());
    writeFile(temp.path / "x.axf");
    EXPECT_FALSE(tree.waitForChangeReports(0));
}

// Runs out of file descriptors so that inotify cannot be set up, and counts the log records.
TEST(MonitoringTreeSetUp, AnInotifyThatCannotBeMadeIsLoggedOnce) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need descriptors too and misreport once there are none.
    GTEST_SKIP() << "starves the process of file descriptors, which the sanitizer run-time cannot stand";
#endif
    TempFolder temp;
    std::vector<fs::path> folders;
    for (const char* name : {"a", "b", "c"}) {
        folders.push_back(temp.path / name);
        fs::create_directory(folders.back());
    }
    (void)KORVELT::utils::globalLogger();
    std::optional<KORVELT::utils::test::LogCapture> log(std::in_place, L"");  // the logger has no channel
    MonitoringTree tree;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // Only the soft limit is lowered, because a process may raise it again up to the hard limit
    // without privileges. Once it is lowered, no fatal assertion follows until it is restored; one
    // would leave the whole test program short of descriptors.
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    // Opens files until the process has no descriptor left, so that inotify_init1 must fail.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    // Both calls run into the same failure, but the second must not add another log line.
    tree.monitorPaths({folders[0]}, kA, false);
    tree.monitorPaths({folders[0], folders[1]}, kA, false);
    for (int fd : filler) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);

    EXPECT_EQ(log->count(L"Folder monitoring: inotify_init1 failed: Too many open files"), 1) << log->dump();
    EXPECT_EQ(log->lines().size(), 1u) << log->dump();
    log.reset();
    // Freeing the descriptors changes nothing by itself: the folder is recorded but stays
    // unwatched until monitorPaths is called again.
    EXPECT_FALSE(findByPath(tree, folders[0])->isMonitoring());

    // The next change of the selection tries again, and then it works.
    tree.monitorPaths(folders, kA, false);
    // Folder a was first asked for during the failure and c is new; both get their watches from
    // the one call.
    EXPECT_TRUE(findByPath(tree, folders[0])->isMonitoring());
    EXPECT_TRUE(findByPath(tree, folders[2])->isMonitoring());
}

}  // namespace
}  // namespace Libraries::Monitoring
