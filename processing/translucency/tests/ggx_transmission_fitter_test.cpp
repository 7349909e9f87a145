// The GGX transmission lobe fitter: the displacement factor, the lobe's limits and penalty, the
// calibration of simulated profiles, its failures, restarts, and a roughness recovered from a
// profile the test displaced with its own microfacet refraction.
#include "processing/translucency/ggx_transmission_fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "processing/translucency/data_set_simulator.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/tests/fitting_fixtures.h"
#include "processing/translucency/tests/function_optimizer.h"
#include "processing/translucency/tests/test_support.h"
#include "processing/translucency/translucent_material.h"

namespace KORVELT::translucency {
namespace {

namespace fs = std::filesystem;
using test_support::materialOf;
using test_support::RecordingListener;
using test_support::stripCurve;
using test_support::ThresholdMetric;

const SpectralConfig kThree{false, 3, 450.0f, 650.0f};
constexpr double kThickness = 2.0;
// displacedEdge refracts with this index and the recovery test puts it on the material, so both
// must use the same value for the roughness to be found again.
constexpr float kIor = 1.5f;

// A black-to-white edge at y = 0, narrow enough to leave the two band levels alone.
double edge(double y) { return 0.2 + 0.6 / (1.0 + std::exp(-y / 0.15)); }

// Simulates the edge (or a constant) at each region's centre, whatever the material.
class EdgeSimulator : public ParameterDataSetSimulator {
public:
    EdgeSimulator(std::shared_ptr<FittingBase::DataSet> set_, bool flat_) : set(std::move(set_)), flat(flat_) {}
    void renderImage(utils::Texture<float>&, const HomogeneousTranslucentMaterial&, utils::ProgressListener*) override {
    }
    // The material's coefficients are ignored, so simulating again gives the same curves whatever
    // the fitter does to them. Curves come back in the order of regionLists, and out is cleared
    // first so that a reused vector keeps no old ones.
    void simulate(std::vector<RegionValues>& out, const HomogeneousTranslucentMaterial& material,
                  const std::vector<std::vector<DataSetRegion>>& regionLists) override {
        out.clear();
        for (const auto& regions : regionLists) {
            RegionValues curve;
            curve.assignRegions(regions, static_cast<std::uint64_t>(material.channelCount));
            for (std::size_t r = 0; r < regions.size(); ++r)
                for (int c = 0; c < material.channelCount; ++c)
                    curve.valuesOf(r)[c] = static_cast<float>(flat ? 0.4 : edge(regions[r].pointAt(0.5, 0.5).second));
            out.push_back(std::move(curve));
        }
    }
    std::shared_ptr<FittingBase::DataSet> getDataSet() const override { return set; }

