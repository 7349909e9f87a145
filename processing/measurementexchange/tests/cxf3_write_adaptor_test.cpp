/*
 * Checks the writing side of CxF3 in three steps: the colour specs that ensureColorSpecification
 * puts into a document, the objects that CxF3WriteAdaptor builds from measurements, and a round
 * trip through the reader. The helpers at the top build geometries, samples and instruments, and
 * colour specs are found again by an identifier derived from instrument, geometry and
 * illumination. Samples with the same identifier share one spec, which is filled from the first of
 * them, so many tests start with a fresh document or adaptor. Refusals arrive as
 * std::runtime_error, and their exact text is compared.
 */
#include "processing/measurementexchange/cxf3_write_adaptor.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/measurementexchange/cxf3_color_specs.h"
#include "processing/measurementexchange/cxf3_read_adaptor.h"
#include "libs/options/date_time_text.h"

namespace KORVELT::cxf {
namespace cxf3_write_adaptor_test {

namespace m = ov::measurement;
namespace g = ov::measurement::geometry;
using fixtures::flatSpectrum;
using B = m::StandardIlluminationBase;
using SamplePtr = ov::not_null<std::shared_ptr<const m::Sample>>;
using InstrumentPtr = ov::not_null<std::shared_ptr<const m::DeviceDescription>>;

// Turns a call into text, so tables can hold the expected message and a call that passes shows as
// "no error". Exceptions not derived from std::runtime_error go through and fail the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// Puts construction and assign into one expression for use in table rows. A default-constructed
// illumination is a different thing: its name is "Other".
m::StandardIllumination lit(B::value_type v) {
    m::StandardIllumination i;
    i.assign(v);
    return i;
}

// Takes a diameter, while DiscAperture takes a radius: disc(6) makes a disc of radius 3. With the
// name left empty, the aperture is labelled by its size.
m::Geometry::AperturePtr disc(double diameter, const std::wstring& name = L"") {
    return std::shared_ptr<const g::Aperture>(std::make_shared<g::DiscAperture>(diameter / 2, name));
}

// Light at 45 degrees, view at 0. The get() unwraps the not_null to the plain shared_ptr, which
// can then convert to a pointer to the const base class.
ov::not_null<std::shared_ptr<const m::SpotGeometry>> annular(m::Illumination illumination, double diameter = 6) {
    return std::shared_ptr<const m::SpotGeometry>(m::AnnularSpotGeometry::fromAngles(45, 0, disc(diameter), L"", illumination).get());
}

// The light always sits at azimuth 180. A viewAzimuth of 0 keeps the view in the plane of the
// light, but 90 takes it out of that plane, and the tests use that on purpose. Mind the order:
// fromPolarCoordinates wants the view angles before the light angles, the reverse of this helper.
ov::not_null<std::shared_ptr<const m::SpotGeometry>> inPlane(double lightDeg, double viewDeg, double viewAzimuth,
                                                            m::Illumination illumination) {
    return std::shared_ptr<const m::SpotGeometry>(
        m::BidirectionalSpotGeometry::fromPolarCoordinates(viewDeg, viewAzimuth, lightDeg, 180, disc(12), L"", illumination)
            .get());
}

// The defaults give 31 values of 0.5 from 400 nm to 400 + 30 * 10 = 700 nm. Refusal rows change
// count, first or step one at a time, so that a single property is out of range.
SamplePtr reflectance(const ov::not_null<std::shared_ptr<const m::SpotGeometry>>& geometry, int count = 31,
                      float first = 400, float step = 10) {
    return m::ReflectanceSample::fromReflectanceFactor(flatSpectrum(count, 0.5f, first, step), geometry).get();
}

SamplePtr transmittance(const ov::not_null<std::shared_ptr<const m::SpotGeometry>>& geometry) {
    return std::make_shared<m::TransmittanceSample>(flatSpectrum(31, 0.25f), geometry);
}

// The arguments are manufacturer, model and serial number. Two calls give two separate
// instruments, but their colour spec identifiers agree, since those are built from the texts.
InstrumentPtr singleAngle() { return std::make_shared<m::SingleAngleDeviceDescription>(L"Meter", L"1", L""); }
InstrumentPtr multiAngle() { return std::make_shared<m::MultiAngleDeviceDescription>(L"Vimsey", L"MA-5", L"9"); }
InstrumentPtr sphereInstrument() { return std::make_shared<m::SphereDeviceDescription>(L"Vimsey", L"Globe", L"3"); }

// Throws when the identifier is missing, so a call whose result is ignored still serves as a check
// that the spec exists. The reference points into the given document, which has to outlive it.
const cc::MeasurementSpec& specOf(const cc::CxF& document, const std::wstring& id) {
    const auto& specs = document.get_Resources().get_ColorSpecificationCollection();
    for (std::size_t i = 0; i < specs.size_ColorSpecification(); ++i)
        if (specs.get_ColorSpecification(i).get_Id() == id) return specs.get_ColorSpecification(i).get_MeasurementSpec();
    throw std::runtime_error("no spec " + ov::to_utf8(id));
}

TEST(CxF3ColorSpecificationTest, IdentifiersLabelsAndIlluminationNames) {
    const m::SingleAngleDeviceDescription meter(L"Meter", L"1", L"");
    const auto geometry = m::BidirectionalSpotGeometry::fromThetaAspecularCoordinates({45, 15, std::nullopt}, disc(8),
                                                                                      L"45as15", lit(B::M1_Daylight));
    // The parts are instrument, geometry name, aperture and illumination, joined by hyphens. The
    // dot and the blank of "8.0 mm" turn into hyphens as well, which gives "8-0-mm". The empty
    // serial number leaves no trace.
    EXPECT_EQ(colorSpecificationId(meter, *geometry), L"Meter-1-45as15-8-0-mm-M1");
    EXPECT_EQ(apertureLabel(*geometry->getAperture()), L"8");
    // Every UTF-16 unit counts: a character above U+FFFF gives two hyphens.
    const m::SingleAngleDeviceDescription wide(L"M\u00e9ter\U0001F600", L"", L"7");
    // Counted out: one hyphen for the accented letter, two for the surrogate pair, then one before
    // the serial part, which makes three in a row after "ter". The slash of "S/N" becomes a hyphen
    // too.
    EXPECT_EQ(colorSpecificationId(wide, *geometry), L"M-ter---S-N-7-45as15-8-0-mm-M1");

    // A name that reads as a number, with or without "mm", comes out as the bare number: "8.0 mm"
    // gives "8" and "+4 mm" gives "4". Other names are passed on as they are, so "+-4" and "1e999"
    // keep their text although the disc measures 4 mm.
    const struct {
        double diameter;
        const wchar_t* name;
        const wchar_t* label;
    } labels[] = {
        {8, L"8.0 mm", L"8"}, {8, L"MAV", L"MAV"}, {4, L"+4 mm", L"4"}, {4, L"+-4", L"+-4"},
        {6.25, L" 6.25mm", L"6.25"}, {0.1, L"0.1", L"0.1"}, {4, L"1e999", L"1e999"},  // out of range is no number
    };
    for (const auto& row : labels) EXPECT_EQ(apertureLabel(*disc(row.diameter, row.name)), row.label) << row.name;

    // Different illuminations can share a name: the default one and the named "Strobe" both give
    // "Other", and a spectrum gives "Custom" just like the standard value Custom.
    const struct {
        m::Illumination illumination;
        const wchar_t* name;
    } illuminations[] = {
        {m::StandardIllumination(), L"Other"},         {lit(B::M0_Incandescent), L"M0"}, {lit(B::M1_Daylight), L"M1"},
        {lit(B::M2_UVExcluded), L"M2"},               {lit(B::M3_Polarized), L"M3"},    {lit(B::Flash), L"Flash"},
        {lit(B::LED), L"LED"},                        {lit(B::Ambient), L"Ambient"},    {lit(B::Custom), L"Custom"},
        {m::StandardIllumination(L"Strobe"), L"Other"}, {flatSpectrum(3, 1.0f), L"Custom"},
    };
    for (const auto& row : illuminations) EXPECT_EQ(illuminationName(row.illumination), row.name) << row.name;
}

TEST(CxF3ColorSpecificationTest, SpecsAreFilledOnceFromTheirFirstSample) {
    cc::CxF document;
    auto meter = std::make_shared<m::SingleAngleDeviceDescription>(L"Meter", L"1", L"");
    meter->setCalibrationStandard(L"XRGA");
    const auto geometry = annular(lit(B::M1_Daylight));
    // This reflectance sample starts at 380 nm and comes first. The transmittance sample after it
    // starts at 400 nm but has the same instrument and geometry, hence the same identifier, and
    // must change nothing. The measurement type and the start wavelength checked below would show
    // it if it did.
    const std::wstring id = ensureColorSpecification(document, *meter, *reflectance(geometry, 31, 380, 10));
    EXPECT_EQ(ensureColorSpecification(document, *meter, *transmittance(geometry)), id);
    ASSERT_EQ(document.get_Resources().get_ColorSpecificationCollection().size_ColorSpecification(), 1u);

    const cc::MeasurementSpec& ms = specOf(document, id);
    EXPECT_EQ(ms.get_Device().get_Manufacturer(), L"Meter");
    EXPECT_EQ(ms.get_Device().get_Model(), L"1");
    EXPECT_TRUE(ms.get_Device().isset_SerialNumber()) << "written even when empty";
    EXPECT_EQ(ms.get_Device().getenum_DeviceClass(), 1);
    EXPECT_EQ(ms.get_Device().getenum_DeviceIllumination(), 2);
    EXPECT_EQ(ms.get_CalibrationStandard(), L"XRGA");
    EXPECT_EQ(ms.get_GeometryChoice().getchosen(), 2);
    EXPECT_EQ(ms.get_GeometryChoice().get_SingleAngle().getenum_SingleAngleConfiguration(), 1);
    EXPECT_EQ(ms.get_GeometryChoice().get_SingleAngle().get_IlluminationAngle(), 45);
    // The spec holds the aperture label "6", whereas the identifier carries the longer form
    // "6-0-mm".
    EXPECT_EQ(ms.get_Aperture(), L"6");
    EXPECT_EQ(ms.getenum_MeasurementType(), 1) << "the first sample's kind";
    EXPECT_EQ(ms.getenum_LuminanceUnitsType(), 1);
    EXPECT_EQ(ms.get_WavelengthRange().get_StartWL(), 380);
    EXPECT_EQ(ms.get_WavelengthRange().get_Increment(), 10);
}

TEST(CxF3ColorSpecificationTest, GeometriesByInstrumentKind) {
    struct Row {
        InstrumentPtr instrument;
        SamplePtr sample;
        // A predicate instead of expected values, because the kinds of instrument fill different
        // parts of the spec.
        std::function<bool(const cc::MeasurementSpec&)> expected;
        const char* what;
    };
    // Total and direct transmission share the geometry code 3 and differ in the measurement type,
    // so both have to be compared. The luminance unit must stay unset for them. The inner lambda
    // copies the two numbers, since it is called after this one has returned.
    const auto sphereCode = [](int code, int type) {
        return [=](const cc::MeasurementSpec& ms) {
            return ms.get_GeometryChoice().getenum_SphereGeometry() == code && ms.getenum_MeasurementType() == type &&
                   !ms.isset_LuminanceUnitsType();
        };
    };
    const m::SphereDeviceDescription::AperturePtr port = disc(15);
    // The sphere factories may return their own geometry types; this converts their results to the
    // const SpotGeometry pointer that the sample helpers take.
    const auto spot = [](const auto& geometry) { return ov::not_null<std::shared_ptr<const m::SpotGeometry>>(geometry.get()); };
    const Row rows[] = {
        {singleAngle(), reflectance(inPlane(45, 10, 0, lit(B::LED))),
         [](const cc::MeasurementSpec& ms) {
             const cc::SingleAngle& angle = ms.get_GeometryChoice().get_SingleAngle();
             // Configuration 2 stands against the 1 that the annular geometry gives on the same
             // kind of instrument. The angles are compared with a tolerance and not exactly.
             return angle.getenum_SingleAngleConfiguration() == 2 && std::abs(angle.get_IlluminationAngle() - 45) < 1e-9 &&
                    std::abs(angle.get_MeasurementAngle() - 10) < 1e-9;
         },
         "in-plane geometry on a single-angle instrument"},
        {multiAngle(), reflectance(inPlane(45, 10, 90, lit(B::LED))),
         [](const cc::MeasurementSpec& ms) {
             const auto& group = ms.get_GeometryChoice().get_MultiAngle().get_inner_MultiAngleType(0);
             // The azimuth has to be written, since without it the out-of-plane view could not be
             // told from one in the plane. The sign of the illumination angle is left open, so its
             // magnitude is compared.
             return group.size_BRDFAngle() == 1 && group.get_BRDFAngle(0).isset_Azimuth() &&
                    std::abs(std::abs(group.get_BRDFAngle(0).get_IlluminationAngle()) - 45) < 1e-9;
         },
         "an out-of-plane view on a multi-angle instrument"},
        {sphereInstrument(), transmittance(spot(m::SphereDeviceDescription::createT0(port, {}))), sphereCode(3, 3),
         "total transmission"},
        {sphereInstrument(), transmittance(spot(m::SphereDeviceDescription::createDirectTransmissionGeometry(port, {}))),
         sphereCode(3, 2), "direct transmission"},
        {sphereInstrument(), reflectance(spot(m::SphereDeviceDescription::createD8Spex(port, {}))),
         [](const cc::MeasurementSpec& ms) { return ms.get_GeometryChoice().getenum_SphereGeometry() == 2; },
         "d/8 specular excluded"},
        {sphereInstrument(), reflectance(spot(m::SphereDeviceDescription::createD8Spin(port, {}))),
         [](const cc::MeasurementSpec& ms) {
             // The geometry was created without an illumination, so the device illumination must
             // be absent and not filled with a default.
             return ms.get_GeometryChoice().getenum_SphereGeometry() == 1 && !ms.get_Device().isset_DeviceIllumination();
         },
         "d/8 specular included, no illumination"},
        {singleAngle(), reflectance(spot(m::SphereDeviceDescription::createD8Spin(port, {}))),
         [](const cc::MeasurementSpec& ms) { return !ms.isset_GeometryChoice(); }, "a sphere on a single-angle instrument"},
    };
    // A new document for each row keeps the specs apart: one with the same identifier would be
    // reused and not filled again. The last row is no refusal: a sphere geometry on a single-angle
    // instrument still gives a spec, just without a geometry choice.
    for (const Row& row : rows) {
        cc::CxF document;
        const std::wstring id = ensureColorSpecification(document, *row.instrument, *row.sample);
        EXPECT_TRUE(row.expected(specOf(document, id))) << row.what;
    }
}

TEST(CxF3ColorSpecificationTest, Refusals) {
    struct Row {
        InstrumentPtr instrument;
        SamplePtr sample;
        const char* error;
    };
    // The rows go from unsupported geometries over illuminations to the sample values. The last
    // three break the wavelength range in one place each: start 70000, start -2 and increment
    // 40000, with the other numbers left ordinary.
    const Row rows[] = {
        {singleAngle(), reflectance(inPlane(45, 10, 90, {})),
         "non-coplanar bidirectional geometries are not supported for single angle devices"},
        {multiAngle(), reflectance(annular({})), "non bidirectional geometries are not supported for multi angle devices"},
        {sphereInstrument(), reflectance(annular({})), "unsupported sphere geometry"},
        {singleAngle(), reflectance(annular(flatSpectrum(3, 1.0f))), "custom illumination spectra are not supported"},
        {singleAngle(), reflectance(annular(m::StandardIllumination(L"Strobe"))), "unsupported standard illumination value"},
        {singleAngle(),
         std::make_shared<m::ReflectanceSample>(ov::MatrixT<float, 3, 1>(0.1f, 0.2f, 0.3f), ov::MatrixT<float, 3, 3>::identity(),
                                                annular({})),
         "only spectral sample values supported"},
        {singleAngle(), reflectance(annular({}), 1), "spectral sample needs at least two wavelengths"},
        {singleAngle(), reflectance(annular({}), 2, 70000), "wavelength range not representable in CxF3"},
        {singleAngle(), reflectance(annular({}), 2, -2), "wavelength range not representable in CxF3"},
        {singleAngle(), reflectance(annular({}), 2, 400, 40000), "wavelength range not representable in CxF3"},
    };
    for (const Row& row : rows) {
        cc::CxF document;
        // The lambda passes the message on to the comparison, while the document survives outside
        // it with what the failed call left behind.
        EXPECT_EQ(errorOf([&] { ensureColorSpecification(document, *row.instrument, *row.sample); }), row.error);
        // What was begun stays, and the next sample of that id reuses it.
        EXPECT_EQ(document.get_Resources().get_ColorSpecificationCollection().size_ColorSpecification(), 1u) << row.error;
        // The same sample passes now because its identifier is found and the spec is returned as
        // it is. A call without an error therefore does not prove that the sample's own values
        // fit; the write adaptor has to check those for itself.
        EXPECT_EQ(errorOf([&] { ensureColorSpecification(document, *row.instrument, *row.sample); }), "no error");
    }
}

struct WrittenFile {
    ov::test::TempFolder folder;
    // Has to stay below folder: members are initialized in the order of their declaration, and
    // this one uses the folder.
    std::wstring path = ov::from_utf8((folder / "out.cxf").string());

