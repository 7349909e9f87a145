// Editing the node tree: removing, copying, moving and renaming children, and keeping the
// children of enumerations named "0", "1", ... without gaps.
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/detail/child_index.h"
#include "axf/detail/hdf5.h"
#include "axf/detail/log.h"
#include "axf/node_names.h"
#include "axf/nodes/node_registry.h"

namespace axf {
namespace {

// Edits the node objects and the HDF5 groups behind them in step. A copy duplicates the group and
// loads new nodes from it, while a move relinks the group and keeps the same node object. The free
// functions and the rename build on these child operations and then renumber an enumeration that
// may have been left with a gap, which the child operations themselves do not do. Renumbering and
// reindexing park children under unused higher numbers where a direct move would hit a sibling.
// Refusals come back as false or nullptr, some of them with a log entry, whereas failed HDF5
// queries throw.
constexpr const wchar_t* kBadEnumerationName =
    L"Nothing copied: Invalid target name for copying into enumeration. Do not specify any target name for automatic "
    L"generation.";

// The value of a text of decimal digits; false for anything else and above 2^64 - 1.
bool decimalValue(const std::string& text, std::uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap. At 1844674407370955161 a further
        // digit 5 still fits and gives 2^64 - 1, while a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// The name a copy or move gives in an enumeration target; false for a name it refuses.
bool enumerationTargetName(const AxFBaseNode* target, const std::string& targetName, bool anyIndex,
                           std::string& newName) {
    // Without a name the node goes to the end: children "0" to "2" make the new one "3". This
    // counts on numbering without gaps; with "0" and "2" only, the result is "2", which is taken,
    // and the caller's overwrite rule decides.
    if (targetName.empty()) {
        newName = indexToName(target->getChildCount());
        return true;
    }
    std::uint64_t value = 0;
    if (!isIndexName(targetName) || !decimalValue(targetName, value)) return false;
    // An index equal to the child count appends and a smaller one names an existing position. A
    // larger one would leave a gap, so only callers that park children and close the gap
    // themselves pass anyIndex.
    return anyIndex || value <= target->getChildCount();
}

// Whether a group links any group or dataset (external links count as neither).
bool holdsGroupOrDataset(HdfId group) {
    if (group <= 0) return false;
    H5G_info_t info;
    if (H5Gget_info(group, &info) < 0) detail::throwHdf5Failed();
    for (hsize_t i = 0; i < info.nlinks; ++i)
        if (detail::isGroupLinkByIndex(group, H5_INDEX_NAME, i) || detail::isDatasetLinkByIndex(group, H5_INDEX_NAME, i))
            return true;
    return false;
}

// The integer value renumbering sorts by: the leading number of the text, 0 for no number.
std::uint64_t sortValue(const std::string& name) {
    try {
        return parseIndex(name);
    } catch (const std::invalid_argument&) {
        // Names without a number sort to the front, numbers too large for 64 bits to the end.
        return 0;
    } catch (const std::out_of_range&) {
        return std::numeric_limits<std::uint64_t>::max();
    }
}

}  // namespace

bool AxFBaseNode::removeChild(const std::string& name) {
    if (refuseWrite()) return false;
    if (!hasChild(name)) return false;
    return dropChild(name);
}

void AxFBaseNode::removeChildren() {
    if (refuseWrite()) return;
    for (const auto& name : getChildNames("", false)) removeChild(name);
}

void AxFBaseNode::removeDatasets() {
    if (refuseWrite()) return;
    std::vector<std::string> names;
    // The names are collected in a local list first, so removing datasets does not disturb the
    // loop.
    getDatasetNames(names, false);
    for (const auto& name : names) removeDataset(name);
}

AxFBaseNode* AxFBaseNode::copyChild(const std::string& name, AxFBaseNode* target, const std::string& targetName,
                                    bool overwrite) {
    detail::ensureHdf5();
    if (target == nullptr) return nullptr;
    if (target->isReadOnly()) {
        detail::log(detail::kWarning, L"Target file is read-only. Nothing copied.");
        return nullptr;
    }
    AxFBaseNode* child = getChild(name);
    if (child == nullptr) {
        detail::log(detail::kWarning, L"No child with name '" + latin1ToWide(name) + L"' found! Nothing copied.");
        return nullptr;
    }
    std::string newName = targetName.empty() ? name : targetName;
    // The given name is checked rather than the default set above: in an enumeration an empty name
    // means the next free index, not the name of the source.
    if (target->isEnumeration() && !enumerationTargetName(target, targetName, false, newName)) {
        detail::log(detail::kWarning, kBadEnumerationName);
        return nullptr;
    }
    if (target->hasChild(newName)) {
        // A taken name without overwrite is an ordinary outcome and is not logged.
        if (!overwrite) return nullptr;
        AxFBaseNode* existing = target->getChild(newName);
        // Copying a child onto itself has to end here, since the removal below would delete the
        // source before it is copied.
        if (target == this && newName == name) return existing;
        // Removing the source or a group above it would destroy what is to be copied.
        if (existing != nullptr && isAncestorOf(existing, child)) {
            detail::log(detail::kWarning, L"Nothing copied: the child to be replaced holds the node to be copied.");
            return nullptr;
        }
        target->removeChild(newName);
    }
    if (H5Ocopy(group_, name.c_str(), target->group_, newName.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0) {
        detail::log(detail::kError, L"Copying failed!");
        return nullptr;
    }

    std::string typeName = child->typeName();
    // A type the registry cannot resolve is loaded as a regular node, so the copied group still
    // appears in the tree.
    if (!AxFNodeRegistry::instance().resolveTypeName(typeName)) typeName = AxFRegularNode::getTypeName();
    std::unique_ptr<AxFBaseNode> node(AxFNodeRegistry::instance().create(typeName));
    if (node == nullptr) return nullptr;
    node->initialize(target->file_, newName);
    // Until the insertion succeeds the unique_ptr owns the node and frees it on the early return.
    // After that the target's tree holds it and the pointer is released.
    if (!target->insertChild(node.get())) return nullptr;
    AxFBaseNode* copy = node.release();
    copy->parent_ = target;
    const hid_t group = H5Gopen2(target->group_, newName.c_str(), H5P_DEFAULT);
    if (group < 0) detail::throwHdf5Failed();
    // Only the top node was made by hand; the nodes below it are loaded from the copied group.
    target->file_->loadTree(group, copy);
    return copy;
}

AxFBaseNode* copyNode(AxFBaseNode* node, AxFBaseNode* target, const std::string& newName, bool overwrite) {
    if (node == nullptr || target == nullptr) return nullptr;
    AxFBaseNode* parent = node->getParent();
    // Asking for the place the node already has returns it whatever overwrite says. The root has
    // no parent to copy it from and gives nullptr.
    if (target == parent && newName == node->getName()) return node;
    if (parent == nullptr) return nullptr;
    return parent->copyChild(node->getName(), target, newName, overwrite);
}

// Returns the same node object under its new parent, so pointers to it stay valid. The enumeration
// it leaves is not renumbered here; that is up to the caller.
AxFBaseNode* AxFBaseNode::moveChild(const std::string& name, AxFBaseNode* target, const std::string& targetName,
                                    bool overwrite, bool anyIndex) {
    detail::ensureHdf5();
    if (target == nullptr) return nullptr;
    if (target->isReadOnly()) {
        detail::log(detail::kWarning, L"Target file is read-only. Nothing moved.");
        return nullptr;
    }
    AxFBaseNode* child = getChild(name);
    if (child == nullptr) {
        detail::log(detail::kWarning, L"No child with name '" + latin1ToWide(name) + L"' found! Nothing moved.");
        return nullptr;
    }
    // HDF5 accepts a move into the moved group itself and leaves that subtree unreachable.
    if (isAncestorOf(child, target)) {
        detail::log(detail::kWarning, L"Nothing moved: the target lies inside the node to be moved.");
        return nullptr;
    }
    std::string newName = targetName.empty() ? name : targetName;
    if (target->isEnumeration() && !enumerationTargetName(target, targetName, anyIndex, newName)) {
        detail::log(detail::kWarning, kBadEnumerationName);
        return nullptr;
    }
    // A link moves inside one file only; refused before anything in the target is replaced.
    if (target->file_ != file_) {
        detail::log(detail::kError, L"Moving failed!");
        return nullptr;
    }
    if (target->hasChild(newName)) {
        if (!overwrite) return nullptr;
        AxFBaseNode* existing = target->getChild(newName);
        if (target == this && newName == name) return child;
        if (existing != nullptr && isAncestorOf(existing, child)) {
            detail::log(detail::kWarning, L"Nothing moved: the child to be replaced holds the node to be moved.");
            return nullptr;
        }
        // The old holder of the name has to go first, because H5Lmove fails if the target link
        // exists.
        target->removeChild(newName);
    }
    if (H5Lmove(group_, name.c_str(), target->group_, newName.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0) {
        detail::log(detail::kError, L"Moving failed!");
        return nullptr;
    }
    // The tree is changed only after HDF5 has moved the link, so a failed move leaves both as they
    // were. The child is taken out under its old name before that name is overwritten, which also
    // matters when the caller passed the child's own name by reference. Insertion comes last,
    // since it gets nothing but the node and needs the new name in it.
    children_->erase(name);
    child->name_ = newName;
    child->parent_ = target;
    target->insertChild(child);
    return child;
}

AxFBaseNode* moveNode(AxFBaseNode* node, AxFBaseNode* target, const std::string& newName, bool overwrite) {
    if (node == nullptr || target == nullptr) return nullptr;
    AxFBaseNode* parent = node->getParent();
    if (target == parent && newName == node->getName()) return node;
    if (parent == nullptr) return nullptr;
    AxFBaseNode* moved = parent->moveChild(node->getName(), target, newName, overwrite, false);
    // Moving "1" of "0" to "3" to the end of the same enumeration first names it "4". Renumbering
    // then turns "0", "2", "3", "4" into "0" to "3", so the returned node is called "3".
    if (moved != nullptr && parent->isEnumeration()) parent->renumberEnumeration();
    return moved;
}

bool removeNode(AxFBaseNode* node) {
    if (node == nullptr || node->getParent() == nullptr) return false;
    // Fetched before the removal, after which the node must not be used any more.
    AxFBaseNode* parent = node->getParent();
    const bool removed = parent->removeChild(node->getName());
    if (parent->isEnumeration()) parent->renumberEnumeration();
    return removed;
}

// Recreates the groups along the path below the target root and moves only the last component. For
// "a/b/c" the target gets "a" and "a/b" with the types of the source, then "c" is moved, and "b"
// and "a" are removed from the source if nothing is left in them.
AxFBaseNode* moveNodeByPath(AxFBaseNode* sourceRoot, const std::string& path, AxFBaseNode* targetRoot,
                            const std::string& newName, bool overwrite) {
    if (sourceRoot == nullptr || targetRoot == nullptr || sourceRoot->isReadOnly() || targetRoot->isReadOnly())
        return nullptr;
    std::vector<std::string> components;
    splitPath(path, components);
    if (components.empty()) return nullptr;
    AxFBaseNode* found = sourceRoot->getNodeByPath(path);
    if (found == nullptr) return nullptr;
    // Checked before the walk creates groups in the target tree.
    if (isAncestorOf(found, targetRoot)) {
        detail::log(detail::kWarning, L"Nothing moved: the target lies inside the node to be moved.");
        return nullptr;
    }

    AxFBaseNode* source = sourceRoot;
    AxFBaseNode* target = targetRoot;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        source = source->getChild(components[i]);
        if (source == nullptr) return nullptr;
        AxFBaseNode* next = target->getChild(components[i]);
        if (next == nullptr) next = target->createChild(components[i], source->typeName(), false);
        // A group of the same name but another type is not merged into; the move stops.
        if (next == nullptr || next->typeName() != source->typeName()) return nullptr;
        target = next;
    }
    AxFBaseNode* leaf = source->getChild(components.back());
    if (leaf == nullptr) return nullptr;
    // Reached when both roots lead to the same parent; the node is already in place, so nothing is
    // moved or cleaned up.
    if (target == leaf->getParent() && newName == leaf->getName()) return leaf;
    AxFBaseNode* moved = source->moveChild(leaf->getName(), target, newName, overwrite, false);
    if (moved == nullptr) return nullptr;
    if (source->isEnumeration()) source->renumberEnumeration();

    // Climbs from the emptied parent towards the source root, which itself is never removed, and
    // stops at the first group that still links a group or dataset. The parent is fetched before
    // the removal because the current node is gone afterwards.
    for (AxFBaseNode* current = source; current != sourceRoot && !holdsGroupOrDataset(current->getGroup());) {
        AxFBaseNode* parent = current->getParent();
        if (parent == nullptr) break;
        parent->removeChild(current->getName());
        if (parent->isEnumeration()) parent->renumberEnumeration();
        current = parent;
    }
    return moved;
}

bool AxFBaseNode::renumberEnumeration() {
    if (!isEnumeration() && !hasIndexNamedChildren()) return false;
    std::vector<std::string> names = getChildNames("", false);
    // Sorting by value puts "10" after "9", which a text sort would not. Being stable, it keeps
    // the listed order among names of equal value.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return sortValue(a) < sortValue(b); });
    // Names of one value ("1", "01", or two that are no number) would land on each other:
    // a position's name still held by a later child is cleared first by parking that child.
    std::uint64_t spare = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string wanted = indexToName(i);
        if (names[i] == wanted) continue;
        // Take "0", "01", "1" in that order: position 1 wants "1", which a later child holds. That
        // child is parked as "3", "01" becomes "1", and the parked one ends as "2". Without
        // parking, the overwriting move below would delete it.
        const auto holder = std::find(names.begin() + static_cast<std::ptrdiff_t>(i) + 1, names.end(), wanted);
        if (holder != names.end()) {
            while (hasChild(indexToName(spare))) ++spare;
            const std::string parked = indexToName(spare++);
            // Any index is allowed here because the spare number may exceed the child count.
            if (moveChild(*holder, this, parked, false, true) == nullptr) return false;
            *holder = parked;
        }
        if (moveChild(names[i], this, wanted, true, false) == nullptr) return false;
    }
    return true;
}

bool AxFBaseNode::hasIndexNamedChildren() const {
    if (!isCollection()) return false;
    const auto names = getChildNames("", false);
    // A collection without children passes, as no name contradicts the rule.
    return std::all_of(names.begin(), names.end(), [](const std::string& name) { return isIndexName(name); });
}

bool AxFBaseNode::rename(const std::string& newName, bool overwrite) {
    // Nothing needs writing in this case, so it succeeds on a read-only file too.
    if (newName == name_) return true;
    if (refuseWrite()) return false;
    AxFBaseNode* parent = parent_;
    if (parent == nullptr) return false;
    // A copy is needed because the move changes the member, while the comparison with the default
    // item below needs the old name.
    const std::string oldName = name_;
    if (parent->moveChild(oldName, parent, newName, overwrite, false) == nullptr) return false;
    if (parent->isEnumeration()) {
        // The final name can differ from the one asked for: renaming "0" to "3" among three
        // children leaves "1", "2", "3", and renumbering makes the renamed child "2".
        parent->renumberEnumeration();
    } else if (parent->isCollection() && parent->readStringOr("DefaultItemName", "") == oldName) {
        // The default item is stored by name, so it has to follow the renamed child.
        parent->writeStringDataset("DefaultItemName", newName);
    }
    return true;
}

// The entry at position k is the old index of the child that ends up at k, and children not listed
// are removed. With order {2, 0} on "0", "1", "2", child "2" is parked as "3" and "0" as "4", "1"
// is removed, and the parked ones become "0" and "1".
bool AxFBaseNode::reindexEnumeration(const std::vector<std::uint64_t>& order) {
    if (!isEnumeration() && !hasIndexNamedChildren()) return false;
    std::set<std::uint64_t> listed;
    for (const std::uint64_t index : order) {
        // A repeated index would ask for one child at two positions. An index without a child is
        // refused in an enumeration, but merely skipped further down in a collection.
        if (!listed.insert(index).second) return false;
        if (isEnumeration() && !hasChild(indexToName(index))) return false;
    }
    // Counts the leading entries already in place, which are neither parked nor removed; {0, 1, 3,
    // 2} gives 2.
    std::size_t j = 0;
    while (j < order.size() && order[j] == j) ++j;

    // Child names are numbers here: another name would make the positions below meaningless.
    const std::vector<std::string> names = getChildNames("", false);
    std::map<std::string, std::uint64_t> values;
    std::uint64_t end = 0;  // the largest value + 1
    bool unlisted = false;
    for (const auto& name : names) {
        std::uint64_t value = 0;
        // The largest 64-bit value is refused because the end below is this value plus one.
        if (!decimalValue(name, value) || value == std::numeric_limits<std::uint64_t>::max()) return false;
        values[name] = value;
        end = std::max(end, value + 1);
        unlisted = unlisted || listed.count(value) == 0;
    }
    // An order that changes nothing succeeds even on a read-only file, so this comes before the
    // write check.
    if (j == order.size() && !unlisted) return true;
    if (isReadOnly()) return false;

    // Parked names lie above every child and every final position, so no later move
    // overwrites a parked child.
    const std::uint64_t size = order.size();
    // Parking uses up to one number per entry above the end, and these must not wrap around to low
    // indexes.
    if (end > std::numeric_limits<std::uint64_t>::max() - size) return false;
    std::uint64_t t = std::max<std::uint64_t>(end, size);
    std::map<std::uint64_t, std::uint64_t> parked;  // temporary index -> final index
    for (std::size_t k = j; k < order.size(); ++k) {
        const std::string name = indexToName(order[k]);
        if (!hasChild(name)) continue;
        if (moveChild(name, this, indexToName(t), false, true) == nullptr) {
            renumberEnumeration();
            return false;
        }
        parked[t++] = k;
    }
    bool failed = false;
    // Listed children have left their old names by now, so what is still found from position j on
    // was not listed. Here and in the next loop the call stands before the "|| failed", so one
    // failure does not skip the remaining steps.
    for (const auto& [name, value] : values)
        if (value >= j && value < end && name == indexToName(value) && hasChild(name))
            failed = !removeChild(name) || failed;
    for (const auto& [temporary, final] : parked)
        failed = moveChild(indexToName(temporary), this, indexToName(final), true, true) == nullptr || failed;
    if (failed) {
        // Closes the gaps a partial run leaves; the requested order is then not reached, hence the
        // false.
        renumberEnumeration();
        return false;
    }
    return true;
}

AxFBaseNode* AxFBaseNode::replaceByType(const std::string& typeName) {
    if (parent_ == nullptr) return nullptr;
    // Copied because creating the replacement may destroy this node together with its name.
    // Callers should go on with the returned pointer only.
    const std::string name = name_;
    return parent_->createChild(name, typeName, true);
}

}  // namespace axf
