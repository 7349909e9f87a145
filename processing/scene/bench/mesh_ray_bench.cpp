// intersectRay of 10^4 seeded rays against a 10^4-triangle mesh (every triangle tested, as the
// query does) against a plain loop over a float copy of the same triangles with the same test,
// in the same run. Prints the ratio baseline time / query time (goal: at least 0.7).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "processing/scene/tests/mesh_grid.h"
#include "processing/scene/triangle_mesh.h"

namespace {

using namespace KORVELT::quenvo;

// Twelve floats per triangle with its corners stored inline, so the baseline loop reads one
// contiguous array and never follows an index.
struct PlainTriangle {
    float p0[3], p1[3], p2[3], n[3];
};

float dotOf(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The query's test on a flat array: nearest t in [tMin, tMax] inside the triangle.
bool plainNearest(const std::vector<PlainTriangle>& triangles, const float* o, const float* d, float tMin, float tMax,
                  float& nearest) {
    bool found = false;
    for (const PlainTriangle& tri : triangles) {
        const float denom = dotOf(d, tri.n);
        // The ray runs almost parallel to the plane; skipping it keeps the division below away
        // from a near-zero denominator.
        if (std::fabs(denom) < 1e-6f) continue;
        const float po[3] = {tri.p0[0] - o[0], tri.p0[1] - o[1], tri.p0[2] - o[2]};
        const float t = dotOf(po, tri.n) / denom;
        // Written as a negated conjunction so that a NaN t, which fails both comparisons, is
        // rejected as well.
        if (!(tMin <= t && t <= tMax)) continue;
        const float w[3] = {o[0] + t * d[0] - tri.p0[0], o[1] + t * d[1] - tri.p0[1], o[2] + t * d[2] - tri.p0[2]};
        const float e1[3] = {tri.p1[0] - tri.p0[0], tri.p1[1] - tri.p0[1], tri.p1[2] - tri.p0[2]};
        const float e2[3] = {tri.p2[0] - tri.p0[0], tri.p2[1] - tri.p0[1], tri.p2[2] - tri.p0[2]};
        const float a = dotOf(e2, e2), b = dotOf(e1, e2), c = dotOf(e1, e1);
        // w is solved as b1 * e1 + b2 * e2 from its dot products with the two edges. With e1 =
        // (1,0,0), e2 = (0,1,0) and w = (0.25,0.5,0): a = 1, b = 0, c = 1, D = -1, so b1 = 0.25
        // and b2 = 0.5, which is inside because the sum 0.75 is at most 1.
        const float D = b * b - a * c;
        const float b1 = (b * dotOf(e2, w) - a * dotOf(e1, w)) / D;
        // The 1e-4 margin keeps a ray that meets a shared edge from slipping between two
        // neighbours through rounding.
        if (b1 < -1e-4f || b1 > 1.0001f) continue;
        const float b2 = (b * dotOf(e1, w) - c * dotOf(e2, w)) / D;
        if (b2 < -1e-4f || b1 + b2 > 1.0001f) continue;
        // Shrinking the local tMax makes later triangles compete against the best hit so far.
        // Without a hit, nearest keeps the caller's value.
        tMax = t;
        nearest = t;
        found = true;
    }
    return found;
}

}  // namespace

int main() {
    // 10^4 triangles: a bumpy 100 x 50 grid over [0, 1]^2.
    TriangleMeshObject mesh;
    test_support::makeGridMesh(mesh, 100, 50, [](float u, float v) {
        return Vec3f{u, v, 0.05f * std::sin(20 * u) * std::cos(13 * v)};
    });
    const std::vector<Vec3f>& positions = mesh.mesh.positions;
    const std::vector<Triple>& triangles = mesh.mesh.vertexIndices;

    std::vector<PlainTriangle> plain;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        PlainTriangle t;
        for (int k = 0; k < 3; ++k) {
            t.p0[k] = positions[triangles[i][0]][k];
            t.p1[k] = positions[triangles[i][1]][k];
            t.p2[k] = positions[triangles[i][2]][k];
            // The mesh's own face normals are copied, not recomputed, so a differing normal cannot
            // be the cause of a disagreement.
            t.n[k] = mesh.mesh.faceNormals[i][k];
        }
        plain.push_back(t);
    }

    // The fixed seed gives the same rays on each run of one build, so timings can be compared.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Ray> rays(10000);
    for (Ray& ray : rays) {
        // Braced initialisers are evaluated left to right, which fixes the order of the random
        // draws. Origins lie above the bumps, whose height stays within 0.05.
        ray.origin = {unit(random), unit(random), 2.0f};
        // Sideways slope is at most 0.1 per axis, so a ray drifts by up to about 0.2 before it
        // reaches the surface, and some near the border can miss.
        Vec3f d = {0.2f * (unit(random) - 0.5f), 0.2f * (unit(random) - 0.5f), -1.0f};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float& c : d) c /= length;
        ray.direction = d;
    }

    double bestQuery = 1e30, bestPlain = 1e30;
    std::size_t hitsQuery = 0, hitsPlain = 0, disagreements = 0;
    for (int repeat = 0; repeat < 3; ++repeat) {
        // -1 marks a miss and cannot be mistaken for a hit, since tMin is 0. Both arrays are
        // allocated before the clock starts.
        std::vector<float> queryT(rays.size(), -1.0f), plainT(rays.size(), -1.0f);
        auto start = std::chrono::steady_clock::now();
        hitsQuery = 0;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            MeshHit hit;
            if (mesh.intersectRay(rays[i], hit, 0.0f, 1e30f)) {
                ++hitsQuery;
                queryT[i] = hit.t;
            }
        }
        // The fastest of the three passes is kept, which damps noise from other load on the
        // machine.
        bestQuery = std::min(bestQuery, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        hitsPlain = 0;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            float t = -1.0f;
            if (plainNearest(plain, rays[i].origin.data(), rays[i].direction.data(), 0.0f, 1e30f, t)) {
                ++hitsPlain;
                plainT[i] = t;
            }
        }
        bestPlain = std::min(bestPlain, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        disagreements = 0;
        // The comparison is exact, so both a last-bit difference in t and a hit against a miss
        // count as one disagreement.
        for (std::size_t i = 0; i < rays.size(); ++i) disagreements += queryT[i] != plainT[i];
    }
    std::printf("rays: %zu, triangles: %zu, hits: %zu (plain loop %zu, %zu disagree)\n", rays.size(), plain.size(),
                hitsQuery, hitsPlain, disagreements);
    std::printf("intersectRay: %.3f s, plain loop: %.3f s, ratio plain / query: %.2f (goal >= 0.7)\n", bestQuery,
                bestPlain, bestPlain / bestQuery);
    // Only disagreement fails the run; a ratio below the goal is printed but does not change the
    // exit code.
    return disagreements == 0 ? 0 : 1;
}
