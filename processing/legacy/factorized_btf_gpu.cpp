// The GPU side of the DFMF and DPVF decoders: the angular and spatial factors baked into RGBA
// half-float textures (and, for the GLES renderers, their 8-bit atlases), the uniforms their
// fragment shaders read, and the DPVF shader text.
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "processing/decode/matfac.h"
#include "processing/legacy/btf_directions.h"
#include "processing/legacy/btf_textures.h"
#include "processing/legacy/factorized_btf.h"
#include "processing/legacy/legacy_shader_texts.h"

namespace KORVELT::legacy::btfdecode {

namespace {

using HalfTexture = utils::Texture<Imath::half>;
using ByteTexture = utils::Texture<unsigned char>;
using Entry = utils::HemisphereLerpLUT::Entry;

// The rule the AxF decoders share: both counts rounded down to a multiple of 4, the smaller.
std::uint64_t renderComponents(const HalfBlock& band, std::uint64_t requested) {
    // Only the count is filled in, because the record is just a carrier for the shared rule. With
    // 30 components in the band and 18 requested the result is the smaller of 28 and 16, that is
    // 16.
    decode::MatFac::ComponentMatrices record;
    record.componentCount = band.components;
    return decode::MatFac::getRenderComponentCount(record, requested);
}

// Luminance component tiles per side: trunc(sqrt(n div 4)).
std::uint64_t tilesPerSide(std::uint64_t n) {
    // Components go four to a tile, one per RGBA channel, and the tiles form a square, so a count
    // that is not 4 t^2 loses its tail: 32 gives 8 groups, sqrt(8) = 2.83, 2 tiles per side and 16
    // components. Below 4 the result is 0, which makeDfmfAngularTexture rejects.
    return static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n / 4)));
}

// The grid entry at a cell centre, as evaluation finds it (a grid without entries reads
// sample 0 alone).
const Entry& cellEntry(const utils::HemisphereLerpLUT& grid, std::uint32_t x, std::uint32_t y, std::uint32_t cells) {
    // The cell count is that of the texture being baked and need not match the grid's own
    // resolution. The half offset puts the lookup at the texel's centre: cell 0 of 64 is looked up
    // at 0.0078, not at 0.
    const auto n = static_cast<float>(cells);
    return lookupDirection(grid, (static_cast<float>(x) + 0.5f) / n, (static_cast<float>(y) + 0.5f) / n, 1);
}

// 1 / z of the light cell's direction on the parabolic map.
float cosineScale(std::uint32_t lx, std::uint32_t ly, std::uint32_t cells) {
    const float n = static_cast<float>(cells);
    const float x = 2.0f * (static_cast<float>(lx) + 0.5f) / n - 1.0f;
    const float y = 2.0f * (static_cast<float>(ly) + 0.5f) / n - 1.0f;
    // With 4 cells, cell (1, 1) has x = y = -0.25, so z = 0.875 / 1.125 = 0.778 and the factor is
    // 1.286. On the unit circle z is 0 and the division gives infinity; in the corners outside it
    // z and the factor are negative.
    const float z = (1.0f - x * x - y * y) / (1.0f + x * x + y * y);
    return 1.0f / z;
}

// Adds weight x row[first .. first + 3] of a K-column matrix to the four sums; values past the
// row's K stay out.
void addRow(float* sums, const std::vector<Imath::half>& matrix, std::uint64_t components, std::uint64_t row,
            std::uint64_t first, float weight) {
    // Rows lie one after another, K values each. The row number is not checked here, so callers
    // must keep it inside the matrix.
    const Imath::half* values = matrix.data() + row * components;
    // With K = 6 and first = 4 only two values are added, and the last two sums keep what they
    // had.
    for (std::uint64_t k = 0; k < 4 && first + k < components; ++k)
        sums[k] += weight * static_cast<float>(values[first + k]);
}

void storeTexel(HalfTexture& texture, std::uint64_t x, std::uint64_t y, std::uint64_t layer, const float* values) {
    // The conversion rounds to 16 bits, and sums beyond the half range (about 65504) become
    // infinite.
    for (std::uint64_t k = 0; k < 4; ++k) texture.at(x, y, layer, k) = Imath::half(values[k]);
}

