// The terms a reading renders its colours with, light by light through the model's evaluation.
#include "processing/fitting/brdffitting/linear_colour_terms.h"

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"

namespace KORVELT::fitting::brdffitting {

void linearColourTerms(const brdf::LambertBasedBrdfModel<float>& model, const BrdfSampleRecord* head,
                       std::uint64_t count, const float* normal, float rotation, const float* lobe,
                       const float* fresnel, std::vector<float>& terms) {
    // Clears whatever the vector held, since the light loop adds to it.
    terms.assign(2 * count, 0.0f);
    // Two pretend channels get both terms from one evaluation: channel 0 has only diffuse colour
    // and returns A, channel 1 only specular and returns B.
    const float unitDiffuse[2] = {1.0f, 0.0f}, unitSpecular[2] = {0.0f, 1.0f};
    const BrdfSampleRecord* record = head;
    for (std::uint64_t j = 0; j < count; ++j, record = record->next) {
        const BrdfLightSample* lights = record->lights();
        for (std::uint32_t l = 0; l < record->lightCount; ++l) {
            float ab[2] = {0.0f, 0.0f};
            model.evaluateBrdf(ab, 2, normal, rotation, unitDiffuse, unitSpecular, lobe, fresnel, lights[l].direction,
                               record->viewDirection, 1.0f, nullptr, nullptr);
            // Lights of weight 0.5 and 0.25 with A of 0.4 and 0.8 add up to 0.2 + 0.2 = 0.4.
            terms[2 * j] += ab[0] * lights[l].weight;
            terms[2 * j + 1] += ab[1] * lights[l].weight;
        }
    }
}

// The terms must come from the same head and at least as many readings, as both are walked in
// step. Channel weights do not enter, so each reading counts equally.
ColourSums colourSumsOf(const std::vector<float>& terms, const BrdfSampleRecord* head, std::uint64_t count,
                        std::uint64_t channel) {
    ColourSums s;
    const BrdfSampleRecord* record = head;
    for (std::uint64_t j = 0; j < count; ++j, record = record->next) {
        // Widened to double before multiplying, because freeMinimum subtracts products that can be
        // nearly equal.
        const double a = terms[2 * j], b = terms[2 * j + 1], y = record->channels()[channel].value;
        s.aa += a * a, s.ab += a * b, s.bb += b * b, s.ay += a * y, s.by += b * y, s.yy += y * y;
    }
    return s;
}

}  // namespace KORVELT::fitting::brdffitting
