#include "processing/fitting/measurement/multi_angle_fits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "axf/resource/color_spec.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/measurement/tests/synthetic_measurements.h"
#include "processing/svbrdffitting/tests/progress_recorder.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"
#include "processing/utils/tests/log_capture.h"

namespace multi_angle_fits_test {

using namespace KORVELT::fitting;
namespace m = ov::measurement;
using KORVELT::brdf::svbrdf;
using axf::resource::ColorSpec;
using namespace KORVELT::fitting::test;

constexpr double kRadian = std::numbers::pi / 180.0;

// A matte grey reading at light and view angles in the plane of incidence, mirror-free.
struct Reading {
    double light;
    double view;
    float value;
};

m::Measurement measurementOf(const std::vector<Reading>& readings) {
    m::Measurement measurement = emptyMeasurement();
    m::Measurement::SampleList samples;
    for (const Reading& r : readings) {
        const auto geometry =
            m::BidirectionalSpotGeometry::fromPolarCoordinates(r.view, 0.0, r.light, 180.0, syntheticAperture(), L"", {}).get();
        samples.push_back(std::make_shared<const m::ReflectanceSample>(
            ov::MatrixT<float, 3, 1>(r.value, r.value, r.value), ov::MatrixT<float, 3, 3>::identity(), geometry));
    }
    measurement.addSamples(samples);
    return measurement;
}

// Lambertian readings of albedo 0.5 over a grid of light and view angles.
std::vector<Reading> matteGrid(std::size_t count) {
    std::vector<Reading> readings;
    for (double light = 10.0; readings.size() < count; light += 10.0)
        for (double view = 0.0; view <= 60.0 && readings.size() < count; view += 12.0)
            readings.push_back({light, view, static_cast<float>(0.5 / std::numbers::pi * std::cos(light * kRadian))});
    return readings;
}

std::wstring list(float value) {
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out << L"[" << value << L" " << value << L" " << value << L"]";
    return out.str();
}

class MultiAngleFits : public ::testing::Test {
protected:
    MultiAngleFits() : log(((void)KORVELT::utils::globalLogger(), L"")) {}
    // Debug lines that contain the text.
    int containing(const std::wstring& text) const {
        int n = 0;
        for (const auto& line : log.lines()) n += line.severity == L"debug" && line.text.find(text) != std::wstring::npos;
        return n;
    }

    KORVELT::utils::test::LogCapture log;
};

TEST_F(MultiAngleFits, GlobalFitStartsFromTheFlattestHalfVectorAndReportsItsStages) {
    const std::vector<Reading> readings = matteGrid(25);
    // The start albedo comes from the reading whose half vector is farthest from the normal.
    float start = 0.1f;
    double lowest = 1.1;
    for (const Reading& r : readings) {
        const double hx = std::sin(r.view * kRadian) - std::sin(r.light * kRadian);
        const double hz = std::cos(r.view * kRadian) + std::cos(r.light * kRadian);
        const double z = hz / std::hypot(hx, hz);
        if (z < lowest) {
            lowest = z;
            start = static_cast<float>(r.value * std::numbers::pi / std::cos(r.light * kRadian));
        }
    }

    KORVELT::fitting::svbrdffitting::test::ProgressRecorder recorder;
    const KORVELT::utils::Progress progress(&recorder);
    svbrdf s;
    // Asked for a per-pixel stage, a measurement without image samples gets none.
    EXPECT_TRUE(fitMultiAngleBrdf(measurementOf(readings), nullptr, s, ColorSpec::xyzE(), 1.0f, false, 0.0f, 45, true,
                                  progress));
    EXPECT_EQ(recorder.values, (std::vector<double>{0.2, 0.8, 1.0}));
    EXPECT_TRUE(log.has(L"debug", L"Start fitting: diffuse init=" + list(start) + L"; specular init=" + list(0.1f)))
        << log.dump();
    EXPECT_EQ(containing(L"Finished fitting: diffuse="), 1) << log.dump();
    EXPECT_EQ(containing(L"Error: "), 1) << log.dump();

    // A matte sample comes back matte.
    const auto& diffuse = s.levelStorage.at("diffuse")->at(0);
    ASSERT_EQ(diffuse.getValueCount(), 3u);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(diffuse.data()[c], 0.5f, 0.02f);
    EXPECT_EQ(s.levelStorage.count("fresnel"), 1u);
}

std::vector<float> mapOf(const svbrdf& s, const std::string& name) {
    const auto& image = s.levelStorage.at(name)->at(0);
    return std::vector<float>(image.data(), image.data() + image.getValueCount());
}

void expectWithin(const std::vector<float>& actual, const std::vector<float>& expected, float relative) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], relative * std::abs(expected[i])) << "value " << i;
}

