// Definitions of the GGX and Charlie sheen model templates; included only by the source files
// that instantiate them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "processing/brdf/albedo_tables.h"
#include "processing/brdf/detail/model_helpers.h"
#include "processing/brdf/detail/vector3.h"
#include "processing/brdf/ggx_brdf_model.h"
#include "processing/minimizer/bounded_parameters.h"
#include "processing/utils/tangent_frame.h"

namespace KORVELT::brdf::ggx_detail {

// Evaluates weighted GGX lobes and a Charlie sheen lobe, directly or from cached records, and
// packs their parameters for a bounded optimiser. The direct path works from the half vector on
// each call; the cached path first stores what does not depend on roughness or F0, then evaluates
// that record again with changing parameters. Writer and reader must agree on the record type and
// on the shadowing form. Lobes lie in a flat array at a fixed stride, roughness first and weight
// last when there are several, and the packed values keep that layout.
inline constexpr float sqrtTwo = 1.4142135f;

using detail::checkBoundsIndex;
using detail::dot3;
using detail::halfVector;
using detail::pow5;
using detail::quarterTurned;

// The per-sample terms records, read and written through memcpy only.
struct IsotropicTermsRecord {
    // A factor of 0 tells the readers to skip the specular part. The sample weight is already
    // multiplied into diffuse and factor.
    float diffuse, factor, cosView, cosLight, cosHalf2, fresnel;
};
struct AnisotropicTermsRecord {
    // The projections on the tangent axes are stored squared, since the lobe formulas need no
    // signs. They stay 0 for a sample that fails the grazing tests.
    float diffuse, factor, fresnel, cosHalf2, halfX2, halfY2, viewX2, viewY2, lightX2, lightY2, cosView, cosLight;
};
static_assert(sizeof(IsotropicTermsRecord) == 24 && sizeof(AnisotropicTermsRecord) == 48);

// Writes the record of one sample; a sample failing the grazing tests gets a specular factor
// and a Fresnel term of 0 (the tangent frame is then not computed).
inline void writeTermsRecord(bool isotropic, bool heightCorrelated, const float* normal, float rotation,
                             float weight, const float* light, const float* view, void* record) {
    // Clamped, so a light below the surface gives a diffuse term of 0. cosView stays signed and is
    // rejected by the tests below when negative.
    const float cosLight = std::max(dot3(normal, light), 0.0f);
    const float cosView = dot3(normal, view);
    float h[3];
    halfVector(light, view, h);
    const float cosHalf = dot3(normal, h);
    const float viewHalf = dot3(view, h);
    const bool valid = cosView >= grazingCosine && cosHalf >= grazingCosine && viewHalf >= 0.0f;
    const float diffuse = cosLight * invPi * weight;
    float factor = 0.0f;
    float fresnel = 0.0f;
    if (valid) {
        // Both forms come from D G / (4 cosView), which includes the light's cosine.
        // Height-correlated shadowing is 2 over a sum of roots, which leaves 0.5 / cosView; in the
        // separable form cosView cancels and cosLight remains in the numerator.
        factor = heightCorrelated ? 0.5f / (3.14159265f * cosView) * weight : cosLight * invPi * weight;
        // Only Schlick's angular part is stored, so that F0 can change between evaluations of the
        // same record.
        fresnel = pow5(1.0f - viewHalf);
    }
    if (isotropic) {
        const IsotropicTermsRecord r{diffuse, factor, cosView, cosLight, cosHalf * cosHalf, fresnel};
        std::memcpy(record, &r, sizeof r);
        return;
    }
    AnisotropicTermsRecord r{diffuse, factor, fresnel, cosHalf * cosHalf, 0, 0, 0, 0, 0, 0, cosView, cosLight};
    if (valid) {
        float X[3], Y[3];
        // The frame depends on the rotation, so an anisotropic record must be written again when
        // the rotation changes.
        utils::buildTangentFrame(normal, rotation, X, Y);
        const float hx = dot3(h, X), hy = dot3(h, Y);
        const float vx = dot3(view, X), vy = dot3(view, Y);
        const float lx = dot3(light, X), ly = dot3(light, Y);
        r.halfX2 = hx * hx;
        r.halfY2 = hy * hy;
        r.viewX2 = vx * vx;
        r.viewY2 = vy * vy;
        r.lightX2 = lx * lx;
        r.lightY2 = ly * ly;
    }
    std::memcpy(record, &r, sizeof r);
}

// Fresnel over F0, with minF0 as the divisor when f0 is not positive, which avoids a division by
// 0. For f0 = 0.04 the ratio runs from 1 head-on to 1 / 0.04 = 25 at grazing angles.
inline float fresnelOverF0(float f0, float fresnelTerm, float minF0) {
    const float f = std::clamp(f0 + (1.0f - f0) * fresnelTerm, 0.0f, 1.0f);
    return f / (f0 > 0.0f ? f0 : minF0);
}

// The normalised separable Smith lobe of the cached fast paths with its Fresnel factor F / F0;
// one division per sample, as these run once per sample and optimiser iteration.
inline float cachedIsotropicLobe(float alpha, const IsotropicTermsRecord& r, float f0, float minF0) {
    const float a = alpha * alpha;
    // At roughness 0 and cosHalf 1, ea would be 0 and the lobe 0 / 0.
    if (a <= smallestRoughness) return 0.0f;
    const float rL = std::sqrt((1.0f - a) * r.cosLight * r.cosLight + a);
    const float rV = std::sqrt((1.0f - a) * r.cosView * r.cosView + a);
    const float ea = (1.0f - r.cosHalf2) + r.cosHalf2 * a;  // e a, with e = (1 - c^2) / a + c^2
    const float f = std::clamp(f0 + (1.0f - f0) * r.fresnel, 0.0f, 1.0f);
    // Check with alpha 0.5, all cosines 1 and no Fresnel gain: a = 0.25, both roots are 1 and ea =
    // 0.25, so the quotient is 0.25 / (2 * 2 * 0.0625) = 1. The result is the factor, 1 / pi at
    // weight 1, which equals D / 4 with D = 4 / pi.
    return r.factor * f * a / ((f0 > 0.0f ? f0 : minF0) * (rL + r.cosLight) * (rV + r.cosView) * (ea * ea));
}

// For ax = ay, sa becomes a * ea with a = ax^2, and axy^3 / sa^2 reduces to the a / ea^2 of the
// isotropic version. A change to one of the two must keep this agreement.
inline float cachedAnisotropicLobe(float ax, float ay, const AnisotropicTermsRecord& r, float f0, float minF0) {
    const float axy = ax * ay;
    if (axy <= smallestRoughness) return 0.0f;
    const float ax2 = ax * ax, ay2 = ay * ay;
    // Taking ax and ay into the squared projections avoids dividing by the squared sine, which is
    // 0 for a direction along the normal.
    const float rL = std::sqrt(ax2 * r.lightX2 + ay2 * r.lightY2 + r.cosLight * r.cosLight);
    const float rV = std::sqrt(ax2 * r.viewX2 + ay2 * r.viewY2 + r.cosView * r.cosView);
    // s ax^2 ay^2, so that one division remains.
    const float sa = r.halfY2 * ax2 + r.halfX2 * ay2 + r.cosHalf2 * ax2 * ay2;
    const float f = std::clamp(f0 + (1.0f - f0) * r.fresnel, 0.0f, 1.0f);
    return r.factor * f * (axy * axy * axy) /
           ((f0 > 0.0f ? f0 : minF0) * (rL + r.cosLight) * (rV + r.cosView) * (sa * sa));
}

}  // namespace KORVELT::brdf::ggx_detail

