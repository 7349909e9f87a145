// Completing a converted representation for editing: every slot its kind edits gets a resource
// item with the texture type's default, and equal slots of one quantity in one layer scope are
// linked to one data object, while differing ones are made read-only.
#include <optional>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/named_attributes.h"
#include "axf/resource/resource.h"
#include "axf/resource/tree_view_item.h"
#include "libs/image/image.h"
#include "libs/color/spectrum.h"

namespace axf::resource {
namespace {

using K = AxFRepresentationKind;
using RC = ERepresentationClassBase;
using FV = KORVELT::brdf::EFresnelVariantBase;
// The model item itself as the scope of the named attributes.
constexpr std::int32_t kScopeItself = 2;

// Fills the empty slots of a representation tree with default resources and then ties together
// slots that describe the same quantity. One walk over the tree asks, for each editable model or
// filter, which texture types its class, parameters and Fresnel or transmission variants call for,
// and creates the missing ones with a one-pixel default. Linking works on a map from texture type
// and layer scope to item: in each group of equivalent slots the first one present is the
// reference, and the others are replaced by items sharing its resource or lose their editable
// flag. Linking takes in only slots that exist, so defaults have to be created before it.
RepresentationClass lastLayerClass(AxFRepresentationItem& top) {
    AxFRepresentationItem* last = getScopeItem(&top, kScopeLastLayer);
    return last != nullptr ? last->getRepresentationClass(true) : RepresentationClass();
}

bool isFree(const AxFItem* item) { return isFreeToEdit(dynamic_cast<const TreeViewItem*>(item)); }

// Lives for one walk over the tree, so that the default colour spec is searched for at most once
// and all colour slots created in that walk agree on it.
class DefaultResourceCreator {
public:
    explicit DefaultResourceCreator(TreeViewRepresentationItem& top_) : top(top_) {}

    void addIfMissing(TreeViewRepresentationItem& rep, std::int32_t textureType) {
        // An existing item is never overwritten, whatever it contains.
        if (!isFree(&rep) || rep.hasResourceItem(textureType)) return;
        // Only a placeholder for slots that are not colours: createDefaultResourceItem ignores the
        // spec for those.
        ColorSpecPtr spec = ColorSpec::sRgbE();
        if (getTextureTypeSemantic(textureType) == EResourceTypeBase::Color) {
            if (!cachedSpec) cachedSpec = getDefaultColorSpec(top);
            spec = cachedSpec;
        }
        createDefaultResourceItem(rep, textureType, spec);
    }

