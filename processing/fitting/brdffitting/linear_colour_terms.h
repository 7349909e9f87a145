// The two terms each reading renders its colours with where a model is linear in them (no energy
// compensation, coloured Fresnel or sheen): channel c renders d_c A + s_c B, A and B of the
// geometry, lobe and F0 alone. The joint refinement renders with them, and both it and the
// single-BRDF fit's sampling of lobe and F0 solve a channel's colours from them; computed through
// the model's own evaluation, so they render what it renders.
#pragma once

#include <cstdint>
#include <vector>

namespace KORVELT::brdf {
template <class T>
class LambertBasedBrdfModel;
}  // namespace KORVELT::brdf

namespace KORVELT::fitting::brdffitting {

struct BrdfSampleRecord;

// A and B of each of the `count` readings from `head` (two a reading in `terms`), summed over its
// lights with their weights; `fresnel` nullptr for a model without Fresnel parameters.
void linearColourTerms(const brdf::LambertBasedBrdfModel<float>& model, const BrdfSampleRecord* head,
                       std::uint64_t count, const float* normal, float rotation, const float* lobe,
                       const float* fresnel, std::vector<float>& terms);

// The sums of one channel's least-squares fit of d A + s B to its readings y.
struct ColourSums {
    double aa = 0.0, ab = 0.0, bb = 0.0, ay = 0.0, by = 0.0, yy = 0.0;

    // The sum of squares of d A + s B - y less that of the readings (yy).
    double costLessTheReadings(double d, double s) const {
        return d * d * aa + 2.0 * d * s * ab + s * s * bb - 2.0 * d * ay - 2.0 * s * by;
    }
    // The unbounded minimum into d and s; false where the two terms are too nearly alike to tell.
    bool freeMinimum(double& d, double& s) const {
        const double det = aa * bb - ab * ab;
        if (!(det > 1e-9 * aa * bb)) return false;
        d = (ay * bb - by * ab) / det;
        s = (by * aa - ay * ab) / det;
        return true;
    }
};

// The sums of channel `channel` over the `count` readings from `head`, A and B from `terms`.
ColourSums colourSumsOf(const std::vector<float>& terms, const BrdfSampleRecord* head, std::uint64_t count,
                        std::uint64_t channel);

}  // namespace KORVELT::fitting::brdffitting
