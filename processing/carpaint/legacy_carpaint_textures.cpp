// The first-generation flakes as shader textures (a patch atlas with its reduced levels and a
// synthesis texture naming an atlas tile per cell) and as a CPU evaluation per sample.
#include "processing/carpaint/legacy_carpaint_btf.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "processing/fitting/measurement_tuples.h"
#include "processing/utils/logging.h"
#include "processing/utils/numeric_routines.h"

namespace KORVELT::carpaint {

namespace {

constexpr float kTwoPiTextures = 6.2831855f;

void logInfoLine(const std::wstring& text) {
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(base::logging::ESeverityBase::info)) << text;
}

// Truncated log2 of the longer side plus one: a 100x30 image gives 6 + 1 = 7 levels. A zero side
// is caught first, because the logarithm of zero has no integer value to convert to.
std::int64_t levelCountOf(std::uint64_t width, std::uint64_t height) {
    const auto levels = [](std::uint64_t side) {
        return side == 0 ? std::int64_t{0} : static_cast<std::int64_t>(std::log(static_cast<float>(side)) / std::log(2.0f));
    };
    return std::max(levels(height), levels(width)) + 1;
}

// (exp(-x^2 / 2) - e^-1/2) / (1 - e^-1/2): 1 at 0, 0 at 1.
float falloff(float x) { return (std::exp(-x * x / 2.0f) - 0.60653067f) / 0.39346933f; }
// Rises from 0 at x = 0 to 1 at x = 1, steeply at first: x = 0.5 already gives about 0.76. Two
// weights taken at t and 1 - t therefore do not add up to one between the end points.
float viewWeight(float x) {
    const float k = falloff(x);
    return 1.0f - k * k * k * k;
}

// Stands in for a light grid lookup when the grid has no entries: light 0 with full weight. The
// two zero weights add nothing, so the repeated index does no harm.
const utils::HemisphereLerpLUT::Entry& firstLightOnly() {
    static const utils::HemisphereLerpLUT::Entry entry{{0, 0, 0}, {1.0f, 0.0f, 0.0f}};
    return entry;
}

}  // namespace

// Tries height and width pairs from a fixed list of side lengths and keeps the smallest area that
// holds tileCount whole tiles. Ten 64x64 tiles give 256x192 (4 x 3 tiles), or 256x256 when only
// powers of two are allowed. If no pair fits, the largest square comes back all the same, so
// callers must still check bounds when they write.
std::array<std::uint64_t, 2> chooseAtlasSize(std::uint64_t tileCount, std::uint64_t tileWidth, std::uint64_t tileHeight,
                                             bool powerOfTwo) {
    std::vector<std::uint64_t> candidates;
    for (std::uint64_t d = 128; d <= 8192; d *= 2) {
        candidates.push_back(d);
        if (!powerOfTwo) {
            candidates.push_back(d + d / 2);
            candidates.push_back(d + d / 4);
            candidates.push_back(d + d / 4 + d / 2);
        }
    }
    // Only widths within one doubling of the height are tried, which keeps the atlas close to
    // square. Without the power-of-two rule there are four candidates per doubling, pushed as 1,
    // 1.5, 1.25 and 1.75 times d, so the width can also come out slightly below the height.
    const std::size_t window = powerOfTwo ? 2 : 4;
    std::array<std::uint64_t, 2> best{candidates.back(), candidates.back()};
    // A zero tile side fits nothing; it must not divide.
    if (tileWidth == 0 || tileHeight == 0) return best;
    std::uint64_t bestArea = best[0] * best[1];
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::uint64_t h = candidates[i], rows = h / tileHeight;
        for (std::size_t k = i; k < i + window && k < candidates.size(); ++k) {
            const std::uint64_t w = candidates[k];
            if ((w / tileWidth) * rows >= tileCount && w * h < bestArea) {
                best = {w, h};
                bestArea = w * h;
            }
        }
    }
    return best;
}

