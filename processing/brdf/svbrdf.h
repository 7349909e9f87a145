// The spatially varying BRDF record: one model description shared by every texel, a table of
// parameter resources by texture type, an optional coating with its own table, transmission
// and shadow models, and the colour spec its colour resources are expressed in. Importers and
// fitters fill it, decoders evaluate it, and it is read from and written to AxF items.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "axf/nodes/texture_types.h"
#include "axf/version.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/coating_layer.h"
#include "processing/brdf/detail/svbrdf_layout_cache.h"
#include "processing/utils/texture.h"
#include "processing/utils/texture_struct.h"

namespace axf {
class AxFMaterialNode;
class AxFRepresentationNode;
}  // namespace axf

namespace axf::resource {
class AxFItem;
class AxFRepresentationItem;
class ColorSpec;
class Resource;
}  // namespace axf::resource

namespace KORVELT::utils {
class Progress;
}

namespace KORVELT::brdf {

template <class T>
class LambertBasedBrdfModel;
class SVBRDFShadowModel;
class LayeredRepresentation;

// Where each part of a per-texel parameter block starts; optional parts that are absent are
// null. The counts are those of the model object.
struct SvbrdfParameterLayout {
    float* alpha = nullptr;
    float* normal = nullptr;
    float* anisotropyRotation = nullptr;
    float* specularAmount = nullptr;
    float* clearCoatNormal = nullptr;
    float* clearCoatIOR = nullptr;
    float* internalReflectionAmount = nullptr;
    float* specularLobe = nullptr;
    float* gaussianLobe = nullptr;
    float* fresnel = nullptr;
    float* diffuseColor = nullptr;
    float* specularColor = nullptr;
    float* sheenLobe = nullptr;
    float* sheenColor = nullptr;
    float* transmissionColor = nullptr;
    float* coatingTransmissionColor = nullptr;
    float* coatingRoughness = nullptr;
    int L = 0;
    int G = 0;
    int F = 0;
    int S = 0;
};

// The coating parts are laid out last, so a layout without coating models is a prefix of one
// with them.
SvbrdfParameterLayout computeParameterBlockLayout(float* block, const LambertBasedBrdfModel<float>& model,
                                                  const ClearCoatReflectionModel* coatingReflection,
                                                  const ClearCoatTransmissionModel* coatingTransmission,
                                                  std::size_t channels);

using SvbrdfResourcePtr = boost::shared_ptr<axf::resource::Resource>;
using SvbrdfColorSpecPtr = boost::shared_ptr<const axf::resource::ColorSpec>;
using SvbrdfLevels = std::vector<utils::Texture<float>>;
using SvbrdfLevelsPtr = boost::shared_ptr<SvbrdfLevels>;

// The number of texture types, and so of entries of both resource tables.
constexpr std::size_t kSvbrdfSlotCount = 38;

// std::runtime_error "Unsupported SVBRDF parameter" for a type without a name.
std::string getParameterName(std::int32_t type);
// The largest value of one channel over every texel; 0 for an empty image.
float getChannelMaximum(const ov::Image<float>& image, std::uint64_t channel);

// A flag set once by whichever thread gets there first; copies take its current value.
class LogOnceFlag {
public:
    LogOnceFlag() = default;
    LogOnceFlag(const LogOnceFlag& other) : value(other) {}
    LogOnceFlag& operator=(const LogOnceFlag& other) { return *this = static_cast<bool>(other); }
    LogOnceFlag& operator=(bool set) {
        value.store(set, std::memory_order_relaxed);
        return *this;
    }
    operator bool() const { return value.load(std::memory_order_relaxed); }
    // True for the one caller that set it.
    bool trySet() { return !value.exchange(true, std::memory_order_relaxed); }

private:
    std::atomic<bool> value{false};
};

class svbrdf : public BrdfModelInfo {
public:
    using CoatingSpecification = CoatingLayer::Specification;

    svbrdf();
    // The empty state for reading a new representation; the transmission members, the
    // physical size, the Gaussian texture and the two Fresnel flags are kept.
    void clearModel();

