// The CxF2 reader on documents built with the document model and written to files: the entry
// list, instrument, aperture, illumination, geometry and sample of an entry, the failures
// that make one entry unsupported, and a round trip through our CxF2 writer.
#include "processing/measurementexchange/cxf2_read_adaptor.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/measurementexchange/cxf2_write_adaptor.h"
#include "processing/measurementexchange/tests/date_time_fields.h"
#include "processing/measurementexchange/tests/log_capture.h"

namespace KORVELT::cxf {
namespace {

namespace fs = std::filesystem;
namespace m = ov::measurement;
namespace g = ov::measurement::geometry;
using cxf_test::fields;
using Spec = swatchml_v2::ColorSpaceSpecificationSpectrumSpectral;

// One colour space with a two-point spectrum; `edit` changes how it was measured.
void addColorSpace(swatchml_v2::ColorType& color, const std::function<void(Spec&)>& edit, int spectrumType = 1) {
    color.append_ColorSpace();
    swatchml_v2::ColorSpaceSpectralType& spectral = color.back_ColorSpace().get_ColorSpaceSpectral();
    // 0.25 and 0.5 are exact in float as well as in double, which lets the tests compare the
    // values read with ==.
    for (const auto& [wavelength, value] : {std::pair{400.0, 0.25}, {700.0, 0.5}}) {
        spectral.append_ReflectancePoint();
        spectral.back_ReflectancePoint().set_Wavelength(wavelength);
        spectral.back_ReflectancePoint().set_ReflectancePointType(value);
    }
    Spec& spec = spectral.get_ColorSpaceSpecificationSpectrumSpectral();
    spec.get_Spectrum().setenum_SpectrumType(spectrumType);
    // Defaults that the reader can convert: a 45 degree angle and filter 1. A test then changes
    // just the part it is about.
    spec.get_GeometryChoice().set_Angle(45.0);
    spec.get_DeviceFilter().setenum_DeviceFilterType(1);
    // The edit has to come last. Run earlier, its geometry would be replaced by the angle above
    // and its filter by type 1.
    edit(spec);
}

void noEdit(Spec&) {}

// Tests fill this by position, as in {L"two", L"Generic meter", 8, {...}}, so the order of the
// members matters. Left out, colorSpaces holds one unedited colour space; an explicit {} means
// none at all.
struct Entry {
    std::wstring name;
    std::wstring model = L"Generic meter";
    // With nullopt fill() does not set an aperture, and the reader has to find one elsewhere.
    std::optional<unsigned int> aperture = 8;
    std::vector<std::function<void(Spec&)>> colorSpaces = {noEdit};
};

// Takes the common base, so the same code fills the standard of a pair and its measurements.
void fill(swatchml_v2::ColorAndDevice& target, const Entry& entry) {
    swatchml_v2::ColorType& color = target.get_Color();
    color.set_ColorName(entry.name);
    // Each edit makes one colour space, in the order of the list, and the reader makes one sample
    // from each.
    for (const auto& edit : entry.colorSpaces) addColorSpace(color, edit);
    target.get_Device().set_Manufacturer(L"Maker");
    target.get_Device().set_Model(entry.model);
    target.get_Device().set_SerialNumber(L"S1");
    if (entry.aperture) target.get_Device().get_DeviceSettings().set_Aperture(*entry.aperture);
}

class Cxf2ReadAdaptorTest : public ::testing::Test {
protected:
    // One group of one standard (the entry) and no measurements.
    std::unique_ptr<CxFReadAdaptor> readEntry(const Entry& entry) {
        swatchml_v2::CxF document;
        document.append_ColorQualityControl();
        document.back_ColorQualityControl().append_StandardAndMeasurement();
        fill(document.back_ColorQualityControl().back_StandardAndMeasurement().get_Standard(), entry);
        return read(document);
    }
    std::unique_ptr<CxFReadAdaptor> read(const swatchml_v2::CxF& document) {
        // Every call within a test writes to the same name, so a second document replaces the
        // first on disk.
        const fs::path path = folder / "read.cxf";
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one, so these helpers use EXPECT.
        EXPECT_EQ(document.writeFile(path.wstring().c_str()), lmx::ELMX_OK);
        auto adaptor = readCxF2File(path.wstring());
        EXPECT_NE(adaptor, nullptr);
        return adaptor;
    }
    // Returns the converted measurement. For an unsupported entry it reports the reader's own
    // message and returns null. The result shares ownership, so it may outlive a temporary
    // adaptor, as in measurementOf(*readEntry(...)).
    static std::shared_ptr<m::Measurement> measurementOf(CxFReadAdaptor& adaptor, std::uint64_t index = 0) {
        const auto any = adaptor.getMeasurement(index);
        auto measurement = std::dynamic_pointer_cast<m::Measurement>(any.get());
        if (!measurement) {
            const auto* unsupported = dynamic_cast<const m::UnsupportedMeasurement*>(&*any);
            ADD_FAILURE() << "unsupported: "
                          << (unsupported != nullptr ? ov::to_utf8(unsupported->getErrorMessage()) : std::string("?"));
        }
        return measurement;
    }
    // The counterpart of measurementOf: the entry has to be unsupported, and its message is
    // returned for the test to compare.
    static std::wstring failureOf(CxFReadAdaptor& adaptor, std::uint64_t index = 0) {
        const auto any = adaptor.getMeasurement(index);
        const auto* unsupported = dynamic_cast<const m::UnsupportedMeasurement*>(&*any);
        if (unsupported == nullptr) {
            ADD_FAILURE() << "converted";
            return L"";
        }
        // An entry that cannot be converted still carries the name shown for it in the entry list.
        EXPECT_EQ(unsupported->getName(), adaptor.getMeasurementName(index));
        return unsupported->getErrorMessage();
    }

