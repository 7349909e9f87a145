// The SVBRDF record as AxF representation items: reading a representation's item tree into
// the record, and building the base layer's item tree from it.
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "axf/logger.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "processing/brdf/read_specular_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"

namespace KORVELT::brdf {

namespace {

using axf::AxFVersion;
using axf::resource::AxFItem;
using axf::resource::AxFRepresentationItem;
using axf::resource::AxFResourceItem;
using axf::resource::Resource;
using Kind = axf::AxFRepresentationKind;
using axf::LookupMode;

// All messages of this file go out at the one severity given here, as wide strings. Logging does
// not stop the work: the callers decide separately whether to return false or to throw.
void logError(const std::wstring& text) {
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(4)) << text;
}

LookupMode lookupMode(axf::ELookupModeBase::value_type value) {
    LookupMode mode;
    mode.assign(value);
    return mode;
}

// The resource items of the item and the items below it, one per texture type (the first
// found), the alpha and height variants taken as those of the filters.
std::map<std::int32_t, AxFResourceItem*> collectResourceItems(AxFRepresentationItem* root) {
    // The map is keyed by the normalised texture type, so the caller visits the resources in
    // ascending type order, whatever their order in the tree. It holds bare pointers into the
    // tree, so the tree has to outlive the map.
    std::map<std::int32_t, AxFResourceItem*> out;
    // This is the item at which the walk has left the subtree of root. When nothing follows the
    // subtree it is null, and the loop then ends on its null test instead.
    AxFItem* const end = axf::resource::getNextItem(root, true);
    for (AxFItem* current = root; current != nullptr && current != end;
         current = axf::resource::getNextItem(current, false)) {
        // Items of other classes have no resourceItems map to look at. They are stepped over
        // without ending the walk, so representation items behind them are still reached.
        auto* representation = dynamic_cast<AxFRepresentationItem*>(current);
        if (representation == nullptr) continue;
        // emplace leaves an existing key alone, which makes the first item found win over a later
        // one of the same normalised type. An empty entry is passed over and does not claim the
        // type.
        for (const auto& [type, resourceItem] : representation->resourceItems)
            if (resourceItem) out.emplace(axf::normalizeTextureType(type), resourceItem.get());
    }
    return out;
}

SvbrdfResourcePtr loaded(const AxFResourceItem& item) { return item.evaluateResource(false, nullptr); }

// A copy of the colour resource (or a constant 1 in the colour spec) combined texel by texel
// with the Fresnel resource.
SvbrdfResourcePtr combinedWithFresnel(const SvbrdfResourcePtr& color, const Resource& fresnel,
                                      const SvbrdfColorSpecPtr& colorSpec, axf::ELookupModeBase::value_type mode) {
    // combine changes its object in place, and the colour passed in may be shared with the record
    // or the source item, so the work is done on a new resource. For example, a colour of 0.5 with
    // a Fresnel value of 0.04 gives 0.02 under mul, and 0.02 under div gives 0.5 again.
    SvbrdfResourcePtr out;
    if (color) {
        out = boost::make_shared<Resource>();
        out->assign(*color);
    } else {
        // A missing colour counts as 1 in all three channels, so mul yields the Fresnel values
        // themselves.
        ResourceType type;
        type.assign(axf::EResourceTypeBase::Color);
        out = axf::resource::makeUniformResource(std::vector<float>{1.0f, 1.0f, 1.0f}, type);
        out->setColorSpec(colorSpec);
    }
    out->combine(fresnel, lookupMode(mode));
    return out;
}

// A null resource counts as one, giving false. Callers may therefore dereference the pointer once
// this has returned true.
bool differsFromOne(const SvbrdfResourcePtr& r) { return r && r->differsFrom(1.0f, 0); }

// The parent takes ownership and the returned pointer only refers to the child, so it is valid no
// longer than the tree that holds it.
AxFRepresentationItem* appendItem(AxFRepresentationItem& parent, std::int32_t kind, const AxFVersion& version) {
    return parent.addChild(std::make_unique<AxFRepresentationItem>(kind, version));
}

// The enumeration is stored under its text form and not as a number. Base is deduced from the
// entry, so one function serves models, variants and Fresnel kinds alike.
template <class Base>
void setEntry(AxFRepresentationItem& item, const char* name, const ov::SmartEnum<Base>& entry) {
    item.setParameter<std::wstring>(name, entry.wstring());
}

// False both without any Fresnel term and for the coloured variant that has no F0 of its own. The
// transmission model then gets no Fresnel resource bound.
bool hasSeparateFresnel(const BrdfModelInfo& d) {
    return d.hasFresnel && d.fresnelVariant != EFresnelVariantBase::Schlick1994ColoredNoSeparateF0;
}

}  // namespace

