// Basis terms of the linear fits, light by light through the model's evaluation operations.
#include "processing/fitting/brdffitting/brdf_terms.h"

#include <cmath>
#include <stdexcept>

#include "processing/brdf/model_evaluation.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/fitting_data.h"

namespace KORVELT::fitting::brdffitting {

namespace {

using Model = brdf::LambertBasedBrdfModel<float>;

// max(l . n, 0), with 0 for anything not positive (NaN included).
float cosineOf(const float* light, const float* normal) {
    const float c = light[0] * normal[0] + light[1] * normal[1] + light[2] * normal[2];
    return c > 0.0f ? c : 0.0f;
}

// Coloured-Fresnel models take the plain lobe: their Fresnel factor belongs to the colour.
float specularValue(const Model& model, bool coloredFresnel, const float* normal, float rotation, const float* lobe,
                    const float* fresnel, const float* light, const float* view, float cosLight) {
    // This branch has to come first, because evaluateSpecularTerm() throws for coloured Fresnel.
    // Unlike that function it does not clamp at 0, so a negative lobe value enters the sum.
    if (coloredFresnel) return model.evaluateNormalizedSpecularLobe(normal, rotation, lobe, light, view, cosLight);
    return evaluateSpecularTerm(model, normal, rotation, lobe, fresnel, light, view, cosLight);
}

// Marked noreturn because callers rely on it to end the function: the code after each check
// assumes that the check passed.
[[noreturn]] void refuseTerms(const char* text) { throw std::runtime_error(text); }

}  // namespace

float evaluateSpecularTerm(const Model& model, const float* normal, float rotation, const float* lobe,
                           const float* fresnel, const float* light, const float* view, float cosLight) {
    if (model.hasColoredFresnel()) refuseTerms("Colored Fresnel not supported yet!");
    float s = model.evaluateNormalizedSpecularLobe(normal, rotation, lobe, light, view, cosLight);
    // Null parameters or an F0 of 1 and above leave the lobe unscaled, and the half vector is then
    // not computed at all.
    if (fresnel != nullptr && fresnel[0] < 1.0f) {
        float h[3] = {light[0] + view[0], light[1] + view[1], light[2] + view[2]};
        const float length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        // Exactly opposite light and view directions add up to a zero vector. It is left as it is,
        // which gives a half-angle cosine of 0 instead of a division by zero.
        if (length != 0.0f) {
            for (float& x : h) x /= length;
        }
        const float cosHalf = std::max(view[0] * h[0] + view[1] * h[1] + view[2] * h[2], 0.0f);
        s *= model.evaluateFresnel(cosHalf, 1.0f, fresnel);
    }
    // The argument order matters for NaN: std::max returns its first argument when the comparison
    // is false, so a NaN survives here and reaches the finiteness checks of the callers instead of
    // turning into 0.
    return std::max(s, 0.0f);
}

namespace {

// The sums over the record's lights; with sheen parameters D and S are weighted by 1 - the
// sheen directional albedo and H is summed, without them H stays 0.
BrdfTerms sumTerms(const Model& model, const BrdfSampleRecord& record, const float* normal, float rotation,
                   const float* lobe, const float* fresnel, const float* sheenParameters) {
    const bool colored = model.hasColoredFresnel();
    BrdfTerms terms;
    const BrdfLightSample* lights = record.lights();
    for (std::uint32_t i = 0; i < record.lightCount; ++i) {
        const float* l = lights[i].direction;
        const float w = lights[i].weight;
        const float c = cosineOf(l, normal);
        float remaining = 1.0f;
        // The albedo is evaluated per light, so the reduction of D and S differs from light to
        // light and cannot be factored out of the sum. H itself is not reduced.
        if (sheenParameters != nullptr) {
            float albedo = 0.0f;
            terms.sheen += model.evaluateSheenLobe(&albedo, normal, l, record.viewDirection, c, sheenParameters) * w;
            remaining = 1.0f - albedo;
        }
        // A light of weight 2 with cosine 0.5 adds 2 x 0.5 / pi, about 0.318, to D. With a sheen
        // albedo of 0.25 the remaining share is 0.75 and the addition drops to about 0.239.
        terms.diffuse += remaining * w * (c * brdf::invPi);
        terms.specular +=
            remaining * w * specularValue(model, colored, normal, rotation, lobe, fresnel, l, record.viewDirection, c);
    }
    return terms;
}

}  // namespace

BrdfTerms computeBrdfTerms(const Model& model, const BrdfSampleRecord& record, const float* normal, float rotation,
                           const float* lobe, const float* fresnel, float diffuseFactor) {
    // A sheen model is refused because D and S would lack the albedo weighting;
    // computeBrdfTermsWithSheen() is the counterpart for it.
    if (model.hasSheenLobe()) refuseTerms("computeBrdfTerms() cannot be used when there is a sheen lobe!");
    BrdfTerms terms = sumTerms(model, record, normal, rotation, lobe, fresnel, nullptr);
    // The factor goes in before the checks, so a non-finite or negative factor is caught as well.
    // It scales D only.
    terms.diffuse *= diffuseFactor;
    // Finiteness is tested before the sign because NaN < 0 is false, so the sign tests alone would
    // let NaN through. A record without lights gives zero terms and passes.
    if (!std::isfinite(terms.diffuse)) refuseTerms("BRDF evaluation returned non-finite diffuse term");
    if (!std::isfinite(terms.specular)) refuseTerms("BRDF evaluation returned non-finite specular term");
    if (terms.diffuse < 0.0f) refuseTerms("BRDF evaluation returned negative diffuse term");
    if (terms.specular < 0.0f) refuseTerms("BRDF evaluation returned negative specular term");
    return terms;
}

BrdfTerms computeBrdfTerms(const Model& model, const BrdfSampleRecord& record, const data::FittingData& data) {
    return computeBrdfTerms(model, record, data.normal, data.rotation, data.specularLobeParameters,
                            data.fresnelParameters, data.diffuseFactor);
}

// Works like computeBrdfTerms(), but needs both a sheen model and sheen parameters in the record,
// since sumTerms() takes null parameters to mean that there is no sheen.
BrdfTerms computeBrdfTermsWithSheen(const Model& model, const BrdfSampleRecord& record, const data::FittingData& data) {
    if (!model.hasSheenLobe() || data.sheenLobeParameters == nullptr) refuseTerms("Brdf must have sheen lobe.");
    BrdfTerms terms = sumTerms(model, record, data.normal, data.rotation, data.specularLobeParameters,
                               data.fresnelParameters, data.sheenLobeParameters);
    terms.diffuse *= data.diffuseFactor;
    if (!std::isfinite(terms.diffuse))
        refuseTerms("BRDF evaluation returned non-finite diffuse term (weighted by 1 - sheen directional albedo)");
    if (!std::isfinite(terms.specular))
        refuseTerms("BRDF evaluation returned non-finite specular term (weighted by 1 - sheen directional albedo)");
    if (!std::isfinite(terms.sheen)) refuseTerms("BRDF evaluation returned non-finite sheen term");
    if (terms.diffuse < 0.0f)
        refuseTerms("BRDF evaluation returned negative diffuse term (weighted by 1 - sheen directional albedo)");
    if (terms.specular < 0.0f)
        refuseTerms("BRDF evaluation returned negative specular term (weighted by 1 - sheen directional albedo)");
    if (terms.sheen < 0.0f) refuseTerms("BRDF evaluation returned negative sheen term");
    return terms;
}

// Separates the lobes so that a linear fit can solve for one weight per lobe. The lobe weights
// stored in the record are not read, only its alphas.
std::vector<float> computeLobeBrdfTerms(const Model& model, const BrdfSampleRecord& record,
                                        const data::FittingData& data) {
    const int lobes = model.getNumLobes();
    const bool anisotropic = model.isAnisotropic();
    // Each lobe stores its alphas followed by its weight: two values when isotropic, three when
    // anisotropic.
    const int stride = anisotropic ? 3 : 2;
    const int alphas = anisotropic ? 2 : 1;
    const int P = model.getNumSpecularLobeParameters();
    const bool colored = model.hasColoredFresnel();

    std::vector<float> result(lobes + 1, 0.0f);
    std::vector<float> t(lobes + 1);
    // One block per lobe: its alphas and weight 1, every other lobe at weight 0.
    std::vector<float> blocks(static_cast<std::size_t>(lobes) * P, 0.0f);
    // Every block has the full parameter length P, and lobe j keeps its usual position inside it.
    // With two isotropic lobes and P = 4, the block of lobe 1 starts at 4, its alpha lands at 4 +
    // 2 = 6 and its weight 1 at 7. The zeros elsewhere switch the other lobe off.
    for (int j = 0; j < lobes; ++j) {
        float* block = blocks.data() + static_cast<std::size_t>(j) * P;
        for (int k = 0; k < alphas; ++k) block[j * stride + k] = data.specularLobeParameters[j * stride + k];
        block[j * stride + alphas] = 1.0f;
    }
    const BrdfLightSample* lights = record.lights();
    for (std::uint32_t i = 0; i < record.lightCount; ++i) {
        const float* l = lights[i].direction;
        const float c = cosineOf(l, data.normal);
        t[0] = c * brdf::invPi;
        for (int j = 0; j < lobes; ++j)
            t[j + 1] = specularValue(model, colored, data.normal, data.rotation,
                                     blocks.data() + static_cast<std::size_t>(j) * P, data.fresnelParameters, l,
                                     record.viewDirection, c);
        // The light weight is applied here to the diffuse and lobe terms alike, so t holds
        // unweighted values and is overwritten for each light.
        for (int j = 0; j <= lobes; ++j) result[j] += lights[i].weight * t[j];
    }
    // As in the other term functions, the diffuse factor touches the diffuse term only; the lobe
    // terms stay unscaled.
    result[0] *= data.diffuseFactor;
    return result;
}

}  // namespace KORVELT::fitting::brdffitting
