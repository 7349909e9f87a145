/*
 * Exercises the CPU side of a triangle mesh on tiny shapes whose results can be worked out by
 * hand: bounds, normals and tangents, index validation, merging of corners, adjacency, and the
 * binary form of its arrays. Most cases start from a unit square of two triangles sharing the edge
 * 0-2 and then alter its index or attribute arrays. Filling a mesh does not reject bad indices;
 * validateIndices is the separate step that throws or repairs.
 */
#include "processing/scene/triangle_mesh_data.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "processing/scene/scene_io.h"

namespace KORVELT::quenvo {
namespace {

float dotOf(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Two triangles of the unit square in z = 0, texture coordinates equal to x and y.
TriangleMeshData unitSquare() {
    // Both triangles run counterclockwise seen from +z, so their normals are (0, 0, 1).
    TriangleMeshData mesh;
    mesh.setMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}},
                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}});
    return mesh;
}

TEST(TriangleMeshData, SetMeshBoundsTakeOnlyReferencedPositions) {
    TriangleMeshData mesh;
    // Position 3 belongs to no triangle, so its 100s must not widen the box.
    mesh.setMesh({{0, 0, 0}, {1, 2, 3}, {-1, 5, 0}, {100, 100, 100}}, {{0, 1, 2}}, {}, {});
    EXPECT_EQ(mesh.boundsMin, (Vec3f{-1, 0, 0}));
    EXPECT_EQ(mesh.boundsMax, (Vec3f{1, 5, 3}));
    // An index beyond the positions (not yet validated) is passed over, not read.
    mesh.setMesh({{0, 0, 0}, {1, 2, 3}}, {{0, 1, 7}}, {}, {});
    EXPECT_EQ(mesh.boundsMax, (Vec3f{1, 2, 3}));
    EXPECT_THROW(mesh.validateIndices(false, false), std::runtime_error);
}

TEST(TriangleMeshData, NormalsAndTangents) {
    TriangleMeshData mesh = unitSquare();
    mesh.computeNormalsAndTangents();
    EXPECT_EQ(mesh.normalIndices, mesh.vertexIndices);
    ASSERT_EQ(mesh.normals.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mesh.normals[i], (Vec3f{0, 0, 1}));
        EXPECT_NEAR(mesh.tangents[i][0], 1.0f, 1e-6f);
        EXPECT_NEAR(dotOf(mesh.tangents[i], mesh.normals[i]), 0.0f, 1e-6f);
    }
    // The tangent follows increasing u, and here u equals x.
    EXPECT_EQ(mesh.faceTangents[0], (Vec3f{1, 0, 0}));

    // Without texture coordinates every tangent is the perpendicular of its normal.
    TriangleMeshData bare;
    bare.setMesh(mesh.positions, mesh.vertexIndices, {}, {});
    bare.computeNormalsAndTangents();
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(bare.tangents[i], perpendicularVector(bare.normals[i]));
    // Float comparison treats -0 and 0 as equal, so the sign of the zero is not tested.
    EXPECT_EQ(perpendicularVector({0, 0, 1}), (Vec3f{0, 1, -0.0f}));
    EXPECT_EQ(perpendicularVector({1, 0, 0}), (Vec3f{0, 0, 1}));
}

TEST(TriangleMeshData, CollinearTexcoordsGiveThePerpendicularTangent) {
    TriangleMeshData mesh;
    // The texture edges (1, 1) and (2, 2) have determinant 1 * 2 - 1 * 2 = 0, so no direction of
    // increasing u can be solved for and the fallback must be taken.
    mesh.setMesh({{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}}, {{0, 0}, {1, 1}, {2, 2}}, {{0, 1, 2}});
    const Vec3f n = mesh.faceNormal(0);
    EXPECT_EQ(n, (Vec3f{1, 0, 0}));
    EXPECT_EQ(mesh.computeFaceTangent(0), perpendicularVector(n));
}

