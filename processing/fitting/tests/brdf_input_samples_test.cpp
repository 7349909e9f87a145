/*
 * Fills BrdfInputSamples sets from a fake input and checks the records, counts, bounds, errors and
 * lobe widths that result. Data takes one path: input.add stores a sample and returns its index,
 * setSamples turns a list of indices into one block of linked records, and the helpers walk that
 * block through next. Single-channel records lie before multi-channel ones, and counts rather than
 * a null pointer end each list. A failed fill must leave an empty set that can be filled again. A
 * changed base weight shows in the channel weights only after updateWeights.
 */
#include "processing/fitting/brdf_input_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "processing/fitting/tests/fake_svbrdf_input.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using testing::FakeSample;
using testing::FakeSvbrdfInput;
using testing::areaLight;
using testing::pointLight;
using svbrdffitting::ColorType;
using svbrdffitting::LightType;
using svbrdffitting::SampleIndex;

constexpr float kDegree = 0.017453292f;

// Follows next exactly count times. The last record's next points at the end of the block instead
// of being null, so count is the only stop and must not exceed the records that exist. With a
// count of 0 a null head is never read.
std::vector<const BrdfSampleRecord*> walk(const BrdfSampleRecord* head, std::uint64_t count) {
    std::vector<const BrdfSampleRecord*> records;
    for (std::uint64_t i = 0; i < count; ++i) {
        records.push_back(head);
        head = head->next;
    }
    return records;
}
// Both groups sit in one chain, so it is the single-channel count that stops this walk before the
// first multi-channel record. That count includes the area-light records.
std::vector<const BrdfSampleRecord*> singleList(const BrdfInputSamples& s) {
    return walk(s.getSingleChannelHead(), s.getNumSingleChannelSamples());
}
// getNumSamples counts the multi-channel records alone: a set filled with two spectral and two
// luminance samples reports 2 here.
std::vector<const BrdfSampleRecord*> multiList(const BrdfInputSamples& s) {
    return walk(s.getMultiChannelHead(), s.getNumSamples());
}
// Records lie back to back, so the distance to next is the record's own size. This holds for the
// last record as well, because its next is the end of the block.
std::ptrdiff_t bytesOf(const BrdfSampleRecord* r) {
    return reinterpret_cast<const unsigned char*>(r->next) - reinterpret_cast<const unsigned char*>(r);
}

// The default light stands on the normal, so its cosine is 1 and the ratio of value to cosine
// equals the value itself. Tests that need another ratio pass a tilted light.
FakeSample<float> luminance(float value, std::array<float, 3> light = {0.0f, 0.0f, 1.0f}) {
    FakeSample<float> s;
    s.lights = pointLight(light);
    s.values[ColorType::Luminance] = {value};
    return s;
}

// Entry i is start + 0.01 * i, so ramp(31, 0.2f) ends at 0.2 + 0.30 = 0.5. Because the entries
// differ, a channel stored in the wrong slot shows up.
std::vector<float> ramp(std::size_t n, float start) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = start + 0.01f * static_cast<float>(i);
    return v;
}

// The set's counts after a fill that touched nothing.
void expectEmpty(const BrdfInputSamples& s) {
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.getNumAllSamples(), 0u);
    EXPECT_EQ(s.getTotalBytes(), 0u);
    EXPECT_EQ(s.getSingleChannelHead(), nullptr);
    EXPECT_EQ(s.getMultiChannelHead(), nullptr);
    EXPECT_TRUE(s.getPositions().empty());
}

TEST(BrdfInputSamplesTest, EmptyListLeavesAnEmptyUnpreparedSet) {
    FakeSvbrdfInput<float> input;
    BrdfInputSamples s(0, 0, -1);
    s.setSamples(input, {}, true);
    expectEmpty(s);
    EXPECT_EQ(s.getNumChannels(), 0u);
    EXPECT_EQ(s.getWeightState(), 0u);
    // The flag is the third argument of setSamples, and it is kept even though the list held
    // nothing.
    EXPECT_TRUE(s.getSampleFlag());
    // The bounds start inverted, at +infinity and -infinity, so the first ratio taken in replaces
    // both. A caller must expect this pair whenever no record contributed.
    EXPECT_EQ(s.getRatioRange().first, std::numeric_limits<float>::infinity());
    EXPECT_EQ(s.getRatioRange().second, -std::numeric_limits<float>::infinity());
    // Point versus area light and the cut-off; no LLS weight for -1.
    EXPECT_EQ(s.getWeightingScheme().getWeights().size(), 2u);
}

