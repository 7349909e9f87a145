// Clear-coat reflection and transmission: dielectric Fresnel terms, refraction into the coat,
// the rough GGX coat and the two factories. Single precision throughout: every operation runs
// once per sample inside fitting and rendering loops.
#include "processing/brdf/clear_coat_models.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "processing/brdf/detail/enum_entry.h"
#include "processing/brdf/detail/vector3.h"

namespace KORVELT::brdf {
namespace {

using detail::dot3;
using detail::makeEntry;

// Computes how much light a clear coat reflects and how much it lets through, for single
// directions and for pairs. The factories at the end turn enum entries into models that hold no
// state, and the models lean on the helpers below: exact dielectric Fresnel terms for most
// transmission, Schlick's approximation for the rest. The refracting two-way calls overwrite the
// caller's directions, so anything that needs the outer directions, such as the coat's own
// reflection, must be evaluated first or work on copies.
float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// Mean of both polarisations, from index 1 into index `ior`.
float dielectricReflectance(float ior, float ci, float ct) {
    // Only the squares are used, so the signs of s and p do not matter. At normal incidence with
    // ior 1.5, s is -0.2 and p is 0.2, giving the familiar 0.04.
    const float s = (ci - ior * ct) / (ci + ior * ct);
    const float p = (ior * ci - ct) / (ior * ci + ct);
    return 0.5f * (s * s + p * p);
}

// Replaces v by its refracted direction inside the coat; v stays as it is on failure (total
// internal reflection, or a direction at or below the horizon).
bool refractDirection(const float* normal, float ior, float* v, float& reflectance, float& ci, float& ct) {
    // The formula below expects a normal on the far side from v, hence the flip: c is negative for
    // a direction above the surface, and ci = -c is its cosine.
    const float m[3] = {-normal[0], -normal[1], -normal[2]};
    const float c = dot3(v, m);
    const float d = 1.0f / ior;
    const float e = 1.0f - (1.0f - c * c) * d * d;
    // A negative value can only arise for ior below 1 and would make the square root NaN. Both
    // failure tests come before v is written.
    if (e < 0.0f) return false;
    ct = std::sqrt(e);
    ci = -c;
    if (ci <= 0.0f) return false;
    const float k = c * d + ct;
    // The result still points away from the surface, and its cosine with the normal is ct. A
    // direction along the normal comes out unchanged.
    for (int i = 0; i < 3; ++i) v[i] = d * v[i] - k * m[i];
    reflectance = dielectricReflectance(ior, ci, ct);
    return true;
}

float dielectricTransmittance(const float* normal, float ior, const float* dir) {
    if (ior == 1.0f) return 1.0f;
    const float c = dot3(normal, dir);
    const float e = 1.0f - (1.0f - c * c) / (ior * ior);
    // Too grazing or totally reflected: nothing passes.
    if (c < 0.008f || e < 0.0f) return 0.0f;
    return 1.0f - clamp01(dielectricReflectance(ior, c, std::sqrt(e)));
}

float refractingTwoWay(const float* normal, float ior, float* dirA, float* dirB) {
    float fa = 0, ciA = 0, ctA = 0;
    if (!refractDirection(normal, ior, dirA, fa, ciA, ctA)) return 0.0f;
    float fb = 0, ciB = 0, ctB = 0;
    if (!refractDirection(normal, ior, dirB, fb, ciB, ctB)) return 0.0f;
    return (1.0f - clamp01(fb)) * (1.0f - clamp01(fa)) * ciA / ctA;
}

// Cosines below 0 count as 0 and give full reflectance. For c = 0.5 the result is 0.04 + 0.96 *
// 0.03125 = 0.07.
float schlick004(float c) {
    const float x = 1.0f - std::max(c, 0.0f);
    const float x2 = x * x;
    return clamp01(0.04f + 0.96f * x2 * x2 * x);
}

}  // namespace

BrdfModelEntry SmoothClearCoat::getModel() const { return {}; }
BrdfVariantEntry SmoothClearCoat::getVariant() const { return {}; }
FresnelVariantEntry SmoothClearCoat::getFresnelVariant() const {
    return makeEntry<FresnelVariantEntry>(EFresnelVariantBase::SimpleFresnel);
}
// The smooth coat has no lobe to spread light over, so it adds nothing for any pair of directions.
float SmoothClearCoat::evaluate(const float*, float, float, const float*, const float*) const { return 0.0f; }

BrdfModelEntry RoughClearCoatReflectionAxF18::getModel() const {
    return makeEntry<BrdfModelEntry>(EBrdfModelTypeBase::GGX);
}
BrdfVariantEntry RoughClearCoatReflectionAxF18::getVariant() const {
    return makeEntry<BrdfVariantEntry>(EBrdfModelVariantBase::Ross2005);
}
FresnelVariantEntry RoughClearCoatReflectionAxF18::getFresnelVariant() const {
    return makeEntry<FresnelVariantEntry>(EFresnelVariantBase::SimpleFresnel);
}

float RoughClearCoatReflectionAxF18::evaluate(const float* normal, float ior, float roughness, const float* dirA,
                                              const float* dirB) const {
    if (ior == 1.0f) return 0.0f;
    const float cA = dot3(normal, dirA);
    if (cA <= 0.0f) return 0.0f;
    const float cB = dot3(normal, dirB);
    // cB and the squared roughness are divisors in the final line, so zero must leave here; a
    // perfectly smooth coat therefore gives 0, not a peak.
    if (cB <= 0.0f || roughness == 0.0f) return 0.0f;
    float h[3];
    detail::halfVector(dirA, dirB, h);
    const float cd = dot3(h, dirB);
    if (cd <= 0.0f) return 0.0f;

    // The sign of r is lost in the square: ior 1.5 gives r = -0.2 and f0 = 0.04.
    const float r = (1.0f - ior) / (ior + 1.0f);
    const float f0 = r * r;
    const float x = 1.0f - cd;
    const float fresnel = clamp01(f0 + (1.0f - f0) * (x * x * x * x * x));

    // Roughness is squared once, so it acts directly as the GGX alpha.
    const float a2 = roughness * roughness;
    // Squared tangents; a direction along the normal (also where rounding puts its cosine at 1)
    // masks nothing while the other still does, so the term stays continuous there.
    const float tB = std::max(1.0f / (cB * cB) - 1.0f, 0.0f);
    const float tA = std::max(1.0f / (cA * cA) - 1.0f, 0.0f);
    // Height-correlated Smith term with both directions in one denominator; it is 1 when both lie
    // along the normal and falls as either gets more grazing.
    const float g = 2.0f / (std::sqrt(1.0f + a2 * tA) + std::sqrt(1.0f + a2 * tB));

    const float ch = dot3(h, normal);
    const float ch2 = ch * ch;
    // This is the distribution relative to its peak, which is 1 at ch2 = 1. Rounding can push ch2
    // past 1, and the peak value is then kept.
    float d = 1.0f;
    if (ch2 < 1.0f) {
        const float q = a2 / (ch2 * a2 + (1.0f - ch2));
        d = q * q;
    }
    // 1 / (4 pi): the GGX distribution's pi and the 4 of the microfacet denominator.
    return 0.07957747f / (a2 * cB) * d * fresnel * g;
}

TransmissionModelEntry RefractiveCCTModel::getTransmissionModel() const {
    return makeEntry<TransmissionModelEntry>(ETransmissionModelBase::RefractiveDirac);
}
TransmissionVariantEntry RefractiveCCTModel::getTransmissionVariant() const {
    return makeEntry<TransmissionVariantEntry>(ETransmissionVariantBase::NoSolidAngleCompression);
}
float RefractiveCCTModel::transmittance(const float* normal, float ior, const float* dir) const {
    return dielectricTransmittance(normal, ior, dir);
}
float RefractiveCCTModel::transmittanceTwoWay(const float* normal, float ior, float* dirA, float* dirB) const {
    if (ior == 1.0f) return 1.0f;
    return refractingTwoWay(normal, ior, dirA, dirB);
}

TransmissionVariantEntry RefractiveCCTModelAxF18::getTransmissionVariant() const { return {}; }
float RefractiveCCTModelAxF18::transmittanceTwoWay(const float* normal, float ior, float* dirA, float* dirB) const {
    // The quotient is exactly 1 here, and the directions stay untouched, as in the base model.
    if (ior == 1.0f) return 1.0f / (ior * ior);
    return refractingTwoWay(normal, ior, dirA, dirB) / (ior * ior);
}

TransmissionModelEntry NonRefractiveCCTModel::getTransmissionModel() const {
    return makeEntry<TransmissionModelEntry>(ETransmissionModelBase::NonRefractiveDirac);
}
TransmissionVariantEntry NonRefractiveCCTModel::getTransmissionVariant() const { return {}; }
float NonRefractiveCCTModel::transmittance(const float* normal, float ior, const float* dir) const {
    return dielectricTransmittance(normal, ior, dir);
}
// Each direction is attenuated on its own and neither is bent, so the layer below sees the
// original directions.
float NonRefractiveCCTModel::transmittanceTwoWay(const float* normal, float ior, float* dirA, float* dirB) const {
    return dielectricTransmittance(normal, ior, dirA) * dielectricTransmittance(normal, ior, dirB);
}

TransmissionModelEntry SimpleNonRefractiveCCTModel::getTransmissionModel() const {
    return makeEntry<TransmissionModelEntry>(ETransmissionModelBase::NonRefractiveDirac);
}
TransmissionVariantEntry SimpleNonRefractiveCCTModel::getTransmissionVariant() const {
    return makeEntry<TransmissionVariantEntry>(ETransmissionVariantBase::DSPBR2020x);
}
float SimpleNonRefractiveCCTModel::transmittance(const float* normal, float ior, const float* dir) const {
    if (ior == 1.0f) return 1.0f;
    return 1.0f - schlick004(dot3(normal, dir));
}
float SimpleNonRefractiveCCTModel::transmittanceTwoWay(const float* normal, float ior, float* dirA, float* dirB) const {
    if (ior == 1.0f) return 1.0f;
    // Only the larger reflectance, that of the more grazing direction, is taken off. With cosines
    // 1 and 0.5 this gives 1 - 0.07 = 0.93, where a product would give about 0.893.
    return 1.0f - std::max(schlick004(dot3(normal, dirB)), schlick004(dot3(normal, dirA)));
}

std::shared_ptr<ClearCoatReflectionModel> createClearCoatReflectionModel(const BrdfModelEntry& model,
                                                                         const BrdfVariantEntry& variant,
                                                                         const FresnelVariantEntry& fresnelVariant) {
    // A model that is set but does not match in full never falls back to the smooth coat; it drops
    // through to the throw.
    if (model.isSet()) {
        if (model == EBrdfModelTypeBase::GGX && variant == EBrdfModelVariantBase::Ross2005 &&
            fresnelVariant == EFresnelVariantBase::SimpleFresnel)
            return std::make_shared<RoughClearCoatReflectionAxF18>();
    } else if (!variant.isSet() && (!fresnelVariant.isSet() || fresnelVariant == EFresnelVariantBase::SimpleFresnel)) {
        return std::make_shared<SmoothClearCoat>();
    }
    throw std::runtime_error("Invalid reflection model specification for coating layer");
}

std::shared_ptr<ClearCoatTransmissionModel> createClearCoatTransmissionModel(const TransmissionModelEntry& model,
                                                                             const TransmissionVariantEntry& variant) {
    // Any variant other than NoSolidAngleCompression, set or not, selects the model that divides
    // by ior squared. The non-refracting branch likewise has a default for every variant but
    // DSPBR2020x.
    if (model == ETransmissionModelBase::RefractiveDirac) {
        if (variant == ETransmissionVariantBase::NoSolidAngleCompression) return std::make_shared<RefractiveCCTModel>();
        return std::make_shared<RefractiveCCTModelAxF18>();
    }
    if (model == ETransmissionModelBase::NonRefractiveDirac) {
        if (variant == ETransmissionVariantBase::DSPBR2020x) return std::make_shared<SimpleNonRefractiveCCTModel>();
        return std::make_shared<NonRefractiveCCTModel>();
    }
    if (model == ETransmissionModelBase::GGX) throw std::runtime_error("GGX transmission not supported");
    throw std::runtime_error("Invalid transmission model specification for coating layer");
}

}  // namespace KORVELT::brdf
