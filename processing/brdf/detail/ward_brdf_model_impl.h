// Definitions of the Ward model templates; included only by the source files that instantiate
// them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#include "axf/nodes/texture_types.h"
#include "processing/brdf/detail/model_helpers.h"
#include "processing/brdf/detail/vector3.h"
#include "processing/brdf/ward_brdf_model.h"
#include "processing/minimizer/bounded_parameters.h"

namespace KORVELT::brdf::ward_detail {

// Turns a roughness alpha into a lobe width; lobeParameterFromWidth multiplies by the reciprocal
// to come back.
inline constexpr float sqrtTwo = 1.4142135f;

using detail::dot3;

// The per-sample records, read and written through memcpy only. Every field is 0 for a sample
// whose half vector points below the surface.
struct IsotropicRecord {
    // factor already holds the sample weight and invPi. exponent is 1 - |h|² / (n·h)², which is
    // minus the squared tangent of the half angle for a unit normal, so it only needs scaling by 1
    // / alpha².
    float factor, exponent, cosLightWeighted, cosHalfView;
};
struct AnisotropicRecord {
    // cc, ss and sc are the squares and the product of the rotation's cosine and sine. The slopes
    // are the tangent components of the half vector divided by its normal component.
    float cc, ss, sc, factor, cosLightWeighted, slopeX, slopeY, cosHalfView;
};
template <class Record>
struct TermsRecord {
    // Has to stay the first member: cachedLobe is handed a pointer to the whole terms record and
    // reads only this leading part, and precomputeTerms lets precomputeGeometry fill it in place.
    Record geometry;
    float diffuse, schlick;
};
// The sizes equal the plain sum of the floats, so the records have no padding. A field added or
// removed stops the build here.
static_assert(sizeof(IsotropicRecord) == 16 && sizeof(TermsRecord<IsotropicRecord>) == 24);
static_assert(sizeof(AnisotropicRecord) == 32 && sizeof(TermsRecord<AnisotropicRecord>) == 40);

// The lobe matrix and normalisation of one parameter set. A normalisation of 0 stands for a
// scale that is not positive or not finite: the lobe then adds nothing, instead of the
// infinite or undefined values the kernel would give.
struct Shape {
    float m[3];
    // 1 / alpha² of the isotropic form. The anisotropic forms leave it 0 and use m instead, which
    // the isotropic form leaves 0.
    float k;
    float normalization;
};

inline float normalizationOfScale(float s) {
    // The comparison is false for zero, negative and NaN scales, and isfinite rejects infinity. A
    // scale of 0.25 gives 4 * invPi.
    return s > 0.0f && std::isfinite(s) ? invPi / s : 0.0f;
}

// Picks the lobe form by A: one alpha, two alphas with a rotation, or a three-element matrix with
// a rotation. The two matrix helpers fill shape.m and return the scale that the normalisation
// divides by.
template <int A>
Shape shapeOf(const float* lobe, float rotation) {
    Shape shape{};
    if constexpr (A == 0) {
        const float a2 = lobe[0] * lobe[0];
        // An alpha of 0.5 gives k = 4 and a normalisation of 4 * invPi. An alpha whose square is 0
        // gives k = 0 and therefore normalisation 0.
        shape.k = a2 > 0.0f ? 1.0f / a2 : 0.0f;
        // A tiny but non-zero square can still overflow in the reciprocal, which is why k is
        // tested again for being finite.
        shape.normalization = shape.k > 0.0f && std::isfinite(shape.k) ? shape.k * invPi : 0.0f;
    } else if constexpr (A == 1) {
        shape.normalization = normalizationOfScale(wardInverseMatrixFromAlphas(lobe[0], lobe[1], rotation, shape.m));
    } else {
        shape.normalization = normalizationOfScale(wardInverseMatrixFromMatrix(lobe, rotation, shape.m));
    }
    return shape;
}

// The Schlick factor of evaluateFresnel with the flags fixed; a non-positive F0 is replaced by
// the smallest admissible one so that the normalised factor stays finite.
template <int N>
inline float schlickFactor(float cosHalf, float f0, float minF0) {
    // With f0 = 0.04 this is 0.04 when cosHalf is 1 and rises to 1 when cosHalf is 0. The
    // normalised form divides by f0, so it starts at 1 instead.
    const float value = f0 + (1.0f - f0) * detail::pow5(1.0f - cosHalf);
    if constexpr (N == 1) return value / (f0 > 0.0f ? f0 : minF0);
    return value;
}

// h is the unnormalised half vector and h2 must be its squared length. Opposite light and view
// directions sum to a zero vector, which returns 0 before the division.
inline float cosHalfView(const float* h, float h2, const float* view) {
    const float length = std::sqrt(h2);
    if (length == 0.0f) return 0.0f;
    const float hn[3] = {h[0] / length, h[1] / length, h[2] / length};
    return std::max(dot3(view, hn), 0.0f);
}

// The normalised lobe of a cached record without its Fresnel factor; the roughness values
// come unclamped from the block (for A = 2 the off-diagonal element is not used).
template <int A>
float cachedLobe(const float* lobe, const void* record) {
    // Since r.factor already contains invPi, this multiplies by k or divides by s alone; using
    // Shape::normalization here would apply invPi twice. An all-zero record yields 0 through its
    // factor.
    if constexpr (A == 0) {
        IsotropicRecord r;
        std::memcpy(&r, record, sizeof r);
        const float a2 = lobe[0] * lobe[0];
        const float k = a2 > 0.0f ? 1.0f / a2 : 0.0f;
        // The same rejection as in shapeOf, repeated because the roughness can change between
        // calls while the record stays fixed.
        if (!(k > 0.0f) || !std::isfinite(k)) return 0.0f;
        return std::exp(k * r.exponent) * k * r.factor;
    } else {
        AnisotropicRecord r;
        std::memcpy(&r, record, sizeof r);
        const float ax = lobe[0], ay = lobe[A == 1 ? 1 : 2];
        const float s = ax * ay;
        // The negated comparison also catches NaN, so an unusable roughness product gives 0 rather
        // than an undefined lobe.
        if (!(s > 0.0f) || !std::isfinite(s)) return 0.0f;
        float m[3];
        wardMatrixFromRotationTerms(r.cc, r.ss, r.sc, ax, ay, m);
        const float u = r.slopeX, v = r.slopeY;
        // m holds a symmetric 2x2 matrix as three numbers, with the off-diagonal one in the
        // middle. That entry occurs twice in the quadratic form, hence the factor 2.
        return std::exp(-(m[0] * u * u + 2.0f * m[1] * u * v + m[2] * v * v)) / s * r.factor;
    }
}

}  // namespace KORVELT::brdf::ward_detail

