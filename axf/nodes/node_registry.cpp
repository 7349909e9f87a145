#include "axf/nodes/node_registry.h"

#include "axf/nodes/node_classes.h"

namespace axf {

AxFNodeRegistry::AxFNodeRegistry() = default;

AxFNodeRegistry& AxFNodeRegistry::instance() {
    // Never destroyed: nodes may still be made while the process ends.
    static AxFNodeRegistry* registry = [] {
        auto* r = new AxFNodeRegistry;
        registerStoreNodeTypes(*r);
        return r;
    }();
    return *registry;
}

void AxFNodeRegistry::add(const std::string& typeName, Creator creator) {
    std::lock_guard lock(lock_);
    creators_[typeName] = std::move(creator);
}

void AxFNodeRegistry::remove(const std::string& typeName) {
    std::lock_guard lock(lock_);
    creators_.erase(typeName);
}

AxFBaseNode* AxFNodeRegistry::create(const std::string& typeName) const {
    Creator creator;
    {
        std::lock_guard lock(lock_);
        const auto it = creators_.find(typeName);
        if (it == creators_.end()) return nullptr;
        creator = it->second;
    }
    return creator();
}

bool AxFNodeRegistry::resolveTypeName(std::string& typeName) const { return isRegistered(typeName); }

bool AxFNodeRegistry::isRegistered(const std::string& typeName) const {
    std::lock_guard lock(lock_);
    return creators_.count(typeName) != 0;
}

}  // namespace axf