// Only a null item returns at once, leaving the record untouched. Each later failure sets result
// to false but reading goes on, so the record is filled as far as possible even when the call
// reports failure.
bool svbrdf::readRepresentation(const std::shared_ptr<AxFRepresentationItem>& item, utils::Progress* progress) {
    if (!item) return false;
    bool result = true;
    const RepresentationClass own = item->getRepresentationClass(false);
    if (own != axf::ERepresentationClassBase::SVBRDF && own != axf::ERepresentationClassBase::EnergyPreservingSVBRDF) {
        logError(L"Unsupported representation class " + own.wstring());
        result = false;
    }
    if (!item->isSupported() || item->version < AxFVersion(0, 3, 0)) {
        logError(L"Representation version not supported");
        result = false;
    }

    const std::map<std::int32_t, AxFResourceItem*> items = collectResourceItems(item.get());
    // Each slot is emptied first, so a type the new item lacks reads as null and does not keep the
    // resource of an earlier reading.
    parameterResources.assign(kSvbrdfSlotCount, SvbrdfResourcePtr());
    const std::size_t n = items.size();
    // Counts the items visited, including skipped ones, so that the fraction reported follows the
    // position in the map: the second of four items reports 0.5. With no items the loop body never
    // runs and nothing is divided by zero.
    std::size_t i = 0;
    for (const auto& [type, resourceItem] : items) {
        ++i;
        // Types beyond the table (none after normalising) are not the record's to hold.
        if (type < 0 || static_cast<std::size_t>(type) >= kSvbrdfSlotCount) continue;
        // Just these two types have a separate factor member in the record, so a product under
        // another type is evaluated as a whole.
        const bool colour = type == axf::DiffuseColor || type == axf::SpecularColor;
        bool split = false;
        // Recognises the product that bindParameterResource writes for a colour with a factor.
        // Taking it apart again keeps the constant factor separate from the texture, so a later
        // write can produce the same two-part form.
        if (colour && resourceItem->mode == axf::ELookupModeBase::mul && resourceItem->children.size() == 2 &&
            resourceItem->children[0]->hasResource() && resourceItem->children[1]->hasResource()) {
            const AxFResourceItem& a = *resourceItem->children[0];
            const AxFResourceItem& b = *resourceItem->children[1];
            // Exactly one of the two must be a texture, in either order. Two textures or two
            // constants give no clear factor, and the product is then evaluated into a single
            // resource below.
            if (a.hasTextureResource() != b.hasTextureResource()) {
                const AxFResourceItem& varying = a.hasTextureResource() ? a : b;
                const AxFResourceItem& constant = a.hasTextureResource() ? b : a;
                (type == axf::DiffuseColor ? diffuseColorFactor : specularColorFactor) = loaded(constant);
                parameterResources[static_cast<std::size_t>(type)] = loaded(varying);
                split = true;
            }
        }
        if (!split) parameterResources[static_cast<std::size_t>(type)] = loaded(*resourceItem);
        if (progress != nullptr) progress->setProgress(static_cast<double>(std::min(i, n)) / static_cast<double>(n));
    }

    // Only direct children are looked at. The coating is taken when there is exactly one clear
    // coat filter among them; with none or several, this step leaves the coating as it is.
    std::vector<const AxFRepresentationItem*> filters;
    for (const auto& child : item->children)
        if (child && child->kind == Kind::ClearCoatFilter) filters.push_back(child.get());
    if (filters.size() == 1) setCoatingFromItem(*filters.front(), true);

    // The description is passed on to setModel even if this fails; the failure shows only in the
    // return value.
    BrdfModelInfo description;
    if (!readSpecularModel(description, item.get())) result = false;

    // The normalised variant expects the Fresnel value inside the specular colour. The step
    // multiplies it in and renames the variant: colour 0.5 and Fresnel 0.04 become colour 0.02.
    // The Fresnel slot itself stays filled, because createBaseRepresentationItem needs it to
    // divide the value out again for another variant.
    if (normalizeFresnelOnRead && description.hasFresnel &&
        description.fresnelVariant == EFresnelVariantBase::Schlick1994) {
        const auto& p = parameterResources;
        const bool transmission = static_cast<bool>(p[axf::TransmissionColor]);
        // The comparison is by pointer, so equal contents in two objects do not count as shared.
        // If transmission had its own colour or Fresnel resource, changing the specular colour
        // alone would make the two models disagree, so the variant is left as it was and the call
        // reports failure.
        if (transmission && (p[axf::TransmissionSpecularColor] != p[axf::SpecularColor] ||
                             p[axf::TransmissionFresnel] != p[axf::Fresnel])) {
            logError(L"Could not convert model to normalized Fresnel variant");
            result = false;
        } else {
            // With a missing Fresnel resource or one that is 1 throughout, the product would equal
            // the colour, so only the variant changes.
            if (differsFromOne(p[axf::Fresnel])) {
                const SvbrdfResourcePtr color = combinedWithFresnel(p[axf::SpecularColor], *p[axf::Fresnel],
                                                                    targetColorSpec, axf::ELookupModeBase::mul);
                parameterResources[axf::SpecularColor] = color;
                // Transmission gets the very same object, since the later build of the item tree
                // compares the two pointers and throws if they differ.
                if (transmission) parameterResources[axf::TransmissionSpecularColor] = color;
            }
            description.fresnelVariant.assign(EFresnelVariantBase::Schlick1994Normalized);
        }
    }
    // This comes last so that the record receives the variant as changed above, not the one found
    // in the item.
    setModel(description, 0);
    return result;
}