namespace KORVELT::brdf {

// The definitions below pass T arrays to float pointers and references, so they compile only with
// T = float. Both macros are undefined at the end so that they do not leak into an including
// source.
#define OV_WARD_TEMPLATE template <class T, class Derived, int A, int F, int N>
#define OV_WARD WardBasedBrdfModel<T, Derived, A, F, N>

namespace ward_detail {

// The roughness entries of a lobe block: alpha; alpha_x, alpha_y; alpha_x and alpha_y around
// the off-diagonal element.
template <int A>
inline constexpr int roughnessCount = A == 0 ? 1 : 2;
// For the anisotropic forms the second entry equals A, which is why other methods write lobe[A]
// for the second roughness. For A = 0 roughnessCount keeps loops from reaching it.
template <int A>
inline constexpr int roughnessIndex[2] = {0, A == 1 ? 1 : 2};

template <class Model>
float highest(int index) {
    // The index is not checked here; callers either pass it to checkBoundsIndex first or use set
    // 0.
    return float(Model::highestRoughness[index]);
}
template <class Model>
float lowest(int index) {
    return float(Model::lowestRoughness[index]);
}

}  // namespace ward_detail

OV_WARD_TEMPLATE
ov::SmartEnum<EBrdfModelTypeBase> OV_WARD::getModelName() const {
    ov::SmartEnum<EBrdfModelTypeBase> name;
    name.assign(EBrdfModelTypeBase::Ward);
    return name;
}

OV_WARD_TEMPLATE
T OV_WARD::getSpecularNormalization(const T* lobe) const {
    // Only the normalisation is taken from the shape; the matrix built for rotation 0 is
    // discarded.
    return ward_detail::shapeOf<A>(lobe, 0.0f).normalization;
}

// A light on or below the horizon adds nothing: the 2006 and VRay factors do not vanish with
// cosLight, so the lobe would otherwise reflect light arriving from below the surface.
OV_WARD_TEMPLATE
T OV_WARD::evaluateSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                                T cosLight) const {
    // Written as a negated comparison so that a NaN cosine also returns 0.
    if (!(cosLight > 0.0f)) return 0.0f;
    // The normalisation in this shape is not applied to the result; evaluateNormalizedSpecularLobe
    // is the variant that multiplies it in.
    const ward_detail::Shape shape = ward_detail::shapeOf<A>(lobe, rotation);
    float h[3];
    if constexpr (A == 0)
        return ward_detail::isotropicKernel<Derived::lobeFactor>(normal, shape.k, light, view, cosLight, h);
    else
        return ward_detail::anisotropicKernel<Derived::lobeFactor>(ward_detail::wardTangentFrame(normal), normal,
                                                                   shape.m, light, view, cosLight, h);
}

