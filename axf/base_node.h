// The in-memory node of an AxF group: its name, file, parent and loaded children, and the
// store operations every node class shares (children, paths, attributes, datasets). Node
// classes add behaviour only, never data, so this is the one node object of every class.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "axf/data_type.h"
#include "axf/encoded_string.h"
#include "axf/hdf5_id.h"
#include "axf/table.h"
#include "axf/version.h"

namespace ov {
template <class Base>
class SmartEnum;
}

namespace axf {

class AxFFile;
class AxFBaseNode;
class AxFDataNode;
class AxFKorveltEditNode;
class AxFLambertDiffuseModelNode;
class AxFMaterialNode;
class AxFMetaDataNode;
class AxFMipMapNode;
class AxFRegularNode;
class AxFRepresentationNode;
class AxFResourceCollectionNode;
class AxFResourceNode;
class AxFSpectrumNode;
class AxFUniformNode;
template <class T, class P>
class AxFEnumerationNode;
template <class T, class P>
class AxFCollectionNode;
using AxFRepresentationEnumerationNode = AxFEnumerationNode<AxFRepresentationNode, AxFBaseNode>;
struct EResourceLocationTypeBase;
using ResourceLocationType = ov::SmartEnum<EResourceLocationTypeBase>;

namespace detail {
class ChildIndex;
}

class AxFBaseNode {
public:
    AxFBaseNode();
    AxFBaseNode(const AxFBaseNode&) = delete;
    AxFBaseNode& operator=(const AxFBaseNode&) = delete;

    // The eight operations every node class has, in this order.
    virtual const std::string& typeName() const = 0;
    virtual AxFBaseNode* resolve() { return this; }
    virtual ~AxFBaseNode();
    virtual void initialize(AxFFile* file, const std::string& name);
    virtual bool isCollection() const { return false; }
    virtual bool isEnumeration() const { return false; }
    virtual bool isRepresentation() const { return false; }
    virtual bool isResource() const { return false; }

    const std::string& getName() const { return name_; }
    // The stored name unescaped.
    std::wstring getNameW() const;
    AxFFile* getFile() const { return file_; }
    AxFBaseNode* getParent() const { return parent_; }
    HdfId getGroup() const { return group_; }
    void setGroup(HdfId group) { group_ = group; }
    std::int32_t getRefCount() const { return refcount_; }
    void retain() { ++refcount_; }
    // Drops one reference and destroys the node when none is left; throws "Bad ref count!"
    // when there was none.
    void release();

    // Children. Names are stored names (escapeNodeName).
    AxFBaseNode* createChild(const std::string& name, const std::string& typeName, bool overwrite);
    AxFBaseNode* linkChild(AxFBaseNode* node, bool overwrite);
    AxFBaseNode* getChild(const std::string& name);
    AxFBaseNode* getChildByIndex(std::uint64_t index, bool creationOrder);
    std::string getChildNameByIndex(std::uint64_t index, bool creationOrder) const;
    AxFBaseNode* getFirstChild(bool creationOrder);
    std::vector<std::string> getChildNames(const std::string& typeFilter, bool creationOrder) const;
    std::uint64_t getChildCount() const;
    bool hasChild(const std::string& name) const;
    bool hasChildGroup(const std::string& name) const;

    std::string getPath() const;
    std::wstring getFilePath() const;
    AxFBaseNode* resolvePath(const std::string& path);
    AxFBaseNode* getAncestor(int levels);
    AxFMaterialNode* getMaterial() const;
    AxFRepresentationNode* getOwningRepresentation();
    AxFRepresentationNode* getParentRepresentation() const;
    AxFResourceCollectionNode* getFileResourcesNode(bool create) const;
    AxFResourceCollectionNode* findFileResourcesNode() const;
    bool isReadOnly() const;

    // Attributes of the node's group and its datasets.
    void writeStringAttribute(const std::string& name, const EncodedString& value);
    void writeScalarAttribute(const std::string& name, const void* value, HdfId type);
    std::wstring getComment() const;
    std::wstring getId() const;
    void setComment(const std::wstring& text);
    void setId(const std::wstring& text);
    std::int32_t getDatasetFlags(const std::string& dataset) const;
    bool setDatasetFlags(const std::string& dataset, std::int32_t value);

