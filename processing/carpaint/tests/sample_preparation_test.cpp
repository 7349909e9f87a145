/*
 * Checks how measurements are thinned out and extended before a fit, and how their samples are
 * weighted for the BRDF fit and the color table. The weight tests build tuples from half-vector
 * angles, hand them over with a parallel list of geometry names, and read the weights back from
 * the record list. The preparation tests build small measurements of spot and image samples and
 * look at the names that survive, the sample that gets appended and the exceptions. Captured log
 * lines are compared as well, so message texts, counts and order belong to the tested behaviour.
 */
#include "processing/carpaint/sample_preparation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/jyxol2_device_description.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "processing/fitting/tests/measurement_fixtures.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace {

namespace m = ov::measurement;
namespace cp = KORVELT::fitting::carpaint::v2;
namespace fx = KORVELT::fitting::test;
using KORVELT::fitting::brdffitting::BrdfInputTuples;
using KORVELT::fitting::brdffitting::BrdfSampleRecord;
using KORVELT::utils::test::LogCapture;
using Vector3 = ov::MatrixT<double, 3, 1>;

constexpr double kRadian = 3.14159265358979323846 / 180.0;

// The comma expression calls globalLogger() before the LogCapture constructor runs, so the logger
// is obtained before capturing starts. Declare a Log ahead of the call whose messages are to be
// compared.
struct Log : LogCapture {
    Log() : LogCapture(((void)KORVELT::utils::globalLogger(), L"")) {}
};

// One tuple per half-vector angle (degrees from the normal), light and view mirrored about it.
BrdfInputTuples<float> tupleSet(const std::vector<double>& halfAngles) {
    // Value and spectrum are the same for every tuple, so only the angle and the name passed
    // alongside can make two samples end up with different weights.
    std::vector<BrdfInputTuples<float>::Tuple> tuples;
    for (const double h : halfAngles) {
        BrdfInputTuples<float>::Tuple t;
        t.value = 0.5f;
        t.spectrum = {0.4f, 0.5f, 0.6f};
        // Light and view always lie 60 degrees apart in the x-z plane, with the half vector
        // midway. An angle of 30 puts the light at 0 and the view at 60 degrees; an angle of 3
        // gives -27 and 33, which the tests use as a sample near the highlight.
        const double l = (h - 30.0) * kRadian, v = (h + 30.0) * kRadian;
        t.lightDirection = {static_cast<float>(std::sin(l)), 0.0f, static_cast<float>(std::cos(l))};
        t.viewDirection = {static_cast<float>(std::sin(v)), 0.0f, static_cast<float>(std::cos(v))};
        tuples.push_back(t);
    }
    BrdfInputTuples<float> set(100.0f);
    set.setTuples(tuples);
    return set;
}

// Follows the linked records in sample order, so entry i belongs to name i of the list given to
// the adjusting function. Only the weight of channel 0 is read; a difference between channels
// would go unnoticed here.
std::vector<float> weightsOf(const BrdfInputTuples<float>& set) {
    std::vector<float> weights;
    const BrdfSampleRecord* record = set.getMultiChannelHead();
    for (std::uint64_t i = 0; i < set.getNumSamples(); ++i, record = record->next)
        weights.push_back(record->channels()[0].weight);
    return weights;
}

// Counts weights strictly above zero, the number getNumWeightedSamples() is expected to report. A
// weight of 0.01 still counts, a weight of 0 does not.
std::size_t positive(const std::vector<float>& weights) {
    std::size_t n = 0;
    for (const float w : weights) n += w > 0.0f ? 1 : 0;
    return n;
}

void expectWeights(const std::vector<float>& got, const std::vector<float>& expected) {
    // Stops before the loop can index past the shorter vector. ASSERT_EQ leaves only this helper;
    // the calling test carries on with its next check.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6f) << "sample " << i;
}

// Compares the whole list, so an extra, missing or reordered message fails just as a changed text
// does. An empty expectation means that nothing at all was captured.
void expectLines(const LogCapture& log, const std::vector<std::wstring>& expected) {
    std::vector<std::wstring> texts;
    for (const auto& line : log.lines()) texts.push_back(line.severity + L": " + line.text);
    EXPECT_EQ(texts, expected) << log.dump();
}

