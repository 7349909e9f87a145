/*
 * Checks the factors that the sample weights give to single records, and the schemes that multiply
 * such factors. Record builds one record by hand for computeWeight, while makeSet fills a whole
 * set for weights that must see the group sizes first. For those weights prepare has to run before
 * computeWeight, and its result is kept in the weight. Equivalence is tested as well, since it
 * decides whether two weights or schemes count as the same.
 */
#include "processing/fitting/brdf_sample_weight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using svbrdffitting::ColorType;
using svbrdffitting::LightType;
using testing::FakeSample;
using testing::FakeSvbrdfInput;

// One record in its own 8-byte aligned storage.
class Record {
public:
    // The storage is counted in 8-byte words, so byteSize must be a multiple of 8 or the division
    // would cut the record short. One light and one value take 96 bytes, which is 12 words. The
    // vector of 64-bit integers also provides the alignment.
    Record(std::array<float, 3> view, std::vector<std::array<float, 3>> lights, std::vector<float> values,
           float weight = 1.0f, float companion = -1.0f)
        : storage(BrdfSampleRecord::byteSize(values.size(), lights.size()) / 8) {
        BrdfSampleRecord& r = get();
        r.next = nullptr;
        r.weight = weight;
        for (int k = 0; k < 3; ++k) {
            r.viewDirection[k] = view[k];
            r.emitterBoxMin[k] = 0.0f;
            r.emitterBoxExtent[k] = 0.0f;
        }
        // Both counts are written before lights() and channels() are used: the channels lie
        // directly behind the lights, so their address depends on the number of lights.
        r.lightCount = static_cast<std::uint32_t>(lights.size());
        r.channelCount = static_cast<std::uint16_t>(values.size());
        r.positionIndex = 0;
        r.emitterAzimuth = 0.0f;
        r.companionValue = companion;
        for (std::size_t i = 0; i < lights.size(); ++i) {
            for (int k = 0; k < 3; ++k) r.lights()[i].direction[k] = lights[i][k];
            r.lights()[i].weight = 1.0f;
        }
        // The channel weight starts equal to the base weight, as if no further weight had been
        // applied.
        for (std::size_t j = 0; j < values.size(); ++j) r.channels()[j] = {values[j], weight};
    }
    // Sets the emitter box as its minimum corner and its extent, so the centre is minimum + extent
    // / 2. The constructor leaves both at zero; a test on the emitter centre must call this first.
    Record& box(std::array<float, 3> minimum, std::array<float, 3> extent) {
        for (int k = 0; k < 3; ++k) {
            get().emitterBoxMin[k] = minimum[k];
            get().emitterBoxExtent[k] = extent[k];
        }
        return *this;
    }
    BrdfSampleRecord& get() { return *reinterpret_cast<BrdfSampleRecord*>(storage.data()); }
    // Lets a Record be passed directly to computeWeight. A temporary Record lives until the end of
    // the full expression, so the reference is valid for that call but must not be kept.
    operator const BrdfSampleRecord&() { return get(); }

private:
    std::vector<std::uint64_t> storage;
};

const std::array<float, 3> kZ{0.0f, 0.0f, 1.0f};

Record pointRecord(float value, std::array<float, 3> view = kZ, std::array<float, 3> light = kZ) {
    return Record(view, {light}, {value});
}
// Two lights are the only thing that separates this record from pointRecord; the weights tell area
// lights from point lights by it.
Record areaRecord(float value) { return Record(kZ, {kZ, kZ}, {value}); }

// A set of `area` single-channel area-light and `point` point-light records.
BrdfInputSamples makeSet(int area, int point) {
    FakeSvbrdfInput<float> input;
    std::vector<svbrdffitting::SampleIndex> indices;
    FakeSample<float> a;
    a.lights = testing::areaLight<float>(kZ, 2);
    a.values[ColorType::Luminance] = {0.5f};
    FakeSample<float> p;
    p.lights = testing::pointLight<float>(kZ);
    p.values[ColorType::Luminance] = {0.5f};
    for (int i = 0; i < area; ++i) indices.push_back(input.add(a, ColorType::Luminance, LightType::SecondaryLight));
    for (int i = 0; i < point; ++i) indices.push_back(input.add(p, ColorType::Luminance, LightType::DirectionalLight));
    BrdfInputSamples set(0, 0, -1);
    set.setSamples(input, indices, false);
    return set;
}

