/*
 * Finds minimum-error seams through the overlaps of a new patch with the patches above and to its
 * left, then writes the patch on its side of them. computeSeams derives each overlap from the grid
 * positions, cutOverlapSeam fills a cost map with pixel distances, and cutSeam turns that map into
 * a path stored in both views. pastePatch reads only topSeam and leftSeam of the view, so seams
 * must be cut before the paste; with both empty, the view is copied whole. The buffers live in
 * scratch slots, which setScratchCount must create before the first cut.
 */
#include "processing/carpaint/patch_merge.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "processing/carpaint/detail/seam_step.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::carpaint::texsynth {
namespace {

// The header quotes this text as part of the interface, so the two must change together.
const char* const kEmptyInterval = "set cardinality of closed interval must not be less than 1";

// The % operator keeps the sign of its left operand, so a negative remainder is shifted up by one
// period: for size 8, -3 becomes 5 and 11 becomes 3. The size must be positive.
std::int64_t positiveModulo(std::int64_t value, std::int64_t size) {
    const std::int64_t r = value % size;
    return r < 0 ? r + size : r;
}

// The seam through a cost map of n cells along the seam by k across it, cost[a * k + c]: the
// accumulated minimum over the three neighbours of the previous cell along, then the path back
// from the cheapest last cell (the lowest index on ties). Writes seam[a] = c and
// mirrored[a] = k - c - 1 and returns the seam's cost.
float cutSeam(float* cost, int* step, int n, int k, std::vector<int>& seam, std::vector<int>& mirrored) {
    // The walk back also adds the step of row 0, and the buffer may still hold values from an
    // earlier cut.
    for (int c = 0; c < k; ++c) step[c] = 0;
    for (int a = 1; a < n; ++a) {
        const float* previous = cost + static_cast<std::size_t>(a - 1) * k;
        float* row = cost + static_cast<std::size_t>(a) * k;
        int* steps = step + static_cast<std::size_t>(a) * k;
        for (int c = 0; c < k; ++c) {
            // FLT_MAX takes the place of a neighbour beyond the edge, which keeps the path inside
            // the map.
            const float before = c > 0 ? previous[c - 1] : FLT_MAX;
            const float after = c + 1 < k ? previous[c + 1] : FLT_MAX;
            float taken = 0.0f;
            steps[c] = detail::chooseSeamStep(before, previous[c], after, taken);
            // With the rows {1, 5, 2} and {4, 1, 9} the second becomes {5, 2, 11}; the walk below
            // starts at column 1 with cost 2 and moves to column 0, giving seam {0, 1} and
            // mirrored {2, 1}.
            row[c] += taken;
        }
    }
    seam.resize(static_cast<std::size_t>(n));
    mirrored.resize(static_cast<std::size_t>(n));
    // Needs n and k of at least 1: computeSeams rejects empty neighbours and cutOverlapSeam
    // returns early without an overlap.
    const float* last = cost + static_cast<std::size_t>(n - 1) * k;
    int c = static_cast<int>(std::min_element(last, last + k) - last);
    const float result = last[c];
    for (int a = n - 1; a >= 0; --a) {
        seam[static_cast<std::size_t>(a)] = c;
        mirrored[static_cast<std::size_t>(a)] = k - c - 1;
        // The step points from a cell to its predecessor, so it is added, and only after c has
        // been stored for this row.
        c += step[static_cast<std::size_t>(a) * k + c];
    }
    return result;
}

// PatchView::pixel, inline for the per-pixel loops of this file.
inline const float* pixelOf(const PatchView& view, std::int64_t px, std::int64_t py) {
    const auto tw = static_cast<std::int64_t>(view.texture->getWidth());
    const auto th = static_cast<std::int64_t>(view.texture->getHeight());
    // Views mostly lie inside their texture; the division is only needed for the others.
    if (px < 0 || px >= tw) px = positiveModulo(px, tw);
    if (py < 0 || py >= th) py = positiveModulo(py, th);
    return view.texture->data() + static_cast<std::uint64_t>(py * tw + px) * view.texture->getChannels();
}

}  // namespace

