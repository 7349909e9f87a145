/*
 * Collects what fitting steps report into one record and folds whole records into each other,
 * child by child. addExecution takes a single report, collectFromStep feeds it from a step, and
 * merge combines two trees, matching children by name through getChild. Errors pass isValidError
 * first, so an unusable one stays out of the range and the sum while its run still counts. The
 * minima start at the top and the maxima at the bottom, so the first report replaces them.
 */
#include "processing/fitting/brdffitting/step_statistics.h"

#include <algorithm>
#include <cmath>

#include "processing/fitting/brdffitting/fitting_step.h"

namespace KORVELT::fitting::brdffitting {
namespace {

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}

}  // namespace

bool StepStatistics::isValidError(double error) {
    return std::isfinite(error) && error > 0.0 && std::fabs(error) < 8.988465674311579e307;
}

void StepStatistics::reset() {
    // The children are moved out first because assigning a fresh record would drop them, and with
    // them their names and order; each is then reset in turn.
    std::vector<NamedStepStatistics> kept = std::move(children);
    *this = StepStatistics();
    children = std::move(kept);
    for (auto& child : children) child.second.reset();
}

void StepStatistics::addExecution(double wall, double sub, double error, std::uint64_t iterations,
                                  std::uint64_t count) {
    minIterations = std::min(minIterations, iterations);
    maxIterations = std::max(maxIterations, iterations);
    totalIterations += iterations;
    if (isValidError(error)) {
        minError = std::min(minError, error);
        maxError = std::max(maxError, error);
        errorSum += error;
        errorCount += 1;
    }
    executions += count;
    wallTime += wall;
    subTime += sub;
}

void StepStatistics::merge(const StepStatistics& other) {
    executions += other.executions;
    minIterations = std::min(minIterations, other.minIterations);
    maxIterations = std::max(maxIterations, other.maxIterations);
    totalIterations += other.totalIterations;
    if (isValidError(other.minError)) minError = std::min(minError, other.minError);
    if (isValidError(other.maxError)) maxError = std::max(maxError, other.maxError);
    // Sum and count go in together or not at all, so that their quotient stays a mean; a record
    // without valid errors has the sum 0 and adds neither.
    if (isValidError(other.errorSum)) {
        errorSum += other.errorSum;
        errorCount += other.errorCount;
    }
    wallTime += other.wallTime;
    subTime += other.subTime;
    for (const auto& [name, value] : other.values) {
        NamedValue& own = values[name];
        own.total += value.total;
        own.count += value.count;
    }
    // By index: getChild may append to our list, and other may be this record.
    for (std::size_t i = 0; i < other.children.size(); ++i) {
        const StepStatistics source = other.children[i].second;
        getChild(other.children[i].first).merge(source);
    }
}

StepStatistics& StepStatistics::getChild(const std::string& name) {
    for (auto& child : children) {
        if (equalIgnoringAsciiCase(child.first, name)) return child.second;
    }
    children.push_back({name, StepStatistics()});
    return children.back().second;
}

NamedValue& StepStatistics::getValue(const std::string& name) { return values[name]; }

void StepStatistics::addValue(const std::string& name, double x) {
    NamedValue& value = values[name];
    value.total += x;
    value.count += 1;
}

void StepStatistics::collectFromStep(const FittingStep& step) {
    addExecution(step.getElapsedTime(), 0.0, step.getError(), static_cast<std::uint64_t>(step.getIterations()), 1);
    // The step's values are running totals and are added whole, so the record must be reset
    // between two collections: totals of 2 and then 4 would otherwise add up to 6.
    for (const auto& [name, accumulated] : step.getValues()) {
        NamedValue& own = values[name];
        own.total += accumulated.sum;
        own.count += accumulated.count;
    }
    executions = step.getExecCount();
}

}  // namespace KORVELT::fitting::brdffitting
