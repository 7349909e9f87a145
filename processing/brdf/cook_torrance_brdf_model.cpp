// Cook-Torrance lobe, bounds and optimiser packing of its Beckmann roughness.
#include "processing/brdf/cook_torrance_brdf_model.h"
#include "processing/brdf/detail/vector3.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "processing/minimizer/bounded_parameters.h"

namespace KORVELT::brdf {

namespace {

using detail::dot3;

// Optimiser bounds of 0.1 / m, as each precision stores them.
template <class T>
struct RoughnessPacking;
// Evaluates the specular lobe for one pair of light and view directions and converts its roughness
// to and from gloss, lobe width and unbounded optimiser values. The lobe parameters are a flat
// array of one or two roughness values, and the packed form keeps that order with the Fresnel
// values behind it. Prepare and restore must therefore get matching null or non-null pointers. The
// distribution and shadowing come from the template arguments, and the instances at the end are
// the ones other sources link against.
template <>
struct RoughnessPacking<float> {
    // The reciprocal swaps the ends: roughness 0.7 gives the low bound 0.1 / 0.7 = 0.142857, and
    // 0.001 gives the high bound 0.1 / 0.001 = 100.
    static constexpr float lo = 0.14285715f;
    static constexpr float hi = 100.0f;
    static float toUnbounded(float v) { return minimizer::toUnboundedParameter(v, lo, hi, 1); }
    static float fromUnbounded(float v) { return minimizer::fromUnboundedParameter(v, lo, hi, 1); }
};
template <>
struct RoughnessPacking<double> {
    // These differ from the float bounds because the roughness limits are floats widened to
    // double: 0.001f is 0.00100000004749745, and 0.1 divided by it is 99.99999525.
    static constexpr double lo = 0.14285714528998555;
    static constexpr double hi = 99.9999952502551;
    static double toUnbounded(double v) { return minimizer::toUnboundedParameterDouble(v, lo, hi, 1); }
    static double fromUnbounded(double v) { return minimizer::fromUnboundedParameterDouble(v, lo, hi, 1); }
};

// acos(sqrt(1 - m))^2 of a roughness clamped to [0, 1].
template <class T>
T widthOfRoughness(T m) {
    // The clamp keeps sqrt and acos in their domains. Roughness 0.25 gives acos(0.866) = 0.5236
    // and a width of 0.274.
    const T a = std::acos(std::sqrt(T(1) - std::clamp(m, T(0), T(1))));
    return a * a;
}

}  // namespace

#define OV_CT_TEMPLATE template <class T, int A, class D, class FresnelTerm, class G, int I>
#define OV_CT CookTorranceBrdfModel<T, A, D, FresnelTerm, G, I>

OV_CT_TEMPLATE
ov::SmartEnum<EBrdfModelTypeBase> OV_CT::getModelName() const {
    ov::SmartEnum<EBrdfModelTypeBase> name;
    name.assign(EBrdfModelTypeBase::CookTorrance);
    return name;
}

OV_CT_TEMPLATE
T OV_CT::getSpecularNormalization(const T*) const {
    return T(1);
}

OV_CT_TEMPLATE
T OV_CT::evaluateSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                              T cosLight) const {
    // The qualified name calls this class's version directly, without virtual dispatch, so a
    // derived override is not picked up here.
    return OV_CT::evaluateNormalizedSpecularLobe(normal, rotation, lobe, light, view, cosLight);
}