namespace KORVELT::brdf {

#define OV_GGX_TEMPLATE template <class T, class D, class G, int I, int N, int C, class EP, int L>
#define OV_GGX GGXBrdfModelBase<T, D, G, I, N, C, EP, L>

OV_GGX_TEMPLATE
ov::SmartEnum<EBrdfModelTypeBase> OV_GGX::getModelName() const {
    ov::SmartEnum<EBrdfModelTypeBase> name;
    name.assign(EBrdfModelTypeBase::GGX);
    return name;
}

OV_GGX_TEMPLATE
ov::SmartEnum<EBrdfModelVariantBase> OV_GGX::getModelVariant() const {
    ov::SmartEnum<EBrdfModelVariantBase> variant;
    // The separable form leaves the variant as constructed.
    if constexpr (G::heightCorrelated) variant.assign(EBrdfModelVariantBase::Ross2005);
    return variant;
}

OV_GGX_TEMPLATE
T OV_GGX::getSpecularNormalization(const T*) const {
    // The lobe evaluation already contains 1 / (4 pi), so nothing is left to normalise.
    return T(1);
}

OV_GGX_TEMPLATE
T OV_GGX::evaluateSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                               T cosLight) const {
    using namespace ggx_detail;
    // Not clamped: a view from below the surface is negative and fails the next test.
    const T cosView = dot3(normal, view);
    if (cosView < grazingCosine) return T(0);
    T h[3];
    halfVector(light, view, h);
    const T cosHalf = dot3(normal, h);
    if (cosHalf < grazingCosine || dot3(view, h) < T(0)) return T(0);
    T sum = T(0);
    if constexpr (I == 1) {
        for (int k = 0; k < L; ++k) {
            const T* p = lobe + k * lobeStride;
            const T w = L > 1 ? p[1] : T(1);
            // Written as a negation so that a NaN weight is skipped as well as a zero or negative
            // one.
            if (L > 1 && !(w > T(0))) continue;
            // The array holds alpha, while the isotropic distribution and the shadowing take its
            // square: alpha 0.3 is passed as 0.09.
            const T a = p[0] * p[0];
            if (a <= smallestRoughness) continue;
            sum += w * D::evaluate(a, cosHalf) * G::evaluate(cosView, cosLight, a, a);
        }
    } else {
        T X[3], Y[3];
        // Built once ahead of the loop, because all lobes share one rotation.
        utils::buildTangentFrame(normal, rotation, X, Y);
        const T hx = dot3(h, X), hy = dot3(h, Y);
        const T vx = dot3(view, X), vy = dot3(view, Y);
        const T lx = dot3(light, X), ly = dot3(light, Y);
        for (int k = 0; k < L; ++k) {
            const T* p = lobe + k * lobeStride;
            const T w = L > 1 ? p[2] : T(1);
            if (L > 1 && !(w > T(0))) continue;
            const T ax = p[0], ay = p[1];
            if (ax * ay <= smallestRoughness) continue;
            // Each direction gets its own roughness, taken where it crosses the ellipse of ax and
            // ay; the isotropic branch passes the same value twice.
            const T aV = D::projectedRoughness(ax, ay, vx, vy, cosView);
            const T aL = D::projectedRoughness(ax, ay, lx, ly, cosLight);
            sum += w * D::evaluateAnisotropic(ax, ay, hx, hy, cosHalf) / (ax * ay) *
                   G::evaluate(cosView, cosLight, aV, aL);
        }
    }
    // The factors common to all lobes. Without a division by cosLight the result includes the
    // light's cosine, and no Fresnel factor is applied.
    return T(0.25) / cosView * invPi * sum;
}

OV_GGX_TEMPLATE
T OV_GGX::evaluateEnergyCompensation(T cosLight, T cosView, const T* lobe, const T* fresnel) const {
    if constexpr (EP::enabled) {
        // The policy takes one roughness, so the two axes of the first lobe are joined by their
        // geometric mean: 0.1 and 0.4 give 0.2.
        const T alpha = I == 1 ? lobe[0] : std::sqrt(lobe[0] * lobe[1]);
        return EP::diffuseFactor(alpha, fresnel[0], cosLight, cosView);
    } else if constexpr (L > 1) {
        // With several lobes and no policy this is the sum of the weights, which is 1 up to
        // rounding after the methods that normalise them.
        T sum = T(0);
        for (int k = 0; k < L; ++k) sum += lobe[k * lobeStride + roughnessCount];
        return sum;
    } else {
        return T(1);
    }
}

