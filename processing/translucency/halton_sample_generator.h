// Quasi-random numbers for the Monte-Carlo engines: the Halton sequence, one prime base per
// dimension, optionally with the digits of each dimension randomly permuted (scrambled), and
// pseudo-random numbers once a path has used up the Halton dimensions.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "processing/translucency/sample_generator.h"

namespace KORVELT::translucency {

// The 1229 primes below 10000 in increasing order; dimension d has base primeTable[d].
constexpr int primeCount = 1229;
extern const std::array<std::uint32_t, primeCount> primeTable;

// a * min(b, 1229 / a): the Halton dimensions of a path of b steps of a numbers each.
int haltonDimensionCount(int dimensionsPerStep, int maxSteps);

class HaltonSampleGenerator : public SampleGeneratorBase {
public:
    explicit HaltonSampleGenerator(bool scramble);

    // Without scrambling both tables stay empty. Each call draws new permutations: the engine
    // is never reseeded.
    void preparePermutations(int dimensionsPerStep, int maxSteps) override;
    void clearPermutations() override;
    std::unique_ptr<PathSampleGenerator> createPathGenerator(int index, int dimensionsPerStep, int maxSteps,
                                                             std::uint32_t seedOffset) override;

    bool isScrambled() const { return scramble; }
    // All digit permutations, dimension after dimension, and where each dimension's starts.
    const std::vector<std::uint16_t>& getPermutations() const { return permutations; }
    const std::vector<std::size_t>& getPermutationOffsets() const { return permutationOffsets; }
    // Per dimension pi[0] / (1 - 1 / base): the permuted leading zero digits, as a sum.
    const std::vector<double>& getLeadingZeros() const { return leadingZeros; }

private:
    bool scramble;
    std::mt19937 random;
    std::vector<std::uint16_t> permutations;
    std::vector<std::size_t> permutationOffsets;
    std::vector<double> leadingZeros;
};

// The numbers of one path. Reads the owner's permutations, so it must not outlive it. Each
// thread writes its own on every number: a cache line of their own keeps them from slowing
// each other.
class alignas(64) HaltonPathSampleGen : public PathSampleGeneratorBase {
public:
    HaltonPathSampleGen(int index, int dimensionsPerStep, int maxSteps, const HaltonSampleGenerator* generator,
                        std::uint32_t seedOffset);

    // Allocates nothing.
    void generate(int count, double* out) override;
    int nextStep() override;
    void startSample(std::uint64_t sampleIndex) override;

    int getIndex() const { return index; }
    int getMaxDimensions() const { return maxDimensions; }

private:
    int index;
    std::uint64_t sampleIndex = 0;
    int dimensionCount = 0;
    int dimensionOffset = 0;
    int dimensionsPerStep;
    int maxDimensions;
    const HaltonSampleGenerator* generator;
    std::mt19937 random;
};

}  // namespace KORVELT::translucency
