// Gaussian lobe tables and the Gaussian2 wrapper.
#include "processing/brdf/gaussian_brdf_model.h"
#include "processing/brdf/detail/vector3.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <stdexcept>

#include "axf/nodes/texture_types.h"

namespace KORVELT::brdf {

namespace {

[[noreturn]] void notImplemented() {
    throw std::runtime_error("Not implemented");
}

using detail::dot3;

template <class T>
[[gnu::always_inline]] inline void normalizeIfNonZero(T* v) {
    const T length = std::sqrt(dot3(v, v));
    if (length != T(0))
        for (int i = 0; i < 3; ++i) v[i] /= length;
}

// N(sigma): the integral of exp(-theta^2 / (2 sigma^2)) over the hemisphere, fitted.
template <class T>
[[gnu::always_inline]] inline T lobeNormalization(T sigma) {
    const T s2 = sigma * sigma;
    const T p = T(0.099737905f) * s2 * s2 + T(0.007946787f) * s2 * sigma + T(0.15842627f) * s2 +
                T(0.0000097003694f) * sigma + T(0.15915492f);
    return T(6.2831855f) - T(1) / p;
}

// One table entry, read value by value: either an entry of the caller's table or the linear
// blend of two neighbouring entries. Values past the entry's end read as 0, so a lobe count
// times a parameter count below four never reads beyond the table.
template <class T>
struct EntryView {
    const T* first;
    const T* second;  // null: no blending
    T f;              // weight of second
    int length;