// For 90 and 10 records the weights are in the ratio sqrt(10) : sqrt(90) = 1 : 3 and add up to 2,
// hence 0.5 and 1.5. If either group is empty there is nothing to balance, and both weights are 1.
TEST(BrdfSampleWeightTest, PointVsAreaLightBalancesByTheSquareRootOfTheGroupSizes) {
    struct Row {
        int area, point;
        float areaWeight, pointWeight;
    };
    for (const Row& row : {Row{90, 10, 0.5f, 1.5f}, Row{5, 0, 1.0f, 1.0f}, Row{0, 5, 1.0f, 1.0f}}) {
        SCOPED_TRACE(::testing::Message() << row.area << " area, " << row.point << " point");
        BrdfSampleWeightPointVsAreaLight w;
        // The set is a temporary that ends with this statement, so prepare has to take the group
        // sizes from it and keep no reference.
        w.prepare(makeSet(row.area, row.point));
        EXPECT_NEAR(w.getAreaLightWeight(), row.areaWeight, 1e-6f);
        EXPECT_NEAR(w.getPointLightWeight(), row.pointWeight, 1e-6f);
        EXPECT_EQ(w.computeWeight(areaRecord(1.0f)), w.getAreaLightWeight());
        EXPECT_EQ(w.computeWeight(pointRecord(1.0f)), w.getPointLightWeight());
    }
}

TEST(BrdfSampleWeightTest, PointLightCutOff) {
    const BrdfInputSamples withArea = makeSet(2, 2);
    const BrdfInputSamples withoutArea = makeSet(0, 2);
    Record multiNoCompanion(kZ, {kZ}, {2.0f, 2.0f});
    Record multiBright(kZ, {kZ}, {2.0f, 2.0f}, 1.0f, 0.9f);
    struct Row {
        const char* name;
        float absolute, relative;
        const BrdfInputSamples* set;
        Record* record;
        float expected;
    };
    // The rows hold pointers to these records and sets, so all of them are declared before the
    // table.
    Record bright = pointRecord(0.9f), atLimit = pointRecord(0.8f), area = areaRecord(5.0f);
    // A value above the limit gives 0, while a value equal to it is kept. Multi-channel records
    // are judged by their companion, so channels of 2.0 without one pass. A limit of 0 or below is
    // switched off, and a set without area lights disables the cut-off altogether.
    const Row rows[] = {
        {"over the absolute limit", 0.8f, 0.0f, &withArea, &bright, 0.0f},
        {"at the absolute limit", 0.8f, 0.0f, &withArea, &atLimit, 1.0f},
        {"no companion", 0.8f, 0.0f, &withArea, &multiNoCompanion, 1.0f},
        {"companion over the limit", 0.8f, 0.0f, &withArea, &multiBright, 0.0f},
        {"area light", 0.8f, 0.0f, &withArea, &area, 1.0f},
        {"no limits", 0.0f, -1.0f, &withArea, &bright, 1.0f},
        {"no limits, multi-channel", 0.0f, -1.0f, &withArea, &multiBright, 1.0f},
        {"disabled without area lights", 0.8f, 0.0f, &withoutArea, &bright, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BrdfSampleWeightPointLightCutOff w(row.absolute, row.relative);
        w.prepare(*row.set);
        EXPECT_EQ(w.computeWeight(*row.record), row.expected);
    }
    // Relative limit: companion / cosine against the reference level.
    BrdfSampleWeightPointLightCutOff relative(0.0f, 0.5f);
    relative.prepare(withArea);
    relative.setReferenceLevel(2.0f);
    EXPECT_EQ(relative.computeWeight(multiBright), 1.0f);  // 0.5 x 2 >= 0.9
    // With the reference level at 1 the limit is 0.5 * 1 = 0.5, and the companion 0.9 now exceeds
    // it.
    relative.setReferenceLevel(1.0f);
    EXPECT_EQ(relative.computeWeight(multiBright), 0.0f);
}

TEST(BrdfSampleWeightTest, LlsClampsOutOfRangeAnglesWithAWarning) {
    struct Row {
        float angle;
        float used;
        const char* output;
    };
    const Row rows[] = {
        {0.5f, 1.0f,
         "WARNING: BrdfSampleWeightLLS() received an out of range threshold angle (0.5) that is clamped to a "
         "reasonable range [1,90]!\n"},
        {95.0f, 90.0f,
         "WARNING: BrdfSampleWeightLLS() received an out of range threshold angle (95) that is clamped to a "
         "reasonable range [1,90]!\n"},
        {90.0f, 90.0f,
         "WARNING: BrdfSampleWeightLLS() received an out of range threshold angle (90) that is clamped to a "
         "reasonable range [1,90]!\n"},
        {45.0f, 45.0f, ""},
    };
    // The upper end is open for the check but not for the result: 90 draws the warning and is then
    // used as 90. Only 45 passes silently.
    for (const Row& row : rows) {
        ::testing::internal::CaptureStdout();
        // The warning is printed by the constructor, so the capture has to start before this line.
        // Each capture is ended by GetCapturedStdout before the next row begins.
        BrdfSampleWeightLLS w(row.angle);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), row.output);
        EXPECT_EQ(w.getThresholdAngle(), row.used);
    }
}

