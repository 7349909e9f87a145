/*
 * Checks which fit a measurement is given, what that fit writes into an svbrdf record and what it
 * logs, using readings whose outcome is known beforehand. Small factories build samples and place
 * them on an instrument, whose type and options steer the dispatch inside fitMeasurement; the
 * checks then read back the model code, the stored maps and the captured log. The table-driven
 * tests give each row a fresh record and a fresh log capture, so a row judges its own output. The
 * later tests render images from known per-pixel parameters and compare the fitted maps with them.
 * Logger, standard output and OpenMP settings belong to the whole process, so the order of
 * capture, fit and release matters.
 */
#include "processing/fitting/measurement/fit_measurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <omp.h>

#include "axf/resource/color_spec.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/brumali_device_description.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/shared_geometry_cast.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/brdf/brdf_model_code.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/fitting/coat_and_gloss_geometry.h"
#include "processing/fitting/measurement/tests/synthetic_measurements.h"
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"
#include "processing/svbrdffitting/svbrdf_fitter.h"
#include "processing/svbrdffitting/tests/svbrdf_fitter_test_support.h"
#include "processing/svbrdffitting/tests/svbrdf_synthetic_measurement.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"
#include "processing/utils/tests/log_capture.h"

namespace fit_measurement_test {

using namespace KORVELT::fitting;
using namespace KORVELT::fitting::test;
namespace m = ov::measurement;
using KORVELT::brdf::svbrdf;
using axf::resource::ColorSpec;
using DevicePtr = std::shared_ptr<const m::DeviceDescription>;

// Multiplying by this turns degrees into the radians that std::cos expects; the geometry factories
// take their angles in degrees.
constexpr double kRadian = std::numbers::pi / 180.0;

// The id and name are fixed because no check here depends on them; what varies between tests is
// the instrument and the sample list, which may be empty.
m::Measurement measurementOn(const DevicePtr& instrument, const m::Measurement::SampleList& samples) {
    m::Measurement measurement(instrument, L"id", L"m");
    measurement.addSamples(samples);
    return measurement;
}

// These four factories differ in the device class they create, and that class is what the dispatch
// tests vary while the samples stay the same.
DevicePtr multiAngle() { return std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"m", L"1"); }
DevicePtr sphereInstrument() { return std::make_shared<const m::SphereDeviceDescription>(L"x", L"s", L"1"); }
DevicePtr singleAngle() { return std::make_shared<const m::SingleAngleDeviceDescription>(L"x", L"p", L"1"); }
DevicePtr zr91() { return std::make_shared<const m::ZR91DeviceDescription>(L"1"); }

// Builds a reading of one value per channel, hence the 3 x 1 matrix. The geometry is shared, so
// several readings may be given the same one.
m::Measurement::SamplePointer xyz(const std::shared_ptr<const m::SpotGeometry>& geometry, float x, float y, float z) {
    return std::make_shared<const m::ReflectanceSample>(ov::MatrixT<float, 3, 1>(x, y, z),
                                                        ov::MatrixT<float, 3, 3>::identity(), geometry);
}

// The cone apex excludes the specular reflection when above 0.
m::Measurement::SamplePointer sphereReading(bool specularIncluded, float value) {
    // Both kinds of reading use 8 degrees and the same aperture, so the cone apex of 0 or 10 is
    // the one geometric difference between a specular-included and a specular-excluded sample.
    return xyz(m::SphereGeometry::createForReflectance(8.0, syntheticAperture(), specularIncluded ? 0.0 : 10.0, {}).get(),
               value, value, value);
}

// Returns the concrete gloss type instead of the general sample pointer, because
// ggxLobeFromGlossSample takes a gloss sample and the pair lookup is compared with one.
std::shared_ptr<const m::GlossSample> glossReading(float gloss) {
    return m::GlossSample::fromGlossValue(gloss, m::GlossGeometry::fromGlossAngle(60, syntheticAperture(), L"", {}), {})
        .get();
}

// Lambertian readings of albedo 0.5 over light and view angles of the plane of incidence.
m::Measurement::SampleList matteGrid(std::size_t count) {
    // Fills six views (0, 12, ... 60) per light angle before the light moves on by 10 degrees. A
    // count of 23 gives three full rows at 10, 20 and 30 degrees and five views at 40. The light
    // angle has no limit of its own: 48 readings end at 80 degrees, and a 49th would put the light
    // at 90, so keep counts at 48 or below.
    m::Measurement::SampleList samples;
    for (double light = 10.0; samples.size() < count; light += 10.0)
        for (double view = 0.0; view <= 60.0 && samples.size() < count; view += 12.0) {
            // View and light sit at azimuths 0 and 180, on opposite sides of the normal, so equal
            // polar angles form a mirror pair. Tests that exclude near-specular readings rely on
            // this.
            const auto geometry =
                m::BidirectionalSpotGeometry::fromPolarCoordinates(view, 0.0, light, 180.0, syntheticAperture(), L"", {});
            // The cosine of the light angle is part of the reading, and the view angle has no
            // influence. At 10 degrees the value is 0.5 / pi * 0.985, about 0.157.
            const float value = static_cast<float>(0.5 / std::numbers::pi * std::cos(light * kRadian));
            samples.push_back(xyz(geometry.get(), value, value, value));
        }
    return samples;
}

// Copies level 0 of a named map into a flat list, with the channels of a pixel counted as separate
// values. A name that was never stored makes the lookup throw, which fails the test instead of
// comparing an empty list.
std::vector<float> mapOf(const svbrdf& s, const std::string& name) {
    const auto& image = s.levelStorage.at(name)->at(0);
    return std::vector<float>(image.data(), image.data() + image.getValueCount());
}

