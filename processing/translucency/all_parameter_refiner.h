// The refinement step over all parameters at once: g and every channel's coefficient pair,
// minimized over the simulated working data sets, restarted once while the error stays above
// the metric's retry threshold.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "processing/translucency/nonlinear_optim_base.h"
#include "processing/translucency/parameter_optimizer.h"

namespace KORVELT::translucency {

class AllParameterRefiner : public ParameterOptimizerStep, public NonlinearOptimBase {
public:
    explicit AllParameterRefiner(std::shared_ptr<const Metric> metric);

    // One value, the final error. std::runtime_error "Error too high after <n> iterations: <e>\n"
    // above the metric's largest acceptable error; the material then holds what it held before
    // the last run.
    RefineResult refineParameters(const ParameterOptimizerInterface* optimizer, TranslucentMaterial& material,
                                  utils::ProgressListener* listener) override;
    std::string getName() const override { return "global"; }
    std::wstring getDescription() const override;

    // g (clamped to [-1, 1]) from element 0, channel i's pair through the transformation from
    // elements 2i + 1 and 2i + 2.
    static void applyParameters(const std::vector<double>& parameters, TranslucentMaterial& material,
                                const ParameterTransformation& transformation);

    std::shared_ptr<const Metric> metric;
};

}  // namespace KORVELT::translucency
