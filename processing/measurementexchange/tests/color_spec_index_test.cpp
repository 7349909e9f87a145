/*
 * Builds small CxF documents in memory, constructs a ColorSpecificationIndex from each and
 * compares what the index returns for a specification's identifier: an instrument, a geometry and
 * a spectrum on the declared wavelength grid. The constructor does the identification and logs
 * what it has to skip, so a document must be complete before the index is made, and a log capture
 * must start before it too. Lookups throw when nothing was found, which errorOf turns into text.
 * Most tests run a table of rows, each with a fresh document, so no row can reuse an instrument
 * from another.
 */
#include "processing/measurementexchange/color_spec_index.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "libs/color/spectrum.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/zu7x_device_description.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/measurementexchange/cxf3_document.h"
#include "processing/measurementexchange/tests/cxf3_builders.h"
#include "processing/measurementexchange/tests/log_capture.h"

namespace KORVELT::cxf {
namespace {

namespace m = ov::measurement;
using cxf_test::addAnnularSpec;
using cxf_test::addSpec;
using cxf_test::DeviceTexts;

// Returns the message of a std::runtime_error, or "no error" if the call returns. Other exception
// types are not caught and fail the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// Wraps the assignment in an expression, so that the tables can state an expected value inline.
m::StandardIllumination illumination(m::StandardIlluminationBase::value_type v) {
    m::StandardIllumination i;
    i.assign(v);
    return i;
}

// A missing text matches any value, a present one has to be equal. So "b" and "c" find the
// instrument of "a", while "d" differs in its serial and gets its own.
TEST(ColorSpecificationIndexTest, DevicesWithTheSameTextsShareOneInstrument) {
    cc::CxF document;
    addAnnularSpec(document, L"a", {L"Maker", L"Meter", L"1"});
    addAnnularSpec(document, L"b", {L"Maker", L"Meter", L"1"});
    addAnnularSpec(document, L"c", {std::nullopt, L"Meter", std::nullopt});  // only a model: any serial
    addAnnularSpec(document, L"d", {L"Maker", L"Meter", L"2"});
    // A Zu6x is stored as made by "Orvane": a device reporting another maker is identified
    // again, one without a maker finds it.
    addAnnularSpec(document, L"e", {L"Someone", L"Zu6x", L"5"});
    // The instrument made for "e" is stored with the maker "Orvane", so the text "Someone" does
    // not match it and "f" gets a second object. Now two candidates exist for "g", which names no
    // maker, and the earlier one is taken.
    addAnnularSpec(document, L"f", {L"Someone", L"Zu6x", L"5"});
    addAnnularSpec(document, L"g", {std::nullopt, L"Zu6x", L"5"});
    const ColorSpecificationIndex index(document);

    EXPECT_EQ(index.getInstrument(L"a"), index.getInstrument(L"b"));
    EXPECT_EQ(index.getInstrument(L"a"), index.getInstrument(L"c"));
    EXPECT_NE(index.getInstrument(L"a"), index.getInstrument(L"d"));
    EXPECT_EQ(index.getInstrument(L"e")->getManufacturer(), L"Orvane");
    EXPECT_NE(index.getInstrument(L"e"), index.getInstrument(L"f"));
    EXPECT_EQ(index.getInstrument(L"g"), index.getInstrument(L"e"));
    // The first get() unwraps the not_null, the second the shared pointer. The model "Meter" is
    // not a special one, and its annular geometry leads to a single-angle description.
    EXPECT_TRUE(dynamic_cast<const m::SingleAngleDeviceDescription*>(index.getInstrument(L"a").get().get()));
    // Equal geometries of one instrument are one object.
    EXPECT_EQ(index.getGeometry(L"a"), index.getGeometry(L"b"));
}

// A text is first matched against the names of the instrument's apertures and otherwise read as a
// diameter in millimetres, so 6.5 gives radius 3.25. If neither works, the default with radius 2
// is used and a debug record tells why, unless the text was absent or empty.
TEST(ColorSpecificationIndexTest, ApertureTexts) {
    struct Row {
        const wchar_t* model;
        std::optional<std::wstring> text;
        double radius;
        std::wstring name;
        std::vector<std::wstring> records;
    };
    // The name keeps the text as written, even the leading space in " +8 mm"; only a bare number
    // gets " mm" added. "1e999" is refused because it exceeds the range of double, and "+-4"
    // because of its two signs. In the log, a character beyond Latin-1 turns into a question mark.
    const Row rows[] = {
        {L"Zu6x", L"lav", 7.0, L"LAV", {}},  // the instrument's own name, ASCII case folded
        {L"Meter", L"6.5", 3.25, L"6.5 mm", {}},
        {L"Meter", L"6.5mm", 3.25, L"6.5mm", {}},
        {L"Meter", L" +8 mm", 4.0, L" +8 mm", {}},
        {L"Meter", std::nullopt, 2.0, L"4.0 mm", {}},  // the instrument's default, nothing logged
        {L"Meter", L"", 2.0, L"4.0 mm", {}},
        {L"Meter", L"wide \u00e9\u4e2d", 2.0, L"4.0 mm", {L"debug|Cannot interpret \"wide \u00e9?\" as aperture diameter"}},
        {L"Meter", L"1e999", 2.0, L"4.0 mm", {L"debug|Cannot interpret \"1e999\" as aperture diameter"}},
        {L"Meter", L"+-4", 2.0, L"4.0 mm", {L"debug|Cannot interpret \"+-4\" as aperture diameter"}},
    };
    for (const Row& row : rows) {
        cc::CxF document;
        cc::MeasurementSpec& ms = addAnnularSpec(document, L"x", {L"Maker", row.model, L"1"});
        if (row.text)
            ms.set_Aperture(*row.text);
        else
            ms.unset_Aperture();
        // Capturing starts after the document is built, so the records are only those of the
        // index.
        const cxf_test::LogCapture log;
        const ColorSpecificationIndex index(document);
        // A cast to a reference throws if the aperture is not a disc, so the lines below never
        // read from a null pointer.
        const auto& disc = dynamic_cast<const m::geometry::DiscAperture&>(*index.getGeometry(L"x")->getAperture());
        EXPECT_EQ(disc.getRadiusMM(), row.radius) << row.name;
        EXPECT_EQ(disc.getName(), row.name);
        EXPECT_EQ(log.records(), row.records) << row.name;
    }
}

// Sphere values 1 and 2 are reflectance with the specular part included or excluded, and 3 is
// transmission. Only for 3 does the measurement type matter: type 2 gives a straight bidirectional
// geometry, other types a sphere.
TEST(ColorSpecificationIndexTest, SphereValuesAndMeasurementTypes) {
    struct Row {
        int sphere;
        int measurementType;
        std::function<bool(const m::SpotGeometry&)> expected;
        const char* what;
    };
    const auto sphere = [](bool transmission, bool excluded) {
        // The inner lambda outlives the call that makes it, so it must copy both flags. The
        // specular flag is ignored for transmission, where the rows do not define it.
        return [=](const m::SpotGeometry& g) {
            const auto* s = dynamic_cast<const m::SphereGeometry*>(&g);
            return s && s->isForTransmission() == transmission && (transmission || s->isSpecularExcluded() == excluded);
        };
    };
    const auto direct = [](const m::SpotGeometry& g) {
        const auto* s = dynamic_cast<const m::BidirectionalSpotGeometry*>(&g);
        return s && s->isForTransmission() && s->isParallel();
    };
    const Row rows[] = {
        {1, 1, sphere(false, false), "specular included"},
        {2, 1, sphere(false, true), "specular excluded"},
        {3, 2, direct, "transmission of type 2 goes straight through"},
        {3, 3, sphere(true, false), "total transmission"},
        {3, 0, sphere(true, false), "transmission without a type"},
    };
    for (const Row& row : rows) {
        cc::CxF document;
        cc::MeasurementSpec& ms = addSpec(document, L"s").get_MeasurementSpec();
        cxf_test::setDevice(ms, {L"Maker", L"Globe", L"1"});
        ms.get_GeometryChoice().setenum_SphereGeometry(row.sphere);
        ms.setenum_MeasurementType(row.measurementType);
        const ColorSpecificationIndex index(document);
        EXPECT_TRUE(row.expected(*index.getGeometry(L"s"))) << row.what;
        // The instrument is a sphere device even in the row whose geometry is bidirectional, as
        // the choice follows the sphere value in the document and not the resulting geometry.
        EXPECT_TRUE(dynamic_cast<const m::SphereDeviceDescription*>(index.getInstrument(L"s").get().get())) << row.what;
        EXPECT_EQ(index.getGeometry(L"s")->getAperture()->getDiameterMM(), 15.0) << "the sphere's default aperture";
    }
}

// The sources have a fixed priority: a listed illumination wins, then polarization set to true,
// then the filter. In the first row illumination 2 gives M1, although polarization alone would
// give M3.
TEST(ColorSpecificationIndexTest, IlluminationFromTheDevice) {
    using B = m::StandardIlluminationBase;
    struct Row {
        int illumination;
        std::optional<bool> polarization;
        int filter;
        m::StandardIllumination expected;
    };
    // Polarization set to false decides nothing by itself: with filter 1 the result is M0. With no
    // usable source, as in the last row, the illumination stays unset.
    const Row rows[] = {
        {2, true, 1, illumination(B::M1_Daylight)},
        {8, std::nullopt, 0, illumination(B::Custom)},
        {0, true, 1, illumination(B::M3_Polarized)},  // 0 stands for any value outside the list
        {0, false, 1, illumination(B::M0_Incandescent)},
        {0, std::nullopt, 2, illumination(B::M2_UVExcluded)},
        {0, std::nullopt, 3, illumination(B::M1_Daylight)},
        {0, std::nullopt, 4, illumination(B::Custom)},
        {0, std::nullopt, 5, illumination(B::Custom)},
        {0, std::nullopt, 0, m::StandardIllumination()},
    };
    for (const Row& row : rows) {
        cc::CxF document;
        cc::MeasurementSpec& ms = addAnnularSpec(document, L"x", {L"Maker", L"Meter", L"1"});
        cc::Device& device = ms.get_Device();
        device.setenum_DeviceIllumination(row.illumination);
        // An absent value is left out of the document altogether, which is a different input from
        // false.
        if (row.polarization) device.set_DevicePolarization(*row.polarization);
        device.setenum_DeviceFilter(row.filter);
        const ColorSpecificationIndex index(document);
        EXPECT_EQ(std::get<m::StandardIllumination>(index.getGeometry(L"x")->getIllumination()), row.expected)
            << row.illumination << " " << row.filter;
    }
}

TEST(ColorSpecificationIndexTest, AngleGeometries) {
    cc::CxF document;
    cc::MeasurementSpec& inPlane = addSpec(document, L"plane").get_MeasurementSpec();
    cxf_test::setDevice(inPlane, {L"Maker", L"Meter", L"1"});
    cxf_test::setSingleAngle(inPlane, 2, 45, 0);
    cc::MeasurementSpec& multi = addSpec(document, L"multi").get_MeasurementSpec();
    cxf_test::setDevice(multi, {L"Maker", L"Multi", L"1"});
    cc::MultiAngle& angles = multi.get_GeometryChoice().get_MultiAngle();
    // The empty group comes first, so the test would fail if the index looked only at the first
    // group.
    angles.append_inner_MultiAngleType();  // a group without angles is passed over
    angles.append_inner_MultiAngleType();
    // Two angles are added, "45as15" and "45as45", to show that only the first one is used.
    for (const double aspecular : {15.0, 45.0}) {
        angles.back_inner_MultiAngleType().append_BRDFAngle();
        cc::BRDFAngle& angle = angles.back_inner_MultiAngleType().back_BRDFAngle();
        angle.set_Notation(L"45as" + std::to_wstring(static_cast<int>(aspecular)));
        angle.set_IlluminationAngle(45);
        angle.set_Aspecular(aspecular);
        angle.set_Azimuth(90);
    }
    const ColorSpecificationIndex index(document);

    const auto& bidirectional = dynamic_cast<const m::BidirectionalSpotGeometry&>(*index.getGeometry(L"plane"));
    // Degrees in the document come back as radians: 45 becomes pi/4, about 0.785. The tolerance
    // allows for rounding in the conversion.
    const auto polar = bidirectional.getPolarCoordinates();
    EXPECT_NEAR(polar[0], 0.0, 1e-12);
    EXPECT_NEAR(polar[2], M_PI / 4, 1e-12);
    EXPECT_TRUE(bidirectional.isCoplanar());

    const auto& brdf = dynamic_cast<const m::BidirectionalSpotGeometry&>(*index.getGeometry(L"multi"));
    EXPECT_EQ(brdf.getName(), L"45as15") << "the first angle only";
    // The convention is passed explicitly, because the sign of the angles depends on it. The
    // azimuth of 90 puts this geometry out of the plane of incidence, unlike the one above.
    const auto coordinates = brdf.getThetaAspecularCoordinates(m::BidirectionalGeometry::ThetaAspecularConvention::SignedTheta);
    EXPECT_NEAR(coordinates.theta, 45, 1e-9);
    EXPECT_NEAR(coordinates.aspecular, 15, 1e-9);
    // The azimuth may be absent, so the test stops here instead of reading an empty value below.
    ASSERT_TRUE(coordinates.azimuth);
    EXPECT_NEAR(*coordinates.azimuth, 90, 1e-9);
    // The specification lists two angles, but the instrument receives just the geometry that was
    // used.
    EXPECT_EQ(index.getInstrument(L"multi")->getNumGeometries(), 1u);
}

// A problem in one specification must not throw from the constructor. Each row breaks at a later
// step than a missing device, and whatever was found before that step has to stay available.
TEST(ColorSpecificationIndexTest, EverySkipIsLoggedAndKeepsWhatCameBefore) {
    const std::wstring forColorSpec = L" for color specification ";
    struct Row {
        std::function<void(cc::MeasurementSpec&)> fill;
        std::vector<std::wstring> records;
        bool hasInstrument;
    };
    // Returns a filler that sets only the device texts, so it can stand alone as a row or be
    // called first by a longer filler.
    const auto device = [](const wchar_t* model) {
        return [=](cc::MeasurementSpec& ms) { cxf_test::setDevice(ms, {L"Maker", model, L"1"}); };
    };
    const Row rows[] = {
        {[](cc::MeasurementSpec&) {}, {L"warning|No device" + forColorSpec + L"\"x\""}, false},
        {device(L"Meter"), {L"warning|Failed to identify instrument" + forColorSpec + L"\"x\""}, false},
        // A Zu7x knows its apertures by name only, and they differ.
        {[&](cc::MeasurementSpec& ms) {
             // The instrument is recognised by its model, so it stays available. The text "huge"
             // is neither a known name nor a number, and as the apertures differ there is no
             // single one to fall back on; hence both a debug and a warning record.
             device(L"Zu7x")(ms);
             ms.set_Aperture(L"huge");
             ms.get_GeometryChoice().setenum_SphereGeometry(1);
         },
         {L"debug|Cannot interpret \"huge\" as aperture diameter",
          L"warning|Failed to identify the aperture" + forColorSpec + L"\"x\""},
         true},
        {device(L"Zu6x"),
         {L"warning|unknown geometry type.", L"warning|Failed to identify geometry" + forColorSpec + L"\"x\""},
         true},
        {[&](cc::MeasurementSpec& ms) {
             // A Zu6x is recognised by its model alone, so an unusable geometry costs only the
             // geometry and not the instrument.
             device(L"Zu6x")(ms);
             ms.get_GeometryChoice().setenum_SphereGeometry(0);
         },
         {L"warning|unknown sphere geometry type.",
          L"warning|Failed to identify geometry" + forColorSpec + L"\"x\""},
         true},
        {[&](cc::MeasurementSpec& ms) {
             // "Meter" says nothing about the kind of device, but the choice of a single angle
             // does. That is why this row has an instrument, while the earlier "Meter" row without
             // any geometry has none.
             device(L"Meter")(ms);
             cxf_test::setSingleAngle(ms, 0, 45, 0);
         },
         {L"warning|unknown single angle geometry type.",
          L"warning|Failed to identify geometry" + forColorSpec + L"\"x\""},
         true},
        {[&](cc::MeasurementSpec& ms) {
             device(L"Meter")(ms);
             // The group holds no angle, so the instrument can be identified but no geometry can
             // be built.
             ms.get_GeometryChoice().get_MultiAngle().append_inner_MultiAngleType();
         },
         {L"warning|no suitable multi angle geometry found.",
          L"warning|Failed to identify geometry" + forColorSpec + L"\"x\""},
         true},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        cc::CxF document;
        cc::MeasurementSpec& ms = addSpec(document, L"x").get_MeasurementSpec();
        // The range is set in every row before the filler runs, so the spectrum check at the end
        // shows that it survives each failure.
        cxf_test::setRange(ms, 380, 5);
        rows[i].fill(ms);
        const cxf_test::LogCapture log;
        const ColorSpecificationIndex index(document);
        // The whole list is compared, so an additional record or a different order fails as well.
        EXPECT_EQ(log.records(), rows[i].records) << "row " << i;
        EXPECT_EQ(errorOf([&] { index.getGeometry(L"x"); }), "No geometry for \"x\"") << "row " << i;
        EXPECT_EQ(errorOf([&] { index.getInstrument(L"x"); }), rows[i].hasInstrument ? "no error" : "No instrument for \"x\"")
            << "row " << i;
        // Two values on a grid from 380 with step 5 give the wavelengths 380 and 385.
        EXPECT_EQ(index.getSpectrum(L"x", {1, 2}).wavelengths, Eigen::Vector2f(380, 385)) << "row " << i;
    }
}

// When an identifier occurs twice, the parts follow different rules: instrument and geometry come
// from the later specification, the wavelength range from the earlier one. So the grid starts at
// 400 with step 10, not at 500 with step 20.
TEST(ColorSpecificationIndexTest, RepeatedIdentifiers) {
    cc::CxF document;
    addAnnularSpec(document, L"x", {L"Maker", L"Meter", L"1"});
    cc::MeasurementSpec& second = addAnnularSpec(document, L"x", {L"Maker", L"Other", L"2"}, L"8");
    cxf_test::setRange(second, 500, 20);
    const ColorSpecificationIndex index(document);
    EXPECT_EQ(index.getInstrument(L"x")->getModel(), L"Other");
    EXPECT_EQ(index.getGeometry(L"x")->getAperture()->getDiameterMM(), 8.0);
    EXPECT_EQ(index.getSpectrum(L"x", {1, 2}).wavelengths, Eigen::Vector2f(400, 410)) << "the first range stays";
}

TEST(ColorSpecificationIndexTest, LookupsOfUnknownIdentifiers) {
    const cc::CxF empty;
    const ColorSpecificationIndex index(empty);
    // Messages are narrowed to Latin-1: the accented letter becomes the byte e9, the Chinese
    // character one question mark, and U+1F600 two, matching its two units in UTF-16.
    const std::wstring id = L"CS \u00e9\u4e2d\U0001F600";
    EXPECT_EQ(errorOf([&] { index.getInstrument(id); }), "No instrument for \"CS \xe9???\"");
    EXPECT_EQ(errorOf([&] { index.getGeometry(id); }), "No geometry for \"CS \xe9???\"");
    EXPECT_EQ(errorOf([&] { index.getSpectrum(id, {1}); }), "No wavelength range information for \"CS \xe9???\"");
}

TEST(ColorSpecificationIndexTest, SpectraOnTheDeclaredGrid) {
    cc::CxF document;
    cxf_test::setRange(addSpec(document, L"ok").get_MeasurementSpec(), 400, 10);
    cxf_test::setRange(addSpec(document, L"flat").get_MeasurementSpec(), 400, 0);
    cxf_test::setRange(addSpec(document, L"down").get_MeasurementSpec(), 700, -10);
    // Building the index accepts the flat and the falling range without complaint; they are
    // refused only when a spectrum is requested.
    const ColorSpecificationIndex index(document);

    // Thirty-one values with step 10 span the range from 400 to 400 + 30 * 10 = 700.
    std::vector<float> values(31);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.01f * static_cast<float>(i);
    const ov::Spectrum spectrum = index.getSpectrum(L"ok", values);
    ASSERT_EQ(spectrum.wavelengths.size(), 31);
    for (Eigen::Index i = 0; i < 31; ++i) {
        // Exact comparison is fine here, because these whole numbers have exact float
        // representations.
        EXPECT_EQ(spectrum.wavelengths[i], 400.0f + 10.0f * static_cast<float>(i));
        EXPECT_EQ(spectrum.values[i], values[static_cast<std::size_t>(i)]);
    }
    // Grids with fewer wavelengths than values would give samples that contradict themselves.
    EXPECT_EQ(errorOf([&] { index.getSpectrum(L"ok", {0.5f}); }), "Invalid wavelength range for \"ok\"");
    // A step of 0 would put both values at 400, and a step of -10 would run downwards from 700;
    // neither gives two rising wavelengths.
    EXPECT_EQ(errorOf([&] { index.getSpectrum(L"flat", {0.5f, 0.5f}); }), "Invalid wavelength range for \"flat\"");
    EXPECT_EQ(errorOf([&] { index.getSpectrum(L"down", {0.5f, 0.5f}); }), "Invalid wavelength range for \"down\"");
}

}  // namespace
}  // namespace KORVELT::cxf
