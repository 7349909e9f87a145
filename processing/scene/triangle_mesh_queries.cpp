// The mesh's two point queries: the nearest triangle along a ray and the surface point of a
// texture coordinate. Both test every triangle; the lookup stops at the first that contains
// the coordinate.
#include <cmath>

#include "processing/scene/triangle_mesh.h"
#include "processing/scene/vector_math.h"

namespace KORVELT::quenvo {
namespace {

// At namespace scope because valueAt hands out a reference to it, which has to stay valid after
// the call returns.
const Vec3f kUpVector = {0.0f, 0.0f, 1.0f};

float dot3(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f minus3(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot2(const Vec2f& a, const Vec2f& b) { return a[0] * b[0] + a[1] * b[1]; }
Vec2f minus2(const Vec2f& a, const Vec2f& b) { return {a[0] - b[0], a[1] - b[1]}; }

// Reads the matrix row after row and assumes nothing about it, so it applies the rotation and,
// given the result of invert3x3, undoes it.
Vec3f rotate(const Matrix3& m, const Vec3f& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Vec3f blend(const float (&b)[3], const Vec3f& a0, const Vec3f& a1, const Vec3f& a2) {
    Vec3f r;
    for (int k = 0; k < 3; ++k) r[k] = b[0] * a0[k] + b[1] * a1[k] + b[2] * a2[k];
    return r;
}

// Blending unit vectors shortens them: equal halves of (1, 0, 0) and (0, 1, 0) have length 0.707,
// hence the rescaling. Values that cancel to zero stay zero.
Vec3f normalizedBlend(const float (&b)[3], const Vec3f& a0, const Vec3f& a1, const Vec3f& a2) {
    Vec3f r = blend(b, a0, a1, a2);
    utils::normalizeVector3(r.data());
    return r;
}

// Missing per-position values (short normal or tangent arrays) read as the up vector.
const Vec3f& valueAt(const std::vector<Vec3f>& values, std::uint32_t index) {
    return index < values.size() ? values[index] : kUpVector;
}

}  // namespace

// Moves the ray into mesh space once rather than every triangle into the world, keeps the closest
// hit there and transforms only that one back. `hit` is written only on success. The direction is
// not divided by scale, so t, tMin and tMax count in mesh units: with scale 2, t = 3 lies 6
// direction lengths from the ray's origin.
bool TriangleMeshObject::intersectRay(const Ray& ray, MeshHit& hit, float tMin, float tMax) const {
    // A mesh point p lies in the world at scale * R * p + translation. The origin undoes this in
    // reverse order: subtract, rotate back, divide. The direction needs no translation.
    const utils::Matrix3f inverse = invert3x3(rotation.data());
    const Vec3f d = rotate(inverse, ray.direction);
    Vec3f o = rotate(inverse, minus3(ray.origin, translation));
    for (float& c : o) c /= scale;
    if (mesh.vertexIndices.empty()) return false;

    bool found = false;
    MeshHit best;
    for (std::size_t i = 0; i < mesh.vertexIndices.size(); ++i) {
        // Triangles past the end of faceNormals have no plane to test, and since i only grows,
        // none of the later ones has either.
        if (i >= mesh.faceNormals.size()) break;
        const Vec3f& n = mesh.faceNormals[i];
        if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) continue;
        const float denom = dot3(d, n);
        // A ray almost parallel to the plane would make the division below blow up.
        if (std::fabs(denom) < 1e-6f) continue;
        const Triple& v = mesh.vertexIndices[i];
        if (v[0] >= mesh.positions.size() || v[1] >= mesh.positions.size() || v[2] >= mesh.positions.size())
            continue;
        const Vec3f& p0 = mesh.positions[v[0]];
        // Solves dot(o + t d - p0, n) = 0 for t. With p0 at the origin, o = (0, 0, 5), d = (0, 0,
        // -1) and n = (0, 0, 1), this is -5 / -1 = 5.
        const float t = dot3(minus3(p0, o), n) / denom;
        // Written as a negated range test so that a NaN t is rejected too.
        if (!(tMin <= t && t <= tMax)) continue;
        const Vec3f h = {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]};
        const Vec3f e1 = minus3(mesh.positions[v[1]], p0);
        const Vec3f e2 = minus3(mesh.positions[v[2]], p0);
        const Vec3f w = minus3(h, p0);
        const float a = dot3(e2, e2), b = dot3(e1, e2), c = dot3(e1, e1);
        // D is the negated determinant of the edges' dot products, and the numerators below carry
        // the same sign. For e1 = (1, 0, 0), e2 = (0, 1, 0) and w = (0.25, 0.5, 0), D = -1, b1 =
        // -0.25 / -1 = 0.25 and b2 = -0.5 / -1 = 0.5, leaving 0.25 for the first corner.
        const float D = b * b - a * c;
        const float b1 = (b * dot3(e2, w) - a * dot3(e1, w)) / D;
        // The small tolerance keeps a ray that meets a shared edge from slipping between both
        // neighbours through rounding.
        if (b1 < -1e-4f || b1 > 1.0001f) continue;
        const float b2 = (b * dot3(e1, w) - c * dot3(e2, w)) / D;
        if (b2 < -1e-4f || b1 + b2 > 1.0001f) continue;
        const float weights[3] = {1.0f - b1 - b2, b1, b2};

        best.t = t;
        best.position = h;
        const auto tc = mesh.triangleTexcoords(i);
        for (int k = 0; k < 2; ++k) best.texcoord[k] = weights[0] * tc[0][k] + weights[1] * tc[1][k] + weights[2] * tc[2][k];
        best.texcoord[2] = 0.0f;
        // Normals have index triples of their own, whereas the tangents below are looked up by the
        // position indices. If one corner has no value, the whole triangle falls back to the up
        // vector.
        const bool hasNormals = i < mesh.normalIndices.size() && mesh.normalIndices[i][0] < mesh.normals.size() &&
                                mesh.normalIndices[i][1] < mesh.normals.size() &&
                                mesh.normalIndices[i][2] < mesh.normals.size();
        best.normal = hasNormals ? normalizedBlend(weights, mesh.normals[mesh.normalIndices[i][0]],
                                                   mesh.normals[mesh.normalIndices[i][1]],
                                                   mesh.normals[mesh.normalIndices[i][2]])
                                 : normalizedBlend(weights, kUpVector, kUpVector, kUpVector);
        const bool hasTangents =
            v[0] < mesh.tangents.size() && v[1] < mesh.tangents.size() && v[2] < mesh.tangents.size();
        best.tangent = hasTangents
                           ? normalizedBlend(weights, mesh.tangents[v[0]], mesh.tangents[v[1]], mesh.tangents[v[2]])
                           : normalizedBlend(weights, kUpVector, kUpVector, kUpVector);
        // Shrinking the range makes the result the nearest one: a later triangle must lie at or
        // before this hit, and on an equal t the later one replaces it.
        tMax = t;
        found = true;
    }
    if (!found) return false;
    // Back to world space. Normal and tangent are only rotated, as a uniform scale and a
    // translation do not change directions.
    const Vec3f rotated = rotate(rotation, best.position);
    for (int k = 0; k < 3; ++k) best.position[k] = scale * rotated[k] + translation[k];
    best.normal = rotate(rotation, best.normal);
    best.tangent = rotate(rotation, best.tangent);
    hit = best;
    return true;
}

// Solves for the barycentric weights of the coordinate in each texture triangle and applies the
// chosen weights to that triangle's corners in space. Results are in mesh space, without rotation,
// scale or translation. With `nearest` set, a coordinate outside all triangles takes the one whose
// smallest weight is largest, and its negative weights extrapolate past the edge. On false, `hit`
// is unchanged.
bool TriangleMeshObject::locateSurfacePoint(MeshHit& hit, bool nearest) const {
    if (mesh.vertexIndices.empty()) return false;
    const Vec2f uv = {hit.texcoord[0], hit.texcoord[1]};
    // The triangle count, which is no valid index, stands for "nothing found".
    std::size_t best = mesh.vertexIndices.size();
    float bestWeight = -3.4028235e38f;
    float bestWeights[3] = {0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < mesh.vertexIndices.size(); ++i) {
        if (i >= mesh.texcoordIndices.size()) break;  // no texture triple: degenerate
        const Triple& ti = mesh.texcoordIndices[i];
        if (ti[0] >= mesh.texcoords.size() || ti[1] >= mesh.texcoords.size() || ti[2] >= mesh.texcoords.size())
            continue;
        const Vec2f& t0 = mesh.texcoords[ti[0]];
        const Vec2f d1 = minus2(mesh.texcoords[ti[1]], t0);
        const Vec2f d2 = minus2(mesh.texcoords[ti[2]], t0);
        const Vec2f q = minus2(uv, t0);
        const float h = dot2(d1, d2), l = dot2(d2, d2), m = dot2(d1, d1);
        // Minus the square of twice the triangle's area in texture space; near zero the corners
        // lie on a line and the weights are undefined.
        const float g = h * h - l * m;
        if (std::fabs(g) < 1e-5f) continue;
        const float d2q = dot2(d2, q), d1q = dot2(d1, q);
        const float b1 = (d2q * h - l * d1q) / g;
        const float b2 = (h * d1q - d2q * m) / g;
        const float b0 = 1.0f - b1 - b2;
        if (!nearest && (b1 < -1e-4f || b1 > 1.0001f || b2 < -1e-4f || b1 + b2 > 1.0001f)) continue;
        // The smallest weight is zero or more exactly when the coordinate is inside, which ends
        // the search below. A match that passed only by the tolerance is slightly negative, so the
        // loop goes on looking for a better one.
        const float weight = std::min(b0, std::min(b1, b2));
        if (weight > bestWeight) {
            best = i;
            bestWeight = weight;
            bestWeights[0] = b0;
            bestWeights[1] = b1;
            bestWeights[2] = b2;
        }
        if (bestWeight >= 0.0f) break;
    }
    if (best == mesh.vertexIndices.size()) return false;
    const Triple& v = mesh.vertexIndices[best];
    // A named object, because positionAt returns a reference and a temporary would be gone by the
    // time blend reads it.
    const Vec3f zero{};
    auto positionAt = [this, &zero](std::uint32_t i) -> const Vec3f& {
        return i < mesh.positions.size() ? mesh.positions[i] : zero;
    };
    hit.position = blend(bestWeights, positionAt(v[0]), positionAt(v[1]), positionAt(v[2]));
    hit.normal = normalizedBlend(bestWeights, valueAt(mesh.normals, v[0]), valueAt(mesh.normals, v[1]),
                                 valueAt(mesh.normals, v[2]));
    hit.tangent = normalizedBlend(bestWeights, valueAt(mesh.tangents, v[0]), valueAt(mesh.tangents, v[1]),
                                  valueAt(mesh.tangents, v[2]));
    return true;
}

}  // namespace KORVELT::quenvo
