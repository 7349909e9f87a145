#include "processing/carpaint/flake_texture_creator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"

namespace {

namespace cp = KORVELT::fitting::carpaint::v2;
using KORVELT::utils::Texture;
using Creator = cp::CPA2FlakeTextureCreatorHistSimple;

// Patches of Gaussian noise around `mean`, seeded so that every run sees the same values.
std::deque<Texture<float>> noisePatches(std::size_t count, std::uint64_t width, std::uint64_t channels, float mean,
                                        float sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(mean, sigma);
    std::deque<Texture<float>> patches;
    for (std::size_t p = 0; p < count; ++p) {
        Texture<float> t(width, width, 1, channels);
        for (std::uint64_t i = 0; i < t.getValueCount(); ++i) t.data()[i] = noise(rng);
        patches.push_back(std::move(t));
    }
    return patches;
}

cp::PatchPointers pointersOf(const std::deque<Texture<float>>& patches) {
    cp::PatchPointers out;
    for (const auto& p : patches) out.push_back(&p);
    return out;
}

double meanOf(const Texture<float>& t) {
    return std::accumulate(t.data(), t.data() + t.getValueCount(), 0.0) / static_cast<double>(t.getValueCount());
}

// The first two lines of a histogram dump: the range it was made over.
std::pair<double, double> dumpedRange(const std::filesystem::path& file) {
    std::ifstream in(file);
    double lo = 0, hi = 0;
    in >> lo >> hi;
    EXPECT_TRUE(in.good()) << file;
    return {lo, hi};
}

}  // namespace

// The lower set's weight picks how much of each set's value distribution the blend takes: all of
// the lower one at 1, all of the upper one at 0; the output keeps its size with a border.
TEST(FlakePatchInterpolation, WeightSelectsBetweenTheSets) {
    const auto dark = noisePatches(40, 12, 3, -0.5f, 0.05f, 1);
    const auto bright = noisePatches(40, 12, 3, 0.5f, 0.05f, 2);
    Creator::Settings settings(7.5f);
    settings.overlap = 4;
    settings.border = 4;
    settings.candidateCount = 1;
    const Creator creator(settings);
    std::vector<double> means;
    for (const float w : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(w);
        Texture<float> out(32, 32, 1, 3);
        std::mt19937 rng(7);
        creator.interpolatePatchSets(out, pointersOf(dark), w, pointersOf(bright), rng, L"");
        EXPECT_EQ(out.getWidth(), 32u);
        EXPECT_EQ(out.getHeight(), 32u);
        EXPECT_EQ(out.getChannels(), 3u);
        means.push_back(meanOf(out));
    }
    EXPECT_NEAR(means[0], -0.5, 0.05);
    EXPECT_NEAR(means[2], 0.5, 0.05);
    EXPECT_GT(means[1], means[0] + 0.2);
    EXPECT_LT(means[1], means[2] - 0.2);
}

TEST(FlakePatchInterpolation, RefusedInputs) {
    const auto twelve = noisePatches(4, 12, 3, 0.0f, 0.1f, 3);
    const auto one = noisePatches(4, 1, 3, 0.0f, 0.1f, 4);
    const auto grey = noisePatches(4, 12, 1, 0.0f, 0.1f, 5);
    struct Case {
        const char* name;
        const std::deque<Texture<float>>* lower;
        const std::deque<Texture<float>>* upper;
        int overlap;
        const char* message;
    };
    const std::deque<Texture<float>> none;
    const Case cases[] = {
        {"empty lower set", &none, &twelve, -1, "Trying to interpolate between empty patch sets."},
        {"empty upper set", &twelve, &none, -1, "Trying to interpolate between empty patch sets."},
        {"overlap equal to the patch width", &twelve, &twelve, 12, "Patch overlap too large"},
        {"automatic overlap of a 1-pixel patch", &one, &one, -1, "Patch overlap too large"},
        {"upper patch of another channel count", &twelve, &grey, -1, "Channel count mismatch"},
        {"lower patch of another channel count", &grey, &twelve, -1, "Channel count mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Creator::Settings settings(7.5f);
        settings.overlap = c.overlap;
        const Creator creator(settings);
        Texture<float> out(16, 16, 1, 3);
        std::mt19937 rng(1);
        try {
            creator.interpolatePatchSets(out, pointersOf(*c.lower), 0.5f, pointersOf(*c.upper), rng, L"");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The value range of both sets: the smallest value and the larger 99th percentile, widened by 5 %
// on either side; a fixed range replaces it without margin. The dumps show the range used, and
// the upper set's files replace the lower set's.
TEST(FlakePatchInterpolation, SharedValueRange) {
    // 200 values per set: rank trunc(0.99 x 200) = 198 is the second largest.
    std::deque<Texture<float>> lower(2, Texture<float>(10, 10, 1, 1));
    std::deque<Texture<float>> upper(2, Texture<float>(10, 10, 1, 1));
    for (auto& p : lower) std::fill(p.data(), p.data() + 100, 0.0f);
    for (auto& p : upper) std::fill(p.data(), p.data() + 100, 0.8f);
    lower[1].data()[37] = -1.0f;
    upper[0].data()[5] = 5.0f;  // above the range

    struct Case {
        float fixedRange;
        double lo, hi;
    };
    for (const Case& c : {Case{0.0f, -1.09, 0.89}, Case{0.5f, -0.5, 0.5}}) {
        SCOPED_TRACE(c.fixedRange);
        const ov::test::TempFolder folder;
        Creator::Settings settings(7.5f);
        settings.fixedRange = c.fixedRange;
        settings.border = 0;
        const Creator creator(settings);
        Texture<float> out(12, 12, 1, 1);
        std::mt19937 rng(1);
        const std::wstring prefix = ov::from_utf8((folder / "cell").string());
        creator.interpolatePatchSets(out, pointersOf(lower), 0.3f, pointersOf(upper), rng, prefix);
        const auto [lo, hi] = dumpedRange(folder / "cell_chan0_src_histogramm.txt");
        EXPECT_NEAR(lo, c.lo, 1e-5);
        EXPECT_NEAR(hi, c.hi, 1e-5);
        EXPECT_TRUE(std::filesystem::exists(folder / "cell_chan0_src_model.txt"));
        EXPECT_FALSE(std::filesystem::exists(folder / "cell_chan1_src_model.txt"));
    }
}
