// Reading a representation item as layers, building the item tree back from them, and loading
// the layers into an SVBRDF record.
#include "processing/brdf/layered_representation.h"
#include "processing/brdf/detail/model_helpers.h"

#include <stdexcept>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"
#include "axf/resource/named_attributes.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/representation_profiles.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "processing/brdf/svbrdf.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"

namespace KORVELT::brdf {

namespace {

using axf::AxFVersion;
using axf::resource::AxFItem;
using axf::resource::AxFRepresentationItem;
using axf::resource::AxFResourceItem;
using Item = std::unique_ptr<AxFRepresentationItem>;
using Kind = axf::AxFRepresentationKind;

// Progress is optional throughout this file: a null pointer makes each report a no-op, so callers
// can read silently.
void report(const utils::Progress* progress, double fraction) {
    if (progress != nullptr) progress->setProgress(fraction);
}

using detail::refuse;

// The one filter of the kind in the tree, its resource of the type loaded; two filters are refused.
SvbrdfResourcePtr loadFilterResource(AxFRepresentationItem& root, std::int32_t kind, std::int32_t type,
                                     const char* multiple) {
    // The filters are counted by kind before their resources are looked at, so two filters are
    // refused even if only one of them holds a resource of the type.
    const std::vector<AxFRepresentationItem*> filters = root.collectItemsOfKind(kind);
    if (filters.size() >= 2) refuse(multiple);
    // An empty pointer stands for "no filter". createRepresentationItem then adds no wrapper and
    // loadLayeredSvbrdf leaves the record's slot alone. A single filter without a resource of the
    // type gives the same result.
    if (filters.empty()) return {};
    const AxFResourceItem* resource = filters.front()->findResourceItem(type, false);
    return resource != nullptr ? resource->evaluateResource(false, nullptr) : SvbrdfResourcePtr();
}

// The item of the tree that holds a resource item of the type; null when none does.
AxFRepresentationItem* findOwnerOf(AxFRepresentationItem& root, std::int32_t type) {
    // The walk is bounded by the item that follows root, so a root inside a larger tree is
    // searched without running on into its neighbours. The null test in the loop covers a root
    // with nothing after it.
    AxFItem* const end = axf::resource::getNextItem(&root, true);
    for (AxFItem* current = &root; current != nullptr && current != end;
         current = axf::resource::getNextItem(current, false))
        if (auto* item = dynamic_cast<AxFRepresentationItem*>(current); item != nullptr && item->hasResourceItem(type))
            return item;
    return nullptr;
}

// Several items may hold the type, so the search restarts from root after each removal. It ends
// only when no owner is found, which relies on removeResourceItem dropping the entry that
// hasResourceItem reported.
void removeResourceOfType(AxFRepresentationItem& root, std::int32_t type) {
    while (AxFRepresentationItem* owner = findOwnerOf(root, type)) owner->removeResourceItem(type);
}

// The isSet test comes first, so an item without a class counts as not volumetric.
bool isVolumetric(const RepresentationClass& c) {
    return c.isSet() && c == axf::ERepresentationClassBase::Volumetric;
}

// A volumetric base under a layering operator carries the coating's one IOR as its volume IOR.
void matchVolumeIOR(AxFRepresentationItem& base, const AxFRepresentationItem& coatingItem) {
    // Either IOR may be absent. If both are present they must have equal resource trees, because
    // the base has room for one value only; after that check it doesn't matter which of the two is
    // used.
    const AxFResourceItem* specular = coatingItem.findResourceItem(axf::SpecularIOR, true);
    const AxFResourceItem* transmission = coatingItem.findResourceItem(axf::TransmissionIOR, true);
    if (specular != nullptr && transmission != nullptr && !axf::resource::isSameResourceTree(specular, transmission))
        refuse("Differing IORs in coating layer not supported!");
    const AxFResourceItem* ior = specular != nullptr ? specular : transmission;
    // A coating without any IOR has nothing to match, so a volume IOR left in the base is taken
    // out instead of being kept with no counterpart.
    if (ior == nullptr) {
        removeResourceOfType(base, axf::VolumeIOR);
        return;
    }
    if (ior->hasTextureResource()) refuse("Spatially varying IOR not supported!");
    // An equal volume IOR already in the tree is left untouched. A differing one is replaced on
    // the item that holds it, so the tree doesn't end up with a second one elsewhere.
    AxFRepresentationItem* owner = findOwnerOf(base, axf::VolumeIOR);
    if (owner != nullptr && axf::resource::isSameResourceTree(owner->findResourceItem(axf::VolumeIOR, false), ior))
        return;
    // With no holder yet, the IOR goes to the volumetric node, or to the top of the base if no
    // such node is found.
    if (owner == nullptr) {
        owner = axf::resource::findSingleItemOfKind(&base, Kind::Volumetric);
        if (owner == nullptr) owner = &base;
    }
    owner->setResourceItem(axf::VolumeIOR, ior->clone(0));
}

// The new item takes over the class of the one it wraps.
Item wrapInFilter(Item inner, std::int32_t kind, std::uint32_t feature, std::int32_t type,
                  const SvbrdfResourcePtr& resource) {
    auto filter = std::make_unique<AxFRepresentationItem>(kind, AxFVersion::forFeature(feature));
    filter->setResourceItem(type, std::make_unique<AxFResourceItem>(resource, 0));
    // The class is copied outwards before the inner one is cleared, so that only the outer item
    // carries it. With two wrappers it moves twice and ends on the transparency filter. The inner
    // item must be handed over last, since it is null after the move.
    filter->representationClass = inner->representationClass;
    inner->representationClass = RepresentationClass();
    filter->addChild(std::move(inner));
    return filter;
}

void logWarning(const wchar_t* text) { BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3)) << text; }

}  // namespace

