/*
 * Checks measurements held in memory: their defaults and copies, lookup of samples by geometry,
 * the choice of preview samples, splitting by dominant colour and the wavelengths shared by a
 * sample list. The tests combine a bare instrument with integral, spectral and image samples on
 * geometries from the fixtures. Much of the checking is by address, because measurements share
 * sample objects and the question is which object comes back, not which values it holds.
 */
#include "libs/measurement/data/measurement.h"

#include <gtest/gtest.h>

#include <chrono>

#include "libs/measurement/data/measurement_splitting.h"
#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/devices/device_description.h"

namespace {

using namespace fixtures;

// An instrument with one optional preview geometry and no geometry list of its own.
class TestInstrument : public m::DeviceDescription {
public:
    // With the two lookups below returning nothing, the preview geometry is the sole geometry such
    // an instrument can offer a measurement; null means that it offers none.
    explicit TestInstrument(std::shared_ptr<const m::Geometry> preview = nullptr) { setPreviewGeometry(preview); }
    std::vector<GeometryPtr> getGeometries(const std::wstring&) const override { return {}; }
    std::shared_ptr<const m::Geometry> getGeometry(const std::wstring&) const override { return nullptr; }
};

ov::not_null<std::shared_ptr<const m::DeviceDescription>> instrument(std::shared_ptr<const m::Geometry> preview = nullptr) {
    return ov::not_null<std::shared_ptr<const m::DeviceDescription>>(std::make_shared<TestInstrument>(preview));
}

// A single value with an empty spectrum, so the sample has no wavelengths. The preview tests rely
// on it ranking below a spectral one, and the wavelength test on it being passed over.
ov::not_null<std::shared_ptr<const m::Sample>> integral(const ov::not_null<std::shared_ptr<const m::BidirectionalSpotGeometry>>& geometry) {
    return ov::not_null<std::shared_ptr<const m::Sample>>(std::make_shared<m::TransmittanceSample>(0.5f, ov::Spectrum(), geometry));
}

ov::not_null<std::shared_ptr<const m::Sample>> imageSample() {
    return ov::not_null<std::shared_ptr<const m::Sample>>(std::make_shared<m::TransmittanceSample>(
        ov::Image<float>(ov::ImageDimensions(2, 2, 1, 3)), m::ColorSpecification(Eigen::VectorXf::Zero(3)), image(2, 2, 2, 2)));
}

TEST(Measurement, NewMeasurement) {
    const auto before = std::chrono::system_clock::now();
    const m::Measurement measurement(instrument(), L"M-1");
    EXPECT_EQ(measurement.getName(), L"M-1");
    EXPECT_EQ(measurement.getIdentifier(), L"M-1");
    EXPECT_EQ(measurement.getCorrectionMode(), m::SpectralCorrectionMode::None);
    EXPECT_EQ(measurement.getNumSamples(), 0u);
    EXPECT_TRUE(measurement.getExtendedMetadata().empty());
    // Both times are reduced to the duration since their epochs before the subtraction, so the
    // clocks need not be of the same type.
    EXPECT_LE(std::chrono::abs(measurement.getDateTime().time_since_epoch() - before.time_since_epoch()), std::chrono::seconds(1));
    try {
        measurement.getSample(0);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "sample index is out of range");
    }
}

TEST(Measurement, CopiesShareSamplesButNotTheList) {
    m::Measurement source(instrument(), L"M", L"Panel");
    source.addSample(spectral(spot(45)));
    m::Measurement copy(source);
    // The copy has its own list of pointers, so adding here leaves the source at one sample, while
    // entry 0 is the same object in both.
    copy.addSample(spectral(spot(15)));
    EXPECT_EQ(source.getNumSamples(), 1u);
    EXPECT_EQ(copy.getNumSamples(), 2u);
    EXPECT_EQ(&copy.getSample(0), &source.getSample(0));
    EXPECT_EQ(&copy.getInstrument(), &source.getInstrument());
    const auto clone = source.clone();
    EXPECT_EQ(&clone->getSample(0), &source.getSample(0));
    EXPECT_EQ(clone->getName(), L"Panel");
    EXPECT_THROW(source.getSample(1), std::out_of_range);
}

