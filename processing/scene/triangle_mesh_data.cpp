/*
 * Holds the geometry work behind a mesh whose corners index positions, normals and texture
 * coordinates separately. setMesh replaces the source arrays and drops the normals and tangents;
 * validateIndices should follow before the normal and tangent functions, which look up positions
 * without a range check. unifyCorners then turns the three index sets into one, as a GPU vertex
 * buffer needs, and buildAdjacency finds the neighbours across triangle edges. The two array
 * templates at the end store and load the element lists.
 */
#include "processing/scene/triangle_mesh_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "processing/scene/scene_io.h"
#include "processing/scene/vector_math.h"

namespace KORVELT::quenvo {
namespace {

// Marks an absent index: a corner without a usable normal or texture coordinate in unifyCorners,
// and an open edge in buildAdjacency.
constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;
// Part of the file format: writer and reader both choose between raw and compressed from the byte
// count alone, and no flag is stored. Changing it makes existing arrays between the old and new
// limits unreadable.
constexpr std::uint64_t kMaxRawArrayBytes = 1024;

Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
void addTo(Vec3f& a, const Vec3f& b) {
    a[0] += b[0];
    a[1] += b[1];
    a[2] += b[2];
}
// Tests the squared length for exact zero, so components so small that their squares underflow
// count as zero too.
bool isZeroLength(const Vec3f& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] == 0.0f; }
Vec3f normalized(Vec3f v) {
    utils::normalizeVector3(v.data());
    return v;
}

[[noreturn]] void throwEmpty() { throw std::runtime_error("TriMesh is empty"); }

template <class T>
bool allBelow(const std::vector<Triple>& indices, const std::vector<T>& values) {
    for (const Triple& t : indices)
        for (std::uint32_t i : t)
            if (i >= values.size()) return false;
    return true;
}

}  // namespace

void TriangleMeshData::setMesh(std::vector<Vec3f> positions_, std::vector<Triple> vertexIndices_,
                               std::vector<Vec2f> texcoords_, std::vector<Triple> texcoordIndices_) {
    positions = std::move(positions_);
    vertexIndices = std::move(vertexIndices_);
    texcoords = std::move(texcoords_);
    texcoordIndices = std::move(texcoordIndices_);
    normals.clear();
    tangents.clear();
    faceNormals.clear();
    faceTangents.clear();
    normalIndices.clear();
    // The bounds must be inverted again first, because updatePositionBounds returns at once when
    // they already hold a box.
    boundsMin = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    boundsMax = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    updatePositionBounds(true);
}

void TriangleMeshData::updatePositionBounds(bool referencedOnly) {
    if (boundsMin[0] <= boundsMax[0] && boundsMin[1] <= boundsMax[1] && boundsMin[2] <= boundsMax[2]) return;
    // With std::min and std::max in this argument order a NaN coordinate fails the comparison and
    // the old bound stays.
    auto take = [this](const Vec3f& p) {
        for (int a = 0; a < 3; ++a) {
            boundsMin[a] = std::min(boundsMin[a], p[a]);
            boundsMax[a] = std::max(boundsMax[a], p[a]);
        }
    };
    if (!referencedOnly) {
        for (const Vec3f& p : positions) take(p);
        return;
    }
    // Only positions used by a triangle count, so a stray unused point does not enlarge the box.
    for (const Triple& t : vertexIndices)
        for (std::uint32_t i : t)
            if (i < positions.size()) take(positions[i]);
}

// Vertex indices come first because both repairs rely on them: computeVertexNormals looks up
// positions through them, and the texture repair copies them. Empty index arrays pass.
void TriangleMeshData::validateIndices(bool fixNormals, bool fixTexcoords) {
    if (!allBelow(vertexIndices, positions)) throw std::runtime_error("Invalid vertex index");
    if (!allBelow(normalIndices, normals)) {
        if (fixNormals) computeVertexNormals();
        // Checked again because without fixNormals nothing has changed and the failure must still
        // be reported. After a repair there is one normal per position and the indices equal the
        // vertex indices, so the check passes.
        if (!allBelow(normalIndices, normals)) throw std::runtime_error("Invalid normal index");
    }
    if (!allBelow(texcoordIndices, texcoords)) {
        if (!fixTexcoords) throw std::runtime_error("Invalid texcoord index");
        // Gives each position one texture coordinate made of its x and y, which is why the vertex
        // indices can serve as texture indices. A position (2, 3, 7) gets (2, 3).
        texcoords.resize(positions.size());
        for (std::size_t i = 0; i < positions.size(); ++i) texcoords[i] = {positions[i][0], positions[i][1]};
        texcoordIndices = vertexIndices;
    }
}

