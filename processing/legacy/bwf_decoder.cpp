// The BWF decoder: texels grouped into spatial clusters, (view, light) samples into angular
// clusters, one factor block per pair of clusters and colour band.
#include <algorithm>
#include <istream>
#include <limits>
#include <stdexcept>
#include <string>

#include "processing/legacy/btf_directions.h"
#include "processing/legacy/factorized_btf.h"
#include "processing/legacy/little_endian_stream.h"

namespace KORVELT::legacy::btfdecode {

namespace {

// The count comes from header fields, so requireBytes runs before the resize allocates memory for
// it. A count of 0 empties `out` and skips the read, since data() of an empty vector may be null.
void readIndices(std::istream& in, std::uint64_t count, std::vector<std::uint32_t>& out) {
    legacy::detail::requireBytes(in, count, 4);
    out.resize(static_cast<std::size_t>(count));
    if (count != 0) legacy::detail::readRaw(in, out.data(), static_cast<std::size_t>(count) * 4);
}

}  // namespace

// The stream is consumed strictly in order: header, four counts, 12 reserved bytes, then per band
// four index tables followed by the blocks. Only after all three bands are in can the indices be
// checked, because the row limits depend on the blocks' own sizes. The direction grids that
// evaluateEncoded looks up are built last.
void bwf::load(std::istream& in, const std::string&, utils::ProgressListener*, double fraction) {
    readBtfHeader(in, "!BWF08FCR", prologue);
    parseHeader({}, false);
    const std::uint32_t maxComponents = legacy::detail::readU32(in);
    spatialClusterCount = legacy::detail::readU32(in);
    angularClusterCount = legacy::detail::readU32(in);
    colourModel = legacy::detail::readU32(in);
    std::uint8_t reserved[12];
    legacy::detail::readRaw(in, reserved, sizeof reserved);
    requireSamples();
    // Widened before multiplying, since 70000 x 70000 clusters would not fit 32 bits. Rejecting 0
    // also guarantees that blocks[0] exists when the component count of a band is taken from it
    // below.
    const std::uint64_t blockCount = static_cast<std::uint64_t>(spatialClusterCount) * angularClusterCount;
    if (blockCount == 0) throw std::runtime_error("No spatial or angular clusters");
    const std::uint32_t limit = detail::componentLimit(maxComponents, fraction);
    const std::uint64_t texels = static_cast<std::uint64_t>(prologue.width) * prologue.height;
    const std::uint64_t samples = static_cast<std::uint64_t>(prologue.viewDirections.size()) * prologue.lightDirections.size();

    detail::logInfo(L"Load blocks per band...");
    // The first band moves these vectors away. They can be filled again for the next band because
    // readIndices sets the size and overwrites every element.
    std::vector<std::uint32_t> clusters, rows, texelClusters, texelRows;
    for (int band = 0; band < 3; ++band) {
        readIndices(in, texels, texelClusters);
        readIndices(in, texels, texelRows);
        readIndices(in, samples, clusters);
        readIndices(in, samples, rows);
        // A block takes at least its 13 bytes of sizes.
        legacy::detail::requireBytes(in, blockCount, 13);
        std::vector<HalfBlock>& blocks = bands[static_cast<std::size_t>(band)];
        blocks.resize(static_cast<std::size_t>(blockCount));
        for (HalfBlock& block : blocks) block.read(in, limit);
        componentCounts[static_cast<std::size_t>(band)] = static_cast<std::uint32_t>(blocks[0].components);
        detail::logInfo(L"Band " + std::to_wstring(band) + L" has " + std::to_wstring(blocks[0].components) +
                        L" components");
        // One set of index tables serves all three bands in evaluateEncoded, so the first band's
        // tables are kept and the other two bands must repeat them exactly.
        if (band == 0) {
            angularCluster = std::move(clusters);
            angularRow = std::move(rows);
            texelCluster = std::move(texelClusters);
            texelRow = std::move(texelRows);
        } else if (clusters != angularCluster || rows != angularRow || texelClusters != texelCluster ||
                   texelRows != texelRow) {
            throw std::runtime_error("Per-channel cluster indices not supported");
        }
    }

    // Every index a sample or texel selects must lie inside the matrices of every band's block
    // it selects, so that evaluation reads no row past a matrix.
    const std::uint32_t nS = spatialClusterCount, nA = angularClusterCount;
    // The limit of a cluster is the smallest row count among all blocks it takes part in, over
    // every partner cluster and band. If the blocks of an angular cluster have 40, 38 and 41 rows,
    // row 37 is the last one allowed. Starting at the maximum lets the first block set the limit.
    std::vector<std::uint64_t> rowsAOfCluster(nA, std::numeric_limits<std::uint64_t>::max());
    std::vector<std::uint64_t> rowsBOfCluster(nS, std::numeric_limits<std::uint64_t>::max());
    for (const auto& blocks : bands) {
        for (std::uint32_t s = 0; s < nS; ++s) {
            for (std::uint32_t a = 0; a < nA; ++a) {
                // Blocks are stored spatial cluster first: with nA = 4, s = 2 and a = 1 select
                // block 9. evaluateEncoded uses the same formula, so both must change together.
                const HalfBlock& block = blocks[static_cast<std::size_t>(s) * nA + a];
                rowsAOfCluster[a] = std::min(rowsAOfCluster[a], block.rowsA);
                rowsBOfCluster[s] = std::min(rowsBOfCluster[s], block.rowsB);
            }
        }
    }
    for (std::uint64_t i = 0; i < samples; ++i) {
        // The cluster is tested first because the next line uses it as an index into
        // rowsAOfCluster.
        if (angularCluster[i] >= nA) throw std::runtime_error("Angular cluster index out of range");
        if (angularRow[i] >= rowsAOfCluster[angularCluster[i]]) throw std::runtime_error("Angular row index out of range");
    }
    for (std::uint64_t i = 0; i < texels; ++i) {
        // Texels of a cluster beyond the count evaluate black and select no block.
        if (texelCluster[i] < nS && texelRow[i] >= rowsBOfCluster[texelCluster[i]])
            throw std::runtime_error("Texel row index out of range");
    }

    detail::logInfo(L"Prepare Lerp-tables...");
    buildGrids(nullptr, false, 0.0, 0.0, 0.0);
}

// Interpolates between three view and three light directions, which makes nine (view, light)
// samples for one texel. Each sample contributes, per band, the dot product of one row of matrix a
// (the sample) and one row of matrix b (the texel). No index is tested here except the spatial
// cluster, so this relies on the checks made by load.
void bwf::evaluateEncoded(Vector3f& rgb, float* alpha, const Vector2f& view, const Vector2f& light, const Vector2f& uv,
                          bool halfComponents, int coordinateMode) const {
    if (alpha != nullptr) *alpha = 1.0f;
    const std::uint32_t column = detail::wrapTexel(uv[0], prologue.width);
    const std::uint32_t row = detail::wrapTexel(-uv[1], prologue.height);
    const std::size_t texel = static_cast<std::size_t>(row) * prologue.width + column;
    const std::uint32_t s = texelCluster[texel];
    const std::uint64_t r = texelRow[texel];
    // This test must come before the block index is formed, as load accepts such cluster numbers.
    // Alpha is already set to 1 at this point.
    if (s >= spatialClusterCount) {
        rgb = {0.0f, 0.0f, 0.0f};
        return;
    }
    const auto& v = lookupDirection(viewGrid, view[0], view[1], coordinateMode);
    const auto& l = lookupDirection(lightGrid, light[0], light[1], coordinateMode);
    std::array<std::uint64_t, 3> n{componentCounts[0], componentCounts[1], componentCounts[2]};
    // The product is truncated, so 7 components become 3, and the reduction applies to band 0
    // alone.
    if (halfComponents) n[0] = static_cast<std::uint64_t>(static_cast<double>(n[0]) * 0.5);
    const std::uint64_t lightCount = prologue.lightDirections.size();
    Vector3f sum{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        Vector3f viewSum{0.0f, 0.0f, 0.0f};
        for (int j = 0; j < 3; ++j) {
            // Samples are numbered view by view: with 151 lights, view 2 and light 5 give sample
            // 307. The index tables read by load have one entry for each such number.
            const std::uint64_t sample = static_cast<std::uint64_t>(v.indices[i]) * lightCount + static_cast<std::uint64_t>(l.indices[j]);
            const std::uint32_t a = angularCluster[sample];
            const std::uint64_t q = angularRow[sample];
            const std::size_t index = static_cast<std::size_t>(s) * angularClusterCount + a;
            for (std::size_t band = 0; band < 3; ++band) {
                const HalfBlock& block = bands[band][index];
                // Blocks of a band may keep fewer components than its first one.
                const std::uint64_t k = std::min(n[band], block.components);
                // The row stride is the block's full component count, not k. With 8 components
                // stored and k = 4, row 3 still starts at element 24 and only its first 4 values
                // are used.
                viewSum[band] += l.weights[j] * detail::dotHalf(block.a.data() + q * block.components,
                                                                block.b.data() + r * block.components, k);
            }
        }
        // The light weights are already inside viewSum, so multiplying by the view weight here
        // gives each sample the product of both weights.
        for (int c = 0; c < 3; ++c) sum[c] += v.weights[i] * viewSum[c];
    }
    // The conversion follows the interpolation and is done once per call; any colour model other
    // than 1 returns the three band sums unchanged.
    rgb = colourModel == 1 ? detail::yuvToRgb(sum) : sum;
}

}  // namespace KORVELT::legacy::btfdecode
