// The shared Fresnel base: limits, the packing transform of F0 and the Fresnel policies.
#include "processing/brdf/microfacet_based_brdf_model.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "processing/minimizer/bounded_parameters.h"
#include "processing/utils/console_output.h"

namespace KORVELT::brdf {

namespace {

// Holds one Fresnel parameter within its limits and carries it between the model and a bounded
// fit. The constructor picks minF0 and maxF0 from the term type, and recomputeFresnelLimits
// derives from them the optimizer and penalty limits that packing, unpacking and the violation
// cost read, so a change of either bound must be followed by that call. Packing runs f0ToOptimizer
// and then toUnbounded; restoring undoes the two in reverse order. Whether the term is a
// NormalizedFresnelTerm is settled at compile time and selects the branch in most methods.
float toUnbounded(float v, float lo, float hi, int mode) {
    return minimizer::toUnboundedParameter(v, lo, hi, mode);
}
// Float and double overloads share one name so that the templates below pick the minimizer
// function through T.
double toUnbounded(double v, double lo, double hi, int mode) {
    return minimizer::toUnboundedParameterDouble(v, lo, hi, mode);
}
float fromUnbounded(float v, float lo, float hi, int mode) {
    return minimizer::fromUnboundedParameter(v, lo, hi, mode);
}
double fromUnbounded(double v, double lo, double hi, int mode) {
    return minimizer::fromUnboundedParameterDouble(v, lo, hi, mode);
}
float penalty(float v, float lo, float hi) {
    return minimizer::boundViolationPenalty(v, lo, hi);
}
double penalty(double v, double lo, double hi) {
    return minimizer::boundViolationPenaltyDouble(v, lo, hi);
}

// The constants of the F0 transform u(F0) = (a / (F0 + b))^(1/0.9) - 1, as each precision
// stores them (the float values are not the rounded double ones).
template <class T>
struct F0Transform;
template <>
struct F0Transform<float> {
    // a equals 1 + b up to rounding, which places F0 = 1 at u = 0.
    static constexpr float a = 1.0108784f;
    static constexpr float b = 0.010878444f;
    static constexpr float exponent = 1.1111112f;
};
template <>
struct F0Transform<double> {
    static constexpr double a = 1.0108785092868213;
    static constexpr double b = 0.010878509286821325;
    static constexpr double exponent = 1.1111111111111112;
};

// Strictly decreasing in f0, and f0 + b must stay positive for a real result. F0 = 0.015 gives
// about 57.7, F0 = 1 about 0 and an index of 5 about -0.83.
template <class T>
T f0ToOptimizer(T f0) {
    return std::pow(F0Transform<T>::a / (f0 + F0Transform<T>::b), F0Transform<T>::exponent) - T(1);
}

// (1 - cosHalf)^5 in three multiplications; a cosine of 0.5 gives 0.03125. The cosine is not
// clamped here.
template <class T>
T schlickWeight(T cosHalf) {
    const T x = T(1) - cosHalf;
    const T x2 = x * x;
    return x2 * x2 * x;
}

// DefaultFresnelTerm lands on this primary template, so it gets the F0 limits in the constructor,
// not those for an index of refraction.
template <class FresnelTerm>
struct TermTraits {
    static constexpr bool full = false;
    static constexpr bool divided = false;
};
template <class T, class Term, int A, int N, int C>
struct TermTraits<NormalizedFresnelTerm<T, Term, A, N, C>> {
    static constexpr bool full = std::is_same_v<Term, FresnelTermFull<T>>;
    static constexpr bool divided = N == 1;
};

}  // namespace

template <class T, class FresnelTerm>
MicrofacetBasedBrdfModel<T, FresnelTerm>::MicrofacetBasedBrdfModel() {
    if constexpr (TermTraits<FresnelTerm>::full) {
        // For the full dielectric term the parameter is an index of refraction, hence a range that
        // starts at 1.
        minF0 = T(1);
        maxF0 = T(5);
    } else {
        // The lower limit is above zero because minF0 also stands in as divisor when a
        // non-positive F0 has to be divided by.
        minF0 = T(0.015);
        maxF0 = T(1);
    }
    recomputeFresnelLimits();
    // A negative value means that no user value was set; getInitialFresnel tests for > 0, and
    // clamping to minF0 keeps numeric user values positive.
    if constexpr (normalizedTerm) initialUserF0 = T(-1);
}

template <class T, class FresnelTerm>
void MicrofacetBasedBrdfModel<T, FresnelTerm>::recomputeFresnelLimits() {
    // The transform reverses order, so maxF0 yields the lower optimizer limit; min and max below
    // sort the pair.
    const T uMax = f0ToOptimizer(maxF0);
    const T uMin = f0ToOptimizer(minF0);
    minOptimizerF0 = std::min(uMax, uMin);
    maxOptimizerF0 = std::max(uMax, uMin);
    // The penalty limits are the optimizer limits mapped into the unbounded space, so the cost can
    // be checked on a packed value without unpacking it.
    minPenaltyF0 = toUnbounded(minOptimizerF0, minOptimizerF0, maxOptimizerF0, 2);
    maxPenaltyF0 = toUnbounded(maxOptimizerF0, minOptimizerF0, maxOptimizerF0, 2);
}

template <class T, class FresnelTerm>
T MicrofacetBasedBrdfModel<T, FresnelTerm>::evaluateFresnel(T cosHalf, T specularValue, const T* fresnel) const {
    if constexpr (normalizedTerm) {
        if (this->hasColoredFresnel())
            throw std::runtime_error("Generic Fresnel term does not support colored Fresnel yet!");
        return FresnelTerm::evaluate(cosHalf, fresnel, minF0);
    } else {
        const T x = schlickWeight(cosHalf);
        // Without a parameter F0 is 1, which makes the Schlick factor 1 at every angle.
        const T f0 = fresnel ? fresnel[0] : T(1);
        if (!this->hasColoredFresnel()) {
            const T value = (f0 + (T(1) - f0) * x) * specularValue;
            // Dividing by F0 makes the factor 1 at normal incidence: F0 = 0.04 at cosHalf 0.5
            // gives 0.07 / 0.04 = 1.75.
            return this->hasNormalizedFresnel() ? value / (f0 > T(0) ? f0 : minF0) : value;
        }
        // With coloured Fresnel the colour value itself acts as F0, so the result replaces the
        // colour instead of scaling it. A value of 0.5 at cosHalf 0.5 becomes 0.5156, and any
        // value reaches 1 at cosHalf 0.
        const T b = this->hasNormalizedFresnel() ? specularValue : f0 * specularValue;
        return b + (T(1) - b) * x;
    }
}

template <class T, class FresnelTerm>
int MicrofacetBasedBrdfModel<T, FresnelTerm>::getNumFresnelParameters() const {
    return 1;
}

template <class T, class FresnelTerm>
bool MicrofacetBasedBrdfModel<T, FresnelTerm>::hasFresnel() const {
    return true;
}

template <class T, class FresnelTerm>
bool MicrofacetBasedBrdfModel<T, FresnelTerm>::hasNormalizedFresnel() const {
    if constexpr (normalizedTerm) return TermTraits<FresnelTerm>::divided;
    return true;
}

template <class T, class FresnelTerm>
void MicrofacetBasedBrdfModel<T, FresnelTerm>::getInitialFresnel(T* fresnelOut, int mode) const {
    if constexpr (normalizedTerm) {
        T value = TermTraits<FresnelTerm>::full ? T(1.4) : T(0.03);
        // Mode 1 prefers the user value if one was set. Other modes ignore it.
        if (mode == 1 && initialUserF0 > T(0)) value = initialUserF0;
        // F0 = 1 turns a divided Schlick term into the constant 1, so mode 2 starts without
        // angular dependence.
        if (TermTraits<FresnelTerm>::divided && mode == 2) value = T(1);
        fresnelOut[0] = value;
    } else {
        // The mode plays no part here. An upper bound lowered to 0.5 gives a start of 0.45.
        fresnelOut[0] = maxF0 < T(1) ? T(0.9) * maxF0 : T(1);
    }
}

template <class T, class FresnelTerm>
void MicrofacetBasedBrdfModel<T, FresnelTerm>::setInitialUserFresnel(T f0) {
    if constexpr (normalizedTerm) {
        T v = std::max(f0, minF0);
        if (v > maxF0) v = maxF0;
        // Tests the value as passed in, since v is already clamped; an index of 7 is stored as 5
        // and reported.
        if (f0 > maxF0 || f0 < minF0) {
            // Built apart and written narrow: no global or wide stream state may change it.
            std::ostringstream line;
            line.imbue(std::locale::classic());
            line << "Warning: Initial user F0 value clamped to [" << minF0 << "," << maxF0 << "].";
            KORVELT::utils::printConsoleLine(line.str());
        }
        initialUserF0 = v;
    } else {
        (void)f0;
    }
}

template <class T, class FresnelTerm>
void MicrofacetBasedBrdfModel<T, FresnelTerm>::setFresnelUpperBound(T f0) {
    if constexpr (!normalizedTerm) {
        // Only the default term accepts a new bound. It is forced into [minF0, 1], so 0.001
        // becomes 0.015.
        maxF0 = std::min(std::max(f0, minF0), T(1));
        // Packing and unpacking must use the same limits, so values packed before this call need
        // restoring before it too.
        recomputeFresnelLimits();
    } else {
        (void)f0;
    }
}

template <class T, class FresnelTerm>
T MicrofacetBasedBrdfModel<T, FresnelTerm>::getFresnelNormalization(T f0) const {
    if constexpr (normalizedTerm) {
        if (this->hasNormalizedFresnel()) return T(1);
        // Supplies the division by F0 that an undivided term leaves out: 0.04 gives 25, while zero
        // or less falls back to 1 / minF0.
        return T(1) / (f0 > T(0) ? f0 : minF0);
    } else {
        (void)f0;
        return T(1);
    }
}

template <class T, class FresnelTerm>
T MicrofacetBasedBrdfModel<T, FresnelTerm>::prepareFresnelParametersForBoundedOptimization(
    const T* fresnel, T* optimizerValue) const {
    const T u = toUnbounded(f0ToOptimizer(fresnel[0]), minOptimizerF0, maxOptimizerF0, 2);
    optimizerValue[0] = u;
    return u;
}

template <class T, class FresnelTerm>
void MicrofacetBasedBrdfModel<T, FresnelTerm>::restoreFresnelParametersFromBoundedOptimization(
    const T* optimizerValue, T* fresnel) const {
    // The power 0.9 undoes the exponent 1/0.9. An optimizer value of 57.7 gives 58.7^0.9, about
    // 39.06, and a / 39.06 - b returns 0.015.
    const T r = std::pow(fromUnbounded(optimizerValue[0], minOptimizerF0, maxOptimizerF0, 2) + T(1), T(0.9));
    fresnel[0] = F0Transform<T>::a / r - F0Transform<T>::b;
}

template <class T, class FresnelTerm>
T MicrofacetBasedBrdfModel<T, FresnelTerm>::getFresnelBoundViolationCost(const T* fresnelOptimizerValue) const {
    // Expects the packed value from prepareFresnelParametersForBoundedOptimization, not an F0.
    const T cost = penalty(fresnelOptimizerValue[0], minPenaltyF0, maxPenaltyF0);
    if constexpr (normalizedTerm) return std::max(cost, T(0));
    return cost;
}

// The member definitions live in this source file, so a new combination of precision and term
// needs an instantiation here and a matching extern declaration in the header.
template class MicrofacetBasedBrdfModel<float, DefaultFresnelTerm>;
template class MicrofacetBasedBrdfModel<float, NormalizedFresnelTerm<float, FresnelTermFull<float>, 1, 0, 0>>;
template class MicrofacetBasedBrdfModel<float, NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 0, 0>>;
template class MicrofacetBasedBrdfModel<float, NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 1, 0>>;
template class MicrofacetBasedBrdfModel<double, NormalizedFresnelTerm<double, FresnelTermSchlick<double>, 1, 0, 0>>;

}  // namespace KORVELT::brdf
