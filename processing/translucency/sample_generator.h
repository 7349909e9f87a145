// The random-number sources of the Monte-Carlo engines: a sample generator owns one path
// generator per worker thread and hands out sample (path) indices through one atomic counter,
// one by one or in reserved runs, so that concurrent workers never draw the same sample.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace KORVELT::translucency {

// The numbers of one path, drawn step (path vertex) by step. Used by one thread at a time.
class PathSampleGenerator {
public:
    virtual ~PathSampleGenerator() = default;

    // count numbers in [0, 1) into out; a count of 0 or less writes nothing.
    virtual void generate(int count, double* out) = 0;
    // Moves to the next step's block of dimensions; returns the dimensions per step.
    virtual int nextStep() = 0;
    virtual void startSample(std::uint64_t sampleIndex) = 0;
};

class PathSampleGeneratorBase : public PathSampleGenerator {};

class SampleGenerator {
public:
    virtual ~SampleGenerator() = default;

    virtual void initialize(int dimensionsPerStep, int maxSteps, int generatorCount, std::uint32_t seedOffset) = 0;
    // Path generator `index`, positioned at a new sample.
    virtual PathSampleGenerator& acquirePathGenerator(int index) = 0;
    // Takes `count` consecutive sample indices at once and returns the first: a loop that
    // hands them out itself needs no shared counter per path, and its results do not depend on
    // which thread came first.
    virtual std::uint64_t reserveSamples(std::uint64_t count) = 0;
    // Path generator `index`, positioned at a sample reserved before.
    virtual PathSampleGenerator& acquirePathGenerator(int index, std::uint64_t sampleIndex) = 0;
    virtual void clear() = 0;
    virtual void preparePermutations(int dimensionsPerStep, int maxSteps) = 0;
    virtual void clearPermutations() = 0;
    virtual std::unique_ptr<PathSampleGenerator> createPathGenerator(int index, int dimensionsPerStep, int maxSteps,
                                                                     std::uint32_t seedOffset) = 0;
};

class SampleGeneratorBase : public SampleGenerator {
public:
    // Replaces the path generators by `generatorCount` new ones, restarts the sample count and
    // prepares the permutations.
    void initialize(int dimensionsPerStep, int maxSteps, int generatorCount, std::uint32_t seedOffset) override;
    // Safe from many threads at once, each with its own index.
    PathSampleGenerator& acquirePathGenerator(int index) override;
    std::uint64_t reserveSamples(std::uint64_t count) override;
    PathSampleGenerator& acquirePathGenerator(int index, std::uint64_t sampleIndex) override;
    void clear() override;

protected:
    std::vector<std::unique_ptr<PathSampleGenerator>> pathGenerators;
    std::atomic<std::uint64_t> sampleCounter{0};
};

}  // namespace KORVELT::translucency
