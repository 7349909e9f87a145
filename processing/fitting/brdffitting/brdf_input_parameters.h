// The fixed BRDF values that a cost function needs per sample while it refines something else
// (the Fresnel fit reads the diffuse and specular amounts, lobe, rotation and sheen of the
// pixel each sample belongs to). Either one block shared by every sample, from a single fit
// record, or one block per pixel of a pixel list with every sample slot pointing at its pixel's
// block.
//
// Block layout: diffuse, specular, Fresnel (fresnelCount), lobe (lobeCount), rotation
// (rotationCount), then, only when sheenLobeCount > 0, the sheen lobe and the sheen amount.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/sample_index_provider.h"
#include "processing/svbrdffitting/svbrdf_input_data.h"

namespace KORVELT::fitting::svbrdffitting {
struct FittingData;
template <typename T>
class ColorConverter;
}  // namespace KORVELT::fitting::svbrdffitting

namespace KORVELT::fitting::brdffitting {

namespace data {
struct FittingData;
}  // namespace data

template <typename T>
class BrdfInputParameters {
public:
    using SpatialIndex = typename svbrdffitting::SampleIndexProvider<float>::SpatialIndex;
    using Pixel = std::pair<std::uint64_t, std::uint64_t>;

    BrdfInputParameters();
    BrdfInputParameters(const BrdfInputParameters&) = delete;
    BrdfInputParameters& operator=(const BrdfInputParameters&) = delete;
    ~BrdfInputParameters();

    void clear();

    // Per-pixel mode. Slots go to the luminance samples with directional light, then luminance
    // with secondary light, then colour (spectral or trichromatic) with directional, then colour
    // with secondary light, each group in list order; other samples get no slot. A sample whose
    // pixel is not listed gets a slot without block.
    void setFromFittingData(const svbrdffitting::FittingData& data, const std::vector<SpatialIndex>& pixels,
                            const std::vector<svbrdffitting::SampleIndex>& samples,
                            const boost::shared_ptr<svbrdffitting::ColorConverter<T>>& converter);
    // Single mode; rotationCount becomes 1 and the last position holds the record's sheen amount.
    void setFromFitRecord(const data::FittingData& record, std::uint64_t lobeCount, std::uint64_t fresnelCount,
                          std::uint64_t sheenLobeCount);

    // std::runtime_error "Invalid use of BrdfInputParameters!" when the record is unset, or in
    // per-pixel mode when the slot is out of range or has no block.
    const T* getParameters(std::uint64_t slot) const;

    std::uint64_t getBlockSize() const;
    std::uint64_t getNumSlots() const { return sampleBlocks.size(); }
    std::uint64_t getFresnelCount() const { return fresnelCount; }
    std::uint64_t getLobeCount() const { return lobeCount; }
    std::uint64_t getRotationCount() const { return rotationCount; }
    std::uint64_t getSheenLobeCount() const { return sheenLobeCount; }

    // Positions within a block.
    std::uint64_t fresnelOffset() const { return 2; }
    std::uint64_t lobeOffset() const { return 2 + fresnelCount; }
    std::uint64_t rotationOffset() const { return 2 + fresnelCount + lobeCount; }
    std::uint64_t sheenLobeOffset() const { return 2 + fresnelCount + lobeCount + rotationCount; }
    std::uint64_t sheenAmountOffset() const { return sheenLobeOffset() + sheenLobeCount; }

private:
    std::unique_ptr<T[]> blocks;
    std::unique_ptr<T[]> singleBlock;
    std::vector<T*> sampleBlocks;
    std::map<Pixel, T*> pixelBlocks;
    std::uint64_t fresnelCount = 0;
    std::uint64_t lobeCount = 0;
    std::uint64_t rotationCount = 0;
    std::uint64_t sheenLobeCount = 0;
    std::vector<T> colorScratch;
};

extern template class BrdfInputParameters<float>;

}  // namespace KORVELT::fitting::brdffitting
