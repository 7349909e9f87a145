// The geometry of a triangle mesh: positions, normals and texture coordinates indexed apart per
// triangle corner, derived face normals and tangents, index validation, bounds, the single-index
// form the GL buffers take, triangle adjacency, and the arrays of the mesh record.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace KORVELT::quenvo {

using Vec3f = std::array<float, 3>;
using Vec2f = std::array<float, 2>;
using Triple = std::array<std::uint32_t, 3>;  // one index per corner, in winding order
using AdjacencyEntry = std::array<std::uint32_t, 6>;

struct TriangleMeshData {
    std::vector<Vec3f> positions;
    std::vector<Vec2f> texcoords;
    std::vector<Vec3f> normals;
    std::vector<Vec3f> faceNormals;
    std::vector<Vec3f> tangents;
    std::vector<Vec3f> faceTangents;
    std::vector<Triple> vertexIndices;
    std::vector<Triple> normalIndices;    // one per triangle, or none
    std::vector<Triple> texcoordIndices;  // one per triangle, or none
    std::vector<AdjacencyEntry> adjacency;
    Vec3f boundsMin = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vec3f boundsMax = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

    // Takes the four arrays, drops everything derived and recomputes the bounds over the
    // referenced positions.
    void setMesh(std::vector<Vec3f> positions, std::vector<Triple> vertexIndices, std::vector<Vec2f> texcoords,
                 std::vector<Triple> texcoordIndices);
    // Nothing when the bounds already hold a box. Indices beyond the positions are passed over
    // (validation rejects them later).
    void updatePositionBounds(bool referencedOnly);
    // std::runtime_error "Invalid vertex index", "Invalid normal index" or "Invalid texcoord
    // index"; fixNormals recomputes vertex normals, fixTexcoords takes x and y of the positions.
    void validateIndices(bool fixNormals, bool fixTexcoords);
    // "TriMesh is empty" without positions.
    void computeVertexNormals();
    void computeFaceNormals();
    void computeNormalsAndTangents();
    Vec3f computeFaceTangent(std::size_t triangle) const;
    Vec3f faceNormal(std::size_t triangle) const;

    // The corners' texture coordinates, or three zeros without a valid triple.
    std::array<Vec2f, 3> triangleTexcoords(std::size_t triangle) const;
};

// Perpendicular of a unit vector, for tangents without a texture direction.
Vec3f perpendicularVector(const Vec3f& n);

// One vertex per distinct (position, normal, texture coordinate) index key, in the order of
// first use; all three index arrays then hold the new indices. A corner without a normal or
// tangent reads (0, 0, 1), one without a texture coordinate (0, 0).
TriangleMeshData unifyCorners(const TriangleMeshData& source);

// The six indices of GL_TRIANGLES_ADJACENCY per triangle; a boundary edge takes the triangle's
// own third corner (boundaryToSelf) or 0xFFFFFFFF. A directed edge met twice with different
// opposite vertices warns on standard output and keeps the first.
void buildAdjacency(TriangleMeshData& mesh, bool boundaryToSelf);

// The arrays of the mesh record: a u64 element count, then the elements raw when they take at
// most 1024 bytes, else one compressed blob. Reading checks the count against overflow and, for
// raw data, against the bytes left; compressed data grows as it decompresses.
template <class T>
void writeMeshArray(std::ostream& out, const std::vector<T>& values);
template <class T>
void readMeshArray(std::istream& in, std::vector<T>& values);

}  // namespace KORVELT::quenvo