// The cast to int lets a failed comparison print the two codes as plain numbers.
int modelCode(const svbrdf& s) { return static_cast<int>(KORVELT::brdf::getSpecularModelCode(s)); }

// The tolerance scales with the expected value, and the added 1e-6 keeps it above zero where the
// expected value is 0. For 0.3 at a relative 1e-5 it is about 4e-6.
void expectWithin(const std::vector<float>& actual, const std::vector<float>& expected, float relative) {
    // A size mismatch has to stop here, since the loop indexes both lists by the length of the
    // first. The fatal assertion leaves this helper only; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], relative * std::abs(expected[i]) + 1e-6f) << "value " << i;
}

using Log = KORVELT::utils::test::LogCapture;

int containing(const Log& log, const std::wstring& text) {
    int n = 0;
    // Adds 1 for a line that contains the text, however often it occurs in that line, so the
    // result counts lines and not occurrences.
    for (const auto& line : log.lines()) n += line.text.find(text) != std::wstring::npos;
    return n;
}

TEST(FitMeasurement, DispatchesByInstrumentAndOptions) {
    // The rows below capture this pattern, the gloss reading and the lobe by reference, so these
    // locals must stay in the same scope as the table.
    const PatternImages smallPattern{4};
    const auto gloss = glossReading(60.0f);
    // The expected lobe comes from the conversion function itself. The row that uses it therefore
    // checks that the gloss reading reaches the record, not whether the conversion is right.
    const std::optional<std::pair<float, float>> glossLobe = ggxLobeFromGlossSample(*gloss);
    ASSERT_TRUE(glossLobe.has_value());
    const auto spot =
        m::BidirectionalSpotGeometry::fromPolarCoordinates(0.0, 0.0, 45.0, 180.0, syntheticAperture(), L"", {}).get();

    MeasurementFittingOptions sphereOptions;
    // The sphere rows expect exactly this value back in the lobe map. The single-angle row with a
    // gloss reading passes it as well and expects the gloss-derived lobe instead, so a gloss
    // reading takes precedence over the option.
    sphereOptions.specularLobeParameter = 0.3f;
    MeasurementFittingOptions ward;
    ward.instrumentSpecificFit = true;
    MeasurementFittingOptions legacySpatial;
    legacySpatial.spatialFit = true;
    legacySpatial.initialF0 = 0.04f;
    // Names a spatial fitter while spatialFit stays off; the matching row shows that the number
    // then has no effect and one global colour results.
    MeasurementFittingOptions clusteredNotSpatial;
    clusteredNotSpatial.spatialFitter = 2;
    clusteredNotSpatial.initialF0 = 0.04f;
    MeasurementFittingOptions clustered;
    clustered.spatialFit = true;
    clustered.spatialFitter = 2;
    MeasurementFittingOptions perPixel = clustered;
    perPixel.spatialFitter = 1;

    // One dispatch case. The measurement is a function so that it is built inside the row's trace
    // and log capture, and check may be null, as it is for the rows that expect an exception.
    struct Row {
        const char* name;
        std::function<m::Measurement()> measurement;
        MeasurementFittingOptions options;
        axf::resource::ColorSpecPtr target;
        std::optional<bool> result;  // unset: throws `error`
        std::string error;
        std::function<void(const svbrdf&, const Log&)> check;
    };
    const std::vector<Row> rows = {
        {"no samples", [] { return measurementOn(multiAngle(), {}); }, {}, ColorSpec::xyzE(), false, "",
         [&](const svbrdf& s, const Log& log) {
             // An empty measurement is reported by a false result and an error line, not by an
             // exception, and the record stays untouched.
             EXPECT_TRUE(log.has(L"error", L"No measurement samples found for Svbrdf fitting!")) << log.dump();
             EXPECT_FALSE(s.model.isSet());
             EXPECT_TRUE(s.levelStorage.empty());
         }},
        {"ZR9x without the instrument-specific fit", [] { return measurementOn(zr91(), matteGrid(23)); }, {},
         ColorSpec::xyzE(), true, "",
         [&](const svbrdf& s, const Log& log) {
             // The two fits log their start values with different spacing around the semicolon: ";
             // specular" here, " ;specular" in the Ward fit. Neither text contains the other, so
             // the counts tell which fit ran. Changing the spacing in either log message breaks
             // these rows.
             EXPECT_EQ(modelCode(s), 45);
             EXPECT_EQ(containing(log, L"; specular init="), 1) << log.dump();
             EXPECT_EQ(containing(log, L" ;specular init="), 0) << log.dump();
         }},
        {"ZR9x with the instrument-specific fit", [] { return measurementOn(zr91(), matteGrid(23)); }, ward,
         ColorSpec::xyzE(), true, "",
         [&](const svbrdf& s, const Log& log) {
             // With 23 readings the grid is just above the limit of 22, so a smaller grid would no
             // longer test this model.
             EXPECT_EQ(modelCode(s), 12);  // the anisotropic Ward model of more than 22 tuples
             EXPECT_EQ(containing(log, L" ;specular init="), 1) << log.dump();
         }},
        {"a multi-angle instrument never takes the Ward fit", [] { return measurementOn(multiAngle(), matteGrid(23)); },
         ward, ColorSpec::xyzE(), true, "", [](const svbrdf& s, const Log&) { EXPECT_EQ(modelCode(s), 45); }},
        {"sphere pair", [] { return measurementOn(sphereInstrument(), {sphereReading(true, 0.6f), sphereReading(false, 0.3f)}); },
         sphereOptions, ColorSpec::xyzE(), true, "",
         [](const svbrdf& s, const Log&) {
             EXPECT_EQ(modelCode(s), 45);
             // The diffuse colour equals the specular-excluded reading of 0.3, not the included
             // 0.6. The specular colour is checked for its sign alone.
             expectWithin(mapOf(s, "diffuse"), {0.3f, 0.3f, 0.3f}, 1e-5f);
             for (const float v : mapOf(s, "specular")) EXPECT_GT(v, 0.0f);
             EXPECT_EQ(mapOf(s, "lobe"), std::vector<float>{0.3f});
         }},
        {"sphere with one sample", [] { return measurementOn(sphereInstrument(), {sphereReading(false, 0.3f)}); },
         sphereOptions, ColorSpec::xyzE(), true, "",
         [](const svbrdf& s, const Log&) {
             EXPECT_EQ(modelCode(s), 45);
             // The sphere's diffuse light has a flux of 1.
             expectWithin(mapOf(s, "diffuse"), {0.3f, 0.3f, 0.3f}, 1e-5f);
             // A single reading leaves nothing to split a specular part from, so that colour is
             // exactly zero, while the lobe still takes the value of the option.
             EXPECT_EQ(mapOf(s, "specular"), (std::vector<float>{0.0f, 0.0f, 0.0f}));
             EXPECT_EQ(mapOf(s, "lobe"), std::vector<float>{0.3f});
         }},
        {"sphere with only specular-included samples",
         [] { return measurementOn(sphereInstrument(), {sphereReading(true, 0.2f), sphereReading(true, 0.4f)}); },
         sphereOptions, ColorSpec::xyzE(), true, "",
         [](const svbrdf& s, const Log&) {
             // Without a specular-excluded reading the later of the two included ones, 0.4,
             // becomes the diffuse colour; the earlier 0.2 is neither used nor averaged in.
             expectWithin(mapOf(s, "diffuse"), {0.4f, 0.4f, 0.4f}, 1e-5f);
             EXPECT_EQ(mapOf(s, "specular"), (std::vector<float>{0.0f, 0.0f, 0.0f}));
         }},
        {"single-angle reading with a gloss reading",
         [&] { return measurementOn(singleAngle(), {gloss, xyz(spot, 0.5f, 0.6f, 0.7f)}); }, sphereOptions,
         ColorSpec::xyzE(), true, "",
         [&](const svbrdf& s, const Log& log) {
             EXPECT_EQ(modelCode(s), 45);
             // Exact equality is intended: the lobe and the specular value must arrive as the
             // conversion returned them, with the one specular value repeated in three channels.
             EXPECT_EQ(mapOf(s, "lobe"), std::vector<float>{glossLobe->first});
             EXPECT_EQ(mapOf(s, "specular"), std::vector<float>(3, glossLobe->second));
             // Its record renders its one reading.
             EXPECT_EQ(containing(log, L"WARNING: the BRDF fit renders"), 0) << log.dump();
         }},
        {"gloss readings only", [&] { return measurementOn(singleAngle(), {gloss, glossReading(20.0f)}); }, {},
         ColorSpec::xyzE(), std::nullopt, "BRDF to measurement fitting expected a reflectance sample", nullptr},
        {"spatial fit with fitter 0: global fit and per-pixel colours",
         [&] { return smallPattern.measurement(true); }, legacySpatial, ColorSpec::xyzE(), true, "",
         [&](const svbrdf& s, const Log& log) {
             EXPECT_EQ(modelCode(s), 45);
             // A colour per pixel gives 4 * 4 * 3 = 48 values, where the global fit alone would
             // leave 3. Together with the single start line in the log this shows one global fit
             // followed by the per-pixel colours.
             EXPECT_EQ(mapOf(s, "diffuse").size(), smallPattern.side * smallPattern.side * 3);
             EXPECT_EQ(containing(log, L"Start fitting: diffuse init="), 1) << log.dump();
         }},
        {"no spatial fit: the fitter is not read", [&] { return smallPattern.measurement(true); }, clusteredNotSpatial,
         ColorSpec::xyzE(), true, "",
         [](const svbrdf& s, const Log&) {
             EXPECT_EQ(modelCode(s), 45);
             // Three values are one colour for the whole material, although the measurement
             // contains images.
             EXPECT_EQ(mapOf(s, "diffuse").size(), 3u);
         }},
        // Matte spot readings have no image samples: building the input would fail otherwise.
        {"clustered fit into a spectral target", [] { return measurementOn(multiAngle(), matteGrid(5)); }, clustered,
         spectralTarget(), std::nullopt, "Spectral clustering is not supported", nullptr},
        {"per-pixel fit into a spectral target", [] { return measurementOn(multiAngle(), matteGrid(5)); }, perPixel,
         spectralTarget(), std::nullopt, "unsupported measurement: no spatial samples", nullptr},
        {"unknown instrument",
         [] {
             return measurementOn(std::make_shared<const m::FixedGeometryDeviceDescription>(L"x", L"f", L"1"),
                                  matteGrid(5));
         },
         {}, ColorSpec::xyzE(), false, "",
         [&](const svbrdf& s, const Log& log) {
             // An instrument that no branch handles gives false without a log line, unlike the
             // empty measurement, which logs an error.
             EXPECT_TRUE(log.lines().empty()) << log.dump();
             EXPECT_FALSE(s.model.isSet());
         }},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (void)KORVELT::utils::globalLogger();
        // The capture starts before the measurement is built, so lines logged while building it
        // count for the row too. A new capture per row keeps the line counts from adding up across
        // the table.
        const Log log(L"");
        const m::Measurement measurement = row.measurement();
        svbrdf s;
        // Tests whether a result is expected at all, not its value: a row that expects false also
        // takes this branch, and an unset result goes on to the exception check.
        if (row.result) {
            EXPECT_EQ(fitMeasurement(measurement, nullptr, s, row.target, row.options, KORVELT::utils::Progress()),
                      *row.result);
            if (row.check) row.check(s, log);
            continue;
        }
        try {
            fitMeasurement(measurement, nullptr, s, row.target, row.options, KORVELT::utils::Progress());
            // Reached when the fit returns normally. Without it, a row that expects an exception
            // would pass when none is thrown. An exception of a type other than std::runtime_error
            // is not caught here and fails the test.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), row.error);
        }
        // The failure has to come before anything is stored, so a caller that catches the
        // exception does not find a half-written material.
        EXPECT_TRUE(s.levelStorage.empty());
    }
}

