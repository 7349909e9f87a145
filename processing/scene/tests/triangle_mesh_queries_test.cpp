/*
 * Builds a unit square whose texture coordinates equal its x and y, then queries it in two ways:
 * by casting rays at it and by looking up the surface point that belongs to a texture coordinate.
 * Because of that mapping, the expected positions, normals and tangents can be written down by
 * hand. Ray queries go through the object's scale, rotation and translation, while texture lookups
 * stay in object space. Both are also tried with shortened or emptied normal and tangent data,
 * where (0, 0, 1) stands in.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "processing/scene/triangle_mesh.h"

namespace KORVELT::quenvo {
namespace {

// The unit square in z = 0 as triangles (0, 1, 2) and (0, 2, 3); texture = (x, y).
void makeSquare(TriangleMeshObject& object) {
    object.mesh.setMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}},
                        {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}});
    object.mesh.computeNormalsAndTangents();
    object.updateBounds();
}

void expectNear(const Vector3& a, const Vector3& b, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-5f) << what << " component " << k;
}

TEST(TriangleMeshQueries, RayTest) {
    TriangleMeshObject square;
    makeSquare(square);
    struct Case {
        const char* what;
        // Origin first, then direction; t counts in units of the direction, so a unit vector makes
        // it a distance.
        Ray ray;
        float tMin, tMax;
        bool hit;
        float t;
        Vector3 position;
    };
    const Case cases[] = {
        {"straight down", {{0.25f, 0.5f, 2}, {0, 0, -1}}, 0, 100, true, 2, {0.25f, 0.5f, 0}},
        {"from below", {{0.75f, 0.25f, -3}, {0, 0, 1}}, 0, 100, true, 3, {0.75f, 0.25f, 0}},
        {"parallel to the plane", {{0.5f, 0.5f, 0}, {1, 0, 0}}, -100, 100, false, 0, {}},
        {"t = tMin counts", {{0.5f, 0.25f, 2}, {0, 0, -1}}, 2, 100, true, 2, {0.5f, 0.25f, 0}},
        {"t = tMax counts", {{0.5f, 0.25f, 2}, {0, 0, -1}}, 0, 2, true, 2, {0.5f, 0.25f, 0}},
        {"beyond tMax", {{0.5f, 0.25f, 2}, {0, 0, -1}}, 0, 1.5f, false, 0, {}},
        {"beside the square", {{1.5f, 0.5f, 2}, {0, 0, -1}}, 0, 100, false, 0, {}},
    };
    for (const Case& c : cases) {
        MeshHit hit;
        // A value no case can produce, so a miss that wrote to the hit record would show.
        hit.t = -42;
        EXPECT_EQ(square.intersectRay(c.ray, hit, c.tMin, c.tMax), c.hit) << c.what;
        // The overload without a hit record has to agree with the full one on every case, both
        // ends of the range included.
        EXPECT_EQ(square.intersectRay(c.ray, c.tMin, c.tMax), c.hit) << c.what;
        if (!c.hit) {
            EXPECT_EQ(hit.t, -42) << c.what;
            continue;
        }
        EXPECT_NEAR(hit.t, c.t, 1e-5f) << c.what;
        expectNear(hit.position, c.position, c.what);
        // The normal is not turned towards the ray: "from below" also expects (0, 0, 1).
        expectNear(hit.normal, {0, 0, 1}, c.what);
        expectNear(hit.tangent, {1, 0, 0}, c.what);
        expectNear(hit.texcoord, {c.position[0], c.position[1], 0}, c.what);
    }
}

TEST(TriangleMeshQueries, RayTestEdgesTransformsAndMissingNormals) {
    TriangleMeshObject square;
    makeSquare(square);
    // Each triangle its own normal, so the report tells which triangle won.
    square.mesh.normals = {{0, 0, 1}, {0, 1, 0}};
    // One triple per triangle: the corners of triangle 0 use normal 0, those of triangle 1 use
    // normal 1.
    square.mesh.normalIndices = {{0, 0, 0}, {1, 1, 1}};
    MeshHit hit;
    ASSERT_TRUE(square.intersectRay({{0.5f, 0.5f, 1}, {0, 0, -1}}, hit, 0, 10));  // on the shared diagonal
    expectNear(hit.normal, {0, 1, 0}, "shared edge: the later triangle");

    // Scale 2, rotated a quarter turn about z, moved: the hit lies on the transformed surface and
    // t is the distance divided by the scale.
    square.scale = 2.0f;
    // Row-major, taking (x, y) to (-y, x). The object point (0.5, 0.25, 0) is doubled to (1, 0.5,
    // 0), turned to (-0.5, 1, 0) and moved to (9.5, 1, 0), right under the ray origin below; the
    // distance of 4 gives t = 4 / 2.
    square.rotation = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    square.translation = {10, 0, 0};
    square.mesh.normalIndices.clear();
    ASSERT_TRUE(square.intersectRay({{9.5f, 1.0f, 4}, {0, 0, -1}}, hit, 0, 10));
    EXPECT_NEAR(hit.t, 2.0f, 1e-5f);
    expectNear(hit.position, {9.5f, 1.0f, 0}, "scaled");
    expectNear(hit.normal, {0, 0, 1}, "no normal indices: (0, 0, 1) rotated");
    expectNear(hit.tangent, {0, 1, 0}, "tangent rotated");

    square.rotation = {1, 0, 0, 0, 0, -1, 0, 1, 0};  // about x: (0, 0, 1) -> (0, -1, 0)
    square.scale = 1.0f;
    square.translation = {};
    // The square now stands in the plane y = 0, so the ray has to run along y to meet it.
    ASSERT_TRUE(square.intersectRay({{0.5f, 3, 0.25f}, {0, -1, 0}}, hit, 0, 10));
    expectNear(hit.normal, {0, -1, 0}, "rotated default normal");

    // Tangents shorter than the positions: no reading past them.
    square.mesh.tangents.resize(1);
    ASSERT_TRUE(square.intersectRay({{0.5f, 3, 0.25f}, {0, -1, 0}}, hit, 0, 10));
    // One tangent is still stored, yet the result is the pure default turned to (0, -1, 0), not a
    // blend with it.
    expectNear(hit.tangent, {0, -1, 0}, "missing tangents read (0, 0, 1)");
}

TEST(TriangleMeshQueries, TextureSpaceLookup) {
    TriangleMeshObject square;
    makeSquare(square);
    square.scale = 5.0f;  // object space: the transform is not applied
    struct Case {
        const char* what;
        float u, v;
        bool nearest;
        bool found;
        Vector3 position;
    };
    const Case cases[] = {
        {"inside", 0.75f, 0.25f, false, true, {0.75f, 0.25f, 0}},
        {"inside the second triangle", 0.25f, 0.75f, false, true, {0.25f, 0.75f, 0}},
        {"just outside, within the tolerance", 1.00005f, 0.5f, false, true, {1.00005f, 0.5f, 0}},
        {"outside", 1.5f, 0.5f, false, false, {}},
        {"outside, nearest: extrapolated", 1.5f, 0.5f, true, true, {1.5f, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        MeshHit hit;
        // The lookup takes its input from hit.texcoord and must leave both that and t as they
        // were.
        hit.t = 7;
        hit.texcoord = {c.u, c.v, 0};
        EXPECT_EQ(square.locateSurfacePoint(hit, c.nearest), c.found) << c.what;
        if (!c.found) continue;
        expectNear(hit.position, c.position, c.what);
        expectNear(hit.normal, {0, 0, 1}, c.what);
        expectNear(hit.tangent, {1, 0, 0}, c.what);
        EXPECT_EQ(hit.t, 7) << c.what;
        EXPECT_EQ(hit.texcoord[0], c.u) << c.what;
    }
    // Short normal and tangent arrays read (0, 0, 1) where they end.
    square.mesh.normals.resize(1);
    square.mesh.tangents.clear();
    MeshHit hit;
    hit.texcoord = {0.75f, 0.25f, 0};
    ASSERT_TRUE(square.locateSurfacePoint(hit, false));
    expectNear(hit.normal, {0, 0, 1}, "short normals");
    expectNear(hit.tangent, {0, 0, 1}, "no tangents");
    TriangleMeshObject empty;
    // Even the nearest search needs at least one triangle.
    EXPECT_FALSE(empty.locateSurfacePoint(hit, true));
}

}  // namespace
}  // namespace KORVELT::quenvo