OV_WARD_TEMPLATE
T OV_WARD::evaluateNormalizedSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light,
                                          const T* view, T cosLight) const {
    if (!(cosLight > 0.0f)) return 0.0f;
    const ward_detail::Shape shape = ward_detail::shapeOf<A>(lobe, rotation);
    // Has to come before the kernel: a rejected shape may carry an infinite k or an unusable
    // matrix, and multiplying such a kernel by 0 could give NaN.
    if (shape.normalization == 0.0f) return 0.0f;
    float h[3];
    float kernel;
    if constexpr (A == 0)
        kernel = ward_detail::isotropicKernel<Derived::lobeFactor>(normal, shape.k, light, view, cosLight, h);
    else
        kernel = ward_detail::anisotropicKernel<Derived::lobeFactor>(ward_detail::wardTangentFrame(normal), normal,
                                                                     shape.m, light, view, cosLight, h);
    return kernel * shape.normalization;
}

// The matrix and the normalisation once per call; per pair two dot products, the half vector,
// one exponential and the Fresnel factor.
OV_WARD_TEMPLATE
void OV_WARD::evaluateBatch(const T* normal, T rotation, const T* diffuse, const T* specular, const T* lobe,
                            const T* fresnel, const T* lights, const T* views, T* values,
                            std::uint64_t count) const {
    using namespace ward_detail;
    const Shape shape = shapeOf<A>(lobe, rotation);
    // Only the first element of each colour is read, so a call evaluates one channel and writes
    // one value per direction pair.
    const float rhoD = diffuse[0] * invPi, rhoS = specular[0] * shape.normalization;
    // fresnel is dereferenced only when the model has a Fresnel term, so the other variants never
    // read the pointer.
    const float f0 = F == 1 ? fresnel[0] : 1.0f;
    // The frame depends on the normal alone, so it is built once outside the loop; the isotropic
    // kernel does not take one.
    const TangentFrame frame = A == 0 ? TangentFrame{} : wardTangentFrame(normal);
    for (std::uint64_t i = 0; i < count; ++i) {
        const float* light = lights + 3 * i;
        const float* view = views + 3 * i;
        // Clamping makes the diffuse part exactly 0 for a light below the horizon, and the test
        // that follows then skips the lobe.
        const float cosLight = std::max(dot3(normal, light), 0.0f);
        float value = cosLight * rhoD;
        if (cosLight > 0.0f && shape.normalization != 0.0f) {
            float h[3];
            float kernel;
            if constexpr (A == 0)
                kernel = isotropicKernel<Derived::lobeFactor>(normal, shape.k, light, view, cosLight, h);
            else
                kernel = anisotropicKernel<Derived::lobeFactor>(frame, normal, shape.m, light, view, cosLight, h);
            // The Fresnel factor reuses the half vector that the kernel left in h. It is
            // unnormalised, so its squared length is passed along with it.
            if (kernel != 0.0f) {
                if constexpr (F == 1)
                    kernel *= schlickFactor<N>(cosHalfView(h, dot3(h, h), view), f0, this->minF0);
                value += rhoS * kernel;
            }
        }
        values[i] = value;
    }
}

