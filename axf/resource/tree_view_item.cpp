// Tree-view items: their flags, the conversion of a plain tree (which parts may be edited, which
// are locked or hidden) and copies of tree-view trees.
#include "axf/resource/tree_view_item.h"

#include "axf/nodes/texture_types.h"

namespace axf::resource {
namespace {

using K = AxFRepresentationKind;

bool inSupportedRange(const AxFVersion& version) {
    return !(version < AxFVersion(0, 1, 0)) && !(version > AxFVersion(1, 9, 0));
}

// Classes whose stored form this editor does not take apart; an unknown class name counts too.
bool isUneditableClass(const RepresentationClass& c) {
    return c == ERepresentationClassBase::CarPaint || c == ERepresentationClassBase::FactorizedBTF ||
           c == ERepresentationClassBase::Layered || c.isSetButUnknown();
}

// A hidden ancestor hides everything below it. The climb ends at the first item that is not a
// tree-view item, so hidden flags above such an item do not count.
bool hiddenInChain(const AxFItem* item) {
    for (const AxFItem* current = item; current != nullptr; current = current->parent) {
        const auto* tv = dynamic_cast<const TreeViewItem*>(current);
        if (tv == nullptr) break;
        if (tv->hidden) return true;
    }
    return false;
}

void normalizeFresnelBelow(AxFRepresentationItem& rep) {
    normalizeFresnelOfItems(false, false, rep.collectItemsOfKind(K::SpecularModel));
}

}  // namespace

// ---- TreeViewItem

bool TreeViewItem::isModified() const {
    if (modified) return true;
    // getChild needs a non-const object; nothing is changed through it. The virtual call below
    // lets each child's override add its own reasons.
    auto* self = const_cast<TreeViewItem*>(this);
    for (std::size_t i = 0, n = getChildCount(); i < n; ++i)
        if (auto* child = dynamic_cast<TreeViewItem*>(self->getChild(i)); child != nullptr && child->isModified())
            return true;
    return false;
}

// One non-editable ancestor closes the whole subtree. The climb reads the stored flags, not the
// ancestors' virtual isEditable, so the kind and version tests of TreeViewRepresentationItem do
// not reach descendants by this path.
bool TreeViewItem::isEditable() const {
    for (const TreeViewItem* item = this; item != nullptr; item = getParentTreeViewItem(item))
        if (!item->editable) return false;
    return true;
}

void TreeViewItem::collectResourceUsers(const boost::shared_ptr<Resource>& resource, std::vector<TreeViewItem*>& out) {
    for (std::size_t i = 0, n = getChildCount(); i < n; ++i)
        if (auto* child = dynamic_cast<TreeViewItem*>(getChild(i))) child->collectResourceUsers(resource, out);
}

// Inherited like editability but kept apart from it: a locked item may still be editable, and
// isFreeToEdit needs both answers.
bool TreeViewItem::isLockedInChain() const {
    for (const TreeViewItem* item = this; item != nullptr; item = getParentTreeViewItem(item))
        if (item->locked) return true;
    return false;
}

void TreeViewItem::copyFlags(const TreeViewItem& other) {
    modified = other.modified;
    editable = other.editable;
    locked = other.locked;
    hidden = other.hidden;
}

void TreeViewItem::resetFlags() {
    modified = false;
    editable = true;
    locked = false;
    hidden = false;
}

// Null when the parent is missing or is not a tree-view item, which is what ends the climbs up the
// chain.
TreeViewItem* getParentTreeViewItem(const TreeViewItem* item) {
    if (item == nullptr) return nullptr;
    return dynamic_cast<TreeViewItem*>(const_cast<TreeViewItem*>(item)->getParent());
}

bool isFreeToEdit(const TreeViewItem* item) { return item != nullptr && item->isEditable() && !item->isLockedInChain(); }

// ---- material

TreeViewMaterialItem::TreeViewMaterialItem(AxFMaterialNode* material, bool preferEdited) {
    const AxFMaterialItem plain(material, preferEdited);
    assign(plain, 0, true);
}

// A hidden material has no visible children, since hiddenInChain climbs through it.
std::size_t TreeViewMaterialItem::getVisibleChildCount() const {
    std::size_t count = 0;
    for (const auto& child : children)
        if (dynamic_cast<const TreeViewRepresentationItem*>(child.get()) != nullptr && !hiddenInChain(child.get()))
            ++count;
    return count;
}

void TreeViewMaterialItem::assign(const AxFMaterialItem& other, int copyMode) { assign(other, copyMode, true); }

// A tree-view source is copied with its flags; a plain source is converted, which works out flags,
// defaults and links afresh, and only there does completeResources matter. The existing children
// are dropped first, so assigning an item to itself has to return before that.
void TreeViewMaterialItem::assign(const AxFMaterialItem& other, int copyMode, bool completeResources) {
    if (&other == this) return;
    clearChildren();
    assignBase(other);
    name = other.name;
    wideName = other.wideName;
    exampleSpectra = other.exampleSpectra;
    const auto* source = dynamic_cast<const TreeViewItem*>(&other);
    if (source != nullptr) {
        copyFlags(*source);
        for (const auto& child : other.children)
            addChild(std::make_unique<TreeViewRepresentationItem>(*child, 0, true));
        if (copyMode == 1) makeResourcesUnique(this);
        return;
    }
    resetFlags();
    // Every representation is in place before any is converted, so completing one sees the
    // material and its representation count.
    const int preferred = other.getPreferredIndex();
    std::vector<TreeViewRepresentationItem*> converted;
    for (std::size_t i = 0; i < other.children.size(); ++i)
        converted.push_back(static_cast<TreeViewRepresentationItem*>(
            addChild(std::make_unique<TreeViewRepresentationItem>())));
    // All but the preferred one start locked: with three representations and preferred index 1,
    // numbers 0 and 2 are locked. An index that matches none locks them all.
    for (std::size_t i = 0; i < other.children.size(); ++i)
        converted[i]->assign(*other.children[i], 0, completeResources, static_cast<int>(i) != preferred);
    if (copyMode == 1) makeResourcesUnique(this);
    for (TreeViewRepresentationItem* child : converted) normalizeFresnelBelow(*child);
}

// A unique_ptr return type cannot be covariant, so clone keeps the base signature and
// cloneTreeView hands out the derived type without a cast.
std::unique_ptr<AxFMaterialItem> TreeViewMaterialItem::clone(int copyMode) const { return cloneTreeView(copyMode); }

std::unique_ptr<TreeViewMaterialItem> TreeViewMaterialItem::cloneTreeView(int copyMode) const {
    auto copy = std::make_unique<TreeViewMaterialItem>();
    copy->copyFlags(*this);
    copy->assign(*this, copyMode, true);
    return copy;
}

// ---- representation

TreeViewRepresentationItem::TreeViewRepresentationItem(const AxFRepresentationItem& source, int copyMode,
                                                       bool completeResources) {
    assign(source, copyMode, completeResources);
}

// Resource items and nested representations are kept in separate containers, and both count. A
// hidden resource, such as the threshold item hidden in assign, drops out.
std::size_t TreeViewRepresentationItem::getVisibleChildCount() const {
    std::size_t count = 0;
    for (const auto& [type, item] : resourceItems)
        if (dynamic_cast<const TreeViewItem*>(item.get()) != nullptr && !hiddenInChain(item.get())) ++count;
    for (const auto& child : children)
        if (dynamic_cast<const TreeViewItem*>(child.get()) != nullptr && !hiddenInChain(child.get())) ++count;
    return count;
}

bool TreeViewRepresentationItem::isModified() const {
    return TreeViewItem::isModified() || isChangedForWriting();
}

// A representation that is not nested in another and has a negative storageIndex counts as changed
// even if no value was touched. A nested one never counts by this test.
bool TreeViewRepresentationItem::isChangedForWriting() const {
    return dynamic_cast<const AxFRepresentationItem*>(parent) == nullptr && storageIndex < 0;
}

// Adds the representation's own limits to the flag chain: kind None or a version outside the
// supported range rules out editing whatever the flags say.
bool TreeViewRepresentationItem::isEditable() const {
    return TreeViewItem::isEditable() && kind != K::None && inSupportedRange(version);
}

void TreeViewRepresentationItem::assign(const AxFRepresentationItem& other, int copyMode) {
    assign(other, copyMode, true);
}

// Copies or converts a representation with what lies below it, in an order that matters: children
// and resource items are attached first and checked afterwards, because the checks climb to the
// parents and search the tree for shared data. lockedAtStart has no effect on a tree-view source,
// whose own flags are taken over.
void TreeViewRepresentationItem::assign(const AxFRepresentationItem& other, int copyMode, bool completeResources,
                                        bool lockedAtStart) {
    if (&other == this) return;
    clearChildren();
    clearResourceItems();
    // Converted in place below its parent: the copied base must not detach it.
    AxFItem* const above = parent;
    assignBase(other);
    parent = above;
    kind = other.kind;
    version = other.version;
    representationClass = other.representationClass;
    description = other.description;
    storageIndex = other.storageIndex;
    profile = other.profile;

    if (const auto* source = dynamic_cast<const TreeViewRepresentationItem*>(&other)) {
        copyFlags(*source);
        upToDate = source->upToDate;
        for (const auto& child : other.children)
            addChild(std::make_unique<TreeViewRepresentationItem>())->assign(*child, 0);
        // setResourceItem runs updateEditState on each stored copy, so its editable and locked
        // flags are worked out again in the new tree.
        for (const auto& [type, item] : other.resourceItems)
            setResourceItem(type, std::make_unique<TreeViewResourceItem>(*item, 0));
        if (copyMode == 1) makeResourcesUnique(this);
        return;
    }

    resetFlags();
    upToDate = true;
    // Closed until the tests below pass. They look only at the upper version limit; a version
    // below 0.1.0 is turned away by the range test that follows and by isEditable.
    editable = false;
    const auto* treeParent = dynamic_cast<const TreeViewItem*>(parent);
    if (kind != K::None && !isUneditableClass(representationClass) &&
        (treeParent == nullptr || treeParent->isEditable()))
        editable = !(version > AxFVersion(1, 9, 0));
    // What is not converted stays untouched in the file.
    if (!TreeViewItem::isEditable() || kind == K::None || !inSupportedRange(version)) {
        // Only the fields copied above are kept; no children or resource items are created.
        locked = lockedAtStart;
        return;
    }

    // Children are attached before they are converted, so that their checks see the chain.
    for (const auto& child : other.children) {
        auto* added = static_cast<TreeViewRepresentationItem*>(addChild(std::make_unique<TreeViewRepresentationItem>()));
        // Completing is left to the outermost call, which does it once its whole subtree exists.
        added->assign(*child, 0, false);
    }
    for (const auto& [type, item] : other.resourceItems)
        setResourceItem(type, std::make_unique<TreeViewResourceItem>(*item, 0));
    if (copyMode == 1) makeResourcesUnique(this);
    // Set only now, because storing an item can make updateEditState call setUniformEnabled, which
    // does nothing below a locked parent. Locking earlier would leave flat uniform normals enabled
    // in representations that start locked.
    locked = lockedAtStart;
    if (completeResources) {
        // Defaults come first, so that linking can take in the items just created.
        createDefaultResourceItems(*this);
        linkEquivalentResources(*this);
    }

    const RepresentationClass inherited = other.getRepresentationClass(true);
    // Tested after the conversion: the items exist by now, but the representation and everything
    // below it become not editable.
    if ((kind == K::DiffuseEnergyCompensationModel || kind == K::SpecularEnergyCompensationModel) &&
        (hasParameter("NonDefaultSpecularModel") || hasResourceItem(SpecularAmount)))
        editable = false;
    // The lock reaches the whole subtree through isLockedInChain, while the editable flags stay as
    // they are. A ClearCoatFilter does not set it itself, but one nested in a locked
    // representation is still locked by the chain.
    if (inherited == ERepresentationClassBase::DodAzuze2 && kind != K::ClearCoatFilter) {
        locked = true;
        if (kind == K::SpecularModel)
            if (auto* threshold = dynamic_cast<TreeViewItem*>(findResourceItem(DiffuseRoughnessThreshold, false)))
                threshold->hidden = true;
    }
}

std::unique_ptr<AxFRepresentationItem> TreeViewRepresentationItem::clone(int copyMode) const {
    return cloneTreeView(copyMode);
}

std::unique_ptr<TreeViewRepresentationItem> TreeViewRepresentationItem::cloneTreeView(int copyMode) const {
    auto copy = std::make_unique<TreeViewRepresentationItem>();
    copy->assign(*this, copyMode);
    return copy;
}

std::unique_ptr<RepresentationItemFactory> TreeViewRepresentationItem::createFactory() const {
    return std::make_unique<TreeViewRepresentationItemFactory>();
}

bool TreeViewRepresentationItem::isSupported() const { return AxFRepresentationItem::isSupported() && isEditable(); }

// Stores first and derives the state afterwards, because updateEditState needs the item in its
// place in the tree. If nothing is stored, the cast gives null and that step is skipped.
AxFResourceItem* TreeViewRepresentationItem::setResourceItem(std::int32_t textureType,
                                                             std::unique_ptr<AxFResourceItem> item) {
    AxFResourceItem* stored = AxFRepresentationItem::setResourceItem(textureType, std::move(item));
    if (auto* tv = dynamic_cast<TreeViewResourceItem*>(stored)) tv->updateEditState();
    return stored;
}

// ---- resource

TreeViewResourceItem::TreeViewResourceItem() : AxFResourceItem(LookupMode()) {}

TreeViewResourceItem::TreeViewResourceItem(const AxFResourceItem& source, int copyMode) : TreeViewResourceItem() {
    assign(source, copyMode);
}

void TreeViewResourceItem::copyTreeViewState(const TreeViewResourceItem& other) {
    textureModified = other.textureModified;
    uniformModified = other.uniformModified;
    savedTextureEnabled = other.savedTextureEnabled;
    savedUniformEnabled = other.savedUniformEnabled;
    swatchRed = other.swatchRed;
    swatchGreen = other.swatchGreen;
    swatchBlue = other.swatchBlue;
}

// A tree-view source passes on its flags, saved switches and swatch, so the copy keeps its record
// of changes. A plain source starts unmodified, with its present switches as the baseline.
void TreeViewResourceItem::assign(const AxFResourceItem& other, int copyMode) {
    if (&other == this) return;
    // An item assigned where it is stored stays there.
    AxFItem* const above = parent;
    if (const auto* source = dynamic_cast<const TreeViewResourceItem*>(&other)) {
        copyFlags(*source);
        AxFResourceItem::assign(other, copyMode);
        parent = above;
        copyTreeViewState(*source);
        return;
    }
    resetFlags();
    AxFResourceItem::assign(other, copyMode);
    parent = above;
    textureModified = false;
    uniformModified = false;
    // This and the swatch read the channels, so both must come after the base assign has filled
    // them in.
    rememberEnabledState();
    updateSwatch();
}

std::unique_ptr<AxFResourceItem> TreeViewResourceItem::clone(int copyMode) const { return cloneTreeView(copyMode); }

std::unique_ptr<TreeViewResourceItem> TreeViewResourceItem::cloneTreeView(int copyMode) const {
    auto copy = std::make_unique<TreeViewResourceItem>();
    copy->assign(*this, copyMode);
    return copy;
}

// ---- factory

std::unique_ptr<AxFRepresentationItem> TreeViewRepresentationItemFactory::createItem(std::int32_t kind,
                                                                                     const AxFVersion& version) {
    auto item = std::make_unique<TreeViewRepresentationItem>();
    item->kind = kind;
    item->version = version;
    // A new representation counts as changed.
    item->modified = true;
    return item;
}

// Copies or converts as assign decides, with copyMode 0, then normalises the Fresnel data as the
// conversion of a material does. A source that is not a representation gives null.
std::unique_ptr<AxFRepresentationItem> TreeViewRepresentationItemFactory::createCopy(const AxFItem& source) {
    const auto* representation = dynamic_cast<const AxFRepresentationItem*>(&source);
    if (representation == nullptr) return nullptr;
    auto copy = std::make_unique<TreeViewRepresentationItem>(*representation, 0, true);
    normalizeFresnelBelow(*copy);
    return copy;
}

}  // namespace axf::resource
