/*
 * Bakes the factor matrices into half-float textures and shader parameters for a GPU renderer.
 * Both loads go through startLoad for the base data and grids, then test the records, fill the
 * parameters and build the textures kind by kind. The records are read from the node or borrowed
 * from a loaded CPU decoder. The tests have to come before the builders, which index the raw
 * arrays directly. Spatial factors are copied texel by texel, angular ones are resampled on an R x
 * R grid of directions, four components to a texel. The shader source depends on flags set by the
 * load, so it is asked for afterwards.
 */
#include "processing/decode/btf_textures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Imath/half.h>

#include "axf/nodes/node_classes.h"
#include "processing/decode/btf_cpu.h"
#include "processing/decode/shader_sources.h"
#include "processing/utils/progress.h"

namespace KORVELT::decode {
namespace {

using Entry = utils::HemisphereLerpLUT::Entry;
using HalfImage = utils::Texture<Imath::half>;
using Records = std::vector<MatFac::ComponentMatrices>;

// Cells per side of the resampled direction grids. DFMF angular textures use R * R cells for the
// view and again R * R slices for the light, so their size grows with the fourth power of this
// value.
constexpr std::uint64_t R = kPMapResolution;
// The lookup texture holds 8-bit view indices.
constexpr std::uint64_t kMaxDpvfViews = 256;

// a * b, or false when it does not fit.
bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
    // Testing by division avoids the overflow itself, and the test for a = 0 keeps that division
    // defined. On an 8-bit scale, 20 * 13 would be refused because 255 / 20 is 12. On false the
    // product is not written.
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return false;
    product = a * b;
    return true;
}

// Starting from a new structure drops levels, wraps and sizes left by an earlier build.
void fresh(utils::TextureStruct& entry, const char* name, std::uint32_t filter) {
    entry = utils::TextureStruct();
    entry.name = name;
    entry.minFilter = entry.magFilter = filter;
}

// The grid's entries at the centres of the cells of an R x R grid, row-major.
std::vector<Entry> cellEntries(const utils::HemisphereLerpLUT& grid) {
    // Sampling at centres keeps the points off the border: with 4 cells they would lie at 0.125,
    // 0.375, 0.625 and 0.875. Column c varies the first grid coordinate and row r the second.
    std::vector<Entry> cells(R * R);
    for (std::uint64_t r = 0; r < R; ++r)
        for (std::uint64_t c = 0; c < R; ++c)
            cells[r * R + c] = MatFac::gridEntry(grid, (static_cast<float>(c) + 0.5f) / static_cast<float>(R),
                                                 (static_cast<float>(r) + 0.5f) / static_cast<float>(R));
    return cells;
}

// floor(sqrt(n)) without trusting the floating-point root at perfect squares.
std::uint64_t integerSqrt(std::uint64_t n) {
    // The double root can be off by one after rounding, so the two loops correct it down and then
    // up. 8 gives 2 and 9 gives 3.
    auto t = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
    while (t * t > n) --t;
    while ((t + 1) * (t + 1) <= n) ++t;
    return t;
}

// A sample a cell interpolates: its index (a light's angular row within a view, or a view's
// place among the views named) and its weight.
struct WeightedRow {
    std::uint64_t index;
    float weight;
};

// The light slots of an entry whose indices lie below the light count.
void lightRows(const Entry& light, std::uint64_t lightCount, std::vector<WeightedRow>& out) {
    // The vector is emptied but keeps its storage, so callers reuse one for all cells. Skipped
    // slots do not rescale the others: weights 0.5, 0.3 and 0.2 with the last index out of range
    // leave a sum of 0.8.
    out.clear();
    for (int b = 0; b < 3; ++b) {
        const std::int32_t l = light.indices[b];
        if (l >= 0 && static_cast<std::uint64_t>(l) < lightCount) out.push_back({static_cast<std::uint64_t>(l), light.weights[b]});
    }
}

// Four components from `first` of the weighted rows into the texel.
void writeWeightedSum(const MatFac::ComponentMatrices& record, const std::vector<WeightedRow>& rows,
                      std::uint64_t first, Imath::half* texel) {
    // The caller ensures that first + 4 does not exceed the component count and that the row
    // indices exist. The sum is kept in float and rounded to half once at the end. With no rows
    // the texel becomes zero.
    float sum[4] = {0, 0, 0, 0};
    const std::uint64_t k = record.componentCount;
    for (const WeightedRow& r : rows) {
        const float* a = record.angular.data() + r.index * k + first;
        for (int j = 0; j < 4; ++j) sum[j] += r.weight * a[j];
    }
    for (int j = 0; j < 4; ++j) texel[j] = Imath::half(sum[j]);
}

// Filters, wraps and physical size of a spatial texture over the decoder's area, and the rows
// flipped when the origins differ.
void spatialSetup(utils::TextureStruct& entry, std::size_t width, std::size_t height, float widthMM, float heightMM,
                  bool flipV) {
    // Expects the filled image as the first half level, because it reads the image's size and
    // flips its rows in place.
    entry.minFilter = gl::kLinearMipmapLinear;
    entry.magFilter = gl::kLinear;
    entry.wrapS = entry.wrapT = gl::kRepeat;
    HalfImage& image = entry.halfLevels.front();
    // The decoder's physical size covers its full width, while the image may be one tile or patch:
    // a 128 texel image of a 512 texel, 100 mm wide material gets 25 mm. A width of 0 gives 0
    // instead of a division by zero.
    entry.widthMM = width != 0 ? widthMM * static_cast<float>(image.getWidth()) / static_cast<float>(width) : 0.0f;
    entry.heightMM = height != 0 ? heightMM * static_cast<float>(image.getHeight()) / static_cast<float>(height) : 0.0f;
    if (flipV) image.flipVertical();
}

}  // namespace