// A light on or below the horizon gets 0: three of the factors divide by its cosine.
OV_WARD_TEMPLATE
T OV_WARD::evaluateGeometryTerm(T, const T*, const T* light, const T* view, const T* half) const {
    // There is no normal argument to project on: the z components serve as the cosines, so the
    // directions must be given in a frame whose z axis is the normal.
    const float a = light[2];
    if (!(a > 0.0f)) return 0.0f;
    return Derived::geometryFactor(a, view[2], view, half);
}

OV_WARD_TEMPLATE
T OV_WARD::getLobeWidth(const T* lobe) const {
    // An alpha of 0.2 gives about 0.283, and so does an anisotropic pair of 0.1 and 0.3, because
    // the pair is averaged first.
    if constexpr (A == 0) return lobe[0] * ward_detail::sqrtTwo;
    return (lobe[0] + lobe[A]) / 2.0f * ward_detail::sqrtTwo;
}

// The anisotropic forms answer the second width entry in the Cook-Torrance measure of their
// mean roughness, unclamped.
OV_WARD_TEMPLATE
T OV_WARD::getLobeWidth(T* lobe) const {
    if constexpr (A == 0) {
        // The cast selects the const overload; without it this method would call itself without
        // end. Whether the caller's pointer is const likewise decides which measure an anisotropic
        // lobe is answered in.
        return getLobeWidth(static_cast<const T*>(lobe));
    } else {
        // A mean roughness of 0.25 gives acos(0.866) = 0.5236 and a result of about 0.274. The
        // mean must lie between 0 and 1 for the root and the arc cosine to be defined.
        const float a = std::acos(std::sqrt(1.0f - (lobe[0] + lobe[A]) / 2.0f));
        return a * a;
    }
}

OV_WARD_TEMPLATE
T OV_WARD::lobeParameterFromWidth(T width) const {
    // Inverts the isotropic width, alpha times the square root of 2: a width of 0.283 returns an
    // alpha of 0.2.
    return width * 0.70710677f;
}

OV_WARD_TEMPLATE
std::pair<T, T> OV_WARD::getLobeWidths(const T* lobe) const {
    if constexpr (A == 0) return LambertBasedBrdfModel<T>::getLobeWidths(lobe);
    // One width per axis; the off-diagonal element of a covariance lobe does not enter.
    return {lobe[0] * ward_detail::sqrtTwo, lobe[A] * ward_detail::sqrtTwo};
}

OV_WARD_TEMPLATE
int OV_WARD::getNumSpecularLobeParameters() const {
    // Counts stored elements, not roughnesses: the covariance form has 3, including the
    // off-diagonal one. The optimiser layout advances by the same A + 1.
    return A + 1;
}

OV_WARD_TEMPLATE
bool OV_WARD::isAnisotropic() const {
    return A != 0;
}

OV_WARD_TEMPLATE
bool OV_WARD::hasFresnel() const {
    return F == 1;
}

OV_WARD_TEMPLATE
bool OV_WARD::hasNormalizedFresnel() const {
    return N == 1;
}

// An anisotropic start keeps the mean roughness and takes the ratio alpha_y / alpha_x = aspect;
// a covariance lobe starts without off-diagonal element.
OV_WARD_TEMPLATE
void OV_WARD::initSpecularLobeParameters(T* lobe, T gloss, T aspect) const {
    const float c = lobeParameterFromGloss(gloss, 0);
    if constexpr (A == 0) {
        (void)aspect;
        lobe[0] = c;
    } else {
        // With c = 0.3 and aspect = 2 the two values become 0.2 and 0.4: their mean is 0.3 and
        // their ratio 2.
        lobe[0] = 2.0f * c / (aspect + 1.0f);
        lobe[A] = 2.0f * c * aspect / (aspect + 1.0f);
        if constexpr (A == 2) lobe[1] = 0.0f;
    }
}

OV_WARD_TEMPLATE
void OV_WARD::initDefaultSpecularLobeParameters(T* lobe) const {
    lobe[0] = 0.35f;
    if constexpr (A == 2) lobe[1] = 0.0f;
    // Writes the second roughness of the anisotropic forms; for A = 0 it is the same element as
    // lobe[0].
    lobe[A] = 0.35f;
}

