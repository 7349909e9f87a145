// Resource items: one texture slot of a representation, either a lookup of stored resource data
// or an arithmetic expression over other resource items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "axf/resource/item.h"
#include "axf/version.h"
#include "processing/utils/enumerations.h"

namespace axf {
class AxFArithmeticResourceOperatorNode;
class AxFBaseNode;
class AxFRepresentationNode;
class AxFResourceNode;
class AxFResourceOperatorNode;
}

namespace axf::resource {

class Resource;

struct ResourcePathsHash {
    std::size_t operator()(const std::vector<std::string>& paths) const;
};
// Location lists already loaded during one build of a material or representation.
using ResourceCache = std::unordered_map<std::vector<std::string>, boost::shared_ptr<Resource>, ResourcePathsHash>;

class AxFResourceItem : public AxFItem {
public:
    AxFResourceItem(const AxFResourceItem& other, int copyMode);
    AxFResourceItem(const boost::shared_ptr<Resource>& resource, int copyMode);
    AxFResourceItem(const std::vector<float>& values, const ResourceType& type);
    // std::runtime_error when a lookup's data cannot be loaded.
    AxFResourceItem(AxFResourceOperatorNode* node, ResourceCache& cache);
    explicit AxFResourceItem(const LookupMode& mode);
    ~AxFResourceItem() override;

    void setPhysicalWidth(double mm) override;
    void setPhysicalHeight(double mm) override;
    std::pair<std::uint32_t, std::uint32_t> getMaxResolution() const override;
    std::pair<double, double> getMaxPhysicalSize() const override;
    std::pair<double, double> getMinPhysicalSize() const override;
    std::size_t getChildCount() const override { return children.size(); }
    AxFItem* getChild(std::size_t index) override;
    using AxFItem::getChild;
    void collectResourcePaths(std::set<std::string>& paths) const override;
    virtual void assign(const AxFResourceItem& other, int copyMode);
    virtual std::unique_ptr<AxFResourceItem> clone(int copyMode) const;

    boost::shared_ptr<Resource> getResource() const { return resource; }
    void setResource(const boost::shared_ptr<Resource>& resource, int copyMode);
    void setEnabled(bool value) { enabled = value; }
    bool isEnabled() const;
    bool hasEnabledResource() const;
    bool hasResource() const;
    std::size_t countEnabledChildren(bool requireResource) const;
    AxFResourceItem* findFirstEnabledChild(bool requireResource) const;
    std::vector<AxFResourceItem*> getContributingChildren(bool onlyEnabled) const;
    bool hasSpectralColorResource() const;
    bool hasTextureResource() const;
    std::uint64_t getChannelCount() const;
    AxFVersion getRequiredVersion() const;
    int getTextureType() const;
    ResourceType getResourceType() const;
    std::wstring getModeName() const;
    std::size_t hashValue(bool onlyEnabled) const;
    // Operators combine their enabled operands left to right into a copy; shared data is never
    // changed. std::runtime_error from combining operands that do not fit.
    boost::shared_ptr<Resource> evaluateResource(bool copy, bool* copied) const;

    bool loadFromNode(AxFResourceOperatorNode* node, ResourceCache& cache);
    AxFResourceItem* addChildFromNode(AxFResourceOperatorNode* node, ResourceCache& cache);
    // Takes ownership; a null item gives null.
    AxFResourceItem* addChild(std::unique_ptr<AxFResourceItem> child);

    // Lookup items (lookup and chunklookup) hold data; mul, add, div and sub are operators.
    bool isLookup() const;
    bool isOperator() const;

    LookupMode mode;
    bool enabled = true;
    std::vector<std::unique_ptr<AxFResourceItem>> children;
    boost::shared_ptr<Resource> resource;
    std::vector<std::string> resourcePaths;

    // Writing (resource_item_writing.cpp): this item as the operator tree of a texture type
    // below the representation; onlyEnabled leaves out (and removes) what is disabled. Write
    // mode 0 overwrites at the item's paths, 1 (and any other) makes them unique first, 2 writes
    // only where a path is missing, 3 writes no data.
    virtual bool writeToNode(AxFRepresentationNode* representation, int textureType, bool onlyEnabled, int writeMode,
                             WrittenResourceMap& written, bool updateVersion);

private:
    AxFResourceItem() = default;
    // Only "lookup" itself counts for sizes, versions, channels and spectra.
    bool isPlainLookup() const;
};

bool isSameResourceTree(const AxFResourceItem* a, const AxFResourceItem* b);
// Deep copies of the data in a subtree, one per distinct data object.
void makeResourcesUnique(AxFItem* root);

// Writing operator trees (resource_item_writing.cpp).
bool writeOperatorNode(AxFResourceItem* item, AxFResourceOperatorNode* node, bool onlyEnabled, int writeMode,
                       WrittenResourceMap& written);
AxFResourceNode* getParentResourceNode(AxFBaseNode* node);
AxFResourceOperatorNode* findOperatorNode(AxFRepresentationNode* representation, int textureType);
AxFArithmeticResourceOperatorNode* getArithmeticOperatorNode(AxFRepresentationNode* representation, int textureType,
                                                             bool create);
bool isLookupOperatorTypeRegistered();
// The data node at its new place below the container (the same node when already there), null
// when the move fails.
AxFResourceNode* moveResourceNode(AxFResourceNode* node, AxFBaseNode* container);

}  // namespace axf::resource