axf::RepresentationClass FactorizedTextures::getRepresentationClass() const {
    axf::RepresentationClass value;
    value.assign(axf::ERepresentationClassBase::FactorizedBTF);
    return value;
}

axf::BtfVariant FactorizedTextures::getParametrization() const {
    return variant != nullptr ? *variant : axf::BtfVariant();
}

// The caller passes the outcome of its own type cast; a mismatch is logged with the expected type
// name.
bool FactorizedTextures::acceptNode(bool ofOwnClass) const {
    if (!ofOwnClass) log(4, wrongTypeKeyText(getRepresentationTypeName()));
    return ofOwnClass;
}

// Shared start of both texture loads. The grids, counts and sizes that the later tests and
// builders use are set here, so nothing may be built before it has returned true.
bool FactorizedTextures::startLoad(axf::AxFRepresentationNode* node, bool ofOwnClass,
                                   const DecoderColorSpecPtr& colorSpec, const axf::ImageOrigin& origin,
                                   int newPlatform, utils::ProgressListener* progress) {
    if (!acceptNode(ofOwnClass)) return false;
    log(2, loadingDataText(node));
    if (!TextureDecoder::loadFromNode(node, colorSpec, origin, newPlatform, progress)) return false;
    // The grids take the first fifth of the progress range; the baking in load reports from 0.2 to
    // 1.0.
    utils::SubProgress grids(progress, 0.0, 0.2, L"", L"");
    return MatFac::load(node, colorSpec, origin, grids.getListener());
}

// ---- DFMF ----

DfmfTextures::~DfmfTextures() = default;

std::string DfmfTextures::getRepresentationTypeName() const { return dfmfTypeKey(); }

std::string DfmfTextures::getFragmentShaderSource() const {
    // iOS gets just these preamble lines, and other platforms apart from the GLSL one get an empty
    // string.
    if (platform == ID_IOS) return "#define NUM_POINT_LIGHTS 1\n#define NUM_DIR_LIGHTS   0\nprecision mediump float;\n";
    if (platform != ID_KORVELT_GLSL) return {};
    // The defines have to stand in front of the shader text, as the preprocessor applies them to
    // what follows.
    std::string source;
    if (usePMap) source += "#define USE_PMAP\n";
    if (hasSynthMap) source += "#define USE_SYNTH_LOOKUP\n";
    if (isSqrtY()) source += "#define GAMMA_INV2\n";
    return source + dfmfShaderText() + btfMainShaderText();
}

bool DfmfTextures::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& colorSpec,
                                const axf::ImageOrigin& origin, int newPlatform, utils::ProgressListener* progress) {
    // Testing the type first means the component reader sees DFMF nodes only. The records are
    // local, which is enough because load copies what it needs into the textures.
    if (!acceptNode(dynamic_cast<axf::AxFDfmfNode*>(node) != nullptr)) return false;
    Records records;
    if (!loadDfmfComponents(node, records)) return false;
    return load(node, records, colorSpec, origin, newPlatform, progress);
}

