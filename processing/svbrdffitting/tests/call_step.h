// A fitting step of the SVBRDF tests that runs a callable on the fitting data, so that a test
// fitter can record or set the maps at a point of its run.
#pragma once

#include <functional>
#include <utility>

#include "processing/svbrdffitting/fitting_step.h"

namespace KORVELT::fitting::svbrdffitting::test {

class CallStep : public FittingStep<float> {
public:
    explicit CallStep(std::function<void(FittingData&)> call) : call(std::move(call)) {}
    StepStatistics& getStatistics() override { return statistics; }

protected:
    void execInternal(InputData&, FittingData& data, KORVELT::utils::ProgressListener*) override { call(data); }

    std::function<void(FittingData&)> call;
    StepStatistics statistics;
};

}  // namespace KORVELT::fitting::svbrdffitting::test
