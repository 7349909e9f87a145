/*
 * Answers a texture decoder's queries from stored state or with neutral defaults, and turns
 * resources, uniform values and lookup grids into texture structures. Loading from a node records
 * the platform and passes sizes, colour spec and image origin to the decoder base. The builders
 * read that state, so loading has to come first. Nothing here fills the texture list or the
 * parameter map; the getters only hand them out. Builders are const and write to the caller's
 * texture alone, throwing on failure, whereas a refused load returns false.
 */
#include "processing/decode/texture_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <Imath/half.h>

#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "axf/resource/uniform_color.h"
#include "libs/color/color_transform.h"
#include "processing/utils/hemisphere_lerp_lut.h"

namespace KORVELT::decode {
namespace {

bool isEightBitPlatform(int platform) { return platform == ID_WEBGL || platform == ID_IOS; }

// The fresh texture every builder starts from, named.
void freshTexture(utils::TextureStruct& out, const std::string& name) {
    out = utils::TextureStruct();
    out.name = name;
}

// A weight in [0, 1] as a byte; NaN counts as 0.
std::uint8_t weightByte(float weight) {
    // The NaN test has to precede the clamp, which would pass NaN through, and converting NaN to
    // an integer is undefined.
    const float w = std::isnan(weight) ? 0.0f : std::clamp(weight, 0.0f, 1.0f);
    // Truncates instead of rounding, so only a weight of 1 gives 255: weights 0.5, 0.25 and 0.25
    // become 127, 63 and 63, adding up to 253.
    return static_cast<std::uint8_t>(static_cast<int>(w * 255.0f));
}

}  // namespace

const std::string& unsupportedTargetShaderText() {
    static const std::string text = [] {
        std::string t =
            "// No material shader for this target platform: it is assembled for desktop GLSL only.\n"
            "// The platform shades with its own program from the decoder's textures and parameters.\n";
        // Padded to its fixed length by a last comment line of spaces.
        t += "//";
        // One character is held back for the closing newline. The size is unsigned, so the text so
        // far must stay at 511 characters or fewer; beyond that the subtraction wraps to a huge
        // count.
        t.append(512 - t.size() - 1, ' ');
        t += '\n';
        return t;
    }();
    return text;
}

TextureDecoder::TextureDecoder() = default;
TextureDecoder::~TextureDecoder() = default;

void TextureDecoder::getParameters(ShaderParameterMap& out) const { out = parameters; }

const utils::TextureStruct& TextureDecoder::getTexture(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= textures.size())
        throw std::invalid_argument("index out of range");
    return textures[static_cast<std::size_t>(index)];
}

utils::TextureStruct& TextureDecoder::getTexture(int index) {
    // Goes through the const overload so that both share one range check. Casting const away is
    // legal because this object is non-const here.
    return const_cast<utils::TextureStruct&>(std::as_const(*this).getTexture(index));
}

std::shared_ptr<const ov::MatrixColorTransform> TextureDecoder::getColorTransform(int) const { return nullptr; }

std::unique_ptr<TextureDecoderInterface> TextureDecoder::getSubDecoder(std::size_t, utils::ProgressListener*) {
    return nullptr;
}

ov::SmartEnum<brdf::EDiffuseModelBase> TextureDecoder::getDiffuseModel() const { return {}; }
ov::SmartEnum<brdf::EBrdfModelTypeBase> TextureDecoder::getSpecularModel() const { return {}; }
ov::SmartEnum<brdf::EBrdfModelVariantBase> TextureDecoder::getSpecularVariant() const { return {}; }
ov::SmartEnum<brdf::EFresnelVariantBase> TextureDecoder::getFresnelVariant() const { return {}; }
ov::SmartEnum<brdf::ESheenModelBase> TextureDecoder::getSheenModel() const { return {}; }
ov::SmartEnum<brdf::ESheenVariantBase> TextureDecoder::getSheenVariant() const { return {}; }
ov::SmartEnum<brdf::EEnergyCompensationVariantBase> TextureDecoder::getEnergyCompensationVariant() const {
    return {};
}
axf::BtfVariant TextureDecoder::getParametrization() const { return {}; }
ov::SmartEnum<brdf::ETransmissionModelBase> TextureDecoder::getClearcoatModel() const { return {}; }
ov::SmartEnum<brdf::ETransmissionVariantBase> TextureDecoder::getClearcoatVariant() const { return {}; }

