/*
 * Turns measured flake images into one synthesised texture per visible (θF, θI) cell.
 * createFlakeTextures extracts the residual groups, cuts one scaled patch set per geometry and
 * gives the sets to a creator, whose fill then runs; the sets must be in place first, because the
 * fill reads them, the coat index and the channel count from the creator. The fill lists the
 * cells, initialises the receiver, sorts the sets by angle, fits the models of each blended pair,
 * and only then starts the workers. They share one FillState, whose mutex guards the receiver, the
 * listener and the finished count.
 */
#include "processing/carpaint/flake_texture_creator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>

#include "axf/resource/color_spec.h"
#include "processing/brdf/coating_layer.h"
#include "processing/carpaint/carpaint_data.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/carpaint/histogram_models.h"
#include "processing/carpaint/texture_synthesis.h"
#include "processing/utils/parallel_for.h"
#include "processing/utils/paths.h"
#include "processing/utils/progress.h"
#include "processing/utils/thread_count.h"

namespace KORVELT::fitting::carpaint::v2 {
namespace {

constexpr float kHalfPi = 1.5707964f;

// Lower edge of a cell in radians, so an index below count stays below π/2: index 3 of 12 gives
// 0.25 * 1.5707964 = 0.3927. The count must not be zero.
float cellAngle(std::uint64_t index, std::uint64_t count) {
    return static_cast<float>(index) / static_cast<float>(count) * kHalfPi;
}

// One patch set in the fill's search order.
struct OrderEntry {
    // Index into the creator's patchSets, which sorting the entries leaves valid. Entries are
    // brace-initialised by position as set, θI, θF, so swapping the two floats would still
    // compile.
    std::size_t set;
    float thetaI;
    float thetaF;
};

// Orders by θF first and θI second. The sort and the binary search both use it and must agree, or
// lower_bound would return arbitrary entries. The angle arguments come as θF, θI, the reverse of
// the fields.
bool before(const OrderEntry& e, float thetaF, float thetaI) {
    return std::tie(e.thetaF, e.thetaI) < std::tie(thetaF, thetaI);
}

// The set that fills a cell at (tF, tI), or the two it is blended from.
struct CellSources {
    // Either single is set, or lower and upper both are. The pointers refer to elements of the
    // order vector, which must not change while they are in use. The cell fill unpacks the members
    // by position, so their order matters.
    const OrderEntry* single = nullptr;
    const OrderEntry* lower = nullptr;
    const OrderEntry* upper = nullptr;
    bool alongThetaF = false;
};

// `order` is sorted and not empty.
CellSources sourcesOf(const std::vector<OrderEntry>& order, float tF, float tI) {
    // Finds the first set not before the cell. With sets (θF, θI) at (0, 0.2), (0, 0.6) and (0.5,
    // 0.1), cell (0, 0.3) lands on the second and blends it with the first along θI, while cell
    // (0.25, 0.3) lands on the third and blends it with the second along θF.
    const auto s = std::lower_bound(order.begin(), order.end(), std::make_pair(tF, tI),
                                    [](const OrderEntry& e, const std::pair<float, float>& key) {
                                        return before(e, key.first, key.second);
                                    });
    CellSources sources;
    if (s == order.end()) {
        // The cell lies beyond every set, so the last one is used unblended; nothing is
        // extrapolated.
        sources.single = &order.back();
    } else if (s->thetaF == tF && s->thetaI == tI) {
        // Angles are compared exactly, so a set only slightly off the cell takes part in a blend
        // instead.
        sources.single = &*s;
    } else if (s->thetaF != tF) {
        if (s == order.begin()) {
            sources.single = &*s;
        } else if (std::prev(s)->thetaF == tF) {
            // The search ran into the next θF row, but the previous set still has the cell's θF:
            // θI is past the end of that row, whose last set fills the cell alone.
            sources.single = &*std::prev(s);
        } else {
            // No set has the cell's θF. The neighbours are the last set of the row below and the
            // first of the row above, whatever their θI. Their θF lie strictly on either side of
            // the cell's, so the weight's divisor cannot be zero.
            sources.lower = &*std::prev(s);
            sources.upper = &*s;
            sources.alongThetaF = true;
        }
    } else if (s == order.begin() || std::prev(s)->thetaF != tF) {
        // The cell comes before the first θI of its own row; a set from a lower row is not mixed
        // in.
        sources.single = &*s;
    } else {
        sources.lower = &*std::prev(s);
        sources.upper = &*s;
    }
    return sources;
}

// The synthesis size of a cell, refused when it is not finite or its float texture's bytes do
// not fit in 64 bits: every worker allocates one.
std::uint64_t cellSize(std::int64_t textureSize, float resolutionFactor, std::uint64_t channels) {
    // Textures are synthesised larger by the inverse of the factor and scaled down afterwards:
    // size 256 at factor 0.5 gives 512. A factor that is zero, negative or NaN counts as 1 here.
    const float scale = resolutionFactor > 0.0f ? 1.0f / resolutionFactor : 1.0f;
    const float t = static_cast<float>(textureSize) * scale;
    // The bound is 2^64, which a float holds exactly. Converting a value outside the integer's
    // range would be undefined, so this test must come before the cast.
    if (!std::isfinite(t) || t < 0.0f || t >= 18446744073709551616.0f)
        throw std::runtime_error("Invalid flake texture size");
    const auto size = static_cast<std::uint64_t>(t);
    std::uint64_t bytes = 0;
    // Counts size * size * channels * 4 bytes, checking every product: 512 with 3 channels needs
    // 3145728 bytes, while a size of 2^32 already overflows in the square.
    if (__builtin_mul_overflow(size, size, &bytes) || __builtin_mul_overflow(bytes, channels, &bytes) ||
        __builtin_mul_overflow(bytes, std::uint64_t{4}, &bytes))
        throw std::runtime_error("Invalid flake texture size");
    return size;
}

}  // namespace

// Leaves patchPointers out of the copied members on purpose: copied pointers would still refer to
// the other set's patches and dangle once that set is gone.
FlakePatchSet::FlakePatchSet(const FlakePatchSet& other)
    : thetaF(other.thetaF),
      thetaI(other.thetaI),
      geometryName(other.geometryName),
      referenceIntensity(other.referenceIntensity),
      patches(other.patches) {
    linkPatches();
}

FlakePatchSet& FlakePatchSet::operator=(const FlakePatchSet& other) {
    if (this == &other) return *this;
    thetaF = other.thetaF;
    thetaI = other.thetaI;
    geometryName = other.geometryName;
    referenceIntensity = other.referenceIntensity;
    patches = other.patches;
    linkPatches();
    return *this;
}

// Must run again whenever patches is refilled or changes length. The defaulted moves need no
// relinking, because a moved deque hands over its elements at their old addresses.
void FlakePatchSet::linkPatches() {
    patchPointers.clear();
    for (const utils::Texture<float>& patch : patches) patchPointers.push_back(&patch);
}

// Asks for the spec twice because channelCount is declared, and so initialised, before
// targetColorSpec, which cannot be read yet at that point.
CPA2FlakeTextureCreator::CPA2FlakeTextureCreator()
    : channelCount(axf::resource::ColorSpec::sRgbE()->getNumChannels()),
      targetColorSpec(axf::resource::ColorSpec::sRgbE()) {}

// Copies the sets, each copy linking to its own patches, so the caller's may be destroyed
// afterwards. The spec must not be null, and the channel count is always taken from it so that the
// two stay in step.
void CPA2FlakeTextureCreator::setPatchSets(const std::vector<FlakePatchSet>& sets, float ior,
                                           const ColorSpecPtr& colorSpec) {
    targetColorSpec = colorSpec;
    channelCount = colorSpec->getNumChannels();
    patchSets = sets;
    coatIor = ior;
}

void CPA2FlakeTextureCreator::buildPatchLookupTable(std::uint64_t numThetaF, std::uint64_t numThetaI,
                                                    std::uint64_t& usedThetaF, std::uint64_t& usedThetaI,
                                                    PatchLookupTable& table) const {
    if (patchSets.empty()) return;
    // No θF step means no cell (and no remainder to take).
    if (numThetaF == 0) {
        usedThetaF = usedThetaI = 0;
        table.clear();
        return;
    }
    usedThetaF = 0;
    usedThetaI = 0;
    for (const FlakePatchSet& set : patchSets) {
        const float ratio = static_cast<float>(static_cast<double>(set.thetaF) / (3.14159265358979323846 / 2.0));
        const auto k = static_cast<std::uint64_t>(ratio * static_cast<float>(numThetaF));
        // Keeps one more than the largest θF index reached: θF = 0.4 with 12 steps gives 0.2546 *
        // 12 = 3.06, index 3, so four rows are used. The remainder keeps the index below
        // numThetaF.
        usedThetaF = std::max(usedThetaF, k % numThetaF + 1);
    }
    table.clear();
    for (std::uint64_t i = 0; i < usedThetaF; ++i) {
        // Never the last θI index; j + 1 < nI also holds for nI = 0, where nI - 1 would wrap.
        for (std::uint64_t j = 0; j + 1 < numThetaI; ++j) {
            cpa2::Vec3 light{}, view{};
            const bool impossible =
                cpa2::directionsFromThetaFI(cellAngle(i, numThetaF), cellAngle(j, numThetaI), coatIor, light, view);
            if (impossible) continue;
            cpa2::Vec3 h = {light[0] + view[0], light[1] + view[1], light[2] + view[2]};
            const float length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
            if (length != 0.0f)
                for (float& c : h) c /= length;
            // Rounding can push the normalised z component just above 1, where acos gives NaN; the
            // comparison below would then drop a valid cell.
            const float angle = std::acos(std::clamp(h[2], -1.0f, 1.0f));
            // Both directions must be strictly above the surface, so grazing ones at z = 0 are
            // left out. Rows can therefore differ in length, and usedThetaI records the longest
            // reach.
            if (light[2] > 0.0f && view[2] > 0.0f && angle <= kHalfPi) {
                table.emplace_back(i, j);
                usedThetaI = std::max(usedThetaI, j + 1);
            }
        }
    }
}

CPA2FlakeTextureCreatorHistSimple::Settings::Settings(float angularResolution)
    : adjustment(std::make_shared<texsynth::NormalDistribAdjustmentMethod>(4.0f)),
      angularResolution(angularResolution) {}

// Lives on the stack of fillFlakeTextures, for the length of one fill. Workers read the table,
// order and blends without a lock, so these must be complete before the cells start; finished, the
// adaptor and the listener are touched only under the mutex while they run.
struct CPA2FlakeTextureCreatorHistSimple::FillState {
    FillState(std::uint64_t nF, std::uint64_t nI, float factor, std::uint64_t size, FlakeDataAdaptor& adaptor,
              utils::ProgressListener* listener)
        : numThetaF(nF), numThetaI(nI), resolutionFactor(factor), synthesisSize(size), adaptor(adaptor),
          listener(listener) {}

