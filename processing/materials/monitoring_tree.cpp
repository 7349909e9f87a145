// The folder monitoring tree over inotify. Windows watches a folder with its whole subtree; inotify
// watches one folder, so a watched node holds one watch for its folder and one for every folder
// below it, adds watches for folders that appear and drops those of folders that go.
#include "processing/materials/monitoring_tree.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include "libs/base/ascii.h"
#include "processing/utils/logging.h"
#include "processing/utils/paths.h"

namespace fs = boost::filesystem;

namespace Libraries::Monitoring {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW keep files and links from being watched. IN_MASK_CREATE makes a
// second watch on the same folder fail with EEXIST; without it the kernel would return the
// existing number, and addWatch would give that watch to another node while the first still lists
// it.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                     IN_MASK_CREATE;

// Reads beyond this per wait are left for the next one, so a flood cannot hold the thread.
constexpr std::size_t kMaximumReadBytes = 1 << 20;

// Compares whole path elements, not characters: /a/b/c lies below /a/b, but /a/bc does not.
bool isBelowOrSame(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

bool isDirectory(const fs::path& path) {
    // With an error code, a missing or unreadable path counts as no folder instead of throwing.
    boost::system::error_code ec;
    return fs::is_directory(fs::status(path, ec));
}

}  // namespace

// The tree's one inotify descriptor and which node each watch belongs to.
struct InotifyQueue {
    int fd = -1;
    // The node pointers are not owned. A node takes its watches out of this map in stopMonitoring,
    // which its destructor calls, so no entry outlives its node.
    std::map<int, MonitoringTreeNode*> nodes;
    std::set<int> loggedErrors;

    ~InotifyQueue() {
        if (fd >= 0) ::close(fd);
    }

    // Limits of the system (EMFILE, ENOSPC, ...) do not go away by themselves, and the monitor
    // would hit them again on every change of the selection: one message per kind is enough.
    void logOnce(int error, const char* what) {
        if (!loggedErrors.insert(error).second) return;
        const std::string text = std::string("Folder monitoring: ") + what + ": " + std::strerror(error);
        BOOST_LOG_SEV(KORVELT::utils::globalLogger(), KORVELT::utils::logSeverity(4))
            << std::wstring(text.begin(), text.end());
    }

    // Opens the descriptor on first use and tries again on the next call after a failure.
    // IN_NONBLOCK is what lets readAvailable stop once the queue is drained instead of waiting for
    // the next change.
    bool ensureOpen() {
        if (fd >= 0) return true;
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) logOnce(errno, "inotify_init1 failed");
        return fd >= 0;
    }

    // Needs an open descriptor, so ensureOpen has to succeed first. A result of -1 means that
    // nothing was registered.
    int addWatch(const fs::path& folder, MonitoringTreeNode* node) {
        const int wd = ::inotify_add_watch(fd, folder.c_str(), kWatchMask);
        if (wd < 0) {
            // Folders that vanish, cannot be read or are watched already are skipped quietly.
            if (errno != ENOENT && errno != EACCES && errno != ENOTDIR && errno != EEXIST) {
                logOnce(errno, "inotify_add_watch failed");
            }
            return -1;
        }
        nodes[wd] = node;
        return wd;
    }

    void removeWatch(int wd) {
        // The map entry goes first. The kernel answers the removal with an IN_IGNORED record,
        // which then finds no node and is skipped, and a number that is already forgotten is not
        // removed twice.
        if (nodes.erase(wd) != 0 && fd >= 0) ::inotify_rm_watch(fd, wd);
    }

    // Everything that is there now, up to the cap.
    std::vector<char> readAvailable() {
        std::vector<char> bytes;
        char buffer[16384] __attribute__((aligned(alignof(inotify_event))));
        // The cap is tested before each read, so the result can exceed it by up to one buffer:
        // 1048575 bytes plus a full read of 16384 give 1064959. An interrupted read is repeated;
        // an empty queue or another error ends the loop.
        while (bytes.size() < kMaximumReadBytes) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }
};

FileSystemMonitoringReport::FileSystemMonitoringReport(std::wstring path, std::int32_t kind)
    : path(std::move(path)),
      kind(kind),
      time(boost::posix_time::microsec_clock::local_time()),
      madeAt(std::chrono::steady_clock::now()) {}

MonitoringTreeNode::MonitoringTreeNode(std::shared_ptr<MonitoringTreeNode> parent, fs::path path, std::wstring name)
    : parent(std::move(parent)), path(std::move(path)), name(std::move(name)) {}

