// One open AxF file: an HDF5 file whose groups are typed nodes. It holds the file-wide HDF5
// property lists, checks the AxF version, owns the root node (and so the node tree), offers
// the format's root groups and caches the colour specs of its ColorSpec nodes.
//
// Within one process a file is held by one writable AxFFile or any number of read-only ones
// (AxFOpenFileRegistry); a constructor waits for a conflicting opening in another thread to end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "axf/hdf5_id.h"
#include "axf/version.h"

namespace boost {
template <class T>
class shared_ptr;
}  // namespace boost

namespace axf {

class AxFBaseNode;
class AxFRegularNode;
class AxFMaterialNode;
class AxFColorSpecNode;
class AxFDeviceSpecNode;
class AxFResourceCollectionNode;
class AxFColorSpecCacheEntry;
struct ColorSpecCache;
template <class T, class P>
class AxFCollectionNode;

using AxFMaterialCollectionNode = AxFCollectionNode<AxFMaterialNode, AxFBaseNode>;
using AxFColorSpecCollectionNode = AxFCollectionNode<AxFColorSpecNode, AxFBaseNode>;
using AxFDeviceSpecCollectionNode = AxFCollectionNode<AxFDeviceSpecNode, AxFBaseNode>;

// The element types of typed datasets and attributes and their HDF5 native type ids, fetched
// once.
enum class NativeType { int8, uint8, int16, uint16, int32, uint32, float32, float64, int64, uint64 };
HdfId nativeTypeId(NativeType type);

// The absolute form of a path, the registry's key.
std::wstring canonicalFilePath(const std::wstring& path);

class AxFOpenFileRegistry {
public:
    static AxFOpenFileRegistry& instance();

    // Returns holding the file's lock: shared for read-only, exclusive for writable, waiting
    // for other threads' conflicting openings. False (with an error line, nothing held) when
    // this thread itself holds the file in a conflicting mode, which would wait forever.
    bool acquire(const std::wstring& path, bool readOnly);
    void release(const std::wstring& path, bool readOnly);
    // The release of an opening made by another thread.
    void releaseHeld(const std::wstring& path, bool readOnly, std::thread::id holder);

    // Number of read-only and writable openings of the path, 0 and 0 when it has no entry.
    std::pair<int, int> counts(const std::wstring& path) const;

private:
    AxFOpenFileRegistry();
    ~AxFOpenFileRegistry();
    struct State;
    std::unique_ptr<State> state_;
};

class AxFFile {
public:
    // Groups nested deeper than this below the root node are not attached (in the full load and
    // by on-demand getChild): real files nest a few tens of levels, and every walk over the tree
    // and its release stay within the stack.
    static constexpr int kMaxNodeDepth = 256;

    // Never throws once the registry lock is held; a failure leaves the file not open.
    AxFFile(const std::wstring& path, bool overwrite, bool readOnly, bool onDemand);
    ~AxFFile();
    AxFFile(const AxFFile&) = delete;
    AxFFile& operator=(const AxFFile&) = delete;

    bool isOpen() const;
    bool isEmpty() const;
    bool isReadOnly() const { return readOnly_; }
    bool isOnDemand() const { return onDemand_; }
    const std::wstring& getPath() const { return path_; }
    HdfId getFileId() const { return file_; }
    HdfId getDatasetCreationList() const { return datasetCreation_; }
    HdfId getGroupCreationList() const { return groupCreation_; }
    AxFRegularNode* getRootNode() const { return root_.get(); }

    AxFBaseNode* getNodeByPath(const std::string& path) const;
    std::string getNodePath(const AxFBaseNode* node) const;

    std::int32_t readVersionMajor() const;
    std::int32_t readVersionMinor() const;
    std::int32_t readVersionRevision() const;
    AxFVersion readVersion() const;
    void writeVersion(const AxFVersion& version);
    // The root version from the versions the materials require: the lowest of them, but at
    // least 1.0.0, or 1.1.0 once some material's first representation is newer than 1.0.0.
    void updateVersion();
    bool isUnsupportedLegacyVersion() const;

    bool setCompressionLevel(int level);
    int getCompressionLevel() const;

    AxFMaterialCollectionNode* getMaterialsNode(bool create);
    AxFResourceCollectionNode* getResourcesNode(bool create);
    AxFColorSpecCollectionNode* getColorSpecsNode(bool create);
    AxFDeviceSpecCollectionNode* getDeviceSpecsNode(bool create);
    AxFMaterialCollectionNode* findMaterialsNode() const;
    AxFResourceCollectionNode* findResourcesNode() const;
    AxFColorSpecCollectionNode* findColorSpecsNode() const;
    AxFDeviceSpecCollectionNode* findDeviceSpecsNode() const;

    AxFMaterialNode* getMaterial(const std::string& name) const;
    AxFMaterialNode* getMaterialByIndex(std::uint64_t index, bool creationOrder) const;
    std::uint64_t getMaterialCount() const;

    void cacheColorSpec(const std::string& path, const boost::shared_ptr<AxFColorSpecCacheEntry>& spec);
    boost::shared_ptr<AxFColorSpecCacheEntry> findCachedColorSpec(const std::string& path) const;
    void uncacheColorSpec(const std::string& path);

private:
    friend class AxFBaseNode;

    void open(const std::wstring& path, bool overwrite);
    void failOpening();
    void checkOpeningVersion(HdfId rootGroup);
    void loadTree(HdfId group, AxFBaseNode* root);
    void loadGroup(HdfId group, AxFBaseNode* node, void* state, int depth);
    // The one warning of a file that nests groups beyond kMaxNodeDepth, naming the first.
    void warnTooDeep(const std::string& path);
    // The class of a child group: its "axf.type" with the two legacy corrections, Regular when
    // unregistered. `parentCounts`: a chunk lookup operator as the parent itself applies.
    static std::string resolveChildTypeName(HdfId group, const AxFBaseNode* parent, bool parentCounts);
    std::int32_t readRootInt(const char* name) const;
    template <class T>
    T* rootGroup(const std::string& name, bool create) const;

    std::wstring path_;
    std::unique_ptr<AxFRegularNode> root_;
    bool onDemand_ = false;
    bool readOnly_ = false;
    HdfId file_ = 0;
    HdfId datasetCreation_ = -1;
    HdfId groupCreation_ = -1;
    std::unique_ptr<ColorSpecCache> colorSpecCache_;  // path -> spec; boost stays out of this header
    std::wstring registeredPath_;  // the path the registry holds, kept for the release
    std::thread::id registeredThread_;
    bool registered_ = false;
    bool warnedTooDeep_ = false;
    // On demand, the node of each group opened so far that has several hard links (file number
    // and address): the group's other parents reach that node instead of a copy of their own.
    std::map<std::pair<unsigned long, std::uint64_t>, AxFBaseNode*> sharedNodes_;
};

}  // namespace axf
