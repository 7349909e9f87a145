// Helpers shared by the master's source files.
#pragma once

#include <string>
#include <utility>

#include <boost/uuid/uuid_io.hpp>

#include "server/master/client_notifications.h"
#include "server/master/master.h"
#include "server/nodes/node.h"

namespace Distribution {

inline std::string text(const boost::uuids::uuid& id) { return boost::uuids::to_string(id); }

template <class N, class... Args>
void Master::notify(Args&&... args) {
    notifyClients<N>(*nodeExecutor_, std::forward<Args>(args)...);
}

// The text is built only when a debug listener is set.
template <class F>
void Master::debug(DebugCategory category, F&& makeText) {
    if (debugListener_ != nullptr) debugListener_->onDebugOutput(category, makeText());
}

}  // namespace Distribution