// A null node is refused before any member changes. After that the platform stays stored even if
// initialize returns false.
bool TextureDecoder::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& colorSpec,
                                  const axf::ImageOrigin& origin, int newPlatform, utils::ProgressListener*) {
    if (node == nullptr) return false;
    platform = newPlatform;
    log(2, L"Creating texture decoder for AxF representation " + node->getNameW() + L": " +
               node->getRepresentationClass(true).wstring() + L" (" + node->getDescription() + L")");
    const int size[2] = {node->getWidthPixel(), node->getHeightPixel()};
    const float sizeMM[2] = {node->getWidthMM(), node->getHeightMM()};
    return initialize(size, sizeMM, colorSpec, origin);
}

bool TextureDecoder::loadFromCPUDecoder(axf::AxFRepresentationNode*, const CPUDecoderInterface&, int,
                                        utils::ProgressListener*) {
    return false;
}

bool TextureDecoder::loadFromItem(const RepresentationItemPtr&, const DecoderColorSpecPtr&, const axf::ImageOrigin&,
                                  int, utils::ProgressListener*) {
    return false;
}

// Filters, wrap modes and physical size are set for every format, pixels only for float and half.
// After an exception out keeps the new name and settings but holds no image level.
void TextureDecoder::addResourceTexture(utils::TextureStruct& out, const axf::resource::Resource& resource,
                                        const std::string& name, int format) const {
    freshTexture(out, name);
    out.magFilter = gl::kLinear;
    out.minFilter = gl::kLinearMipmapLinear;
    out.wrapS = out.wrapT = gl::kRepeat;
    out.widthMM = static_cast<float>(resource.physicalWidth);
    out.heightMM = static_cast<float>(resource.physicalHeight);
    // Two fallbacks, in this order: the resource's own precision, then float when that is 0 as
    // well. An explicit format passes both untouched.
    if (format == kFormatDefault) format = static_cast<int>(resource.storagePrecision);
    if (format == kFormatDefault) format = kFormatFloat;
    // Any other format number is not an error: the caller gets a texture without levels.
    if (format != kFormatFloat && format != kFormatHalf) return;

    utils::Texture<float> image;
    const utils::Texture<float>* filled =
        resource.toImage(&image, textureOrigin, 0, true, nullptr, nullptr, targetColorSpec, true);
    if (filled == nullptr) throw std::runtime_error("Error retrieving texture");
    // toImage may answer with an image other than the local one. Copying it gives out its own
    // pixels and leaves the other image intact.
    if (filled != &image) image = *filled;
    if (format == kFormatFloat)
        out.floatLevels.push_back(std::move(image));
    else
        out.halfLevels.push_back(utils::convertToHalfImage(image));
}

void TextureDecoder::setUniformColorTexture(utils::TextureStruct& out, const axf::resource::UniformColor& color,
                                            const std::string& name) const {
    freshTexture(out, name);
    const std::size_t channels = targetColorSpec ? targetColorSpec->getNumChannels() : 0;
    out.floatLevels.emplace_back(1, 1, 1, channels);
    const auto& spec = color.getColorSpec();
    const axf::resource::ColorTransformPtr transform =
        spec && targetColorSpec ? spec->getTransformTo(*targetColorSpec, 1, 1) : nullptr;
    // The transform is null when the colour has no spec, when no target spec is set, or when the
    // two specs offer no transform. By then out has already been reset.
    if (!transform) throw std::runtime_error("Cannot transform uniform color to target color space");
    const Eigen::VectorXf& value = color.getValue();
    const ov::StridedRange<const float*> in{value.data(), static_cast<std::size_t>(value.size()),
                                            value.data() + value.size()};
    const ov::StridedOpenRange<float*> target{out.floatLevels.front().data(), std::max<std::size_t>(channels, 1)};
    transform->apply(in, target);
}

// The value goes in unclamped and without a colour transform, so this builder also works when no
// target spec is set.
void TextureDecoder::setUniformScalarTexture(utils::TextureStruct& out, float value, const std::string& name) const {
    freshTexture(out, name);
    out.floatLevels.emplace_back(1, 1, 1, 1);
    out.floatLevels.front().data()[0] = value;
}

