/*
 * Computes colours on the CPU from matrix-factorised reflectance data. A load reads the factors,
 * direction grids and, for DFMF, the optional tile map, then tests the ranges that eval will
 * index; eval itself makes no range tests, so it may run only after a load that returned true.
 * eval turns the texture coordinate into a spatial row and each direction into three weighted grid
 * samples, sums the products per channel and applies the colour matrix last. DFMF rows stand for
 * view and light pairs, while DPVF picks the record by view and the row by light.
 * evalMeasurementGeometry skips the grids and writes a whole image for one measured pair.
 */
#include "processing/decode/btf_cpu.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"

namespace KORVELT::decode {

namespace {

using Entry = utils::HemisphereLerpLUT::Entry;

// trunc(f W + 0.5) mod W with f the fractional part; the range is tested before the cast.
std::uint64_t texelIndex(float c, std::size_t n) {
    // Subtracting the floor wraps negative coordinates too: c = -0.25 with n = 8 gives 0.75 * 8 +
    // 0.5 = 6.5, texel 6. Near the upper edge the added half can reach n, as c = 0.96 gives 8.18,
    // and the final modulo brings that back to texel 0.
    const float f = (c - std::floor(c)) * static_cast<float>(n) + 0.5f;
    // NaN fails both comparisons and becomes 0. The limit 1.8e19 lies just under 2^64, so the cast
    // stays defined. n must not be 0, which the loaders ensure by refusing empty textures.
    const auto index = f >= 0.0f && f < 1.8e19f ? static_cast<std::uint64_t>(f) : 0;
    return index % n;
}

// The entry of a direction (null counts as (0, 0, 0)).
const Entry& directionEntry(const utils::HemisphereLerpLUT& grid, const float* direction) {
    // A direction (x, y, z) is projected to x / (1 + z), y / (1 + z) and moved from -1 .. 1 to 0
    // .. 1. The pole (0, 0, 1) lands at (0.5, 0.5) and (1, 0, 0) at (1, 0.5). A null direction
    // gives the same point as the pole. The vector is not normalised here, so callers pass unit
    // length.
    const float x = direction != nullptr ? direction[0] : 0.0f;
    const float y = direction != nullptr ? direction[1] : 0.0f;
    const float z = direction != nullptr ? direction[2] : 0.0f;
    return MatFac::gridEntry(grid, x / (1.0f + z) * 0.5f + 0.5f, y / (1.0f + z) * 0.5f + 0.5f);
}

// With sqrtY the stored y is the root of the luminance and the chroma is relative to it: y = 0.5,
// u = 0.2 becomes 0.25 and 0.05. The squaring has to come before the weighting, because equal
// weights on 0 and 1 give 0.5 when decoded first but 0.25 when decoded afterwards.
void weightSample(float y, float u, float v, bool sqrtY, float weight, float* sum) {
    if (sqrtY) {
        const float luminance = y * y;
        u *= luminance;
        v *= luminance;
        y = luminance;
    }
    sum[0] += weight * y;
    sum[1] += weight * u;
    sum[2] += weight * v;
}

// Multiplies c as a row vector, so t[0..2] is what c[0] adds to the three outputs. c and out must
// not overlap, since out[0] is written before c[0] is read again.
void applyTransform(const std::array<float, 9>& t, const float* c, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = c[0] * t[i] + c[1] * t[3 + i] + c[2] * t[6 + i];
}

// The property's value as a 32-bit integer; a missing name (compared without regard to case)
// gives 0, and so does anything outside int.
std::int32_t intProperty(const std::map<std::string, double>& properties, const char* name) {
    // The map orders its keys by case, so a scan is needed instead of find; of two keys differing
    // in case alone, the first in map order wins. Fractions are cut off, 2.9 to 2, and NaN gives
    // 0. As identifiers start at 1, measuredIndex then refuses the 0.
    for (const auto& [key, value] : properties)
        if (ov::equals_ignoring_ascii_case(key, name))
            return value > -2147483649.0 && value < 2147483648.0 ? static_cast<std::int32_t>(value) : 0;
    return 0;
}

// 1-based identifier -> 0-based index below count, or false.
bool measuredIndex(std::int32_t id, std::uint64_t count, std::uint64_t& index) {
    // With a count of 5, id 5 gives index 4 and ids 0 and 6 are refused. On false the index keeps
    // its old value.
    if (id < 1 || static_cast<std::uint64_t>(id) > count) return false;
    index = static_cast<std::uint64_t>(id) - 1;
    return true;
}

}  // namespace

std::string dfmfTypeKey() { return axf::AxFDfmfNode::getTypeName(); }
std::string dpvfTypeKey() { return axf::AxFDpvfNode::getTypeName(); }

// ---- DFMF ----

DfmfCPU::~DfmfCPU() = default;

// A null node casts to null and is therefore refused like a node of another type.
bool DfmfCPU::supportsRepresentation(axf::AxFRepresentationNode* node) const {
    return dynamic_cast<axf::AxFDfmfNode*>(node) != nullptr;
}

std::uint64_t DfmfCPU::spatialRow(const float uv[2]) const {
    const std::uint64_t x = texelIndex(uv[0], width);
    // Negating v mirrors the rows, since texelIndex wraps the result: 0.25 becomes -0.25 and is
    // read as 0.75.
    const std::uint64_t y = texelIndex(flipV ? -uv[1] : uv[1], height);
    // Without a map the patch is the texture itself, so the row follows directly from x and y.
    if (synthMap.getValueCount() == 0) return y * patchWidth + x;
    const auto tile = static_cast<std::uint64_t>(static_cast<std::uint32_t>(
        synthMap.data()[(y / tileHeight) * synthMap.getWidth() + x / tileWidth]));
    // The map names the stored tile to show at this place; the offset within the tile is kept.
    // With 16 x 16 tiles, 4 per row, tile 6 and texel (20, 5): xs = 4 + 16 * 2 = 36, ys = 5 + 16 *
    // 1 = 21, and the row is 21 * 64 + 36 = 1380.
    const std::uint64_t xs = x % tileWidth + tileWidth * (tile % tilesX);
    const std::uint64_t ys = y % tileHeight + tileHeight * (tile / tilesX);
    return ys * patchWidth + xs;
}

// The light samples are summed within each view and that sum is weighted by the view, which equals
// weighting each product by both weights.
void DfmfCPU::eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3],
                   const float uv[2], void*) const {
    if (alphaOut != nullptr) *alphaOut = 1.0f;
    const std::uint64_t s = spatialRow(uv);
    const Entry& views = directionEntry(viewGrid, viewDir);
    const Entry& lights = directionEntry(lightGrid, lightDir);
    const ComponentMatrices& y = records[0];
    const ComponentMatrices& u = records[1];
    const ComponentMatrices& v = records[2];
    const bool decodeSqrtY = isSqrtY();
    float total[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a) {
        const auto view = static_cast<std::uint64_t>(views.indices[a]);
        float sum[3] = {0, 0, 0};
        for (int b = 0; b < 3; ++b) {
            // Pairs are stored view by view: with 10 lights, view 2 and light 3 use row 23. The
            // load has tested the rows that the two grids can name.
            const std::uint64_t r = view * lightCount + static_cast<std::uint64_t>(lights.indices[b]);
            // Chroma is stored with its first four components meaningful.
            weightSample(y.product(r, s, y.componentCount), u.product(r, s, 4), v.product(r, s, 4), decodeSqrtY,
                         lights.weights[b], sum);
        }
        for (int c = 0; c < 3; ++c) total[c] += views.weights[a] * sum[c];
    }
    // The matrix is linear, so applying it once to the total gives the same as applying it to each
    // sample.
    applyTransform(transform, total, colorOut);
}