bool DfmfTextures::loadFromCPUDecoder(axf::AxFRepresentationNode* node, const CPUDecoderInterface& cpuDecoder,
                                      int newPlatform, utils::ProgressListener* progress) {
    // A decoder of another kind, DPVF for instance, is refused. Only the records, colour
    // specification and origin come from the CPU decoder; the grids and tile values are read from
    // the node again.
    const auto* cpu = dynamic_cast<const DfmfCPU*>(&cpuDecoder);
    if (cpu == nullptr) return false;
    return load(node, cpu->records, cpu->getTargetColorSpec(), cpu->getTextureOrigin(), newPlatform, progress);
}

bool DfmfTextures::load(axf::AxFRepresentationNode* node, const Records& records, const DecoderColorSpecPtr& colorSpec,
                        const axf::ImageOrigin& origin, int newPlatform, utils::ProgressListener* progress) {
    if (!startLoad(node, dynamic_cast<axf::AxFDfmfNode*>(node) != nullptr, colorSpec, origin, newPlatform, progress))
        return false;
    if (records.size() < 3) return refuseCorrupt("fewer than 3 channels");

    // Without synthesis the patch is the whole texture; the tile values below replace this.
    patchWidth = width;
    patchHeight = height;
    // 36 components are 9 groups of four, a 3 x 3 arrangement. Platforms other than GLSL keep this
    // fixed count, and the builder fills up records that store fewer with zeros. GLSL takes the
    // count from the luminance record instead.
    std::uint64_t n = 36;
    bool useRequested = true;
    if (platform == ID_KORVELT_GLSL) {
        n = getRenderComponentCount(records[0], 36);
        useRequested = false;
    }

    axf::AxFDataNode* synthesis = findSynthesisData(node);
    hasSynthMap = synthesis != nullptr;
    std::vector<std::uint64_t> dims;
    // The map has to be square because a single size, dims[0], is handed to the shader.
    if (hasSynthMap) {
        if (!synthesis->getDatasetDims("Data", dims) || dims.size() != 2 || dims[0] != dims[1]) {
            log(4, L"Corrupt AxF structure: expected quadratic 2D dataset 'SynthLUT'");
            return false;
        }
        tilesX = readTileValue(node, "NumTilesX");
        tilesY = readTileValue(node, "NumTilesY");
        tileWidth = readTileValue(node, "TileWidthPixel");
        tileHeight = readTileValue(node, "TileHeightPixel");
        patchWidth = tilesX * tileWidth;
        patchHeight = tilesY * tileHeight;
    }
    usePMap = true;
    // Platform 0 gets four more textures: the unresampled angular rows of three channels and the
    // joined lookup grid.
    withBdiTextures = platform == 0;
    // Runs after the patch sizes and the flags are set, since it tests against them.
    if (!checkRecords(records)) return false;

    parameters.clear();
    parameters["i_num_components"] = static_cast<int>(n);
    parameters["m33_yuv2rgb"] = std::vector<float>(transform.begin(), transform.end());
    // The same resolution goes out under one of two names, as a float for WebGL and iOS and as an
    // integer elsewhere.
    if (platform == ID_WEBGL || platform == ID_IOS)
        parameters["f_pmap_resolution"] = static_cast<float>(R);
    else
        parameters["i_pmap_resolution"] = static_cast<int>(R);
    // Luminance groups are laid out as a square: 36 components make 9 groups and 3 tiles per side.
    // 32 make 8 groups, whose root rounds down to 2. buildTexture takes the root in the same way.
    const int tiles = static_cast<int>(integerSqrt(n / 4));
    parameters["i_num_comp_tiles_y"] = tiles;
    parameters["i_num_comp_tiles_x"] = tiles;
    if (hasSynthMap) {
        parameters["i_size_synth_map"] = static_cast<int>(dims[0]);
        parameters["i_num_synth_tiles"] = static_cast<int>(tilesY * tilesX);
    }

    // The position of a texture in the list depends on the platform: the synthesis map is at index
    // 6 without the extra four and at index 10 with them. Look textures up by name or through this
    // list, not by kind.
    std::vector<int> kinds = {SpatialY, SpatialU, SpatialV, AngularY, AngularU, AngularV};
    if (withBdiTextures) kinds.insert(kinds.end(), {AngularBdiY, AngularBdiU, AngularBdiV, LookupGrid});
    if (hasSynthMap) kinds.push_back(SynthMap);
    textures.assign(kinds.size(), utils::TextureStruct());
    utils::SubProgress baking(progress, 0.2, 1.0, L"", L"");
    std::size_t done = 0;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // The kinds up to AngularBdiV come in runs of Y, U and V, so the remainder is the channel.
        // The lookup grid and the synthesis map get record 0 but do not use its values.
        const int channel = kinds[i] <= AngularBdiV ? kinds[i] % 3 : 0;
        const std::uint64_t requested = channel == 0 ? n : 4;
        // Chroma is asked for with a fixed 4 components, one group. For luminance on GLSL the
        // builder takes the count that the record supports.
        if (!buildTexture(node, kinds[i], records[static_cast<std::size_t>(channel)], requested, textures[i],
                          channel == 0 ? useRequested : true))
            return false;
        if (kinds[i] != LookupGrid)
            baking.setProgress(static_cast<double>(++done) / static_cast<double>(kinds.size()));
    }
    return true;
}

