// Named runs beside the SVBRDF draw: a dark anisotropic GGX metal on a surface tilted across the
// ZR-5F's plane of every image direction, once held on that plane with a lobe on its rough bound
// and F0 on its floor. Each row is a uniform 4 x 4 image rendered noise-free at the ZR-5F's six
// images; the per-pixel and the clustered fitter must render every pixel's readings within 1e-3
// relative RMS.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "libs/measurement/devices/zr5f_device_description.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/fitting/measurement/fit_measurement.h"
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"
#include "processing/svbrdffitting/svbrdf_fitter.h"
#include "processing/svbrdffitting/tests/svbrdf_synthetic_measurement.h"
#include "processing/svbrdffitting/zrk_svbrdf_input_data.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::svbrdffitting::named_runs {
namespace {

using test::SyntheticMeasurement;

struct Row {
    const char* name;
    std::array<float, 2> tilt;  // the normal's x and y
    bool defaults;              // the fitters' own default options, else the driver's
};

SyntheticMeasurement uniformImage(const Row& row) {
    const auto instrument = std::make_shared<const ov::measurement::ZR5FGenericDeviceDescription>(L"1");
    SyntheticMeasurement s =
        SyntheticMeasurement::empty(4, 4, brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(46)));
    s.useInstrument(instrument);
    s.geometries = SyntheticMeasurement::geometriesOf(brdffitting::test::instrumentImageGeometries(*instrument));
    SyntheticMeasurement::Pixel p;
    const float x = row.tilt[0], y = row.tilt[1];
    p.normal = {x, y, std::sqrt(1.0f - x * x - y * y)};
    p.diffuse = {0.001782f, 0.008675f, 0.01362f};
    p.specular = {0.07996f, 0.07996f, 0.07996f};
    p.lobe = 0.06709f;
    p.lobeAcross = 0.3187f;
    p.rotation = 1.289f;
    p.f0 = 0.7509f;
    s.pixels.assign(16, p);
    s.render();
    return s;
}

brdf::svbrdf fitted(const SyntheticMeasurement& truth, bool clustered, bool defaults) {
    brdf::svbrdf out;
    ZRKSvbrdfInputData<float> input(truth.measurement, ZRKSvbrdfInputOptions{});
    out.setModel(truth.modelInfo, 0);
    out.physicalSize = {10.0, 10.0};
    SvbrdfFittingOptions options = defaults ? SvbrdfFittingOptions() : driverSvbrdfFittingOptions(false);
    options.numThreads = 1;
    std::unique_ptr<SvbrdfFitterL2> fitter;
    if (clustered) {
        fitter = std::make_unique<ClusterSvbrdfFitterL2>(brdffitting::InputColorSpace(), options,
                                                         defaults ? ClusterFittingOptions() : driverClusterFittingOptions());
    } else {
        fitter = std::make_unique<SvbrdfFitterL2>(brdffitting::InputColorSpace(), options);
    }
    const int previous = omp_get_max_threads();
    omp_set_num_threads(1);
    ::testing::internal::CaptureStdout();
    fitter->fitSvbrdf(input, out, KORVELT::utils::Progress());
    ::testing::internal::GetCapturedStdout();
    omp_set_num_threads(previous);
    return out;
}

TEST(SvbrdfNamedRuns, DarkAnisotropicMetalTiltedAcrossTheZr5fPlaneComesBack) {
    const std::vector<Row> rows = {
        {"tilted 21 degrees across the plane, the driver's options", {-0.095f, -0.366f}, false},
        {"tilted within and across the plane, default options", {-0.278f, -0.163f}, true},
    };
    for (const Row& row : rows) {
        const SyntheticMeasurement truth = uniformImage(row);
        for (const bool clustered : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (clustered ? ", clustered" : ", per pixel"));
            const brdf::svbrdf out = fitted(truth, clustered, row.defaults);
            double worst = 0.0;
            for (std::uint64_t y = 0; y < truth.height; ++y)
                for (std::uint64_t x = 0; x < truth.width; ++x) worst = std::max(worst, truth.fittedRms(out, x, y));
            EXPECT_LE(worst, 1e-3);
        }
    }
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting::named_runs
