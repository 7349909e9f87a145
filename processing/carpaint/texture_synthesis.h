// Quilting of flake textures from small measured patches: randomly chosen and mirrored patches
// on a grid of overlapping cells, merged along minimum-error seams, either from one patch list
// (then cut tileable) or from several patch sets at once, with each cell's candidates matched to
// per-channel value distributions blended between the sets. Both are deterministic for a given
// state of the caller's generator.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "processing/carpaint/histogram_models.h"

namespace ov {
template <class T>
class Image;
}

namespace KORVELT::fitting::carpaint::texsynth {

// The patches of one source texture with one value model per channel.
struct PatchSet {
    std::vector<const ov::Image<float>*> patches;
    std::vector<HistogramModelPtr> channelModels;
};

// Fills the output (its width, height and channel count give the size) from square patches of
// one size. overlap and border below 0 pick max(1, P / 3) and max(1, P - overlap). With an overlap
// the quilt is made border pixels larger on every side and then cut tileable, which gives the
// output the width W and a height H2 * (1 - 2 * border / W2) rounded (H when W = H).
// std::runtime_error "Cannot synthesize flake texture from no input patches", "Patch overlap too
// large", and the tiling failure's text.
void synthesizeFromPatches(ov::Image<float>& output, const std::vector<const ov::Image<float>*>& patches,
                           int overlap, int border, std::mt19937& rng);

// Fills the output (it keeps its size) from setCount patch sets: every cell draws a set by the
// weights (draws above their sum take the last set), tries `candidates` patches of it adjusted
// from the set's models to the weighted blend of all sets' models, and keeps the one whose seams
// cost least. With a dump prefix the blended models are written beside it. std::runtime_error
// "Empty input textures in interpolation", "Channel count mismatch in interpolation", "Patch
// overlap too large", "Invalid PDF sample drawn", "No best patch found".
void synthesizeByInterpolation(ov::Image<float>& output, PatchSet* const* sets, const float* pdf,
                               std::size_t setCount, const HistogramAdjustmentMethod& adjustment,
                               std::size_t overlap, int candidates, std::mt19937& rng,
                               const std::wstring& dumpPrefix);

}  // namespace KORVELT::fitting::carpaint::texsynth
