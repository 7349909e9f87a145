// The CxF2 writer, checked through the file it writes read back as a CxF2 document: the
// header and its tags, the geometry, filter and polarization of every kind of sample, the
// common aperture, and the refusals with what they leave in the document.
#include "processing/measurementexchange/cxf2_write_adaptor.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"

namespace KORVELT::cxf {
namespace {

namespace fs = std::filesystem;
namespace m = ov::measurement;
namespace g = ov::measurement::geometry;

using GeometryPtr = ov::not_null<std::shared_ptr<const m::SpotGeometry>>;

// DiscAperture is given a radius, so the diameter is halved here: disc(8) builds a radius of 4.
// Nothing is checked at this point, which lets the refusal rows pass negative, infinite and NaN
// diameters through.
ov::not_null<std::shared_ptr<const g::Aperture>> disc(double diameter) {
    return ov::not_null<std::shared_ptr<const g::Aperture>>(std::make_shared<g::DiscAperture>(diameter / 2, L""));
}

m::Illumination standard(const wchar_t* key) { return m::StandardIllumination(std::wstring(key)); }

// An empty illumination is the case without any light source, which the writer has to turn into a
// nil device filter. Light and view are angles, so annular(45, 0) is the 45/0 geometry most tests
// start from.
GeometryPtr annular(double light, double view, m::Illumination illumination = {}, double diameter = 8) {
    return GeometryPtr(m::AnnularSpotGeometry::fromAngles(light, view, disc(diameter), L"", illumination));
}

// Light and view are fixed by polar coordinates instead of a ring. The writer has no angle field
// for this geometry and puts its coordinate string into the unknown-geometry choice.
GeometryPtr bidirectional(m::Illumination illumination = {}) {
    return GeometryPtr(m::BidirectionalSpotGeometry::fromPolarCoordinates(15, 0, 45, 180, disc(8), L"", illumination));
}

// The excluded apex selects the sphere value: the geometry table expects 1 for an apex of 0 and 2
// for an apex of 8.
GeometryPtr sphereReflectance(double excludedApex, m::Illumination illumination = {}) {
    return GeometryPtr(m::SphereGeometry::createForReflectance(8, disc(8), excludedApex, illumination));
}

// Serves the refusals only: addMeasurement throws on this geometry and canWriteSample answers
// false.
GeometryPtr sphereTransmission() { return GeometryPtr(m::SphereGeometry::createForTransmission(0, disc(8), {})); }

// Three points of 0.25. The value is exact in binary, so the float read back as a double can be
// compared with EXPECT_EQ.
ov::not_null<std::shared_ptr<const m::Sample>> reflectance(const GeometryPtr& geometry) {
    return ov::not_null<std::shared_ptr<const m::Sample>>(
        m::ReflectanceSample::fromReflectanceFactor(fixtures::flatSpectrum(3, 0.25f), geometry));
}

// Uses 0.75, also exact in binary but different from the reflectance helper, so that a mix-up of
// the two samples shows in the values read back.
ov::not_null<std::shared_ptr<const m::Sample>> transmittance(const GeometryPtr& geometry) {
    return ov::not_null<std::shared_ptr<const m::Sample>>(
        std::make_shared<m::TransmittanceSample>(fixtures::flatSpectrum(3, 0.75f), geometry));
}

// A sample made of an image instead of one uniform spectrum. It is refused for its kind, so its
// pixel values do not matter.
ov::not_null<std::shared_ptr<const m::Sample>> imageSample() {
    return ov::not_null<std::shared_ptr<const m::Sample>>(std::make_shared<m::ReflectanceSample>(
        ov::Image<float>(ov::ImageDimensions(2, 2, 1, 3)), m::ColorSpecification(Eigen::VectorXf::Zero(3)),
        fixtures::image(2, 2, 2, 2)));
}

// The name "measured" is expected twice in the output, as the group name and as the colour name.
// An empty list is allowed and gives the measurement without samples that addMeasurement must
// refuse.
m::Measurement measurementOf(std::initializer_list<ov::not_null<std::shared_ptr<const m::Sample>>> samples) {
    m::Measurement measurement(
        ov::not_null<std::shared_ptr<const m::DeviceDescription>>(
            std::make_shared<m::SingleAngleDeviceDescription>(L"Maker", L"Model", L"")),
        L"measured");
    for (const auto& sample : samples) measurement.addSample(sample);
    return measurement;
}

// GoogleTest builds a new fixture for each test, so the adaptor starts without measurements every
// time. Within one test it accumulates groups, which is why the table tests create their own
// adaptor per row.
class Cxf2WriteAdaptorTest : public ::testing::Test {
protected:
    // Writes what the adaptor holds now and parses that file, so the tests see only what survives
    // the XML. It may be called again after further changes. The check is an EXPECT because ASSERT
    // cannot be used in a function that returns a value; after a failed parse the caller still
    // gets a document.
    swatchml_v2::CxF written() {
        const fs::path path = folder / "written.cxf";
        adaptor.writeFile(path.wstring());
        swatchml_v2::CxF document;
        EXPECT_EQ(document.unmarshal(lmx::c_xml_reader_file(path.wstring())), lmx::ELMX_OK);
        return document;
    }
    // Raw content for comparing two states of the adaptor. Binary mode keeps line ends
    // untranslated.
    std::string writtenBytes() {
        const fs::path path = folder / "bytes.cxf";
        adaptor.writeFile(path.wstring());
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The reference points into the document, so the caller must keep the document in a variable;
    // passing the result of written() directly would leave it dangling.
    static const swatchml_v2::Standard& standardOf(const swatchml_v2::CxF& document, std::size_t group = 0) {
        return document.get_ColorQualityControl(group).get_StandardAndMeasurement(0).get_Standard();
    }
    // The index is the position of the sample in the measurement, because each sample becomes one
    // colour space of the same standard. Only the first group is looked at.
    static const swatchml_v2::ColorSpaceSpectralType& spectralOf(const swatchml_v2::CxF& document, std::size_t i = 0) {
        return standardOf(document).get_Color().get_ColorSpace(i).get_ColorSpaceSpectral();
    }

    ov::test::TempFolder folder;
    CxF2WriteAdaptor adaptor;
};

// The same adaptor is written twice, so this also shows that a write does not close the document
// to later setters.
TEST_F(Cxf2WriteAdaptorTest, HeaderNamesTheAdaptorUntilTheCallerNamesItAndCollectsTagsAsLines) {
    EXPECT_EQ(adaptor.getVersion(), CxFVersion::CxF2);
    {
        const swatchml_v2::CxF document = written();
        const swatchml_v2::Header& header = document.get_Preamble().get_Header();
        EXPECT_EQ(header.get_Creator(), L"KORVELT CxF2 Adaptor");
        EXPECT_EQ(header.get_Name(), L"KORVELT CxF2 File");
        EXPECT_EQ(header.size_ChangeHistory(), 1u);
        // Without tags the element is absent, not present and empty.
        EXPECT_FALSE(header.isset_Comments());
    }
    // The second call must replace the first, while tags add up: the two below become "a: 1\nb:
    // 2", with no line break after the last.
    adaptor.setCreator(L"first");
    adaptor.setCreator(L"Application");
    adaptor.setCreatorVersion(L"2.1");
    adaptor.setName(L"Batch");
    adaptor.addTag(L"a", L"1");
    adaptor.addTag(L"b", L"2");
    const swatchml_v2::CxF document = written();
    const swatchml_v2::Header& header = document.get_Preamble().get_Header();
    EXPECT_EQ(header.get_Creator(), L"Application");
    EXPECT_EQ(header.get_CreatorVersion(), L"2.1");
    EXPECT_EQ(header.get_Name(), L"Batch");
    EXPECT_EQ(header.get_Comments(), L"a: 1\nb: 2");
}

TEST_F(Cxf2WriteAdaptorTest, MeasurementBecomesOneGroupWithOneStandardAndOneColorSpacePerSample) {
    m::Measurement measurement = measurementOf({reflectance(annular(45, 0)), transmittance(annular(45, 0))});
    // The LL suffix matters: the product is 1.7e16, far beyond a 32-bit int.
    measurement.setDateTime(TimePoint{ov::options::Ticks{1'700'000'000LL * 10'000'000}});
    // The measurement hands out its samples as const, so naming one after it was added needs the
    // cast. The name must be set before addMeasurement; the second sample stays unnamed for the
    // check further down.
    auto named = std::const_pointer_cast<m::Sample>(measurement.getSamples()[0].get());
    named->setName(L"first sample");
    adaptor.addMeasurement(measurement);

    const swatchml_v2::CxF document = written();
    ASSERT_EQ(document.size_ColorQualityControl(), 1u);
    const auto& group = document.get_ColorQualityControl(0);
    EXPECT_EQ(group.get_Name(), L"measured");
    ASSERT_EQ(group.size_ChangeHistory(), 1u);
    EXPECT_EQ(toTimePoint(group.get_ChangeHistory(0)), measurement.getDateTime());
    ASSERT_EQ(group.size_StandardAndMeasurement(), 1u);
    // The samples are stored as colour spaces of the standard, so the list of measurements next to
    // it stays empty.
    EXPECT_EQ(group.get_StandardAndMeasurement(0).size_Measurement(), 0u);

    const swatchml_v2::Standard& standard = standardOf(document);
    EXPECT_EQ(standard.get_Device().get_Manufacturer(), L"Maker");
    EXPECT_EQ(standard.get_Device().get_Model(), L"Model");
    EXPECT_EQ(standard.get_Device().get_SerialNumber(), L"");
    // The aperture was built with radius 4, so 8 shows that the diameter is written.
    EXPECT_EQ(standard.get_Device().get_DeviceSettings().get_Aperture(), 8u);
    EXPECT_EQ(standard.get_Color().get_ColorName(), L"measured");
    ASSERT_EQ(standard.get_Color().size_ColorSpace(), 2u);

    const auto& first = spectralOf(document, 0);
    EXPECT_EQ(first.get_Name(), L"first sample");
    ASSERT_EQ(first.size_ReflectancePoint(), 3u);
    // Points start at 400 in steps of 10, which puts index 2 at 420.
    EXPECT_EQ(first.get_ReflectancePoint(2).get_Wavelength(), 420.0);
    EXPECT_EQ(first.get_ReflectancePoint(2).get_ReflectancePointType(), 0.25);
    // Transmittance values are stored in ReflectancePoint elements too, so this enum is what tells
    // the kinds apart: 1 here for reflectance, 2 below for transmittance.
    EXPECT_EQ(first.get_ColorSpaceSpecificationSpectrumSpectral().get_Spectrum().getenum_SpectrumType(), 1);
    EXPECT_EQ(first.size_ChangeHistory(), 1u);
    EXPECT_EQ(first.get_ColorSpaceSpecificationSpectrumSpectral().size_ChangeHistory(), 1u);

    const auto& second = spectralOf(document, 1);
    EXPECT_FALSE(second.isset_Name()) << "a name derived from the geometry is not written";
    EXPECT_EQ(second.get_ReflectancePoint(0).get_ReflectancePointType(), 0.75);
    EXPECT_EQ(second.get_ColorSpaceSpecificationSpectrumSpectral().get_Spectrum().getenum_SpectrumType(), 2);
}

// Each row gives one geometry and the values expected in the specification of its only colour
// space.
TEST_F(Cxf2WriteAdaptorTest, GeometryFilterAndPolarizationOfEachKindOfSample) {
    struct Row {
        const char* what;
        GeometryPtr geometry;
        int chosen;
        // Not compared for the unknown geometry, where the coordinate string is checked instead.
        double angle;  // or the sphere value
        // No value and 0 are different results: without illumination the element is nil, while a
        // key outside the list is written as enum value 0.
        std::optional<int> filter;  // none: nil
        bool polarized;
    };
    const GeometryPtr slantless = bidirectional(standard(L"M3_Polarized"));
    const Row rows[] = {
        {"annular 45 incandescent", annular(45, 0, standard(L"M0_Incandescent")), swatchml_v2::GeometryChoice::kAngle, 45, 1, false},
        {"polarized bidirectional", slantless, swatchml_v2::GeometryChoice::kUnknownGeometry, 0, 1, true},
        {"d/8 included, daylight", sphereReflectance(0, standard(L"M1_Daylight")), swatchml_v2::GeometryChoice::kSphereGeometry, 1, 3, false},
        {"d/8 excluded, UV excluded", sphereReflectance(8, standard(L"M2_UVExcluded")), swatchml_v2::GeometryChoice::kSphereGeometry, 2, 2, false},
        {"no illumination", annular(45, 0), swatchml_v2::GeometryChoice::kAngle, 45, std::nullopt, false},
        {"custom key", annular(45, 0, standard(L"Custom")), swatchml_v2::GeometryChoice::kAngle, 45, 5, false},
        {"a key outside the list", annular(45, 0, standard(L"Moonlight")), swatchml_v2::GeometryChoice::kAngle, 45, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A shared adaptor would keep the groups of earlier rows, and spectralOf reads the first
        // group, so each later row would be compared with the first one.
        CxF2WriteAdaptor fresh;
        fresh.addMeasurement(measurementOf({reflectance(row.geometry)}));
        const fs::path path = folder / "row.cxf";
        fresh.writeFile(path.wstring());
        swatchml_v2::CxF document;
        ASSERT_EQ(document.unmarshal(lmx::c_xml_reader_file(path.wstring())), lmx::ELMX_OK);
        const auto& spec = spectralOf(document).get_ColorSpaceSpecificationSpectrumSpectral();
        // Fatal on purpose, since the getters below make sense only for the branch that was
        // chosen.
        ASSERT_EQ(spec.get_GeometryChoice().getchosen(), row.chosen);
        if (row.chosen == swatchml_v2::GeometryChoice::kAngle) {
            EXPECT_EQ(spec.get_GeometryChoice().get_Angle(), row.angle);
        } else if (row.chosen == swatchml_v2::GeometryChoice::kSphereGeometry) {
            EXPECT_EQ(spec.get_GeometryChoice().getenum_SphereGeometry(), row.angle);
        } else {
            // Only the bidirectional row gets here. For another geometry the reference cast would
            // throw std::bad_cast and fail the test.
            EXPECT_EQ(spec.get_GeometryChoice().get_UnknownGeometry(),
                      dynamic_cast<const m::BidirectionalGeometry&>(*row.geometry).getPolarCoordinateString());
        }
        EXPECT_EQ(spec.isnil_DeviceFilter(), !row.filter.has_value());
        if (row.filter) {
            EXPECT_EQ(spec.get_DeviceFilter().getenum_DeviceFilterType(), *row.filter);
        }
        EXPECT_FALSE(spec.get_DevicePolarization().isnil_DevicePolarization()) << "false is written too";
        EXPECT_EQ(spec.get_DevicePolarization().get_DevicePolarization(), row.polarized);
    }
}

// All rows go to one adaptor although refused samples may leave parts behind. The sample numbers
// in the messages must therefore count within the measurement: the second row expects "sample 1"
// after a measurement that already held two.
TEST_F(Cxf2WriteAdaptorTest, RefusalsWithTheirTexts) {
    Eigen::VectorXf wavelengths(2), values(2);
    wavelengths << 400, 410;
    values << 1, 1;
    struct Row {
        const char* what;
        m::Measurement measurement;
        const char* message;
    };
    // Text would take "NaN" and "INF", which the reader refuses: they are not written.
    const auto spectrum = [](float wavelength, float value) {
        // The tested value sits in the middle of three points, and the messages count from one,
        // hence "reflectance point 2" in each of them.
        Eigen::VectorXf w(3), v(3);
        w << 400, wavelength, 500;
        v << 0.5f, value, 0.5f;
        return ov::not_null<std::shared_ptr<const m::Sample>>(
            m::ReflectanceSample::fromReflectanceFactor(ov::Spectrum(w, v), annular(45, 0)));
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The measurements are built outside the try block, so an exception from building one fails
    // the test instead of passing as a refusal.
    const Row rows[] = {
        {"a NaN value", measurementOf({reflectance(annular(45, 0)), spectrum(450, std::nanf(""))}),
         "Value \"nan\" at reflectance point 2 of sample 2 is not a finite number"},
        {"an infinite value", measurementOf({spectrum(450, -inf)}),
         "Value \"-inf\" at reflectance point 2 of sample 1 is not a finite number"},
        {"an infinite wavelength", measurementOf({spectrum(inf, 0.5f)}),
         "Value \"inf\" at the wavelength of reflectance point 2 of sample 1 is not a finite number"},
        {"apertures of 4 and 8 mm", measurementOf({reflectance(annular(45, 0, {}, 4)), reflectance(annular(45, 0, {}, 8))}),
         "CxF2 does not support different apertures per measurement sample"},
        {"a slanted annular view", measurementOf({reflectance(annular(45, 10))}),
         "annular geometry with slanted view not supported in CxF2"},
        {"a transmission sphere", measurementOf({transmittance(sphereTransmission())}),
         "transmission sphere geometries are not supported in CxF2"},
        {"flash", measurementOf({reflectance(annular(45, 0, standard(L"Flash")))}), "unsupported standard illumination type"},
        {"LED", measurementOf({reflectance(annular(45, 0, standard(L"LED")))}), "unsupported standard illumination type"},
        {"ambient", measurementOf({reflectance(annular(45, 0, standard(L"Ambient")))}),
         "unsupported standard illumination type"},
        {"an illumination spectrum", measurementOf({reflectance(annular(45, 0, ov::Spectrum(wavelengths, values)))}),
         "custom illumination spectra are not supported"},
        {"an image sample", measurementOf({imageSample()}), "unsupported sample type (only uniform spectral samples)"},
        // Our fix: these diameters have no unsigned 32-bit value; the cast would be undefined.
        {"a negative aperture", measurementOf({reflectance(annular(45, 0, {}, -2))}), "CxF2 aperture diameter out of range"},
        {"an aperture beyond 32 bits", measurementOf({reflectance(annular(45, 0, {}, 4294967296.0))}),
         "CxF2 aperture diameter out of range"},
        {"an infinite aperture", measurementOf({reflectance(annular(45, 0, {}, std::numeric_limits<double>::infinity()))}),
         "CxF2 aperture diameter out of range"},
        {"a NaN aperture", measurementOf({reflectance(annular(45, 0, {}, std::nan("")))}),
         "CxF2 aperture diameter out of range"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            adaptor.addMeasurement(row.measurement);
            // Not fatal, so the remaining rows still run.
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), row.message);
        }
    }
}

TEST_F(Cxf2WriteAdaptorTest, AperturesAreTruncatedToWholeMillimetres) {
    // The fraction is dropped, not rounded: 4.7 gives 4 and 0.5 gives 0. The last entry is above
    // the largest 32-bit value but truncates to it, so the range check must refuse from 4294967296
    // on and not from anything above 4294967295. Halving in disc loses no bits, so the exact
    // diameter can be recovered from the radius.
    for (const auto& [diameter, field] : {std::pair{4.7, 4u}, {0.5, 0u}, {4294967295.5, 4294967295u}}) {
        CxF2WriteAdaptor fresh;
        fresh.addMeasurement(measurementOf({reflectance(annular(45, 0, {}, diameter))}));
        const fs::path path = folder / "aperture.cxf";
        fresh.writeFile(path.wstring());
        swatchml_v2::CxF document;
        ASSERT_EQ(document.unmarshal(lmx::c_xml_reader_file(path.wstring())), lmx::ELMX_OK);
        EXPECT_EQ(standardOf(document).get_Device().get_DeviceSettings().get_Aperture(), field) << diameter;
    }
}

TEST_F(Cxf2WriteAdaptorTest, RefusedSamplesLeaveWhatWasAppendedAndAnEmptyMeasurementNothing) {
    // The comparison below works only if writing by itself changes nothing in the output.
    const std::string before = writtenBytes();
    // The inner handler checks the text and rethrows, so that EXPECT_THROW still sees the
    // exception; if nothing is thrown, EXPECT_THROW reports it.
    EXPECT_THROW(
        {
            try {
                adaptor.addMeasurement(measurementOf({}));
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "measurement is empty");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(writtenBytes(), before);

    // Here the refusal comes after the group and its colour space were appended, and nothing is
    // rolled back. A caller that catches the exception and writes anyway gets a file with a colour
    // space for the refused sample.
    EXPECT_THROW(adaptor.addMeasurement(measurementOf({imageSample()})), std::runtime_error);
    const swatchml_v2::CxF document = written();
    ASSERT_EQ(document.size_ColorQualityControl(), 1u) << "the group stays";
    EXPECT_EQ(standardOf(document).get_Color().size_ColorSpace(), 1u) << "the colour space was appended first";
}

// The query answers with false where addMeasurement would throw for the same transmission sphere
// and image samples. The temporary samples live until the end of each statement, so dereferencing
// them in the call is fine.
TEST_F(Cxf2WriteAdaptorTest, CanWriteUniformSpectralSamplesExceptTransmissionOnASphere) {
    EXPECT_TRUE(adaptor.canWriteSample(*reflectance(annular(45, 0))));
    EXPECT_TRUE(adaptor.canWriteSample(*transmittance(annular(45, 0))));
    EXPECT_TRUE(adaptor.canWriteSample(*reflectance(sphereReflectance(8))));
    EXPECT_FALSE(adaptor.canWriteSample(*transmittance(sphereTransmission())));
    EXPECT_FALSE(adaptor.canWriteSample(*imageSample()));
}

}  // namespace
}  // namespace KORVELT::cxf