    // Datasets below the node's group.
    bool hasDataset(const std::string& name) const;
    int getDatasetRank(const std::string& name) const;
    std::uint64_t getDatasetSize(const std::string& name) const;
    bool getDatasetDims(const std::string& name, std::vector<std::uint64_t>& dims) const;
    bool getDatasetExtent(const std::string& name, int rank, std::uint64_t* extent) const;
    AxFScalarType getDatasetScalarType(const std::string& name, bool distinguishHalf, bool* isUtf8 = nullptr) const;
    std::optional<AxFDataType> getDatasetDataType(const std::string& name) const;
    bool setDatasetDataType(const std::string& name, const std::optional<AxFDataType>& type);
    void clearDatasetDataType(const std::string& name);
    void getDatasetNames(std::vector<std::string>& names, bool creationOrder) const;
    std::uint64_t getDatasetCount() const;

    bool readDataset(const std::string& name, void* buffer, std::uint64_t count, HdfId memType) const;
    bool readHalfOrFloat(const std::string& name, std::uint16_t* out, std::uint64_t count) const;
    // A hyperslab of the dataset (rank entries in each array) to or from every `interleave`-th
    // element of a one-dimensional buffer.
    bool readDatasetRegion(const std::string& name, void* buffer, HdfId memType, int rank,
                           const std::uint64_t* offsets, const std::uint64_t* counts,
                           const std::uint64_t* strides, std::uint64_t interleave) const;
    bool writeDatasetRegion(const std::string& name, const void* buffer, HdfId memType, int rank,
                            const std::uint64_t* offsets, const std::uint64_t* counts,
                            const std::uint64_t* strides, std::uint64_t interleave);

    bool readStringValue(const std::string& name, EncodedString& value) const;
    bool readString(const std::string& name, std::string& out) const;
    bool readWString(const std::string& name, std::wstring& out) const;
    std::string readStringOr(const std::string& name, const std::string& fallback) const;
    std::wstring readWStringOr(const std::string& name, const std::wstring& fallback) const;
    bool readStringArray(const std::string& name, EncodedStringList& list) const;
    bool readStringList(const std::string& name, std::vector<std::string>& out) const;
    bool readWStringList(const std::string& name, std::vector<std::wstring>& out) const;

    // The writer of every numeric dataset: rewrites a dataset of the same type and shape in
    // place, else creates it compact (below 30720 bytes) or through the file's filters.
    // Answers false, with an error line, when HDF5 refuses the dataset.
    bool writeDataset(const std::string& name, const void* data, HdfId memType, std::uint64_t elementSize,
                      int rank, const std::uint64_t* extent, const std::uint64_t* chunkExtent);
    void writeHalfDataset(const std::string& name, const std::uint16_t* data, int rank, const std::uint64_t* extent);
    void writeBooleanDataset(const std::string& name, const std::uint8_t* data, int rank, const std::uint64_t* extent);
    void writeStringDataset(const std::string& name, const EncodedString& value);
    void writeStringDataset(const std::string& name, const std::string& text);
    void writeWStringDataset(const std::string& name, const std::wstring& text);
    void writeStringArray(const std::string& name, const EncodedStringList& list);
    void writeStringArray(const std::string& name, const std::vector<std::string>& texts);
    void writeWStringArray(const std::string& name, const std::vector<std::wstring>& texts);
    // Time points in 100 ns ticks since 1970; written as "%Y-%m-%dT%H:%M:%SZ" and marked
    // "timestamp". Nothing is written before 1970.
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>;
    void writeTimestamp(const std::string& name, TimePoint time);
    void removeDataset(const std::string& name);

    // Editing the tree. The HDF5 link changes first, then the children indices; a child that
    // is removed is released, a moved child is the same object under its new parent.
    bool removeChild(const std::string& name);
    void removeChildren();
    void removeDatasets();
    // An empty target name keeps the name, or appends to an enumeration target.
    AxFBaseNode* copyChild(const std::string& name, AxFBaseNode* target, const std::string& targetName, bool overwrite);
    // Inside one file only; `anyIndex` lets an enumeration target take any index name.
    AxFBaseNode* moveChild(const std::string& name, AxFBaseNode* target, const std::string& targetName, bool overwrite,
                           bool anyIndex);
    // Names the children "0", "1", ... in the order of their numbers.
    bool renumberEnumeration();
    bool hasIndexNamedChildren() const;
    bool rename(const std::string& newName, bool overwrite);
    // The child at new index k is the one that had index order[k]; unlisted children go.
    bool reindexEnumeration(const std::vector<std::uint64_t>& order);
    // A fresh empty node of another type in this node's place; this node may be gone after it.
    AxFBaseNode* replaceByType(const std::string& typeName);

