// The six Blinn-Phong models: a cosine power of the angle between the normal and the half
// vector, with the V-Ray and Ashikhmin-Shirley denominators.
#include "processing/brdf/phong_brdf_models.h"

#include <algorithm>

#include "processing/brdf/detail/phong_based_brdf_model_impl.h"

namespace KORVELT::brdf {

namespace {

// The unnormalised half vector light + view and its length; the unit form is taken only where
// a lobe needs it (the zero vector stays zero).
struct Half {
    float h[3];
    float length;

    // When light and view are exactly opposite, their sum has length 0 and is copied unchanged,
    // which avoids a division of 0 by 0.
    void unit(float* u) const {
        for (int i = 0; i < 3; ++i) u[i] = length != 0.0f ? h[i] / length : h[i];
    }
    // view . h / |h|
    float viewCosine(const float* view) const {
        // Light (0, 0, 1) and view (0.8, 0, 0.6) give h = (0.8, 0, 1.6) with length 1.789, so the
        // cosine is 1.6 / 1.789 = 0.894. A zero h yields 0, which the callers raise to 1e-6 before
        // dividing by it.
        const float c = detail::dot3(view, h);
        return length != 0.0f ? c / length : c;
    }
};

// Both directions should have unit length, or the sum leans towards the longer one. The length is
// computed once here and then shared by the lobe and the denominator.
[[gnu::always_inline]] inline Half halfOf(const float* light, const float* view) {
    Half r;
    for (int i = 0; i < 3; ++i) r.h[i] = light[i] + view[i];
    r.length = std::sqrt(detail::dot3(r.h, r.h));
    return r;
}

// (normal . h / |h|)^n, 0 when normal . h <= 0.
[[gnu::always_inline]] inline float blinnLobe(const float* normal, const Half& half, float n) {
    // The sign test also guards the division: a zero half vector gives c = 0 and never reaches it,
    // and pow never sees a negative base. With a cosine of 0.894 and n = 10 the lobe is about
    // 0.328.
    const float c = detail::dot3(normal, half.h);
    return c > 0.0f ? std::pow(c / half.length, n) : 0.0f;
}

// For the models without a denominator, which have no further use for the half vector.
[[gnu::always_inline]] inline float blinnLobe(const float* normal, const float* light, const float* view, float n) {
    return blinnLobe(normal, halfOf(light, view), n);
}

// The larger of the two normal cosines times view . h / |h|. Flooring cosView also bounds the
// maximum when cosLight is zero or negative, so the product stays at about 1e-12 or above and can
// be divided by.
[[gnu::always_inline]] inline float ashikhminShirleyDenominator(const float* normal, const Half& half, const float* view, float cosLight) {
    const float cosView = std::max(detail::dot3(normal, view), 1e-6f);
    return std::max(cosView, cosLight) * std::max(half.viewCosine(view), 1e-6f);
}

}  // namespace

// All the Blinn-Phong classes report this one name, so it alone does not tell them apart.
template <class T, class Derived, int I>
ov::SmartEnum<EBrdfModelTypeBase> BlinnPhongBrdfModel<T, Derived, I>::getModelName() const {
    ov::SmartEnum<EBrdfModelTypeBase> name;
    name.assign(EBrdfModelTypeBase::BlinnPhong);
    return name;
}

template <class T>
[[gnu::always_inline]] inline T BlinnPhong77BrdfModel<T>::lobeFunction(const T* normal, const T* exponent, const T* light,
                                                 const T* view, T) {
    return blinnLobe(normal, light, view, exponent[0]);
}
template <class T>
[[gnu::always_inline]] inline T BlinnPhong77BrdfModel<T>::normalization(const T*) {
    // The exponent is ignored: raising it narrows the lobe but leaves its peak at the same height.
    return invPi;
}

template <class T>
[[gnu::always_inline]] inline T BlinnPhongNormalizedBrdfModel<T>::lobeFunction(const T* normal, const T* exponent,
                                                         const T* light, const T* view, T) {
    return blinnLobe(normal, light, view, exponent[0]);
}
template <class T>
[[gnu::always_inline]] inline T BlinnPhongNormalizedBrdfModel<T>::normalization(const T* exponent) {
    // Grows with the exponent to make up for the narrower lobe: exponent 10 gives 12 * inv8Pi.
    return (exponent[0] + 2.0f) * detail::inv8Pi;
}

template <class T>
[[gnu::always_inline]] inline T BlinnPhongCosineLobeLikeBrdfModel<T>::lobeFunction(const T* normal, const T* exponent,
                                                             const T* light, const T* view,
                                                             T cosLight) {
    // The half vector is the same when light and view are swapped, but cosLight is not, so this
    // lobe is not symmetric in the two directions. It fades to zero as the light nears the
    // horizon.
    return blinnLobe(normal, light, view, exponent[0]) * cosLight;
}
template <class T>
[[gnu::always_inline]] inline T BlinnPhongCosineLobeLikeBrdfModel<T>::normalization(const T* exponent) {
    return (exponent[0] + 6.0f) * detail::inv8Pi;
}

template <class T>
[[gnu::always_inline]] inline T BlinnPhongNormalizedVRayBrdfModel<T>::lobeFunction(const T* normal, const T* exponent,
                                                             const T* light, const T* view, T) {
    // Kept in a local because both the lobe and the divisor need it.
    const Half half = halfOf(light, view);
    const float d = blinnLobe(normal, half, exponent[0]);
    // A zero lobe skips the second dot product. Otherwise the floor bounds the divisor: a lobe of
    // 0.328 over a cosine of 0.894 gives about 0.366.
    return d == 0.0f ? 0.0f : d / std::max(half.viewCosine(view), 1e-6f);
}
template <class T>
[[gnu::always_inline]] inline T BlinnPhongNormalizedVRayBrdfModel<T>::normalization(const T* exponent) {
    return (exponent[0] + 1.0f) * detail::inv8Pi;
}

// The anisotropic form blends the two axis exponents by the half vector's direction in the
// coordinates the directions come in; the rotation is not applied.
template <class T, int I>
[[gnu::always_inline]] inline T BlinnPhongNormalizedASBrdfModel<T, I>::lobeFunction(const T* normal, const T* exponent, const T* light,
                                                      const T* view, T cosLight) {
    const Half half = halfOf(light, view);
    // The isotropic form (I == 1) uses this exponent alone; exponent[1] is read only when I == 0,
    // so only then must the array hold two values.
    float e = exponent[0];
    if constexpr (I == 0) {
        float u[3];
        half.unit(u);
        // 1 - z^2 > 0 rather than z < 1: a half vector straight down would divide 0 by 0.
        const float sin2 = 1.0f - u[2] * u[2];
        // For a unit vector the squares of u[0] and u[1] add up to sin2, so this is a weighted
        // mean of the two exponents. With u = (0.48, 0.36, 0.8) the weights are 0.64 and 0.36, and
        // exponents 100 and 50 blend to 82. Along the z axis no direction exists to blend by;
        // exponent 0 then makes the lobe 1, the value any exponent gives when the normal lies on
        // that axis too.
        e = sin2 > 0.0f ? (u[0] * u[0] * e + u[1] * u[1] * exponent[1]) / sin2 : 0.0f;
    }
    const float d = blinnLobe(normal, half, e);
    return d / ashikhminShirleyDenominator(normal, half, view, cosLight);
}

template <class T, int I>
[[gnu::always_inline]] inline T BlinnPhongNormalizedASBrdfModel<T, I>::normalization(const T* exponent) {
    // The geometric mean of the two axis terms: exponents 3 and 15 give sqrt(4 * 16) = 8 times
    // inv8Pi. Equal exponents reduce to the isotropic formula below.
    if constexpr (I == 0) return std::sqrt((exponent[0] + 1.0f) * (exponent[1] + 1.0f)) * detail::inv8Pi;
    return (exponent[0] + 1.0f) * detail::inv8Pi;
}

// The member templates are defined in this source file, so other sources can link only to the
// forms instantiated from here on. A new model needs an entry in each of the three groups, and its
// last argument must agree throughout: 1 for isotropic, 0 for anisotropic.
template class PhongBasedBrdfModel<float, BlinnPhong77BrdfModel<float>, 1>;
template class PhongBasedBrdfModel<float, BlinnPhongNormalizedBrdfModel<float>, 1>;
template class PhongBasedBrdfModel<float, BlinnPhongCosineLobeLikeBrdfModel<float>, 1>;
template class PhongBasedBrdfModel<float, BlinnPhongNormalizedVRayBrdfModel<float>, 1>;
template class PhongBasedBrdfModel<float, BlinnPhongNormalizedASBrdfModel<float, 1>, 1>;
template class PhongBasedBrdfModel<float, BlinnPhongNormalizedASBrdfModel<float, 0>, 0>;
template class BlinnPhongBrdfModel<float, BlinnPhong77BrdfModel<float>, 1>;
template class BlinnPhongBrdfModel<float, BlinnPhongNormalizedBrdfModel<float>, 1>;
template class BlinnPhongBrdfModel<float, BlinnPhongCosineLobeLikeBrdfModel<float>, 1>;
template class BlinnPhongBrdfModel<float, BlinnPhongNormalizedVRayBrdfModel<float>, 1>;
template class BlinnPhongBrdfModel<float, BlinnPhongNormalizedASBrdfModel<float, 1>, 1>;
template class BlinnPhongBrdfModel<float, BlinnPhongNormalizedASBrdfModel<float, 0>, 0>;
template class BlinnPhong77BrdfModel<float>;
template class BlinnPhongNormalizedBrdfModel<float>;
template class BlinnPhongCosineLobeLikeBrdfModel<float>;
template class BlinnPhongNormalizedVRayBrdfModel<float>;
template class BlinnPhongNormalizedASBrdfModel<float, 1>;
template class BlinnPhongNormalizedASBrdfModel<float, 0>;

}  // namespace KORVELT::brdf
