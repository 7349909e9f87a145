// Member definitions of the cosine-power model bases, included only by the translation units
// that instantiate the Phong and Blinn-Phong classes.
#pragma once

#include <cmath>
#include <limits>

#include "processing/brdf/detail/model_helpers.h"
#include "processing/brdf/detail/vector3.h"
#include "processing/brdf/phong_brdf_models.h"
#include "processing/minimizer/bounded_parameters.h"

namespace KORVELT::brdf::detail {


// Clamped to [0, 1]; a value that is not a number gives 0.
template <class T>
inline T clampUnit(T x) {
    return x > T(0) ? (x < T(1) ? x : T(1)) : T(0);
}

// The exponents the stored lobe parameters stand for.
template <class Derived, int I, class T>
struct Exponents {
    T n[2];
    explicit Exponents(const T* lobe) {
        // Where the stored value is a log2 exponent it is decoded here, so a stored 5 becomes the
        // exponent 32; otherwise it is taken as it is.
        for (int i = 0; i < (I == 0 ? 2 : 1); ++i) n[i] = Derived::storesExponent ? lobe[i] : std::exp2(lobe[i]);
    }
};

// c^n for c > 0, else 0.
template <class T>
inline T cosinePower(T c, T n) {
    // The test also keeps std::pow away from a negative base, which gives NaN for a fractional
    // exponent, and makes c = 0 with n = 0 give 0 where std::pow would return 1.
    return c > T(0) ? std::pow(c, n) : T(0);
}

constexpr float inv2Pi = 0.15915494f;
constexpr float inv8Pi = 0.039788734f;
constexpr float halfPi = 1.5707964f;

}  // namespace KORVELT::brdf::detail