ClosedRect::ClosedRect(std::int32_t x_, std::int32_t y_, std::int32_t width, std::int32_t height)
    : x(x_), y(y_), ex(width - 1), ey(height - 1) {
    if (width < 1 || height < 1) throw std::invalid_argument(kEmptyInterval);
}

PatchView::PatchView(std::shared_ptr<utils::Texture<float>> texture_, const ClosedRect& rect, bool wrap_)
    : x(rect.x), y(rect.y), ex(rect.ex), ey(rect.ey), texture(std::move(texture_)), wrap(wrap_) {
    const auto tw = static_cast<std::int64_t>(texture ? texture->getWidth() : 0);
    const auto th = static_cast<std::int64_t>(texture ? texture->getHeight() : 0);
    // A null texture counts as size 0 and is rejected here, before the modulo below would divide
    // by zero.
    if (tw < 1 || th < 1) throw std::invalid_argument(kEmptyInterval);
    x = static_cast<std::int32_t>(positiveModulo(x, tw));
    y = static_cast<std::int32_t>(positiveModulo(y, th));
    // Pulls a view that sticks out at the right or bottom back inside: with tw = 100, x = 90 and
    // width 20 the excess is 10 and x becomes 80. A view larger than the texture ends with a
    // negative origin, which the modulo in pixelOf absorbs.
    if (!wrap) {
        x -= static_cast<std::int32_t>(std::max<std::int64_t>(0, x + width() - tw));
        y -= static_cast<std::int32_t>(std::max<std::int64_t>(0, y + height() - th));
    }
}

const float* PatchView::pixel(std::int64_t px, std::int64_t py) const { return pixelOf(*this, px, py); }

// Growing drops the old contents, which no cut needs because it writes its costs and steps before
// reading them. capacity is set last, so an allocation that throws does not leave it larger than
// the arrays.
void PatchMergeMinCut::Buffers::reserve(std::size_t cells) {
    if (cells <= capacity) return;
    cost.reset(new float[cells]);
    step.reset(new int[cells]);
    capacity = cells;
}

// Not to be called while a cut is running, since cutOverlapSeam holds a reference into this
// vector.
void PatchMergeMinCut::setScratchCount(std::size_t n) { scratch.resize(n); }

bool PatchMergeMinCut::computeSeams(PlacedPatch& newPatch, std::list<PlacedPatch>& neighbours, float& cost,
                                    int scratchIndex) {
    cost = 0.0f;
    for (PlacedPatch& neighbour : neighbours) {
        const PatchView& view = neighbour.view;
        if (view.width() < 1 || view.height() < 1) throw std::invalid_argument(kEmptyInterval);
        // Uses the nominal grid positions, not view.x and view.y, which lie in texture space. A
        // neighbour at y = 0 with height 32 and a new patch at y = 24 overlap by 0 + 31 + 1 - 24 =
        // 8 rows.
        if (neighbour.y < newPatch.y && neighbour.x == newPatch.x)
            cost += cutTopSeam(neighbour.view, newPatch.view, neighbour.y + view.ey + 1 - newPatch.y, scratchIndex);
        else if (neighbour.y == newPatch.y && neighbour.x < newPatch.x)
            cost += cutLeftSeam(neighbour.view, newPatch.view, neighbour.x + view.ex + 1 - newPatch.x, scratchIndex);
    }
    return true;
}