    ov::test::TempFolder folder;
};

TEST_F(Cxf2ReadAdaptorTest, EntriesAreEachPairsMeasurementsThenItsStandard) {
    swatchml_v2::CxF document;
    document.append_ColorQualityControl();
    swatchml_v2::ColorQualityControlType& group = document.back_ColorQualityControl();
    group.append_StandardAndMeasurement();
    // Only the name is given; model, aperture and the single colour space come from the defaults
    // of Entry.
    fill(group.back_StandardAndMeasurement().get_Standard(), {L"standard 1"});
    for (const wchar_t* name : {L"m1", L"m2", L"m3"}) {
        group.back_StandardAndMeasurement().append_Measurement();
        fill(group.back_StandardAndMeasurement().back_Measurement(), {name});
    }
    group.append_StandardAndMeasurement();
    fill(group.back_StandardAndMeasurement().get_Standard(), {L"standard 2"});
    document.append_ColorQualityControl();
    document.back_ColorQualityControl().append_StandardAndMeasurement();
    fill(document.back_ColorQualityControl().back_StandardAndMeasurement().get_Standard(), {L"next group"});

    const auto adaptor = read(document);
    EXPECT_EQ(adaptor->getVersion(), CxFVersion::CxF2);
    ASSERT_EQ(adaptor->getNumMeasurements(), 6u);
    // The standard is stored ahead of its measurements in the model but listed after them: m1 to
    // m3 are 0 to 2 and standard 1 is 3. The second pair has no measurements and adds just its
    // standard as 4, and the next group follows as 5.
    const std::vector<std::wstring> expected = {L"m1", L"m2", L"m3", L"standard 1", L"standard 2", L"next group"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(adaptor->getMeasurementName(i), expected[i]);
        EXPECT_EQ(measurementOf(*adaptor, i)->getName(), expected[i]);
    }
    // 6 is the first index past the end. 1 << 40 becomes 0 when cut to 32 bits, so it would
    // wrongly name the first entry if the index were narrowed before the check.
    for (const std::uint64_t bad : {std::uint64_t{6}, std::uint64_t{1} << 40}) {
        try {
            adaptor->getMeasurementName(bad);
            ADD_FAILURE() << "name of " << bad;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "invalid measurement index");
        }
        try {
            adaptor->getMeasurement(bad);
            ADD_FAILURE() << "measurement of " << bad;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "invalid measurement index");
        }
    }
    // A document without groups is still a valid file: it gives an adaptor with no entries, not
    // null.
    EXPECT_EQ(read(swatchml_v2::CxF())->getNumMeasurements(), 0u);
}

