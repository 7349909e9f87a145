#include "processing/carpaint/flake_texture_creator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "axf/resource/color_spec.h"
#include "processing/carpaint/carpaint_btf.h"
#include "processing/carpaint/carpaint_data.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/carpaint/tests/carpaint_test_support.h"
#include "processing/carpaint/tests/encoder_fixture.h"
#include "processing/carpaint/tests/flake_test_support.h"
#include "processing/fitting/tests/measurement_fixtures.h"
#include "processing/utils/parallel_for.h"
#include "processing/utils/paths.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"
#include "processing/utils/tests/log_capture.h"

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

namespace {

namespace fxt = KORVELT::fitting::carpaint::test;
namespace m = ov::measurement;

// Keeps every call; textures by cell.
struct RecordingAdaptor : cp::FlakeDataAdaptor {
    void setFlakeImage(std::uint64_t f, std::uint64_t i, Texture<float>& texture) override {
        stored[{f, i}] = texture;
        texture.clear();
        if (onStore) onStore();
    }
    void initialize(std::uint64_t width, std::uint64_t height, float ppmm, std::uint64_t nF, std::uint64_t nI,
                    const cp::PatchLookupTable& t, const cp::ColorSpecPtr&) override {
        initialized = true;
        size = {width, height};
        pixelsPerMM = ppmm;
        counts = {nF, nI};
        table = t;
    }
    void setValueRange(float lower, float upper) override { range = {lower, upper}; }

    std::map<std::pair<std::uint64_t, std::uint64_t>, Texture<float>> stored;
    std::function<void()> onStore;
    bool initialized = false;
    std::pair<std::uint64_t, std::uint64_t> size{}, counts{};
    float pixelsPerMM = -1.0f;
    cp::PatchLookupTable table;
    std::optional<std::pair<float, float>> range;
};

struct CancelAfter : KORVELT::utils::ProgressListener {
    explicit CancelAfter(const RecordingAdaptor& adaptor) : adaptor(adaptor) {}
    bool wasCanceled() override { return !adaptor.stored.empty(); }
    void setProgress(double) override { ++progressCalls; }
    void setActionText(const ov::LocalizableString&) override {}
    void setActionText(const std::wstring&) override {}
    void log(const std::wstring&) override {}
    KORVELT::utils::ThreadCount getThreadCount() override { return KORVELT::utils::ThreadCount(1, 0); }
    const RecordingAdaptor& adaptor;
    int progressCalls = 0;
};

float cellAngleOf(std::uint64_t index, std::uint64_t count) {
    return static_cast<float>(index) / static_cast<float>(count) * 1.5707964f;
}

cp::FlakePatchSet patchSet(std::uint64_t f, std::uint64_t i, std::uint64_t nF, std::uint64_t nI, float mean,
                           unsigned seed, std::uint64_t channels = 3) {
    cp::FlakePatchSet set;
    set.thetaF = cellAngleOf(f, nF);
    set.thetaI = cellAngleOf(i, nI);
    set.patches = noisePatches(12, 12, channels, mean, 0.2f, seed);
    set.linkPatches();
    return set;
}

Creator::Settings smallSettings() {
    Creator::Settings settings(7.5f);
    settings.overlap = 4;
    settings.border = 4;
    settings.candidateCount = 1;
    return settings;
}

KORVELT::cpa2::CarPaintData& blackPaint() {
    static KORVELT::cpa2::CarPaintData data;
    return data;
}

void fill(Creator& creator, RecordingAdaptor& adaptor, std::uint64_t nF, std::uint64_t nI, std::int64_t size,
          float factor = 1.0f, KORVELT::utils::ProgressListener* listener = nullptr) {
    creator.fillFlakeTextures(nF, nI, size, 10.0f, factor, blackPaint().coating, blackPaint(), adaptor, listener);
}

}  // namespace

