/*
 * Copies, resets, measures, loads and stores the set of parameter maps that an SVBRDF fit works
 * on, and offers small per-pixel helpers for opacity, normals, masked means and fills. One table
 * ties each field bit to its map and its name, and drives the masked copy as well as the named map
 * lists. Reading goes from an AxF file through an svbrdf record into images the caller has already
 * allocated, whose sizes decide what is accepted. Writing fills a record from the maps first,
 * optionally reduced to their masked means, and only then opens the file, writes the
 * representation and computes its preview.
 */
#include "processing/svbrdffitting/fitting_data.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/texture_types.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/constants/constants.h"
#include "processing/decode/previews.h"
#include "processing/utils/enumerations.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using Texture = KORVELT::utils::Texture<float>;
using Member = TexturePtr FittingData::*;

// Ties a mask bit to the map it selects and to the map's name. A map without a row in the table
// below is skipped by copyMasked, its size check and getParameterMaps alike.
struct FieldEntry {
    FittingData::Field bit;
    Member member;
    const char* key;
};

// In the order of the masked copy.
constexpr FieldEntry kCopyOrder[] = {
    {FittingData::Error, &FittingData::error, "error"},
    {FittingData::Normal, &FittingData::normal, "normal"},
    {FittingData::Diffuse, &FittingData::diffuse, "diffuse"},
    {FittingData::Specular, &FittingData::specular, "specular"},
    {FittingData::Lobe, &FittingData::lobe, "lobe"},
    {FittingData::Anisorot, &FittingData::anisorot, "anisorot"},
    {FittingData::Fresnel, &FittingData::fresnel, "fresnel"},
    {FittingData::Sheen, &FittingData::sheen, "sheen"},
    {FittingData::SheenLobe, &FittingData::sheenLobe, "sheen-lobe"},
    {FittingData::CcNormal, &FittingData::ccNormal, "cc-normal"},
    {FittingData::CcIor, &FittingData::ccIor, "cc-ior"},
    {FittingData::Bounds, &FittingData::bounds, "bounds"},
    {FittingData::Stats, &FittingData::stats, "stats"},
    {FittingData::Alpha, &FittingData::alpha, "alpha"},
};

// loadTexture and storeTexture both pass this origin, so reading and writing address the image
// rows the same way. Changing it for one of them alone would turn maps upside down between a write
// and a read.
axf::ImageOrigin bottomLeft() {
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    return origin;
}

// Only width and height count here; depth and channels are left to the caller to compare.
bool sameTexels(const Texture& a, const Texture& b) {
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight();
}

// The masked copy addresses the mask, source and target pixel by pixel with their own widths:
// all three must cover the mask's pixels, and the source must hold the target's channels.
void checkMaskedCopySizes(const FittingData& source, const FittingData& target, FittingData::FieldMask fields,
                          const Texture& mask) {
    // The copy reads channel 0 of the mask, so a mask without channels has nothing to test.
    if (mask.getChannels() == 0) throw std::runtime_error("Texture sizes do not match!");
    for (const FieldEntry& field : kCopyOrder) {
        if ((fields & field.bit) == 0) continue;
        const TexturePtr& s = source.*field.member;
        const TexturePtr& t = target.*field.member;
        // Absent maps are left to the copy loop, which skips a missing source and throws for a
        // missing target.
        if (!s || !t) continue;
        // More source channels than target channels are fine, since the copy takes only as many as
        // the target has. Fewer would make it read into the next pixel or past the end of the
        // image.
        if (!sameTexels(*s, mask) || !sameTexels(*t, mask) || s->getChannels() < t->getChannels())
            throw std::runtime_error("Texture sizes do not match!");
    }
}

