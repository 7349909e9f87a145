#include "libs/base/runtime_rand.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RuntimeRand, GivesTheRunTimeSequenceAfterASeed) {
    // The well-known first values of the original run-time's rand() after srand(1); a second
    // seeding restarts the sequence.
    const std::vector<int> expected = {41, 18467, 6334, 26500, 19169};
    for (int round = 0; round < 2; ++round) {
        ov::seedRuntimeRand(1);
        std::vector<int> values;
        for (std::size_t i = 0; i < expected.size(); ++i) values.push_back(ov::runtimeRand());
        EXPECT_EQ(values, expected) << round;
    }
    ov::seedRuntimeRand(7);
    EXPECT_NE(ov::runtimeRand(), 41);
}

}  // namespace
