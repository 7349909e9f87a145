/*
 * Runs a tree of fitting steps over one shared data record and gathers the statistics of the named
 * children. Composites give a child a slice of their progress range, run it, merge its statistics
 * and finally derive their own totals; the iterating one repeats this and asks children that can
 * end the loop after each of their runs. The convergence test compares the error image with the
 * one kept from its previous run, so it has to come after the steps that write that image. The
 * remaining steps pick one of two steps, print the error or snapshot the record.
 */
#include "processing/svbrdffitting/fitting_step.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "processing/utils/console_output.h"
#include "processing/utils/progress.h"
#include "processing/utils/timer.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

const char* const invalidRmseLine = "  Current RMSE: INVALID! No usable fitting results.";

// A negative error marks a pixel without a usable result and a failed fit leaves infinity, so
// neither may enter the sums; an error of exactly 0 is usable.
bool isUsableError(float v) { return std::isfinite(v) && v >= 0.0f && std::fabs(v) < 8.988465674311579e307; }

}  // namespace

template <typename T>
void MultiStep<T>::addStep(const FittingStepPtr<T>& step, const std::string& name, double weight) {
    children.push_back(StepEntry{name, step, weight});
    // Children added under the same name share this one record, so adding the second clears it
    // again and later runs of both are merged into it.
    if (!name.empty()) statistics.getChild(name).reset();
}

template <typename T>
void MultiStep<T>::runChild(const StepEntry& entry, InputData& input, FittingData& data,
                            KORVELT::utils::ProgressListener* listener, double start, double end) {
    KORVELT::utils::Timer timer;
    timer.start();
    {
        const KORVELT::utils::SubProgress progress(listener, start, end, std::wstring(), std::wstring());
        entry.step->exec(input, data, progress.getListener());
    }
    const double seconds = timer.stop();
    if (!entry.name.empty()) {
        StepStatistics& child = statistics.getChild(entry.name);
        // Happens after every run, so inside an iterating step the record receives one merge and
        // one wallclock value per pass.
        child.merge(entry.step->getStatistics());
        child.addValue("wallclock", seconds);
    }
}

template <typename T>
void MultiStep<T>::aggregate() {
    StepStatistics& r = statistics;
    // Cleared first because a step can be executed repeatedly; otherwise the times of the children
    // would be added on top of the previous totals.
    r.minError = 0.0;
    r.maxError = 0.0;
    r.errorSum = 0.0;
    r.wallTime = 0.0;
    r.subTime = 0.0;
    for (const StepEntry& entry : children) {
        const StepStatistics& c = entry.step->getStatistics();
        r.wallTime += c.wallTime;
        r.subTime += c.subTime;
        if (c.errorSum > 0.0) {
            // 0.0 stands for "no minimum yet": starting std::min from it would keep 0 for good.
            // Child minima of 0.2 and then 0.1 give 0.2, then 0.1.
            r.minError = r.minError == 0.0 ? c.minError : std::min(r.minError, c.minError);
            r.maxError = std::max(r.maxError, c.maxError);
            r.errorSum = c.errorSum;
            r.errorCount = c.errorCount;
        }
    }
}

template <typename T>
void MultiStep<T>::execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) {
    KORVELT::utils::Timer timer;
    timer.start();
    double total = 0.0;
    for (const StepEntry& entry : children) total += entry.weight;
    double t = 0.0;
    for (const StepEntry& entry : children) {
        // Weights summing to 0 would give 0/0: every child then gets the empty range at 0.
        const double start = total != 0.0 ? t / total : 0.0;
        // Weights are relative and need not sum to 1: weights 1 and 3 give the slices 0 to 0.25
        // and 0.25 to 1.
        const double end = total != 0.0 ? (t + entry.weight) / total : 0.0;
        runChild(entry, input, data, listener, start, end);
        t += entry.weight;
    }
    aggregate();
    statistics.addValue("wallclock", timer.stop());
}

template <typename T>
void IteratingStep<T>::execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) {
    KORVELT::utils::Timer timer;
    timer.start();
    // Held as double so that the slice bounds below are not integer divisions: with 4 passes, pass
    // 1 covers 0.25 to 0.5.
    const double passes = maxIterations;
    const double count = static_cast<double>(this->children.size());
    bool stop = false;
    for (std::uint32_t n = 0; n < maxIterations && !stop; ++n) {
        // Set before the children run, since they read the current pass from the record.
        data.iteration = n;
        const KORVELT::utils::SubProgress pass(listener, n / passes, (n + 1) / passes, std::wstring(), std::wstring());
        for (std::size_t i = 0; i < this->children.size(); ++i) {
            const auto& entry = this->children[i];
            this->runChild(entry, input, data, pass.getListener(), i / count, (i + 1) / count);
            // The break interface is unrelated to the step base class, so this is a cast across
            // the object's bases, null for ordinary steps. Only direct children are asked; a
            // breaker nested in a composite child does not end this loop.
            auto* breaker = dynamic_cast<ConditionalIterationBreak*>(entry.step.get());
            if (breaker != nullptr && breaker->shouldBreak()) {
                // The flag ends the outer loop, the break the inner one; children after the
                // breaker do not run in this pass.
                stop = true;
                break;
            }
        }
    }
    this->aggregate();
    this->statistics.addValue("wallclock", timer.stop());
}

