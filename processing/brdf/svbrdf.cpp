// The SVBRDF record: construction and reset, its parameter textures with their shared level
// storage, the Gaussian lobe packing for rendering, and the parameter-kind queries.
#include "processing/brdf/svbrdf.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/shadow_models.h"
#include "processing/utils/logging.h"

namespace KORVELT::brdf {

namespace {

using axf::resource::ColorSpec;
using axf::resource::Resource;

std::vector<SvbrdfResourcePtr> emptySlots() { return std::vector<SvbrdfResourcePtr>(kSvbrdfSlotCount); }

// Keeps one char per wide character, which is lossless for ASCII text; other characters lose their
// upper bits.
std::string narrow(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) out.push_back(static_cast<char>(c));
    return out;
}

// Exact equality: a NaN makes two texels unequal, which keeps an image holding one.
bool allTexelsEqual(const ov::Image<float>& image) {
    // Each value is compared with the same channel of the first texel, so the channels may differ
    // among themselves: with three channels, v[4] is held against v[1]. A single texel counts as
    // equal, and so does an empty image, which callers must rule out before they read a first
    // texel.
    const std::uint64_t channels = image.getChannels();
    const std::uint64_t count = image.getValueCount();
    const float* v = image.data();
    for (std::uint64_t i = channels; i < count; ++i)
        if (!(v[i] == v[i % channels])) return false;
    return true;
}

// Rearranges lobe images, which hold the angles of a texel side by side in their channels, into
// one image with a layer per angle and lobe. It checks every source first, so a mismatch throws
// before out is touched.
template <class Out>
void packLobes(const BrdfModelInfo& info, std::uint64_t width, std::uint64_t height,
               const std::vector<const ov::Image<float>*>& lobes, const ov::Image<float>* rotation,
               ov::Image<Out>& out) {
    const std::uint64_t params = info.numGaussParams;
    const std::uint64_t angles = info.gaussThetaAngles.size();
    const std::uint64_t lobeCount = lobes.size();
    // The counts come from files: every source must hold four values per angle at every texel
    // before the output is sized from them.
    const std::uint64_t needed = angles == 0 ? 0 : 4 * (angles - 1) + params;
    // Sources are indexed by the output's row and column, so their width and height must match
    // exactly. Seven angles with four parameters need 4 * 6 + 4 = 28 channels; with two parameters
    // the last angle needs just two, giving 26.
    for (const ov::Image<float>* lobe : lobes) {
        if (lobe == nullptr || lobe->getWidth() != width || lobe->getHeight() != height ||
            lobe->getDepth() < 1 || lobe->getChannels() < needed || (angles > 0 && lobe->isEmpty()))
            throw std::invalid_argument("lobe image does not match the Gaussian lobe table");
    }
    if (rotation != nullptr && (rotation->getWidth() != width || rotation->getHeight() != height ||
                                rotation->getChannels() < 1 || rotation->isEmpty()))
        throw std::invalid_argument("lobe image does not match the Gaussian lobe table");

    out.resize(ov::ImageDimensions(width, height, angles * lobeCount, params));
    // Covers a description without angles and an empty list of lobes as well as a zero image size.
    if (out.isEmpty()) return;
    std::fill(out.data(), out.data() + out.getValueCount(), Out(0.0f));
    const std::uint64_t layerSize = width * height * params;
    for (std::uint64_t i = 0; i < height; ++i) {
        for (std::uint64_t j = 0; j < width; ++j) {
            // The first channel holds the angle in radians; stepping by the channel count lets the
            // rotation image carry more than one.
            const float angle = rotation != nullptr ? rotation->data()[(i * width + j) * rotation->getChannels()] : 0.0f;
            const float c = std::cos(angle);
            const float s = std::sin(angle);
            for (std::uint64_t k = 0; k < angles; ++k) {
                for (std::uint64_t l = 0; l < lobeCount; ++l) {
                    const ov::Image<float>& lobe = *lobes[l];
                    // Sources keep four values per angle even when fewer are copied, hence the
                    // step of 4 rather than params.
                    const float* x = lobe.data() + (i * width + j) * lobe.getChannels() + 4 * k;
                    // The lobes of one angle lie next to each other: with two lobes, angle 3 of
                    // lobe 1 is in layer 1 + 3 * 2 = 7. Code that reads the layers depends on this
                    // order.
                    Out* d = out.data() + (l + k * lobeCount) * layerSize + (i * width + j) * params;
                    // The first two values are turned as a plane vector and the other two are
                    // copied. An angle of 90 degrees takes (1, 0) to (0, -1). With other parameter
                    // counts the rotation image has no effect.
                    if (params == 4 && angle != 0.0f) {
                        d[0] = Out(c * x[0] + s * x[1]);
                        d[1] = Out(c * x[1] - s * x[0]);
                        d[2] = Out(x[2]);
                        d[3] = Out(x[3]);
                    } else {
                        for (std::uint64_t p = 0; p < params; ++p) d[p] = Out(x[p]);
                    }
                }
            }
        }
    }
}

}  // namespace

