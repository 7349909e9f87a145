// The SVBRDF record as textures of the GLSL renderer: every per-texel parameter packed into the
// half-float layers of "svbrdfTex" with the channel range of each parameter handed to the
// shader, then the coating, displacement, sheen albedo and Gaussian lobe textures, each under
// its condition, and the few uniforms of such a shader.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/brdf/clear_coat_textures.h"
#include "processing/brdf/coating_layer.h"
#include "processing/brdf/detail/albedo_table_data.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/svbrdf_glsl_textures.h"
#include "processing/utils/logging.h"

namespace KORVELT::brdf {

namespace {

constexpr std::uint32_t kGlLinear = 9729;
constexpr std::uint32_t kGlLinearMipmapLinear = 9987;
constexpr std::uint32_t kGlRepeat = 10497;
constexpr std::uint32_t kGlClampToEdge = 33071;
// Largest finite half-float value, (2 - 2^-10) * 2^15 = 65504. prepareGaussianTexture compares its
// lobe maximum with it to choose between half and float storage.
constexpr float kHalfMax = 65504.0f;

// The kinds of texture a record can need. The value of an enumerator is not a texture index: the
// index is the position in the list that listUnits builds for the record.
enum class Unit { Parameters, ClearCoat, ClearCoatGaussian, Displacement, SheenAlbedo, GaussianLobes };

void logError(const wchar_t* text) { BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(4)) << text; }
void logWarning(const std::wstring& text) { BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3)) << text; }

bool isGaussian(const svbrdf& s) { return s.model == EBrdfModelTypeBase::Gaussian; }
bool isGaussian2(const svbrdf& s) { return s.model == EBrdfModelTypeBase::Gaussian2; }
// getShaderParameters copies the angles into a vector of four floats and relies on this limit to
// keep the copy inside it. The lobe texture is offered under the same limit, so the shader gets
// either both or neither.
bool hasSupportedThetaAngles(const svbrdf& s) { return s.gaussThetaAngles.size() <= 4; }

// The existing units in texture-unit order; unit 0 always leads.
std::vector<Unit> listUnits(const svbrdf& s) {
    // Absent units leave no gap, so later ones move down: a record with a height texture and a
    // sheen lobe but no coating gets Parameters 0, Displacement 1, SheenAlbedo 2.
    // getNumGlslRenderingTextures repeats these conditions for its count, so a change here has to
    // be made there too. The model is dereferenced below, so callers must have ruled out a null
    // brdfModel.
    std::vector<Unit> units{Unit::Parameters};
    if (s.hasLayeredFeatures()) units.push_back(Unit::ClearCoat);
    if (s.hasRoughCoatingTexture() && !s.clearCoatGaussianTexture.isEmpty()) units.push_back(Unit::ClearCoatGaussian);
    if (s.hasHeightTexture()) units.push_back(Unit::Displacement);
    if (s.brdfModel->hasSheenLobe()) units.push_back(Unit::SheenAlbedo);
    if ((isGaussian(s) || isGaussian2(s)) && hasSupportedThetaAngles(s)) units.push_back(Unit::GaussianLobes);
    return units;
}

// Sets the name, filters and wrapping and empties all three level lists, so a struct that is used
// again keeps no data from its previous texture. It has to run before levels are added. The
// physical size is left as it was, which is why callers also call setPhysicalSize.
void resetTexture(utils::TextureStruct& texture, const char* name, bool array, std::uint32_t minFilter,
                  std::uint32_t wrap) {
    texture.name = name;
    texture.arrayTexture = array ? 1 : 0;
    texture.minFilter = minFilter;
    texture.magFilter = kGlLinear;
    texture.wrapS = texture.wrapT = wrap;
    texture.floatLevels.clear();
    texture.halfLevels.clear();
    texture.byteLevels.clear();
}

void setPhysicalSize(utils::TextureStruct& texture, double width, double height) {
    texture.widthMM = static_cast<float>(width);
    texture.heightMM = static_cast<float>(height);
}

// One packed parameter of "svbrdfTex", in packing order.
struct PackedEntry {
    std::int32_t type;
    const char* parameter;
    // When false the parameter takes no channels, but its name is still handed to the shader with
    // an empty range.
    bool exists;
    std::uint64_t channels;
};