void copyPatchInto(HalfTexture& atlas, std::uint64_t x, std::uint64_t y, const HalfTexture& patch, bool flipVertically) {
    if (atlas.isEmpty() || patch.isEmpty() || atlas.getChannels() != patch.getChannels()) return;
    const std::uint64_t rowValues = patch.getWidth() * patch.getDepth() * patch.getChannels();
    const std::uint64_t atlasRow = atlas.getWidth() * atlas.getChannels();
    // Comparing with the room left after x, instead of adding x and the row length, keeps the
    // unsigned arithmetic from overflowing. A patch that is too wide is dropped whole, while one
    // that is too tall loses only the rows past the end.
    if (x > atlas.getWidth() || rowValues > (atlas.getWidth() - x) * atlas.getChannels()) return;
    for (std::uint64_t r = 0; r < patch.getHeight(); ++r) {
        // The flip mirrors the row within the whole atlas, not within the patch. The subtraction
        // may wrap for a row past the end, but the next line returns before the value is used.
        const std::uint64_t target = flipVertically ? atlas.getHeight() - y - r - 1 : y + r;
        if (y + r >= atlas.getHeight()) return;
        std::copy_n(patch.data() + r * rowValues, rowValues, atlas.data() + target * atlasRow + x * atlas.getChannels());
    }
}

// Yields the indices of the patches to keep, in atlas order. With a positive threshold they come
// in patchStats order, otherwise it is every patch in storage order.
void CarPaintBTF::selectPatches(float threshold, std::vector<std::uint32_t>& out) const {
    out.clear();
    if (threshold > 0.0f && !isEmpty()) {
        for (const PatchStat& stat : patchStats) {
            // Ends at the first patch below the threshold, so only the leading run of patchStats
            // counts. This picks all patches above the threshold only while the list is sorted by
            // descending deviation.
            if (stat.stdDev < threshold) break;
            out.push_back(stat.patchIndex);
        }
        return;
    }
    for (std::size_t i = 0; i < patches.size(); ++i) out.push_back(static_cast<std::uint32_t>(i));
}

// Assigns every patch a tile column and row, filling the atlas row by row. One tile more than
// selected is requested: the slot after the last patch is the spare tile, and every patch that was
// not selected points there. Both texture builders call this with their own arguments, so their
// threshold and powerOfTwo must agree or the synthesis texture names the wrong tiles.
void CarPaintBTF::layoutPatchAtlas(const std::vector<std::uint32_t>& selected, bool powerOfTwo,
                                   std::array<std::uint64_t, 2>& atlasSize, std::vector<TilePosition>& positions) const {
    positions.assign(patches.size(), TilePosition{-1, -1});
    atlasSize = chooseAtlasSize(selected.size() + 1, patchWidth, patchHeight, powerOfTwo);
    if (patchWidth == 0 || patchHeight == 0) return;
    std::uint64_t x = 0, y = 0;
    for (const std::uint32_t s : selected) {
        if (s < positions.size())
            positions[s] = {static_cast<std::int64_t>(x / patchWidth), static_cast<std::int64_t>(y / patchHeight)};
        x += patchWidth;
        // Tests whether the next tile still fits, so a remainder at the right edge stays unused.
        // With an atlas 256 wide and tiles 64 wide, x runs 0, 64, 128, 192 and then starts a new
        // row.
        if (x + patchWidth > atlasSize[0]) {
            x = 0;
            y += patchHeight;
        }
    }
    const TilePosition spare{static_cast<std::int64_t>(x / patchWidth), static_cast<std::int64_t>(y / patchHeight)};
    for (TilePosition& p : positions)
        if (p[0] < 0) p = spare;
}