template <typename T>
void ErrorConvergenceLoopBreaker<T>::execInternal(InputData&, FittingData& data, KORVELT::utils::ProgressListener*) {
    // After convergence nothing is measured or printed any more and the stored image stays as it
    // was.
    if (converged) return;
    // Stands in for a missing error image: it has no values, so the run reports an invalid RMSE
    // and the next one counts as a first run.
    static const KORVELT::utils::Texture<float> none;
    const KORVELT::utils::Texture<float>& current = data.error ? *data.error : none;
    const std::uint64_t currentCount = current.getValueCount();
    // An image of another size than the stored one is compared with nothing: that pass counts
    // as a first one.
    const bool compare = !previousError.isEmpty() && previousError.getDimensions() == current.getDimensions();
    const std::uint64_t n = compare ? previousError.getValueCount() : currentCount;
    if (n == 0) {
        KORVELT::utils::printConsoleLine(invalidRmseLine);
    } else {
        const float* e = current.data();
        const float* p = previousError.data();
        std::uint64_t count = 0;
        double sum = 0.0;
        // Without a previous image the difference is infinite, so the ratio below cannot fall
        // under a finite tolerance and a first run converges only on an all-zero error.
        double diff = compare ? 0.0 : std::numeric_limits<double>::infinity();
        for (std::uint64_t k = 0; k < n; ++k) {
            // When comparing, a pixel must be usable in both images; one that has just become
            // usable or unusable affects neither sum.
            if (!isUsableError(e[k]) || (compare && !isUsableError(p[k]))) continue;
            count += 1;
            sum += e[k] * e[k];
            if (compare) {
                const double d = e[k] - p[k];
                diff += d * d;
            }
        }
        if (count == 0) {
            KORVELT::utils::printConsoleLine(invalidRmseLine);
        } else if (sum == 0.0) {
            converged = true;
            KORVELT::utils::printConsoleLine("  Current RMSE: ZERO!");
        } else {
            // Errors going from 0.5, 0.5 to 0.4, 0.4 give diff 0.02 and sum 0.32, a ratio of
            // 0.0625: a tolerance of 0.1 ends the loop, 0.05 does not. The ratio is of squared
            // values, not of RMSEs.
            converged = static_cast<double>(tolerance) > diff / sum;
            std::string line = "  Current RMSE: " + KORVELT::utils::formatDefault(std::sqrt(sum / count));
            line += (KORVELT::utils::ClassicFormat(" -- %3.0f%% valid samples") %
                     (100.0 * static_cast<double>(count) / static_cast<double>(currentCount)))
                        .str();
            if (compare) {
                line += " -- relative difference to last iteration: " + KORVELT::utils::formatDefault(diff / sum);
                line += " -- convergence tolerance: " + KORVELT::utils::formatDefault(tolerance);
            }
            KORVELT::utils::printConsoleLine(line);
        }
    }
    previousError = current;
}

template <typename T>
void ConditionalSwitchStep<T>::execInternal(InputData& input, FittingData& data,
                                            KORVELT::utils::ProgressListener* listener) {
    if (!condition) throw std::bad_function_call();
    const FittingStepPtr<T>& chosen = condition(input, data) ? trueStep : falseStep;
    // With no step on this side the statistics keep what the last executed choice left.
    if (!chosen) return;
    chosen->exec(input, data, listener);
    statistics = chosen->getStatistics();
}

template <typename T>
void PrintRMSEStep<T>::execInternal(InputData&, FittingData& data, KORVELT::utils::ProgressListener*) {
    // Keeps only the latest printout's values instead of accumulating over passes.
    statistics.reset();
    double minError = 0.0;
    double maxError = 0.0;
    const double rmse = data.computeErrorRMSE(minError, maxError);
    statistics.addExecution(0.0, 0.0, rmse, 0, 1);
    statistics.minError = minError;
    statistics.maxError = maxError;
    std::string line = text;
    // computeErrorRMSE returns -1 when no pixel has a valid error, so a negative value is a marker
    // and not a result.
    if (rmse < 0.0)
        line += "N/A";
    else if (rmse == 0.0)
        line += "ZERO?!";
    else
        line += (KORVELT::utils::ClassicFormat("%5.3f") % rmse).str();
    KORVELT::utils::printConsoleLine(line);
}

template <typename T>
void StoreFittingDataStep<T>::execInternal(InputData&, FittingData& data, KORVELT::utils::ProgressListener*) {
    // With a null mask the threshold plays no part, and images the source lacks are emptied in the
    // target too, so no image of an earlier snapshot survives.
    data.copyMasked(*target, FittingData::allFields, nullptr, 0.0f);
}

// The template bodies are visible only here and the header declares these instantiations extern,
// so another value type needs its own lines in both places.
template class MultiStep<float>;
template class IteratingStep<float>;
template class ErrorConvergenceLoopBreaker<float>;
template class ConditionalSwitchStep<float>;
template class PrintRMSEStep<float>;
template class StoreFittingDataStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