TEST(BrdfInputSamplesTest, RecordsAreSizedAndLaidOutPerGroup) {
    FakeSvbrdfInput<float> input;
    std::vector<SampleIndex> indices;
    // Spectral point light with its single-channel companion, then one without.
    FakeSample<float> spectral = luminance(0.7f);
    // The sample now carries two colour types. It is added as Spectral, and its luminance value
    // 0.7 is expected to travel along as the record's companionValue.
    spectral.values[ColorType::Spectral] = ramp(31, 0.1f);
    indices.push_back(input.add(spectral, ColorType::Spectral, LightType::DirectionalLight));
    FakeSample<float> alone;
    alone.lights = pointLight<float>({0.0f, 0.6f, 0.8f});
    alone.values[ColorType::Spectral] = ramp(31, 0.2f);
    indices.push_back(input.add(alone, ColorType::Spectral, LightType::DirectionalLight));
    // The single-channel samples are listed after the multi-channel ones on purpose of the check
    // below: the block has to be ordered by group, not by the order of the index list.
    indices.push_back(input.add(luminance(0.25f), ColorType::Luminance, LightType::DirectionalLight));
    FakeSample<float> area;
    area.lights = areaLight<float>({0.0f, 0.0f, 1.0f}, 3);
    area.values[ColorType::Luminance] = {0.5f};
    indices.push_back(input.add(area, ColorType::Luminance, LightType::SecondaryLight));

    // With one light and one channel a record takes 72 + 16 + 8 = 96 bytes: a fixed part, 16 bytes
    // per light and 8 per channel.
    BrdfInputSamples s(0, 0, -1);
    s.setSamples(input, indices, false);

    ASSERT_EQ(s.getNumSamples(), 2u);
    EXPECT_EQ(s.getNumSingleChannelSamples(), 2u);
    // The area-light record is also one of the two single-channel records counted above, so the
    // two counts must not be added up.
    EXPECT_EQ(s.getNumSingleChannelAreaLightSamples(), 1u);
    EXPECT_EQ(s.getNumChannels(), 31u);
    // One direction from the point light plus three from the area light.
    EXPECT_EQ(s.getNumSingleChannelLightDirections(), 4u);
    // The area-light record takes 72 + 3 * 16 + 8 = 128 bytes and each spectral one 72 + 16 + 31 *
    // 8 = 336, so the block holds 96 + 128 + 672 = 896 bytes.
    EXPECT_EQ(s.getTotalBytes(), 96u + 128u + 2u * 336u);
    EXPECT_EQ(s.getWeightState(), 2u);

    const auto single = singleList(s);
    const auto multi = multiList(s);
    // Group 1 first, the area-light record right behind it, then the multi-channel groups.
    EXPECT_EQ(bytesOf(single[0]), 96);
    EXPECT_EQ(single[0]->next, single[1]);
    EXPECT_EQ(bytesOf(single[1]), 16 * 3 + 80);
    EXPECT_EQ(single[1]->next, multi[0]);
    EXPECT_EQ(bytesOf(multi[0]), 336);
    EXPECT_EQ(bytesOf(multi[1]), 336);
    // The last next equals the head plus the total size, which proves that the block has no gaps
    // and that the chain does not end in null.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(multi[1]->next),
              reinterpret_cast<const unsigned char*>(single[0]) + s.getTotalBytes());

    EXPECT_FLOAT_EQ(single[0]->channels()[0].value, 0.25f);
    // -1 marks a record without a companion. A single-channel record has none, since its only
    // channel is already the luminance value.
    EXPECT_EQ(single[0]->companionValue, -1.0f);
    EXPECT_EQ(single[1]->lightCount, 3u);
    // The three directions of the area light share its weight equally.
    EXPECT_FLOAT_EQ(single[1]->lights()[2].weight, 1.0f / 3.0f);
    EXPECT_EQ(multi[0]->channelCount, 31u);
    EXPECT_FLOAT_EQ(multi[0]->companionValue, 0.7f);
    EXPECT_EQ(multi[1]->companionValue, -1.0f);
    EXPECT_FLOAT_EQ(multi[1]->channels()[30].value, 0.2f + 0.30f);
    EXPECT_FLOAT_EQ(multi[1]->lights()[0].direction[1], 0.6f);
    // The channels follow the lights directly.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(multi[0]->channels()),
              reinterpret_cast<const unsigned char*>(multi[0]) + 72 + 16);
}

