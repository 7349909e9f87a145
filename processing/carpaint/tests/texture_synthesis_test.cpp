// Quilting from one patch list and from several patch sets: grid sizes and automatic values, the
// draw order of the random generator, seams, set choice and the failures.
#include "processing/carpaint/texture_synthesis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>

#include "libs/image/image.h"
#include "processing/utils/random_draws.h"


namespace KORVELT::fitting::carpaint::texsynth {
namespace {

ov::Image<float> constantPatch(int size, int channels, float value) {
    ov::Image<float> p(ov::ImageDimensions(size, size, 1, channels));
    p.fill(value);
    return p;
}

// A patch with a seeded pattern, so that mirrors and seams show.
ov::Image<float> seededPatch(int size, int channels, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    ov::Image<float> p(ov::ImageDimensions(size, size, 1, channels));
    for (std::uint64_t i = 0; i < p.getValueCount(); ++i) p.data()[i] = value(rng);
    return p;
}

// Every output draw of the generator, so that its state after a call can be compared.
std::mt19937 advanced(unsigned seed, unsigned long long draws) {
    std::mt19937 rng(seed);
    rng.discard(draws);
    return rng;
}

double checksum(const ov::Image<float>& image) {
    double sum = 0.0;
    for (std::uint64_t i = 0; i < image.getValueCount(); ++i) sum += image.data()[i] * static_cast<double>(i % 7 + 1);
    return sum;
}

void expectError(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), message);
    }
}

TEST(SynthesizeFromPatches, AutomaticOverlapAndBorder) {
    struct Row {
        int patch;
        std::uint64_t width, height;
        unsigned long long cells;  // (W + 2f - d + e - 1) / e by (H + 2f - d + e - 1) / e
        std::uint64_t outWidth, outHeight;
    };
    const Row rows[] = {
        // P 9: d 3, e 6, f 6; the 32 x 22 quilt gives 5 x 4 cells and a tile 20 wide and
        // 22 * (1 - 12 / 32) = 13.75 -> 14 high.
        {9, 20, 10, 5 * 4, 20, 14},
        // P 2: d 1, e 1, f 1: 8 x 6 quilt, 7 x 5 cells.
        {2, 6, 4, 7 * 5, 6, 5},
        // P 4: d 1, e 3, f 3.
        {4, 8, 8, 5 * 5, 8, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "P " << row.patch);
        const ov::Image<float> patch = seededPatch(row.patch, 3, 1);
        ov::Image<float> output(ov::ImageDimensions(row.width, row.height, 1, 3));
        std::mt19937 rng(42);
        synthesizeFromPatches(output, {&patch}, -1, -1, rng);
        // One patch: the index costs no draw, each cell two canonical doubles of two draws each.
        EXPECT_TRUE(rng == advanced(42, 4 * row.cells));
        EXPECT_EQ(output.getWidth(), row.outWidth);
        EXPECT_EQ(output.getHeight(), row.outHeight);
        EXPECT_EQ(output.getChannels(), 3u);
    }

    const ov::Image<float> one = seededPatch(1, 3, 1);
    ov::Image<float> output(ov::ImageDimensions(4, 4, 1, 3));
    std::mt19937 rng(1);
    expectError([&] { synthesizeFromPatches(output, {&one}, -1, -1, rng); }, "Patch overlap too large");
    const ov::Image<float> four = seededPatch(4, 3, 1);
    expectError([&] { synthesizeFromPatches(output, {&four}, 4, 0, rng); }, "Patch overlap too large");
    expectError([&] { synthesizeFromPatches(output, {}, -1, -1, rng); },
                "Cannot synthesize flake texture from no input patches");
}