    T operator[](int j) const {
        if (j >= length) return T(0);
        if (!second) return first[j];
        return (T(1) - f) * first[j] + f * second[j];
    }
};

template <class T>
[[gnu::always_inline]] inline T lobeSum(const EntryView<T>& entry, int numLobes, int numLobeParameters, const T* m, T rotation) {
    // Most tables are isotropic: no trigonometry for the rotation they never use.
    const T ca = rotation != T(0) ? std::cos(rotation) : T(1);
    const T sa = rotation != T(0) ? std::sin(rotation) : T(0);
    T sum = T(0);
    for (int k = 0; k < numLobes; ++k) {
        const int base = k * numLobeParameters;
        T x = entry[base];
        const T y = entry[base + 1];
        const T sigma = entry[base + 2];
        const T w = entry[base + 3];
        // A lobe without width has no shape: it adds nothing rather than exp(-inf) / N(0).
        if (!(sigma > T(0))) continue;
        T sign = T(1);
        if (!(x >= T(-1) && x <= T(1))) {
            const T sx = x >= T(0) ? T(1) : T(-1);
            const T turns = std::floor(x / (T(2) * sx) + T(0.5f));
            if (std::fmod(turns, T(2)) != T(0)) sign = T(-1);
            const T u = (x + T(1)) / T(2);
            x = T(2) * (u - std::floor(u)) - T(1);
        }
        // No real third component when x^2 + y^2 > 1: the radicand is clamped at 0.
        const T z = sign * std::sqrt(std::max(T(1) - x * x - y * y, T(0)));
        const T d[3] = {ca * x + sa * y, -sa * x + ca * y, z};
        const T c = std::clamp(dot3(m, d), T(0), T(1));
        const T q = std::acos(c) / sigma;
        sum += w * std::exp(T(-0.5f) * q * q) / lobeNormalization(sigma);
    }
    return sum;
}

}  // namespace

template <class T, int I>
GaussianBrdfModel<T, I>::GaussianBrdfModel(int numLobes_, int numLobeParameters_, std::vector<T> thetaAngles_)
    : numLobes(numLobes_), numLobeParameters(numLobeParameters_), thetaAngles(std::move(thetaAngles_)) {}

template <class T, int I>
GaussianBrdfModel<T, I>::~GaussianBrdfModel() = default;

template <class T, int I>
ov::SmartEnum<EBrdfModelTypeBase> GaussianBrdfModel<T, I>::getModelName() const {
    ov::SmartEnum<EBrdfModelTypeBase> name;
    name.assign(EBrdfModelTypeBase::Gaussian);
    return name;
}

template <class T, int I>
T GaussianBrdfModel<T, I>::getSpecularNormalization(const T*) const {
    return T(1);
}

template <class T, int I>
T GaussianBrdfModel<T, I>::evaluateSpecularLobe(const T* n, T rotation, const T* lobe, const T* l, const T* v,
                                                T) const {
    if (thetaAngles.empty() || numLobes <= 0 || numLobeParameters <= 0) return T(0);

    // Frame around the mirrored view.
    T t[3] = {n[2], T(0), -n[0]};
    normalizeIfNonZero(t);
    const T nv2 = T(2) * dot3(n, v);
    const T r[3] = {nv2 * n[0] - v[0], nv2 * n[1] - v[1], nv2 * n[2] - v[2]};
    const T tr = dot3(t, r);
    if (std::fabs(tr) > T(0.99999f)) {
        if (std::fabs(r[0]) > std::fabs(r[1])) {
            const T s = std::sqrt(r[0] * r[0] + r[2] * r[2]);
            t[0] = -r[2] / s;
            t[1] = T(0);
            t[2] = r[0] / s;
        } else {
            const T s = std::sqrt(r[1] * r[1] + r[2] * r[2]);
            t[0] = T(0);
            t[1] = s != T(0) ? r[2] / s : T(0);
            t[2] = s != T(0) ? -r[1] / s : T(0);
        }
    } else {
        for (int i = 0; i < 3; ++i) t[i] -= tr * r[i];
        normalizeIfNonZero(t);
    }
    T b[3] = {r[1] * t[2] - r[2] * t[1], r[2] * t[0] - r[0] * t[2], r[0] * t[1] - r[1] * t[0]};
    normalizeIfNonZero(b);
    const T m[3] = {dot3(l, t), dot3(l, b), dot3(l, r)};

    const int entryLength = numLobes * numLobeParameters;
    if (thetaAngles.size() == 1)
        return lobeSum(EntryView<T>{lobe, nullptr, T(0), entryLength}, numLobes, numLobeParameters, m, rotation);

    const T theta =
        std::clamp(std::acos(std::clamp(dot3(n, v), T(-1), T(1))), thetaAngles.front(), thetaAngles.back());
    for (std::size_t i = 1; i < thetaAngles.size(); ++i) {
        const T a0 = thetaAngles[i - 1];
        const T a1 = thetaAngles[i];
        if (!(a0 <= theta && theta <= a1)) continue;
        // Two equal angles: entry i, not 0 / 0.
        const T f = a1 > a0 ? (theta - a0) / (a1 - a0) : T(1);
        const EntryView<T> entry{lobe + (i - 1) * entryLength, lobe + i * entryLength, f, entryLength};
        return lobeSum(entry, numLobes, numLobeParameters, m, rotation);
    }
    return T(0);
}

template <class T, int I>
T GaussianBrdfModel<T, I>::getLobeWidth(const T* lobe) const {
    const EntryView<T> entry{lobe, nullptr, T(0), numLobes * numLobeParameters};
    T width = T(0);
    for (int k = 0; k < numLobes; ++k) width = std::max(width, entry[k * numLobeParameters + 2]);
    return width;
}

template <class T, int I>
T GaussianBrdfModel<T, I>::lobeParameterFromWidth(T width) const {
    return width;
}

template <class T, int I>
int GaussianBrdfModel<T, I>::getNumSpecularLobeParameters() const {
    return 0;
}

template <class T, int I>
int GaussianBrdfModel<T, I>::getNumGaussianLobeParameters() const {
    return static_cast<int>(thetaAngles.size()) * numLobes * numLobeParameters;
}

template <class T, int I>
bool GaussianBrdfModel<T, I>::isAnisotropic() const {
    return I == 0;
}

template <class T, int I>
void GaussianBrdfModel<T, I>::initDefaultSpecularLobeParameters(T* lobe) const {
    std::fill(lobe, lobe + getNumGaussianLobeParameters(), T(0));
}

template <class T, int I>
void GaussianBrdfModel<T, I>::scaleSpecularLobeParameters(T*, T, int) const {
    notImplemented();
}

template <class T, int I>
T GaussianBrdfModel<T, I>::lobeParameterFromGloss(T, int) const {
    notImplemented();
}

template <class T, int I>
T GaussianBrdfModel<T, I>::glossFromLobeParameter(T, int) const {
    notImplemented();
}

template <class T, int I>
T GaussianBrdfModel<T, I>::getGlossUpperBound(int) const {
    notImplemented();
}

template <class T, int I>
T GaussianBrdfModel<T, I>::getGlossLowerBound(int) const {
    notImplemented();
}

template <class T, int I>
void GaussianBrdfModel<T, I>::restoreParametersFromBoundedOptimization(const T* optimizerValues, T* lobe,
                                                                       T*, int) const {
    if (lobe) std::copy(optimizerValues, optimizerValues + getNumGaussianLobeParameters(), lobe);
}

template <class T>
Gaussian2ModelBase<T>::Gaussian2ModelBase(int numLobes_, bool anisotropic_, std::size_t numThetaAngles_,
                                          std::size_t numIntegralThetaAngles_)
    : numLobes(numLobes_),
      anisotropic(anisotropic_),
      numThetaAngles(numThetaAngles_),
      numIntegralThetaAngles(numIntegralThetaAngles_) {}

template <class T>
int Gaussian2ModelBase<T>::getNumTableParameters() const {
    const std::size_t perValue = anisotropic ? 4 : 2;
    return static_cast<int>(perValue * (numThetaAngles * static_cast<std::size_t>(numLobes) + numIntegralThetaAngles));
}

template <class T>
Gaussian2BrdfModelWrapper<T>::Gaussian2BrdfModelWrapper(std::shared_ptr<LambertBasedBrdfModel<T>> model,
                                                        int numLobes_, std::size_t numThetaAngles_,
                                                        std::size_t numIntegralThetaAngles_)
    : Gaussian2ModelBase<T>(numLobes_, (assert(model), model->isAnisotropic()), numThetaAngles_,
                            numIntegralThetaAngles_),
      specularModel(std::move(model)) {}

template <class T>
Gaussian2BrdfModelWrapper<T>::~Gaussian2BrdfModelWrapper() = default;

template <class T>
ov::SmartEnum<EBrdfModelTypeBase> Gaussian2BrdfModelWrapper<T>::getModelName() const {
    ov::SmartEnum<EBrdfModelTypeBase> name;
    name.assign(EBrdfModelTypeBase::Gaussian2);
    return name;
}

template <class T>
int Gaussian2BrdfModelWrapper<T>::getNumParameters(axf::AxFTextureType type) const {
    if (type == axf::SpecularGaussianLobes) return this->getNumTableParameters();
    return specularModel->getNumParameters(type);
}

template <class T>
bool Gaussian2BrdfModelWrapper<T>::isAnisotropic() const {
    return this->anisotropic;
}

// Everything below goes to the wrapped model unchanged.
template <class T>
T Gaussian2BrdfModelWrapper<T>::getSpecularNormalization(const T* lobe) const {
    return specularModel->getSpecularNormalization(lobe);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::evaluateSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light,
                                                     const T* view, T cosLight) const {
    return specularModel->evaluateSpecularLobe(normal, rotation, lobe, light, view, cosLight);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::evaluateEnergyCompensation(T cosLight, T cosView, const T* lobe,
                                                           const T* fresnel) const {
    return specularModel->evaluateEnergyCompensation(cosLight, cosView, lobe, fresnel);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::evaluateEnergyCompensationWithFresnel(T cosLight, T cosView, const T* lobe,
                                                                      const T* fresnel, T specularWeight) const {
    return specularModel->evaluateEnergyCompensationWithFresnel(cosLight, cosView, lobe, fresnel, specularWeight);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::evaluateFresnel(T cosHalf, T specularValue, const T* fresnel) const {
    return specularModel->evaluateFresnel(cosHalf, specularValue, fresnel);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::evaluateGeometryTerm(T rotation, const T* lobe, const T* light, const T* view,
                                                     const T* half) const {
    return specularModel->evaluateGeometryTerm(rotation, lobe, light, view, half);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::evaluateGrazingFactor(T rotation, const T* lobe, const T* direction) const {
    return specularModel->evaluateGrazingFactor(rotation, lobe, direction);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::getLobeWidth(const T* lobe) const {
    return specularModel->getLobeWidth(lobe);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::lobeParameterFromWidth(T width) const {
    return specularModel->lobeParameterFromWidth(width);
}

template <class T>
std::pair<T, T> Gaussian2BrdfModelWrapper<T>::getLobeWidths(const T* lobe) const {
    return specularModel->getLobeWidths(lobe);
}

template <class T>
int Gaussian2BrdfModelWrapper<T>::getNumSpecularLobeParameters() const {
    return specularModel->getNumSpecularLobeParameters();
}

template <class T>
int Gaussian2BrdfModelWrapper<T>::getNumGaussianLobeParameters() const {
    return specularModel->getNumGaussianLobeParameters();
}

template <class T>
int Gaussian2BrdfModelWrapper<T>::getNumFresnelParameters() const {
    return specularModel->getNumFresnelParameters();
}

template <class T>
bool Gaussian2BrdfModelWrapper<T>::isEnergyPreserving() const {
    return specularModel->isEnergyPreserving();
}

template <class T>
bool Gaussian2BrdfModelWrapper<T>::hasFresnel() const {
    return specularModel->hasFresnel();
}

template <class T>
bool Gaussian2BrdfModelWrapper<T>::hasColoredFresnel() const {
    return specularModel->hasColoredFresnel();
}

template <class T>
bool Gaussian2BrdfModelWrapper<T>::hasNormalizedFresnel() const {
    return specularModel->hasNormalizedFresnel();
}

template <class T>
void Gaussian2BrdfModelWrapper<T>::getInitialFresnel(T* fresnelOut, int mode) const {
    specularModel->getInitialFresnel(fresnelOut, mode);
}

template <class T>
void Gaussian2BrdfModelWrapper<T>::initDefaultSpecularLobeParameters(T* lobe) const {
    specularModel->initDefaultSpecularLobeParameters(lobe);
}

template <class T>
void Gaussian2BrdfModelWrapper<T>::scaleSpecularLobeParameters(T* lobe, T factor, int boundsIndex) const {
    specularModel->scaleSpecularLobeParameters(lobe, factor, boundsIndex);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::lobeParameterFromGloss(T gloss, int index) const {
    return specularModel->lobeParameterFromGloss(gloss, index);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::glossFromLobeParameter(T value, int index) const {
    return specularModel->glossFromLobeParameter(value, index);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::getGlossUpperBound(int index) const {
    return specularModel->getGlossUpperBound(index);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::getGlossLowerBound(int index) const {
    return specularModel->getGlossLowerBound(index);
}

template <class T>
void Gaussian2BrdfModelWrapper<T>::restoreParametersFromBoundedOptimization(const T* optimizerValues, T* lobe,
                                                                            T* fresnel, int boundsIndex) const {
    specularModel->restoreParametersFromBoundedOptimization(optimizerValues, lobe, fresnel, boundsIndex);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::prepareFresnelParametersForBoundedOptimization(const T* fresnel,
                                                                               T* optimizerValue) const {
    return specularModel->prepareFresnelParametersForBoundedOptimization(fresnel, optimizerValue);
}

template <class T>
void Gaussian2BrdfModelWrapper<T>::restoreFresnelParametersFromBoundedOptimization(const T* optimizerValue,
                                                                                   T* fresnel) const {
    specularModel->restoreFresnelParametersFromBoundedOptimization(optimizerValue, fresnel);
}

template class GaussianBrdfModel<float, 0>;
template class GaussianBrdfModel<float, 1>;
template class Gaussian2ModelBase<float>;
template class Gaussian2BrdfModelWrapper<float>;

}  // namespace KORVELT::brdf
