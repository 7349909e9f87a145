// The lobe guess from the sample set's highlight widths.
#include "processing/fitting/brdffitting/guess_specularity_step.h"

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"

namespace KORVELT::fitting::brdffitting {

GuessSpecularityStep::GuessSpecularityStep(const brdf::LambertBasedBrdfModel<float>* model) : model(model) {}

void GuessSpecularityStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    // The one index goes into both gloss limits below, so the two ends of the clamp belong to the
    // same range.
    const int k = samples.isMostPositionsFlagged() ? 1 : 0;
    const float lo = model->lobeParameterFromGloss(model->getGlossUpperBound(k), k);
    const float hi = lobeParameterAtLowerGlossBound(*model, k);
    const auto clamp = [&](float v) { return v > hi ? hi : (v < lo ? lo : v); };

    const bool anisotropic = model->isAnisotropic();
    const std::pair<float, float> range = samples.estimateLobeWidthRange(anisotropic, 0.5f);
    data.specularLobeParameters[0] = clamp(model->lobeParameterFromWidth(range.first));
    // An isotropic lobe has no second width: with several lobes, its slot 1 holds the weight
    // instead.
    if (anisotropic) {
        data.specularLobeParameters[1] = clamp(model->lobeParameterFromWidth(range.second));
    }

    if (model->getNumLobes() > 1) {
        const int perLobe = anisotropic ? 3 : 2;
        const int count = model->getNumSpecularLobeParameters();
        // The weight follows a lobe's widths. Two anisotropic lobes with count 6 get 1 in slot 2
        // and 0 in slot 5. The later lobes' widths keep what the record held.
        data.specularLobeParameters[perLobe - 1] = 1.0f;
        for (int i = 2 * perLobe - 1; i < count; i += perLobe) {
            data.specularLobeParameters[i] = 0.0f;
        }
    }
    error = -1.0f;
}

}  // namespace KORVELT::fitting::brdffitting