// The row order below fixes the channel positions in the packed layers. Shader code reads the
// positions from the ranges, which prepareParameterTexture derives from the same list.
std::vector<PackedEntry> packedEntries(const svbrdf& s) {
    const LambertBasedBrdfModel<float>& m = *s.brdfModel;
    // A negative count would turn into a huge unsigned number in the cast, so it is raised to 0
    // first, and prepareParameterTexture then leaves the parameter out.
    const auto count = [&](axf::AxFTextureType t) {
        return static_cast<std::uint64_t>(std::max(0, s.getNumParameters(t)));
    };
    // Model and record must both have a Fresnel term, and one variant gets no Fresnel channels
    // even then.
    const bool fresnel = m.hasFresnel() && s.hasFresnel &&
                         s.fresnelVariant != EFresnelVariantBase::Schlick1994ColoredNoSeparateF0;
    const bool sheen = m.hasSheenLobe();
    return {
        {axf::DiffuseNormal, "PARAM_DIFFUSEMODEL_NORMAL", true, 3},
        {axf::DiffuseColor, "PARAM_DIFFUSEMODEL_COLOR", true, 3},
        {axf::SpecularColor, "PARAM_SPECULARMODEL_COLOR", true, 3},
        {axf::SpecularLobes, "PARAM_SPECULARMODEL_LOBE", true, count(axf::SpecularLobes)},
        {axf::AnisoRotation, "PARAM_SPECULARMODEL_ANISOROT", m.isAnisotropic() && !isGaussian(s), 1},
        {axf::Fresnel, "PARAM_SPECULARMODEL_FRESNEL", fresnel, count(axf::Fresnel)},
        {axf::TransparencyAlpha, "PARAM_TRANSPARENCY_ALPHA", s.hasAlphaTexture(), 1},
        {axf::SpecularAmount, "PARAM_COMPENSATIONMODEL_SPECULARAMOUNT", m.isEnergyPreserving(), 1},
        {axf::TransmissionColor, "PARAM_TRANSMISSION_COLOR", s.hasTransmissionColorTexture(), 3},
        {axf::InternalReflectionAmount, "PARAM_COATING_INTERNALREFLAMOUNT",
         s.hasLayeredFeatures() && s.needsInternalReflectionAmount(), 1},
        {axf::SheenColor, "PARAM_SHEENMODEL_COLOR", sheen, 3},
        {axf::SheenLobes, "PARAM_SHEENMODEL_LOBE", sheen, 1},
    };
}

// The packer needs every image at the requested size and the shader the listed channel count: a
// single channel (a grey colour) is repeated, any other misfit becomes the type's default.
void conformImage(std::int32_t type, utils::Texture<float>& image, const ov::ImageDimensions& wanted) {
    // Works on the image in place, so it may only be given one that the caller owns. The default
    // image is the last resort and is reported as a warning; a match or a repeated grey channel
    // passes silently.
    const ov::ImageDimensions d = image.getDimensions();
    if (d.width == wanted.width && d.height == wanted.height && d.depth == 1) {
        if (d.channels == wanted.channels) return;
        // Only reached when width, height and depth already fit, so the texel index is the same in
        // both images. With three wanted channels, grey texel 1 fills elements 3, 4 and 5.
        if (d.channels == 1) {
            utils::Texture<float> expanded(wanted);
            const std::uint64_t texels = d.width * d.height;
            for (std::uint64_t t = 0; t < texels; ++t)
                for (std::uint64_t c = 0; c < wanted.channels; ++c)
                    expanded.data()[t * wanted.channels + c] = image.data()[t];
            image = std::move(expanded);
            return;
        }
    }
    logWarning(L"Invalid resource for given SVBRDF representation encountered that couldn't be converted to the "
               L"target system (e.g. wrong number of channels)! Reverting to default texture.");
    // The internal reflection amount is a coating parameter: its default is the coat's.
    axf::fillTextureTypeDefaultImage(type, type == axf::InternalReflectionAmount ? 1 : 0, image, wanted);
}