OV_GGX_TEMPLATE
T OV_GGX::evaluateEnergyCompensationWithFresnel(T cosLight, T cosView, const T* lobe, const T* fresnel,
                                                T specularWeight) const {
    // Returns a term to add, unlike evaluateEnergyCompensation, which returns a factor; hence 0
    // rather than 1 without a policy.
    if constexpr (EP::enabled) {
        const T alpha = I == 1 ? lobe[0] : std::sqrt(lobe[0] * lobe[1]);
        return EP::multipleScattering(alpha, fresnel[0], cosLight, cosView, specularWeight);
    } else {
        return T(0);
    }
}

// Directions are given in the local frame with the normal along z, so component 2 is the cosine.
// Both z values are divided by and must not be 0.
OV_GGX_TEMPLATE
T OV_GGX::evaluateGeometryTerm(T rotation, const T* lobe, const T* light, const T* view, const T*) const {
    const T c = std::cos(rotation), s = std::sin(rotation);
    T sum = T(0);
    for (int k = 0; k < L; ++k) {
        const T* p = lobe + k * lobeStride;
        const T w = L > 1 ? p[roughnessCount] : T(1);
        T aV, aL;
        if constexpr (I == 1) {
            aV = aL = p[0] * p[0];
        } else {
            aV = D::projectedRoughness(p[0], p[1], view[0] * c - view[1] * s, view[0] * s + view[1] * c, view[2]);
            aL = D::projectedRoughness(p[0], p[1], light[0] * c - light[1] * s, light[0] * s + light[1] * c,
                                       light[2]);
        }
        sum += w * G::evaluate(view[2], light[2], aV, aL);
    }
    // Divides by both cosines, whereas evaluateSpecularLobe leaves out the light's.
    return T(0.25) / (light[2] * view[2]) * sum;
}

OV_GGX_TEMPLATE
T OV_GGX::evaluateGrazingFactor(T rotation, const T* lobe, const T* direction) const {
    const T z = direction[2];
    // Also keeps 1 - z * z below away from 0, where the anisotropic branch divides by it.
    if (z >= T(1)) return T(0);
    T r;
    if constexpr (I == 1) {
        r = T(0);
        for (int k = 0; k < L; ++k) r += (L > 1 ? lobe[k * lobeStride + 1] : T(1)) * lobe[k * lobeStride];
    } else {
        T ax = T(0), ay = T(0);
        for (int k = 0; k < L; ++k) {
            const T w = L > 1 ? lobe[k * lobeStride + 2] : T(1);
            ax += w * lobe[k * lobeStride];
            ay += w * lobe[k * lobeStride + 1];
        }
        const T c = std::cos(rotation), s = std::sin(rotation);
        const T x = direction[0] * c - direction[1] * s;
        const T y = direction[0] * s + direction[1] * c;
        // Roughness seen along the azimuth of the direction: along the local x axis y is 0 and the
        // result is ax, along y it is ay.
        r = std::sqrt(std::max((ay * ay * y * y + ax * ax * x * x) / (T(1) - z * z), T(0)));
    }
    // Roughness of 0.4 and above leaves the exponent at 2; smoother lobes rise later and steeper:
    // r = 0.1 gives 40 * 0.09 + 2 = 5.6.
    const T excess = std::max(T(0.4) - r, T(0));
    // The constant is 1 / sin(0.75 * pi / 2), so the factor reaches 1 for a direction at the
    // horizon, where z is 0.
    return std::pow(std::sin(T(0.75) * std::acos(z)) * T(1.0823922f), T(40) * excess * excess + T(2));
}

// Roughness values weighted by the lobe weights (single-lobe models weigh 1).
OV_GGX_TEMPLATE
std::pair<T, T> OV_GGX::weightedRoughness(const T* lobe) {
    T x = T(0), y = T(0);
    for (int k = 0; k < L; ++k) {
        const T* p = lobe + k * lobeStride;
        const T w = L > 1 ? p[roughnessCount] : T(1);
        x += w * p[0];
        // For an isotropic lobe the index is 0, so y repeats x; for an anisotropic one it is 1,
        // the second axis.
        y += w * p[roughnessCount - 1];
    }
    return {x, y};
}

OV_GGX_TEMPLATE
T OV_GGX::getLobeWidth(const T* lobe) const {
    const auto [x, y] = weightedRoughness(lobe);
    // The width is alpha * sqrt(2): alpha 0.2 gives 0.283, and lobeParameterFromWidth turns that
    // back into 0.2.
    if constexpr (I == 1) return x * ggx_detail::sqrtTwo;
    return (x + y) / T(2) * ggx_detail::sqrtTwo;
}

OV_GGX_TEMPLATE
std::pair<T, T> OV_GGX::getLobeWidths(const T* lobe) const {
    if constexpr (I == 0) {
        const auto [x, y] = weightedRoughness(lobe);
        return {x * ggx_detail::sqrtTwo, y * ggx_detail::sqrtTwo};
    }
    // Reached when the model is isotropic; the base class then supplies the pair.
    return LambertBasedBrdfModel<T>::getLobeWidths(lobe);
}

OV_GGX_TEMPLATE
T OV_GGX::lobeParameterFromWidth(T width) const {
    return width * T(0.70710677f);
}

OV_GGX_TEMPLATE
int OV_GGX::getNumSpecularLobeParameters() const {
    return L * lobeStride;
}

OV_GGX_TEMPLATE
int OV_GGX::getNumLobes() const {
    return L;
}

OV_GGX_TEMPLATE
bool OV_GGX::isEnergyPreserving() const {
    return EP::enabled;
}

OV_GGX_TEMPLATE
bool OV_GGX::isAnisotropic() const {
    return I == 0;
}

OV_GGX_TEMPLATE
bool OV_GGX::hasColoredFresnel() const {
    return C == 1;
}

OV_GGX_TEMPLATE
bool OV_GGX::hasNormalizedFresnel() const {
    return N == 1;
}