TEST(TriangleMeshData, Validation) {
    // Each row replaces the index arrays of the unit square, which has 4 positions and 4 texture
    // coordinates, so 4 is the first index out of range. The normals field is a count, not an
    // index, and an empty error means that nothing is thrown.
    struct Case {
        const char* what;
        std::vector<Triple> vertex, normal, texcoord;
        std::size_t normals;
        const char* error;
    };
    const Case cases[] = {
        {"valid", {{0, 1, 2}}, {{0, 0, 0}}, {{0, 1, 2}}, 1, ""},
        {"vertex index = P", {{0, 1, 4}}, {}, {}, 0, "Invalid vertex index"},
        {"normal index = N", {{0, 1, 2}}, {{0, 1, 0}}, {}, 1, "Invalid normal index"},
        {"texcoord index = T", {{0, 1, 2}}, {}, {{0, 1, 4}}, 0, "Invalid texcoord index"},
    };
    for (const Case& c : cases) {
        TriangleMeshData mesh = unitSquare();
        mesh.vertexIndices = c.vertex;
        mesh.normalIndices = c.normal;
        mesh.texcoordIndices = c.texcoord;
        mesh.normals.assign(c.normals, Vec3f{0, 0, 1});
        std::string error;
        try {
            mesh.validateIndices(false, false);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.what;
    }
    TriangleMeshData mesh = unitSquare();
    mesh.texcoordIndices = {{0, 1, 9}, {0, 2, 3}};
    mesh.normalIndices = {{5, 5, 5}, {5, 5, 5}};
    // With both flags set, the bad indices 5 and 9 are repaired instead of reported: normals and
    // texture coordinates take over the vertex indices.
    mesh.validateIndices(true, true);
    EXPECT_EQ(mesh.normalIndices, mesh.vertexIndices);
    EXPECT_EQ(mesh.texcoordIndices, mesh.vertexIndices);
    ASSERT_EQ(mesh.texcoords.size(), 4u);
    EXPECT_EQ(mesh.texcoords[2], (Vec2f{1, 1}));

    TriangleMeshData empty;
    EXPECT_THROW(empty.computeVertexNormals(), std::runtime_error);
    EXPECT_THROW(empty.computeFaceNormals(), std::runtime_error);
    EXPECT_THROW(empty.computeNormalsAndTangents(), std::runtime_error);
}

TEST(TriangleMeshData, UnifyCornersSplitsByIndexKey) {
    TriangleMeshData mesh = unitSquare();
    mesh.normals = {{0, 0, 1}, {0, 1, 0}};
    // Position 0 and 2 are shared, but triangle 1 gives them another normal.
    mesh.normalIndices = {{0, 0, 0}, {1, 0, 0}};
    mesh.tangents = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    // Corners are numbered in order of first appearance, keyed by their indices. Triangle 0 gives
    // vertices 0, 1, 2. In triangle 1, position 0 has normal 1 and becomes vertex 3, position 2
    // repeats a known key and stays 2, and position 3 becomes 4.
    const TriangleMeshData u = unifyCorners(mesh);
    EXPECT_EQ(u.positions.size(), 5u);
    EXPECT_EQ(u.vertexIndices, (std::vector<Triple>{{0, 1, 2}, {3, 2, 4}}));
    EXPECT_EQ(u.normalIndices, u.vertexIndices);
    EXPECT_EQ(u.normals[3], (Vec3f{0, 1, 0}));
    EXPECT_EQ(u.positions[3], (Vec3f{0, 0, 0}));
    EXPECT_EQ(u.texcoords[4], (Vec2f{0, 1}));

    // Short normal, tangent and texture arrays: the missing corners read (0, 0, 1) and (0, 0).
    mesh.normalIndices.resize(1);
    mesh.texcoordIndices.clear();
    mesh.tangents.resize(1);
    const TriangleMeshData s = unifyCorners(mesh);
    // The last vertex comes from triangle 1, which has lost its normal and texture indices, so it
    // shows the defaults.
    EXPECT_EQ(s.normals.back(), (Vec3f{0, 0, 1}));
    EXPECT_EQ(s.tangents.back(), (Vec3f{0, 0, 1}));
    EXPECT_EQ(s.texcoords.back(), (Vec2f{0, 0}));
}

TEST(TriangleMeshData, Adjacency) {
    TriangleMeshData one;
    one.setMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}, {});
    buildAdjacency(one, true);
    // Even slots hold the triangle's own corners; each odd slot holds the vertex opposite the edge
    // between its neighbours. With the flag set, a boundary edge gets the triangle's own third
    // corner: edge 0-1 gets 2. Without it, the slot holds 0xFFFFFFFF.
    EXPECT_EQ(one.adjacency, (std::vector<AdjacencyEntry>{{0, 2, 1, 0, 2, 1}}));
    buildAdjacency(one, false);
    EXPECT_EQ(one.adjacency[0][1], 0xFFFFFFFFu);

    TriangleMeshData square = unitSquare();
    buildAdjacency(square, true);
    // Edge 2-0 of triangle 0 is edge 0-2 of triangle 1, whose third corner is 3; boundary edges
    // take the own third corner.
    EXPECT_EQ(square.adjacency[0], (AdjacencyEntry{0, 2, 1, 0, 2, 3}));
    EXPECT_EQ(square.adjacency[1], (AdjacencyEntry{0, 1, 2, 0, 3, 2}));

    TriangleMeshData fan;
    // Both triangles run edge 0-1 in the same direction, which counts as non-manifold although
    // only two share it. The edge is then filled like a boundary, with the own corner 2.
    fan.setMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, {{0, 1, 2}, {0, 1, 3}}, {}, {});
    testing::internal::CaptureStdout();
    buildAdjacency(fan, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Encountered non-manifold edge in triangle mesh!\n");
    EXPECT_EQ(fan.adjacency[0], (AdjacencyEntry{0, 2, 1, 0, 2, 1}));
}

