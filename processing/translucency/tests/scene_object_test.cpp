/*
 * Checks how SceneObject links neighbours and chains its geometry and material when it connects
 * two points, and then the optics helpers for frames, refraction and cosine sampling. The stub
 * geometry records its arguments and returns fixed hits; the stub material records what it
 * receives and returns fixed values. A connection can therefore be followed from the caller
 * through the geometry into the material and back to the outputs. The optics tests need no stubs
 * and compare with hand-computed vectors, Snell's law and known integrals.
 */
#include "processing/translucency/scene_object.h"

#include <cmath>

#include <gtest/gtest.h>

#include "processing/translucency/material.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using test_support::kPi;
using test_support::length;

// Compares component by component with an absolute tolerance, so a failure names the component
// that is off.
void expectNear(const Vector3d& actual, const Vector3d& expected, double tolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// A shape whose connection tests succeed or fail as told and record what they were given.
class StubGeometry : public Geometry {
public:
    bool intersect(const Ray&, SurfaceHit&, double, double*) const override { return false; }
    bool escapes(const Vector3d& start, const Vector3d& target, float iorInside, float iorOutside, SurfaceHit& exit,
                 double* exitDistance) const override {
        seenStart = start;
        seenTarget = target;
        seenInside = iorInside;
        seenOutside = iorOutside;
        // The arguments are recorded before this exit, but the outputs are not touched, which the
        // failure case at the end of the connection test relies on.
        if (!succeed) return false;
        exit.position = {0.0, 0.0, 1.0};
        *exitDistance = 2.5;
        return true;
    }
    bool traverse(const Vector3d& start, const Vector3d& target, float iorBefore, float iorInside, float iorOutside,
                  SurfaceHit& entry, SurfaceHit& exit, Vector3d& direction, double*,
                  double* exitDistance) const override {
        seenStart = start;
        seenTarget = target;
        seenBefore = iorBefore;
        seenInside = iorInside;
        seenOutside = iorOutside;
        if (!succeed) return false;
        // Entry and exit get different positions so that the test can tell which of the two the
        // material was handed.
        entry.position = {0.0, 0.0, 1.0};
        exit.position = {0.0, 0.0, 0.0};
        direction = {0.0, 0.0, -1.0};
        *exitDistance = 1.5;
        return true;
    }

    // Set by the test to choose the outcome of both connection calls. The recording fields are
    // mutable because the overridden methods are const.
    bool succeed = true;
    mutable Vector3d seenStart{}, seenTarget{};
    mutable float seenBefore = 0, seenInside = 0, seenOutside = 0;
};

class StubMaterial : public Material {
public:
    // The index 1.5 differs from the indices the tests pass for the surroundings, so a mix-up
    // between them becomes visible.
    StubMaterial() : Material(1.5f, 1) {}

    RenderSpectrumT<float> transmittance(double) const override { return {}; }
    int getSampleDimension() const override { return 1; }
    int getDistanceSampleDimension() const override { return 2; }
    ScatterSample sampleScattering(const SurfaceHit&, const Vector3d&, float, PathSampleGenerator&) const override {
        return {};
    }
    bool isSpecular() const override { return true; }
    RenderSpectrumT<float> evaluate(const SurfaceHit&, const Vector3d&, float, const Vector3d&,
                                    double*) const override {
        return {};
    }
    double pdf(const SurfaceHit&, const Vector3d&, const Vector3d&) const override { return 0.0; }
    PhaseSample samplePhaseFunction(const Vector3d&, PathSampleGenerator&) const override { return {}; }
    double evaluatePhaseFunction(const Vector3d&, const Vector3d&, double*) const override { return 0.0; }
    DistanceSample sampleDistance(double, PathSampleGenerator&) const override { return {}; }
    double passProbability(double) const override { return 1.0; }
    // Returns 0.5 with density 0.25, while the entry-to-exit version returns 0.75 with 0.5; the
    // different pairs show which of the two methods SceneObject called.
    void connectThroughBoundary(const Vector3d& inside, SurfaceHit& interaction, const Vector3d& outsidePoint,
                                float outsideIor, RenderSpectrumT<float>& values, double& pdfOut) const override {
        ++calls;
        seenPoint = inside;
        seenOutsidePoint = outsidePoint;
        seenHit = interaction.position;
        seenIorB = outsideIor;
        values.fill(0.5f, 1);
        pdfOut = 0.25;
    }
    void connectEntryToExit(float iorEntry, const SurfaceHit& entry, const Vector3d& entryDirection, SurfaceHit& exit,
                            const Vector3d& outsidePoint, float iorExit, RenderSpectrumT<float>& values,
                            double& pdfOut) const override {
        // Both connection methods share this counter, so a single zero proves that neither ran.
        ++calls;
        seenIorA = iorEntry;
        seenHit = entry.position;
        seenDirection = entryDirection;
        seenPoint = exit.position;
        seenOutsidePoint = outsidePoint;
        seenIorB = iorExit;
        values.fill(0.75f, 1);
        pdfOut = 0.5;
    }
    bool isNonScattering() const override { return false; }
    bool isOpaque() const override { return false; }
    void update() override {}

    mutable int calls = 0;
    mutable Vector3d seenPoint{}, seenOutsidePoint{}, seenHit{}, seenDirection{};
    mutable float seenIorA = 0, seenIorB = 0;
};

TEST(SceneObjectTest, NeighboursAreSymmetricAndListedOnce) {
    SceneObject a(nullptr, nullptr), b(nullptr, nullptr), c(nullptr, nullptr);
    a.addNeighbour(b);
    // Neither repeating the call nor making it from the other side may add a second entry, since
    // the first call already entered both directions.
    a.addNeighbour(b);
    b.addNeighbour(a);
    EXPECT_EQ(a.neighbours, std::vector<const SceneObject*>{&b});
    EXPECT_EQ(b.neighbours, std::vector<const SceneObject*>{&a});
    EXPECT_TRUE(a.isNeighbour(&b));
    EXPECT_TRUE(b.isNeighbour(&a));
    EXPECT_FALSE(a.isNeighbour(&a));
    EXPECT_FALSE(a.isNeighbour(&c));

    // An object linked to itself is both sides of the symmetric insertion, yet it must be listed
    // once, not twice.
    c.addNeighbour(c);
    EXPECT_EQ(c.neighbours, std::vector<const SceneObject*>{&c});
}

TEST(SceneObjectTest, ConnectionsRunTheGeometryThenTheMaterial) {
    StubGeometry geometry;
    StubMaterial material;
    const SceneObject object(&material, &geometry);
    const Vector3d inside{0.0, 0.0, 0.5}, light{0.0, 0.0, 10.0};

    SurfaceHit exit;
    RenderSpectrumT<float> values;
    double pdf = 0.0, distance = 0.0;
    // The stub geometry places the exit at z = 1, and the material must see that same hit. This
    // shows that the geometry runs first and that its result is passed on.
    ASSERT_TRUE(object.connectThroughBoundary(inside, light, 1.0f, exit, values, pdf, &distance));
    EXPECT_EQ(geometry.seenInside, 1.5f);  // the material's index
    EXPECT_EQ(geometry.seenOutside, 1.0f);
    EXPECT_EQ(distance, 2.5);
    EXPECT_EQ(material.seenPoint, inside);
    EXPECT_EQ(material.seenOutsidePoint, light);
    EXPECT_EQ(material.seenHit, (Vector3d{0.0, 0.0, 1.0}));
    EXPECT_EQ(values.values[0], 0.5f);
    EXPECT_EQ(pdf, 0.25);
    // The stub writes through the distance pointer without testing it. Passing null here therefore
    // shows that the object gives the geometry a valid pointer of its own when the caller does not
    // want the distance.
    EXPECT_TRUE(object.connectThroughBoundary(inside, light, 1.0f, exit, values, pdf, nullptr));

    SurfaceHit entry;
    Vector3d direction{};
    // Three different indices are in play, 1.2 before, 1.5 inside and 1.1 behind, so any swap on
    // the way to the geometry or the material is caught.
    ASSERT_TRUE(object.connectEntryToExit(light, inside, 1.2f, 1.1f, entry, exit, direction, values, pdf, &distance));
    EXPECT_EQ(geometry.seenBefore, 1.2f);
    EXPECT_EQ(geometry.seenInside, 1.5f);
    EXPECT_EQ(geometry.seenOutside, 1.1f);
    EXPECT_EQ(distance, 1.5);
    EXPECT_EQ(material.seenIorA, 1.2f);
    EXPECT_EQ(material.seenIorB, 1.1f);
    // This direction was produced by the geometry's traverse; the caller passed in a zero vector.
    EXPECT_EQ(material.seenDirection, (Vector3d{0.0, 0.0, -1.0}));
    EXPECT_EQ(material.seenOutsidePoint, inside);
    EXPECT_EQ(values.values[0], 0.75f);
    EXPECT_EQ(pdf, 0.5);

    // A failed geometry test leaves the material and the outputs alone.
    geometry.succeed = false;
    material.calls = 0;
    // A value that no connection would produce, so a write to the distance after a failed test
    // would be noticed.
    distance = -1.0;
    EXPECT_FALSE(object.connectThroughBoundary(inside, light, 1.0f, exit, values, pdf, &distance));
    EXPECT_FALSE(object.connectEntryToExit(light, inside, 1.0f, 1.0f, entry, exit, direction, values, pdf, &distance));
    EXPECT_EQ(material.calls, 0);
    EXPECT_EQ(distance, -1.0);
}

TEST(OpticsTest, LocalToWorldUsesTangentTimesNormal) {
    SurfaceHit frame;
    frame.normal = {0.0, 0.0, 1.0};
    frame.tangent = {1.0, 0.0, 0.0};
    // The second axis is tangent x normal, here (1, 0, 0) x (0, 0, 1) = (0, -1, 0). The opposite
    // order of the product would flip the sign and mirror the frame.
    EXPECT_EQ(localToWorld(frame, {0.0, 1.0, 0.0}), (Vector3d{0.0, -1.0, 0.0}));
    EXPECT_EQ(localToWorld(frame, {1.0, 0.0, 0.0}), (Vector3d{1.0, 0.0, 0.0}));
    // The result keeps the length of the input; nothing is normalised.
    EXPECT_EQ(localToWorld(frame, {0.0, 0.0, 2.0}), (Vector3d{0.0, 0.0, 2.0}));
    frame.normal = {1.0, 0.0, 0.0};
    frame.tangent = {0.0, 0.0, 1.0};
    // Now tangent x normal is (0, 1, 0), so the sum is 1 * (0, 0, 1) + 2 * (0, 1, 0) + 3 * (1, 0,
    // 0) = (3, 2, 1).
    EXPECT_EQ(localToWorld(frame, {1.0, 2.0, 3.0}), (Vector3d{3.0, 2.0, 1.0}));
}

TEST(OpticsTest, RefractDirectionEdgeCases) {
    Vector3d out{9.0, 9.0, 9.0};
    const Vector3d oblique{0.6, 0.0, -0.8};
    // The return value tells whether the ray was totally reflected. With equal indices the
    // direction must come through exactly, hence the comparison without a tolerance.
    EXPECT_FALSE(refractDirection({0.0, 0.0, 1.0}, oblique, 1.3f, 1.3f, out));
    EXPECT_EQ(out, oblique);

    // Entering head-on: unchanged.
    EXPECT_FALSE(refractDirection({0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}, 1.5f, 1.0f, out));
    expectNear(out, {0.0, 0.0, -1.0}, 1e-15);

    // Leaving 1.5 into 1.0 at sin 0.8 > 1 / 1.5: totally reflected, out untouched.
    out = {9.0, 9.0, 9.0};
    // The direction points along the normal, so the ray is leaving: 1.5 * 0.8 = 1.2 exceeds 1 and
    // no refracted direction exists.
    EXPECT_TRUE(refractDirection({0.0, 0.0, 1.0}, {0.8, 0.0, 0.6}, 1.5f, 1.0f, out));
    EXPECT_EQ(out, (Vector3d{9.0, 9.0, 9.0}));
    // Just below the critical angle it refracts, nearly grazing.
    const double s = 1.0 / 1.5 - 1e-6;
    EXPECT_FALSE(refractDirection({0.0, 0.0, 1.0}, {s, 0.0, std::sqrt(1.0 - s * s)}, 1.5f, 1.0f, out));
    // The sine outside is 1.5 * s = 1 - 1.5e-6, just short of grazing.
    EXPECT_GT(out[0], 0.999);
}

// Snell's law over a grid of angles, both ways through the boundary and on both sides of the
// normal, and refracting the result back gives the input.
TEST(OpticsTest, RefractDirectionFollowsSnellAndIsReversible) {
    const Vector3d n{0.0, 0.0, 1.0};
    const float inside = 1.5f, outside = 1.0f;
    for (int side = 0; side < 2; ++side) {
        // side 0 enters from above (index `outside`), side 1 leaves from below.
        const double nFrom = side == 0 ? outside : inside;
        const double nTo = side == 0 ? inside : outside;
        // Angles run from 0 to 85 degrees in steps of 5. Exactly 90 is left out, as a ray in the
        // surface belongs to neither side.
        for (int k = 0; k <= 17; ++k) {
            const double theta = k * 5.0 * kPi / 180.0;
            for (double phi : {0.0, 1.0, 2.5}) {
                SCOPED_TRACE(::testing::Message() << "side " << side << " theta " << theta << " phi " << phi);
                const double z = side == 0 ? -std::cos(theta) : std::cos(theta);
                const Vector3d d{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), z};
                Vector3d t{};
                const bool reflected = refractDirection(n, d, inside, outside, t);
                const double sinOut = nFrom / nTo * std::sin(theta);
                // This happens only when leaving, from 45 degrees on: 1.5 * sin 40 is about 0.96
                // and 1.5 * sin 45 about 1.06. The remaining checks are skipped because there is
                // no refracted direction to test.
                if (sinOut > 1.0) {
                    EXPECT_TRUE(reflected);
                    continue;
                }
                ASSERT_FALSE(reflected);
                EXPECT_NEAR(length(t), 1.0, 1e-12);
                // Through the boundary, Snell's sine, in the plane of incidence.
                EXPECT_GT(t[2] * d[2], 0.0);
                const double sinT = std::sqrt(t[0] * t[0] + t[1] * t[1]);
                EXPECT_NEAR(nTo * sinT, nFrom * std::sin(theta), 1e-12);
                // The z component of t x d vanishes when their parts along the surface are
                // parallel, which keeps the refracted ray in the plane of incidence.
                EXPECT_NEAR(t[0] * d[1] - t[1] * d[0], 0.0, 1e-12);

                // Back along the reversed ray: the reversed input.
                Vector3d back{};
                // The indices are passed in the same order as before. The function tells entering
                // from leaving by the direction's sign against the normal, and the reversed ray
                // crosses from the other side.
                ASSERT_FALSE(refractDirection(n, {-t[0], -t[1], -t[2]}, inside, outside, back));
                expectNear(back, {-d[0], -d[1], -d[2]}, 1e-12);
            }
        }
    }
}