// Lobe k starts at gloss / 2^k with weight 2^-k normalised to a sum of 1; an anisotropic lobe
// keeps its mean roughness and takes the ratio alpha_y / alpha_x = aspect.
OV_GGX_TEMPLATE
void OV_GGX::initSpecularLobeParameters(T* lobe, T gloss, T aspect) const {
    // For three lobes the sum is 1 + 0.5 + 0.25 = 1.75, which gives weights of about 0.571, 0.286
    // and 0.143.
    T weightSum = T(0);
    for (int k = 0; k < L; ++k) weightSum += std::ldexp(T(1), -k);
    for (int k = 0; k < L; ++k) {
        T* p = lobe + k * lobeStride;
        // A gloss of 0.8 gives 0.8, 0.4 and 0.2 for three lobes, so each further lobe is broader
        // and weighs less.
        const T c = lobeParameterFromGloss(std::ldexp(gloss, -k), 0);
        if constexpr (I == 1) {
            p[0] = c;
        } else {
            // With c = 0.3 and aspect 2 this gives 0.2 and 0.4, whose mean is 0.3 again.
            p[0] = T(2) * c / (aspect + T(1));
            p[1] = p[0] * aspect;
        }
        if constexpr (L > 1) p[roughnessCount] = std::ldexp(T(1), -k) / weightSum;
    }
}

OV_GGX_TEMPLATE
void OV_GGX::initDefaultSpecularLobeParameters(T* lobe) const {
    initSpecularLobeParameters(lobe, T(0.5), T(1));
}

OV_GGX_TEMPLATE
void OV_GGX::scaleSpecularLobeParameters(T* lobe, T factor, int) const {
    for (int k = 0; k < L; ++k)
        for (int j = 0; j < roughnessCount; ++j) {
            // The inner loop stops before the weight, which keeps its value. The clamp uses the
            // bounds of index 0, whatever index is passed.
            T& v = lobe[k * lobeStride + j];
            v = std::clamp(v / factor, T(lowestRoughness[0]), T(highestRoughness[0]));
        }
}

OV_GGX_TEMPLATE
T OV_GGX::lobeParameterFromGloss(T gloss, int) const {
    // Gloss runs against roughness on a straight line between the bounds of index 0; values
    // outside [0, 1] are clamped first.
    const T g = std::clamp(gloss, T(0), T(1));
    return (T(1) - g) * T(highestRoughness[0]) + g * T(lowestRoughness[0]);
}

OV_GGX_TEMPLATE
T OV_GGX::glossFromLobeParameter(T value, int) const {
    return std::clamp((value - T(highestRoughness[0])) / (T(lowestRoughness[0]) - T(highestRoughness[0])), T(0),
                      T(1));
}

OV_GGX_TEMPLATE
T OV_GGX::getGlossUpperBound(int index) const {
    // The index is checked before it reaches the bound arrays.
    ggx_detail::checkBoundsIndex(index);
    // The bound is picked by index, but the gloss scale is that of index 0, so a set with a higher
    // lowest roughness has an upper gloss bound below 1.
    return glossFromLobeParameter(T(lowestRoughness[index]), 0);
}

OV_GGX_TEMPLATE
T OV_GGX::getGlossLowerBound(int index) const {
    ggx_detail::checkBoundsIndex(index);
    return glossFromLobeParameter(T(highestRoughness[index]), 0);
}

OV_GGX_TEMPLATE
void OV_GGX::prepareSpecularParametersForBoundedOptimization(const T* lobe, const T* fresnel, T* optimizerValues,
                                                             int boundsIndex) const {
    ggx_detail::checkBoundsIndex(boundsIndex);
    // The optimiser works on 0.1 / roughness, so the highest roughness gives the low bound and the
    // lowest one the high bound. A roughness of 0.2 is packed from 0.5; a roughness of 0 would
    // divide by 0.
    const T lo = T(0.1f) / T(highestRoughness[boundsIndex]);
    const T hi = T(0.1f) / T(lowestRoughness[boundsIndex]);
    T* out = optimizerValues;
    if (lobe) {
        for (int k = 0; k < L; ++k) {
            const T* p = lobe + k * lobeStride;
            for (int j = 0; j < roughnessCount; ++j)
                out[k * lobeStride + j] = minimizer::toUnboundedParameter(T(0.1f) / p[j], lo, hi, 1);
            // Weights are packed one by one in [0, 1]; that they sum to 1 is not part of the
            // packed form and is restored afterwards.
            if constexpr (L > 1)
                out[k * lobeStride + roughnessCount] = minimizer::toUnboundedParameter(p[roughnessCount], 0, 1, 1);
        }
        // Moves past the lobes so that the Fresnel values follow them; with a null lobe they start
        // at index 0.
        out += L * lobeStride;
    }
    if (fresnel) this->prepareFresnelParametersForBoundedOptimization(fresnel, out);
}

// boundsIndex must be the one used for packing, because the mapping depends on both bounds.
OV_GGX_TEMPLATE
void OV_GGX::restoreSpecularParametersFromBoundedOptimization(const T* optimizerValues, T* lobe,
                                                              int boundsIndex) const {
    ggx_detail::checkBoundsIndex(boundsIndex);
    const T lo = T(0.1f) / T(highestRoughness[boundsIndex]);
    const T hi = T(0.1f) / T(lowestRoughness[boundsIndex]);
    T weightSum = T(0);
    for (int k = 0; k < L; ++k) {
        for (int j = 0; j < roughnessCount; ++j)
            lobe[k * lobeStride + j] =
                T(0.1f) / minimizer::fromUnboundedParameter(optimizerValues[k * lobeStride + j], lo, hi, 1);
        if constexpr (L > 1) {
            T& w = lobe[k * lobeStride + roughnessCount];
            // The optimiser moves the weights independently, so they are summed here and rescaled
            // below: 0.6 and 0.6 become 0.5 and 0.5.
            w = minimizer::fromUnboundedParameter(optimizerValues[k * lobeStride + roughnessCount], 0, 1, 1);
            weightSum += w;
        }
    }
    // Weights all clamped to 0 would give 0 / 0: the lobes then share equally.
    if constexpr (L > 1) {
        for (int k = 0; k < L; ++k) {
            T& w = lobe[k * lobeStride + roughnessCount];
            w = weightSum > T(0) ? w / weightSum : T(1) / T(L);
        }
    }
}

