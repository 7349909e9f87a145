// The single-precision legacy model family. Each family keeps its legacy type number as a
// template argument so that one class body serves the variants that differ in a factor only.
#include <algorithm>
#include <cmath>

#include "processing/brdf/detail/vector3.h"
#include "processing/brdf/ward_lobes.h"
#include "processing/fitting/coat_and_gloss_geometry.h"
#include "processing/legacy/legacy_brdf_models.h"
#include "processing/utils/vector_operations.h"

namespace KORVELT::legacy::common {

namespace {

// Rounded single-precision constants. The Phong factors multiply by the reciprocals while
// evaluateRGB and the Ward factors divide by kPiF; the two ways can differ in the last bit, so
// swapping them can change results slightly.
constexpr float kInvPi = 0.31830987f;
constexpr float kInv2Pi = 0.15915494f;
constexpr float kInv8Pi = 0.039788734f;
constexpr float kPiF = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// Divides in the isotropic Ward getLobeWidth and multiplies in getLobeWidthScaled, so there the
// scaled width comes back to the roughness itself, up to rounding.
constexpr float kSqrtHalf = 0.70710677f;

inline float dot(const float* a, const float* b) { return brdf::detail::dot3(a, b); }

// max(p, 0) with NaN mapped to 0.
inline float nonNegative(float p) { return p > 0.0f ? p : 0.0f; }

// H = l + v and its direction; a zero H stays unnormalised.
inline void halfVector(const float* l, const float* v, float* h) {
    h[0] = l[0] + v[0];
    h[1] = l[1] + v[1];
    h[2] = l[2] + v[2];
    const float len = std::sqrt(dot(h, h));
    // l = -v gives H = 0, and dividing by its length would give NaN. Left at zero, it makes n . h
    // zero, and the lobes that call this return 0.
    if (len != 0.0f) {
        h[0] /= len;
        h[1] /= len;
        h[2] /= len;
    }
}

// Types 0-5 and 14-16.
template <int Type>
class PhongFamilyModel final : public LambertBasedBrdfModel<float> {
    // These types raise r . v, with r the reflected light direction, to the exponent; the others
    // raise n . h.
    static constexpr bool kMirror = Type == 0 || Type == 2 || Type == 4;
    // Types 0 and 1 store the exponent itself, the others its base-2 logarithm: a stored 4 means
    // exponent 4 for type 0 but 16 for type 3.
    static constexpr bool kStoresExponent = Type == 0 || Type == 1;

    static float exponent(float p) { return kStoresExponent ? p : std::pow(2.0f, p); }

public:
    // The factor that evaluateNormalizedSpecularLobe multiplies onto the lobe. Type 3 with the
    // stored value 4 has e = 16 and gives 18 / (8 pi), about 0.716. For type 16 with equal
    // exponents the root collapses to e + 1, the same factor as type 15.
    float getSpecularNormalization(const float* params) const override {
        if constexpr (Type == 16) {
            const float ex = std::pow(2.0f, params[0]), ey = std::pow(2.0f, params[1]);
            return std::sqrt((ex + 1.0f) * (ey + 1.0f)) * kInv8Pi;
        } else {
            const float e = exponent(params[0]);
            switch (Type) {
                case 0:
                case 1: return kInvPi;
                case 2: return (e + 1.0f) * kInv2Pi;
                case 4: return (e + 2.0f) * kInv2Pi;
                case 3: return (e + 2.0f) * kInv8Pi;
                case 14: return (e + 6.0f) * kInv8Pi;
                default: return (e + 1.0f) * kInv8Pi;  // 5, 15
            }
        }
    }