// The expected weights in the rows follow this order: five r15 names, then four r45 names. The
// number after r is theta and the one after as is the aspecular angle, as the spotSample calls
// show. r45as25 has to stay last, because the tests give the last sample the 3 degree angle.
const std::vector<std::wstring> kAllNames = {L"r15as-15", L"r15as-5", L"r15as15", L"r15as45", L"r15as80",
                                             L"r45as45",  L"r45as15", L"r45as-15", L"r45as25"};

TEST(CarPaintSampleWeights, BrdfFit) {
    cp::SampleFilter off;
    // Turns off the three optional adjustments together. The r15 reduction is not among them, so
    // the last row still expects weight 0 for r15as-5.
    off.reduceNearHighlightReliability = off.boostR45as45 = off.sparseLobeHeuristic = false;
    struct Row {
        const char* what;
        cp::SampleFilter filter;
        bool r15;
        std::vector<std::wstring> names;
        std::vector<float> weights;
        std::vector<std::wstring> log;
    };
    // In the first row the message counts all 5 r15 samples although r15as-15 keeps weight 1. The
    // r45as15 and r45as-15 weights, 0.85 and 0.15, add up to 1. The second row lacks r45as-15, so
    // r45as15 stays at 1 and the pair message is absent, while the near-highlight message appears
    // even with a count of 0.
    const Row rows[] = {
        {"defaults on an r15 instrument, r45as25 near the highlight", {}, true, kAllNames,
         {1.0f, 0.0f, 0.5f, 0.5f, 0.5f, 5.0f, 0.85f, 0.15f, 0.01f},
         {L"trace: Reduced reliability of 1 near highlight samples for BRDF fit.",
          L"trace: Increased weight of r45as45 for BRDF fit.",
          L"trace: Reduced weight of 5 r15 trichromatic samples for BRDF fit.",
          L"trace: Adjusted weight of r45as15 and r45as-15 samples for BRDF fit."}},
        {"one r45 name only, another instrument", {}, false, {L"r15as-5", L"r45as15", L"r45as45"}, {1.0f, 1.0f, 5.0f},
         {L"trace: Reduced reliability of 0 near highlight samples for BRDF fit.",
          L"trace: Increased weight of r45as45 for BRDF fit."}},
        {"switches off", off, true, {L"r15as-5", L"r45as45", L"r45as15", L"r45as-15", L"r45as25"},
         {0.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {L"trace: Reduced weight of 1 r15 trichromatic samples for BRDF fit."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<double> angles(row.names.size(), 30.0);
        // Only rows ending in r45as25 get a sample near the highlight. The second row ends in
        // r45as45, keeps 30 degrees throughout and therefore logs 0. In the last row the angle is
        // 3 as well, but the switch is off and the weight stays 1.
        if (row.names.back() == L"r45as25") angles.back() = 3.0;
        auto set = tupleSet(angles);
        const Log log;
        cp::adjustWeightsForBrdfFit(set, row.filter, row.r15, row.names);
        expectWeights(weightsOf(set), row.weights);
        // The cached or counted total must follow the new weights: 8 of 9 samples in the first
        // row, where only r15as-5 drops to 0.
        EXPECT_EQ(set.getNumWeightedSamples(), positive(row.weights));
        expectLines(log, row.log);
    }
}

TEST(CarPaintSampleWeights, ColorTable) {
    cp::SampleFilter dropAll;
    dropAll.keepR15ForColorTable = false;  // ignores excludeR15as80FromColorTable
    cp::SampleFilter keepAll;
    keepAll.excludeR15as80FromColorTable = false;
    struct Row {
        const char* what;
        cp::SampleFilter filter;
        bool r15;
        std::vector<float> weights;
        std::vector<std::wstring> log;
    };
    // Near-highlight samples get weight 0 here, not the 0.01 of the BRDF fit, and this happens for
    // either kind of instrument. The r15 rules apply only when the flag is true. Unlike the
    // near-highlight message of the fit, the r15 message is left out when no r15 sample was
    // removed, as the last two rows show.
    const Row rows[] = {
        {"defaults drop r15as80", {}, true, {1, 1, 1, 1, 0, 1, 1, 1, 0},
         {L"trace: Removed 1 near highlight samples for color table computation.",
          L"trace: Removed 1 r15 trichromatic samples for color table computation."}},
        {"no r15 sample kept", dropAll, true, {0, 0, 0, 0, 0, 1, 1, 1, 0},
         {L"trace: Removed 1 near highlight samples for color table computation.",
          L"trace: Removed 5 r15 trichromatic samples for color table computation."}},
        {"every r15 sample kept", keepAll, true, {1, 1, 1, 1, 1, 1, 1, 1, 0},
         {L"trace: Removed 1 near highlight samples for color table computation."}},
        {"another instrument", {}, false, {1, 1, 1, 1, 1, 1, 1, 1, 0},
         {L"trace: Removed 1 near highlight samples for color table computation."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<double> angles(kAllNames.size(), 30.0);
        angles.back() = 3.0;
        // A fresh set for each row, since the weights are changed in place and a zero from one row
        // would carry over into the next.
        auto set = tupleSet(angles);
        const Log log;
        cp::adjustWeightsForColorTable(set, row.filter, row.r15, kAllNames);
        expectWeights(weightsOf(set), row.weights);
        EXPECT_EQ(set.getNumWeightedSamples(), positive(row.weights));
        expectLines(log, row.log);
    }
}

// Names are matched to samples by position, so three samples need at least three names. Too short
// a list must end in std::out_of_range, both from the scaling method itself and through
// adjustWeightsForBrdfFit; the exact text is checked only for the direct call.
TEST(CarPaintSampleWeights, NameListShorterThanTheSamples) {
    auto set = tupleSet({30.0, 30.0, 30.0});
    try {
        set.scaleWeightsByGeometryName({L"a", L"b"}, {{L"a", 2.0f}});
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
    EXPECT_THROW(cp::adjustWeightsForBrdfFit(set, {}, true, {L"r15as15"}), std::out_of_range);
}

// Takes theta first, while the fixture wants the aspecular angle first and theta last. Swapping
// the two would still compile, since both are doubles.
m::Measurement::SamplePointer spotSample(double theta, double aspecular, const std::wstring& name) {
    return fx::sampleOn(fx::aspecular(aspecular, name, theta));
}

// Light and view are derived from the name, so the directions cannot disagree with it. The image
// is 2 x 1 pixels on 4 x 2 mm, the sizes the virtual sample is later compared with.
std::shared_ptr<const m::BidirectionalImageGeometry> imageGeometry(const std::wstring& name) {
    Vector3 light, view;
    m::BidirectionalGeometry::convertThetaAspecularStringToCartesian(name, light, view);
    return m::BidirectionalImageGeometry::fromCartesianCoordinates(ov::SizeT<std::size_t>(2, 1),
                                                                   ov::SizeT<double>(4.0, 2.0), light, view, name, {})
        .get();
}

m::Measurement::SamplePointer imageSample(const std::wstring& name) {
    ov::Image<float> factors(ov::ImageDimensions(2, 1, 1, 3));
    // Two pixels of three channels give six different values, 0.1 to 0.6, so a copy that mixes up
    // pixels or channels shows.
    for (int i = 0; i < 6; ++i) factors.data()[i] = 0.1f * float(i + 1);
    return m::ReflectanceSample::fromReflectanceFactor(std::move(factors), ov::MatrixT<float, 3, 3>::identity(),
                                                       imageGeometry(name))
        .get();
}

using fx::measurementOf;
using fx::namesOf;

TEST(CarPaintSamplePreparation, HighlightRemovalAndVirtualDevice) {
    // One filter serves all three blocks and is changed along the way: the second block turns
    // highlight removal off and sets a device, the third turns removal on again and replaces the
    // device. Reordering the blocks changes what they test.
    cp::SampleFilter filter;
    {
        // The sphere sample and r45as5 count as highlight samples; 15 degrees from the specular
        // direction is far enough for r45as15 to stay.
        auto measurement = measurementOf({spotSample(45, 15, L"r45as15"), fx::sampleOn(fx::sphere(L"sphere")),
                                          spotSample(45, 5, L"r45as5"), imageSample(L"r15as45")});
        const Log log;
        cp::prepareMeasurement(measurement, filter);
        EXPECT_EQ(namesOf(measurement), (std::vector<std::wstring>{L"r45as15", L"r15as45"}));
        expectLines(log, {L"trace: Removed 2 highlight samples from measurement."});

        // A second run finds nothing left to remove and stays silent, in contrast to the device
        // reduction below.
        const Log again;
        cp::prepareMeasurement(measurement, filter);
        expectLines(again, {});
    }
    {
        // Reduced to an instrument of spot geometries: the image sample and the unknown name go;
        // the count is logged even when it is 0.
        filter.removeHighlightSamples = false;
        filter.targetDevice = L"zenoflux go";
        auto measurement = measurementOf({spotSample(45, 15, L"r45as15"), spotSample(45, 33, L"bogus"),
                                          imageSample(L"r15as45")});
        const Log log;
        cp::prepareMeasurement(measurement, filter);
        EXPECT_EQ(namesOf(measurement), (std::vector<std::wstring>{L"r45as15"}));
        cp::prepareMeasurement(measurement, filter);
        expectLines(log, {L"trace: Removed 2 samples in order to match geometries of virtual device 'zenoflux go'",
                          L"trace: Removed 0 samples in order to match geometries of virtual device 'zenoflux go'"});
    }
    {
        // The refusal is a standard exception, so that a caller catching std::exception keeps
        // the text; the highlight samples are gone already.
        filter.removeHighlightSamples = true;
        filter.targetDevice = L"ZR-K13";
        auto measurement = measurementOf({spotSample(45, 5, L"r45as5"), spotSample(45, 15, L"r45as15")});
        const Log log;
        try {
            cp::prepareMeasurement(measurement, filter);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Unsupported target constraint device");
            // The handler catches the base class, as a caller would, and the cast then checks that
            // the object thrown is really a std::runtime_error.
            EXPECT_NE(dynamic_cast<const std::runtime_error*>(&e), nullptr);
        }
        EXPECT_EQ(namesOf(measurement), (std::vector<std::wstring>{L"r45as15"}));
        expectLines(log, {L"trace: Removed 1 highlight samples from measurement.",
                          L"error: Could not downstrip measurement to match geometries. Unsupported virtual device "
                          L"'ZR-K13'"});
    }
}

TEST(CarPaintSamplePreparation, InstrumentAndColourSampleCounts) {
    // The expected count of 2 comes from the two spot samples; the image sample is not counted as
    // a color sample. The same sample pointers are reused for every instrument, so only the device
    // description differs between rows.
    const auto samples = m::Measurement::SampleList{spotSample(45, 15, L"r45as15"), imageSample(L"r15as45"),
                                                    spotSample(45, 25, L"r45as25")};
    struct Row {
        const char* what;
        std::shared_ptr<const m::DeviceDescription> instrument;
        bool r15;
    };
    // The answer depends on the kind of device description, not on the samples: the list holds
    // r15as45 in every row, yet the alpha and the generic multi-angle descriptions give false.
    const Row rows[] = {
        {"Jyxol2 beta", std::make_shared<const m::Jyxol2BetaDeviceDescription>(L"1", false), true},
        {"ZR5F kind", std::make_shared<const m::QZMNebuloskDeviceDescription>(L"1"), true},
        {"Jyxol2 alpha", std::make_shared<const m::Jyxol2AlphaDeviceDescription>(L"1"), false},
        {"other", std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"m", L"1"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto measurement = measurementOf(samples, row.instrument);
        EXPECT_EQ(cp::measuredWithR15Instrument(measurement), row.r15);
        EXPECT_EQ(cp::countColorSamples(measurement), 2u);
    }
}

TEST(CarPaintSamplePreparation, VirtualFlakeSample) {
    auto measurement = measurementOf({spotSample(45, 15, L"r45as15"), imageSample(L"r15as45")});
    {
        const Log log;
        cp::addVirtualFlakeSample(measurement, {});
        expectLines(log, {L"trace: Added virtual flake texture sample r15as-45."});
    }
    // The new sample is expected at the end of the list, so the count is asserted before back() is
    // inspected.
    ASSERT_EQ(measurement.getNumSamples(), 3u);
    // The result is a pair of image geometry and reflectance sample. The second member is asserted
    // before either is dereferenced, because it is empty for a sample of another kind.
    const auto added = cp::asImageReflectanceSample(measurement.getSamples().back().get());
    ASSERT_TRUE(added.second);
    EXPECT_EQ(added.first->getName(), L"r15as-45");
    Vector3 light, view;
    m::BidirectionalGeometry::convertThetaAspecularStringToCartesian(L"r15as-45", light, view);
    // The directions must be those of the new name r15as-45, not of the source r15as45, whereas
    // pixel size, physical size and reflectance factors are taken over unchanged.
    EXPECT_EQ(added.first->getLightDirection(), light);
    EXPECT_EQ(added.first->getViewDirection(), view);
    EXPECT_EQ(added.first->getSizePixel(), (ov::SizeT<std::size_t>(2, 1)));
    EXPECT_EQ(added.first->getSizeMM(), (ov::SizeT<double>(4.0, 2.0)));
    const ov::Image<float> factors = added.second->getValueAsReflectanceFactor();
    ASSERT_EQ(factors.getValueCount(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(factors.data()[i], 0.1f * float(i + 1), 1e-6f);

    {
        // The target exists now: no second one, and nothing logged.
        const Log log;
        cp::addVirtualFlakeSample(measurement, {});
        EXPECT_EQ(measurement.getNumSamples(), 3u);
        expectLines(log, {});
    }
    {
        // A spot sample alone cannot serve as the source, so the measurement stays as it is and a
        // warning is logged instead of an exception being thrown.
        auto without = measurementOf({spotSample(45, 15, L"r45as15")});
        const Log log;
        cp::addVirtualFlakeSample(without, {});
        EXPECT_EQ(without.getNumSamples(), 1u);
        expectLines(log, {L"warning: Could not find source sample to create virtual target sample from"});
        cp::SampleFilter off;
        off.useVirtualFlakeSample = false;
        // This measurement does hold the r15as45 source, so only the switch keeps the count at 1.
        auto source = measurementOf({imageSample(L"r15as45")});
        cp::addVirtualFlakeSample(source, off);
        EXPECT_EQ(source.getNumSamples(), 1u);
    }
}

TEST(CarPaintSamplePreparation, GeometryWithoutSharedOwner) {
    const auto shared = imageGeometry(L"r15as45");
    // From a plain reference the function must return a pointer equal to the one that already owns
    // the geometry. A spot geometry gives an empty pointer instead of an exception.
    EXPECT_EQ(cp::sharedImageGeometry(*shared), shared);
    const m::Measurement::SamplePointer spot = spotSample(45, 15, L"r45as15");
    EXPECT_FALSE(cp::sharedImageGeometry(spot->getGeometry()));
    EXPECT_FALSE(cp::asImageReflectanceSample(spot.get()).second);

    m::BidirectionalImageGeometry loose(*shared);  // a copy that no shared pointer holds
    // Characters outside ASCII show how the wide name is narrowed for the exception text: one byte
    // each, 0xfc and 0xdf, rather than two-byte UTF-8 sequences.
    loose.setName(L"Grüße");
    try {
        cp::sharedImageGeometry(loose);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // The literal is split before the final e because a hex escape takes in every hex digit
        // that follows, and e is one.
        EXPECT_EQ(std::string(e.what()), "trying to cast non-shared geometry Gr\xfc\xdf" "e");
    }
}

}  // namespace