MonitoringTreeNode::~MonitoringTreeNode() { stopMonitoring(); }

void MonitoringTreeNode::startMonitoring(InotifyQueue& q) {
    if (isMonitoring()) return;
    if (!isDirectory(path) || !q.ensureOpen()) return;
    // Has to be set before watchFolder, which adds its watches through this pointer.
    queue = &q;
    watchFolder(path, nullptr);
    // watchFolder returns nothing, so the watch of the node's own folder is found by its path. If
    // that one failed, the node is reset completely and a later call can try again.
    const auto own = std::find_if(watches.begin(), watches.end(), [&](const auto& w) { return w.second == path; });
    rootWatch = own == watches.end() ? -1 : own->first;
    if (rootWatch < 0) stopMonitoring();
}

// Watches a folder and, recursively, the folders below it. With a created list, a kind 0 report is
// added for everything found, which covers entries made before the watch existed; an entry made
// between the watch and the listing can be reported both here and by the watch.
void MonitoringTreeNode::watchFolder(const fs::path& folder, std::vector<FileSystemMonitoringReportPtr>* created) {
    // The watch comes first: a folder made while we list this one is then reported by the watch.
    const int wd = queue->addWatch(folder, this);
    if (wd < 0) return;
    watches[wd] = folder;
    boost::system::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    // The order of a directory listing is unspecified; sorting makes the order of the reports
    // repeatable.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        if (created) created->push_back(std::make_shared<FileSystemMonitoringReport>(KORVELT::utils::pathToWString(entry), 0));
        // The status of the link itself is tested, so a link to a parent folder cannot make the
        // recursion endless.
        if (fs::is_directory(fs::symlink_status(entry, ec))) watchFolder(entry, created);
    }
}

// Used when a folder is moved away: inotify watches stay with the moved folder, so they would go
// on reporting under the old path stored here.
void MonitoringTreeNode::unwatchBelow(const fs::path& folder) {
    for (auto it = watches.begin(); it != watches.end();) {
        if (isBelowOrSame(it->second, folder)) {
            queue->removeWatch(it->first);
            it = watches.erase(it);
        } else {
            ++it;
        }
    }
}

// For a watch the kernel has already ended, so it is only taken out of both maps. Losing the watch
// of the node's own folder ends the whole node.
void MonitoringTreeNode::forgetWatch(int wd) {
    if (queue) queue->nodes.erase(wd);
    watches.erase(wd);
    if (wd == rootWatch) stopMonitoring();
}

// Can be called repeatedly and on a node that was never started. Clearing the queue pointer
// matters because a node may be destroyed after the tree's queue.
void MonitoringTreeNode::stopMonitoring() {
    if (queue) {
        for (const auto& w : watches) queue->removeWatch(w.first);
    }
    watches.clear();
    rootWatch = -1;
    queue = nullptr;
}

MonitoringTree::MonitoringTree()
    : root(std::make_shared<MonitoringTreeNode>(nullptr, fs::path(), std::wstring())),
      maximumOfWatchedNodes(64),
      queue(std::make_unique<InotifyQueue>()) {}

// Nodes hold a plain pointer to the queue, so they let go of it here, before the members are
// destroyed.
MonitoringTree::~MonitoringTree() { stopMonitoring(); }

// Calls f for a node before its descendants, and never for the start node itself. f must not add
// or remove children, as the loops run over those lists.
void MonitoringTree::visitNodes(const MonitoringTreeNodePtr& node, const std::function<void(const MonitoringTreeNodePtr&)>& f) {
    for (const MonitoringTreeNodePtr& child : node->children) {
        f(child);
        visitNodes(child, f);
    }
}

// Once p accepts a node, its descendants are skipped; siblings are still visited.
void MonitoringTree::visitNodesUntil(const MonitoringTreeNodePtr& node,
                                     const std::function<bool(const MonitoringTreeNodePtr&)>& p) {
    for (const MonitoringTreeNodePtr& child : node->children) {
        if (!p(child)) visitNodesUntil(child, p);
    }
}

void MonitoringTree::removeNodes(const MonitoringTreeNodePtr& node, const std::function<bool(const MonitoringTreeNodePtr&)>& p) {
    auto& children = node->children;
    for (auto it = children.begin(); it != children.end();) {
        // Descendants go first, so a parent left without children can be removed in the same pass.
        removeNodes(*it, p);
        if (p(*it)) {
            // A node out of the tree is never visited again, so its watch ends here.
            (*it)->stopMonitoring();
            (*it)->parent.reset();
            it = children.erase(it);
        } else {
            ++it;
        }
    }
}