OV_GGX_TEMPLATE
void OV_GGX::restoreParametersFromBoundedOptimization(const T* optimizerValues, T* lobe, T* fresnel,
                                                      int boundsIndex) const {
    // Mirrors the packing: the Fresnel values are read from behind the lobes only if a lobe is
    // restored too.
    if (lobe) {
        restoreSpecularParametersFromBoundedOptimization(optimizerValues, lobe, boundsIndex);
        optimizerValues += L * lobeStride;
    }
    if (fresnel) this->restoreFresnelParametersFromBoundedOptimization(optimizerValues, fresnel);
}

OV_GGX_TEMPLATE
void OV_GGX::canonicalizeAnisotropy(T* lobe, T* rotation) const {
    if constexpr (I == 0) {
        bool allIsotropic = true;
        for (int k = 0; k < L; ++k) {
            T* p = lobe + k * lobeStride;
            // Axes within 5 percent of each other count as equal and take their mean: 0.200 and
            // 0.204 have a ratio of 1.02 and both become 0.202. Both values must be above 0, as
            // the smaller one is the divisor.
            if (std::max(p[0], p[1]) / std::min(p[0], p[1]) < T(1.05)) {
                p[0] = p[1] = (p[0] + p[1]) * T(0.5);
            } else {
                allIsotropic = false;
            }
        }
        // A rotation has no effect when no lobe has a direction, so it is set to one fixed value.
        if (allIsotropic) {
            *rotation = T(0);
        } else if (lobe[0] > lobe[1]) {
            // The first lobe decides for all, because they share the rotation that turns along
            // with the swap. Swapping one lobe alone would turn the others away from their axes.
            for (int k = 0; k < L; ++k) std::swap(lobe[k * lobeStride], lobe[k * lobeStride + 1]);
            *rotation = ggx_detail::quarterTurned(*rotation);
        }
    } else {
        (void)lobe;
        (void)rotation;
    }
}

OV_GGX_TEMPLATE
T OV_GGX::getSpecularRegularizationWeight(T, const T* lobe, const T*, int boundsIndex) const {
    ggx_detail::checkBoundsIndex(boundsIndex);
    const T hi = T(highestRoughness[boundsIndex]);
    const T lo = T(lowestRoughness[boundsIndex]);
    // A quadratic penalty that starts at 0.4: 0.4 costs 0, 0.5 costs 1 and 0.6 costs 4, before the
    // factors below.
    auto excess = [](T a) { return a > T(0.4) ? (T(10) * (a - T(0.4))) * (T(10) * (a - T(0.4))) : T(0); };
    auto regularization = [&](const T* p) {
        if constexpr (I == 1) {
            // The first part is 0.001 at the lowest roughness and 0 at the highest, a slight pull
            // towards rough lobes that the penalty above 0.4 outweighs.
            return T(0.001) * (hi - p[0]) / (hi - lo) + T(0.5) * excess(p[0]);
        } else {
            const T a = std::min(p[0], p[1]), b = std::max(p[0], p[1]);
            // Axis ratios up to 6 are free; a ratio of 8 adds 0.01 * 2^2 = 0.04.
            const T ratio = std::max(T(0), b / a - T(6));
            // The first term charges the gap between the axes, with a margin of 1 percent so that
            // nearly equal ones cost nothing.
            return T(0.01) * std::max(T(0), T(0.99) * b - a) / (T(0.99) * hi - lo) +
                   T(0.001) * (hi - a) / (hi - lo) + T(0.01) * ratio * ratio + T(0.25) * (excess(a) + excess(b));
        }
    };
    if constexpr (L == 1) {
        return T(1) + regularization(lobe);
    } else {
        T sum = T(0);
        // Each lobe counts by its weight, so a lobe that hardly contributes hardly steers the fit.
        for (int k = 0; k < L; ++k) sum += lobe[k * lobeStride + roughnessCount] * regularization(lobe + k * lobeStride);
        return T(1) + sum;
    }
}

OV_GGX_TEMPLATE
T OV_GGX::getSpecularBoundViolationCost(const T* values, int boundsIndex, const T* other) const {
    ggx_detail::checkBoundsIndex(boundsIndex);
    const T boundLo = T(0.1f) / T(highestRoughness[boundsIndex]);
    const T boundHi = T(0.1f) / T(lowestRoughness[boundsIndex]);
    T hi = boundHi;
    // A given roughness above the lowest one tightens the limit. In reciprocal form that lowers
    // the high end: other[0] = 0.02 gives 0.1 / 0.02 = 5.
    if (other && T(lowestRoughness[boundsIndex]) < other[0]) hi = T(0.1f) / other[0];
    // The values are in the optimiser's unbounded space, so the limits are mapped there too. The
    // mapping uses the full bounds even when hi was tightened, because the values were packed with
    // those.
    const T lo = minimizer::toUnboundedParameter(boundLo, boundLo, boundHi, 1);
    hi = minimizer::toUnboundedParameter(hi, boundLo, boundHi, 1);
    auto pen = [&](const T* p) {
        T cost = minimizer::boundViolationPenalty(p[0], lo, hi);
        // The worse of the two axes counts, not their sum.
        if constexpr (I == 0) cost = std::max(minimizer::boundViolationPenalty(p[1], lo, hi), cost);
        return cost;
    };
    if constexpr (L == 1) {
        return pen(values);
    } else {
        const T wLo = minimizer::toUnboundedParameter(T(0), T(0), T(1), 1);
        const T wHi = minimizer::toUnboundedParameter(T(1), T(0), T(1), 1);
        T lobes = T(0), weights = T(0);
        for (int k = 0; k < L; ++k) {
            const T* p = values + k * lobeStride;
            lobes += pen(p) * p[roughnessCount];
            weights += minimizer::boundViolationPenalty(p[roughnessCount], wLo, wHi);
        }
        // The weight penalties are averaged, so their size does not grow with the number of lobes.
        return lobes + weights / T(L);
    }
}