// The layers, base and filters are emptied before the checks, so a refused item doesn't leave
// those of an earlier read behind.
void LayeredRepresentation::readFromItem(AxFRepresentationItem* item, utils::Progress* progress) {
    layers.clear();
    baseLayer.reset();
    displacement.reset();
    transparency.reset();
    if (item == nullptr) refuse("Not a valid representation!");
    if (!item->isSupported()) refuse("Representation version not supported");

    AxFRepresentationItem* base = axf::resource::getScopeItem(item, axf::resource::kScopeLastLayer);
    const std::size_t n = axf::resource::getLayerCount(item);
    std::vector<AxFRepresentationItem*> coatingItems;
    // With fewer than two layers, a coating can only appear as a clear coat filter around the
    // base. The filter becomes the coating and its first child the new base; a filter without
    // children leaves no base.
    if (n < 2) {
        // This compares the numeric order of the kinds, so renumbering or inserting kinds changes
        // what is accepted here.
        if (base != nullptr && base->kind < Kind::DiffuseModel) refuse("Representation type not supported");
        if (base != nullptr)
            if (AxFRepresentationItem* filter = axf::resource::findSingleItemOfKind(base, Kind::ClearCoatFilter)) {
                coatingItems.push_back(filter);
                base = filter->children.empty() ? nullptr : filter->children.front().get();
            }
    } else {
        // All layers but the last are coatings. For n = 2 this takes index 0; for n = 3 it takes 0
        // and 1, and the count check below refuses them.
        for (std::size_t i = 0; i + 1 < n; ++i) coatingItems.push_back(axf::resource::getLayer(item, i));
    }

    report(progress, 0.2);
    if (coatingItems.size() > 1) refuse("More than one transmissive layer not supported yet!");
    if (!coatingItems.empty()) {
        auto coating = std::make_shared<CoatingLayer>();
        // The null test must come first, because the clone is made in the same condition. The
        // coating gets its own copy and doesn't depend on the caller's tree.
        if (coatingItems.front() == nullptr ||
            !coating->initialize(std::shared_ptr<AxFRepresentationItem>(coatingItems.front()->clone(0)),
                                 axf::resource::ColorSpec::sRgbE()))
            refuse("Creation of Coating Layer failed.");
        layers.push_back(std::move(coating));
    }

    report(progress, 0.4);
    // A base without one leaves baseLayer empty, which every later step refuses.
    if (base != nullptr) {
        std::shared_ptr<AxFRepresentationItem> copy = base->clone(0);
        // The class is asked of the original, not of the copy: the copy stands alone and has no
        // parent to inherit a class from.
        copy->representationClass = base->getRepresentationClass(true);
        baseLayer = std::move(copy);
    }

    report(progress, 0.6);
    // Both filters are searched for in the whole item, not in the base, because they may be
    // wrapped around the layers, as createRepresentationItem does it.
    transparency = loadFilterResource(*item, Kind::TransparencyFilter, axf::TransparencyAlpha,
                                      "Multiple transparency filter nodes not supported!");
    report(progress, 0.8);
    displacement = loadFilterResource(*item, Kind::DisplacementFilter, axf::DisplacementHeight,
                                      "Multiple displacement filter nodes not supported!");
    report(progress, 1.0);
    if (const axf::resource::AxFMaterialItem* material = axf::resource::findMaterialItem(item))
        exampleSpectra = material->exampleSpectra;
}

