/*
 * Checks how CxF3ReadAdaptor turns CxF3 objects into measurements. Most tests build a cc::CxF in
 * memory, move it into an adaptor and look at what getMeasurement returns; the last three go
 * through readCxF3File and files on disk. An object that cannot be converted does not throw but
 * comes back as an UnsupportedMeasurement with a message, which is why the results pass through
 * errorOf or supported before they are compared. A wrong index throws std::out_of_range, and a
 * file that cannot be read or indexed gives null.
 */
#include "processing/measurementexchange/cxf3_read_adaptor.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/options/date_time_text.h"
#include "processing/measurementexchange/tests/cxf3_builders.h"
#include "processing/measurementexchange/tests/date_time_fields.h"
#include "processing/measurementexchange/tests/log_capture.h"

namespace KORVELT::cxf {
namespace {

namespace m = ov::measurement;
using cxf_test::addAnnularSpec;
using cxf_test::addObject;
using cxf_test::addReflectance;

// Gives a text in both cases, so one EXPECT_EQ can compare the expected message and also show up
// an object that converted by mistake. Whatever is not an UnsupportedMeasurement counts as
// "<supported>".
std::wstring errorOf(const ov::not_null<std::shared_ptr<m::AnyMeasurement>>& read) {
    const auto* unsupported = dynamic_cast<const m::UnsupportedMeasurement*>(read.get().get());
    return unsupported ? unsupported->getErrorMessage() : L"<supported>";
}

// Throws the reader's own message when the object did not convert, so the test fails with the
// reason and not on a null pointer. The returned reference points into the object that the
// argument owns: callers keep that pointer in a named variable for as long as they use the
// measurement.
const m::Measurement& supported(const ov::not_null<std::shared_ptr<m::AnyMeasurement>>& read) {
    const auto* measurement = dynamic_cast<const m::Measurement*>(read.get().get());
    if (measurement == nullptr) throw std::runtime_error("unsupported: " + ov::to_utf8(errorOf(read)));
    return *measurement;
}

// Two generic single-angle instruments ("Meter" 1 and 2) with annular geometries on 6 mm and
// 8 mm, 400 nm in steps of 10 nm.
cc::CxF twoInstruments() {
    cc::CxF document;
    // A9 and A10 carry the same three device strings and so share one instrument, with one
    // geometry for each aperture. B differs in the last string and stands for the second
    // instrument.
    addAnnularSpec(document, L"A9", {L"Maker", L"Meter", L"1"});
    addAnnularSpec(document, L"A10", {L"Maker", L"Meter", L"1"}, L"8");
    addAnnularSpec(document, L"B", {L"Maker", L"Meter", L"2"});
    return document;
}

TEST(CxF3ReadAdaptorTest, ObjectsAndIndices) {
    cc::CxF document = twoInstruments();
    addObject(document, L"o1", L"Panel 1");
    CxF3ReadAdaptor adaptor(std::move(document));
    EXPECT_EQ(adaptor.getVersion(), CxFVersion::CxF3);
    EXPECT_EQ(adaptor.getNumMeasurements(), 1u);
    EXPECT_EQ(adaptor.getMeasurementName(0), L"Panel 1");
    // Index 1 is the first one past the end of a document with one object, so both calls probe the
    // exact boundary. FAIL leaves the test body by returning, not by throwing, so the catch below
    // cannot swallow it.
    for (const auto& call : {std::function<void()>([&] { adaptor.getMeasurementName(1); }),
                             std::function<void()>([&] { adaptor.getMeasurement(1); })}) {
        try {
            call();
            FAIL();
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid measurement index");
        }
    }

    // The braces matter: with round brackets this line would declare a function instead of an
    // adaptor.
    CxF3ReadAdaptor empty{cc::CxF()};
    EXPECT_EQ(empty.getNumMeasurements(), 0u);
    try {
        // Index 0 is out of range here as well, yet the message is a different one: an empty
        // document is reported as such and not as a wrong index.
        empty.getMeasurement(0);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "cxf has no objects");
    }
}

TEST(CxF3ReadAdaptorTest, GroupsInUtf16OrderWithOneValueEach) {
    cc::CxF document = twoInstruments();
    cc::Object& object = addObject(document, L"o1", L"Panel");
    // The last field is an offset in minutes that is added to the clock time to reach UTC:
    // 05:06:07.5 with -60 becomes the 04:06:07.5Z expected below.
    object.set_CreationDate(cxf_test::fields(2021, 3, 4, 5, 6, 7.5f, -60));
    // A Lab value first and a spectrum second, both unnamed: the spectrum stands for them.
    object.get_ColorValues().append_inner_ColorValues();
    object.get_ColorValues().back_inner_ColorValues().get_ColorCIELab().set_ColorSpecification(L"A9");
    // Values are grouped by colour spec and name together. The four values of this object thus
    // make three groups: A9 without a name (the Lab value and this spectrum), A10 "ten" and A9
    // "nine". They are added in an order that differs from the expected one, so insertion order
    // would not pass.
    addReflectance(object, L"A9", {0.5, 0.25});
    addReflectance(object, L"A10", {0.125, 0.75}, L"ten");
    addReflectance(object, L"A9", {0.1, 0.2}, L"nine");
    // The capture has to exist before getMeasurement runs, since the selection messages compared
    // at the end are logged during the conversion.
    const cxf_test::LogCapture log;
    CxF3ReadAdaptor adaptor(std::move(document));
    const auto read = adaptor.getMeasurement(0);
    const m::Measurement& measurement = supported(read);

    EXPECT_EQ(measurement.getIdentifier(), L"o1");
    EXPECT_EQ(measurement.getName(), L"Panel");
    EXPECT_EQ(measurement.getDateTime(), *ov::options::parseDateTime(L"2021-03-04T04:06:07.5000000Z"));
    // "A10" sorts before "A9"; an absent name before any name.
    ASSERT_EQ(measurement.getNumSamples(), 3u);
    EXPECT_EQ(measurement.getSample(0).getName(), L"ten");
    EXPECT_FALSE(measurement.getSample(1).hasExplicitName());
    EXPECT_EQ(measurement.getSample(2).getName(), L"nine");
    const auto& reflectance = dynamic_cast<const m::ReflectanceSample&>(measurement.getSample(1));
    // 0.25 is the second number of the unnamed spectrum, which shows that the spectrum was taken
    // and not the Lab value before it. Its wavelength is 400 + 1 * 10 = 410.
    EXPECT_FLOAT_EQ(reflectance.getValueAsReflectanceFactor(0, 0)[1], 0.25f);
    EXPECT_EQ((*reflectance.getWavelengths())[1], 410.0f);
    EXPECT_EQ(measurement.getSample(0).getGeometry().getAperture()->getDiameterMM(), 8.0);
    // The selected position in the message counts from one: in the unnamed A9 group the Lab value
    // is 1 and the spectrum is 2. The messages follow the sorted order of the groups.
    EXPECT_EQ(log.records(),
              (std::vector<std::wstring>{
                  L"debug|found 1 alternative values for color spec \"A10\" and name \"ten\".Selecting value 1",
                  L"debug|found 2 alternative values for color spec \"A9\" and name \"[unnamed]\".Selecting value 2",
                  L"debug|found 1 alternative values for color spec \"A9\" and name \"nine\".Selecting value 1"}));
}

TEST(CxF3ReadAdaptorTest, ReferencesOrderByUtf16Units) {
    // U+1F600 is a surrogate pair in UTF-16 and sorts before U+E000; in UTF-32 after it.
    cc::CxF document;
    // The first units compared are 0xE000 here and 0xD83D, the leading surrogate of U+1F600,
    // below. As whole code points 0x1F600 is the larger one, so comparing strings of 32-bit
    // wchar_t directly would swap the samples. Specs and values are added with U+E000 first, so
    // keeping the insertion order would fail too.
    addAnnularSpec(document, L"\uE000", {L"Maker", L"Meter", L"1"});
    addAnnularSpec(document, L"\U0001F600", {L"Maker", L"Meter", L"1"});
    cc::Object& object = addObject(document, L"o1", L"Panel");
    addReflectance(object, L"\uE000", {0.5, 0.5}, L"private use");
    addReflectance(object, L"\U0001F600", {0.5, 0.5}, L"emoji");
    CxF3ReadAdaptor adaptor(std::move(document));
    const auto read = adaptor.getMeasurement(0);
    const m::Measurement& measurement = supported(read);
    ASSERT_EQ(measurement.getNumSamples(), 2u);
    EXPECT_EQ(measurement.getSample(0).getName(), L"emoji");
    EXPECT_EQ(measurement.getSample(1).getName(), L"private use");
}

TEST(CxF3ReadAdaptorTest, ObjectsThatDoNotConvert) {
    struct Row {
        std::function<void(cc::Object&)> fill;
        std::wstring error;
    };
    // Makes a filler that appends one colour value of the chosen kind, tied to A9. The inner
    // lambda captures by copy because it is called long after the parameter is gone. A choice
    // other than 2, 3 or 8 would leave the value empty, which is the case a later row writes out
    // by itself.
    const auto value = [](int choice) {
        return [=](cc::Object& object) {
            object.get_ColorValues().append_inner_ColorValues();
            cc::inner_ColorValues& v = object.get_ColorValues().back_inner_ColorValues();
            if (choice == 2) v.get_EmissiveSpectrum().set_ColorSpecification(L"A9");
            if (choice == 3) v.get_CustomSpectrum().set_ColorSpecification(L"A9");
            if (choice == 8) v.get_ColorCIEXYZ().set_ColorSpecification(L"A9");
        };
    };
    const Row rows[] = {
        {[](cc::Object& o) { cxf_test::addGloss(o, 80, L"60"); }, L"Measurement has no color samples"},
        {value(2), L"unsupported sample type for color value \"A9\""},
        {value(3), L"unsupported spectral data type"},
        {value(8), L"unsupported sample type for color value \"A9\""},
        {[](cc::Object& o) { o.get_ColorValues().append_inner_ColorValues(); }, L"unsupported color value type"},
        {[](cc::Object& o) {
             // Both specs are complete and would convert alone; what refuses the object is that A9
             // and B belong to different instruments.
             addReflectance(o, L"A9", {0.5, 0.5});
             addReflectance(o, L"B", {0.5, 0.5});
         },
         L"Measurement samples refer to different instruments"},
        {[](cc::Object& o) { addReflectance(o, L"nowhere", {0.5}); }, L"No instrument for \"nowhere\""},
        {[](cc::Object& o) { addReflectance(o, L"lonely", {0.5}); }, L"No geometry for \"lonely\""},
        {[](cc::Object& o) { addReflectance(o, L"A9", {0.5}); }, L"Invalid wavelength range for \"A9\""},
        {[](cc::Object& o) {
             // A valid colour sample goes in first, because an object with nothing but gloss is
             // already refused for having no color samples, as the first row shows. The same holds
             // for the gloss rows below.
             addReflectance(o, L"A9", {0.5, 0.5});
             cxf_test::addGloss(o, 80, std::nullopt);
         },
         L"gloss value does not have geometry information"},
        {[](cc::Object& o) {
             addReflectance(o, L"A9", {0.5, 0.5});
             cxf_test::addGloss(o, 80, L"about sixty");
         },
         L"gloss value does not have geometry information"},
        // Numbers that are not finite: "NaN" as a gloss method reads as a number but gives no
        // angle; values refuse the measurement with their place.
        {[](cc::Object& o) {
             addReflectance(o, L"A9", {0.5, 0.5});
             cxf_test::addGloss(o, 80, L"NaN");
         },
         L"gloss value does not have geometry information"},
        {[](cc::Object& o) {
             addReflectance(o, L"A9", {0.5, 0.5});
             cxf_test::addGloss(o, 80, L"-inf");
         },
         L"gloss value does not have geometry information"},
        {[](cc::Object& o) {
             addReflectance(o, L"A9", {0.5, 0.5});
             // The method is a valid 60 here, so the value itself is what fails. The message names
             // the place by the method text, while spectra are named by their colour spec and a
             // position that counts from one.
             cxf_test::addGloss(o, std::numeric_limits<double>::infinity(), L"60");
         },
         L"Value \"inf\" at gloss \"60\" is not a finite number"},
        {[](cc::Object& o) { addReflectance(o, L"A9", {0.5, std::numeric_limits<double>::quiet_NaN()}); },
         L"Value \"nan\" at color value \"A9\", value 2 is not a finite number"},
        {[](cc::Object& o) { addReflectance(o, L"A9", {std::numeric_limits<double>::infinity(), 0.5}); },
         L"Value \"inf\" at color value \"A9\", value 1 is not a finite number"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        cc::CxF document = twoInstruments();
        // An instrument without a geometry: its spec has an instrument but no aperture.
        cc::MeasurementSpec& lonely = cxf_test::addSpec(document, L"lonely").get_MeasurementSpec();
        cxf_test::setDevice(lonely, {L"Maker", L"Zu7x", L"3"});
        lonely.set_Aperture(L"none");
        // The row fills object 0 alone. Object 1 is always a good one, so the loop also shows that
        // a refused object does not affect its neighbour in the same adaptor.
        rows[i].fill(addObject(document, L"o1", L"Panel"));
        addReflectance(addObject(document, L"o2", L"Good"), L"A9", {0.5, 0.5});
        CxF3ReadAdaptor adaptor(std::move(document));
        const auto read = adaptor.getMeasurement(0);
        // An unsupported measurement still carries the name of its object.
        EXPECT_EQ(read->getName(), L"Panel");
        EXPECT_EQ(errorOf(read), rows[i].error) << "row " << i;
        EXPECT_EQ(errorOf(adaptor.getMeasurement(1)), L"<supported>") << "row " << i;
    }
}

TEST(CxF3ReadAdaptorTest, GlossSamplesAfterTheColourSamples) {
    cc::CxF document = twoInstruments();
    cc::Object& shared = addObject(document, L"o1", L"same aperture");
    addReflectance(shared, L"A9", {0.5, 0.5});
    // The gloss angle is the number at the start of the method text. The rest, here
    // "_Degrees-ASTM_D523_Gloss", does not disturb it, and a leading blank or plus sign as in "
    // +20" is accepted.
    cxf_test::addGloss(shared, 87.5, L"60.0_Degrees-ASTM_D523_Gloss");
    cxf_test::addGloss(shared, 12, L" +20");
    cc::Object& mixed = addObject(document, L"o2", L"two apertures");
    addReflectance(mixed, L"A9", {0.5, 0.5});
    addReflectance(mixed, L"A10", {0.5, 0.5});
    cxf_test::addGloss(mixed, 50, L"60");
    CxF3ReadAdaptor adaptor(std::move(document));

    const auto first = adaptor.getMeasurement(0);
    const m::Measurement& one = supported(first);
    ASSERT_EQ(one.getNumSamples(), 3u);
    const auto& gloss = dynamic_cast<const m::GlossSample&>(one.getSample(1));
    EXPECT_FLOAT_EQ(gloss.getGlossValue(), 87.5f);
    EXPECT_NEAR(gloss.getGeometry().getGlossAngle(), 60.0, 1e-9);
    EXPECT_EQ(gloss.getGeometry().getAperture()->getDiameterMM(), 6.0) << "the colour samples' aperture";
    EXPECT_NEAR(dynamic_cast<const m::GlossSample&>(one.getSample(2)).getGeometry().getGlossAngle(), 20.0, 1e-9);
    // Gloss geometries join the shared instrument; reading again finds them there.
    const auto& instrument = dynamic_cast<const m::FixedGeometryDeviceDescription&>(one.getInstrument());
    // The count is taken after the first read, when the gloss geometries have already been added.
    // A second read that made new ones would raise it, and the address comparison below would fail
    // as well.
    const std::size_t geometries = instrument.getNumGeometries();
    const auto again = adaptor.getMeasurement(0);
    EXPECT_EQ(&supported(again).getSample(1).getGeometry(), &gloss.getGeometry());
    EXPECT_EQ(instrument.getNumGeometries(), geometries);

    // Colour samples on 6 and 8 mm: the instrument's first gloss geometry gives the aperture.
    const auto second = adaptor.getMeasurement(1);
    const m::Measurement& two = supported(second);
    ASSERT_EQ(two.getNumSamples(), 3u);
    EXPECT_EQ(dynamic_cast<const m::GlossSample&>(two.getSample(2)).getGeometry().getAperture()->getDiameterMM(), 6.0);
}

TEST(CxF3ReadAdaptorTest, GlossApertureWithoutGlossGeometries) {
    // A spot geometry of the instrument gives the aperture when the samples disagree.
    cc::CxF document = twoInstruments();
    cc::Object& object = addObject(document, L"o1", L"two apertures");
    addReflectance(object, L"A10", {0.5, 0.5});
    addReflectance(object, L"A9", {0.5, 0.5});
    cxf_test::addGloss(object, 50, L"60");
    CxF3ReadAdaptor adaptor(std::move(document));
    // This is the adaptor's first read, so no earlier one has put a gloss geometry on the
    // instrument.
    const auto read = adaptor.getMeasurement(0);
    const m::Measurement& measurement = supported(read);
    const auto& gloss = dynamic_cast<const m::GlossSample&>(measurement.getSample(2));
    const auto& instrument = dynamic_cast<const m::FixedGeometryDeviceDescription&>(measurement.getInstrument());
    // The expected aperture is taken from the instrument's geometry 0 and not given as a number,
    // so the test does not depend on whether the 6 mm or the 8 mm geometry comes first there.
    EXPECT_TRUE(gloss.getGeometry().getAperture()->isSameAperture(*instrument.getGeometry(0)->getAperture()));
}

// Fixtures are found below OV_SOURCE_DIR or, when that is not set, below the current directory.
// The null check is needed because a path must not be built from a null pointer.
std::wstring fixturePath(const char* name) {
    const char* root = std::getenv("OV_SOURCE_DIR");
    return ov::from_utf8((std::filesystem::path(root != nullptr ? root : ".") / "processing/measurementexchange/tests/fixtures" / name).string());
}

TEST(CxF3ReadAdaptorTest, RealShapedFixture) {
    // The file as a whole reads and gives an adaptor, although neither of its two objects
    // converts: those errors belong to getMeasurement.
    const auto adaptor = readCxF3File(fixturePath("real_shaped.cxf"));
    ASSERT_TRUE(adaptor);
    ASSERT_EQ(adaptor->getNumMeasurements(), 2u);
    // Panel 1's named Lab value is a group of its own and no spectrum: the object does not convert.
    EXPECT_EQ(errorOf(adaptor->getMeasurement(0)), L"unsupported sample type for color value \"CS_45as15\"");
    // Panel 2's vendor spectrum is no colour value this system reads.
    EXPECT_EQ(errorOf(adaptor->getMeasurement(1)), L"unsupported color value type");
}

TEST(CxF3ReadAdaptorTest, PortableInstrumentFixture) {
    const auto adaptor = readCxF3File(fixturePath("annular_measurement.cxf"));
    ASSERT_TRUE(adaptor);
    ASSERT_EQ(adaptor->getNumMeasurements(), 1u);
    const auto read = adaptor->getMeasurement(0);
    const m::Measurement& measurement = supported(read);
    EXPECT_EQ(measurement.getIdentifier(), L"o1");
    EXPECT_EQ(measurement.getDateTime(), *ov::options::parseDateTime(L"2021-03-04T04:06:07.0000000Z"));
    const auto* instrument = dynamic_cast<const m::SingleAngleDeviceDescription*>(&measurement.getInstrument());
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(instrument->getName(), L"Vimsey Portable 45 S/N 10042");
    ASSERT_EQ(measurement.getNumSamples(), 1u);
    const auto& sample = dynamic_cast<const m::ReflectanceSample&>(measurement.getSample(0));
    const auto& geometry = dynamic_cast<const m::AnnularSpotGeometry&>(sample.getGeometry());
    EXPECT_NEAR(geometry.getLightAngle(), 45.0, 1e-9);
    EXPECT_NEAR(geometry.getViewAngle(), 0.0, 1e-9);
    const auto& disc = dynamic_cast<const m::geometry::DiscAperture&>(*geometry.getAperture());
    // The aperture is kept as a radius, so 4.0 here and the name "8.0 mm" below describe the same
    // disc.
    EXPECT_EQ(disc.getRadiusMM(), 4.0);
    EXPECT_EQ(disc.getName(), L"8.0 mm") << "nameless, so named by its diameter";
    m::StandardIllumination uvExcluded;
    uvExcluded.assign(m::StandardIlluminationBase::M2_UVExcluded);
    // The illumination is a variant; std::get throws if it holds something other than a standard
    // illumination, which fails the test too.
    EXPECT_EQ(std::get<m::StandardIllumination>(geometry.getIllumination()), uvExcluded);
    EXPECT_EQ(*sample.getWavelengths(), Eigen::Vector4f(400, 410, 420, 430));
    EXPECT_FLOAT_EQ(sample.getValueAsReflectanceFactor(0, 0)[3], 0.25f);
}

TEST(CxF3ReadAdaptorTest, FilesThatDoNotReadGiveNull) {
    const ov::test::TempFolder folder;
    EXPECT_EQ(readCxF3File(ov::from_utf8((folder / "missing.cxf").string())), nullptr);
    EXPECT_EQ(readCxF3File(ov::from_utf8(folder.write("text.cxf", "not xml").string())), nullptr);

    // A Zu7x takes no annular geometry: building the index throws, and the reader gives null
    // instead of passing the exception on.
    cc::CxF document;
    addAnnularSpec(document, L"x", {L"Maker", L"Zu7x", L"1"}, L"LAV");
    addReflectance(addObject(document, L"o1", L"Panel"), L"x", {0.5, 0.5});
    // Shows on the in-memory document that the index is what throws. Without this check the null
    // result below could just as well come from a parsing error.
    EXPECT_THROW(ColorSpecificationIndex{document}, std::runtime_error);
    const std::wstring path = ov::from_utf8((folder / "zu7x.cxf").string());
    // The file has to be written successfully, or the last expectation would pass merely because
    // the file is missing, as in the first case.
    ASSERT_EQ(document.writeFile(path.c_str()), lmx::ELMX_OK);
    EXPECT_EQ(readCxF3File(path), nullptr);
}

}  // namespace
}  // namespace KORVELT::cxf