TEST_F(MultiAngleFits, SyntheticGgxMeasurementIsRecoveredFromAKnownF0) {
    const Material material = spectralMaterial();
    const m::Measurement measurement = spectralMeasurementOf(material);
    svbrdf s;
    // An F0 start keeps F0 where it is: no Fresnel stage.
    ASSERT_TRUE(fitMultiAngleBrdf(measurement, nullptr, s, spectralTarget(), 1.0f, false, 0.04f, kGgx, false,
                                  KORVELT::utils::Progress()));
    EXPECT_NEAR(mapOf(s, "lobe").at(0), material.alpha, 0.01f);
    EXPECT_NEAR(mapOf(s, "fresnel").at(0), material.f0, 0.01f);
    expectWithin(mapOf(s, "diffuse"), material.diffuse, 0.02f);
    expectWithin(mapOf(s, "specular"), material.specular, 0.02f);

    // The fitted representation renders the readings again: its evaluation and the samples' values
    // share one convention.
    const double position[2] = {0.0, 0.0};
    std::vector<float> value(kWavelengths);
    float alpha = 0.0f;
    for (const Directions& d : grid()) {
        s.evaluate(value.data(), value.size(), position, axf::ImageOrigin(), false, true, nullptr, &alpha, d.light,
                   d.view, false);
        expectWithin(value, render(material, d), 0.01f);
    }
}

// After the "Error: " record (the metric's cost) a debug record gives the relative RMS of the
// fitted rendering against the readings, the far-fit warning's measure. Readings scaled by up to
// 6 % per direction leave a miss that no GGX removes; the figure is checked against the written
// representation's own rendering and against the warning's.
TEST_F(MultiAngleFits, FinishedFitReportsTheRelativeRmsOfItsRenderingAfterTheError) {
    const Material material = spectralMaterial();
    const std::vector<Directions> directions = grid();
    std::vector<float> factors;
    for (std::size_t i = 0; i < directions.size(); ++i)
        factors.push_back(1.0f + 0.06f * static_cast<float>(std::sin(1.7 * static_cast<double>(i))));
    svbrdf s;
    ASSERT_TRUE(fitMultiAngleBrdf(spectralMeasurementOf(material, factors), nullptr, s, spectralTarget(), 1.0f, false,
                                  0.04f, kGgx, false, KORVELT::utils::Progress(), 0.0f));

    const auto lines = log.lines();
    std::size_t error = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].severity == L"debug" && lines[i].text.rfind(L"Error: ", 0) == 0) error = i;
    ASSERT_LT(error + 1, lines.size()) << log.dump();
    const std::wstring prefix = L"Relative RMS against the readings fitted: ";
    const std::wstring& record = lines[error + 1].text;
    ASSERT_EQ(lines[error + 1].severity, L"debug");
    ASSERT_EQ(record.rfind(prefix, 0), 0u) << record;
    ASSERT_EQ(record.substr(record.size() - 2), L" %") << record;
    const std::wstring figure = record.substr(prefix.size(), record.size() - prefix.size() - 2);
    const double percent = std::stod(figure);

    const double position[2] = {0.0, 0.0};
    std::vector<float> value(kWavelengths);
    float alpha = 0.0f;
    double difference = 0.0, norm = 0.0;
    for (std::size_t i = 0; i < directions.size(); ++i) {
        s.evaluate(value.data(), value.size(), position, axf::ImageOrigin(), false, true, nullptr, &alpha,
                   directions[i].light, directions[i].view, false);
        std::vector<float> reading = render(material, directions[i]);
        for (std::size_t c = 0; c < reading.size(); ++c) {
            const double r = static_cast<double>(reading[c]) * factors[i];
            difference += (value[c] - r) * (value[c] - r);
            norm += r * r;
        }
    }
    EXPECT_NEAR(percent, 100.0 * std::sqrt(difference / norm), 0.02);
    EXPECT_GT(percent, 1.0);  // the scaling is not fitted away
    EXPECT_EQ(log.count(L"WARNING: the BRDF fit renders its samples with a relative RMS of " + figure +
                        L" % (more than 0.00 %)"),
              1)
        << log.dump();
}