TEST(Measurement, GeometryQueries) {
    const auto a = spot(45, L"A");
    const auto b = spot(15, L"B");
    m::Measurement measurement(instrument(), L"M");
    measurement.addSamples({spectral(a), spectral(b), spectral(a)});

    // The samples use A, B, A; the result holds each geometry once, in order of first appearance.
    // The entries are copies, so renaming one must not reach the geometry that the samples share.
    const auto geometries = measurement.getAllGeometries();
    ASSERT_EQ(geometries.size(), 2u);
    EXPECT_TRUE(geometries[0]->isSameGeometry(*a));
    EXPECT_TRUE(geometries[1]->isSameGeometry(*b));
    EXPECT_NE(&*geometries[0], static_cast<const m::Geometry*>(&*a));
    geometries[0]->setName(L"changed");
    EXPECT_EQ(a->getName(), L"A");

    const auto byGeometry = measurement.getSamplesByGeometry(*a);
    ASSERT_EQ(byGeometry.size(), 2u);
    EXPECT_EQ(&*byGeometry[0], &measurement.getSample(0));
    EXPECT_EQ(&*byGeometry[1], &measurement.getSample(2));
    // The lower-case b finds the geometry named B, so names are compared without regard to case.
    EXPECT_EQ(measurement.getSamplesByGeometryName(L"b").size(), 1u);
    EXPECT_TRUE(measurement.containsGeometry(*b));
    EXPECT_FALSE(measurement.containsGeometry(*spot(75)));

    std::size_t visited = 0;
    for (const m::Sample& sample : measurement) {
        EXPECT_EQ(&sample, &measurement.getSample(visited));
        ++visited;
    }
    EXPECT_EQ(visited, 3u);
}

TEST(Measurement, PreviewPicksTheBestRankedGeometry) {
    m::Measurement measurement(instrument(), L"M");
    const auto spectralImage = imageSample();
    // The image sample comes last in the list and still wins, so rank goes before position. The
    // integrals below do not differ in rank, and the first geometry, at 45 degrees, contributes
    // both of its samples; its two spot(45) objects are distinct and match by comparison.
    measurement.addSamples({integral(spot(45)), spectral(spot(45)), spectralImage});
    const auto preview = measurement.getPreviewSamples();
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_EQ(&*preview[0], &*spectralImage);

    m::Measurement integrals(instrument(), L"I");
    integrals.addSamples({integral(spot(45)), integral(spot(15)), integral(spot(45))});
    EXPECT_EQ(integrals.getPreviewSamples().size(), 2u);
    EXPECT_TRUE(m::Measurement(instrument(), L"E").getPreviewSamples().empty());
}

TEST(Measurement, PreviewGeometryOfTheInstrument) {
    const auto a = spot(45, L"A");
    const auto b = spot(15, L"B");
    // Same directions as a under another name, so a match can come from the geometry comparison
    // alone.
    const auto sameDirectionsOtherName = spot(45, L"Z");
    // Matched by comparison.
    m::Measurement compared(instrument(sameDirectionsOtherName.get()), L"M");
    compared.addSamples({spectral(a), spectral(b)});
    ASSERT_EQ(compared.getPreviewSamples().size(), 1u);
    EXPECT_EQ(&compared.getPreviewSamples()[0]->getGeometry(), static_cast<const m::Geometry*>(&*a));

    // Matched by name only: the pick runs over the name matches.
    m::Measurement named(instrument(spot(75, L"B").get()), L"M");
    named.addSamples({spectral(a), spectral(b)});
    ASSERT_EQ(named.getPreviewSamples().size(), 1u);
    EXPECT_EQ(&named.getPreviewSamples()[0]->getGeometry(), static_cast<const m::Geometry*>(&*b));

    // Matched by neither: the pick runs over all samples and the first best one wins.
    m::Measurement neither(instrument(spot(75, L"X").get()), L"M");
    // integral(b) stands first but ranks below a spectral sample; of the two spectral ones the
    // earlier, at a, is taken.
    neither.addSamples({integral(b), spectral(a), spectral(b)});
    ASSERT_EQ(neither.getPreviewSamples().size(), 1u);
    EXPECT_EQ(&neither.getPreviewSamples()[0]->getGeometry(), static_cast<const m::Geometry*>(&*a));
}

TEST(UnsupportedMeasurement, KeepsIdentifierAndReason) {
    const m::UnsupportedMeasurement plain(L"X-1", L"caf\u00e9 unreadable");
    EXPECT_EQ(plain.getName(), L"X-1");
    EXPECT_EQ(plain.getIdentifier(), L"X-1");
    EXPECT_EQ(plain.getNumSamples(), 0u);
    EXPECT_EQ(plain.getErrorMessage(), L"caf\u00e9 unreadable");
    // U+00E9 is kept above, but U+263A comes back as a question mark. The int wrapped in the next
    // check is not a std::exception and has no what(), so a fixed text stands in for the reason.
    EXPECT_EQ(m::UnsupportedMeasurement(L"X", L"smile \u263a").getErrorMessage(), L"smile ?");
    EXPECT_EQ(m::UnsupportedMeasurement(L"X", ov::not_null<std::exception_ptr>(std::make_exception_ptr(7))).getErrorMessage(),
              L"measurement unsupported");
}