void prepareParameterTexture(const svbrdf& s, utils::TextureStruct& texture, const ImageOrigin& origin,
                             ShaderParameterMap& parameters) {
    std::uint64_t width = axf::resource::getResourcesWidth(s.parameterResources, 0);
    std::uint64_t height = axf::resource::getResourcesHeight(s.parameterResources, 0);
    // With no extent from the resources, a single texel is still produced, so that constant or
    // default values reach the shader.
    if (width * height == 0) width = height = 1;

    const std::vector<PackedEntry> entries = packedEntries(s);
    // Sized once for all entries because packed keeps pointers to its elements; growing the vector
    // later would leave them dangling.
    std::vector<utils::Texture<float>> images(entries.size());
    std::vector<const ov::Image<float>*> packed;
    int channel = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PackedEntry& e = entries[i];
        // Start of this parameter's channel range. The end is the value of channel after the
        // entry, so the range is half open.
        const int first = channel;
        if (e.exists && e.channels > 0) {
            const ov::ImageDimensions size(width, height, 1, e.channels);
            utils::Texture<float>& image = images[i];
            const utils::Texture<float>* source = &image;
            if (e.type == axf::InternalReflectionAmount) {
                // The coating's own resource, converted as it is; the coat's default stands in.
                SvbrdfResourcePtr r = s.coatingParameterResources.at(axf::InternalReflectionAmount);
                // Only the local pointer is replaced; the record itself keeps its empty resource.
                if (!r) r = makeDefaultInternalReflectionResource();
                const utils::Texture<float>* out =
                    r->toImage(&image, origin, 0, true, &size, nullptr, s.targetColorSpec, true);
                // A failed conversion leaves an image without data. Its size cannot match, as the
                // wanted width and height are at least 1, so conformImage below puts in the
                // default.
                if (out == nullptr)
                    image.resize(ov::ImageDimensions());
                else if (out != &image)
                    image = *out;
            } else {
                // The packer only reads: a parameter that needs no conversion is read where it is.
                source = &s.getSharedParameterImageOrDefault(1, e.type, image, origin, &size, true);
            }
            // A shared image of the wrong size is copied first, because conformImage changes its
            // argument and the shared one must stay as it is for other readers.
            if (source != &image && source->getDimensions() != size) {
                image = *source;
                source = &image;
            }
            // An image still read from its shared place has exactly the wanted dimensions here and
            // needs no check.
            if (source == &image) conformImage(e.type, image, size);
            packed.push_back(source);
            channel += static_cast<int>(e.channels);
        }
        // Written for absent parameters too, so the shader finds every name. With normal, diffuse
        // and specular colour at 3 channels each and a lobe of 2, the ranges are {0,3}, {3,6},
        // {6,9} and {9,11}; a missing rotation after them gets {11,11}, where equal ends mean that
        // there is nothing to read.
        parameters[e.parameter] = std::vector<int>{first, channel};
    }
    // Taken after the fallback above, so it is 1 by 1 and never 0 when the resources give no
    // extent.
    parameters["textureSize"] = std::vector<float>{static_cast<float>(width), static_cast<float>(height)};

    resetTexture(texture, "svbrdfTex", true, kGlLinearMipmapLinear, kGlRepeat);
    setPhysicalSize(texture, s.getPhysicalWidth(false), s.getPhysicalHeight(false));
    texture.halfLevels.resize(1);
    packHalfLayers(width, height, packed, texture.halfLevels.front());
}

void prepareClearCoatTexture(const svbrdf& s, utils::TextureStruct& texture, const ImageOrigin& origin) {
    // The normal and the index of refraction are requested for every coat. The transmission colour
    // and the reflection lobe are filled in only if the record has them as textures, and otherwise
    // stay as the set was constructed.
    CoatingTextureSet set;
    set.normal = s.getClearCoatNormalResource();
    set.ior = s.getClearCoatIORResource();
    if (s.hasTransmissionCoatingTexture())
        set.transmissionColor = s.coatingParameterResources.at(axf::TransmissionColor);
    if (s.hasRoughCoatingTexture()) set.reflectionLobe = s.coatingParameterResources.at(axf::SpecularLobes);
    createClearCoatTexture(set, texture, origin, s.targetColorSpec);
}

void prepareDisplacementTexture(const svbrdf& s, utils::TextureStruct& texture, const ImageOrigin& origin) {
    utils::Texture<float> height;
    s.getParameterImageOrDefault(1, axf::DisplacementHeight, height, origin, nullptr);
    resetTexture(texture, "displacementTex", false, kGlLinearMipmapLinear, kGlRepeat);
    const SvbrdfResourcePtr& r = s.parameterResources.at(axf::DisplacementHeight);
    // The height map's own physical size is used, not that of the whole record as for the
    // parameter texture, since the two may cover different areas. Without a resource it is 0 by 0.
    setPhysicalSize(texture, r ? r->physicalWidth : 0.0, r ? r->physicalHeight : 0.0);
    texture.halfLevels.push_back(utils::convertToHalfImage(height));
}

