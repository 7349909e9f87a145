/*
 * Checks light sources and apertures against values worked out by hand: directions, weights, flux,
 * names and sizes. Every random engine starts from the seed 5489, so the draws repeat, and
 * comparing an engine with an unused twin shows whether a call changed its state. Cones that leave
 * nothing, or almost nothing, of the hemisphere must end in an exception, not in an endless loop.
 */
#include "libs/measurement/geometry/sample_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <numeric>
#include <string>
#include <thread>

#include "libs/measurement/geometry/aperture.h"

namespace sample_source_test {

using namespace ov::measurement::geometry;
using Vector3 = ov::MatrixT<double, 3, 1>;
constexpr double kPi = 3.141592653589793;
double rad(double deg) { return deg / 180.0 * kPi; }

// The start value 0.0 makes the running total a double; with a plain 0 it would be an int, and
// adding weights of 0.001 would give 0.
template <class Samples>
double weightSum(const Samples& samples) {
    return std::accumulate(samples.begin(), samples.end(), 0.0, [](double sum, const auto& s) { return sum + s.weight; });
}

TEST(SingleDirection, DirectionFluxAndSamples) {
    EXPECT_EQ(SingleDirection(0, 0).getDirection(), Vector3(0.0, 0.0, 1.0));
    const SingleDirection side(90, 0);
    EXPECT_DOUBLE_EQ(side.getDirection()[0], 1.0);
    EXPECT_NEAR(side.getDirection()[2], 6.1e-17, 1e-18);
    EXPECT_DOUBLE_EQ(SingleDirection(0, 0).getIdealLambertianRadiantFlux(), 1.0 / kPi);

    // A single direction has nothing to draw: asking for 0 or 5 samples gives one of weight 1, and
    // the engine must still equal its twin afterwards.
    std::mt19937 engine(5489), untouched(5489);
    for (std::size_t n : {std::size_t{0}, std::size_t{5}}) {
        const auto samples = side.getDirectionSamples(n, engine);
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0].weight, 1.0);
    }
    EXPECT_EQ(engine, untouched);
}

TEST(IdealAnnularIllumination, AllSamplesOnTheRing) {
    const IdealAnnularIllumination ring(45);
    EXPECT_NEAR(ring.getInclination(), 45.0, 1e-12);
    EXPECT_DOUBLE_EQ(ring.getIdealLambertianRadiantFlux(), std::cos(rad(45)) / kPi);
    std::mt19937 engine(5489);
    const auto samples = ring.getDirectionSamples(1000, engine);
    ASSERT_EQ(samples.size(), 1000u);
    for (const auto& s : samples) {
        EXPECT_DOUBLE_EQ(s.direction[2], std::cos(rad(45)));
        // One division can be compared exactly, but adding the weight 1000 times rounds, hence the
        // tolerance on the sum below.
        EXPECT_EQ(s.weight, 1.0 / 1000);
    }
    EXPECT_NEAR(weightSum(samples), 1.0, 1e-12);
    EXPECT_TRUE(ring.getDirectionSamples(0, engine).empty());
}

TEST(IdealDiffuseIllumination, HemisphereSamplesOutsideTheExcludedCone) {
    const IdealDiffuseIllumination open(IdealDiffuseIllumination::Orientation::Reflection, std::nullopt);
    EXPECT_EQ(open.getIdealLambertianRadiantFlux(), 1.0);
    EXPECT_EQ(open.getExcludedDirectionCone().getCentralDirection(), Vector3(0.0, 0.0, 1.0));
    EXPECT_EQ(open.getExcludedDirectionCone().getApexAngle(), 0.0);
    std::mt19937 engine(5489);
    for (const auto& s : open.getDirectionSamples(500, engine)) {
        EXPECT_GE(s.direction[2], 0.0);
        EXPECT_LT(s.direction[2], 1.0);
        EXPECT_NEAR(std::hypot(s.direction[0], s.direction[1], s.direction[2]), 1.0, 1e-12);
    }

    // A unit axis tilted 8 degrees from +z towards -x. The cone takes its full apex angle, so 20
    // means 10 degrees to each side, and a direction outside it has a dot product with the axis of
    // at most cos(10°), about 0.985.
    const Vector3 axis(-std::sin(rad(8)), 0.0, std::cos(rad(8)));
    const IdealDiffuseIllumination::DirectionCone cone(axis, 20);
    EXPECT_NEAR(cone.getApexAngle(), 20.0, 1e-9);
    const IdealDiffuseIllumination trapped(IdealDiffuseIllumination::Orientation::Reflection, cone);
    const auto samples = trapped.getDirectionSamples(2000, engine);
    ASSERT_EQ(samples.size(), 2000u);
    for (const auto& s : samples) {
        const double dot = s.direction[0] * axis[0] + s.direction[1] * axis[1] + s.direction[2] * axis[2];
        EXPECT_LE(dot, std::cos(rad(10)));
    }
    EXPECT_NEAR(weightSum(samples), 1.0, 1e-9);
}