TEST(OpticsTest, CosineHemisphereSamples) {
    // A first number of 0 gives the pole whatever the second is, and 1 gives the rim, where z is
    // exactly 0.
    EXPECT_EQ(sampleCosineHemisphere(0.0, 0.3), (Vector3d{0.0, 0.0, 1.0}));
    const Vector3d edge = sampleCosineHemisphere(1.0, 0.0);
    EXPECT_EQ(edge, (Vector3d{1.0, 0.0, 0.0}));

    // Density cos / pi: E[cos] = 2/3 and E[cos^2] = 1/2, and every sample is a unit vector
    // of the upper hemisphere. A midpoint grid of 200 x 200 integrates both to about 1e-5.
    const int n = 200;
    double sumCos = 0.0, sumCos2 = 0.0, sumX = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Midpoints keep both numbers strictly between 0 and 1, so the two extremes checked
            // above do not enter the sums.
            const Vector3d w = sampleCosineHemisphere((i + 0.5) / n, (j + 0.5) / n);
            ASSERT_NEAR(length(w), 1.0, 1e-12);
            ASSERT_GE(w[2], 0.0);
            sumCos += w[2];
            sumCos2 += w[2] * w[2];
            sumX += w[0];
        }
    }
    const double count = double(n) * n;
    EXPECT_NEAR(sumCos / count, 2.0 / 3.0, 1e-4);
    EXPECT_NEAR(sumCos2 / count, 0.5, 1e-4);
    // The tolerance is much tighter than for the cosines because the evenly spaced azimuths cancel
    // in opposite pairs, leaving only rounding.
    EXPECT_NEAR(sumX / count, 0.0, 1e-9);
}

}  // namespace
}  // namespace KORVELT::translucency