// Every code of the whole range, and one beyond each end: the fit runs, or it throws the reason
// that brdf_model_code.h and the README give for that code.
TEST_F(MultiAngleFits, EveryModelCodeFitsOrThrowsItsDocumentedReason) {
    const std::string invalid = "invalid BRDF model";
    const std::string noClass = "Unknown BRDF model or unsupported combination of BRDF model features!";
    const std::string cookTorrance = "Anisotropic CookTorrance not implemented yet!";
    const std::string sheen = "Brdf must have sheen lobe.";
    const auto documented = [&](int code) -> std::string {
        if (code < 0 || code > 70 || (code >= 55 && code <= 58)) return invalid;
        if (code >= 29 && code <= 36) return noClass;
        if (code == 18 || code == 20 || code == 50) return cookTorrance;
        if (code >= 63) return sheen;
        return {};
    };
    const PatternImages pattern;
    m::Measurement measurement = emptyMeasurement();
    m::Measurement::SampleList samples;
    for (const Directions& d : grid()) samples.push_back(pattern.spotSample(d));
    measurement.addSamples(samples);
    for (int code = -1; code <= 71; ++code) {
        SCOPED_TRACE(code);
        svbrdf s;
        std::string thrown;
        bool fitted = false;
        try {
            fitted = fitMultiAngleBrdf(measurement, nullptr, s, ColorSpec::xyzE(), 1.0f, false, 0.0f, code, false,
                                       KORVELT::utils::Progress());
        } catch (const std::exception& e) {
            thrown = e.what();
        }
        EXPECT_EQ(thrown, documented(code));
        EXPECT_EQ(fitted, thrown.empty());
    }
}

TEST_F(MultiAngleFits, WithoutAnF0StartTheChainLeavesTheLobeOfItsF0Start) {
    // The lobe stage keeps F0 at its start 0.1, and F0 sampling and the Fresnel fit then hold
    // the lobe; the lobe of that stage is the least-squares optimum of the mean readings for
    // F0 = 0.1, found here by a scan of the lobe with the two amounts solved in closed form. The
    // last joint stage must leave it for the rendered lobe and F0.
    const Material material = spectralMaterial();
    Material grey;
    grey.diffuse = {0.0f};
    grey.specular = {0.0f};
    grey.f0 = 0.1f;
    std::vector<double> readings;
    for (const Directions& d : grid()) {
        const std::vector<float> reading = render(material, d);
        double sum = 0.0;
        for (const float v : reading) sum += v;
        readings.push_back(sum / kWavelengths);
    }
    double bestError = INFINITY, bestAlpha = 0.0;
    for (float alpha = 0.1f; alpha < 0.4f; alpha += 0.0005f) {
        grey.alpha = alpha;
        double dd = 0.0, ds = 0.0, ss = 0.0, dr = 0.0, sr = 0.0;
        std::vector<std::pair<double, double>> terms;
        for (std::size_t i = 0; i < readings.size(); ++i) {
            grey.diffuse[0] = 1.0f, grey.specular[0] = 0.0f;
            const double d = render(grey, grid()[i])[0];
            grey.diffuse[0] = 0.0f, grey.specular[0] = 1.0f;
            const double sp = render(grey, grid()[i])[0];
            terms.emplace_back(d, sp);
            dd += d * d, ds += d * sp, ss += sp * sp, dr += d * readings[i], sr += sp * readings[i];
        }
        const double det = dd * ss - ds * ds;
        const double kd = (dr * ss - sr * ds) / det, ks = (dd * sr - ds * dr) / det;
        double error = 0.0;
        for (std::size_t i = 0; i < readings.size(); ++i)
            error += std::pow(kd * terms[i].first + ks * terms[i].second - readings[i], 2.0);
        if (error < bestError) bestError = error, bestAlpha = alpha;
    }
    ASSERT_GT(bestAlpha, 0.22);  // far enough from the truth that the case tells the starts apart

    svbrdf s;
    ASSERT_TRUE(fitMultiAngleBrdf(spectralMeasurementOf(material), nullptr, s, spectralTarget(), 1.0f, false, 0.0f,
                                  kGgx, false, KORVELT::utils::Progress()));
    EXPECT_NEAR(mapOf(s, "lobe").at(0), material.alpha, 0.01f * material.alpha);
    EXPECT_NEAR(mapOf(s, "fresnel").at(0), material.f0, 0.01f * material.f0);
    expectWithin(mapOf(s, "diffuse"), material.diffuse, 0.01f);
    expectWithin(mapOf(s, "specular"), material.specular, 0.01f);
}