TEST(IdealDiffuseIllumination, ConeBoundaryIsNotInside) {
    const IdealDiffuseIllumination::DirectionCone cone(Vector3(0.0, 0.0, 1.0), 90);
    // An apex of 90 puts the boundary 45 degrees from +z, which is where this vector points; it
    // has to count as outside.
    const Vector3 onBoundary(std::sin(rad(45)), 0.0, std::cos(rad(45)));
    EXPECT_FALSE(cone.inCone(onBoundary));
    EXPECT_TRUE(cone.inCone(Vector3(0.0, 0.0, 1.0)));
}

// Sampling by rejection would never end: such cones are refused.
TEST(IdealDiffuseIllumination, ConeCoveringTheHemisphereIsRefused) {
    for (double apex : {180.0, 200.0, 360.0}) {
        const IdealDiffuseIllumination::DirectionCone cone(Vector3(0.0, 0.0, 1.0), apex);
        EXPECT_THROW(IdealDiffuseIllumination(IdealDiffuseIllumination::Orientation::Reflection, cone), std::invalid_argument) << apex;
    }
    // The check does not take the axis as a unit vector: a long one shrinks the part left over.
    const double inf = std::numeric_limits<double>::infinity();
    // For the axis (0, 0, 1e6) and apex 90 the dot product is 1e6 * z and the limit is cos(45°),
    // about 0.707, so only directions with z up to about 7.1e-7 stay outside the cone.
    const struct {
        const char* label;
        Vector3 axis;
        double apex;
    } longAxes[] = {
        {"(0, 0, 1e300), apex 0", Vector3(0.0, 0.0, 1e300), 0.0},
        {"(0, 0, 1e6), apex 90", Vector3(0.0, 0.0, 1e6), 90.0},
        {"infinite", Vector3(inf, 0.0, 0.0), 10.0},
    };
    for (const auto& c : longAxes) {
        const IdealDiffuseIllumination::DirectionCone cone(c.axis, c.apex);
        EXPECT_THROW(IdealDiffuseIllumination(IdealDiffuseIllumination::Orientation::Reflection, cone), std::invalid_argument)
            << c.label;
    }
    // The half-angle of 85 degrees leaves a band 5 degrees high above the horizon, which is still
    // enough to sample.
    const IdealDiffuseIllumination::DirectionCone wide(Vector3(0.0, 0.0, 1.0), 170);
    const IdealDiffuseIllumination ok(IdealDiffuseIllumination::Orientation::Reflection, wide);
    std::mt19937 engine(5489);
    EXPECT_EQ(ok.getDirectionSamples(10, engine).size(), 10u);
}