// The mends of what the texture builders would read outside the records: tile layouts larger
// than the stored texels, grid entries beyond the angular rows, grids of two resolutions for
// the one joined lookup texture.
bool DfmfTextures::checkRecords(const Records& records) {
    std::uint64_t texels = 0;
    if (!multiply(patchWidth, patchHeight, texels)) return refuseCorrupt("tile layout beyond 'MatrixSxV'");
    // The builders skip indices at or beyond the view and light counts, so rows past those counts
    // need not exist.
    const std::uint64_t views = std::min(gridIndexBound(viewGrid), viewCount);
    const std::uint64_t lights = std::min(gridIndexBound(lightGrid), lightCount);
    // Three channels are baked; further records are ignored.
    for (std::size_t c = 0; c < 3; ++c) {
        const ComponentMatrices& record = records[c];
        if (record.spatialCount < texels)
            return refuseCorrupt(hasSynthMap ? "tile layout beyond 'MatrixSxV'" : "texels beyond 'MatrixSxV'");
        // The unresampled textures copy each view and light pair, so they need all rows and not
        // just those that the grids name.
        if (!angularRowsExist(views, lightCount, lights, record.angularCount) ||
            (withBdiTextures && !angularRowsExist(viewCount, lightCount, lightCount, record.angularCount)))
            return refuseCorrupt("sampled directions beyond 'MatrixU'");
    }
    // Both grids become layers of one texture, and layers share one width and height.
    if (withBdiTextures && viewGrid.resolution != lightGrid.resolution)
        return refuseCorrupt("view and light grids differ in resolution");
    return true;
}