// Converts the w x h tiles of an atlas at the top left, `across` per row and `count` in all,
// row by row, into a byte texture of the atlas's size; their (minimum, range) pairs in order.
std::vector<float> quantizeTiles(const HalfTexture& atlas, std::uint64_t w, std::uint64_t h, std::uint64_t across,
                                 std::uint64_t count, ByteTexture& bytes) {
    bytes = ByteTexture(atlas.getWidth(), atlas.getHeight(), 1, atlas.getChannels());
    std::vector<float> factors;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::array<float, 2> pair{};
        // Tile i sits at column i % across and row i / across: with 2 across, tile 3 starts at (w,
        // h). When across is 0 the callers pass a count of 0, so the division is never reached.
        quantizeTile(atlas, static_cast<std::int32_t>(w * (i % across)), static_cast<std::int32_t>(h * (i / across)),
                     static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), bytes, -1, -1, pair);
        // Each tile has its own scale, so a tile of small values keeps its precision beside one of
        // large values. Tile i's pair ends up at positions 2 i and 2 i + 1.
        factors.push_back(pair[0]);
        factors.push_back(pair[1]);
    }
    return factors;
}

// The defaults both decoders start a description from.
void resetDescription(utils::TextureStruct& texture) {
    texture.minFilter = kGlLinear;
    texture.magFilter = kGlLinear;
    texture.arrayTexture = 0;
    // One half-float level has to exist before getTexture binds a reference to it. Byte levels are
    // dropped so that those of an earlier request don't linger in a reused description.
    texture.halfLevels.resize(1);
    texture.byteLevels.clear();
}

}  // namespace

void dfmf::makeDfmfAngularTexture(const HalfBlock& band, std::uint64_t requested, bool cosineCorrection,
                                  utils::Texture<Imath::half>& texture) const {
    renderComponents(band, requested);
    // The tiles are counted from the requested number, not from the band, hence the check against
    // the band below. A request of 32 makes 2 x 2 tiles and needs 16 components, so a band of 16
    // still passes.
    const std::uint64_t tiles = tilesPerSide(requested);
    // The tiles read 4 t^2 components of every row.
    if (tiles == 0 || 4 * tiles * tiles > band.components)
        throw std::runtime_error("Less than 4 components not allowed");
    const std::uint32_t r = angularResolution;
    const std::uint64_t views = prologue.viewDirections.size(), lights = prologue.lightDirections.size();
    // A layer holds one light cell, a tile in it four components, and a texel in the tile one view
    // cell. With r = 16 and 2 tiles per side that is 32 x 32 texels in 256 layers.
    texture = HalfTexture(r * tiles, r * tiles, static_cast<std::uint64_t>(r) * r, 4);
    for (std::uint32_t ly = 0; ly < r; ++ly)
        for (std::uint32_t lx = 0; lx < r; ++lx) {
            const std::uint64_t layer = static_cast<std::uint64_t>(ly) * r + lx;
            const Entry& light = cellEntry(lightGrid, lx, ly, r);
            float scale = 1.0f;
            if (cosineCorrection) {
                scale = cosineScale(lx, ly, r);
                // A cell exactly on the unit circle would put infinity, or NaN where the sum is 0,
                // into the texture, so it is made black instead.
                if (!std::isfinite(scale)) scale = 0.0f;
            }
            for (std::uint64_t tr = 0; tr < tiles; ++tr)
                for (std::uint64_t tc = 0; tc < tiles; ++tc) {
                    // Tiles are numbered row by row, and tile `group` carries components 4 group
                    // to 4 group + 3.
                    const std::uint64_t group = tr * tiles + tc;
                    for (std::uint32_t vy = 0; vy < r; ++vy)
                        for (std::uint32_t vx = 0; vx < r; ++vx) {
                            const Entry& view = cellEntry(viewGrid, vx, vy, r);
                            float sums[4] = {0, 0, 0, 0};
                            for (int i = 0; i < 3; ++i) {
                                const std::int64_t iv = view.indices[i];
                                // A corner without a valid direction is left out, and the
                                // remaining weights are not scaled up to make good for it. The
                                // sign test must come first, as the cast would turn a negative
                                // index into a huge one.
                                if (iv < 0 || static_cast<std::uint64_t>(iv) >= views) continue;
                                for (int j = 0; j < 3; ++j) {
                                    const std::int64_t il = light.indices[j];
                                    if (il < 0 || static_cast<std::uint64_t>(il) >= lights) continue;
                                    // Matrix a has a row for each pair of view and light, the
                                    // light running fastest. The nine combinations of three view
                                    // and three light corners are blended with the products of
                                    // their weights.
                                    addRow(sums, band.a, band.components,
                                           static_cast<std::uint64_t>(iv) * lights + static_cast<std::uint64_t>(il),
                                           4 * group, view.weights[i] * light.weights[j]);
                                }
                            }
                            for (float& s : sums) s *= scale;
                            storeTexel(texture, tc * r + vx, tr * r + vy, layer, sums);
                        }
                }
        }
}