// The record's image from the svbrdf's texture of the type: of the image's extent, or 1 x 1 of
// its depth and channels, which fills every pixel.
bool loadTexture(const brdf::svbrdf& record, std::int32_t type, const TexturePtr& image) {
    // The target image must exist with its final size, because its dimensions are what the
    // resource is measured against. An absent image or resource counts as a failed load.
    if (!image) return false;
    const brdf::SvbrdfResourcePtr& resource = record.parameterResources.at(static_cast<std::size_t>(type));
    if (!resource) return false;
    const ov::ImageDimensions extent = resource->getLevelExtent(0);
    const ov::ImageDimensions wanted = image->getDimensions();
    // Only the width and height may shrink to 1. For a wanted 512 x 512 x 1 image with 3 channels,
    // a 1 x 1 x 1 resource with 3 channels is accepted, while one with a single channel is
    // refused.
    const bool uniform = extent.width == 1 && extent.height == 1 && extent.depth == wanted.depth &&
                         extent.channels == wanted.channels;
    if (!(extent == wanted) && !uniform) return false;
    // The result may be the image passed in or another texture, so the returned pointer is checked
    // for null and for the wanted size, and copied only when it is a different object.
    const Texture* converted =
        resource->toImage(image.get(), bottomLeft(), 0, true, &wanted, nullptr, nullptr, true);
    if (converted == nullptr || !(converted->getDimensions() == wanted)) return false;
    if (converted != image.get()) *image = *converted;
    return true;
}

// Element by element; a single-channel alpha of the colour's pixels scales every channel of its
// pixel (a colour map has more channels than its alpha map, and a plain element-wise product
// would refuse every such pair).
void multiplyByAlpha(Texture& color, const Texture& alpha) {
    const ov::ImageDimensions c = color.getDimensions();
    const ov::ImageDimensions a = alpha.getDimensions();
    // The per-pixel path needs a single-channel alpha, a colour of several channels and equal
    // extents; every other pairing goes to the plain element-wise product. On the per-pixel path,
    // (0.8, 0.4, 0.2) with alpha 0.5 becomes (0.4, 0.2, 0.1).
    if (a.channels != 1 || c.channels == 1 || a.width != c.width || a.height != c.height || a.depth != c.depth) {
        KORVELT::utils::multiplyInPlace(color, alpha);
        return;
    }
    const std::uint64_t pixels = c.width * c.height * c.depth;
    for (std::uint64_t p = 0; p < pixels; ++p)
        for (std::uint64_t k = 0; k < c.channels; ++k) color.data()[p * c.channels + k] *= alpha.data()[p];
}

// An empty name selects the first child that can be fetched as a material node, in the order the
// collection lists its names. Null means that there is no collection or no match.
axf::AxFMaterialNode* findMaterial(axf::AxFFile& file, const std::string& name) {
    axf::AxFMaterialCollectionNode* materials = file.getMaterialsNode(false);
    if (materials == nullptr) return nullptr;
    if (!name.empty()) return materials->getChild<axf::AxFMaterialNode>(name);
    for (const std::string& child : materials->getChildNames(std::string(), true))
        if (auto* material = materials->getChild<axf::AxFMaterialNode>(child)) return material;
    return nullptr;
}

// With a mask, a map of more than one pixel is reduced to a single texel holding its mean over the
// masked pixels. A map that is already one pixel is stored directly, as is any map when no mask
// data is given.
void storeTexture(brdf::svbrdf& record, std::int32_t type, const Texture& image, const Texture* mask,
                  const brdf::SvbrdfColorSpecPtr& colorSpec) {
    const axf::ImageOrigin origin = bottomLeft();
    const std::uint64_t pixels = image.getWidth() * image.getHeight() * image.getDepth();
    if (mask != nullptr && pixels > 1 && mask->data() != nullptr) {
        Texture mean(1, 1, image.getDepth(), image.getChannels());
        // Over an empty mask there is no mean: the image is stored as it is without a mask.
        if (computeMaskedMean(mean.data(), image, *mask)) {
            record.setParameterImage(type, mean, origin, type != axf::TabulatedBrdfData && type != axf::FlakesData,
                                     colorSpec);
            return;
        }
    }
    record.setParameterImage(type, image, origin, type == axf::Fresnel || pixels == 1, colorSpec);
}

}  // namespace

