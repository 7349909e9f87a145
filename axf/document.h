// The AxF property document: an in-memory tree that mirrors a subtree of AxF nodes as typed
// properties, so that metadata can be read, compared, copied, edited and written back without
// touching HDF5 for every change. Nodes live by intrusive reference counts, as AxF nodes do.
#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "axf/document_value.h"

namespace axf {

class AxFBaseNode;
class AxFDocument;
class AxFDocEntry;
class DocChildrenContainer;
struct AxFDocReadFilter;

struct AxFDocProperty {
    AxFDocValue value;
    bool flag0 = false;
    bool flag1Clear = true;
    bool dirty = false;

    int flags() const { return (flag1Clear ? 0 : 2) + (flag0 ? 1 : 0); }
};

class AxFDocBaseNode {
public:
    AxFDocBaseNode(const std::string& name, const std::string& typeName);
    AxFDocBaseNode(const AxFDocBaseNode&) = delete;
    AxFDocBaseNode& operator=(const AxFDocBaseNode&) = delete;

    virtual bool markModified(const std::wstring& name);
    virtual ~AxFDocBaseNode();

    void retain() { ++refCount; }
    // Throws "Bad ref count!" when no reference is left to drop.
    void release();

    AxFDocBaseNode* findChild(const std::string& name) const;
    bool hasChild(const std::string& name) const;
    std::uint64_t getChildCount() const;
    AxFDocBaseNode* getChildAt(std::int32_t index, bool inInsertionOrder) const;
    void getChildNames(std::vector<std::string>& names, bool inInsertionOrder) const;
    AxFDocBaseNode* addChild(AxFDocBaseNode* node);
    AxFDocBaseNode* insertChildBefore(AxFDocBaseNode* reference, AxFDocBaseNode* node);
    // Separators '/' and '\'; ".." and '.' only before a separator.
    AxFDocBaseNode* findByPath(const std::string& path);
    AxFDocBaseNode* findById(const std::wstring& id);

    bool hasValue(const std::wstring& name) const;
    AxFDocValue getValue(const std::wstring& name) const;
    int getValueFlags(const std::wstring& name) const;
    void getValueNames(std::vector<std::wstring>& names, bool flaggedOnly) const;
    // With `convert`, an existing property keeps its alternative and its flags.
    bool setValue(const std::wstring& name, const AxFDocValue& value, int flags, bool convert);
    std::size_t removeValue(const std::wstring& name);
    bool isEqual(const AxFDocBaseNode& other, bool recursive) const;
    void copyFrom(const AxFDocBaseNode& source);

    std::string name;
    std::string typeName;
    std::wstring id;
    std::wstring comment;
    AxFDocBaseNode* parent = nullptr;
    boost::shared_ptr<DocChildrenContainer> children;
    std::map<std::wstring, AxFDocProperty> properties;
    std::int32_t refCount = 0;
};

class AxFDocEntry : public AxFDocBaseNode {
public:
    AxFDocEntry(AxFDocument* document, const std::string& name, const std::string& typeName);

    bool markModified(const std::wstring& name) override;

    AxFDocEntry* addEntry(const std::string& name, const std::string& typeName, bool markDocumentModified,
                          AxFDocBaseNode* reference);
    std::string getPath() const;

    AxFDocument* document = nullptr;
    std::map<std::string, std::string> links;
};

// Chooses the nodes that are read fully; `typeNames`, when not empty, limits which entries
// reach the predicate.
struct AxFDocReadFilter {
    boost::function<bool(AxFBaseNode*, const AxFDocReadFilter&)> predicate;
    std::set<std::string> typeNames;
};

class AxFDocument {
public:
    AxFDocument(const std::string& rootName, const std::string& rootTypeName);
    // Reads the subtree of `node`; without a filter every node is read fully.
    AxFDocument(AxFBaseNode* node, const AxFDocReadFilter* filter, bool followLinks);
    AxFDocument(const AxFDocument&) = delete;
    AxFDocument& operator=(const AxFDocument&) = delete;
    virtual ~AxFDocument();

    static std::unique_ptr<AxFDocument> create();
    std::unique_ptr<AxFDocument> copy() const;
    AxFDocEntry* findEntry(const std::wstring& id) const;
    std::string getPath(const AxFDocBaseNode* node) const;

    // `depth`: the entries being read around this one. Groups linked below each other can chain
    // without end, so a document holds entries at most the node tree's depth bound deep.
    void readEntry(AxFDocEntry* entry, AxFBaseNode* node, const AxFDocReadFilter* filter, bool followLinks,
                   int depth = 0);
    bool readProperty(AxFDocProperty& property, AxFBaseNode* node, const std::string& name, std::uint64_t limit,
                      bool dirty);
    // Empty, reading nothing, when `depth` is at the bound.
    std::string getExternalEntry(AxFBaseNode* node, int depth = 0);
    // Writes the root's children below `node`; false at the first entry that fails.
    bool writeToNode(AxFBaseNode* node, bool bForceOverwrite);
    bool writeEntry(AxFDocEntry* entry, AxFBaseNode* parent, bool bForceOverwrite, bool inInsertionOrder);

    std::wstring filePath;
    std::string nodePath;
    AxFDocEntry* root = nullptr;
    bool modified = true;
    std::map<std::string, AxFDocEntry*> externalEntries;
    // The groups read while loading (file number, address): a group linked under several
    // parents is read once, at its first place, so shared groups cannot make a load exponential.
    std::set<std::pair<unsigned long, std::uint64_t>> readGroups;
    // Set while loading when a node below the tree's depth bound was left out.
    bool leftOutDeepNodes = false;
};

}  // namespace axf