    float evaluateSpecularLobe(const float* n, const float* params, const float* l, const float* v,
                               float cosL) const override {
        if constexpr (kMirror) {
            const utils::Vector3f r = utils::reflect({l[0], l[1], l[2]}, {n[0], n[1], n[2]});
            const float rv = dot(r.data(), v);
            // The negated comparison also sends NaN to 0, and it keeps the base of the following
            // pow positive.
            if (!(rv > 0.0f)) return 0.0f;
            const float lobe = std::pow(rv, exponent(params[0]));
            // Type 4 has the cosine inside the lobe, as type 14 has below; callers add the lobe
            // without a cosine of their own.
            return Type == 4 ? lobe * cosL : lobe;
        } else {
            float h[3];
            halfVector(l, v, h);
            const float nh = dot(n, h);
            if (!(nh > 0.0f)) return 0.0f;
            float e;
            if constexpr (Type == 16) {
                const float ex = std::pow(2.0f, params[0]), ey = std::pow(2.0f, params[1]);
                // Blends the two exponents by the azimuth of h. The azimuth comes from the x and y
                // components, so the directions must be given in the surface frame with the normal
                // along z. For h = (0.6, 0, 0.8) the quotient is ex * 0.36 / 0.36 = ex. At h = (0,
                // 0, 1) it would be 0/0, hence the fixed 0, which makes the lobe 1.
                e = h[2] < 1.0f ? (ex * h[0] * h[0] + ey * h[1] * h[1]) / (1.0f - h[2] * h[2]) : 0.0f;
            } else {
                e = exponent(params[0]);
            }
            const float lobe = std::pow(nh, e);
            // The floor keeps the divisions of types 5, 15 and 16 finite when l and v are nearly
            // opposite.
            const float vh = std::max(dot(v, h), 1e-6f);
            switch (Type) {
                case 14: return lobe * cosL;
                case 5: return lobe / vh;
                case 15:
                // The larger of n . v and cosL divides the lobe; the floor of 1e-6 covers the case
                // where both are zero or n . v is negative.
                case 16: return lobe / (std::max(std::max(dot(n, v), 1e-6f), cosL) * vh);
                default: return lobe;  // 1, 3
            }
        }
    }

    // pi / 2 divided by the stored parameter, or by the mean of both for type 16. A stored 4 gives
    // about 0.39, and a stored 0 gives infinity.
    float getLobeWidth(const float* params) const override {
        if constexpr (Type == 16) return kHalfPi / ((params[0] + params[1]) / 2.0f);
        return kHalfPi / params[0];
    }

    unsigned getNumSpecularLobeParameters() const override { return Type == 16 ? 2 : 1; }

    // In terms of exponents these defaults are 4 for the mirror types (0, 2, 4) and 16 for the
    // half-vector types; the numbers differ because most types store a logarithm. Type 1 therefore
    // needs 16 where type 3 needs 4.
    void initDefaultSpecularLobeParameters(float* params) const override {
        switch (Type) {
            case 16: params[0] = params[1] = 4.0f; return;
            case 2:
            case 4: params[0] = 2.0f; return;
            case 1: params[0] = 16.0f; return;
            default: params[0] = 4.0f; return;
        }
    }

    // The optimiser works on the stored parameters themselves, with negative values and NaN
    // replaced by 0. The way back is the base class's plain copy, so valid values survive the
    // round trip unchanged.
    void prepareSpecularParametersForBoundedOptimization(const float* params, float* values) const override {
        for (unsigned i = 0; i < getNumSpecularLobeParameters(); ++i) values[i] = nonNegative(params[i]);
    }
};

// Ward roughness a = 0.01 / (0.98 g^2 + 0.02), in double.
inline float wardRoughnessFromGloss(float gloss) {
    const double g = gloss;
    // Gloss 0 gives 0.01 / 0.02 = 0.5 and gloss 1 gives 0.01 / 1 = 0.01. The added 0.02 keeps the
    // divisor positive.
    return static_cast<float>(0.01 / (0.98 * g * g + 0.02));
}

// The factor G of each variant, from (cosL, n . v, |H|^2, n . H).
template <int Variant>
constexpr brdf::ward_detail::Factor kWardFactor = Variant == 0   ? brdf::ward_detail::ward92Factor
                                                  : Variant == 1 ? brdf::ward_detail::wardDuer06Factor
                                                  : Variant == 2 ? brdf::ward_detail::wardBalanced10Factor
                                                                 : brdf::ward_detail::wardVRayFactor;

// Maps roughness 0.1 to 1 and 100 to 0.001, so a rougher lobe has a smaller optimiser value.
// Roughness outside that range is lost: 0.05 comes back from the restore step as 0.1.
inline float wardRoughnessToOptimizer(float a) { return 0.1f / std::clamp(a, 0.1f, 100.0f); }

// Types 6-9 (Isotropic) and 10-13; Variant 0 Ward92, 1 Duer06, 2 Balanced10, 3 VRay.
template <int Variant, bool Isotropic>
class WardFamilyModel final : public LambertBasedBrdfModel<float> {
    // S^-1 as (M00, M01, M11) and sqrt(det S).
    static float inverseMatrix(const float* params, float* m) {
        // The parameters are ax, the covariance c and ay, with S = [[ax^2, c], [c, ay^2]]. The
        // determinant must be positive, so |c| has to stay below ax * ay. For (0.5, 0, 0.25) it is
        // 0.015625, the inverse is (4, 0, 16) and the returned root is 0.125.
        const float ax2 = params[0] * params[0], c = params[1], ay2 = params[2] * params[2];
        const float det = ax2 * ay2 - c * c;
        m[0] = ay2 / det;
        m[1] = -c / det;
        m[2] = ax2 / det;
        return std::sqrt(det);
    }

public:
    // With c = 0 and ax = ay = a the root of the determinant is a^2, so both branches agree on 1 /
    // (pi a^2).
    float getSpecularNormalization(const float* params) const override {
        if constexpr (Isotropic) return 1.0f / (params[0] * params[0]) / kPiF;
        float m[3];
        return 1.0f / (kPiF * inverseMatrix(params, m));
    }