void dfmf::makeDfmfSpatialTexture(const HalfBlock& band, std::uint64_t requested,
                                  utils::Texture<Imath::half>& texture) const {
    // Spatial layers follow the rounded component count, not the square tile count: 32 components
    // give 8 layers here while the angular texture holds only 4 groups.
    const std::uint64_t groups = renderComponents(band, requested) / 4;
    const std::uint64_t w = prologue.width, h = prologue.height;
    const auto texel = [&](std::uint64_t x, std::uint64_t y, std::uint64_t group, float* values) {
        // Matrix b has a row per texel. No bound on the components is needed, since the group
        // count comes from the band's count rounded down to a multiple of 4.
        const Imath::half* row = band.b.data() + (y * w + x) * band.components + 4 * group;
        for (int k = 0; k < 4; ++k) values[k] = static_cast<float>(row[k]);
    };
    float values[4];
    // Without a synthesis map the measured texture is stored whole, with one layer per group of
    // four components.
    if (header.synthMap.isEmpty()) {
        texture = HalfTexture(w, h, groups, 4);
        for (std::uint64_t g = 0; g < groups; ++g)
            for (std::uint64_t y = 0; y < h; ++y)
                for (std::uint64_t x = 0; x < w; ++x) {
                    texel(x, y, g, values);
                    storeTexel(texture, x, y, g, values);
                }
        return;
    }
    const auto tw = static_cast<std::uint64_t>(header.tileWidth), th = static_cast<std::uint64_t>(header.tileHeight);
    // A negative tile count becomes 0 before the cast, which would otherwise turn it into an
    // enormous loop bound and texture depth.
    const auto nx = static_cast<std::uint64_t>(std::max(header.numTilesX, 0));
    const auto ny = static_cast<std::uint64_t>(std::max(header.numTilesY, 0));
    texture = HalfTexture(tw, th, nx * ny * groups, 4);
    for (std::uint64_t i = 0; i < ny; ++i)
        for (std::uint64_t j = 0; j < nx; ++j) {
            // All groups of a tile lie in consecutive layers. With nx = 3 and 8 groups, the tile
            // at i = 1, j = 2 is number 5, and its group 1 goes to layer 41.
            const std::uint64_t tile = i * nx + j;
            for (std::uint64_t g = 0; g < groups; ++g)
                for (std::uint64_t y = 0; y < th; ++y)
                    for (std::uint64_t x = 0; x < tw; ++x) {
                        // A header may name more tiles than the measured texture holds.
                        if (j * tw + x >= w || i * th + y >= h) continue;
                        texel(j * tw + x, i * th + y, g, values);
                        storeTexel(texture, x, y, tile * groups + g, values);
                    }
        }
}