OV_GGX_TEMPLATE
int OV_GGX::getTermsCacheSize() const {
    // Size in bytes of the record for one sample; precomputeTerms and computeBrdfTermsFromCache
    // choose the record by the same test on I.
    return I == 1 ? int(sizeof(ggx_detail::IsotropicTermsRecord)) : int(sizeof(ggx_detail::AnisotropicTermsRecord));
}

OV_GGX_TEMPLATE
void OV_GGX::precomputeTerms(const T* normal, T rotation, T weight, const T* light, const T* view,
                             void* record) const {
    // The writer takes float pointers, so this method can be instantiated for float models only.
    ggx_detail::writeTermsRecord(I == 1, G::heightCorrelated, normal, rotation, weight, light, view, record);
}

OV_GGX_TEMPLATE
void OV_GGX::computeBrdfTermsFromCache(T* terms, const T* lobe, const void* record) const {
    using namespace ggx_detail;
    if constexpr (I == 1) {
        IsotropicTermsRecord r;
        std::memcpy(&r, record, sizeof r);
        // The parts are kept apart for the caller: diffuse in 0, specular without Fresnel in 1 and
        // Schlick's angular term in 2.
        terms[0] = r.diffuse;
        terms[2] = r.fresnel;
        T sum = T(0);
        // A rejected sample has a factor of 0. Skipping the loop also avoids the divisions by a
        // cosView that may be 0 there.
        if (r.factor != T(0)) {
            for (int k = 0; k < L; ++k) {
                const T* p = lobe + k * lobeStride;
                const T w = L > 1 ? p[1] : T(1);
                if (L > 1 && !(w > T(0))) continue;
                const T a = p[0] * p[0];
                if (a <= smallestRoughness) continue;
                // pi D = 1 / (a e^2) = a / (e a)^2, with e = (1 - c^2) / a + c^2.
                const T ea = (T(1) - r.cosHalf2) + r.cosHalf2 * a;
                if constexpr (G::heightCorrelated) {
                    // Squared tangent of the view angle; the max catches a cosine that rounding
                    // has pushed just above 1.
                    const T tV = std::max(T(1) / (r.cosView * r.cosView) - T(1), T(0));
                    // A cosLight of 0 makes this infinite under IEEE arithmetic, and the summand
                    // then goes to 0 through its denominator.
                    const T tL = std::max(T(1) / (r.cosLight * r.cosLight) - T(1), T(0));
                    sum += w * a / (ea * ea * (std::sqrt(T(1) + a * tV) + std::sqrt(T(1) + a * tL)));
                } else {
                    const T qV = std::sqrt((T(1) - a) * r.cosView * r.cosView + a);
                    const T qL = std::sqrt((T(1) - a) * r.cosLight * r.cosLight + a);
                    // Goes with a factor of cosLight / pi, while the other branch needs 0.5 / (pi
                    // cosView). The record must therefore be written with the same shadowing flag.
                    sum += w * a / (ea * ea * (r.cosView + qV) * (r.cosLight + qL));
                }
            }
        }
        terms[1] = r.factor * sum;
    } else {
        AnisotropicTermsRecord r;
        std::memcpy(&r, record, sizeof r);
        terms[0] = r.diffuse;
        terms[2] = r.fresnel;
        T sum = T(0);
        if (r.factor != T(0)) {
            for (int k = 0; k < L; ++k) {
                const T* p = lobe + k * lobeStride;
                const T w = L > 1 ? p[2] : T(1);
                if (L > 1 && !(w > T(0))) continue;
                const T ax = p[0], ay = p[1];
                if (ax * ay <= smallestRoughness) continue;
                // pi D = 1 / (ax ay s^2) = (ax ay)^3 / (s ax^2 ay^2)^2.
                const T axy = ax * ay;
                // This is s * (ax ay)^2, the same rearrangement as in cachedAnisotropicLobe, which
                // keeps ax and ay out of the divisors.
                const T sa = r.halfY2 * ax * ax + r.halfX2 * ay * ay + r.cosHalf2 * axy * axy;
                const T piD = axy * axy * axy / (sa * sa);
                if constexpr (G::heightCorrelated) {
                    const T tV = std::max(T(1) / (r.cosView * r.cosView) - T(1), T(0));
                    const T tL = std::max(T(1) / (r.cosLight * r.cosLight) - T(1), T(0));
                    // Along the normal 1 - cosView^2 would be 0. The value used instead has no
                    // effect, as tV is 0 there as well.
                    const T aV = r.cosView >= T(1) ? T(1)
                                                   : (r.viewX2 * ax * ax + r.viewY2 * ay * ay) /
                                                         (T(1) - r.cosView * r.cosView);
                    const T aL = r.cosLight >= T(1) ? T(1)
                                                    : (r.lightX2 * ax * ax + r.lightY2 * ay * ay) /
                                                          (T(1) - r.cosLight * r.cosLight);
                    sum += w * piD / (std::sqrt(T(1) + aV * tV) + std::sqrt(T(1) + aL * tL));
                } else {
                    const T qV = std::sqrt(ax * ax * r.viewX2 + ay * ay * r.viewY2 + r.cosView * r.cosView);
                    const T qL = std::sqrt(ax * ax * r.lightX2 + ay * ay * r.lightY2 + r.cosLight * r.cosLight);
                    sum += w * piD / ((r.cosView + qV) * (r.cosLight + qL));
                }
            }
        }
        terms[1] = r.factor * sum;
    }
}

#undef OV_GGX
#undef OV_GGX_TEMPLATE

#define OV_SHEEN_TEMPLATE template <class T, class D, class G, int I, int N, int C, class EP>
#define OV_SHEEN SheenBrdfModel<T, D, G, I, N, C, EP>

OV_SHEEN_TEMPLATE
int OV_SHEEN::getNumSheenLobeParameters() const {
    return 1;
}

OV_SHEEN_TEMPLATE
bool OV_SHEEN::hasSheenLobe() const {
    return true;
}

OV_SHEEN_TEMPLATE
T OV_SHEEN::getMinSheenRoughness() const {
    return T(minSheenRoughness);
}

OV_SHEEN_TEMPLATE
T OV_SHEEN::getMaxSheenRoughness() const {
    return T(maxSheenRoughness);
}

