// GGX (Trowbridge-Reitz) models: single- and multi-lobe, isotropic and anisotropic, separable
// or height-correlated Smith shadowing, plain, normalised or coloured Schlick Fresnel, energy
// preservation, and the Charlie sheen lobe on top. The template flags are I (1 isotropic, 0
// anisotropic), N (Fresnel divided by F0), C (coloured Fresnel), EP (energy-preservation
// policy) and L (number of lobes). The definitions are instantiated in a few source files.
#pragma once

#include "processing/brdf/microfacet_terms.h"

namespace KORVELT::brdf {

template <class T, class D, class G, int I, int N, int C, class EP, int L>
class GGXBrdfModelBase : public MicrofacetBasedBrdfModel<T, DefaultFresnelTerm> {
public:
    static_assert(L >= 1 && L <= 4);
    // Roughness values per lobe, then (multi-lobe models) the lobe weight.
    static constexpr int roughnessCount = I == 1 ? 1 : 2;
    static constexpr int lobeStride = roughnessCount + (L > 1 ? 1 : 0);
    // Bound sets of a roughness value, chosen by the bounds index; the float values widened,
    // narrowed again where used.
    static constexpr double lowestRoughness[3] = {double(0.003f), double(0.095f), double(0.003f)};
    static constexpr double highestRoughness[3] = {double(0.6f), double(0.35f), double(0.6f)};

    using LambertBasedBrdfModel<T>::getLobeWidth;

    ov::SmartEnum<EBrdfModelTypeBase> getModelName() const override;
    ov::SmartEnum<EBrdfModelVariantBase> getModelVariant() const override;
    T getSpecularNormalization(const T* lobe) const override;
    T evaluateSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                           T cosLight) const override;
    T evaluateEnergyCompensation(T cosLight, T cosView, const T* lobe, const T* fresnel) const override;
    T evaluateEnergyCompensationWithFresnel(T cosLight, T cosView, const T* lobe, const T* fresnel,
                                            T specularWeight) const override;
    T evaluateGeometryTerm(T rotation, const T* lobe, const T* light, const T* view, const T* half) const override;
    T evaluateGrazingFactor(T rotation, const T* lobe, const T* direction) const override;
    T getLobeWidth(const T* lobe) const override;
    T lobeParameterFromWidth(T width) const override;
    std::pair<T, T> getLobeWidths(const T* lobe) const override;
    int getNumSpecularLobeParameters() const override;
    int getNumLobes() const override;
    bool isEnergyPreserving() const override;
    bool isAnisotropic() const override;
    bool hasColoredFresnel() const override;
    bool hasNormalizedFresnel() const override;
    void initSpecularLobeParameters(T* lobe, T gloss, T aspect) const override;
    void initDefaultSpecularLobeParameters(T* lobe) const override;
    void scaleSpecularLobeParameters(T* lobe, T factor, int boundsIndex) const override;
    T lobeParameterFromGloss(T gloss, int index) const override;
    T glossFromLobeParameter(T value, int index) const override;
    T getGlossUpperBound(int index) const override;
    T getGlossLowerBound(int index) const override;
    void prepareSpecularParametersForBoundedOptimization(const T* lobe, const T* fresnel, T* optimizerValues,
                                                         int boundsIndex) const override;
    void restoreSpecularParametersFromBoundedOptimization(const T* optimizerValues, T* lobe,
                                                          int boundsIndex = 0) const override;
    void restoreParametersFromBoundedOptimization(const T* optimizerValues, T* lobe, T* fresnel,
                                                  int boundsIndex = 0) const override;
    void canonicalizeAnisotropy(T* lobe, T* rotation) const override;
    T getSpecularRegularizationWeight(T unused, const T* lobe, const T* other, int boundsIndex) const override;
    T getSpecularBoundViolationCost(const T* lobeOptimizerValues, int boundsIndex, const T* other) const override;
    int getTermsCacheSize() const override;
    void precomputeTerms(const T* normal, T rotation, T weight, const T* light, const T* view,
                         void* record) const override;
    void computeBrdfTermsFromCache(T* terms, const T* lobe, const void* record) const override;

private:
    static std::pair<T, T> weightedRoughness(const T* lobe);
};

template <class T, class D, class G, int I, int N, int C, class EP, int L>
class GGXBrdfModel : public GGXBrdfModelBase<T, D, G, I, N, C, EP, L> {};

// A single-lobe GGX model with a Charlie sheen lobe; the sheen roughness is one parameter.
template <class T, class D, class G, int I, int N, int C, class EP>
class SheenBrdfModel : public GGXBrdfModel<T, D, G, I, N, C, EP, 1> {
public:
    static constexpr float minSheenRoughness = 0.07f;
    static constexpr float maxSheenRoughness = 1.0f;

    int getNumSheenLobeParameters() const override;
    bool hasSheenLobe() const override;
    T getMinSheenRoughness() const override;
    T getMaxSheenRoughness() const override;
    void initSheenLobeParameters(T* sheenParams, T roughness) const override;
    void initSheenLobeParameters(T* sheenParams) const override;
    void prepareSheenLobeParametersForBoundedOptimization(const T* sheenParams, T* optimizerValues) const override;
    void restoreSheenLobeParametersFromBoundedOptimization(const T* optimizerValues, T* sheenParams) const override;
    T getSheenRegularizationWeight(T unused, const T* sheenParams) const override;
    T getSheenBoundViolationCost(const T* sheenOptimizerValues, const T* limits) const override;
};

