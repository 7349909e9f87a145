#include "axf/document.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <stdexcept>

#include "axf/node_names.h"

namespace axf {

// Two views over one set of children: by name (byte order) and in insertion order. Each
// element holds one reference on its child.
class DocChildrenContainer {
public:
    using Sequence = std::list<AxFDocBaseNode*>;

    AxFDocBaseNode* find(const std::string& name) const {
        const auto it = byName.find(name);
        return it == byName.end() ? nullptr : *it->second;
    }
    void insert(AxFDocBaseNode* node, Sequence::iterator position) {
        byName.emplace(node->name, sequence.insert(position, node));
    }

    Sequence sequence;
    std::map<std::string, Sequence::iterator> byName;
};

// ---------------------------------------------------------------------------------------------
// AxFDocBaseNode

AxFDocBaseNode::AxFDocBaseNode(const std::string& nodeName, const std::string& nodeTypeName)
    : name(nodeName), typeName(nodeTypeName), children(boost::shared_ptr<DocChildrenContainer>(new DocChildrenContainer)) {}

AxFDocBaseNode::~AxFDocBaseNode() {
    // Take the elements out first, so that a child's destruction never sees a half-cleared view.
    DocChildrenContainer::Sequence sequence;
    sequence.swap(children->sequence);
    children->byName.clear();
    for (AxFDocBaseNode* child : sequence) {
        if (child->parent == this) child->parent = nullptr;
        child->release();
    }
}

void AxFDocBaseNode::release() {
    if (refCount < 1) throw std::runtime_error("Bad ref count!");
    if (--refCount == 0) delete this;
}

AxFDocBaseNode* AxFDocBaseNode::findChild(const std::string& childName) const { return children->find(childName); }

bool AxFDocBaseNode::hasChild(const std::string& childName) const { return findChild(childName) != nullptr; }

std::uint64_t AxFDocBaseNode::getChildCount() const { return children->sequence.size(); }

AxFDocBaseNode* AxFDocBaseNode::getChildAt(std::int32_t index, bool inInsertionOrder) const {
    if (index < 0 || static_cast<std::uint64_t>(index) >= getChildCount()) return nullptr;
    if (inInsertionOrder) return *std::next(children->sequence.begin(), index);
    return *std::next(children->byName.begin(), index)->second;
}

void AxFDocBaseNode::getChildNames(std::vector<std::string>& names, bool inInsertionOrder) const {
    names.clear();
    if (inInsertionOrder)
        for (const AxFDocBaseNode* child : children->sequence) names.push_back(child->name);
    else
        for (const auto& [childName, position] : children->byName) names.push_back(childName);
}

AxFDocBaseNode* AxFDocBaseNode::addChild(AxFDocBaseNode* node) {
    return insertChildBefore(nullptr, node);
}

AxFDocBaseNode* AxFDocBaseNode::insertChildBefore(AxFDocBaseNode* reference, AxFDocBaseNode* node) {
    if (node == nullptr || hasChild(node->name)) return nullptr;
    auto position = children->sequence.end();
    if (reference != nullptr) {
        const auto it = children->byName.find(reference->name);
        if (it != children->byName.end()) position = it->second;
    }
    children->insert(node, position);
    node->retain();
    node->parent = this;
    return node;
}

AxFDocBaseNode* AxFDocBaseNode::findByPath(const std::string& path) {
    const auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    AxFDocBaseNode* node = this;
    std::size_t start = 0;
    if (path.empty()) return this;
    while (start < path.size() && isSeparator(path[start])) ++start;
    if (start == path.size()) return nullptr;
    while (true) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        const std::string component = path.substr(start, end - start);
        if (end == path.size()) return node->findChild(component);
        if (component == "..")
            node = node->parent;
        else if (component != ".")
            node = node->findChild(component);
        if (node == nullptr) return nullptr;
        start = end + 1;
        if (start == path.size()) return node;
        // The rest is a path of its own: its leading separators are skipped again.
        while (start < path.size() && isSeparator(path[start])) ++start;
        if (start == path.size()) return nullptr;
    }
}

AxFDocBaseNode* AxFDocBaseNode::findById(const std::wstring& wanted) {
    if (id == wanted) return this;
    for (AxFDocBaseNode* child : children->sequence)
        if (AxFDocBaseNode* hit = child->findById(wanted)) return hit;
    return nullptr;
}

bool AxFDocBaseNode::hasValue(const std::wstring& valueName) const { return properties.count(valueName) != 0; }

AxFDocValue AxFDocBaseNode::getValue(const std::wstring& valueName) const {
    const auto it = properties.find(valueName);
    return it == properties.end() ? AxFDocValue() : it->second.value;
}

int AxFDocBaseNode::getValueFlags(const std::wstring& valueName) const {
    const auto it = properties.find(valueName);
    return it == properties.end() ? 0 : it->second.flags();
}

void AxFDocBaseNode::getValueNames(std::vector<std::wstring>& names, bool flaggedOnly) const {
    names.clear();
    for (const auto& [valueName, property] : properties)
        if (!flaggedOnly || property.flag0) names.push_back(valueName);
}

