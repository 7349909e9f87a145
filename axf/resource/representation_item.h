// Representation items: the in-memory form of one AxF representation node (a BRDF model, a
// filter, an operator, a layered or volumetric representation) with its parameters, resource
// items by texture type and operand representations as children.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "axf/nodes/texture_types.h"
#include "axf/resource/item.h"
#include "axf/version.h"
#include "processing/utils/enumerations.h"

namespace axf {
class AxFBaseNode;
class AxFMaterialNode;
class AxFRepresentationNode;
class AxFResourceOperatorNode;
class AxFRepresentationOperatorNode;
class AxFRepresentationFilterNode;
class AxFSummationOperatorNode;
class AxFClearCoatFilterNode;
class AxFDiffuseModelNode;
class AxFSpecularModelNode;
class AxFSheenModelNode;
class AxFLayeredNode;
class AxFTabulatedBrdfNode;
class AxFFlakesBtfNode;
class AxFVolumetricRepresentationNode;
class AxFCompensationModelNode;
class AxFSheenCompensationModelNode;
class AxFTransmissionModelNode;
}  // namespace axf

namespace axf::resource {

class AxFResourceItem;
class Resource;
struct ResourcePathsHash;
class AxFRepresentationItem;

// Layer scopes: 0 the last layer, 1 the layer above it, 2 the item itself, 3 none.
constexpr std::int32_t kScopeLastLayer = 0;
constexpr std::int32_t kScopeNone = 3;

class RepresentationItemFactory {
public:
    virtual ~RepresentationItemFactory() = default;
    virtual std::unique_ptr<AxFRepresentationItem> createItem(std::int32_t kind, const AxFVersion& version) = 0;
    // Copy mode 0; null for an item that is no representation item.
    virtual std::unique_ptr<AxFRepresentationItem> createCopy(const AxFItem& source) = 0;
};

class AxFRepresentationItemFactory : public RepresentationItemFactory {
public:
    std::unique_ptr<AxFRepresentationItem> createItem(std::int32_t kind, const AxFVersion& version) override;
    std::unique_ptr<AxFRepresentationItem> createCopy(const AxFItem& source) override;
};

class AxFRepresentationItem : public AxFItem {
public:
    explicit AxFRepresentationItem(std::int32_t kind = AxFRepresentationKind::None,
                                   const AxFVersion& version = AxFVersion(-1, -1, -1));
    AxFRepresentationItem(const AxFRepresentationItem& source, int copyMode);
    // Reads the node and everything below it; without a cache one serves this call.
    AxFRepresentationItem(AxFRepresentationNode* node,
                          std::unordered_map<std::vector<std::string>, boost::shared_ptr<Resource>, ResourcePathsHash>* cache);
    ~AxFRepresentationItem() override;

    void setPhysicalWidth(double mm) override;
    void setPhysicalHeight(double mm) override;
    std::pair<std::uint32_t, std::uint32_t> getMaxResolution() const override;
    std::pair<double, double> getMaxPhysicalSize() const override;
    std::pair<double, double> getMinPhysicalSize() const override;
    // Resource items in texture-type order first, then the children.
    std::size_t getChildCount() const override;
    AxFItem* getChild(std::size_t index) override;
    using AxFItem::getChild;
    void collectResourcePaths(std::set<std::string>& paths) const override;

    virtual void assign(const AxFRepresentationItem& other, int copyMode);
    virtual std::unique_ptr<RepresentationItemFactory> createFactory() const;
    virtual bool isSupported() const;
    // Replaces what the type held; a null item gives null.
    virtual AxFResourceItem* setResourceItem(std::int32_t textureType, std::unique_ptr<AxFResourceItem> item);
    virtual std::unique_ptr<AxFRepresentationItem> clone(int copyMode) const;

    AxFRepresentationItem* addChild(std::unique_ptr<AxFRepresentationItem> child);

    using Cache = std::unordered_map<std::vector<std::string>, boost::shared_ptr<Resource>, ResourcePathsHash>;
    // Reading from nodes; false for a null node or a class no reader handles (kind 23).
    bool loadFromNode(AxFRepresentationNode* node, Cache& cache);
    AxFRepresentationItem* addChildFromNode(AxFRepresentationNode* node, Cache& cache);
    AxFResourceItem* loadResourceItem(int textureType, AxFResourceOperatorNode* node, Cache& cache);
    void readProcessingInfo(AxFRepresentationNode* node);