    std::uint64_t numThetaF;
    std::uint64_t numThetaI;
    float resolutionFactor;
    std::uint64_t synthesisSize;
    PatchLookupTable table;
    std::vector<OrderEntry> order;
    // By (lower set, upper set): fitted before the workers start, read-only while they run.
    std::map<std::pair<std::size_t, std::size_t>, BlendModels> blends;
    FlakeDataAdaptor& adaptor;
    utils::ProgressListener* listener;
    std::mutex mutex;
    std::size_t finished = 0;
    std::wstring debugPrefix;
};

void CPA2FlakeTextureCreatorHistSimple::fillFlakeTextures(std::uint64_t numThetaF, std::uint64_t numThetaI,
                                                          std::int64_t textureSize, float pixelsPerMM,
                                                          float resolutionFactor, const brdf::CoatingLayer&,
                                                          const cpa2::CarPaintData&, FlakeDataAdaptor& adaptor,
                                                          utils::ProgressListener* listener) {
    // Comes first so that an impossible size throws before the adaptor or any worker has been
    // touched.
    const std::uint64_t synthesisSize = cellSize(textureSize, resolutionFactor, channelCount);
    FillState state(numThetaF, numThetaI, resolutionFactor, synthesisSize, adaptor, listener);
    std::uint64_t usedThetaF = 0, usedThetaI = 0;
    buildPatchLookupTable(numThetaF, numThetaI, usedThetaF, usedThetaI, state.table);
    const auto size = static_cast<std::uint64_t>(textureSize);
    // The receiver is told the final texture size, not the larger synthesis size, and must know it
    // before the first setFlakeImage.
    adaptor.initialize(size, size, pixelsPerMM * resolutionFactor, numThetaF, numThetaI, state.table,
                       targetColorSpec);

    const utils::ThreadCount threads(static_cast<unsigned>(std::max(1, utils::processorCount())), -5);
    for (std::size_t s = 0; s < patchSets.size(); ++s)
        state.order.push_back({s, patchSets[s].thetaI, patchSets[s].thetaF});
    std::sort(state.order.begin(), state.order.end(),
              [](const OrderEntry& a, const OrderEntry& b) { return before(a, b.thetaF, b.thetaI); });

    // Every blended cell of a pair of sets would fit the same value models: each pair's are
    // fitted once, here.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (const auto& [i, j] : state.table) {
        // Uses the same angles and search as the cell fill, so every pair looked up there has its
        // models. Without patch sets the table is empty, and the search never sees an empty order.
        const CellSources sources = sourcesOf(state.order, cellAngle(i, numThetaF), cellAngle(j, numThetaI));
        if (sources.single == nullptr) pairs.emplace_back(sources.lower->set, sources.upper->set);
    }
    // unique removes only adjacent duplicates, hence the sort.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<BlendModels> models(pairs.size());
    utils::parallelFor(pairs.size(), 1, threads, "Fit Flake Blend Models", [&](std::size_t k, std::size_t) {
        // Each task writes only its own element of a vector sized beforehand, so no lock is
        // needed; the map is filled afterwards on the calling thread.
        models[k] = fitBlendModels(patchSets[pairs[k].first].patchPointers, patchSets[pairs[k].second].patchPointers,
                                   channelCount, state.debugPrefix);
    });
    for (std::size_t k = 0; k < pairs.size(); ++k) state.blends.emplace(pairs[k], std::move(models[k]));

