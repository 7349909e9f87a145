// Specular reflection as tables of Gaussian lobes: `GaussianBrdfModel` sums lobes placed around
// the mirrored view, blended over a table of view angles; `Gaussian2BrdfModelWrapper` keeps the
// sizes of such a table beside an analytic model and evaluates through that model.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "processing/brdf/lambert_based_brdf_model.h"

namespace KORVELT::brdf {

// I = 1 isotropic, I = 0 anisotropic (only the flag differs). The lobe parameters of every
// call are the whole table: thetaAngles entries of numLobes lobes of numLobeParameters values,
// each lobe starting (x, y, sigma, weight).
template <class T, int I>
class GaussianBrdfModel final : public LambertBasedBrdfModel<T> {
public:
    using LambertBasedBrdfModel<T>::getLobeWidth;

    GaussianBrdfModel(int numLobes, int numLobeParameters, std::vector<T> thetaAngles);
    ~GaussianBrdfModel() override;

    ov::SmartEnum<EBrdfModelTypeBase> getModelName() const override;
    T getSpecularNormalization(const T* lobe) const override;
    T evaluateSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                           T cosLight) const override;
    T getLobeWidth(const T* lobe) const override;
    T lobeParameterFromWidth(T width) const override;
    int getNumSpecularLobeParameters() const override;
    int getNumGaussianLobeParameters() const override;
    bool isAnisotropic() const override;
    void initDefaultSpecularLobeParameters(T* lobe) const override;
    void scaleSpecularLobeParameters(T* lobe, T factor, int boundsIndex) const override;
    T lobeParameterFromGloss(T gloss, int index) const override;
    T glossFromLobeParameter(T value, int index) const override;
    T getGlossUpperBound(int index) const override;
    T getGlossLowerBound(int index) const override;
    void restoreParametersFromBoundedOptimization(const T* optimizerValues, T* lobe, T* fresnel,
                                                  int boundsIndex = 0) const override;

private:
    int numLobes;
    int numLobeParameters;
    std::vector<T> thetaAngles;
};

// The sizes of a Gaussian lobe table kept with a representation.
template <class T>
class Gaussian2ModelBase {
public:
    Gaussian2ModelBase(int numLobes, bool anisotropic, std::size_t numThetaAngles,
                       std::size_t numIntegralThetaAngles);

protected:
    // Values of the table: (4 anisotropic, else 2) per regular entry lobe and integral angle.
    int getNumTableParameters() const;

    int numLobes;
    bool anisotropic;
    std::size_t numThetaAngles;
    std::size_t numIntegralThetaAngles;
};

template <class T>
class Gaussian2BrdfModelWrapper final : public LambertBasedBrdfModel<T>, public Gaussian2ModelBase<T> {
public:
    using LambertBasedBrdfModel<T>::getLobeWidth;

    // specularModel must not be null; its anisotropy is taken once, here.
    Gaussian2BrdfModelWrapper(std::shared_ptr<LambertBasedBrdfModel<T>> specularModel, int numLobes,
                              std::size_t numThetaAngles, std::size_t numIntegralThetaAngles);
    ~Gaussian2BrdfModelWrapper() override;

    ov::SmartEnum<EBrdfModelTypeBase> getModelName() const override;
    T getSpecularNormalization(const T* lobe) const override;
    T evaluateSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                           T cosLight) const override;
    T evaluateEnergyCompensation(T cosLight, T cosView, const T* lobe, const T* fresnel) const override;
    T evaluateEnergyCompensationWithFresnel(T cosLight, T cosView, const T* lobe, const T* fresnel,
                                            T specularWeight) const override;
    T evaluateFresnel(T cosHalf, T specularValue, const T* fresnel) const override;
    T evaluateGeometryTerm(T rotation, const T* lobe, const T* light, const T* view,
                           const T* half) const override;
    T evaluateGrazingFactor(T rotation, const T* lobe, const T* direction) const override;
    T getLobeWidth(const T* lobe) const override;
    T lobeParameterFromWidth(T width) const override;
    std::pair<T, T> getLobeWidths(const T* lobe) const override;
    int getNumParameters(axf::AxFTextureType type) const override;
    int getNumSpecularLobeParameters() const override;
    int getNumGaussianLobeParameters() const override;
    int getNumFresnelParameters() const override;
    bool isEnergyPreserving() const override;
    bool isAnisotropic() const override;
    bool hasFresnel() const override;
    bool hasColoredFresnel() const override;
    bool hasNormalizedFresnel() const override;
    void getInitialFresnel(T* fresnelOut, int mode) const override;
    void initDefaultSpecularLobeParameters(T* lobe) const override;
    void scaleSpecularLobeParameters(T* lobe, T factor, int boundsIndex) const override;
    T lobeParameterFromGloss(T gloss, int index) const override;
    T glossFromLobeParameter(T value, int index) const override;
    T getGlossUpperBound(int index) const override;
    T getGlossLowerBound(int index) const override;
    void restoreParametersFromBoundedOptimization(const T* optimizerValues, T* lobe, T* fresnel,
                                                  int boundsIndex = 0) const override;
    T prepareFresnelParametersForBoundedOptimization(const T* fresnel, T* optimizerValue) const override;
    void restoreFresnelParametersFromBoundedOptimization(const T* optimizerValue, T* fresnel) const override;

private:
    std::shared_ptr<LambertBasedBrdfModel<T>> specularModel;
};

extern template class GaussianBrdfModel<float, 0>;
extern template class GaussianBrdfModel<float, 1>;
extern template class Gaussian2ModelBase<float>;
extern template class Gaussian2BrdfModelWrapper<float>;

}  // namespace KORVELT::brdf