// Relies on toScalarIndices giving three indices and three weights per grid cell, n * n * 3 of
// each. Unsupported combinations are refused before out is touched; an index too large for two
// bytes is found only after out has been reset.
void TextureDecoder::addLookupGridTextures(const utils::HemisphereLerpLUT& grid, bool flipRows,
                                           utils::TextureStruct& out, bool unitized, bool textureArray) const {
    // A negative resolution becomes 0 before the conversion to unsigned could turn it into a huge
    // size.
    const auto n = static_cast<std::uint64_t>(std::max(grid.resolution, 0));
    const auto sampleCount = static_cast<float>(grid.samples.size());
    const bool eightBit = isEightBitPlatform(platform);
    if (eightBit && unitized)
        throw std::runtime_error("Unitized lookup indices not supported for ID_WEBGL and ID_IOS");
    if (eightBit && textureArray)
        throw std::runtime_error("TextureArray lookup indices not supported for ID_WEBGL and ID_IOS");
    if (unitized && grid.samples.empty()) throw std::runtime_error("Unitized lookup indices need sampled directions");

    std::vector<float> indices, weights;
    grid.toScalarIndices(indices, weights);
    out = utils::TextureStruct();

    // (row of the indices, row of the weights, layer of the weights) for grid row i.
    const auto rowsOf = [&](std::uint64_t i) {
        const std::uint64_t row = flipRows ? n - 1 - i : i;
        // With two layers, flipping reverses the rows inside each layer, and the layers keep their
        // order.
        if (textureArray) return std::array<std::uint64_t, 3>{row, row, 1};
        // Flipping reverses the whole double-height image, so the weight block moves ahead of the
        // indices. With n = 4, grid row 0 puts its indices and weights in rows 0 and 4 unflipped,
        // but in rows 7 and 3 flipped.
        return flipRows ? std::array<std::uint64_t, 3>{2 * n - 1 - i, n - 1 - i, 0}
                        : std::array<std::uint64_t, 3>{i, n + i, 0};
    };

    if (eightBit) {
        // Low bytes, high bytes, weights: three grids stacked in one RGB image.
        utils::Texture<unsigned char> bytes(n, 3 * n, 1, 3);
        // Flipping here reverses the rows inside each block and keeps the block order, unlike the
        // single-layer half image: with n = 4, grid row 0 lands in rows 3, 7 and 11.
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t row = flipRows ? n - 1 - i : i;
            for (std::uint64_t j = 0; j < n; ++j)
                for (std::uint64_t c = 0; c < 3; ++c) {
                    const std::size_t k = (i * n + j) * 3 + c;
                    const float index = indices[k];
                    // Written as a negated test so that NaN is rejected too.
                    if (!(index >= 0.0f && index <= 65535.0f))
                        throw std::runtime_error("Lookup index does not fit in two bytes for ID_WEBGL and ID_IOS");
                    const auto value = static_cast<std::uint32_t>(index);
                    // Index 700 splits into low byte 188 and high byte 2; a shader gets it back as
                    // 2 * 256 + 188.
                    bytes.at(j, row, 0, c) = static_cast<unsigned char>(value & 0xffu);
                    bytes.at(j, n + row, 0, c) = static_cast<unsigned char>(value >> 8);
                    bytes.at(j, 2 * n + row, 0, c) = weightByte(weights[k]);
                }
        }
        out.byteLevels.push_back(std::move(bytes));
        return;
    }

    out.halfLevels.resize(1);
    utils::Texture<Imath::half> image = textureArray ? utils::Texture<Imath::half>(n, n, 2, 3)
                                                     : utils::Texture<Imath::half>(n, 2 * n, 1, 3);
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto rows = rowsOf(i);
        for (std::uint64_t j = 0; j < n; ++j)
            for (std::uint64_t c = 0; c < 3; ++c) {
                const std::size_t k = (i * n + j) * 3 + c;
                // The offset of one half aims at the middle of a sample's slot: index 1 of 4
                // samples gives 0.375.
                const float index = unitized ? (indices[k] + 0.5f) / sampleCount : indices[k];
                image.at(j, rows[0], 0, c) = Imath::half(index);
                image.at(j, rows[1], rows[2], c) = Imath::half(weights[k]);
            }
    }
    out.halfLevels.front() = std::move(image);
}

}  // namespace KORVELT::decode