// Ids 0 to 2 select the angular textures of Y, U and V, 3 to 5 the spatial ones and 6 the
// synthesis map. The two 8-bit modes first build the same half-float texture, then flatten its
// layers into an atlas, quantize that into byteLevels[0] and hand the (minimum, range) pairs over
// as uniforms.
void dfmf::getTexture(int id, int renderMode, utils::TextureStruct& texture, ShaderParameterMap& uniforms) const {
    const bool eightBit = renderMode == RENDER_WEBGL || renderMode == RENDER_IOS;
    resetDescription(texture);
    texture.wrapS = texture.wrapT = texture.wrapR = kGlClampToEdge;
    if (eightBit) texture.byteLevels.resize(1);
    HalfTexture& half = texture.halfLevels[0];
    const std::uint64_t n = componentCounts[0], tiles = tilesPerSide(n);
    const std::uint64_t r = angularResolution;
    static const char* const bandNames[3] = {"Y", "U", "V"};
    // Same order as bandNames, so one index picks both the block and the name: the id itself for
    // angular chroma, id - 3 for spatial textures.
    const HalfBlock* const blocks[3] = {&yBlock, &uBlock, &vBlock};
    switch (id) {
        case 0: {
            // The division by the light's cosine is baked in for RENDER_HOST_GLSL alone; other
            // modes get the plain factors.
            makeDfmfAngularTexture(yBlock, n, renderMode == RENDER_HOST_GLSL, half);
            texture.name = "AngularComponentsY";
            if (!eightBit) break;
            // Each component tile's R x R x R^2 block becomes an atlas of its layers; the
            // atlases keep the tiles' places.
            HalfTexture block(r, r, r * r, 4), atlas;
            HalfTexture flat;
            for (std::uint64_t tr = 0; tr < tiles; ++tr)
                for (std::uint64_t tc = 0; tc < tiles; ++tc) {
                    block.copyRegion(0, 0, 0, half, tc * r, tr * r, 0, r, r, r * r);
                    tileLayers(block, atlas);
                    // The atlas size is known only once tileLayers has run, so the target is
                    // allocated on the first tile. The blocks all have the same size, and so one
                    // allocation fits them all.
                    if (flat.isEmpty()) flat = HalfTexture(atlas.getWidth() * tiles, atlas.getHeight() * tiles, 1, 4);
                    flat.copyRegion(tc * atlas.getWidth(), tr * atlas.getHeight(), 0, atlas, 0, 0, 0, atlas.getWidth(),
                                    atlas.getHeight(), 1);
                }
            half = std::move(flat);
            uniforms["af2_angular_Y_factors"] =
                quantizeTiles(half, atlas.getWidth(), atlas.getHeight(), tiles, tiles * tiles, texture.byteLevels[0]);
            break;
        }
        case 1:
        case 2: {
            // Chroma bands use a fixed four components, hence a single tile, whatever the
            // luminance count is. A band with fewer than four makes the call throw.
            makeDfmfAngularTexture(*blocks[id], 4, renderMode == RENDER_HOST_GLSL, half);
            texture.name = std::string("AngularComponents") + bandNames[id];
            if (!eightBit) break;
            HalfTexture atlas;
            tileLayers(half, atlas);
            half = std::move(atlas);
            uniforms[std::string("f2_angular_") + bandNames[id] + "_factors"] =
                quantizeTiles(half, half.getWidth(), half.getHeight(), 1, 1, texture.byteLevels[0]);
            break;
        }
        case 3:
        case 4:
        case 5: {
            const int band = id - 3;
            makeDfmfSpatialTexture(*blocks[band], band == 0 ? n : 4, half);
            texture.name = std::string("SpatialComponents") + bandNames[band];
            // Four chroma components fill one layer, so chroma needs an array only when the
            // synthesis tiles add layers. Luminance is always declared an array, even with one
            // layer.
            texture.arrayTexture = band == 0 || half.getDepth() > 1 ? 1 : 0;
            if (!eightBit) {
                texture.minFilter = kGlLinearMipmapLinear;
                texture.wrapS = texture.wrapT = kGlRepeat;
                break;
            }
            // In an atlas, linear filtering would blend texels across the borders of neighbouring
            // tiles. Clamping stays on, since repeating would wrap around the whole atlas and not
            // a single tile.
            texture.minFilter = texture.magFilter = kGlNearest;
            // The size of one tile, taken before the atlas replaces the layered texture in `half`.
            const std::uint64_t w = half.getWidth(), h = half.getHeight();
            HalfTexture atlas;
            tileLayers(half, atlas);
            // Only the t x t tiles at the top left: the atlas may have a column more.
            const std::uint64_t across = band == 0 ? tiles : 1;
            std::vector<float> factors = quantizeTiles(atlas, w, h, across, across * across, texture.byteLevels[0]);
            half = std::move(atlas);
            uniforms[band == 0 ? std::string("af2_spatial_Y_factors")
                               : std::string("f2_spatial_") + bandNames[band] + "_factors"] = std::move(factors);
            break;
        }
        case 6: {
            if (!header.synthMap.isEmpty()) {
                const ByteTexture& map = header.synthMap;
                half = HalfTexture(map.getWidth(), map.getHeight(), 1, 1);
                // Bytes are stored as whole numbers from 0 to 255, not scaled to 0..1; a half
                // holds them exactly. Nearest filtering below then returns stored values without
                // blending them.
                for (std::uint64_t y = 0; y < map.getHeight(); ++y)
                    for (std::uint64_t x = 0; x < map.getWidth(); ++x)
                        half.at(x, y, 0, 0) = Imath::half(map.at(x, y, 0, 0));
            }
            texture.minFilter = texture.magFilter = kGlNearest;
            texture.wrapS = texture.wrapT = kGlRepeat;
            texture.name = "SynthMap";
            break;
        }
        case 8:
            if (header.perturbationSize >= 1) throw std::runtime_error("TWLIB_DFMF_TEXID_NORMAL_MAP not supported");
            break;
        default:
            // An id without a case of its own, 7 included, yields an empty texture and not an
            // error.
            half = HalfTexture();
            break;
    }
    // The flip comes after quantization and touches the byte levels only. The factor uniforms keep
    // the tile order from before it, and the half-float level keeps its rows.
    if (renderMode == RENDER_WEBGL)
        for (ByteTexture& bytes : texture.byteLevels) bytes.flip(false, true, false);
    if (renderMode == RENDER_CGFX) texture.name += "Sampler";
}