void prepareSheenAlbedoTexture(utils::TextureStruct& texture) {
    // The table the CPU sheen albedo interpolates, not a copy of it.
    const albedo_data::SheenTable& table = albedo_data::sheenAlbedo;
    // Table rows run along the image width and columns along its height, while the values are
    // stored row by row. With 3 rows and 4 columns, element 2 * 4 + 1 = 9 lands at x = 2, y = 1.
    // Swapping the axes here would transpose the shader's lookup.
    const auto rows = static_cast<std::uint64_t>(table.rows);
    const auto cols = static_cast<std::uint64_t>(table.cols);
    utils::Texture<float> image(rows, cols, 1, 1);
    for (std::uint64_t i = 0; i < rows; ++i)
        for (std::uint64_t j = 0; j < cols; ++j) image.at(i, j, 0, 0) = table.values[i * cols + j];
    // Clamping matters at the borders of the table: with repeat, linear filtering would blend the
    // first entries with the last ones.
    resetTexture(texture, "sheenETex", false, kGlLinear, kGlClampToEdge);
    setPhysicalSize(texture, 0.0, 0.0);
    texture.floatLevels.push_back(std::move(image));
}

// A lobe piece as a w x h image of d x c channels, rows flipped when the origins differ.
utils::Texture<float> flattenLobePiece(const utils::Texture<float>& piece, bool sameOrigin) {
    // Depth layers are laid one after another in the channels: with 4 channels per layer, channel
    // 3 of layer 1 becomes channel 1 * 4 + 3 = 7.
    const ov::ImageDimensions d = piece.getDimensions();
    utils::Texture<float> out(d.width, d.height, 1, d.depth * d.channels);
    for (std::uint64_t y = 0; y < d.height; ++y) {
        // For a height of 4 and differing origins, output row 0 reads source row 3 and row 3 reads
        // row 0.
        const std::uint64_t source = sameOrigin ? y : d.height - 1 - y;
        for (std::uint64_t x = 0; x < d.width; ++x)
            for (std::uint64_t k = 0; k < d.depth; ++k)
                for (std::uint64_t c = 0; c < d.channels; ++c)
                    out.at(x, y, 0, k * d.channels + c) = piece.at(x, source, k, c);
    }
    return out;
}