// Builds one texture into entry. load has run checkRecords before, and the loops below rely on it
// for their array accesses.
bool DfmfTextures::buildTexture(axf::AxFRepresentationNode* node, int kind, const ComponentMatrices& record,
                                std::uint64_t requested, utils::TextureStruct& entry, bool useRequested) {
    static const char* const names[] = {
        "SpatialComponentsY", "SpatialComponentsU", "SpatialComponentsV",
        "AngularComponentsY", "AngularComponentsU", "AngularComponentsV",
        "AngularComponentsBdiY", "AngularComponentsBdiU", "AngularComponentsBdiV",
        "AngularIplIndicesWeightsLightView", "SynthMap",
    };
    // An unknown kind leaves an entry without levels and counts as a failure, which also keeps the
    // index into names in range.
    if (kind < SpatialY || kind > SynthMap) {
        entry.floatLevels.clear();
        entry.halfLevels.clear();
        entry.byteLevels.clear();
        return false;
    }
    const char* name = names[kind];
    const std::uint64_t k = record.componentCount;
    // With useRequested the group count follows the request even when the record stores less;
    // otherwise the record limits it.
    const auto groups = [&] { return (useRequested ? requested : getRenderComponentCount(record, requested)) / 4; };

    if (kind <= SpatialV) {
        // Each stored tile becomes its own run of g layers, so filtering and wrapping at a tile's
        // edge do not reach its neighbour in the patch.
        const std::uint64_t g = groups();
        fresh(entry, name, gl::kLinear);
        // Without synthesis the whole patch is one tile.
        const std::uint64_t tw = hasSynthMap ? tileWidth : patchWidth, th = hasSynthMap ? tileHeight : patchHeight;
        const std::uint64_t tiles = hasSynthMap ? tilesX * tilesY : 1, across = hasSynthMap ? tilesX : 1;
        HalfImage& image = entry.halfLevels.emplace_back(tw, th, g * tiles, 4);
        for (std::uint64_t y = 0; y < patchHeight; ++y)
            for (std::uint64_t x = 0; x < patchWidth; ++x) {
                const float* s = record.spatial.data() + (y * patchWidth + x) * k;
                // With 16 x 16 tiles, 4 across and 9 groups, texel (35, 20) lies in tile 1 * 4 + 2
                // = 6. Its layers start at 54 and its place within them is (3, 4).
                const std::uint64_t base = ((y / th) * across + x / tw) * g;
                for (std::uint64_t slice = 0; slice < g; ++slice) {
                    Imath::half* texel = &image.at(x % tw, y % th, base + slice, 0);
                    // A group is copied only when all four of its components are stored. With k =
                    // 10, slices 0 and 1 are filled; slice 2 would need component 11 and becomes
                    // zero, leaving out components 8 and 9.
                    for (std::uint64_t j = 0; j < 4; ++j)
                        texel[j] = Imath::half(4 * slice + 3 < k ? s[4 * slice + j] : 0.0f);
                }
            }
        // Comes after the loops because it may flip the finished rows.
        spatialSetup(entry, width, height, widthMM, heightMM, flipV);
        // Luminance is marked as an array texture even with one layer, chroma only when it has
        // several.
        entry.arrayTexture = kind == SpatialY || image.getDepth() > 1 ? 1 : 0;
        return true;
    }

    if (kind <= AngularV) {
        // The groups are laid side by side as t x t tiles in each slice. Groups that do not fit
        // the square are dropped: 8 groups give t = 2 and keep 4.
        const std::uint64_t g = groups(), t = integerSqrt(g);
        // Only groups of four stored components reach a tile; the others stay zero.
        const std::uint64_t filled = std::min(t * t, k / 4), span = 4 * filled;
        fresh(entry, name, gl::kLinear);
        // The slice selects the light cell, the pixel within a tile selects the view cell, and the
        // tile selects the group.
        HalfImage& image = entry.halfLevels.emplace_back(R * t, R * t, R * R, 4);
        const std::vector<Entry> views = cellEntries(viewGrid), lights = cellEntries(lightGrid);
        // The light sums of a slice are formed once per sampled view that a view cell names, and
        // the cells weight those.
        std::vector<std::uint64_t> named;
        // Gathers the sampled views in use. Several cells name the same view, so duplicates are
        // removed below.
        for (const Entry& e : views)
            for (const std::int32_t v : e.indices)
                if (v >= 0 && static_cast<std::uint64_t>(v) < viewCount) named.push_back(static_cast<std::uint64_t>(v));
        // unique removes adjacent duplicates only, and lower_bound further down needs ascending
        // order, so the sort serves both.
        std::sort(named.begin(), named.end());
        named.erase(std::unique(named.begin(), named.end()), named.end());
        std::vector<std::vector<WeightedRow>> cellViews(R * R);
        for (std::uint64_t cell = 0; cell < R * R; ++cell)
            for (int a = 0; a < 3; ++a) {
                const std::int32_t v = views[cell].indices[a];
                if (v < 0 || static_cast<std::uint64_t>(v) >= viewCount) continue;
                // Turns a view index into its place in the sorted list: for views 2, 5 and 9, view
                // 5 has slot 1. The search finds an exact match because the same range test let
                // the index into the list.
                const auto slot = static_cast<std::uint64_t>(
                    std::lower_bound(named.begin(), named.end(), static_cast<std::uint64_t>(v)) - named.begin());
                cellViews[cell].push_back({slot, views[cell].weights[a]});
            }
        // Holds span floats per named view and is cleared for each slice. Without the clearing the
        // sums of the previous light cell would be added in.
        std::vector<float> sums(named.size() * span);
        std::vector<WeightedRow> rows;
        for (std::uint64_t slice = 0; slice < R * R; ++slice) {
            lightRows(lights[slice], lightCount, rows);
            std::fill(sums.begin(), sums.end(), 0.0f);
            for (std::size_t n = 0; n < named.size(); ++n) {
                float* sum = sums.data() + n * span;
                for (const WeightedRow& l : rows) {
                    // The angular rows run view by view, as in the CPU decoder, hence the factor
                    // lightCount. lightRows has kept l.index below that count, so the row stays
                    // within its view.
                    const float* a = record.angular.data() + (named[n] * lightCount + l.index) * k;
                    for (std::uint64_t m = 0; m < span; ++m) sum[m] += l.weight * a[m];
                }
            }
            for (std::uint64_t cell = 0; cell < R * R; ++cell)
                for (std::uint64_t group = 0; group < filled; ++group) {
                    // Second half of the interpolation: the up to three view weights are applied
                    // to light sums that already exist, instead of reading up to nine rows for
                    // each cell.
                    float texel[4] = {0, 0, 0, 0};
                    for (const WeightedRow& v : cellViews[cell]) {
                        const float* sum = sums.data() + v.index * span + 4 * group;
                        for (int j = 0; j < 4; ++j) texel[j] += v.weight * sum[j];
                    }
                    // With t = 3, group 5 lies in tile column 2 and tile row 1, so its cells start
                    // at pixel (2 R, R). Within the tile, cells run row by row.
                    Imath::half* out = &image.at((group % t) * R + cell % R, (group / t) * R + cell / R, slice, 0);
                    for (int j = 0; j < 4; ++j) out[j] = Imath::half(texel[j]);
                }
        }
        return true;
    }

    if (kind <= AngularBdiV) {
        // Takes the record's render count whatever useRequested says, as the copy below has no
        // zero filling for missing components.
        const std::uint64_t g = getRenderComponentCount(record, requested) / 4;
        // The axes are light and view sample numbers, not directions, so linear filtering would
        // blend samples by their numbering.
        fresh(entry, name, gl::kNearest);
        HalfImage& image = entry.halfLevels.emplace_back(lightCount, viewCount, g, 4);
        for (std::uint64_t slice = 0; slice < g; ++slice)
            for (std::uint64_t v = 0; v < viewCount; ++v)
                for (std::uint64_t l = 0; l < lightCount; ++l) {
                    const float* a = record.angular.data() + (v * lightCount + l) * k + 4 * slice;
                    Imath::half* texel = &image.at(l, v, slice, 0);
                    for (int j = 0; j < 4; ++j) texel[j] = Imath::half(a[j]);
                }
        entry.arrayTexture = kind == AngularBdiY ? 1 : 0;
        return true;
    }

    // Light layers come first and view layers follow, so the view part starts at layer
    // l.getDepth(). The size is taken from the view grid alone, which holds for both because
    // checkRecords demands equal resolutions.
    if (kind == LookupGrid) {
        utils::TextureStruct light, view;
        addLookupGridTextures(lightGrid, false, light, true, true);
        addLookupGridTextures(viewGrid, false, view, true, true);
        const HalfImage& l = light.halfLevels.front();
        const HalfImage& v = view.halfLevels.front();
        fresh(entry, name, gl::kNearest);
        HalfImage& image = entry.halfLevels.emplace_back(v.getWidth(), v.getHeight(), l.getDepth() + v.getDepth(), 3);
        // Slices are stored one after another, so two images of equal width, height and channel
        // count can be joined by plain copies.
        std::copy_n(l.data(), l.getValueCount(), image.data());
        std::copy_n(v.data(), v.getValueCount(), image.data() + l.getValueCount());
        entry.arrayTexture = 1;
        return true;
    }

    // The remaining kind is the synthesis map. It is read from the node here because load keeps
    // its dimensions but not its values.
    axf::AxFDataNode* synthesis = findSynthesisData(node);
    std::vector<std::uint64_t> dims;
    utils::Texture<int> map;
    if (synthesis == nullptr || !synthesis->getDatasetDims("Data", dims) || !readSynthesisMap(synthesis, dims, map))
        return false;
    // The values are tile numbers, and blending two of them would name an unrelated tile, hence
    // nearest filtering.
    fresh(entry, name, gl::kNearest);
    entry.wrapS = entry.wrapT = gl::kRepeat;
    HalfImage& image = entry.halfLevels.emplace_back(map.getWidth(), map.getHeight(), 1, 1);
    // Tile numbers are stored unscaled; a half holds whole numbers exactly up to 2048.
    for (std::uint64_t i = 0; i < map.getValueCount(); ++i) image.data()[i] = Imath::half(static_cast<float>(map.data()[i]));
    return true;
}

