// The flakes of the first-generation car paint: measured flake patches, the sampled view and
// light directions, a synthesis map per (view, light) pair that tiles a flake texture out of
// patches, and what decoding needs besides (the light grid, view angles, patch deviations and
// reduced patch levels). Filled from the legacy chunk file or an AxF flakes node.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include <Imath/half.h>

#include "processing/utils/hemisphere_lerp_lut.h"
#include "processing/utils/texture.h"
#include "processing/utils/texture_struct.h"

namespace axf {
class AxFCarpaintFlakesNode;
}
namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::carpaint {

using HalfTexture = utils::Texture<Imath::half>;

class CarPaintBTF {
public:
    struct SynthEntry {
        std::vector<std::uint32_t> cells;  // patch index per cell, row by row
        std::uint64_t width = 0;
        std::uint64_t height = 0;
    };
    struct PatchStat {
        std::uint32_t patchIndex = 0;
        float stdDev = 0.0f;
    };
    // Slot 0 is the cell under the position; slots 1 to 3 only with interpolateSpatially.
    struct SynthLookup {
        std::array<std::uint64_t, 4> cells{};
        std::array<std::array<std::uint64_t, 2>, 4> texels{};
        std::array<float, 4> weights{};
    };
    using TilePosition = std::array<std::int64_t, 2>;

    std::uint64_t channels = 0;
    std::vector<utils::Direction3f> views;
    std::vector<utils::Direction3f> lights;
    std::vector<float> viewPolarAngles;
    utils::HemisphereLerpLUT lightLut;
    std::vector<utils::Point2f> views2D;
    std::vector<utils::Point2f> lights2D;
    std::vector<HalfTexture> patches;  // patchWidth x patchHeight x 1 x channels
    std::vector<std::vector<HalfTexture>> mipLevels;  // level k >= 1 of patch j at [k - 1][j]
    std::vector<PatchStat> patchStats;  // by decreasing deviation
    bool foreshortened = false;
    std::vector<SynthEntry> synthTable;  // view * lightCount + light
    std::vector<std::uint64_t> viewRows;
    std::vector<float> viewScale;
    std::uint64_t imageWidth = 0;
    std::uint64_t imageHeight = 0;
    std::uint64_t synthWidth = 0;
    std::uint64_t synthHeight = 0;
    std::uint64_t patchWidth = 0;
    std::uint64_t patchHeight = 0;
    float pixelsPerMm = 300.0f / 25.4f;
    bool interpolateLights = true;
    bool interpolateSpatially = false;
    float patchWidthF = 0.0f;
    float patchHeightF = 0.0f;
    float spatialScale = 1.0f;
    float roughScale = 1.0f;

    CarPaintBTF();

    void clear();
    // patchSize and imageSize are (width, height); a zero patch width or height gives no
    // synthesis grid.
    void initialize(std::uint64_t newChannels, const std::uint64_t patchSize[2], const std::uint64_t imageSize[2],
                    float newPixelsPerMm, bool newForeshortened);
    void updateViewRows();

    // Chunk bodies of the legacy file: 1 SMPL, 2 SYNT, 3 PTCH, 4 LIPL; other kinds do nothing.
    // Every size is checked against the body before anything is allocated; a stream that ends
    // inside the body throws "Unexpected end of file".
    void readChunk(int kind, std::istream& in, std::uint64_t bodySize);
    void readSynthChunk(std::istream& in, std::uint64_t bodySize);

    // "Wrong synth table size" unless the index list fills the synthesis maps exactly.
    void setPatches(const std::vector<HalfTexture>& newPatches, const std::vector<std::uint32_t>& indices);
    // A neutral BTF: one view, one light, one zero patch of `newChannels` channels.
    void finishReading(std::uint64_t newChannels);
    // The light grid (when empty), view angles, patch statistics and, when asked, the levels.
    void prepareDecoding(bool buildMipLevels, utils::ProgressListener* progress);

    void readFromAxF(axf::AxFCarpaintFlakesNode* node);
    void writeSynthMap(axf::AxFCarpaintFlakesNode* node) const;

    bool isEmpty() const;

    // Textures for the shader and the CPU evaluation; all need prepareDecoding first.
    void selectPatches(float threshold, std::vector<std::uint32_t>& out) const;
    // One tile more than selected is reserved: the patches left out all show that empty tile.
    void layoutPatchAtlas(const std::vector<std::uint32_t>& selected, bool powerOfTwo,
                          std::array<std::uint64_t, 2>& atlasSize, std::vector<TilePosition>& positions) const;
    void createPatchTextures(std::vector<HalfTexture>& textures, float threshold, bool buildLevels, bool flipVertically,
                             bool powerOfTwo, bool mipChainInOneTexture, int maxTextureSize,
                             ShaderParameterMap& parameters) const;
    void createSynthTexture(utils::Texture<unsigned char>& texture, float threshold, bool flipVertically,
                            bool powerOfTwo, ShaderParameterMap& parameters) const;
    // A synthesis grid or view without rows gives cell 0 at texel (0, 0).
    void lookupSynthCell(const std::uint64_t pixel[2], std::uint64_t& cell, std::uint64_t texel[2], int view) const;
    void lookupSynth(const float uv[2], SynthLookup& result, int view) const;
    // `channels` values; a cell or patch index beyond what the BTF holds gives zeros.
    void fetchPatchTexels(const SynthEntry& entry, const SynthLookup& lookup, float* values) const;
    // `channels` values for a view and light in the surface frame; `origin` (may be null) is
    // the texture-origin index, which flips v unless it is 0 or 2. Allocates nothing. Views
    // are expected in increasing polar angle; without views the result is zeros.
    void evalFlakes(float* out, const utils::Direction3f& view, const utils::Direction3f& light, const float uv[2],
                    const int* origin, float coatIOR) const;

private:
    void addPatchTexels(const SynthEntry& entry, const SynthLookup& lookup, float scale, float* out) const;
    void readSampling(std::istream& in, std::uint64_t bodySize);
    void readPatchChunk(std::istream& in, std::uint64_t bodySize);
    void readLightGrid(std::istream& in, std::uint64_t bodySize);
};

// Population standard deviation of every value, in double.
float patchStdDev(const HalfTexture& patch);
// Half the width and height, each texel the mean of four, rounded to half after each addition.
void downsamplePatch(HalfTexture& dst, const HalfTexture& src);

// The smallest candidate area (powers of two, or also their 1.25, 1.5 and 1.75 multiples) that
// holds tileCount tiles; the largest candidate when none does, or for a zero tile side.
std::array<std::uint64_t, 2> chooseAtlasSize(std::uint64_t tileCount, std::uint64_t tileWidth, std::uint64_t tileHeight,
                                             bool powerOfTwo);
// The patch's rows into the atlas at pixel (x, y), or counted from the atlas bottom.
void copyPatchInto(HalfTexture& atlas, std::uint64_t x, std::uint64_t y, const HalfTexture& patch, bool flipVertically);

}  // namespace KORVELT::carpaint