void prepareGaussianTexture(const svbrdf& s, utils::TextureStruct& texture, const ImageOrigin& origin) {
    resetTexture(texture, "gaussianTex", true, kGlLinearMipmapLinear, kGlRepeat);
    const SvbrdfResourcePtr& resource = s.parameterResources.at(axf::SpecularGaussianLobes);
    if (resource)
        setPhysicalSize(texture, resource->physicalWidth, resource->physicalHeight);
    else
        setPhysicalSize(texture, s.getPhysicalWidth(false), s.getPhysicalHeight(false));

    // Values each texel of a lobe piece must hold, one parameter set per theta angle: 3 angles
    // with 4 parameters need 12. A piece may split them freely between depth and channels, since
    // only the product is compared.
    const std::uint64_t expected = s.gaussThetaAngles.size() * static_cast<std::uint64_t>(s.numGaussParams);
    std::vector<utils::Texture<float>> flattened;
    std::vector<const utils::Texture<float>*> lobes;
    std::uint64_t width = 0, height = 0;
    float maximum = 0.0f;
    const std::size_t pieceCount = resource ? resource->pieces.size() : 0;
    if (resource) {
        // lobes takes the address of elements of flattened, so the vector must not reallocate
        // while the loop runs. At most one element is added per piece, which makes this capacity
        // enough.
        flattened.reserve(pieceCount);
        for (const axf::resource::PiecePtr& piece : resource->pieces) {
            if (!piece || piece->empty()) {
                logWarning(L"Invalid size of Gaussian lobe resource.");
                continue;
            }
            const utils::Texture<float>& level = piece->front();
            const ov::ImageDimensions d = level.getDimensions();
            if (d.depth * d.channels != expected) {
                logWarning(L"Invalid size of Gaussian lobe resource.");
                continue;
            }
            // The first piece that passes the checks sets the size for the rest, which need not be
            // the first piece of the resource when earlier ones were skipped.
            if (lobes.empty()) {
                width = d.width;
                height = d.height;
            } else if (d.width != width || d.height != height) {
                logWarning(L"Gaussian lobe resources #0 and #" + std::to_wstring(lobes.size()) +
                           L" do not match in size, which is not yet supported.");
                continue;
            }
            // Which table the level goes to is chosen by its largest lobe value; a piece too
            // narrow to hold channel 3 offers all of its values instead.
            if (d.channels >= 4)
                maximum = std::max(maximum, getChannelMaximum(level, 3));
            else
                for (std::uint64_t c = 0; c < d.channels; ++c) maximum = std::max(maximum, getChannelMaximum(level, c));
            const bool sameOrigin = resource->textureOrigin == origin;
            // A single layer with matching origin already has the flat layout, so the resource's
            // own image is referenced without a copy.
            if (d.depth == 1 && sameOrigin) {
                lobes.push_back(&level);
            } else {
                flattened.push_back(flattenLobePiece(level, sameOrigin));
                lobes.push_back(&flattened.back());
            }
        }
    }
    // Only a warning: packing is still tried with the lobes that were accepted. The second test
    // also reports skipped pieces when the count happens to fit, as with 3 pieces, one rejected
    // and 2 lobes expected.
    if (lobes.size() != s.numGaussLobes || lobes.size() < pieceCount)
        logWarning(L"Invalid or unsupported resources for Gaussian model encountered. (For Gaussian lobes, only "
                   L"resource lookups with exactly one resource per lobe are supported yet.)");

    utils::Texture<float> rotation;
    const bool rotated = s.brdfModel->isAnisotropic();
    if (rotated) {
        // The rotation is requested at the size of the lobe images, not of the parameter texture,
        // because both are packed together texel by texel.
        const ov::ImageDimensions size(width, height, 1, 1);
        s.getParameterImageOrDefault(0, axf::AnisoRotation, rotation, origin, &size);
    }
    const std::vector<const ov::Image<float>*> inputs(lobes.begin(), lobes.end());
    try {
        // Half floats cannot hold larger finite values, so a maximum of 70000 selects the float
        // table, while exactly 65504 still goes to the half table. One of the two level lists
        // stays empty.
        if (maximum > kHalfMax) {
            texture.floatLevels.resize(1);
            s.packGaussianLobeTextures(width, height, inputs, rotated ? &rotation : nullptr, texture.floatLevels[0]);
        } else {
            texture.halfLevels.resize(1);
            s.packGaussianLobeTextures(width, height, inputs, rotated ? &rotation : nullptr, texture.halfLevels[0]);
        }
    } catch (const std::invalid_argument&) {
        // The lobes do not fit the description's table: the texture is delivered without data.
        logWarning(L"Invalid or unsupported resources for Gaussian model encountered. (For Gaussian lobes, only "
                   L"resource lookups with exactly one resource per lobe are supported yet.)");
        // Just the level's data is dropped; its entry stays in the list, so the texture still has
        // one level. Both lists are walked because either may have been chosen above.
        for (auto& level : texture.floatLevels) level.resize(ov::ImageDimensions());
        for (auto& level : texture.halfLevels) level.resize(ov::ImageDimensions());
    }
}

void prepareGaussian2Texture(const svbrdf& s, utils::TextureStruct& texture, const ImageOrigin& origin) {
    resetTexture(texture, "gaussianTex", true, kGlLinearMipmapLinear, kGlRepeat);
    setPhysicalSize(texture, s.getPhysicalWidth(false), s.getPhysicalHeight(false));
    texture.halfLevels.resize(1);
    utils::Texture<float> table;
    const utils::Texture<float>* out =
        s.getParameterImageOrDefault(1, axf::SpecularGaussianLobes, table, origin, nullptr);
    // If the image is missing, empty or has more than 4 channels, the level created above stays
    // without data and a warning is logged; the caller still gets a texture.
    if (out != nullptr && !out->isEmpty() && out->getChannels() <= 4)
        texture.halfLevels[0] = utils::convertToHalfImage(*out);
    else
        logWarning(L"Invalid or unsupported resources for Gaussian2 model encountered.");
}

}  // namespace

