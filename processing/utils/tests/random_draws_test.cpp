#include "processing/utils/random_draws.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace KORVELT::utils {
namespace {

// The first outputs of std::mt19937 with its default seed 5489 (the generator's published
// check values start 3499211612, 581869302, 3890346734, ...).
TEST(RandomDrawsTest, UniformIndexOfSeed5489IsPinned) {
    std::mt19937 engine(5489u);
    std::array<std::uint32_t, 10> draws{};
    for (std::uint32_t& d : draws) d = uniformIndex(engine, 3u);
    // 3499211612 % 3, 581869302 % 3, 3890346734 % 3, ...: no draw of these is rejected.
    EXPECT_EQ(draws, (std::array<std::uint32_t, 10>{2, 0, 2, 2, 1, 1, 2, 2, 0, 1}));

    std::mt19937 large(5489u);
    EXPECT_EQ(uniformIndex(large, 1000000007u), 3499211612u % 1000000007u);
    EXPECT_EQ(uniformIndex(large, std::uint64_t{1} << 40),
              ((std::uint64_t{581869302u} << 32) | 3890346734u) & ((std::uint64_t{1} << 40) - 1));
}

TEST(RandomDrawsTest, UniformIndexRejectsTheTopOfTheRange) {
    // 2^32 - 1 is the largest draw; for bound 2^31 + 1 every draw from 2^31 + 1 on would make
    // the results below 2^31 - 1 twice as likely, so such draws are skipped.
    const std::uint32_t bound = (1u << 31) + 1u;
    std::mt19937 reference(5489u);
    std::mt19937 engine(5489u);
    for (int i = 0; i < 50; ++i) {
        std::uint32_t draw = 0;
        do draw = static_cast<std::uint32_t>(reference());
        while (draw >= bound);
        EXPECT_EQ(uniformIndex(engine, bound), draw);
    }
    std::mt19937 trivial(5489u);
    EXPECT_EQ(uniformIndex(trivial, 0u), 0u);
    EXPECT_EQ(uniformIndex(trivial, 1u), 0u);
    EXPECT_EQ(trivial(), 3499211612u);  // bounds 0 and 1 take no draw
}

TEST(RandomDrawsTest, ThreeValuesComeEvenly) {
    std::mt19937 engine(5489u);
    std::array<int, 3> counts{};
    const int draws = 300000;
    for (int i = 0; i < draws; ++i) ++counts[uniformIndex(engine, 3u)];
    // Binomial standard deviation sqrt(n p (1 - p)) is about 258; 5 sigma.
    for (const int c : counts) EXPECT_NEAR(c, draws / 3, 1300);
}

TEST(RandomDrawsTest, ShuffleOfSeed5489IsPinnedAndIsFisherYatesFromTheLast) {
    std::vector<int> values(10);
    std::iota(values.begin(), values.end(), 0);
    std::mt19937 engine(5489u);
    shuffle(values, engine);

    std::vector<int> expected(10);
    std::iota(expected.begin(), expected.end(), 0);
    std::mt19937 reference(5489u);
    for (std::uint32_t i = 10; i > 1; --i) std::swap(expected[i - 1], expected[reference() % i]);
    EXPECT_EQ(values, expected);
    EXPECT_EQ(values, (std::vector<int>{3, 0, 9, 5, 7, 4, 1, 8, 6, 2}));

    std::vector<int> single{7};
    shuffle(single, engine);
    EXPECT_EQ(single, std::vector<int>{7});
}

}  // namespace
}  // namespace KORVELT::utils
