// Editing a tree-view resource item as a texture channel and a uniform channel: which items share
// their data, how changes are recorded on all of them, when an item may be edited, collapsing
// expressions the editor cannot show, and the colour swatch.
#include <cmath>

#include "axf/nodes/texture_types.h"
#include "axf/resource/color_space_string.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/pixel_transforms.h"
#include "axf/resource/resource.h"
#include "axf/resource/srgb_encoding.h"
#include "axf/resource/tree_view_item.h"

namespace axf::resource {
namespace {

bool isPlainLookupItem(const AxFResourceItem* item) {
    return item != nullptr && item->mode == ELookupModeBase::lookup && item->resource && item->children.empty();
}

bool isChannelOf(const AxFResourceItem* item, bool texture) {
    return isPlainLookupItem(item) && item->resource->isTexture == texture;
}

// A lookup item is its own channel, so a lone texture has a texture channel and no uniform one.
// Otherwise the first two operands are tried in order and the first plain lookup of the wanted
// kind wins. Disabled channels are returned too.
AxFResourceItem* findChannel(const AxFResourceItem& item, bool texture) {
    if (item.mode == ELookupModeBase::lookup)
        return item.resource && item.resource->isTexture == texture ? const_cast<AxFResourceItem*>(&item) : nullptr;
    for (std::size_t i = 0; i < 2 && i < item.children.size(); ++i)
        if (isChannelOf(item.children[i].get(), texture)) return item.children[i].get();
    return nullptr;
}

bool channelEnabled(const AxFResourceItem* channel) { return channel != nullptr && channel->isEnabled(); }

// Result of checkOperandStructure, where pair implies ok. ok without pair means an expression that
// can be evaluated but not shown as two channels; updateEditState collapses it.
struct Structure {
    bool ok = false;
    bool pair = false;
};

bool isTexturePair(const AxFResourceItem& item) {
    if (item.mode != ELookupModeBase::mul || item.children.size() != 2) return false;
    const AxFResourceItem* a = item.children[0].get();
    const AxFResourceItem* b = item.children[1].get();
    return isPlainLookupItem(a) && isPlainLookupItem(b) && a->resource->isTexture != b->resource->isTexture;
}

// Works down the expression tree. mul(texture, uniform) gives ok and pair; mul(mul(texture,
// uniform), uniform) gives ok only; a mul with an operand whose mode is unset gives neither, since
// one unusable operand spoils the whole expression.
Structure checkOperandStructure(const AxFResourceItem* item) {
    Structure s;
    if (item == nullptr || !item->mode.isSet() || item->mode.isSetButUnknown()) return s;
    if (item->mode == ELookupModeBase::lookup) {
        // A lone lookup counts as a pair although it has one channel, so updateEditState neither
        // collapses nor locks it for its structure.
        s.ok = s.pair = isPlainLookupItem(item);
        return s;
    }
    s.ok = !item->children.empty();
    s.pair = isTexturePair(*item);
    if (!s.ok || s.pair) return s;
    for (const auto& operand : item->children)
        if (!checkOperandStructure(operand.get()).ok) {
            s.ok = false;
            break;
        }
    return s;
}

// A flat normal switches the slot off; anything shorter than three values is not one.
bool isFlatNormal(const Resource& resource) {
    if (resource.pieces.empty() || !resource.pieces.front() || resource.pieces.front()->empty()) return false;
    const Texture& level = resource.pieces.front()->front();
    if (level.getValueCount() < 3) return false;
    const float* v = level.data();
    return v[0] == 0.0f && v[1] == 0.0f && v[2] == 1.0f;
}

// Changes the values in place, so every item holding the same Resource sees the wrapped angles.
void wrapRotations(Resource& resource) {
    for (const PiecePtr& piece : resource.pieces) {
        if (!piece) continue;
        for (Texture& level : *piece) {
            float* v = level.data();
            for (std::uint64_t i = 0, n = level.getValueCount(); i < n; ++i) v[i] = wrapAnisotropicRotation(v[i]);
        }
    }
}

}  // namespace

// Folds an angle in radians by steps of pi to about -pi/2 up to pi/2. 2.0 loses pi once and gives
// -1.1416; 100.0 first goes through fmod, which leaves about 2.6106, and ends at about -0.5310.
// NaN and infinities come back unchanged, since no number of steps would bring an infinity into
// range.
float wrapAnisotropicRotation(float value) {
    constexpr double kHalfPi = 1.5707963267948966;
    constexpr float kPi = 3.1415927f;
    if (!std::isfinite(value)) return value;
    // Beyond this the loops would take long, and above 2^26 adding pi in single precision
    // changes nothing at all.
    if (std::fabs(value) > 64.0f) value = static_cast<float>(std::fmod(static_cast<double>(value), static_cast<double>(kPi)));
    while (static_cast<double>(value) < -kHalfPi) value += kPi;
    while (static_cast<double>(value) >= kHalfPi) value -= kPi;
    return value;
}

AxFResourceItem* TreeViewResourceItem::getTextureChannel() const { return findChannel(*this, true); }
AxFResourceItem* TreeViewResourceItem::getUniformChannel() const { return findChannel(*this, false); }

boost::shared_ptr<Resource> TreeViewResourceItem::getTextureResource() const {
    const AxFResourceItem* channel = getTextureChannel();
    return channel != nullptr ? channel->resource : nullptr;
}

boost::shared_ptr<Resource> TreeViewResourceItem::getUniformResource() const {
    const AxFResourceItem* channel = getUniformChannel();
    return channel != nullptr ? channel->resource : nullptr;
}

bool TreeViewResourceItem::isTextureEnabled() const { return channelEnabled(getTextureChannel()); }
bool TreeViewResourceItem::isUniformEnabled() const { return channelEnabled(getUniformChannel()); }

// Compares Resource pointers, not contents: two resources with equal pixels count as different.
// Two items that both lack a channel match in it, because null equals null.
bool TreeViewResourceItem::haveSameResources(const TreeViewResourceItem* a, const TreeViewResourceItem* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return a->getTextureResource() == b->getTextureResource() && a->getUniformResource() == b->getUniformResource();
}

// Finds the other items that hold the same Resource object in the requested channels, so that the
// setters can keep shared state in step. This item is left out. The walk covers the whole tree
// unless withinRepresentation is set and a root representation is found.
std::set<TreeViewResourceItem*> TreeViewResourceItem::collectLinkedResourceItems(bool viaTexture, bool viaUniform,
                                                                                 bool withinRepresentation) {
    std::set<TreeViewResourceItem*> out;
    const auto t = viaTexture ? getTextureResource() : nullptr;
    const auto u = viaUniform ? getUniformResource() : nullptr;
    // A missing channel links nothing: two items without a texture are not linked by that.
    if (!t && !u) return out;
    AxFItem* start = withinRepresentation ? findRootRepresentation(this) : nullptr;
    if (start == nullptr) start = getRootItem(this);
    AxFItem* const end = getNextItem(start, true);
    for (AxFItem* current = start; current != nullptr && current != end;) {
        auto* tv = dynamic_cast<TreeViewItem*>(current);
        auto* other = dynamic_cast<TreeViewResourceItem*>(current);
        if (other != nullptr && other != this &&
            ((t && other->getTextureResource() == t) || (u && other->getUniformResource() == u)))
            out.insert(other);
        // An item that is not an editable tree-view item gets the same argument as the search for
        // end, so its subtree is passed over and links below it are not found.
        current = getNextItem(current, !(tv != nullptr && tv->isEditable()));
    }
    return out;
}

// The flag describes the shared data, so items with the same texture get it too, in other
// representations as well. Their fields are written directly, because calling the setter on each
// would start another walk over the tree.
void TreeViewResourceItem::setTextureModified(bool value) {
    if (textureModified == value) return;
    textureModified = value;
    for (TreeViewResourceItem* linked : collectLinkedResourceItems(true, false, false)) linked->textureModified = value;
    invalidateOtherRepresentations(this, value);
}

void TreeViewResourceItem::setUniformModified(bool value) {
    if (uniformModified == value) return;
    uniformModified = value;
    for (TreeViewResourceItem* linked : collectLinkedResourceItems(false, true, false)) linked->uniformModified = value;
    invalidateOtherRepresentations(this, value);
}

// Clearing a flag, or editing a representation that is not the preferred one, leaves upToDate
// alone. Child 0 of the material keeps its flag in any case.
void TreeViewResourceItem::invalidateOtherRepresentations(TreeViewResourceItem* item, bool changed) {
    if (!changed || item == nullptr || !isPreferredRepresentation(item)) return;
    auto* material = dynamic_cast<TreeViewMaterialItem*>(findMaterialItem(item));
    if (material == nullptr) return;
    for (std::size_t i = 1; i < material->children.size(); ++i)
        if (auto* rep = dynamic_cast<TreeViewRepresentationItem*>(material->children[i].get())) rep->upToDate = false;
}

// Unlike the modified flags, the switch spreads only within the root representation where there is
// one. Linked channels are set directly, so their own editability is not tested and the
// invalidation runs once.
void TreeViewResourceItem::setUniformEnabled(bool enable, bool propagate) {
    if (!isFreeToEdit(this)) return;
    AxFResourceItem* channel = getUniformChannel();
    if (channel == nullptr || channel->isEnabled() == enable) return;
    channel->setEnabled(enable);
    invalidateOtherRepresentations(this, true);
    if (!propagate) return;
    for (TreeViewResourceItem* linked : collectLinkedResourceItems(false, true, true))
        if (AxFResourceItem* other = linked->getUniformChannel()) other->setEnabled(enable);
}

// The texture type must suit the class here and in each linked place that shares the uniform data:
// one linked item in a class that does not allow its type makes the answer false for this item
// too.
bool TreeViewResourceItem::isAllowedInClass() {
    if (!isEditable()) return false;
    const auto allowed = [](const TreeViewResourceItem* item) {
        const auto* rep = dynamic_cast<const TreeViewRepresentationItem*>(item->parent);
        const RepresentationClass c = rep != nullptr ? rep->getRepresentationClass(true) : RepresentationClass();
        return isTextureTypeAllowedForClass(c, item->getTextureType());
    };
    if (!allowed(this)) return false;
    for (TreeViewResourceItem* linked : collectLinkedResourceItems(false, true, true))
        if (!allowed(linked)) return false;
    return true;
}

// Sets the baseline that isModified compares with, so it must follow any step that fills in the
// channels.
void TreeViewResourceItem::rememberEnabledState() {
    savedTextureEnabled = isTextureEnabled();
    savedUniformEnabled = isUniformEnabled();
}

// Derives locked and editable from the expression and may rewrite the item. Run it after the item
// is stored, since the checks climb to its parents and search for linked items. Once the class and
// type checks pass, a pair or lone lookup ends editable and unlocked, while a collapsed expression
// ends editable but locked, so isFreeToEdit refuses it. Everything else ends locked and not
// editable.
void TreeViewResourceItem::updateEditState() {
    Structure s = checkOperandStructure(this);
    if (hasUniformChannel() && (!isEditable() || !isImageTextureType(getTextureType()))) {
        s = Structure();
    } else if (hasTextureChannel() && !isAllowedInClass()) {
        s = Structure();
    } else if (s.ok) {
        const ResourceType type = getResourceType();
        if (type == EResourceTypeBase::Normal) {
            if (isTextureEnabled() && isUniformEnabled()) {
                s.pair = false;
            } else if (isUniformEnabled()) {
                if (isFlatNormal(*getUniformResource())) {
                    setUniformEnabled(false, true);
                    // The baseline follows, so that this automatic switch does not make isModified
                    // report a change.
                    savedUniformEnabled = false;
                } else {
                    s.pair = false;
                }
            }
        }
        if (!s.pair) {
            // Evaluated before anything is cleared, because the result is computed from the
            // operands. A null result leaves a disabled lookup without data.
            boost::shared_ptr<Resource> result = evaluateResource(true, nullptr);
            enabled = static_cast<bool>(result);
            mode.assign(ELookupModeBase::lookup);
            resource = result;
            resourcePaths.clear();
            children.clear();
        }
        // type was read before the collapse, and the texture may have just come out of it.
        // Wrapping twice does no harm, as values already in range stay as they are.
        if (type == EResourceTypeBase::AnisoRotation)
            if (const auto texture = getTextureResource()) wrapRotations(*texture);
    }
    locked = !s.pair;
    editable = s.ok;
}

ColorSpecPtr TreeViewResourceItem::getSwatchColorSpec() const {
    if (const auto u = getUniformResource(); u && u->getColorSpec()) return u->getColorSpec();
    if (const auto t = getTextureResource(); t && t->getColorSpec()) return t->getColorSpec();
    return ColorSpec::sRgbE();
}

// Converts the first pixel of the uniform colour for display. -1 means no swatch and is written
// first, so that each early return leaves that state and not an old colour. The uniform's enabled
// switch plays no part.
void TreeViewResourceItem::updateSwatch() {
    swatchRed = swatchGreen = swatchBlue = -1;
    if (getResourceType() != EResourceTypeBase::Color) return;
    const auto u = getUniformResource();
    if (!u || u->pieces.empty() || !u->pieces.front() || u->pieces.front()->empty()) return;
    const Texture& level = u->pieces.front()->front();
    const std::size_t channels = level.getChannels();
    if (channels == 0 || level.getValueCount() < channels) return;
    static const ColorSpaceNonlinear_sRGB encoding(false, 0, sRgbD65ColorSpace().whitePoint);
    Illuminant d65;
    d65.assign(EIlluminantBase::D65);
    const NonlinearTransformOptions options(d65, 1);
    std::uint8_t out[3] = {0, 0, 0};
    const float* values = level.data();
    toColorSpaceNonlinear(encoding, {values, channels, values + channels}, {out, 3}, *getSwatchColorSpec(), options, 1);
    swatchRed = out[0];
    swatchGreen = out[1];
    swatchBlue = out[2];
}

// The qualified call goes past the override in TreeViewRepresentationItem, which would run
// updateEditState as well; here it runs once. On success the representation owns the item and the
// returned pointer only refers to it.
TreeViewResourceItem* TreeViewResourceItem::storeTreeViewResourceItem(AxFRepresentationItem& representation,
                                                                      std::int32_t textureType,
                                                                      std::unique_ptr<TreeViewResourceItem> item) {
    if (!item) return nullptr;
    TreeViewResourceItem* raw = item.get();
    if (representation.AxFRepresentationItem::setResourceItem(textureType, std::move(item)) == nullptr) return nullptr;
    raw->updateEditState();
    return raw;
}

// Enabled states are compared with the saved ones, so switching a channel off and on again does
// not count as a change, whereas the two data flags stay set until they are cleared.
bool TreeViewResourceItem::isModified() const {
    return TreeViewItem::isModified() || textureModified || uniformModified ||
           isUniformEnabled() != savedUniformEnabled || isTextureEnabled() != savedTextureEnabled;
}

void TreeViewResourceItem::setPhysicalWidth(double mm) {
    if (!isFreeToEdit(this)) return;
    const auto t = getTextureResource();
    // Written so that a NaN on either side counts as a change.
    if (!t || t->physicalWidth == mm) return;
    AxFResourceItem::setPhysicalWidth(mm);
    setTextureModified(true);
}

void TreeViewResourceItem::setPhysicalHeight(double mm) {
    if (!isFreeToEdit(this)) return;
    const auto t = getTextureResource();
    if (!t || t->physicalHeight == mm) return;
    AxFResourceItem::setPhysicalHeight(mm);
    setTextureModified(true);
}

// Null data matches nothing, even an item with an empty channel. An item using the data in both
// channels is added once.
void TreeViewResourceItem::collectResourceUsers(const boost::shared_ptr<Resource>& data,
                                                std::vector<TreeViewItem*>& out) {
    if ((getTextureResource() && getTextureResource() == data) || (getUniformResource() && getUniformResource() == data))
        out.push_back(this);
}

// Puts one resource, or a product of two, into a slot. An existing item is reused when its shape
// fits, so pointers to it stay valid; otherwise a new item is stored. Null is returned only when
// storing fails.
AxFResourceItem* TreeViewRepresentationItem::setResourceData(std::int32_t textureType, const ResourcePtr& first,
                                                             const ResourcePtr& second) {
    // From here on, a set second means that first is set too.
    if (!first && second) return setResourceData(textureType, second, ResourcePtr());
    auto* item = dynamic_cast<TreeViewResourceItem*>(findResourceItem(textureType, false));
    const auto isLookupMode = [](const AxFResourceItem& i) { return i.mode == ELookupModeBase::lookup; };
    if (item != nullptr && item->mode == ELookupModeBase::mul && item->children.size() == 2 &&
        isLookupMode(*item->children[0]) && isLookupMode(*item->children[1]) && second) {
        // Same operand order as in the new product below: second at 0, first at 1.
        item->children[0]->setResource(second, 0);
        item->children[1]->setResource(first, 0);
        item->children[0]->setEnabled(true);
        item->children[1]->setEnabled(true);
    } else if (item != nullptr && item->mode == ELookupModeBase::lookup && !second) {
        item->setResource(first, 0);
        item->setEnabled(true);
        item->resourcePaths.clear();
    } else if (second) {
        LookupMode mul;
        mul.assign(ELookupModeBase::mul);
        auto product = std::make_unique<TreeViewResourceItem>();
        product->mode = mul;
        product->rememberEnabledState();
        product->updateSwatch();
        // Stored before its operands exist, so it starts locked and not editable.
        item = TreeViewResourceItem::storeTreeViewResourceItem(*this, textureType, std::move(product));
        if (item == nullptr) return nullptr;
        item->addChild(std::make_unique<AxFResourceItem>(second, 0));
        item->addChild(std::make_unique<AxFResourceItem>(first, 0));
    } else {
        auto lookup = std::make_unique<TreeViewResourceItem>(AxFResourceItem(first, 0), 0);
        item = TreeViewResourceItem::storeTreeViewResourceItem(*this, textureType, std::move(lookup));
        if (item == nullptr) return nullptr;
    }
    item->updateSwatch();
    item->rememberEnabledState();
    // A product is recorded as a texture change whichever operand is the texture; a single
    // uniform, or no data at all, as a uniform change.
    if ((first && first->isTexture) || second)
        item->setTextureModified(true);
    else
        item->setUniformModified(true);
    return item;
}

}  // namespace axf::resource