TEST(SynthesizeFromPatches, PlainPlacementAndSeededResults) {
    // Overlap 0: patches copied straight, mirrored by the two draws of each cell.
    ov::Image<float> ramp(ov::ImageDimensions(2, 2, 1, 1));
    for (int i = 0; i < 4; ++i) ramp.data()[i] = static_cast<float>(i);  // 0 1 / 2 3
    ov::Image<float> output(ov::ImageDimensions(2, 2, 1, 1));
    std::mt19937 rng(7);
    std::mt19937 replay(7);
    synthesizeFromPatches(output, {&ramp}, 0, 0, rng);
    const double a = std::generate_canonical<double, 53>(replay);
    const double b = std::generate_canonical<double, 53>(replay);
    ov::Image<float> expected = ramp;
    if (a < 0.5 && b < 0.5)
        expected.reorient(true, true, false);
    else if (b < 0.5)
        expected.flipHorizontal();
    else if (a < 0.5)
        expected.flipVertical();
    EXPECT_EQ(std::vector<float>(output.data(), output.data() + 4), std::vector<float>(expected.data(), expected.data() + 4));

    // One seed, one texture; the values are pinned so that a change of draw order shows.
    std::vector<ov::Image<float>> patches;
    for (unsigned s = 0; s < 5; ++s) patches.push_back(seededPatch(8, 3, s));
    std::vector<const ov::Image<float>*> list;
    for (const auto& p : patches) list.push_back(&p);
    const auto run = [&](int overlap, int border) {
        ov::Image<float> out(ov::ImageDimensions(24, 24, 1, 3));
        std::mt19937 r(2718);
        synthesizeFromPatches(out, list, overlap, border, r);
        return out;
    };
    const ov::Image<float> first = run(2, 3);
    const ov::Image<float> second = run(2, 3);
    ASSERT_EQ(first.getDimensions(), second.getDimensions());
    EXPECT_EQ(std::vector<float>(first.data(), first.data() + first.getValueCount()),
              std::vector<float>(second.data(), second.data() + second.getValueCount()));
    EXPECT_EQ(first.getWidth(), 24u);
    EXPECT_EQ(first.getHeight(), 24u);
    EXPECT_NEAR(checksum(first), 3449.6637909235433, 1e-3);
    EXPECT_NEAR(checksum(run(2, 0)), 3526.7037919010036, 1e-3);
    EXPECT_NEAR(checksum(run(0, 0)), 3518.5446457769722, 1e-3);
}

std::shared_ptr<NormalDistribHistogramModel> gaussian(float mean, float sigma) {
    auto m = std::make_shared<NormalDistribHistogramModel>();
    m->min = 0.0f;
    m->max = 4.0f;
    m->mean = mean;
    m->sigma = sigma;
    m->invSigma = 1.0f / sigma;
    m->amplitude = 1.0;
    return m;
}

struct Sets {
    std::vector<ov::Image<float>> images;
    std::vector<PatchSet> sets;
    std::vector<PatchSet*> pointers;

    // Set s holds constant patches of the listed values, one channel, one shared model.
    Sets(const std::vector<std::vector<float>>& values, int size) {
        for (const auto& list : values)
            for (float v : list) images.push_back(constantPatch(size, 1, v));
        std::size_t next = 0;
        for (const auto& list : values) {
            PatchSet set;
            for (std::size_t i = 0; i < list.size(); ++i) set.patches.push_back(&images[next++]);
            set.channelModels = {gaussian(1.5f, 100.0f)};
            sets.push_back(set);
        }
        for (auto& s : sets) pointers.push_back(&s);
    }
};

TEST(SynthesizeByInterpolation, FirstCellTakesTheFirstCandidate) {
    // One cell (4 x 4 output, patch 4, overlap 1): no neighbours, every candidate costs 0 and the
    // first drawn is kept, not a later one of equal cost.
    const Sets sets({{1.0f, 2.0f, 3.0f}}, 4);
    const NormalDistribAdjustmentMethod method(4.0f);
    const float pdf[1] = {1.0f};
    for (unsigned seed = 0; seed < 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 replay(seed);
        (void)std::generate_canonical<float, 24>(replay);
        std::vector<std::uint64_t> drawn;
        for (int n = 0; n < 3; ++n) {
            drawn.push_back(utils::uniformIndex(replay, std::uint64_t{3}));
            replay.discard(4);
        }
        ov::Image<float> output(ov::ImageDimensions(4, 4, 1, 1));
        std::mt19937 rng(seed);
        synthesizeByInterpolation(output, sets.pointers.data(), pdf, 1, method, 1, 3, rng, L"");
        EXPECT_TRUE(rng == replay);
        for (std::uint64_t i = 0; i < 16; ++i)
            ASSERT_NEAR(output.data()[i], static_cast<float>(drawn.front() + 1), 1e-5f) << i;
    }
}

TEST(SynthesizeByInterpolation, WeightsBelowOneSendTheRestToTheLastSet) {
    // Overlap 0, one patch per set: each 2 x 2 cell shows its set, 1 or 2.
    const Sets sets({{1.0f}, {2.0f}}, 2);
    const NormalDistribAdjustmentMethod method(4.0f);
    const float pdf[2] = {0.25f, 0.25f};
    ov::Image<float> output(ov::ImageDimensions(8, 8, 1, 1));
    std::mt19937 rng(99);
    synthesizeByInterpolation(output, sets.pointers.data(), pdf, 2, method, 0, 2, rng, L"");
    std::mt19937 replay(99);
    bool between = false;  // a draw in [0.25, 0.5), which a normalised table would give set 0
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float u = std::generate_canonical<float, 24>(replay);
            replay.discard(2 * 4);
            between = between || (u >= 0.25f && u < 0.5f);
            const float expected = u < 0.25f ? 1.0f : 2.0f;
            EXPECT_NEAR(output.data()[(2 * i) * 8 + 2 * j], expected, 1e-5f) << i << " " << j << " u " << u;
        }
    EXPECT_TRUE(between);
    EXPECT_TRUE(rng == replay);
}

