/*
 * Keeps a tree of reference-counted nodes in step with the HDF5 groups behind them, and answers
 * lookups, paths, walks and attribute access on it. In a fully loaded file the child index is the
 * whole answer; in an on-demand file a lookup tries the index first, then opens the group and adds
 * a node for it. A parent's index holds one reference per child, while parent_ is a plain back
 * pointer that names the one parent through which paths and walks reach the node. Edits change the
 * HDF5 link before the index, and writers first ask refuseWrite().
 */
#include "axf/base_node.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "axf/attributes.h"
#include "axf/axf_file.h"
#include "axf/detail/child_index.h"
#include "axf/detail/hdf5.h"
#include "axf/detail/log.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/node_registry.h"

namespace axf {

const std::string& AxFRegularNode::getTypeName() {
    // Built on the first call, so code that runs during static initialization elsewhere can
    // already ask for the name.
    static const std::string name = detail::plainTypeName("Regular");
    return name;
}

// Constructor and destructor are defined here because ChildIndex is only forward-declared in the
// header, and unique_ptr needs the complete type to destroy it.
AxFBaseNode::AxFBaseNode() : children_(std::make_unique<detail::ChildIndex>()) {}

AxFBaseNode::~AxFBaseNode() {
    // The children this node frees are taken apart here, one index after another, instead of
    // each in its own destructor: groups linked under each other can chain any number of nodes,
    // and one nested destructor per link would overflow the stack. A destructor cannot report a
    // broken count: such a child is left alone rather than freed twice.
    std::vector<std::unique_ptr<detail::ChildIndex>> pending;
    if (children_) pending.push_back(std::move(children_));
    while (!pending.empty()) {
        const std::unique_ptr<detail::ChildIndex> index = std::move(pending.back());
        pending.pop_back();
        for (const auto& [name, child] : index->byName()) {
            // Each index entry stands for one reference. A child whose count stays above zero is
            // still held elsewhere and keeps its own children.
            if (child->refcount_ < 1 || --child->refcount_ != 0) continue;
            // Taking the index away before the delete leaves the child's destructor with a null
            // children_, so it does not descend further.
            if (child->children_) pending.push_back(std::move(child->children_));
            delete child;
        }
    }
    // The map entry is found through the object's identity, which is read from the open group, so
    // this must come before the group id is given up. Only the node that made the entry has
    // inSharedNodes_ set; another node for the same object leaves it alone.
    H5O_info_t info;
    if (inSharedNodes_ && file_ != nullptr && group_ > 0 && detail::objectInfo(group_, info))
        file_->sharedNodes_.erase(detail::objectKey(info));
    if (group_ > 0) H5Idec_ref(group_);
}

// Both slashes separate components in resolvePath(), so a name holding one could never be looked
// up by path: "a/b" is kept as "a_b".
void AxFBaseNode::initialize(AxFFile* file, const std::string& name) {
    name_ = name;
    for (char& c : name_)
        if (c == '/' || c == '\\') c = '_';
    file_ = file;
}

// A new node starts at zero references, so release() needs an earlier retain(). The node may be
// gone when the call returns.
void AxFBaseNode::release() {
    if (refcount_ < 1) throw std::runtime_error("Bad ref count!");
    if (--refcount_ == 0) delete this;
}

// A node without a file counts as writable and fully loaded.
bool AxFBaseNode::isReadOnly() const { return file_ != nullptr && file_->isReadOnly(); }
bool AxFBaseNode::isOnDemand() const { return file_ != nullptr && file_->isOnDemand(); }
HdfId AxFBaseNode::fileId() const { return file_ != nullptr ? file_->getFileId() : -1; }

bool AxFBaseNode::refuseWrite() const {
    if (!isReadOnly()) return false;
    detail::warnReadOnly();
    return true;
}

// Touches neither the reference count nor parent_; the caller does both.
bool AxFBaseNode::insertChild(AxFBaseNode* child) { return children_->insert(child->name_, child); }

// When HDF5 refuses to delete the link, the index is left as it was, so both still agree. A name
// found in neither place counts as success.
bool AxFBaseNode::dropChild(const std::string& name) {
    if (group_ > 0 && H5Lexists(group_, name.c_str(), H5P_DEFAULT) > 0 &&
        H5Ldelete(group_, name.c_str(), H5P_DEFAULT) < 0)
        return false;
    if (AxFBaseNode* child = children_->erase(name)) {
        // A child linked here but owned by another parent keeps that parent; only this index's
        // reference goes.
        if (child->parent_ == this) child->parent_ = nullptr;
        // This can destroy the child, so pointers to it must not be used after the drop.
        child->release();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Children

AxFBaseNode* AxFBaseNode::createChild(const std::string& name, const std::string& typeName, bool overwrite) {
    detail::ensureHdf5();
    if (refuseWrite()) return nullptr;
    // The node is made before an existing child is dropped, so an unknown type name costs the
    // caller nothing.
    std::unique_ptr<AxFBaseNode> node(AxFNodeRegistry::instance().create(typeName));
    if (!node) return nullptr;
    if (hasChild(name)) {
        if (!overwrite) return nullptr;
        dropChild(name);
    }
    // The group is anonymous until linkChild() gives it a name. If a later step fails, no
    // half-made group appears under this parent.
    const hid_t group = H5Gcreate_anon(fileId(), file_->getGroupCreationList(), H5P_DEFAULT);
    if (group < 0) detail::throwHdf5Failed();
    node->initialize(file_, name);
    // From here the node's destructor closes the group id, also when a call below throws.
    node->group_ = group;
    // The axf:: prefix selects the free function; without it the member of the same name would be
    // found.
    axf::writeStringAttribute(group, "axf.type", EncodedString::fromNarrow(typeName));
    AxFBaseNode* linked = linkChild(node.get(), false);
    // linkChild() has taken a reference for the index, so the unique_ptr gives up ownership. When
    // nothing was linked, the count is still zero and the unique_ptr destroys the node.
    if (linked != nullptr) node.release();
    return linked;
}

AxFBaseNode* AxFBaseNode::linkChild(AxFBaseNode* node, bool overwrite) {
    // A node linked below itself would have a cycle for its chain of parents.
    if (node == nullptr || isAncestorOf(node, this)) return nullptr;
    if (refuseWrite()) return nullptr;
    if (hasChild(node->name_)) {
        if (!overwrite) return nullptr;
        dropChild(node->name_);
    }
    if (H5Olink(node->group_, group_, node->name_.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0) detail::throwHdf5Failed();
    node->retain();
    insertChild(node);
    // The newest link becomes the parent: a node already held elsewhere now has its path and its
    // place in walks here.
    node->parent_ = this;
    return node;
}

// With a fully loaded file a miss in the index is final. On demand, a group that exists is opened
// once and later found in the index.
AxFBaseNode* AxFBaseNode::getChild(const std::string& name) {
    detail::ensureHdf5();
    if (AxFBaseNode* child = children_->find(name)) return child;
    if (!isOnDemand() || !hasChildGroup(name)) return nullptr;
    return openChild(name);
}

AxFBaseNode* AxFBaseNode::openChild(const std::string& name) {
    // Counts the nodes above this one, stopping at the limit. A child of the root has depth 1; a
    // node with kMaxNodeDepth nodes above it opens no children.
    int depth = 0;
    for (const AxFBaseNode* above = parent_; above != nullptr && depth < AxFFile::kMaxNodeDepth; above = above->parent_)
        ++depth;
    if (depth >= AxFFile::kMaxNodeDepth) {
        file_->warnTooDeep(getPath() + "/" + name);
        return nullptr;
    }
    detail::ScopedId group(H5Gopen2(group_, name.c_str(), H5P_DEFAULT));
    if (!group) return nullptr;
    // A group that is this node or one above it (a link back up) is never attached below it.
    H5O_info_t info;
    if (!detail::objectInfo(group.get(), info)) return nullptr;
    for (const AxFBaseNode* above = this; above != nullptr; above = above->parent_) {
        H5O_info_t aboveInfo;
        // File number and address together identify an HDF5 object, whatever name or link led to
        // it.
        if (above->group_ > 0 && detail::objectInfo(above->group_, aboveInfo) && aboveInfo.fileno == info.fileno &&
            aboveInfo.addr == info.addr) {
            detail::log(detail::kWarning, L"Multiple-linked node found. Parent pointer will be invalid.\n");
            return nullptr;
        }
    }
    // A group with several hard links opened before under another parent is that node, as in a
    // full load, but it stays out of this node's index: walks reach it once, below its first
    // parent, and no index can come to hold a node above itself.
    const bool shared = info.rc > 1;
    if (shared) {
        const auto found = file_->sharedNodes_.find(detail::objectKey(info));
        if (found != file_->sharedNodes_.end()) {
            detail::log(detail::kWarning, L"Multiple-linked node found. Parent pointer will be invalid.\n");
            return found->second;
        }
    }
    const std::string typeName = AxFFile::resolveChildTypeName(group.get(), this, true);
    std::unique_ptr<AxFBaseNode> node(AxFNodeRegistry::instance().create(typeName));
    if (!node) return nullptr;
    node->initialize(file_, name);
    // Until the insert succeeds, the ScopedId owns the group and the node's group_ is still -1. A
    // refused insert therefore closes the id once, not twice.
    if (!insertChild(node.get())) return nullptr;
    node->parent_ = this;
    node->group_ = group.release();
    node->retain();
    // second is true only if this node made the entry, which is what allows its destructor to
    // erase it.
    if (shared) node->inSharedNodes_ = file_->sharedNodes_.emplace(detail::objectKey(info), node.get()).second;
    return node.release();
}

// Falls back to name order when the group lacks creation order, and gives an empty string past the
// end. Each call lists the links anew, so getChildNames() suits a full pass better.
std::string AxFBaseNode::getChildNameByIndex(std::uint64_t index, bool creationOrder) const {
    detail::ensureHdf5();
    if (group_ <= 0) return {};
    const H5_index_t order = creationOrder && hasLinkCreationOrder(group_) ? H5_INDEX_CRT_ORDER : H5_INDEX_NAME;
    std::vector<std::string> names = detail::groupLinkNames(group_, order);
    return index < names.size() ? std::move(names[index]) : std::string();
}

AxFBaseNode* AxFBaseNode::getChildByIndex(std::uint64_t index, bool creationOrder) {
    const std::string name = getChildNameByIndex(index, creationOrder);
    return name.empty() ? nullptr : getChild(name);
}

AxFBaseNode* AxFBaseNode::getFirstChild(bool creationOrder) {
    if (isOnDemand()) return getChildByIndex(0, creationOrder);
    if (children_->empty()) return nullptr;
    return creationOrder ? children_->sequence().front() : children_->byName().begin()->second;
}

std::vector<std::string> AxFBaseNode::getChildNames(const std::string& typeFilter, bool creationOrder) const {
    detail::ensureHdf5();
    std::vector<std::string> names;
    if (!isOnDemand()) {
        const auto add = [&](const AxFBaseNode* child) {
            if (typeFilter.empty() || child->typeName() == typeFilter) names.push_back(child->name_);
        };
        if (creationOrder)
            for (const AxFBaseNode* child : children_->sequence()) add(child);
        else
            for (const auto& [name, child] : children_->byName()) add(child);
        return names;
    }
    if (group_ <= 0) return names;
    const H5_index_t order = creationOrder && hasLinkCreationOrder(group_) ? H5_INDEX_CRT_ORDER : H5_INDEX_NAME;
    for (std::string& name : detail::groupLinkNames(group_, order)) {
        if (!typeFilter.empty()) {
            // Reads the stored type straight from the group, without creating a node. A group with
            // no "axf.type" matches no filter.
            detail::ScopedId child(H5Gopen2(group_, name.c_str(), H5P_DEFAULT));
            EncodedString stored;
            if (!child || H5Aexists(child.get(), "axf.type") <= 0 ||
                !readStringAttribute(child.get(), "axf.type", stored) || stored.text != typeFilter)
                continue;
        }
        names.push_back(std::move(name));
    }
    return names;
}

std::uint64_t AxFBaseNode::getChildCount() const {
    detail::ensureHdf5();
    // On demand the index holds only the children opened so far, so the count comes from the file.
    if (!isOnDemand()) return children_->size();
    if (group_ <= 0) return 0;
    return detail::groupLinkNames(group_, H5_INDEX_NAME).size();
}

bool AxFBaseNode::hasChild(const std::string& name) const {
    if (children_->find(name) != nullptr) return true;
    return isOnDemand() && hasChildGroup(name);
}

bool AxFBaseNode::hasChildGroup(const std::string& name) const {
    detail::ensureHdf5();
    if (name.empty() || group_ <= 0 || H5Lexists(group_, name.c_str(), H5P_DEFAULT) <= 0) return false;
    return detail::isGroupLink(group_, name.c_str());
}

// ---------------------------------------------------------------------------------------------
// Paths and ancestors

std::wstring AxFBaseNode::getNameW() const { return unescapeNodeName(name_); }

// A node without a parent gives an empty string, which makes the root's child "A" come out as "/A"
// and its child "B" as "/A/B".
std::string AxFBaseNode::getPath() const {
    if (file_ == nullptr || parent_ == nullptr) return {};
    return parent_->getPath() + "/" + name_;
}

std::wstring AxFBaseNode::getFilePath() const { return file_ != nullptr ? file_->getPath() : std::wstring(); }

// The walk starts at this node even when the path begins with a slash, and repeated separators
// before a component are skipped. "../x" goes to the parent and then to its child "x". "a/" gives
// the child "a", since nothing is left after the separator, while "/" alone gives null.
AxFBaseNode* AxFBaseNode::resolvePath(const std::string& path) {
    AxFBaseNode* node = this;
    std::string_view rest = path;
    for (;;) {
        if (rest.empty()) return node;
        const auto start = rest.find_first_not_of("/\\");
        if (start == std::string_view::npos) return nullptr;
        rest.remove_prefix(start);
        const auto end = rest.find_first_of("/\\");
        const std::string component(rest.substr(0, end));
        // A last component is always a child's name, also ".." and ".".
        if (end == std::string_view::npos) return node->getChild(component);
        if (component == "..")
            node = node->parent_;
        else if (component != ".")
            node = node->getChild(component);
        if (node == nullptr) return nullptr;
        rest.remove_prefix(end + 1);
    }
}

// Zero or a negative count gives this node; more levels than there are parents gives null.
AxFBaseNode* AxFBaseNode::getAncestor(int levels) {
    AxFBaseNode* node = this;
    for (int i = 0; i < levels && node != nullptr; ++i) node = node->parent_;
    return node;
}

// A node counts as its own ancestor here, which also stops linkChild() from linking a node below
// itself directly.
bool isAncestorOf(const AxFBaseNode* candidate, const AxFBaseNode* node) {
    for (; node != nullptr; node = node->getParent())
        if (node == candidate) return true;
    return false;
}

AxFBaseNode* AxFBaseNode::nextOwnedChild(const AxFBaseNode* after) {
    // A child this node holds but does not own (a group linked here again) is the owner's to
    // walk: through it, the climb back up would reach its owner, not this node.
    const auto owned = [this](AxFBaseNode* child) { return child != nullptr && child->parent_ == this; };
    if (!isOnDemand()) {
        const auto& byName = children_->byName();
        auto it = byName.begin();
        if (after != nullptr) {
            it = byName.find(after->name_);
            // Name and pointer must both match, or the position to continue from is unknown and
            // the walk ends.
            if (it == byName.end() || it->second != after) return nullptr;
            ++it;
        }
        for (; it != byName.end(); ++it)
            if (owned(it->second)) return it->second;
        return nullptr;
    }
    // One iteration for the names; only the candidates after `after` are looked at further.
    const std::vector<std::string> names = group_ > 0 ? detail::followedLinkNames(group_, H5_INDEX_NAME)
                                                      : std::vector<std::string>();
    auto it = names.begin();
    if (after != nullptr) {
        it = std::find(names.begin(), names.end(), after->name_);
        if (it == names.end() || children_->find(*it) != after) return nullptr;
        ++it;
    }
    // A second link of this node to a group it already holds reaches the same node: only the
    // link the node is held under counts.
    for (; it != names.end(); ++it)
        if (AxFBaseNode* child = getChild(*it); owned(child) && child->name_ == *it) return child;
    return nullptr;
}

AxFBaseNode* nextNodeInTree(AxFBaseNode* node, bool skipChildren) {
    if (node == nullptr) return nullptr;
    if (!skipChildren)
        if (AxFBaseNode* first = node->nextOwnedChild(nullptr)) return first;
    // Climbs until some level has a further sibling. With A (holding A1) and B below the root, A1
    // has none, A has B, so B follows A1. The climb ends at the root of the tree, not where the
    // walk began, so a caller walking a subtree must notice when it leaves it.
    for (AxFBaseNode* current = node; current->parent_ != nullptr; current = current->parent_)
        if (AxFBaseNode* next = current->parent_->nextOwnedChild(current)) return next;
    return nullptr;
}

// The search begins at the parent, so a material node does not find itself; getOwningMaterial()
// includes the node it is given.
AxFMaterialNode* AxFBaseNode::getMaterial() const {
    for (AxFBaseNode* node = parent_; node != nullptr; node = node->parent_)
        if (auto* material = dynamic_cast<AxFMaterialNode*>(node)) return material;
    return nullptr;
}

AxFMaterialNode* getOwningMaterial(AxFBaseNode* node) {
    if (node == nullptr) return nullptr;
    if (auto* material = dynamic_cast<AxFMaterialNode*>(node)) return material;
    return node->getMaterial();
}

AxFRepresentationNode* AxFBaseNode::getParentRepresentation() const {
    for (AxFBaseNode* node = parent_; node != nullptr; node = node->parent_)
        if (auto* representation = dynamic_cast<AxFRepresentationNode*>(node)) return representation;
    return nullptr;
}

AxFRepresentationNode* AxFBaseNode::getOwningRepresentation() {
    if (auto* representation = dynamic_cast<AxFRepresentationNode*>(this)) return representation;
    return getParentRepresentation();
}

AxFResourceCollectionNode* AxFBaseNode::getFileResourcesNode(bool create) const {
    return file_ != nullptr ? file_->getResourcesNode(create) : nullptr;
}

AxFResourceCollectionNode* AxFBaseNode::findFileResourcesNode() const {
    return file_ != nullptr ? file_->findResourcesNode() : nullptr;
}

// Both flags are required; otherwise the callers list links by name.
bool hasLinkCreationOrder(HdfId group) {
    detail::ScopedId list(H5Gget_create_plist(group));
    if (!list) return false;
    unsigned flags = 0;
    if (H5Pget_link_creation_order(list.get(), &flags) < 0) return false;
    return (flags & H5P_CRT_ORDER_TRACKED) != 0 && (flags & H5P_CRT_ORDER_INDEXED) != 0;
}

// ---------------------------------------------------------------------------------------------
// Attributes

void AxFBaseNode::writeStringAttribute(const std::string& name, const EncodedString& value) {
    detail::ensureHdf5();
    if (refuseWrite()) return;
    // HDF5 will not create an attribute over an existing one, and the new text may need another
    // size, so the old one is deleted first.
    if (!name.empty() && H5Aexists(group_, name.c_str()) > 0) H5Adelete(group_, name.c_str());
    axf::writeStringAttribute(group_, name.c_str(), value);
}

// The type describes both the stored attribute and the memory at value, which must hold one
// element of it.
void AxFBaseNode::writeScalarAttribute(const std::string& name, const void* value, HdfId type) {
    detail::ensureHdf5();
    if (refuseWrite()) return;
    if (!name.empty() && H5Aexists(group_, name.c_str()) > 0) H5Adelete(group_, name.c_str());
    detail::ScopedId space(H5Screate(H5S_SCALAR));
    detail::ScopedId attribute(H5Acreate2(group_, name.c_str(), type, space.get(), H5P_DEFAULT, H5P_DEFAULT));
    if (attribute) H5Awrite(attribute.get(), type, value);
}

namespace {
// An absent attribute and a stored empty text both read as an empty string.
std::wstring readTextAttribute(hid_t group, const char* name) {
    EncodedString value;
    if (group > 0 && H5Aexists(group, name) > 0 && readStringAttribute(group, name, value)) return value.toWide();
    return {};
}
}  // namespace

std::wstring AxFBaseNode::getComment() const { return readTextAttribute(group_, "axf.comment"); }
std::wstring AxFBaseNode::getId() const { return readTextAttribute(group_, "axf.id"); }
void AxFBaseNode::setComment(const std::wstring& text) { writeStringAttribute("axf.comment", EncodedString::fromWide(text)); }
void AxFBaseNode::setId(const std::wstring& text) { writeStringAttribute("axf.id", EncodedString::fromWide(text)); }

// Zero stands for no flags as well as for a missing or unreadable dataset or attribute.
std::int32_t AxFBaseNode::getDatasetFlags(const std::string& dataset) const {
    if (!hasDataset(dataset)) return 0;
    detail::ScopedId set(H5Dopen2(group_, dataset.c_str(), H5P_DEFAULT));
    if (!set || H5Aexists(set.get(), "axf.flags") <= 0) return 0;
    detail::ScopedId attribute(H5Aopen(set.get(), "axf.flags", H5P_DEFAULT));
    if (!attribute) return 0;
    detail::ScopedId space(H5Aget_space(attribute.get()));
    // H5Aread fills the buffer with every element of the attribute, and value has room for just
    // one.
    if (!space || H5Sget_simple_extent_npoints(space.get()) != 1) return 0;
    std::int32_t value = 0;
    if (H5Aread(attribute.get(), H5T_NATIVE_INT, &value) < 0) return 0;
    return value;
}

bool AxFBaseNode::setDatasetFlags(const std::string& dataset, std::int32_t value) {
    if (refuseWrite()) return false;
    if (!hasDataset(dataset)) return false;
    detail::ScopedId set(H5Dopen2(group_, dataset.c_str(), H5P_DEFAULT));
    if (!set) return false;
    detail::ScopedId attribute;
    if (H5Aexists(set.get(), "axf.flags") <= 0) {
        detail::ScopedId space(H5Screate(H5S_SCALAR));
        attribute.reset(H5Acreate2(set.get(), "axf.flags", H5T_NATIVE_INT, space.get(), H5P_DEFAULT, H5P_DEFAULT));
    } else {
        // An existing attribute is overwritten in place and keeps its stored type; HDF5 converts
        // from the native int.
        attribute.reset(H5Aopen(set.get(), "axf.flags", H5P_DEFAULT));
    }
    if (!attribute) return false;
    return H5Awrite(attribute.get(), H5T_NATIVE_INT, &value) >= 0;
}

}  // namespace axf
