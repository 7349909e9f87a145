#include "axf/detail/node_walk.h"

#include <set>
#include <string>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/detail/hdf5.h"

namespace axf::detail {

void walkBelow(AxFBaseNode* node, const std::function<WalkStep(AxFBaseNode*)>& visit) {
    if (node == nullptr) return;
    // On demand every link gets a node object of its own: the group tells them apart there.
    const bool onDemand = node->getFile() != nullptr && node->getFile()->isOnDemand();
    std::set<const AxFBaseNode*> seenNodes;
    std::set<ObjectKey> seenGroups;
    const auto firstVisit = [&](const AxFBaseNode* n) {
        if (!seenNodes.insert(n).second) return false;
        H5O_info_t info;
        if (!onDemand || n->getGroup() <= 0 || !objectInfo(n->getGroup(), info)) return true;
        return seenGroups.insert(objectKey(info)).second;
    };
    struct Frame {
        AxFBaseNode* node;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    firstVisit(node);
    std::vector<Frame> stack;
    stack.push_back({node, node->getChildNames("", false)});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.names.size()) {
            stack.pop_back();
            continue;
        }
        AxFBaseNode* child = top.node->getChild(top.names[top.next++]);
        if (child == nullptr || !firstVisit(child)) continue;
        const WalkStep step = visit(child);
        if (step == WalkStep::stop) return;
        if (step == WalkStep::descend) stack.push_back({child, child->getChildNames("", false)});
    }
}

}  // namespace axf::detail