    float evaluateSpecularLobe(const float* n, const float* params, const float* l, const float* v,
                               float cosL) const override {
        if constexpr (Isotropic) {
            const float k = 1.0f / (params[0] * params[0]);
            switch (Variant) {
                case 0: return brdf::ward92Lobe(n, k, l, v, cosL);
                case 1: return brdf::wardDuer06Lobe(n, k, l, v);
                case 2: return brdf::wardBalanced10Lobe(n, k, l, v, cosL);
                default: return brdf::wardVRayLobe(n, k, l, v, cosL);
            }
        } else {
            float m[3], h[3];
            inverseMatrix(params, m);
            // The tangent frame is derived from n alone. precomputeGeometry uses the same
            // function, which keeps the anisotropy axes equal in the direct and the cached
            // evaluation.
            return brdf::ward_detail::anisotropicKernel<kWardFactor<Variant>>(brdf::ward_detail::wardTangentFrame(n),
                                                                              n, m, l, v, cosL, h);
        }
    }

    // The anisotropic form needs the mean of the two roughnesses between 0 and 1, since acos and
    // the root give NaN beyond it. A mean of 0.35 gives acos(0.806)^2, about 0.40.
    float getLobeWidth(const float* params) const override {
        if constexpr (Isotropic) return params[0] / kSqrtHalf;
        const float a = std::acos(std::sqrt(1.0f - (params[0] + params[2]) / 2.0f));
        return a * a;
    }

    unsigned getNumSpecularLobeParameters() const override { return Isotropic ? 1 : 3; }

    // The anisotropic form gets equal roughness on both axes and no covariance, so gloss by itself
    // describes a rotationally symmetric lobe.
    void lobeParametersFromGloss(float* params, float gloss) const override {
        const float a = wardRoughnessFromGloss(gloss);
        params[0] = a;
        if constexpr (!Isotropic) {
            params[1] = 0.0f;
            params[2] = a;
        }
    }

    void initDefaultSpecularLobeParameters(float* params) const override {
        params[0] = 0.35f;
        if constexpr (!Isotropic) {
            params[1] = 0.0f;
            params[2] = 0.35f;
        }
    }

    // Inverse of the roughness mapping in the prepare step: 0.2857 returns to 0.35. A value of 0
    // would give infinite roughness. The covariance is not rescaled in either direction.
    void restoreSpecularParametersFromBoundedOptimization(const float* values, float* params) const override {
        params[0] = 0.1f / values[0];
        if constexpr (!Isotropic) {
            params[1] = values[1];
            params[2] = 0.1f / values[2];
        }
    }

    void prepareSpecularParametersForBoundedOptimization(const float* params, float* values) const override {
        const float qx = wardRoughnessToOptimizer(params[0]);
        values[0] = qx;
        if constexpr (!Isotropic) {
            const float qy = wardRoughnessToOptimizer(params[2]);
            // Bounds the covariance by the optimiser values of the two axes. Roughness 0.2 and 0.4
            // give 0.5 and 0.25, so b = 0.25 * 0.25 = 0.0625; a covariance of 0.1 is cut to that
            // and the determinant 0.0064 - 0.0039 stays positive. Equal roughness gives b = 0 and
            // removes the covariance.
            const float b = std::fabs(qx - qy) * std::min(qx, qy);
            values[1] = std::clamp(params[1], -b, b);
            values[2] = qy;
        }
    }

