// The SVBRDF record's model, coating and colour services, and the AxF versions it needs.
#include <optional>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/spectral_projection.h"
#include "libs/color/color_space.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/shadow_models.h"
#include "processing/brdf/svbrdf.h"

namespace KORVELT::brdf {

namespace {

using axf::AxFVersion;
using axf::resource::AxFRepresentationItem;

// Versions only go up here, so callers may test features in whatever order they like and end with
// the highest one needed.
void raise(AxFVersion& version, std::uint32_t feature) {
    version = std::max(version, AxFVersion::forFeature(feature));
}

// A missing spec, or one that reports no requirement, leaves the version alone; the local is read
// only after getRequiredVersion has returned true.
void raiseToColorSpec(AxFVersion& version, const SvbrdfColorSpecPtr& spec) {
    AxFVersion required;
    if (spec && spec->getRequiredVersion(required)) version = std::max(version, required);
}

// Kinds 1 to 4 give a model and other values give null. setModel derives hasShadowModel from the
// same range, so a new kind has to be added in both places.
std::shared_ptr<SVBRDFShadowModel> makeShadowModel(std::int32_t kind) {
    switch (kind) {
        case 1: return std::make_shared<PTMShadowModel>();
        case 2: return std::make_shared<CosLobesShadowModel>(2);
        case 3: return std::make_shared<ExplicitShadowModelDiffuse>(5);
        case 4: return std::make_shared<ExplicitShadowModelColor>(5, 3);
        default: return nullptr;
    }
}

using axf::resource::NonSpectralColorSpec;
using axf::resource::ProjectionPtr;

// The result is null for a missing spec, a spectral one or one of another class. It is a borrowed
// pointer, valid only while the shared spec lives.
const NonSpectralColorSpec* nonSpectral(const SvbrdfColorSpecPtr& spec) {
    return spec && !spec->isSpectral() ? dynamic_cast<const NonSpectralColorSpec*>(spec.get()) : nullptr;
}

// The primaries and white of a non-spectral spec; a projection given only as a matrix has none,
// and so shares its colour space with no other spec.
std::optional<ov::ColorSpace> colorSpaceOf(const NonSpectralColorSpec& spec) {
    const auto& c = spec.getProjection()->chromaticities;
    // Four entries are expected, three primaries followed by the white point; with another count
    // no colour space can be built.
    if (c.size() != 4) return std::nullopt;
    return ov::ColorSpace({c[0], c[1], c[2]}, c[3]);
}

// Nothing to project with: the canonical space has no weighted response.
bool isEmptyProjection(const ProjectionPtr& projection) {
    return !projection->canonical || projection->canonical->weightedResponse.getSpectrumCount() == 0;
}

}  // namespace

// Replaces the description and rebuilds both models from it. Resources, colour factors and coating
// are not touched.
void svbrdf::setModel(const BrdfModelInfo& description, std::int32_t shadowKind) {
    // An unchanged request keeps the existing model objects, so pointers to them and counts cached
    // for them stay usable.
    if (description == static_cast<const BrdfModelInfo&>(*this) && shadowKind == shadowModelKind) return;
    // Has to precede createModel, which takes no arguments and so can learn of the new description
    // only through the record. The cast limits the assignment to the base part.
    static_cast<BrdfModelInfo&>(*this) = description;
    shadowModelKind = shadowKind;
    brdfModel.reset(createModel());
    shadowModel = makeShadowModel(shadowKind);
    hasShadowModel = shadowKind >= 1 && shadowKind <= 4;
}

void svbrdf::setCoating(const CoatingSpecification& coating, bool keepItem) {
    // Both models first, so that a refused combination leaves the record as it was.
    auto transmission = createClearCoatTransmissionModel(coating.transmissionModel, coating.transmissionVariant);
    // Built into a local like the transmission model, so an exception here still finds all members
    // unchanged.
    auto reflection =
        createClearCoatReflectionModel(coating.reflectionModel, coating.reflectionVariant, coating.fresnelVariant);
    hasCoating = true;
    coatingTransmissionModel = coating.transmissionModel;
    coatingTransmissionVariant = coating.transmissionVariant;
    coatingReflectionModel = coating.reflectionModel;
    coatingReflectionVariant = coating.reflectionVariant;
    coatingFresnelVariant = coating.fresnelVariant;
    coatingTransmission = std::move(transmission);
    coatingReflection = std::move(reflection);
    // Last, when the members already describe the new coating. A caller that passes keepItem gets
    // no new representation item.
    if (!keepItem) createRepresentationItem();
}

// Translates a stored clear coat item into a CoatingSpecification and hands it to setCoating,
// which does the actual change.
void svbrdf::setCoatingFromItem(const AxFRepresentationItem& item, bool keepItem) {
    // Checked before anything is read or changed, so an item of another kind leaves the record as
    // it was.
    if (item.kind != axf::AxFRepresentationKind::ClearCoatFilter)
        throw std::runtime_error("Invalid RepresentationItemType - expected FILTER_CLEARCOAT");
    // Only the transmission settings come from the item. The reflection model and variant keep the
    // defaults of CoatingSpecification, and the Fresnel variant is fixed below.
    CoatingSpecification coating;
    coating.transmissionModel =
        axf::resource::parseTransmissionModel(item.getParameter<std::wstring>("TransmissionModel", L""));
    coating.transmissionVariant =
        axf::resource::parseTransmissionVariant(item.getParameter<std::wstring>("TransmissionVariant", L""));
    coating.fresnelVariant.assign(EFresnelVariantBase::SimpleFresnel);
    setCoating(coating, keepItem);
}

// The factor is passed by reference because it is one of the record's own members and is created
// on first use.
void svbrdf::setColorFactor(SvbrdfResourcePtr& factor, float r, float g, float b,
                            const SvbrdfColorSpecPtr& colorSpec) {
    if (!factor) {
        ResourceType color;
        color.assign(axf::EResourceTypeBase::Color);
        factor = axf::resource::makeUniformResource(std::vector<float>{r, g, b}, color);
    } else {
        // Later calls change the existing resource in place, so whoever shares the pointer sees
        // the new colour too.
        factor->setValues({r, g, b});
    }
    // Neither branch hands over the colour spec, so it is set here for both.
    factor->setColorSpec(colorSpec);
}

void svbrdf::setDiffuseColorFactor(float r, float g, float b, const SvbrdfColorSpecPtr& colorSpec) {
    setColorFactor(diffuseColorFactor, r, g, b, colorSpec);
}

// A specular factor has a second effect: while it is set, evaluateParameters no longer divides a
// missing specular colour by the Fresnel term.
void svbrdf::setSpecularColorFactor(float r, float g, float b, const SvbrdfColorSpecPtr& colorSpec) {
    setColorFactor(specularColorFactor, r, g, b, colorSpec);
}

// Sets the target and, if complete is true, looks among the colour resources for a spectral
// definition that a target without one can take over. A resource spec in the same space is adopted
// whole; otherwise a new spec is made from a remembered projection.
void svbrdf::setTargetColorSpec(const SvbrdfColorSpecPtr& spec, bool complete) {
    // Assigned first, so that each early return below leaves the spec exactly as the caller gave
    // it.
    targetColorSpec = spec;
    const NonSpectralColorSpec* target = complete ? nonSpectral(spec) : nullptr;
    if (target == nullptr || target->hasSpectralDefinition()) return;
    const std::optional<ov::ColorSpace> targetSpace = colorSpaceOf(*target);
    if (!targetSpace) return;

    // A complete resource spec outranks every incomplete one; among incomplete ones only those
    // met before any complete one count.
    ProjectionPtr remembered;
    SvbrdfColorSpecPtr adopted;
    bool metComplete = false;
    ResourceType color;
    color.assign(axf::EResourceTypeBase::Color);
    // The order of the entries matters: among equally ranked specs the first one met is kept.
    for (const auto& entry : getResourcesOfType(color)) {
        const SvbrdfColorSpecPtr& own = entry.first->getColorSpec();
        const NonSpectralColorSpec* candidate = nonSpectral(own);
        if (candidate == nullptr) continue;
        const std::optional<ov::ColorSpace> space = colorSpaceOf(*candidate);
        // Equal primaries are the minimum for lending a projection; adopting the whole spec also
        // needs the complete colour space to match.
        if (!space || space->primaries != targetSpace->primaries) continue;
        const bool sameSpace = *space == *targetSpace;
        if (candidate->hasSpectralDefinition()) {
            // The first complete spec displaces whatever the incomplete ones had left. Say A is
            // incomplete in the same space, B complete with another white, D complete in the same
            // space: A is adopted, B clears it and is remembered, D is adopted and ends the loop.
            // Without D the target is built over B's canonical space.
            if (!metComplete) {
                metComplete = true;
                remembered = candidate->getProjection();
                adopted.reset();
            }
            if (sameSpace) {
                adopted = own;
                break;
            }
        } else if (!metComplete && !adopted && !isEmptyProjection(candidate->getProjection())) {
            // Kept even when the spaces differ, as the fallback if no spec can be adopted.
            if (!remembered) remembered = candidate->getProjection();
            if (sameSpace) adopted = own;
        }
    }

    // The target then shares the very object that the resource uses, not a copy of it.
    if (adopted) {
        targetColorSpec = adopted;
    } else if (remembered) {
        // The target's own primaries and white over the remembered canonical space.
        const ProjectionPtr projection = axf::resource::SpectralProjectionSpec::makeFromChromaticities(
            remembered->canonical, targetSpace->primaries, targetSpace->whitePoint, nullptr);
        // Keeps the caller's name for the new spec. The name is read through target before the
        // assignment lets go of the old spec.
        targetColorSpec = axf::resource::ColorSpec::createNonSpectral(target->getName(), projection);
    }
}

// Shared by getRequiredVersion and getRequiredItemVersion, so a whole record and a single coating
// item ask for the same version.
void svbrdf::raiseToCoatingVersion(AxFVersion& version) const {
    if (coatingTransmissionModel == ETransmissionModelBase::NonRefractiveDirac) {
        raise(version, 4);
        if (coatingTransmissionVariant.isSet())
            raise(version, coatingTransmissionVariant == ETransmissionVariantBase::DSPBR2020x ? 14 : 28);
    } else {
        // For the other transmission models an unset variant needs feature 20,
        // NoSolidAngleCompression nothing beyond feature 1, and each remaining variant feature 28.
        raise(version, 1);
        if (!coatingTransmissionVariant.isSet())
            raise(version, 20);
        else if (coatingTransmissionVariant != ETransmissionVariantBase::NoSolidAngleCompression)
            raise(version, 28);
    }
    if (hasRoughCoatingTexture() || hasTransmissionCoatingTexture()) raise(version, 20);
}

// The description can stand in for the record's own, for instance the one from
// getDescriptionForWriting. It decides Fresnel, model and sheen only; transmission, coating and
// resources are still read from the record.
AxFVersion svbrdf::getRequiredVersion(const BrdfModelInfo* description) const {
    const BrdfModelInfo& d = description != nullptr ? *description : *this;
    AxFVersion version(1, 0, 0);
    if (parameterResources.at(axf::TransparencyAlpha)) raise(version, 6);
    if (parameterResources.at(axf::TransmissionColor))
        raise(version, transmissionModel == ETransmissionModelBase::NonRefractiveDirac && !transmissionVariant.isSet()
                           ? 18
                           : 28);
    if (parameterResources.at(axf::DisplacementHeight)) raise(version, 5);
    if (hasLayeredFeatures()) raiseToCoatingVersion(version);
    if (d.hasFresnel) {
        // A description downgraded to Schlick1994 asks for feature 2 here where the normalized
        // variant would ask for 26.
        switch (d.fresnelVariant.value()) {
            case EFresnelVariantBase::Schlick1994: raise(version, 2); break;
            case EFresnelVariantBase::Schlick1994Colored: raise(version, 12); break;
            case EFresnelVariantBase::Schlick1994Normalized: raise(version, 26); break;
            default: raise(version, 28); break;
        }
    }
    if (d.model == EBrdfModelTypeBase::GGX) {
        // The requirements add up: a GGX model with one lobe, energy compensation and Ross2005
        // raises for 7, 11 and 13 and ends at the highest of the three versions.
        raise(version, d.numLobes == 1 ? 7 : 27);
        if (d.energyCompensation) raise(version, 11);
        if (d.variant == EBrdfModelVariantBase::Ross2005) raise(version, 13);
    } else if (d.model != EBrdfModelTypeBase::Ward) {
        // Ward needs nothing beyond the starting version, while a model that is neither GGX nor
        // Ward needs feature 28.
        raise(version, 28);
    }
    if (d.hasSheen) raise(version, 23);
    // Colour specs carry requirements of their own, so both tables are walked, skipping empty
    // entries. The two colour factors live outside the tables and follow separately.
    for (const auto* table : {&parameterResources, &coatingParameterResources})
        for (const SvbrdfResourcePtr& r : *table)
            if (r) raiseToColorSpec(version, r->getColorSpec());
    if (diffuseColorFactor) raiseToColorSpec(version, diffuseColorFactor->getColorSpec());
    if (specularColorFactor) raiseToColorSpec(version, specularColorFactor->getColorSpec());
    return version;
}

// Answers for one representation item instead of the whole record, so it looks only at what that
// item type stores.
AxFVersion svbrdf::getRequiredItemVersion(std::int32_t itemType, const BrdfModelInfo& d) const {
    AxFVersion version(1, 0, 0);
    switch (itemType) {
        case axf::AxFRepresentationKind::SpecularModel:
            if (d.hasFresnel) {
                if (d.fresnelVariant == EFresnelVariantBase::Schlick1994Colored)
                    raise(version, 12);
                else if (d.fresnelVariant == EFresnelVariantBase::Schlick1994Normalized && downgradeNormalizedFresnel)
                    raise(version, 26);
                else
                    raise(version, 2);
            }
            if (d.model == EBrdfModelTypeBase::GGX) {
                // Energy compensation is not counted here, because it has item types of its own
                // further down.
                raise(version, d.numLobes == 1 ? 7 : 27);
                if (d.variant == EBrdfModelVariantBase::Ross2005) raise(version, 13);
            }
            break;
        case axf::AxFRepresentationKind::TransmissionModel:
            raise(version, transmissionModel == ETransmissionModelBase::NonRefractiveDirac &&
                                   !transmissionVariant.isSet()
                               ? 18
                               : 28);
            break;
        case axf::AxFRepresentationKind::ClearCoatFilter: raiseToCoatingVersion(version); break;
        case axf::AxFRepresentationKind::TransparencyFilter: raise(version, 6); break;
        case axf::AxFRepresentationKind::DisplacementFilter: raise(version, 5); break;
        case axf::AxFRepresentationKind::DiffuseEnergyCompensationModel:
        case axf::AxFRepresentationKind::SpecularEnergyCompensationModel: raise(version, 11); break;
        case axf::AxFRepresentationKind::SheenEnergyCompensationModel:
        case axf::AxFRepresentationKind::SheenModel: raise(version, 23); break;
        // Other item types need no more than the starting version 1.0.0.
        default: break;
    }
    return version;
}

// Returns the description to store and leaves the record itself unchanged. The normalized Fresnel
// variant becomes plain Schlick1994 only if the downgrade is enabled and feature 26 is not
// supported.
BrdfModelInfo svbrdf::getDescriptionForWriting() const {
    // Copies just the BrdfModelInfo part of the record, without resources or models.
    BrdfModelInfo copy = *this;
    if (downgradeNormalizedFresnel && copy.fresnelVariant == EFresnelVariantBase::Schlick1994Normalized &&
        !AxFVersion::isFeatureSupported(26))
        copy.fresnelVariant.assign(EFresnelVariantBase::Schlick1994);
    return copy;
}

}  // namespace KORVELT::brdf
