/*
 * Opens an HDF5 file as a tree of typed nodes and keeps conflicting openings within the process
 * apart. The constructor takes the path's lock from the registry, then opens or creates the file,
 * checks its version and turns groups into nodes recursively. A failure on the way undoes these
 * steps and leaves an object that reports itself as not open. Lookups of nodes, materials and the
 * format's root groups start from the root node, while version reads go straight to the file id.
 * Destruction detaches cached colour specs first, then drops nodes, file and property lists, and
 * gives the lock back last.
 */
#include "axf/axf_file.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "axf/attributes.h"
#include "axf/color_spec_cache_entry.h"
#include "axf/detail/hdf5.h"
#include "axf/detail/log.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/node_registry.h"
#include "libs/base/string_conversion.h"
#include "processing/utils/text_conversion.h"

namespace axf {
namespace {

std::wstring quoted(const std::wstring& path, bool fullPath) {
    return KORVELT::utils::quotedFileName(boost::filesystem::path(ov::to_utf8(path)), fullPath);
}

struct LoadState {
    // Holds only groups with more than one hard link, so that a later link finds the node made for
    // the first one.
    std::map<detail::ObjectKey, AxFBaseNode*> visited;
    std::set<detail::ObjectKey> ancestors;  // the group being loaded and every group above it
};

}  // namespace

// The enumerator's value is the array index, so both orders must stay equal: float32 is 6 and
// selects H5T_NATIVE_FLOAT. HDF5 assigns these ids at run time, which is why the array is filled
// on the first call and not as a constant.
HdfId nativeTypeId(NativeType type) {
    static const std::array<hid_t, 10> ids = [] {
        detail::ensureHdf5();
        return std::array<hid_t, 10>{H5T_NATIVE_INT8,  H5T_NATIVE_UINT8,  H5T_NATIVE_INT16, H5T_NATIVE_UINT16,
                                     H5T_NATIVE_INT32, H5T_NATIVE_UINT32, H5T_NATIVE_FLOAT, H5T_NATIVE_DOUBLE,
                                     H5T_NATIVE_INT64, H5T_NATIVE_UINT64};
    }();
    return ids[static_cast<std::size_t>(type)];
}

// Joins a relative path to the current directory: with `/data` current, `a.axf` becomes
// `/data/a.axf`. Symbolic links are not resolved, and on an error the path comes back unchanged.
std::wstring canonicalFilePath(const std::wstring& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(std::filesystem::path(ov::to_utf8(path)), error);
    if (error) return path;
    return ov::from_utf8(absolute.string());
}

// ---------------------------------------------------------------------------------------------
// Open-file registry

namespace {

// Paths compare as UTF-16 code units, as the file names of the original platform do.
struct Utf16Less {
    // The order differs from code point order above U+FFFF: U+1F600 starts with the surrogate
    // 0xD83D and so sorts before U+FF21.
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return ov::to_u16string(a) < ov::to_u16string(b);
    }
};

}  // namespace