template <class T, class D, class G, int I, int N, int C, class EP>
class CharlieSheenBrdfModel : public SheenBrdfModel<T, D, G, I, N, C, EP> {
public:
    // The Charlie distribution (2 + 1/r) sin^(1/r)(theta_h) / (2 pi) of the half vector's
    // cosine.
    static T distribution(T roughness, T cosHalf);

    T evaluateSheenLobe(T* sheenAlbedo, const T* normal, const T* light, const T* view, T cosLight,
                        const T* sheenParams) const override;
    T getSheenAlbedoScaling(const T* sheenColor, std::uint64_t channelCount, T sheenAlbedo) const override;
};

// The named classes the model factory creates.
template <class T, int I, int C>
class GGXBrdfModelSmithFSchlick
    : public GGXBrdfModel<T, MicrofacetTrowbridgeReitz<T>, GeometrySmithGGX<T>, I, 0, C, EnergyPreservationGGXNone<T>, 1> {
};

template <class T, int I, int C>
class GGXBrdfModelHeightCorrelatedSmithFSchlick
    : public GGXBrdfModel<T, MicrofacetTrowbridgeReitz<T>, GeometrySmithGGXHeightCorrelated<T>, I, 0, C,
                          EnergyPreservationGGXNone<T>, 1> {};

template <class T, int I, int C>
class GGXBrdfModelHeightCorrelatedSmithFSchlickNormalized
    : public GGXBrdfModel<T, MicrofacetTrowbridgeReitz<T>, GeometrySmithGGXHeightCorrelated<T>, I, 1, C,
                          EnergyPreservationGGXNone<T>, 1> {};

// Normalised Smith models with their own cache and batch paths: the per-sample record is
// written once as the geometry record and only the lobe terms are evaluated per iteration.
template <class T, int C>
class GGXBrdfModelSmithFSchlickNormalizedIsotropic
    : public GGXBrdfModel<T, MicrofacetTrowbridgeReitz<T>, GeometrySmithGGX<T>, 1, 1, C, EnergyPreservationGGXNone<T>, 1> {
public:
    int getGeometryCacheSize() const override;
    void precomputeGeometry(const T* normal, T rotation, T weight, const T* light, const T* view,
                            void* record) const override;
    void evaluateFromGeometryCache(T* value, const T* diffuse, const T* specular, const T* lobe, const T* fresnel,
                                   const void* record) const override;
};

template <class T, int C>
class GGXBrdfModelSmithFSchlickNormalizedAnisotropic
    : public GGXBrdfModel<T, MicrofacetTrowbridgeReitz<T>, GeometrySmithGGX<T>, 0, 1, C, EnergyPreservationGGXNone<T>, 1> {
public:
    using LambertBasedBrdfModel<T>::evaluateNormalizedSpecularLobe;

    T evaluateNormalizedSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                                     T cosLight) const override;
    void evaluateBatch(const T* normal, T rotation, const T* diffuse, const T* specular, const T* lobe,
                       const T* fresnel, const T* lights, const T* views, T* values,
                       std::uint64_t count) const override;
    int getGeometryCacheSize() const override;
    void precomputeGeometry(const T* normal, T rotation, T weight, const T* light, const T* view,
                            void* record) const override;
    void evaluateFromGeometryCache(T* value, const T* diffuse, const T* specular, const T* lobe, const T* fresnel,
                                   const void* record) const override;
};

template <class T, int I, int L>
class GGXBrdfModelSmithFSchlickMultiLobe
    : public GGXBrdfModel<T, MicrofacetTrowbridgeReitz<T>, GeometrySmithGGX<T>, I, 0, 0, EnergyPreservationGGXNone<T>, L> {
};

template <class T, int I, int L>
class GGXBrdfModelSmithFSchlickNormalizedMultiLobe
    : public GGXBrdfModel<T, MicrofacetTrowbridgeReitz<T>, GeometrySmithGGX<T>, I, 1, 0, EnergyPreservationGGXNone<T>, L> {
};

template <class T, int I, class EP>
class EPGGXBrdfModel
    : public GGXBrdfModel<T, MicrofacetTrowbridgeReitz<T>, GeometrySmithGGXHeightCorrelated<T>, I, 0, 1, EP, 1> {};

template <class T, int I, int C>
class CharlieSheenGGXBrdfModelSmithFSchlick
    : public CharlieSheenBrdfModel<T, MicrofacetTrowbridgeReitz<T>, GeometrySmithGGX<T>, I, 0, C,
                                   EnergyPreservationGGXNone<T>> {};

template <class T, int I, int C>
class CharlieSheenGGXBrdfModelSmithFSchlickNormalized
    : public CharlieSheenBrdfModel<T, MicrofacetTrowbridgeReitz<T>, GeometrySmithGGX<T>, I, 1, C,
                                   EnergyPreservationGGXNone<T>> {};

template <class T, int I, int N, class EP>
class CharlieSheenEPGGXBrdfModel
    : public CharlieSheenBrdfModel<T, MicrofacetTrowbridgeReitz<T>, GeometrySmithGGXHeightCorrelated<T>, I, N, 1,
                                   EP> {};

// Shorthands of the instantiation lists.
using GGXTermsSmith = GeometrySmithGGX<float>;
using GGXTermsHeightCorrelated = GeometrySmithGGXHeightCorrelated<float>;
using GGXNoEnergy = EnergyPreservationGGXNone<float>;
using GGXKullaConty = EnergyPreservationGGXKullaConty<float, 1>;
using GGXDassault = EnergyPreservationDSPBR<float, 1, 0>;
using GGXTabulated = EnergyPreservationDSPBR<float, 1, 1>;

}  // namespace KORVELT::brdf

#include "processing/brdf/detail/ggx_brdf_model_instances.h"
