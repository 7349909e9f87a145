// The refinement side of an estimation: the optimizer that owns the measured data sets (and
// their cropped working copies), judges a material by simulating them, and runs its ordered
// refinement steps; the contract through which those steps see it; and the step base.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "processing/translucency/engine_settings.h"
#include "processing/translucency/fitting_base.h"
#include "processing/translucency/spectral_config.h"

namespace KORVELT::utils {
class ProgressListener;
template <typename T>
class Texture;
}  // namespace KORVELT::utils

namespace KORVELT::translucency {

class HomogeneousTranslucentMaterial;
class Metric;
class ParameterDataSetSimulator;
class ParameterTransformation;
class TranslucentMaterial;

// What a refinement step may ask of the optimizer.
class ParameterOptimizerInterface {
public:
    using DataSetList = std::vector<std::shared_ptr<FittingBase::DataSet>>;

    virtual ~ParameterOptimizerInterface() = default;

    // One simulator per data set, in order, with the optimizer's error-evaluation settings.
    virtual std::vector<std::shared_ptr<ParameterDataSetSimulator>> createSimulators(
        const DataSetList& sets, const SpectralConfig& config,
        const HomogeneousTranslucentMaterial& material) const = 0;
    virtual const SpectralConfig& getSpectralConfig() const = 0;
    // As handed in: the middle of each curve is still there.
    virtual const DataSetList& getInputDataSets() const = 0;
    // Cropped to the two measurement windows.
    virtual const DataSetList& getDataSets() const = 0;
    virtual bool usesStochasticEngine() const = 0;
    // The input data sets with their curves reduced to one region per measurement window.
    virtual DataSetList getBandDataSets() const = 0;
};

class ParameterOptimizerStep : public FittingBase {
public:
    struct RefineResult {
        // One per channel, or one for a global step; empty for a skipped step.
        std::vector<double> errors;
    };

    ParameterOptimizerStep();

    // Updates the material in place.
    virtual RefineResult refineParameters(const ParameterOptimizerInterface* optimizer, TranslucentMaterial& material,
                                          utils::ProgressListener* listener) = 0;
    // The step's debug subfolder and parameter dump.
    virtual std::string getName() const = 0;
    // The action text while it runs.
    virtual std::wstring getDescription() const = 0;

    void setAccumulationMode(int mode) { accumulationMode = mode; }
    void setTransformation(std::shared_ptr<ParameterTransformation> value) { transformation = std::move(value); }

    // 0 avg, 1 max, 2 balanced.
    int accumulationMode = 0;
    std::shared_ptr<ParameterTransformation> transformation;
    // Only every n-th iteration is logged.
    int logInterval = 1;
};

class ParameterOptimizer : public FittingBase, public ParameterOptimizerInterface {
public:
    explicit ParameterOptimizer(std::shared_ptr<const Metric> metric);

    // Stores both and rebuilds the working copies.
    void setData(const DataSetList& sets, const SpectralConfig& config);
    // The step gets our debug output under its name.
    void addStep(std::shared_ptr<ParameterOptimizerStep> step);
    void setDebugOutput(const std::wstring& folder, int level) override;

    EngineSettings& getErrorSimulatorSettings() { return errorSimulatorSettings; }
    void setErrorSimulatorSettings(const EngineSettings& settings) { errorSimulatorSettings = settings; }
    void setImageSimulatorSettings(const EngineSettings& settings) { imageSimulatorSettings = settings; }
    void setDebugImageWidth(int width) { debugImageWidth = width; }

    void computeInitialError(const TranslucentMaterial& material, utils::ProgressListener* listener);
    // Every step in order, then the final error (logged with a listener), image and dump. When the
    // result's simulation stays above a convergence bound, warnings to the library logger (and the
    // listener): one names the channels whose fit ends at a minimum of its cost (readings no slab
    // gives; a channel that stopped just short of an edge of the slabs takes the edge), one the
    // worst of the others; the material is kept all the same. std::runtime_error
    // "Error too high in step <description>: <error>\n" for a step error above the metric's largest
    // acceptable one or not finite; the material keeps what the steps did.
    void optimize(TranslucentMaterial& material, utils::ProgressListener* listener);
    // The whole camera view of the last data set with a backing, or of the first when none has one.
    void renderDebugImage(const TranslucentMaterial& material, int width, double margin, utils::Texture<float>& texture,
                          utils::ProgressListener* listener) const;

