// The SVBRDF importer's resource maps and representation stage.
#include "processing/import/svbrdf_importer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "axf/resource/color_space_string.h"
#include "axf/resource/pixel_transforms.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "libs/image/image.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/import/spectro_importer.h"

namespace KORVELT::import {

namespace {

constexpr int kMapInfo = 2, kMapWarning = 3, kWriteError = 4;

// One step of an 8-bit channel: closer than that, a colour map counts as grey.
constexpr float kGreyTolerance = 1.0f / 256.0f;

axf::ImageOrigin topLeft() {
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::TOP_LEFT);
    return origin;
}

}  // namespace

SvbrdfImporter::SvbrdfImporter(const std::wstring& materialName) : MaterialImporter(materialName) {}

SvbrdfImporter::~SvbrdfImporter() = default;

// The common end of the map setters. Maps that are not colours come with a null colorSpec, and the
// name becomes part of the stored file.
void SvbrdfImporter::storeMap(axf::AxFTextureType type, axf::EResourceTypeBase::value_type resourceType,
                              const char* name, const ov::Image<float>& image, const brdf::SvbrdfColorSpecPtr& colorSpec,
                              const axf::ImageOrigin& origin, const double* extent) {
    axf::ResourceType semantic;
    semantic.assign(resourceType);
    // The record sets up the resource and hands back its levels. The pixels enter only with the
    // assignment to level 0.
    brdf::SvbrdfLevels& levels = svbrdf.setParameterTexture(type, semantic, colorSpec, 1, extent, origin, name, true);
    levels.at(0).assign(image);
}

// Looks at the resource already in place before storeMap replaces it, because afterwards its
// uniform colour could no longer be sampled. With a uniform (0.8, 0.2, 0.1) and a grey
// three-channel map, the factor becomes (0.8, 0.2, 0.1) and the map is stored as it is.
void SvbrdfImporter::setColorMap(axf::AxFTextureType type, const char* name, const ov::Image<float>& image,
                                 const brdf::SvbrdfColorSpecPtr& colorSpec, const axf::ImageOrigin& origin,
                                 const double* extent) {
    const brdf::SvbrdfResourcePtr& existing = svbrdf.parameterResources.at(static_cast<std::size_t>(type));
    if (existing) {
        // A texture already in place, a map that is not grey or one with fewer than three channels
        // brings the warning and no factor. The map is stored in each case.
        if (existing->isTexture || !isGreyImage(image, kGreyTolerance) || image.getChannels() < 3) {
            log(kMapWarning, L"Existing color resource will be overwritten. Intentionally?");
        } else {
            // The uniform colour survives as the factor of the grey texture that replaces it.
            float color[3] = {1.0f, 1.0f, 1.0f};
            // The resource is uniform here, so one sample at (0, 0) stands for all of it. If
            // sampling fails, the record keeps the factor it had.
            if (existing->sample(color, 3, 0.0f, 0.0f, topLeft(), 0, false, false, 0)) {
                // Only the diffuse and the specular setter call this method, so anything but
                // DiffuseColor is specular.
                if (type == axf::DiffuseColor)
                    svbrdf.setDiffuseColorFactor(color[0], color[1], color[2], colorSpec);
                else
                    svbrdf.setSpecularColorFactor(color[0], color[1], color[2], colorSpec);
            }
        }
    }
    storeMap(type, axf::EResourceTypeBase::Color, name, image, colorSpec, origin, extent);
}

void SvbrdfImporter::setDiffuseColorMap(const ov::Image<float>& image, const brdf::SvbrdfColorSpecPtr& colorSpec,
                                        const axf::ImageOrigin& origin, const double* extent) {
    setColorMap(axf::DiffuseColor, "diffuse", image, colorSpec, origin, extent);
}

void SvbrdfImporter::setSpecularColorMap(const ov::Image<float>& image, const brdf::SvbrdfColorSpecPtr& colorSpec,
                                         const axf::ImageOrigin& origin, const double* extent) {
    setColorMap(axf::SpecularColor, "specular", image, colorSpec, origin, extent);
}

void SvbrdfImporter::setNormalMap(const ov::Image<float>& image, const axf::ImageOrigin& origin, const double* extent) {
    storeMap(axf::DiffuseNormal, axf::EResourceTypeBase::Normal, "normal", image, nullptr, origin, extent);
}

void SvbrdfImporter::setHeightMap(const ov::Image<float>& image, const axf::ImageOrigin& origin, const double* extent) {
    storeMap(axf::DisplacementHeight, axf::EResourceTypeBase::Height, "height", image, nullptr, origin, extent);
}

