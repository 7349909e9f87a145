// The folder monitoring tree: for any number of requesters (owners) the folders each of them
// wants watched, at most 64 of them watched recursively through one inotify descriptor, and the
// change reports that name the owners they concern. Only the data monitor's thread uses it, so
// it has no lock of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/path.hpp>

namespace Libraries::Monitoring {

// One change. Kinds: 0 created, 1 modified, 2 rename, 3 removed.
class FileSystemMonitoringReport {
public:
    FileSystemMonitoringReport(std::wstring path, std::int32_t kind);

    std::wstring path;     // for a rename: the old name
    std::wstring newPath;  // for a rename: the new name
    std::set<const void*> owners;
    std::int32_t kind;
    boost::posix_time::ptime time;  // local time, for the receivers
    // The delays of the data monitor run on this, so that a clock change does not hold reports
    // back or let them out early.
    std::chrono::steady_clock::time_point madeAt;
};

using FileSystemMonitoringReportPtr = std::shared_ptr<FileSystemMonitoringReport>;
using FileSystemMonitoringReportList = std::shared_ptr<std::vector<FileSystemMonitoringReportPtr>>;

class MonitoringTree;
struct InotifyQueue;

class MonitoringTreeNode {
public:
    MonitoringTreeNode(std::shared_ptr<MonitoringTreeNode> parent, boost::filesystem::path path, std::wstring name);
    MonitoringTreeNode(const MonitoringTreeNode&) = delete;
    MonitoringTreeNode& operator=(const MonitoringTreeNode&) = delete;
    ~MonitoringTreeNode();

    // Watches the node's folder and every folder below it; an existing watch stays as it is.
    // A folder that cannot be watched stays unwatched, without a message.
    void startMonitoring(InotifyQueue& queue);
    void stopMonitoring();
    bool isMonitoring() const { return rootWatch >= 0; }
    // The node's folder and the folders below it that are watched now.
    std::size_t getNumberOfWatches() const { return watches.size(); }

    std::shared_ptr<MonitoringTreeNode> parent;
    boost::filesystem::path path;
    std::wstring name;
    std::vector<std::shared_ptr<MonitoringTreeNode>> children;
    std::set<const void*> owners;
    bool watchable = true;
    bool selected = false;

private:
    friend class MonitoringTree;
    friend struct InotifyQueue;

    // Adds watches for `folder` and its subfolders; with `created`, appends a kind 0 report for
    // every entry found below it (they appeared before their folder's watch did).
    void watchFolder(const boost::filesystem::path& folder, std::vector<FileSystemMonitoringReportPtr>* created);
    void unwatchBelow(const boost::filesystem::path& folder);
    void forgetWatch(int wd);

    InotifyQueue* queue = nullptr;
    int rootWatch = -1;                              // the node's own folder; -1 while unwatched
    std::map<int, boost::filesystem::path> watches;  // every watch of this node, by descriptor
};

using MonitoringTreeNodePtr = std::shared_ptr<MonitoringTreeNode>;

class MonitoringTree {
public:
    MonitoringTree();
    MonitoringTree(const MonitoringTree&) = delete;
    MonitoringTree& operator=(const MonitoringTree&) = delete;
    ~MonitoringTree();

    // Adds the owner to every path; unless addOnly, first removes it from every path not listed.
    void monitorPaths(const std::vector<boost::filesystem::path>& paths, const void* owner, bool addOnly);
    // The owned reports of the changes that arrived within `milliseconds`; empty when none did.
    FileSystemMonitoringReportList waitForChangeReports(std::int32_t milliseconds);
    // Closes every watch and removes every node.
    void stopMonitoring();

    int getNumberOfMonitoredNodes();
    const MonitoringTreeNodePtr& getRoot() const { return root; }
    std::int32_t getMaximumOfWatchedNodes() const { return maximumOfWatchedNodes; }

    static void visitNodes(const MonitoringTreeNodePtr& node, const std::function<void(const MonitoringTreeNodePtr&)>& f);
    static void visitNodesUntil(const MonitoringTreeNodePtr& node, const std::function<bool(const MonitoringTreeNodePtr&)>& p);
    static void removeNodes(const MonitoringTreeNodePtr& node, const std::function<bool(const MonitoringTreeNodePtr&)>& p);
    static bool findNode(const MonitoringTreeNodePtr& node, const std::function<bool(const MonitoringTreeNodePtr&)>& p);

private:
    void removePaths(const std::vector<boost::filesystem::path>& paths, const void* owner, bool& ownersChanged,
                     bool& structureChanged);
    void selectNodesToMonitor();
    bool combineSubdirectories();
    void startOrStopMonitoring();
    void addPath(const MonitoringTreeNodePtr& node, const std::vector<boost::filesystem::path>& elements,
                 std::size_t index, const void* owner);
    void giveOwners(std::vector<FileSystemMonitoringReportPtr>& reports) const;

    MonitoringTreeNodePtr root;
    std::int32_t maximumOfWatchedNodes;
    bool structureChanged = false;
    std::unique_ptr<InotifyQueue> queue;
};

}  // namespace Libraries::Monitoring