    std::vector<std::shared_ptr<ParameterDataSetSimulator>> createSimulators(
        const DataSetList& sets, const SpectralConfig& config,
        const HomogeneousTranslucentMaterial& material) const override;
    const SpectralConfig& getSpectralConfig() const override { return spectralConfig; }
    const DataSetList& getInputDataSets() const override { return inputDataSets; }
    const DataSetList& getDataSets() const override { return dataSets; }
    bool usesStochasticEngine() const override { return errorSimulatorSettings.engineType != 1; }
    DataSetList getBandDataSets() const override;

    DataSetList inputDataSets;
    DataSetList dataSets;
    SpectralConfig spectralConfig{true, 0, 0.0f, 0.0f};
    EngineSettings errorSimulatorSettings{2, 0, 10000, 100, 10, 0.0, 0.0, 0.005};
    EngineSettings imageSimulatorSettings{2, 32, 2000000, 100, 10, 0.0, 0.0, 0.01};
    // Relative width of the two measurement windows of a curve.
    double windowWidth = 0.5;
    std::vector<std::shared_ptr<ParameterOptimizerStep>> steps;
    // 0 or less: no debug images.
    int debugImageWidth = 300;
    std::shared_ptr<const Metric> metric;
    // Convergence bounds of the result: its simulation against the working data sets, as relative
    // RMS over all values and as the mean DeltaL of each channel. Noise-free readings come back
    // within 1e-3 (a tenth of a unit of lightness); both widen by what a noise of
    // convergenceNoise (a share of each reading) leaves after the fit where a channel has more
    // distinct readings than its two coefficients.
    double convergenceRelativeRms = 1e-3;
    double convergenceDeltaL = 0.1;
    double convergenceNoise = 0.01;
    // A channel beyond its bounds whose cost with its absorption or its scattering at 0, or with
    // both times opaqueFactor, exceeds its cost at the estimate by no more than this share rests
    // on that edge of the model; where the edge costs less, the channel takes the edge's
    // coefficients (a fit comes to an edge only asymptotically). Such a channel, and one that no
    // step of boundStep lowers by more than this share, ends at a minimum: its readings lie
    // beyond what any slab gives, and it is warned of apart.
    double boundTolerance = 0.01;
    float opaqueFactor = 1000.0f;
    // A fit resting on an edge is a minimum along it: no step of this share in a coefficient left
    // free lowers the cost there by more than boundTolerance; elsewhere no step of either
    // coefficient or of both.
    float boundStep = 0.02f;

private:
    struct Errors {
        double relative = 0.0;
        double deltaE = 0.0;
    };
    // Simulates the data set afresh; the model curves go to `model`.
    Errors evaluate(const std::shared_ptr<FittingBase::DataSet>& set, const TranslucentMaterial& material,
                    std::vector<RegionValues>& model) const;
    // Scale factors of a channel's absorption and scattering.
    using Factors = std::pair<float, float>;
    // The candidate channels' costs under the metric, summed over the data sets, for their model
    // curves `models`; 0 for the other channels.
    std::vector<double> channelCosts(const std::vector<std::vector<RegionValues>>& models,
                                     const std::vector<bool>& candidates) const;
    // The material with the candidate channels' coefficients scaled, each by its own factors.
    TranslucentMaterial scaledMaterial(const TranslucentMaterial& material, const std::vector<bool>& candidates,
                                       const std::vector<Factors>& factors) const;
    // The candidate channels' costs with their coefficients scaled by `by`.
    std::vector<double> scaledCosts(const TranslucentMaterial& material, const std::vector<bool>& candidates,
                                    Factors by) const;
    // Of the candidate channels, those whose fit rests on an edge of the slabs the model gives;
    // those whose edge costs less than the estimate take its coefficients in `material`, and
    // `moved` says so.
    std::vector<bool> settleOnEdges(TranslucentMaterial& material, const std::vector<std::vector<RegionValues>>& models,
                                    const std::vector<bool>& candidates, bool& moved) const;
    // Of the candidate channels, those at a minimum of their cost: no step of boundStep of either
    // coefficient or of both lowers it by more than boundTolerance.
    std::vector<bool> atMinimum(const TranslucentMaterial& material, const std::vector<std::vector<RegionValues>>& models,
                                const std::vector<bool>& candidates) const;
    void writeDebugImageOf(const TranslucentMaterial& material, utils::ProgressListener* listener, double start,
                           const std::string& name) const;
};

// The two measurement windows of a curve list, centred at a quarter and three quarters of the
// y range of its regions, each `width` / 2 of that range wide.
std::vector<Band> measurementWindows(const std::vector<DataSetRegion>& regions, double width);

}  // namespace KORVELT::translucency