OV_CT_TEMPLATE
T OV_CT::evaluateNormalizedSpecularLobe(const T* normal, T, const T* lobe, const T* light, const T* view,
                                        T cosLight) const {
    if constexpr (I == 0) {
        // Thrown at run time so that the anisotropic class still instantiates and its packing,
        // gloss and width methods stay usable.
        throw std::runtime_error("Anisotropic CookTorrance not implemented yet!");
    } else {
        const T cosView = std::max(dot3(normal, view), T(0));
        if (cosView < T(grazingCosine)) return T(0);
        T h[3] = {light[0] + view[0], light[1] + view[1], light[2] + view[2]};
        const T length = std::sqrt(dot3(h, h));
        // Opposite light and view add up to a zero vector; it stays zero here instead of becoming
        // NaN, and cosHalf is then 0.
        if (length != T(0))
            for (T& x : h) x /= length;
        const T cosHalf = std::max(dot3(normal, h), T(0));
        if (cosHalf < T(grazingCosine)) return T(0);
        // A vanishing roughness would give 0 / 0 in the distribution; the lobe is then 0.
        if (lobe[0] * lobe[0] <= T(smallestRoughness)) return T(0);
        const T g = G::evaluate(cosHalf, cosLight, cosView, dot3(view, h));
        // The division is by cosView alone, not by cosLight * cosView, so the light's cosine is
        // already part of the result. No Fresnel factor is applied.
        return D::evaluate(lobe[0], cosHalf) * g / (T(3.14159265358979323846) * cosView);
    }
}

OV_CT_TEMPLATE
T OV_CT::getLobeWidth(const T* lobe) const {
    if constexpr (I == 0) return widthOfRoughness((lobe[0] + lobe[1]) / T(2));
    return widthOfRoughness(lobe[0]);
}

OV_CT_TEMPLATE
std::pair<T, T> OV_CT::getLobeWidths(const T* lobe) const {
    if constexpr (I == 0) return {widthOfRoughness(lobe[0]), widthOfRoughness(lobe[1])};
    return LambertBasedBrdfModel<T>::getLobeWidths(lobe);
}

OV_CT_TEMPLATE
T OV_CT::lobeParameterFromWidth(T width) const {
    // Inverse of widthOfRoughness: a width of 0.274 has the root 0.5236, whose squared cosine is
    // 0.75, which gives 0.25 back. Past (pi / 2)^2 = 2.467 the cosine grows again, so larger
    // widths no longer give rougher lobes.
    const T c = std::cos(std::sqrt(std::max(width, T(0))));
    return T(1) - c * c;
}

OV_CT_TEMPLATE
int OV_CT::getNumSpecularLobeParameters() const {
    return I == 1 ? 1 : 2;
}

OV_CT_TEMPLATE
bool OV_CT::isAnisotropic() const {
    return I == 0;
}

// The start roughness is a straight line in the gloss, neither clamped nor bounded.
OV_CT_TEMPLATE
void OV_CT::initSpecularLobeParameters(T* lobe, T gloss, T aspect) const {
    const T m = T(0.65) - T(0.6) * gloss;
    if constexpr (I == 0) {
        // Keeps the mean at m and the ratio at aspect: m = 0.35 with aspect 3 gives 0.175 and
        // 0.525.
        lobe[0] = T(2) * m / (aspect + T(1));
        lobe[1] = T(2) * m * aspect / (aspect + T(1));
    } else {
        (void)aspect;
        lobe[0] = m;
    }
}

OV_CT_TEMPLATE
void OV_CT::initDefaultSpecularLobeParameters(T* lobe) const {
    initSpecularLobeParameters(lobe, T(0.5), T(1));
}

OV_CT_TEMPLATE
void OV_CT::scaleSpecularLobeParameters(T* lobe, T factor, int) const {
    for (int j = 0; j < getNumSpecularLobeParameters(); ++j)
        lobe[j] = std::clamp(lobe[j] / factor, lowestRoughness, highestRoughness);
}

OV_CT_TEMPLATE
T OV_CT::lobeParameterFromGloss(T gloss, int) const {
    // A different line from the one in initSpecularLobeParameters: gloss 0.5 gives 0.3505 here and
    // 0.35 there.
    const T g = std::clamp(gloss, T(0), T(1));
    return (T(1) - g) * highestRoughness + g * lowestRoughness;
}

OV_CT_TEMPLATE
T OV_CT::glossFromLobeParameter(T value, int) const {
    // The float path divides by a literal, the double path by the difference of the widened
    // limits; both must follow a change of the limits.
    const T divisor = std::is_same_v<T, double> ? lowestRoughness - highestRoughness : T(-0.699f);
    return std::clamp((value - highestRoughness) / divisor, T(0), T(1));
}