// The cross product of the two edges leaving corner 0, so the winding order decides the side it
// points to. Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1); swapping the last two gives (0,0,-1).
Vec3f TriangleMeshData::faceNormal(std::size_t triangle) const {
    const Triple& v = vertexIndices[triangle];
    const Vec3f& p0 = positions[v[0]];
    return normalized(cross(sub(positions[v[1]], p0), sub(positions[v[2]], p0)));
}

// Sums the normals of the triangles around each position and normalizes the sum. The face normals
// are normalized before they are added, so a large triangle weighs no more than a small one. Any
// earlier normals and normal indices are replaced.
void TriangleMeshData::computeVertexNormals() {
    if (positions.empty()) throwEmpty();
    faceNormals.assign(vertexIndices.size(), Vec3f{});
    normals.assign(positions.size(), Vec3f{});
    for (std::size_t i = 0; i < vertexIndices.size(); ++i) {
        faceNormals[i] = faceNormal(i);
        for (std::uint32_t v : vertexIndices[i]) addTo(normals[v], faceNormals[i]);
    }
    // The sum is zero for a position no triangle uses, or where the faces cancel out; such a
    // normal is left at zero.
    for (Vec3f& n : normals)
        if (!isZeroLength(n)) utils::normalizeVector3(n.data());
    normalIndices = vertexIndices;
}

// Leaves the vertex normals and their indices alone, so it suits a mesh whose normals came from a
// file.
void TriangleMeshData::computeFaceNormals() {
    if (positions.empty()) throwEmpty();
    faceNormals.resize(vertexIndices.size());
    for (std::size_t i = 0; i < vertexIndices.size(); ++i) faceNormals[i] = faceNormal(i);
}

// Uses z together with the larger of x and y, swaps the two and negates one, which makes the dot
// product zero. For a unit vector this pair cannot both be zero, so the division is defined. (0.6,
// 0, 0.8) gives (-0.8, 0, 0.6), and the dot product is -0.48 + 0.48 = 0.
Vec3f perpendicularVector(const Vec3f& n) {
    if (std::fabs(n[0]) > std::fabs(n[1])) {
        const float length = std::sqrt(n[0] * n[0] + n[2] * n[2]);
        return {-n[2] / length, 0.0f, n[0] / length};
    }
    const float length = std::sqrt(n[1] * n[1] + n[2] * n[2]);
    return {0.0f, n[2] / length, -n[1] / length};
}

std::array<Vec2f, 3> TriangleMeshData::triangleTexcoords(std::size_t triangle) const {
    if (triangle < texcoordIndices.size()) {
        const Triple& t = texcoordIndices[triangle];
        if (t[0] < texcoords.size() && t[1] < texcoords.size() && t[2] < texcoords.size())
            return {texcoords[t[0]], texcoords[t[1]], texcoords[t[2]]};
    }
    return {};
}

// Finds the direction in which the first texture coordinate grows along the triangle. Each edge
// equals its s step times the tangent plus its t step times the bitangent; solving the two
// equations for the tangent gives the formula below. With texture corners (0,0), (1,0), (0,1) the
// determinant is 1 and the tangent is the normalized first edge.
Vec3f TriangleMeshData::computeFaceTangent(std::size_t triangle) const {
    const Vec3f n = faceNormal(triangle);
    const Triple& v = vertexIndices[triangle];
    const Vec3f e1 = sub(positions[v[1]], positions[v[0]]);
    const Vec3f e2 = sub(positions[v[2]], positions[v[0]]);
    const auto st = triangleTexcoords(triangle);
    const float s1 = st[1][0] - st[0][0], t1 = st[1][1] - st[0][1];
    const float s2 = st[2][0] - st[0][0], t2 = st[2][1] - st[0][1];
    const float det = s1 * t2 - s2 * t1;
    // A determinant near zero means the texture corners lie on a line or coincide, as with the
    // three zeros of a missing triple. There is no texture direction then, so any perpendicular of
    // the normal serves.
    if (std::fabs(det) < 1.1920929e-7f) return perpendicularVector(n);
    Vec3f tangent;
    for (int a = 0; a < 3; ++a) tangent[a] = (t2 * e1[a] - t1 * e2[a]) / det;
    return normalized(tangent);
}

