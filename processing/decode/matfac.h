// The data the matrix-factorised BTF decoders share: the sampled view and light directions with
// their lookup grids, the stored encoding, the colour transform out of the decorrelated (Y, U, V)
// channels, and the loaders of the per-channel factor matrices. Every count and index these
// loaders take from a file is checked here, so evaluation reads without bounds checks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "processing/decode/decoder_interfaces.h"
#include "processing/utils/hemisphere_lerp_lut.h"
#include "processing/utils/texture.h"

namespace axf {
class AxFDataNode;
class AxFRepresentationNode;
}  // namespace axf

namespace KORVELT::decode {

using axf::decoding::v1_9::detail::DecoderColorSpecPtr;

class MatFac {
public:
    // One channel's factorisation (of one view, for DPVF): value = sum over m < k of
    // angular[row k + m] spatial[texel k + m].
    struct ComponentMatrices {
        std::uint64_t angularCount = 0;
        std::uint64_t spatialCount = 0;
        std::uint64_t componentCount = 0;
        std::vector<float> angular;
        std::vector<float> spatial;

        float product(std::uint64_t a, std::uint64_t s, std::uint64_t n) const {
            const float* u = angular.data() + a * componentCount;
            const float* v = spatial.data() + s * componentCount;
            float sum = 0.0f;
            for (std::uint64_t m = 0; m < n; ++m) sum += u[m] * v[m];
            return sum;
        }
    };

    MatFac();

    // Grids, variant, transform and flipV; false with the reason on the global logger.
    bool load(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
              const axf::ImageOrigin& requestedOrigin, utils::ProgressListener* listener);
    // One record per channel (Y, U, V).
    bool loadDfmfComponents(axf::AxFRepresentationNode* node, std::vector<ComponentMatrices>& records);
    // One record per view and channel, view * channels + channel; needs viewCount from load.
    bool loadDpvfComponents(axf::AxFRepresentationNode* node, std::vector<ComponentMatrices>& records);

    // Both counts rounded down to a multiple of 4, the smaller; std::runtime_error "Less than 4
    // components not allowed" when that is 0.
    static std::uint64_t getRenderComponentCount(const ComponentMatrices& record, std::uint64_t requested);

    // The one value of the BTF variant: square-rooted luminance, chroma divided by luminance.
    static const axf::BtfVariant& sqrtY();
    bool isSqrtY() const { return variant != nullptr; }

    // The grid's entry at a projected point; a grid without entries stands for its first sample
    // with weight 1.
    static const utils::HemisphereLerpLUT::Entry& gridEntry(const utils::HemisphereLerpLUT& grid, float u, float v) {
        static const utils::HemisphereLerpLUT::Entry first{{0, 0, 0}, {1.0f, 0.0f, 0.0f}};
        return grid.entries.empty() ? first : grid.lookup(u, v);
    }
    // One more than the largest sample index a lookup can return (the default entry's 0 included).
    static std::uint64_t gridIndexBound(const utils::HemisphereLerpLUT& grid);
    // Whether the angular rows up to (views - 1) lightCount + lights - 1 exist; no views or no
    // lights need none.
    static bool angularRowsExist(std::uint64_t views, std::uint64_t lightCount, std::uint64_t lights,
                                 std::uint64_t angularCount);

    std::uint64_t viewCount = 0;
    std::uint64_t lightCount = 0;
    utils::HemisphereLerpLUT viewGrid;
    utils::HemisphereLerpLUT lightGrid;
    const axf::BtfVariant* variant = nullptr;
    // out_i = Y T[i] + U T[3 + i] + V T[6 + i].
    std::array<float, 9> transform{};
    bool flipV = true;

private:
    bool loadComponents(axf::AxFRepresentationNode* node, std::vector<ComponentMatrices>& records, bool perView);
};

// Reads the direction table `name` ("Theta", "Phi"), also under its lower-case name and in the
// representation's metadata child, and builds the grid over it; nothing found leaves the grid.
void buildHemisphereLUTFromTable(axf::AxFRepresentationNode* node, const std::string& name,
                                 utils::HemisphereLerpLUT& grid, utils::ProgressListener* listener);

// Logs "Corrupt AxF structure: " + what at severity error on the global logger; false.
bool refuseCorrupt(const std::string& what);

// The texts every matrix-factorised decoder logs: a node of another class, and the start of
// loading.
std::wstring wrongTypeKeyText(const std::string& typeName);
std::wstring loadingDataText(axf::AxFRepresentationNode* node);

// The DFMF tile synthesis map: the data node of the first location of the representation's
// "SynthLUT" operator (null without one); its "Data" of extents dims (two) read as 32-bit
// integers into map, which is reallocated only when its size changes (false, logged, for a size
// the file cannot hold or an unreadable dataset); the one-value tile datasets ("NumTilesX",
// "TileWidthPixel", ...; 0 when missing or not positive).
axf::AxFDataNode* findSynthesisData(axf::AxFRepresentationNode* node);
bool readSynthesisMap(axf::AxFDataNode* data, const std::vector<std::uint64_t>& dims, utils::Texture<int>& map);
std::uint64_t readTileValue(axf::AxFRepresentationNode* node, const char* name);

}  // namespace KORVELT::decode