// A cone tilted one radian from the horizon that leaves 2e-6 of dot product above the smallest
// passes the check, but the sliver it leaves is far below one draw in a million: the sampling
// fails instead of spinning. It runs on its own thread, so a spin fails the test within 20 s.
TEST(IdealDiffuseIllumination, SamplingASliverEndsWithAnError) {
    const Vector3 axis(std::cos(1.0), 0.0, std::sin(1.0));
    // Over the hemisphere the dot product with this axis is smallest at (-1, 0, 0), where it is
    // -cos(1), about -0.5403. The limit sits 2e-6 above that, which gives an apex of about 245.4
    // degrees.
    const double cosine = -std::cos(1.0) + 2e-6;
    const IdealDiffuseIllumination::DirectionCone cone(axis, 2.0 * std::acos(cosine) * 180.0 / kPi);
    // The task shares ownership because the detached thread can outlive this test body after a
    // timeout; a captured reference to a local would then dangle.
    const auto sliver = std::make_shared<const IdealDiffuseIllumination>(IdealDiffuseIllumination::Orientation::Reflection, cone);
    std::packaged_task<std::string()> task([sliver] {
        std::mt19937 engine(5489);
        try {
            sliver->getDirectionSamples(3, engine);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("sampled");
    });
    // The future has to be taken before the task is moved into the thread, since a moved-from
    // packaged_task has no shared state.
    auto outcome = task.get_future();
    // Detached, because joining a spinning thread would hang the test itself.
    std::thread(std::move(task)).detach();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(outcome.get(), "the excluded cone leaves too few directions of the hemisphere to sample");
}

TEST(Apertures, NamesSizesAndLocations) {
    const DiscAperture d2(2.0, L"");
    EXPECT_EQ(d2.getName(), L"4.0 mm");
    EXPECT_EQ(d2.getDiameterMM(), 4.0);
    EXPECT_EQ(DiscAperture(7.5, L"").getName(), L"15.0 mm");
    EXPECT_EQ(DiscAperture(7.5, L"MAV").getName(), L"MAV");
    EXPECT_EQ(d2.getLocationMM(0.5, 0.5), Vector3(0.0, 0.0, 0.0));

    const RectangularAperture r({10, 8}, L"");
    EXPECT_EQ(r.getName(), L"10.0 x 8.0 mm");
    EXPECT_DOUBLE_EQ(r.getDiameterMM(), std::sqrt(164.0));
    EXPECT_EQ(r.getRectangleMM(), ov::HalfOpenRect<double>(-5, -4, 10, 8));
    const RectangularAperture moved({10, 8}, {1, 2}, L"");
    EXPECT_EQ(moved.getLocationMM(0.5, 0.5), Vector3(1.0, 2.0, 0.0));
    // Relative (0, 0) is the corner with the smallest coordinates: the centre (1, 2) less half the
    // size (5, 4) gives (-4, -2).
    EXPECT_EQ(moved.getLocationMM(0, 0), Vector3(-4.0, -2.0, 0.0));
}

TEST(Apertures, Sameness) {
    // Radii 0.00025 apart count as equal and 0.001 apart do not, so the tolerance lies between the
    // two. Different names do not matter, nor do different locations of a rectangle.
    EXPECT_TRUE(DiscAperture(2.0, L"").isSameAperture(DiscAperture(2.0 + 2.5e-4, L"x")));
    EXPECT_FALSE(DiscAperture(2.0, L"").isSameAperture(DiscAperture(2.0 + 1e-3, L"")));
    EXPECT_FALSE(DiscAperture(2.0, L"").isSameAperture(RectangularAperture({4, 4}, L"")));
    EXPECT_TRUE(RectangularAperture({10, 8}, L"").isSameAperture(RectangularAperture({10, 8}, {3, 3}, L"other")));
}

TEST(Apertures, SamplesRepeatWithTheEngineStateAndWeighOne) {
    const DiscAperture disc(2.0, L"");
    // The location is far out on purpose: if it were added to the samples, they would break the
    // limits of 5 and 4 checked below.
    const RectangularAperture rect({10, 8}, {100, 100}, L"");
    std::mt19937 a(5489), b(5489);
    const auto first = disc.getSurfaceSamples(100, a);
    const auto second = disc.getSurfaceSamples(100, b);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].position, second[i].position);
        // Disc positions are fractions of the bounding square, so the disc has its centre at (0.5,
        // 0.5) and a radius of 0.5.
        EXPECT_LE(std::hypot(first[i].position[0] - 0.5, first[i].position[1] - 0.5), 0.5);
    }
    EXPECT_NEAR(weightSum(first), 1.0, 1e-12);
    for (const auto& s : rect.getSurfaceSamples(100, a)) {  // relative to the centre, not normalised
        EXPECT_LE(std::abs(s.position[0]), 5.0);
        EXPECT_LE(std::abs(s.position[1]), 4.0);
    }
    std::mt19937 untouched(5489), engine(5489);
    EXPECT_TRUE(disc.getSurfaceSamples(0, engine).empty());
    EXPECT_EQ(engine, untouched);
    EXPECT_EQ(disc.getSurfaceSample(engine).weight, 1.0);
}

TEST(Apertures, Placeholder) {
    const ov::measurement::serialization_detail::UninitializedAperture placeholder;
    EXPECT_EQ(placeholder.getDiameterMM(), 0.0);
    EXPECT_TRUE(placeholder.getName().empty());
    EXPECT_FALSE(placeholder.isSameAperture(placeholder));
    std::mt19937 engine(5489);
    EXPECT_TRUE(placeholder.getSurfaceSamples(3, engine).empty());
    // Caught by hand because the message is checked too; FAIL() ends the test when nothing is
    // thrown.
    try {
        placeholder.getLocationMM(0.5, 0.5);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "not on aperture");
    }
}

}  // namespace sample_source_test