void LayeredRepresentation::readFromMaterial(axf::AxFMaterialNode* material, utils::Progress* progress) {
    // A null material takes the null item path, so it clears the members and is refused with the
    // same message.
    if (material == nullptr) {
        readFromItem(nullptr, progress);
        return;
    }
    // This tree lives only until the function returns. That is enough, because readFromItem clones
    // the items it keeps.
    axf::resource::AxFMaterialItem root(material, false);
    readFromItem(root.children.empty() ? nullptr : root.children.front().get(), progress);
}

std::shared_ptr<BSDFLayer> LayeredRepresentation::getLayer(std::size_t index) const {
    return index < layers.size() ? layers[index] : nullptr;
}

// Null means either no layers or a first layer of another type. Callers that must tell the two
// apart also test whether layers is empty.
std::shared_ptr<CoatingLayer> LayeredRepresentation::getCoatingLayer() const {
    return layers.empty() ? nullptr : std::dynamic_pointer_cast<CoatingLayer>(layers.front());
}

std::unique_ptr<AxFRepresentationItem> LayeredRepresentation::createRepresentationItem() const {
    if (layers.size() >= 2) refuse("Unsupported number of BSDF layers!");
    if (!baseLayer) refuse("Base layer is missing!");
    // The tree grows outwards from a copy of the base: coating, displacement, transparency, then
    // an addition operator if needed. Working on a copy leaves baseLayer unchanged, so the call
    // can be repeated.
    Item result = baseLayer->clone(0);

    if (!layers.empty()) {
        const std::shared_ptr<CoatingLayer> coating = getCoatingLayer();
        if (!coating) refuse("Unsupported BSDF layer!");
        // Read this before the switch: the filter case clears the class on the base item, and both
        // ways of storing the coating depend on it.
        const RepresentationClass baseClass = result->getRepresentationClass(false);
        // A coating without an item adds nothing, and the base is stored as if it were uncoated.
        if (coating->getItem()) {
            switch (coating->getStorageForm(baseClass)) {
                case 1: {
                    auto filter = std::make_unique<AxFRepresentationItem>(Kind::ClearCoatFilter,
                                                                          AxFVersion::forFeature(1));
                    if (!coating->storeAsClearCoatFilter(filter.get(), baseClass))
                        refuse("Creating clear coat filter failed!");
                    // In the filter form a volumetric base gives up its volume IOR, while the
                    // layering form below sets it to the coating's.
                    if (isVolumetric(baseClass)) removeResourceOfType(*result, axf::VolumeIOR);
                    filter->representationClass = result->representationClass;
                    result->representationClass = RepresentationClass();
                    filter->addChild(std::move(result));
                    result = std::move(filter);
                    break;
                }
                case 0: {
                    auto layering = std::make_unique<AxFRepresentationItem>(Kind::LayeringOperator,
                                                                            AxFVersion::forFeature(19));
                    // Unlike a filter, the layering operator has a class of its own, so the base
                    // keeps its class.
                    layering->representationClass.assign(axf::ERepresentationClassBase::TransmissiveLayered);
                    // The coating is stored before the base is added, which matches readFromItem:
                    // it takes the base from the last layer.
                    if (!coating->storeAsLayering(layering.get(), baseClass, false))
                        refuse("Creating coating layer failed!");
                    if (isVolumetric(baseClass)) matchVolumeIOR(*result, *coating->getItem());
                    layering->addChild(std::move(result));
                    result = std::move(layering);
                    break;
                }
                default: refuse("Coating cannot be stored!");
            }
        }
    }

    // Displacement first, so that the transparency filter ends up outermost.
    if (displacement)
        result = wrapInFilter(std::move(result), Kind::DisplacementFilter, 5, axf::DisplacementHeight, displacement);
    if (transparency)
        result = wrapInFilter(std::move(result), Kind::TransparencyFilter, 6, axf::TransparencyAlpha, transparency);

    // Only a bare layering operator gets this wrapper; if a filter was added above, the root is
    // that filter and the step is skipped. Version and class are copied before the move, and the
    // layering operator keeps its class as well.
    if (result->kind == Kind::LayeringOperator) {
        auto addition = std::make_unique<AxFRepresentationItem>(Kind::AdditionOperator, result->version);
        addition->representationClass = result->representationClass;
        addition->addChild(std::move(result));
        result = std::move(addition);
    }

    (void)result->getRequiredVersion();
    // The profile is derived from the finished tree, so this must stay after all wrapping. An
    // empty name only logs a warning, and the item is still returned, with an empty profile.
    const std::wstring profile =
        axf::resource::getClassificationDisplayName(axf::resource::classifyRepresentation(result.get()));
    if (profile.empty()) logWarning(L"LayeredRepresentation: non-profile-compliant representation item created");
    result->profile = profile;
    return result;
}