    // Writes, checks and reads back the file, and returns the parsed document by value, so it does
    // not depend on this object. It can be called repeatedly; each call writes to the same path
    // again.
    cc::CxF write(CxF3WriteAdaptor& adaptor) {
        adaptor.writeFile(path);
        // The independent reader must take it too.
        const std::string command = "xmllint --noout '" + ov::to_utf8(path) + "'";
        // xmllint runs through the shell and must be installed, otherwise this expectation fails.
        // Without a schema argument it checks that the file is well-formed XML, not that it
        // follows CxF3.
        EXPECT_EQ(std::system(command.c_str()), 0);
        cc::CxF document;
        EXPECT_EQ(document.unmarshal(path.c_str()), lmx::ELMX_OK);
        return document;
    }
};

TEST(CxF3WriteAdaptorTest, FileInformationAndTags) {
    const auto before = std::chrono::system_clock::now();
    CxF3WriteAdaptor adaptor;
    EXPECT_EQ(adaptor.getVersion(), CxFVersion::CxF3);
    WrittenFile file;
    // Copied and not bound to a reference: write returns a temporary document, and a reference to
    // its file information would dangle after this line.
    const cc::FileInformation fresh = file.write(adaptor).get_FileInformation();
    EXPECT_EQ(fresh.get_Creator(), L"KORVELT CxF3 Adaptor");
    EXPECT_EQ(fresh.get_Description(), L"KORVELT CxF3 File");
    EXPECT_EQ(fresh.size_Tag(), 0u);
    const auto created = toTimePoint(fresh.get_CreationDate());
    // The difference is taken as a magnitude, so a creation time slightly before the test's own,
    // for example through rounding, passes as well. A wrong time zone would be off by far more
    // than a minute in nearly all cases.
    EXPECT_LE(std::chrono::abs(created - std::chrono::time_point_cast<TimePoint::duration>(before)), std::chrono::seconds(60));

    adaptor.setCreator(L"Job Runner");
    adaptor.setName(L"Panels");
    adaptor.setCreatorVersion(L"1.0");
    adaptor.addTag(L"Customer", L"\u00d8rsted");
    // The second creator version replaces the first in place: tag 0 becomes "2.0" and keeps its
    // position before "Customer". addTag below always appends, even for a name that is already
    // there, which makes three tags in all.
    adaptor.setCreatorVersion(L"2.0");
    adaptor.addTag(L"ApplicationVersion", L"3.0");
    const cc::FileInformation info = file.write(adaptor).get_FileInformation();
    EXPECT_EQ(info.get_Creator(), L"Job Runner");
    EXPECT_EQ(info.get_Description(), L"Panels");
    ASSERT_EQ(info.size_Tag(), 3u);
    EXPECT_EQ(info.get_Tag(0).get_Name(), L"ApplicationVersion");
    EXPECT_EQ(info.get_Tag(0).get_Value(), L"2.0");
    EXPECT_EQ(info.get_Tag(1).get_Name(), L"Customer");
    EXPECT_EQ(info.get_Tag(2).get_Value(), L"3.0");

    // The path leads through out.cxf, which is an ordinary file and no directory, so it cannot be
    // opened. rfind with position 0 tests for a prefix; "no error" would give npos and fail.
    EXPECT_EQ(errorOf([&] { adaptor.writeFile(file.path + L"/nowhere/x.cxf"); }).rfind("CxF error: ", 0), 0u);
}

// A gloss geometry of no standard method.
class PlainGlossGeometry : public m::GlossGeometry {
public:
    using m::GlossGeometry::GlossGeometry;
    // Without a standard, the written method text ends after the angle: "20.0_Degrees" in the test
    // below, against "60.0_Degrees-ASTM_D523_Gloss" for the ordinary geometry.
    m::StandardGeometry getStandard() const override { return {}; }
};

TEST(CxF3WriteAdaptorTest, ObjectsValuesAndGloss) {
    CxF3WriteAdaptor adaptor;
    const InstrumentPtr meter = singleAngle();
    // A measurement without samples is not refused. It becomes the object m1, with no colour
    // values set.
    m::Measurement empty(meter, L"e", L"Empty");
    adaptor.addMeasurement(empty);

    m::Measurement refused(meter, L"r", L"Refused");
    // This sample can be written and comes before the image sample that cannot, so the test can
    // see how much of the object remains after the refusal.
    refused.addSample(reflectance(annular(lit(B::LED))));
    ov::Image<float> factors(ov::ImageDimensions(2, 2, 1, 3));
    // The image has 2 * 2 pixels with 3 channels, which makes these 12 floats.
    for (int i = 0; i < 12; ++i) factors.data()[i] = 0.5f;
    const auto image = fixtures::image(2, 2, 1, 1);
    refused.addSample(m::ReflectanceSample::fromReflectanceFactor(std::move(factors), Eigen::Vector3f(400, 410, 420), image)
                          .get());
    EXPECT_EQ(errorOf([&] { adaptor.addMeasurement(refused); }), "Unsupported sample");

    m::Measurement panel(meter, L"p", L"Panel");
    auto named = m::ReflectanceSample::fromReflectanceFactor(flatSpectrum(31, 0.5f), annular(lit(B::LED)));
    named->setName(L"ring");
    panel.addSample(named.get());
    const auto sixty = m::GlossGeometry::fromGlossAngle(60, disc(6), L"", {});
    panel.addSample(m::GlossSample::fromGlossValue(87.5f, sixty, m::getASTM_D523SystemResponse()).get());
    // The light direction is borrowed from an ordinary 20 degree geometry, because the inherited
    // constructor takes a direction and not an angle.
    const auto twenty = std::make_shared<PlainGlossGeometry>(
        m::GlossGeometry::fromGlossAngle(20, disc(6), L"", {})->getLight(), disc(6), L"20", m::Illumination());
    panel.addSample(m::GlossSample::fromGlossValue(12.0f, twenty, m::getASTM_D523SystemResponse()).get());
    adaptor.addMeasurement(panel);

    WrittenFile file;
    const cc::CxF written = file.write(adaptor);
    const auto& objects = written.get_Resources().get_ObjectCollection();
    ASSERT_EQ(objects.size_Object(), 3u);
    EXPECT_EQ(objects.get_Object(0).get_Id(), L"m1");
    EXPECT_EQ(objects.get_Object(0).get_ObjectType(), L"Measurement");
    EXPECT_FALSE(objects.get_Object(0).isset_ColorValues());
    // The refused object keeps what came before the refusal, and the image's spec stays.
    EXPECT_EQ(objects.get_Object(1).get_Name(), L"Refused");
    EXPECT_EQ(objects.get_Object(1).get_ColorValues().size_inner_ColorValues(), 1u);
    // The two specs are the annular LED one, shared by the refused measurement and the panel, and
    // the one of the image. The gloss samples add none.
    EXPECT_EQ(written.get_Resources().get_ColorSpecificationCollection().size_ColorSpecification(), 2u);
    // The result is not needed: specOf throws if the image's spec is missing.
    specOf(written, colorSpecificationId(*meter, *image));

    const cc::Object& third = objects.get_Object(2);
    // Numbers count the measurements handed in, so the refused one has used up m2.
    EXPECT_EQ(third.get_Id(), L"m3");
    EXPECT_EQ(third.get_Name(), L"Panel");
    EXPECT_EQ(third.get_CreationDate(), toCxFDateTime(panel.getDateTime()));
    // Just the named spectrum is a colour value. The two gloss samples are written as physical
    // attributes, in the order in which they were added.
    ASSERT_EQ(third.get_ColorValues().size_inner_ColorValues(), 1u);
    const cc::ReflectanceSpectrum& spectrum = third.get_ColorValues().get_inner_ColorValues(0).get_ReflectanceSpectrum();
    EXPECT_EQ(spectrum.get_StartWL(), 400);
    EXPECT_EQ(spectrum.get_Name(), L"ring");
    EXPECT_EQ(spectrum.get_ColorSpecification(), L"Meter-1-45--0--6-0-mm-LED");
    ASSERT_EQ(spectrum.size_ReflectanceSpectrum(), 31u);
    // Index 30 is the last of the 31 values, so this checks the end of the list and not just its
    // beginning.
    EXPECT_NEAR(spectrum.get_ReflectanceSpectrum(30), 0.5, 1e-6);
    const cc::PhysicalAttributes& physical = third.get_PhysicalAttributes();
    ASSERT_EQ(physical.size_Gloss(), 2u);
    EXPECT_NEAR(physical.get_Gloss(0).get_Gloss(), 87.5, 1e-4);
    EXPECT_EQ(physical.get_Gloss(0).get_Method(), L"60.0_Degrees-ASTM_D523_Gloss");
    EXPECT_EQ(physical.get_Gloss(1).get_Method(), L"20.0_Degrees");
}

TEST(CxF3WriteAdaptorTest, ValuesOnAReusedSpecAreCheckedToo) {
    // The colour spec of the first sample is reused unchanged; the value's own first wavelength must
    // still fit its field.
    const auto geometry = annular(lit(B::LED));
    const struct {
        SamplePtr sample;
        const char* error;
    } rows[] = {
        {reflectance(geometry, 1), "spectral sample needs at least two wavelengths"},
        {reflectance(geometry, 2, 70000), "wavelength range not representable in CxF3"},
    };
    // The good sample fills the spec, and the bad one has the same geometry and so finds it ready.
    // ensureColorSpecification then raises no error, so the message has to come from the adaptor's
    // check of the value itself.
    for (const auto& row : rows) {
        CxF3WriteAdaptor adaptor;
        m::Measurement measurement(singleAngle(), L"p", L"Panel");
        measurement.addSample(reflectance(geometry));
        measurement.addSample(row.sample);
        EXPECT_EQ(errorOf([&] { adaptor.addMeasurement(measurement); }), row.error);
    }
}

TEST(CxF3WriteAdaptorTest, NonFiniteValuesAreRefusedAsTheReaderRefusesThem) {
    const auto geometry = annular(lit(B::LED));
    // Makes three values at 400 nm, 410 nm and the given wavelength. The given value sits in
    // second place and the wavelength in third, which is where "value 2" and "value 3" in the
    // messages come from.
    const auto spectral = [&](float wavelength, float value) {
        Eigen::VectorXf w(3), v(3);
        w << 400, 410, wavelength;
        v << 0.5f, value, 0.5f;
        return SamplePtr(m::ReflectanceSample::fromReflectanceFactor(ov::Spectrum(w, v), geometry).get());
    };
    const auto gloss = [](float value) {
        return SamplePtr(m::GlossSample::fromGlossValue(value, m::GlossGeometry::fromGlossAngle(60, disc(6), L"", {}),
                                                        m::getASTM_D523SystemResponse())
                             .get());
    };
    const auto measurementOf = [](std::initializer_list<SamplePtr> samples) {
        m::Measurement measurement(singleAngle(), L"p", L"Panel");
        for (const SamplePtr& sample : samples) measurement.addSample(sample);
        return measurement;
    };
    // What our reader says of the finite measurement's file with `bad` put where `good` matches.
    const auto readersMessage = [&](const std::string& good, const std::string& bad) {
        CxF3WriteAdaptor writer;
        // 0.25 and 12.5 are exact in binary, so no rounding gets in the way of finding 0.25 in the
        // text. Standing in the middle of three values, it has a blank on both sides, and the
        // pattern relies on that.
        writer.addMeasurement(measurementOf({spectral(420, 0.25f), gloss(12.5f)}));
        WrittenFile file;
        writer.writeFile(file.path);
        std::ifstream in(ov::to_utf8(file.path));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string changed = std::regex_replace(text, std::regex(good), bad);
        // A pattern that matches nothing would leave the file finite and the comparison without
        // meaning, so the text has to have changed.
        EXPECT_NE(changed, text) << text;
        text = changed;
        // The stream is a temporary and closes at the end of this statement, so the whole text is
        // on disk before the reader opens the file.
        std::ofstream(ov::to_utf8(file.path)) << text;
        const auto reader = readCxF3File(file.path);
        // The fixed texts here and below differ from the messages the writer is expected to give,
        // so a file that fails to read or reads without complaint makes the comparison fail.
        if (!reader) return std::string("not read");
        const auto read = reader->getMeasurement(0);
        const auto* refused = dynamic_cast<const m::UnsupportedMeasurement*>(read.get().get());
        return refused != nullptr ? ov::to_utf8(refused->getErrorMessage()) : std::string("read without error");
    };
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        m::Measurement measurement;
        std::string error;
    } rows[] = {
        {measurementOf({spectral(420, std::nanf("")), gloss(12.5f)}), readersMessage(" 0\\.25 ", " NaN ")},
        {measurementOf({spectral(420, -inf), gloss(12.5f)}), readersMessage(" 0\\.25 ", " -INF ")},
        {measurementOf({spectral(420, 0.25f), gloss(inf)}), readersMessage(">[^<]*</cc:Gloss>", ">INF</cc:Gloss>")},
        // The file has no text of its own for the third wavelength.
        {measurementOf({spectral(inf, 0.25f)}),
         "Value \"inf\" at the wavelength of color value \"Meter-1-45--0--6-0-mm-LED\", value 3 is not a finite number"},
    };
    // Two messages are also spelled out in full. Agreement between reader and writer alone would
    // not notice if both changed their wording together.
    EXPECT_EQ(rows[0].error, "Value \"nan\" at color value \"Meter-1-45--0--6-0-mm-LED\", value 2 is not a finite number");
    EXPECT_EQ(rows[2].error, "Value \"inf\" at gloss \"60.0_Degrees-ASTM_D523_Gloss\" is not a finite number");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        CxF3WriteAdaptor adaptor;
        EXPECT_EQ(errorOf([&] { adaptor.addMeasurement(row.measurement); }), row.error);
        // Nothing of the refused measurement is written, and the next one keeps its number.
        adaptor.addMeasurement(measurementOf({reflectance(annular(lit(B::M1_Daylight)))}));
        WrittenFile file;
        const cc::CxF written = file.write(adaptor);
        const auto& objects = written.get_Resources().get_ObjectCollection();
        ASSERT_EQ(objects.size_Object(), 1u);
        // The refused measurement leaves no object but has used up m1. This differs from an
        // unsupported sample, where the object begun before the refusal stays in the file.
        EXPECT_EQ(objects.get_Object(0).get_Id(), L"m2");
        EXPECT_EQ(written.get_Resources().get_ColorSpecificationCollection().size_ColorSpecification(), 1u);
    }
}