// Writes the factor products as stored: neither the square-root decoding nor the colour matrix of
// eval is applied, and the tile map is not used, so the image has the layout of the stored patch.
// imageOut needs room for the spatial count times the number of records.
bool DfmfCPU::evalMeasurementGeometry(float* imageOut, float* alphaOut,
                                      const std::map<std::string, double>& properties) const {
    std::uint64_t camera = 0, lamp = 0;
    if (!measuredIndex(intProperty(properties, "CameraID"), viewCount, camera) ||
        !measuredIndex(intProperty(properties, "LampID"), lightCount, lamp))
        return false;
    const std::uint64_t r = camera * lightCount + lamp;
    // The load tested rows reachable through the grids, which need not cover each measured pair.
    // Testing all records before the first write leaves the output untouched on false.
    for (const ComponentMatrices& record : records)
        if (r >= record.angularCount) return false;
    // Channels are interleaved by the number of records, which may be more than 3.
    const std::size_t stride = records.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ComponentMatrices& record = records[i];
        const std::uint64_t n = i == 0 ? records[0].componentCount : 4;
        for (std::uint64_t j = 0; j < record.spatialCount; ++j) imageOut[j * stride + i] = record.product(r, j, n);
    }
    if (alphaOut != nullptr) std::fill_n(alphaOut, records[0].spatialCount, 1.0f);
    return true;
}