bool MonitoringTree::findNode(const MonitoringTreeNodePtr& node, const std::function<bool(const MonitoringTreeNodePtr&)>& p) {
    for (const MonitoringTreeNodePtr& child : node->children) {
        if (p(child) || findNode(child, p)) return true;
    }
    return false;
}

// New paths are added before the old ones are dropped, so nodes shared by both stay in the tree
// and keep their watches. Without addOnly, the paths are the owner's complete set, and an empty
// list removes the owner everywhere. Selection is redone only if nodes came or went or a node
// gained its first or lost its last owner.
void MonitoringTree::monitorPaths(const std::vector<fs::path>& paths, const void* owner, bool addOnly) {
    structureChanged = false;
    for (const fs::path& path : paths) {
        const std::vector<fs::path> elements = KORVELT::utils::splitPath(path);
        if (!elements.empty()) addPath(root, elements, 0, owner);
    }
    if (!addOnly) {
        bool ownersChanged = false;
        removePaths(paths, owner, ownersChanged, structureChanged);
    }
    if (structureChanged) {
        selectNodesToMonitor();
        startOrStopMonitoring();
    }
}

void MonitoringTree::addPath(const MonitoringTreeNodePtr& node, const std::vector<fs::path>& elements, std::size_t index,
                             const void* owner) {
    const std::wstring element = KORVELT::utils::pathToWString(elements[index]);
    MonitoringTreeNodePtr child;
    for (const MonitoringTreeNodePtr& c : node->children) {
        if (ov::equals_ignoring_ascii_case(c->name, element)) {
            child = c;
            break;
        }
    }
    if (!child) {
        child = std::make_shared<MonitoringTreeNode>(node, node->path / elements[index], element);
        // A first element that is no folder is marked here, so it neither takes owners nor gets
        // selected or chosen for combining.
        if (node == root && !isDirectory(child->path)) child->watchable = false;
        node->children.push_back(child);
        structureChanged = true;
    }
    if (index + 1 < elements.size()) {
        addPath(child, elements, index + 1, owner);
        return;
    }
    if (!child->watchable) return;
    // Selection asks only whether a node has owners, so a second owner changes nothing in it.
    if (child->owners.empty()) structureChanged = true;
    child->owners.insert(owner);
}

// Takes the owner from the nodes that are not listed, then prunes nodes with neither owners nor
// children. If /a/b/c loses its only owner and nothing else hangs on that branch, c, b and a all
// go in one pass.
void MonitoringTree::removePaths(const std::vector<fs::path>& paths, const void* owner, bool& ownersChanged,
                                 bool& structure) {
    visitNodes(root, [&](const MonitoringTreeNodePtr& node) {
        if (node->owners.count(owner) == 0) return;
        const bool listed = std::any_of(paths.begin(), paths.end(), [&](const fs::path& p) {
            return KORVELT::utils::equivalentPaths(node->path, p);
        });
        if (listed) return;
        node->owners.erase(owner);
        ownersChanged = true;
        if (node->owners.empty()) structure = true;
    });
    removeNodes(root, [&](const MonitoringTreeNodePtr& node) {
        const bool remove = node->owners.empty() && node->children.empty();
        if (remove) structure = true;
        return remove;
    });
}

// Counts selected nodes, whether or not their watches could be set up.
int MonitoringTree::getNumberOfMonitoredNodes() {
    int count = 0;
    visitNodes(root, [&](const MonitoringTreeNodePtr& node) { count += node->selected ? 1 : 0; });
    return count;
}

void MonitoringTree::selectNodesToMonitor() {
    visitNodes(root, [](const MonitoringTreeNodePtr& node) { node->selected = false; });
    // Picks the topmost owned node of each branch. If /a and /a/b both have owners, only /a is
    // selected, because its watches cover the subtree.
    visitNodesUntil(root, [](const MonitoringTreeNodePtr& node) {
        if (node->owners.empty() || !node->watchable) return false;
        node->selected = true;
        return true;
    });
    while (getNumberOfMonitoredNodes() > maximumOfWatchedNodes) {
        // Stops when nothing can be combined any more, even if the number is still above the
        // limit.
        if (!combineSubdirectories()) break;
    }
}