OV_WARD_TEMPLATE
void OV_WARD::scaleSpecularLobeParameters(T* lobe, T factor, int boundsIndex) const {
    detail::checkBoundsIndex(boundsIndex);
    const float hi = ward_detail::highest<OV_WARD>(boundsIndex), lo = ward_detail::lowest<OV_WARD>(boundsIndex);
    // Visits the roughness entries only, so the off-diagonal element of a covariance lobe is left
    // unscaled.
    for (int j = 0; j < ward_detail::roughnessCount<A>; ++j) {
        float& x = lobe[ward_detail::roughnessIndex<A>[j]];
        // The factor divides: 2 turns an alpha of 0.4 into 0.2 before clamping, which narrows the
        // lobe.
        x = x / factor;
        if (x > hi)
            x = hi;
        else if (x < lo)
            x = lo;
    }
}

// The gloss mapping always uses bound set 0.
OV_WARD_TEMPLATE
T OV_WARD::lobeParameterFromGloss(T gloss, int) const {
    const float g = std::clamp(gloss, 0.0f, 1.0f);
    // Gloss runs against roughness: 0 gives the highest alpha, 1 the lowest, and 0.25 gives three
    // quarters of the highest plus one quarter of the lowest.
    return (1.0f - g) * ward_detail::highest<OV_WARD>(0) + g * ward_detail::lowest<OV_WARD>(0);
}

OV_WARD_TEMPLATE
T OV_WARD::glossFromLobeParameter(T value, int) const {
    const float hi = ward_detail::highest<OV_WARD>(0), lo = ward_detail::lowest<OV_WARD>(0);
    // Inverts lobeParameterFromGloss. Both differences are negative inside the range, so the
    // highest alpha maps to 0 and the lowest to 1; values outside it are clamped.
    return std::clamp((value - hi) / (lo - hi), 0.0f, 1.0f);
}

OV_WARD_TEMPLATE
T OV_WARD::getGlossUpperBound(int index) const {
    detail::checkBoundsIndex(index);
    // The lowest roughness gives the upper gloss bound. The index selects that roughness, but the
    // mapping itself still uses set 0, so set 0 answers 1 and another set is measured on set 0's
    // scale.
    return this->glossFromLobeParameter(ward_detail::lowest<OV_WARD>(index), index);
}

OV_WARD_TEMPLATE
T OV_WARD::getGlossLowerBound(int index) const {
    detail::checkBoundsIndex(index);
    return this->glossFromLobeParameter(ward_detail::highest<OV_WARD>(index), index);
}

// Each roughness alpha is fitted as 0.1 / alpha; the off-diagonal element of a covariance lobe
// is not fitted (0 in the optimiser vector, 0 again when restored).
OV_WARD_TEMPLATE
void OV_WARD::prepareSpecularParametersForBoundedOptimization(const T* lobe, const T* fresnel, T* optimizerValues,
                                                              int boundsIndex) const {
    detail::checkBoundsIndex(boundsIndex);
    // The reciprocal reverses the order, so the highest alpha supplies the lower limit. An alpha
    // of 0.5 becomes 0.2 and an alpha of 0.05 becomes 2.
    const float lo = 0.1f / ward_detail::highest<OV_WARD>(boundsIndex);
    const float hi = 0.1f / ward_detail::lowest<OV_WARD>(boundsIndex);
    T* out = optimizerValues;
    if (lobe) {
        for (int j = 0; j < ward_detail::roughnessCount<A>; ++j) {
            const int i = ward_detail::roughnessIndex<A>[j];
            out[i] = minimizer::toUnboundedParameter(0.1f / lobe[i], lo, hi, 1);
        }
        if constexpr (A == 2) out[1] = 0.0f;
        // Steps over all lobe elements, the off-diagonal slot included, so the Fresnel values
        // follow directly. Without a lobe they start at element 0.
        out += A + 1;
    }
    if (fresnel) this->prepareFresnelParametersForBoundedOptimization(fresnel, out);
}