// Without a mask the target mirrors the source, including its absent maps. With one, only pixels
// whose mask value is at or below the threshold are taken over: at threshold 0.5, a mask value of
// 0.5 copies the pixel and 0.7 keeps the target's. A NaN in the mask copies nothing. The iteration
// number is carried over whichever fields are chosen.
void FittingData::copyMasked(FittingData& target, FieldMask fields, const Texture* mask, float threshold) const {
    // Checked before anything is written, so a size mismatch leaves the target as it was.
    if (mask != nullptr) checkMaskedCopySizes(*this, target, fields, *mask);
    target.iteration = iteration;
    for (const FieldEntry& field : kCopyOrder) {
        if ((fields & field.bit) == 0) continue;
        const TexturePtr& s = this->*field.member;
        TexturePtr& t = target.*field.member;
        if (mask == nullptr) {
            if (!s)
                t.reset();
            else if (t)
                *t = *s;
            else
                t = boost::make_shared<Texture>(*s);
            continue;
        }
        if (!s) continue;
        if (!t) throw std::runtime_error("Empty target texture not allowed in masked copy!");
        // Channels of a pixel lie next to each other, so one run of them copies the whole pixel.
        // Only the first depth slice is visited.
        const std::uint64_t channels = t->getChannels();
        for (std::uint64_t y = 0; y < mask->getHeight(); ++y)
            for (std::uint64_t x = 0; x < mask->getWidth(); ++x)
                if (threshold >= mask->at(x, y, 0, 0))
                    std::copy_n(&s->at(x, y, 0, 0), channels, &t->at(x, y, 0, 0));
    }
}

// The first pixel added fixes the image size, and the mark array is allocated only then, so a fit
// without failures costs no memory. Adding the same pixel twice counts it once.
void FailedPixels::add(std::uint64_t x, std::uint64_t y, std::uint64_t imageWidth, std::uint64_t imageHeight) {
    if (marks.empty()) {
        width = imageWidth;
        marks.assign(imageWidth * imageHeight, 0);
    }
    // Images of one fit share their size; a pixel outside the first one's is not marked.
    if (x >= width || y * width + x >= marks.size()) return;
    std::uint8_t& mark = marks[y * width + x];
    if (mark == 0) ++count;
    mark = 1;
}

// Swapping with a temporary releases the storage, which a plain clear would keep. The empty array
// also lets the next add take a new image size.
void FailedPixels::clear() {
    width = 0;
    std::vector<std::uint8_t>().swap(marks);
    count = 0;
}

// Dropping the pointers gives up only this object's share; a texture that is also held elsewhere
// lives on.
void FittingData::reset() {
    for (TexturePtr* image : {&normal, &anisorot, &diffuse, &specular, &lobe, &fresnel, &sheen, &sheenLobe, &error,
                              &ccNormal, &ccIor, &alpha})
        image->reset();
    iteration = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>>().swap(extraData);
    failed.clear();
}

// Negative and non-finite errors are left out of the sum and of the range. The values 1, -1, NaN
// and 7 give sqrt((1 + 49) / 2) = 5 with minimum 1 and maximum 7.
double FittingData::computeErrorRMSE(double& minError, double& maxError) const {
    minError = DBL_MAX;
    maxError = 0.0;
    double sum = 0.0;
    std::uint64_t count = 0;
    if (error) {
        const std::uint64_t values = error->getValueCount();
        for (std::uint64_t i = 0; i < values; ++i) {
            const float v = error->data()[i];
            if (!std::isfinite(v) || v < 0.0f || std::abs(static_cast<double>(v)) >= DBL_MAX / 2.0) continue;
            const float square = v * v;
            sum += square;
            minError = std::min(minError, static_cast<double>(v));
            maxError = std::max(maxError, static_cast<double>(v));
            ++count;
        }
    }
    // The result -1 cannot be a real root mean square, so callers can tell an absent or wholly
    // invalid error map from a perfect fit, which gives 0.
    if (count == 0) {
        minError = maxError = 0.0;
        return -1.0;
    }
    return std::sqrt(sum / static_cast<double>(count));
}

// A selected field whose map is not set still gets an entry, with an empty pointer, so callers
// must test each one. The textures are shared with the data, not copied.
std::map<std::string, TexturePtr> getParameterMaps(const FittingData& data, FittingData::FieldMask fields) {
    std::map<std::string, TexturePtr> maps;
    for (const FieldEntry& field : kCopyOrder)
        if ((fields & field.bit) != 0) maps[field.key] = data.*field.member;
    return maps;
}

