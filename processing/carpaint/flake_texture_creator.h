// The flake textures of a DodAzuze2 car paint: every visible cell of the (θF, θI) table gets a
// texture synthesised from the nearest measured patch set, or a histogram-matched blend of the
// two sets it lies between, filled by parallel workers and handed to a receiver one by one.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/carpaint/flake_patches.h"
#include "processing/utils/texture.h"

namespace axf::resource {
class ColorSpec;
}
namespace KORVELT::brdf {
class CoatingLayer;
}
namespace KORVELT::cpa2 {
class CarPaintData;
class CarpaintBTF;
}  // namespace KORVELT::cpa2
namespace KORVELT::utils {
class ProgressListener;
}
namespace KORVELT::fitting::carpaint::texsynth {
class HistogramAdjustmentMethod;
class HistogramModel;
}

namespace KORVELT::fitting::carpaint::v2 {

using ColorSpecPtr = boost::shared_ptr<const axf::resource::ColorSpec>;
// The form in which the synthesis takes a patch set.
using PatchPointers = std::vector<const ov::Image<float>*>;
// (θF index, θI index) of every cell to fill, in the order of building.
using PatchLookupTable = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The accepted patches of one measurement geometry, with the angles of its first image.
struct FlakePatchSet {
    FlakePatchSet() = default;
    // Copies point into their own patches.
    FlakePatchSet(const FlakePatchSet& other);
    FlakePatchSet& operator=(const FlakePatchSet& other);
    FlakePatchSet(FlakePatchSet&&) = default;
    FlakePatchSet& operator=(FlakePatchSet&&) = default;

    // Points patchPointers at the patches, in order.
    void linkPatches();

    float thetaF = 0.0f;
    float thetaI = 0.0f;
    std::wstring geometryName;
    float referenceIntensity = 0.0f;
    std::deque<utils::Texture<float>> patches;
    PatchPointers patchPointers;
};

// The receiver of the finished textures.
class FlakeDataAdaptor {
public:
    virtual ~FlakeDataAdaptor() = default;
    // Takes over the texture of cell (thetaF, thetaI).
    virtual void setFlakeImage(std::uint64_t thetaF, std::uint64_t thetaI, utils::Texture<float>& texture) = 0;
    virtual void initialize(std::uint64_t width, std::uint64_t height, float pixelsPerMM, std::uint64_t numThetaF,
                            std::uint64_t numThetaI, const PatchLookupTable& table, const ColorSpecPtr& colorSpec) = 0;
    virtual void setValueRange(float lower, float upper) = 0;
};

// The textures of a car paint's flakes BTF: initialize sizes it for the table's largest indices
// and setFlakeImage stores each texture as half floats.
class BTFDataAdaptor : public FlakeDataAdaptor, public CarPaintProcessingBase {
public:
    explicit BTFDataAdaptor(cpa2::CarpaintBTF* target) : btf(target) {}

    // The image's values become half floats in slice thetaF of patch thetaI; the image is then
    // emptied. An index or size the BTF does not have throws std::runtime_error.
    void setFlakeImage(std::uint64_t thetaF, std::uint64_t thetaI, utils::Texture<float>& texture) override;
    void initialize(std::uint64_t width, std::uint64_t height, float pixelsPerMM, std::uint64_t numThetaF,
                    std::uint64_t numThetaI, const PatchLookupTable& table, const ColorSpecPtr& colorSpec) override;
    void setValueRange(float, float) override {}

    cpa2::CarpaintBTF* btf;
};

class CPA2FlakeTextureCreator : public CarPaintPatchProcessingBase {
public:
    CPA2FlakeTextureCreator();
    virtual ~CPA2FlakeTextureCreator() = default;

    void setPatchSets(const std::vector<FlakePatchSet>& sets, float ior, const ColorSpecPtr& colorSpec);

    virtual void fillFlakeTextures(std::uint64_t numThetaF, std::uint64_t numThetaI, std::int64_t textureSize,
                                   float pixelsPerMM, float resolutionFactor, const brdf::CoatingLayer& coating,
                                   const cpa2::CarPaintData& carPaintData, FlakeDataAdaptor& adaptor,
                                   utils::ProgressListener* listener) = 0;