TEST_F(MultiAngleFits, PerPixelStageRecoversTheColourPatternIntoFullSizeTextures) {
    const PatternImages pattern;
    const m::Measurement measurement = pattern.measurement(true);
    const std::optional<SpatialSampleSet> spatial = collectSpatialSamples(measurement);
    ASSERT_TRUE(spatial.has_value());
    EXPECT_EQ(spatial->samples.size(), grid().size());
    EXPECT_EQ(spatial->widthPixels, pattern.side);
    EXPECT_EQ(spatial->heightPixels, pattern.side);
    EXPECT_EQ(spatial->widthMM, 8.0);
    EXPECT_EQ(spatial->heightMM, 4.0);

    KORVELT::fitting::svbrdffitting::test::ProgressRecorder recorder;
    svbrdf s;
    ASSERT_TRUE(fitMultiAngleBrdf(measurement, nullptr, s, ColorSpec::xyzE(), 1.0f, false, 0.04f, kGgx, true,
                                  KORVELT::utils::Progress(&recorder)));
    std::vector<double> progress{0.2, 0.3, 0.4};
    for (std::size_t r = 1; r <= pattern.side; ++r)
        progress.push_back(0.4 + 0.6 * static_cast<double>(r) / static_cast<double>(pattern.side));
    ASSERT_EQ(recorder.values.size(), progress.size());
    for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_NEAR(recorder.values[i], progress[i], 1e-12) << i;

    // Under the delta-E metric of a colour target, off the roughness-sampling grid (0.1983).
    EXPECT_NEAR(mapOf(s, "lobe").at(0), 0.2f, 0.002f);
    const std::vector<float> diffuse = mapOf(s, "diffuse");
    const std::vector<float> specular = mapOf(s, "specular");
    ASSERT_EQ(diffuse.size(), pattern.side * pattern.side * 3);
    ASSERT_EQ(specular.size(), pattern.side * pattern.side * 3);
    std::vector<float> expectedDiffuse, expectedSpecular;
    for (std::size_t r = 0; r < pattern.side; ++r)
        for (std::size_t c = 0; c < pattern.side; ++c) {
            const std::vector<float> d = pattern.diffuse(r, c), sp = pattern.specular();
            expectedDiffuse.insert(expectedDiffuse.end(), d.begin(), d.end());
            expectedSpecular.insert(expectedSpecular.end(), sp.begin(), sp.end());
        }
    expectWithin(diffuse, expectedDiffuse, 0.02f);
    expectWithin(specular, expectedSpecular, 0.02f);
}

// The global fit skips image samples: with nothing else it has no reading, and its lobe and
// Fresnel, which the per-pixel stage keeps, would be its start values. It fails before anything
// is written, and so does a fit of alternative samples that hold no reading.
TEST_F(MultiAngleFits, ImageOnlyMeasurementLeavesTheGlobalFitWithoutSamples) {
    const PatternImages pattern;
    const std::size_t images = grid().size();
    KORVELT::fitting::svbrdffitting::test::ProgressRecorder recorder;
    svbrdf s;
    EXPECT_FALSE(fitMultiAngleBrdf(pattern.measurement(false), nullptr, s, ColorSpec::xyzE(), 1.0f, false, 0.04f, kGgx,
                                   true, KORVELT::utils::Progress(&recorder)));
    const std::wstring count = std::to_wstring(images);
    const std::wstring error =
        L"ERROR: the BRDF fit has no reading to fit: " + count + L" samples, none left: " + count + L" image samples skipped";
    EXPECT_TRUE(log.has(L"error", error)) << log.dump();
    EXPECT_EQ(containing(L"Start fitting"), 0) << log.dump();
    EXPECT_TRUE(recorder.values.empty());
    EXPECT_FALSE(s.model.isSet());
    EXPECT_TRUE(s.levelStorage.empty());

    const auto alternative = std::make_shared<const m::Measurement>(pattern.measurement(false));
    EXPECT_FALSE(fitMultiAngleBrdf(measurementOf(matteGrid(25)), alternative, s, ColorSpec::xyzE(), 1.0f, false, 0.0f,
                                   kGgx, false, KORVELT::utils::Progress()));
    EXPECT_EQ(log.count(error), 2) << log.dump();
    EXPECT_TRUE(s.levelStorage.empty());
}

