#include "processing/fitting/measurement/multi_angle_fits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "axf/resource/color_spec.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "processing/brdf/svbrdf.h"
#include "processing/svbrdffitting/tests/progress_recorder.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"
#include "processing/utils/tests/log_capture.h"

namespace multi_angle_fits_test {

using namespace KORVELT::fitting;
namespace m = ov::measurement;
using KORVELT::brdf::svbrdf;
using axf::resource::ColorSpec;

constexpr double kRadian = std::numbers::pi / 180.0;

m::SpotGeometry::AperturePtr disc() {
    return std::shared_ptr<const m::geometry::Aperture>(std::make_shared<m::geometry::DiscAperture>(2.0, L""));
}

// A matte grey reading at light and view angles in the plane of incidence, mirror-free.
struct Reading {
    double light;
    double view;
    float value;
};

m::Measurement measurementOf(const std::vector<Reading>& readings) {
    m::Measurement measurement(std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"m", L"1"), L"id", L"m");
    m::Measurement::SampleList samples;
    for (const Reading& r : readings) {
        const auto geometry =
            m::BidirectionalSpotGeometry::fromPolarCoordinates(r.view, 0.0, r.light, 180.0, disc(), L"", {}).get();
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

TEST_F(MultiAngleFits, NoSpatialSamplesWithoutImageGeometry) {
    EXPECT_FALSE(collectSpatialSamples(measurementOf(matteGrid(3))).has_value());
}

}  // namespace multi_angle_fits_test