OV_CT_TEMPLATE
T OV_CT::getGlossUpperBound(int) const {
    return glossFromLobeParameter(lowestRoughness, 0);
}

OV_CT_TEMPLATE
T OV_CT::getGlossLowerBound(int) const {
    return glossFromLobeParameter(highestRoughness, 0);
}

OV_CT_TEMPLATE
void OV_CT::prepareSpecularParametersForBoundedOptimization(const T* lobe, const T* fresnel, T* optimizerValues,
                                                            int) const {
    T* out = optimizerValues;
    if (lobe) {
        for (int j = 0; j < getNumSpecularLobeParameters(); ++j)
            out[j] = RoughnessPacking<T>::toUnbounded(T(0.1) / lobe[j]);
        // Advanced only when a lobe was packed: with a null lobe the Fresnel values start at index
        // 0, as the restoring method expects.
        out += getNumSpecularLobeParameters();
    }
    if (fresnel) this->prepareFresnelParametersForBoundedOptimization(fresnel, out);
}

OV_CT_TEMPLATE
void OV_CT::restoreSpecularParametersFromBoundedOptimization(const T* optimizerValues, T* lobe, int) const {
    for (int j = 0; j < getNumSpecularLobeParameters(); ++j)
        lobe[j] = T(0.1) / RoughnessPacking<T>::fromUnbounded(optimizerValues[j]);
}

OV_CT_TEMPLATE
void OV_CT::restoreParametersFromBoundedOptimization(const T* optimizerValues, T* lobe, T* fresnel, int) const {
    if (lobe) {
        restoreSpecularParametersFromBoundedOptimization(optimizerValues, lobe);
        optimizerValues += getNumSpecularLobeParameters();
    }
    if (fresnel) this->restoreFresnelParametersFromBoundedOptimization(optimizerValues, fresnel);
}

OV_CT_TEMPLATE
void OV_CT::canonicalizeAnisotropy(T* lobe, T* rotation) const {
    if constexpr (I == 0) {
        // Puts the smaller roughness first and turns the frame by a quarter to keep the same
        // ellipse: (0.4, 0.1) at rotation 0.3 becomes (0.1, 0.4) at -1.2708. Equal values stay as
        // they are.
        if (lobe[0] > lobe[1]) {
            std::swap(lobe[0], lobe[1]);
            *rotation = *rotation >= T(0) ? *rotation - T(1.5707964f) : *rotation + T(1.5707964f);
        }
    } else {
        (void)lobe;
        (void)rotation;
    }
}

#undef OV_CT
#undef OV_CT_TEMPLATE

// N selects the Fresnel term divided by F0. This list must match the extern templates of the
// header, or a declared instance has no definition at link time.
#define OV_COOK_TORRANCE_INSTANCE(T, Term, N, I)                                                               \
    CookTorranceBrdfModel<T, 1, MicrofacetBeckmann<T>, NormalizedFresnelTerm<T, Term<T>, 1, N, 0>,            \
                          GeometryCookTorrance<T>, I>
template class OV_COOK_TORRANCE_INSTANCE(float, FresnelTermFull, 0, 1);
template class OV_COOK_TORRANCE_INSTANCE(float, FresnelTermFull, 0, 0);
template class OV_COOK_TORRANCE_INSTANCE(float, FresnelTermSchlick, 0, 1);
template class OV_COOK_TORRANCE_INSTANCE(float, FresnelTermSchlick, 0, 0);
template class OV_COOK_TORRANCE_INSTANCE(float, FresnelTermSchlick, 1, 1);
template class OV_COOK_TORRANCE_INSTANCE(float, FresnelTermSchlick, 1, 0);
template class OV_COOK_TORRANCE_INSTANCE(double, FresnelTermSchlick, 0, 1);

}  // namespace KORVELT::brdf