TEST_F(MultiAngleFits, AlternativeSamplesAreFittedFromTheMeasurementsStart) {
    // The start comes from the measurement (albedo 0.5), the fit from the alternative (0.3).
    std::vector<Reading> dark = matteGrid(25);
    for (Reading& r : dark) r.value *= 0.6f;
    const auto alternative = std::make_shared<const m::Measurement>(measurementOf(dark));
    svbrdf s;
    ASSERT_TRUE(fitMultiAngleBrdf(measurementOf(matteGrid(25)), alternative, s, ColorSpec::xyzE(), 1.0f, false, 0.0f,
                                  kGgx, false, KORVELT::utils::Progress()));
    EXPECT_TRUE(log.has(L"debug", L"Start fitting: diffuse init=" + list(0.5f) + L"; specular init=" + list(0.1f)))
        << log.dump();
    expectWithin(mapOf(s, "diffuse"), {0.3f, 0.3f, 0.3f}, 0.02f);
}

TEST_F(MultiAngleFits, ImageGeometryWithoutSharedOwnerIsRefusedAfterTheGlobalFit) {
    // An owner that holds the geometry as a member: the aliasing pointer leaves its
    // shared-from-this link empty.
    struct Holder {
        explicit Holder(const m::BidirectionalImageGeometry& g) : geometry(g) {}
        m::BidirectionalImageGeometry geometry;
    };
    const PatternImages pattern;
    const Directions d = grid().front();
    const auto shared = m::BidirectionalImageGeometry::fromCartesianCoordinates(
        ov::SizeT<std::size_t>(pattern.side, pattern.side), ov::SizeT<double>(8.0, 4.0), toVector(d.light), toVector(d.view),
        L"caf\u00e9", {});
    const auto holder = std::make_shared<const Holder>(*shared.get());
    m::Measurement measurement = pattern.measurement(true);
    measurement.addSamples(
        {pattern.imageSample(d, std::shared_ptr<const m::BidirectionalImageGeometry>(holder, &holder->geometry))});

    EXPECT_THROW(
        {
            try {
                (void)collectSpatialSamples(measurement);
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "trying to cast non-shared geometry caf\xe9");
                throw;
            }
        },
        std::runtime_error);

    KORVELT::fitting::svbrdffitting::test::ProgressRecorder recorder;
    svbrdf s;
    EXPECT_THROW(fitMultiAngleBrdf(measurement, nullptr, s, ColorSpec::xyzE(), 1.0f, false, 0.04f, kGgx, true,
                                   KORVELT::utils::Progress(&recorder)),
                 std::runtime_error);
    EXPECT_EQ(recorder.values, std::vector<double>{0.2});
    EXPECT_EQ(s.levelStorage.count("diffuse"), 0u);
    // Without the per-pixel stage nobody asks.
    EXPECT_TRUE(fitMultiAngleBrdf(measurement, nullptr, s, ColorSpec::xyzE(), 1.0f, false, 0.04f, kGgx, false,
                                  KORVELT::utils::Progress()));
}

TEST_F(MultiAngleFits, WardModelFollowsTheTupleCount) {
    for (const std::size_t count : {std::size_t{22}, std::size_t{23}}) {
        svbrdf s;
        EXPECT_TRUE(fitWardBrdf(measurementOf(matteGrid(count)), s, ColorSpec::xyzE(), false));
        EXPECT_EQ(s.anisotropic, count == 23) << count;
        // No highlight: no coat, whatever the fit did with the index.
        EXPECT_FALSE(s.hasCoating);
        EXPECT_EQ(s.levelStorage.count("clearcoat_ior"), 0u);
    }
    EXPECT_EQ(containing(L" ;specular init="), 2) << log.dump();
}

TEST_F(MultiAngleFits, WardFitRunsInAFolderWhoseNameIsNotUtf8AndOpensNoFile) {
    // The fit's debug name is the working folder; without the dump flag nothing is written there.
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("ward-\xff-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    svbrdf s;
    bool result = false;
    EXPECT_NO_THROW(result = fitWardBrdf(measurementOf(matteGrid(23)), s, ColorSpec::xyzE(), false));
    fs::current_path(previous);
    EXPECT_TRUE(result);
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(folder);
}

TEST_F(MultiAngleFits, NoSpatialSamplesWithoutImageGeometry) {
    EXPECT_FALSE(collectSpatialSamples(measurementOf(matteGrid(3))).has_value());
}

}  // namespace multi_angle_fits_test