TEST(CxF3WriteAdaptorTest, CanWriteSample) {
    CxF3WriteAdaptor adaptor;
    // An image geometry is one of the two reasons for a false below; the other is a sample with
    // three plain values instead of a spectrum. Gloss samples, even with an empty response
    // spectrum, and sphere geometries can be written.
    const auto image = fixtures::image(2, 2, 1, 1);
    ov::Image<float> factors(ov::ImageDimensions(2, 2, 1, 3));
    const struct {
        SamplePtr sample;
        bool expected;
    } rows[] = {
        {reflectance(annular({})), true},
        {transmittance(annular({})), true},
        {m::GlossSample::fromGlossValue(10, fixtures::gloss(60), ov::Spectrum()).get(), true},
        {m::ReflectanceSample::fromReflectanceFactor(std::move(factors), Eigen::Vector3f(400, 410, 420), image).get(), false},
        {std::make_shared<m::ReflectanceSample>(ov::MatrixT<float, 3, 1>(0.1f, 0.2f, 0.3f),
                                                ov::MatrixT<float, 3, 3>::identity(), annular({})),
         false},
        {reflectance(std::shared_ptr<const m::SpotGeometry>(fixtures::sphere().get())), true},
    };
    // canWriteSample sees just the sample and no instrument, so a true does not cover refusals
    // that depend on the instrument, such as an annular geometry on a multi-angle one.
    for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(adaptor.canWriteSample(*rows[i].sample), rows[i].expected) << i;
}

