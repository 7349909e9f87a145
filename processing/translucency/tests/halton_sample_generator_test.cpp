#include "processing/translucency/halton_sample_generator.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace KORVELT::translucency {
namespace {

// The number of dimension `dimension` of sample `index`.
double valueAt(HaltonPathSampleGen& path, std::uint64_t index, int dimension) {
    std::vector<double> numbers(static_cast<std::size_t>(dimension) + 1);
    path.startSample(index);
    path.generate(dimension + 1, numbers.data());
    return numbers.back();
}

HaltonPathSampleGen& pathOf(HaltonSampleGenerator& generator, int dimensionsPerStep, int maxSteps) {
    generator.initialize(dimensionsPerStep, maxSteps, 1, 0);
    return static_cast<HaltonPathSampleGen&>(generator.acquirePathGenerator(0));
}

TEST(HaltonPrimesTest, TheTableHoldsThePrimesBelowTenThousand) {
    EXPECT_EQ(primeTable[0], 2u);
    EXPECT_EQ(primeTable[1], 3u);
    EXPECT_EQ(primeTable[primeCount - 1], 9973u);
    for (int i = 0; i < primeCount; ++i) {
        const std::uint32_t p = primeTable[static_cast<std::size_t>(i)];
        if (i > 0) {
            ASSERT_GT(p, primeTable[static_cast<std::size_t>(i - 1)]);
        }
        for (std::uint32_t k = 2; k * k <= p; ++k) ASSERT_NE(p % k, 0u) << p;
    }
    // Every prime below 10000 is there: 9973 is the largest, and the count is the known 1229.
    EXPECT_EQ(std::accumulate(primeTable.begin(), primeTable.end(), std::uint64_t(0)), 5736396u);
}

TEST(HaltonSampleGeneratorTest, DimensionCounts) {
    struct Case {
        int perStep, maxSteps, expected;
    };
    for (const Case& c : {Case{2, 1000, 1228}, Case{1, 5, 5}, Case{3, 1000, 1227}, Case{1, 5000, 1229},
                          Case{4, 0, 0}, Case{1229, 7, 1229}, Case{2000, 7, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.perStep << " x " << c.maxSteps);
        EXPECT_EQ(haltonDimensionCount(c.perStep, c.maxSteps), c.expected);
        HaltonSampleGenerator generator(false);
        const auto path = generator.createPathGenerator(0, c.perStep, c.maxSteps, 0);
        EXPECT_EQ(static_cast<HaltonPathSampleGen&>(*path).getMaxDimensions(), c.expected);
    }
}

TEST(HaltonSampleGeneratorTest, UnscrambledValues) {
    HaltonSampleGenerator generator(false);
    HaltonPathSampleGen& path = pathOf(generator, 1, 100);
    struct Case {
        std::uint64_t index;
        int dimension;
        double expected;
    };
    const Case cases[] = {
        {0, 0, 0.0}, {1, 0, 0.5}, {2, 0, 0.25}, {3, 0, 0.75}, {4, 0, 0.125},
        {1, 1, 1.0 / 3.0}, {5, 1, 2.0 / 3.0 + 1.0 / 9.0}, {0, 7, 0.0}, {1, 2, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "index " << c.index << " dimension " << c.dimension);
        EXPECT_DOUBLE_EQ(valueAt(path, c.index, c.dimension), c.expected);
    }
    EXPECT_TRUE(generator.getPermutations().empty());
    EXPECT_TRUE(generator.getPermutationOffsets().empty());
}

TEST(HaltonSampleGeneratorTest, CountsStepsAndTheDimensionsTheyUse) {
    HaltonSampleGenerator generator(false);
    HaltonPathSampleGen& path = pathOf(generator, 2, 10);
    path.startSample(1);
    double out[3] = {-1.0, -1.0, -1.0};
    path.generate(0, out);
    path.generate(-1, out);
    EXPECT_EQ(out[0], -1.0);
    // Nothing drawn so far: the next number is dimension 0.
    path.generate(1, out);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(path.nextStep(), 2);
    // Dimension 2 has base 5.
    path.generate(2, out);
    EXPECT_DOUBLE_EQ(out[0], 0.2);
    EXPECT_DOUBLE_EQ(out[1], 1.0 / 7.0);
    path.startSample(1);
    path.generate(1, out);
    EXPECT_EQ(out[0], 0.5);
}

// Radical inverses computed apart: n in base p as the exact fraction N / p^J, both below 2^53,
// so their quotient in double is the correctly rounded value.
double exactRadicalInverse(std::uint64_t index, std::uint64_t p) {
    std::uint64_t numerator = 0, denominator = 1;
    for (std::uint64_t n = index; n != 0; n /= p) {
        numerator = numerator * p + n % p;
        denominator *= p;
    }
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

TEST(HaltonSampleGeneratorTest, UnscrambledNumbersAreRadicalInverses) {
    HaltonSampleGenerator generator(false);
    HaltonPathSampleGen& path = pathOf(generator, 12, 1);
    double out[12];
    for (std::uint64_t index = 0; index < 1000; ++index) {
        path.startSample(index);
        path.generate(12, out);
        for (int d = 0; d < 12; ++d) {
            const std::uint64_t p = primeTable[static_cast<std::size_t>(d)];
            const double exact = exactRadicalInverse(index, p);
            const double ulp = std::nextafter(exact, 2.0) - exact;
            ASSERT_LE(std::fabs(out[d] - exact), 4.0 * ulp) << "index " << index << " dimension " << d;
        }
    }
}

TEST(HaltonSampleGeneratorTest, LargeIndicesKeepTheirDigitsInEveryBase) {
    // Indices around 2^32, where the digits change from 32-bit to 64-bit arithmetic, and around
    // powers of the bases, in all 1229 dimensions.
    HaltonSampleGenerator generator(false);
    HaltonPathSampleGen& path = pathOf(generator, 1, primeCount);
    std::vector<double> out(primeCount);
    std::vector<std::uint64_t> indices = {0xffffffffull, 0xfffffffeull, 0x100000000ull, 0x100000001ull,
                                          0x2fffffffdull, 3486784401ull /* 3^20 */, 3486784400ull, 2147483647ull,
                                          99460729ull /* 9973^2 */, 99460728ull, 123456789ull};
    // And indices spread over the 32-bit range, whose digits are cut by multiplication.
    std::mt19937 random(3);
    for (int k = 0; k < 200; ++k) indices.push_back(random());
    for (const std::uint64_t index : indices) {
        path.startSample(index);
        path.generate(primeCount, out.data());
        for (int d = 0; d < primeCount; ++d) {
            const std::uint64_t p = primeTable[static_cast<std::size_t>(d)];
            const double exact = exactRadicalInverse(index, p);
            // The place values are powers of a rounded 1 / p: up to 33 roundings for base 2.
            // A wrong digit is off by at least 1 / (p index), more than that.
            const double ulp = std::nextafter(exact, 2.0) - exact;
            ASSERT_LE(std::fabs(out[static_cast<std::size_t>(d)] - exact), 40.0 * ulp)
                << "index " << index << " dimension " << d;
        }
    }
}

TEST(HaltonSampleGeneratorTest, ScrambledIndexZeroIsTheFirstDigitsTail) {
    HaltonSampleGenerator generator(true);
    HaltonPathSampleGen& path = pathOf(generator, 1, primeCount);
    std::vector<double> out(primeCount);
    path.startSample(0);
    path.generate(primeCount, out.data());
    int clamped = 0;
    for (int d = 0; d < primeCount; ++d) {
        const std::uint32_t p = primeTable[static_cast<std::size_t>(d)];
        const std::uint16_t first = generator.getPermutations()[generator.getPermutationOffsets()[static_cast<std::size_t>(d)]];
        ASSERT_LT(out[static_cast<std::size_t>(d)], 1.0) << d;
        if (first == p - 1) {
            // The whole tail is 1: clamped to the largest double below it.
            EXPECT_EQ(out[static_cast<std::size_t>(d)], 0x1.fffffffffffffp-1) << d;
            ++clamped;
        } else {
            EXPECT_NEAR(out[static_cast<std::size_t>(d)], double(first) / double(p - 1), 1e-15) << d;
        }
    }
    // Base 2 alone gives the clamped case half the time; with 1229 dimensions some do.
    EXPECT_GT(clamped, 0);
}

TEST(HaltonSampleGeneratorTest, PermutationsAreFreshPermutationsOfEveryBase) {
    HaltonSampleGenerator generator(true);
    generator.initialize(2, 3, 4, 10);
    // 6 dimensions: bases 2, 3, 5, 7, 11, 13.
    EXPECT_EQ(generator.getPermutationOffsets(), (std::vector<std::size_t>{0, 2, 5, 10, 17, 28}));
    ASSERT_EQ(generator.getPermutations().size(), 41u);

    generator.preparePermutations(1, primeCount);
    const std::vector<std::uint16_t> first = generator.getPermutations();
    ASSERT_EQ(first.size(), 5736396u);
    std::size_t unchanged = 0;
    for (int d = 0; d < primeCount; ++d) {
        const std::size_t offset = generator.getPermutationOffsets()[static_cast<std::size_t>(d)];
        const std::uint32_t p = primeTable[static_cast<std::size_t>(d)];
        std::vector<std::uint16_t> block(first.begin() + long(offset), first.begin() + long(offset + p));
        for (std::uint32_t k = 0; k < p; ++k) unchanged += block[k] == k;
        std::sort(block.begin(), block.end());
        for (std::uint32_t k = 0; k < p; ++k) ASSERT_EQ(block[k], k) << "dimension " << d;
    }
    // A uniform shuffle leaves one entry in place per block on average, 1229 in all.
    EXPECT_LT(unchanged, 1500u);

    generator.preparePermutations(1, primeCount);
    EXPECT_NE(generator.getPermutations(), first);

    HaltonSampleGenerator plain(false);
    plain.preparePermutations(1, primeCount);
    EXPECT_TRUE(plain.getPermutations().empty());
}

// Beyond the Halton dimensions: the standard 53-bit canonical numbers of an engine seeded with
// the generator's index plus the seed offset.
TEST(HaltonSampleGeneratorTest, BeyondTheHaltonDimensionsNumbersArePseudoRandom) {
    HaltonSampleGenerator generator(true);
    generator.initialize(1, 2, 3, 40);
    HaltonPathSampleGen& path = static_cast<HaltonPathSampleGen&>(generator.acquirePathGenerator(2));
    std::mt19937 reference(42);
    double out[2];
    path.generate(2, out);
    for (int k = 0; k < 1000; ++k) {
        path.generate(1, out);
        const double lo = reference(), hi = reference();
        ASSERT_EQ(out[0], (lo + hi * 4294967296.0) * 0x1p-64);
        ASSERT_LT(out[0], 1.0);
    }
}

TEST(HaltonSampleGeneratorDeathTest, StepsNeedOneDimension) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HaltonSampleGenerator generator(true);
    EXPECT_DEATH(generator.initialize(0, 10, 1, 0), "at least 1");
    EXPECT_DEATH(generator.createPathGenerator(0, 0, 10, 0), "at least 1");
}

}  // namespace
}  // namespace KORVELT::translucency