    // Path macros and links. A link is a scalar string dataset marked "link" whose text is a
    // path, usually starting with a macro ("$(MATERIAL)/...") that this node expands against
    // its own material and representation, so that moved materials keep working links.
    bool expandPathMacros(std::string& path) const;
    AxFBaseNode* getNodeByPath(const std::string& path);
    // The text that leads from this node to `target`; with macros the deepest group wins.
    std::string getReferencePath(const AxFBaseNode* target, bool relativeToSelf, bool useMacros) const;
    std::string getTopRepresentationPath() const;
    AxFRepresentationNode* getTopRepresentation() const;
    bool readLink(const std::string& name, std::string& out, bool expand) const;
    std::string getLinkPath(const std::string& name, bool expand, const std::string& defaultPath) const;
    AxFBaseNode* followLink(const std::string& name, const std::string& defaultPath);
    void writeLink(const std::string& name, const std::string& path);
    // Puts `newNode` into this node's chain of superseding nodes, after the last node that
    // `version` may use, with `version` as its "MinSDKVersion".
    void setSupersededBy(const AxFVersion& version, AxFBaseNode* newNode);

    // Tables as one-dimensional compound datasets: compact below 30720 bytes, else one chunk
    // through the file's filters. A refused table leaves no dataset of that name.
    bool writeTable(const std::string& name, const AxFTable& table);
    // The columns of `wanted` (all when empty). 32-bit integers read as int and unsigned int
    // columns, 64-bit ones as long long and unsigned long long.
    bool readTable(const std::string& name, AxFTable& table, const std::set<std::string>& wanted) const;

    // The int32[3] dataset `name` as a version; found is false when it is absent or not three
    // 32-bit integers.
    static AxFVersion readVersionDataset(const AxFBaseNode* node, const std::string& name, bool& found);

    // Typed children: a child of another class counts as absent; creation checks with a probe
    // from the registry that T's type name makes a T before anything is written. Defined with
    // the node classes (axf/nodes/node_class_model.h).
    template <class T>
    T* getChild(const std::string& name);
    template <class T>
    T* createChild(const std::string& name, bool overwrite);
    // Creating replaces a same-named child of another class.
    template <class T>
    T* getOrCreateChild(const std::string& name, bool create);
    // A new item named by the current child count.
    template <class T>
    T* appendChild();

    // Datasets that may be stored as half floats (marked "half").
    bool readFloatOrHalf(const std::string& name, float* out, std::uint64_t count) const;
    bool readUIntOrHalf(const std::string& name, std::uint32_t* out, std::uint64_t count) const;
    bool readFloatVector(const std::string& name, std::vector<float>& out) const;
    // False unless the rank is 1; false for 0 elements and for more than the file can hold.
    bool readIntVector(const std::string& name, std::vector<std::int32_t>& out) const;
    // Native floats of any rank, without data-type marker; false when HDF5 refuses the dataset.
    bool writeFloatArray(const std::string& name, const float* data, const std::vector<std::uint64_t>& extents);
    // Writers that drop a former data-type marker.
    void writeFloatDataset(const std::string& name, const float* data, int rank, const std::uint64_t* extent);
    void writeInt3Dataset(const std::string& name, std::int32_t a, std::int32_t b, std::int32_t c);
    // One 32-bit float or int without data-type marker (axf/nodes/node_writers.cpp).
    void writeFloatValue(const std::string& name, float value);
    void writeIntValue(const std::string& name, std::int32_t value);

    AxFRegularNode* getIndexedChild(std::uint64_t index);
    AxFRegularNode* getRegularChild(std::uint64_t index);
    AxFRepresentationEnumerationNode* getOperandsNode();
    // The child named by the decimal text of the index, when it is a representation node.
    AxFRepresentationNode* getRepresentationChild(std::uint64_t index);
    // The same for a data node.
    AxFDataNode* getDataChild(std::uint64_t index);
    AxFLambertDiffuseModelNode* addLambertOperand();
    // "ResourceLocations" as a one-entry list.
    void writeResourceLocation(const std::string& path);
    // The resource at a '/'-separated path below this resource node; with create the missing
    // collections on the way and the resource itself are made.
    template <class T>
    T* getOrCreateResourceAt(const std::string& path, bool create);

    // Image data and previews (axf/image_data.cpp). The preview collection is a collection of
    // mip maps; creating it replaces a same-named child of another class.
    AxFCollectionNode<AxFMipMapNode, AxFBaseNode>* getPreviewCollection(const std::string& name, bool create);
    AxFMipMapNode* createMipMap(const std::string& name, bool overwrite);
    // "Data" as float [height][width][channels] with "axf.flags", the physical size and the
    // colour-spec link.
    void writeImageData(const float* pixels, std::uint64_t width, std::uint64_t height, float widthMM, float heightMM,
                        std::uint64_t channels, const AxFBaseNode* colorSpec, std::int32_t flags);