    utils::parallelFor(state.table.size(), 1, threads, "Fill Flake Textures",
                       [this, &state](std::size_t cell, std::size_t) { fillFlakeTextureCell(cell, state); });
}

// Synthesis, rescaling and the finite check run outside the lock, so workers wait for each other
// only while handing over. Cells reach the adaptor in order of completion, not in table order.
void CPA2FlakeTextureCreatorHistSimple::fillFlakeTextureCell(std::size_t cell, FillState& state) const {
    const auto [i, j] = state.table[cell];
    const float tF = cellAngle(i, state.numThetaF);
    const float tI = cellAngle(j, state.numThetaI);

    const auto [single, lower, upper, alongThetaF] = sourcesOf(state.order, tF, tI);

    // The generator depends on the cell alone, so any number of workers gives the same textures.
    std::mt19937 rng(static_cast<std::uint32_t>(state.numThetaF * j + i));
    const std::uint64_t t = state.synthesisSize;
    utils::Texture<float> texture(t, t, 1, channelCount);
    if (single != nullptr) {
        texsynth::synthesizeFromPatches(texture, patchSets[single->set].patchPointers, settings.overlap,
                                        settings.border, rng);
    } else {
        const float x = alongThetaF ? tF : tI;
        const float xLower = alongThetaF ? lower->thetaF : lower->thetaI;
        const float xUpper = alongThetaF ? upper->thetaF : upper->thetaI;
        // Share of the lower set, falling linearly from 1 at its angle to 0 at the upper one: θI
        // 0.3 between 0.2 and 0.6 gives 1 - 0.1 / 0.4 = 0.75.
        const float weight = 1.0f - (x - xLower) / (xUpper - xLower);
        blendPatchSets(texture, patchSets[lower->set].patchPointers, weight, patchSets[upper->set].patchPointers,
                       state.blends.at({lower->set, upper->set}), rng, state.debugPrefix);
    }
    texture.rescale(state.resolutionFactor, 1);
    if (!allFinite(texture))
        throw std::runtime_error("Flake texture of cell (" + std::to_string(i) + ", " + std::to_string(j) +
                                 ") has values that are not finite numbers");

    // Held to the end of the function, so that adaptor calls never overlap and the reported
    // progress never goes backwards.
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.adaptor.setFlakeImage(i, j, texture);
    ++state.finished;
    if (state.listener != nullptr) {
        // Cancellation is noticed after the current cell has been stored, so the adaptor may hold
        // part of the textures when this throws.
        if (state.listener->wasCanceled()) throw base::OperationCanceledException();
        state.listener->setProgress(static_cast<double>(state.finished) / static_cast<double>(state.table.size()));
    }
}

