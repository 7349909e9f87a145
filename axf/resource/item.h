// The item tree over one material of an AxF file: the common base of material, representation
// and resource items, their named parameters and the walks every item kind shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/smart_ptr/owner_less.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <boost/variant/get.hpp>
#include <boost/variant/variant.hpp>

namespace axf {
class AxFResourceLookupOperatorNode;
}

namespace axf::resource {

class AxFMaterialItem;
class Resource;

// Alternatives in index order: bool, int32, float, text, int32 list, float list, text list.
using ParameterValue = boost::variant<bool, std::int32_t, float, std::wstring, std::vector<std::int32_t>,
                                      std::vector<float>, std::vector<std::wstring>>;

class AxFItem {
public:
    explicit AxFItem(AxFItem* parent = nullptr) : parent(parent) {}
    AxFItem(const AxFItem&) = delete;
    AxFItem& operator=(const AxFItem&) = delete;

    virtual void setPhysicalWidth(double mm) = 0;
    virtual void setPhysicalHeight(double mm) = 0;
    virtual std::pair<std::uint32_t, std::uint32_t> getMaxResolution() const = 0;
    virtual std::pair<double, double> getMaxPhysicalSize() const = 0;
    virtual std::pair<double, double> getMinPhysicalSize() const = 0;
    virtual std::size_t getChildCount() const = 0;
    virtual AxFItem* getChild(std::size_t index) = 0;
    virtual const AxFItem* getChild(std::size_t index) const { return const_cast<AxFItem*>(this)->getChild(index); }
    virtual ~AxFItem() = default;
    virtual void collectResourcePaths(std::set<std::string>& paths) const = 0;

    // Copies the parameters and the type name; the copy is detached.
    void assignBase(const AxFItem& other);

    AxFItem* parent = nullptr;
    std::map<std::string, ParameterValue> parameters;
    std::string uninterpretedTypeName;
};

// The minimum of sizes over no item.
constexpr double kNoMinimumSize = 1.7976931348623157e308;

void setParent(AxFItem* item, AxFItem* parent);
// Depth-first pre-order; a subtree ends at getNextItem(root, true).
AxFItem* getNextItem(AxFItem* item, bool skipChildren);
bool isInParentChain(const AxFItem* candidate, const AxFItem* item);
AxFItem* getRootItem(AxFItem* item);
void getAllResourcePaths(const AxFItem* item, std::set<std::string>& paths);
AxFMaterialItem* findMaterialItem(AxFItem* item);
bool isTextured(const AxFItem* item);

// Component-wise combination of child sizes.
template <class T>
std::pair<T, T> maxPair(const std::pair<T, T>& a, const std::pair<T, T>& b) {
    return {a.first < b.first ? b.first : a.first, a.second < b.second ? b.second : a.second};
}
template <class T>
std::pair<T, T> minPair(const std::pair<T, T>& a, const std::pair<T, T>& b) {
    return {b.first < a.first ? b.first : a.first, b.second < a.second ? b.second : a.second};
}

// Writing: for every data object already stored during one write, the lookup operators that
// refer to it, in writing order; shared data is linked instead of written again.
using WrittenResourceMap = std::map<boost::shared_ptr<Resource>, std::vector<AxFResourceLookupOperatorNode*>,
                                    boost::owner_less<boost::shared_ptr<Resource>>>;

}  // namespace axf::resource
