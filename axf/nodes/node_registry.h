// The process-wide table of node types: a type name and the creator of its class.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace axf {

class AxFBaseNode;

class AxFNodeRegistry {
public:
    using Creator = std::function<AxFBaseNode*()>;

    // Filled with the node classes on first use.
    static AxFNodeRegistry& instance();

    // Registers (or replaces) the creator of a type name.
    void add(const std::string& typeName, Creator creator);
    template <class T>
    void add() {
        add(T::getTypeName(), [] { return static_cast<AxFBaseNode*>(new T); });
    }
    void remove(const std::string& typeName);

    // A new unattached node owned by the caller; null for a name that is not registered.
    AxFBaseNode* create(const std::string& typeName) const;
    // Maps a legacy name to its current one in place; true when the result is registered.
    bool resolveTypeName(std::string& typeName) const;
    bool isRegistered(const std::string& typeName) const;

private:
    AxFNodeRegistry();
    mutable std::mutex lock_;
    std::map<std::string, Creator> creators_;
};

}  // namespace axf