TEST(BrdfInputSamplesTest, PositionsAreNumberedByFirstAppearance) {
    FakeSvbrdfInput<float> input;
    // The last two arguments of add form the position key. A braced list runs its adds from left
    // to right, so the keys arrive as (5,1), (2,7), (5,1) and must be numbered 0, 1, 0. Numbering
    // by sorted key would give (2,7) the 0 instead.
    std::vector<SampleIndex> indices = {
        input.add(luminance(0.1f), ColorType::Luminance, LightType::DirectionalLight, 5, 1),
        input.add(luminance(0.2f), ColorType::Luminance, LightType::DirectionalLight, 2, 7),
        input.add(luminance(0.3f), ColorType::Luminance, LightType::DirectionalLight, 5, 1),
    };
    input.flagged = {{5, 1}};
    input.globalFlag = true;
    BrdfInputSamples s(0, 0, -1);
    s.setSamples(input, indices, false);
    const auto records = singleList(s);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]->positionIndex, 0);
    EXPECT_EQ(records[1]->positionIndex, 1);
    EXPECT_EQ(records[2]->positionIndex, 0);
    EXPECT_EQ(s.getPositions().size(), 2u);
    EXPECT_EQ(s.getPositions().at({2, 7}), 1);
    EXPECT_TRUE(s.getInputFlag());
    // One flagged of two positions is not more than half.
    EXPECT_FALSE(s.isMostPositionsFlagged());
    // Now both positions are flagged, 2 of 2. The set is filled again before it is asked, so that
    // the fill meets the new flag.
    input.flagged.insert({2, 7});
    s.setSamples(input, indices, false);
    EXPECT_TRUE(s.isMostPositionsFlagged());
}

TEST(BrdfInputSamplesTest, RatioBoundsSkipNaNAndUnweightedRecords) {
    FakeSvbrdfInput<float> input;
    std::vector<SampleIndex> indices = {
        input.add(luminance(0.4f, {0.0f, 0.6f, 0.8f}), ColorType::Luminance, LightType::DirectionalLight),
        input.add(luminance(std::nanf("")), ColorType::Luminance, LightType::DirectionalLight),
        input.add(luminance(0.2f), ColorType::Luminance, LightType::DirectionalLight),
    };
    // Were this record counted, the upper bound would be 9.0. Its weight must be set before add,
    // which is handed the finished sample.
    FakeSample<float> zero = luminance(9.0f);
    zero.weight = 0.0f;
    indices.push_back(input.add(zero, ColorType::Luminance, LightType::DirectionalLight));
    BrdfInputSamples s(0, 0, -1);
    s.setSamples(input, indices, false);
    EXPECT_FLOAT_EQ(s.getRatioRange().first, 0.2f);
    EXPECT_FLOAT_EQ(s.getRatioRange().second, 0.5f);  // 0.4 / cosine 0.8
    // Area lights have bounds of their own. With point lights alone these stay at their inverted
    // start.
    EXPECT_EQ(s.getAreaLightRatioRange().first, std::numeric_limits<float>::infinity());
    // The NaN record still counts as weighted; only the record of weight 0 drops out, which leaves
    // 3 of 4.
    EXPECT_EQ(s.getNumWeightedSingleChannelSamples(), 3u);
}

// One bad sample, the types it is requested with and the exact exception text. The name becomes
// part of the test name, so it must be unique and made of letters and digits.
struct FailureCase {
    const char* name;
    FakeSample<float> sample;
    ColorType colorType;
    LightType lightType;
    const char* message;
};

class BrdfInputSamplesFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The missing-count checks come first; a sample that delivers other counts than the input
// reported for sizing is refused before its record is written.
TEST_P(BrdfInputSamplesFailureTest, FillFailsAndLeavesTheSetEmpty) {
    const FailureCase& c = GetParam();
    FakeSvbrdfInput<float> input;
    // The bad sample stands between two good ones, so the fill cannot get by with checking only
    // the first or the last entry, and a good record precedes the failure.
    std::vector<SampleIndex> indices = {
        input.add(luminance(0.3f), ColorType::Luminance, LightType::DirectionalLight),
        input.add(c.sample, c.colorType, c.lightType),
        input.add(luminance(0.3f), ColorType::Luminance, LightType::DirectionalLight),
    };
    BrdfInputSamples s(0, 0, -1);
    try {
        s.setSamples(input, indices, false);
        // FAIL returns from the test body, so the checks after the catch run only once a
        // runtime_error has been caught.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    expectEmpty(s);
    // The same object must accept a new fill after the failure, here with the first good sample
    // alone.
    s.setSamples(input, {indices[0]}, false);
    EXPECT_EQ(s.getNumSingleChannelSamples(), 1u);
}

// Lights and values are both missing, and the expected text names the lights: their count is
// checked before the channels.
FakeSample<float> noLightsNoValues() {
    FakeSample<float> s;
    s.values[ColorType::Spectral] = {};
    return s;
}
// With one light present the check on lights passes, and the empty spectral list is what gets
// reported.
FakeSample<float> lightsWithoutValues() {
    FakeSample<float> s;
    s.lights = pointLight<float>({0.0f, 0.0f, 1.0f});
    s.values[ColorType::Spectral] = {};
    return s;
}
// channels is what the sample delivers and reported is what the input states for sizing; nullopt
// sets no separate figure. With 5 delivered and 4 reported, a record sized at 72 + 16 + 4 * 8 =
// 120 bytes would have to hold 128.
FakeSample<float> spectral(std::size_t channels, std::optional<std::uint64_t> reported) {
    FakeSample<float> s;
    s.lights = pointLight<float>({0.0f, 0.0f, 1.0f});
    s.values[ColorType::Spectral] = ramp(channels, 0.1f);
    s.reportedChannels = reported;
    return s;
}
// sizingLights answers the sizing question while lights is what arrives. With 4 against 3, a
// record sized at 128 bytes would need 144. Delivering too few is refused as well, as the case
// with 1 against 3 shows.
FakeSample<float> areaWithSizing(std::size_t delivered, std::size_t reported) {
    FakeSample<float> s;
    s.lights = areaLight<float>({0.0f, 0.0f, 1.0f}, delivered);
    s.sizingLights = areaLight<float>({0.0f, 0.0f, 1.0f}, reported);
    s.values[ColorType::Luminance] = {0.5f};
    return s;
}
// A luminance sample must have exactly one channel, since it goes into the single-channel group.
FakeSample<float> twoChannelLuminance() {
    FakeSample<float> s;
    s.lights = pointLight<float>({0.0f, 0.0f, 1.0f});
    s.values[ColorType::Luminance] = {0.5f, 0.5f};
    return s;
}
// The direction is kept and the intensities are emptied, so the two lists of the light no longer
// have the same length.
FakeSample<float> unequalIntensities() {
    FakeSample<float> s = spectral(4, std::nullopt);
    s.lights.intensities.clear();
    return s;
}

// The first three cases stop at the missing-count checks, the third even for a light type that
// cannot be sized. The others have lights and values and therefore reach the comparison of counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrdfInputSamplesFailureTest,
    ::testing::Values(
        FailureCase{"NoLights", noLightsNoValues(), ColorType::Spectral, LightType::DirectionalLight,
                    "insufficient number of light samples!"},
        FailureCase{"NoValues", lightsWithoutValues(), ColorType::Spectral, LightType::DirectionalLight,
                    "insufficient number of color channels!"},
        FailureCase{"NoLightsOfUnsizedType", noLightsNoValues(), ColorType::Spectral, LightType::AllLights,
                    "insufficient number of light samples!"},
        FailureCase{"UnsizedLightType", spectral(4, std::nullopt), ColorType::Spectral, LightType::AllLights,
                    "inconsistent sample counts"},
        FailureCase{"MoreChannelsThanReported", spectral(5, 4), ColorType::Spectral, LightType::DirectionalLight,
                    "inconsistent sample counts"},
        FailureCase{"FewerChannelsThanReported", spectral(3, 4), ColorType::Spectral, LightType::DirectionalLight,
                    "inconsistent sample counts"},
        FailureCase{"MoreLightsThanReported", areaWithSizing(4, 3), ColorType::Luminance, LightType::SecondaryLight,
                    "inconsistent sample counts"},
        FailureCase{"PointLightSizedAsArea", areaWithSizing(1, 3), ColorType::Luminance, LightType::SecondaryLight,
                    "inconsistent sample counts"},
        FailureCase{"LuminanceWithTwoChannels", twoChannelLuminance(), ColorType::Luminance,
                    LightType::DirectionalLight, "inconsistent sample counts"},
        FailureCase{"IntensitiesMissing", unequalIntensities(), ColorType::Spectral, LightType::DirectionalLight,
                    "inconsistent sample counts"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Holds three positions, each with one four-channel record and one luminance record made from the
// same sample. The tests copy, move or reweight this set and compare against the values written in
// SetUp.
class FilledSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            FakeSample<float> s = luminance(0.1f * static_cast<float>(i + 1));
            s.values[ColorType::Spectral] = ramp(4, static_cast<float>(i));
            // Position (0, i) is used for both requests, so six records share three positions. The
            // channels start at i and the companion is 0.1 * (i + 1), which lets expectOriginal
            // tell the records apart.
            indices.push_back(input.add(s, ColorType::Spectral, LightType::DirectionalLight, 0, i));
            indices.push_back(input.add(s, ColorType::Luminance, LightType::DirectionalLight, 0, i));
        }
        set.setSamples(input, indices, true);
    }

    // The end of the block is allowed, because the last record's next points there. A next that
    // still led into another set's block would fall outside the range.
    static bool inside(const BrdfInputSamples& s, const BrdfSampleRecord* p) {
        const auto* start = reinterpret_cast<const unsigned char*>(s.getSingleChannelHead());
        const auto* at = reinterpret_cast<const unsigned char*>(p);
        return at >= start && at <= start + s.getTotalBytes();
    }
    // Checks values as well as links, so a copy that kept the source's next pointers fails even
    // when its bytes are equal. ASSERT_EQ leaves only this helper; the calling test carries on.
    static void expectOriginal(const BrdfInputSamples& s) {
        const auto multi = multiList(s);
        ASSERT_EQ(multi.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(multi[i]->channels()[0].value, static_cast<float>(i));
            EXPECT_FLOAT_EQ(multi[i]->companionValue, 0.1f * static_cast<float>(i + 1));
            EXPECT_TRUE(inside(s, multi[i]->next));
        }
        for (const BrdfSampleRecord* r : singleList(s)) EXPECT_TRUE(inside(s, r->next));
    }

    FakeSvbrdfInput<float> input;
    std::vector<SampleIndex> indices;
    BrdfInputSamples set{0, 0, -1};
};

