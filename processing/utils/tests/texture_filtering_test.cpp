/*
 * Runs texture filtering, pyramid steps and hole filling on images small enough to work out by
 * hand. Small builders make the inputs and kernels, and results are flattened to vectors or read
 * at single positions. The tests go from one filter pass with its border modes, through halving
 * and doubling, to the iterative fill. Kernel cell i of a kernel of width w reads position x - w /
 * 2 + i, with w / 2 rounded down, and many expected numbers follow from that.
 */
#include "processing/utils/texture_filtering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace KORVELT::utils {
namespace {

// The list must hold width * height * channels numbers, row by row, with the channels of a pixel
// side by side. The check is an EXPECT because a fatal ASSERT returns without a value and would
// not compile here.
Texture<float> make(std::uint64_t width, std::uint64_t height, std::vector<float> values, std::uint64_t channels = 1) {
    Texture<float> t(width, height, 1, channels);
    EXPECT_EQ(values.size(), t.getValueCount());
    std::copy(values.begin(), values.end(), t.data());
    return t;
}

// Value y * width + x: a number in a result names the source pixel it came from.
Texture<float> ramp(std::uint64_t width, std::uint64_t height) {
    Texture<float> t(width, height, 1, 1);
    for (std::uint64_t i = 0; i < t.getValueCount(); ++i) t.data()[i] = static_cast<float>(i);
    return t;
}

std::vector<float> values(const Texture<float>& t) { return std::vector<float>(t.data(), t.data() + t.getValueCount()); }

// The nine weights sum to 16, so after the division they sum to 1 and filtering leaves a constant
// image unchanged.
Texture<float> gaussian3() {
    Texture<float> k = make(3, 3, {1, 2, 1, 2, 4, 2, 1, 2, 1});
    for (std::uint64_t i = 0; i < 9; ++i) k.data()[i] /= 16.0f;
    return k;
}

constexpr std::uint32_t kClamp = ClampX | ClampY;

TEST(FilterModeTest, BorderHandling) {
    const Texture<float> row = make(4, 1, {10, 20, 30, 40});
    const Texture<float> left = make(3, 1, {1, 0, 0});   // reads x - 1
    const Texture<float> right = make(3, 1, {0, 0, 1});  // reads x + 1
    struct Row {
        std::uint32_t mode;
        float leftOfFirst;
        float rightOfLast;
    };
    // The two numbers are what is read at x = -1 and x = 4 of the row 10, 20, 30, 40. Mirroring
    // reads index 1 on the left (20) but index 3 on the right (40). The last two rows fix the
    // precedence when modes are combined: zero wins over clamp, and mirror wins over wrap.
    for (const Row& r : {Row{ZeroX | ClampY, 0, 0}, Row{kClamp, 10, 40}, Row{MirrorX | ClampY, 20, 40},
                         Row{WrapX | ClampY, 40, 10}, Row{ZeroX | ClampX | ClampY, 0, 0},
                         Row{MirrorX | WrapX | ClampY, 20, 40}}) {
        EXPECT_EQ(filterTexture(row, left, r.mode).data()[0], r.leftOfFirst) << std::hex << r.mode;
        EXPECT_EQ(filterTexture(row, right, r.mode).data()[3], r.rightOfLast) << std::hex << r.mode;
    }
    // No x mode is set, so the read at x = -1 has no rule and the filter must throw.
    EXPECT_THROW(filterTexture(row, left, ClampY), std::runtime_error);
    // A kernel wider than the image leaves a position outside even after mirroring.
    EXPECT_THROW(filterTexture(make(1, 1, {1}), make(5, 1, {0, 0, 0, 0, 1}), MirrorX | MirrorY), std::runtime_error);
}

TEST(FilterModeTest, SingleCellKernelIsIdentity) {
    // A 1 x 1 kernel reads only the pixel itself and never crosses a border, so even mode 0 must
    // work without throwing.
    const Texture<float> t = ramp(5, 3);
    for (std::uint32_t mode : {0u, static_cast<std::uint32_t>(ZeroX | ZeroY), kClamp,
                               static_cast<std::uint32_t>(MirrorX | MirrorY), static_cast<std::uint32_t>(WrapX | WrapY)})
        EXPECT_EQ(values(filterTexture(t, make(1, 1, {1}), mode)), values(t)) << mode;
}

TEST(FilterModeTest, EvenKernelReachesRightAndDown) {
    // Cell (1, 0) of a 2-wide kernel reads x - 1 + 1 = x; cell (0, 0) reads x - 1.
    const Texture<float> t = make(3, 1, {1, 2, 3});
    // At x = 0 the cell reads x = -1, clamped to the first value, hence 1, 1, 2.
    EXPECT_EQ(values(filterTexture(t, make(2, 1, {1, 0}), kClamp)), (std::vector<float>{1, 1, 2}));
    EXPECT_EQ(values(filterTexture(t, make(2, 1, {0, 1}), kClamp)), (std::vector<float>{1, 2, 3}));
}

TEST(PyramidTest, DownSampleSizes) {
    // With this identity kernel the step only picks pixels, so sizes and sampling positions can be
    // checked without any smoothing.
    const Texture<float> kernel = make(1, 1, {1});
    struct Row {
        std::uint64_t source;
        std::uint64_t target;
    };
    // The target side must be half the source side rounded down, but at least 1: 5 gives 2, 3
    // gives 1 and 1 stays 1. A target one pixel wider is refused, and so is one with another
    // channel count.
    for (const Row& r : {Row{5, 2}, Row{4, 2}, Row{3, 1}, Row{2, 1}, Row{1, 1}}) {
        Texture<float> target(r.target, r.target, 1, 1);
        EXPECT_NO_THROW(downSample(ramp(r.source, r.source), target, kernel, kClamp)) << r.source;
        Texture<float> wrong(r.target + 1, r.target, 1, 1);
        EXPECT_THROW(downSample(ramp(r.source, r.source), wrong, kernel, kClamp), std::runtime_error);
    }
    Texture<float> channels(2, 2, 1, 3);
    EXPECT_THROW(downSample(ramp(5, 5), channels, kernel, kClamp), std::runtime_error);

    Texture<float> target(2, 2, 1, 1);
    downSample(ramp(4, 4), target, kernel, kClamp);
    // Even positions are kept: (0, 0), (2, 0), (0, 2) and (2, 2) hold 0, 2, 8 and 10 in the 4 x 4
    // ramp.
    EXPECT_EQ(values(target), (std::vector<float>{0, 2, 8, 10}));
}

TEST(PyramidTest, UpSample) {
    const Texture<float> source = make(2, 2, {1, 2, 3, 4});
    Texture<float> target(5, 5, 1, 1);
    upSample(source, target, gaussian3(), kClamp);
    // Source pixels land on even target positions, and the result is divided by the kernel weight
    // that met such pixels. (1, 0) lies between 1 and 2 and gets 1.5; (1, 1) averages 1, 2, 3 and
    // 4 to 2.5. Position 4 would need source index 2, which does not exist, and clamping gives the
    // last pixel, 4.
    EXPECT_EQ(target.at(4, 4, 0, 0), 4.0f);
    EXPECT_EQ(target.at(0, 0, 0, 0), 1.0f);
    EXPECT_EQ(target.at(2, 0, 0, 0), 2.0f);
    EXPECT_FLOAT_EQ(target.at(1, 0, 0, 0), 1.5f);
    EXPECT_FLOAT_EQ(target.at(1, 1, 0, 0), 2.5f);

    EXPECT_THROW(upSample(source, target, gaussian3(), 0), std::runtime_error);
    // Sides 4 and 5 both halve to the source side 2 and are accepted; 6 halves to 3 and is
    // refused.
    Texture<float> wrong(6, 6, 1, 1);
    EXPECT_THROW(upSample(source, wrong, gaussian3(), kClamp), std::runtime_error);
}

TEST(PyramidTest, UpSampleWithoutWeightWritesZero) {
    // Only the centre cell has weight: odd positions see no copied neighbour.
    Texture<float> target(4, 4, 1, 1);
    // At (1, 0) the weight that was met is 0, so dividing by it would give NaN; the result must be
    // 0. (2, 2) is the copied source pixel (1, 1), which is 4.
    upSample(make(2, 2, {1, 2, 3, 4}), target, make(3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0}), kClamp);
    for (float v : values(target)) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(target.at(1, 0, 0, 0), 0.0f);
    EXPECT_EQ(target.at(2, 2, 0, 0), 4.0f);
}