// The order follows the sorted names, not the bits or the table: alpha comes first, then anisorot,
// and error only after diffuse. Empty pointers stay in the list.
std::vector<TexturePtr> FittingData::getParameterMapList(FieldMask fields) const {
    std::vector<TexturePtr> list;
    for (const auto& entry : getParameterMaps(*this, fields)) list.push_back(entry.second);
    return list;
}

// Every map the stored model needs must be allocated beforehand, since a missing one makes the
// read fail; alpha alone is optional. Maps are filled one after another, so a false result can
// leave the earlier ones already overwritten.
bool FittingData::readFromAxF(const std::string& path, const std::string& materialName, int representationIndex,
                              bool multiplyDiffuseByAlpha) {
    // The file closes with `file` on every return.
    axf::AxFFile file(ov::from_utf8(path), false, true, false);
    if (!file.isOpen()) return false;
    axf::AxFMaterialNode* material = findMaterial(file, materialName);
    if (material == nullptr || representationIndex < 0) return false;
    axf::AxFRepresentationNode* representation =
        material->getRepresentationByIndex(static_cast<std::uint64_t>(representationIndex));
    if (representation == nullptr) return false;

    brdf::svbrdf record;
    record.normalizeFresnelOnRead = true;
    try {
        brdf::loadSvbrdfFromMaterial(record, representation, nullptr);
    } catch (const std::exception&) {
        return false;
    }
    // The model, when there is one, decides which maps are required; the flags of the record are
    // the fallback.
    const brdf::LambertBasedBrdfModel<float>* model = record.brdfModel.get();

    if (!loadTexture(record, axf::DiffuseColor, diffuse) || !loadTexture(record, axf::SpecularColor, specular))
        return false;
    // The specular normal is tried only when the diffuse normal cannot be loaded.
    if (!loadTexture(record, axf::DiffuseNormal, normal) && !loadTexture(record, axf::SpecularNormal, normal))
        return false;
    if (!loadTexture(record, axf::SpecularLobes, lobe)) return false;
    if ((model != nullptr ? model->hasFresnel() : record.hasFresnel) && !loadTexture(record, axf::Fresnel, fresnel))
        return false;
    if (model != nullptr ? model->hasSheenLobe() : record.hasSheen) {
        if (!loadTexture(record, axf::SheenColor, sheen) || !loadTexture(record, axf::SheenLobes, sheenLobe))
            return false;
    }
    // Without an allocated alpha map the stored opacity is ignored, and the diffuse colour is then
    // not multiplied either.
    if (record.hasAlphaTexture() && alpha) {
        if (!loadTexture(record, axf::TransparencyAlpha, alpha)) return false;
        if (multiplyDiffuseByAlpha) multiplyByAlpha(*diffuse, *alpha);
    }
    if (record.hasLayeredFeatures()) {
        if (!loadTexture(record, axf::ClearCoatNormal, ccNormal) || !loadTexture(record, axf::ClearCoatIOR, ccIor))
            return false;
    }
    if ((model != nullptr ? model->isAnisotropic() : record.anisotropic) &&
        !loadTexture(record, axf::AnisoRotation, anisorot))
        return false;
    return true;
}