// Types 5 and 32 give the same name, so a name does not identify one type.
std::string getParameterName(std::int32_t type) {
    switch (type) {
        case 0: return "DiffuseColor";
        case 1: return "Normal";
        case 2: return "SpecularColor";
        case 3: return "SpecularAmount";
        case 5: return "SpecularLobe";
        case 6: return "Fresnel";
        case 7: return "AnisoRotation";
        case 10: return "SheenColor";
        case 11: return "SheenLobe";
        case 13: return "TransmissionColor";
        case 23: return "ClearcoatNormal";
        case 24: return "ClearcoatIOR";
        case 25: return "Alpha";
        case 26: return "Height";
        case 32: return "SpecularLobe";
        default: throw std::runtime_error("Unsupported SVBRDF parameter");
    }
}

// The resource tables get their full length here, because the rest of the class reaches slots with
// at(), which throws on a shorter vector.
svbrdf::svbrdf()
    : transmissionModel(L"NonRefractiveDirac"), targetColorSpec(ColorSpec::sRgbE()) {
    resetCoatingMembers();
    parameterResources.resize(kSvbrdfSlotCount);
    coatingParameterResources.resize(kSvbrdfSlotCount);
}

// The entries must be assigned before the two factory calls, which build the coating objects from
// them. Changing an entry later does not by itself change the object built here. The resource
// tables are left to the caller.
void svbrdf::resetCoatingMembers() {
    coatingTransmissionModel.assign(ETransmissionModelBase::RefractiveDirac);
    coatingTransmissionVariant.assign(ETransmissionVariantBase::NoSolidAngleCompression);
    coatingReflectionModel.reset();
    coatingReflectionVariant.reset();
    coatingFresnelVariant.assign(EFresnelVariantBase::SimpleFresnel);
    coatingReflection =
        createClearCoatReflectionModel(coatingReflectionModel, coatingReflectionVariant, coatingFresnelVariant);
    coatingTransmission = createClearCoatTransmissionModel(coatingTransmissionModel, coatingTransmissionVariant);
}

void svbrdf::clearModel() {
    // Assigns through the base class, so just the model description is reset; the record's own
    // members follow one by one.
    static_cast<BrdfModelInfo&>(*this) = BrdfModelInfo();
    shadowModelKind = 0;
    hasCoating = false;
    brdfModel.reset();
    shadowModel.reset();
    resetCoatingMembers();
    sourceItem.reset();
    // Levels are held by shared pointers, so a resource someone else still owns keeps its pieces.
    // References returned earlier by setParameterTexture may dangle after this.
    levelStorage.clear();
    parameterResources = emptySlots();
    coatingParameterResources = emptySlots();
    diffuseColorFactor.reset();
    specularColorFactor.reset();
    normalExaggeration = 0.0f;
    hasShadowModel = false;
    resourceWarningIssued = false;
    targetColorSpec = ColorSpec::sRgbE();
}

