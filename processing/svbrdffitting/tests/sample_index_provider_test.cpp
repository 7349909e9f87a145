/*
 * Checks how fitting work is split into items and which measured samples an item yields. Providers
 * hand out items through a shared counter, and an item stands for one pixel, one cluster or the
 * whole valid image. For an item, getSampleIndices() takes the pixels, drops masked ones, thins
 * them to a limit and lists their samples; the highlight strategies instead sort samples by how
 * far they lie from the mirror direction. Helpers build one-row images, so a column number
 * identifies a pixel.
 */
#include "processing/svbrdffitting/sample_index_provider.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/svbrdffitting/clustering.h"
#include "processing/svbrdffitting/fitting_data.h"
#include "processing/svbrdffitting/tests/grid_input.h"

namespace sample_index_provider_test {

using namespace KORVELT::fitting::svbrdffitting;
using test::GridInput;
using test::GridSample;

// W x 1 pixels of `samples` samples each.
GridInput rowInput(std::uint64_t width, std::uint64_t samples) {
    // The image gets its sample lists by assignment, so the pixels hold exactly the requested
    // number of equal one-channel samples.
    GridInput input(width, 1, samples);
    for (auto& pixel : input.pixels) pixel.assign(samples, GridSample{{1.0f}});
    return input;
}

std::vector<SpatialIndex> rowCluster(std::uint64_t width) {
    std::vector<SpatialIndex> pixels;
    for (std::uint64_t x = 0; x < width; ++x) pixels.push_back({x, 0, 1.0f});
    return pixels;
}

// The pixel columns the indices come from, in their order, each once.
std::vector<std::uint64_t> columnsOf(const std::vector<SampleIndex>& indices) {
    std::vector<std::uint64_t> xs;
    for (const SampleIndex& index : indices)
        if (xs.empty() || xs.back() != index.x) xs.push_back(index.x);
    return xs;
}

// The strategy is a plain integer so that tests can also pass a value without a name, such as 3.
// Tests of the highlight strategies replace the luminance colour type, which those strategies
// reject.
SamplingOptions optionsFor(std::int32_t strategy) {
    SamplingOptions options;
    options.colorType = ColorType::Luminance;
    options.lightType = LightType::DirectionalLight;
    options.strategy = strategy;
    return options;
}

ClusteredSampleIndexProvider<float> providerOf(std::vector<std::vector<SpatialIndex>> clusters,
                                               std::uint64_t pixelLimit) {
    // The clusters are put in directly, so selection can be tested without a clustering algorithm
    // or a call to initialize(), and they keep the order given here.
    ClusteredSampleIndexProvider<float> provider({}, nullptr, pixelLimit, 0, true, {}, L"");
    provider.clusters = std::move(clusters);
    return provider;
}

TEST(PerPixelSampleIndexProvider, ItemsArePixelsRowByRow) {
    PerPixelSampleIndexProvider<float> provider(640, 480, 0);
    EXPECT_EQ(provider.getNumWorkItems(), 307200u);
    std::vector<SpatialIndex> pixels(3);
    // Item 641 in an image 640 wide is 1 * 640 + 1, hence pixel (1, 1). The vector starts with
    // three entries to show that the output is replaced, not appended to.
    provider.getSpatialIndices(641, pixels);
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_EQ(pixels[0].x, 1u);
    EXPECT_EQ(pixels[0].y, 1u);
    EXPECT_EQ(pixels[0].weight, 1.0f);

    PerPixelSampleIndexProvider<float> small(2, 1, 0);
    // The start value 99 shows that the first call really writes item 0. Once the items are used
    // up the call returns false until reset() starts the count again.
    std::uint64_t item = 99;
    EXPECT_TRUE(small.nextWorkItem(item));
    EXPECT_EQ(item, 0u);
    EXPECT_TRUE(small.nextWorkItem(item));
    EXPECT_EQ(item, 1u);
    EXPECT_FALSE(small.nextWorkItem(item));
    small.reset();
    EXPECT_TRUE(small.nextWorkItem(item));
    EXPECT_EQ(item, 0u);
}

TEST(PerPixelSampleIndexProvider, SamplesOfThePixelWithoutTheExcludedOnes) {
    GridInput input = rowInput(3, 4);
    input.at(2, 0)[1].excluded = true;
    const FittingData fd;
    std::vector<SampleIndex> out;
    const SamplingOptions options = optionsFor(PIXELS_REGULAR);
    // The same output vector serves both passes, so a call has to clear what the previous one
    // left. Keeping the excluded samples comes last because the check after the loop needs the
    // full list of four.
    for (const int discard : {1, 0}) {
        SCOPED_TRACE(discard);
        const PerPixelSampleIndexProvider<float> provider(3, 1, discard);
        provider.getSampleIndices(2, input, fd, out, options, 1, nullptr, nullptr);
        std::vector<std::uint64_t> samples;
        for (const SampleIndex& index : out) {
            EXPECT_EQ(index.x, 2u);
            samples.push_back(index.sample);
        }
        EXPECT_EQ(samples, discard ? (std::vector<std::uint64_t>{0, 2, 3}) : (std::vector<std::uint64_t>{0, 1, 2, 3}));
    }
    std::vector<SampleIndex> listed = out;
    EXPECT_EQ(removeExcludedSamples(listed, input), 1u);
    EXPECT_EQ(listed.size(), 3u);
}

TEST(SampleIndexProvider, EveryItemIsHandedOutOnceAcrossThreads) {
    PerPixelSampleIndexProvider<float> provider(100, 10, 0);
    // 100 * 10 pixels give 1000 items. Finding 1000 entries equal to 1 proves that no item was
    // skipped and none was given to two threads.
    std::vector<int> taken(1000, 0);
#pragma omp parallel num_threads(8)
    {
        std::uint64_t item = 0;
        while (provider.nextWorkItem(item)) {
#pragma omp atomic
            // The increment is atomic so that an item handed out twice would show up as 2 instead
            // of being lost in a race between the threads.
            ++taken[item];
        }
    }
    EXPECT_EQ(std::count(taken.begin(), taken.end(), 1), 1000);
}

// The limit counts pixels, not samples, and 0 means no limit. Regular thinning rounds multiples of
// the step down: 10 / 4 = 2.5 gives 0, 2.5, 5, 7.5 and so columns 0, 2, 5, 7.
TEST(ClusteredSampleIndexProvider, PixelStrategiesThinTheClusterToTheLimit) {
    const GridInput input = rowInput(10, 2);
    const FittingData fd;
    const struct {
        const char* name;
        std::int32_t strategy;
        std::uint64_t limit;
        std::vector<std::uint64_t> columns;  // empty: only the count is checked
        std::size_t count;
    } cases[] = {
        {"regular, step 2.5", PIXELS_REGULAR, 4, {0, 2, 5, 7}, 4},
        {"regular, limit above the size", PIXELS_REGULAR, 11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10},
        {"regular, limit equal to the size", PIXELS_REGULAR, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10},
        {"random", PIXELS_RANDOM, 4, {}, 4},
        {"unnamed value without a limit", 3, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto provider = providerOf({rowCluster(10)}, c.limit);
        std::vector<SampleIndex> out;
        provider.getSampleIndices(0, input, fd, out, optionsFor(c.strategy), 1, nullptr, nullptr);
        EXPECT_EQ(out.size(), 2 * c.count);  // every sample of a kept pixel
        const std::vector<std::uint64_t> columns = columnsOf(out);
        EXPECT_EQ(std::set<std::uint64_t>(columns.begin(), columns.end()).size(), c.count);
        if (!c.columns.empty()) {
            EXPECT_EQ(columns, c.columns);
        }
    }

    // The unnamed strategy passed above because nothing had to be thinned. With a limit of 4 for
    // ten pixels a choice is needed, and the same value must now throw.
    const auto provider = providerOf({rowCluster(10)}, 4);
    std::vector<SampleIndex> out;
    try {
        provider.getSampleIndices(0, input, fd, out, optionsFor(3), 1, nullptr, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "selected subsampling strategy not yet implemented");
    }
}

TEST(ClusteredSampleIndexProvider, RandomSelectionIsSeededByTheItem) {
    const GridInput input = rowInput(40, 1);
    const FittingData fd;
    // Both clusters hold the same pixels, so a different selection can only come from the item
    // number. Repeating item 0 must give the same pixels, which keeps fits reproducible.
    const auto provider = providerOf({rowCluster(40), rowCluster(40)}, 5);
    std::vector<SampleIndex> first, again, other;
    provider.getSampleIndices(0, input, fd, first, optionsFor(PIXELS_RANDOM), 1, nullptr, nullptr);
    provider.getSampleIndices(0, input, fd, again, optionsFor(PIXELS_RANDOM), 1, nullptr, nullptr);
    provider.getSampleIndices(1, input, fd, other, optionsFor(PIXELS_RANDOM), 1, nullptr, nullptr);
    EXPECT_EQ(columnsOf(first), columnsOf(again));
    EXPECT_NE(columnsOf(first), columnsOf(other));  // seed 0 against seed 23
    EXPECT_EQ(first.size(), 5u);
}

// The order matters: thinning all ten pixels first would pick 0, 2, 5, 7 and then lose column 0 to
// the mask, leaving three pixels where four are allowed.
TEST(ClusteredSampleIndexProvider, InvalidPixelsGoBeforeThinning) {
    GridInput input = rowInput(10, 1);
    input.mask = KORVELT::utils::Texture<float>(10, 1, 1, 1);
    input.mask.fill(1.0f);
    input.mask.at(0, 0, 0, 0) = 0.0f;
    input.mask.at(1, 0, 0, 0) = 0.0f;
    const FittingData fd;
    const auto provider = providerOf({rowCluster(10)}, 4);
    std::vector<SampleIndex> out;
    provider.getSampleIndices(0, input, fd, out, optionsFor(PIXELS_REGULAR), 1, nullptr, nullptr);
    // Eight valid pixels 2 ... 9, step 2.
    EXPECT_EQ(columnsOf(out), (std::vector<std::uint64_t>{2, 4, 6, 8}));
}

// Hands out fixed clusters.
class FixedClustering final : public ClusteringAlgorithm<float> {
public:
    ClusterList result;
    // The list is copied, not moved, so a second initialize() receives the same clusters again.
    void run(const SvbrdfInputData<float>&, ClusterList& clusters, const std::wstring&) override { clusters = result; }
};

TEST(ClusteredSampleIndexProvider, LargestClusterComesFirst) {
    const GridInput input = rowInput(6, 1);
    auto clustering = boost::shared_ptr<FixedClustering>(new FixedClustering);
    // The sizes 1, 3, 2 are out of order on purpose: initialize() must sort them to 3, 2, 1. A
    // second run must still report three items, so the old clusters are replaced rather than added
    // to.
    clustering->result = {{{0, 0, 1.0f}}, {{1, 0, 1.0f}, {2, 0, 1.0f}, {3, 0, 1.0f}}, {{4, 0, 1.0f}, {5, 0, 0.5f}}};
    ClusteredSampleIndexProvider<float> provider(clustering, nullptr, 0, 0, false, {}, L"");
    std::uint64_t item = 0;
    provider.initialize(input);
    ASSERT_EQ(provider.getNumWorkItems(), 3u);
    EXPECT_TRUE(provider.nextWorkItem(item));
    provider.initialize(input);  // resets the counter
    ASSERT_EQ(provider.getNumWorkItems(), 3u);
    EXPECT_TRUE(provider.nextWorkItem(item));
    EXPECT_EQ(item, 0u);
    std::vector<SpatialIndex> pixels;
    const std::size_t expectedSizes[] = {3, 2, 1};
    for (std::uint64_t i = 0; i < 3; ++i) {
        provider.getSpatialIndices(i, pixels);
        EXPECT_EQ(pixels.size(), expectedSizes[i]);
    }
    // The weight of 0.5 has to stay with its pixel when the clusters are reordered.
    provider.getSpatialIndices(1, pixels);
    EXPECT_EQ(pixels[1].weight, 0.5f);
}

TEST(SingleClusterSampleIndexProvider, OneItemOfEveryValidPixel) {
    GridInput input(3, 2, 1);
    for (auto& pixel : input.pixels) pixel.assign(1, GridSample{{1.0f}});
    input.mask = KORVELT::utils::Texture<float>(3, 2, 1, 1);
    input.mask.fill(1.0f);
    // One of six pixels is masked out, so the single item lists the other five row by row. The
    // cluster is built from the mask in initialize(), which therefore has to run before the items
    // are queried.
    input.mask.at(1, 0, 0, 0) = 0.0f;
    SingleClusterSampleIndexProvider<float> provider(nullptr, 0, 0);
    provider.initialize(input);
    ASSERT_EQ(provider.getNumWorkItems(), 1u);
    std::vector<SpatialIndex> pixels;
    provider.getSpatialIndices(0, pixels);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> positions;
    for (const SpatialIndex& pixel : pixels) {
        EXPECT_EQ(pixel.weight, 1.0f);
        positions.emplace_back(pixel.x, pixel.y);
    }
    EXPECT_EQ(positions, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    EXPECT_TRUE(provider.discardExcluded);

    // Re-initialising replaces the item rather than adding one.
    provider.initialize(input);
    EXPECT_EQ(provider.getNumWorkItems(), 1u);
}

TEST(SingleClusterSampleIndexProvider, TypeLimitTakesSecondaryLightsFromTenPixels) {
    const FittingData fd;
    SamplingOptions options = optionsFor(PIXELS_REGULAR);
    options.lightType = LightType::AllLights;
    const struct {
        std::uint64_t pixels;
        std::int32_t typeLimit;
        std::size_t secondaryPixels;
    } cases[] = {{11, 1, 10}, {10, 1, 10}, {11, 0, 11}};
    // A type limit of 1 caps the pixels that supply secondary light samples at ten, while
    // directional samples still come from the full cluster. A type limit of 0 lifts the cap, and
    // exactly ten pixels are left as they are.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels << " pixels, type limit " << c.typeLimit);
        const GridInput input = rowInput(c.pixels, 1);
        SingleClusterSampleIndexProvider<float> provider(nullptr, 0, c.typeLimit);
        provider.initialize(input);
        std::vector<SampleIndex> out;
        provider.getSampleIndices(0, input, fd, out, options, 1, nullptr, nullptr);
        std::set<std::uint64_t> secondary, directional;
        for (const SampleIndex& index : out)
            (index.lightType == LightType::SecondaryLight ? secondary : directional).insert(index.x);
        EXPECT_EQ(secondary.size(), c.secondaryPixels);
        EXPECT_EQ(directional.size(), c.pixels);
    }
}

// The highlight strategies: one pixel of normal +z seen from +z, its samples lit from the given
// directions; the current maps come from a fitting data of one pixel.
struct HighlightFixture {
    GridInput input;
    FittingData fd;
    KORVELT::fitting::brdffitting::test::ProbeBrdfModel model;

    // The pixels start without samples; add() fills them. The maps cover what the highlight
    // strategies read, and the normals are set to +z by writing 1 into the third channel of a zero
    // map.
    explicit HighlightFixture(std::uint64_t width = 1) : input(width, 1, 0) {
        const auto image = [width](std::uint64_t channels, float value) {
            auto texture = boost::shared_ptr<KORVELT::utils::Texture<float>>(
                new KORVELT::utils::Texture<float>(width, 1, 1, channels));
            texture->fill(value);
            return texture;
        };
        fd.normal = image(3, 0.0f);
        for (std::uint64_t x = 0; x < width; ++x) fd.normal->at(x, 0, 0, 2) = 1.0f;
        fd.lobe = image(1, 0.5f);
        fd.diffuse = image(3, 0.1f);
        fd.specular = image(3, 0.2f);
    }
    // Adds `count` samples lit from `light` with the weight to the pixel.
    void add(std::size_t count, std::array<float, 3> light, float weight = 1.0f, std::uint64_t x = 0) {
        for (std::size_t i = 0; i < count; ++i) input.at(x, 0).push_back(GridSample{{1.0f}, weight, light});
        // The slot count has to cover the pixel with the most samples, so it is raised after an
        // addition and never lowered when a shorter pixel follows.
        input.slots = input.validSamples = std::max<std::uint64_t>(input.slots, input.at(x, 0).size());
    }
    std::vector<SampleIndex> select(std::int32_t strategy, SampleSetInfo* info = nullptr, bool sortByScore = false,
                                    int threads = 1) {
        // One cluster spans the whole row and the limit is 0, so differences in the result come
        // from the sample strategy and not from pixel thinning. The provider only borrows the
        // fixture's model, which outlives it.
        auto provider = providerOf({rowCluster(input.width)}, 0);
        provider.model = &model;
        SamplingOptions options = optionsFor(strategy);
        options.colorType = ColorType::Trichromatic;
        options.sortByScore = sortByScore;
        std::vector<SampleIndex> out;
        provider.getSampleIndices(0, input, fd, out, options, threads, info, nullptr);
        return out;
    }
};

const std::array<float, 3> mirror{0.0f, 0.0f, 1.0f};
// A unit vector about 36.9 degrees off the normal. With the view along +z its half vector is about
// 18.4 degrees off, which the tests using the fixture's unchanged model expect to lie outside the
// highlight.
const std::array<float, 3> oblique{0.6f, 0.0f, 0.8f};

// Whether the sample is lit from straight above (the highlight of the fixture's pixel).
bool inHighlight(const GridInput& input, const SampleIndex& index) {
    // Exact float comparison is enough here, because add() stores the given direction unchanged.
    return input.at(index.x, index.y)[index.sample].light == mirror;
}

TEST(ClusteredSampleIndexProvider, HighlightStrategiesSplitAndBalanceTheSamples) {
    HighlightFixture f;
    f.add(30, mirror);
    f.add(500, oblique);

    // The mixed strategy lists the 30 highlight samples first and then an equal number of others,
    // so the 500 oblique samples do not outweigh the highlight.
    const std::vector<SampleIndex> mixed = f.select(SAMPLES_MIXED);
    ASSERT_EQ(mixed.size(), 60u);
    for (std::size_t i = 0; i < 60; ++i) EXPECT_EQ(inHighlight(f.input, mixed[i]), i < 30) << i;
    // The 30 non-highlight samples evenly spread over the 500: positions round(i * 499 / 29).
    EXPECT_EQ(mixed[30].sample, 30u);
    // The oblique samples are numbered after the 30 mirror ones. Position round(499 / 29) = 17 is
    // therefore sample 47, and the last position, 499, is sample 529.
    EXPECT_EQ(mixed[31].sample, 30u + 17u);
    EXPECT_EQ(mixed[59].sample, 529u);

    const std::vector<SampleIndex> highlight = f.select(SAMPLES_HIGHLIGHT);
    ASSERT_EQ(highlight.size(), 30u);
    for (const SampleIndex& index : highlight) EXPECT_TRUE(inHighlight(f.input, index));

    // Scored selections take every highlight sample when there is no limit, in record order.
    const std::vector<SampleIndex> scored = f.select(SAMPLES_HIGHLIGHT, nullptr, true);
    ASSERT_EQ(scored.size(), 30u);
    for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(scored[i].sample, i);

    // Asking only for samples outside the highlight involves no balancing, so the full 500 come
    // back.
    const std::vector<SampleIndex> outside = f.select(SAMPLES_NOHIGHLIGHT);
    ASSERT_EQ(outside.size(), 500u);
    for (const SampleIndex& index : outside) EXPECT_FALSE(inHighlight(f.input, index));
}

TEST(ClusteredSampleIndexProvider, FewNonHighlightSamplesFallBackToThePixels) {
    // The fallback starts below 100 non-highlight samples. With 99 the pixels' samples are taken
    // regardless of the highlight, which adds the five mirror ones; with exactly 100 the strategy
    // still applies.
    const struct {
        std::size_t others;
        std::size_t expected;  // the fallback takes every sample of the pixel
    } cases[] = {{99, 99 + 5}, {100, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.others);
        HighlightFixture f;
        f.add(5, mirror);
        f.add(c.others, oblique);
        EXPECT_EQ(f.select(SAMPLES_NOHIGHLIGHT).size(), c.expected);
    }
}

TEST(ClusteredSampleIndexProvider, OverexposedHighlightIsReported) {
    const struct {
        std::size_t overexposed;
        const char* text;
        bool flag;
    } cases[] = {
        {11, "11 / 111 (9.90991%) of pixels in 3-sigma region are overexposed.\n  => Cluster 0 is not suffering from overexposure!\n", false},
        {12, "12 / 112 (10.7143%) of pixels in 3-sigma region are overexposed.\n  => Cluster 0 is suffering from overexposure!\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overexposed);
        HighlightFixture f;
        f.add(100, mirror);
        f.add(c.overexposed, mirror, 0.0f);  // no overexposure information: weight 0 counts
        f.add(200, oblique);
        SampleSetInfo info;
        // The capture encloses just the selection, because the printed report is compared
        // character for character.
        testing::internal::CaptureStdout();
        const std::vector<SampleIndex> out = f.select(SAMPLES_HIGHLIGHT, &info);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
        EXPECT_EQ(info.overexposed, c.flag);
        EXPECT_EQ(out.size(), 100u);  // overexposed samples are not included
    }
}

TEST(ClusteredSampleIndexProvider, HighlightRegionFollowsTheClampedLobeWidth) {
    // Half vectors 0.25 and 0.3 radians off the normal.
    const auto lightAt = [](float halfAngle) {
        // The half vector lies midway between the view along +z and the light, so the light has to
        // tilt by twice the wanted angle: lightAt(0.5) is lit from 1 radian off and has its half
        // vector 0.5 radians off.
        return std::array<float, 3>{std::sin(2.0f * halfAngle), 0.0f, std::cos(2.0f * halfAngle)};
    };
    const struct {
        const char* name;
        float width;
        bool anisotropic;
        std::array<float, 3> normal;
        std::array<float, 3> third;
        std::size_t highlights;
    } cases[] = {
        {"wide lobe clamped to ten degrees", 1.0f, false, {0.0f, 0.0f, 1.0f}, lightAt(1.0f), 1},
        // 0 / 0 at the mirror direction still counts as inside.
        {"zero width: only the mirror direction", 0.0f, false, {0.0f, 0.0f, 1.0f}, mirror, 1},
        // 45 degrees off a normal along y; the frame must not collapse to zero.
        {"anisotropic, normal along y", 0.1f, true, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HighlightFixture f;
        f.model.lobeWidth = c.width;
        f.model.anisotropic = c.anisotropic;
        for (std::uint64_t k = 0; k < 3; ++k) f.fd.normal->at(0, 0, 0, k) = c.normal[k];
        f.add(1, lightAt(0.5f));  // 0.5 / 0.1745 = 2.9: inside three widths
        f.add(1, lightAt(0.6f));  // 3.4: outside
        f.add(1, c.third);
        EXPECT_EQ(f.select(SAMPLES_HIGHLIGHT).size(), c.highlights);
    }
}

TEST(ClusteredSampleIndexProvider, HighlightSelectionIsTheSameOnAnyThreadCount) {
    // Uneven sample counts, 3 to 6 mirror and 10 to 16 oblique ones per pixel, give threads
    // unequal shares. In total there are 108 against 306, so the mixed strategy also has to thin
    // the second group.
    HighlightFixture f(24);
    for (std::uint64_t x = 0; x < 24; ++x) {
        f.add(3 + x % 4, mirror, 1.0f, x);
        f.add(10 + x % 7, oblique, 1.0f, x);
    }
    for (const std::int32_t strategy : {SAMPLES_HIGHLIGHT, SAMPLES_MIXED}) {
        SCOPED_TRACE(strategy);
        const std::vector<SampleIndex> one = f.select(strategy, nullptr, false, 1);
        const std::vector<SampleIndex> eight = f.select(strategy, nullptr, false, 8);
        ASSERT_EQ(one.size(), eight.size());
        // Two empty lists would compare equal, so an empty result has to fail here. The loop below
        // compares position by position, as the order must match as well as the selection.
        ASSERT_FALSE(one.empty());
        for (std::size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(one[i].x, eight[i].x) << i;
            EXPECT_EQ(one[i].sample, eight[i].sample) << i;
        }
    }
}

TEST(ClusteredSampleIndexProvider, HighlightStrategiesNeedModelAndMaps) {
    // Each row breaks one requirement and meets the others, so the message shows which check has
    // fired.
    const struct {
        const char* name;
        ColorType colorType;
        bool model;
        bool lobe;
        const char* message;
    } cases[] = {
        {"integral", ColorType::Luminance, true, true, "Subsampling strategy not intended for integral fitting!"},
        {"no model", ColorType::Trichromatic, false, true,
         "Brdf model required for subsampling strategies SAMPLES_NOHIGHLIGHT and SAMPLES_HIGHLIGHT!"},
        {"no lobe map", ColorType::Trichromatic, true, false, "Sample retrieval failed due to missing fitting data."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HighlightFixture f;
        f.add(2, mirror);
        if (!c.lobe) f.fd.lobe.reset();
        // The provider is set up by hand because select() would always supply the model and the
        // trichromatic colour type, two of the things varied here.
        auto provider = providerOf({{{0, 0, 1.0f}}}, 0);
        provider.model = c.model ? &f.model : nullptr;
        SamplingOptions options = optionsFor(SAMPLES_MIXED);
        options.colorType = c.colorType;
        std::vector<SampleIndex> out;
        try {
            provider.getSampleIndices(0, f.input, f.fd, out, options, 1, nullptr, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace sample_index_provider_test
