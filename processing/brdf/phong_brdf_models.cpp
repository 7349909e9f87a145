// The three Phong models: a cosine power of the angle between the view and the mirrored light.
#include "processing/brdf/phong_brdf_models.h"

#include "processing/brdf/detail/phong_based_brdf_model_impl.h"

namespace KORVELT::brdf {

namespace {

// (r . view)^n with r the light mirrored about the normal.
[[gnu::always_inline]] inline float phongLobe(const float* normal, const float* light, const float* view, float n) {
    // The mirror formula 2(n.l)n - l keeps the length of the light vector only for a unit normal.
    // With n = (0, 0, 1) and l = (0.6, 0, 0.8), nl2 is 1.6 and r is (-0.6, 0, 0.8).
    const float nl2 = 2.0f * detail::dot3(normal, light);
    const float r[3] = {nl2 * normal[0] - light[0], nl2 * normal[1] - light[1], nl2 * normal[2] - light[2]};
    return detail::cosinePower(detail::dot3(r, view), n);
}

}  // namespace

template <class T, class Derived>
ov::SmartEnum<EBrdfModelTypeBase> PhongBrdfModel<T, Derived>::getModelName() const {
    ov::SmartEnum<EBrdfModelTypeBase> name;
    // All three models report this same name, so it cannot tell them apart.
    name.assign(EBrdfModelTypeBase::Phong);
    return name;
}

template <class T>
[[gnu::always_inline]] inline T Phong75BrdfModel<T>::lobeFunction(const T* normal, const T* exponent, const T* light,
                                            const T* view, T) {
    // exponent[0] is the decoded n, not the stored parameter. The light cosine is left unused.
    return phongLobe(normal, light, view, exponent[0]);
}
template <class T>
[[gnu::always_inline]] inline T Phong75BrdfModel<T>::normalization(const T*) {
    // Constant for every exponent, so the lobe's total energy falls as n grows.
    return invPi;
}

template <class T>
[[gnu::always_inline]] inline T PhongNormalizedBrdfModel<T>::lobeFunction(const T* normal, const T* exponent, const T* light,
                                                    const T* view, T) {
    return phongLobe(normal, light, view, exponent[0]);
}
template <class T>
[[gnu::always_inline]] inline T PhongNormalizedBrdfModel<T>::normalization(const T* exponent) {
    // Seen along the normal, cos^n integrates to 2 pi / (n + 1) over the light directions, which
    // this factor cancels.
    return (exponent[0] + 1.0f) * detail::inv2Pi;
}

template <class T>
[[gnu::always_inline]] inline T PhongCosineLobe93BrdfModel<T>::lobeFunction(const T* normal, const T* exponent, const T* light,
                                                      const T* view, T cosLight) {
    // The extra light cosine raises the power by one for a view along the normal, which is why the
    // normalisation below uses n + 2 instead of n + 1.
    return phongLobe(normal, light, view, exponent[0]) * cosLight;
}
template <class T>
[[gnu::always_inline]] inline T PhongCosineLobe93BrdfModel<T>::normalization(const T* exponent) {
    return (exponent[0] + 2.0f) * detail::inv2Pi;
}

// The base calls the inline lobe functions defined above, so it has to be instantiated in this
// source file.
template class PhongBasedBrdfModel<float, Phong75BrdfModel<float>, 1>;
template class PhongBasedBrdfModel<float, PhongNormalizedBrdfModel<float>, 1>;
template class PhongBasedBrdfModel<float, PhongCosineLobe93BrdfModel<float>, 1>;
template class PhongBrdfModel<float, Phong75BrdfModel<float>>;
template class PhongBrdfModel<float, PhongNormalizedBrdfModel<float>>;
template class PhongBrdfModel<float, PhongCosineLobe93BrdfModel<float>>;
template class Phong75BrdfModel<float>;
template class PhongNormalizedBrdfModel<float>;
template class PhongCosineLobe93BrdfModel<float>;

}  // namespace KORVELT::brdf
