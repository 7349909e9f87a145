// The DPVF decoder: per colour band and measured view one factor block, texels as rows of A
// and lights as rows of B.
#include <algorithm>
#include <istream>
#include <stdexcept>
#include <string>

#include "processing/legacy/btf_directions.h"
#include "processing/legacy/factorized_btf.h"
#include "processing/legacy/little_endian_stream.h"
#include "processing/utils/progress.h"

namespace KORVELT::legacy::btfdecode {

// Reads the same prologue and reserved runs as the DFMF loader, then for each band one block per
// view, with all views of Y before those of U and V. Parsing the XML must precede capComponents,
// which reads the render quality from it.
void pvf::load(std::istream& in, const std::string& path, utils::ProgressListener* listener, double fraction) {
    readBtfHeader(in, "!DPVF10FCR", prologue);
    const std::uint32_t maxComponents = legacy::detail::readU32(in);
    colourModel = legacy::detail::readU32(in);
    legacy::detail::readRaw(in, reserved12.data(), reserved12.size());
    legacy::detail::readRaw(in, reserved36.data(), reserved36.size());
    // Two more 32-bit values are read and dropped; without these reads the first block would start
    // 8 bytes too early.
    legacy::detail::readU32(in);
    legacy::detail::readU32(in);
    // This also guarantees at least one view, which the access to block 0 of each band below
    // depends on.
    requireSamples();
    const std::uint32_t limit = detail::componentLimit(maxComponents, fraction);
    const std::uint64_t views = prologue.viewDirections.size();
    const std::uint64_t texels = static_cast<std::uint64_t>(prologue.width) * prologue.height;
    const std::uint64_t lights = prologue.lightDirections.size();

    detail::logInfo(L"Load per-view factors per band...");
    for (std::size_t band = 0; band < 3; ++band) {
        // A block takes at least its 13 bytes of sizes.
        legacy::detail::requireBytes(in, views, 13);
        // The view count comes from the file, so it is checked against the stream before it sizes
        // the vector. One scalar size byte and three 32-bit counts make the 13 bytes: 151 views
        // need at least 1963.
        bands[band].resize(static_cast<std::size_t>(views));
        for (HalfBlock& block : bands[band]) {
            block.read(in, limit);
            // Evaluation addresses A by texel and B by light.
            if (block.rowsA != texels || block.rowsB != lights)
                throw std::runtime_error("Factor block does not match the directions and the texture size");
        }
        // The first view's block sets the count for the band. Blocks of other views may hold
        // fewer, so evaluateEncoded takes the minimum again per view.
        componentCounts[band] = static_cast<std::uint32_t>(bands[band][0].components);
        if (listener != nullptr) listener->setProgress(static_cast<double>(band + 1) / 3.0 * 0.8);
    }
    detail::logInfo(L"Parse Xml...");
    parseHeader(path, true);

    // The largest cap, 12, is also the row length of the local array in evaluateEncoded; the two
    // must change together.
    capComponents({4, 8, 12}, {3, 4, 5});
    buildGrids(listener, false, 0.8, 0.9, 1.0);
}

// Interpolates over three views and three lights as DFMF does, but each view has its own blocks,
// so the texel's rows are fetched once per view. The unnamed flag for halving the components has
// no effect here.
void pvf::evaluateEncoded(Vector3f& rgb, float* alpha, const Vector2f& view, const Vector2f& light, const Vector2f& uv,
                          bool, int coordinateMode) const {
    if (alpha != nullptr) *alpha = 1.0f;
    const std::uint32_t column = detail::wrapTexel(uv[0], prologue.width);
    const std::uint32_t row = detail::wrapTexel(-uv[1], prologue.height);
    const std::uint64_t texel = static_cast<std::uint64_t>(row) * prologue.width + column;
    const auto& v = lookupDirection(viewGrid, view[0], view[1], coordinateMode);
    const auto& l = lookupDirection(lightGrid, light[0], light[1], coordinateMode);
    Vector3f sum{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        const auto viewIndex = static_cast<std::size_t>(v.indices[i]);
        const HalfBlock* blocks[3] = {&bands[0][viewIndex], &bands[1][viewIndex], &bands[2][viewIndex]};
        // The texel's rows of this view serve its three lights: converted once. Blocks of other
        // views may keep fewer components than the first one; the caps bound them all.
        float rows[3][12];
        std::uint64_t n[3];
        for (std::size_t band = 0; band < 3; ++band) {
            // If the count is 4 and this view's block keeps 3, only 3 are summed; a fourth would
            // be read from the next texel's row.
            n[band] = std::min<std::uint64_t>(componentCounts[band], blocks[band]->components);
            detail::halfToFloat(blocks[band]->a.data() + texel * blocks[band]->components, n[band], rows[band]);
        }
        Vector3f viewSum{0.0f, 0.0f, 0.0f};
        for (int j = 0; j < 3; ++j) {
            const auto lightIndex = static_cast<std::uint64_t>(l.indices[j]);
            Vector3f yuv{};
            // The stride is this block's own `components`, which may differ between bands and
            // views.
            for (std::size_t band = 0; band < 3; ++band)
                yuv[band] = detail::dotHalfFloat(blocks[band]->b.data() + lightIndex * blocks[band]->components,
                                                 rows[band], n[band]);
            // The colour model is applied before the weight, since model 3 multiplies by the
            // square of Y and would give another result on interpolated bands.
            detail::addSample(viewSum, yuv, l.weights[j], colourModel);
        }
        for (int c = 0; c < 3; ++c) sum[c] += v.weights[i] * viewSum[c];
    }
    rgb = detail::finishColour(sum, colourModel);
}

}  // namespace KORVELT::legacy::btfdecode