// The steps build on each other: the base data and grids come first, then the records, then the
// tests that compare them. After a false return some members may already hold new data.
bool DfmfCPU::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                           const axf::ImageOrigin& textureOrigin, utils::ProgressListener* progress) {
    if (!supportsRepresentation(node)) {
        log(4, wrongTypeKeyText(dfmfTypeKey()));
        return false;
    }
    log(2, loadingDataText(node));
    if (!CPUDecoder::loadFromNode(node, targetColorSpec, textureOrigin, progress)) return false;
    if (!MatFac::load(node, targetColorSpec, textureOrigin, progress)) return false;
    if (!loadDfmfComponents(node, records)) return false;
    if (width == 0 || height == 0) return refuseCorrupt("texture size 0");
    if (records.size() < 3) return refuseCorrupt("fewer than 3 channels");
    // eval and evalMeasurementGeometry read four chroma components without a test.
    for (std::size_t i = 1; i < records.size(); ++i)
        if (records[i].componentCount < 4) return refuseCorrupt("chroma with fewer than 4 components");
    const std::uint64_t viewBound = gridIndexBound(viewGrid), lightBound = gridIndexBound(lightGrid);
    for (const ComponentMatrices& record : records)
        if (!angularRowsExist(viewBound, lightCount, lightBound, record.angularCount))
            return refuseCorrupt("sampled directions beyond 'MatrixU'");
    // These are the sizes without synthesis; loadSynthesis replaces them when a map exists, so the
    // spatial test has to follow it.
    patchWidth = width;
    patchHeight = height;
    if (!loadSynthesis(node)) return false;
    // Dividing avoids a product that could overflow. 100 stored texels with a patch width of 16
    // make 6 whole rows, so a height of 7 is refused.
    for (const ComponentMatrices& record : records)
        if (record.spatialCount / patchWidth < patchHeight) return refuseCorrupt("texels beyond 'MatrixSxV'");
    return true;
}

// A node without synthesis data is a success: the map stays as it is and the patch keeps the
// texture's size.
bool DfmfCPU::loadSynthesis(axf::AxFRepresentationNode* node) {
    axf::AxFDataNode* data = findSynthesisData(node);
    if (data == nullptr) return true;
    std::vector<std::uint64_t> dims;
    if (!data->getDatasetDims("Data", dims) || dims.size() != 2) {
        log(4, L"Corrupt AxF structure: expected 2D dataset 'SynthLUT'");
        return false;
    }
    if (!readSynthesisMap(data, dims, synthMap)) return false;
    tilesX = readTileValue(node, "NumTilesX");
    tilesY = readTileValue(node, "NumTilesY");
    tileWidth = readTileValue(node, "TileWidthPixel");
    tileHeight = readTileValue(node, "TileHeightPixel");
    // spatialRow and the tests below divide by these values.
    if (tilesX == 0 || tilesY == 0 || tileWidth == 0 || tileHeight == 0)
        return refuseCorrupt("tile size or count missing or 0");
    patchWidth = tileWidth * tilesX;
    patchHeight = tileHeight * tilesY;
    // Every texel must find its map value, and every value a stored tile.
    if ((width - 1) / tileWidth >= synthMap.getWidth() || (height - 1) / tileHeight >= synthMap.getHeight())
        return refuseCorrupt("'SynthLUT' smaller than the texture");
    // With 4 x 2 tiles the valid map values are 0 to 7. This test lets spatialRow use the values
    // unchecked.
    const std::uint64_t tileCount = tilesX * tilesY;
    for (std::uint64_t i = 0; i < synthMap.getValueCount(); ++i)
        if (synthMap.data()[i] < 0 || static_cast<std::uint64_t>(synthMap.data()[i]) >= tileCount)
            return refuseCorrupt("'SynthLUT' names a tile beyond the stored tiles");
    return true;
}

