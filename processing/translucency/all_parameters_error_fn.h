// Error functions over the simulated data sets: the shared state of the parameter error
// functions and the global one that varies g and every channel's coefficient pair at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/nonlinear_optim_base.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/translucent_material.h"

namespace KORVELT::translucency {

class Metric;
class ParameterDataSetSimulator;
class ParameterTransformation;
class RegionValues;

class ParameterErrorFnBase : public NonlinearOptimBase::ErrorFn {
public:
    ParameterErrorFnBase(const SpectralConfig& config,
                         const std::vector<std::shared_ptr<ParameterDataSetSimulator>>& simulators,
                         std::shared_ptr<const Metric> metric, std::shared_ptr<ParameterTransformation> transformation,
                         int accumulationType, bool debugEnabled, const std::filesystem::path& debugDirectory);

    // The current material rendered by simulator `index` over its data set's measured regions.
    void simulateDataSet(std::vector<RegionValues>& out, std::size_t index);

    int channelCount = 0;
    SpectralConfig spectralConfig;
    HomogeneousTranslucentMaterial material;
    std::vector<std::shared_ptr<ParameterDataSetSimulator>> simulators;
    int accumulationType = 0;
    bool debugEnabled = false;
    std::filesystem::path debugDirectory;
    std::shared_ptr<const Metric> metric;
    std::shared_ptr<ParameterTransformation> transformation;
};

// Parameters: g, then the transformation's pair of each channel.
class AllParametersErrorFn : public ParameterErrorFnBase {
public:
    AllParametersErrorFn(const SpectralConfig& config,
                         const std::vector<std::shared_ptr<ParameterDataSetSimulator>>& simulators,
                         std::shared_ptr<const Metric> metric, std::shared_ptr<ParameterTransformation> transformation,
                         int accumulationType, const TranslucentMaterial& material, bool debugEnabled,
                         const std::filesystem::path& debugDirectory);

    int getNumParameters() override { return 2 * channelCount + 1; }
    // g is clamped to [-1, 1]; the coefficients are stored in single precision.
    void setParameters(const double* p) override;
    void getParameters(double* p) override;
    // The plain mean over the simulators of each one's accumulated metric error.
    double computeError() override;
    // The next getParameters starts from this material.
    void resetStart(const TranslucentMaterial& material);

private:
    TranslucentMaterial startMaterial;
};

}  // namespace KORVELT::translucency