bool AxFDocBaseNode::setValue(const std::wstring& valueName, const AxFDocValue& value, int flags, bool convert) {
    const auto it = properties.find(valueName);
    if (convert && it != properties.end()) {
        // Convert into a copy, so that a refused conversion leaves the property as it was.
        AxFDocValue converted = it->second.value;
        convertDocValue(converted, value, unescapeNodeName(name) + L"." + valueName);
        it->second.value = std::move(converted);
    } else {
        AxFDocProperty& property = properties[valueName];
        property.value = value;
        if (flags > 0) {
            property.flag0 = (flags & 1) != 0;
            property.flag1Clear = (flags & 2) == 0;
        }
    }
    markModified(valueName);
    return true;
}

std::size_t AxFDocBaseNode::removeValue(const std::wstring& valueName) { return properties.erase(valueName); }

bool AxFDocBaseNode::markModified(const std::wstring& valueName) {
    const auto it = properties.find(valueName);
    if (it == properties.end()) return false;
    it->second.dirty = true;
    return true;
}

bool AxFDocBaseNode::isEqual(const AxFDocBaseNode& other, bool recursive) const {
    if (typeName != other.typeName || name != other.name || comment != other.comment || id != other.id) return false;
    // The maps are ordered by name already, so their key sequences are the sorted lists.
    if (properties.size() != other.properties.size()) return false;
    for (auto a = properties.begin(), b = other.properties.begin(); a != properties.end(); ++a, ++b) {
        if (a->first != b->first) return false;
        if (a->second.flag0 != b->second.flag0 || a->second.flag1Clear != b->second.flag1Clear) return false;
        if (a->second.value.index() != b->second.value.index() || !(a->second.value == b->second.value)) return false;
    }
    if (!recursive) return true;
    if (getChildCount() != other.getChildCount()) return false;
    for (auto a = children->byName.begin(), b = other.children->byName.begin(); a != children->byName.end(); ++a, ++b)
        if (a->first != b->first) return false;
    for (const auto& [childName, position] : children->byName)
        if (!(*position)->isEqual(*other.findChild(childName), true)) return false;
    return true;
}

void AxFDocBaseNode::copyFrom(const AxFDocBaseNode& source) {
    for (const auto& [valueName, property] : source.properties)
        setValue(valueName, property.value, property.flags(), false);
    for (const AxFDocBaseNode* sourceChild : source.children->sequence) {
        AxFDocBaseNode* target = findChild(sourceChild->name);
        if (target == nullptr) {
            if (auto* entry = dynamic_cast<AxFDocEntry*>(this))
                target = entry->addEntry(sourceChild->name, sourceChild->typeName, true, nullptr);
            else
                target = addChild(new AxFDocEntry(nullptr, sourceChild->name, sourceChild->typeName));
        }
        target->copyFrom(*sourceChild);
    }
}

// ---------------------------------------------------------------------------------------------
// AxFDocEntry

AxFDocEntry::AxFDocEntry(AxFDocument* owner, const std::string& entryName, const std::string& entryTypeName)
    : AxFDocBaseNode(entryName, entryTypeName), document(owner) {}

bool AxFDocEntry::markModified(const std::wstring& valueName) {
    if (!AxFDocBaseNode::markModified(valueName)) return false;
    if (document != nullptr) document->modified = true;
    return true;
}

AxFDocEntry* AxFDocEntry::addEntry(const std::string& entryName, const std::string& entryTypeName,
                                   bool markDocumentModified, AxFDocBaseNode* reference) {
    if (hasChild(entryName)) return nullptr;
    auto* entry = new AxFDocEntry(document, entryName, entryTypeName);
    if (markDocumentModified && document != nullptr) document->modified = true;
    if (reference != nullptr)
        insertChildBefore(reference, entry);
    else
        addChild(entry);
    return entry;
}

std::string AxFDocEntry::getPath() const { return document == nullptr ? std::string() : document->getPath(this); }

// ---------------------------------------------------------------------------------------------
// AxFDocument

AxFDocument::AxFDocument(const std::string& rootName, const std::string& rootTypeName)
    : root(new AxFDocEntry(this, rootName, rootTypeName)) {
    root->retain();
}

AxFDocument::~AxFDocument() {
    if (root != nullptr) root->release();
    for (auto& [key, entry] : externalEntries) entry->release();
}

std::unique_ptr<AxFDocument> AxFDocument::create() { return std::make_unique<AxFDocument>("", ""); }

std::unique_ptr<AxFDocument> AxFDocument::copy() const {
    std::unique_ptr<AxFDocument> d = create();
    d->modified = modified;
    d->filePath = filePath;
    d->nodePath = nodePath;
    if (root != nullptr) d->root->copyFrom(*root);
    return d;
}

AxFDocEntry* AxFDocument::findEntry(const std::wstring& wanted) const {
    return root == nullptr ? nullptr : static_cast<AxFDocEntry*>(root->findById(wanted));
}

std::string AxFDocument::getPath(const AxFDocBaseNode* node) const {
    if (node == nullptr || node == root) return {};
    return getPath(node->parent) + "/" + node->name;
}

}  // namespace axf