// Sums face normals and face tangents per position, then makes each used tangent perpendicular to
// its normal. Without texture coordinates the tangents follow from the normals alone, and
// faceTangents is not touched.
void TriangleMeshData::computeNormalsAndTangents() {
    if (positions.empty()) throwEmpty();
    if (texcoords.empty()) {
        computeVertexNormals();
        tangents.resize(normals.size());
        for (std::size_t i = 0; i < normals.size(); ++i) tangents[i] = perpendicularVector(normals[i]);
        return;
    }
    faceNormals.assign(vertexIndices.size(), Vec3f{});
    faceTangents.assign(vertexIndices.size(), Vec3f{});
    normals.assign(positions.size(), Vec3f{});
    tangents.assign(positions.size(), Vec3f{});
    for (std::size_t i = 0; i < vertexIndices.size(); ++i) {
        faceNormals[i] = faceNormal(i);
        faceTangents[i] = computeFaceTangent(i);
        for (std::uint32_t v : vertexIndices[i]) {
            addTo(normals[v], faceNormals[i]);
            addTo(tangents[v], faceTangents[i]);
        }
    }
    normalIndices = vertexIndices;
    for (Vec3f& n : normals)
        if (!isZeroLength(n)) utils::normalizeVector3(n.data());
    // Needs the finished normals from the loop above. The two cross products remove the part of
    // the tangent along the normal: normal (0,0,1) and a summed tangent along (1,0,1) give b =
    // (0,1,0) and the tangent (1,0,0). A shared position is visited once per corner, but a repeat
    // changes nothing beyond rounding, since the tangent is already perpendicular.
    for (const Triple& corners : vertexIndices)
        for (std::uint32_t v : corners) {
            const Vec3f t = normalized(tangents[v]);
            const Vec3f b = normalized(cross(normals[v], t));
            tangents[v] = normalized(cross(b, normals[v]));
        }
}

// Two triangles (0,1,2) and (0,2,3) with matching normals and texture coordinates give 4 vertices;
// if each triangle has its own normal index, the two shared corners split and 6 result. Triangle
// count and order stay the same, which lets the face arrays be copied over and lets drawing use
// the source's triangle count.
TriangleMeshData unifyCorners(const TriangleMeshData& source) {
    using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
    std::map<Key, std::uint32_t> newIndex;
    TriangleMeshData result;
    const std::size_t triangles = source.vertexIndices.size();
    result.vertexIndices.resize(triangles);
    // An index array that is too short and an index out of range both give kNoIndex, so such
    // corners share one key part and get the default value.
    auto cornerIndex = [](const std::vector<Triple>& indices, std::size_t triangle, int corner, std::size_t limit) {
        if (triangle >= indices.size()) return kNoIndex;
        const std::uint32_t i = indices[triangle][static_cast<std::size_t>(corner)];
        return i < limit ? i : kNoIndex;
    };
    for (std::size_t i = 0; i < triangles; ++i)
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = source.vertexIndices[i][static_cast<std::size_t>(c)];
            const Key key{v, cornerIndex(source.normalIndices, i, c, source.normals.size()),
                          cornerIndex(source.texcoordIndices, i, c, source.texcoords.size())};
            // The map size is taken before the insertion, so a new key gets the next free index,
            // equal to the position its data takes in the arrays pushed below.
            auto [it, added] = newIndex.try_emplace(key, static_cast<std::uint32_t>(newIndex.size()));
            if (added) {
                const auto [pv, nv, tv] = key;
                result.positions.push_back(pv < source.positions.size() ? source.positions[pv] : Vec3f{});
                // Tangents are stored per position, so they are looked up by the position index
                // and need no part in the key.
                result.tangents.push_back(pv < source.tangents.size() ? source.tangents[pv] : Vec3f{0, 0, 1});
                result.normals.push_back(nv != kNoIndex ? source.normals[nv] : Vec3f{0, 0, 1});
                result.texcoords.push_back(tv != kNoIndex ? source.texcoords[tv] : Vec2f{});
            }
            result.vertexIndices[i][static_cast<std::size_t>(c)] = it->second;
        }
    result.normalIndices = result.vertexIndices;
    result.texcoordIndices = result.vertexIndices;
    result.updatePositionBounds(true);
    result.faceNormals = source.faceNormals;
    result.faceTangents = source.faceTangents;
    return result;
}

