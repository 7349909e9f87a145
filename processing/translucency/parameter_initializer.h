// Starting values of an estimation: the base of the initializers that set every channel's
// absorption and scattering from a simple model before any simulation, the samples they take
// from the measured data sets, and the Kubelka-Munk initializer, the one there is.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "processing/translucency/fitting_base.h"
#include "processing/translucency/kubelka_munk_fitter.h"
#include "processing/translucency/render_spectrum.h"
#include "processing/translucency/spectral_config.h"

namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::translucency {

class Metric;
class TranslucentMaterial;

// One point of the simple model, all channels.
struct InitializerSample {
    std::array<double, 3> position{};
    std::array<double, 3> direction{0.0, 0.0, 1.0};
    std::array<double, 3> cameraPosition{};
    std::shared_ptr<FittingBase::DataLightSource> lightSource;
    double thickness = 0.0;
    std::vector<double> measured;
    // Empty for transmission samples.
    std::vector<double> backingReflectance;
    bool transmission = false;
};

class ParameterInitializer : public FittingBase {
public:
    using DataSetList = std::vector<std::shared_ptr<FittingBase::DataSet>>;

    struct Result {
        // (sigma_a, sigma_s) per channel.
        std::vector<std::pair<double, double>> channelParameters;
        // Per sample, in sample order.
        std::vector<RenderSpectrumT<float>> measuredSpectra;
        std::vector<RenderSpectrumT<float>> modelledSpectra;
        // Mean over the channels of the fit error.
        double meanError = 0.0;
    };

    explicit ParameterInitializer(std::shared_ptr<const Metric> metric);

    virtual void setAccumulationMode(int mode) { accumulationMode = mode; }
    virtual void computeParameters(Result& result, const TranslucentMaterial& material,
                                   const std::vector<InitializerSample>& samples,
                                   utils::ProgressListener* listener) = 0;

    void setData(const DataSetList& sets, const SpectralConfig& config);
    // Sets sigma_a, sigma_s and g (0) of the material. std::runtime_error "Data channel count
    // mismatch" (also without data or curve), "Initial error too high (<e>), maybe broken data"
    // above 10000 or not finite, "Result from parameter initialization (sigma_a=<v>) invalid for
    // channel <i>" (or sigma_s) for a coefficient below 0 or not finite; channels before it are
    // written.
    void initialize(TranslucentMaterial& material, utils::ProgressListener* listener);
    // Of every data set in order, by its backing: black-and-white (two samples per curve, of the
    // simple-model curves: a quarter up over the black part, three quarters up over the white),
    // none with the light below (transmission, of the curves), perfectly diffuse (one per
    // simple-model curve). std::runtime_error "Unsupported dataset in initializer" for any other,
    // "Invalid piece index" for a curve off the chip.
    void collectSamples(std::vector<InitializerSample>& samples) const;

    DataSetList dataSets;
    SpectralConfig spectralConfig{true, 0, 0.0f, 0.0f};
    int accumulationMode = 0;
    std::shared_ptr<const Metric> metric;
};

// "kubelka-munk" in any ASCII letter case: a Kubelka-Munk initializer with transform type 3 and
// its variant. std::runtime_error "Unknown initializer type: " and the name otherwise.
std::shared_ptr<ParameterInitializer> createParameterInitializer(const std::string& name,
                                                                 std::shared_ptr<const Metric> metric);

class ParameterInitializerKubelkaMunk : public ParameterInitializer, public KubelkaMunkFitter {
public:
    struct ChannelFit {
        KubelkaMunk::Parameters km;
        double sigmaA = 0.0;
        double sigmaS = 0.0;
        double error = 0.0;
    };

    // The fitter accumulates "balanced" until setAccumulationMode says otherwise.
    ParameterInitializerKubelkaMunk(std::shared_ptr<const Metric> metric, int transformType, bool variant);

    // Goes to the fitter.
    void setAccumulationMode(int mode) override { accumulationType = mode; }
    // Channel by channel, under its share of the listener's range.
    void computeParameters(Result& result, const TranslucentMaterial& material,
                           const std::vector<InitializerSample>& samples, utils::ProgressListener* listener) override;
    // With debug output, "kubelka-munk_chan<jj>.txt": K S, sigma_a sigma_s, then per sample its
    // thickness, backing (0 for a transmission), measured and model value.
    ChannelFit fitChannel(int channel, const std::vector<InitializerSample>& samples,
                          utils::ProgressListener* listener) const;

    int transformType;
    bool transformVariant;
};

}  // namespace KORVELT::translucency