// ---- DPVF ----

DpvfTextures::~DpvfTextures() = default;

std::string DpvfTextures::getRepresentationTypeName() const { return dpvfTypeKey(); }

std::string DpvfTextures::getFragmentShaderSource() const {
    // Platforms other than GLSL get an empty string.
    if (platform != ID_KORVELT_GLSL) return {};
    return std::string(isSqrtY() ? "#define GAMMA_INV2\n" : "") + dpvfShaderText() + btfMainShaderText();
}

bool DpvfTextures::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& colorSpec,
                                const axf::ImageOrigin& origin, int newPlatform, utils::ProgressListener* progress) {
    // The null pointer tells load to read the records itself.
    return load(node, nullptr, colorSpec, origin, newPlatform, progress);
}

bool DpvfTextures::loadFromCPUDecoder(axf::AxFRepresentationNode* node, const CPUDecoderInterface& cpuDecoder,
                                      int newPlatform, utils::ProgressListener* progress) {
    const auto* cpu = dynamic_cast<const DpvfCPU*>(&cpuDecoder);
    if (cpu == nullptr) return false;
    // The records are borrowed for the duration of the call, which saves reading them from the
    // node a second time.
    return load(node, &cpu->records, cpu->getTargetColorSpec(), cpu->getTextureOrigin(), newPlatform, progress);
}

