// The one walk below a node that the searches of the node tree share. It reaches every node
// once: a group linked under several parents (one node object on a loaded file, one per link on
// demand) is searched at its first place only, so shared groups cannot make a search
// exponential. It keeps its own stack, so no nesting reaches the call stack.
#pragma once

#include <functional>
#include <vector>

namespace axf {
class AxFBaseNode;
}

namespace axf::detail {

enum class WalkStep { descend, skip, stop };

// Depth first pre-order below `node` (never `node` itself), the children in the node layer's
// listing (name order); `visit` sees each distinct node once and says whether to search below it
// or end the walk.
void walkBelow(AxFBaseNode* node, const std::function<WalkStep(AxFBaseNode*)>& visit);

// The nodes of class T below `node` in walk order; with `stopAtMatch` nothing below a match.
template <class T>
void collectBelow(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool stopAtMatch) {
    walkBelow(node, [&](AxFBaseNode* child) {
        const bool match = dynamic_cast<T*>(child) != nullptr;
        if (match) out.push_back(child);
        return match && stopAtMatch ? WalkStep::skip : WalkStep::descend;
    });
}

// The first node of class T below `node` in walk order, or null.
template <class T>
T* firstBelow(AxFBaseNode* node) {
    T* found = nullptr;
    walkBelow(node, [&](AxFBaseNode* child) {
        found = dynamic_cast<T*>(child);
        return found != nullptr ? WalkStep::stop : WalkStep::descend;
    });
    return found;
}

}  // namespace axf::detail