void CarPaintBTF::createPatchTextures(std::vector<HalfTexture>& textures, float threshold, bool buildLevels,
                                      bool flipVertically, bool powerOfTwo, bool mipChainInOneTexture,
                                      int maxTextureSize, ShaderParameterMap& parameters) const {
    if (isEmpty()) {
        textures.assign(1, HalfTexture(1, 1, 1, 3));
        return;
    }
    const std::uint64_t w0 = patches.front().getWidth(), h0 = patches.front().getHeight();
    std::vector<std::uint32_t> selected;
    selectPatches(threshold, selected);
    std::array<std::uint64_t, 2> atlas{};
    std::vector<TilePosition> positions;
    layoutPatchAtlas(selected, powerOfTwo, atlas, positions);
    logInfoLine(L"  Use " + std::to_wstring(selected.size()) + L" of " + std::to_wstring(patches.size()) + L" Patches!");

    std::int64_t levels = buildLevels ? levelCountOf(w0, h0) : 1;
    // Level 0 comes from `patches` and level i from mipLevels[i - 1], so no more levels than are
    // stored can be built, whatever the patch size suggests.
    levels = std::min<std::int64_t>(levels, static_cast<std::int64_t>(mipLevels.size()) + 1);
    const auto levelPatch = [this](std::int64_t level, std::uint32_t s) -> const HalfTexture* {
        const std::vector<HalfTexture>& source = level == 0 ? patches : mipLevels[static_cast<std::size_t>(level - 1)];
        return s < source.size() ? &source[s] : nullptr;
    };
    const auto levelSize = [&](std::int64_t level) {
        const HalfTexture* p = levelPatch(level, 0);
        return std::array<std::uint64_t, 2>{p ? p->getWidth() : 0, p ? p->getHeight() : 0};
    };
    const auto copyLevel = [&](HalfTexture& target, std::int64_t level, std::uint64_t ox, std::uint64_t oy,
                               std::uint64_t pw, std::uint64_t ph) {
        // Tile positions are counted in tiles, not texels, so one layout serves all levels once it
        // is multiplied by the level's own patch size. The tiles of unselected patches are never
        // written and keep the zero fill.
        for (const std::uint32_t s : selected)
            if (const HalfTexture* p = levelPatch(level, s))
                copyPatchInto(target, ox + pw * static_cast<std::uint64_t>(positions[s][0]),
                              oy + ph * static_cast<std::uint64_t>(positions[s][1]), *p, flipVertically);
    };

    // Packs all levels into one texture one and a half times as high as the first kept level. That
    // level sits at the top and the smaller ones stand side by side below it. For a first level of
    // 256x192 the texture is 256x288 and the offsets run (0,0), (0,192), (128,192), (192,192).
    if (mipChainInOneTexture) {
        textures.resize(1);
        HalfTexture& t = textures[0];
        std::uint64_t ox = 0, oy = 0, fw = 0, fh = 0, fpw = 0, fph = 0;
        std::int64_t first = -1;
        std::vector<float> offsets;
        for (std::int64_t i = 0; i < levels; ++i) {
            const auto [pw, ph] = i == 0 ? std::array<std::uint64_t, 2>{w0, h0} : levelSize(i);
            const std::uint64_t lw = atlas[0] >> i, lh = atlas[1] >> i;
            // Levels too large for the limit are left out from the top of the chain, and the strip
            // below the level counts towards the height. A negative limit means none. Sizes only
            // shrink with i, so once one level fits, the later ones do too.
            if (maxTextureSize >= 0 && (lw > static_cast<std::uint64_t>(maxTextureSize) ||
                                        lh + lh / 2 > static_cast<std::uint64_t>(maxTextureSize)))
                continue;
            logInfoLine(L"  Flakes-MipLevel " + std::to_wstring(i) + L": patch-size=" + std::to_wstring(pw) + L"x" +
                        std::to_wstring(ph) + L", offset=" + std::to_wstring(ox) + L"," + std::to_wstring(oy));
            offsets.push_back(static_cast<float>(ox));
            offsets.push_back(static_cast<float>(oy));
            if (first < 0) {
                first = i;
                fw = lw;
                fh = lh;
                fpw = pw;
                fph = ph;
                t.resize(ov::ImageDimensions(lw, lh + lh / 2, 1, channels));
                t.fill(Imath::half(0.0f));
            }
            // A level whose patches have shrunk to one texel keeps its recorded offset but is
            // neither copied nor given room, so it reads the zero fill.
            if (pw == 1 && ph == 1) continue;
            copyLevel(t, i, ox, oy, pw, ph);
            oy = fh;
            ox = i == first ? 0 : ox + std::max<std::uint64_t>(1, fw >> (i - first));
        }
        // The offsets start at the first kept level, and zeros at the end replace the skipped
        // ones, so the array length does not depend on the limit. Five levels with two skipped
        // give six values plus four zeros, two per level.
        if (first > 0) offsets.insert(offsets.end(), static_cast<std::size_t>(2 * first), 0.0f);
        parameters["NUM_MIP_LEVELS"] = VariantType(first < 0 ? 0 : static_cast<int>(levels - first));
        parameters["btf_mip_offsets"] = VariantType(offsets);
        parameters["btf_patch_size"] = VariantType(std::vector<int>{static_cast<int>(fpw), static_cast<int>(fph)});
        parameters["btf_patchtex_size"] = VariantType(std::vector<int>{static_cast<int>(fw), static_cast<int>(fh)});
        return;
    }

    parameters["btf_patchtex_size"] = VariantType(std::vector<int>{static_cast<int>(atlas[0]), static_cast<int>(atlas[1])});
    textures.resize(static_cast<std::size_t>(levels));
    std::uint64_t lw = atlas[0], lh = atlas[1];
    for (std::int64_t i = 0; i < levels; ++i) {
        const auto [pw, ph] = i == 0 ? std::array<std::uint64_t, 2>{w0, w0} : levelSize(i);
        if (i > 0) {
            lw /= 2;
            lh /= 2;
        }
        logInfoLine(L"  Flakes-MipLevel " + std::to_wstring(i) + L": patch-size=" + std::to_wstring(pw) + L"x" +
                    std::to_wstring(ph) + L", mipmap-size=" + std::to_wstring(lw) + L"x" + std::to_wstring(lh));
        HalfTexture& t = textures[static_cast<std::size_t>(i)];
        t.resize(ov::ImageDimensions(lw, lh, 1, channels));
        t.fill(Imath::half(0.0f));
        if (!(pw == 1 && ph == 1)) copyLevel(t, i, 0, 0, pw, ph);
    }
}

