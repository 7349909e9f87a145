// The DFMF decoder: one factor block per colour band, (view, light) samples as rows of A and
// texels as rows of B; a synth map in the header tiles the decoded texture from measured
// patches.
#include <algorithm>
#include <iostream>
#include <istream>
#include <limits>
#include <stdexcept>
#include <string>

#include "processing/legacy/btf_directions.h"
#include "processing/legacy/factorized_btf.h"
#include "processing/legacy/legacy_shader_texts.h"
#include "processing/legacy/little_endian_stream.h"
#include "processing/utils/progress.h"

namespace KORVELT::legacy::btfdecode {

namespace {

// The product is formed in 64 bits, so it is exact before the range test. A zero or negative
// product is refused as well, and synthSizes relies on that for the map's own sizes and for
// numTilesY, which it does not test itself.
std::uint32_t checkedProduct(std::int64_t a, std::int64_t b) {
    const std::int64_t product = a * b;  // both below 2^31
    if (product <= 0 || product > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("Invalid tile size of the synth map");
    return static_cast<std::uint32_t>(product);
}

// The sizes a header gives: the decoded texture (and, when `measured` is given, the measured
// one of a synth map's tiles). Tiles of size 0 would divide by 0 in evaluation.
void synthSizes(const MeasurementHeader& header, std::uint32_t& outputWidth, std::uint32_t& outputHeight,
                std::uint32_t* measuredWidth, std::uint32_t* measuredHeight) {
    if (header.synthMap.isEmpty()) return;
    // numTilesX must be positive even when no measured size is asked for: evaluateEncoded divides
    // by it to split a map value into a tile column and a tile row.
    if (header.tileWidth <= 0 || header.tileHeight <= 0 || header.numTilesX <= 0)
        throw std::runtime_error("Invalid tile size of the synth map");
    // A map 32 cells wide with tiles of 64 texels gives an output 2048 texels wide.
    outputWidth = checkedProduct(static_cast<std::int64_t>(header.synthMap.getWidth()), header.tileWidth);
    outputHeight = checkedProduct(static_cast<std::int64_t>(header.synthMap.getHeight()), header.tileHeight);
    if (measuredWidth != nullptr) {
        *measuredWidth = checkedProduct(header.tileWidth, header.numTilesX);
        *measuredHeight = checkedProduct(header.tileHeight, header.numTilesY);
    }
}

}  // namespace

// The stream is read strictly in order: prologue, component maximum, colour model, two reserved
// runs, then the Y, U and V blocks. The XML comes with the prologue but is parsed after the
// blocks. capComponents needs its render quality and synthSizes its map, so both must follow
// parseHeader.
void dfmf::load(std::istream& in, const std::string& path, utils::ProgressListener* listener, double fraction) {
    readBtfHeader(in, "!DFMF08FCR", prologue);
    const std::uint32_t maxComponents = legacy::detail::readU32(in);
    colourModel = legacy::detail::readU32(in);
    legacy::detail::readRaw(in, reserved12.data(), reserved12.size());
    legacy::detail::readRaw(in, reserved36.data(), reserved36.size());
    requireSamples();
    if (listener != nullptr) listener->setActionText(std::wstring(L"Loading matrices"));
    const std::uint32_t limit = detail::componentLimit(maxComponents, fraction);
    const std::uint64_t samples = static_cast<std::uint64_t>(prologue.viewDirections.size()) * prologue.lightDirections.size();
    const std::uint64_t texels = static_cast<std::uint64_t>(prologue.width) * prologue.height;
    HalfBlock* blocks[3] = {&yBlock, &uBlock, &vBlock};
    for (std::size_t band = 0; band < 3; ++band) {
        blocks[band]->read(in, limit);
        // Evaluation addresses A by sample and B by texel.
        if (blocks[band]->rowsA != samples || blocks[band]->rowsB != texels)
            throw std::runtime_error("Factor block does not match the directions and the texture size");
        // This is the number of components to sum, which capComponents may lower further down. The
        // block's own `components` stays unchanged because it is the row stride of A and B.
        componentCounts[band] = static_cast<std::uint32_t>(blocks[band]->components);
        if (listener != nullptr) listener->setProgress(0.2 * static_cast<double>(band + 1));
    }
    if (listener != nullptr) listener->setActionText(std::wstring(L"Parsing XML"));
    parseHeader(path, true);
    outputWidth = prologue.width;
    outputHeight = prologue.height;
    // Only the output size follows the map here. The null pointers leave the prologue's size,
    // which the blocks were just checked against, as the measured one.
    synthSizes(header, outputWidth, outputHeight, nullptr, nullptr);

    capComponents({36, 36, 100}, {4, 4, 8});
    buildGrids(listener, true, 0.6, 0.8, 1.0);
}

// The parse and the size checks work on a copy and on locals, so a throw leaves the object as it
// was. Header and sizes are then replaced together, because evaluateEncoded finds its map cell
// from the output size. Component counts and direction grids stay as load left them.
void dfmf::setHeaderXml(const std::string& text) {
    MeasurementHeader parsed = header;
    parsed.parseXml(text, decoderDefaults());
    std::uint32_t newOutputWidth = prologue.width, newOutputHeight = prologue.height;
    std::uint32_t newWidth = prologue.width, newHeight = prologue.height;
    synthSizes(parsed, newOutputWidth, newOutputHeight, &newWidth, &newHeight);
    header = std::move(parsed);
    if (&text != &prologue.xml) prologue.xml = text;
    prologue.width = newWidth;
    prologue.height = newHeight;
    outputWidth = newOutputWidth;
    outputHeight = newOutputHeight;
}

void dfmf::evaluateEncoded(Vector3f& rgb, float* alpha, const Vector2f& view, const Vector2f& light, const Vector2f& uv,
                           bool halfComponents, int coordinateMode) const {
    if (alpha != nullptr) *alpha = 1.0f;
    const std::uint32_t column = detail::wrapTexel(uv[0], outputWidth);
    // The minus sign flips v: at a height of 100, v = 0.25 wraps to 0.75 and names row 75.
    const std::uint32_t row = detail::wrapTexel(-uv[1], outputHeight);
    std::uint64_t measuredColumn = column, measuredRow = row;
    if (!header.synthMap.isEmpty()) {
        const auto tw = static_cast<std::uint32_t>(header.tileWidth);
        const auto th = static_cast<std::uint32_t>(header.tileHeight);
        const auto nx = static_cast<std::uint32_t>(header.numTilesX);
        // Output texel to measured texel, with 32 x 32 tiles, a map 8 cells wide and nx = 4: row
        // 70, column 40 lies in cell 2 * 8 + 1 = 17, at offset (6, 8) in its tile. If that cell's
        // first channel holds t = 5, the measured tile is row 1, column 1, so the result is row
        // 38, column 40.
        const std::uint64_t cell = static_cast<std::uint64_t>(row / th) * header.synthMap.getWidth() + column / tw;
        const std::uint32_t t = header.synthMap.data()[cell * header.synthMap.getChannels()];
        measuredColumn = static_cast<std::uint64_t>(t % nx) * tw + column % tw;
        measuredRow = static_cast<std::uint64_t>(t / nx) * th + row % th;
    }
    // Rows of B are laid out by the measured width, not the output width: with 128 texels per row,
    // row 38 and column 40 give texel 4904.
    const std::uint64_t texel = measuredRow * prologue.width + measuredColumn;
    // A synth value past the tiles, or a size the header replaced, may name no measured texel.
    if (texel >= yBlock.rowsB || texel >= uBlock.rowsB || texel >= vBlock.rowsB) {
        rgb = {0.0f, 0.0f, 0.0f};
        return;
    }
    const auto& v = lookupDirection(viewGrid, view[0], view[1], coordinateMode);
    const auto& l = lookupDirection(lightGrid, light[0], light[1], coordinateMode);
    std::uint64_t nY = componentCounts[0];
    // Only luminance is cut, rounding down: 36 components become 18. The chroma counts stay.
    if (halfComponents) nY = static_cast<std::uint64_t>(static_cast<double>(nY) * 0.5);
    const std::uint64_t nU = componentCounts[1], nV = componentCounts[2];
    const std::uint64_t lightCount = prologue.lightDirections.size();
    // The texel's rows serve all nine pairs: converted once. The render-quality caps bound them.
    float bY[100], bU[8], bV[8];
    // Rows lie `components` apart even when fewer are summed, so the offset must not use the
    // capped count.
    detail::halfToFloat(yBlock.b.data() + texel * yBlock.components, nY, bY);
    detail::halfToFloat(uBlock.b.data() + texel * uBlock.components, nU, bU);
    detail::halfToFloat(vBlock.b.data() + texel * vBlock.components, nV, bV);
    Vector3f sum{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        Vector3f viewSum{0.0f, 0.0f, 0.0f};
        for (int j = 0; j < 3; ++j) {
            // Samples are view-major: with 81 lights, view 2 and light 5 give row 2 * 81 + 5 = 167
            // of A. load checked that A has one row per view and light pair.
            const std::uint64_t s = static_cast<std::uint64_t>(v.indices[i]) * lightCount + static_cast<std::uint64_t>(l.indices[j]);
            detail::addSample(viewSum,
                              {detail::dotHalfFloat(yBlock.a.data() + s * yBlock.components, bY, nY),
                               detail::dotHalfFloat(uBlock.a.data() + s * uBlock.components, bU, nU),
                               detail::dotHalfFloat(vBlock.a.data() + s * vBlock.components, bV, nV)},
                              l.weights[j], colourModel);
        }
        for (int c = 0; c < 3; ++c) sum[c] += v.weights[i] * viewSum[c];
    }
    // The square of model 2 and the clamp at 0 are not linear, so they come after all nine
    // weighted samples are summed.
    rgb = detail::finishColour(sum, colourModel);
}

int dfmf::getTextureCount(int renderMode) const {
    if (header.synthMap.isEmpty()) return 6;
    // These modes go without the map: the count stays at 6 and a warning goes to stderr instead of
    // an exception.
    if (renderMode == RENDER_WEBGL || renderMode == RENDER_IOS) {
        std::cerr << "warning: Synth map not supported." << std::endl;
        return 6;
    }
    return 7;
}

std::string dfmf::getFragmentShaderSource(int renderMode) const {
    if (renderMode == RENDER_CGFX) throw std::runtime_error("RENDER_CGFX not supported");
    if (renderMode == RENDER_WEBGL) throw std::runtime_error("RENDER_WEBGL not supported");
    if (renderMode != RENDER_GLSL) return {};
    std::string text(shaders::commonPreamble());
    // The block's variant depends on whether a synth map is present, so a text obtained before
    // setHeaderXml adds or removes a map no longer fits.
    text += shaders::dfmfBlock(!header.synthMap.isEmpty());
    text += shaders::mainBlock();
    return text;
}

}  // namespace KORVELT::legacy::btfdecode