namespace {

// The components per view of a channel: the smallest render count of its records, so that
// every view's slices line up and none reads beyond its record.
std::uint64_t channelComponents(const Records& records, std::uint64_t viewCount, std::size_t channel) {
    // Luminance is limited to 8 components and chroma to 4. If one view allows just 4 luminance
    // components, all views use 4. The function indexes three records per view, so checkRecords
    // has to come first.
    std::uint64_t n = channel == 0 ? 8 : 4;
    for (std::uint64_t v = 0; v < viewCount; ++v)
        n = std::min(n, MatFac::getRenderComponentCount(records[v * 3 + channel], channel == 0 ? 8 : 4));
    return n;
}

}  // namespace

bool DpvfTextures::load(axf::AxFRepresentationNode* node, const Records* given, const DecoderColorSpecPtr& colorSpec,
                        const axf::ImageOrigin& origin, int newPlatform, utils::ProgressListener* progress) {
    if (!startLoad(node, dynamic_cast<axf::AxFDpvfNode*>(node) != nullptr, colorSpec, origin, newPlatform, progress))
        return false;
    // Stays empty when records are given. It is declared here so that the reference below remains
    // valid until the last texture is built.
    Records read;
    if (given == nullptr && !loadDpvfComponents(node, read)) return false;
    const Records& records = given != nullptr ? *given : read;
    if (!checkRecords(records)) return false;
    // The same function sets the layer count in buildTexture, so the shader's component count
    // agrees with the luminance layers.
    luminanceComponents = channelComponents(records, viewCount, 0);

    parameters.clear();
    parameters["i_num_components"] = static_cast<int>(luminanceComponents);
    parameters["i_num_view_factors"] = static_cast<int>(viewCount);
    parameters["m33_yuv2rgb"] = std::vector<float>(transform.begin(), transform.end());

    // Here a texture's position equals its kind, whatever the platform.
    textures.assign(7, utils::TextureStruct());
    utils::SubProgress baking(progress, 0.2, 1.0, L"", L"");
    // The return value can be ignored: the loop stays within the valid kinds, and the images are
    // built without a failing branch.
    for (int kind = LookupWeights; kind <= SpatialV; ++kind) {
        buildTexture(kind, records, textures[static_cast<std::size_t>(kind)]);
        baking.setProgress(static_cast<double>(kind + 1) / 7.0);
    }
    return true;
}

// Views 0 would divide the unitized indices by zero and views above 256 alias in their 8-bit
// form; the records must hold three channels per view and the texels and lights read.
bool DpvfTextures::checkRecords(const Records& records) {
    if (viewCount == 0) return refuseCorrupt("no sampled views");
    if (viewCount > kMaxDpvfViews) return refuseCorrupt("more than 256 views for 8-bit view indices");
    // Only whole triples count, so 7 records serve 2 views.
    if (records.size() / 3 < viewCount) return refuseCorrupt("fewer than 3 records per view");
    std::uint64_t texels = 0;
    if (!multiply(width, height, texels)) return refuseCorrupt("texels beyond 'MatrixSxV'");
    // lightRows skips lights at or beyond the light count, so the rows below the smaller bound are
    // enough.
    const std::uint64_t lights = std::min(gridIndexBound(lightGrid), lightCount);
    for (std::uint64_t q = 0; q < 3 * viewCount; ++q) {
        if (records[q].spatialCount < texels) return refuseCorrupt("texels beyond 'MatrixSxV'");
        if (records[q].angularCount < lights) return refuseCorrupt("sampled lights beyond 'MatrixU'");
    }
    return true;
}