// With a mask, the maps shrink to one texel each, which yields a uniform material. False is
// returned for a missing model, a file or node that cannot be opened, and a failed write or
// preview.
bool writeFittingDataToAxF(const FittingData& data, const std::string& path, const std::string& materialName,
                           const std::array<double, 2>& sizeMM, const brdf::BrdfModelInfo* model,
                           const Texture* alphaOverride, const Texture* mask, bool unpremultiplyDiffuse,
                           const brdf::SvbrdfColorSpecPtr& colorSpec) {
    // The record is filled before the file is opened, so a missing model is refused without
    // touching the disk.
    if (model == nullptr || !model->model.isSet()) return false;
    const auto record = boost::make_shared<brdf::svbrdf>();
    record->setModel(*model, 0);
    record->physicalSize = {sizeMM[0], sizeMM[1]};

    const std::pair<std::int32_t, const TexturePtr*> parameters[] = {
        {axf::DiffuseNormal, &data.normal},  {axf::SpecularColor, &data.specular},
        {axf::AnisoRotation, &data.anisorot}, {axf::SpecularLobes, &data.lobe},
        {axf::Fresnel, &data.fresnel},        {axf::SheenColor, &data.sheen},
        {axf::SheenLobes, &data.sheenLobe},   {axf::ClearCoatIOR, &data.ccIor},
        {axf::ClearCoatNormal, &data.ccNormal},
    };
    for (const auto& [type, image] : parameters)
        if (*image) storeTexture(*record, type, **image, mask, colorSpec);
    if (alphaOverride != nullptr)
        storeTexture(*record, axf::TransparencyAlpha, *alphaOverride, mask, colorSpec);
    else if (data.alpha)
        storeTexture(*record, axf::TransparencyAlpha, *data.alpha, mask, colorSpec);
    if (data.diffuse) {
        // The division uses only the alpha passed in; the alpha map of the data does not trigger
        // it. It runs before any masked mean is taken, so the mean is that of the divided colours.
        // If the sizes do not fit, the diffuse colour is stored as it stands.
        if (unpremultiplyDiffuse && alphaOverride != nullptr) {
            Texture unpremultiplied;
            if (unpremultiplyAlpha(data.diffuse.get(), alphaOverride, &unpremultiplied, nullptr, false))
                storeTexture(*record, axf::DiffuseColor, unpremultiplied, mask, colorSpec);
            else
                storeTexture(*record, axf::DiffuseColor, *data.diffuse, mask, colorSpec);
        } else {
            storeTexture(*record, axf::DiffuseColor, *data.diffuse, mask, colorSpec);
        }
    }
    // An energy-preserving model also gets a specular amount, a single texel of 1; it needs no
    // mask because it is already uniform.
    if (record->brdfModel && record->brdfModel->isEnergyPreserving()) {
        Texture one(1, 1, 1, 1);
        one.data()[0] = 1.0f;
        storeTexture(*record, axf::SpecularAmount, one, nullptr, colorSpec);
    }

    axf::AxFFile file(ov::from_utf8(path), true, false, false);
    if (!file.isOpen()) return false;
    axf::AxFMaterialCollectionNode* materials = file.getMaterialsNode(true);
    if (materials == nullptr) return false;
    axf::AxFMaterialNode* material = materials->getOrCreateChild<axf::AxFMaterialNode>(materialName, true);
    if (material == nullptr) return false;
    // The write reports the index of its representation here, and the preview below is computed
    // for that index.
    std::int32_t index = -1;
    try {
        if (!record->writeRepresentation(material, index, axf::AxFVersion::current(), 0)) return false;
    } catch (const std::exception&) {
        return false;
    }
    return decode::computeRepresentationPreview(decode::PreviewImageParameters(), material,
                                                static_cast<std::uint64_t>(index), constants::previewCreatorStamp(),
                                                nullptr);
}

// The output may be the colour image itself, because each value is read before it is replaced. The
// alpha map must have the colour's width and height, one slice and one channel.
bool unpremultiplyAlpha(const Texture* color, const Texture* alpha, Texture* out, const Texture* mask,
                        bool limitToOne) {
    if (color == nullptr || alpha == nullptr || out == nullptr) return false;
    const std::uint64_t width = color->getWidth();
    const std::uint64_t height = color->getHeight();
    if (alpha->getWidth() != width || alpha->getHeight() != height || alpha->getDepth() != 1 ||
        alpha->getChannels() != 1)
        return false;
    // A mask that does not fit is ignored rather than refused, and every pixel is then divided.
    if (mask != nullptr && (mask->getWidth() != width || mask->getHeight() != height || mask->getChannels() != 1))
        mask = nullptr;
    if (!(out->getDimensions() == color->getDimensions())) {
        if (out == color) return false;
        out->resize(color->getDimensions());
    }
    const std::uint64_t channels = color->getChannels();
    const std::uint64_t pixels = width * height;
    for (std::uint64_t p = 0; p < pixels; ++p) {
        float f = 1.0f;
        if (mask == nullptr || mask->data()[p] > 0.0f) {
            const double a = alpha->data()[p];
            // The factor blends from 1 / (a + 0.05) at low alpha to nearly 1 / a at high alpha,
            // with a smoothstep as weight. Alpha 0 gives 20 instead of an overflow, alpha 0.5
            // gives 0.5 / 0.55 + 0.5 / 0.5, about 1.91, and alpha 1 gives about 1. Pixels outside
            // the mask keep the factor 1.
            const double t = std::clamp(a, 0.0, 1.0);
            const double s = 3.0 * t * t - 2.0 * t * t * t;
            f = static_cast<float>((1.0 - s) / (a + 0.05) + s / (a + 1e-8));
        }
        const float* in = color->data() + p * channels;
        float* o = out->data() + p * channels;
        float largest = -FLT_MAX;
        for (std::uint64_t c = 0; c < channels; ++c) {
            o[c] = in[c] * f;
            largest = std::max(largest, o[c]);
        }
        // Dividing every channel by the largest keeps their ratios: (2, 1, 0.5) becomes (1, 0.5,
        // 0.25). This also applies to pixels outside the mask.
        if (limitToOne && largest > 1.0f)
            for (std::uint64_t c = 0; c < channels; ++c) o[c] /= largest;
    }
    return true;
}

