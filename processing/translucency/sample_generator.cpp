/*
 * Builds one path generator per index and hands each out positioned at a sample number drawn from
 * a shared atomic counter. Acquiring only looks up what initialize stored, so initialize has to
 * come first.
 */
#include "processing/translucency/sample_generator.h"

#include <cassert>

namespace KORVELT::translucency {

void SampleGeneratorBase::initialize(int dimensionsPerStep, int maxSteps, int generatorCount,
                                     std::uint32_t seedOffset) {
    assert(generatorCount >= 0 && "SampleGeneratorBase::initialize: negative generator count");
    // References handed out earlier dangle after this: surplus generators are destroyed here, the
    // others when their slots are reassigned.
    pathGenerators.resize(static_cast<std::size_t>(generatorCount));
    for (int i = 0; i < generatorCount; ++i)
        pathGenerators[static_cast<std::size_t>(i)] =
            createPathGenerator(i, dimensionsPerStep, maxSteps, seedOffset);
    sampleCounter.exchange(0);
    preparePermutations(dimensionsPerStep, maxSteps);
}

PathSampleGenerator& SampleGeneratorBase::acquirePathGenerator(int index) {
    return acquirePathGenerator(index, sampleCounter.fetch_add(1));
}

// Returns the counter's value before the addition: at 10, reserving 5 returns 10, the caller owns
// 10 ... 14 and the next draw gets 15.
std::uint64_t SampleGeneratorBase::reserveSamples(std::uint64_t count) { return sampleCounter.fetch_add(count); }

PathSampleGenerator& SampleGeneratorBase::acquirePathGenerator(int index, std::uint64_t sampleIndex) {
    assert(index >= 0 && static_cast<std::size_t>(index) < pathGenerators.size() &&
           "SampleGeneratorBase::acquirePathGenerator: no path generator with that index");
    PathSampleGenerator& generator = *pathGenerators[static_cast<std::size_t>(index)];
    generator.startSample(sampleIndex);
    return generator;
}

// The sample counter keeps its value; initialize is what restarts it.
void SampleGeneratorBase::clear() {
    pathGenerators.clear();
    clearPermutations();
}

}  // namespace KORVELT::translucency
