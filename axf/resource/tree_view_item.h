// Tree-view items: the editing flavour of the item tree. Each twin is at once a TreeViewItem
// (change, edit, lock and hidden flags for an editor) and the plain item, converted once from a
// plain tree and written back only where something changed. No display code lives here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource_item.h"

namespace axf::resource {

class ColorSpec;
using ColorSpecPtr = boost::shared_ptr<const ColorSpec>;

// Holds only the editing state and declares the tree and size queries; children, parent link and
// resources live in the plain item that each twin also inherits. It is not itself an AxFItem, so
// getting from a plain pointer to the flags takes a dynamic_cast, as the writing code does.
class TreeViewItem {
public:
    TreeViewItem() = default;
    TreeViewItem(const TreeViewItem&) = delete;
    TreeViewItem& operator=(const TreeViewItem&) = delete;
    virtual ~TreeViewItem() = default;

    virtual AxFItem* getParent() = 0;
    // Casts constness away and asks the virtual above, so a twin overrides just one of the two,
    // and that override must not change the item. The override also hides this form in the twin,
    // so a const twin is asked through a TreeViewItem pointer or reference.
    virtual const AxFItem* getParent() const { return const_cast<TreeViewItem*>(this)->getParent(); }
    virtual std::size_t getChildCount() const = 0;
    virtual AxFItem* getChild(std::size_t index) = 0;
    virtual std::size_t getVisibleChildCount() const = 0;
    virtual bool isModified() const;
    // Touches this one flag: neither the ancestors nor the separate texture and uniform flags of a
    // resource item follow.
    virtual void setModified(bool value) { modified = value; }
    virtual void setEditable(bool value) { editable = value; }
    // This item and every tree-view ancestor.
    virtual bool isEditable() const;
    virtual void collectResourceUsers(const boost::shared_ptr<Resource>& resource, std::vector<TreeViewItem*>& out);
    virtual void setPhysicalWidth(double mm) = 0;
    virtual void setPhysicalHeight(double mm) = 0;
    virtual std::pair<std::uint32_t, std::uint32_t> getMaxResolution() const = 0;
    virtual std::pair<double, double> getMaxPhysicalSize() const = 0;
    virtual std::pair<double, double> getMinPhysicalSize() const = 0;

    // Locked here or on a tree-view ancestor.
    bool isLockedInChain() const;
    void copyFlags(const TreeViewItem& other);
    void resetFlags();

    // Cleared when the item is written successfully; a failed write leaves it set, so the next
    // attempt still sees the change.
    bool modified = false;
    // The item's own setting. An ancestor can still forbid the edit, so ask isEditable or
    // isFreeToEdit instead of reading this.
    bool editable = true;
    bool locked = false;
    bool hidden = false;
};

TreeViewItem* getParentTreeViewItem(const TreeViewItem* item);
// Editable and not locked anywhere up the tree-view chain: what every setter asks first.
bool isFreeToEdit(const TreeViewItem* item);

class TreeViewRepresentationItem;

// The child, size and resolution methods exist in both bases, so each is overridden here and
// forwarded to the plain one. A call on the twin is then unambiguous, and both views read the same
// data.
class TreeViewMaterialItem : public TreeViewItem, public AxFMaterialItem {
public:
    TreeViewMaterialItem() = default;
    TreeViewMaterialItem(AxFMaterialNode* material, bool preferEdited);

    AxFItem* getParent() override { return parent; }
    // The base name in the call matters: without it the call would resolve to this same override
    // and recurse without end.
    std::size_t getChildCount() const final { return AxFMaterialItem::getChildCount(); }
    // Declaring this overload hides the other getChild forms of the plain base; the using
    // declaration that follows makes them callable on the twin again.
    AxFItem* getChild(std::size_t index) final { return AxFMaterialItem::getChild(index); }
    using AxFMaterialItem::getChild;
    std::size_t getVisibleChildCount() const override;
    void setPhysicalWidth(double mm) final { AxFMaterialItem::setPhysicalWidth(mm); }
    void setPhysicalHeight(double mm) final { AxFMaterialItem::setPhysicalHeight(mm); }
    std::pair<std::uint32_t, std::uint32_t> getMaxResolution() const final {
        return AxFMaterialItem::getMaxResolution();
    }
    std::pair<double, double> getMaxPhysicalSize() const final { return AxFMaterialItem::getMaxPhysicalSize(); }
    std::pair<double, double> getMinPhysicalSize() const final { return AxFMaterialItem::getMinPhysicalSize(); }

    void assign(const AxFMaterialItem& other, int copyMode) override;
    // completeResources has no default value: with one, a two-argument call would be ambiguous
    // between this overload and the override.
    void assign(const AxFMaterialItem& other, int copyMode, bool completeResources);
    // A tree-view material seen through the plain pointer.
    std::unique_ptr<AxFMaterialItem> clone(int copyMode) const override;
    // std::unique_ptr return types are not covariant, so clone has to give back the plain pointer
    // type; this one keeps the twin type and saves the caller a cast.
    std::unique_ptr<TreeViewMaterialItem> cloneTreeView(int copyMode) const;