TEST(SynthesizeByInterpolation, APatchSharedBySetsTakesEachSetsAdjustment) {
    // One image in both sets, whose models differ: each cell shows the value moved from its own
    // set's model to the blended target, however often the patch was drawn before.
    const ov::Image<float> patch = constantPatch(2, 1, 1.2f);
    PatchSet a, b;
    a.patches = {&patch};
    b.patches = {&patch};
    a.channelModels = {gaussian(1.0f, 0.5f)};
    b.channelModels = {gaussian(2.0f, 0.5f)};
    PatchSet* sets[2] = {&a, &b};
    const float pdf[2] = {0.5f, 0.5f};
    const NormalDistribAdjustmentMethod method(4.0f);
    // The move written out in double: target mean 1.5, sigma 0.5, blend width 4 sigmas.
    const auto moved = [](double v, double mean) {
        const double d = (mean - v) / (0.5 * 4.0), w = 1.0 - d * d;
        return ((v - mean) / 0.5 * 0.5 + 1.5) * w + (1.0 - w) * v;
    };
    ov::Image<float> output(ov::ImageDimensions(8, 8, 1, 1));
    std::mt19937 rng(7);
    synthesizeByInterpolation(output, sets, pdf, 2, method, 0, 2, rng, L"");
    std::mt19937 replay(7);
    int fromEach[2] = {0, 0};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float u = std::generate_canonical<float, 24>(replay);
            replay.discard(2 * 4);
            const int set = u < 0.5f ? 0 : 1;
            ++fromEach[set];
            const double expected = moved(1.2, set == 0 ? 1.0 : 2.0);
            for (int p = 0; p < 4; ++p)
                EXPECT_NEAR(output.data()[(2 * i + p / 2) * 8 + 2 * j + p % 2], expected, 1e-5) << i << " " << j;
        }
    EXPECT_GT(fromEach[0], 0);
    EXPECT_GT(fromEach[1], 0);
    EXPECT_TRUE(rng == replay);
}

TEST(SynthesizeByInterpolation, SeededResultsAndFailures) {
    std::vector<ov::Image<float>> images;
    for (unsigned s = 0; s < 6; ++s) images.push_back(seededPatch(6, 2, 10 + s));
    PatchSet a, b;
    for (int i = 0; i < 3; ++i) a.patches.push_back(&images[i]);
    for (int i = 3; i < 6; ++i) b.patches.push_back(&images[i]);
    a.channelModels = {gaussian(0.4f, 0.2f), gaussian(0.5f, 0.3f)};
    b.channelModels = {gaussian(0.6f, 0.25f), gaussian(0.5f, 0.2f)};
    PatchSet* sets[2] = {&a, &b};
    const float pdf[2] = {0.3f, 0.7f};
    const NormalDistribAdjustmentMethod method(4.0f);
    const auto run = [&] {
        ov::Image<float> out(ov::ImageDimensions(20, 16, 1, 2));
        std::mt19937 rng(31415);
        synthesizeByInterpolation(out, sets, pdf, 2, method, 2, 4, rng, L"");
        return out;
    };
    const ov::Image<float> first = run();
    const ov::Image<float> second = run();
    EXPECT_EQ(std::vector<float>(first.data(), first.data() + first.getValueCount()),
              std::vector<float>(second.data(), second.data() + second.getValueCount()));
    EXPECT_EQ(first.getWidth(), 20u);
    EXPECT_EQ(first.getHeight(), 16u);
    EXPECT_NEAR(checksum(first), 1273.158276071772, 1e-3);

    PatchSet empty;
    PatchSet* none[1] = {&empty};
    ov::Image<float> out(ov::ImageDimensions(12, 12, 1, 2));
    ov::Image<float> threeChannels(ov::ImageDimensions(12, 12, 1, 3));
    std::mt19937 rng(1);
    expectError([&] { synthesizeByInterpolation(out, sets, pdf, 0, method, 2, 4, rng, L""); },
                "Empty input textures in interpolation");
    expectError([&] { synthesizeByInterpolation(out, none, pdf, 1, method, 2, 4, rng, L""); },
                "Empty input textures in interpolation");
    expectError([&] { synthesizeByInterpolation(threeChannels, sets, pdf, 2, method, 2, 4, rng, L""); },
                "Channel count mismatch in interpolation");
    expectError([&] { synthesizeByInterpolation(out, sets, pdf, 2, method, 6, 4, rng, L""); }, "Patch overlap too large");
    expectError([&] { synthesizeByInterpolation(out, sets, pdf, 2, method, 2, 0, rng, L""); }, "No best patch found");
}

}  // namespace
}  // namespace KORVELT::fitting::carpaint::texsynth