// Finds or creates the level storage under a name, makes sure the slot has a resource, and
// attaches the storage to it as a piece. The caller fills the returned levels afterwards. They are
// shared with the resource, so what is written there is what the resource sees.
SvbrdfLevels& svbrdf::setParameterTexture(std::int32_t type, const ResourceType& semantic,
                                          const SvbrdfColorSpecPtr& colorSpec, std::size_t levelCount,
                                          const double* size, const ImageOrigin& origin, const std::string& name,
                                          bool replace) {
    // Comes first, so that a bad type throws before the record changes. A negative type becomes a
    // huge index and is rejected too.
    SvbrdfResourcePtr& slot = parameterResources.at(static_cast<std::size_t>(type));
    // The item describes the earlier textures. Were it kept, writeRepresentation would write it
    // instead of building a new one.
    sourceItem.reset();
    const std::string key = name.empty() ? narrow(axf::getTextureTypeSuffixText(type)) : name;
    SvbrdfLevelsPtr& levels = levelStorage[key];
    // A mismatch is logged and not refused: the existing vector is resized in place, which changes
    // it for every resource that already shares it.
    if (levels && levels->size() != levelCount) {
        BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3))
            << L"Number of levels (" << levelCount << L" ) does not match previous definition (" << levels->size()
            << L").";
    }
    if (!levels) levels = boost::make_shared<SvbrdfLevels>();
    levels->resize(levelCount);

    // An existing resource keeps its semantic, size, origin and colour spec unless replace is set;
    // the arguments for them are then unused.
    if (!slot || replace) {
        const double extent[2] = {size != nullptr ? size[0] : physicalSize[0],
                                  size != nullptr ? size[1] : physicalSize[1]};
        const bool noArea = extent[0] * extent[1] == 0.0;
        std::uint64_t texels = 0;
        if (!levels->empty()) {
            const auto& d = levels->front().getDimensions();
            texels = d.width * d.height * d.depth;
        }
        // The texels are those in storage before the caller fills it, so fresh levels count as 0.
        // A zero area with fresh levels gives 0 here, while a size of 10 x 10 gives 1 even if one
        // texel is stored later. Reused storage of 4 x 4 texels gives 1 despite a zero area.
        const bool spatiallyVarying = !(noArea && texels < 2);
        slot = boost::make_shared<Resource>(spatiallyVarying ? 1 : 0, semantic, extent,
                                            noArea ? ImageOrigin() : origin);
        slot->axisNames = axf::getTextureTypeAxisLabels(type);
        if (colorSpec) slot->setColorSpec(colorSpec);
    }
    // A second call under the same name shares the piece already there; appending it again
    // would double the resource's channels.
    if (std::find(slot->pieces.begin(), slot->pieces.end(), levels) == slot->pieces.end())
        slot->addPiece(levels, {}, {});
    return *levels;
}

// Stores one image as a single-level texture. It either points a normal slot at the other normal's
// resource, shrinks a constant image to one texel, or copies the image whole.
void svbrdf::setParameterImage(std::int32_t type, const ov::Image<float>& image, const ImageOrigin& origin,
                               bool collapseConstant, const SvbrdfColorSpecPtr& colorSpace) {
    const auto index = static_cast<std::size_t>(type);
    // Diffuse and specular normal share one resource: whichever was stored first serves both
    // slots, and the image passed for the second is not used.
    if (type == axf::SpecularNormal && parameterResources.at(axf::DiffuseNormal)) {
        sourceItem.reset();
        parameterResources.at(index) = parameterResources.at(axf::DiffuseNormal);
        return;
    }
    if (type == axf::DiffuseNormal && parameterResources.at(axf::SpecularNormal)) {
        sourceItem.reset();
        parameterResources.at(index) = parameterResources.at(axf::SpecularNormal);
        return;
    }
    const ResourceType semantic = axf::getTextureTypeSemantic(type);
    // Non-colour data gets a null spec, which makes setParameterTexture leave the resource
    // unlabelled.
    const SvbrdfColorSpecPtr colorSpec = semantic != axf::EResourceTypeBase::Color ? SvbrdfColorSpecPtr()
                                         : colorSpace                             ? colorSpace
                                                                                  : ColorSpec::sRgbE();

    // A constant 512 x 512 colour image ends up as one texel with its channels kept. The two
    // excluded types keep their full size even when every value is equal.
    if (collapseConstant && type != axf::TabulatedBrdfData && type != axf::FlakesData && !image.isEmpty() &&
        allTexelsEqual(image)) {
        // The zero size marks the value as having no physical extent, so that with fresh storage
        // the resource is not spatially varying.
        const double none[2] = {0.0, 0.0};
        SvbrdfLevels& levels = setParameterTexture(type, semantic, colorSpec, 1, none, origin, {}, false);
        utils::Texture<float>& level = levels.at(0);
        level.resize(ov::ImageDimensions(1, 1, 1, image.getChannels()));
        std::copy(image.data(), image.data() + image.getChannels(), level.data());
        return;
    }
    double extent[2] = {physicalSize[0], physicalSize[1]};
    // An image needs an area, or setParameterTexture would drop its origin and could class it as
    // not varying. One zero side is enough to replace both: 5 x 0 becomes 10 x 10.
    if (extent[0] * extent[1] == 0.0) extent[0] = extent[1] = 10.0;
    SvbrdfLevels& levels = setParameterTexture(type, semantic, colorSpec, 1, extent, origin, {}, false);
    // The cast copies the image part alone and leaves the other members of the texture as they
    // are.
    static_cast<ov::Image<float>&>(levels.at(0)) = image;
}