// Gives the number of valid indices for prepareGlslRenderingTexture, by the same conditions as
// listUnits. It also warns about too many theta angles, a case in which listUnits silently leaves
// the lobe texture out while the other textures remain available.
std::size_t getNumGlslRenderingTextures(const svbrdf& s) {
    if (!s.brdfModel) return 0;
    std::size_t n = 1;
    if (s.hasHeightTexture()) ++n;
    if (s.hasLayeredFeatures()) ++n;
    if (isGaussian(s) || isGaussian2(s)) {
        if (hasSupportedThetaAngles(s))
            ++n;
        else if (isGaussian(s))
            logWarning(L"Unsupported Gaussian model with " + std::to_wstring(s.gaussThetaAngles.size()) +
                       L" theta angles encountered. (Only up to 4 angles are supported.)");
        else
            logWarning(L"Unsupported Gaussian2 model with " + std::to_wstring(s.gaussThetaAngles.size()) +
                       L" regular and " + std::to_wstring(s.integralThetaAngles.size()) +
                       L" integral theta angles encountered.");
    }
    if (s.hasRoughCoatingTexture() && !s.clearCoatGaussianTexture.isEmpty()) ++n;
    if (s.brdfModel->hasSheenLobe()) ++n;
    return n;
}

// Returns false, with a logged error, for a missing model, an unsuitable colour spec or an index
// out of range. True means that the unit exists, not that all its data was usable: a Gaussian
// texture can come back without data. Channel ranges and textureSize enter parameters only with
// index 0, so that index must be requested for the shader to get them.
bool prepareGlslRenderingTexture(const svbrdf& s, std::size_t index, utils::TextureStruct& texture,
                                 const ImageOrigin& origin, ShaderParameterMap& parameters) {
    // Must come before listUnits, which dereferences the model.
    if (!s.brdfModel) {
        logError(L"Invalid texture index (no textures available)");
        return false;
    }
    // packedEntries reserves exactly 3 channels for each colour, so spectral specs or other
    // channel counts cannot be packed.
    if (!s.targetColorSpec || s.targetColorSpec->isSpectral() || s.targetColorSpec->getNumChannels() != 3) {
        logError(L"ID_KORVELT_GLSL requires trichromatic target color spec");
        return false;
    }
    const std::vector<Unit> units = listUnits(s);
    if (index >= units.size()) {
        logError(L"Invalid texture index");
        return false;
    }
    switch (units[index]) {
        case Unit::Parameters: prepareParameterTexture(s, texture, origin, parameters); break;
        case Unit::ClearCoat: prepareClearCoatTexture(s, texture, origin); break;
        case Unit::ClearCoatGaussian: createClearCoatGaussianTexture(s.clearCoatGaussianTexture, texture); break;
        case Unit::Displacement: prepareDisplacementTexture(s, texture, origin); break;
        case Unit::SheenAlbedo: prepareSheenAlbedoTexture(texture); break;
        case Unit::GaussianLobes:
            // listUnits adds this unit just for the two Gaussian models, so the other branch can
            // only be Gaussian2. Both deliver their data under the same texture name.
            if (isGaussian(s))
                prepareGaussianTexture(s, texture, origin);
            else
                prepareGaussian2Texture(s, texture, origin);
            break;
    }
    return true;
}

void svbrdf::getShaderParameters(int mode, ShaderParameterMap& parameters) const {
    if (mode == 1) parameters["normalExaggeration"] = normalExaggeration;
    if ((isGaussian(*this) || isGaussian2(*this)) && hasSupportedThetaAngles(*this)) {
        // The vector has four elements whatever the record holds, with unused places at 0: angles
        // 0.2 and 0.9 give {0.2, 0.9, 0, 0}. With more than four angles no entry is written.
        std::vector<float> thetas(4, 0.0f);
        std::copy(gaussThetaAngles.begin(), gaussThetaAngles.end(), thetas.begin());
        parameters["gaussian_thetas"] = std::move(thetas);
    }
    // Written in every mode and for every record, coated or not, as an integer 1 or 0.
    parameters["cc_no_refraction"] = coatingTransmissionModel == ETransmissionModelBase::NonRefractiveDirac ? 1 : 0;
}

}  // namespace KORVELT::brdf
