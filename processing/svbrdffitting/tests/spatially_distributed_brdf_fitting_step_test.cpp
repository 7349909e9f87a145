/*
 * Checks how one BRDF is fitted over a whole cluster of pixels whose normals and anisotropy angles
 * differ. Each pixel's view and light directions are turned into the frame of the cluster's mean
 * normal, the fitter runs on the turned samples, and its result goes back to the covered pixels
 * while each keeps its own normal and angle. The first test checks the rotation matrix alone; the
 * next two run the step through the fixture's input and fitting data, one with a recording fitter;
 * the last checks the error map before a fit.
 */
#include "processing/svbrdffitting/spatially_distributed_brdf_fitting_step.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include <boost/make_shared.hpp>

#include "processing/fitting/brdf_input_samples.h"
#include "processing/svbrdffitting/tests/brdf_fitting_step_fixture.h"

namespace spatially_distributed_step_test {

using namespace KORVELT::fitting::svbrdffitting;
using Vec = std::array<float, 3>;

// Makes execInternal callable from the tests, so that the step runs without a surrounding chain.
class OpenStep : public SpatiallyDistributedBrdfFittingStep<float> {
public:
    using SpatiallyDistributedBrdfFittingStep<float>::SpatiallyDistributedBrdfFittingStep;
    using SpatiallyDistributedBrdfFittingStep<float>::execInternal;
};

// Remembers the view and light directions that the fit sees, by pixel column.
class DirectionRecorder : public test::SumFitter {
public:
    // The column alone identifies a pixel because the recording test uses an image with a single
    // row.
    std::map<std::int64_t, std::vector<Vec>> views, lights;

    float fit(const KORVELT::fitting::brdffitting::BrdfInputSamples& samples, float a, float b, float c, float d,
              float* normal, float* rotation, float* diffuse, float* specular, float* lobe, float* fresnel, float* e,
              float* f, float* g, float* h, const std::wstring& name, float i, float* j, float* k) override {
        std::map<std::int32_t, std::int64_t> columnOf;
        // Inverts the map: positions are looked up by pixel, but a sample record carries just the
        // position index.
        for (const auto& entry : samples.getPositions()) columnOf[entry.second] = entry.first.first;
        const auto* record = samples.getSingleChannelHead();
        // The records form a linked list; the sample count ends the walk, not a null link.
        for (std::uint64_t n = 0; n < samples.getNumSingleChannelSamples(); ++n, record = record->next) {
            const std::int64_t x = columnOf.at(record->positionIndex);
            views[x].push_back({record->viewDirection[0], record->viewDirection[1], record->viewDirection[2]});
            const auto& l = record->lights()[0].direction;
            lights[x].push_back({l[0], l[1], l[2]});
        }
        // The base fitter still delivers the result, so recording leaves the step's output
        // unchanged.
        return SumFitter::fit(samples, a, b, c, d, normal, rotation, diffuse, specular, lobe, fresnel, e, f, g, h, name,
                              i, j, k);
    }
};

// The matrix is row-major and multiplies a column vector: m[0] to m[2] give the x component.
Vec rotated(const float (&m)[9], const Vec& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

void expectNear(const Vec& actual, const Vec& expected) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], 1e-6f) << "component " << c;
}

TEST(PixelFrameRotation, TurnsThePixelNormalOntoTheMeanAndThenAboutIt) {
    // The unit normal {s, 0, c} leans 0.5 rad from +z towards +x; {c, 0, -s} is perpendicular to
    // it, as c * s - s * c = 0.
    const float s = std::sin(0.5f), c = std::cos(0.5f);
    const struct {
        const char* name;
        Vec p;
        float phi;
        Vec v;         // a direction
        Vec expected;  // where it ends
    } rows[] = {
        {"equal normals, no angle: unchanged", {0, 0, 1}, 0.0f, {0.6f, 0, 0.8f}, {0.6f, 0, 0.8f}},
        {"equal normals: the angle about the mean", {0, 0, 1}, 0.3f, {0.6f, 0, 0.8f},
         {0.6f * std::cos(0.3f), 0.6f * std::sin(0.3f), 0.8f}},
        {"opposite normals: the angle only", {0, 0, -1}, 0.3f, {0.6f, 0, 0.8f},
         {0.6f * std::cos(0.3f), 0.6f * std::sin(0.3f), 0.8f}},
        {"a tilted normal lands on the mean", {s, 0, c}, 0.0f, {s, 0, c}, {0, 0, 1}},
        {"and its tangent on the mean's", {s, 0, c}, 0.0f, {c, 0, -s}, {1, 0, 0}},
    };
    const float m[3] = {0.0f, 0.0f, 1.0f};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const float p[3] = {row.p[0], row.p[1], row.p[2]};
        float out[9];
        // The mean goes first, then the pixel normal. Opposite normals define no unique turning
        // axis, so that row expects z to stay 0.8 instead of flipping to -0.8.
        pixelFrameRotation(m, p, row.phi, out);
        expectNear(rotated(out, row.v), row.expected);
    }
}