TEST(BrdfSampleWeightTest, LlsKeepsAreaLightsNearTheHighlight) {
    // Emitter centre at 40 degrees, view at 40 degrees the other way: half-vector along z.
    const float a = 40.0f * 0.017453292f;
    // The two directions are mirrored about the normal, so the half-vector is z and its angle is
    // 0. The box has no extent, which makes its minimum the centre.
    Record mirror = Record({-std::sin(a), 0.0f, std::cos(a)}, {kZ, kZ}, {1.0f});
    mirror.box({std::sin(a), 0.0f, std::cos(a)}, {0.0f, 0.0f, 0.0f});
    // View along the emitter centre at 60 degrees: half-vector at 60 degrees.
    const float b = 60.0f * 0.017453292f;
    Record off = Record({std::sin(b), 0.0f, std::cos(b)}, {kZ, kZ}, {1.0f});
    // The minimum lies 0.1 below the centre on each axis and the extent is 0.2, so the centre
    // comes out at 60 degrees again. Taking the minimum for the centre would change the angle.
    off.box({std::sin(b) - 0.1f, -0.1f, std::cos(b) - 0.1f}, {0.2f, 0.2f, 0.2f});
    BrdfSampleWeightLLS narrow(10.0f);  // keeps half-vectors below 20 degrees
    BrdfSampleWeightLLS wide(45.0f);    // below 90 degrees
    EXPECT_EQ(narrow.computeWeight(mirror), 1.0f);
    EXPECT_EQ(narrow.computeWeight(off), 0.0f);
    EXPECT_EQ(wide.computeWeight(off), 1.0f);
    // Here the half-vector is 45 degrees from the normal, beyond the 20 degrees allowed, and the
    // weight is still 1: point lights are not affected.
    EXPECT_EQ(narrow.computeWeight(pointRecord(1.0f, {1.0f, 0.0f, 0.0f})), 1.0f);
}