void SvbrdfImporter::setFresnelMap(const ov::Image<float>& image, const axf::ImageOrigin& origin, const double* extent) {
    const brdf::LambertBasedBrdfModel<float>* model = svbrdf.brdfModel.get();
    // The null test must come first, as the other two use the model. A missing model, a model
    // without Fresnel and a differing channel count share one message, and none of them stops the
    // map from being stored.
    if (model == nullptr || !model->hasFresnel() ||
        static_cast<std::uint64_t>(model->getNumFresnelParameters()) != image.getChannels())
        log(kMapWarning, L"BRDF model has no Fresnel, resource is created anyway");
    storeMap(axf::Fresnel, axf::EResourceTypeBase::Fresnel, "fresnel", image, nullptr, origin, extent);
}

void SvbrdfImporter::setLobeParametersMap(const ov::Image<float>& image, const axf::ImageOrigin& origin,
                                          const double* extent) {
    // Without a model there is no lobe parameter count to match.
    const brdf::LambertBasedBrdfModel<float>* model = svbrdf.brdfModel.get();
    // A model with two lobe parameters expects a two-channel image. A mismatch is only logged.
    if (model == nullptr || static_cast<std::uint64_t>(model->getNumSpecularLobeParameters()) != image.getChannels())
        log(kMapWarning,
            L"Number of specular lobe parameters in resource and BRDF model do not match - resource is written anyway");
    storeMap(axf::SpecularLobes, axf::EResourceTypeBase::Lobe, "lobe", image, nullptr, origin, extent);
}

void SvbrdfImporter::setClearCoatNormalMap(const ov::Image<float>& image, const axf::ImageOrigin& origin,
                                           const double* extent) {
    // Shares the Normal semantic with setNormalMap. The texture type and the name keep the two
    // resources apart.
    storeMap(axf::ClearCoatNormal, axf::EResourceTypeBase::Normal, "clearcoat_normal", image, nullptr, origin, extent);
}

void SvbrdfImporter::setClearCoatIorMap(const ov::Image<float>& image, const axf::ImageOrigin& origin,
                                        const double* extent) {
    storeMap(axf::ClearCoatIOR, axf::EResourceTypeBase::IOR, "clearcoat_ior", image, nullptr, origin, extent);
}

void SvbrdfImporter::computeNormalMapFromHeight(const axf::ImageOrigin& origin, const double* extent) {
    const brdf::SvbrdfResourcePtr& height = svbrdf.parameterResources.at(axf::DisplacementHeight);
    axf::resource::Texture converted;
    // toImage may answer with a texture of its own rather than filling ours.
    const axf::resource::Texture* result =
        height ? height->toImage(&converted, origin, 0, true, nullptr, extent, nullptr, true) : nullptr;
    // Also covers a missing height map, which leaves the result null, so height can be used
    // without a test below.
    if (result == nullptr) throw std::runtime_error("Faild to compute Normal from Height resource");
    const axf::resource::Texture& image = *result;
    const double ownExtent[2] = {height->physicalWidth, height->physicalHeight};
    // The width alone gives the pixel size, which then serves both axes: 100 mm over 1000 pixels
    // is 0.1 mm. With the scale of 1 passed below, heights count in the same unit.
    const float pixelSize = static_cast<float>(ownExtent[0]) / static_cast<float>(image.getWidth());
    ov::Image<float> normals(ov::ImageDimensions(image.getWidth(), image.getHeight(), 1, 3));
    normals.fill(0.0f);
    computeNormalsFromHeight(image, normals, 1.0f, pixelSize);
    // The normals get the height map's stored extent. The caller's extent goes only into the
    // conversion above.
    setNormalMap(normals, origin, ownExtent);
    log(kMapInfo, L"Computed normalmap from height");
}

// The shadow model chosen earlier is kept. Call this before setFresnelMap and
// setLobeParametersMap, whose checks compare the image with the model in place at that moment.
void SvbrdfImporter::setBrdfModel(brdf::BRDFModel model) {
    svbrdf.setModel(brdf::BrdfModelInfo(model), svbrdf.shadowModelKind);
}

bool SvbrdfImporter::hasLayeredFeatures() const { return svbrdf.hasLayeredFeatures(); }

bool SvbrdfImporter::hasMap(axf::AxFTextureType type) const {
    // Only the entry's presence counts, so a uniform value answers true just as a texture does.
    return svbrdf.parameterResources.at(static_cast<std::size_t>(type)) != nullptr;
}

