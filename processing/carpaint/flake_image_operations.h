// The two tests that the flake texture creator applies to candidate flake patches: patches whose
// brightness drifts over the patch, and patches whose bright flakes clump, make poor tiles.
#pragma once

namespace ov {
template <class T>
class Image;
}

namespace KORVELT::fitting::carpaint::texsynth {

// Splits the image into (level + 2)^2 blocks and answers whether the block means (each the mean
// of its channel means, slice 0) spread by more than max(value range, floorRange) * factor,
// halved when level is not 0. factor <= 0 answers false.
bool hasBlockVariation(const ov::Image<float>& image, unsigned char level, float floorRange, float factor);

// A pixel at least window / 2 from every edge is bright when its first channel reaches
// brightFraction times the image's largest value. True when there are at least 20 bright pixels
// and they have on average more than `threshold` bright neighbours in their window.
bool hasBrightClusters(const ov::Image<float>& image, float brightFraction, int window, float threshold);

}  // namespace KORVELT::fitting::carpaint::texsynth
