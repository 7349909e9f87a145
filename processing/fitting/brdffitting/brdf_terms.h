// Basis terms of the linear fits. With the lobe shape, the Fresnel parameters and the normal
// held fixed, a Lambert-based model's value for one sample is linear in its achromatic amounts:
// diffuse x D + specular x S (+ sheen x H). These functions compute D, S and H (or one S per
// specular lobe) of one sample record under the state of one fit record.
#pragma once

#include <vector>

namespace KORVELT::brdf {
template <class T>
class LambertBasedBrdfModel;
}  // namespace KORVELT::brdf

namespace KORVELT::fitting::brdffitting {

struct BrdfSampleRecord;

namespace data {
struct FittingData;
}  // namespace data

struct BrdfTerms {
    float diffuse = 0.0f;
    float specular = 0.0f;
    float sheen = 0.0f;

    // diffuse x + specular y + sheen z, summed in the order the fits have always used.
    float weightedSum(float x, float y, float z) const { return specular * y + diffuse * x + sheen * z; }
};

// D and S (H stays 0). std::runtime_error for a sheen model and for a non-finite or negative
// term, checked in a fixed order (see the source).
BrdfTerms computeBrdfTerms(const brdf::LambertBasedBrdfModel<float>& model, const BrdfSampleRecord& record,
                           const data::FittingData& data);
BrdfTerms computeBrdfTerms(const brdf::LambertBasedBrdfModel<float>& model, const BrdfSampleRecord& record,
                           const float* normal, float rotation, const float* lobe, const float* fresnel,
                           float diffuseFactor);

// D and S weighted by 1 - the sheen directional albedo, and H. std::runtime_error "Brdf must
// have sheen lobe." for a model or record without sheen, and for bad terms.
BrdfTerms computeBrdfTermsWithSheen(const brdf::LambertBasedBrdfModel<float>& model, const BrdfSampleRecord& record,
                                    const data::FittingData& data);

// Element 0 the diffuse term, element j the specular term of lobe j evaluated alone with
// weight 1. No checks.
std::vector<float> computeLobeBrdfTerms(const brdf::LambertBasedBrdfModel<float>& model, const BrdfSampleRecord& record,
                                        const data::FittingData& data);

// The normalised lobe times the Fresnel factor (when Fresnel parameters are given and F0 < 1),
// at least 0. std::runtime_error "Colored Fresnel not supported yet!" for coloured Fresnel.
float evaluateSpecularTerm(const brdf::LambertBasedBrdfModel<float>& model, const float* normal, float rotation,
                           const float* lobe, const float* fresnel, const float* light, const float* view,
                           float cosLight);

}  // namespace KORVELT::fitting::brdffitting
