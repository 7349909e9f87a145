// Cosine-power lobes: three Phong models around the mirror direction and six Blinn-Phong
// models around the half vector. No Fresnel factor, no sheen, no energy preservation. All but
// `Phong75BrdfModel` and `BlinnPhong77BrdfModel` store the exponent as p = log2 n.
//
// Each concrete class supplies its lobe function, normalisation and encoding as static
// members; the shared base turns them into the model operations, so the evaluator reaches a
// lobe through one virtual call.
#pragma once

#include "processing/brdf/lambert_based_brdf_model.h"

namespace KORVELT::brdf {

template <class T, class Derived, int I>
class PhongBasedBrdfModel : public LambertBasedBrdfModel<T> {
public:
    using LambertBasedBrdfModel<T>::getLobeWidth;
    using LambertBasedBrdfModel<T>::evaluateNormalizedSpecularLobe;

    T getSpecularNormalization(const T* lobe) const override;
    T evaluateSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                           T cosLight) const override;
    T evaluateNormalizedSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                                     T cosLight) const override;
    T getLobeWidth(const T* lobe) const override;
    T lobeParameterFromWidth(T width) const override;
    std::pair<T, T> getLobeWidths(const T* lobe) const override;
    int getNumSpecularLobeParameters() const override;
    bool isAnisotropic() const override;
    void initDefaultSpecularLobeParameters(T* lobe) const override;
    void scaleSpecularLobeParameters(T* lobe, T factor, int boundsIndex) const override;
    T lobeParameterFromGloss(T gloss, int index) const override;
    T glossFromLobeParameter(T value, int index) const override;
    T getGlossUpperBound(int index) const override;
    T getGlossLowerBound(int index) const override;
    void prepareSpecularParametersForBoundedOptimization(const T* lobe, const T* fresnel, T* optimizerValues,
                                                         int boundsIndex) const override;
    void restoreParametersFromBoundedOptimization(const T* optimizerValues, T* lobe, T* fresnel,
                                                  int boundsIndex = 0) const override;

    // The second form of the normalised lobe: the parameter pointer before light is not read.
    virtual T evaluateNormalizedSpecularLobe(const T* normal, T rotation, const T* lobe, const T* params,
                                             const T* light, const T* view, T cosLight) const;
};

template <class T, class Derived>
class PhongBrdfModel : public PhongBasedBrdfModel<T, Derived, 1> {
public:
    ov::SmartEnum<EBrdfModelTypeBase> getModelName() const override;
};

template <class T, class Derived, int I>
class BlinnPhongBrdfModel : public PhongBasedBrdfModel<T, Derived, I> {
public:
    ov::SmartEnum<EBrdfModelTypeBase> getModelName() const override;
};

// The members every concrete class gives its base: whether the parameter is the exponent
// itself, the default parameter value, and the lobe function (operation 4) and normalisation
// of the decoded exponents (one, or one per tangent axis), decoded once per evaluation.
#define KORVELT_PHONG_MODEL_MEMBERS(T, STORES_EXPONENT, DEFAULT_PARAMETER)                                  \
    static constexpr bool storesExponent = STORES_EXPONENT;                                                 \
    static constexpr T defaultLobeParameter = T(DEFAULT_PARAMETER);                                         \
    static T lobeFunction(const T* normal, const T* exponent, const T* light, const T* view, T cosLight);   \
    static T normalization(const T* exponent)

template <class T>
class Phong75BrdfModel final : public PhongBrdfModel<T, Phong75BrdfModel<T>> {
public:
    KORVELT_PHONG_MODEL_MEMBERS(T, true, 4);
};

template <class T>
class PhongNormalizedBrdfModel final : public PhongBrdfModel<T, PhongNormalizedBrdfModel<T>> {
public:
    KORVELT_PHONG_MODEL_MEMBERS(T, false, 2);
};

template <class T>
class PhongCosineLobe93BrdfModel final : public PhongBrdfModel<T, PhongCosineLobe93BrdfModel<T>> {
public:
    KORVELT_PHONG_MODEL_MEMBERS(T, false, 2);
};