bool SvbrdfImporter::hasDiffuseColorMap() const { return hasMap(axf::DiffuseColor); }
bool SvbrdfImporter::hasNormalMap() const { return hasMap(axf::DiffuseNormal); }
bool SvbrdfImporter::hasSpecularColorMap() const { return hasMap(axf::SpecularColor); }
bool SvbrdfImporter::hasLobeParametersMap() const { return hasMap(axf::SpecularLobes); }
bool SvbrdfImporter::hasFresnelMap() const { return hasMap(axf::Fresnel); }
bool SvbrdfImporter::hasHeightMap() const { return hasMap(axf::DisplacementHeight); }

bool SvbrdfImporter::importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* /*filter*/,
                                          utils::ProgressListener* /*progress*/) {
    try {
        // The version follows from what the record holds now, so the maps and the model must be
        // set before this call.
        const axf::AxFVersion version = svbrdf.getRequiredVersion();
        std::int32_t index = -1;
        return svbrdf.writeRepresentation(material, index, version, 0);
    } catch (const std::runtime_error& e) {
        log(kWriteError, L"Import of representation into AxF failed: " + ov::from_utf8(e.what()));
        return false;
    }
}

ov::Image<float> decodedSrgb(const ov::Image<float>& image) {
    // Static, so the encoding is built once, on the first call, and shared by later ones.
    static const axf::resource::ColorSpaceNonlinear_sRGB encoding(false, 0,
                                                                  axf::resource::sRgbD65ColorSpace().whitePoint);
    ov::Image<float> copy(image);
    const std::size_t channels = copy.getChannels();
    float* values = copy.data();
    const std::size_t count = copy.getValueCount();
    // Decodes the copy in place, with the channel count as the step from pixel to pixel. A 2 x 2
    // RGB image has 12 values and is walked in four steps of 3.
    axf::resource::fromColorSpaceNonlinear(encoding, {values, channels, values + count}, {values, channels},
                                           *axf::resource::ColorSpec::sRgbE(),
                                           axf::resource::NonlinearTransformOptions(), 1);
    return copy;
}

void computeNormalsFromHeight(const ov::Image<float>& height, ov::Image<float>& normals, float scale, float pixelSize) {
    const std::uint64_t w = height.getWidth(), h = height.getHeight();
    // An image without pixels returns before the checks, so the normal image stays untouched and
    // nothing is thrown.
    if (w == 0 || h == 0) return;
    // The widths must be equal because one index i * w + j addresses both images. A taller normal
    // image is accepted and keeps its rows from h on.
    if (height.isEmpty() || height.getChannels() == 0 || normals.isEmpty() || normals.getWidth() != w ||
        normals.getHeight() < h || normals.getChannels() < 3)
        throw std::invalid_argument("normal image does not fit the height image");
    const std::uint64_t hc = height.getChannels(), nc = normals.getChannels();
    const float* in = height.data();
    float* out = normals.data();
    auto at = [&](std::uint64_t i, std::uint64_t j) { return in[(i * w + j) * hc]; };
    for (std::uint64_t i = 0; i < h; ++i) {
        for (std::uint64_t j = 0; j < w; ++j) {
            // The neighbours are clamped to the row, and testing j == 0 first keeps the unsigned
            // index from wrapping. Heights 0, 1, 4 give 2, 4, 6: the single steps at both ends are
            // doubled to match the two-pixel span inside. A one-pixel row gives 0.
            float dx = at(i, std::min(j + 1, w - 1)) - at(i, j == 0 ? 0 : j - 1);
            if (j == 0 || j == w - 1) dx *= 2.0f;
            float dy = at(std::min(i + 1, h - 1), j) - at(i == 0 ? 0 : i - 1, j);
            if (i == 0 || i == h - 1) dy *= 2.0f;
            // A height rising by 1 per column with a pixel size of 1 gives dx = 2 and n = (-2, 0,
            // 2), normalised to about (-0.707, 0, 0.707), a slope of 45 degrees. The sign of dy
            // differs from that of dx because rows count downwards while the normal's y points up.
            float n[3] = {-dx * scale, dy * scale, 2.0f * pixelSize};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (length != 0.0f)
                for (float& v : n) v /= length;
            // Channels of the normal image beyond the third keep their values.
            std::copy(n, n + 3, out + (i * w + j) * nc);
        }
    }
}

}  // namespace KORVELT::import