// View equal to light gives 0. For the opposed grazing light the expected weight is 1 / view z, so
// 1 / 0.866 = 1.1547 in the second row. In the third row 1 / 0.1 would be 10, and 5 is expected.
TEST(BrdfSampleWeightTest, FresnelEmphasisesGrazingSamples) {
    struct Row {
        std::array<float, 3> view, light;
        float expected;
    };
    const float z = 0.1f, x = std::sqrt(1.0f - z * z);
    const Row rows[] = {
        {kZ, kZ, 0.0f},
        {{0.5f, 0.0f, 0.866f}, {-0.996f, 0.0f, 0.087f}, 1.0f / 0.866f},
        {{x, 0.0f, z}, {-0.996f, 0.0f, 0.087f}, 5.0f},
        // View along the light, where the cosine of the half angle rounds above 1.
        {{-0.754747033f, -0.371605664f, 0.540616274f}, {-0.754747033f, -0.371605664f, 0.540616274f}, 0.0f},
    };
    BrdfSampleWeightFresnel<float> w;
    for (const Row& row : rows) {
        EXPECT_NEAR(w.computeWeight(pointRecord(1.0f, row.view, row.light)), row.expected, 1e-4f);
    }
    // Any view along its light is a backscatter sample, weighted 0.
    std::mt19937 random(5);
    std::normal_distribution<float> normal;
    for (int i = 0; i < 2000; ++i) {
        std::array<float, 3> d{normal(random), normal(random), std::abs(normal(random))};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float& c : d) c /= length;
        ASSERT_EQ(w.computeWeight(pointRecord(1.0f, d, d)), 0.0f) << d[0] << " " << d[1] << " " << d[2];
    }
    EXPECT_NEAR(1.0f / 0.866f, 1.1547f, 1e-4f);
}

// The factor is the inverse of the base weight, 1 / 4 = 0.25, so that their product is 1. A base
// weight of 0 gives the factor 1 instead of a division by zero.
TEST(BrdfSampleWeightTest, UniformCancelsTheBaseWeight) {
    BrdfSampleWeightUniform<float> w;
    EXPECT_FLOAT_EQ(w.computeWeight(Record(kZ, {kZ}, {1.0f}, 4.0f)), 0.25f);
    EXPECT_FLOAT_EQ(w.computeWeight(Record(kZ, {kZ}, {1.0f}, 0.0f)), 1.0f);
}

TEST(BrdfSampleWeightTest, ViewAngleThreshold) {
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    Record steep = pointRecord(1.0f, kZ), flat = pointRecord(1.0f, {s, 0.0f, c});
    // The threshold is in radians. The flag selects the side that is kept: with 0.2, a view at
    // angle 0 passes keep, and one at 0.3 passes drop.
    BrdfSampleWeightThresholdViewAngle keep(0.2f, true), drop(0.2f, false);
    EXPECT_EQ(keep.computeWeight(steep), 1.0f);
    EXPECT_EQ(keep.computeWeight(flat), 0.0f);
    EXPECT_EQ(drop.computeWeight(steep), 0.0f);
    EXPECT_EQ(drop.computeWeight(flat), 1.0f);
    BrdfSampleWeightThresholdViewAngle same(0.2f, true);
    EXPECT_TRUE(keep.isEquivalent(&same));
    EXPECT_FALSE(keep.isEquivalent(&drop));

    // A view z that rounds just past 1 or -1 stands for the angle 0 or pi: the weight that of
    // the exact view along or against the normal, for thresholds either side of pi.
    const float pi = std::numbers::pi_v<float>;
    const struct {
        float z, exact;
    } views[] = {{std::nextafter(1.0f, 2.0f), 1.0f}, {std::nextafter(-1.0f, -2.0f), -1.0f}};
    // The two thresholds next to pi separate the cases: an angle of pi is not below the first but
    // is below the second. Each is tried with both flags, and the rounded z must give the same
    // weight as the exact one.
    for (const auto& view : views)
        for (const float threshold : {0.2f, std::nextafter(pi, 0.0f), std::nextafter(pi, 4.0f), 4.0f})
            for (const bool keepBelow : {true, false}) {
                const BrdfSampleWeightThresholdViewAngle w(threshold, keepBelow);
                const float angle = view.exact > 0.0f ? 0.0f : pi;
                // Kept means that the comparison and the flag agree. For z = -1 and a threshold of
                // 4, pi < 4 is true, so keepBelow gives 1 and its opposite gives 0.
                const float expected = (angle < threshold) == keepBelow ? 1.0f : 0.0f;
                EXPECT_EQ(w.computeWeight(pointRecord(1.0f, {0.0f, 0.0f, view.exact})), expected);
                EXPECT_EQ(w.computeWeight(pointRecord(1.0f, {0.0f, 0.0f, view.z})), expected)
                    << "z " << view.z << ", threshold " << threshold << (keepBelow ? ", kept below" : ", dropped below");
            }
    // A degenerate view stays undetermined: not below any threshold.
    EXPECT_EQ(BrdfSampleWeightThresholdViewAngle(4.0f, true).computeWeight(pointRecord(1.0f, {0.0f, 0.0f, NAN})), 0.0f);
}

