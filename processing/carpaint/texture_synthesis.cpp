/*
 * Builds a texture by walking a grid in row order, drawing patches and mirrorings from the
 * caller's generator and pasting each patch over the cells already placed above and to the left.
 * One entry point works on an enlarged canvas that is then cut tileable, or pastes straight into
 * the output when there is no overlap. The other tries several adjusted candidates per cell and
 * pastes the cheapest. Both share the neighbour lookup and the seam cutter, which reads finished
 * canvas pixels, so a cell must be pasted before the next one is cut. The order of the random
 * draws is part of the result: moving or skipping one changes every later cell.
 */
#include "processing/carpaint/texture_synthesis.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <stdexcept>
#include <vector>

#include <boost/format.hpp>

#include "libs/image/image.h"
#include "processing/carpaint/make_tileable.h"
#include "processing/carpaint/patch_merge.h"
#include "processing/utils/numeric_routines.h"
#include "processing/utils/random_draws.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::carpaint::texsynth {
namespace {

using utils::Texture;

// Fills 53 bits from a 32-bit generator, so each call takes two generator outputs. The tests
// replay the generator by that count.
double canonicalDouble(std::mt19937& rng) { return std::generate_canonical<double, 53>(rng); }

// Shared ownership, because views are built on the texture and must see later writes to it: a view
// is made once and the texture beneath it refilled for each patch.
std::shared_ptr<Texture<float>> makeCanvas(std::uint64_t width, std::uint64_t height, std::uint64_t channels) {
    return std::make_shared<Texture<float>>(width, height, 1, channels);
}

// The neighbours a cell's patch is cut against: the cells above and to the left, as views of
// the canvas at their nominal grid positions.
std::list<PlacedPatch> placedNeighbours(const std::shared_ptr<Texture<float>>& canvas, std::int32_t x, std::int32_t y,
                                        std::int32_t step, std::int32_t size, bool above, bool left) {
    // With size 9 and step 6 the cell above starts at y - 6, so its last 3 rows lie under the new
    // patch; the left cell gives 3 columns in the same way. The first row passes above = false and
    // the first column left = false, which leaves the first cell with an empty list.
    std::list<PlacedPatch> neighbours;
    if (above) neighbours.push_back({x, y - step, PatchView(canvas, ClosedRect(x, y - step, size, size), false)});
    if (left) neighbours.push_back({x - step, y, PatchView(canvas, ClosedRect(x - step, y, size, size), false)});
    return neighbours;
}

}  // namespace

void synthesizeFromPatches(ov::Image<float>& output, const std::vector<const ov::Image<float>*>& patches,
                           int overlap, int border, std::mt19937& rng) {
    if (patches.empty()) throw std::runtime_error("Cannot synthesize flake texture from no input patches");
    const auto p = static_cast<std::int32_t>(patches.front()->getWidth());
    const std::int32_t d = overlap >= 0 ? overlap : std::max(1, p / 3);
    // Ensures a step of at least 1, by which the grid sizes are divided. A patch 1 wide fails with
    // the automatic overlap, since max(1, 1 / 3) is 1, but passes with an explicit overlap of 0.
    if (d >= p) throw std::runtime_error("Patch overlap too large");
    const std::int32_t e = p - d;
    const std::int32_t f = border >= 0 ? border : std::max(1, e);

    const auto w = static_cast<std::int64_t>(output.getWidth());
    const auto h = static_cast<std::int64_t>(output.getHeight());
    const std::uint64_t channels = output.getChannels();
    const std::int64_t w2 = w + 2 * static_cast<std::int64_t>(f);
    const std::int64_t h2 = h + 2 * static_cast<std::int64_t>(f);
    // Rounds (w2 - d) / e up, since n cells cover n * e + d pixels. For patch 9, overlap 3, border
    // 6 and a width of 20: w2 is 32, nx is (32 - 3 + 5) / 6 = 5, and five cells reach 33.
    const std::int64_t nx = (w2 - d + e - 1) / e;
    const std::int64_t ny = (h2 - d + e - 1) / e;
    std::shared_ptr<Texture<float>> canvas;
    // Stays null without an overlap; the loop then leaves each cell before anything touches the
    // canvas.
    if (d > 0) canvas = makeCanvas(static_cast<std::uint64_t>(w2), static_cast<std::uint64_t>(h2), channels);

    const auto patchTexture = makeCanvas(static_cast<std::uint64_t>(p), static_cast<std::uint64_t>(p), channels);
    const PatchView patchView(patchTexture, ClosedRect(0, 0, p, p), false);
    PatchMergeMinCut merge;
    merge.setScratchCount(1);
    ov::Image<float> working;
    for (std::int64_t u = 0; u < ny; ++u)
        for (std::int64_t v = 0; v < nx; ++v) {
            // Index, then a, then b, each in its own statement, which fixes the order in which the
            // generator is read.
            const std::uint64_t index = utils::uniformIndex(rng, static_cast<std::uint64_t>(patches.size()));
            const double a = canonicalDouble(rng);
            const double b = canonicalDouble(rng);
            working = *patches[index];
            // Two independent halves give each of the four orientations a quarter of the cells: a
            // = 0.2, b = 0.7 flips vertically, a = 0.7, b = 0.2 horizontally, and two high draws
            // leave the patch as it is.
            if (a < 0.5 && b < 0.5)
                working.reorient(true, true, false);
            else if (b < 0.5)
                working.flipHorizontal();
            else if (a < 0.5)
                working.flipVertical();

            if (d == 0) {
                output.pasteAtWrappedPosition(static_cast<std::uint64_t>(v * e), static_cast<std::uint64_t>(u * e), working);
                continue;
            }
            patchTexture->copyFrom(working);
            const auto x = static_cast<std::int32_t>(e * v);
            const auto y = static_cast<std::int32_t>(e * u);
            std::list<PlacedPatch> neighbours = placedNeighbours(canvas, x, y, e, p, u > 0, v > 0);
            // Takes a fresh copy of the view, so seams cut for an earlier cell do not carry over,
            // while the pixels come from the texture just refilled.
            PlacedPatch placed{x, y, patchView};
            float cost = 0.0f;
            merge.computeSeams(placed, neighbours, cost, 0);
            pastePatch(canvas, x, y, d, 0.0f, placed.view, nullptr, nullptr);
        }

    if (d > 0 && f > 0) {
        std::string error;
        // The canvas is not needed afterwards: its values go to the filter without a copy.
        ov::Image<float> quilt;
        quilt.swap(*canvas);
        if (makeseamless::makeTileable(output, std::move(quilt), static_cast<std::size_t>(f), false, &error) != 0)
            throw std::runtime_error(error);
    } else if (d > 0) {
        // With no border the canvas already has the output's size, so there is nothing to cut
        // away.
        output.copyFrom(*canvas);
    }
}

