// The last refinement step: each channel's (sigma_a, sigma_s) polished by a gradient-free search,
// a shrinking 3 x 3 grid, an extrapolation along the way travelled, a quadratic model of the last
// grid, and a test whether the channel does as well without scattering.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "processing/translucency/parameter_optimizer.h"
#include "processing/translucency/render_spectrum.h"

namespace KORVELT::translucency {

class PerChannelFineAdjust : public ParameterOptimizerStep {
public:
    explicit PerChannelFineAdjust(std::shared_ptr<const Metric> metric);

    // One error per channel. std::runtime_error "Per Channel fine adjustment incorrectly
    // configured" for a precision above maxAbsStep, or settings with which the grid would never
    // end; "Error too high after fine-adjustment: <e>\n" for a channel above the metric's largest
    // acceptable error, the material then unchanged.
    RefineResult refineParameters(const ParameterOptimizerInterface* optimizer, TranslucentMaterial& material,
                                  utils::ProgressListener* listener) override;
    std::string getName() const override { return "fineadj"; }
    std::wstring getDescription() const override { return L"Per Channel fine adjustment"; }

    double fineAdjustChannel(const ParameterOptimizerInterface* optimizer, const TranslucentMaterial& material,
                             const ParameterOptimizerInterface::DataSetList& bandDataSets, const SpectralConfig& config,
                             RenderSpectrumT<float>& sigmaA, RenderSpectrumT<float>& sigmaS, int channel,
                             utils::ProgressListener* listener);
    // Over the simulators, each one's channel error of its data set's measured curves.
    double channelError(const std::vector<std::shared_ptr<ParameterDataSetSimulator>>& simulators,
                        HomogeneousTranslucentMaterial& channelMaterial, int channel) const;
    // A line search along sigma_a with sigma_s = 0 from params; taken (params = (a, 0), its error
    // returned) only when strictly better than the reference plus noScatterMaxErrorIncrease.
    double tryNoScattering(double params[2], double referenceError,
                           const std::vector<std::shared_ptr<ParameterDataSetSimulator>>& simulators,
                           HomogeneousTranslucentMaterial& channelMaterial, int channel,
                           std::ostream* debug = nullptr) const;

    double maxAbsStep = 0.01;
    double maxRelStep = 0.1;
    double precision = 0.0001;
    double shrinkFactor = 0.9;
    std::shared_ptr<const Metric> metric;
    double noScatterMaxErrorIncrease;
};

// The minimum of z ≈ c0 X² + c1 Y² + c2 X + c3 Y + c4 XY + c5 over the points normalised to their
// ranges, by least squares; false for a flat range, no bowl, or a minimum outside the ranges.
// std::runtime_error "Insufficient point to fit bivariate polynomial" below 6 points.
bool fitBivariateQuadraticMinimum(const double* x, const double* y, const double* z, std::size_t n, double minimum[2],
                                  double* value);

}  // namespace KORVELT::translucency