    // Parameter textures. Every setter drops sourceItem. A type beyond the table is the
    // vector's out-of-range error.
    SvbrdfLevels& setParameterTexture(std::int32_t type, const ResourceType& semantic,
                                      const SvbrdfColorSpecPtr& colorSpec, std::size_t levelCount,
                                      const double* size, const ImageOrigin& origin, const std::string& name,
                                      bool replace);
    // A colour texture is labelled with colorSpec, or "sRGB,E" without one.
    void setParameterImage(std::int32_t type, const ov::Image<float>& image, const ImageOrigin& origin,
                           bool collapseConstant, const SvbrdfColorSpecPtr& colorSpec = {});
    void setUniformParameter(std::int32_t type, float value);
    // std::runtime_error "Representation parameter defined multiple times." when the slot and
    // the coating slots hold different resources.
    SvbrdfResourcePtr collectSharedResource(std::int32_t type, const std::set<int>& coatingTypes) const;
    SvbrdfResourcePtr getClearCoatNormalResource() const;
    SvbrdfResourcePtr getClearCoatIORResource() const;
    // Layer l + k * L holds angle k of lobe l, rotated by the rotation image (when given).
    // std::invalid_argument when a lobe image does not fit the description's table.
    void packGaussianLobeTextures(std::uint64_t width, std::uint64_t height,
                                  const std::vector<const ov::Image<float>*>& lobes,
                                  const ov::Image<float>* rotation, ov::Image<float>& out) const;
    void packGaussianLobeTextures(std::uint64_t width, std::uint64_t height,
                                  const std::vector<const ov::Image<float>*>& lobes,
                                  const ov::Image<float>* rotation, ov::Image<Imath::half>& out) const;

    // Parameter kinds.
    int getNumParameters(axf::AxFTextureType type) const;
    std::set<std::int32_t> getUsedParameterTypes() const;
    bool hasAlphaTexture() const;
    bool hasTransmissionColorTexture() const;
    bool hasHeightTexture() const;
    bool hasLayeredFeatures() const;
    bool hasRoughCoatingTexture() const;
    bool hasTransmissionCoatingTexture() const;
    bool hasSmoothCoating() const;
    bool needsInternalReflectionAmount() const;
    double getPhysicalWidth(bool includeCoating) const;
    double getPhysicalHeight(bool includeCoating) const;
    std::pair<double, double> getPhysicalSize(bool includeCoating) const;
    std::vector<std::pair<SvbrdfResourcePtr, const svbrdf*>> getResourcesOfType(const ResourceType& type) const;

    // Parameters as images of a target system (0: one texture per parameter). requested, when
    // given, sets width, height and depth. Conversion problems give null, never an exception.
    boost::shared_ptr<utils::Texture<float>> getParameterResourceImage(std::int32_t type, const ImageOrigin& origin,
                                                                       const ov::ImageDimensions* requested) const;
    utils::Texture<float>* getParameterImage(int system, std::int32_t type, utils::Texture<float>& image,
                                             const ImageOrigin& origin, const ov::ImageDimensions* requested) const;
    // Falls back to the type's default image (with a warning when a resource was there).
    utils::Texture<float>* getParameterImageOrDefault(int system, std::int32_t type, utils::Texture<float>& image,
                                                      const ImageOrigin& origin,
                                                      const ov::ImageDimensions* requested) const;
    // The same image, but with `share` the resource's own image where it needs no conversion
    // (valid while the resource lives); `image` holds it otherwise.
    const utils::Texture<float>& getSharedParameterImageOrDefault(int system, std::int32_t type,
                                                                  utils::Texture<float>& image,
                                                                  const ImageOrigin& origin,
                                                                  const ov::ImageDimensions* requested,
                                                                  bool share) const;
    // System 0 gives one texture per parameter, system 1 the packed textures of the GLSL
    // renderer (svbrdf_glsl_textures.h).
    std::size_t getNumRenderingTextures(int system) const;
    bool prepareRenderingTextures(std::size_t index, int system, utils::TextureStruct& texture,
                                  const ImageOrigin& origin, ShaderParameterMap& parameters) const;
    // The uniforms of a GLSL shader of the record; mode 1 adds "normalExaggeration".
    void getShaderParameters(int mode, ShaderParameterMap& parameters) const;