// A one-texel image passes the equality test, so the value takes the collapsing path, apart from
// the two types excluded there.
void svbrdf::setUniformParameter(std::int32_t type, float value) {
    ov::Image<float> image(ov::ImageDimensions(1, 1, 1, 1));
    image.data()[0] = value;
    ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    setParameterImage(type, image, origin, true);
}

SvbrdfResourcePtr svbrdf::collectSharedResource(std::int32_t type, const std::set<int>& coatingTypes) const {
    SvbrdfResourcePtr found = parameterResources.at(static_cast<std::size_t>(type));
    for (int t : coatingTypes) {
        const SvbrdfResourcePtr& candidate = coatingParameterResources.at(static_cast<std::size_t>(t));
        // Resources are compared by pointer: one resource bound to several slots is fine, but two
        // separate ones conflict even if their contents match. The result is null when no slot is
        // filled.
        if (!candidate || candidate == found) continue;
        if (found) throw std::runtime_error("Representation parameter defined multiple times.");
        found = candidate;
    }
    return found;
}

// The record's own slot wins, then the coating's transmission normal, then its specular normal.
// Unlike collectSharedResource, differing resources are no error here; the later ones are ignored.
SvbrdfResourcePtr svbrdf::getClearCoatNormalResource() const {
    if (parameterResources.at(axf::ClearCoatNormal)) return parameterResources.at(axf::ClearCoatNormal);
    if (coatingParameterResources.at(axf::TransmissionNormal)) return coatingParameterResources.at(axf::TransmissionNormal);
    if (coatingParameterResources.at(axf::SpecularNormal)) return coatingParameterResources.at(axf::SpecularNormal);
    return makeDefaultNormalResource();
}

// Same precedence as for the normal: own slot, coating transmission, coating reflection, default.
SvbrdfResourcePtr svbrdf::getClearCoatIORResource() const {
    if (parameterResources.at(axf::ClearCoatIOR)) return parameterResources.at(axf::ClearCoatIOR);
    if (coatingParameterResources.at(axf::TransmissionIOR)) return coatingParameterResources.at(axf::TransmissionIOR);
    if (coatingParameterResources.at(axf::SpecularIOR)) return coatingParameterResources.at(axf::SpecularIOR);
    return makeDefaultIORResource();
}

void svbrdf::packGaussianLobeTextures(std::uint64_t width, std::uint64_t height,
                                      const std::vector<const ov::Image<float>*>& lobes,
                                      const ov::Image<float>* rotation, ov::Image<float>& out) const {
    packLobes(*this, width, height, lobes, rotation, out);
}

// The rotation is computed in float and just the results are narrowed to half.
void svbrdf::packGaussianLobeTextures(std::uint64_t width, std::uint64_t height,
                                      const std::vector<const ov::Image<float>*>& lobes,
                                      const ov::Image<float>* rotation, ov::Image<Imath::half>& out) const {
    packLobes(*this, width, height, lobes, rotation, out);
}

// The model object's answer takes precedence, as its count can depend on the model; the table of
// types serves while there is no object.
int svbrdf::getNumParameters(axf::AxFTextureType type) const {
    return brdfModel ? brdfModel->getNumParameters(type) : axf::getTextureTypeChannelCount(type);
}

// Combines what the model object evaluates with what the slots hold: colour, normal and lobe types
// are listed even if their slots are empty, while transmission colour, alpha and height need a
// resource. Without a model object the set is empty.
std::set<std::int32_t> svbrdf::getUsedParameterTypes() const {
    std::set<std::int32_t> used;
    if (!brdfModel) return used;
    used = {axf::DiffuseColor, axf::DiffuseNormal, axf::SpecularColor, axf::SpecularLobes};
    // Gaussian models are left out, since their rotation goes into the lobe values through
    // packGaussianLobeTextures.
    if (brdfModel->isAnisotropic() && model != EBrdfModelTypeBase::Gaussian) used.insert(axf::AnisoRotation);
    // The model object, the description's flag and the variant must all agree before a separate
    // Fresnel texture is listed.
    if (brdfModel->hasFresnel() && hasFresnel && fresnelVariant != EFresnelVariantBase::Schlick1994ColoredNoSeparateF0)
        used.insert(axf::Fresnel);
    if (brdfModel->isEnergyPreserving()) used.insert(axf::SpecularAmount);
    if (parameterResources.at(axf::TransmissionColor)) used.insert(axf::TransmissionColor);
    // These two describe a coating without a lobe of its own; a coating with one does not list
    // them.
    if (hasLayeredFeatures() && !coatingReflection->hasLobe()) {
        used.insert(axf::ClearCoatNormal);
        used.insert(axf::ClearCoatIOR);
    }
    if (parameterResources.at(axf::TransparencyAlpha)) used.insert(axf::TransparencyAlpha);
    if (parameterResources.at(axf::DisplacementHeight)) used.insert(axf::DisplacementHeight);
    if (brdfModel->hasSheenLobe()) {
        used.insert(axf::SheenColor);
        used.insert(axf::SheenLobes);
    }
    return used;
}