void dfmf::setUniforms(ShaderParameterMap& uniforms, int renderMode) const {
    if (renderMode == RENDER_SIMPLE) {
        // The share of the luminance components in use: 16 of 32 gives 0.5. This mode gets no
        // other uniform.
        uniforms["quality"] = static_cast<float>(componentCounts[0]) / static_cast<float>(yBlock.components);
        return;
    }
    const auto n = static_cast<int>(componentCounts[0]);
    uniforms["i_num_components"] = n;
    // The same number goes out as a float or as an int, each under its own name, so the name and
    // type must change together.
    if (renderMode == RENDER_WEBGL || renderMode == RENDER_IOS)
        uniforms["f_pmap_resolution"] = static_cast<float>(angularResolution);
    else
        uniforms["i_pmap_resolution"] = static_cast<int>(angularResolution);
    // Must come from the same function and count as the angular texture's layout, or the shader
    // would address the wrong tiles.
    const auto tiles = static_cast<int>(tilesPerSide(componentCounts[0]));
    uniforms["i_num_comp_tiles_y"] = tiles;
    uniforms["i_num_comp_tiles_x"] = tiles;
    uniforms["i_decorrelation"] = static_cast<int>(colourModel);
    if (!header.synthMap.isEmpty()) {
        uniforms["i_size_synth_map"] = static_cast<int>(header.synthMap.getWidth());
        uniforms["i_num_synth_tiles"] = header.numTilesY * header.numTilesX;
    }
}

void pvf::makeDpvfLookupTexture(utils::Texture<Imath::half>& texture) const {
    const auto g = static_cast<std::uint64_t>(std::max(viewGrid.resolution, 0));
    const auto views = static_cast<float>(prologue.viewDirections.size());
    std::vector<std::uint8_t> indices;
    std::vector<float> weights;
    viewGrid.toByteIndicesAndWeights(indices, weights);
    // The upper g rows hold the three view indices of each cell, the lower g rows the three
    // weights that go with them.
    texture = HalfTexture(g, 2 * g, 1, 3);
    for (std::uint64_t y = 0; y < g; ++y)
        for (std::uint64_t x = 0; x < g; ++x) {
            const std::uint64_t cell = y * g + x;
            for (std::uint64_t m = 0; m < 3; ++m) {
                // The index is stored as a texture coordinate at the centre of its slot: index 2
                // of 8 views becomes 2.5 / 8 = 0.3125.
                texture.at(x, y, 0, m) = Imath::half((static_cast<float>(indices[3 * cell + m]) + 0.5f) / views);
                texture.at(x, y + g, 0, m) = Imath::half(weights[3 * cell + m]);
            }
        }
}

void pvf::makeDpvfAngularTexture(int band, std::uint64_t requested, bool cosineCorrection,
                                 utils::Texture<Imath::half>& texture) const {
    const std::vector<HalfBlock>& blocks = bands[static_cast<std::size_t>(band)];
    // The first block sets the group count for every view; addRow leaves the sums at 0 where
    // another block has fewer components. An empty band makes at() throw.
    const std::uint64_t groups = renderComponents(blocks.at(0), requested) / 4;
    const std::uint32_t r = angularResolution;
    const std::uint64_t lights = prologue.lightDirections.size();
    texture = HalfTexture(r, r, blocks.size() * groups, 4);
    for (std::uint32_t ly = 0; ly < r; ++ly)
        for (std::uint32_t lx = 0; lx < r; ++lx) {
            const Entry& light = cellEntry(lightGrid, lx, ly, r);
            const float scale = cosineCorrection ? cosineScale(lx, ly, r) : 1.0f;
            for (std::uint64_t v = 0; v < blocks.size(); ++v)
                for (std::uint64_t g = 0; g < groups; ++g) {
                    float sums[4] = {0, 0, 0, 0};
                    for (int j = 0; j < 3; ++j) {
                        const std::int64_t il = light.indices[j];
                        if (il < 0 || static_cast<std::uint64_t>(il) >= lights) continue;
                        // Each view has a block of its own, so the row is the light alone, unlike
                        // the view and light pairs in the DFMF matrix.
                        addRow(sums, blocks[v].b, blocks[v].components, static_cast<std::uint64_t>(il), 4 * g,
                               light.weights[j]);
                    }
                    for (float& s : sums) s *= scale;
                    // Layers run through the groups of a view before the next view: with 4 groups,
                    // view 3 and group 1 give layer 13.
                    storeTexel(texture, lx, ly, v * groups + g, sums);
                }
        }
}