    // The cells visible from outside the coat, for θF up to the largest index a set reaches and
    // every θI but the last. Without patch sets nothing is touched.
    void buildPatchLookupTable(std::uint64_t numThetaF, std::uint64_t numThetaI, std::uint64_t& usedThetaF,
                               std::uint64_t& usedThetaI, PatchLookupTable& table) const;

    std::uint64_t channelCount = 0;
    std::vector<FlakePatchSet> patchSets;
    ColorSpecPtr targetColorSpec;
    float coatIor = 1.0f;
};

class CPA2FlakeTextureCreatorHistSimple : public CPA2FlakeTextureCreator {
public:
    struct Settings {
        explicit Settings(float angularResolution);

        std::shared_ptr<texsynth::HistogramAdjustmentMethod> adjustment;
        int overlap = -1;
        int border = -1;
        int candidateCount = 3;
        float fixedRange = 0.0f;
        float rangeQuantile = 0.99f;
        float rangeMargin = 0.05f;
        float angularResolution;
    };

    explicit CPA2FlakeTextureCreatorHistSimple(const Settings& settings) : settings(settings) {}

    // Fills every cell of the lookup table on max(1, processor count) workers at priority -5.
    // The cell size (textureSize / resolutionFactor) must be finite and its texture fit in
    // memory, or std::runtime_error is thrown before any worker starts. A cell whose texture has
    // a value that is not a finite number is never stored: std::runtime_error.
    void fillFlakeTextures(std::uint64_t numThetaF, std::uint64_t numThetaI, std::int64_t textureSize,
                           float pixelsPerMM, float resolutionFactor, const brdf::CoatingLayer& coating,
                           const cpa2::CarPaintData& carPaintData, FlakeDataAdaptor& adaptor,
                           utils::ProgressListener* listener) override;

    // Fills the output (its size given) with a blend of two patch sets, `weight` for the lower
    // one, over one shared value range. std::runtime_error "Trying to interpolate between empty
    // patch sets.", "Patch overlap too large", "Channel count mismatch", or the tiling's text.
    void interpolatePatchSets(utils::Texture<float>& output, const PatchPointers& lower,
                              float weight, const PatchPointers& upper,
                              std::mt19937& rng, const std::wstring& debugPrefix) const;

    // The value models of a blend's lower and upper set, one per channel, over their shared
    // range: they depend on the pair of sets alone, so the fill fits them once per pair.
    using BlendModels = std::array<std::vector<std::shared_ptr<texsynth::HistogramModel>>, 2>;
    // interpolatePatchSets in two parts: the models (with its refusals and debug dumps) and the
    // synthesis from them, which refuses models of another channel count than the output's.
    BlendModels fitBlendModels(const PatchPointers& lower, const PatchPointers& upper, std::uint64_t channels,
                               const std::wstring& debugPrefix) const;
    void blendPatchSets(utils::Texture<float>& output, const PatchPointers& lower, float weight,
                        const PatchPointers& upper, const BlendModels& models, std::mt19937& rng,
                        const std::wstring& debugPrefix) const;

    Settings settings;

private:
    struct FillState;
    void fillFlakeTextureCell(std::size_t cell, FillState& state) const;
};

// Extracts the patch data of the measurements, cuts and scales one patch set per geometry and
// lets the creator fill the adaptor. std::runtime_error "Insufficient flake patches" when a
// geometry yields fewer than minPatches; base::OperationCanceledException on cancellation.
void createFlakeTextures(CPA2FlakeTextureCreator& creator, const brdf::CoatingLayer& coating,
                         const cpa2::CarPaintData& carPaintData, FlakeDataAdaptor& adaptor, std::int64_t textureSize,
                         std::pair<std::uint64_t, std::uint64_t> thetaCounts, const MeasurementList& measurements,
                         const ColorSpecPtr& targetColorSpec, const FlakePatchSettings& patchSettings, float imageScale,
                         float resolutionFactor, utils::ProgressListener* listener);

}  // namespace KORVELT::fitting::carpaint::v2
