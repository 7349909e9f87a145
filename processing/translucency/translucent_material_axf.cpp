// The translucent material as an AxF layered representation: a clear coat over a volumetric base
// item that carries the absorption and scattering coefficients, the anisotropy and, in the newest
// form, the volume's index of refraction.
#include <cmath>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "axf/nodes/node_classes.h"
#include "axf/nodes/representation_search.h"
#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "axf/version.h"
#include "libs/base/string_conversion.h"
#include "libs/color/spectrum.h"
#include "processing/brdf/coating_layer.h"
#include "processing/brdf/layered_representation.h"
#include "processing/translucency/translucent_material.h"

namespace KORVELT::translucency {

namespace {

using axf::resource::AxFRepresentationItem;
using axf::resource::AxFResourceItem;
using axf::resource::Resource;
using ResourcePtr = boost::shared_ptr<Resource>;

// An enum value starts unset and is filled through assign; this and the next helper do both in one
// expression.
axf::ResourceType resourceType(axf::EResourceTypeBase::value_type value) {
    axf::ResourceType type;
    type.assign(value);
    return type;
}

axf::RepresentationClass representationClass(axf::ERepresentationClassBase::value_type value) {
    axf::RepresentationClass c;
    c.assign(value);
    return c;
}

// An unset class matches nothing, and is ruled out before the comparison.
bool isClass(const axf::RepresentationClass& c, axf::ERepresentationClassBase::value_type value) {
    return c.isSet() && c == value;
}

// A file's IOR reaches the Fresnel terms and the flux solver: it must be a real medium.
float checkedIOR(float value) {
    // Refuses NaN and infinities as well as zero and negative values, so callers can compare or
    // store the result without further tests.
    if (!std::isfinite(value) || value <= 0.0f) throw std::runtime_error("Invalid index of refraction");
    return value;
}

// A null resource stays null in either mode. A copy is a new resource assigned from the old one,
// so later changes to one do not reach the other's pointer.
ResourcePtr shareOrCopy(const ResourcePtr& resource, bool copy) {
    if (!resource || !copy) return resource;
    auto result = boost::make_shared<Resource>();
    result->assign(*resource);
    return result;
}

}  // namespace

axf::resource::UniformColor readUniformColor(const AxFResourceItem* item) {
    // A null item is given the type None here, which lets the semantic be looked up before the
    // null test below.
    const int textureType = item != nullptr ? item->getTextureType() : axf::AxFTextureType::None;
    const axf::ResourceType semantic = axf::getTextureTypeSemantic(textureType);
    if (item == nullptr || !semantic.isSet() || semantic != axf::EResourceTypeBase::Color)
        throw std::runtime_error("Resource item is not a color!");
    // Stored data wins over the type's default.
    if (const ResourcePtr resource = item->getResource()) return axf::resource::UniformColor(*resource);
    // Only the layer position's zero-ness matters; sigma a and s default to 0 either way.
    const float value = axf::getTextureTypeDefault(textureType, 0);
    // 35 points from 380 to 720 make 34 steps of 10 nm; changing the count alone would change the
    // step. The same count must be used for the values below.
    Eigen::VectorXf wavelengths = Eigen::VectorXf::LinSpaced(35, 380.0f, 720.0f);
    Eigen::VectorXf values = Eigen::VectorXf::Constant(35, value);
    return axf::resource::UniformColor(ov::Spectrum(wavelengths, values));
}

std::vector<float> readResourceValues(const Resource& resource) {
    // One float per channel; a resource without channels gives an empty vector and is not sampled.
    std::vector<float> values(resource.getChannelCount(), 0.0f);
    if (!values.empty()) resource.sample(values.data(), values.size(), 0.0f, 0.0f, axf::ImageOrigin(), 0, false, false, 0);
    return values;
}

// A node passed in is used as it is, without a class check. Otherwise the material's
// representations are searched, and with neither a node nor a material the read ends in the
// exception below.
void TranslucentMaterial::readFromAxFMaterial(axf::AxFMaterialNode* material, axf::AxFRepresentationNode* representation) {
    axf::AxFRepresentationNode* found = representation;
    if (found == nullptr && material != nullptr) {
        if (axf::AxFBaseNode* representations = material->getRepresentationsNode(false)) {
            // The count is read again each step: opening a child may not change it, but a
            // damaged file must not make us index past it.
            for (std::uint64_t index = 0; index < representations->getChildCount(); ++index) {
                // The search does not stop at a match, so the last one wins: with suitable entries
                // at 0 and 2, entry 2 is read.
                axf::AxFRepresentationNode* child = representations->getRepresentationChild(index);
                if (child == nullptr) continue;
                const axf::RepresentationClass c = child->getRepresentationClass(false);
                // A purely volumetric entry is enough by itself, whereas a layered one counts only
                // if a volume node is found in it.
                if (isClass(c, axf::ERepresentationClassBase::Volumetric) ||
                    (isClass(c, axf::ERepresentationClassBase::TransmissiveLayered) &&
                     axf::findVolumetricRepresentationNode(child) != nullptr))
                    found = child;
            }
        }
    }
    if (found == nullptr) throw std::runtime_error("Cannot find suitable representation");
    AxFRepresentationItem item(found, nullptr);
    brdf::LayeredRepresentation layered;
    layered.readFromItem(&item, nullptr);
    readFromAxFRepresentation(layered);
}

// Takes the coat first, then the volume, and reconciles their indices of refraction last. Fields
// are assigned as they are read, so an exception from the volume part leaves the coat's values
// already in place.
void TranslucentMaterial::readFromAxFRepresentation(const brdf::LayeredRepresentation& layered) {
    // Dropped first because they are set again only for a coat with GGX transmission; otherwise
    // lobes of an earlier read would survive.
    transmissionLobe.reset();
    specularLobe.reset();

    const std::shared_ptr<brdf::CoatingLayer> coat = layered.getCoatingLayer();
    float coatIOR = 1.0f;
    if (coat) {
        coatIOR = checkedIOR(coat->getUniformIOR());
        const bool ggxTransmission = coat->getTransmissionModel().isSet() &&
                                     coat->getTransmissionModel() == brdf::ETransmissionModelBase::GGX;
        // The reflection lobe is looked at only inside this branch: a coat with another
        // transmission model leaves both lobes null, even if its reflection is GGX.
        if (ggxTransmission) {
            transmissionLobe = coat->getTransmissionLobeTexture(true);
            const bool ggxReflection = coat->getReflectionModel().isSet() &&
                                       coat->getReflectionModel() == brdf::EBrdfModelTypeBase::GGX;
            specularLobe = ggxReflection ? coat->getReflectionLobeTexture(true) : ResourcePtr();
        }
        // Copied as they come, unset choices included.
        coating.transmissionModel = coat->getTransmissionModel();
        coating.transmissionVariant = coat->getTransmissionVariant();
        coating.reflectionModel = coat->getReflectionModel();
        coating.reflectionVariant = coat->getReflectionVariant();
        coating.fresnelVariant = coat->getFresnelVariant();
        if (coat->hasNormalMap()) normalMap = coat->getNormalTexture(false);
        if (ResourcePtr color = coat->getTransmissionColorTexture(false)) transmissionColor = color;
    }

    const std::shared_ptr<AxFRepresentationItem> base = layered.getBaseLayer();
    if (!base) throw std::runtime_error("Could not find volumetric node inside of clear coat filter node!");

    // A missing item, an item without a resource and a resource without channels all end in an
    // empty vector, and so in the same exception.
    const AxFResourceItem* gItem = base->findResourceItem(axf::PhaseFuncG, false);
    const ResourcePtr gResource = gItem != nullptr ? gItem->getResource() : ResourcePtr();
    const std::vector<float> g = gResource ? readResourceValues(*gResource) : std::vector<float>();
    // |g| above 1 makes the Henyey-Greenstein function negative.
    if (g.empty() || !std::isfinite(g.front()) || std::fabs(g.front()) > 1.0f)
        throw std::runtime_error("Cannot read g parameter from volume node");
    // Only the first channel is used; the anisotropy is a single number for all wavelengths.
    phaseG = g.front();

    // The parameter is a wide string in the file and Latin-1 in the material;
    // toLayeredRepresentation widens it again.
    phaseFunction = ov::wstring_to_latin1_strict(base->getParameter<std::wstring>("PhaseFunction", std::wstring()));
    // Both coefficients are required items, since a null one throws. An item that exists without
    // data gets its default spectrum instead.
    sigmaA = readUniformColor(base->findResourceItem(axf::SigmaA, false));
    sigmaS = readUniformColor(base->findResourceItem(axf::SigmaS, false));

    // From here on this tells whether any index was read, from the coat or from the volume.
    bool haveIOR = static_cast<bool>(coat);
    const AxFResourceItem* volumeItem = base->findResourceItem(axf::VolumeIOR, false);
    if (volumeItem != nullptr && volumeItem->getResource()) {
        const float volumeIOR = checkedIOR(volumeItem->getResource()->getMeanValue());
        if (coat) {
            // With a coat of 1.5, a volume of 1.50003 passes and the coat's 1.5 is kept, while
            // 1.501 is refused. The tolerance absorbs rounding between two stored copies of one
            // number.
            if (!(std::fabs(coatIOR - volumeIOR) < 5e-5f))
                throw std::runtime_error("Clear coat IOR and volume IOR must be identical!");
        } else {
            coatIOR = volumeIOR;
        }
        haveIOR = true;
    }
    // Without a coat and without a volume index the material gets 1.0, whatever it held before.
    ior = haveIOR ? coatIOR : 1.0;
}

// Builds the reverse of readFromAxFRepresentation: one coating layer, made even for a smooth flat
// coat, over a volumetric base item. The coat is set up first because its storage form decides
// whether the base carries an index of refraction too.
std::shared_ptr<brdf::LayeredRepresentation> TranslucentMaterial::toLayeredRepresentation(bool copyTextures) const {
    const ResourcePtr iorResource =
        axf::resource::makeUniformResource(static_cast<float>(ior), resourceType(axf::EResourceTypeBase::IOR));
    const ResourcePtr transmission = shareOrCopy(transmissionLobe, copyTextures);
    // If both lobes are one resource they stay one after copying; two separate copies would lose
    // that identity.
    const ResourcePtr specular = specularLobe == transmissionLobe ? transmission : shareOrCopy(specularLobe, copyTextures);
    const ResourcePtr color = shareOrCopy(transmissionColor, copyTextures);
    const ResourcePtr normal = shareOrCopy(normalMap, copyTextures);

    // The coat takes the absorption's colour spec unless the transmission colour brings its own.
    brdf::CoatColorSpecPtr colorSpec = sigmaA.getColorSpec();
    if (color && color->getColorSpec()) colorSpec = color->getColorSpec();

    const std::shared_ptr<brdf::BSDFLayer> layer = brdf::makeCoatingBSDFLayer();
    // The cast is not checked at run time, so the factory must keep returning a CoatingLayer. The
    // shared pointer remains the owner.
    auto* coat = static_cast<brdf::CoatingLayer*>(layer.get());
    const brdf::CoatingLayer::Specification settings{coating.transmissionModel, coating.transmissionVariant,
                                                     coating.reflectionModel, coating.reflectionVariant,
                                                     coating.fresnelVariant};
    if (!coat->setup(settings, normal, iorResource, transmission, specular, color, ResourcePtr(), colorSpec))
        throw std::runtime_error("Layer initialization failed!");

    const axf::RepresentationClass volumetric = representationClass(axf::ERepresentationClassBase::Volumetric);
    // Form 0 over a volumetric base is the one in which the volume stores its own index of
    // refraction.
    const bool carriesIOR = coat->getStorageForm(volumetric) == 0;
    axf::AxFVersion version = axf::AxFVersion::forFeature(9);
    if (carriesIOR) {
        const axf::AxFVersion withIOR = axf::AxFVersion::forFeature(19);
        // The version is only ever raised, so it covers the volumetric item and, when the volume
        // stores its index, that feature as well.
        if (axf::AxFVersion::less(version, withIOR)) version = withIOR;
    }

    auto base = std::make_shared<AxFRepresentationItem>(axf::AxFRepresentationKind::Volumetric, version);
    base->setParameter<std::wstring>("PhaseFunction", ov::latin1_to_wstring(phaseFunction));
    base->representationClass = volumetric;
    base->setResourceItem(axf::SigmaA, std::make_unique<AxFResourceItem>(sigmaA.toResource(), 0));
    base->setResourceItem(axf::SigmaS, std::make_unique<AxFResourceItem>(sigmaS.toResource(), 0));
    base->setResourceItem(axf::PhaseFuncG,
                          std::make_unique<AxFResourceItem>(
                              axf::resource::makeUniformResource(static_cast<float>(phaseG),
                                                                 axf::getTextureTypeSemantic(axf::PhaseFuncG)),
                              0));
    // The very resource given to the coat, so both indices are identical, as the reader demands.
    if (carriesIOR) base->setResourceItem(axf::VolumeIOR, std::make_unique<AxFResourceItem>(iorResource, 0));

    // The reader looks for these two parts: the base item and the coating layer.
    auto layered = std::make_shared<brdf::LayeredRepresentation>();
    layered->baseLayer = base;
    layered->layers.push_back(layer);
    return layered;
}

std::shared_ptr<AxFRepresentationItem> TranslucentMaterial::toRepresentationItem(bool copyTextures) const {
    // The layered representation is a temporary that is released after this statement, while the
    // returned pointer owns the item made from it.
    return std::shared_ptr<AxFRepresentationItem>(toLayeredRepresentation(copyTextures)->createRepresentationItem());
}

bool TranslucentMaterial::writeToAxF(axf::AxFMaterialNode* material, std::int32_t& index, int resourceWriteMode,
                                     bool toEditGroup) const {
    // The textures are shared, not copied, because the item is needed only until the end of this
    // call.
    const std::shared_ptr<AxFRepresentationItem> item = toRepresentationItem(false);
    if (!item || !item->writeToNode(material, index, resourceWriteMode, toEditGroup, nullptr))
        throw std::runtime_error("Writing to AxF failed");
    // The result is always true, as a failed write has already thrown.
    return true;
}

// Replaces only this material's pointer: copies made earlier keep the old lobe, and so does the
// specular lobe if both were one resource. The coating's model choices are left as they are.
void TranslucentMaterial::setUniformTransmissionLobe(double value) {
    transmissionLobe =
        axf::resource::makeUniformResource(static_cast<float>(value), resourceType(axf::EResourceTypeBase::Lobe));
}

}  // namespace KORVELT::translucency