float clampOpacity(float x) {
    if (x < 0.025f) return 0.0f;
    if (x < 0.05f) return (x - 0.025f) * 2.0f;
    if (x < 0.95f) return x;
    if (x < 0.975f) return (x - 0.95f) * 2.0f + 0.95f;
    return 1.0f;
}

// Input and output may be the same texture, since the sizes then agree and each value depends only
// on itself.
void clampAlphaOpacity(const Texture& in, Texture& out) {
    if (!(out.getDimensions() == in.getDimensions())) out.resize(in.getDimensions());
    const std::uint64_t count = in.getValueCount();
    for (std::uint64_t i = 0; i < count; ++i) out.data()[i] = clampOpacity(in.data()[i]);
}

// Only the first three channels are scaled, so (0, 3, 4) becomes (0, 0.6, 0.8) and further
// channels keep their values. Maps with fewer than three channels are passed over.
void normalizeNormalMaps(FittingData& data) {
    for (const TexturePtr* map : {&data.normal, &data.ccNormal}) {
        if (!*map || (*map)->getChannels() < 3) continue;
        Texture& image = **map;
        const std::uint64_t channels = image.getChannels();
        const std::uint64_t pixels = image.getWidth() * image.getHeight() * image.getDepth();
        for (std::uint64_t p = 0; p < pixels; ++p) {
            float* v = image.data() + p * channels;
            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // A zero vector has no direction and stays zero; dividing by its length would fill the
            // pixel with NaN.
            if (length == 0.0f) continue;
            const float inverse = 1.0f / length;
            for (int c = 0; c < 3; ++c) v[c] *= inverse;
        }
    }
}

// The mask selects and does not weigh: values 0.2 and 0.6 under mask values 1 and 0.3 average to
// 0.4. Images of different size are compared over their common corner. The output needs room for
// one float per image channel and is left untouched when no pixel is selected.
bool computeMaskedMean(float* out, const Texture& image, const Texture& mask) {
    const std::uint64_t channels = image.getChannels();
    const std::uint64_t width = std::min(image.getWidth(), mask.getWidth());
    const std::uint64_t height = std::min(image.getHeight(), mask.getHeight());
    std::vector<double> sums(channels, 0.0);
    std::uint64_t count = 0;
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x) {
            // Written as a negated comparison so that a NaN in the mask excludes its pixel.
            if (!(mask.at(x, y, 0, 0) > 0.0f)) continue;
            for (std::uint64_t c = 0; c < channels; ++c) sums[c] += image.at(x, y, 0, c);
            ++count;
        }
    if (count == 0) return false;
    const double scale = 1.0 / static_cast<double>(count);
    for (std::uint64_t c = 0; c < channels; ++c) out[c] = static_cast<float>(sums[c] * scale);
    return true;
}

// With fewer values than channels, the remaining channels of each pixel keep their content. More
// values than channels would spill into the next pixel, hence the exception.
void fillTexture(Texture& texture, const std::vector<float>& values) {
    const std::uint64_t channels = texture.getChannels();
    if (values.size() > channels) throw std::invalid_argument("more fill values than texture channels");
    const std::uint64_t pixels = texture.getWidth() * texture.getHeight() * texture.getDepth();
    for (std::uint64_t p = 0; p < pixels; ++p) std::copy(values.begin(), values.end(), texture.data() + p * channels);
}

}  // namespace KORVELT::fitting::svbrdffitting
