// The coating layer: its model entries and AxF forms (the addition operator of a specular and a
// transmission model, and the older clear coat filter), its textures with their defaults, and
// the three forms it is written back in.
#include "processing/brdf/coating_layer.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <vector>

#include "axf/nodes/node_classes.h"
#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "axf/resource/uniform_color.h"
#include "processing/brdf/detail/enum_entry.h"

namespace KORVELT::brdf {

namespace {

using axf::AxFRepresentationKind;
using axf::AxFVersion;
using axf::resource::AxFRepresentationItem;
using axf::resource::AxFResourceItem;
using axf::resource::makeUniformResource;
using detail::makeEntry;

// Wraps makeEntry so that the resource factories below can pass a plain enum value where an entry
// is expected.
ResourceType resourceType(axf::EResourceTypeBase::value_type value) { return makeEntry<ResourceType>(value); }

// A text parameter as an entry: absent or empty is unset, an unknown key a set entry that no
// rule accepts. False for a parameter of another type.
template <class Entry>
bool readEntry(const AxFRepresentationItem& item, const char* name, Entry& out) {
    // The entry is cleared first, so every early return leaves it unset and no value from an
    // earlier read survives.
    out.reset();
    const auto found = item.parameters.find(name);
    if (found == item.parameters.end()) return true;
    const auto* text = boost::get<std::wstring>(&found->second);
    if (text == nullptr) return false;
    if (!text->empty()) out.assign(*text);
    return true;
}

// Leaves a parameter alone when it already holds this type and value. A parameter of another type
// makes boost::get return null, so it is replaced just like a missing one.
template <class T>
void setIfDifferent(AxFRepresentationItem& item, const char* name, const T& value) {
    const auto found = item.parameters.find(name);
    if (found != item.parameters.end()) {
        if (const T* current = boost::get<T>(&found->second); current != nullptr && *current == value) return;
    }
    item.setParameter<T>(name, value);
}

// Stores an entry as its wide text key, the form readEntry takes back; a text that is empty reads
// back as unset.
template <class Base>
void setKey(AxFRepresentationItem& item, const char* name, const ov::SmartEnum<Base>& value) {
    setIfDifferent<std::wstring>(item, name, value.wstring());
}

// Brings a transmission model item in line with the specification. It may run on a fresh child or
// on a clone that already carries parameters, so it also removes what no longer applies.
void writeTransmissionModelParameters(AxFRepresentationItem& item, const CoatingLayer::Specification& spec) {
    setKey(item, "TransmissionModel", spec.transmissionModel);
    setKey(item, "TransmissionVariant", spec.transmissionVariant);
    setKey(item, "FresnelVariant", spec.fresnelVariant);
    // Only the GGX transmission carries a geometry term. For the Dirac models the key is erased,
    // so that one left over from earlier parameters does not stay; erasing an absent key does
    // nothing.
    if (spec.transmissionModel == ETransmissionModelBase::GGX)
        setIfDifferent<std::wstring>(item, "GeometryTerm", L"Ross2005");
    else
        item.parameters.erase("GeometryTerm");
    item.version.assign(AxFVersion::forFeature(20));
}

// Brings a specular model item in line with the specification. Anisotropic and NumLobes are
// derived from the lobe resource attached to the item, so the lobes have to be attached before
// this is called.
void writeSpecularModelParameters(AxFRepresentationItem& item, const CoatingLayer::Specification& spec) {
    setKey(item, "Model", spec.reflectionModel);
    setKey(item, "Variant", spec.reflectionVariant);
    setIfDifferent<bool>(item, "Fresnel", true);
    setKey(item, "FresnelVariant", spec.fresnelVariant);
    setIfDifferent<bool>(item, "Normalized", true);
    // Without a lobe item, or when it does not evaluate, the item is described as one isotropic
    // lobe. Otherwise more than one channel means anisotropic and each piece counts as a lobe: a
    // two-channel resource with three pieces gives Anisotropic true and NumLobes 3.
    bool anisotropic = false;
    std::int32_t lobes = 1;
    if (const AxFResourceItem* lobeItem = item.findResourceItem(axf::SpecularLobes, false)) {
        if (const auto lobe = lobeItem->evaluateResource(false, nullptr)) {
            anisotropic = lobe->getChannelCount() > 1;
            lobes = static_cast<std::int32_t>(lobe->pieces.size());
        }
    }
    setIfDifferent<bool>(item, "Anisotropic", anisotropic);
    setIfDifferent<std::int32_t>(item, "NumLobes", lobes);
    item.version.assign(AxFVersion::forFeature(20));
}

// The filter form stores only the transmission keys. The Fresnel variant is not written;
// initialize assumes SimpleFresnel when it reads a filter, and canStoreAsClearCoatFilter admits no
// other set variant.
void writeClearCoatFilterParameters(AxFRepresentationItem& item, const CoatingLayer::Specification& spec) {
    setKey(item, "TransmissionModel", spec.transmissionModel);
    setKey(item, "TransmissionVariant", spec.transmissionVariant);
    item.version.assign(
        AxFVersion::forFeature(spec.transmissionModel == ETransmissionModelBase::NonRefractiveDirac ? 4 : 1));
}

std::unique_ptr<AxFRepresentationItem> makeItem(std::int32_t kind, const AxFVersion& version) {
    return std::make_unique<AxFRepresentationItem>(kind, version);
}

// Placeholder for new model children; the parameter writers assign the real version once the child
// is filled.
constexpr AxFVersion kUnsetVersion(-1, -1, -1);

// Accepts exactly one specular and one transmission child, in either order. An addition of two
// specular models, or one with a third child, is refused here and then by initialize, as it is no
// clear coat filter either.
bool isAdditionOfModels(const AxFRepresentationItem& item) {
    if (item.kind != AxFRepresentationKind::AdditionOperator || item.children.size() != 2) return false;
    const std::int32_t a = item.children[0]->kind, b = item.children[1]->kind;
    return (a == AxFRepresentationKind::SpecularModel && b == AxFRepresentationKind::TransmissionModel) ||
           (a == AxFRepresentationKind::TransmissionModel && b == AxFRepresentationKind::SpecularModel);
}

// Wraps the resource in a new resource item owned by the target. One resource may be attached to
// several targets; each gets its own item around the shared data.
AxFResourceItem* attach(AxFRepresentationItem* target, std::int32_t type, const CoatResourcePtr& resource) {
    return target->setResourceItem(type, std::make_unique<AxFResourceItem>(resource, 0));
}

}  // namespace

// Checks which combinations of entries the layer can represent. For example, GGX transmission
// without a variant, with GGX and Ross2005 reflection and SimpleFresnel, passes; the same without
// a reflection model fails at the first branch.
bool CoatingLayer::Specification::isValid() const {
    if (!transmissionModel.isSet()) return false;
    if (transmissionModel == ETransmissionModelBase::GGX) {
        if (transmissionVariant.isSet() || !reflectionModel.isSet()) return false;
    } else if (transmissionModel == ETransmissionModelBase::RefractiveDirac) {
        if (transmissionVariant.isSet() && transmissionVariant != ETransmissionVariantBase::NoSolidAngleCompression)
            return false;
    } else if (transmissionModel == ETransmissionModelBase::NonRefractiveDirac) {
        if (transmissionVariant.isSet() && transmissionVariant != ETransmissionVariantBase::DSPBR2020x) return false;
    } else {
        // Keys that readEntry took over without knowing them end up here, as they match none of
        // the three supported models.
        return false;
    }
    // A reflection variant has no meaning without its model. A coat with neither is valid for the
    // two Dirac transmissions, and that is what a clear coat filter yields.
    if (!reflectionModel.isSet() && reflectionVariant.isSet()) return false;
    if (reflectionModel.isSet() &&
        (reflectionModel != EBrdfModelTypeBase::GGX || reflectionVariant != EBrdfModelVariantBase::Ross2005))
        return false;
    return !fresnelVariant.isSet() || fresnelVariant == EFresnelVariantBase::SimpleFresnel;
}

CoatingLayer::CoatingLayer() : colorSpec(axf::resource::ColorSpec::sRgbE()) {}

CoatingLayer::~CoatingLayer() = default;

// Returns the layer to having no item, entries, overrides or cached values. The colour spec is
// left as it is; initialize and setup assign it themselves once they go on to build a layer.
void CoatingLayer::reset() {
    item.reset();
    // The cache is keyed by raw resource item pointers. Once the item is released, a new resource
    // item could be allocated at the same address and would otherwise be answered with the old
    // texture.
    textures.clear();
    SamplingOverrides none;
    textures.setOverrides(none);
    {
        std::lock_guard lock(cacheMutex);
        cachedSize.reset();
        cachedResolution.reset();
    }
    spec = Specification();
}

AxFRepresentationItem* CoatingLayer::transmissionChild() const {
    return item ? item->findChildOfKind(AxFRepresentationKind::TransmissionModel) : nullptr;
}

AxFRepresentationItem* CoatingLayer::specularChild() const {
    return item ? item->findChildOfKind(AxFRepresentationKind::SpecularModel) : nullptr;
}

// The transmission child is asked first and the specular child serves as fallback, so when both
// hold a normal or an index of refraction the transmission one wins. Passing axf::None leaves that
// side out, which the lobe and colour getters use to avoid picking up the other side's texture.
const AxFResourceItem* CoatingLayer::findResourceItem(int transmissionType, int specularType) const {
    if (transmissionType != axf::None)
        if (const AxFRepresentationItem* child = transmissionChild())
            if (const AxFResourceItem* found = child->findResourceItem(transmissionType, false)) return found;
    if (specularType != axf::None)
        if (const AxFRepresentationItem* child = specularChild()) return child->findResourceItem(specularType, false);
    return nullptr;
}

CoatResourcePtr CoatingLayer::lookup(const AxFResourceItem* resourceItem) const {
    return resourceItem != nullptr ? textures.lookup(resourceItem) : CoatResourcePtr();
}

// The override counts only when it is present and not null; otherwise the layer's own colour spec
// applies. It decides the channel count of the default transmission colour.
CoatColorSpecPtr CoatingLayer::effectiveColorSpec() const {
    const SamplingOverrides overrides = textures.getOverrides();
    if (overrides.colorSpec && *overrides.colorSpec) return *overrides.colorSpec;
    return colorSpec;
}

// Reads the coat from either accepted form. An addition operator is adopted as it is and shared
// with the caller, while a clear coat filter is converted into a new addition operator, so the
// rest of the class deals with one structure only.
bool CoatingLayer::initialize(const std::shared_ptr<AxFRepresentationItem>& source,
                              const CoatColorSpecPtr& givenColorSpec) {
    // Resetting before the null check means that a null source also drops the previous coat.
    reset();
    if (!source) return false;
    // A null colour spec would leave the default transmission colour without channels.
    const CoatColorSpecPtr layerColorSpec = givenColorSpec ? givenColorSpec : axf::resource::ColorSpec::sRgbE();
    if (isAdditionOfModels(*source)) {
        colorSpec = layerColorSpec;
        const AxFRepresentationItem* transmission = source->findChildOfKind(AxFRepresentationKind::TransmissionModel);
        const AxFRepresentationItem* specular = source->findChildOfKind(AxFRepresentationKind::SpecularModel);
        Specification read;
        // The Fresnel variant can appear on both children. The specification keeps the specular
        // one; the transmission one is only checked to be unset or SimpleFresnel.
        FresnelVariantEntry transmissionFresnel;
        if (!readEntry(*transmission, "TransmissionModel", read.transmissionModel) ||
            !readEntry(*transmission, "TransmissionVariant", read.transmissionVariant) ||
            !readEntry(*transmission, "FresnelVariant", transmissionFresnel) ||
            !readEntry(*specular, "Model", read.reflectionModel) ||
            !readEntry(*specular, "Variant", read.reflectionVariant) ||
            !readEntry(*specular, "FresnelVariant", read.fresnelVariant))
            return false;
        spec = read;
        if (!spec.isValid()) return false;
        if (transmissionFresnel.isSet() && transmissionFresnel != EFresnelVariantBase::SimpleFresnel) return false;
        // The source becomes the item only after all checks have passed, so a refused addition
        // operator leaves the layer without one.
        item = source;
        return true;
    }
    if (source->kind != AxFRepresentationKind::ClearCoatFilter) return false;

    // The older form: converted into the addition operator.
    colorSpec = layerColorSpec;
    // The filter has one set of textures, whereas the operator keeps them per model, so both
    // children are created here and filled from the source below. The raw child pointers stay
    // valid because the operator owns the children and item owns the operator.
    auto converted =
        std::make_shared<AxFRepresentationItem>(AxFRepresentationKind::AdditionOperator, AxFVersion::forFeature(0));
    converted->representationClass.assign(axf::ERepresentationClassBase::SVBSDF);
    AxFRepresentationItem* transmission =
        converted->addChild(makeItem(AxFRepresentationKind::TransmissionModel, kUnsetVersion));
    AxFRepresentationItem* specular =
        converted->addChild(makeItem(AxFRepresentationKind::SpecularModel, kUnsetVersion));
    item = converted;

    Specification read;
    if (!readEntry(*source, "TransmissionModel", read.transmissionModel) ||
        !readEntry(*source, "TransmissionVariant", read.transmissionVariant))
        return false;
    // No Fresnel parameter is read from a filter, so SimpleFresnel is fixed. The reflection model
    // stays unset, which makes isValid refuse GGX transmission here and leaves the two Dirac
    // models.
    read.fresnelVariant.assign(EFresnelVariantBase::SimpleFresnel);
    spec = read;
    if (!spec.isValid()) return false;

    // The normal is taken over only if its resource evaluates. Each child gets its own clone
    // because a resource item has a single owner.
    if (const AxFResourceItem* normal = source->findResourceItem(axf::ClearCoatNormal, false);
        normal != nullptr && normal->evaluateResource(false, nullptr)) {
        transmission->setResourceItem(axf::TransmissionNormal, normal->clone(0));
        specular->setResourceItem(axf::SpecularNormal, normal->clone(0));
    }
    // The index of refraction goes to the transmission child alone; getIORTexture asks that child
    // first, so it is still found.
    if (const AxFResourceItem* ior = source->findResourceItem(axf::ClearCoatIOR, false))
        transmission->setResourceItem(axf::TransmissionIOR, ior->clone(0));
    // The lobe must be in place before writeSpecularModelParameters reads it for Anisotropic and
    // NumLobes. It is not handed out as a texture, because getReflectionLobeTexture returns null
    // while the reflection model is unset.
    attach(specular, axf::SpecularLobes, makeUniformResource(0.0f, resourceType(axf::EResourceTypeBase::Lobe)));
    writeTransmissionModelParameters(*transmission, spec);
    writeSpecularModelParameters(*specular, spec);
    return true;
}

// Builds a representation item from the node and goes through initialize. A null node gives the
// same result as a null source: an empty layer and false.
bool CoatingLayer::initializeFromNode(axf::AxFRepresentationNode* node, const CoatColorSpecPtr& givenColorSpec) {
    if (node == nullptr) {
        reset();
        return false;
    }
    return initialize(std::make_shared<AxFRepresentationItem>(node, nullptr), givenColorSpec);
}

// An override wins over the largest size found in the item, and without either the size is zero.
// The result is kept until reset or setSamplingOptions drops it; the lock lets const callers on
// several threads fill it.
PhysicalSize CoatingLayer::getPhysicalSize() const {
    std::lock_guard lock(cacheMutex);
    if (!cachedSize) {
        const SamplingOverrides overrides = textures.getOverrides();
        if (overrides.physicalSize)
            cachedSize = PhysicalSize((*overrides.physicalSize)[0], (*overrides.physicalSize)[1]);
        else
            cachedSize = item ? item->getMaxPhysicalSize() : PhysicalSize(0.0, 0.0);
    }
    return *cachedSize;
}

// Works like getPhysicalSize, with its own cached value under the same mutex.
PixelSize CoatingLayer::getResolution() const {
    std::lock_guard lock(cacheMutex);
    if (!cachedResolution) {
        const SamplingOverrides overrides = textures.getOverrides();
        if (overrides.resolution)
            cachedResolution = PixelSize((*overrides.resolution)[0], (*overrides.resolution)[1]);
        else
            cachedResolution = item ? item->getMaxResolution() : PixelSize(0, 0);
    }
    return *cachedResolution;
}

std::shared_ptr<ClearCoatTransmissionModel> CoatingLayer::createTransmissionModel() const {
    if (!item) return nullptr;
    return createClearCoatTransmissionModel(getTransmissionModel(), getTransmissionVariant());
}

bool CoatingLayer::isNonRefractive() const {
    return spec.transmissionModel == ETransmissionModelBase::NonRefractiveDirac;
}

// Either child can supply the normal, the transmission one first.
CoatResourcePtr CoatingLayer::getNormalTexture(bool createDefault) const {
    if (auto found = lookup(findResourceItem(axf::TransmissionNormal, axf::SpecularNormal))) return found;
    return createDefault ? makeDefaultNormalResource() : nullptr;
}

CoatResourcePtr CoatingLayer::getIORTexture(bool createDefault) const {
    if (auto found = lookup(findResourceItem(axf::TransmissionIOR, axf::SpecularIOR))) return found;
    return createDefault ? makeDefaultIORResource() : nullptr;
}

// Without GGX reflection the result is null even if a default is asked for, and even if the item
// holds a lobe, as a converted filter does.
CoatResourcePtr CoatingLayer::getReflectionLobeTexture(bool createDefault) const {
    if (spec.reflectionModel != EBrdfModelTypeBase::GGX) return nullptr;
    if (auto found = lookup(findResourceItem(axf::None, axf::SpecularLobes))) return found;
    return createDefault ? makeDefaultLobeResource() : nullptr;
}

CoatResourcePtr CoatingLayer::getTransmissionLobeTexture(bool createDefault) const {
    if (spec.transmissionModel != ETransmissionModelBase::GGX) return nullptr;
    if (auto found = lookup(findResourceItem(axf::TransmissionLobes, axf::None))) return found;
    return createDefault ? makeDefaultLobeResource() : nullptr;
}

// Only a coat with a reflection model and without the DSPBR2020x variant has a transmission
// colour. setup attaches the colour under the same condition, so the two must be changed together.
CoatResourcePtr CoatingLayer::getTransmissionColorTexture(bool createDefault) const {
    if (!spec.reflectionModel.isSet() || spec.transmissionVariant == ETransmissionVariantBase::DSPBR2020x)
        return nullptr;
    if (auto found = lookup(findResourceItem(axf::TransmissionColor, axf::None))) return found;
    return createDefault ? makeDefaultTransmissionColorResource(effectiveColorSpec()) : nullptr;
}

// Has the condition of the transmission colour and also leaves out GGX transmission, just as setup
// does when it attaches this texture.
CoatResourcePtr CoatingLayer::getInternalReflectionTexture(bool createDefault) const {
    if (!spec.reflectionModel.isSet() || spec.transmissionVariant == ETransmissionVariantBase::DSPBR2020x ||
        spec.transmissionModel == ETransmissionModelBase::GGX)
        return nullptr;
    if (auto found = lookup(findResourceItem(axf::InternalReflectionAmount, axf::None))) return found;
    return createDefault ? makeDefaultInternalReflectionResource() : nullptr;
}

// Reduces the index of refraction to one number: a textured one gives its mean, and a coat without
// one gives the default resource's value.
float CoatingLayer::getUniformIOR() const {
    const CoatResourcePtr ior = getIORTexture(true);
    return ior ? ior->getMeanValue() : 1.0f;
}

void CoatingLayer::sampleNormal(float out[3], float u, float v) const {
    const CoatResourcePtr normal = getNormalTexture(true);
    // When sampling fails, the flat normal (0, 0, 1) is returned, so the caller gets a usable
    // direction in either case.
    if (!normal->sample(out, 3, u, v, ImageOrigin(), 0, true, true, 0)) {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = 1.0f;
    }
}

// Tells whether the normal texture says anything beyond a flat surface, looking at the first image
// of the first piece. The comparison is exact, so a constant (0, 0, 0.999) already counts as a
// map. A missing or empty texture does not.
bool CoatingLayer::hasNormalMap() const {
    const CoatResourcePtr normal = lookup(findResourceItem(axf::TransmissionNormal, axf::SpecularNormal));
    if (!normal || normal->pieces.empty() || !normal->pieces.front() || normal->pieces.front()->empty()) return false;
    const axf::resource::Texture& image = normal->pieces.front()->front();
    const std::uint64_t pixels = image.getWidth() * image.getHeight() * image.getDepth();
    const std::uint64_t channels = image.getChannels();
    if (pixels == 0 || image.data() == nullptr) return false;
    // Fewer than three components cannot be a flat (0, 0, 1): count it as a map rather than
    // read past the pixel.
    if (channels < 3) return true;
    const float* first = image.data();
    if (first[0] != 0.0f || first[1] != 0.0f || first[2] != 1.0f) return true;
    // The first pixel is known to be flat here, so the others need only equal it, extra channels
    // included. In a 2 by 2 image with 4 channels, p runs from 1 to 3 and compares the values
    // starting at 4, 8 and 12 with those starting at 0.
    for (std::uint64_t p = 1; p < pixels; ++p)
        if (!std::equal(first, first + channels, first + p * channels)) return true;
    return false;
}

// Builds a new addition operator from the given textures and fills the gaps with defaults. The
// order matters: the texture getters used for the defaults consult spec, colorSpec and item, so
// these are assigned before the first getter is called.
bool CoatingLayer::setup(const Specification& value, const CoatResourcePtr& normal, const CoatResourcePtr& ior,
                         const CoatResourcePtr& transmissionLobe, const CoatResourcePtr& reflectionLobe,
                         const CoatResourcePtr& transmissionColor, const CoatResourcePtr& internalReflection,
                         const CoatColorSpecPtr& givenColorSpec) {
    reset();
    colorSpec = givenColorSpec ? givenColorSpec : axf::resource::ColorSpec::sRgbE();
    spec = value;
    auto built = std::make_shared<AxFRepresentationItem>(AxFRepresentationKind::AdditionOperator, kUnsetVersion);
    built->representationClass.assign(axf::ERepresentationClassBase::SVBSDF);
    AxFRepresentationItem* specular = built->addChild(makeItem(AxFRepresentationKind::SpecularModel, kUnsetVersion));
    AxFRepresentationItem* transmission =
        built->addChild(makeItem(AxFRepresentationKind::TransmissionModel, kUnsetVersion));
    item = built;

    // The new children hold no textures yet, so the getter finds nothing and returns the default.
    // The same resource is then attached to both children, which keeps their normals identical;
    // the index of refraction is handled the same way.
    const CoatResourcePtr n = normal ? normal : getNormalTexture(true);
    attach(transmission, axf::TransmissionNormal, n);
    attach(specular, axf::SpecularNormal, n);
    const CoatResourcePtr i = ior ? ior : getIORTexture(true);
    attach(transmission, axf::TransmissionIOR, i);
    attach(specular, axf::SpecularIOR, i);

    const bool ggxTransmission = spec.transmissionModel == ETransmissionModelBase::GGX;
    const bool ggxReflection = spec.reflectionModel == EBrdfModelTypeBase::GGX;
    // When both sides are GGX and neither lobe is given, one default is made for both instead of
    // two separate ones. If only one lobe is given, the other side gets the default and not a copy
    // of the given one.
    CoatResourcePtr sharedLobe;
    if (ggxTransmission && ggxReflection && !transmissionLobe && !reflectionLobe)
        sharedLobe = getReflectionLobeTexture(true);
    if (ggxTransmission) {
        const CoatResourcePtr lobe = sharedLobe         ? sharedLobe
                                     : transmissionLobe ? transmissionLobe
                                                        : getTransmissionLobeTexture(true);
        attach(transmission, axf::TransmissionLobes, lobe);
    }
    if (ggxReflection) {
        const CoatResourcePtr lobe = sharedLobe       ? sharedLobe
                                     : reflectionLobe ? reflectionLobe
                                                      : getReflectionLobeTexture(true);
        attach(specular, axf::SpecularLobes, lobe);
    }
    // A colour or internal reflection that the specification has no place for is dropped here,
    // even if the caller passed one. With GGX transmission the colour is attached but the internal
    // reflection is not.
    if (spec.reflectionModel.isSet() && spec.transmissionVariant != ETransmissionVariantBase::DSPBR2020x) {
        attach(transmission, axf::TransmissionColor,
               transmissionColor ? transmissionColor : getTransmissionColorTexture(true));
        if (!ggxTransmission)
            attach(transmission, axf::InternalReflectionAmount,
                   internalReflection ? internalReflection : getInternalReflectionTexture(true));
    }
    // The parameters come last because the specular writer derives its lobe count and anisotropy
    // from the lobes attached above.
    writeTransmissionModelParameters(*transmission, spec);
    writeSpecularModelParameters(*specular, spec);
    return true;
}

// Turns plain values into uniform resources and passes them to setup. Values that the
// specification does not use are left as null resources.
bool CoatingLayer::setupFromValues(const Specification& value, const float normal[3], float ior, float transmissionLobe,
                                   float reflectionLobe, const axf::resource::UniformColor* transmissionColor,
                                   float internalReflection, const CoatColorSpecPtr& givenColorSpec) {
    const CoatResourcePtr n = makeUniformResource(std::vector<float>{normal[0], normal[1], normal[2]}, ResourceType());
    const CoatResourcePtr i = makeUniformResource(ior, resourceType(axf::EResourceTypeBase::IOR));
    const bool ggxTransmission = value.transmissionModel == ETransmissionModelBase::GGX;
    CoatResourcePtr tLobe, rLobe, color, internal;
    if (ggxTransmission) tLobe = makeUniformResource(transmissionLobe, resourceType(axf::EResourceTypeBase::Lobe));
    // Equal roughness on both sides shares one resource: 0.2 and 0.2 give a single lobe, 0.2 and
    // 0.3 give two.
    if (value.reflectionModel == EBrdfModelTypeBase::GGX)
        rLobe = ggxTransmission && transmissionLobe == reflectionLobe
                    ? tLobe
                    : makeUniformResource(reflectionLobe, resourceType(axf::EResourceTypeBase::Lobe));
    const bool colored =
        value.reflectionModel.isSet() && value.transmissionVariant != ETransmissionVariantBase::DSPBR2020x;
    // With a null colour the resource stays empty, and setup then attaches the default
    // transmission colour.
    if (colored && transmissionColor != nullptr) color = transmissionColor->toResource();
    if (colored && !ggxTransmission) internal = makeUniformResource(internalReflection);
    return setup(value, n, i, tLobe, rLobe, color, internal, givenColorSpec);
}

// Starts from the current overrides, so origin, resolution and size are kept. A null value removes
// the override, and the layer's own colour spec applies again.
void CoatingLayer::setColorSpecOverride(const CoatColorSpecPtr& value) {
    SamplingOverrides overrides = textures.getOverrides();
    if (value)
        overrides.colorSpec = value;
    else
        overrides.colorSpec.reset();
    textures.setOverrides(overrides);
}

// Replaces the whole set of overrides: a setting whose bit is missing is cleared, not kept from an
// earlier call. With flags 6, resolution and physical size are overridden, while an earlier origin
// or colour spec override is gone unless a new spec is passed.
void CoatingLayer::setSamplingOptions(int flags, const ImageOrigin& origin, const std::uint32_t resolution[2],
                                      const double physicalSize[2], const CoatColorSpecPtr& value) {
    SamplingOverrides overrides;
    if (flags & 1)
        overrides.origin = origin.isSet() ? origin : makeEntry<ImageOrigin>(axf::EImageOriginBase::BOTTOM_LEFT);
    if (flags & 2) {
        // The product is formed in 64 bits because 65536 by 65536 would wrap to zero in 32 bits
        // and be taken for no resolution. A zero in either component discards both: 0 by 512 takes
        // the item's own resolution as a whole.
        const bool given = resolution != nullptr && std::uint64_t(resolution[0]) * resolution[1] != 0;
        const PixelSize own = item ? item->getMaxResolution() : PixelSize(0, 0);
        overrides.resolution = given ? std::array<std::uint32_t, 2>{resolution[0], resolution[1]}
                                     : std::array<std::uint32_t, 2>{own.first, own.second};
    }
    if (flags & 4) {
        // As with the resolution, a single zero component makes the item's own size replace the
        // pair.
        const bool given = physicalSize != nullptr && physicalSize[0] * physicalSize[1] != 0.0;
        const PhysicalSize own = item ? item->getMaxPhysicalSize() : PhysicalSize(0.0, 0.0);
        overrides.physicalSize = given ? std::array<double, 2>{physicalSize[0], physicalSize[1]}
                                       : std::array<double, 2>{own.first, own.second};
    }
    if (value) overrides.colorSpec = value;
    {
        // Both cached values may come from the previous overrides, so they are dropped and
        // computed again on the next request.
        std::lock_guard lock(cacheMutex);
        cachedSize.reset();
        cachedResolution.reset();
    }
    textures.setOverrides(overrides);
    if (flags & 8)
        textures.setExpandUniform(nullptr, false);
    else
        textures.setKeepUniform();
}

// The layering form needs GGX reflection with Ross2005. The target class then decides the
// transmission: surface classes take the Dirac models, the volumetric class takes GGX without a
// variant, and other classes are refused.
bool CoatingLayer::canStoreAsLayering(const RepresentationClass& targetClass) const {
    if (spec.reflectionModel != EBrdfModelTypeBase::GGX || spec.reflectionVariant != EBrdfModelVariantBase::Ross2005 ||
        !spec.transmissionModel.isSet())
        return false;
    const auto& tm = spec.transmissionModel;
    const auto& tv = spec.transmissionVariant;
    if (targetClass == axf::ERepresentationClassBase::SVBRDF ||
        targetClass == axf::ERepresentationClassBase::EnergyPreservingSVBRDF)
        return (tm == ETransmissionModelBase::RefractiveDirac && !tv.isSet()) ||
               (tm == ETransmissionModelBase::NonRefractiveDirac &&
                (!tv.isSet() || tv == ETransmissionVariantBase::DSPBR2020x));
    if (targetClass == axf::ERepresentationClassBase::Volumetric)
        return tm == ETransmissionModelBase::GGX && !tv.isSet();
    return false;
}

// The filter form has no place for a reflection model, so a coat fits at most one of the two
// forms.
bool CoatingLayer::canStoreAsClearCoatFilter(const RepresentationClass& targetClass) const {
    if (spec.reflectionModel.isSet()) return false;
    if (spec.fresnelVariant.isSet() && spec.fresnelVariant != EFresnelVariantBase::SimpleFresnel) return false;
    const auto& tm = spec.transmissionModel;
    const auto& tv = spec.transmissionVariant;
    const bool volumetric = targetClass == axf::ERepresentationClassBase::Volumetric;
    // Car paint and volumetric targets take only the refractive model, with its variant unset or
    // NoSolidAngleCompression. For the other classes the refractive model must name
    // NoSolidAngleCompression explicitly, while the non-refractive one may leave its variant unset
    // or use DSPBR2020x.
    if (targetClass == axf::ERepresentationClassBase::CarPaint || volumetric) {
        if (tm != ETransmissionModelBase::RefractiveDirac ||
            (tv.isSet() && tv != ETransmissionVariantBase::NoSolidAngleCompression))
            return false;
    } else if (!(tm == ETransmissionModelBase::RefractiveDirac &&
                 tv == ETransmissionVariantBase::NoSolidAngleCompression) &&
               !(tm == ETransmissionModelBase::NonRefractiveDirac &&
                 (!tv.isSet() || tv == ETransmissionVariantBase::DSPBR2020x))) {
        return false;
    }
    // storeAsClearCoatFilter and writeToCarPaintNode write no normal for volumetric targets, so a
    // coat with a real normal map is refused instead of losing it.
    if (volumetric && hasNormalMap()) return false;
    // These targets take a uniform index of refraction only. No default is requested, so a coat
    // without one passes.
    if (targetClass == axf::ERepresentationClassBase::DodAzuze2 || volumetric) {
        const CoatResourcePtr ior = getIORTexture(false);
        if (ior && ior->isTexture) return false;
    }
    return true;
}

// Layering is tried first. For an SVBRDF target, GGX and Ross2005 reflection over RefractiveDirac
// without a variant gives 0. With NoSolidAngleCompression the layering is refused, the reflection
// model rules out the filter too, and the result is 2.
int CoatingLayer::getStorageForm(const RepresentationClass& targetClass) const {
    if (spec.reflectionModel == EBrdfModelTypeBase::GGX && canStoreAsLayering(targetClass)) return 0;
    if (canStoreAsClearCoatFilter(targetClass)) return 1;
    return 2;
}

// Adds a copy of the coat to the layering operator, which then owns it; the layer keeps its own
// item. All conditions are checked before anything is removed, so a refused call leaves the
// operator unchanged.
bool CoatingLayer::storeAsLayering(AxFRepresentationItem* layeringItem, const RepresentationClass& targetClass,
                                   bool removeExisting) const {
    if (layeringItem == nullptr || layeringItem->kind != AxFRepresentationKind::LayeringOperator ||
        !canStoreAsLayering(targetClass) || !item)
        return false;
    if (removeExisting) {
        auto& children = layeringItem->children;
        // Runs from the back because erasing a child shifts the ones behind it, and those have
        // already been visited. SVBSDF is the class given to coats built here, so this removes an
        // earlier coat.
        for (std::size_t i = children.size(); i-- > 0;)
            if (children[i]->getRepresentationClass(false) == axf::ERepresentationClassBase::SVBSDF)
                children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::unique_ptr<AxFRepresentationItem> copy = item->clone(0);
    if (AxFRepresentationItem* transmission = copy->findChildOfKind(AxFRepresentationKind::TransmissionModel))
        writeTransmissionModelParameters(*transmission, spec);
    return layeringItem->addChild(std::move(copy)) != nullptr;
}

// Writes parameters and textures into an existing filter item. The texture items are cloned as the
// coat holds them, without the sampling overrides that the cached textures follow.
bool CoatingLayer::storeAsClearCoatFilter(AxFRepresentationItem* filterItem,
                                          const RepresentationClass& targetClass) const {
    if (filterItem == nullptr || filterItem->kind != AxFRepresentationKind::ClearCoatFilter ||
        !canStoreAsClearCoatFilter(targetClass))
        return false;
    writeClearCoatFilterParameters(*filterItem, spec);
    bool ok = true;
    // The volumetric filter is stored without a normal; canStoreAsClearCoatFilter has already
    // established that there is no normal map to lose.
    if (targetClass != axf::ERepresentationClassBase::Volumetric)
        if (const AxFResourceItem* normal = findResourceItem(axf::TransmissionNormal, axf::SpecularNormal))
            ok = filterItem->setResourceItem(axf::ClearCoatNormal, normal->clone(0)) != nullptr && ok;
    // The call stands before ok in the conjunction, so the index of refraction is stored even if
    // the normal failed, and the result still reports the failure.
    if (const AxFResourceItem* ior = findResourceItem(axf::TransmissionIOR, axf::SpecularIOR))
        ok = filterItem->setResourceItem(axf::ClearCoatIOR, ior->clone(0)) != nullptr && ok;
    return ok;
}

// Writes the coat directly into a node. Unlike storeAsClearCoatFilter it takes the textures
// through the cache, so the current sampling overrides affect what is written.
bool CoatingLayer::writeToCarPaintNode(axf::AxFRepresentationNode* node, const RepresentationClass& targetClass) const {
    if (node == nullptr || !canStoreAsClearCoatFilter(targetClass)) return false;
    const bool nonRefractive = isNonRefractive();
    const std::uint8_t noRefraction = nonRefractive ? 1 : 0;
    node->writeBooleanDataset("NoRefraction", &noRefraction, 0, nullptr);
    // Success is judged by whether the dataset exists after the write.
    bool ok = node->hasDataset("NoRefraction");
    node->setVersion(AxFVersion::forFeature(nonRefractive ? 4 : 1), true, true);
    const bool volumetric = targetClass == axf::ERepresentationClassBase::Volumetric;
    // A volumetric node carries no compression flag, so one from an earlier write is removed.
    // Otherwise the flag is 0 for NoSolidAngleCompression and 1 for the other variants.
    if (volumetric) {
        node->removeDataset("UseSolidAngleCompression");
    } else {
        const std::uint8_t compression =
            spec.transmissionVariant != ETransmissionVariantBase::NoSolidAngleCompression ? 1 : 0;
        node->writeBooleanDataset("UseSolidAngleCompression", &compression, 0, nullptr);
        ok = node->hasDataset("UseSolidAngleCompression") && ok;
    }
    const ResourceLocationType location = makeEntry<ResourceLocationType>(axf::EResourceLocationTypeBase::Default);
    // A texture the coat does not have counts as success and creates no lookup operator; a failure
    // means that the operator could not be obtained or the resource not written.
    auto store = [&](int type, const CoatResourcePtr& resource) {
        if (!resource) return true;
        axf::AxFResourceLookupOperatorNode* lookupNode = node->getLookupOperator(type, true);
        return lookupNode != nullptr && resource->writeToNode(lookupNode, location);
    };
    if (!volumetric)
        ok = store(axf::ClearCoatNormal, lookup(findResourceItem(axf::TransmissionNormal, axf::SpecularNormal))) && ok;
    ok = store(axf::ClearCoatIOR, lookup(findResourceItem(axf::TransmissionIOR, axf::SpecularIOR))) && ok;
    return ok;
}

// The flat normal, the one value for which hasNormalMap answers false on a filled image.
CoatResourcePtr makeDefaultNormalResource() {
    return makeUniformResource(std::vector<float>{0.0f, 0.0f, 1.0f}, ResourceType());
}

CoatResourcePtr makeDefaultIORResource() {
    return makeUniformResource(axf::getTextureTypeDefault(axf::TransmissionIOR, 1),
                               resourceType(axf::EResourceTypeBase::IOR));
}

// Serves the reflection and the transmission lobe alike, with the default value of the specular
// lobe type.
CoatResourcePtr makeDefaultLobeResource() {
    return makeUniformResource(axf::getTextureTypeDefault(axf::SpecularLobes, 1),
                               resourceType(axf::EResourceTypeBase::Lobe));
}

CoatResourcePtr makeDefaultInternalReflectionResource() {
    return makeUniformResource(axf::getTextureTypeDefault(axf::InternalReflectionAmount, 1));
}

// Repeats the default value once per channel of the colour spec, or three times without one, so
// that the channel count agrees with the spec attached to the resource.
CoatResourcePtr makeDefaultTransmissionColorResource(const CoatColorSpecPtr& value) {
    const std::size_t channels = value ? value->getNumChannels() : 3;
    CoatResourcePtr resource =
        makeUniformResource(std::vector<float>(channels, axf::getTextureTypeDefault(axf::TransmissionColor, 1)),
                            resourceType(axf::EResourceTypeBase::Color));
    resource->setColorSpec(value);
    return resource;
}

std::shared_ptr<CoatingLayer> makeCoatingLayer() { return std::make_shared<CoatingLayer>(); }

// The base destructor is protected and not virtual. The conversion is sound because the shared
// pointer was created for a CoatingLayer and keeps destroying it as that type.
std::shared_ptr<BSDFLayer> makeCoatingBSDFLayer() { return makeCoatingLayer(); }

}  // namespace KORVELT::brdf