TEST_F(Cxf2ReadAdaptorTest, UnidentifiedInstrumentsByTheirColorSpaces) {
    // One colour space makes an unidentified model a single angle instrument. The measurement is
    // kept in a variable because the pointer below refers to its instrument.
    const auto one = measurementOf(*readEntry({L"one"}));
    const auto* single = dynamic_cast<const m::SingleAngleDeviceDescription*>(&one->getInstrument());
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->getManufacturer(), L"Maker");
    EXPECT_EQ(single->getModel(), L"Generic meter");
    EXPECT_EQ(single->getSerialNumber(), L"S1");

    // Two colour spaces, at 45 and 15 degrees, make the same model a multi angle instrument with
    // one sample for each.
    const auto two = measurementOf(*readEntry({L"two", L"Generic meter", 8, {noEdit, [](Spec& s) { s.get_GeometryChoice().set_Angle(15); }}}));
    EXPECT_NE(dynamic_cast<const m::MultiAngleDeviceDescription*>(&two->getInstrument()), nullptr);
    EXPECT_EQ(two->getNumSamples(), 2u);

    // Without colour spaces there is nothing to tell the two kinds apart, so the entry is
    // unsupported.
    EXPECT_EQ(failureOf(*readEntry({L"none", L"Generic meter", 8, {}})), L"Failed to identify instrument");
}

TEST_F(Cxf2ReadAdaptorTest, ApertureFromTheDeviceOrTheInstrumentsDefault) {
    const auto eight = measurementOf(*readEntry({L"eight"}));
    // The aperture is held in a variable because the cast below yields a plain pointer into it.
    const auto aperture = eight->getSamples()[0]->getGeometry().getAperture();
    const auto* disc = dynamic_cast<const g::DiscAperture*>(&*aperture);
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->getDiameterMM(), 8.0);
    EXPECT_EQ(disc->getName(), L"8.0 mm");

    // The capture starts after the first entry was read, so the records compared below come from
    // the entry without an aperture.
    cxf_test::LogCapture capture;
    const auto fallback = measurementOf(*readEntry({L"default", L"Generic meter", std::nullopt}));
    // The expected aperture is asked of a newly built description, so the test does not repeat its
    // size.
    EXPECT_TRUE(fallback->getSamples()[0]->getGeometry().getAperture()->isSameAperture(
        *m::SingleAngleDeviceDescription().createDefaultAperture(L"")));
    EXPECT_EQ(capture.records(),
              std::vector<std::wstring>{L"warning|No aperture diameter specified for geometry. Using default aperture."});

    // This model is identified as an instrument that has no default aperture, so the fallback used
    // above is not available and the entry fails.
    const std::wstring failure = failureOf(*readEntry({L"no default", L"Zu7x", std::nullopt}));
    // rfind from position 0 that returns 0 means "starts with"; the message goes on with the
    // instrument, which is not compared.
    EXPECT_EQ(failure.rfind(L"No aperture specified for geometry and no default aperture for instrument ", 0), 0u)
        << ov::to_utf8(failure);
}