TEST(FlakeTextureCreator, LookupTableCells) {
    Creator creator(smallSettings());
    creator.setPatchSets({patchSet(2, 0, 8, 6, 0.0f, 1)}, 1.0f, axf::resource::ColorSpec::sRgbE());
    std::uint64_t usedF = 77, usedI = 77;
    cp::PatchLookupTable table;
    creator.buildPatchLookupTable(8, 6, usedF, usedI, table);
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(usedF, 3u);  // θF indices stop at the largest one a set reaches
    for (const auto& [f, i] : table) {
        EXPECT_LT(f, 3u);
        EXPECT_LT(i, 5u);  // never the last θI index
        // Visible from outside a coat of index 1: both directions above the surface.
        EXPECT_LT(cellAngleOf(f, 8) + cellAngleOf(i, 6), 1.5707964f);
    }
    EXPECT_NE(std::find(table.begin(), table.end(), std::make_pair(std::uint64_t{0}, std::uint64_t{4})), table.end());

    // No θI step (NumThetaI 0): an empty table at once instead of a loop to 2^64.
    creator.buildPatchLookupTable(8, 0, usedF, usedI, table);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(usedI, 0u);

    // Without patch sets the outputs stay as they were.
    Creator empty(smallSettings());
    table = {{9, 9}};
    usedF = usedI = 5;
    empty.buildPatchLookupTable(8, 6, usedF, usedI, table);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(usedF, 5u);
}

// Which set fills a cell: the set at its angles, the first before every set, the last beyond
// them, the set of the same θF with the largest θI beyond that θF's sets, and blends along θF or
// θI between two sets, weighted by the distance.
TEST(FlakeTextureCreator, CellRules) {
    const std::uint64_t nF = 4, nI = 8;
    Creator creator(smallSettings());
    creator.setPatchSets({patchSet(2, 2, nF, nI, 20.0f, 3), patchSet(0, 2, nF, nI, 0.0f, 1),
                          patchSet(2, 0, nF, nI, 10.0f, 2)},
                         1.0f, axf::resource::ColorSpec::sRgbE());
    RecordingAdaptor adaptor;
    fill(creator, adaptor, nF, nI, 16);
    ASSERT_TRUE(adaptor.initialized);
    EXPECT_EQ(adaptor.stored.size(), adaptor.table.size());

    struct Case {
        std::uint64_t f, i;
        double mean;
    };
    const Case cases[] = {
        {0, 0, 0.0},  {0, 1, 0.0},  // before every set
        {0, 2, 0.0},                // at a set
        {0, 4, 0.0},                // beyond the sets of θF 0
        {1, 0, 5.0},  {1, 3, 5.0},  // halfway along θF between (0, 2) and (2, 0)
        {2, 0, 10.0},               // at a set
        {2, 1, 15.0},               // halfway along θI between (2, 0) and (2, 2)
        {2, 2, 20.0},               // at a set
        {2, 3, 20.0},               // beyond every set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.f << ", " << c.i);
        const auto found = adaptor.stored.find({c.f, c.i});
        ASSERT_NE(found, adaptor.stored.end());
        EXPECT_EQ(found->second.getWidth(), 16u);
        EXPECT_NEAR(meanOf(found->second), c.mean, 1.0);
    }
}