    // Resource collections and resource search (axf/nodes/resource_locations.cpp).
    AxFMetaDataNode* getMetaDataChild(bool create);
    AxFMetaDataNode* findMetaDataChild();
    AxFResourceCollectionNode* getMaterialResourcesNode(bool create);
    AxFResourceCollectionNode* findMaterialResourcesNode();
    AxFResourceCollectionNode* getEditInputResources(bool create);
    AxFResourceCollectionNode* findEditInputResources();
    AxFKorveltEditNode* findEditAncestor() const;
    bool hasEditResources() const;
    AxFResourceCollectionNode* findResourcesNodeFor(const ResourceLocationType& kind);
    AxFResourceCollectionNode* getResourcesNodeFor(const ResourceLocationType& kind, bool create);
    // In the edit's input resources (below an edit node), then the material's, then the file's.
    AxFResourceNode* findResourceNode(const std::string& location);
    AxFDataNode* findDataNode(const std::string& location);
    AxFUniformNode* findUniformNode(const std::string& location);
    AxFSpectrumNode* findSpectrumNode(const std::string& location);

protected:
    // The read-only guard of every writer: true (with the warning) when the file refuses writes.
    bool refuseWrite() const;

private:
    friend class AxFFile;
    friend class detail::ChildIndex;

    friend AxFBaseNode* nextNodeInTree(AxFBaseNode* node, bool skipChildren);

    AxFBaseNode* openChild(const std::string& name);
    // The first child in name order after `after` (from the first with null) that this node
    // owns; null when there is none or `after` is not this node's child.
    AxFBaseNode* nextOwnedChild(const AxFBaseNode* after);
    bool insertChild(AxFBaseNode* child);
    // Unlinks a child and drops the index's reference; false when HDF5 keeps the link.
    bool dropChild(const std::string& name);
    bool isOnDemand() const;
    HdfId fileId() const;

    std::string name_;
    AxFFile* file_ = nullptr;
    std::unique_ptr<detail::ChildIndex> children_;
    AxFBaseNode* parent_ = nullptr;
    std::int32_t refcount_ = 0;
    HdfId group_ = -1;
    bool inSharedNodes_ = false;  // entered in its file's on-demand map of shared groups
};

// The generic node: the root, and every group whose type is missing or not registered.
class AxFRegularNode : public AxFBaseNode {
public:
    static const std::string& getTypeName();
    const std::string& typeName() const override { return getTypeName(); }
    void initialize(AxFFile* file, const std::string& name) override { AxFBaseNode::initialize(file, name); }
};

bool isAncestorOf(const AxFBaseNode* candidate, const AxFBaseNode* node);
// The next node of a depth-first walk in name order.
AxFBaseNode* nextNodeInTree(AxFBaseNode* node, bool skipChildren);
AxFMaterialNode* getOwningMaterial(AxFBaseNode* node);
AxFBaseNode* copyNode(AxFBaseNode* node, AxFBaseNode* target, const std::string& newName, bool overwrite);
// moveChild from the node's parent, which is renumbered when it is an enumeration.
AxFBaseNode* moveNode(AxFBaseNode* node, AxFBaseNode* target, const std::string& newName, bool overwrite);
// Moves the node at `path` below `sourceRoot` to the same place below `targetRoot`, creating
// the missing groups on the way and pruning the source groups the move leaves empty.
AxFBaseNode* moveNodeByPath(AxFBaseNode* sourceRoot, const std::string& path, AxFBaseNode* targetRoot,
                            const std::string& newName, bool overwrite);
bool removeNode(AxFBaseNode* node);

// Signed values of a dataset; one marked "half" is read as halves, each truncated toward zero
// (NaN gives 0, infinities saturate).
bool readInt32Array(const AxFBaseNode* node, const std::string& name, std::int32_t* values, std::uint64_t count);
// Whether count values of elementSize bytes can come from the node's file: the byte count does
// not overflow and stays within what the file's compressed bytes can expand to. Readers check
// extents taken from a file with it before they allocate.
bool isPlausibleValueCount(const AxFBaseNode* node, std::uint64_t count, std::uint64_t elementSize);

// The last node of the chain of "NodeSupersededBy" links from `node` whose "MinSDKVersion"
// `version` reaches; `node` itself when its successor is missing, too new or unversioned.
AxFBaseNode* getSupersedingNode(AxFBaseNode* node, const AxFVersion& version);

// True when the group tracks and indexes link creation order.
bool hasLinkCreationOrder(HdfId group);

}  // namespace axf
