// The Fresnel fit with its optional choice of a starting F0.
#include "processing/fitting/brdffitting/fresnel_fitting_step.h"

#include <cmath>
#include <memory>

#include <boost/container/small_vector.hpp>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/brdf_input_parameters.h"
#include "processing/fitting/brdffitting/fresnel_fit_cost_function.h"
#include "processing/minimizer/nonlinear_minimizer.h"
#include "processing/utils/console_output.h"

namespace KORVELT::fitting::brdffitting {

namespace {

// Parameter vectors of the usual sizes stay on the stack.
using ParameterVector = boost::container::small_vector<float, 16>;

}  // namespace

// The five candidates are evenly spaced in the packed variable x, not in F0, and run from high to
// low F0. x goes from 5 to about 46.2, which gives F0 of about 0.191 at k = 0, 0.042 at k = 2 and
// 0.021 at k = 4.
std::array<float, 5> fresnelGridCandidates() {
    // 39.062565 = 1.0108784 / (0.015 + 0.010878444): the packed value of F0 = 0.015 is
    // 39.062565^(1/0.9) - 1.
    const float end = 0.8f * (std::pow(39.062565f, 1.1111112f) - 1.0f);
    std::array<float, 5> f0{};
    for (int k = 0; k < 5; ++k) {
        const float t = static_cast<float>(k) / 4.0f;
        const float x = end * t + 5.0f * (1.0f - t);
        f0[k] = 1.0108784f / std::pow(x + 1.0f, 0.9f) - 0.010878444f;
    }
    return f0;
}

FresnelFittingStep::FresnelFittingStep(const boost::shared_ptr<FresnelFitCostFunction>& costFunction,
                                       const MinimizerPtr& minimizer, float tolerance, std::int32_t iterationLimit,
                                       std::int32_t initialisation, std::int32_t verbosity)
    : costFunction(costFunction),
      minimizer(minimizer),
      tolerance(tolerance),
      iterationLimit(iterationLimit),
      verbosity(verbosity),
      initialisation(initialisation) {
    // Makes needsSampleBuffer return true, also for a composite that holds this step.
    usesSampleBuffer = true;
}

// Scores each candidate through the same pack, set and residual calls on the live record. The cost
// function must be initialised and the relative factors set to 1 beforehand, so that only F0
// differs between candidates.
void FresnelFittingStep::searchGrid(data::FittingData& data) {
    const std::int64_t count = costFunction->getNumBlocks();
    ParameterVector scratch(static_cast<std::size_t>(costFunction->getNumParameters()), 0.0f);
    const std::unique_ptr<float[]> residuals(new float[static_cast<std::size_t>(count > 0 ? count : 1)]);
    const std::array<float, 5> candidates = fresnelGridCandidates();
    float bestError = 0.0f;
    int best = -1;
    for (int k = 0; k < 5; ++k) {
        data.fresnelParameters[0] = candidates[k];
        costFunction->packParameters(data, scratch.data());
        costFunction->setParameters(scratch.data());
        costFunction->getAllResiduals(residuals.get(), 1);
        double sum = 0.0;
        for (std::int64_t i = 0; i < count; ++i) sum += static_cast<double>(residuals[i]) * residuals[i];
        // Root mean square of the residuals: 3 and 4 give 5 / sqrt(2), about 3.54.
        const float e = static_cast<float>(std::sqrt(sum) / std::sqrt(static_cast<double>(count)));
        if (verbosity > 1) {
            utils::printConsoleLine(utils::ClassicFormat("  Fit F0=%6.4f error=%12.8f") % candidates[k] % e);
        }
        // The first candidate is always taken, so best is a valid index after the loop. On a tie
        // the earlier, higher F0 stays. With no samples the error is 0 / 0, every later comparison
        // is false and candidate 0 remains.
        if (best < 0 || e < bestError) {
            best = k;
            bestError = e;
        }
    }
    // The loop leaves the last candidate in the record, so the winner has to be written back.
    data.fresnelParameters[0] = candidates[best];
    if (verbosity > 1) {
        utils::printConsoleLine(utils::ClassicFormat(
                                    "  Fresnel init. best F0=%5.4f, diff=%4.3f, spec=%4.3f with error %12.8f") %
                                candidates[best] % data.diffuseAmount % data.specularAmount % bestError);
    }
}

void FresnelFittingStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    const brdf::LambertBasedBrdfModel<float>* model = costFunction->getModel();
    std::unique_ptr<BrdfInputParameters<float>> ownBuffer;
    const BrdfInputParameters<float>* buffer = sampleBuffer;
    // A buffer handed in through setSampleBuffer takes precedence. Otherwise one is filled from
    // the record, which has to happen before setRelativeFactorsToOne replaces amounts with 1. The
    // cost function only borrows it, so ownBuffer lives until the fit is done.
    if (buffer == nullptr) {
        ownBuffer = std::make_unique<BrdfInputParameters<float>>();
        ownBuffer->setFromFitRecord(data, model->getNumSpecularLobeParameters(), model->getNumFresnelParameters(),
                                    model->getNumSheenLobeParameters());
        buffer = ownBuffer.get();
    }

    const float normal[3] = {data.normal[0], data.normal[1], data.normal[2]};
    // The integer option serves as the thread count for the residual loop.
    costFunction->init(&samples, buffer, normal, data.diffuseFactor, integerOption);
    const std::int64_t blocks = costFunction->getNumBlocks();
    // Grows when needed and never shrinks, so later runs with fewer samples reuse the memory.
    if (blocks > 0 && residualBuffer.size() < static_cast<std::size_t>(blocks)) {
        residualBuffer.resize(static_cast<std::size_t>(blocks), 0.0f);
    }
    ParameterVector parameters(static_cast<std::size_t>(costFunction->getNumParameters()), 0.0f);
    costFunction->setRelativeFactorsToOne(data);

    // With any other setting the fit starts from the Fresnel value already in the record.
    if (initialisation == 1) {
        model->getInitialFresnel(data.fresnelParameters, 1);
    } else if (initialisation == 2) {
        searchGrid(data);
    }
    if (verbosity > 1) {
        utils::printConsoleLine(utils::ClassicFormat("  Initial F0=%6.4f") % data.fresnelParameters[0]);
    }

    // Packed after the start value is chosen, since the grid search used its own scratch vector
    // and left the last candidate's parameters in the cost function.
    costFunction->packParameters(data, parameters.data());
    float finalCost = 0.0f;
    const int count = minimizer->minimize(parameters.data(), &finalCost, residualBuffer.data(), tolerance,
                                          iterationLimit);
    iterations = count;
    const float e = minimizer->evaluateRmsError(parameters.data(), residualBuffer.data());
    // Until here the record holds the start values; now it receives the fitted Fresnel value and
    // any relative factors, which the message below prints.
    costFunction->writeParameters(parameters.data(), data);
    if (verbosity > 0) {
        utils::printConsoleLine(
            utils::ClassicFormat("  Fresnel fit result F0=%5.4f, diff=%4.3f, spec=%4.3f with error %12.8f, itcount=%d") %
            data.fresnelParameters[0] % data.diffuseAmount % data.specularAmount % e % count);
    }
    // FittingStep::exec returns this value and copies it to the record only if it is positive.
    error = e;
}

}  // namespace KORVELT::fitting::brdffitting