// Writes for each synthesis cell the atlas tile of its patch, column in channel 0 and row in
// channel 1. Each table entry becomes a strip one texel wide and cellsPerEntry high. Strips run
// left to right, and a new band starts below when the width is used up.
void CarPaintBTF::createSynthTexture(utils::Texture<unsigned char>& texture, float threshold, bool flipVertically,
                                     bool powerOfTwo, ShaderParameterMap& parameters) const {
    if (isEmpty()) {
        texture.resize(ov::ImageDimensions(1, 1, 1, 3));
        texture.fill(0);
        return;
    }
    std::vector<std::uint32_t> selected;
    selectPatches(threshold, selected);
    std::array<std::uint64_t, 2> atlas{};
    std::vector<TilePosition> positions;
    layoutPatchAtlas(selected, powerOfTwo, atlas, positions);

    const auto cellsPerEntry = static_cast<std::uint32_t>(synthWidth * synthHeight);
    const auto size = chooseAtlasSize(views.size() * lights.size(), 1, cellsPerEntry, powerOfTwo);
    texture.resize(ov::ImageDimensions(size[0], size[1], 1, 3));
    texture.fill(0);
    parameters["btf_synthtex_size"] = VariantType(std::vector<int>{static_cast<int>(size[0]), static_cast<int>(size[1])});
    std::uint64_t column = 0, base = 0;
    for (const SynthEntry& entry : synthTable) {
        // The stored cell list may be shorter than the entry's stated size, so the smaller count
        // bounds the loop. Cells naming an unknown patch keep the value zero.
        const std::uint64_t cells = std::min<std::uint64_t>(entry.width * entry.height, entry.cells.size());
        for (std::uint64_t j = 0; j < cells && base + j < size[1]; ++j) {
            const std::uint64_t y = flipVertically ? size[1] - base - j - 1 : base + j;
            const std::uint32_t patch = entry.cells[j];
            if (patch >= positions.size()) continue;
            texture.at(column, y, 0, 0) = static_cast<unsigned char>(positions[patch][0] & 0xFF);
            texture.at(column, y, 0, 1) = static_cast<unsigned char>(positions[patch][1] & 0xFF);
        }
        if (++column == size[0]) {
            column = 0;
            base += cellsPerEntry;
        }
    }
}