// ---- DPVF ----

DpvfCPU::~DpvfCPU() = default;

bool DpvfCPU::supportsRepresentation(axf::AxFRepresentationNode* node) const {
    return dynamic_cast<axf::AxFDpvfNode*>(node) != nullptr;
}

// There is no tiling here: with a width of 8, texel (3, 2) is row 19.
std::uint64_t DpvfCPU::spatialRow(const float uv[2]) const {
    return texelIndex(flipV ? -uv[1] : uv[1], height) * width + texelIndex(uv[0], width);
}

void DpvfCPU::eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3],
                   const float uv[2], void*) const {
    if (alphaOut != nullptr) *alphaOut = 1.0f;
    const std::uint64_t s = spatialRow(uv);
    const Entry& views = directionEntry(viewGrid, viewDir);
    const Entry& lights = directionEntry(lightGrid, lightDir);
    const bool decodeSqrtY = isSqrtY();
    float total[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a) {
        // Each view owns three consecutive records, so view 2 starts at record 6.
        const ComponentMatrices* view = &records[static_cast<std::size_t>(views.indices[a]) * 3];
        float sum[3] = {0, 0, 0};
        for (int b = 0; b < 3; ++b) {
            const auto l = static_cast<std::uint64_t>(lights.indices[b]);
            // The view has already chosen the records, so the row is the light index alone. Chroma
            // uses each record's own component count.
            weightSample(view[0].product(l, s, view[0].componentCount), view[1].product(l, s, view[1].componentCount),
                         view[2].product(l, s, view[2].componentCount), decodeSqrtY, lights.weights[b], sum);
        }
        for (int c = 0; c < 3; ++c) total[c] += views.weights[a] * sum[c];
    }
    applyTransform(transform, total, colorOut);
}

bool DpvfCPU::evalMeasurementGeometry(float* imageOut, float* alphaOut,
                                      const std::map<std::string, double>& properties) const {
    std::uint64_t camera = 0, lamp = 0;
    if (!measuredIndex(intProperty(properties, "CameraID"), viewCount, camera) ||
        !measuredIndex(intProperty(properties, "LampID"), lightCount, lamp))
        return false;
    // All three channels are tested before anything is written.
    for (std::size_t i = 0; i < 3; ++i)
        if (lamp >= records[camera * 3 + i].angularCount) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        const ComponentMatrices& record = records[camera * 3 + i];
        // The luminance count is the first view's; a view stored with fewer reads only its own.
        const std::uint64_t n = std::min(i == 0 ? records[0].componentCount : 4, record.componentCount);
        for (std::uint64_t j = 0; j < record.spatialCount; ++j) imageOut[j * 3 + i] = record.product(lamp, j, n);
    }
    if (alphaOut != nullptr) std::fill_n(alphaOut, records[0].spatialCount, 1.0f);
    return true;
}

bool DpvfCPU::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                           const axf::ImageOrigin& textureOrigin, utils::ProgressListener* progress) {
    if (!supportsRepresentation(node)) {
        log(4, wrongTypeKeyText(dpvfTypeKey()));
        return false;
    }
    log(2, loadingDataText(node));
    if (!CPUDecoder::loadFromNode(node, targetColorSpec, textureOrigin, progress)) return false;
    if (!MatFac::load(node, targetColorSpec, textureOrigin, progress)) return false;
    if (!loadDpvfComponents(node, records)) return false;
    if (width == 0 || height == 0) return refuseCorrupt("texture size 0");
    // The division counts whole triples: 7 records make 2 views, too few for a view count of 3.
    if (viewCount == 0 || records.size() / 3 < viewCount) return refuseCorrupt("fewer than 3 records per view");
    if (gridIndexBound(viewGrid) > viewCount) return refuseCorrupt("sampled views beyond the view count");
    const std::uint64_t lightBound = gridIndexBound(lightGrid);
    // Records beyond three per view are neither used nor tested. The width is known not to be 0
    // here, and dividing by it avoids an overflowing product.
    for (std::size_t i = 0; i < 3 * viewCount; ++i) {
        if (records[i].angularCount < lightBound) return refuseCorrupt("sampled lights beyond 'MatrixU'");
        if (records[i].spatialCount / width < height) return refuseCorrupt("texels beyond 'MatrixSxV'");
    }
    return true;
}

}  // namespace KORVELT::decode