OV_SHEEN_TEMPLATE
void OV_SHEEN::initSheenLobeParameters(T* sheenParams, T roughness) const {
    // Clamped to the sheen limits, so later packing starts inside its bounds.
    this->getSheenLobeParameters(sheenParams)[0] =
        std::clamp(roughness, getMinSheenRoughness(), getMaxSheenRoughness());
}

OV_SHEEN_TEMPLATE
void OV_SHEEN::initSheenLobeParameters(T* sheenParams) const {
    this->getSheenLobeParameters(sheenParams)[0] = T(0.1f);
}

OV_SHEEN_TEMPLATE
void OV_SHEEN::prepareSheenLobeParametersForBoundedOptimization(const T* sheenParams, T* optimizerValues) const {
    // A null input leaves the optimiser slot untouched.
    if (!sheenParams) return;
    const T r = this->getSheenLobeParameters(sheenParams)[0];
    // The same 0.1 / roughness form as for the GGX lobes, with the sheen limits in exchanged
    // places.
    optimizerValues[0] = minimizer::toUnboundedParameter(T(0.1f) / r, T(0.1f) / T(maxSheenRoughness),
                                                         T(0.1f) / T(minSheenRoughness), 1);
}

OV_SHEEN_TEMPLATE
void OV_SHEEN::restoreSheenLobeParametersFromBoundedOptimization(const T* optimizerValues, T* sheenParams) const {
    this->getSheenLobeParameters(sheenParams)[0] =
        T(0.1f) / minimizer::fromUnboundedParameter(optimizerValues[0], T(0.1f) / T(maxSheenRoughness),
                                                    T(0.1f) / T(minSheenRoughness), 1);
}

OV_SHEEN_TEMPLATE
T OV_SHEEN::getSheenRegularizationWeight(T, const T* sheenParams) const {
    const T r = this->getSheenLobeParameters(sheenParams)[0];
    const T hi = getMaxSheenRoughness(), lo = getMinSheenRoughness();
    // Here the penalty starts at 0.9, not at 0.4 as for GGX: a roughness of 1 gives an excess of 1
    // and adds 0.25.
    const T excess = r > T(0.9) ? (T(10) * (r - T(0.9))) * (T(10) * (r - T(0.9))) : T(0);
    return T(1) + T(0.001) * (hi - r) / (hi - lo) + T(0.25) * excess;
}

OV_SHEEN_TEMPLATE
T OV_SHEEN::getSheenBoundViolationCost(const T* sheenOptimizerValues, const T* limits) const {
    const T boundLo = T(0.1f) / T(maxSheenRoughness);
    const T boundHi = T(0.1f) / T(minSheenRoughness);
    T hi = boundHi;
    // A limit above the minimum roughness lowers the high end, since the values are reciprocals.
    if (limits && limits[0] > T(minSheenRoughness)) hi = T(0.1f) / limits[0];
    const T lo = minimizer::toUnboundedParameter(boundLo, boundLo, boundHi, 1);
    hi = minimizer::toUnboundedParameter(hi, boundLo, boundHi, 1);
    return minimizer::boundViolationPenalty(sheenOptimizerValues[0], lo, hi);
}

#undef OV_SHEEN
#define OV_SHEEN CharlieSheenBrdfModel<T, D, G, I, N, C, EP>

// The roughness is inverted without a check, so callers must rule out 0 first, as
// evaluateSheenLobe does.
OV_SHEEN_TEMPLATE
T OV_SHEEN::distribution(T roughness, T cosHalf) {
    const T c = std::clamp(cosHalf, T(0), T(1));
    const T s = std::sqrt(T(1) - c * c);
    const T inverse = T(1) / roughness;
    // The constant is 1 / (2 pi). The sine makes the lobe 0 when the half vector lies along the
    // normal: roughness 0.5 gives 0 there and 4 / (2 pi) = 0.637 at right angles to it.
    return std::pow(s, inverse) * (inverse + T(2)) * T(0.15915494f);
}

OV_SHEEN_TEMPLATE
T OV_SHEEN::evaluateSheenLobe(T* sheenAlbedo, const T* normal, const T* light, const T* view, T cosLight,
                              const T* sheenParams) const {
    using namespace ggx_detail;
    const T r = this->getSheenLobeParameters(sheenParams)[0];
    T h[3];
    halfVector(light, view, h);
    const T cosView = std::clamp(dot3(normal, view), T(0), T(1));
    // The larger of the two albedos is used, so the value stays the same when light and view
    // change places.
    const T albedo = std::max(lookupSheenAlbedo(r, cosLight), lookupSheenAlbedo(r, cosView));
    // Written ahead of the early returns, so the caller can scale the layer below even where the
    // lobe itself is 0.
    if (sheenAlbedo) *sheenAlbedo = albedo;
    // The distribution divides by the roughness: a degenerate one reflects nothing.
    if (!(r > T(0)) || !std::isfinite(r)) return T(0);
    if (cosView < T(0.00017453292f) || cosLight < T(0.00017453292f)) return T(0);
    const T shadowing = T(1) / (T(1) + charlieLambda(cosView, r) + charlieLambda(cosLight, r));
    // As with GGX, only cosView is divided by, and the light's cosine is part of the result.
    return distribution(r, dot3(normal, h)) * shadowing / (T(4) * cosView);
}

OV_SHEEN_TEMPLATE
T OV_SHEEN::getSheenAlbedoScaling(const T* sheenColor, std::uint64_t channelCount, T sheenAlbedo) const {
    // The largest channel sets one scale for all channels: colour (0.2, 0.5, 0.1) with an albedo
    // of 0.4 gives 1 - 0.4 * 0.5 = 0.8. With no channels the scale is 1.
    T largest = T(0);
    if (channelCount > 0) largest = *std::max_element(sheenColor, sheenColor + channelCount);
    return T(1) - sheenAlbedo * std::clamp(largest, T(0), T(1));
}

#undef OV_SHEEN
#undef OV_SHEEN_TEMPLATE

