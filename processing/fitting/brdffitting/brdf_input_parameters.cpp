// The per-sample fixed parameters of the Fresnel fit.
#include "processing/fitting/brdffitting/brdf_input_parameters.h"

#include <algorithm>
#include <stdexcept>

#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/fitting_data.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::brdffitting {

namespace {

using svbrdffitting::ColorType;
using svbrdffitting::LightType;

std::uint64_t channelsOf(const svbrdffitting::TexturePtr& image) { return image ? image->getChannels() : 0; }

// Copies the values of one pixel; an absent image leaves the block's zeros.
template <typename T>
void copyPixel(const svbrdffitting::TexturePtr& image, std::uint64_t x, std::uint64_t y, T* out) {
    if (!image) return;
    const std::uint64_t n = image->getChannels();
    for (std::uint64_t c = 0; c < n; ++c) out[c] = image->at(x, y, 0, c);
}

// LightType is deliberately not looked at here. Colour type and light type are tested separately
// so that the slot count and the four slot groups in setFromFittingData() can combine the same
// predicates.
bool isColour(ColorType type) { return type == ColorType::Spectral || type == ColorType::Trichromatic; }
bool hasSlotLight(LightType type) {
    return type == LightType::DirectionalLight || type == LightType::SecondaryLight;
}

}  // namespace

template <typename T>
BrdfInputParameters<T>::BrdfInputParameters() = default;

template <typename T>
BrdfInputParameters<T>::~BrdfInputParameters() = default;

// The raw pointers in sampleBlocks and pixelBlocks point into the memory held by blocks, so all
// three are dropped together. With the counts back at 0, getParameters() throws until one of the
// set functions has run again.
template <typename T>
void BrdfInputParameters<T>::clear() {
    sampleBlocks.clear();
    pixelBlocks.clear();
    blocks.reset();
    singleBlock.reset();
    fresnelCount = lobeCount = rotationCount = sheenLobeCount = 0;
}

// The sheen amount takes a place only if there is a sheen lobe. With 1 Fresnel, 2 lobe, 1 rotation
// and 2 sheen lobe values the size is 2 + 1 + 2 + 1 + 3 = 9, the sheen lobe starts at 6 and the
// amount sits at 8. The offset functions in the header must change together with this sum.
template <typename T>
std::uint64_t BrdfInputParameters<T>::getBlockSize() const {
    return 2 + fresnelCount + lobeCount + rotationCount + (sheenLobeCount > 0 ? sheenLobeCount + 1 : 0);
}