TEST(TriangleMeshData, ArraysAreRawUpTo1024Bytes) {
    struct Case {
        std::size_t vectors;
        bool compressed;
    };
    // At 12 bytes a vector, 85 make 1020 bytes and stay raw, while 86 make 1032 and pass the
    // limit.
    for (const Case c : {Case{0, false}, Case{85, false}, Case{86, true}}) {
        std::vector<Vec3f> values(c.vectors);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = {float(i), 1, 2};
        std::ostringstream out;
        writeMeshArray(out, values);
        const std::string bytes = out.str();
        std::uint64_t count = 0;
        // The array starts with its element count in 8 bytes. Raw data follows directly; in the
        // compressed case the next byte is 2.
        std::memcpy(&count, bytes.data(), 8);
        EXPECT_EQ(count, c.vectors);
        if (c.compressed)
            EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 2u);
        else
            EXPECT_EQ(bytes.size(), 8 + 12 * c.vectors);
        std::istringstream in(bytes);
        std::vector<Vec3f> back;
        readMeshArray(in, back);
        EXPECT_EQ(back, values);
    }
    for (std::size_t texcoords : {128u, 129u}) {
        std::ostringstream out;
        writeMeshArray(out, std::vector<Vec2f>(texcoords));
        // 128 pairs are exactly 1024 bytes, so the limit itself is still raw. The comparison must
        // be true for 128 and false for 129.
        EXPECT_EQ(out.str().size() == 8 + 8 * texcoords, texcoords == 128) << texcoords;
    }
}

TEST(TriangleMeshData, ArrayCountsFromFilesAreChecked) {
    // count * 12 overflows.
    std::ostringstream overflow;
    // 2^62 * 12 is 3 * 2^64, which wraps to 0 in 64 bits, so a reader that multiplied without
    // checking would see an empty array.
    writeRaw(overflow, std::uint64_t{1} << 62);
    std::istringstream in(overflow.str());
    std::vector<Vec3f> values;
    EXPECT_THROW(readMeshArray(in, values), std::runtime_error);

    // A huge count over a small blob: decompression ends long before the count's size and
    // nothing of that size is allocated.
    std::vector<Vec3f> small(100);
    std::ostringstream out;
    writeMeshArray(out, small);
    std::string bytes = out.str();
    const std::uint64_t huge = 200000000;
    // Only the leading count is replaced; it now announces 2.4 GB over an unchanged blob.
    std::memcpy(bytes.data(), &huge, 8);
    std::istringstream damaged(bytes);
    EXPECT_THROW(readMeshArray(damaged, values), std::runtime_error);
}

}  // namespace
}  // namespace KORVELT::quenvo