    // Model, coating and colour services.
    void setModel(const BrdfModelInfo& description, std::int32_t shadowKind);
    // Copies the record's model description, and nothing else of the record, into target.
    void assignModelInfo(BrdfModelInfo& target) const { target = static_cast<const BrdfModelInfo&>(*this); }
    // Without keepItem the representation item is built again.
    void setCoating(const CoatingSpecification& coating, bool keepItem);
    // std::runtime_error "Invalid RepresentationItemType - expected FILTER_CLEARCOAT".
    void setCoatingFromItem(const axf::resource::AxFRepresentationItem& item, bool keepItem);
    void setDiffuseColorFactor(float r, float g, float b, const SvbrdfColorSpecPtr& colorSpec);
    void setSpecularColorFactor(float r, float g, float b, const SvbrdfColorSpecPtr& colorSpec);
    // With complete, an incomplete non-spectral spec takes the spectral projection of the
    // record's colour resources that share its primaries.
    void setTargetColorSpec(const SvbrdfColorSpecPtr& spec, bool complete);
    axf::AxFVersion getRequiredVersion(const BrdfModelInfo* description = nullptr) const;
    axf::AxFVersion getRequiredItemVersion(std::int32_t itemType, const BrdfModelInfo& description) const;
    BrdfModelInfo getDescriptionForWriting() const;
    // Rebuilds sourceItem from the record, keeping its "ProcessingInfo"; whether there is one now.
    bool createRepresentationItem();

    // Per-texel parameter block. The size is in bytes, 0 without a model object.
    std::size_t getParameterBlockSize() const;
    // Samples every parameter resource at the position (in mm) into block. Resource problems
    // are logged once per record and leave the defaults. With keepCoatingAndSheen, the coating
    // and sheen parts of an earlier call stay unless they are sampled again.
    void evaluateParameters(const double position[2], const ImageOrigin& origin, float* block, bool interpolate,
                            bool wrap, bool coatingParameters, bool keepCoatingAndSheen) const;

    // Evaluation at one position, one value per channel of targetColorSpec. Without a block the
    // record samples one itself; a given block is used as it is, so a caller can sample once
    // and evaluate many direction pairs. std::runtime_error "Invalid output argument (null
    // pointer)" and "Number of color channels does not match target color spec", before
    // anything is written.
    // The BRDF times the cosine of the light direction.
    void evaluate(float* values, std::size_t count, const double position[2], const ImageOrigin& origin,
                  bool interpolate, bool wrap, const float* block, float* alpha, const float* light,
                  const float* view, bool coating) const;
    // The diffuse colour less the specular energy, through the coating, seen from direction.
    void evaluate(float* values, std::size_t count, const double position[2], const ImageOrigin& origin,
                  bool interpolate, bool wrap, const float* block, const float* direction, bool coating) const;
    // The Fresnel reflectance of a smooth coating; outDirection receives the mirrored view.
    void evaluateMirrorReflection(float* values, std::size_t count, const double position[2],
                                  const ImageOrigin& origin, bool interpolate, bool wrap, const float* block,
                                  const float* view, float* outDirection) const;

    // AxF items. readRepresentation does not clear the record first; false when a check
    // failed (reading goes on after a failed check).
    bool readRepresentation(const std::shared_ptr<axf::resource::AxFRepresentationItem>& item,
                            utils::Progress* progress);
    // The base layer's item tree; std::runtime_error for what the base layer cannot hold.
    std::shared_ptr<axf::resource::AxFRepresentationItem> createBaseRepresentationItem(
        const BrdfModelInfo& description) const;

    // The record as layers, and the layered item tree built from them.
    void readCoatingLayer(const CoatingLayer& coating, utils::Progress* progress);
    // Empty without layered features.
    std::shared_ptr<BSDFLayer> createCoatingLayer() const;
    std::shared_ptr<LayeredRepresentation> toLayeredRepresentation() const;
    // With convertVersion the tree is converted down to the version the record needs, where
    // it is higher.
    std::unique_ptr<axf::resource::AxFRepresentationItem> buildRepresentationItem(bool convertVersion) const;
    // Writes sourceItem (built first when there is none) as representation entry `index` of the
    // material (negative: a new entry), converted up to `version` where it is lower; flags is
    // the resource write mode. False without an item.
    bool writeRepresentation(axf::AxFMaterialNode* material, std::int32_t& index, const axf::AxFVersion& version,
                             int flags);