// Turns an image pixel into a cell number and a texel inside its patch, with the modulo repeating
// the map in both directions. With 64x64 patches, 4 columns and 3 rows, pixel (200, 70) lies in
// column 3, row 1, hence cell 7 and texel (8, 6). Cell 7 is odd, so x is mirrored to 55.
void CarPaintBTF::lookupSynthCell(const std::uint64_t pixel[2], std::uint64_t& cell, std::uint64_t texel[2], int view) const {
    texel[0] = texel[1] = 0;
    // No cells: a cell past every entry, which fetches zeros.
    if (synthWidth == 0 || patchWidth == 0 || patchHeight == 0 || view < 0 ||
        static_cast<std::size_t>(view) >= viewRows.size() || viewRows[static_cast<std::size_t>(view)] == 0) {
        cell = ~std::uint64_t{0};
        return;
    }
    const std::uint64_t rows = viewRows[static_cast<std::size_t>(view)];
    cell = (pixel[0] / patchWidth) % synthWidth + synthWidth * ((pixel[1] / patchHeight) % rows);
    std::uint64_t tx = pixel[0] % patchWidth, ty = pixel[1] % patchHeight;
    // The cell number alone fixes the orientation, so a cell looks the same on every lookup. With
    // patches that are not square, the swap can leave tx outside the width and the mirroring can
    // wrap; addPatchTexels tests the range before it reads.
    if (cell % 3 == 0) std::swap(tx, ty);
    if (cell % 2 == 1) tx = patchWidth - 1 - tx;
    if (cell % 4 == 0) ty = patchHeight - 1 - ty;
    texel[0] = tx;
    texel[1] = ty;
}

void CarPaintBTF::lookupSynth(const float uv[2], SynthLookup& result, int view) const {
    const float scale = view >= 0 && static_cast<std::size_t>(view) < viewScale.size() ? viewScale[static_cast<std::size_t>(view)] : 1.0f;
    const float px = (uv[0] - std::floor(uv[0])) * static_cast<float>(imageWidth);
    const float py = (uv[1] - std::floor(uv[1])) * static_cast<float>(imageHeight) * scale;
    // fmod(p, 1) exactly (the fractional part of a float is a float), without libm's slow
    // remainder: this runs for every shaded sample.
    const float fx = px - std::trunc(px), fy = py - std::trunc(py);
    // Both are in [0, image size) for finite coordinates; anything else reads cell 0.
    const std::uint64_t x0 = px >= 0.0f && px < 1.8e19f ? static_cast<std::uint64_t>(px) : 0;
    const std::uint64_t y0 = py >= 0.0f && py < 1.8e19f ? static_cast<std::uint64_t>(py) : 0;
    // The pixel and its right, lower and diagonal neighbours, in the order of the weights below. A
    // neighbour past the last cell wraps to the first through the modulo in lookupSynthCell.
    const std::uint64_t pixels[4][2] = {{x0, y0}, {x0 + 1, y0}, {x0, y0 + 1}, {x0 + 1, y0 + 1}};
    const int used = interpolateSpatially ? 4 : 1;
    for (int s = 0; s < used; ++s) lookupSynthCell(pixels[s], result.cells[s], result.texels[s].data(), view);
    if (interpolateSpatially)
        result.weights = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    else
        result.weights = {1.0f, 0.0f, 0.0f, 0.0f};
}