// One loop serves both orientations by mapping (a, c) to (dx, dy). Concurrent callers must use
// different scratch indices, or they would write to the same buffers; for a positive overlap, an
// index without a slot throws std::out_of_range.
float PatchMergeMinCut::cutOverlapSeam(PatchView& neighbour, PatchView& view, int overlap, int scratchIndex,
                                       bool top) {
    if (overlap <= 0) return 0.0f;
    // Cell (a, c): a runs along the seam, c across the overlap. The overlap is the neighbour's
    // last `overlap` rows (top seam) or columns (left seam) and the new view's first ones.
    const int k = overlap;
    const int n = top ? neighbour.width() : neighbour.height();
    Scratch& slot = scratch.at(static_cast<std::size_t>(scratchIndex));
    Buffers& b = top ? slot.top : slot.left;
    b.reserve(static_cast<std::size_t>(n) * k);
    // The neighbour's channel count is applied to both pixels, so the new view's texture must have
    // at least as many.
    const std::uint64_t channels = neighbour.texture->getChannels();
    // First column of the strip: a left neighbour at x = 10 with width 32 and k = 8 starts at 10 +
    // 31 + 1 - 8 = 34 and ends at 41.
    const std::int64_t nx = top ? neighbour.x : static_cast<std::int64_t>(neighbour.x) + neighbour.ex + 1 - k;
    const std::int64_t ny = top ? static_cast<std::int64_t>(neighbour.y) + neighbour.ey + 1 - k : neighbour.y;
    for (int a = 0; a < n; ++a)
        for (int c = 0; c < k; ++c) {
            const int dx = top ? a : c;
            const int dy = top ? c : a;
            b.cost[static_cast<std::size_t>(a) * k + c] = detail::pixelDistance(
                pixelOf(neighbour, nx + dx, ny + dy), pixelOf(view, view.x + dx, view.y + dy), channels);
        }
    // The new view gets the seam counted from its own top or left edge, the neighbour the same
    // cells counted from its opposite edge: with k = 8, seam 2 is stored there as 5.
    return top ? cutSeam(b.cost.get(), b.step.get(), n, k, view.topSeam, neighbour.bottomSeam)
               : cutSeam(b.cost.get(), b.step.get(), n, k, view.leftSeam, neighbour.rightSeam);
}

float PatchMergeMinCut::cutTopSeam(PatchView& neighbour, PatchView& view, int overlap, int scratchIndex) {
    return cutOverlapSeam(neighbour, view, overlap, scratchIndex, true);
}

float PatchMergeMinCut::cutLeftSeam(PatchView& neighbour, PatchView& view, int overlap, int scratchIndex) {
    return cutOverlapSeam(neighbour, view, overlap, scratchIndex, false);
}

