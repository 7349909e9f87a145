// Client notifications: remote calls without a result that the master's node sends to every
// client on its notification port (a send-only publish transport). They are fire-and-forget: a
// notification is never answered, never repeated and never kept for clients that connect later,
// and a failed one never fails the job change that caused it.
#pragma once

#include <utility>

#include "server/nodes/node.h"

namespace Distribution {

// Sends N with the arguments while the node is notifying (running, both transports open);
// does nothing otherwise. Never raises: a failure reaches only the node's exception handler.
template <class N, class... Args>
void notifyClients(Node& node, Args&&... args) noexcept {
    if (!node.isNotifying()) return;
    try {
        node.invoke<N>(std::forward<Args>(args)...);
    } catch (...) {
    }
}

}  // namespace Distribution
