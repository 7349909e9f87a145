// The Fresnel fitting step: F0 of a model with a Fresnel factor, with whatever else its cost
// function treats as free, by nonlinear least squares. It may first choose the starting F0,
// the model's own initial value or the best of a fixed grid of five, and reports its progress
// on the console when asked.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/fitting/brdffitting/fitting_step.h"

namespace KORVELT::minimizer {
template <typename T>
class NonlinearMinimizer;
}  // namespace KORVELT::minimizer

namespace KORVELT::fitting::brdffitting {

class FresnelFitCostFunction;

// The grid start values: evenly spaced in the optimiser image of the Fresnel packing between 5
// and 0.8 times the image of F0 = 0.015, from the largest F0 down.
std::array<float, 5> fresnelGridCandidates();

class FresnelFittingStep : public FittingStep {
public:
    using MinimizerPtr = boost::shared_ptr<minimizer::NonlinearMinimizer<float>>;
    // Where the fit's F0 starts: the values of the constructor's initialisation argument.
    enum InitF0Strategy : std::int32_t { KeepRecordF0 = 0, ModelInitialF0 = 1, SearchF0Grid = 2 };

    // initialisation: 0 keeps the record's F0, 1 takes the model's initial value, 2 searches
    // the grid. verbosity: 0 silent, above 0 the result line, above 1 also the start and grid
    // lines.
    FresnelFittingStep(const boost::shared_ptr<FresnelFitCostFunction>& costFunction, const MinimizerPtr& minimizer,
                       float tolerance, std::int32_t iterationLimit, std::int32_t initialisation,
                       std::int32_t verbosity);

    std::uint64_t getResidualBufferSize() const { return residualBuffer.size(); }
    const boost::shared_ptr<FresnelFitCostFunction>& getCostFunction() const { return costFunction; }
    std::int32_t getInitialisation() const { return initialisation; }
    std::int32_t getVerbosity() const { return verbosity; }

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;
    // Leaves the winner as the record's first Fresnel parameter; among equal errors the first.
    void searchGrid(data::FittingData& data);

    boost::shared_ptr<FresnelFitCostFunction> costFunction;
    MinimizerPtr minimizer;
    std::vector<float> residualBuffer;  // only grows
    float tolerance;
    std::int32_t iterationLimit;
    std::int32_t verbosity;
    std::int32_t initialisation;
};

}  // namespace KORVELT::fitting::brdffitting