// `lock` guards everything here. The one condition variable serves all paths, so a woken thread
// must test its own entry again. An entry stays in the map while an opening is counted in it,
// including those still waiting, because a waiting thread keeps a reference to it.
struct AxFOpenFileRegistry::State {
    // The per-file lock is counted here rather than held in a shared mutex: the file object
    // may be destroyed on another thread than the one that opened it, and a thread's own
    // conflicting reopening is detected instead of waiting forever.
    struct Entry {
        int readers = 0;  // openings registered, holding or waiting
        int writers = 0;
        // Read-only openings that were granted the lock; `readers` minus this number are still
        // waiting.
        int sharedHolders = 0;
        bool exclusiveHeld = false;
        // A multiset, since one thread may hold several read-only openings of a file and each
        // release must take away just one of them.
        std::multiset<std::thread::id> readerThreads;
        std::thread::id writerThread;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::wstring, Entry, Utf16Less> entries;
};

AxFOpenFileRegistry::AxFOpenFileRegistry() : state_(std::make_unique<State>()) {}
AxFOpenFileRegistry::~AxFOpenFileRegistry() = default;

AxFOpenFileRegistry& AxFOpenFileRegistry::instance() {
    static AxFOpenFileRegistry* registry = new AxFOpenFileRegistry;  // outlives every file object
    return *registry;
}

bool AxFOpenFileRegistry::acquire(const std::wstring& path, bool readOnly) {
    const std::wstring key = canonicalFilePath(path);
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(state_->lock);
    auto& entry = state_->entries[key];
    // The conflicts a thread can have with itself: a writable holder may not open the file again
    // in either mode, and a read-only holder may not open it for writing. Reading twice is
    // allowed. Waiting in the refused cases would block the thread on a lock that it holds itself.
    const bool holdsWritable = entry.exclusiveHeld && entry.writerThread == self;
    const bool holdsReadOnly = entry.readerThreads.count(self) != 0;
    if (holdsWritable || (!readOnly && holdsReadOnly)) {
        if (entry.readers + entry.writers == 0) state_->entries.erase(key);
        lock.unlock();
        detail::log(detail::kError, L"AxF file" + quoted(path, true) +
                                        L": already open in this thread; a conflicting opening is refused.");
        return false;
    }
    // Counted before the wait, so that the entry outlives the current holder's release. With a
    // writer holding and this reader waiting, the sum is 2; the writer's release lowers it to 1
    // and the entry, which `entry` refers to, is not erased.
    ++(readOnly ? entry.readers : entry.writers);
    // A reader waits only for a writer that holds the lock, not for one that is still waiting. A
    // writer waits until there is neither a writer nor a reader holding it.
    state_->changed.wait(lock, [&] { return !entry.exclusiveHeld && (readOnly || entry.sharedHolders == 0); });
    if (readOnly) {
        ++entry.sharedHolders;
        entry.readerThreads.insert(self);
    } else {
        entry.exclusiveHeld = true;
        entry.writerThread = self;
    }
    return true;
}

void AxFOpenFileRegistry::release(const std::wstring& path, bool readOnly) {
    releaseHeld(path, readOnly, std::this_thread::get_id());
}

// The holder's thread is passed in because a file object may be destroyed on another thread; using
// the current id would leave the opener marked as a reader and get its later writable opening
// refused. A release without a granted opening in that mode changes nothing.
void AxFOpenFileRegistry::releaseHeld(const std::wstring& path, bool readOnly, std::thread::id holder) {
    const std::wstring key = canonicalFilePath(path);
    {
        std::lock_guard lock(state_->lock);
        const auto it = state_->entries.find(key);
        if (it == state_->entries.end()) return;
        auto& entry = it->second;
        if (readOnly) {
            if (entry.readers == 0 || entry.sharedHolders == 0) return;
            --entry.readers;
            --entry.sharedHolders;
            const auto thread = entry.readerThreads.find(holder);
            if (thread != entry.readerThreads.end()) entry.readerThreads.erase(thread);
        } else {
            if (entry.writers == 0 || !entry.exclusiveHeld) return;
            --entry.writers;
            entry.exclusiveHeld = false;
            entry.writerThread = {};
        }
        if (entry.readers + entry.writers == 0) state_->entries.erase(it);
    }
    // Wakes all waiters, since several readers may go on at once and the waiters may belong to
    // different paths. The mutex is already free here, so they need not block on it.
    state_->changed.notify_all();
}

// Openings that are still waiting for the lock are included in both numbers.
std::pair<int, int> AxFOpenFileRegistry::counts(const std::wstring& path) const {
    const std::wstring key = canonicalFilePath(path);
    std::lock_guard lock(state_->lock);
    const auto it = state_->entries.find(key);
    if (it == state_->entries.end()) return {0, 0};
    return {it->second.readers, it->second.writers};
}

struct ColorSpecCache {
    std::map<std::string, boost::shared_ptr<AxFColorSpecCacheEntry>> entries;
};

// ---------------------------------------------------------------------------------------------
// Opening and closing

AxFFile::AxFFile(const std::wstring& path, bool overwrite, bool readOnly, bool onDemand)
    : colorSpecCache_(std::make_unique<ColorSpecCache>()) {
    detail::ensureHdf5();
    detail::log(detail::kInfo, L"Opening AxF file" + quoted(path, false));
    // After a refusal `registered_` stays false, so the destructor does not release a lock that
    // this thread holds through another file object.
    if (!AxFOpenFileRegistry::instance().acquire(path, readOnly)) {
        readOnly_ = readOnly;
        return;
    }
    // Recorded before open(), because both a failed opening and the destructor need the path and
    // the thread that acquired the lock.
    registeredPath_ = path;
    registeredThread_ = std::this_thread::get_id();
    registered_ = true;
    onDemand_ = onDemand;
    readOnly_ = readOnly;
    open(path, overwrite);
}

void AxFFile::open(const std::wstring& path, bool overwrite) {
    datasetCreation_ = H5Pcreate(H5P_DATASET_CREATE);
    // HDF5 then writes no fill values when it allocates dataset space, so elements that were never
    // written have undefined contents.
    H5Pset_fill_time(datasetCreation_, H5D_FILL_TIME_NEVER);
    groupCreation_ = H5Pcreate(H5P_GROUP_CREATE);
    // Tracking records the order in which links are made, and the index lets them be visited in
    // that order; loadGroup uses it to keep children in creation order.
    H5Pset_link_creation_order(groupCreation_, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
    detail::ScopedId fileAccess(H5Pcreate(H5P_FILE_ACCESS));
    H5Pset_libver_bounds(fileAccess.get(), H5F_LIBVER_V18, H5F_LIBVER_V18);
    // Strong closing makes H5Fclose close the ids still open in the file as well, so a leftover
    // group id cannot keep the file open.
    H5Pset_fclose_degree(fileAccess.get(), H5F_CLOSE_STRONG);

    try {
        const std::string nativePath = ov::to_utf8(path);
        std::error_code error;
        const auto status = std::filesystem::status(nativePath, error);
        const bool exists = !error && std::filesystem::exists(status);
        // HDF5 opens the name itself, which waits for ever on a FIFO without a writer.
        if (exists && !std::filesystem::is_regular_file(status)) throw std::runtime_error("File could not be opened");
        bool created = true;
        // An existing file is truncated only with `overwrite` and is otherwise opened as it
        // stands. For a path not found to exist, H5F_ACC_EXCL makes the creation fail if a file is
        // there after all, instead of emptying it. Read-only mode rules out both forms of
        // creation.
        if (!exists || overwrite) {
            if (readOnly_) throw std::runtime_error("Tried to create new read-only file.");
            file_ = H5Fcreate(nativePath.c_str(), exists ? H5F_ACC_TRUNC : H5F_ACC_EXCL, H5P_DEFAULT, fileAccess.get());
        } else {
            created = false;
            file_ = H5Fopen(nativePath.c_str(), readOnly_ ? H5F_ACC_RDONLY : H5F_ACC_RDWR, fileAccess.get());
        }
        fileAccess.reset();
        if (file_ <= 0) throw std::runtime_error("File could not be opened");

        path_ = path;
        root_ = std::make_unique<AxFRegularNode>();
        const std::wstring stem = ov::from_utf8(std::filesystem::path(nativePath).stem().string());
        root_->initialize(this, "root (" + escapeNodeName(stem) + ")");
        // New datasets of a writable file get shuffle and deflate level 1 unless the caller sets
        // another level later.
        if (!readOnly_) setCompressionLevel(1);

        detail::ScopedId rootGroup(H5Gopen2(file_, "/", H5P_DEFAULT));
        if (!rootGroup) throw std::runtime_error("File could not be opened");
        // Runs before the tree is loaded, so a file that is refused costs no traversal. The check
        // may lend this group id to the root node in order to write a version, hence the reset
        // that follows.
        if (!created) checkOpeningVersion(rootGroup.get());
        root_->setGroup(-1);  // the loader takes the id over
        loadTree(rootGroup.release(), root_.get());
        // Must follow loadTree, which gives the root node its group id: writeVersion does nothing
        // while that id is not positive.
        if (created) writeVersion({1, 0, 0});
    } catch (const std::exception& e) {
        detail::log(detail::kError, L"AxF file" + quoted(path, true) + L": " + ov::from_utf8(e.what()));
        failOpening();
    } catch (...) {
        failOpening();
    }
}

// Nodes go first, then the file they refer to, then the lock, so that a waiting opening starts
// only when this file is closed. Clearing `file_` and `registered_` keeps the destructor from
// closing or releasing a second time. The property lists stay until destruction.
void AxFFile::failOpening() {
    root_.reset();
    // A failed opening keeps no HDF5 file open (strong close also closes its groups).
    if (file_ > 0) H5Fclose(file_);
    file_ = 0;
    if (registered_) AxFOpenFileRegistry::instance().releaseHeld(registeredPath_, readOnly_, registeredThread_);
    registered_ = false;
}

AxFFile::~AxFFile() {
    detail::ensureHdf5();
    detail::log(detail::kInfo, L"Closing AxF file" + quoted(path_.empty() ? registeredPath_ : path_, false));
    // Specs are shared and may outlive this object, so each one must drop its pointer to the file
    // before the file goes away.
    for (auto& [path, spec] : colorSpecCache_->entries)
        if (spec) spec->clearNodeReference(this);
    colorSpecCache_->entries.clear();
    root_.reset();
    if (file_ > 0) H5Fclose(file_);
    if (datasetCreation_ >= 0) H5Pclose(datasetCreation_);
    if (groupCreation_ >= 0) H5Pclose(groupCreation_);
    // Last, so that an opening waiting in another thread cannot start before H5Fclose has run. The
    // recorded thread is passed, since this destructor may run on a different one.
    if (registered_) AxFOpenFileRegistry::instance().releaseHeld(registeredPath_, readOnly_, registeredThread_);
}

// Judged by the root node's group id rather than by `file_`, which is already set while the
// version check and the load can still fail.
bool AxFFile::isOpen() const { return root_ != nullptr && root_->getGroup() > 0; }

bool AxFFile::isEmpty() const { return !isOpen() || root_->getChildCount() == 0; }

// ---------------------------------------------------------------------------------------------
// Loading the tree

namespace {

std::string readTypeName(hid_t group) {
    std::string typeName = AxFRegularNode::getTypeName();
    EncodedString stored;
    if (H5Aexists(group, "axf.type") > 0 && readStringAttribute(group, "axf.type", stored)) typeName = stored.toAscii();
    return typeName;
}

// The search includes the given node itself; a null node gives false.
bool hasChunkLookupAncestor(const AxFBaseNode* node) {
    for (; node != nullptr; node = node->getParent())
        if (dynamic_cast<const AxFChunkLookupOperatorNode*>(node) != nullptr) return true;
    return false;
}

}  // namespace

std::string AxFFile::resolveChildTypeName(hid_t group, const AxFBaseNode* parent, bool parentCounts) {
    std::string typeName = readTypeName(group);
    if (typeName == "com.orvane.Collection<com.orvane.Resource,com.orvane.Resource>" &&
        dynamic_cast<const AxFRepresentationNode*>(parent) != nullptr)
        typeName = "com.orvane.Collection<com.orvane.ResourceOperator>";
    // With `parentCounts` false the search starts at the grandparent. An enumeration directly
    // below a chunk lookup operator therefore keeps its stored type, while one a level deeper is
    // rewritten.
    if (typeName == "com.orvane.Enumeration<com.orvane.Resource>" &&
        hasChunkLookupAncestor(parentCounts ? parent : parent->getParent()))
        typeName = "com.orvane.Enumeration<com.orvane.Regular,com.orvane.Regular>";
    // Comes after both corrections, so a replaced name must be registered too.
    if (!AxFNodeRegistry::instance().resolveTypeName(typeName)) typeName = AxFRegularNode::getTypeName();
    return typeName;
}

void AxFFile::loadTree(HdfId group, AxFBaseNode* root) {
    LoadState state;
    loadGroup(group, root, &state, 0);
}

void AxFFile::warnTooDeep(const std::string& path) {
    if (warnedTooDeep_) return;
    warnedTooDeep_ = true;
    detail::log(detail::kWarning, L"Groups nested more than " + std::to_wstring(kMaxNodeDepth) +
                                      L" levels deep are left out of the node tree, the first being \"" +
                                      ov::from_utf8(path) + L"\".");
}

// Recursive, one level per call: the depth bound keeps it within the stack.
void AxFFile::loadGroup(HdfId group, AxFBaseNode* node, void* stateHandle, int depth) {
    // The header declares this parameter as void* because LoadState is local to this source file.
    auto& state = *static_cast<LoadState*>(stateHandle);
    node->setGroup(group);
    node->retain();
    // On demand the load ends here: the root node has its group, but no child is read or attached.
    if (onDemand_) return;

    H5O_info_t info;
    if (!detail::objectInfo(group, info)) detail::throwHdf5Failed();
    const detail::ObjectKey key = detail::objectKey(info);
    // `rc` is the number of hard links. Since emplace keeps an existing entry, the node made first
    // remains the one that later links share.
    if (info.rc > 1) state.visited.emplace(key, node);
    state.ancestors.insert(key);

    H5G_info_t groupInfo;
    const herr_t status = H5Gget_info(group, &groupInfo);
    if (status < 0)
        throw std::runtime_error("Cannot read group info for " + node->getPath() + ", status code " +
                                 std::to_string(status));
    const H5_index_t index = hasLinkCreationOrder(group) ? H5_INDEX_CRT_ORDER : H5_INDEX_NAME;
    // One iteration for the names: indexed lookups would rebuild a dense group's link table for
    // every position. External and user-defined links are not followed; links that cannot be
    // read are left out, as ever.
    bool complete = true;
    for (const std::string& name : detail::followedLinkNames(group, index, &complete)) {
        // A dangling soft link has no object.
        H5O_info_t childInfo;
        // Datasets and other objects that are not groups get no node in the tree.
        if (name.empty() || !detail::objectInfoByName(group, name.c_str(), childInfo) ||
            childInfo.type != H5O_TYPE_GROUP)
            continue;
        // The root has depth 0, so a node 256 levels below it is still attached, but its child
        // groups are not. The remaining links of this group lead to the same depth, so the loop
        // ends instead of skipping one.
        if (depth >= kMaxNodeDepth) {
            warnTooDeep(node->getPath() + "/" + name);
            break;
        }
        detail::ScopedId child(H5Gopen2(group, name.c_str(), H5P_DEFAULT));
        if (!child) continue;
        const detail::ObjectKey childKey = detail::objectKey(childInfo);
        // Tested apart from the link count, because a soft link can lead back to a group that has
        // a single hard link. If `/A/B` contains a link to `/A`, the set holds the root, A and B,
        // and the link is left out; following it would recurse until the depth limit.
        const bool cycle = state.ancestors.count(childKey) != 0;
        if (childInfo.rc > 1 || cycle) {
            detail::log(detail::kWarning, L"Multiple-linked node found. Parent pointer will be invalid.\n");
            // A group that is this node or above it is never attached below it: the tree stays a tree.
            if (cycle) continue;
            const auto seen = state.visited.find(childKey);
            if (seen != state.visited.end()) {
                // The same node gets one more parent and one more reference for it. Its `parent_`
                // keeps pointing to the first parent, so its path is the one through that parent.
                if (node->insertChild(seen->second)) seen->second->retain();
                continue;
            }
        }
        // Opening a file for writing thus changes it: groups without a type are marked as regular
        // nodes.
        if (H5Aexists(child.get(), "axf.type") <= 0 && !readOnly_)
            writeStringAttribute(child.get(), "axf.type", EncodedString::fromNarrow(AxFRegularNode::getTypeName()));
        const std::string typeName = resolveChildTypeName(child.get(), node, false);
        std::unique_ptr<AxFBaseNode> created(AxFNodeRegistry::instance().create(typeName));
        if (!created) continue;
        created->initialize(this, name);
        AxFBaseNode* childNode = created.get();
        // The unique_ptr owns the node until the insertion succeeds, so a refused node is
        // destroyed here and its group id is closed with `child`. After that the tree owns the
        // node.
        if (!node->insertChild(childNode)) continue;
        created.release();
        // Must be set before the recursion, which walks up the parents to resolve type names and
        // to build paths for messages.
        childNode->parent_ = node;
        loadGroup(child.release(), childNode, stateHandle, depth + 1);
    }
    // Only the current branch counts as ancestors; left in the set, this group would look like a
    // cycle when a sibling links to it. An exception skips this line, but it also ends the whole
    // load.
    state.ancestors.erase(key);
}

// ---------------------------------------------------------------------------------------------
// Versions

std::int32_t AxFFile::readRootInt(const char* name) const {
    // A missing, unreadable or multi-valued attribute gives 0, the same as a stored 0, so a file
    // without version attributes reads as 0.0.0. Working from `file_` lets the version be read
    // before the root node has a group.
    if (file_ <= 0) return 0;
    if (H5Aexists_by_name(file_, "/", name, H5P_DEFAULT) <= 0) return 0;
    detail::ScopedId attribute(H5Aopen_by_name(file_, "/", name, H5P_DEFAULT, H5P_DEFAULT));
    if (!attribute) return 0;
    detail::ScopedId space(H5Aget_space(attribute.get()));
    if (!space || H5Sget_simple_extent_npoints(space.get()) != 1) return 0;
    std::int32_t value = 0;
    if (H5Aread(attribute.get(), H5T_NATIVE_INT32, &value) < 0) return 0;
    return value;
}

std::int32_t AxFFile::readVersionMajor() const { return readRootInt("axf.version.major"); }
std::int32_t AxFFile::readVersionMinor() const { return readRootInt("axf.version.minor"); }
std::int32_t AxFFile::readVersionRevision() const { return readRootInt("axf.version.revision"); }

AxFVersion AxFFile::readVersion() const { return {readVersionMajor(), readVersionMinor(), readVersionRevision()}; }

void AxFFile::writeVersion(const AxFVersion& version) {
    // Without a root group the call returns silently and writes nothing.
    if (root_ == nullptr || root_->getGroup() <= 0) return;
    const HdfId type = nativeTypeId(NativeType::int32);
    root_->writeScalarAttribute("axf.version.major", &version.major, type);
    root_->writeScalarAttribute("axf.version.minor", &version.minor, type);
    root_->writeScalarAttribute("axf.version.revision", &version.revision, type);
}

// True for 0.5 and false for 0.6 and 1.2. A file without version attributes reads as 0.0 and so
// gives true as well.
bool AxFFile::isUnsupportedLegacyVersion() const { return readVersionMajor() < 1 && readVersionMinor() < 6; }

void AxFFile::checkOpeningVersion(HdfId rootGroup) {
    AxFVersion v = readVersion();
    const AxFVersion current = AxFVersion::current();
    // Version 0.0.0 means unversioned. Such a file is accepted only when it is writable and its
    // root group has no links; it is then marked 1.0.0. The root node borrows the group id because
    // writeVersion writes through that node.
    if (!(v > AxFVersion(0, 0, 0))) {
        H5G_info_t info;
        if (H5Gget_info(rootGroup, &info) < 0 || info.nlinks > 0 || readOnly_)
            throw std::runtime_error("Unversioned AxF files are not supported anymore!");
        root_->setGroup(rootGroup);
        writeVersion({1, 0, 0});
        return;
    }
    // A version above the supported one fails the opening, because the exception ends in
    // failOpening.
    if (v > current) {
        const std::wstring text = L"File has unsupported AxF version " + v.toString(1) +
                                  L"! (The highest fully-supported AxF version is " + current.toString(1) + L")";
        throw std::runtime_error(KORVELT::utils::toPlainAsciiString(text));
    }
    // Old files are only reported and the opening goes on: 0.5 logs an error, 0.7 a warning.
    if (v.major < 1) {
        const std::wstring major = std::to_wstring(current.major);
        if (isUnsupportedLegacyVersion())
            detail::log(detail::kError, L"File has unsupported AxF version " + v.toString(0) +
                                            L"! (The current AxF version is " + major + L".x)");
        else
            detail::log(detail::kWarning, L"File has deprecated AxF version " + v.toString(0) +
                                              L" (The current AxF version is " + major + L".x)");
    }
}

// ---------------------------------------------------------------------------------------------
// Compression

int AxFFile::getCompressionLevel() const {
    // The level is the first parameter stored with the deflate filter; a list without that filter
    // gives 0.
    if (datasetCreation_ < 0 || H5Pget_nfilters(datasetCreation_) <= 0) return 0;
    unsigned flags = 0;
    std::size_t count = 1;
    unsigned values[1] = {0};
    unsigned config = 0;
    if (H5Pget_filter_by_id2(datasetCreation_, H5Z_FILTER_DEFLATE, &flags, &count, values, 0, nullptr, &config) < 0)
        return 0;
    return static_cast<int>(values[0]);
}

bool AxFFile::setCompressionLevel(int level) {
    // Level 0 on a list without deflate also ends here.
    if (level == getCompressionLevel()) return true;
    if (level >= 10) {
        detail::log(detail::kWarning, L"Compression level must be <= 9.");
        return false;
    }
    if (datasetCreation_ < 0) return false;
    // Removing a filter the list does not hold fails; only the result of a real removal counts.
    const auto removeFilter = [this](H5Z_filter_t filter) {
        unsigned flags = 0;
        std::size_t count = 0;
        unsigned config = 0;
        if (H5Pget_filter_by_id2(datasetCreation_, filter, &flags, &count, nullptr, 0, nullptr, &config) < 0)
            return true;
        return H5Premove_filter(datasetCreation_, filter) >= 0;
    };
    // Both filters are taken out before they are added again, because HDF5 applies filters in the
    // order of the list and shuffle has to regroup the bytes before deflate compresses them. Going
    // from level 1 to 6 removes both, then adds shuffle and deflate 6. Only datasets created with
    // the list afterwards are affected.
    const bool shuffleRemoved = removeFilter(H5Z_FILTER_SHUFFLE);
    const bool removed = removeFilter(H5Z_FILTER_DEFLATE) && shuffleRemoved;
    // Zero or a negative level means no compression, so the list is left without both filters.
    if (level <= 0) return removed;
    if (H5Pset_shuffle(datasetCreation_) < 0) return false;
    return H5Pset_deflate(datasetCreation_, static_cast<unsigned>(level)) >= 0;
}

// ---------------------------------------------------------------------------------------------
// Paths, root groups and materials

AxFBaseNode* AxFFile::getNodeByPath(const std::string& path) const {
    return isOpen() ? root_->resolvePath(path) : nullptr;
}

std::string AxFFile::getNodePath(const AxFBaseNode* node) const {
    // The root gives an empty text, so a node `b` below `a` below the root gives `/a/b`. A node
    // without a parent also gives an empty text, which makes it look like the root here.
    if (node == nullptr || node == root_.get() || node->getParent() == nullptr) return {};
    return getNodePath(node->getParent()) + "/" + node->getName();
}

// A child with the right name but another class counts as not found. The final cast turns a failed
// or unsuitable creation into null.
template <class T>
T* AxFFile::rootGroup(const std::string& name, bool create) const {
    if (!isOpen()) return nullptr;
    if (T* found = dynamic_cast<T*>(root_->getChild(name))) return found;
    if (!create) return nullptr;
    return dynamic_cast<T*>(root_->createChild(name, T::getTypeName(), true));
}

AxFMaterialCollectionNode* AxFFile::getMaterialsNode(bool create) {
    return rootGroup<AxFMaterialCollectionNode>("com.orvane.Materials", create);
}
AxFResourceCollectionNode* AxFFile::getResourcesNode(bool create) {
    return rootGroup<AxFResourceCollectionNode>("com.orvane.Resources", create);
}
AxFColorSpecCollectionNode* AxFFile::getColorSpecsNode(bool create) {
    return rootGroup<AxFColorSpecCollectionNode>("com.orvane.ColorSpecs", create);
}
AxFDeviceSpecCollectionNode* AxFFile::getDeviceSpecsNode(bool create) {
    return rootGroup<AxFDeviceSpecCollectionNode>("com.orvane.DeviceSpecs", create);
}
// The const lookups pass false, so that a query adds no group to the file.
AxFMaterialCollectionNode* AxFFile::findMaterialsNode() const {
    return rootGroup<AxFMaterialCollectionNode>("com.orvane.Materials", false);
}
AxFResourceCollectionNode* AxFFile::findResourcesNode() const {
    return rootGroup<AxFResourceCollectionNode>("com.orvane.Resources", false);
}
AxFColorSpecCollectionNode* AxFFile::findColorSpecsNode() const {
    return rootGroup<AxFColorSpecCollectionNode>("com.orvane.ColorSpecs", false);
}
AxFDeviceSpecCollectionNode* AxFFile::findDeviceSpecsNode() const {
    return rootGroup<AxFDeviceSpecCollectionNode>("com.orvane.DeviceSpecs", false);
}

AxFMaterialNode* AxFFile::getMaterial(const std::string& name) const {
    auto* materials = findMaterialsNode();
    return materials != nullptr ? dynamic_cast<AxFMaterialNode*>(materials->getChild(name)) : nullptr;
}

AxFMaterialNode* AxFFile::getMaterialByIndex(std::uint64_t index, bool creationOrder) const {
    auto* materials = findMaterialsNode();
    return materials != nullptr ? dynamic_cast<AxFMaterialNode*>(materials->getChildByIndex(index, creationOrder))
                                : nullptr;
}

// Counts the children of the collection whatever their class, whereas getMaterialByIndex returns
// null for one that is not a material node. Loops over the index should expect null.
std::uint64_t AxFFile::getMaterialCount() const {
    auto* materials = findMaterialsNode();
    return materials != nullptr ? materials->getChildCount() : 0;
}

// ---------------------------------------------------------------------------------------------
// Colour-spec cache

void AxFFile::cacheColorSpec(const std::string& path, const boost::shared_ptr<AxFColorSpecCacheEntry>& spec) {
    auto& entries = colorSpecCache_->entries;
    const auto it = entries.find(path);
    // A different spec under this path must forget the file before it is replaced, or it would
    // still claim to belong to a node that now has another spec. Caching the same spec again only
    // renews its reference.
    if (it != entries.end() && it->second != spec) {
        if (it->second) it->second->clearNodeReference(this);
        entries.erase(it);
    }
    entries[path] = spec;
    if (spec) spec->setNodeReference(this, path);
}

boost::shared_ptr<AxFColorSpecCacheEntry> AxFFile::findCachedColorSpec(const std::string& path) const {
    const auto& entries = colorSpecCache_->entries;
    const auto it = entries.find(path);
    // Null stands both for a path without an entry and for one cached with a null spec.
    return it != entries.end() ? it->second : nullptr;
}

void AxFFile::uncacheColorSpec(const std::string& path) {
    auto& entries = colorSpecCache_->entries;
    const auto it = entries.find(path);
    if (it == entries.end()) return;
    if (it->second) it->second->clearNodeReference(this);
    entries.erase(it);
}

AxFColorSpecNode* AxFColorSpecCacheEntry::getNode(const AxFFile* file) const {
    std::string path;
    {
        // The path is copied under the mutex and looked up after it is released, so the tree is
        // not walked with the mutex held. `file` is compared with the stored pointer before it is
        // used, so an entry that belongs to another file gives null.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (file == nullptr || file != file_) return nullptr;
        path = path_;
    }
    if (path.empty()) return nullptr;
    return dynamic_cast<AxFColorSpecNode*>(file->getNodeByPath(path));
}

}  // namespace axf