    // Returns true without writing when the stored material already matches, and false for a
    // closed or read-only file or a material that may not be edited. These early returns do not
    // set versionChanged, so the caller initialises it.
    bool writeToFile(AxFFile& file, const std::string& materialName, int resourceWriteMode, bool toEditGroup,
                     std::shared_ptr<WrittenResourceMap> writtenResources, bool* versionChanged) override;
};

// Storing runs in two steps. writeToNode decides whether anything has to be stored and puts
// Fresnel terms into file form around the base write; writeContents repeats the decision for one
// given node and clears the modified flag. Representations nest, and the writer follows a filter
// to its first child.
class TreeViewRepresentationItem : public TreeViewItem, public AxFRepresentationItem {
public:
    TreeViewRepresentationItem() = default;
    TreeViewRepresentationItem(const AxFRepresentationItem& source, int copyMode, bool completeResources);

    AxFItem* getParent() override { return parent; }
    std::size_t getChildCount() const final { return AxFRepresentationItem::getChildCount(); }
    AxFItem* getChild(std::size_t index) final { return AxFRepresentationItem::getChild(index); }
    using AxFRepresentationItem::getChild;
    std::size_t getVisibleChildCount() const override;
    bool isModified() const override;
    bool isEditable() const override;
    void setPhysicalWidth(double mm) final { AxFRepresentationItem::setPhysicalWidth(mm); }
    void setPhysicalHeight(double mm) final { AxFRepresentationItem::setPhysicalHeight(mm); }
    std::pair<std::uint32_t, std::uint32_t> getMaxResolution() const final {
        return AxFRepresentationItem::getMaxResolution();
    }
    std::pair<double, double> getMaxPhysicalSize() const final {
        return AxFRepresentationItem::getMaxPhysicalSize();
    }
    std::pair<double, double> getMinPhysicalSize() const final {
        return AxFRepresentationItem::getMinPhysicalSize();
    }

    void assign(const AxFRepresentationItem& other, int copyMode) override;
    // Conversion from a plain item; `lockedAtStart` locks the item before its resources are
    // completed, so that a non-preferred representation gets no defaults and no links.
    void assign(const AxFRepresentationItem& other, int copyMode, bool completeResources, bool lockedAtStart = false);
    std::unique_ptr<AxFRepresentationItem> clone(int copyMode) const override;
    std::unique_ptr<TreeViewRepresentationItem> cloneTreeView(int copyMode) const;
    std::unique_ptr<RepresentationItemFactory> createFactory() const override;
    bool isSupported() const override;
    AxFResourceItem* setResourceItem(std::int32_t textureType, std::unique_ptr<AxFResourceItem> item) override;
    AxFResourceItem* setResourceData(std::int32_t textureType, const boost::shared_ptr<Resource>& first,
                                     const boost::shared_ptr<Resource>& second) override;

    // A negative index means that no node is stored yet. For a representation that may not be
    // edited, the result says whether stored content exists, not whether something was written.
    bool writeToNode(AxFMaterialNode* material, std::int32_t& index, int resourceWriteMode, bool toEditGroup,
                     std::shared_ptr<WrittenResourceMap> written) override;
    // A representation that may not be edited yields true and keeps its node untouched, so
    // skipping it is not reported as a failure.
    bool writeContents(AxFRepresentationNode* node, int resourceWriteMode, WrittenResourceMap& written,
                       bool skipUneditedFilters) override;

    // A root representation that was never stored counts as changed.
    bool isChangedForWriting() const;

    bool upToDate = true;
};

// One item can carry a texture and a uniform value, so each channel has its own modified and saved
// enabled flag beside the common modified flag. A successful writeToNode records the enabled
// states and clears all three modified flags together.
class TreeViewResourceItem : public TreeViewItem, public AxFResourceItem {
public:
    TreeViewResourceItem();
    TreeViewResourceItem(const AxFResourceItem& source, int copyMode);

    AxFItem* getParent() override { return parent; }
    std::size_t getChildCount() const final { return AxFResourceItem::getChildCount(); }
    AxFItem* getChild(std::size_t index) final { return AxFResourceItem::getChild(index); }
    using AxFResourceItem::getChild;
    // Fixed at zero whatever getChildCount returns, so a resource item is a leaf for code that
    // counts visible children.
    std::size_t getVisibleChildCount() const override { return 0; }
    bool isModified() const override;
    void collectResourceUsers(const boost::shared_ptr<Resource>& resource, std::vector<TreeViewItem*>& out) override;
    void setPhysicalWidth(double mm) final;
    void setPhysicalHeight(double mm) final;
    std::pair<std::uint32_t, std::uint32_t> getMaxResolution() const final {
        return AxFResourceItem::getMaxResolution();
    }
    std::pair<double, double> getMaxPhysicalSize() const final { return AxFResourceItem::getMaxPhysicalSize(); }
    std::pair<double, double> getMinPhysicalSize() const final { return AxFResourceItem::getMinPhysicalSize(); }