TEST(FillTextureTest, DegenerateRunsGiveOnes) {
    // The values have two channels and the weights one: a weight counts for the whole pixel.
    const Texture<float> v = make(8, 8, std::vector<float>(64 * 2, 5.0f), 2);
    const Texture<float> w = make(8, 8, std::vector<float>(64, 1.0f));
    Texture<float> out;
    // The value 5 is fully known here, yet the output is 1 everywhere. The same holds below for
    // NaN, which makes every ordered comparison false, and for 1e30 in place of 0.001.
    fillTexture(v, out, w, gaussian3(), 2, 0.001f, kClamp, 0);
    EXPECT_EQ(values(out), std::vector<float>(128, 1.0f));
    fillTexture(v, out, w, gaussian3(), 2, std::nanf(""), kClamp, 100);
    EXPECT_EQ(values(out), std::vector<float>(128, 1.0f));
    fillTexture(v, out, w, gaussian3(), 2, 1e30f, kClamp, 100);
    EXPECT_EQ(values(out), std::vector<float>(128, 1.0f));

    // With weight 0 everywhere nothing is known, and the output stays at about 1 and does not take
    // on the 5.
    const Texture<float> none = make(8, 8, std::vector<float>(64, 0.0f));
    fillTexture(v, out, none, gaussian3(), 2, 0.001f, kClamp, 100);
    for (float x : values(out)) EXPECT_NEAR(x, 1.0f, 1e-5f);
}