// Readings at mirror pairs of light and view angles: every half vector is the normal.
m::Measurement::SampleList mirrorReadings(std::size_t count) {
    // The angles run 15, 25, 35 and so on, for light and view alike. Eight readings end at 85
    // degrees; a ninth would pass the horizon.
    m::Measurement::SampleList samples;
    for (std::size_t i = 0; i < count; ++i) {
        const double angle = 15.0 + 10.0 * static_cast<double>(i);
        samples.push_back(xyz(m::BidirectionalSpotGeometry::fromPolarCoordinates(angle, 0.0, angle, 180.0,
                                                                                 syntheticAperture(), L"", {})
                                  .get(),
                              0.2f, 0.2f, 0.2f));
    }
    return samples;
}

// A file without wavelength columns gives samples like these: spectra of no value.
m::Measurement::SampleList readingsWithoutWavelengths(std::size_t count) {
    // Takes the geometries of the matte grid and drops its values, so these samples differ from
    // usable ones in their missing spectrum alone.
    m::Measurement::SampleList samples;
    for (const m::Measurement::SamplePointer& reading : matteGrid(count))
        samples.push_back(m::ReflectanceSample::fromReflectanceFactor(
                              ov::Spectrum(), ov::not_null(m::sharedGeometryCast<m::SpotGeometry>(reading->getGeometry())))
                              .get());
    return samples;
}