TEST(SpatiallyDistributedBrdfFittingStep, PixelsKeepTheirNormalsAndRotationsAndShareTheRest) {
    // Normals +z, +z, -z and a tilted pair around +z: the mean is +z. Pixel 5 is masked out.
    const float s = std::sin(0.5f), c = std::cos(0.5f);
    // Over the five unmasked pixels the x parts s and -s cancel and z sums to 1 + 1 - 1 + 2 *
    // 0.878 = 2.755, which normalises to +z.
    const Vec normals[6] = {{0, 0, 1}, {0, 0, 1}, {0, 0, -1}, {s, 0, c}, {-s, 0, c}, {0, 0, 1}};
    const float angles[6] = {0.0f, 0.3f, 0.4f, 0.0f, 0.0f, 0.2f};
    test::StepFixture f(6, 1);
    f.input.mask = KORVELT::utils::Texture<float>(6, 1, 1, 1);
    f.input.mask.fill(1.0f);
    f.input.mask.at(5, 0, 0, 0) = 0.0f;
    for (std::uint64_t x = 0; x < 6; ++x) {
        for (int k = 0; k < 3; ++k) f.fd.normal->at(x, 0, 0, k) = normals[x][k];
        f.fd.anisorot->at(x, 0, 0, 0) = angles[x];
        // Each pixel's first light along its own normal (the one below the surface along +z).
        if (x != 2) f.input.at(x, 0)[0].light = normals[x];
    }
    OpenStep step(2, "", L"Fresnel fitting");
    f.attach(step, boost::make_shared<SingleClusterSampleIndexProvider<float>>(nullptr, 0, 0));
    step.initializeProvider = true;
    auto recorder = boost::make_shared<DirectionRecorder>();
    // A fitted rotation of zero leaves each angle as it was, so the angles can be compared exactly
    // below.
    recorder->rotationOut = 0.0f;
    step.initializeThreads([&](auto& fitter, auto&, auto&, auto&) { fitter = recorder; });
    // Taken before the run, since the step writes its results into f.fd itself.
    const FittingData before = f.copy();
    testing::internal::CaptureStdout();
    step.execInternal(f.input, f.fd, nullptr);
    testing::internal::GetCapturedStdout();

    // The directions the fit saw: each pixel's first light lies along the mean; normals along
    // the mean or opposite it only turn their directions by the pixel's angle about it.
    ASSERT_EQ(recorder->lights.size(), 5u);
    for (std::int64_t x = 0; x < 5; ++x) {
        SCOPED_TRACE(x);
        const auto& lights = recorder->lights.at(x);
        ASSERT_EQ(lights.size(), 3u);
        expectNear(lights[0], {0, 0, 1});
        // The tilted pixels 3 and 4 also undergo the turn from their normal to the mean, so this
        // closed form does not hold for them.
        if (x < 3) {
            const float phi = angles[x], t = 0.4f;
            // At angle 0 this light is (0, sin 0.4, cos 0.4). For pixel 1, turned by 0.3, it
            // becomes about (-0.115, 0.372, 0.921).
            expectNear(lights[2], {-std::sin(t) * std::sin(phi), std::sin(t) * std::cos(phi), std::cos(t)});
            expectNear(recorder->views.at(x)[0], {0, 0, 1});
        }
    }

    for (std::uint64_t x = 0; x < 5; ++x) {
        SCOPED_TRACE(x);
        // Exact equality: the turn into the mean's frame must not leak into the stored normals,
        // not even as rounding.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(f.fd.normal->at(x, 0, 0, k), normals[x][k]);
        EXPECT_EQ(f.fd.anisorot->at(x, 0, 0, 0), angles[x]);
        // One fit serves the whole cluster, so its lobe and diffuse values appear in all five
        // covered pixels.
        EXPECT_EQ(f.fd.lobe->at(x, 0, 0, 1), 0.75f);
        EXPECT_EQ(f.fd.diffuse->at(x, 0, 0, 0), f.fd.diffuse->at(0, 0, 0, 0));
    }
    // The masked pixel belongs to no item: its previous values, its error too.
    EXPECT_EQ(f.fd.error->at(5, 0, 0, 0), before.error->at(5, 0, 0, 0));
    EXPECT_EQ(f.fd.lobe->at(5, 0, 0, 1), before.lobe->at(5, 0, 0, 1));
}

// The fixture's fitter returns a rotation of 0.1 here. The first pixel gets 0.2 + 0.1 = 0.3; the
// second reaches 1.6, beyond pi/2, and is brought back by pi to about -1.542, which is the same
// axis for a half-turn symmetric anisotropy.
TEST(SpatiallyDistributedBrdfFittingStep, FittedRotationIsAddedToEachPixelsAngle) {
    test::StepFixture f(2, 1);
    f.fd.anisorot->at(0, 0, 0, 0) = 0.2f;
    f.fd.anisorot->at(1, 0, 0, 0) = 1.5f;
    OpenStep step(1, "", L"");
    f.attach(step, boost::make_shared<SingleClusterSampleIndexProvider<float>>(nullptr, 0, 0));
    step.initializeProvider = true;
    testing::internal::CaptureStdout();
    step.execInternal(f.input, f.fd, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(f.fd.anisorot->at(0, 0, 0, 0), 0.3f);
    EXPECT_FLOAT_EQ(f.fd.anisorot->at(1, 0, 0, 0), 1.6f - 3.1415927f);
}

// Only initialize runs, no fit. A negative value cannot be mistaken for a fitted error, so it
// marks pixels that no work item has reached.
TEST(SpatiallyDistributedBrdfFittingThread, UncoveredPixelsShowMinusOneInTheContext) {
    test::StepFixture f(3, 1);
    SpatiallyDistributedBrdfFittingThread<float> context;
    context.initialize(&f.input, &f.fd);
    for (std::uint64_t x = 0; x < 3; ++x) EXPECT_EQ(context.getMaps().error->at(x, 0, 0, 0), -1.0f);
}

}  // namespace spatially_distributed_step_test