bool svbrdf::hasAlphaTexture() const { return static_cast<bool>(parameterResources.at(axf::TransparencyAlpha)); }
bool svbrdf::hasTransmissionColorTexture() const {
    return static_cast<bool>(parameterResources.at(axf::TransmissionColor));
}
bool svbrdf::hasHeightTexture() const { return static_cast<bool>(parameterResources.at(axf::DisplacementHeight)); }

// The coating flag, one of the record's two clear-coat slots or one of the listed coating slots is
// enough. A resource in another coating slot does not count by itself.
bool svbrdf::hasLayeredFeatures() const {
    if (hasCoating || parameterResources.at(axf::ClearCoatIOR)) return true;
    for (std::size_t t : {19, 9, 14, 4, 13, 20, 5})
        if (coatingParameterResources.at(t)) return true;
    return static_cast<bool>(parameterResources.at(axf::ClearCoatNormal));
}

bool svbrdf::hasRoughCoatingTexture() const {
    return coatingReflection && coatingReflection->hasLobe() && coatingParameterResources.at(axf::SpecularLobes);
}

bool svbrdf::hasTransmissionCoatingTexture() const {
    return coatingTransmission && coatingTransmission->usesTransmissionColor() &&
           coatingParameterResources.at(axf::TransmissionColor);
}

// No coating at all gives false, not true. A coating whose model has a lobe still counts as smooth
// when its lobe resource is absent or does not differ from 0.
bool svbrdf::hasSmoothCoating() const {
    if (!hasLayeredFeatures()) return false;
    if (!coatingReflection || !coatingReflection->hasLobe()) return true;
    const SvbrdfResourcePtr& lobes = coatingParameterResources.at(axf::SpecularLobes);
    return !lobes || !lobes->differsFrom(0.0f, 0);
}

// An unset reflection model, the state resetCoatingMembers leaves, gives false whatever the
// transmission entries say.
bool svbrdf::needsInternalReflectionAmount() const {
    return coatingReflectionModel.isSet() && coatingTransmissionVariant != ETransmissionVariantBase::DSPBR2020x &&
           coatingTransmissionModel != ETransmissionModelBase::GGX;
}

// Measured from the resources themselves; the physicalSize member is not consulted.
double svbrdf::getPhysicalWidth(bool includeCoating) const {
    double w = axf::resource::getResourcesMaxPhysicalWidth(parameterResources);
    if (includeCoating) w = std::max(w, axf::resource::getResourcesMaxPhysicalWidth(coatingParameterResources));
    return w;
}

double svbrdf::getPhysicalHeight(bool includeCoating) const {
    double h = axf::resource::getResourcesMaxPhysicalHeight(parameterResources);
    if (includeCoating) h = std::max(h, axf::resource::getResourcesMaxPhysicalHeight(coatingParameterResources));
    return h;
}

// Each side is a separate maximum, so the pair need not be the size of one resource: 10 x 40 and
// 30 x 20 give 30 x 40.
std::pair<double, double> svbrdf::getPhysicalSize(bool includeCoating) const {
    return {getPhysicalWidth(includeCoating), getPhysicalHeight(includeCoating)};
}

// Lists the record's own slots before the coating's, with one entry per slot, so a resource bound
// to two slots, such as a shared normal, appears twice. The record pointer is not owned and is
// valid while this record lives.
std::vector<std::pair<SvbrdfResourcePtr, const svbrdf*>> svbrdf::getResourcesOfType(const ResourceType& type) const {
    std::vector<std::pair<SvbrdfResourcePtr, const svbrdf*>> out;
    for (const auto* table : {&parameterResources, &coatingParameterResources})
        for (const SvbrdfResourcePtr& r : *table)
            if (r && r->type == type) out.emplace_back(r, this);
    return out;
}

}  // namespace KORVELT::brdf