// A fit left with no reading fails with the reason and writes nothing, where its start values
// would have been written as a material; a fit of some of the samples says how many it keeps;
// saturated readings are readings, fitted as lower bounds.
TEST(FitMeasurement, AFitOfNoReadingFailsAndWritesNothing) {
    // This pattern yields 25 image samples, and 25 spot samples more when measurement() is called
    // with true. The counts in the expected log lines below rest on that.
    const PatternImages pattern{4};
    MeasurementFittingOptions ward;
    ward.instrumentSpecificFit = true;
    MeasurementFittingOptions wardNoMirror = ward;
    wardNoMirror.excludeNearSpecular = true;
    MeasurementFittingOptions spatial;
    spatial.spatialFit = true;
    // The mixed list holds 23 matte and 2 mirror readings. The exclusion drops 11 of the matte
    // ones and both mirror ones, 13 in all, which leaves the 12 of 25 named in the expected line.
    m::Measurement::SampleList mixed = matteGrid(23);
    for (const auto& sample : mirrorReadings(2)) mixed.push_back(sample);
    m::Measurement::SampleList saturated;
    for (const auto& reading : matteGrid(9)) {
        const float v = 100.0f * reading->getValue(0, 0)[0];  // a reflectance factor of 50 x 100 %
        saturated.push_back(xyz(m::sharedGeometryCast<m::SpotGeometry>(reading->getGeometry()), v, v, v));
    }

    // One case of a fit that is left with some readings or with none. The flag fitted decides both
    // the expected result and the severity at which line is looked up.
    struct Row {
        const char* name;
        std::function<m::Measurement()> measurement;
        MeasurementFittingOptions options;
        bool fitted;
        std::wstring line;  // at severity "error" where the fit fails, else "info" (empty: none)
    };
    const std::vector<Row> rows = {
        {"no wavelength", [] { return measurementOn(multiAngle(), readingsWithoutWavelengths(3)); }, {}, false,
         L"ERROR: the BRDF fit has no reading to fit: 3 samples, none with a reading in the target colour space"},
        {"one sample of four without wavelengths", [] {
             // One sample without a value is enough to fail the fit of all four: the three good
             // readings are not fitted without it, and the message gives the number of samples at
             // fault.
             m::Measurement::SampleList samples = matteGrid(3);
             samples.push_back(readingsWithoutWavelengths(1).front());
             return measurementOn(multiAngle(), samples);
         },
         {}, false,
         L"ERROR: the BRDF fit has no reading to fit: 4 samples, 1 of them without a reading in the target colour "
         L"space, which leaves none"},
        {"no wavelength, Ward fit", [] { return measurementOn(zr91(), readingsWithoutWavelengths(1)); }, ward, false,
         L"ERROR: the Ward fit has no reading to fit: 1 sample, none with a reading in the target colour space"},
        {"images only, left to the per-pixel stage", [&] { return pattern.measurement(false); }, spatial, false,
         L"ERROR: the BRDF fit has no reading to fit: 25 samples, none left: 25 image samples skipped"},
        {"every reading near the mirror direction, excluded", [] { return measurementOn(zr91(), mirrorReadings(3)); },
         wardNoMirror, false,
         L"ERROR: the Ward fit has no reading to fit: 3 samples, none left: 3 samples near the mirror direction "
         L"excluded"},
        // The matte grid's light and view angles 16 degrees apart or less lie near the mirror
        // direction too (a half vector within 8.1 degrees of the normal): 11 of its 23.
        {"some readings near the mirror direction", [&] { return measurementOn(zr91(), mixed); }, wardNoMirror, true,
         L"The Ward fit keeps 12 of 25 samples: 13 samples near the mirror direction excluded"},
        {"spots beside images", [&] { return pattern.measurement(true); }, spatial, true,
         L"The BRDF fit keeps 25 of 50 samples: 25 image samples skipped"},
        {"every reading saturated", [&] { return measurementOn(multiAngle(), saturated); }, {}, true, L""},
        {"every reading kept", [] { return measurementOn(multiAngle(), matteGrid(9)); }, {}, true, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (void)KORVELT::utils::globalLogger();
        const Log log(L"");
        svbrdf s;
        // Failure is a false result in these rows, not an exception, so a caller has to check the
        // return value before it uses the record.
        EXPECT_EQ(fitMeasurement(row.measurement(), nullptr, s, ColorSpec::xyzE(), row.options,
                                 KORVELT::utils::Progress()),
                  row.fitted);
        if (!row.line.empty()) {
            EXPECT_TRUE(log.has(row.fitted ? L"info" : L"error", row.line)) << log.dump();
        }
        // The "keeps" line appears once when a fit went ahead with part of its samples. It must be
        // absent when the fit failed and also when nothing was dropped, as in the rows with an
        // empty line.
        EXPECT_EQ(containing(log, L"keeps "), row.fitted && !row.line.empty() ? 1 : 0) << log.dump();
        if (row.fitted) {
            EXPECT_FALSE(mapOf(s, "diffuse").empty());
            continue;
        }
        // A failed fit must leave neither a model nor a map, and it must not log that it finished,
        // since a reader of the log would take the start values for a result.
        EXPECT_FALSE(s.model.isSet());
        EXPECT_TRUE(s.levelStorage.empty());
        EXPECT_EQ(containing(log, L"Finished fitting"), 0) << log.dump();
    }
}

TEST(FitMeasurement, ReflectanceAndGlossSamplesAreTheLastOfTheirKind) {
    const auto spot =
        m::BidirectionalSpotGeometry::fromPolarCoordinates(0.0, 0.0, 45.0, 180.0, syntheticAperture(), L"", {}).get();
    // The two reflectance samples share one geometry and differ in value, so the order in the list
    // is what decides between them.
    const auto first = xyz(spot, 0.1f, 0.1f, 0.1f), second = xyz(spot, 0.2f, 0.2f, 0.2f);
    const auto g1 = glossReading(10.0f), g2 = glossReading(20.0f);
    // The measurement is a temporary. The locals first, second, g1 and g2 keep the samples alive,
    // which the raw reflectance pointer in the pair needs.
    const ReflectanceGlossPair pair = findReflectanceAndGlossSamples(measurementOn(singleAngle(), {first, g1, second, g2}));
    EXPECT_EQ(pair.reflectance, second.get());
    EXPECT_EQ(pair.gloss, g2);
    // A missing gloss reading is allowed and gives null, whereas a missing reflectance sample
    // throws: the first has a fallback, the second is what the fit works on.
    EXPECT_EQ(findReflectanceAndGlossSamples(measurementOn(singleAngle(), {first})).gloss, nullptr);
    EXPECT_THROW(findReflectanceAndGlossSamples(measurementOn(singleAngle(), {})), std::runtime_error);

    // Sphere pairs: only on a sphere instrument, the later reading of a kind wins.
    const auto in1 = sphereReading(true, 0.5f), in2 = sphereReading(true, 0.6f), out = sphereReading(false, 0.2f);
    // The excluded reading stands between the two included ones, so the lookup must go by kind;
    // taking neighbours or the first match would not give in2 and out.
    const SphereSamplePair spheres = findSphereSamplePair(measurementOn(sphereInstrument(), {in1, out, in2}));
    EXPECT_EQ(spheres.specularIncluded, in2.get());
    EXPECT_EQ(spheres.specularExcluded, out.get());
    // The same kinds of reading on a single-angle instrument give no pair, because the instrument
    // type is checked as well as the geometry.
    EXPECT_EQ(findSphereSamplePair(measurementOn(singleAngle(), {in1, out})).specularIncluded, nullptr);
    // One reading that is not a sphere reading voids the whole pair: out is valid by itself, yet
    // it is not returned either.
    const SphereSamplePair mixed = findSphereSamplePair(measurementOn(sphereInstrument(), {first, out}));
    EXPECT_EQ(mixed.specularIncluded, nullptr);
    EXPECT_EQ(mixed.specularExcluded, nullptr);
}

TEST(FitMeasurement, SvbrdfOptionsChangeTheDriversValuesOnly) {
    // The unchanged options are compared with a default-constructed object instead of literals, so
    // a new default does not break this test, while an override added in the driver does.
    const svbrdffitting::SvbrdfFittingOptions defaults;
    for (const bool spectral : {true, false}) {
        SCOPED_TRACE(spectral ? "spectral" : "trichromatic");
        const svbrdffitting::SvbrdfFittingOptions o = driverSvbrdfFittingOptions(spectral);
        EXPECT_EQ(o.numThreads, omp_get_num_procs());
        // Of the options checked here, the metric is the one that depends on whether the target is
        // spectral; the expected values around it are the same for both passes.
        EXPECT_EQ(o.metricType, spectral ? 0 : 4);
        EXPECT_EQ(o.colorViewAngleThreshold, 0.0f);
        EXPECT_EQ(o.initialF0, 0.04f);
        EXPECT_FALSE(o.nonlinearNormalFit);
        EXPECT_TRUE(o.fitColorSeparately);
        EXPECT_FALSE(o.specularColorSamplingFlag);
        EXPECT_TRUE(o.nonlinearColorFit);
        // The neighbours of the changed flags keep their defaults.
        EXPECT_EQ(o.useReference, defaults.useReference);
        EXPECT_EQ(o.useIntegralSamples, defaults.useIntegralSamples);
        EXPECT_EQ(o.nonNegativeColorFit, defaults.nonNegativeColorFit);
        EXPECT_EQ(o.relativeTermThreshold, defaults.relativeTermThreshold);
        EXPECT_EQ(o.llsWeightAngle, defaults.llsWeightAngle);
        EXPECT_EQ(o.maxF0, defaults.maxF0);
        EXPECT_EQ(o.iterationCount, defaults.iterationCount);
    }

    const svbrdffitting::ClusterFittingOptions clusterDefaults;
    // The driver switches off two cluster options; the four compared afterwards must still equal
    // the defaults.
    const svbrdffitting::ClusterFittingOptions c = driverClusterFittingOptions();
    EXPECT_FALSE(c.refineSpecularPerPixel);
    EXPECT_FALSE(c.scaleColorByIntegral);
    EXPECT_EQ(c.fitColorPerCluster, clusterDefaults.fitColorPerCluster);
    EXPECT_EQ(c.fitChromaPerCluster, clusterDefaults.fitChromaPerCluster);
    EXPECT_EQ(c.initialClustering, clusterDefaults.initialClustering);
    EXPECT_EQ(c.outlierHandlingLevel, clusterDefaults.outlierHandlingLevel);
}

// Runs one SVBRDF branch of a trichromatic target on a 4 x 4 pattern from one thread without
// nesting; the console text.
std::string fitSmallPattern(bool clustered) {
    // Both OpenMP settings start at 1, so the checks after the fit can show that the driver raised
    // them itself. They are global and stay raised once the fit returns.
    omp_set_num_threads(1);
    omp_set_max_active_levels(1);
    svbrdf s;
    ::testing::internal::CaptureStdout();
    // A non-fatal check is needed, because fatal gtest assertions require a void function. It also
    // lets control reach the line that ends the capture of standard output when the fit fails.
    EXPECT_TRUE(fitMultiAngleSvbrdf(PatternImages{4}.measurement(false), s, ColorSpec::xyzE(), clustered,
                                    KORVELT::utils::Progress()));
    const std::string console = ::testing::internal::GetCapturedStdout();
    // A fit that fails leaves zeros behind and says so on the console only.
    EXPECT_EQ(console.find("failed to fit BRDF"), std::string::npos) << console;
    const auto diffuse = svbrdffitting::test::slotImage(s, axf::DiffuseColor);
    // Guards the next check: std::all_of is true for an empty range, so an empty map would
    // otherwise pass as entirely positive.
    EXPECT_GT(diffuse.getValueCount(), 0u);
    EXPECT_TRUE(std::all_of(diffuse.data(), diffuse.data() + diffuse.getValueCount(), [](float v) { return v > 0.0f; }));
    EXPECT_EQ(omp_get_max_threads(), omp_get_num_procs());
    EXPECT_EQ(omp_get_max_active_levels(), omp_get_supported_active_levels());
    EXPECT_EQ(modelCode(s), 45);
    // The two extents differ although the pattern is 4 x 4 pixels, so exchanged axes or a size
    // derived from the pixel count would show up.
    EXPECT_EQ(s.physicalSize[0], 8.0);
    EXPECT_EQ(s.physicalSize[1], 4.0);
    return console;
}

TEST(FitMeasurement, SvbrdfFitSetsModelSizeAndLeavesOpenMpOnEveryProcessor) {
    // The clustering message is the marker that separates the two branches on the console; the
    // per-pixel branch must not print it.
    EXPECT_EQ(fitSmallPattern(false).find("Clustering..."), std::string::npos);
}

// Its own case: the clustered fit of even a few pixels is slow under the sanitizers.
TEST(FitMeasurement, ClusteredBranchGroupsThePixelsFirst) {
    const std::string console = fitSmallPattern(true);
    EXPECT_NE(console.find("Clustering..."), std::string::npos) << console;
}

// A uniform map is stored as one value: the value of every pixel.
float pixel(const KORVELT::utils::Texture<float>& map, std::uint64_t x, std::uint64_t y, std::uint64_t c) {
    // A map of 1 x 1 has no texel at other coordinates, so the position is ignored for it and only
    // the channel is used. Comparisons can then loop over the pixels of the truth whatever size
    // was stored.
    return map.getWidth() == 1 && map.getHeight() == 1 ? map.at(0, 0, 0, c) : map.at(x, y, 0, c);
}

TEST(FitMeasurement, ImageMeasurementComesBackThroughThePerPixelFitter) {
    using svbrdffitting::test::SyntheticMeasurement;
    // The measurement is rendered from known parameters per pixel, which truth.at returns, so the
    // fit can be compared with exact values instead of stored results.
    const SyntheticMeasurement truth = SyntheticMeasurement::make(16, 16, 11);
    for (const int fitter : {1}) {
        SCOPED_TRACE(fitter == 1 ? "per pixel" : "clustered");
        MeasurementFittingOptions options;
        options.spatialFit = true;
        options.spatialFitter = fitter;
        svbrdf s;
        ASSERT_TRUE(fitMeasurement(truth.measurement, nullptr, s, ColorSpec::xyzE(), options, KORVELT::utils::Progress()));
        EXPECT_EQ(modelCode(s), 45);
        EXPECT_EQ(s.physicalSize[0], 10.0);
        EXPECT_EQ(s.physicalSize[1], 10.0);

        const auto diffuse = svbrdffitting::test::slotImage(s, axf::DiffuseColor);
        const auto specular = svbrdffitting::test::slotImage(s, axf::SpecularColor);
        // Both colours are tracked by their worst relative error. The specular one also gets a
        // sum, so that its mean can be held to a tighter bound than its outliers.
        double worstDiffuse = 0.0, worstSpecular = 0.0, specularSum = 0.0;
        for (std::uint64_t y = 0; y < truth.height; ++y)
            for (std::uint64_t x = 0; x < truth.width; ++x)
                for (std::uint64_t c = 0; c < 3; ++c) {
                    const SyntheticMeasurement::Pixel& p = truth.at(x, y);
                    // The error is |fitted / true - 1|, so 0.103 against 0.100 counts as 0.03. The
                    // true values must not be zero, or the quotient has no meaning.
                    worstDiffuse = std::max(worstDiffuse, std::fabs(pixel(diffuse, x, y, c) / p.diffuse[c] - 1.0));
                    const double e = std::fabs(pixel(specular, x, y, c) / p.specular[c] - 1.0);
                    worstSpecular = std::max(worstSpecular, e);
                    specularSum += e;
                }
        EXPECT_LT(worstDiffuse, 0.03);
        // The driver keeps the fitter's two normal and lobe passes: a few pixels' specular colour
        // has not settled as closely as the diffuse one (a worst 6.4 % per pixel, measured).
        EXPECT_LT(specularSum / static_cast<double>(truth.width * truth.height * 3), 0.03);
        EXPECT_LT(worstSpecular, 0.08);
    }
}

// Both spatial branches of the driver on three regions of GGX with F0 0.04: the per-pixel and the
// clustered fitter give the regions' colours, lobes and the one F0 back within 1 %.
TEST(FitMeasurement, ThreeRegionsComeBackThroughBothSpatialFitters) {
    using svbrdffitting::test::SyntheticMeasurement;
    constexpr std::uint64_t side = 6;
    SyntheticMeasurement truth = SyntheticMeasurement::empty(side, side);
    // The regions differ in diffuse colour, specular colour and lobe, so a fitter that merged two
    // of them would miss the bound in at least one map.
    const SyntheticMeasurement::Pixel regions[3] = {
        {{0.0f, 0.0f, 1.0f}, {0.30f, 0.12f, 0.06f}, {0.50f, 0.45f, 0.40f}, 0.272f},
        {{0.0f, 0.0f, 1.0f}, {0.06f, 0.15f, 0.35f}, {0.35f, 0.40f, 0.45f}, 0.331f},
        {{0.0f, 0.0f, 1.0f}, {0.20f, 0.25f, 0.20f}, {0.60f, 0.60f, 0.65f}, 0.361f}};
    truth.pixels.resize(side * side);
    for (std::uint64_t y = 0; y < side; ++y)
        for (std::uint64_t x = 0; x < side; ++x) truth.pixels[y * side + x] = regions[x * 3 / side];
    // Rendering has to follow the filling of the pixels, since the readings are made from them.
    truth.render();
    for (const int fitter : {1, 2}) {
        SCOPED_TRACE(fitter == 1 ? "per pixel" : "clustered");
        MeasurementFittingOptions options;
        options.spatialFit = true;
        options.spatialFitter = fitter;
        svbrdf s;
        ::testing::internal::CaptureStdout();
        // The result is kept and asserted after the capture has ended. A fatal assertion before
        // that would leave the test with standard output still captured, and gtest allows one such
        // capture at a time.
        const bool fitted = fitMeasurement(truth.measurement, nullptr, s, ColorSpec::xyzE(), options,
                                           KORVELT::utils::Progress());
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(fitted);
        const auto diffuse = svbrdffitting::test::slotImage(s, axf::DiffuseColor);
        const auto specular = svbrdffitting::test::slotImage(s, axf::SpecularColor);
        const auto lobe = svbrdffitting::test::slotImage(s, axf::SpecularLobes);
        const auto fresnel = svbrdffitting::test::slotImage(s, axf::Fresnel);
        // The maps are read without a further check below, so a missing Fresnel map has to end the
        // test here.
        ASSERT_FALSE(fresnel.isEmpty());
        // One maximum covers colours, lobe and F0, so the 1 % bound applies to the least accurate
        // value of any pixel in any of the four maps.
        double worst = 0.0;
        for (std::uint64_t y = 0; y < side; ++y)
            for (std::uint64_t x = 0; x < side; ++x) {
                const SyntheticMeasurement::Pixel& p = truth.at(x, y);
                for (std::uint64_t c = 0; c < 3; ++c) {
                    worst = std::max(worst, std::fabs(pixel(diffuse, x, y, c) / p.diffuse[c] - 1.0));
                    worst = std::max(worst, std::fabs(pixel(specular, x, y, c) / p.specular[c] - 1.0));
                }
                worst = std::max(worst, std::fabs(pixel(lobe, x, y, 0) / p.lobe - 1.0));
                worst = std::max(worst, std::fabs(pixel(fresnel, x, y, 0) / SyntheticMeasurement::kF0 - 1.0));
            }
        EXPECT_LT(worst, 0.01);
    }
}

// A spatial fit asked of a single-angle imaging instrument (the Brumali's three normal images)
// takes the single-sample fit: one warning names the instrument and that route, and the far-fit
// warning holds the record's rendering against every image. Three GGX regions render far off;
// a uniform matte material comes back as it was rendered and the far-fit warning stays quiet.
TEST(FitMeasurement, ASpatialFitOfASingleAngleInstrumentSaysWhatItFits) {
    using svbrdffitting::test::SyntheticMeasurement;
    // The serial "7" given here comes back in the expected warning as "S/N 7".
    const auto brumali = std::make_shared<const m::BrumaliDeviceDescription>(
        m::BrumaliDeviceDescription::InstrumentType(), L"7");
    const std::vector<SyntheticMeasurement::Geometry> images =
        SyntheticMeasurement::geometriesOf(brdffitting::test::instrumentImageGeometries(*brumali));
    ASSERT_EQ(images.size(), 3u);
    constexpr std::uint64_t side = 16;
    // Builds a measurement of this instrument from a function that gives the pixel for a column.
    // Instrument, geometries and pixels have to be in place before render() turns them into
    // images.
    const auto on = [&](const std::function<SyntheticMeasurement::Pixel(std::uint64_t x)>& pixelAt) {
        SyntheticMeasurement truth = SyntheticMeasurement::empty(side, side);
        truth.useInstrument(brumali);
        truth.geometries = images;
        truth.pixels.resize(side * side);
        for (std::uint64_t y = 0; y < side; ++y)
            for (std::uint64_t x = 0; x < side; ++x) truth.pixels[y * side + x] = pixelAt(x);
        truth.render();
        return truth;
    };
    const SyntheticMeasurement::Pixel regions[3] = {
        {{0.0f, 0.0f, 1.0f}, {0.30f, 0.12f, 0.06f}, {0.50f, 0.45f, 0.40f}, 0.272f},
        {{0.0f, 0.0f, 1.0f}, {0.06f, 0.15f, 0.35f}, {0.35f, 0.40f, 0.45f}, 0.331f},
        {{0.0f, 0.0f, 1.0f}, {0.20f, 0.25f, 0.20f}, {0.60f, 0.60f, 0.65f}, 0.361f}};
    // With a side of 16 the stripes are uneven: columns 0 to 5, 6 to 10 and 11 to 15, because x *
    // 3 / 16 rounds down.
    const SyntheticMeasurement threeRegions = on([&](std::uint64_t x) { return regions[x * 3 / side]; });
    // The empty specular colour is zero in each channel, which makes the material matte; the lobe
    // of 0.3 has nothing to scale.
    const SyntheticMeasurement matte =
        on([](std::uint64_t) { return SyntheticMeasurement::Pixel{{0.0f, 0.0f, 1.0f}, {0.4f, 0.3f, 0.2f}, {}, 0.3f}; });

    // The rendering of the record at every pixel of every image against the readings rendered
    // from the known parameters, as one relative RMS.
    const auto renderingRms = [](const svbrdf& s, const SyntheticMeasurement& truth) {
        double difference = 0.0, norm = 0.0;
        for (std::uint64_t y = 0; y < truth.height; ++y)
            for (std::uint64_t x = 0; x < truth.width; ++x) {
                const double rms = truth.fittedRms(s, x, y);
                double pixelNorm = 0.0;
                for (std::size_t g = 0; g < truth.geometries.size(); ++g)
                    for (int c = 0; c < 3; ++c) pixelNorm += std::pow(truth.reading(g, x, y, c, false), 2);
                // The per-pixel RMS is relative, so multiplying its square by the pixel's own norm
                // restores the summed squared difference. Bright pixels therefore weigh more than
                // in a plain mean: 0.1 at norm 4 and 0.3 at norm 1 give sqrt(0.13 / 5), about
                // 0.16, not 0.2.
                difference += rms * rms * pixelNorm;
                norm += pixelNorm;
            }
        return std::sqrt(difference / norm);
    };
    const auto percentOf = [](const Log& log) {
        for (const auto& line : log.lines()) {
            const std::wstring head = L"WARNING: the BRDF fit renders its samples with a relative RMS of ";
            // Searching backwards from position 0 matches at the start of the line only. std::stod
            // then reads the number that follows the text and stops at the first character that
            // does not belong to it.
            if (line.text.rfind(head, 0) == 0) return std::stod(line.text.substr(head.size()));
        }
        // A negative figure cannot be a real RMS, so a missing warning fails the comparison
        // instead of passing as a perfect fit.
        return -1.0;
    };

    MeasurementFittingOptions spatial;
    spatial.spatialFit = true;
    spatial.spatialFitter = 1;
    const std::wstring route = L"WARNING: the spatial fit asked is not made for \"Orvane Unidentified Brumali S/N 7\", "
                               L"a single-angle instrument: it takes the single-sample fit of its last reflectance "
                               L"sample";
    // The row refers to its measurement instead of copying the rendered images, so both
    // measurements must outlive the loop.
    struct Row {
        const char* name;
        const SyntheticMeasurement& truth;
        bool spatialFit;
        bool far;
    };
    // The second row repeats the first without asking for a spatial fit: the route warning must
    // disappear, while the far-fit warning stays, as it depends on the rendering and not on the
    // request.
    for (const Row& row : {Row{"three regions, spatial", threeRegions, true, true},
                           Row{"three regions, no spatial fit asked", threeRegions, false, true},
                           Row{"matte, spatial", matte, true, false}}) {
        SCOPED_TRACE(row.name);
        (void)KORVELT::utils::globalLogger();
        const Log log(L"");
        svbrdf s;
        ASSERT_TRUE(fitMeasurement(row.truth.measurement, nullptr, s, ColorSpec::xyzE(),
                                   row.spatialFit ? spatial : MeasurementFittingOptions{}, KORVELT::utils::Progress()));
        EXPECT_EQ(modelCode(s), 45);
        EXPECT_EQ(containing(log, route), row.spatialFit ? 1 : 0) << log.dump();
        // Computed independently of the log, from the written record and the known readings, so it
        // can confirm both the warning and its figure.
        const double rms = renderingRms(s, row.truth);
        EXPECT_EQ(containing(log, L"WARNING: the BRDF fit renders its samples"), row.far ? 1 : 0) << log.dump();
        if (row.far) {
            // Twice the bound keeps the case well away from the threshold, so small changes in the
            // fit do not decide whether the warning appears.
            EXPECT_GT(rms, 2.0 * brdffitting::kFarFitBound);
            // The warning's figure is the record's distance from all three images.
            EXPECT_NEAR(percentOf(log) / 100.0, rms, 1e-3 + 1e-3 * rms) << log.dump();
        } else {
            // A matte material needs no specular part, so the single-sample fit reproduces the
            // images almost exactly, even though a spatial fit was asked for.
            EXPECT_LT(rms, 1e-3);
        }
    }
}

}  // namespace fit_measurement_test