TEST(CxF3RoundTripTest, MeasurementsComeBackThroughOurReader) {
    const m::SphereDeviceDescription::AperturePtr port = disc(15);
    const auto spot = [](const auto& geometry) { return ov::not_null<std::shared_ptr<const m::SpotGeometry>>(geometry.get()); };
    auto meter = std::make_shared<m::SingleAngleDeviceDescription>(L"Vimsey", L"Portable", L"7");
    m::Measurement portable(meter, L"a", L"Portable panel");
    portable.setDateTime(*ov::options::parseDateTime(L"2021-03-04T05:06:07.1234567Z"));
    portable.addSample(reflectance(annular(lit(B::M1_Daylight))));
    // The gloss sample uses the same 6 mm disc and M1 light as the colour sample. The reader takes
    // the aperture of a gloss geometry from the colour samples, so a different diameter would not
    // come back.
    portable.addSample(m::GlossSample::fromGlossValue(
                           87.5f, m::GlossGeometry::fromGlossAngle(60, disc(6), L"", lit(B::M1_Daylight)),
                           m::getASTM_D523SystemResponse())
                           .get());
    m::Measurement multi(multiAngle(), L"b", L"Multi panel");
    multi.addSample(reflectance(std::shared_ptr<const m::SpotGeometry>(
        m::BidirectionalSpotGeometry::fromThetaAspecularCoordinates({45, 15, std::nullopt}, disc(12), L"45as15",
                                                                    lit(B::M2_UVExcluded))
            .get())));
    m::Measurement sphere(sphereInstrument(), L"c", L"Sphere panel");
    // The two transmittance samples hold the same values and differ in their geometry alone, so
    // mixing them up shows in the match by geometry.
    sphere.addSample(transmittance(spot(m::SphereDeviceDescription::createT0(port, {}))));
    sphere.addSample(transmittance(spot(m::SphereDeviceDescription::createDirectTransmissionGeometry(port, {}))));
    sphere.addSample(reflectance(spot(m::SphereDeviceDescription::createD8Spex(port, lit(B::M0_Incandescent)))));

    CxF3WriteAdaptor writer;
    for (const m::Measurement* measurement : {&portable, &multi, &sphere}) writer.addMeasurement(*measurement);
    WrittenFile file;
    file.write(writer);
    const auto reader = readCxF3File(file.path);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->getNumMeasurements(), 3u);
    std::size_t index = 0;
    for (const m::Measurement* original : {&portable, &multi, &sphere}) {
        // Relies on the reader giving the objects back in the order in which they were written.
        const auto read = reader->getMeasurement(index++);
        const auto* back = dynamic_cast<const m::Measurement*>(read.get().get());
        // The streamed part is evaluated only when the assertion fails. The cast to a reference,
        // which would throw for a supported measurement, is therefore not reached when all is
        // well.
        ASSERT_NE(back, nullptr) << ov::to_utf8(dynamic_cast<const m::UnsupportedMeasurement&>(*read).getErrorMessage());
        EXPECT_EQ(back->getName(), original->getName());
        EXPECT_EQ(back->getInstrument().getName(), original->getInstrument().getName());
        // The seconds travel as a float: about 38 ticks apart below a minute.
        EXPECT_LE(std::abs((back->getDateTime() - original->getDateTime()).count()), 20);
        ASSERT_EQ(back->getNumSamples(), original->getNumSamples());
        // Colour samples come back in the order of their colour spec identifiers: match by geometry.
        for (const m::Sample& got : *back) {
            const m::Sample* match = nullptr;
            // Works because the samples within each of these measurements have different
            // geometries; with two equal ones the last would win.
            for (const m::Sample& want : *original)
                if (got.getGeometry().isSameGeometry(want.getGeometry())) match = &want;
            ASSERT_NE(match, nullptr) << ov::to_utf8(got.getGeometry().getName());
            const m::Sample& want = *match;
            // Both sides are references to a polymorphic base, so typeid compares the actual
            // sample classes and catches a transmittance that comes back as a reflectance.
            EXPECT_EQ(typeid(got), typeid(want)) << ov::to_utf8(want.getGeometry().getName());
            const Eigen::RowVectorXf a = want.getValue(0, 0), b = got.getValue(0, 0);
            ASSERT_EQ(a.size(), b.size());
            // The tolerance is relative: for a value of 0.5 it is 5e-7. An expected value of 0
            // would have to come back exactly.
            for (Eigen::Index k = 0; k < a.size(); ++k) EXPECT_NEAR(b[k], a[k], 1e-6f * std::abs(a[k]));
            // The gloss sample is not spectral and has no wavelengths to compare.
            if (want.isSpectral()) {
                EXPECT_EQ(*got.getWavelengths(), *want.getWavelengths());
            }
        }
    }
}

}  // namespace cxf3_write_adaptor_test
}  // namespace KORVELT::cxf