TEST(BrdfSampleWeightTest, EquivalenceOfTheStandingWeights) {
    const BrdfInputSamples withArea = makeSet(2, 2);
    // Returns a shared pointer, and a temporary one lives until the end of the full expression, so
    // the calls to get() below hand over valid pointers.
    auto cutOff = [&](float absolute, float relative, bool prepared) {
        auto w = boost::shared_ptr<BrdfSampleWeightPointLightCutOff>(
            new BrdfSampleWeightPointLightCutOff(absolute, relative));
        if (prepared) w->prepare(withArea);
        return w;
    };
    // Relative limits of 0 and -2 both mean switched off, so they compare equal. The same goes for
    // the absolute limits -1 and 0 in the next line.
    EXPECT_TRUE(cutOff(0.8f, 0.0f, true)->isEquivalent(cutOff(0.8f, -2.0f, true).get()));
    EXPECT_TRUE(cutOff(-1.0f, 0.0f, true)->isEquivalent(cutOff(0.0f, -2.0f, true).get()));
    EXPECT_FALSE(cutOff(0.8f, 0.0f, true)->isEquivalent(cutOff(0.7f, 0.0f, true).get()));
    // Limits alone do not decide: a weight prepared with area lights is active, and one that was
    // not prepared differs from it.
    EXPECT_FALSE(cutOff(0.8f, 0.0f, true)->isEquivalent(cutOff(0.8f, 0.0f, false).get()));
    auto reference = cutOff(0.8f, 0.5f, true);
    reference->setReferenceLevel(3.0f);
    // The reference level takes no part in the comparison, although it changes the weights
    // computed.
    EXPECT_TRUE(reference->isEquivalent(cutOff(0.8f, 0.5f, true).get()));

    BrdfSampleWeightPointVsAreaLight a, b;
    a.prepare(makeSet(90, 10));
    EXPECT_FALSE(a.isEquivalent(&b));
    // 9 to 1 is the same proportion as 90 to 10, so the weights are again 0.5 and 1.5. Before this
    // call b still had its unprepared values.
    b.prepare(makeSet(9, 1));
    EXPECT_TRUE(a.isEquivalent(&b));
    EXPECT_FALSE(a.isEquivalent(reference.get()));
    BrdfSampleWeightLLS lls(10.0f), other(30.0f);
    EXPECT_TRUE(lls.isEquivalent(&other));
    EXPECT_FALSE(lls.isEquivalent(&a));
}

TEST(BrdfSampleWeightTest, TheSetsStandingWeightsIncludeLlsOnlyForOpenAngles) {
    // The LLS weight is added only for an angle strictly between 0 and 90; at either end the set
    // has just its two standing weights.
    for (float angle : {-1.0f, 0.0f, 90.0f}) {
        EXPECT_EQ(BrdfInputSamples(0, 0, angle).getWeightingScheme().getWeights().size(), 2u);
    }
    const BrdfInputSamples withLls(0, 0, 45.0f);
    ASSERT_EQ(withLls.getWeightingScheme().getWeights().size(), 3u);
    // The order is fixed, with the cut-off second and LLS third. The scheme holds the very object
    // that getPointLightCutOff returns, so a change made through it affects the set's weighting.
    EXPECT_EQ(withLls.getWeightingScheme().getWeights()[1], withLls.getPointLightCutOff());
    EXPECT_NE(dynamic_cast<const BrdfSampleWeightLLS*>(withLls.getWeightingScheme().getWeights()[2].get()), nullptr);
}

