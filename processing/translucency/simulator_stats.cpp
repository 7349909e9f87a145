/*
 * Folds the records of a simulation into one and derives the reported figures from its sums and
 * maxima. Merging leaves a sum of mean errors, which averageError must divide once, after the last
 * merge.
 */
#include "processing/translucency/simulator_stats.h"

#include <algorithm>

namespace KORVELT::translucency {

void RegionStats::merge(const RegionStats& other) {
    maxSamples = std::max(maxSamples, other.maxSamples);
    samples += other.samples;
    depthSum += other.depthSum;
    maxError = std::max(maxError, other.maxError);
    meanError += other.meanError;
    cutPaths += other.cutPaths;
}

// Changes the stored value, so a second call would divide again.
double RegionStats::averageError(double n) {
    meanError /= n;
    return meanError;
}

SimulatorStats SimulatorStats::fromRecords(const std::vector<RegionStats>& records, std::uint64_t sampleDivisor) {
    SimulatorStats out;
    if (records.empty()) return out;
    RegionStats merged;
    for (const RegionStats& record : records) merged.merge(record);
    // Divides by the number of records, not by `sampleDivisor`; each record weighs the same
    // however many samples it took.
    merged.averageError(static_cast<double>(records.size()));
    // Integer division drops the remainder: 1000 samples over 300 pixels report 3. A divisor of 0
    // reports 0.
    out.samples = sampleDivisor == 0 ? 0 : static_cast<int>(merged.samples / sampleDivisor);
    // No samples taken: no depth per sample rather than 0 / 0.
    out.secondCountPerSample =
        merged.samples == 0 ? 0.0 : static_cast<double>(merged.depthSum) / static_cast<double>(merged.samples);
    out.maximum = merged.maxError;
    out.mean = merged.meanError;
    out.cutShare =
        merged.samples == 0 ? 0.0 : static_cast<double>(merged.cutPaths) / static_cast<double>(merged.samples);
    return out;
}

SimulatorStats SimulatorStats::fromRecords(const std::vector<RegionStats>& records) {
    return fromRecords(records, records.size());
}

}  // namespace KORVELT::translucency