TEST(FillTextureTest, KnownValuesAreKeptAndHolesFilled) {
    // The left half is known as 2, the right half as 6; the middle columns are holes.
    Texture<float> v(16, 16, 1, 1);
    Texture<float> w(16, 16, 1, 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Columns 6 to 9 have weight 0 but still hold 2 or 6 in v. The fill must not take
            // those values, which the strict bounds below would reveal.
            const bool known = x < 6 || x >= 10;
            v.at(x, y, 0, 0) = x < 8 ? 2.0f : 6.0f;
            w.at(x, y, 0, 0) = known ? 1.0f : 0.0f;
        }
    // log2(16) - 1 is 3, and halving 16 three times leaves a side of 2.
    const int levels = static_cast<int>(std::log2(16.0) - 1);
    Texture<float> out;
    fillTexture(v, out, w, gaussian3(), levels, 0.001f, kClamp, 100);
    ASSERT_EQ(out.getWidth(), 16u);
    EXPECT_NEAR(out.at(0, 5, 0, 0), 2.0f, 0.05f);
    EXPECT_NEAR(out.at(15, 5, 0, 0), 6.0f, 0.05f);
    // A filled pixel must blend both sides, so it lies strictly between 2 and 6, and the left end
    // of the hole must stay below the right end.
    for (int x = 6; x < 10; ++x) {
        const float hole = out.at(x, 8, 0, 0);
        EXPECT_GT(hole, 2.0f) << x;
        EXPECT_LT(hole, 6.0f) << x;
    }
    EXPECT_LT(out.at(6, 8, 0, 0), out.at(9, 8, 0, 0));

    // Levels 0: only the full-resolution phase; it still converges towards the known values.
    fillTexture(v, out, w, gaussian3(), 0, 0.001f, kClamp, 100);
    EXPECT_NEAR(out.at(0, 5, 0, 0), 2.0f, 0.05f);
}

}  // namespace
}  // namespace KORVELT::utils