// Replaces the selected nodes below one folder by that folder. The one with the most children
// leading to a selection wins, and on a tie the first visited. With a limit of 64 and 66 nodes
// selected, a folder with 5 selected children brings the number to 62.
bool MonitoringTree::combineSubdirectories() {
    MonitoringTreeNodePtr best;
    std::size_t bestCount = 0;
    visitNodes(root, [&](const MonitoringTreeNodePtr& node) {
        if (!node->watchable) return;
        std::size_t count = 0;
        for (const MonitoringTreeNodePtr& child : node->children) {
            // findNode does not test its start node, so the child itself is checked separately.
            if (child->selected || findNode(child, [](const MonitoringTreeNodePtr& n) { return n->selected; })) ++count;
        }
        if (count > bestCount) {
            best = node;
            bestCount = count;
        }
    });
    if (!best || best->children.size() < 2 || !best->watchable) return false;
    best->selected = true;
    // The descendants are deselected because the folder's watches include theirs. visitNodes
    // leaves out best itself, so its own selection stays.
    visitNodes(best, [](const MonitoringTreeNodePtr& node) { node->selected = false; });
    return true;
}

void MonitoringTree::startOrStopMonitoring() {
    visitNodes(root, [&](const MonitoringTreeNodePtr& node) {
        if (node->selected) {
            node->startMonitoring(*queue);
        } else {
            node->stopMonitoring();
        }
    });
}

void MonitoringTree::stopMonitoring() {
    visitNodes(root, [](const MonitoringTreeNodePtr& node) { node->stopMonitoring(); });
    // Empties the tree but keeps the root, so paths can be added again afterwards.
    removeNodes(root, [](const MonitoringTreeNodePtr&) { return true; });
}

// Walks each report's path down the tree and collects the owners of every node on the way, so an
// owner of /a also gets /a/b/x.axf. Reports without owners are dropped: a combined folder also
// covers subfolders nobody asked for.
void MonitoringTree::giveOwners(std::vector<FileSystemMonitoringReportPtr>& reports) const {
    std::vector<FileSystemMonitoringReportPtr> owned;
    for (const FileSystemMonitoringReportPtr& report : reports) {
        std::set<const void*> collected;
        MonitoringTreeNodePtr node = root;
        for (const fs::path& element : KORVELT::utils::splitPath(KORVELT::utils::toPath(report->path))) {
            const std::wstring name = KORVELT::utils::pathToWString(element);
            const auto next = std::find_if(node->children.begin(), node->children.end(),
                                           [&](const MonitoringTreeNodePtr& c) { return ov::equals_ignoring_ascii_case(c->name, name); });
            // Below the last known node there are no more owners, but those found so far count.
            if (next == node->children.end()) break;
            node = *next;
            collected.insert(node->owners.begin(), node->owners.end());
        }
        if (collected.empty()) continue;
        report->owners = std::move(collected);
        owned.push_back(report);
    }
    reports.swap(owned);
}

namespace {

// One report while a read is taken apart: renames are paired by cookie before the reports
// leave, and the report for the watched folder itself follows those of entries directly in it.
struct Parsed {
    FileSystemMonitoringReportPtr report;
    MonitoringTreeNode* node;
    std::uint32_t cookie = 0;
    bool direct = false;     // the entry (for a rename: its new name) lies directly in the node's folder
    bool awaitingTo = false; // a MOVED_FROM whose MOVED_TO has not come yet
};

}  // namespace