// The two normalised Smith classes with their own fast paths.
template <class T, int C>
int GGXBrdfModelSmithFSchlickNormalizedIsotropic<T, C>::getGeometryCacheSize() const {
    return int(sizeof(ggx_detail::IsotropicTermsRecord));
}

template <class T, int C>
void GGXBrdfModelSmithFSchlickNormalizedIsotropic<T, C>::precomputeGeometry(const T* normal, T rotation,
                                                                            T weight, const T* light,
                                                                            const T* view, void* record) const {
    // The second flag asks for the separable factor, the one that cachedIsotropicLobe is written
    // for.
    ggx_detail::writeTermsRecord(true, false, normal, rotation, weight, light, view, record);
}

template <class T, int C>
void GGXBrdfModelSmithFSchlickNormalizedIsotropic<T, C>::evaluateFromGeometryCache(
    T* value, const T* diffuse, const T* specular, const T* lobe, const T* fresnel, const void* record) const {
    ggx_detail::IsotropicTermsRecord r;
    std::memcpy(&r, record, sizeof r);
    T spec = T(0);
    // Avoids the lobe's roots and division for samples without a specular part; the diffuse part
    // is still added below.
    if (r.factor != T(0))
        spec = ggx_detail::cachedIsotropicLobe(lobe[0], r, fresnel[0], this->minF0);
    *value = spec * specular[0] + r.diffuse * diffuse[0];
}

// Same lobe as the general path, written in the visibility form of the separable term.
template <class T, int C>
T GGXBrdfModelSmithFSchlickNormalizedAnisotropic<T, C>::evaluateNormalizedSpecularLobe(
    const T* normal, T rotation, const T* lobe, const T* light, const T* view, T cosLight) const {
    using namespace ggx_detail;
    const T cosView = dot3(normal, view);
    if (cosView < grazingCosine) return T(0);
    T h[3];
    halfVector(light, view, h);
    const T cosHalf = dot3(normal, h);
    if (cosHalf < grazingCosine || dot3(view, h) < T(0)) return T(0);
    const T ax = lobe[0], ay = lobe[1];
    // Besides the vanishing lobe, this keeps ax and ay from being 0 where they are divided by
    // below.
    if (ax * ay <= smallestRoughness) return T(0);
    T X[3], Y[3];
    utils::buildTangentFrame(normal, rotation, X, Y);
    const T lx = dot3(light, X), ly = dot3(light, Y);
    const T vx = dot3(view, X), vy = dot3(view, Y);
    const T hx = dot3(h, X), hy = dot3(h, Y);
    // Each root added to its cosine forms the denominator of one Smith factor; the cosines in the
    // numerators cancel the 4 cosLight cosView of the reflectance.
    const T rL = std::sqrt(lx * lx * ax * ax + ly * ly * ay * ay + cosLight * cosLight);
    const T rV = std::sqrt(vx * vx * ax * ax + vy * vy * ay * ay + cosView * cosView);
    const T s = hx * hx / (ax * ax) + hy * hy / (ay * ay) + cosHalf * cosHalf;
    // The last factor brings in the light's cosine, so the result has the same meaning as that of
    // evaluateSpecularLobe.
    return T(1) / (rL + cosLight) / (rV + cosView) / (s * s) / (ax * ay) * invPi * cosLight;
}

template <class T, int C>
void GGXBrdfModelSmithFSchlickNormalizedAnisotropic<T, C>::evaluateBatch(const T* normal, T rotation,
                                                                         const T* diffuse, const T* specular,
                                                                         const T* lobe, const T* fresnel,
                                                                         const T* lights, const T* views,
                                                                         T* values, std::uint64_t count) const {
    using namespace ggx_detail;
    const T f0 = fresnel[0];
    for (std::uint64_t i = 0; i < count; ++i) {
        // Lights and views are packed as three values per sample, and values receives one result
        // each.
        const T* light = lights + 3 * i;
        const T* view = views + 3 * i;
        const T cosLight = std::max(dot3(normal, light), T(0));
        // The qualified name avoids a virtual call for each sample.
        T e = GGXBrdfModelSmithFSchlickNormalizedAnisotropic::evaluateNormalizedSpecularLobe(normal, rotation, lobe,
                                                                                      light, view, cosLight);
        // A sample without a lobe skips the Fresnel work. Otherwise the half vector is computed
        // again, because the lobe evaluation does not return it.
        if (e != T(0)) {
            T h[3];
            halfVector(light, view, h);
            e *= fresnelOverF0(f0, pow5(T(1) - dot3(view, h)), this->minF0);
        }
        // Only element 0 of the specular and diffuse colours is used, so a call yields one
        // channel.
        values[i] = e * specular[0] + cosLight * invPi * diffuse[0];
    }
}

template <class T, int C>
int GGXBrdfModelSmithFSchlickNormalizedAnisotropic<T, C>::getGeometryCacheSize() const {
    return int(sizeof(ggx_detail::AnisotropicTermsRecord));
}

template <class T, int C>
void GGXBrdfModelSmithFSchlickNormalizedAnisotropic<T, C>::precomputeGeometry(const T* normal, T rotation,
                                                                              T weight, const T* light,
                                                                              const T* view, void* record) const {
    // The first flag selects the anisotropic record, whose size getGeometryCacheSize reports; the
    // second selects the separable factor.
    ggx_detail::writeTermsRecord(false, false, normal, rotation, weight, light, view, record);
}

template <class T, int C>
void GGXBrdfModelSmithFSchlickNormalizedAnisotropic<T, C>::evaluateFromGeometryCache(
    T* value, const T* diffuse, const T* specular, const T* lobe, const T* fresnel, const void* record) const {
    ggx_detail::AnisotropicTermsRecord r;
    std::memcpy(&r, record, sizeof r);
    T spec = T(0);
    // The tangent projections of a rejected sample are all 0, so its lobe must not be evaluated.
    if (r.factor != T(0))
        spec = ggx_detail::cachedAnisotropicLobe(lobe[0], lobe[1], r, fresnel[0], this->minF0);
    *value = spec * specular[0] + r.diffuse * diffuse[0];
}

}  // namespace KORVELT::brdf