    TreeViewRepresentationItem& top;
    ColorSpecPtr cachedSpec;
};

// True without a material or with exactly one representation in it. The amount slots of the
// energy-preserving class are added only in this case.
bool singleRepresentationOrNone(TreeViewRepresentationItem& top) {
    const AxFMaterialItem* material = findMaterialItem(&top);
    return material == nullptr || material->children.size() == 1;
}

// Two classes are in play: c belongs to the model r itself, c0 to the last layer of the whole
// tree. A surface model above a volumetric last layer is thus treated differently from one above
// another surface.
void requestSlots(DefaultResourceCreator& creator, TreeViewRepresentationItem& r, const RepresentationClass& c0) {
    const RepresentationClass c = r.getRepresentationClass(true);
    const auto add = [&](std::int32_t type) { creator.addIfMissing(r, type); };
    switch (r.kind) {
        case K::DiffuseModel:
            add(DiffuseColor);
            add(DiffuseNormal);
            break;
        case K::SpecularModel: {
            if (c != RC::SVBSDF) add(SpecularColor);
            if (c == RC::EnergyPreservingSVBRDF && singleRepresentationOrNone(creator.top)) add(SpecularAmount);
            add(SpecularLobes);
            add(SpecularNormal);
            if (r.getParameter<bool>("Fresnel", false)) {
                // The variant decides which slot describes the Fresnel effect. Unset or
                // SimpleFresnel asks for an index of refraction, Schlick1994ColoredNoSeparateF0
                // for neither slot, and any other variant for a Fresnel map.
                const auto v = getSpecularFresnelVariant(&r, kScopeItself);
                if (!v.isSet() || v == FV::SimpleFresnel)
                    add(SpecularIOR);
                else if (v != FV::Schlick1994ColoredNoSeparateF0)
                    add(Fresnel);
            }
            if (r.getParameter<bool>("Anisotropic", false)) add(AnisoRotation);
            break;
        }
        case K::TransmissionModel: {
            add(TransmissionNormal);
            if (getTransmissionVariant(&r, kScopeItself) !=
                KORVELT::brdf::ETransmissionVariantBase::DSPBR2020x) {
                add(TransmissionColor);
                if (c == RC::SVBSDF && c0 != RC::Volumetric) add(InternalReflectionAmount);
            }
            const auto v = getTransmissionFresnelVariant(&r, kScopeItself);
            // As with the specular model, an unset variant counts as SimpleFresnel and leads to
            // the index of refraction. The test for being set must therefore stand beside the
            // comparison.
            if (v.isSet() && v != FV::SimpleFresnel) {
                add(TransmissionSpecularColor);
                if (v != FV::Schlick1994ColoredNoSeparateF0) add(TransmissionFresnel);
            } else {
                add(TransmissionIOR);
            }
            if (c == RC::EnergyPreservingSVBRDF && singleRepresentationOrNone(creator.top))
                add(TransmissionSpecularAmount);
            if (getTransmissionModel(&r, kScopeItself) ==
                KORVELT::brdf::ETransmissionModelBase::GGX)
                add(TransmissionLobes);
            break;
        }
        case K::ClearCoatFilter:
            add(ClearCoatIOR);
            if (c0 != RC::Volumetric) add(ClearCoatNormal);
            break;
        case K::TransparencyFilter: add(TransparencyAlpha); break;
        case K::DisplacementFilter: add(DisplacementHeight); break;
        case K::Volumetric:
            // With a single layer there is no VolumeIOR slot; it is added from two layers upwards.
            if (getLayerCount(&creator.top) > 1) add(VolumeIOR);
            add(SigmaA);
            add(SigmaS);
            add(PhaseFuncG);
            break;
        case K::SheenModel:
            add(SheenColor);
            add(SheenLobes);
            add(SheenNormal);
            break;
        default: break;
    }
}

// Builds a resource of one pixel: the image is 1 x 1 x 1 with the given channels, so 3 channels
// give 3 values. The scope matters because a texture type's default may depend on it.
boost::shared_ptr<Resource> defaultValues(std::int32_t textureType, std::int32_t scope, std::size_t channels,
                                          int kind, const double size[2], const ImageOrigin& origin) {
    auto resource = boost::make_shared<Resource>(kind, getTextureTypeSemantic(textureType), size, origin);
    ov::Image<float> image;
    fillTextureTypeDefaultImage(textureType, scope, image, ov::ImageDimensions(1, 1, 1, channels));
    resource->setValues(std::vector<float>(image.data(), image.data() + image.getValueCount()));
    return resource;
}

}  // namespace

// Each pair is a texture type and a layer scope, the same key that the collected items use. The
// order within a group counts, because linking takes the first slot present as the reference: a
// VolumeIOR in scope 0 takes precedence over the SpecularIOR and TransmissionIOR in scope 1.
const std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>>& equivalentTextureGroups() {
    static const std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> groups = {
        {{DiffuseNormal, 0}, {SpecularNormal, 0}, {TransmissionNormal, 0}, {SheenNormal, 0}},
        {{DiffuseNormal, 1}, {SpecularNormal, 1}, {TransmissionNormal, 1}},
        {{SpecularColor, 0}, {TransmissionSpecularColor, 0}},
        {{SpecularAmount, 0}, {TransmissionSpecularAmount, 0}},
        {{SpecularLobes, 1}, {TransmissionLobes, 1}},
        {{Fresnel, 0}, {TransmissionFresnel, 0}},
        {{VolumeIOR, 0}, {SpecularIOR, 1}, {TransmissionIOR, 1}},
    };
    return groups;
}

// A spectral resource anywhere in the tree wins over a non-spectral one found earlier, so the
// search stops early only for a spectral spec. Otherwise the first spec found is used, and the
// class of the last layer decides only if there is none.
ColorSpecPtr getDefaultColorSpec(AxFRepresentationItem& rep) {
    ColorSpecPtr firstFound;
    // The item that follows the whole subtree, so the walk stays inside rep. It is null if nothing
    // follows, in which case the null test ends the loop.
    AxFItem* const end = getNextItem(&rep, true);
    for (AxFItem* current = &rep; current != nullptr && current != end; current = getNextItem(current, false)) {
        const auto* item = dynamic_cast<const AxFResourceItem*>(current);
        if (item == nullptr || !item->resource) continue;
        if (item->resource->isSpectral() && item->resource->getColorSpec()) return item->resource->getColorSpec();
        if (!firstFound && item->resource->getColorSpec()) firstFound = item->resource->getColorSpec();
    }
    if (firstFound) return firstFound;
    // A volumetric last layer starts out spectral: 35 samples from 380 to 720 are 10 apart when
    // both ends are included, since 340 / 34 = 10.
    if (lastLayerClass(rep) == RC::Volumetric)
        return ColorSpec::createSpectral(ov::getRegularWavelengths(380.0f, 720.0f, ov::SampleCount{35}), "spectral");
    return ColorSpec::sRgbE();
}

// Returns null if the representation's kind does not admit the texture type. Otherwise the tree
// takes over the new item, and the returned pointer does not own it.
TreeViewResourceItem* createDefaultResourceItem(TreeViewRepresentationItem& rep, std::int32_t textureType,
                                                const ColorSpecPtr& spec) {
    const auto admitted = getRepresentationKindTextureTypes(rep.kind);
    if (std::find(admitted.begin(), admitted.end(), textureType) == admitted.end()) return nullptr;
    const ResourceType type = getTextureTypeSemantic(textureType);
    const bool image = !isImageTextureType(textureType);
    const double noSize[2] = {0.0, 0.0};
    const double tableSize[2] = {10.0, 10.0};
    ImageOrigin origin;
    if (image) origin.assign(EImageOriginBase::TOP_LEFT);

    // A colour needs one value per channel of its spec, so a spectral spec of 35 wavelengths gives
    // 35. Other types have a fixed count, and a negative one is raised to 0 before the cast, which
    // would turn -1 into a huge size.
    std::size_t channels = type == EResourceTypeBase::Color && spec
                               ? spec->getNumChannels()
                               : static_cast<std::size_t>(std::max(0, getTextureTypeChannelCount(textureType)));
    // Zero means that the type leaves the count open. Anisotropic specular lobes then get 2
    // values, one for each direction, and everything else gets 1.
    if (channels == 0)
        channels = textureType == SpecularLobes && rep.getParameter<bool>("Anisotropic", false) ? 2 : 1;
    // Creating either slot also sets the model's variant, so that the parameter and the slot name
    // the same Fresnel description.
    if (textureType == Fresnel || textureType == SpecularIOR) {
        ov::SmartEnum<FV> variant;
        variant.assign(textureType == Fresnel ? FV::Schlick1994 : FV::SimpleFresnel);
        rep.setParameter<std::wstring>("FresnelVariant", variant.wstring());
    }

    auto resource = defaultValues(textureType, getLayerScope(&rep), channels, image ? 1 : 0, image ? tableSize : noSize,
                                  origin);
    if (type == EResourceTypeBase::Color) resource->setColorSpec(spec);
    auto item = std::make_unique<TreeViewResourceItem>(AxFResourceItem(resource, 0), 0);
    // A missing normal map means a flat normal.
    if (type == EResourceTypeBase::Normal) item->setEnabled(false);
    TreeViewResourceItem* stored = TreeViewResourceItem::storeTreeViewResourceItem(rep, textureType, std::move(item));
    // Done after storing and after the normal was disabled above, so that the remembered state of
    // a default normal is the disabled one.
    if (stored != nullptr) stored->rememberEnabledState();
    return stored;
}

// Gives linking something to compare for every item: the evaluated resource, or the type's default
// for that scope if evaluation yields nothing. The result is never null.
boost::shared_ptr<Resource> getResourceOrDefault(const AxFResourceItem& item, std::int32_t textureType,
                                                 std::int32_t scope) {
    if (auto evaluated = item.evaluateResource(false, nullptr)) return evaluated;
    std::size_t channels = static_cast<std::size_t>(std::max(0, getTextureTypeChannelCount(textureType)));
    if (channels == 0) channels = static_cast<std::size_t>(item.getChannelCount());
    // A slot without data and without a channel count still compares as one value.
    if (channels == 0) channels = 1;
    const double noSize[2] = {0.0, 0.0};
    auto resource = defaultValues(textureType, scope, channels, 0, noSize, ImageOrigin());
    if (getTextureTypeSemantic(textureType) == EResourceTypeBase::Color) resource->setColorSpec(ColorSpec::sRgbE());
    return resource;
}

void createDefaultResourceItems(TreeViewRepresentationItem& top) {
    const RepresentationClass c0 = lastLayerClass(top);
    DefaultResourceCreator creator(top);
    // Taken before any slot is added. New resource items may turn up later in the walk, but they
    // are not representations and are passed over.
    AxFItem* const end = getNextItem(&top, true);
    for (AxFItem* current = &top; current != nullptr && current != end; current = getNextItem(current, false)) {
        auto* rep = dynamic_cast<TreeViewRepresentationItem*>(current);
        if (rep == nullptr || !isFree(rep)) continue;
        requestSlots(creator, *rep, c0);
    }
}

// Compares by value, so a slot without data can be linked to one that holds just the default.
void linkEquivalentResources(TreeViewRepresentationItem& top) {
    if (!isFree(&top)) return;
    // One map serves all groups. It has to be kept up to date below, because a later group may
    // look up an item that an earlier one has replaced.
    ResourceItemsByLayer items = collectResourceItemsByScope(&top, collectResourceItemsByLayer(&top, false));
    for (const auto& group : equivalentTextureGroups()) {
        std::optional<std::pair<std::int32_t, std::int32_t>> referenceKey;
        AxFResourceItem* reference = nullptr;
        boost::shared_ptr<Resource> r;
        for (const auto& key : group) {
            const auto found = items.find(key);
            if (found == items.end() || found->second == nullptr) continue;
            if (reference == nullptr) {
                reference = found->second;
                referenceKey = key;
                continue;
            }
            AxFResourceItem* f = found->second;
            // Both items already draw on the same resources, so there is nothing to link and no
            // reason to restrict editing.
            if (isSameResourceTree(reference, f)) continue;
            // Evaluated at most once per group, and only if a second, separate item turns up.
            if (!r) r = getResourceOrDefault(*reference, referenceKey->first, referenceKey->second);
            const auto q = getResourceOrDefault(*f, key.first, key.second);
            const std::pair<std::int32_t, std::int32_t> upperLobes{SpecularLobes, 1}, upperTransmissionLobes{
                                                                                        TransmissionLobes, 1};
            // Upper specular lobes that are zero throughout are a special case beside upper
            // transmission lobes. The two tests are the same condition with the roles of reference
            // and candidate swapped, hence r in one and q in the other.
            const bool zeroLobes = (*referenceKey == upperLobes && key == upperTransmissionLobes && !r->differsFrom(0, 0)) ||
                                   (*referenceKey == upperTransmissionLobes && key == upperLobes && !q->differsFrom(0, 0));
            if (zeroLobes && (!reference->resourcePaths.empty() || !f->resourcePaths.empty())) {
                // With a resource path on either side, the two slots stay separate and the
                // specular one is locked. Linking or clearing the editable flag is skipped for
                // this pair.
                AxFResourceItem* lobes = *referenceKey == upperLobes ? reference : f;
                if (auto* tv = dynamic_cast<TreeViewItem*>(lobes)) tv->locked = true;
                continue;
            }
            // With VolumeIOR and SpecularIOR both at 1.5, the second is replaced by an item built
            // from the first, so that a change reaches both. With 1.5 and 1.33 the values are kept
            // and only the second loses its editable flag.
            if (r->equals(q)) {
                auto* owner = dynamic_cast<AxFRepresentationItem*>(f->parent);
                if (owner == nullptr) continue;
                // The type is asked of the owner before the replacement, while f is still stored
                // in one of its slots.
                const std::int32_t type = owner->getTextureTypeOf(f);
                AxFResourceItem* linked = owner->setResourceItem(type, std::make_unique<TreeViewResourceItem>(*reference, 0));
                // The map must not go on pointing to f once its slot has been given away. One item
                // can be listed under several keys, so the whole map is searched.
                for (auto& entry : items)
                    if (entry.second == f) entry.second = linked;
            } else if (auto* tv = dynamic_cast<TreeViewItem*>(f)) {
                // The reference keeps its own flag, so of two differing slots the one listed first
                // in the group is not restricted here.
                tv->editable = false;
            }
        }
    }
}

}  // namespace axf::resource