// Adds to `out` without clearing it, so that evalFlakes can sum several lights and views. The
// caller must zero the buffer first, as fetchPatchTexels does.
void CarPaintBTF::addPatchTexels(const SynthEntry& entry, const SynthLookup& lookup, float scale, float* out) const {
    const int used = interpolateSpatially ? 4 : 1;
    for (int s = 0; s < used; ++s) {
        const std::uint64_t cell = lookup.cells[s];
        // Cells and patch indices come from files: past the entry or the patches they add nothing.
        if (cell >= entry.cells.size() || entry.cells[cell] >= patches.size()) continue;
        const HalfTexture& p = patches[entry.cells[cell]];
        std::uint64_t tx = lookup.texels[s][0], ty = lookup.texels[s][1];
        if (cell % 4 == 1 || cell % 4 == 3) tx = p.getWidth() - 1 - tx;
        if (cell % 4 == 2 || cell % 4 == 3) ty = p.getHeight() - 1 - ty;
        if (p.isEmpty() || tx >= p.getWidth() || ty >= p.getHeight()) continue;
        const float w = scale * (interpolateSpatially ? lookup.weights[s] : 1.0f);
        const std::uint64_t count = std::min<std::uint64_t>(channels, p.getChannels());
        const Imath::half* texel = &p.at(tx, ty, 0, 0);
        for (std::uint64_t c = 0; c < count; ++c) out[c] += w * static_cast<float>(texel[c]);
    }
}

void CarPaintBTF::fetchPatchTexels(const SynthEntry& entry, const SynthLookup& lookup, float* values) const {
    std::fill_n(values, channels, 0.0f);
    addPatchTexels(entry, lookup, 1.0f, values);
}