void createFlakeTextures(CPA2FlakeTextureCreator& creator, const brdf::CoatingLayer& coating,
                         const cpa2::CarPaintData& carPaintData, FlakeDataAdaptor& adaptor, std::int64_t textureSize,
                         std::pair<std::uint64_t, std::uint64_t> thetaCounts, const MeasurementList& measurements,
                         const ColorSpecPtr& targetColorSpec, const FlakePatchSettings& patchSettings, float imageScale,
                         float resolutionFactor, utils::ProgressListener* listener) {
    const float coatIor = coating.getUniformIOR();
    const cpa2::CoatingModelPtr transmission = coating.createTransmissionModel();

    std::vector<CarPaintPatchProcessingBase::PatchDataGroup> groups;
    std::vector<std::wstring> names;
    float pixelsPerMM = 0.0f;
    const auto [minimum, maximum] =
        extractFlakePatchData(measurements, targetColorSpec, coatIor, groups, names, imageScale, pixelsPerMM);
    // Widens the range to cover the patches after contrast scaling, whose factor is clamped to 0.5
    // to 2 below. A bound moves outward by 2 or 0.5 depending on its sign: -0.3 to 0.8 becomes
    // -0.6 to 1.6, and a minimum of 0.2 becomes 0.1.
    adaptor.setValueRange(minimum < 0.0f ? minimum * 2.0f : minimum * 0.5f,
                          maximum < 0.0f ? maximum * 0.5f : maximum * 2.0f);

    static const float normal[3] = {0.0f, 0.0f, 1.0f};
    std::vector<FlakePatchSet> sets(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (listener != nullptr && listener->wasCanceled()) throw base::OperationCanceledException();
        const CarPaintPatchProcessingBase::PatchDataGroup& group = groups[g];
        // The first image stands for the whole geometry: its angles place the set and its
        // directions feed the BRDF, while the mean intensity covers all images of the group.
        const CarPaintPatchProcessingBase::PatchData& first = *group.front();
        FlakePatchSet& set = sets[g];
        set.geometryName = names[g];
        set.thetaF = first.thetaF;
        set.thetaI = first.thetaI;

        double meanIntensity = 0.0;
        for (const auto& data : group) meanIntensity += data->meanValue;
        meanIntensity /= static_cast<double>(group.size());
        const float brdfValue = cpa2::evalBrdfScalar(carPaintData, transmission, coatIor, normal, first.viewDirection,
                                                     first.lightDirection);
        double ratio = static_cast<double>(brdfValue) / meanIntensity;
        // 0 / 0 (a black measurement under a black BRDF) would stay NaN through the clamp.
        if (std::isnan(ratio)) ratio = 1.0;
        // Limits how far the model may rescale the measured contrast: 0.3 / 0.2 gives 1.5, and 0.9
        // / 0.2 = 4.5 is cut to 2. A zero mean under a positive BRDF value gives infinity, which
        // also becomes 2.
        const auto contrastScale = static_cast<float>(std::clamp(ratio, 0.5, 2.0));

        set.patches = cutFlakePatches(group, patchSettings, contrastScale);
        // A single geometry with too few patches stops the whole run, before the creator has been
        // given anything.
        if (static_cast<std::int64_t>(set.patches.size()) < patchSettings.minPatches)
            throw std::runtime_error("Insufficient flake patches");
        set.linkPatches();
    }
    if (listener != nullptr && listener->wasCanceled()) throw base::OperationCanceledException();

    // Has to precede the fill, which takes its sets, coat index and channel count from the
    // creator.
    creator.setPatchSets(sets, coatIor, targetColorSpec);
    creator.fillFlakeTextures(thetaCounts.first, thetaCounts.second, textureSize, pixelsPerMM, resolutionFactor,
                              coating, carPaintData, adaptor, listener);
}

}  // namespace KORVELT::fitting::carpaint::v2