bool DpvfTextures::buildTexture(int kind, const Records& records, utils::TextureStruct& entry) {
    static const char* const names[] = {
        "AngularIplLookupWeights", "AngularComponentsY", "AngularComponentsU", "AngularComponentsV",
        "SpatialComponentsY", "SpatialComponentsU", "SpatialComponentsV",
    };
    // An unknown kind leaves an entry without levels, yet returns true, unlike the DFMF builder.
    if (kind < LookupWeights || kind > SpatialV) {
        entry.floatLevels.clear();
        entry.halfLevels.clear();
        entry.byteLevels.clear();
        return true;
    }
    const char* name = names[kind];

    if (kind == LookupWeights) {
        // A negative resolution counts as 0 and gives an empty image.
        const auto n = static_cast<std::uint64_t>(std::max(viewGrid.resolution, 0));
        std::vector<std::uint8_t> indices;
        std::vector<float> weights;
        viewGrid.toByteIndicesAndWeights(indices, weights);
        fresh(entry, name, gl::kNearest);
        // One image holds two tables: the upper n rows the view indices, the lower n rows their
        // weights. The three channels are the three views to interpolate.
        HalfImage& image = entry.halfLevels.emplace_back(n, 2 * n, 1, 3);
        const auto views = static_cast<float>(viewCount);
        for (std::uint64_t i = 0; i < n; ++i)
            for (std::uint64_t j = 0; j < n; ++j)
                for (std::uint64_t m = 0; m < 3; ++m) {
                    const std::uint64_t cell = (i * n + j) * 3 + m;
                    // The index becomes the centre of its view's share of 0 .. 1: view 3 of 8
                    // gives 3.5 / 8 = 0.4375. The half step keeps rounding from slipping into the
                    // neighbouring view.
                    image.at(j, i, 0, m) = Imath::half((static_cast<float>(indices[cell]) + 0.5f) / views);
                    image.at(j, n + i, 0, m) = Imath::half(weights[cell]);
                }
        return true;
    }

    // Angular and spatial kinds each run Y, U, V, so the distance from AngularY modulo 3 gives the
    // channel for both.
    const auto channel = static_cast<std::size_t>((kind - AngularY) % 3);
    const std::uint64_t components = channelComponents(records, viewCount, channel), groups = components / 4;
    if (kind <= AngularV) {
        fresh(entry, name, gl::kLinear);
        // Lights are resampled over the pixels while views stay separate as runs of layers: with 2
        // groups, group 1 of view 3 is layer 7.
        HalfImage& image = entry.halfLevels.emplace_back(R, R, viewCount * groups, 4);
        const std::vector<Entry> lights = cellEntries(lightGrid);
        std::vector<WeightedRow> rows;
        for (std::uint64_t cell = 0; cell < R * R; ++cell) {
            // The weighted lights depend on the cell alone, so they are found once and used for
            // all views.
            lightRows(lights[cell], lightCount, rows);
            for (std::uint64_t v = 0; v < viewCount; ++v)
                for (std::uint64_t g = 0; g < groups; ++g)
                    writeWeightedSum(records[v * 3 + channel], rows, 4 * g,
                                     &image.at(cell % R, cell / R, v * groups + g, 0));
        }
        entry.arrayTexture = 1;
        return true;
    }

    fresh(entry, name, gl::kLinear);
    // Uses the same layer order as the angular texture, so one layer number addresses matching
    // factors in both.
    HalfImage& image = entry.halfLevels.emplace_back(width, height, viewCount * groups, 4);
    for (std::uint64_t v = 0; v < viewCount; ++v) {
        const ComponentMatrices& record = records[v * 3 + channel];
        const std::uint64_t k = record.componentCount;
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x) {
                // Rows are k floats apart even when fewer components are copied. The shared
                // component count keeps 4 * g + 3 below k for each view.
                const float* s = record.spatial.data() + (y * width + x) * k;
                for (std::uint64_t g = 0; g < groups; ++g) {
                    Imath::half* texel = &image.at(x, y, v * groups + g, 0);
                    for (std::uint64_t j = 0; j < 4; ++j) texel[j] = Imath::half(s[4 * g + j]);
                }
            }
    }
    // Has to follow the copying, because the flip works on the finished image.
    spatialSetup(entry, width, height, widthMM, heightMM, flipV);
    entry.arrayTexture = 1;
    return true;
}

}  // namespace KORVELT::decode