// Finds the stored view angles around the view, turns the light into the view's frame, and sums
// the patch texels of the matching view and light entries. `out` is zeroed before the first early
// return, so every exit leaves defined values.
void CarPaintBTF::evalFlakes(float* out, const utils::Direction3f& viewIn, const utils::Direction3f& lightIn,
                             const float uvIn[2], const int* origin, float coatIOR) const {
    float uv[2] = {uvIn[0], uvIn[1]};
    // A missing origin and the values 0 and 2 keep v; the others negate it. The sign is enough
    // because lookupSynth keeps only the fractional part: 0.25 becomes -0.25 and then 0.75.
    if (origin != nullptr && *origin != 0 && *origin != 2) uv[1] = -uv[1];
    std::fill_n(out, channels, 0.0f);
    const std::size_t n = viewPolarAngles.size();
    if (n == 0) return;

    utils::Direction3f view = viewIn, light = lightIn;
    if (roughScale != 1.0f) {
        utils::Vector3f refractedView{}, refractedLight{};
        // A true result from any of the refractions ends the evaluation with the zeros already in
        // `out`.
        if (fitting::refractThroughInterface(light, 1.0f, coatIOR, refractedLight) ||
            fitting::refractThroughInterface(view, 1.0f, coatIOR, refractedView))
            return;
        utils::Direction3f half{}, difference{};
        utils::toHalfDiff({-refractedView[0], -refractedView[1], -refractedView[2]},
                          {-refractedLight[0], -refractedLight[1], -refractedLight[2]}, half, difference);
        // Dividing the half vector's polar angle changes the width of the flake lobe: with
        // roughScale 2, a tilt of 20 degrees is looked up as 10, so flakes fade more slowly. The
        // difference part stays as it is.
        const float thetaH = std::acos(std::clamp(half[2], -1.0f, 1.0f)) / roughScale;
        float phiH = std::atan2(half[1], half[0]);
        if (phiH < 0.0f) phiH += kTwoPiTextures;
        const utils::Direction3f scaled{std::cos(phiH) * std::sin(thetaH), std::sin(phiH) * std::sin(thetaH), std::cos(thetaH)};
        utils::Direction3f innerView{}, innerLight{};
        utils::fromHalfDiff(scaled, difference, innerView, innerLight);
        utils::Vector3f outLight{}, outView{};
        if (fitting::refractThroughInterface(innerLight, coatIOR, 1.0f, outLight) ||
            fitting::refractThroughInterface(innerView, coatIOR, 1.0f, outView))
            return;
        view = {-outView[0], -outView[1], -outView[2]};
        light = {-outLight[0], -outLight[1], -outLight[2]};
    }

    const float thetaV = std::acos(std::clamp(view[2], -1.0f, 1.0f));
    float phiV = std::atan2(view[1], view[0]);
    if (phiV < 0.0f) phiV += kTwoPiTextures;
    // Rotates the light by minus the view's azimuth, so that the view lies at azimuth 0. The table
    // therefore needs views by polar angle only.
    const float c = std::cos(-phiV), s = std::sin(-phiV);
    const float lx = light[0] * c - light[1] * s, ly = light[0] * s + light[1] * c, lz = light[2];

    std::size_t i = 0;
    // Picks the last stored angle that is not above thetaV, which needs ascending angles. With
    // angles 0, 0.5 and 1.0, thetaV = 0.7 gives i = 1; below the first angle i is 0.
    if (thetaV > viewPolarAngles[n - 1]) {
        i = n - 1;
    } else {
        std::size_t leading = 0;
        while (leading < n && viewPolarAngles[leading] <= thetaV) ++leading;
        i = leading > 0 ? leading - 1 : 0;
    }
    const float uvs[2] = {uv[0] * spatialScale, uv[1] * spatialScale};
    SynthLookup a;
    lookupSynth(uvs, a, static_cast<int>(i));
    // Stereographic projection of the light onto the unit square: straight up lands at (0.5, 0.5)
    // and the horizon on the circle of radius 0.5 around it.
    const float pu = 0.5f + 0.5f * lx / (1.0f + lz), pv = 0.5f + 0.5f * ly / (1.0f + lz);
    const std::uint64_t lightCount = lights.size();
    const bool noGrid = lightLut.entries.empty();

    if (!interpolateLights) {
        const utils::HemisphereLerpLUT::Entry& e = lightLut.lookup(pu, pv);
        std::int32_t index = 0;
        if (!noGrid) {
            if (e.weights[0] > e.weights[1])
                index = e.weights[2] > e.weights[0] ? e.indices[2] : e.indices[0];
            else
                index = e.weights[2] > e.weights[1] ? e.indices[2] : e.indices[1];
        }
        // The table is laid out by view, then light. A negative index makes this value
        // meaningless, but the test below rejects it before the table is read.
        const std::uint64_t slot = i * lightCount + static_cast<std::uint64_t>(index);
        if (index >= 0 && static_cast<std::uint64_t>(index) < lightCount && slot < synthTable.size())
            addPatchTexels(synthTable[slot], a, 1.0f, out);
        return;
    }

    // t is the position between the two view angles and g its complement. With angles 0.5 and 1.0
    // and thetaV = 0.7, t is 0.4 and g is 0.6.
    float t = thetaV - viewPolarAngles[i], g = 0.0f;
    SynthLookup b = a;
    if (i + 1 < n) {
        t /= viewPolarAngles[i + 1] - viewPolarAngles[i];
        g = 1.0f - t;
        lookupSynth(uvs, b, static_cast<int>(i + 1));
    } else {
        // Past the last stored angle there is no second view, so the last one fades out towards
        // the horizon at a polar angle of 90 degrees.
        g = 1.0f - t / (1.5707964f - viewPolarAngles[i]);
        t = 0.0f;
    }
    const float weights[2] = {viewWeight(g), viewWeight(t)};
    const utils::HemisphereLerpLUT::Entry& main = noGrid ? firstLightOnly() : lightLut.lookup(pu, pv);
    const float r = std::sqrt((pu - 0.5f) * (pu - 0.5f) + (pv - 0.5f) * (pv - 0.5f));
    // At the first view angle only the light's distance from the centre is used and its azimuth is
    // dropped. The second view of the pair still uses the full position.
    const utils::HemisphereLerpLUT::Entry& first = i != 0 ? main : noGrid ? firstLightOnly() : lightLut.lookup(r + 0.5f, 0.5f);
    for (std::size_t k = 0; k < 2; ++k) {
        if (i + k >= n) continue;
        const utils::HemisphereLerpLUT::Entry& entry = k == 0 ? first : main;
        const SynthLookup& lookup = k == 0 ? a : b;
        for (int m = 0; m < 3; ++m) {
            const std::int32_t index = entry.indices[m];
            if (index < 0 || static_cast<std::uint64_t>(index) >= lightCount) continue;
            const std::uint64_t slot = (i + k) * lightCount + static_cast<std::uint64_t>(index);
            if (slot >= synthTable.size()) continue;
            addPatchTexels(synthTable[slot], lookup, entry.weights[m] * weights[k], out);
        }
    }
}

}  // namespace KORVELT::carpaint
