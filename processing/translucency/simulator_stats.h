// Statistics of a simulation: the engines' record per region, pixel or thread, and the four
// figures the simulator reports from all of them.
#pragma once

#include <cstdint>
#include <vector>

namespace KORVELT::translucency {

struct RegionStats {
    std::uint64_t maxSamples = 0;
    std::uint64_t samples = 0;
    // Sum of the path depths of the samples.
    std::uint64_t depthSum = 0;
    // Largest relative error.
    double maxError = 0.0;
    // Mean relative error over channels, or a sum of such means while merging.
    double meanError = 0.0;
    // Samples whose path reached the depth bound and ended there, its light beyond it lost.
    std::uint64_t cutPaths = 0;

    // Maximum, sum, sum, maximum, sum; the cut paths sum.
    void merge(const RegionStats& other);
    // Divides the summed mean error by n and returns it.
    double averageError(double n);
};

static_assert(sizeof(RegionStats) == 48);

struct SimulatorStats {
    // Summed samples per pixel or region.
    int samples = 0;
    // Summed path depths per summed sample.
    double secondCountPerSample = 0.0;
    double maximum = 0.0;
    // The mean of the records' mean errors.
    double mean = 0.0;
    // Cut paths per sample.
    double cutShare = 0.0;

    // The figures of the merged records, with the samples divided by `sampleDivisor` (the
    // number of pixels or regions). No records give zeros.
    static SimulatorStats fromRecords(const std::vector<RegionStats>& records, std::uint64_t sampleDivisor);
    // Samples per record.
    static SimulatorStats fromRecords(const std::vector<RegionStats>& records);
};

}  // namespace KORVELT::translucency