    void assign(const AxFResourceItem& other, int copyMode) override;
    std::unique_ptr<AxFResourceItem> clone(int copyMode) const override;
    std::unique_ptr<TreeViewResourceItem> cloneTreeView(int copyMode) const;

    bool writeToNode(AxFRepresentationNode* representation, int textureType, bool onlyEnabled, int writeMode,
                     WrittenResourceMap& written, bool updateVersion) override;

    // Channels: a lookup of a texture and a lookup of a uniform value, the item itself or its
    // first two operands.
    AxFResourceItem* getTextureChannel() const;
    // The result is this item or one of its operands, so it is not the caller's to delete.
    AxFResourceItem* getUniformChannel() const;
    boost::shared_ptr<Resource> getTextureResource() const;
    boost::shared_ptr<Resource> getUniformResource() const;
    // Presence is judged by the resource: a channel item without one does not count.
    bool hasTextureChannel() const { return static_cast<bool>(getTextureResource()); }
    bool hasUniformChannel() const { return static_cast<bool>(getUniformResource()); }
    bool isTextureEnabled() const;
    bool isUniformEnabled() const;

    static bool haveSameResources(const TreeViewResourceItem* a, const TreeViewResourceItem* b);
    // Ordered by address.
    std::set<TreeViewResourceItem*> collectLinkedResourceItems(bool viaTexture, bool viaUniform,
                                                               bool withinRepresentation);
    void setTextureModified(bool value);
    void setUniformModified(bool value);
    void setUniformEnabled(bool enabled, bool propagate);
    static void invalidateOtherRepresentations(TreeViewResourceItem* item, bool changed);
    bool isAllowedInClass();
    void rememberEnabledState();
    void updateEditState();
    void updateSwatch();
    ColorSpecPtr getSwatchColorSpec() const;
    static TreeViewResourceItem* storeTreeViewResourceItem(AxFRepresentationItem& representation,
                                                           std::int32_t textureType,
                                                           std::unique_ptr<TreeViewResourceItem> item);

    bool textureModified = false;
    bool uniformModified = false;
    // Follows the state last stored: writeToNode renews both saved flags on success, and the
    // representation write clears them for a filter without enabled resources.
    bool savedTextureEnabled = false;
    bool savedUniformEnabled = false;
    // The three components start at -1, outside the range of a real colour component, so an unset
    // swatch differs from black (0, 0, 0).
    std::int32_t swatchRed = -1;
    std::int32_t swatchGreen = -1;
    std::int32_t swatchBlue = -1;

private:
    void copyTreeViewState(const TreeViewResourceItem& other);
};

class TreeViewRepresentationItemFactory : public RepresentationItemFactory {
public:
    std::unique_ptr<AxFRepresentationItem> createItem(std::int32_t kind, const AxFVersion& version) override;
    std::unique_ptr<AxFRepresentationItem> createCopy(const AxFItem& source) override;
};

// Anisotropic rotations wrapped towards [-pi/2, pi/2) in single precision, compared in double.
float wrapAnisotropicRotation(float value);

// Fresnel variants: the Schlick variants are edited with the Fresnel term multiplied into the
// specular colour and written back in the file's own form.
bool isFresnelNormalizable(const AxFRepresentationItem& rep);
bool isFresnelNormalized(const AxFRepresentationItem& rep);
void setNormalizedFresnelVariant(AxFRepresentationItem& rep, std::int32_t fresnelType);
void restoreExternalFresnelVariant(TreeViewRepresentationItem& rep, std::int32_t fresnelType,
                                   const boost::shared_ptr<Resource>& fresnelData);
bool normalizeFresnel(TreeViewRepresentationItem& rep, bool withinRepresentation, bool detach);
// Counterpart of normalizeFresnel. The writer externalizes before the base write and normalizes
// afterwards, so the tree holds the file's form only while it is being stored.
bool externalizeFresnel(TreeViewRepresentationItem& rep, bool withinRepresentation, bool detach);
bool normalizeFresnelOfItems(bool withinRepresentation, bool detach, std::vector<AxFRepresentationItem*> items);
// True tells the writer that something was converted and must be normalized again. The list is
// taken by value, so the caller's own list stays intact for that second call.
bool externalizeFresnelOfItems(bool withinRepresentation, bool detach, std::vector<AxFRepresentationItem*> items);

// Default resources for the slots a kind edits, and equal slots of one quantity linked.
void createDefaultResourceItems(TreeViewRepresentationItem& top);
void linkEquivalentResources(TreeViewRepresentationItem& top);
TreeViewResourceItem* createDefaultResourceItem(TreeViewRepresentationItem& rep, std::int32_t textureType,
                                                const ColorSpecPtr& spec);
ColorSpecPtr getDefaultColorSpec(AxFRepresentationItem& rep);
boost::shared_ptr<Resource> getResourceOrDefault(const AxFResourceItem& item, std::int32_t textureType,
                                                 std::int32_t scope);
// The outer vector holds groups and each group holds integer pairs; the const reference lets
// callers read the table without copying it.
const std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>>& equivalentTextureGroups();

}  // namespace axf::resource