namespace KORVELT::brdf {

// Derived supplies the formula as a static function, called without a virtual dispatch. It expects
// decoded exponents, never the stored lobe values.
template <class T, class Derived, int I>
T PhongBasedBrdfModel<T, Derived, I>::getSpecularNormalization(const T* lobe) const {
    return Derived::normalization(detail::Exponents<Derived, I, T>(lobe).n);
}

// The result leaves out the normalization factor. The unnamed scalar after the normal has no
// influence on it.
template <class T, class Derived, int I>
T PhongBasedBrdfModel<T, Derived, I>::evaluateSpecularLobe(const T* normal, T, const T* lobe, const T* light,
                                                           const T* view, T cosLight) const {
    return Derived::lobeFunction(normal, detail::Exponents<Derived, I, T>(lobe).n, light, view, cosLight);
}

// Equals evaluateSpecularLobe times getSpecularNormalization, but decodes the exponents once for
// both factors, which saves a second round of std::exp2 for log2 storage.
template <class T, class Derived, int I>
T PhongBasedBrdfModel<T, Derived, I>::evaluateNormalizedSpecularLobe(const T* normal, T, const T* lobe,
                                                                     const T* light, const T* view,
                                                                     T cosLight) const {
    const detail::Exponents<Derived, I, T> e(lobe);
    return Derived::lobeFunction(normal, e.n, light, view, cosLight) * Derived::normalization(e.n);
}

// The extra unnamed pointer is ignored, so both overloads return the same value.
template <class T, class Derived, int I>
T PhongBasedBrdfModel<T, Derived, I>::evaluateNormalizedSpecularLobe(const T* normal, T rotation, const T* lobe,
                                                                     const T*, const T* light, const T* view,
                                                                     T cosLight) const {
    return evaluateNormalizedSpecularLobe(normal, rotation, lobe, light, view, cosLight);
}

template <class T, class Derived, int I>
T PhongBasedBrdfModel<T, Derived, I>::getLobeWidth(const T* lobe) const {
    // Two stored values share one width through their mean: 10 and 30 average to 20, giving about
    // 0.0785.
    if constexpr (I == 0) return T(detail::halfPi) / ((lobe[0] + lobe[1]) / T(2));
    return T(detail::halfPi) / lobe[0];
}

// Inverts getLobeWidth for a single-parameter lobe. A width of 0 divides by zero, so callers need
// a positive one.
template <class T, class Derived, int I>
T PhongBasedBrdfModel<T, Derived, I>::lobeParameterFromWidth(T width) const {
    return T(detail::halfPi) / width;
}

template <class T, class Derived, int I>
std::pair<T, T> PhongBasedBrdfModel<T, Derived, I>::getLobeWidths(const T* lobe) const {
    // One width per stored value, in storage order; with a single parameter the Lambert base
    // answers instead.
    if constexpr (I == 0) return {T(detail::halfPi) / lobe[0], T(detail::halfPi) / lobe[1]};
    return LambertBasedBrdfModel<T>::getLobeWidths(lobe);
}

template <class T, class Derived, int I>
int PhongBasedBrdfModel<T, Derived, I>::getNumSpecularLobeParameters() const {
    return I == 0 ? 2 : 1;
}

template <class T, class Derived, int I>
bool PhongBasedBrdfModel<T, Derived, I>::isAnisotropic() const {
    return I == 0;
}

template <class T, class Derived, int I>
void PhongBasedBrdfModel<T, Derived, I>::initDefaultSpecularLobeParameters(T* lobe) const {
    for (int i = 0; i < getNumSpecularLobeParameters(); ++i) lobe[i] = Derived::defaultLobeParameter;
}

// Scales the stored value, also where it is a log2 exponent; no bounds.
template <class T, class Derived, int I>
void PhongBasedBrdfModel<T, Derived, I>::scaleSpecularLobeParameters(T* lobe, T factor, int) const {
    for (int i = 0; i < getNumSpecularLobeParameters(); ++i) lobe[i] *= factor;
}

// Gloss is linear in the log2 exponent over 0 to 14. A gloss of 0.5 gives 7, stored as such or as
// the exponent 128; a gloss of 1 gives 14 or 16384.
template <class T, class Derived, int I>
T PhongBasedBrdfModel<T, Derived, I>::lobeParameterFromGloss(T gloss, int) const {
    const T g = detail::clampUnit(gloss);
    return Derived::storesExponent ? std::exp2(T(14) * g) : T(14) * g;
}

template <class T, class Derived, int I>
T PhongBasedBrdfModel<T, Derived, I>::glossFromLobeParameter(T value, int) const {
    // Undoes lobeParameterFromGloss within its range. Outside it the clamp decides: a stored
    // exponent below 1 has a negative log2 and gives gloss 0, as does an exponent of 0, whose log2
    // is minus infinity.
    return detail::clampUnit((Derived::storesExponent ? std::log2(value) : value) / T(14));
}

// The bounds match the clamp in the gloss conversions and are the same for every index, which is
// not checked.
template <class T, class Derived, int I>
T PhongBasedBrdfModel<T, Derived, I>::getGlossUpperBound(int) const {
    return T(1);
}

template <class T, class Derived, int I>
T PhongBasedBrdfModel<T, Derived, I>::getGlossLowerBound(int) const {
    return T(0);
}

template <class T, class Derived, int I>
void PhongBasedBrdfModel<T, Derived, I>::prepareSpecularParametersForBoundedOptimization(
    const T* lobe, const T*, T* optimizerValues, int) const {
    // Without a lobe nothing is written, so optimizerValues keeps its former contents.
    if (!lobe) return;
    for (int i = 0; i < getNumSpecularLobeParameters(); ++i)
        optimizerValues[i] =
            minimizer::toUnboundedParameter(lobe[i], T(0), std::numeric_limits<T>::infinity(), 1);
}

template <class T, class Derived, int I>
void PhongBasedBrdfModel<T, Derived, I>::restoreParametersFromBoundedOptimization(const T* optimizerValues,
                                                                                  T* lobe, T*, int) const {
    if (!lobe) return;
    // A log2 exponent past about 128 overflows the lobe to infinity and then NaN: it stops at
    // the gloss scale's top.
    const T highest = Derived::storesExponent ? std::numeric_limits<T>::infinity() : lobeParameterFromGloss(T(1), 0);
    // Reads the slots in the order in which prepareSpecularParametersForBoundedOptimization fills
    // them. The lower bound of 0 means an exponent of 1 where log2 values are stored.
    for (int i = 0; i < getNumSpecularLobeParameters(); ++i)
        lobe[i] = minimizer::fromUnboundedParameter(optimizerValues[i], T(0), highest, 1);
}

}  // namespace KORVELT::brdf