// --- splitting by dominant colour

TEST(SplitMeasurement, NothingToSplitGivesTheMeasurementItself) {
    auto single = std::make_shared<m::Measurement>(instrument(), L"M");
    single->addSample(spectral(spot(45)));
    auto distinct = std::make_shared<m::Measurement>(instrument(), L"M");
    distinct->addSamples({spectral(spot(45)), spectral(spot(15))});
    // Neither a lone sample nor two samples of different geometries repeats a geometry, so the
    // result holds the very pointer passed in, not a copy.
    for (const auto& measurement : {single, distinct}) {
        const auto result = m::splitMeasurementWithMultipleDominantColors(ov::not_null<std::shared_ptr<const m::Measurement>>(measurement));
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].get(), measurement);
    }
}

TEST(SplitMeasurement, OneMeasurementPerDominantColor) {
    const auto a = spot(45, L"A");
    const auto b = spot(15, L"B");
    const auto c = spot(75, L"C");
    m::Sample::AuxiliaryDataList none;
    const auto a1 = spectral(a, 1), a2 = spectral(a, 2), a3 = spectral(a, 3), sb = spectral(b), sc = spectral(c);
    std::const_pointer_cast<m::Sample>(a2.get())->setName(L"Red");
    auto measurement = std::make_shared<m::Measurement>(instrument(), L"ID", L"Panel");
    // Geometry A occurs three times, so a1, a2 and a3 go to separate parts, and sb and sc are
    // repeated in each: a1 sb sc, then a2 sb sc, then a3 sb sc. The sample at A leads its part,
    // even a3, which was added last.
    measurement->addSamples({a1, sb, a2, sc, a3});
    const auto result = m::splitMeasurementWithMultipleDominantColors(ov::not_null<std::shared_ptr<const m::Measurement>>(measurement));
    ASSERT_EQ(result.size(), 3u);
    const ov::not_null<std::shared_ptr<const m::Sample>>* expectedFirst[] = {&a1, &a2, &a3};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& part = *result[i];
        ASSERT_EQ(part.getNumSamples(), 3u);
        EXPECT_EQ(&part.getSample(0), &**expectedFirst[i]);
        EXPECT_EQ(&part.getSample(1), &*sb);
        EXPECT_EQ(&part.getSample(2), &*sc);
        EXPECT_EQ(part.getIdentifier(), L"ID");
        EXPECT_EQ(&part.getInstrument(), &measurement->getInstrument());
    }
    EXPECT_EQ(result[0]->getName(), L"Panel");
    // The sample's explicit name is appended to the measurement's name; a1 has none, so the first
    // part stays Panel.
    EXPECT_EQ(result[1]->getName(), L"Panel Red");
    EXPECT_EQ(measurement->getNumSamples(), 5u);
}

TEST(SplitMeasurement, TwoAmbiguousGeometriesAreRefused) {
    const auto a = spot(45, L"A");
    const auto b = spot(15, L"B");
    auto measurement = std::make_shared<m::Measurement>(instrument(), L"M");
    // A and B both occur twice, so there is no single geometry to split by, and the function
    // throws rather than pick one.
    measurement->addSamples({spectral(a), spectral(a), spectral(b), spectral(b)});
    try {
        m::splitMeasurementWithMultipleDominantColors(ov::not_null<std::shared_ptr<const m::Measurement>>(measurement));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot split into multiple dominant colors: the sample geometry to split is ambiguous.");
    }
}

TEST(CommonWavelengths, OfSampleLists) {
    using List = std::vector<ov::not_null<std::shared_ptr<const m::Sample>>>;
    EXPECT_FALSE(m::getCommonWavelengths(List{}, false));
    EXPECT_FALSE(m::getCommonWavelengths(List{integral(spot(45))}, false));
    const auto one = spectral(spot(45));
    EXPECT_EQ(*m::getCommonWavelengths(List{one}, false), *one->getWavelengths());
    // The integral sample is skipped instead of voiding the result, as it does when it stands
    // alone; the two spectral samples agree on 400, 410 and 420.
    EXPECT_EQ(*m::getCommonWavelengths(List{one, integral(spot(45)), spectral(spot(15))}, false), *one->getWavelengths());
}

}  // namespace
