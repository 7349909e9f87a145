/*
 * Maps a flat parameter vector to a homogeneous material and that material to a single error.
 * setParameters overwrites the shared material, which simulateDataSet and computeError then read,
 * so a point has to be set before its error is computed. getParameters goes the other way but
 * reads the separate start material, so evaluating trial points does not move the start.
 */
#include "processing/translucency/all_parameters_error_fn.h"

#include <algorithm>
#include <utility>

#include "processing/translucency/data_set_simulator.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/parameter_transformation.h"
#include "processing/translucency/region_values.h"

namespace KORVELT::translucency {

// The material gets only its channel count here; loading actual coefficients is left to the
// derived class.
ParameterErrorFnBase::ParameterErrorFnBase(const SpectralConfig& config,
                                           const std::vector<std::shared_ptr<ParameterDataSetSimulator>>& simulators_,
                                           std::shared_ptr<const Metric> metric_,
                                           std::shared_ptr<ParameterTransformation> transformation_,
                                           int accumulationType_, bool debugEnabled_,
                                           const std::filesystem::path& debugDirectory_)
    : channelCount(config.channelCount),
      spectralConfig(config),
      material(config.channelCount),
      simulators(simulators_),
      accumulationType(accumulationType_),
      debugEnabled(debugEnabled_),
      debugDirectory(debugDirectory_),
      metric(std::move(metric_)),
      transformation(std::move(transformation_)) {}

void ParameterErrorFnBase::simulateDataSet(std::vector<RegionValues>& out, std::size_t index) {
    // An index past the last simulator throws std::out_of_range.
    ParameterDataSetSimulator& simulator = *simulators.at(index);
    const std::shared_ptr<FittingBase::DataSet> dataSet = simulator.getDataSet();
    // The regions are taken from the measured curves, so the simulated values can be compared with
    // those same curves in computeError.
    simulator.simulate(out, material, extractRegions(dataSet->curves));
}

AllParametersErrorFn::AllParametersErrorFn(const SpectralConfig& config,
                                           const std::vector<std::shared_ptr<ParameterDataSetSimulator>>& simulators_,
                                           std::shared_ptr<const Metric> metric_,
                                           std::shared_ptr<ParameterTransformation> transformation_,
                                           int accumulationType_, const TranslucentMaterial& material_,
                                           bool debugEnabled_, const std::filesystem::path& debugDirectory_)
    : ParameterErrorFnBase(config, simulators_, std::move(metric_), std::move(transformation_), accumulationType_,
                           debugEnabled_, debugDirectory_),
      startMaterial(material_) {
    // Assigned in the body because material belongs to the base class and cannot be named in this
    // initializer list.
    material = HomogeneousTranslucentMaterial(startMaterial, spectralConfig);
}

void AllParametersErrorFn::setParameters(const double* p) {
    // With any other kind of phase function p[0] is ignored, and the error does not depend on it.
    if (auto* hg = dynamic_cast<HenyeyGreenstein*>(material.phaseFunction.get())) {
        // A trial value of 1.2 simulates like 1.0, while p itself stays as it is.
        // AllParameterRefiner::applyParameters clamps the same way, so the final material matches
        // what was simulated.
        hg->setG(std::clamp(p[0], -1.0, 1.0));
    }
    for (int i = 0; i < channelCount; ++i) {
        double physical[2];
        // Channel 2 reads p[5] and p[6].
        transformation->toPhysical(physical, p + 1 + 2 * i);
        material.sigmaA.values[i] = static_cast<float>(physical[0]);
        material.sigmaS.values[i] = static_cast<float>(physical[1]);
    }
    // Comes after all the writes, so that update sees the new g together with the full set of
    // coefficients.
    material.update();
}

void AllParametersErrorFn::getParameters(double* p) {
    // Converted through the spectral configuration, so that the start coefficients are in the same
    // channels setParameters writes. g needs no conversion and is read from the start material
    // directly.
    const HomogeneousTranslucentMaterial start(startMaterial, spectralConfig);
    p[0] = startMaterial.phaseG;
    for (int i = 0; i < channelCount; ++i) {
        const double physical[2] = {start.sigmaA.values[i], start.sigmaS.values[i]};
        transformation->fromPhysical(physical, p + 1 + 2 * i);
    }
}

double AllParametersErrorFn::computeError() {
    double sum = 0.0;
    for (std::size_t k = 0; k < simulators.size(); ++k) {
        std::vector<RegionValues> simulated;
        simulateDataSet(simulated, k);
        // A new accumulator for each data set, so nothing carries over from one to the next. Each
        // set then counts equally: errors of 2 and 4 give 3, however many curves either set has.
        ErrorAccumulator acc(accumulationType);
        sum += accumulateMetricError(simulators[k]->getDataSet()->curves, simulated, *metric, acc);
    }
    return sum / static_cast<double>(simulators.size());
}

// The current material stays as it is until the next setParameters.
void AllParametersErrorFn::resetStart(const TranslucentMaterial& material_) { startMaterial = material_; }

}  // namespace KORVELT::translucency