// Stores, for every directed edge, the corner opposite to it, then looks up each edge in reverse.
// Neighbours with the same winding run along their common edge in opposite directions, so the
// reversed key finds the neighbour. For (0,1,2) and (2,1,3) with boundaryToSelf, the first
// triangle gets {0,2, 1,3, 2,1}: corner 3 lies across edge 1-2, and the other two edges fall back
// to its own third corner.
void buildAdjacency(TriangleMeshData& mesh, bool boundaryToSelf) {
    const std::size_t triangles = mesh.vertexIndices.size();
    mesh.adjacency.assign(triangles, AdjacencyEntry{});
    std::unordered_map<std::uint64_t, std::uint32_t> opposite;
    opposite.max_load_factor(1.0f);
    opposite.reserve(triangles + mesh.positions.size() + 2);
    // The start goes into the high 32 bits and the end into the low 32, so 1 to 2 and 2 to 1 are
    // different keys.
    auto edgeKey = [](std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; };
    for (const Triple& c : mesh.vertexIndices)
        for (int j = 0; j < 3; ++j) {
            const std::uint32_t a = c[static_cast<std::size_t>(j)];
            const std::uint32_t b = c[static_cast<std::size_t>((j + 1) % 3)];
            const std::uint32_t across = c[static_cast<std::size_t>((j + 2) % 3)];
            // try_emplace keeps the first entry. A repeat with the same opposite corner, as from a
            // duplicated triangle, passes without a warning.
            auto [it, added] = opposite.try_emplace(edgeKey(a, b), across);
            if (!added && it->second != across) {
                std::fputs("Warning: Encountered non-manifold edge in triangle mesh!\n", stdout);
                std::fflush(stdout);
            }
        }
    for (std::size_t i = 0; i < triangles; ++i) {
        const Triple& c = mesh.vertexIndices[i];
        for (int j = 0; j < 3; ++j) {
            const std::uint32_t cj = c[static_cast<std::size_t>(j)];
            const std::uint32_t next = c[static_cast<std::size_t>((j + 1) % 3)];
            const auto it = opposite.find(edgeKey(next, cj));
            // Even places hold the triangle's own corners, odd places the vertex across the edge
            // that starts at the corner before.
            mesh.adjacency[i][static_cast<std::size_t>(2 * j)] = cj;
            mesh.adjacency[i][static_cast<std::size_t>(2 * j + 1)] =
                it != opposite.end() ? it->second
                                     : (boundaryToSelf ? c[static_cast<std::size_t>((j + 2) % 3)] : kNoIndex);
        }
    }
}

template <class T>
void writeMeshArray(std::ostream& out, const std::vector<T>& values) {
    const std::uint64_t count = values.size();
    writeRaw(out, count);
    const std::uint64_t bytes = count * sizeof(T);
    // With 12-byte elements, 85 of them (1020 bytes) are written raw and 86 (1032 bytes)
    // compressed. An empty array is just its count.
    if (bytes > kMaxRawArrayBytes)
        writeCompressedBlob(out, values.data(), bytes);
    else if (bytes != 0)
        out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(bytes));
}

template <class T>
void readMeshArray(std::istream& in, std::vector<T>& values) {
    std::uint64_t count = 0;
    readRaw(in, count);
    values.clear();
    std::uint64_t bytes = 0;
    // Without this check a count of 2^62 with 12-byte elements would wrap to 0 bytes and pass for
    // an empty array.
    if (__builtin_mul_overflow(count, std::uint64_t{sizeof(T)}, &bytes)) throw std::runtime_error("File corrupt");
    if (bytes == 0) return;
    if (bytes <= kMaxRawArrayBytes) {
        // At most 1024 bytes are allocated here on the word of the count. A short read does not
        // throw by itself; the caller has to check the stream state.
        values.resize(static_cast<std::size_t>(count));
        in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(bytes));
        return;
    }
    std::vector<unsigned char> data;
    readBlob(in, data, bytes);
    // An empty blob for a non-empty array: no writer makes one.
    if (data.size() != bytes) throw std::runtime_error("File corrupt");
    // The array is sized only after the blob has proved to hold exactly the expected number of
    // bytes, so the copy fills it completely.
    values.resize(static_cast<std::size_t>(count));
    std::memcpy(values.data(), data.data(), data.size());
}

// The header only declares the templates, so the element types other files use must be
// instantiated here; a new one without its two lines fails at link time.
template void writeMeshArray(std::ostream&, const std::vector<Vec3f>&);
template void writeMeshArray(std::ostream&, const std::vector<Vec2f>&);
template void writeMeshArray(std::ostream&, const std::vector<Triple>&);
template void readMeshArray(std::istream&, std::vector<Vec3f>&);
template void readMeshArray(std::istream&, std::vector<Vec2f>&);
template void readMeshArray(std::istream&, std::vector<Triple>&);

}  // namespace KORVELT::quenvo