    // Parameters; a stored value of another alternative throws boost::bad_get.
    template <class T>
    T getParameter(const std::string& name, const T& fallback) const;
    template <class T>
    void setParameter(const std::string& name, const T& value);
    std::string getParameter(const std::string& name) const;
    void setParameter(const std::string& name, const std::string& utf8);

    AxFRepresentationItem* findChildOfKind(std::int32_t kind) const;
    AxFRepresentationItem* findAncestorOfKind(std::int32_t kind) const;
    std::vector<AxFRepresentationItem*> collectItemsOfKind(std::int32_t kind);
    int indexOfChild(const AxFItem* item) const;
    RepresentationClass getRepresentationClass(bool inherit) const;
    AxFResourceItem* findResourceItem(std::int32_t textureType, bool searchChildren) const;
    AxFResourceItem* getResourceItemAt(std::size_t index) const;
    std::int32_t getTextureTypeOf(const AxFResourceItem* item) const;
    std::size_t countEnabledResourceItems() const;
    // Raises the version of every item of the subtree to that of its descendants.
    AxFVersion getRequiredVersion();
    std::string getNodeTypeName() const;
    // A copy for the target version, null where no down-conversion exists.
    std::unique_ptr<AxFRepresentationItem> convertToVersion(const AxFVersion& target) const;

    std::int32_t kind = AxFRepresentationKind::None;
    AxFVersion version{-1, -1, -1};
    std::vector<std::unique_ptr<AxFRepresentationItem>> children;
    std::map<std::int32_t, std::unique_ptr<AxFResourceItem>> resourceItems;
    RepresentationClass representationClass;
    std::wstring description;
    std::int32_t storageIndex = -1;
    // Display name of the rendering profile the layered builder found for the tree; empty when
    // none fits. Not stored in files.
    std::wstring profile;

private:
    bool loadOperator(AxFRepresentationOperatorNode* node, Cache& cache);
    bool loadFilter(AxFRepresentationFilterNode* node, Cache& cache);
    bool loadClearCoatFilter(AxFClearCoatFilterNode* node, Cache& cache);
    bool loadDiffuseModel(AxFDiffuseModelNode* node, Cache& cache);
    bool loadSpecularModel(AxFSpecularModelNode* node, Cache& cache);
    bool loadSheenModel(AxFSheenModelNode* node, Cache& cache);
    bool loadLayered(AxFLayeredNode* node, Cache& cache);
    bool loadTabulatedBrdf(AxFTabulatedBrdfNode* node, Cache& cache);
    bool loadFlakesBtf(AxFFlakesBtfNode* node, Cache& cache);
    bool loadVolumetric(AxFVolumetricRepresentationNode* node, Cache& cache);
    bool loadCompensationModel(AxFCompensationModelNode* node, Cache& cache);
    bool loadSheenCompensationModel(AxFSheenCompensationModelNode* node, Cache& cache);
    bool loadTransmissionModel(AxFTransmissionModelNode* node, Cache& cache);
    void loadModulated(int textureType, AxFResourceOperatorNode* resource, AxFRepresentationNode* model, Cache& cache);

public:
    // Writing into nodes (representation_writing.cpp). writeToNode stores the item as a
    // representation of the material at entry `index` (negative: a new entry) and sets
    // storageIndex; without a map in `written` one is made for the write.
    virtual bool writeToNode(AxFMaterialNode* material, std::int32_t& index, int resourceWriteMode, bool toEditGroup,
                             std::shared_ptr<WrittenResourceMap> written);
    virtual bool writeContents(AxFRepresentationNode* node, int resourceWriteMode, WrittenResourceMap& written,
                               bool skipUneditedFilters);
    bool writeInfo(AxFRepresentationNode* node);
    bool writeParameters(AxFRepresentationNode* node, bool skipUneditedFilters);
    bool writeResourceItems(AxFRepresentationNode* node, int resourceWriteMode, WrittenResourceMap& written,
                            bool skipUneditedFilters);
    bool writeChildren(AxFRepresentationNode* node, int resourceWriteMode, WrittenResourceMap& written,
                       bool skipUneditedFilters);