template <typename T>
void BrdfInputParameters<T>::setFromFittingData(const svbrdffitting::FittingData& data,
                                                const std::vector<SpatialIndex>& pixels,
                                                const std::vector<svbrdffitting::SampleIndex>& samples,
                                                const boost::shared_ptr<svbrdffitting::ColorConverter<T>>& converter) {
    clear();
    lobeCount = channelsOf(data.lobe);
    fresnelCount = channelsOf(data.fresnel);
    rotationCount = channelsOf(data.anisorot);
    sheenLobeCount = channelsOf(data.sheenLobe);
    // The size and all offsets derive from the four counts, so these have to be set before this
    // line.
    const std::uint64_t size = getBlockSize();
    // The trailing parentheses zero the memory, which is why an absent image reads as 0 in the
    // blocks.
    blocks.reset(new T[size * pixels.size()]());
    colorScratch.resize(channelsOf(data.diffuse));

    auto luminanceAt = [&](const svbrdffitting::TexturePtr& image, std::uint64_t x, std::uint64_t y) {
        colorScratch.resize(image->getChannels());
        copyPixel(image, x, y, colorScratch.data());
        return converter->computeLuminance(colorScratch);
    };

    for (std::size_t p = 0; p < pixels.size(); ++p) {
        T* block = blocks.get() + p * size;
        const std::uint64_t x = pixels[p].x, y = pixels[p].y;
        // Colours are reduced to one luminance each, so a block holds amounts and no colour
        // channels. The converter is dereferenced only when a colour image is present.
        if (data.diffuse) block[0] = luminanceAt(data.diffuse, x, y);
        if (data.specular) block[1] = luminanceAt(data.specular, x, y);
        copyPixel(data.fresnel, x, y, block + fresnelOffset());
        copyPixel(data.lobe, x, y, block + lobeOffset());
        copyPixel(data.anisorot, x, y, block + rotationOffset());
        // The fitter creates the sheen colour and the sheen lobe together.
        if (data.sheen && sheenLobeCount > 0) {
            copyPixel(data.sheenLobe, x, y, block + sheenLobeOffset());
            block[sheenAmountOffset()] = luminanceAt(data.sheen, x, y);
        }
        // If a pixel is listed twice, the later block replaces the earlier one in the map and
        // serves all samples of that pixel.
        pixelBlocks[{x, y}] = block;
    }

    std::size_t slots = 0;
    // This condition must accept exactly the samples that the four assignGroup() calls place. If
    // it counted fewer, the writes below would run past the end of sampleBlocks.
    for (const svbrdffitting::SampleIndex& s : samples)
        if ((s.colorType == ColorType::Luminance || isColour(s.colorType)) && hasSlotLight(s.lightType)) ++slots;
    sampleBlocks.resize(slots);

    std::size_t slot = 0;
    auto assignGroup = [&](auto matchesColour, LightType light) {
        for (const svbrdffitting::SampleIndex& s : samples) {
            if (!matchesColour(s.colorType) || s.lightType != light) continue;
            // operator[] enters an unlisted pixel without block: its samples read as unset.
            sampleBlocks[slot++] = pixelBlocks[{s.x, s.y}];
        }
    };
    auto luminance = [](ColorType t) { return t == ColorType::Luminance; };
    // The order of these calls fixes the slot numbers. For the list colour/directional,
    // luminance/secondary, luminance/directional, the third sample gets slot 0, the second slot 1
    // and the first slot 2.
    assignGroup(luminance, LightType::DirectionalLight);
    assignGroup(luminance, LightType::SecondaryLight);
    assignGroup(isColour, LightType::DirectionalLight);
    assignGroup(isColour, LightType::SecondaryLight);
}

// The values are copied, so later changes to the record do not show in the block. Null parameter
// arrays leave zeros. The lobe count comes before the Fresnel count in the arguments, while the
// block stores Fresnel first.
template <typename T>
void BrdfInputParameters<T>::setFromFitRecord(const data::FittingData& record, std::uint64_t lobes,
                                              std::uint64_t fresnels, std::uint64_t sheenLobes) {
    singleBlock.reset();
    lobeCount = lobes;
    fresnelCount = fresnels;
    rotationCount = 1;
    sheenLobeCount = sheenLobes;
    singleBlock.reset(new T[getBlockSize()]());
    T* block = singleBlock.get();
    block[0] = record.diffuseAmount;
    block[1] = record.specularAmount;
    if (record.fresnelParameters != nullptr)
        std::copy_n(record.fresnelParameters, fresnelCount, block + fresnelOffset());
    if (record.specularLobeParameters != nullptr)
        std::copy_n(record.specularLobeParameters, lobeCount, block + lobeOffset());
    block[rotationOffset()] = record.rotation;
    if (sheenLobeCount > 0) {
        if (record.sheenLobeParameters != nullptr)
            std::copy_n(record.sheenLobeParameters, sheenLobeCount, block + sheenLobeOffset());
        // The cost functions read the sheen amount here, as in the per-pixel blocks.
        block[sheenAmountOffset()] = record.sheenAmount;
    }
}

// In single mode the slot is ignored and every sample gets the same block. The pointer refers to
// memory owned by this object, so clear() invalidates it.
template <typename T>
const T* BrdfInputParameters<T>::getParameters(std::uint64_t slot) const {
    if (blocks) {
        // A slot without block (its pixel was not listed) must not reach a cost function.
        if (slot < sampleBlocks.size() && sampleBlocks[slot] != nullptr) return sampleBlocks[slot];
    } else if (singleBlock) {
        return singleBlock.get();
    }
    throw std::runtime_error("Invalid use of BrdfInputParameters!");
}

// The member definitions live in this source, and the header declares this instantiation extern.
// Another value type needs its own line here to link.
template class BrdfInputParameters<float>;

}  // namespace KORVELT::fitting::brdffitting