TEST_F(Cxf2ReadAdaptorTest, IlluminationFromPolarizationThenFilter) {
    struct Row {
        const char* what;
        std::function<void(Spec&)> edit;
        const wchar_t* illumination;  // null: unset; empty: unsupported
    };
    // Builds an edit for a filter and a polarization. The inner lambda copies both, as it runs
    // after this call has returned. With nullopt the polarization stays nil.
    const auto filter = [](int type, std::optional<bool> polarized) {
        return [=](Spec& s) {
            s.get_DeviceFilter().setenum_DeviceFilterType(type);
            if (polarized) s.get_DevicePolarization().set_DevicePolarization(*polarized);
        };
    };
    // Polarization is looked at first: filter 4 gives M3_Polarized when polarized, and is
    // unsupported when not. Filter 0 and a nil filter both leave the illumination unset.
    const Row rows[] = {
        {"polarized over filter 1", filter(1, true), L"M3_Polarized"},
        {"polarized over filter 4", filter(4, true), L"M3_Polarized"},
        {"filter 1", filter(1, false), L"M0_Incandescent"},
        {"filter 2", filter(2, std::nullopt), L"M2_UVExcluded"},
        {"filter 3", filter(3, false), L"M1_Daylight"},
        {"filter 5", filter(5, false), L"Custom"},
        {"filter 0", filter(0, false), nullptr},
        {"nil filter", [](Spec& s) { s.setnil_DeviceFilter(); }, nullptr},
        {"filter 4", filter(4, false), L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto adaptor = readEntry({L"lit", L"Generic meter", 8, {row.edit}});
        // The null test has to stand before the dereference, since null is a valid row that means
        // unset.
        if (row.illumination != nullptr && *row.illumination == 0) {
            EXPECT_EQ(failureOf(*adaptor), L"unsupported device filter type");
            continue;
        }
        const auto measurement = measurementOf(*adaptor);
        ASSERT_TRUE(measurement);
        const m::Illumination expected =
            row.illumination != nullptr ? m::StandardIllumination(std::wstring(row.illumination)) : m::StandardIllumination();
        EXPECT_TRUE(m::isEqualIllumination(measurement->getSamples()[0]->getGeometry().getIllumination(), expected));
    }
}

TEST_F(Cxf2ReadAdaptorTest, GeometriesFromTheChoice) {
    const auto annular = measurementOf(*readEntry({L"annular"}));
    const auto* ring = dynamic_cast<const m::AnnularSpotGeometry*>(&annular->getSamples()[0]->getGeometry());
    ASSERT_NE(ring, nullptr);
    EXPECT_DOUBLE_EQ(ring->getLightAngle(), 45.0);
    // The view angle is compared with a tolerance because it may come out of a calculation with a
    // small rounding error.
    EXPECT_NEAR(ring->getViewAngle(), 0.0, 1e-12);

    // The text is taken from a geometry, so the reader is tried on what the geometry class itself
    // prints. The loop adds a short notation as the second form.
    const std::wstring polar = m::BidirectionalSpotGeometry::fromPolarCoordinates(15, 0, 45, 180, fixtures::disc(8), L"", {})
                                   ->getPolarCoordinateString();
    for (const std::wstring& text : {polar, std::wstring(L"45as15")}) {
        SCOPED_TRACE(ov::to_utf8(text));
        const auto read = measurementOf(*readEntry({L"bidirectional", L"Generic meter", 8,
                                                    {[&](Spec& s) { s.get_GeometryChoice().set_UnknownGeometry(text); }}}));
        ASSERT_TRUE(read);
        const m::Geometry& geometry = read->getSamples()[0]->getGeometry();
        ASSERT_NE(dynamic_cast<const m::BidirectionalSpotGeometry*>(&geometry), nullptr);
        // The geometry keeps the text of the file as its name, in whichever of the two notations
        // it was written.
        EXPECT_EQ(geometry.getName(), text);
    }

    struct Row {
        const char* what;
        std::function<void(Spec&)> edit;
        const wchar_t* message;
    };
    // The first row shows how text gets into the message: the accented letter stays, while the one
    // character outside the basic plane becomes two question marks. The last row assigns an empty
    // choice because addColorSpace has already set an angle.
    const Row rows[] = {
        {"no bidirectional text", [](Spec& s) { s.get_GeometryChoice().set_UnknownGeometry(L"g\u00e9o\U0001F600"); },
         L"Geometry string \"g\u00e9o??\" could not be interpreted as a bidirectional geometry"},
        {"a sphere", [](Spec& s) { s.get_GeometryChoice().setenum_SphereGeometry(1); }, L"Unsupported geometric choice"},
        {"nothing chosen", [](Spec& s) { s.get_GeometryChoice() = swatchml_v2::GeometryChoice(); },
         L"Unsupported geometric choice"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(failureOf(*readEntry({L"refused", L"Generic meter", 8, {row.edit}})), row.message);
    }
}

TEST_F(Cxf2ReadAdaptorTest, SamplesTimesAndNonSpectralColorSpaces) {
    swatchml_v2::CxF document;
    document.append_ColorQualityControl();
    document.back_ColorQualityControl().append_StandardAndMeasurement();
    swatchml_v2::Standard& standard = document.back_ColorQualityControl().back_StandardAndMeasurement().get_Standard();
    // The list of colour spaces is empty because the test adds its own two below, with different
    // spectrum types.
    fill(standard, {L"dated", L"Generic meter", 8, {}});
    swatchml_v2::ColorType& color = standard.get_Color();
    // Spectrum type 2 is read as transmittance and type 1, used for the second colour space, as
    // reflectance.
    addColorSpace(color, noEdit, 2);
    color.back_ColorSpace().get_ColorSpaceSpectral().set_Name(L"through");
    addColorSpace(color, [](Spec& s) { s.get_GeometryChoice().set_Angle(45.0); }, 1);
    // The history holds two dates. The first one, of 2021, becomes the time of the measurement
    // although the second is later.
    color.append_ChangeHistory(fields(2021, 3, 4, 5, 6, 7.5f, 0));
    color.append_ChangeHistory(fields(2022, 1, 1, 0, 0, 0.0f, 0));
    const auto adaptor = read(document);
    const auto measurement = measurementOf(*adaptor);
    ASSERT_TRUE(measurement);
    EXPECT_EQ(measurement->getDateTime(), toTimePoint(fields(2021, 3, 4, 5, 6, 7.5f, 0)));
    ASSERT_EQ(measurement->getNumSamples(), 2u);
    const m::Sample& through = *measurement->getSamples()[0];
    EXPECT_NE(dynamic_cast<const m::TransmittanceSample*>(&through), nullptr);
    EXPECT_EQ(through.getName(), L"through");
    EXPECT_EQ(*through.getWavelengths(), (Eigen::VectorXf(2) << 400, 700).finished());
    EXPECT_EQ(through.getValue(0, 0), (Eigen::RowVectorXf(2) << 0.25f, 0.5f).finished());
    const auto* reflectance = dynamic_cast<const m::ReflectanceSample*>(&*measurement->getSamples()[1]);
    ASSERT_NE(reflectance, nullptr);
    // No name was set on the second colour space, and the sample must not present a derived one as
    // given by the file.
    EXPECT_FALSE(reflectance->hasExplicitName());
    EXPECT_EQ(reflectance->getValueAsReflectanceFactor(0, 0), (Eigen::RowVectorXf(2) << 0.25f, 0.5f).finished());
    // This compares addresses: both samples have the same angle, aperture and illumination and
    // must share one geometry object, not two equal ones.
    EXPECT_EQ(&through.getGeometry(), &reflectance->getGeometry()) << "the instrument keeps one geometry for both";

    // The first measurement is still held here, so the second instrument cannot happen to be built
    // at the same address.
    const auto again = measurementOf(*adaptor);
    EXPECT_NE(&again->getInstrument(), &measurement->getInstrument()) << "every call builds its own instrument";

    // An entry without a history gets the time of reading, so the clock is taken before and after
    // to bracket it.
    const auto before = std::chrono::system_clock::now();
    const auto undated = measurementOf(*readEntry({L"undated"}));
    const auto after = std::chrono::system_clock::now();
    // The clock may be finer than TimePoint. Both bounds are cut to its ticks, and the upper one
    // gets an extra tick in case the reader rounds up.
    EXPECT_GE(undated->getDateTime(), std::chrono::time_point_cast<TimePoint::duration>(before));
    EXPECT_LE(undated->getDateTime(), std::chrono::time_point_cast<TimePoint::duration>(after) + TimePoint::duration(1));

    // The document model accepts spectrum type 0, so the file can be written and read; it is the
    // conversion of the entry that refuses it.
    EXPECT_EQ(failureOf(*readEntry({L"untyped", L"Generic meter", 8,
                                    {[](Spec& s) { s.get_Spectrum().setenum_SpectrumType(0); }}})),
              L"Unsupported spectrum type");

    swatchml_v2::CxF plain;
    plain.append_ColorQualityControl();
    plain.back_ColorQualityControl().append_StandardAndMeasurement();
    swatchml_v2::Standard& colorimetric = plain.back_ColorQualityControl().back_StandardAndMeasurement().get_Standard();
    fill(colorimetric, {L"colorimetric", L"Generic meter", 8, {}});
    // A colour space with nothing chosen counts as non-spectral. The message differs from that of
    // an entry with no colour spaces at all.
    colorimetric.get_Color().append_ColorSpace();
    EXPECT_EQ(failureOf(*read(plain)), L"Reading non-spectral data from CxF2 not supported!");
}

TEST_F(Cxf2ReadAdaptorTest, OtherFilesGiveNoAdaptor) {
    const char* root = std::getenv("OV_SOURCE_DIR");
    const fs::path fixtures = fs::path(root != nullptr ? root : ".") / "processing/measurementexchange/tests/fixtures";
    // The good file comes first and shows that the fixtures folder was found. The refusals that
    // follow are reported by a null result, not by an exception.
    EXPECT_NE(readCxF2File((fixtures / "cxf2_written.cxf").wstring()), nullptr);
    EXPECT_EQ(readCxF2File((fixtures / "written.cxf").wstring()), nullptr) << "a CxF3 file";
    EXPECT_EQ(readCxF2File((folder / "missing.cxf").wstring()), nullptr);
    EXPECT_EQ(readCxF2File(folder.path().wstring()), nullptr);
    EXPECT_EQ(readCxF2File(folder.write("text.cxf", "plain text").wstring()), nullptr);
}

// Our writer's files read back: geometries, values and every illumination the tables map in
// both directions.
TEST_F(Cxf2ReadAdaptorTest, RoundTripThroughOurWriter) {
    using GeometryPtr = ov::not_null<std::shared_ptr<const m::SpotGeometry>>;
    // A null key gives an illumination that is not set, the sixth case of the list below.
    const auto illuminated = [](const wchar_t* key) -> m::Illumination {
        return key != nullptr ? m::Illumination(m::StandardIllumination(std::wstring(key))) : m::Illumination();
    };
    const wchar_t* keys[] = {L"M0_Incandescent", L"M1_Daylight", L"M2_UVExcluded", L"M3_Polarized", L"Custom", nullptr};
    std::vector<ov::not_null<std::shared_ptr<const m::Sample>>> samples;
    // Every key gives two samples, so sample i belongs to key i / 2: reflectance in the annular
    // geometry at even positions, transmittance in the bidirectional one at odd positions. A
    // failure traced as 7 is the transmittance sample of M3_Polarized.
    for (const wchar_t* key : keys) {
        const GeometryPtr annular(m::AnnularSpotGeometry::fromAngles(45, 0, fixtures::disc(6), L"", illuminated(key)));
        const GeometryPtr bidirectional(
            m::BidirectionalSpotGeometry::fromPolarCoordinates(15, 0, 45, 180, fixtures::disc(6), L"", illuminated(key)));
        // 0.375 and 0.625 are exact in binary, so the values can be compared with == after the way
        // through the text.
        samples.emplace_back(m::ReflectanceSample::fromReflectanceFactor(fixtures::flatSpectrum(31, 0.375f), annular));
        samples.emplace_back(std::make_shared<m::TransmittanceSample>(fixtures::flatSpectrum(31, 0.625f), bidirectional));
    }
    // A multi angle instrument, as the samples use two geometries. The reader has to arrive at a
    // description again from the model and the colour spaces.
    const ov::not_null<std::shared_ptr<const m::DeviceDescription>> instrument(
        std::make_shared<m::MultiAngleDeviceDescription>(L"Maker", L"Generic meter", L"7"));
    m::Measurement measurement(instrument, L"round trip");
    // A quarter second is exact in binary, so the fraction should come back without a rounding
    // difference.
    measurement.setDateTime(toTimePoint(fields(2023, 7, 8, 9, 10, 11.25f, 0)));
    for (const auto& sample : samples) measurement.addSample(sample);
    // A second measurement in a geometry that the writer accepts and the reader does not.
    m::Measurement sphere(instrument, L"sphere");
    sphere.addSample(m::ReflectanceSample::fromReflectanceFactor(
        fixtures::flatSpectrum(3, 0.5f), GeometryPtr(m::SphereGeometry::createForReflectance(8, fixtures::disc(6), 0, {}))));

    CxF2WriteAdaptor writer;
    // The order of adding is the order of the entries read: the round trip is 0 and the sphere is
    // 1.
    writer.addMeasurement(measurement);
    writer.addMeasurement(sphere);
    const fs::path path = folder / "round.cxf";
    writer.writeFile(path.wstring());

    const auto reader = readCxF2File(path.wstring());
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->getNumMeasurements(), 2u);
    const auto read = measurementOf(*reader, 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getName(), L"round trip");
    EXPECT_EQ(read->getDateTime(), measurement.getDateTime());
    EXPECT_EQ(read->getInstrument().getModel(), L"Generic meter");
    // This has to stop the test on a difference, because the loop uses the index of the original
    // for the samples read.
    ASSERT_EQ(read->getNumSamples(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        const m::Sample& original = *samples[i];
        const m::Sample& back = *read->getSamples()[i];
        // typeid on a reference to a polymorphic object gives its actual class, so a reflectance
        // sample that came back as transmittance is noticed here.
        EXPECT_EQ(typeid(back), typeid(original));
        EXPECT_TRUE(back.getGeometry().isSameGeometry(original.getGeometry()))
            << ov::to_utf8(back.getGeometry().getName()) << " / " << ov::to_utf8(original.getGeometry().getName());
        EXPECT_TRUE(m::isEqualIllumination(back.getGeometry().getIllumination(), original.getGeometry().getIllumination()));
        EXPECT_EQ(*back.getWavelengths(), *original.getWavelengths());
        EXPECT_EQ(back.getValue(0, 0), original.getValue(0, 0));
    }
    // The sphere fails on its own; the first entry of the same file was converted above.
    EXPECT_EQ(failureOf(*reader, 1), L"Unsupported geometric choice") << "a sphere written is not read";
}

}  // namespace
}  // namespace KORVELT::cxf