    // In bytes: three floats for the isotropic record, four for the anisotropic one.
    // precomputeGeometry divides by 4 to get the field count.
    unsigned getGeometryCacheSize() const override { return Isotropic ? 12 : 16; }

    // Stores what depends on directions and weight alone, so that evaluateFromGeometryCache can be
    // repeated for changing lobe parameters without the directions. The field order differs
    // between the two forms and must match the reader.
    void precomputeGeometry(const float* n, float weight, const float* l, const float* v,
                            float* record) const override {
        const float h[3] = {l[0] + v[0], l[1] + v[1], l[2] + v[2]};
        const float d = dot(n, h);
        const unsigned fields = getGeometryCacheSize() / 4;
        // A zero record makes the cached evaluation return 0 for the diffuse part as well as the
        // specular one. NaN in d takes this path too.
        if (!(d > 0.0f)) {
            std::fill(record, record + fields, 0.0f);
            return;
        }
        const float cosL = std::max(0.0f, dot(n, l));
        const float h2 = dot(h, h);
        // The variant's factor, the weight and 1 / pi are folded in here, which is why the cached
        // evaluation is the same code for the four variants.
        const float specular = kWardFactor<Variant>(cosL, dot(n, v), h2, d) * weight / kPiF;
        if constexpr (Isotropic) {
            record[0] = specular;
            // Minus the squared tangent of the angle between n and H, so H needs no normalising:
            // h2 = 2 with d = 1 is 45 degrees and gives -1.
            record[1] = 1.0f - h2 / (d * d);
            record[2] = cosL * weight;
        } else {
            const brdf::ward_detail::TangentFrame frame = brdf::ward_detail::wardTangentFrame(n);
            // Slopes of H along the two tangent axes; the quadratic form in the cached evaluation
            // takes them in this order.
            record[0] = dot(h, frame.t) / d;
            record[1] = dot(h, frame.b) / d;
            record[2] = specular;
            record[3] = cosL * weight;
        }
    }

    void evaluateFromGeometryCache(float* out, float diffuse, float specular, const float* params,
                                   const float* record) const override {
        if constexpr (Isotropic) {
            const float k = 1.0f / (params[0] * params[0]);
            *out = std::exp(k * record[1]) * k * record[0] * specular + record[2] * kInvPi * diffuse;
        } else {
            float m[3];
            const float scale = inverseMatrix(params, m);
            const float u = record[0], w = record[1];
            // The off-diagonal element counts twice because the matrix is symmetric. With the
            // inverse (4, 0, 16) and slopes (0.5, 0.25) the exponent is -(1 + 1) and e is about
            // 0.135.
            const float e = std::exp(-(m[0] * u * u + 2.0f * m[1] * u * w + m[2] * w * w));
            *out = e / scale * record[2] * specular + record[3] * kInvPi * diffuse;
        }
    }
};

// Types 17-20: Beckmann distribution, Cook-Torrance geometry, full or Schlick Fresnel. The
// anisotropic forms have no distribution term.
template <bool Schlick, bool Isotropic>
class CookTorranceFamilyModel final : public LambertBasedBrdfModel<float> {
public:
    // The lobe below already contains its 1 / (pi n . v), so the normalised evaluation returns it
    // unscaled.
    float getSpecularNormalization(const float*) const override { return 1.0f; }