void loadLayeredSvbrdf(svbrdf& target, const LayeredRepresentation& layered, const SvbrdfColorSpecPtr& colorSpec,
                       bool keepItem, utils::Progress* progress) {
    // The record is cleared before the layers are checked, so a refusal leaves it without its
    // former model.
    target.clearModel();
    if (layered.layers.size() >= 2) refuse("Unsupported number of BSDF layers!");
    if (!layered.baseLayer) refuse("Base layer is missing!");
    const std::shared_ptr<CoatingLayer> coating = layered.getCoatingLayer();
    if (!layered.layers.empty() && !coating) refuse("Unsupported BSDF layer!");

    utils::ProgressListener* listener = progress != nullptr ? progress->getListener() : nullptr;
    {
        // With a coating, the base fills the first half of the progress range and the coating the
        // second; without one, the base fills all of it. The block ends the first sub-range before
        // the next begins.
        utils::SubProgress base(listener, 0.0, coating ? 0.5 : 1.0, L"", L"");
        if (!target.readRepresentation(layered.baseLayer, &base)) refuse("Unsupported base layer!");
    }
    if (coating) {
        utils::SubProgress layer(listener, 0.5, 1.0, L"", L"");
        target.readCoatingLayer(*coating, &layer);
    }
    // readRepresentation is given only the base layer, so the filter resources are put into the
    // record here.
    if (layered.displacement) target.parameterResources.at(axf::DisplacementHeight) = layered.displacement;
    if (layered.transparency) target.parameterResources.at(axf::TransparencyAlpha) = layered.transparency;

    target.setTargetColorSpec(colorSpec, true);
    // The target may have no colour spec even after the call above, hence the null test. A spec
    // that already has a spectral definition is kept; otherwise it is adapted to the material's
    // example spectra.
    if (target.targetColorSpec && !target.targetColorSpec->hasSpectralDefinition())
        target.targetColorSpec = target.targetColorSpec->adaptToSpectra(layered.exampleSpectra, 1, false);
    // The tree is rebuilt from the layers and can itself be refused, in which case the record is
    // already filled but its item isn't replaced.
    if (keepItem) target.sourceItem = layered.createRepresentationItem();
}

}  // namespace KORVELT::brdf
