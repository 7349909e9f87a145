// The loaded children of a node: unique by name (byte order) and in insertion sequence.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace axf {
class AxFBaseNode;
}

namespace axf::detail {

class ChildIndex {
public:
    AxFBaseNode* find(const std::string& name) const {
        const auto it = byName_.find(name);
        return it != byName_.end() ? it->second : nullptr;
    }
    // False, leaving the index unchanged, when the name is taken.
    bool insert(const std::string& name, AxFBaseNode* node) {
        if (!byName_.emplace(name, node).second) return false;
        sequence_.push_back(node);
        return true;
    }
    AxFBaseNode* erase(const std::string& name) {
        const auto it = byName_.find(name);
        if (it == byName_.end()) return nullptr;
        AxFBaseNode* node = it->second;
        byName_.erase(it);
        sequence_.erase(std::find(sequence_.begin(), sequence_.end(), node));
        return node;
    }
    std::size_t size() const { return byName_.size(); }
    bool empty() const { return byName_.empty(); }
    const std::map<std::string, AxFBaseNode*>& byName() const { return byName_; }
    const std::vector<AxFBaseNode*>& sequence() const { return sequence_; }

private:
    std::map<std::string, AxFBaseNode*> byName_;
    std::vector<AxFBaseNode*> sequence_;
};

}  // namespace axf::detail