    float evaluateSpecularLobe(const float* n, const float* params, const float* l, const float* v,
                               float cosL) const override {
        if constexpr (!Isotropic) {
            // What remains of evaluateBatch and evaluateRGB for these types is the diffuse part.
            return 0.0f;
        } else {
            float h[3];
            halfVector(l, v, h);
            const float nh = std::max(0.0f, dot(n, h));
            // The distribution is 0/0 there; the lobe has no energy at grazing half vectors.
            if (nh == 0.0f) return 0.0f;
            const float vh = std::max(0.0f, dot(v, h));
            const float nv = std::max(0.0f, dot(n, v));
            // A view at or below the shading horizon would give 0/0 (G is 0 there).
            if (nv == 0.0f) return 0.0f;
            const float m2 = params[0] * params[0];
            const float nh2 = nh * nh;
            // Beckmann term without its 1 / pi, which the return statement supplies. At nh = 1 it
            // is 1 / m2, about 8.16 for m = 0.35.
            const float d = std::exp((nh2 - 1.0f) / (m2 * nh2)) / (m2 * nh2 * nh2);
            // One clamp covers the three terms of the Cook-Torrance minimum, since the smaller of
            // cosL and nv decides between masking and shadowing. For unit l and v, v . h is half
            // the length of l + v, so vh is positive once nh is.
            const float g = std::clamp(2.0f * nh / vh * std::min(cosL, nv), 0.0f, 1.0f);
            float f;
            if constexpr (Schlick) {
                const float x = 1.0f - vh;
                // Here params[1] is the reflectance at vh = 1, where x is 0. In the other form the
                // same slot goes to dielectricFresnel and has a different range, so parameters
                // can't be moved between the two.
                f = std::clamp(params[1] + (1.0f - params[1]) * (x * x * x * x * x), 0.0f, 1.0f);
            } else {
                f = fitting::dielectricFresnel(vh, params[1]);
            }
            // The n . l of the usual denominator is cancelled by the cosine weight, so the result
            // already includes the cosine.
            return d * f * g / (kPiF * nv);
        }
    }

    float evaluateNormalizedSpecularLobe(const float* n, const float* params, const float* l, const float* v,
                                         float cosL) const override {
        return evaluateSpecularLobe(n, params, l, v, cosL);
    }

    float getLobeWidth(const float* params) const override {
        const float m = Isotropic ? params[0] : (params[0] + params[1]) / 2.0f;
        const float a = std::acos(std::sqrt(1.0f - m));
        return a * a;
    }

    unsigned getNumSpecularLobeParameters() const override { return Isotropic ? 2 : 4; }

    // Gloss 0 gives m = 0.65 and gloss 1 gives 0.05, which is also the lowest roughness the
    // prepare step lets through. The anisotropic layout has the roughness in slots 1 and 2 and the
    // Fresnel parameter last.
    void lobeParametersFromGloss(float* params, float gloss) const override {
        const float m = 0.65f - 0.6f * gloss;
        const float last = Schlick ? 0.1f : 1.4f;
        if constexpr (Isotropic) {
            params[0] = m;
            params[1] = last;
        } else {
            params[0] = 0.0f;
            params[1] = m;
            params[2] = m;
            params[3] = last;
        }
    }

    // Gloss 0.5 gives m = 0.35, with 0.1 (Schlick) or 1.4 as the Fresnel parameter.
    void initDefaultSpecularLobeParameters(float* params) const override { lobeParametersFromGloss(params, 0.5f); }

    void restoreSpecularParametersFromBoundedOptimization(const float* values, float* params) const override {
        if constexpr (Isotropic) {
            params[0] = 0.1f / values[0];
            params[1] = values[1];
        } else {
            params[0] = values[0];
            params[1] = 0.1f / values[1];
            params[2] = 0.1f / values[2];
            params[3] = values[3];
        }
    }

    void prepareSpecularParametersForBoundedOptimization(const float* params, float* values) const override {
        const auto roughness = [](float m) { return 0.1f / std::clamp(m, 0.05f, 100.0f); };
        // The range follows the meaning of the slot: a reflectance from 0 to 1 for Schlick, a
        // value from 1 to 5 for dielectricFresnel.
        const auto fresnel = [](float x) { return Schlick ? std::clamp(x, 0.0f, 1.0f) : std::clamp(x, 1.0f, 5.0f); };
        if constexpr (Isotropic) {
            values[0] = roughness(params[0]);
            values[1] = fresnel(params[1]);
        } else {
            values[0] = params[0];
            values[1] = roughness(params[1]);
            values[2] = roughness(params[2]);
            values[3] = fresnel(params[3]);
        }
    }
};

}  // namespace

// Virtual, so the caller can delete a model through the base pointer it gets from
// createLegacyBrdfModel.
LambertBasedBrdfModel<float>::~LambertBasedBrdfModel() = default;

float LambertBasedBrdfModel<float>::evaluateNormalizedSpecularLobe(const float* n, const float* params,
                                                                   const float* l, const float* v,
                                                                   float cosL) const {
    return evaluateSpecularLobe(n, params, l, v, cosL) * getSpecularNormalization(params);
}

void LambertBasedBrdfModel<float>::evaluateBatch(const float* n, float diffuse, float specular, const float* params,
                                                 const float* l, const float* v, float* out,
                                                 std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
        const float* li = l + 3 * i;
        const float* vi = v + 3 * i;
        const float cosL = std::max(0.0f, dot(n, li));
        // One colour channel per call. The lobe is added without a cosine factor, whereas the
        // diffuse part gets cosL / pi; a light below the horizon loses the diffuse part through
        // the clamp above.
        out[i] = evaluateNormalizedSpecularLobe(n, params, li, vi, cosL) * specular + cosL * kInvPi * diffuse;
    }
}