// Each cell's generator is seeded from its indices: however the workers claim the cells, every
// texture comes out the same.
TEST(FlakeTextureCreator, TexturesDoNotDependOnTheWorkers) {
    const std::uint64_t nF = 6, nI = 6;
    Creator creator(smallSettings());
    creator.setPatchSets({patchSet(0, 0, nF, nI, 0.0f, 1), patchSet(3, 1, nF, nI, 1.0f, 2)}, 1.5f,
                         axf::resource::ColorSpec::sRgbE());
    RecordingAdaptor quick, slow;
    fill(creator, quick, nF, nI, 16);
    // A stall while the lock is held on some cells lets the other workers claim cells in
    // another order.
    slow.onStore = [&slow] {
        if (slow.stored.size() % 3 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    fill(creator, slow, nF, nI, 16);
    ASSERT_FALSE(quick.stored.empty());
    ASSERT_EQ(quick.stored.size(), slow.stored.size());
    for (const auto& [cell, texture] : quick.stored) {
        const Texture<float>& other = slow.stored.at(cell);
        ASSERT_EQ(texture.getDimensions(), other.getDimensions());
        EXPECT_EQ(std::memcmp(texture.data(), other.data(), texture.getValueCount() * sizeof(float)), 0);
    }
}

TEST(FlakeTextureCreator, CancellationAfterAStoredTextureReleasesTheLock) {
    Creator creator(smallSettings());
    creator.setPatchSets({patchSet(0, 0, 6, 6, 0.0f, 1), patchSet(3, 1, 6, 6, 1.0f, 2)}, 1.5f,
                         axf::resource::ColorSpec::sRgbE());
    RecordingAdaptor adaptor;
    CancelAfter listener(adaptor);
    EXPECT_THROW(fill(creator, adaptor, 6, 6, 16, 1.0f, &listener), base::OperationCanceledException);
    // Every worker got the lock again after the first cancellation and stopped at its own.
    EXPECT_GE(adaptor.stored.size(), 1u);
    EXPECT_LE(adaptor.stored.size(), static_cast<std::size_t>(std::max(1, KORVELT::utils::processorCount())));
    EXPECT_EQ(listener.progressCalls, 0);
}

TEST(FlakeTextureCreator, SynthesisScaleAndRefusedCellSizes) {
    Creator creator(smallSettings());
    creator.setPatchSets({patchSet(1, 1, 4, 4, 0.0f, 1)}, 1.0f, axf::resource::ColorSpec::sRgbE());
    for (const float factor : {1.0f, 2.0f}) {
        SCOPED_TRACE(factor);
        RecordingAdaptor adaptor;
        fill(creator, adaptor, 4, 4, 24, factor);
        EXPECT_FLOAT_EQ(adaptor.pixelsPerMM, 10.0f * factor);
        EXPECT_EQ(adaptor.size, (std::pair<std::uint64_t, std::uint64_t>{24, 24}));
        ASSERT_FALSE(adaptor.stored.empty());
        for (const auto& [cell, texture] : adaptor.stored) {
            EXPECT_EQ(texture.getWidth(), 24u);
            EXPECT_EQ(texture.getHeight(), 24u);
        }
    }
    // Every worker allocates a cell texture: a size that is not finite or whose bytes overflow is
    // refused before anything is set up.
    struct Case {
        std::int64_t size;
        float factor;
    };
    for (const Case c : {Case{std::int64_t{1} << 31, 1.0f}, Case{std::int64_t{1} << 40, 1e-30f}, Case{24, 1e-45f}}) {
        SCOPED_TRACE(c.size);
        RecordingAdaptor adaptor;
        EXPECT_THROW(fill(creator, adaptor, 4, 4, c.size, c.factor), std::runtime_error);
        EXPECT_FALSE(adaptor.initialized);
    }
}

namespace {

struct CreateRun {
    RecordingAdaptor adaptor;
    KORVELT::cpa2::CarPaintData paint;

    void run(const cp::MeasurementList& list, KORVELT::utils::ProgressListener* listener = nullptr,
             std::pair<std::uint64_t, std::uint64_t> thetaCounts = {8, 4}) {
        KORVELT::cpa2::test::setCoat(paint, 1.5f);
        Creator creator(smallSettings());
        cp::createFlakeTextures(creator, paint.coating, paint, adaptor, 16, thetaCounts, list,
                                axf::resource::ColorSpec::sRgbE(), cp::FlakePatchSettings(), 1.0f, 1.0f, listener);
    }
};

// A flat image of 13 rows gives one row of windows: x = 0, 4, ... < width - 12.
m::Measurement::SamplePointer flatImage(const std::wstring& name, std::size_t width, float value = 0.3f) {
    return fxt::flakeImage(name, fxt::direction(45, 180), fxt::direction(15, 0), width, 13, {value, value, value});
}

struct AlwaysCanceled : CancelAfter {
    using CancelAfter::CancelAfter;
    bool wasCanceled() override { return true; }
};

}  // namespace

TEST(FlakeTextureCreation, EveryGeometryNeedsEnoughPatches) {
    {
        CreateRun thirty;
        thirty.run(fxt::listOf({flatImage(L"a", 129)}));
        ASSERT_TRUE(thirty.adaptor.initialized);
        EXPECT_FALSE(thirty.adaptor.table.empty());
        EXPECT_EQ(thirty.adaptor.stored.size(), thirty.adaptor.table.size());
        EXPECT_FLOAT_EQ(thirty.adaptor.pixelsPerMM, 129.0f / 2.0f);
        // Flat images: residuals 0 up to the rounding of the colour transform.
        ASSERT_TRUE(thirty.adaptor.range.has_value());
        EXPECT_NEAR(thirty.adaptor.range->first, 0.0f, 1e-5f);
        EXPECT_NEAR(thirty.adaptor.range->second, 0.0f, 1e-5f);
    }
    CreateRun short1;
    try {
        short1.run(fxt::listOf({flatImage(L"a", 129), flatImage(L"b", 125)}));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Insufficient flake patches");
    }
    EXPECT_TRUE(short1.adaptor.range.has_value());
    EXPECT_FALSE(short1.adaptor.initialized);
    EXPECT_TRUE(short1.adaptor.stored.empty());
}

TEST(FlakeTextureCreation, NoSpatialSamplesGiveAnEmptyTable) {
    CreateRun run;
    run.run(fxt::listOf({KORVELT::fitting::test::sampleOn(KORVELT::fitting::test::aspecular(15, L"spot"))}));
    ASSERT_TRUE(run.adaptor.initialized);
    EXPECT_TRUE(run.adaptor.table.empty());
    EXPECT_EQ(run.adaptor.pixelsPerMM, 0.0f);
    EXPECT_TRUE(run.adaptor.stored.empty());
    // The untouched range (3.4e38, -3.4e38) widened: halved at both ends.
    EXPECT_EQ(run.adaptor.range, (std::pair<float, float>{3.4028235e38f * 0.5f, -3.4028235e38f * 0.5f}));
}

// A black image under a black paint: 0 / 0 would make the contrast scale, and so every patch,
// NaN; the scale is 1 instead.
TEST(FlakeTextureCreation, BlackImageUnderBlackPaintStaysFinite) {
    CreateRun run;
    run.run(fxt::listOf({flatImage(L"a", 129, 0.0f)}));
    ASSERT_FALSE(run.adaptor.stored.empty());
    for (const auto& [cell, texture] : run.adaptor.stored)
        for (std::uint64_t i = 0; i < texture.getValueCount(); ++i) ASSERT_EQ(texture.data()[i], 0.0f);
}

namespace {

struct FlakeLog : KORVELT::utils::test::LogCapture {
    FlakeLog() : LogCapture(((void)KORVELT::utils::globalLogger(), L"")) {}
};

std::deque<Texture<float>> constantPatches(std::size_t count, float value) {
    std::deque<Texture<float>> patches(count, Texture<float>(12, 12, 1, 3));
    for (auto& p : patches) std::fill(p.data(), p.data() + p.getValueCount(), value);
    return patches;
}

}  // namespace

// Sets whose values are all equal (black or empty frames) share a range of no width; their
// blend is that value, found at once, and a fill between two such sets stores every cell.
TEST(FlakePatchInterpolation, SetsOfOneValueBlendToIt) {
    for (const float value : {0.0f, 0.3f}) {
        SCOPED_TRACE(value);
        const auto lower = constantPatches(40, value), upper = constantPatches(40, value);
        const Creator creator(smallSettings());
        Texture<float> out(32, 32, 1, 3);
        std::mt19937 rng(3);
        creator.interpolatePatchSets(out, pointersOf(lower), 0.4f, pointersOf(upper), rng, L"");
        for (std::uint64_t k = 0; k < out.getValueCount(); ++k) ASSERT_EQ(out.data()[k], value) << k;

        Creator filler(smallSettings());
        cp::FlakePatchSet a = patchSet(0, 0, 6, 6, 0.0f, 1), b = patchSet(3, 1, 6, 6, 0.0f, 2);
        a.patches = constantPatches(12, value);
        b.patches = constantPatches(12, value);
        a.linkPatches();
        b.linkPatches();
        filler.setPatchSets({a, b}, 1.5f, axf::resource::ColorSpec::sRgbE());
        RecordingAdaptor adaptor;
        fill(filler, adaptor, 6, 6, 16);
        ASSERT_FALSE(adaptor.stored.empty());
        EXPECT_EQ(adaptor.stored.size(), adaptor.table.size());
        for (const auto& [cell, texture] : adaptor.stored)
            for (std::uint64_t k = 0; k < texture.getValueCount(); ++k) ASSERT_EQ(texture.data()[k], value);
    }
}

// Patch sets handed over with a value that is not a number (the extraction never cuts such a
// patch): a cell that takes it is refused, never stored.
TEST(FlakeTextureCreator, ACellThatIsNotFiniteIsNeverStored) {
    Creator creator(smallSettings());
    cp::FlakePatchSet set = patchSet(1, 1, 4, 4, 0.0f, 1);
    for (auto& patch : set.patches) patch.data()[5] = std::numeric_limits<float>::quiet_NaN();
    creator.setPatchSets({set}, 1.0f, axf::resource::ColorSpec::sRgbE());
    RecordingAdaptor adaptor;
    try {
        fill(creator, adaptor, 4, 4, 24);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("has values that are not finite numbers"), std::string::npos) << e.what();
    }
    for (const auto& [cell, texture] : adaptor.stored) EXPECT_TRUE(cp::allFinite(texture));
}

// Two geometries with a cell between them (light and view at 45 degrees on opposite sides; light
// at 60 and view at 30 degrees on one side) under a coat of 1.5: black, flat, one-patch and
// not-a-number images all end in finite textures or an error, never in a hang (the test's time
// limit) or NaN.
TEST(FlakeTextureCreation, DegenerateImagesEndFinite) {
    const auto opposite = [](const wchar_t* name, std::size_t size, auto value) {
        return fxt::flakeImageOf(name, fxt::direction(45, 180), fxt::direction(45, 0), size, size, value);
    };
    const auto oneSide = [](const wchar_t* name, std::size_t size, auto value) {
        return fxt::flakeImageOf(name, fxt::direction(60, 0), fxt::direction(30, 0), size, size, value);
    };
    const auto flat = [](float v) { return [v](std::size_t, std::size_t, std::size_t) { return v; }; };
    // Sparse flakes, a few times brighter than the base.
    const auto flakes = [](std::size_t x, std::size_t y, std::size_t) { return (x * 7 + y * 3) % 11 == 0 ? 0.6f : 0.2f; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto with = [](float v, float bad) {
        return [v, bad](std::size_t x, std::size_t y, std::size_t c) { return x == 60 && y == 60 && c == 0 ? bad : v; };
    };
    struct Case {
        const char* name;
        m::Measurement::SampleList images;
        std::int64_t minPatches;
        std::vector<std::wstring> warnings;
    };
    const Case cases[] = {
        {"black", {opposite(L"a", 129, flat(0.0f)), oneSide(L"b", 129, flat(0.0f))}, 30, {}},
        {"flat", {opposite(L"a", 129, flat(0.3f)), oneSide(L"b", 129, flat(0.3f))}, 30, {}},
        // 13 x 13 pixels give one 12-pixel window each.
        {"one patch each", {opposite(L"a", 13, flakes), oneSide(L"b", 13, flakes)}, 1, {}},
        {"one NaN pixel",
         {opposite(L"a", 129, with(0.0f, nan)), oneSide(L"b", 129, flat(0.0f))},
         30,
         {L"Left out 1 pixels of the flake image of geometry 'a' that are not finite numbers"}},
        {"one infinite pixel",
         {opposite(L"a", 129, flakes), oneSide(L"b", 129, with(0.3f, inf))},
         30,
         {L"Left out 1 pixels of the flake image of geometry 'b' that are not finite numbers"}},
        {"no finite pixel",
         {opposite(L"a", 129, flat(nan)), oneSide(L"b", 129, flakes)},
         30,
         {L"Skipped flake image of geometry 'a': none of its pixels is a finite number"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KORVELT::cpa2::CarPaintData paint;
        KORVELT::cpa2::test::setCoat(paint, 1.5f);
        paint.model = 0;
        paint.numLobes = 1;
        paint.diffuse = 0.05f;
        paint.lobes[0] = {0.5f, 0.3f, 0.5f};
        cp::FlakePatchSettings patchSettings;
        patchSettings.minPatches = c.minPatches;
        Creator creator(smallSettings());
        RecordingAdaptor adaptor;
        const FlakeLog log;
        cp::createFlakeTextures(creator, paint.coating, paint, adaptor, 32, {8, 4}, fxt::listOf(c.images),
                                axf::resource::ColorSpec::sRgbE(), patchSettings, 1.0f, 1.0f, nullptr);
        EXPECT_EQ(creator.patchSets.size(), c.name == std::string("no finite pixel") ? 1u : 2u);
        ASSERT_FALSE(adaptor.stored.empty());
        EXPECT_EQ(adaptor.stored.size(), adaptor.table.size());
        for (const auto& [cell, texture] : adaptor.stored) {
            EXPECT_EQ(texture.getWidth(), 32u);
            EXPECT_TRUE(cp::allFinite(texture)) << cell.first << ", " << cell.second;
        }
        ASSERT_TRUE(adaptor.range.has_value());
        EXPECT_TRUE(std::isfinite(adaptor.range->first) && std::isfinite(adaptor.range->second));
        EXPECT_LE(adaptor.range->first, adaptor.range->second);
        for (const std::wstring& warning : c.warnings) EXPECT_TRUE(log.has(L"warning", warning)) << log.dump();
        if (c.warnings.empty()) {
            EXPECT_EQ(log.dump().find("warning"), std::string::npos) << log.dump();
        }
    }
}

TEST(FlakeTextureCreation, CancellationBeforeTheFirstGeometry) {
    CreateRun run;
    AlwaysCanceled listener(run.adaptor);
    EXPECT_THROW(run.run(fxt::listOf({flatImage(L"a", 129)}), &listener), base::OperationCanceledException);
    EXPECT_TRUE(run.adaptor.range.has_value());
    EXPECT_FALSE(run.adaptor.initialized);
}

TEST(BTFDataAdaptor, SizesTheBTFForTheTable) {
    struct Case {
        const char* name;
        cp::PatchLookupTable table;
        std::uint64_t patches, slices;
    };
    const Case cases[] = {
        {"empty table", {}, 1, 1},
        {"largest indices", {{0, 0}, {3, 1}, {1, 2}}, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KORVELT::cpa2::CarpaintBTF btf;
        cp::BTFDataAdaptor adaptor(&btf);
        adaptor.initialize(4, 2, 8.0f, 24, 12, c.table, axf::resource::ColorSpec::sRgbE());
        EXPECT_EQ(btf.numThetaF, 24u);
        EXPECT_EQ(btf.numThetaI, 12u);
        EXPECT_EQ(btf.maxThetaF, c.slices);
        EXPECT_EQ(btf.maxThetaI, c.patches);
        ASSERT_EQ(btf.patches.size(), c.patches);
        EXPECT_EQ(btf.patches[0].getDimensions(), ov::ImageDimensions(4, 2, c.slices, 3));
        EXPECT_FLOAT_EQ(btf.widthMM, 0.5f);
    }
}

TEST(BTFDataAdaptor, StoresHalfSlicesAndConsumesTheImage) {
    KORVELT::cpa2::CarpaintBTF btf;
    cp::BTFDataAdaptor adaptor(&btf);
    adaptor.initialize(2, 2, 1.0f, 8, 8, {{2, 1}}, axf::resource::ColorSpec::sRgbE());

    Texture<float> texture(2, 2, 1, 3);
    const float values[12] = {0.1f, -0.2f, 1.0f / 3.0f, 65504.0f, 70000.0f, 1e-8f, 0.0f, -0.0f, 2.5f, 1e-5f, 3.14159f, -7.75f};
    std::copy(values, values + 12, texture.data());
    adaptor.setFlakeImage(2, 1, texture);
    EXPECT_TRUE(texture.isEmpty());
    EXPECT_EQ(texture.getDimensions(), ov::ImageDimensions());
    // A second patch, in another slice of the other image.
    Texture<float> second(2, 2, 1, 3);
    for (int i = 0; i < 12; ++i) second.data()[i] = 0.5f + 0.25f * static_cast<float>(i);
    adaptor.setFlakeImage(1, 0, second);
    EXPECT_TRUE(second.isEmpty());
    const Imath::half* slice = btf.patches[1].data() + 2 * 12;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(slice[i].bits(), Imath::half(values[i]).bits()) << i;
    const Imath::half* other = btf.patches[0].data() + 1 * 12;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(float(other[i]), 0.5f + 0.25f * static_cast<float>(i)) << i;
    // Other slices stay zero.
    for (const auto& [patch, index] : {std::pair<std::size_t, std::size_t>{0, 0}, {0, 24}, {1, 0}, {1, 12}})
        EXPECT_EQ(float(btf.patches[patch].data()[index]), 0.0f) << patch << " " << index;

    struct Refusal {
        const char* name;
        std::uint64_t f, i;
        ov::ImageDimensions size;
    };
    const Refusal refusals[] = {
        {"slice out of range", 3, 1, {2, 2, 1, 3}},
        {"patch out of range", 0, 2, {2, 2, 1, 3}},
        {"another width", 0, 0, {3, 2, 1, 3}},
        {"another channel count", 0, 0, {2, 2, 1, 1}},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        Texture<float> other(r.size);
        EXPECT_THROW(adaptor.setFlakeImage(r.f, r.i, other), std::runtime_error);
    }
}

namespace {

// Keeps the patch sets it is given instead of filling anything.
struct CapturingCreator : Creator {
    CapturingCreator() : Creator(smallSettings()) {}
    void fillFlakeTextures(std::uint64_t, std::uint64_t, std::int64_t, float, float, const KORVELT::brdf::CoatingLayer&,
                           const KORVELT::cpa2::CarPaintData&, cp::FlakeDataAdaptor&,
                           KORVELT::utils::ProgressListener*) override {}
};

}  // namespace

// The contrast scale is the paint's value for (view, light) over the geometry's mean intensity,
// clamped to [0.5, 2]; every cut patch is the residual window times it.
TEST(FlakeTextureCreation, ContrastScaleFromTheViewAndLightValue) {
    KORVELT::cpa2::CarPaintData paint;
    KORVELT::cpa2::test::setCoat(paint, 1.5f);
    paint.model = 0;
    paint.numLobes = 1;
    paint.diffuse = 0.02f;
    paint.normalTilt = 0.3f;
    paint.lobes[0] = {0.5f, 0.2f, 0.5f};
    const auto light = fxt::direction(45, 180), view = fxt::direction(10, 0);
    const auto image = fxt::flakeImage(L"a", light, view, 129, 13, {3.2f, 3.2f, 3.2f}, 0.004f);
    const auto list = fxt::listOf({image});

    std::vector<KORVELT::fitting::carpaint::CarPaintPatchProcessingBase::PatchDataGroup> groups;
    std::vector<std::wstring> names;
    float ppmm = 0.0f;
    cp::extractFlakePatchData(list, axf::resource::ColorSpec::sRgbE(), 1.5f, groups, names, 1.0f, ppmm);
    const auto& data = *groups.at(0).front();

    const auto coat = paint.coating.createTransmissionModel();
    static const float up[3] = {0.0f, 0.0f, 1.0f};
    const float viewLight = KORVELT::cpa2::evalBrdfScalar(paint, coat, 1.5f, up, data.viewDirection, data.lightDirection);
    const float lightView = KORVELT::cpa2::evalBrdfScalar(paint, coat, 1.5f, up, data.lightDirection, data.viewDirection);
    const double mean = data.meanValue;
    const float expected = static_cast<float>(std::clamp(viewLight / mean, 0.5, 2.0));
    // The pin means something only when the other order gives another scale.
    ASSERT_GT(std::fabs(std::clamp(lightView / mean, 0.5, 2.0) - expected), 1e-3) << viewLight << " " << lightView;

    CapturingCreator creator;
    RecordingAdaptor adaptor;
    cp::createFlakeTextures(creator, paint.coating, paint, adaptor, 16, {8, 4}, list, axf::resource::ColorSpec::sRgbE(),
                            cp::FlakePatchSettings(), 1.0f, 1.0f, nullptr);
    ASSERT_EQ(creator.patchSets.size(), 1u);
    const cp::FlakePatchSet& set = creator.patchSets[0];
    ASSERT_EQ(set.patches.size(), 30u);
    EXPECT_EQ(set.geometryName, L"a");
    EXPECT_EQ(set.thetaF, data.thetaF);
    EXPECT_EQ(set.patchPointers.front(), &set.patches.front());
    // Patch 1 starts at x = 4: residual (4 + x, y) times the scale.
    const Texture<float>& patch = set.patches[1];
    const ov::Image<float> residual = data.residual.toFloatImage(ov::ValueCastType::Plain);
    for (std::uint64_t y = 0; y < 12; ++y)
        for (std::uint64_t x = 0; x < 12; ++x)
            ASSERT_EQ(patch.at(x, y, 0, 1), residual.data()[(y * 129 + 4 + x) * 3 + 1] * expected) << x << "," << y;
}

namespace {

// FNV-1a over every stored cell: its indices, its size and the bytes of its values.
std::uint64_t hashOf(const std::map<std::pair<std::uint64_t, std::uint64_t>, Texture<float>>& stored) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](const void* data, std::size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t k = 0; k < bytes; ++k) hash = (hash ^ p[k]) * 1099511628211ull;
    };
    for (const auto& [cell, texture] : stored) {
        const std::uint64_t header[4] = {cell.first, cell.second, texture.getWidth(), texture.getChannels()};
        add(header, sizeof header);
        add(texture.data(), texture.getValueCount() * sizeof(float));
    }
    return hash;
}

}  // namespace

// The six flake images of the synthetic paint through the whole flake path, blended cells among
// them: the textures are bit for bit those of the fill that fitted every blended cell's value
// models afresh (the hash was taken from that fill).
TEST(FlakeTextureCreation, TexturesOfAFixedInputMatchTheReference) {
    const fxt::SyntheticPaint paint;
    const auto measurement = fxt::syntheticMeasurement(paint, true);
    cp::MeasurementList list{measurement};
    CreateRun run;
    paint.fill(run.paint);
    run.run(list, nullptr, {24, 12});
    ASSERT_EQ(run.adaptor.stored.size(), run.adaptor.table.size());
    ASSERT_GE(run.adaptor.stored.size(), 10u);
    EXPECT_EQ(hashOf(run.adaptor.stored), 0x483a8ecbccb2b304ull);
}