// A copy needs its own block with the next pointers moved to it. Each side is then refilled or
// cleared in turn, and the other must keep its records.
TEST_F(FilledSetTest, CopyOwnsItsRecordsAndSurvivesRefillOfEitherSide) {
    BrdfInputSamples copy(set);
    EXPECT_NE(copy.getSingleChannelHead(), set.getSingleChannelHead());
    expectOriginal(copy);
    EXPECT_EQ(copy.getPositions(), set.getPositions());
    EXPECT_TRUE(copy.getSampleFlag());
    EXPECT_EQ(copy.getWeightState(), 2u);
    // The weight objects are shared, not cloned.
    EXPECT_EQ(copy.getPointLightCutOff(), set.getPointLightCutOff());

    FakeSvbrdfInput<float> other;
    FakeSample<float> big;
    big.lights = pointLight<float>({0.0f, 0.0f, 1.0f});
    big.values[ColorType::Spectral] = ramp(40, 5.0f);
    // The single record of 40 channels differs from the old content in count and size, so the copy
    // has to rebuild its block while the source stays as it was.
    copy.setSamples(other, {other.add(big, ColorType::Spectral, LightType::DirectionalLight)}, false);
    EXPECT_EQ(copy.getNumChannels(), 40u);
    expectOriginal(set);

    // The target starts with other constructor arguments and no records. The source is cleared
    // after the assignment, which would expose any pointer still leading into it.
    BrdfInputSamples assigned(1, 1, -1);
    assigned = set;
    set.clear();
    expectOriginal(assigned);
    // Self-assignment must not release the block before reading from it.
    assigned = assigned;
    expectOriginal(assigned);
}