OV_WARD_TEMPLATE
void OV_WARD::restoreSpecularParametersFromBoundedOptimization(const T* optimizerValues, T* lobe,
                                                               int boundsIndex) const {
    detail::checkBoundsIndex(boundsIndex);
    // These limits must match the ones used in preparation, so the same boundsIndex has to be
    // passed both ways.
    const float lo = 0.1f / ward_detail::highest<OV_WARD>(boundsIndex);
    const float hi = 0.1f / ward_detail::lowest<OV_WARD>(boundsIndex);
    for (int j = 0; j < ward_detail::roughnessCount<A>; ++j) {
        const int i = ward_detail::roughnessIndex<A>[j];
        lobe[i] = 0.1f / minimizer::fromUnboundedParameter(optimizerValues[i], lo, hi, 1);
    }
    if constexpr (A == 2) lobe[1] = 0.0f;
}

OV_WARD_TEMPLATE
void OV_WARD::restoreParametersFromBoundedOptimization(const T* optimizerValues, T* lobe, T* fresnel,
                                                       int boundsIndex) const {
    // Mirrors the layout written by prepareSpecularParametersForBoundedOptimization: pass a null
    // lobe only if the vector was prepared without one, or the Fresnel values are read from the
    // wrong position.
    if (lobe) {
        restoreSpecularParametersFromBoundedOptimization(optimizerValues, lobe, boundsIndex);
        optimizerValues += A + 1;
    }
    if (fresnel) this->restoreFresnelParametersFromBoundedOptimization(optimizerValues, fresnel);
}

// The canonical form has the smaller roughness first; nearly isotropic lobes become isotropic
// with no rotation.
OV_WARD_TEMPLATE
void OV_WARD::canonicalizeAnisotropy(T* lobe, T* rotation) const {
    if constexpr (A != 0) {
        if (!lobe) return;
        float& p = lobe[0];
        float& q = lobe[ward_detail::roughnessIndex<A>[1]];
        // Roughnesses of 0.20 and 0.208 have a ratio of 1.04 and both become 0.204, while 0.20 and
        // 0.22 stay distinct.
        if (std::max(p, q) / std::min(p, q) < 1.05f) {
            p = q = (p + q) * 0.5f;
            *rotation = 0.0f;
        } else if (p > q) {
            // Exchanging the roughnesses exchanges the lobe's axes, so the rotation must turn by a
            // quarter as well to describe the same lobe.
            std::swap(p, q);
            *rotation = detail::quarterTurned(*rotation);
        }
    } else {
        (void)lobe;
        (void)rotation;
    }
}

OV_WARD_TEMPLATE
T OV_WARD::getSpecularRegularizationWeight(T, const T* lobe, const T*, int boundsIndex) const {
    detail::checkBoundsIndex(boundsIndex);
    const float hi = ward_detail::highest<OV_WARD>(boundsIndex), lo = ward_detail::lowest<OV_WARD>(boundsIndex);
    // A quadratic penalty that starts at a roughness of 0.5: it is 0 up to there, 1 at 0.6 and 4
    // at 0.7.
    const auto excess = [](float x) { return x > 0.5f ? (10.0f * (x - 0.5f)) * (10.0f * (x - 0.5f)) : 0.0f; };
    if constexpr (A == 0) {
        const float alpha = lobe[0];
        // The factor 2 counts the single alpha as two equal ones, so an isotropic lobe gets the
        // same weight as an anisotropic lobe with equal roughnesses. At alpha 0.6 this term adds
        // 0.5.
        return 1.0f + 0.001f * (hi - alpha) / (hi - lo) + 0.25f * 2.0f * excess(alpha);
    } else {
        const float p = lobe[0], q = lobe[ward_detail::roughnessIndex<A>[1]];
        const float a1 = std::min(p, q), a2 = std::max(p, q);
        // Only ratios above 6 are penalised: 0.05 and 0.4 have a ratio of 8, which leaves 2 and
        // adds 0.01 * 4 = 0.04.
        const float ratio = std::max(a2 / a1 - 6.0f, 0.0f);
        // The term with 0.99 grows with the gap between the roughnesses. It is 0 while they differ
        // by about one percent or less and reaches 0.01 when one is at the lowest and the other at
        // the highest bound.
        return 1.0f + 0.001f * (hi - a1) / (hi - lo) + 0.01f * std::max(0.99f * a2 - a1, 0.0f) / (0.99f * hi - lo) +
               0.01f * ratio * ratio + 0.25f * (excess(a1) + excess(a2));
    }
}