// Waits for changes and turns one read of the queue into reports with owners, in the order of the
// records. With nothing watched, on a timeout or on an error it returns a default-constructed
// result; after a read it returns a list, which may be empty.
FileSystemMonitoringReportList MonitoringTree::waitForChangeReports(std::int32_t milliseconds) {
    std::vector<MonitoringTreeNodePtr> watched;
    visitNodes(root, [&](const MonitoringTreeNodePtr& node) {
        if (node->selected && node->isMonitoring()) watched.push_back(node);
    });
    if (watched.empty()) {
        // Nothing can arrive, so this pause keeps a caller that loops from spinning.
        boost::this_thread::sleep_for(boost::chrono::milliseconds(100));
        return {};
    }
    pollfd p{queue->fd, POLLIN, 0};
    // poll takes a negative timeout as waiting forever, so negative values become 0.
    if (::poll(&p, 1, std::max(milliseconds, 0)) <= 0 || (p.revents & POLLIN) == 0) return {};
    const std::vector<char> bytes = queue->readAvailable();

    std::vector<Parsed> parsed;
    // The returned reference is valid only until the next report is added, since the vector may
    // then move its elements.
    auto add = [&](MonitoringTreeNode* node, const fs::path& path, std::int32_t kind, bool direct) -> Parsed& {
        parsed.push_back({std::make_shared<FileSystemMonitoringReport>(KORVELT::utils::pathToWString(path), kind), node});
        parsed.back().direct = direct;
        return parsed.back();
    };

    std::size_t offset = 0;
    // Only whole records within the delivered bytes are read.
    while (bytes.size() - offset >= sizeof(inotify_event)) {
        inotify_event event;
        // Copied out, so reading the fields does not depend on how the bytes are aligned.
        std::memcpy(&event, bytes.data() + offset, sizeof event);
        const std::size_t recordSize = sizeof(inotify_event) + event.len;
        if (recordSize > bytes.size() - offset) break;
        const char* rawName = bytes.data() + offset + sizeof(inotify_event);
        // event.len includes the null bytes that pad the name: "a.axf" can arrive with a length of
        // 16 and has to become 5 characters.
        const std::string name(rawName, strnlen(rawName, event.len));
        // Advanced before the checks below, because several of them continue with the next record.
        offset += recordSize;

        // Tested before the lookup, since an overflow record carries no valid watch number.
        if (event.mask & IN_Q_OVERFLOW) {
            // Changes were lost: every watched folder may have changed.
            for (const MonitoringTreeNodePtr& node : watched) add(node.get(), node->path, 1, false);
            continue;
        }
        const auto owner = queue->nodes.find(event.wd);
        if (owner == queue->nodes.end()) continue;  // a watch removed earlier
        MonitoringTreeNode* node = owner->second;
        if (event.mask & IN_IGNORED) {
            node->forgetWatch(event.wd);
            continue;
        }
        // These records have no name, so they are handled before the test for one. For a subfolder
        // nothing happens here; its IN_IGNORED record removes the watch.
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && event.wd == node->rootWatch) {
            node->stopMonitoring();  // the watched folder is gone; it is not watched again
            continue;
        }
        if (name.empty()) continue;
        const fs::path folder = node->watches[event.wd];
        const fs::path full = folder / name;
        const bool direct = folder == node->path;
        const bool isFolder = (event.mask & IN_ISDIR) != 0;

        if (event.mask & IN_CREATE) {
            add(node, full, 0, direct);
            if (isFolder) {
                std::vector<FileSystemMonitoringReportPtr> created;
                // Files may have been put into the new folder before its watch existed; the
                // listing reports them.
                node->watchFolder(full, &created);
                for (const FileSystemMonitoringReportPtr& r : created) parsed.push_back({r, node});
            }
        } else if (event.mask & IN_DELETE) {
            add(node, full, 3, direct);
        } else if (event.mask & IN_MOVED_FROM) {
            Parsed& from = add(node, full, 2, direct);
            from.cookie = event.cookie;
            // Stays set if the matching record is not in this read. The move then leaves as kind
            // 3, and a partner that arrives in a later read becomes a kind 0 report.
            from.awaitingTo = true;
            if (isFolder) node->unwatchBelow(full);
        } else if (event.mask & IN_MOVED_TO) {
            // The record itself cannot be captured: it ends in a flexible array member.
            const std::uint32_t cookie = event.cookie;
            // A pair must belong to the same node: a move between two watched nodes becomes a
            // removal in one and a creation in the other.
            const auto from = std::find_if(parsed.begin(), parsed.end(), [&](const Parsed& x) {
                return x.awaitingTo && x.cookie == cookie && x.node == node;
            });
            if (from != parsed.end()) {
                from->report->newPath = KORVELT::utils::pathToWString(full);
                from->awaitingTo = false;
                from->direct = direct;
            } else {
                add(node, full, 0, direct);
            }
            // The old watches were dropped with the first half of the move, so the folder and its
            // subtree are watched anew under the new path. Their contents are not reported.
            if (isFolder) node->watchFolder(full, nullptr);
        } else if (event.mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) {
            add(node, full, 1, false);
        }
    }

    auto reports = std::make_shared<std::vector<FileSystemMonitoringReportPtr>>();
    for (Parsed& x : parsed) {
        if (x.awaitingTo) x.report->kind = 3;  // moved out of the node
        reports->push_back(x.report);
        if (x.direct && x.report->kind != 1) {
            auto folder = std::make_shared<FileSystemMonitoringReport>(KORVELT::utils::pathToWString(x.node->path), 1);
            // Made with the entry's report, so that reports stay in the order they were made.
            folder->time = x.report->time;
            folder->madeAt = x.report->madeAt;
            reports->push_back(folder);
        }
    }
    // Comes last, so the folder reports added above get owners too.
    giveOwners(*reports);
    return reports;
}

}  // namespace Libraries::Monitoring
