// Ward models: a Lambert diffuse term plus one Ward lobe, in four published forms that differ
// in the geometric factor (1992, the balanced form of 2010, 2006 and the form of the VRay
// renderer). A is the form of the lobe parameters (0: alpha; 1: alpha_x, alpha_y with a
// rotation; 2: alpha_x, c, alpha_y of a covariance with a rotation), F = 1 puts a Schlick
// factor on the lobe and N = 1 divides that factor by F0. (F, N) = (0, 0) has no instance.
// Float only; the 36 classes are instantiated in the ward_*_brdf_models.cpp files.
#pragma once

#include <type_traits>

#include "processing/brdf/microfacet_based_brdf_model.h"
#include "processing/brdf/ward_lobes.h"

namespace KORVELT::brdf {

template <class T, class Derived, int A, int F, int N>
class WardBasedBrdfModel : public MicrofacetBasedBrdfModel<T, DefaultFresnelTerm> {
public:
    static_assert(std::is_same_v<T, float>, "the Ward models exist in float only");
    static_assert(A >= 0 && A <= 2 && (F == 0 || F == 1) && (N == 0 || N == 1) && (F == 1 || N == 1));

    // Roughness bounds by bounds index; the float values widened, narrowed again where used.
    static constexpr double highestRoughness[3] = {double(0.6f), double(0.35f), double(0.6f)};
    static constexpr double lowestRoughness[3] = {double(0.003f), double(0.095f), double(0.003f)};


    ov::SmartEnum<EBrdfModelTypeBase> getModelName() const override;
    T getSpecularNormalization(const T* lobe) const override;
    T evaluateSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                           T cosLight) const override;
    T evaluateNormalizedSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                                     T cosLight) const override;
    void evaluateBatch(const T* normal, T rotation, const T* diffuse, const T* specular, const T* lobe,
                       const T* fresnel, const T* lights, const T* views, T* values,
                       std::uint64_t count) const override;
    T evaluateGeometryTerm(T rotation, const T* lobe, const T* light, const T* view, const T* half) const override;
    T getLobeWidth(const T* lobe) const override;
    T getLobeWidth(T* lobe) const override;
    T lobeParameterFromWidth(T width) const override;
    std::pair<T, T> getLobeWidths(const T* lobe) const override;
    int getNumSpecularLobeParameters() const override;
    bool isAnisotropic() const override;
    bool hasFresnel() const override;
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
    T getSpecularBoundViolationCost(const T* lobeOptimizerValues, int boundsIndex,
                                    const T* minRoughness) const override;
    int getGeometryCacheSize() const override;
    void precomputeGeometry(const T* normal, T rotation, T weight, const T* light, const T* view,
                            void* record) const override;
    void evaluateFromGeometryCache(T* value, const T* diffuse, const T* specular, const T* lobe, const T* fresnel,
                                   const void* record) const override;
    int getTermsCacheSize() const override;
    void precomputeTerms(const T* normal, T rotation, T weight, const T* light, const T* view,
                         void* record) const override;
    void computeBrdfTermsFromCache(T* terms, const T* lobe, const void* record) const override;
    bool canConvertParameterImage(int direction, axf::AxFTextureType type, const ov::Image<T>* image) const override;
    bool convertParameterImage(int direction, axf::AxFTextureType type, ov::Image<T>* target, std::uint64_t width,
                               std::uint64_t height, std::uint64_t depth, const ov::Image<T>* source,
                               const ov::Image<T>* secondSource) const override;
};

// The four forms; each names its geometric factor (times cosLight, used by the lobe and the
// cache records) and its shadowing-masking factor in the local frame.
template <class T, int A, int F, int N>
class Ward92BrdfModel : public WardBasedBrdfModel<T, Ward92BrdfModel<T, A, F, N>, A, F, N> {
public:
    static constexpr ward_detail::Factor lobeFactor = ward_detail::ward92Factor;
    static float geometryFactor(float a, float b, const float*, const float*) {
        return 0.25f * std::sqrt(a / std::max(b, 0.1f)) / a;
    }
};