    // Editing children and resource items (representation_children.cpp).
    virtual AxFResourceItem* setResourceData(std::int32_t textureType, const boost::shared_ptr<Resource>& first,
                                             const boost::shared_ptr<Resource>& second);
    AxFRepresentationItem* insertChild(std::unique_ptr<AxFRepresentationItem> child, std::size_t index);
    void removeChild(std::size_t index);
    void clearChildren();
    bool hasChildOfKind(std::int32_t kind, bool recursive) const;
    bool containsKind(std::int32_t kind) const;
    void collectItemsOfKindInto(std::int32_t kind, std::vector<AxFRepresentationItem*>& out);
    bool isTopLevel() const;
    bool isFirstRepresentationOfMaterial();
    void removeResourceItem(std::int32_t textureType);
    void clearResourceItems();
    bool hasResourceItem(std::int32_t textureType) const;
    bool hasParameter(const std::string& name) const;
};

// Empties the location lists of the subtree's resource items, so a write stores their data anew.
void clearSubtreeResourcePaths(AxFItem* item);

// Node operations of the writer (representation_writing.cpp).
AxFRepresentationNode* findOrCreateRepresentationNode(AxFMaterialNode* material, std::int32_t& index, bool toEditGroup,
                                                      const std::string& typeName);
AxFRepresentationNode* appendRepresentationNode(AxFBaseNode* collection, const std::string& typeName);
// "com.orvane.Input" of a filter; with create made, or made again when its type differs.
AxFRepresentationNode* getInputNode(AxFRepresentationFilterNode* filter, bool create, const std::string& typeName);
AxFRepresentationNode* findInputNode(AxFRepresentationFilterNode* filter);
AxFSummationOperatorNode* findEnclosingSummationOperator(AxFBaseNode* node);

AxFRepresentationItem* getRootRepresentationItem(AxFRepresentationItem* item);
const AxFRepresentationItem* getRootRepresentationItem(const AxFRepresentationItem* item);
AxFRepresentationItem* findRootRepresentation(AxFItem* item);
bool isPreferredRepresentation(AxFItem* item);

// Layers of a representation through its single layering operator, or the item itself.
std::size_t getLayerCount(AxFRepresentationItem* item);
AxFRepresentationItem* getLayer(AxFRepresentationItem* item, std::size_t index);
std::vector<std::int32_t> getLayerScopes(AxFRepresentationItem* item);
AxFRepresentationItem* getScopeItem(AxFRepresentationItem* item, std::int32_t scope);
int getLayerIndex(AxFItem* item);
std::int32_t getLayerScope(AxFItem* item);

using ResourceItemsByLayer = std::map<std::pair<std::int32_t, std::int32_t>, AxFResourceItem*>;
ResourceItemsByLayer collectResourceItemsByLayer(AxFRepresentationItem* item, bool normalizeTypes);
// Keys (texture type, scope); std::out_of_range for a layer index beyond the scopes.
ResourceItemsByLayer collectResourceItemsByScope(AxFRepresentationItem* item, const ResourceItemsByLayer& byLayer);

// 64-bit structural hash of a resource operator node; 0 for anything else.
std::uint64_t hashResourceExpression(AxFResourceOperatorNode* node);

ov::SmartEnum<KORVELT::brdf::EBrdfModelTypeBase> parseSpecularModel(const std::wstring& text);

// Parameter texts as enumeration values: empty is unset, a text outside the keys is kept as a
// value of its own.
template <class E>
ov::SmartEnum<E> parseParameterKey(const std::wstring& text) {
    return text.empty() ? ov::SmartEnum<E>() : ov::SmartEnum<E>(text);
}
ov::SmartEnum<KORVELT::brdf::EAnisotropyVariantBase> parseAnisotropyVariant(const std::wstring& text);
ov::SmartEnum<KORVELT::brdf::EEnergyCompensationVariantBase> parseEnergyCompensationVariant(const std::wstring& text);
ov::SmartEnum<KORVELT::brdf::EPhaseFunctionBase> parsePhaseFunction(const std::wstring& text);
ov::SmartEnum<KORVELT::brdf::ESheenVariantBase> parseSheenVariant(const std::wstring& text);
ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase> parseModelVariant(const std::wstring& text);
ov::SmartEnum<KORVELT::brdf::ETransmissionModelBase> parseTransmissionModel(const std::wstring& text);
ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase> parseTransmissionVariant(const std::wstring& text);

template <class T>
T AxFRepresentationItem::getParameter(const std::string& name, const T& fallback) const {
    const auto found = parameters.find(name);
    return found == parameters.end() ? fallback : boost::get<T>(found->second);
}

template <class T>
void AxFRepresentationItem::setParameter(const std::string& name, const T& value) {
    parameters[name] = value;
}

}  // namespace axf::resource
