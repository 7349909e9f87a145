#include "processing/translucency/halton_sample_generator.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

namespace KORVELT::translucency {

namespace {

constexpr std::array<std::uint32_t, primeCount> sievePrimes() {
    std::array<bool, 10000> composite{};
    std::array<std::uint32_t, primeCount> primes{};
    int found = 0;
    for (std::uint32_t n = 2; n < 10000; ++n) {
        if (composite[n]) continue;
        primes[static_cast<std::size_t>(found++)] = n;
        for (std::uint32_t m = n * n; m < 10000; m += n) composite[m] = true;
    }
    return primes;
}

// The largest double below 1: no number may reach 1.
constexpr double belowOne = 0x1.fffffffffffffp-1;

// A uniform integer in [0, range) from the engine's 32-bit draws: draws below 2^32 mod range
// are refused, so every remainder is equally likely.
std::uint32_t uniformBelow(std::mt19937& random, std::uint32_t range) {
    const std::uint32_t threshold = static_cast<std::uint32_t>(-range) % range;
    for (;;) {
        const std::uint32_t r = static_cast<std::uint32_t>(random());
        if (r >= threshold) return r % range;
    }
}

// ceil(2^64 / p) for each prime p (2^63 for 2): (n M) / 2^64 is n / p for every n below 2^32,
// as the error n (M - 2^64 / p) / 2^64 < 2^-32 stays under the 1 / p that a remainder leaves.
constexpr std::array<std::uint64_t, primeCount> reciprocalTable() {
    std::array<std::uint64_t, primeCount> out{};
    const auto primes = sievePrimes();
    for (int i = 0; i < primeCount; ++i) out[static_cast<std::size_t>(i)] = ~std::uint64_t{0} / primes[static_cast<std::size_t>(i)] + 1;
    return out;
}

constexpr std::array<std::uint64_t, primeCount> reciprocals = reciprocalTable();

// The digits of an index below 2^32: the quotient by the table's reciprocal, a multiplication
// where a division took several times as long.
struct ShortIndex {
    std::uint32_t n;
    std::uint32_t p;
    std::uint64_t reciprocal;

    bool more() const { return n != 0; }
    std::uint32_t nextDigit() {
        const std::uint32_t quotient = static_cast<std::uint32_t>((static_cast<unsigned __int128>(n) * reciprocal) >> 64);
        const std::uint32_t digit = n - quotient * p;
        n = quotient;
        return digit;
    }
};

struct LongIndex {
    std::uint64_t n;
    std::uint64_t p;

