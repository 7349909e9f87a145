// The process-wide table from node type name to the creator of its class. It is filled once,
// with the built-in classes, and only read afterwards, so it takes no lock.
#pragma once

#include <map>
#include <string>

namespace axf {

class AxFBaseNode;

// A new detached node of one class, owned by the caller.
using AxFNodeCreator = AxFBaseNode* (*)();

class AxFNodeRegistry {
public:
    // A function-local static: a registry object of its own translation unit could be dropped
    // by the linker from the static library, and would be filled in no defined order.
    static AxFNodeRegistry& instance();

    // False, keeping the first creator, when the name is taken.
    bool add(const std::string& typeName, AxFNodeCreator creator);

    // Null for a name that is not registered exactly as given.
    AxFBaseNode* create(const std::string& typeName) const;
    // Rewrites a legacy name in place when the current name it maps to is registered.
    bool resolveTypeName(std::string& typeName) const;

    const std::map<std::string, AxFNodeCreator>& entries() const { return creators_; }

private:
    AxFNodeRegistry();
    // Throws std::invalid_argument "name already registered" on a duplicate.
    void registerAll();

    std::map<std::string, AxFNodeCreator> creators_;
};

}  // namespace axf