TEST_F(FilledSetTest, MoveTakesTheBufferAndLeavesAReusableSource) {
    // The address is kept from before the move. Finding it again in the target shows that the
    // block changed hands and was not copied.
    const BrdfSampleRecord* head = set.getMultiChannelHead();
    BrdfInputSamples target(0, 0, -1);
    target = std::move(set);
    EXPECT_EQ(target.getMultiChannelHead(), head);
    expectOriginal(target);
    EXPECT_EQ(target.getWeightingScheme().getWeights().size(), 2u);
    // The source is read after the move on purpose: it has to report an empty set, with no head
    // left pointing into the block the target now owns, and it has to accept a new fill.
    expectEmpty(set);
    set.setSamples(input, indices, false);
    expectOriginal(set);
}

// The expected values are the doubles cast to float, compared exactly: 1.0 / 3.0 is rounded once
// to the nearest float. The companion is narrowed in the same way.
TEST(BrdfInputSamplesTest, DoubleInputIsNarrowedToTheSameRecords) {
    FakeSvbrdfInput<double> input;
    FakeSample<double> s;
    s.view = {0.1, 0.2, 0.97};
    s.lights = testing::pointLight<double>({0.0, 0.0, 1.0});
    s.values[ColorType::Trichromatic] = {0.125, 1.0 / 3.0, 2.0};
    s.values[ColorType::Luminance] = {0.3};
    BrdfInputSamples set(0, 0, -1);
    set.setSamples(input, {input.add(s, ColorType::Trichromatic, LightType::DirectionalLight)}, false);
    const auto multi = multiList(set);
    ASSERT_EQ(multi.size(), 1u);
    EXPECT_EQ(multi[0]->channels()[1].value, static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(multi[0]->viewDirection[2], 0.97f);
    EXPECT_EQ(multi[0]->companionValue, 0.3f);
}

// A weight that halves the records of more than one channel.
class HalfMulti : public BrdfSampleWeight {
public:
    float computeWeight(const BrdfSampleRecord& r) const override { return r.channelCount > 1 ? 0.5f : 1.0f; }
    // The cast yields null for any other type, which turns into false, so two HalfMulti objects
    // are equivalent whichever instance they are.
    bool isEquivalent(const BrdfSampleWeight* o) const override { return dynamic_cast<const HalfMulti*>(o); }
};

TEST_F(FilledSetTest, AdditionalWeightsScaleEffectiveWeightsOnlyWhenTheyChange) {
    BrdfSampleWeightingScheme extra;
    extra.addWeight(boost::shared_ptr<BrdfSampleWeight>(new HalfMulti()));
    // Setting a scheme that differs recomputes the channel weights at once, without a call to
    // updateWeights. Four-channel records get 1 * 0.5, single-channel ones keep 1.
    set.setAdditionalWeights(extra);
    EXPECT_EQ(set.getWeightState(), 2u);
    for (const BrdfSampleRecord* r : multiList(set)) {
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(r->channels()[j].weight, 0.5f);
    }
    EXPECT_FLOAT_EQ(singleList(set)[0]->channels()[0].weight, 1.0f);
    EXPECT_EQ(set.getNumWeightedSamples(), 3u);

    // An equivalent scheme changes nothing, not even stale weights.
    const_cast<BrdfSampleRecord*>(multiList(set)[0])->weight = 0.0f;
    BrdfSampleWeightingScheme same;
    same.addWeight(boost::shared_ptr<BrdfSampleWeight>(new HalfMulti()));
    // The base weight was just set to 0 behind the set's back. Since this scheme is equivalent to
    // the current one, no recomputation runs and the channel weight remains at 0.5.
    set.setAdditionalWeights(same);
    EXPECT_FLOAT_EQ(multiList(set)[0]->channels()[0].weight, 0.5f);
    // An explicit update picks up the base weight: 0 * 0.5 = 0, and the weighted count falls from
    // 3 to 2.
    set.updateWeights();
    EXPECT_EQ(multiList(set)[0]->channels()[0].weight, 0.0f);
    EXPECT_EQ(set.getNumWeightedSamples(), 2u);

    // clear drops the additional weights but keeps the standing ones.
    set.clear();
    EXPECT_TRUE(set.getAdditionalScheme().isEmpty());
    EXPECT_EQ(set.getWeightingScheme().getWeights().size(), 2u);
}

TEST(BrdfInputSamplesTest, MarkNearHighlightSamplesScalesBaseWeightsOnly) {
    FakeSvbrdfInput<float> input;
    std::vector<SampleIndex> indices;
    auto add = [&](double halfAngleDegrees) {
        // View and light along the half-vector, its float form no closer to z than asked.
        const double h = halfAngleDegrees * 3.14159265358979323846 / 180.0;
        std::array<float, 3> d{static_cast<float>(std::sin(h)), 0.0f, static_cast<float>(std::cos(h))};
        // Rounding to float may put the direction slightly inside the asked angle. Raising x in
        // the smallest steps makes the angle at least h, so the 10 degree record cannot slip under
        // the limit of 10.
        while (std::atan2(static_cast<double>(d[0]), static_cast<double>(d[2])) < h) {
            d[0] = std::nextafter(d[0], 1.0f);
        }
        FakeSample<float> s;
        // With view and light equal, the half-vector is that same direction, so the angle asked
        // for is the half-angle itself.
        s.view = d;
        s.lights = pointLight<float>(d);
        s.values[ColorType::Spectral] = {0.5f, 0.5f};
        indices.push_back(input.add(s, ColorType::Spectral, LightType::DirectionalLight));
    };
    add(0.0);
    add(10.0);
    add(9.9);
    BrdfInputSamples set(0, 0, -1);
    set.setSamples(input, indices, false);
    // The limit is exclusive: 0 and 9.9 degrees are scaled by 0.5, 10 degrees is not, which gives
    // a count of 2.
    EXPECT_EQ(set.markNearHighlightSamples(0.5f, 10.0f), 2u);
    const auto multi = multiList(set);
    EXPECT_FLOAT_EQ(multi[0]->weight, 0.5f);
    EXPECT_FLOAT_EQ(multi[1]->weight, 1.0f);
    EXPECT_FLOAT_EQ(multi[2]->weight, 0.5f);
    EXPECT_FLOAT_EQ(multi[0]->channels()[0].weight, 1.0f);  // stale until updateWeights
    set.updateWeights();
    EXPECT_FLOAT_EQ(multi[0]->channels()[0].weight, 0.5f);
}

// Single-channel area-light profiles: per view direction, values over emitter azimuths.
class LobeWidthTest : public ::testing::Test {
protected:
    // Adds one record per whole degree from from to to, with the value peak * exp(-x * x / 2) and
    // x = a / sigmaDegrees. At 10 degrees and a sigma of 10 that is about 0.61 * peak. The records
    // of one profile share their view direction, so two profiles need different views.
    void addProfile(std::array<float, 3> view, float peak, float sigmaDegrees, int from, int to) {
        for (int a = from; a <= to; ++a) {
            const float azimuth = static_cast<float>(a) * kDegree;
            FakeSample<float> s;
            s.view = view;
            // About the y axis the box centre (-sin A, 0, cos A) has azimuth A.
            s.lights = areaLight<float>({-std::sin(azimuth), 0.0f, std::cos(azimuth)}, 2);
            const float x = static_cast<float>(a) / sigmaDegrees;
            s.values[ColorType::Luminance] = {peak * std::exp(-0.5f * x * x)};
            indices.push_back(input.add(s, ColorType::Luminance, LightType::SecondaryLight));
        }
    }
    // Runs the fill and returns the set, so a test can add its profiles first and query in the
    // same expression.
    BrdfInputSamples& fill() {
        set.setSamples(input, indices, false);
        return set;
    }

    FakeSvbrdfInput<float> input;
    std::vector<SampleIndex> indices;
    BrdfInputSamples set{0, 0, -1};
};

TEST_F(LobeWidthTest, WithoutAreaLightsTheDefaultIsReturned) {
    FakeSample<float> s = luminance(0.5f);
    indices.push_back(input.add(s, ColorType::Luminance, LightType::DirectionalLight));
    EXPECT_EQ(fill().estimateLobeWidthRange(false, 0.5f), std::make_pair(0.5f, 0.5f));
}

// The stored azimuth is in degrees while estimateLobeWidthRange returns radians. Its sign must be
// kept, or both flanks of a profile would fall on the same side of the peak.
TEST_F(LobeWidthTest, EmitterAzimuthIsSignedAboutTheAxis) {
    addProfile({0.0f, 0.0f, 1.0f}, 1.0f, 10.0f, -20, 20);
    const auto records = singleList(fill());
    ASSERT_EQ(records.size(), 41u);
    EXPECT_NEAR(records.front()->emitterAzimuth, -20.0f, 1e-3f);
    EXPECT_NEAR(records.back()->emitterAzimuth, 20.0f, 1e-3f);
}

// Both views have azimuth 0 and so share a bin, which gives it the two profiles an estimate needs.
// The two widths agree, so the lower and upper bound are both 10 degrees, about 0.1745 radians.
TEST_F(LobeWidthTest, GaussianProfilesGiveTheirSigma) {
    addProfile({0.0f, 0.0f, 1.0f}, 0.2f, 10.0f, -30, 30);
    addProfile({0.6f, 0.0f, 0.8f}, 0.5f, 10.0f, -30, 30);
    const auto range = fill().estimateLobeWidthRange(false, 0.5f);
    EXPECT_NEAR(range.first, 10.0f * kDegree, 1e-4f);
    EXPECT_NEAR(range.second, 10.0f * kDegree, 1e-4f);
}

TEST_F(LobeWidthTest, PeaksAtAListEndAddNothing) {
    addProfile({0.0f, 0.0f, 1.0f}, 0.2f, 10.0f, -30, 30);
    // A peak needs falling values on both sides to yield a width. This profile starts at its
    // maximum and the next one ends there, so neither counts.
    addProfile({0.6f, 0.0f, 0.8f}, 0.5f, 10.0f, 0, 30);   // peak first
    addProfile({0.0f, 0.6f, 0.8f}, 0.5f, 10.0f, -30, 0);  // peak last
    // One profile is left in the bin: fewer than two, so no estimate.
    EXPECT_EQ(fill().estimateLobeWidthRange(false, 0.5f), std::make_pair(0.5f, 0.5f));
}

TEST_F(LobeWidthTest, AzimuthJustBelowPiFallsIntoTheFirstBin) {
    const float phi = 3.1f;  // above 15 pi / 16
    addProfile({0.6f * std::cos(phi), 0.6f * std::sin(phi), 0.8f}, 0.2f, 10.0f, -30, 30);
    addProfile({0.6f * std::cos(0.1f), 0.6f * std::sin(0.1f), 0.8f}, 0.2f, 10.0f, -30, 30);
    // An estimate comes back only if both profiles landed in one bin, since a lone profile yields
    // the default 0.5. View azimuths of 3.1 and 0.1 must therefore be grouped together.
    const auto range = fill().estimateLobeWidthRange(true, 0.5f);
    EXPECT_NEAR(range.first, 10.0f * kDegree, 1e-4f);
    // Weak peaks blend towards the default width.
    set.clear();
    // The indices were handed out for the stored samples, so the two lists are emptied together
    // before new profiles are added.
    indices.clear();
    input.samples.clear();
    addProfile({0.0f, 0.0f, 1.0f}, 0.05f, 10.0f, -30, 30);
    addProfile({0.6f, 0.0f, 0.8f}, 0.07f, 10.0f, -30, 30);
    // The peaks 0.05 and 0.07 give blend factors of ten times their size. The widths become 0.5 *
    // 0.5 + 0.5 * 0.1745 = 0.337 and 0.3 * 0.5 + 0.7 * 0.1745 = 0.272, and their mean weighted by
    // peak is about 0.299.
    const float s1 = 0.5f, s2 = 0.7f;
    const float expected = (((1 - s1) * 0.5f + s1 * 10.0f * kDegree) * 0.05f +
                            ((1 - s2) * 0.5f + s2 * 10.0f * kDegree) * 0.07f) / 0.12f;
    EXPECT_NEAR(fill().estimateLobeWidthRange(true, 0.5f).first, expected, 1e-4f);
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