namespace {

// Reads the item and sets the target colour spec; true when that spec still fails its
// completeness test and wants the material's example spectra.
bool finishLoad(svbrdf& target, const std::shared_ptr<AxFRepresentationItem>& item,
                const SvbrdfColorSpecPtr& colorSpec, utils::Progress* progress) {
    // A false result becomes an exception here, although the record may already have been partly
    // filled by then.
    if (!target.readRepresentation(item, progress))
        throw std::runtime_error("Unsupported representation class or version");
    target.setTargetColorSpec(colorSpec, true);
    // A null spec gives false, so callers reach their dereference of targetColorSpec only when
    // there is one to adapt.
    return target.targetColorSpec && !target.targetColorSpec->hasSpectralDefinition();
}

}  // namespace

void loadSvbrdfFromMaterial(svbrdf& target, axf::AxFRepresentationNode* node, const SvbrdfColorSpecPtr& colorSpec,
                            utils::Progress* progress) {
    // Clearing comes before the null test, so a call with a null node throws and still leaves the
    // record cleared.
    target.clearModel();
    if (node == nullptr) throw std::runtime_error("Unsupported representation class or version");
    // The item made from the node is kept in the record, where it can be written back later or
    // give its ProcessingInfo to a rebuilt item.
    target.sourceItem = std::make_shared<AxFRepresentationItem>(node, nullptr);
    if (finishLoad(target, target.sourceItem, colorSpec, progress))
        target.targetColorSpec = target.targetColorSpec->adaptToMaterial(axf::getOwningMaterial(node), false);
}

