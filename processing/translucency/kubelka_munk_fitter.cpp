/*
 * Fits K and S by drawing all starting points up front, minimizing from them in parallel and
 * choosing the winner in a sequential pass afterwards. Each try owns its error function and solver
 * buffer and writes to its own slot, so the tries share little beyond the samples, the metric and
 * a progress counter. Within a try, setParameters stores a candidate and computeError then
 * compares the model with the samples for it, so the two must be called in that order.
 */
#include "processing/translucency/kubelka_munk_fitter.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "processing/translucency/error_metric.h"
#include "processing/utils/guarded_parallel_for.h"
#include "processing/utils/progress.h"

namespace KORVELT::translucency {

KubelkaMunkFitter::KubelkaMunkFitter(std::shared_ptr<const Metric> metric_, int accumulationType_)
    : metric(std::move(metric_)), accumulationType(accumulationType_) {
    // The threshold is read through the member because the constructor's argument has already been
    // moved from. The metric must not be null.
    useDownhillSimplex = true;
    stopError = metric->getStopThreshold();
}

std::pair<KubelkaMunk::Parameters, double> KubelkaMunkFitter::fitKubelkaMunk(const std::vector<Sample>& samples,
                                                                             utils::ProgressListener* progress) const {
    const bool anyTransmittance =
        std::any_of(samples.begin(), samples.end(), [](const Sample& s) { return s.isTransmittance; });
    const int tries = anyTransmittance ? triesTransmittance : triesReflectance;

    // The starting points are drawn in the order of the tries, and the best try is the one with
    // the lowest error, the first of them on a tie: flat valleys (a reading over black and over
    // white that the model cannot tell apart) end many tries at the same error, and which of them
    // finished first must not decide the result.
    std::mt19937 random(5489u);
    const double range = maxCoefficient - minCoefficient;
    struct Try {
        double K0 = 0.0;
        double S0 = 0.0;
        KubelkaMunk::Parameters found;
        double error = std::numeric_limits<double>::infinity();
    };
    // A negative count is clamped, since it would otherwise convert to an enormous size.
    std::vector<Try> runs(static_cast<std::size_t>(std::max(tries, 0)));
    for (Try& t : runs) {
        const double u1 = uniformFromTwoDraws(random);
        const double u2 = uniformFromTwoDraws(random);
        // Squaring crowds the starts towards the small coefficients: with the default limits a
        // draw of 0.5 starts at about 0.5, not at 1. S takes the first draw and K the second;
        // swapping them would change the starting points and possibly the fit.
        t.S0 = minCoefficient + range * u1 * u1;
        t.K0 = minCoefficient + range * u2 * u2;
    }
    std::atomic<int> finished{0};

    utils::guardedParallelFor(tries, omp_get_max_threads(), "Kubelka Munk Fitting", [&](std::int64_t i) {
        Try& t = runs[static_cast<std::size_t>(i)];
        // Its own buffer: the solver inside is rebuilt by the calls it serves.
        KubelkaMunkErrorFn fn(samples, createTransmittanceComputeBuffer(slabCount), metric, accumulationType, t.K0,
                              t.S0);
        double p[2];
        const MinimizeResult result = runOptimization(fn, p, maxIterations, nullptr, IterationCallback());
        // The error was measured on absolute values, so the result is folded the same way: p =
        // (-0.3, 0.8) is reported as K = 0.3, S = 0.8.
        t.found = {std::abs(p[0]), std::abs(p[1])};
        t.error = result.finalError;
        const int done = ++finished;
        // The counter covers the tries of all threads, but only thread 0 reports, so the listener
        // is not called concurrently from this loop. The last value it receives may therefore be
        // below 1.
        if (progress != nullptr && omp_get_thread_num() == 0)
            progress->setProgress(static_cast<double>(done) / static_cast<double>(tries));
    });

    KubelkaMunk::Parameters best;
    double bestError = std::numeric_limits<double>::infinity();
    // The strict comparison keeps the earlier of two equal errors: 0.4, 0.2, 0.2 selects the
    // second try. A NaN error compares false and is never chosen.
    for (const Try& t : runs)
        if (bestError > t.error) {
            best = t.found;
            bestError = t.error;
        }

    // If no try ended with a finite error, bestError is still infinite and fails against any
    // finite limit.
    if (metric->getMaxAcceptableError() < bestError)
        throw std::runtime_error("Error too high in initializer, data seems to be broken");
    return {best, bestError};
}

// Keeps a pointer to the samples, not a copy, so they must outlive this object.
KubelkaMunkErrorFn::KubelkaMunkErrorFn(const std::vector<KubelkaMunkFitter::Sample>& samples_,
                                       std::shared_ptr<KubelkaMunk::TransmittanceComputeBuffer> buffer_,
                                       std::shared_ptr<const Metric> metric_, int accumulationType_, double K0_,
                                       double S0_)
    : samples(&samples_),
      K0(K0_),
      S0(S0_),
      buffer(std::move(buffer_)),
      metric(std::move(metric_)),
      accumulationType(accumulationType_) {}

void KubelkaMunkErrorFn::setParameters(const double* p) {
    current.K = std::abs(p[0]);
    current.S = std::abs(p[1]);
}

// Hands out the starting point, not the candidate that setParameters stored last.
void KubelkaMunkErrorFn::getParameters(double* p) {
    p[0] = K0;
    p[1] = S0;
}

// Samples enter with equal weight. The one buffer serves all transmittance samples of the try,
// which ties an instance to one thread at a time.
double KubelkaMunkErrorFn::computeError() {
    ErrorAccumulator acc(accumulationType);
    for (const KubelkaMunkFitter::Sample& s : *samples) {
        const double model = s.isTransmittance ? current.transmittance(s.thickness, buffer)
                                               : current.reflectance(s.backing, s.thickness);
        acc.add(metric->computeError(s.measured, model), 1.0);
    }
    return acc.result();
}

}  // namespace KORVELT::translucency