void synthesizeByInterpolation(ov::Image<float>& output, PatchSet* const* sets, const float* pdf,
                               std::size_t setCount, const HistogramAdjustmentMethod& adjustment,
                               std::size_t overlap, int candidates, std::mt19937& rng,
                               const std::wstring& dumpPrefix) {
    // The count is tested first, because sets[0] may be read only when there is a set.
    if (setCount == 0 || sets[0]->patches.empty()) throw std::runtime_error("Empty input textures in interpolation");
    const ov::Image<float>& first = *sets[0]->patches.front();
    const auto m = static_cast<std::int64_t>(first.getWidth());
    const std::uint64_t channels = output.getChannels();
    if (first.getChannels() != channels) throw std::runtime_error("Channel count mismatch in interpolation");
    // An overlap of the patch size or more leaves no step between cells.
    if (static_cast<std::int64_t>(overlap) >= m) throw std::runtime_error("Patch overlap too large");
    const auto d = static_cast<std::int64_t>(overlap);
    const std::int64_t step = m - d;
    const auto w = static_cast<std::int64_t>(output.getWidth());
    const auto h = static_cast<std::int64_t>(output.getHeight());
    // Same rounding up as for the plain quilt, without a border: width 20, patch 6 and overlap 2
    // give (20 + 4 - 2 - 1) / 4 = 5 cells, reaching 22.
    const std::int64_t nx = std::max<std::int64_t>(0, (w + step - d - 1) / step);
    const std::int64_t ny = std::max<std::int64_t>(0, (h + step - d - 1) / step);

    const auto canvas = makeCanvas(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), channels);
    const auto candidate = makeCanvas(static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(m), channels);
    const auto best = makeCanvas(static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(m), channels);
    const auto size = static_cast<std::int32_t>(m);
    const PatchView candidateView(candidate, ClosedRect(0, 0, size, size), false);
    PatchView bestView(best, ClosedRect(0, 0, size, size), false);
    PatchMergeMinCut merge;
    merge.setScratchCount(1);

    // The target is blended once per channel, before any cell, so patches from different sets are
    // moved to the same distribution and can meet at a seam. A set with fewer models than channels
    // enters the blend as a null model with its weight.
    std::vector<HistogramModelPtr> target(channels);
    for (std::uint64_t c = 0; c < channels; ++c) {
        std::vector<std::pair<HistogramModelPtr, float>> weighted;
        for (std::size_t s = 0; s < setCount; ++s) {
            const auto& models = sets[s]->channelModels;
            weighted.emplace_back(c < models.size() ? models[c] : nullptr, pdf[s]);
        }
        target[c] = adjustment.interpolateModels(weighted);
        if (dumpPrefix.empty()) continue;
        const std::wstring channel = (boost::wformat(L"_chan%d") % c).str();
        target[c]->save(dumpPrefix + channel + L"_modelparams.txt");
        utils::Histogram1D histogram;
        // A negative sample count is taken as 0, as the conversion to an unsigned size would
        // otherwise make it huge. A histogram without counts writes no file.
        target[c]->toHistogram(histogram, static_cast<std::size_t>(std::max(0, adjustment.getModelSampleCount())));
        if (!histogram.getCounts().empty()) histogram.writeToFile(dumpPrefix + channel + L"_model.txt");
    }

    // Each drawn patch adjusted to the target once and kept: the adjustment maps every value by
    // itself, so it gives the same bits before the mirroring as after, and a 512-pixel texture
    // draws each patch of a small set many times.
    std::vector<std::vector<std::unique_ptr<ov::Image<float>>>> adjusted(setCount);
    for (std::int64_t i = 0; i < ny; ++i)
        for (std::int64_t j = 0; j < nx; ++j) {
            const auto x = static_cast<std::int32_t>(step * j);
            const auto y = static_cast<std::int32_t>(step * i);
            const float u = std::generate_canonical<float, 24>(rng);
            if (u < 0.0f || u > 1.0f) throw std::runtime_error("Invalid PDF sample drawn");
            // Starts at the last set, which also catches a sum that rounding leaves just below 1.
            // With weights 0.2, 0.3 and 0.1, a draw of 0.4 passes 0.2, falls below 0.5 and picks
            // set 1; a draw of 0.9 passes all three sums and keeps set 2.
            std::size_t s = setCount - 1;
            float sum = 0.0f;
            for (std::size_t k = 0; k < setCount; ++k) {
                sum += pdf[k];
                if (u < sum) {
                    s = k;
                    break;
                }
            }
            const PatchSet& set = *sets[s];
            // Sets after the first are checked here, when a cell draws them.
            if (set.patches.empty()) throw std::runtime_error("Empty input textures in interpolation");

            std::list<PlacedPatch> neighbours =
                placedNeighbours(canvas, x, y, static_cast<std::int32_t>(step), size, i > 0, j > 0);
            float bestCost = 1e30f;
            bool found = false;
            // One placed view for all candidates of the cell: every candidate cuts the same
            // seams against the same neighbours, overwriting them whole.
            PlacedPatch placed{x, y, candidateView};
            // Runs through all candidates even after a cost of 0, so the number of candidates
            // drawn does not depend on the costs.
            for (int n = 0; n < candidates; ++n) {
                const std::uint64_t index = utils::uniformIndex(rng, static_cast<std::uint64_t>(set.patches.size()));
                const double a = canonicalDouble(rng);
                const double b = canonicalDouble(rng);
                // Kept per set and not per image, because an image listed in two sets starts from
                // different models and needs two adjusted copies.
                auto& kept = adjusted[s];
                if (kept.size() != set.patches.size()) kept.resize(set.patches.size());
                if (!kept[index]) {
                    auto patch = std::make_unique<ov::Image<float>>(*set.patches[index]);
                    adjustment.adjustImage(set.channelModels, target, *patch);
                    kept[index] = std::move(patch);
                }
                // The mirrored copy made in place, which spares an image per candidate.
                candidate->copyFrom(*kept[index]);
                if (a < 0.5 && b < 0.5)
                    candidate->reorient(true, true, false);
                else if (b < 0.5)
                    candidate->flipHorizontal();
                else if (a < 0.5)
                    candidate->flipVertical();
                float cost = 0.0f;
                merge.computeSeams(placed, neighbours, cost, 0);
                // The strict comparison keeps the earliest of equal candidates; in the first cell,
                // where no neighbour adds a cost, that is the first one drawn. With no candidates,
                // or no cost below 1e30, found stays false and the call fails.
                if (cost < bestCost) {
                    bestCost = cost;
                    // Pixels and both seams are saved together, since the next candidate
                    // overwrites the texture and the placed view. Seams from one candidate with
                    // pixels from another would cut along the wrong path.
                    best->copyFrom(*candidate);
                    bestView.topSeam = placed.view.topSeam;
                    bestView.leftSeam = placed.view.leftSeam;
                    found = true;
                }
            }
            if (!found) throw std::runtime_error("No best patch found");
            pastePatch(canvas, x, y, static_cast<int>(d), 0.0f, bestView, nullptr, nullptr);
        }
    // The output is first written here, so an exception thrown earlier leaves the caller's image
    // as it was.
    output.swap(*canvas);
}

}  // namespace KORVELT::fitting::carpaint::texsynth
