// The root of the analytic BRDF model family. A model object holds the shape of a BRDF, never
// its parameter values: colours, lobe, Fresnel and sheen parameters are caller-owned arrays
// passed on every call, so one object serves every texel and every fit iteration. Every
// evaluation returns the BRDF times max(normal . light, 0).
//
// The virtual operations keep their declaration order: the model families name their
// overrides by it. This header stays light (no image or texture-table headers) because every
// model header and most fitters include it.
#pragma once

#include <cstdint>
#include <utility>

#include "processing/brdf/brdf_enumerations.h"

namespace ov {
template <class T>
class Image;
}

namespace axf {
enum AxFTextureType : std::int32_t;
}

namespace KORVELT::brdf {

template <class T>
class LambertBasedBrdfModel {
public:
    // Per-channel buffers of the evaluator up to this many channels stay on the stack; more
    // channels (rare spectral counts) fall back to one heap block per call.
    static constexpr std::uint64_t inlineChannelCapacity = 64;

    LambertBasedBrdfModel() = default;
    LambertBasedBrdfModel(const LambertBasedBrdfModel&) = default;
    LambertBasedBrdfModel& operator=(const LambertBasedBrdfModel&) = default;

    // Identity.
    virtual ~LambertBasedBrdfModel();
    virtual ov::SmartEnum<EBrdfModelTypeBase> getModelName() const = 0;
    virtual ov::SmartEnum<EBrdfModelVariantBase> getModelVariant() const;