// A weight of a fixed factor, equivalent to any weight of the same factor.
class Factor : public BrdfSampleWeight {
public:
    explicit Factor(float f) : f(f) {}
    float computeWeight(const BrdfSampleRecord&) const override { return f; }
    bool isEquivalent(const BrdfSampleWeight* o) const override {
        const auto* other = dynamic_cast<const Factor*>(o);
        // The null test comes first, because the cast yields null for a weight of another type.
        return other != nullptr && other->f == f;
    }

private:
    float f;
};

TEST(BrdfSampleWeightTest, SchemesMultiplyAndCompareInOrder) {
    auto half = boost::shared_ptr<BrdfSampleWeight>(new Factor(0.5f));
    auto triple = boost::shared_ptr<BrdfSampleWeight>(new Factor(3.0f));
    Record r = pointRecord(1.0f);
    // An empty scheme is the neutral element: its product is 1, and two empty schemes have the
    // same weights.
    BrdfSampleWeightingScheme empty, ab, ba, ab2;
    EXPECT_EQ(empty.computeWeight(r), 1.0f);
    EXPECT_TRUE(empty.hasSameWeights(BrdfSampleWeightingScheme()));
    ab.addWeight(half);
    // A null weight is skipped, so the scheme keeps two entries and computeWeight meets no null
    // pointer.
    ab.addWeight(nullptr);
    ab.addWeight(triple);
    EXPECT_EQ(ab.getWeights().size(), 2u);
    EXPECT_FLOAT_EQ(ab.computeWeight(r), 1.5f);
    ba.addWeight(triple);
    ba.addWeight(half);
    ab2.addWeights(ab);
    // The product 1.5 is the same in both, but weights are compared position by position, so
    // swapping them makes the schemes differ.
    EXPECT_FALSE(ab.hasSameWeights(ba));
    EXPECT_TRUE(ab.hasSameWeights(ab2));
    EXPECT_FALSE(ab.hasSameWeights(empty));
    // isEquivalent gives false even for schemes with the same weights. Use hasSameWeights to
    // compare their contents.
    EXPECT_FALSE(ab.isEquivalent(&ab2));
}

// Records the fit record it was handed.
class Watcher : public BrdfSampleWeightWithModelData<float> {
public:
    float computeWeightWithModelData(const BrdfSampleRecord&, data::FittingData* d) const override {
        seen = d;
        return 1.0f;
    }
    bool isEquivalent(const BrdfSampleWeight*) const override { return false; }
    // Mutable because the compute method is const and still has to note the pointer it was given.
    mutable data::FittingData* seen = nullptr;
};

TEST(BrdfSampleWeightTest, SchemeHandsTheFitRecordToModelDataWeights) {
    // The typed pointer is kept next to the scheme's copy, so that seen can be read after the
    // computation.
    auto watcher = boost::shared_ptr<Watcher>(new Watcher());
    BrdfSampleWeightingScheme scheme;
    scheme.addWeight(boost::shared_ptr<BrdfSampleWeight>(new Factor(2.0f)));
    scheme.addWeight(watcher);
    auto* record = reinterpret_cast<data::FittingData*>(&scheme);  // any address; never read
    // The record has to be set before computeWeight, which passes it on. The plain Factor beside
    // the watcher needs none, and the product is 2 * 1 = 2.
    scheme.setModelData(record);
    EXPECT_FLOAT_EQ(scheme.computeWeight(pointRecord(1.0f)), 2.0f);
    EXPECT_EQ(watcher->seen, record);
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
