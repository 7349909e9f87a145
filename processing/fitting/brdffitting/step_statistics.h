// The statistics record that every fitting step keeps: how often it ran, its iteration counts,
// the range and sum of its valid errors, its times, named accumulated values, and one child
// record per named child step, so that the root record of a fit mirrors the step tree. Pure
// bookkeeping: no step decides anything from it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace KORVELT::fitting::brdffitting {

class FittingStep;

struct NamedValue {
    double total = 0.0;
    std::uint64_t count = 0;
};

// A child record with its name. Not a std::pair: a pair needs the record complete where the
// record itself is being declared, which clang refuses.
struct NamedStepStatistics;

struct StepStatistics {
    std::uint64_t executions = 0;
    std::uint64_t minIterations = UINT64_MAX;
    std::uint64_t maxIterations = 0;
    std::uint64_t totalIterations = 0;
    double minError = 1.7976931348623157e308;
    double maxError = 2.2250738585072014e-308;
    double errorSum = 0.0;
    std::uint64_t errorCount = 0;
    double wallTime = 0.0;
    double subTime = 0.0;
    // In order of first use; never removed.
    std::vector<NamedStepStatistics> children;
    std::map<std::string, NamedValue> values;

    // Finite, above 0 and far enough below the largest double that sums stay finite; 0 and the
    // negative marker of a failed result never count.
    static bool isValidError(double error);

    // Scalars back to their initial values, every child reset (the children stay), no values.
    void reset();
    void addExecution(double wallTime, double subTime, double error, std::uint64_t iterations,
                      std::uint64_t executions);
    void merge(const StepStatistics& other);
    // The child whose name equals `name` ignoring ASCII letter case, appended when missing. The
    // reference lasts until the next child is appended.
    StepStatistics& getChild(const std::string& name);
    NamedValue& getValue(const std::string& name);
    void addValue(const std::string& name, double x);
    // The single-BRDF step's last run; its execution count replaces the one added here.
    void collectFromStep(const FittingStep& step);
};

struct NamedStepStatistics {
    std::string first;
    StepStatistics second;
};

}  // namespace KORVELT::fitting::brdffitting