template <class T>
class BlinnPhong77BrdfModel final : public BlinnPhongBrdfModel<T, BlinnPhong77BrdfModel<T>, 1> {
public:
    KORVELT_PHONG_MODEL_MEMBERS(T, true, 16);
};

template <class T>
class BlinnPhongNormalizedBrdfModel final : public BlinnPhongBrdfModel<T, BlinnPhongNormalizedBrdfModel<T>, 1> {
public:
    KORVELT_PHONG_MODEL_MEMBERS(T, false, 4);
};

template <class T>
class BlinnPhongCosineLobeLikeBrdfModel final
    : public BlinnPhongBrdfModel<T, BlinnPhongCosineLobeLikeBrdfModel<T>, 1> {
public:
    KORVELT_PHONG_MODEL_MEMBERS(T, false, 4);
};

template <class T>
class BlinnPhongNormalizedVRayBrdfModel final
    : public BlinnPhongBrdfModel<T, BlinnPhongNormalizedVRayBrdfModel<T>, 1> {
public:
    KORVELT_PHONG_MODEL_MEMBERS(T, false, 4);
};

// I = 1: one exponent; I = 0: one exponent per tangent axis.
template <class T, int I>
class BlinnPhongNormalizedASBrdfModel final
    : public BlinnPhongBrdfModel<T, BlinnPhongNormalizedASBrdfModel<T, I>, I> {
public:
    KORVELT_PHONG_MODEL_MEMBERS(T, false, 4);
};

#undef KORVELT_PHONG_MODEL_MEMBERS

extern template class PhongBasedBrdfModel<float, Phong75BrdfModel<float>, 1>;
extern template class PhongBasedBrdfModel<float, PhongNormalizedBrdfModel<float>, 1>;
extern template class PhongBasedBrdfModel<float, PhongCosineLobe93BrdfModel<float>, 1>;
extern template class PhongBrdfModel<float, Phong75BrdfModel<float>>;
extern template class PhongBrdfModel<float, PhongNormalizedBrdfModel<float>>;
extern template class PhongBrdfModel<float, PhongCosineLobe93BrdfModel<float>>;
extern template class Phong75BrdfModel<float>;
extern template class PhongNormalizedBrdfModel<float>;
extern template class PhongCosineLobe93BrdfModel<float>;

extern template class PhongBasedBrdfModel<float, BlinnPhong77BrdfModel<float>, 1>;
extern template class PhongBasedBrdfModel<float, BlinnPhongNormalizedBrdfModel<float>, 1>;
extern template class PhongBasedBrdfModel<float, BlinnPhongCosineLobeLikeBrdfModel<float>, 1>;
extern template class PhongBasedBrdfModel<float, BlinnPhongNormalizedVRayBrdfModel<float>, 1>;
extern template class PhongBasedBrdfModel<float, BlinnPhongNormalizedASBrdfModel<float, 1>, 1>;
extern template class PhongBasedBrdfModel<float, BlinnPhongNormalizedASBrdfModel<float, 0>, 0>;
extern template class BlinnPhongBrdfModel<float, BlinnPhong77BrdfModel<float>, 1>;
extern template class BlinnPhongBrdfModel<float, BlinnPhongNormalizedBrdfModel<float>, 1>;
extern template class BlinnPhongBrdfModel<float, BlinnPhongCosineLobeLikeBrdfModel<float>, 1>;
extern template class BlinnPhongBrdfModel<float, BlinnPhongNormalizedVRayBrdfModel<float>, 1>;
extern template class BlinnPhongBrdfModel<float, BlinnPhongNormalizedASBrdfModel<float, 1>, 1>;
extern template class BlinnPhongBrdfModel<float, BlinnPhongNormalizedASBrdfModel<float, 0>, 0>;
extern template class BlinnPhong77BrdfModel<float>;
extern template class BlinnPhongNormalizedBrdfModel<float>;
extern template class BlinnPhongCosineLobeLikeBrdfModel<float>;
extern template class BlinnPhongNormalizedVRayBrdfModel<float>;
extern template class BlinnPhongNormalizedASBrdfModel<float, 1>;
extern template class BlinnPhongNormalizedASBrdfModel<float, 0>;

}  // namespace KORVELT::brdf