    std::int32_t shadowModelKind = 0;
    bool hasCoating = false;
    TransmissionModelEntry coatingTransmissionModel;
    TransmissionVariantEntry coatingTransmissionVariant;
    BrdfModelEntry coatingReflectionModel;
    BrdfVariantEntry coatingReflectionVariant;
    FresnelVariantEntry coatingFresnelVariant;
    TransmissionModelEntry transmissionModel;
    TransmissionVariantEntry transmissionVariant;
    std::shared_ptr<LambertBasedBrdfModel<float>> brdfModel;
    std::shared_ptr<SVBRDFShadowModel> shadowModel;
    std::shared_ptr<ClearCoatReflectionModel> coatingReflection;
    std::shared_ptr<ClearCoatTransmissionModel> coatingTransmission;
    std::map<std::string, SvbrdfLevelsPtr> levelStorage;
    std::vector<SvbrdfResourcePtr> parameterResources;
    std::vector<SvbrdfResourcePtr> coatingParameterResources;
    SvbrdfResourcePtr diffuseColorFactor;
    SvbrdfResourcePtr specularColorFactor;
    utils::Texture<float> clearCoatGaussianTexture;
    std::array<double, 2> physicalSize{0.0, 0.0};
    float normalExaggeration = 0.0f;
    bool hasShadowModel = false;
    bool downgradeNormalizedFresnel = true;
    bool normalizeFresnelOnRead = false;
    // The one member evaluateParameters writes: the log-once flag of its resource warning.
    // Decoders evaluate one record from several threads, so it is atomic.
    mutable LogOnceFlag resourceWarningIssued;
    SvbrdfColorSpecPtr targetColorSpec;
    std::shared_ptr<axf::resource::AxFRepresentationItem> sourceItem;

private:
    // The block layout's counts of the current model object (which must be set) and colour
    // spec, kept across calls. The first is inline in detail/svbrdf_block_layout.h; the second
    // asks both objects and fills the cache.
    SvbrdfLayoutCounts getLayoutCounts() const;
    SvbrdfLayoutCounts computeLayoutCounts() const;
    mutable SvbrdfLayoutCache layoutCache;

    void resetCoatingMembers();
    void setColorFactor(SvbrdfResourcePtr& factor, float r, float g, float b, const SvbrdfColorSpecPtr& colorSpec);
    void raiseToCoatingVersion(axf::AxFVersion& version) const;
    std::vector<std::int32_t> getExportedTypes() const;
    // getParameterImage; with `share` it may give the resource's own image instead of `image`.
    const utils::Texture<float>* parameterImage(int system, std::int32_t type, utils::Texture<float>& image,
                                                const ImageOrigin& origin, const ov::ImageDimensions* requested,
                                                bool share) const;
};

// Binds the first of explicit and fallback (else factor) for the type; a factor that is not
// the chosen resource itself makes a "mul" of the two.
void bindParameterResource(axf::resource::AxFRepresentationItem& item, std::int32_t type,
                           const SvbrdfResourcePtr& explicitResource, const SvbrdfResourcePtr& fallback,
                           const SvbrdfResourcePtr& factor);

// std::runtime_error "Unsupported representation class or version" when the item is not read
// whole; what was read stays in the record.
void loadSvbrdfFromMaterial(svbrdf& target, axf::AxFRepresentationNode* node, const SvbrdfColorSpecPtr& colorSpec,
                            utils::Progress* progress);
void loadSvbrdfFromMaterial(svbrdf& target, axf::AxFRepresentationNode* node, utils::Progress* progress);
void loadSvbrdfFromRepresentation(svbrdf& target, const std::shared_ptr<axf::resource::AxFRepresentationItem>& item,
                                  const SvbrdfColorSpecPtr& colorSpec, utils::Progress* progress);
bool isCarPaintRepresentation(axf::AxFRepresentationNode* node);

}  // namespace KORVELT::brdf
