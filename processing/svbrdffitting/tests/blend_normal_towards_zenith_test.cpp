// The normal blending: its weight from the gloss of the measured highlight width, from the
// unchanged normal of a matte estimate to the half-way blend from a quarter of the threshold.
#include "processing/svbrdffitting/blend_normal_towards_zenith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

// Without area-light records the width is its default 0.5 rad, which the probe model takes as
// its lobe parameter; its gloss is (offset - 0.5) / 0.5.
TEST(BlendNormalTowardsZenithTest, WeightGrowsWithTheGlossUpToOneHalf) {
    struct Row {
        const char* name;
        float glossOffset;
        float blend;  // expected weight of the zenith
    };
    const float threshold = 0.8f;
    const std::vector<Row> rows = {
        {"matte", 0.5f, 0.0f},
        {"below a quarter of the threshold", 0.55f, 0.5f * 4.0f * 0.1f / threshold},
        {"at a quarter", 0.6f, 0.5f},
        {"glossy", 0.9f, 0.5f},
    };
    brdffitting::test::FakeSvbrdfInput<float> input;
    brdffitting::BrdfInputSamples set(0, 0, -1);
    brdffitting::test::fillSamples(set, input, brdffitting::test::bidirectionalGeometries());
    for (const Row& row : rows) {
        brdffitting::test::ProbeBrdfModel model;
        model.glossOffset = row.glossOffset;
        brdffitting::data::FittingData data;
        const float start[3] = {0.6f, 0.0f, 0.8f};
        std::copy(start, start + 3, data.normal);
        blendNormalTowardsZenith(set, data, &model, threshold);
        float n[3] = {(1 - row.blend) * start[0], 0.0f, (1 - row.blend) * start[2] + row.blend};
        const float length = std::sqrt(n[0] * n[0] + n[2] * n[2]);
        EXPECT_NEAR(data.normal[0], n[0] / length, 1e-6f) << row.name;
        EXPECT_EQ(data.normal[1], 0.0f) << row.name;
        EXPECT_NEAR(data.normal[2], n[2] / length, 1e-6f) << row.name;
    }
}

TEST(BlendNormalTowardsZenithTest, AZeroBlendStaysZero) {
    brdffitting::test::FakeSvbrdfInput<float> input;
    brdffitting::BrdfInputSamples set(0, 0, -1);
    brdffitting::test::fillSamples(set, input, brdffitting::test::bidirectionalGeometries());
    brdffitting::test::ProbeBrdfModel model;
    model.glossOffset = 0.5f;  // gloss 0: the normal is kept as it is, unnormalised
    brdffitting::data::FittingData data;
    data.normal[0] = data.normal[1] = data.normal[2] = 0.0f;
    blendNormalTowardsZenith(set, data, &model, 0.8f);
    EXPECT_EQ(data.normal[0], 0.0f);
    EXPECT_EQ(data.normal[2], 0.0f);
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