    std::shared_ptr<FittingBase::DataSet> set;
    bool flat;
};

// The real optimizer's data set lists and bands over the edge simulators.
class EdgeOptimizer : public ParameterOptimizer {
public:
    EdgeOptimizer(bool flat_) : ParameterOptimizer(createMetricByName("l1")), flat(flat_) {}
    std::vector<std::shared_ptr<ParameterDataSetSimulator>> createSimulators(
        const DataSetList& sets, const SpectralConfig&, const HomogeneousTranslucentMaterial&) const override {
        std::vector<std::shared_ptr<ParameterDataSetSimulator>> out;
        for (const auto& set : sets) out.push_back(std::make_shared<EdgeSimulator>(set, flat));
        return out;
    }
    bool flat;
};

// The edge seen through a rough surface, by the test's own means: GGX normals over a stratified
// grid of its own, Snell's law in vector form from air into the chip, the sideways travel
// through the thickness, averaged over the normals.
double displacedEdge(double y, double alpha) {
    const double eta = 1.0 / kIor;
    double sum = 0.0;
    const int side = 200;
    const int n = side * side;
    for (int i = 0; i < n; ++i) {
        // Integer division gives the row, the remainder the column, and the added half the middle
        // of the cell. So u1 runs from 0.0025 to 0.9975 and stays clear of 1, where the normal
        // would lie flat in the surface.
        const double u1 = (i / side + 0.5) / side;
        const double u2 = (i % side + 0.5) / side;
        // Inverse of the GGX normal distribution, the same as tan² = alpha² u1 / (1 - u1). With
        // alpha 0.3 and u1 0.5 the squared cosine is 0.5 / 0.545 = 0.917, a tilt of about 17
        // degrees.
        const double cosTheta = std::sqrt((1.0 - u1) / (u1 * (alpha * alpha - 1.0) + 1.0));
        const double sinTheta = std::sqrt(1.0 - cosTheta * cosTheta);
        const double phi = 2.0 * test_support::kPi * u2;
        const double m[3] = {std::cos(phi) * sinTheta, std::sin(phi) * sinTheta, cosTheta};
        // d = (0, 0, -1): cos of incidence = m.z.
        const double c = m[2];
        // Squared cosine of the refracted ray. As eta is 1 / 1.5, it does not fall below 1 - 0.444
        // = 0.556, so total reflection cannot occur and the square root needs no guard.
        const double k = 1.0 - eta * eta * (1.0 - c * c);
        // The refracted vector is eta d + (eta c - sqrt(k)) m, and d has no x part. An untilted
        // normal gives tx = 0 and tz = -1, straight through. One sideways axis is enough, because
        // the azimuths cover the full circle.
        const double tx = eta * c * m[0] - std::sqrt(k) * m[0];
        const double tz = -eta + (eta * c - std::sqrt(k)) * m[2];
        sum += edge(y + tx / tz * kThickness);
    }
    return sum / n;
}

// Strips across y -4 ... 4, the measured values given by y.
template <class Value>
std::shared_ptr<FittingBase::DataSet> edgeSet(int strips, Value value) {
    auto set = std::make_shared<FittingBase::DataSet>();
    const double step = 8.0 / strips;
    // Strip i takes the value at its centre: 40 strips give a step of 0.2 and centres from -3.9 to
    // 3.9. The lambda ignores its second argument, so the channels carry the same curve.
    set->curves = {stripCurve(strips, -4.0, step, -1.0, 1.0, kThickness, 3,
                              [&](int i, int) { return value(-4.0 + step * (i + 0.5)); })};
    return set;
}

TEST(GGXTransmissionFitterTest, CompensationOfTheMeanScattering) {
    struct Case {
        double meanSigmaS, compensation;
    };
    // The cases lie on the line through (0.1, 3) and (1, 1), held between 1 and 4. At 0 the line
    // gives 3 + 0.1 * 20 / 9 = 29 / 9; at 2 it would fall below 1, and at -2 it would reach 7.67.
    const Case cases[] = {{1.0, 1.0}, {0.1, 3.0}, {0.0, 29.0 / 9.0}, {2.0, 1.0}, {-2.0, 4.0}};
    for (const Case& c : cases) EXPECT_NEAR(transmissionCompensation(c.meanSigmaS), c.compensation, 1e-15);
}

TEST(GGXTransmissionFitterTest, SmoothLobeKeepsTheProfileAndLargeRoughnessIsPenalised) {
    LobeProfile profile;
    profile.thickness = kThickness;
    for (int i = 0; i < 30; ++i) {
        profile.positions.push_back(-1.5 + 0.1 * i);
        profile.simulated.push_back(edge(profile.positions.back()));
        profile.measured.push_back(0.5);
    }
    const std::vector<LobeProfile> profiles{profile};
    LobeErrorFn fn(profiles, kIor, createMetricByName("l1"), 0, 1.0);
    const double smooth[1] = {0.0};
    fn.setParameters(smooth);
    // A parameter of 0 is held at a small positive roughness. The lobe is then so narrow that no
    // point of the edge may move by more than 1e-4.
    EXPECT_EQ(fn.roughness, 0.0001);
    const LobeProfile model = fn.modelProfile(0);
    for (std::size_t i = 0; i < model.simulated.size(); ++i)
        EXPECT_NEAR(model.simulated[i], profile.simulated[i], 1e-4);

    // With one profile the total is that profile's error plus the penalty, so the difference
    // isolates the penalty: 1 at -6 and nothing at 5.
    const double six[1] = {-6.0};
    fn.setParameters(six);
    EXPECT_NEAR(fn.computeError() - fn.profileError(0), 1.0, 1e-12);
    const double five[1] = {5.0};
    fn.setParameters(five);
    EXPECT_EQ(fn.computeError(), fn.profileError(0));
}

TEST(GGXTransmissionFitterTest, TooShortListsFailAndFlatSimulationsOnlyShift) {
    {
        EdgeOptimizer optimizer(false);
        optimizer.setData({edgeSet(9, edge)}, kThree);
        GGXTransmissionFitter fitter(createMetricByName("l1"));
        TranslucentMaterial material = materialOf(kThree, 0.1f, 1.0f);
        test_support::expectRuntimeError([&] { fitter.refineParameters(&optimizer, material, nullptr); },
                                         "Insufficient data to fit GGX transmission lobe");
    }
    // The process id keeps test processes that run side by side apart. Emptying the folder first
    // means that files left by an aborted run cannot satisfy the existence checks at the end.
    const fs::path folder = fs::temp_directory_path() / ("ggx_fitter_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    EdgeOptimizer optimizer(true);
    optimizer.setData({edgeSet(40, edge)}, kThree);
    GGXTransmissionFitter fitter(createMetricByName("l1"));
    // A constant profile looks the same after any displacement, so the roughness cannot change it
    // and a few iterations are enough.
    fitter.maxIterations = 5;
    fitter.setDebugOutput(folder.wstring(), 1);
    TranslucentMaterial material = materialOf(kThree, 0.1f, 1.0f);
    fitter.refineParameters(&optimizer, material, nullptr);
    // F = 1: the flat simulation is moved onto the upper band's level, y 1 ... 3 of the measured.
    std::ifstream in(folder / "curve_00.txt");
    double angle = 0, thickness = 0;
    std::size_t count = 0;
    in >> angle >> thickness >> count;
    EXPECT_EQ(thickness, kThickness);
    ASSERT_EQ(count, 40u);
    double upper = 0.0;
    // Strips are 0.2 wide, so the ten centres between 1 and 3 are 1.1 to 2.9. Each value is
    // rounded to float before averaging, like the stored measurements.
    for (int i = 0; i < 10; ++i) upper += static_cast<float>(edge(1.1 + 0.2 * i));
    upper /= 10.0;
    for (std::size_t i = 0; i < count; ++i) {
        double position = 0, measured = 0, simulated = 0;
        in >> position >> measured >> simulated;
        EXPECT_NEAR(simulated, upper, 1e-5) << position;
    }
    for (const char* name : {"data_00.txt", "simulated_00.txt", "final_00.txt"}) EXPECT_TRUE(fs::exists(folder / name));
    fs::remove_all(folder);
}

TEST(GGXTransmissionFitterTest, RecoversTheRoughnessOfADisplacedEdge) {
    EdgeOptimizer optimizer(false);
    // Strips of 0.05 mm: the profile is interpolated linearly between them.
    optimizer.setData({edgeSet(160, [](double y) { return displacedEdge(y, 0.3); })}, kThree);
    GGXTransmissionFitter fitter(createMetricByName("l1"));
    // A mean scattering of 1 maps to a compensation of 1, so the fitter's displacement is
    // unscaled, as in displacedEdge, and the result can be compared with 0.3 directly.
    TranslucentMaterial material = materialOf(kThree, 0.1f, 1.0f);
    material.ior = kIor;
    RecordingListener listener;
    const auto result = fitter.refineParameters(&optimizer, material, &listener);
    ASSERT_EQ(result.errors.size(), 1u);
    ASSERT_TRUE(material.transmissionLobe);
    EXPECT_NEAR(readResourceValues(*material.transmissionLobe).at(0), 0.3, 0.02);
    EXPECT_EQ(listener.lines.front(), L"Mean sigma_s: 1.000, maps to compensation: 1.000\n");
    EXPECT_EQ(listener.lines.back().rfind(L"Finished after ", 0), 0u);
    EXPECT_EQ(fitter.getName(), "ggx-transmission");
    EXPECT_EQ(fitter.getDescription(), L"GGX transmission lobe");
}

TEST(GGXTransmissionFitterTest, ARestartAddsTheFirstRunsIterations) {
    EdgeOptimizer optimizer(false);
    optimizer.setData({edgeSet(40, [](double y) { return displacedEdge(y, 0.3); })}, kThree);
    // This metric leaves the error high enough after the first run to trigger the restart. The cap
    // of 15 set below holds for a run, not for the sum of both.
    GGXTransmissionFitter fitter(std::make_shared<ThresholdMetric>(0.0, -1.0, 10.0));
    fitter.maxIterations = 15;
    TranslucentMaterial material = materialOf(kThree, 0.1f, 1.0f);
    RecordingListener listener;
    fitter.refineParameters(&optimizer, material, &listener);
    int restarts = 0;
    int iterations = 0;
    for (const std::wstring& line : listener.lines) {
        restarts += line == L"Restarting because error still high\n" ? 1 : 0;
        iterations += line.rfind(L"Roughness ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(restarts, 1);
    const std::wstring& last = listener.lines.back();
    // The prefix has to be confirmed before parsing: it is 15 characters long, and std::stoi
    // throws when no number follows it.
    ASSERT_EQ(last.rfind(L"Finished after ", 0), 0u);
    EXPECT_GT(std::stoi(last.substr(15)), 15);
    EXPECT_LE(std::stoi(last.substr(15)), iterations);
}

}  // namespace
}  // namespace KORVELT::translucency