void loadSvbrdfFromMaterial(svbrdf& target, axf::AxFRepresentationNode* node, utils::Progress* progress) {
    loadSvbrdfFromMaterial(target, node, axf::resource::ColorSpec::sRgbE(), progress);
}

// The item is read but not stored as sourceItem by this function, unlike in the node overload. The
// material for the example spectra is found by searching from the item. A null item ends in the
// exception of finishLoad.
void loadSvbrdfFromRepresentation(svbrdf& target, const std::shared_ptr<AxFRepresentationItem>& item,
                                  const SvbrdfColorSpecPtr& colorSpec, utils::Progress* progress) {
    target.clearModel();
    if (finishLoad(target, item, colorSpec, progress)) {
        target.targetColorSpec =
            target.targetColorSpec->adaptToMaterial(axf::resource::findMaterialItem(item.get()), false);
    }
}

// A null node gives false, since dynamic_cast of a null pointer yields null.
bool isCarPaintRepresentation(axf::AxFRepresentationNode* node) {
    return dynamic_cast<axf::AxFCarpaintNode*>(node) != nullptr;
}

// The explicit resource wins over the fallback, and the factor stands in only when both are null.
// If all three are null the item gets no entry for the type.
void bindParameterResource(AxFRepresentationItem& item, std::int32_t type, const SvbrdfResourcePtr& explicitResource,
                           const SvbrdfResourcePtr& fallback, const SvbrdfResourcePtr& factor) {
    const SvbrdfResourcePtr chosen = explicitResource ? explicitResource : fallback ? fallback : factor;
    if (!chosen) return;
    // A factor that was itself chosen is bound alone, as otherwise it would be multiplied by
    // itself: 0.5 would turn into 0.25.
    if (factor && chosen != factor) {
        auto product = std::make_unique<AxFResourceItem>(lookupMode(axf::ELookupModeBase::mul));
        product->addChild(std::make_unique<AxFResourceItem>(chosen, 0));
        product->addChild(std::make_unique<AxFResourceItem>(factor, 0));
        item.setResourceItem(type, std::move(product));
    } else {
        item.setResourceItem(type, std::make_unique<AxFResourceItem>(chosen, 0));
    }
}

