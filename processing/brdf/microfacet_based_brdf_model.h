// The Fresnel base shared by the Cook-Torrance, GGX, sheen and Ward families: one Fresnel
// parameter (F0, or an index of refraction for the full dielectric term), its admissible
// limits, the transform that packs it for bounded fitting and the Fresnel policy.
#pragma once

#include <type_traits>

#include "processing/brdf/lambert_based_brdf_model.h"

namespace KORVELT::brdf {

// A Schlick factor whose coloured and normalised forms follow the model's own flags.
struct DefaultFresnelTerm {};

template <class T>
struct FresnelTermSchlick {};

// The dielectric Fresnel factor of an index of refraction.
template <class T>
struct FresnelTermFull {};

// A fixed Fresnel term; N = 1 divides the factor by F0.
template <class T, class Term, int A, int N, int C>
struct NormalizedFresnelTerm {};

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