void pastePatch(const std::shared_ptr<utils::Texture<float>>& target, std::int32_t x, std::int32_t y, int overlap,
                float featherWidth, const PatchView& view, const ov::Image<float>* provenanceSource,
                ov::Image<float>* provenanceMap) {
    const auto tw = static_cast<std::int64_t>(target->getWidth());
    const auto th = static_cast<std::int64_t>(target->getHeight());
    // Where the patch has fewer channels than the target, the target's remaining ones keep their
    // values.
    const std::uint64_t channels = std::min(target->getChannels(), view.texture->getChannels());
    const std::uint64_t targetChannels = target->getChannels();
    const auto sw = static_cast<std::int64_t>(view.texture->getWidth());
    const auto sh = static_cast<std::int64_t>(view.texture->getHeight());
    const std::uint64_t provenanceChannels = provenanceMap != nullptr ? provenanceMap->getChannels() : 0;
    const bool provenanceFromSource = provenanceSource != nullptr && provenanceSource->getChannels() == 5;
    for (int i = 0; i <= view.ey; ++i) {
        const std::int64_t ty = static_cast<std::int64_t>(y) + i;
        if (ty < 0 || ty >= th) continue;
        for (int j = 0; j <= view.ex; ++j) {
            const std::int64_t tx = static_cast<std::int64_t>(x) + j;
            if (tx < 0 || tx >= tw) continue;
            std::int64_t sx = static_cast<std::int64_t>(view.x) + j;
            std::int64_t sy = static_cast<std::int64_t>(view.y) + i;
            // pixelOf would wrap these as well, but the wrapped coordinates are also needed for
            // the provenance below.
            if (sx < 0 || sx >= sw) sx = positiveModulo(sx, sw);
            if (sy < 0 || sy >= sh) sy = positiveModulo(sy, sh);
            const float* source = pixelOf(view, sx, sy);
            float* out = target->data() + static_cast<std::uint64_t>(ty * tw + tx) * targetChannels;
            // A seam shorter than the view leaves the rest of the view outside that overlap.
            const bool inTop = i < overlap && static_cast<std::size_t>(j) < view.topSeam.size();
            const bool inLeft = j < overlap && static_cast<std::size_t>(i) < view.leftSeam.size();
            // Signed distance to the seam, negative on the target's side. Outside an overlap
            // FLT_MAX counts as the patch's side, so one test below covers the corner, a single
            // overlap and the interior.
            const float m = inTop ? static_cast<float>(i - view.topSeam[static_cast<std::size_t>(j)]) : FLT_MAX;
            const float o = inLeft ? static_cast<float>(j - view.leftSeam[static_cast<std::size_t>(i)]) : FLT_MAX;
            float t = 1.0f;
            // Corner pixels lie in both overlaps and take the hard cut instead of a blend.
            if (featherWidth > 0.0f && inTop != inLeft) {
                const float s = static_cast<float>(inTop ? view.topSeam[static_cast<std::size_t>(j)]
                                                         : view.leftSeam[static_cast<std::size_t>(i)]);
                const float d = inTop ? m : o;
                // The ramp is limited by the room on either side of the seam, so it ends inside
                // the overlap. For overlap 8, seam 2 and featherWidth 4, w is min(4, 2, 5) = 2: d
                // = -1 gives t = 0.25, d = 0 gives 0.5 and d = 2 gives 1. The lower bound of 1
                // prevents a division by zero when the seam runs along an edge.
                const float w = std::min({featherWidth, s, static_cast<float>(overlap) - s - 1.0f});
                const float u = std::min(1.0f, std::fabs(d) / std::max(1.0f, w));
                t = d < 0.0f ? 0.5f - u / 2.0f : (d > 0.0f ? 0.5f + u / 2.0f : 0.5f);
                for (std::uint64_t c = 0; c < channels; ++c) out[c] = (1.0f - t) * out[c] + t * source[c];
            } else if (m >= 0.0f && o >= 0.0f) {
                std::copy_n(source, channels, out);
            } else {
                // A pixel before a seam keeps its provenance along with its colour.
                continue;
            }
            if (provenanceChannels != 5 && provenanceChannels != 11) continue;
            if (provenanceMap->getWidth() != target->getWidth() || provenanceMap->getHeight() != target->getHeight())
                continue;
            float* p = provenanceMap->data() + static_cast<std::uint64_t>(ty * tw + tx) * provenanceChannels;
            if (provenanceChannels == 5) {
                p[2] = p[0];
                p[3] = p[1];
                p[4] = t;
            } else {
                // Moves the current five-value record to p[5] through p[9] before p[0] onwards is
                // overwritten below; p[10] holds the weight of the new record against it.
                std::copy_backward(p, p + 5, p + 10);
                p[10] = t;
            }
            // The provenance source may be smaller than the texture; pixels beyond it record their
            // plain texture coordinates.
            if (provenanceFromSource && sx < static_cast<std::int64_t>(provenanceSource->getWidth()) &&
                sy < static_cast<std::int64_t>(provenanceSource->getHeight())) {
                std::copy_n(provenanceSource->data() + static_cast<std::uint64_t>(sy * provenanceSource->getWidth() + sx) * 5,
                            5, p);
            } else {
                p[0] = static_cast<float>(sx);
                p[1] = static_cast<float>(sy);
            }
        }
    }
}

}  // namespace KORVELT::fitting::carpaint::texsynth