// Builds a new tree without changing the record. The description d may differ from the record's
// own model, for instance in its Fresnel variant. If a combination cannot be written the method
// throws, and the unique pointers release what was built so far.
std::shared_ptr<AxFRepresentationItem> svbrdf::createBaseRepresentationItem(const BrdfModelInfo& d) const {
    const auto& p = parameterResources;
    const SvbrdfResourcePtr none;

    SvbrdfResourcePtr specularColor = p.at(axf::SpecularColor);
    // Undoes the folding done on reading when the variant to be written differs from the record's:
    // a colour of 0.02 with Fresnel 0.04 is written as 0.5. The quotient is a new resource, so the
    // record's colour slot keeps its value.
    if (fresnelVariant != d.fresnelVariant && differsFromOne(p.at(axf::Fresnel)))
        specularColor = combinedWithFresnel(specularColor, *p.at(axf::Fresnel), targetColorSpec,
                                            axf::ELookupModeBase::div);

    auto root = std::make_unique<AxFRepresentationItem>(Kind::AdditionOperator, AxFVersion::forFeature(0));

    auto diffuse = std::make_unique<AxFRepresentationItem>(Kind::DiffuseModel, AxFVersion(1, 0, 0));
    bindParameterResource(*diffuse, axf::DiffuseColor, p.at(axf::DiffuseColor), none, diffuseColorFactor);
    // Diffuse and specular each fall back to the other's normal, so a record with only one normal
    // map still uses it in both models.
    bindParameterResource(*diffuse, axf::DiffuseNormal, p.at(axf::DiffuseNormal), p.at(axf::SpecularNormal), none);
    diffuse->setParameter<std::wstring>("Model", L"Lambert");
    // The compensation has to scale the diffuse part alone, so the two sit under a product of
    // their own, which is one summand of the root. Without compensation the diffuse model is a
    // direct summand.
    if (d.energyCompensation) {
        AxFRepresentationItem* product =
            appendItem(*root, Kind::MultiplicationOperator, AxFVersion::forFeature(11));
        product->addChild(std::move(diffuse));
        AxFRepresentationItem* compensation =
            appendItem(*product, Kind::DiffuseEnergyCompensationModel, AxFVersion::forFeature(11));
        setEntry(*compensation, "Variant", d.diffuseCompensationVariant);
    } else {
        root->addChild(std::move(diffuse));
    }

    AxFRepresentationItem* specular =
        appendItem(*root, Kind::SpecularModel, getRequiredItemVersion(Kind::SpecularModel, d));
    bindParameterResource(*specular, axf::SpecularColor, specularColor, none, specularColorFactor);
    bindParameterResource(*specular, axf::SpecularNormal, p.at(axf::SpecularNormal), p.at(axf::DiffuseNormal), none);
    bindParameterResource(*specular, axf::SpecularLobes, p.at(axf::SpecularLobes), none, none);
    // The throw stands before the Fresnel resource is bound and drops the unfinished tree.
    if (d.hasFresnel && d.fresnelVariant == EFresnelVariantBase::SimpleFresnel)
        throw std::runtime_error("SimpleFresnel not supported in base layer");
    // The readers refuse a Fresnel texture under the energy-preserving class, so such a tree
    // would be written and never read back.
    if (d.energyCompensation && p.at(axf::Fresnel) && p.at(axf::Fresnel)->isTexture)
        throw std::runtime_error("An energy-preserving representation holds no Fresnel texture");
    bindParameterResource(*specular, axf::Fresnel, p.at(axf::Fresnel), none, none);
    bindParameterResource(*specular, axf::AnisoRotation, p.at(axf::AnisoRotation), none, none);
    bindParameterResource(*specular, axf::SpecularAmount, p.at(axf::SpecularAmount), none, none);
    bindParameterResource(*specular, axf::SpecularGaussianLobes, p.at(axf::SpecularGaussianLobes), none, none);

    setEntry(*specular, "Model", d.model);
    setEntry(*specular, "Variant", d.variant);
    specular->setParameter<bool>("Normalized", d.normalized);
    specular->setParameter<bool>("Anisotropic", d.anisotropic);
    if (d.anisotropic) setEntry(*specular, "AnisotropyVariant", d.anisotropyVariant);
    specular->setParameter<bool>("Fresnel", d.hasFresnel);
    if (d.hasFresnel) setEntry(*specular, "FresnelVariant", d.fresnelVariant);
    specular->setParameter<std::int32_t>("NumLobes", d.numLobes);
    // Only the two Gaussian models carry these entries, which describe the lobes fitted to another
    // model; that model is named in OriginalModel.
    if (d.model == EBrdfModelTypeBase::Gaussian || d.model == EBrdfModelTypeBase::Gaussian2) {
        setEntry(*specular, "OriginalModel", d.approximatedModel);
        specular->setParameter<std::int32_t>("NumGaussParams", static_cast<std::int32_t>(d.numGaussParams));
        specular->setParameter<std::int32_t>("NumGaussLobes", static_cast<std::int32_t>(d.numGaussLobes));
        specular->setParameter<std::vector<float>>("GaussThetaAngles", d.gaussThetaAngles);
        specular->setParameter<std::vector<float>>("IntegralThetaAngles", d.integralThetaAngles);
    }

    if (d.energyCompensation) {
        AxFRepresentationItem* compensation =
            appendItem(*root, Kind::SpecularEnergyCompensationModel, AxFVersion::forFeature(11));
        setEntry(*compensation, "Variant", d.specularCompensationVariant);
    }

    // The tree so far becomes one factor of a product with the sheen compensation, and the sheen
    // is added to it: top = compensation * base + sheen. The base is thus scaled while the sheen
    // itself is not.
    if (d.hasSheen) {
        auto sheen = std::make_unique<AxFRepresentationItem>(Kind::SheenModel, getRequiredItemVersion(Kind::SheenModel, d));
        bindParameterResource(*sheen, axf::SheenColor, p.at(axf::SheenColor), none, none);
        bindParameterResource(*sheen, axf::SheenLobes, p.at(axf::SheenLobes), none, none);
        bindParameterResource(*sheen, axf::SheenNormal, p.at(axf::SheenNormal), p.at(axf::DiffuseNormal), none);
        setEntry(*sheen, "Model", d.sheenModel);
        setEntry(*sheen, "Variant", d.sheenVariant);
        auto top = std::make_unique<AxFRepresentationItem>(Kind::AdditionOperator, AxFVersion::forFeature(0));
        AxFRepresentationItem* product = appendItem(*top, Kind::MultiplicationOperator, AxFVersion::forFeature(23));
        appendItem(*product, Kind::SheenEnergyCompensationModel, AxFVersion::forFeature(23));
        product->addChild(std::move(root));
        top->addChild(std::move(sheen));
        // From here root is the new sum, so a transmission model appended below stands beside the
        // sheen and outside the compensated product.
        root = std::move(top);
    }

    if (p.at(axf::TransmissionColor)) {
        AxFRepresentationItem* transmission =
            appendItem(*root, Kind::TransmissionModel, getRequiredItemVersion(Kind::TransmissionModel, d));
        transmission->setResourceItem(axf::TransmissionColor,
                                      std::make_unique<AxFResourceItem>(p.at(axf::TransmissionColor), 0));
        setEntry(*transmission, "TransmissionModel", transmissionModel);
        setEntry(*transmission, "TransmissionVariant", transmissionVariant);
        if (!d.hasFresnel) throw std::runtime_error("Transmission always requires a Fresnel term");
        // Null passes, meaning that transmission simply uses the specular colour. The test looks
        // at the record's slots, whereas the binding below uses the local specularColor, so both
        // models receive the same quotient when the Fresnel value was divided out.
        if (p.at(axf::TransmissionSpecularColor) && p.at(axf::TransmissionSpecularColor) != p.at(axf::SpecularColor))
            throw std::runtime_error(
                "The specular color resource of the transmission model must be shared with the specular model");
        if (p.at(axf::TransmissionFresnel) && p.at(axf::TransmissionFresnel) != p.at(axf::Fresnel))
            throw std::runtime_error("The Fresnel resource of the transmission model must be shared with the specular model");
        setEntry(*transmission, "FresnelVariant", d.fresnelVariant);
        if (d.fresnelVariant == EFresnelVariantBase::SimpleFresnel)
            throw std::runtime_error("SimpleFresnel not supported in base layer");
        // The transmission normal is looked for in three steps: its own slot, then the diffuse
        // normal, then the specular one.
        const SvbrdfResourcePtr normal = p.at(axf::DiffuseNormal) ? p.at(axf::DiffuseNormal) : p.at(axf::SpecularNormal);
        bindParameterResource(*transmission, axf::TransmissionNormal, p.at(axf::TransmissionNormal), normal, none);
        bindParameterResource(*transmission, axf::TransmissionSpecularColor, specularColor, none, specularColorFactor);
        bindParameterResource(*transmission, axf::TransmissionSpecularAmount, p.at(axf::TransmissionSpecularAmount),
                              p.at(axf::SpecularAmount), none);
        if (hasSeparateFresnel(d)) bindParameterResource(*transmission, axf::TransmissionFresnel, p.at(axf::Fresnel), none, none);
    }

    // The class is set only now because the sheen step may have replaced root; set earlier, it
    // would end up on an inner operator.
    root->representationClass.assign(d.energyCompensation ? axf::ERepresentationClassBase::EnergyPreservingSVBRDF
                                                          : axf::ERepresentationClassBase::SVBRDF);
    return std::shared_ptr<AxFRepresentationItem>(std::move(root));
}

}  // namespace KORVELT::brdf
