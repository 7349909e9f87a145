// The colour steps of the clustered SVBRDF fit, which reconcile the colour maps with each other
// and with the integral (luminance) fit: a uniform Fresnel factor split off the specular
// colour, the colour maps scaled to agree with the integral samples or to the integral result's
// luminance, and the repair of implausible colours pixel by pixel. Colours are compared in the
// fit's colour space (its three channels read as CIE XYZ), through the shared converter.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/fitting_step.h"

namespace KORVELT::brdf {
template <typename T>
class LambertBasedBrdfModel;
}
namespace KORVELT::fitting::brdffitting {
class BrdfInputSamples;
namespace metrics {
template <typename T>
class FitMetric;
}  // namespace metrics
}  // namespace KORVELT::fitting::brdffitting

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class ColorConverter;

// Fills a colour step's sample set, metric and converter; the fitter hands every colour step
// the same one.
template <typename T>
using ColorStepInitializer =
    std::function<void(boost::shared_ptr<brdffitting::BrdfInputSamples>&,
                       boost::shared_ptr<brdffitting::metrics::FitMetric<T>>&, boost::shared_ptr<ColorConverter<T>>&)>;

template <typename T>
class ColorAdjustmentStep : public FittingStep<T> {
public:
    StepStatistics& getStatistics() override { return statistics; }
    // std::bad_function_call for an empty initializer.
    void initialize(const ColorStepInitializer<T>& init) { init(samples, metric, converter); }

    StepStatistics statistics;
    boost::shared_ptr<brdffitting::BrdfInputSamples> samples;
    boost::shared_ptr<brdffitting::metrics::FitMetric<T>> metric;
    boost::shared_ptr<ColorConverter<T>> converter;
};

// Splits the specular colour into one Fresnel factor for the whole surface (the mean specular
// luminance, at most 1) and a specular colour divided by it.
template <typename T>
class FactorizeFresnelStep : public ColorAdjustmentStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

    StepStatistics& getStatistics() override { return ownStatistics; }

    StepStatistics ownStatistics;

protected:
    // Without a pixel or a positive finite factor the maps stay as they are.
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;
};

// Scales each pixel's colours by the weighted mean ratio of its colour samples' luminance to
// its integral samples, counting only ratios within (0.5, 1.5).
template <typename T>
class IntegralCorrectionStep : public ColorAdjustmentStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

    explicit IntegralCorrectionStep(const KORVELT::brdf::LambertBasedBrdfModel<T>* model) : model(model) {}

    const KORVELT::brdf::LambertBasedBrdfModel<T>* model;  // not owned; its sheen lobe decides the sheen map

protected:
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;
};

// Gives each colour the integral result's luminance at its pixel and keeps its chromaticity;
// a colour far darker than the integral (ratio above 1.5) is blended towards grey, fully so
// from 7.5 on.
template <typename T>
class ScaleColorByIntegralStep : public ColorAdjustmentStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

    explicit ScaleColorByIntegralStep(boost::shared_ptr<FittingData> integralResult)
        : integralResult(std::move(integralResult)) {}

    boost::shared_ptr<FittingData> integralResult;  // one-channel colour maps

protected:
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;
};

struct ColorOutlierOptions {
    bool desaturateDarkSpecular = false;
    bool desaturateDarkDiffuse = false;
    bool desaturateContraryHueSpecular = false;
    bool conserveEnergy = false;
    bool conserveEnergyCapped = false;
    bool checkIntegralLuminance = false;  // only with an integral result
    bool checkClusterColor = false;       // only with a per-cluster result
    bool unused = false;
    float diffuseDeltaEThreshold = 0.0f;  // 0 or less: no diffuse test
    float specularDeltaEThreshold = 0.0f;
};

template <typename T>
class ColorOutlierHandlingStep : public ColorAdjustmentStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

    ColorOutlierHandlingStep(boost::shared_ptr<FittingData> integralResult,
                             boost::shared_ptr<FittingData> clusterColorResult, std::int32_t threadCount,
                             bool normalizedFresnel, const ColorOutlierOptions& options)
        : integralResult(std::move(integralResult)),
          clusterColorResult(std::move(clusterColorResult)),
          normalizedFresnel(normalizedFresnel),
          threadCount(threadCount),
          options(options) {}

    boost::shared_ptr<FittingData> integralResult;      // may be empty
    boost::shared_ptr<FittingData> clusterColorResult;  // may be empty
    bool normalizedFresnel;
    std::int32_t threadCount;  // below 1 runs one thread
    ColorOutlierOptions options;

protected:
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;
};

// The energy rule: a diffuse and specular colour pair that reflects more than it receives in
// some channel is scaled back, the diffuse colour first. F is the pixel's Fresnel value and A
// its opacity; `cap` first limits the specular colour to F (normalised Fresnel) or 1. True when
// D or S changed.
bool applyEnergyConservation(std::array<float, 3>& diffuse, std::array<float, 3>& specular, float fresnel,
                             bool normalizedFresnel, float alpha, bool cap);

extern template class ColorAdjustmentStep<float>;
extern template class FactorizeFresnelStep<float>;
extern template class IntegralCorrectionStep<float>;
extern template class ScaleColorByIntegralStep<float>;
extern template class ColorOutlierHandlingStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