    // Evaluation.
    virtual T getSpecularNormalization(const T* lobe) const = 0;
    virtual T evaluateSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                                   T cosLight) const = 0;
    virtual T evaluateNormalizedSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light,
                                             const T* view, T cosLight) const;
    virtual T evaluateEnergyCompensation(T cosLight, T cosView, const T* lobe, const T* fresnel) const;
    virtual T evaluateEnergyCompensationWithFresnel(T cosLight, T cosView, const T* lobe, const T* fresnel,
                                                    T specularWeight) const;
    virtual T evaluateFresnel(T cosHalf, T specularValue, const T* fresnel) const;
    virtual T evaluateSheenLobe(T* sheenAlbedo, const T* normal, const T* light, const T* view, T cosLight,
                                const T* sheenParams) const;
    virtual T getSheenAlbedoScaling(const T* sheenColor, std::uint64_t channelCount, T sheenAlbedo) const;
    virtual void evaluateBatch(const T* normal, T rotation, const T* diffuse, const T* specular, const T* lobe,
                               const T* fresnel, const T* lights, const T* views, T* values,
                               std::uint64_t count) const;
    virtual T evaluateGeometryTerm(T rotation, const T* lobe, const T* light, const T* view,
                                   const T* half) const;
    virtual T evaluateGrazingFactor(T rotation, const T* lobe, const T* direction) const;

    // Lobe width and parameter counts. The second width entry takes a mutable block and
    // answers as the first.
    virtual T getLobeWidth(const T* lobe) const = 0;
    virtual T getLobeWidth(T* lobe) const;
    virtual T lobeParameterFromWidth(T width) const = 0;
    virtual std::pair<T, T> getLobeWidths(const T* lobe) const;
    virtual T getLobeWidthScaled(const T* lobe) const;
    virtual int getNumParameters(axf::AxFTextureType type) const;
    virtual int getNumSpecularLobeParameters() const = 0;
    virtual int getNumGaussianLobeParameters() const;
    virtual int getNumLobes() const;
    virtual int getNumFresnelParameters() const;
    virtual int getNumSheenLobeParameters() const;

    // Feature flags.
    virtual bool isEnergyPreserving() const;
    virtual bool isAnisotropic() const;
    virtual bool hasFresnel() const;
    virtual bool hasSheenLobe() const;
    virtual bool hasColoredFresnel() const;
    virtual bool hasNormalizedFresnel() const;

    // Fresnel and lobe initialisation and bounds.
    virtual void getInitialFresnel(T* fresnelOut, int mode) const;
    virtual void setInitialUserFresnel(T f0);
    virtual void setFresnelUpperBound(T f0);
    virtual T getFresnelNormalization(T f0) const;
    virtual void initSpecularLobeParameters(T* lobe, T gloss, T aspect) const;
    virtual void initDefaultSpecularLobeParameters(T* lobe) const = 0;
    virtual void scaleSpecularLobeParameters(T* lobe, T factor, int boundsIndex) const = 0;
    virtual T lobeParameterFromGloss(T gloss, int index) const = 0;
    virtual T glossFromLobeParameter(T value, int index) const = 0;
    virtual T getGlossUpperBound(int index) const = 0;
    virtual T getGlossLowerBound(int index) const = 0;
    virtual T* getSheenLobeParameters(T* params) const;
    virtual const T* getSheenLobeParameters(const T* params) const;
    virtual T getMinSheenRoughness() const;
    virtual T getMaxSheenRoughness() const;
    virtual void initSheenLobeParameters(T* sheenParams, T roughness) const;
    virtual void initSheenLobeParameters(T* sheenParams) const;

    // Bounded optimisation, regularisation and penalties. Optimiser vectors hold the lobe
    // values, then the Fresnel values; sheen values are packed on their own.
    virtual void prepareSpecularParametersForBoundedOptimization(const T* lobe, const T* fresnel,
                                                                 T* optimizerValues, int boundsIndex) const;
    virtual void restoreSpecularParametersFromBoundedOptimization(const T* optimizerValues, T* lobe,
                                                                  int boundsIndex = 0) const;
    virtual void restoreParametersFromBoundedOptimization(const T* optimizerValues, T* lobe, T* fresnel,
                                                          int boundsIndex = 0) const = 0;
    virtual T prepareFresnelParametersForBoundedOptimization(const T* fresnel, T* optimizerValue) const;
    virtual void restoreFresnelParametersFromBoundedOptimization(const T* optimizerValue, T* fresnel) const;
    virtual void prepareSheenLobeParametersForBoundedOptimization(const T* sheenParams, T* optimizerValues) const;
    virtual void restoreSheenLobeParametersFromBoundedOptimization(const T* optimizerValues, T* sheenParams) const;
    virtual T getSheenRegularizationWeight(T unused, const T* sheenParams) const;
    virtual T getSheenBoundViolationCost(const T* sheenOptimizerValues, const T* limits) const;
    virtual void canonicalizeAnisotropy(T* lobe, T* rotation) const;
    virtual T getSpecularRegularizationWeight(T unused, const T* lobe, const T* other, int boundsIndex) const;
    virtual T getSpecularBoundViolationCost(const T* lobeOptimizerValues, int boundsIndex, const T* other) const;
    virtual T getFresnelBoundViolationCost(const T* fresnelOptimizerValue) const;

    // Per-sample caches: callers allocate one block of count records of these byte sizes.
    virtual int getGeometryCacheSize() const;
    virtual void precomputeGeometry(const T* normal, T rotation, T weight, const T* light, const T* view,
                                    void* record) const;
    virtual void evaluateFromGeometryCache(T* value, const T* diffuse, const T* specular, const T* lobe,
                                           const T* fresnel, const void* record) const;
    virtual int getTermsCacheSize() const;
    virtual void precomputeTerms(const T* normal, T rotation, T weight, const T* light, const T* view,
                                 void* record) const;
    virtual void computeBrdfTermsFromCache(T* terms, const T* lobe, const void* record) const;

    // Parameter images: fitted anisotropic lobes and rotations to their stored form.
    virtual bool canConvertParameterImage(int direction, axf::AxFTextureType type,
                                          const ov::Image<T>* image) const;
    virtual bool convertParameterImage(int direction, axf::AxFTextureType type, ov::Image<T>* target,
                                       std::uint64_t width, std::uint64_t height, std::uint64_t depth,
                                       const ov::Image<T>* source, const ov::Image<T>* secondSource) const;

    // The full evaluator: values[k] for channelCount channels of one direction pair. Sheen is
    // added only when both sheen arrays are given.
    void evaluateBrdf(T* values, std::uint64_t channelCount, const T* normal, T rotation, const T* diffuse,
                      const T* specular, const T* lobe, const T* fresnel, const T* light, const T* view,
                      T specularWeight, const T* sheenColor, const T* sheenParams) const;
};

extern template class LambertBasedBrdfModel<float>;
extern template class LambertBasedBrdfModel<double>;

}  // namespace KORVELT::brdf
