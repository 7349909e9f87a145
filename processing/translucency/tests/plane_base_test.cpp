/*
 * Checks the frame a plane builds from its position, normal and up vector, then which rays meet it
 * and where. One table sends each ray through the same calls, against the endless plane or one cut
 * to a rectangle. Rays along z keep the numbers plain: u is the ray's x, and the distance is the
 * gap in z.
 */
#include <gtest/gtest.h>

#include "processing/translucency/plane_base.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using test_support::dot;
using test_support::length;

TEST(PlaneBase, FrameIsOrthonormalAndUpAlongNormalStillGivesOne) {
    const PlaneBase plain({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    EXPECT_NEAR(plain.axisU[0], 1.0, 1e-15);
    EXPECT_NEAR(plain.axisV[1], 1.0, 1e-15);
    // Up is parallel to the normal here, so it gives no direction in the plane and another has to
    // be found.
    const PlaneBase parallel({0, 0, 0}, {0, 0, 2}, {0, 0, 1});
    for (const PlaneBase* p : {&plain, &parallel}) {
        EXPECT_NEAR(length(p->axisU), 1.0, 1e-12);
        EXPECT_NEAR(length(p->axisV), 1.0, 1e-12);
        EXPECT_NEAR(dot(p->axisU, p->axisV), 0.0, 1e-12);
        EXPECT_NEAR(dot(p->axisU, p->normal), 0.0, 1e-12);
    }
}

TEST(PlaneBase, RayHitTable) {
    PlaneBase plane({0, 0, 1}, {0, 0, 1}, {1, 0, 0});
    struct Case {
        Ray ray;
        bool bounded;
        bool hits;
        double t;
    } cases[] = {
        {{{0, 0, 0}, {1, 0, 0}}, false, false, 0.0},               // parallel
        {{{0, 0, 1.000005}, {0, 0, 1}}, false, true, -5e-6},        // just behind the origin
        {{{0, 0, 1.0001}, {0, 0, 1}}, false, false, -1e-4},         // too far behind
        {{{0.5, 0.25, 3}, {0, 0, -1}}, true, true, 2.0},            // on the edge
        {{{0.5000001, 0.0, 3}, {0, 0, -1}}, true, false, 2.0},      // just outside
    };
    for (const Case& c : cases) {
        plane.bounded = c.bounded;
        // The rectangle reaches half its size each way: 0.5 in u and 0.25 in v, which the edge row
        // just meets.
        plane.size[0] = 1.0;
        plane.size[1] = 0.5;
        plane.updateFrame();
        SurfaceHit hit;
        double t = 123.0;
        EXPECT_EQ(plane.intersectPlane(c.ray, hit, &t), c.hits) << c.ray.origin[2];
        // A miss may leave t at 123; if it was written, it must be the row's distance.
        if (c.hits || t != 123.0) {
            EXPECT_NEAR(t, c.t, 1e-9);
        }
        if (c.hits) {
            EXPECT_NEAR(hit.u, c.ray.origin[0], 1e-9);
            EXPECT_EQ(hit.tangent, plane.axisU);
            EXPECT_EQ(hit.normal, plane.normal);
        }
    }
}

}  // namespace
}  // namespace KORVELT::translucency