    bool more() const { return n != 0; }
    std::uint64_t nextDigit() {
        const std::uint64_t digit = n % p;
        n /= p;
        return digit;
    }
};

// The radical inverse of the index's digits in base p (q = 1 / p), its digits through the
// permutation pi when there is one.
template <class Index>
double radicalInverse(Index index, double q, const std::uint16_t* pi) {
    double factor = q;
    double v = 0.0;
    if (pi != nullptr) {
        while (index.more()) {
            v += pi[index.nextDigit()] * factor;
            factor *= q;
        }
        // The infinitely many leading zero digits.
        v += pi[0] * factor / (1.0 - q);
    } else {
        while (index.more()) {
            v += static_cast<double>(index.nextDigit()) * factor;
            factor *= q;
        }
    }
    return v;
}

}  // namespace

const std::array<std::uint32_t, primeCount> primeTable = sievePrimes();
static_assert(sievePrimes()[primeCount - 1] == 9973);

int haltonDimensionCount(int dimensionsPerStep, int maxSteps) {
    assert(dimensionsPerStep >= 1 && "Halton generator: dimensions per step must be at least 1");
    assert(maxSteps >= 0 && "Halton generator: negative maximum steps");
    return dimensionsPerStep * std::min(maxSteps, primeCount / dimensionsPerStep);
}

HaltonSampleGenerator::HaltonSampleGenerator(bool scramble_) : scramble(scramble_), random(5489u) {}

void HaltonSampleGenerator::preparePermutations(int dimensionsPerStep, int maxSteps) {
    if (!scramble) {
        clearPermutations();
        return;
    }
    const int dimensions = haltonDimensionCount(dimensionsPerStep, maxSteps);
    permutationOffsets.resize(static_cast<std::size_t>(dimensions));
    std::size_t total = 0;
    for (int d = 0; d < dimensions; ++d) {
        permutationOffsets[static_cast<std::size_t>(d)] = total;
        total += primeTable[static_cast<std::size_t>(d)];
    }
    permutations.resize(total);
    for (int d = 0; d < dimensions; ++d) {
        const std::uint32_t p = primeTable[static_cast<std::size_t>(d)];
        std::uint16_t* block = permutations.data() + permutationOffsets[static_cast<std::size_t>(d)];
        for (std::uint32_t k = 0; k < p; ++k) block[k] = static_cast<std::uint16_t>(k);
        // Fisher-Yates of our own: the standard shuffle's draws differ between libraries.
        for (std::uint32_t k = p - 1; k > 0; --k) std::swap(block[k], block[uniformBelow(random, k + 1)]);
    }
}

void HaltonSampleGenerator::clearPermutations() {
    permutations.clear();
    permutationOffsets.clear();
}

std::unique_ptr<PathSampleGenerator> HaltonSampleGenerator::createPathGenerator(int index, int dimensionsPerStep,
                                                                                int maxSteps,
                                                                                std::uint32_t seedOffset) {
    return std::make_unique<HaltonPathSampleGen>(index, dimensionsPerStep, maxSteps, this, seedOffset);
}

HaltonPathSampleGen::HaltonPathSampleGen(int index_, int dimensionsPerStep_, int maxSteps,
                                         const HaltonSampleGenerator* generator_, std::uint32_t seedOffset)
    : index(index_), dimensionsPerStep(dimensionsPerStep_),
      maxDimensions(haltonDimensionCount(dimensionsPerStep_, maxSteps)), generator(generator_),
      random(static_cast<std::uint32_t>(index_) + seedOffset) {}

void HaltonPathSampleGen::generate(int count, double* out) {
    const bool scrambled = generator->isScrambled();
    for (int k = 0; k < count; ++k) {
        const int d = dimensionCount + dimensionOffset;
        double v;
        if (d < maxDimensions) {
            const std::uint32_t p = primeTable[static_cast<std::size_t>(d)];
            const double q = 1.0 / static_cast<double>(p);
            const std::uint16_t* pi = nullptr;
            if (scrambled) {
                assert(static_cast<std::size_t>(d) < generator->getPermutationOffsets().size() &&
                       "Halton generator: permutations not prepared for this dimension");
                pi = generator->getPermutations().data() + generator->getPermutationOffsets()[static_cast<std::size_t>(d)];
            }
            v = sampleIndex <= std::numeric_limits<std::uint32_t>::max()
                    ? radicalInverse(ShortIndex{static_cast<std::uint32_t>(sampleIndex), p,
                                                reciprocals[static_cast<std::size_t>(d)]},
                                     q, pi)
                    : radicalInverse(LongIndex{sampleIndex, p}, q, pi);
        } else {
            // The standard's canonical 53-bit generation from two 32-bit draws, computed here
            // since the libraries' distributions differ (and may round up to 1).
            const double lo = static_cast<double>(random());
            const double hi = static_cast<double>(random());
            v = (lo + hi * 4294967296.0) * 0x1p-64;
        }
        out[k] = std::min(v, belowOne);
        ++dimensionCount;
    }
}

int HaltonPathSampleGen::nextStep() {
    dimensionOffset += dimensionsPerStep;
    dimensionCount = 0;
    return dimensionsPerStep;
}

void HaltonPathSampleGen::startSample(std::uint64_t sampleIndex_) {
    sampleIndex = sampleIndex_;
    dimensionCount = 0;
    dimensionOffset = 0;
}

}  // namespace KORVELT::translucency
