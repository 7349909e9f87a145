// Subtree searches for representation nodes.
#include "axf/nodes/representation_search.h"

#include <set>
#include <string>
#include <utility>

#include "axf/detail/hdf5.h"
#include "axf/nodes/node_classes.h"

namespace axf {

namespace {

using GroupAddress = std::pair<unsigned long, haddr_t>;

// Hard links can make the groups a graph with cycles: every group is entered once, by its
// HDF5 object address, so the search ends and stays linear in the file's groups.
template <class T>
T* findFirstBelow(AxFBaseNode* node, std::set<GroupAddress>& visited) {
    if (node->getGroup() > 0) {
        H5O_info_t info;
        if (detail::objectInfo(node->getGroup(), info) && !visited.insert({info.fileno, info.addr}).second) {
            return nullptr;
        }
    }
    for (const std::string& name : node->getChildNames("", true)) {
        AxFBaseNode* child = node->getChild(name);
        if (child == nullptr) continue;
        if (auto* found = dynamic_cast<T*>(child)) return found;
        if (T* found = findFirstBelow<T>(child, visited)) return found;
    }
    return nullptr;
}

template <class T>
T* findFirstBelow(AxFBaseNode* node) {
    if (node == nullptr) return nullptr;
    detail::ensureHdf5();
    std::set<GroupAddress> visited;
    return findFirstBelow<T>(node, visited);
}

}  // namespace

AxFVolumetricRepresentationNode* findVolumetricRepresentationNode(AxFBaseNode* node) {
    return findFirstBelow<AxFVolumetricRepresentationNode>(node);
}

AxFLayeringOperatorNode* findLayeringOperatorNode(AxFBaseNode* node) {
    return findFirstBelow<AxFLayeringOperatorNode>(node);
}

}  // namespace axf