OV_WARD_TEMPLATE
T OV_WARD::getSpecularBoundViolationCost(const T* values, int boundsIndex, const T* minRoughness) const {
    detail::checkBoundsIndex(boundsIndex);
    const float boundLo = 0.1f / ward_detail::highest<OV_WARD>(boundsIndex);
    const float boundHi = 0.1f / ward_detail::lowest<OV_WARD>(boundsIndex);
    float hi = boundHi;
    // A larger minimum roughness lowers the upper limit, because the fitted value is 0.1 / alpha:
    // a minimum of 0.1 caps it at 1. A null pointer, or a minimum not above the set's own lowest,
    // changes nothing.
    if (minRoughness && *minRoughness > ward_detail::lowest<OV_WARD>(boundsIndex)) hi = 0.1f / *minRoughness;
    // The values being tested are already in optimiser space, so both limits go through the same
    // mapping. It keeps the full range of the bound set even when the minimum roughness has moved
    // hi.
    const float lo = minimizer::toUnboundedParameter(boundLo, boundLo, boundHi, 1);
    hi = minimizer::toUnboundedParameter(hi, boundLo, boundHi, 1);
    const float cost = minimizer::boundViolationPenalty(values[0], lo, hi);
    if constexpr (A == 0) return cost;
    // The worse of the two violations counts, not their sum; the off-diagonal slot is not tested.
    return std::max(minimizer::boundViolationPenalty(values[ward_detail::roughnessIndex<A>[1]], lo, hi), cost);
}

OV_WARD_TEMPLATE
int OV_WARD::getGeometryCacheSize() const {
    // The caller's buffer needs this many bytes per sample, 16 or 32. It needs no particular
    // alignment because the records are copied with memcpy.
    return A == 0 ? int(sizeof(ward_detail::IsotropicRecord)) : int(sizeof(ward_detail::AnisotropicRecord));
}

// One record serves every fit iteration: the slopes in the unrotated frame and the rotation as
// its three products, so that the parameters change without touching the geometry again.
OV_WARD_TEMPLATE
void OV_WARD::precomputeGeometry(const T* normal, T rotation, T weight, const T* light, const T* view,
                                 void* record) const {
    using namespace ward_detail;
    const float h[3] = {light[0] + view[0], light[1] + view[1], light[2] + view[2]};
    const float d = dot3(normal, h);
    // Also true for a zero half vector and for NaN, so the divisions by d below only see positive
    // values.
    if (!(d > 0.0f)) {
        std::memset(record, 0, std::size_t(getGeometryCacheSize()));
        return;
    }
    const float cosLight = std::max(dot3(normal, light), 0.0f);
    const float h2 = dot3(h, h);
    // Weight and invPi are folded in here, so later evaluations need not apply them. A light below
    // the horizon zeroes this factor and the weighted cosine, while the other fields are still
    // filled.
    const float factor =
        cosLight > 0.0f ? Derived::lobeFactor(cosLight, dot3(normal, view), h2, d) * weight * invPi : 0.0f;
    const float cosHalf = cosHalfView(h, h2, view);
    if constexpr (A == 0) {
        // Dividing by d² cancels the length of h, so it need not be normalised. A half vector 45
        // degrees off the normal gives 1 - 2 = -1, and an alpha of 0.5 then yields exp(-4).
        const IsotropicRecord r{factor, 1.0f - h2 / (d * d), cosLight * weight, cosHalf};
        std::memcpy(record, &r, sizeof r);
    } else {
        const TangentFrame frame = wardTangentFrame(normal);
        const float c = std::cos(rotation), s = std::sin(rotation);
        // The initialisers are positional and must follow the field order of AnisotropicRecord.
        // The rotation is fixed in the record, so a new rotation, normal or weight needs a new
        // precomputation.
        const AnisotropicRecord r{c * c,           s * s,
                                  s * c,           factor,
                                  cosLight * weight, dot3(h, frame.t) / d,
                                  dot3(h, frame.b) / d, cosHalf};
        std::memcpy(record, &r, sizeof r);
    }
}