void pvf::makeDpvfSpatialTexture(int band, std::uint64_t requested, utils::Texture<Imath::half>& texture) const {
    const std::vector<HalfBlock>& blocks = bands[static_cast<std::size_t>(band)];
    const std::uint64_t groups = renderComponents(blocks.at(0), requested) / 4;
    const std::uint64_t w = prologue.width, h = prologue.height;
    texture = HalfTexture(w, h, blocks.size() * groups, 4);
    for (std::uint64_t v = 0; v < blocks.size(); ++v)
        for (std::uint64_t g = 0; g < groups; ++g)
            for (std::uint64_t y = 0; y < h; ++y)
                for (std::uint64_t x = 0; x < w; ++x) {
                    float sums[4] = {0, 0, 0, 0};
                    // Here a is the spatial matrix and b the angular one, the reverse of DFMF.
                    // With weight 1 addRow serves as a copy that stops at the row's end.
                    addRow(sums, blocks[v].a, blocks[v].components, y * w + x, 4 * g, 1.0f);
                    storeTexel(texture, x, y, v * groups + g, sums);
                }
}

// Id 0 is the view lookup, 1 to 3 are the angular and 4 to 6 the spatial textures. There is no
// byte form in any mode, and no uniforms are added.
void pvf::getTexture(int id, int renderMode, utils::TextureStruct& texture, ShaderParameterMap&) const {
    resetDescription(texture);
    HalfTexture& half = texture.halfLevels[0];
    static const char* const bandNames[3] = {"Y", "U", "V"};
    if (id == 0) {
        makeDpvfLookupTexture(half);
        // Blending two neighbouring indices would name a view that belongs to neither cell, so
        // this texture must not be filtered.
        texture.minFilter = texture.magFilter = kGlNearest;
        texture.name = "AngularIplLookupWeights";
    } else if (id >= 1 && id <= 3) {
        const int band = id - 1;
        makeDpvfAngularTexture(band, band == 0 ? componentCounts[0] : 4, renderMode == RENDER_HOST_GLSL, half);
        texture.arrayTexture = 1;
        texture.name = std::string("AngularComponents") + bandNames[band];
    } else if (id >= 4 && id <= 6) {
        const int band = id - 4;
        makeDpvfSpatialTexture(band, band == 0 ? componentCounts[0] : 4, half);
        texture.arrayTexture = 1;
        texture.minFilter = kGlLinearMipmapLinear;
        texture.wrapS = texture.wrapT = kGlRepeat;
        texture.name = std::string("SpatialComponents") + bandNames[band];
    } else {
        half = HalfTexture();
    }
    if (renderMode == RENDER_CGFX) texture.name += "Sampler";
}

void pvf::setUniforms(ShaderParameterMap& uniforms, int) const {
    uniforms["i_num_components"] = static_cast<int>(componentCounts[0]);
    // The divisor used for the indices in the lookup texture; the two must stay equal.
    uniforms["i_num_view_factors"] = static_cast<int>(prologue.viewDirections.size());
    uniforms["i_decorrelation"] = static_cast<int>(colourModel);
}

std::string pvf::getFragmentShaderSource(int renderMode) const {
    if (renderMode == RENDER_CGFX) throw std::runtime_error("RENDER_CGFX not supported");
    // Modes other than RENDER_GLSL get an empty string, while RENDER_CGFX throws. The preamble
    // goes first and the main block last, as GLSL needs names declared before their use.
    if (renderMode != RENDER_GLSL) return {};
    std::string text(shaders::commonPreamble());
    text += shaders::dpvfBlock();
    text += shaders::mainBlock();
    return text;
}

}  // namespace KORVELT::legacy::btfdecode
