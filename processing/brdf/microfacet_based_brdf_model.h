// The Fresnel base shared by the Cook-Torrance, GGX, sheen and Ward families: one Fresnel
// parameter (F0, or an index of refraction for the full dielectric term), its admissible
// limits, the transform that packs it for bounded fitting and the Fresnel policy.
#pragma once

#include <cmath>
#include <type_traits>

#include "processing/brdf/lambert_based_brdf_model.h"

namespace KORVELT::brdf {

// A Schlick factor whose coloured and normalised forms follow the model's own flags.
struct DefaultFresnelTerm {};

// Schlick's factor of F0 = p[0] (1 without a parameter), clamped to [0, 1].
template <class T>
struct FresnelTermSchlick {
    static T evaluate(T c, const T* p) {
        const T f0 = p ? p[0] : T(1);
        const T x = T(1) - c;
        const T x2 = x * x;
        return std::fmin(std::fmax(f0 + (T(1) - f0) * (x2 * x2 * x), T(0)), T(1));
    }
};

// The unpolarised dielectric Fresnel factor of an index of refraction p[0] (1 without a
// parameter); grazing cosines and total internal reflection give 1.
template <class T>
struct FresnelTermFull {
    static T evaluate(T c, const T* p) {
        const T eta = p ? p[0] : T(1);
        if (c < T(0.008)) return T(1);
        const T k = T(1) - (T(1) - c * c) / (eta * eta);
        if (k < T(0)) return T(1);
        const T t = std::sqrt(k);
        const T a = (t - eta * c) / (t + eta * c);
        const T b = (c - eta * t) / (c + eta * t);
        return (a * a + b * b) * T(0.5);
    }
};

// A fixed Fresnel term; N = 1 divides the factor by F0. A non-positive F0 is replaced by the
// model's smallest admissible F0 so the factor stays finite.
template <class T, class Term, int A, int N, int C>
struct NormalizedFresnelTerm {
    static T evaluate(T c, const T* p, T minF0) {
        const T value = Term::evaluate(c, p);
        if constexpr (N == 1) {
            const T f0 = p ? p[0] : T(1);
            return value / (f0 > T(0) ? f0 : minF0);
        }
        return value;
    }
};

template <class FresnelTerm>
struct IsNormalizedFresnelTerm : std::false_type {};
template <class T, class Term, int A, int N, int C>
struct IsNormalizedFresnelTerm<NormalizedFresnelTerm<T, Term, A, N, C>> : std::true_type {};

template <class T, class FresnelTerm>
class MicrofacetBasedBrdfModel : public LambertBasedBrdfModel<T> {
public:
    MicrofacetBasedBrdfModel();

    T evaluateFresnel(T cosHalf, T specularValue, const T* fresnel) const override;
    int getNumFresnelParameters() const override;
    bool hasFresnel() const override;
    bool hasNormalizedFresnel() const override;
    void getInitialFresnel(T* fresnelOut, int mode) const override;
    void setInitialUserFresnel(T f0) override;
    void setFresnelUpperBound(T f0) override;
    T getFresnelNormalization(T f0) const override;
    T prepareFresnelParametersForBoundedOptimization(const T* fresnel, T* optimizerValue) const override;
    void restoreFresnelParametersFromBoundedOptimization(const T* optimizerValue, T* fresnel) const override;
    T getFresnelBoundViolationCost(const T* fresnelOptimizerValue) const override;

protected:
    static constexpr bool normalizedTerm = IsNormalizedFresnelTerm<FresnelTerm>::value;
    struct NoUserF0 {};

    void recomputeFresnelLimits();

    T minF0;
    T maxF0;
    T minOptimizerF0;
    T maxOptimizerF0;
    T minPenaltyF0;
    T maxPenaltyF0;
    [[no_unique_address]] std::conditional_t<normalizedTerm, T, NoUserF0> initialUserF0;
};

extern template class MicrofacetBasedBrdfModel<float, DefaultFresnelTerm>;
extern template class MicrofacetBasedBrdfModel<float, NormalizedFresnelTerm<float, FresnelTermFull<float>, 1, 0, 0>>;
extern template class MicrofacetBasedBrdfModel<float, NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 0, 0>>;
extern template class MicrofacetBasedBrdfModel<float, NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 1, 0>>;
extern template class MicrofacetBasedBrdfModel<double,
                                               NormalizedFresnelTerm<double, FresnelTermSchlick<double>, 1, 0, 0>>;

}  // namespace KORVELT::brdf