OV_WARD_TEMPLATE
void OV_WARD::evaluateFromGeometryCache(T* value, const T* diffuse, const T* specular, const T* lobe,
                                        const T* fresnel, const void* record) const {
    using namespace ward_detail;
    using Record = std::conditional_t<A == 0, IsotropicRecord, AnisotropicRecord>;
    Record r;
    std::memcpy(&r, record, sizeof r);
    float spec = cachedLobe<A>(lobe, record);
    if constexpr (F == 1) {
        // Applied only to a non-zero lobe, so fresnel is not read for samples that add no specular
        // light.
        if (spec != 0.0f) spec *= schlickFactor<N>(r.cosHalfView, fresnel[0], this->minF0);
    } else {
        (void)fresnel;
    }
    *value = specular[0] * spec + diffuse[0] * (r.cosLightWeighted * invPi);
}

OV_WARD_TEMPLATE
int OV_WARD::getTermsCacheSize() const {
    return A == 0 ? int(sizeof(ward_detail::TermsRecord<ward_detail::IsotropicRecord>))
                  : int(sizeof(ward_detail::TermsRecord<ward_detail::AnisotropicRecord>));
}

// A sample below the surface keeps an all-zero record, its two terms included.
OV_WARD_TEMPLATE
void OV_WARD::precomputeTerms(const T* normal, T rotation, T weight, const T* light, const T* view,
                              void* record) const {
    using namespace ward_detail;
    using Record = std::conditional_t<A == 0, IsotropicRecord, AnisotropicRecord>;
    // Fills the leading part of the caller's buffer, which must hold getTermsCacheSize bytes; the
    // geometry is then read back, extended and written out whole.
    precomputeGeometry(normal, rotation, weight, light, view, record);
    TermsRecord<Record> r;
    std::memcpy(&r.geometry, record, sizeof r.geometry);
    const float h[3] = {light[0] + view[0], light[1] + view[1], light[2] + view[2]};
    // Repeats the test of precomputeGeometry because the zeroed record cannot be used directly:
    // its cosHalfView of 0 would make the Schlick term 1 instead of 0.
    const bool valid = dot3(normal, h) > 0.0f;
    r.diffuse = r.geometry.cosLightWeighted * invPi;
    // Only the fifth power is stored, without F0, so that F0 can change without a new record.
    r.schlick = F == 1 && valid ? detail::pow5(1.0f - r.geometry.cosHalfView) : 0.0f;
    std::memcpy(record, &r, sizeof r);
}

OV_WARD_TEMPLATE
void OV_WARD::computeBrdfTermsFromCache(T* terms, const T* lobe, const void* record) const {
    using namespace ward_detail;
    using Record = std::conditional_t<A == 0, IsotropicRecord, AnisotropicRecord>;
    TermsRecord<Record> r;
    std::memcpy(&r, record, sizeof r);
    // The terms are independent of the colours and F0. For the unnormalised Fresnel form, the
    // value is diffuse * terms[0] + specular * terms[1] * (f0 + (1 - f0) * terms[2]).
    terms[0] = r.diffuse;
    terms[1] = cachedLobe<A>(lobe, record);
    terms[2] = r.schlick;
}

OV_WARD_TEMPLATE
bool OV_WARD::canConvertParameterImage(int direction, axf::AxFTextureType type, const ov::Image<T>* image) const {
    // The covariance form decides by texture type alone and does not look at the direction or the
    // image.
    if constexpr (A == 2) return type == axf::SpecularLobes || type == axf::AnisoRotation;
    return LambertBasedBrdfModel<T>::canConvertParameterImage(direction, type, image);
}

OV_WARD_TEMPLATE
bool OV_WARD::convertParameterImage(int direction, axf::AxFTextureType type, ov::Image<T>* target,
                                    std::uint64_t width, std::uint64_t height, std::uint64_t depth,
                                    const ov::Image<T>* source, const ov::Image<T>* secondSource) const {
    // An ordinary if, not if constexpr, so the covariance call is compiled for the other values of
    // A too, although it is never reached there.
    if (A == 2 && (type == axf::SpecularLobes || type == axf::AnisoRotation))
        return convertCovarianceParameterImage(direction, type, target, width, height, depth, source, secondSource);
    return LambertBasedBrdfModel<T>::convertParameterImage(direction, type, target, width, height, depth, source,
                                                           secondSource);
}

#undef OV_WARD
#undef OV_WARD_TEMPLATE

}  // namespace KORVELT::brdf