template <class T, int A, int F, int N>
class WardBalanced10BrdfModel : public WardBasedBrdfModel<T, WardBalanced10BrdfModel<T, A, F, N>, A, F, N> {
public:
    static constexpr ward_detail::Factor lobeFactor = ward_detail::wardBalanced10Factor;
    static float geometryFactor(float, float, const float* view, const float* half) {
        const float q = half[2] * half[2] * detail::dot3(view, half);
        return 0.25f / (q * q);
    }
};

template <class T, int A, int F, int N>
class WardDuer06BrdfModel : public WardBasedBrdfModel<T, WardDuer06BrdfModel<T, A, F, N>, A, F, N> {
public:
    static constexpr ward_detail::Factor lobeFactor = ward_detail::wardDuer06Factor;
    static float geometryFactor(float a, float b, const float*, const float*) {
        return 0.25f / std::max(b, 0.1f) / a;
    }
};

template <class T, int A, int F, int N>
class WardVRayBrdfModel : public WardBasedBrdfModel<T, WardVRayBrdfModel<T, A, F, N>, A, F, N> {
public:
    static constexpr ward_detail::Factor lobeFactor = ward_detail::wardVRayFactor;
    static float geometryFactor(float a, float b, const float*, const float*) {
        return 0.25f / std::max(std::max(b, 1e-6f), a) / a;
    }
};

// A "Covariance" lobe image (alpha_x, c, alpha_y per texel) as the images of the stored
// form: type 5 gives the larger and the smaller principal roughness, type 7 the rotation
// (direction 1: cos and sin of the angle; otherwise the angle in (-pi/2, pi/2]). False, with
// the target untouched, for a missing target or a source of the wrong size.
bool convertCovarianceParameterImage(int direction, axf::AxFTextureType type, ov::Image<float>* target,
                                     std::uint64_t width, std::uint64_t height, std::uint64_t depth,
                                     const ov::Image<float>* source, const ov::Image<float>* secondSource);

#define OV_WARD_MODEL_INSTANCES(PREFIX, MODEL)                                 \
    PREFIX class WardBasedBrdfModel<float, MODEL<float, 0, 0, 1>, 0, 0, 1>;    \
    PREFIX class WardBasedBrdfModel<float, MODEL<float, 0, 1, 0>, 0, 1, 0>;    \
    PREFIX class WardBasedBrdfModel<float, MODEL<float, 0, 1, 1>, 0, 1, 1>;    \
    PREFIX class WardBasedBrdfModel<float, MODEL<float, 1, 0, 1>, 1, 0, 1>;    \
    PREFIX class WardBasedBrdfModel<float, MODEL<float, 1, 1, 0>, 1, 1, 0>;    \
    PREFIX class WardBasedBrdfModel<float, MODEL<float, 1, 1, 1>, 1, 1, 1>;    \
    PREFIX class WardBasedBrdfModel<float, MODEL<float, 2, 0, 1>, 2, 0, 1>;    \
    PREFIX class WardBasedBrdfModel<float, MODEL<float, 2, 1, 0>, 2, 1, 0>;    \
    PREFIX class WardBasedBrdfModel<float, MODEL<float, 2, 1, 1>, 2, 1, 1>;    \
    PREFIX class MODEL<float, 0, 0, 1>;                                        \
    PREFIX class MODEL<float, 0, 1, 0>;                                        \
    PREFIX class MODEL<float, 0, 1, 1>;                                        \
    PREFIX class MODEL<float, 1, 0, 1>;                                        \
    PREFIX class MODEL<float, 1, 1, 0>;                                        \
    PREFIX class MODEL<float, 1, 1, 1>;                                        \
    PREFIX class MODEL<float, 2, 0, 1>;                                        \
    PREFIX class MODEL<float, 2, 1, 0>;                                        \
    PREFIX class MODEL<float, 2, 1, 1>

OV_WARD_MODEL_INSTANCES(extern template, Ward92BrdfModel);
OV_WARD_MODEL_INSTANCES(extern template, WardBalanced10BrdfModel);
OV_WARD_MODEL_INSTANCES(extern template, WardDuer06BrdfModel);
OV_WARD_MODEL_INSTANCES(extern template, WardVRayBrdfModel);

}  // namespace KORVELT::brdf