float LambertBasedBrdfModel<float>::getLobeWidthScaled(const float* params) const {
    return getLobeWidth(params) * kSqrtHalf;
}

// Families without a gloss mapping of their own, here the Phong types, ignore the gloss and take
// their defaults.
void LambertBasedBrdfModel<float>::lobeParametersFromGloss(float* params, float) const {
    initDefaultSpecularLobeParameters(params);
}

void LambertBasedBrdfModel<float>::restoreSpecularParametersFromBoundedOptimization(const float* values,
                                                                                    float* params) const {
    std::copy(values, values + getNumSpecularLobeParameters(), params);
}

// Ten floats: n, v, l and the weight. Families that override this size replace the record's writer
// and reader along with it.
unsigned LambertBasedBrdfModel<float>::getGeometryCacheSize() const { return 40; }

void LambertBasedBrdfModel<float>::precomputeGeometry(const float* n, float weight, const float* l, const float* v,
                                                      float* record) const {
    std::copy(n, n + 3, record);
    std::copy(v, v + 3, record + 3);
    std::copy(l, l + 3, record + 6);
    record[9] = weight;
}

void LambertBasedBrdfModel<float>::evaluateFromGeometryCache(float* out, float diffuse, float specular,
                                                             const float* params, const float* record) const {
    // Offsets as written by precomputeGeometry, with v ahead of l. The stored weight scales the
    // diffuse and specular parts together at the end.
    const float* n = record;
    const float* v = record + 3;
    const float* l = record + 6;
    const float cosL = std::max(0.0f, dot(n, l));
    *out = (evaluateNormalizedSpecularLobe(n, params, l, v, cosL) * specular + cosL * kInvPi * diffuse) * record[9];
}

void LambertBasedBrdfModel<float>::evaluateRGB(const float* n, const float* diffuse, const float* specular,
                                               const float* params, const float* l, const float* v,
                                               float* rgb) const {
    const float cosL = std::max(0.0f, dot(n, l));
    // Evaluated once, because the lobe parameters are shared by the three channels and only the
    // two colours differ.
    const float lobe = evaluateNormalizedSpecularLobe(n, params, l, v, cosL);
    for (int c = 0; c < 3; ++c) rgb[c] = diffuse[c] * cosL / kPiF + specular[c] * lobe;
}

LambertBasedBrdfModel<float>* createLegacyBrdfModel(std::uint32_t type) {
    // Types 6 to 9 and 10 to 13 run through the Ward variants in the same order, so 7 and 11 share
    // a factor and differ in isotropy. A caller has to test for null before use.
    switch (type) {
        case 0: return new PhongFamilyModel<0>;
        case 1: return new PhongFamilyModel<1>;
        case 2: return new PhongFamilyModel<2>;
        case 3: return new PhongFamilyModel<3>;
        case 4: return new PhongFamilyModel<4>;
        case 5: return new PhongFamilyModel<5>;
        case 6: return new WardFamilyModel<0, true>;
        case 7: return new WardFamilyModel<1, true>;
        case 8: return new WardFamilyModel<2, true>;
        case 9: return new WardFamilyModel<3, true>;
        case 10: return new WardFamilyModel<0, false>;
        case 11: return new WardFamilyModel<1, false>;
        case 12: return new WardFamilyModel<2, false>;
        case 13: return new WardFamilyModel<3, false>;
        case 14: return new PhongFamilyModel<14>;
        case 15: return new PhongFamilyModel<15>;
        case 16: return new PhongFamilyModel<16>;
        case 17: return new CookTorranceFamilyModel<false, true>;
        case 18: return new CookTorranceFamilyModel<false, false>;
        case 19: return new CookTorranceFamilyModel<true, true>;
        case 20: return new CookTorranceFamilyModel<true, false>;
        default: return nullptr;
    }
}

}  // namespace KORVELT::legacy::common
