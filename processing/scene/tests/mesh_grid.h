// Grid meshes for the mesh tests and benchmarks: nx x ny cells, two triangles each, texture
// coordinates over [0, 1]^2 and positions from a function of them; normals and tangents derived.
#pragma once

#include <cstdint>
#include <vector>

#include "processing/scene/triangle_mesh.h"

namespace KORVELT::quenvo::test_support {

template <class Position>
void makeGridMesh(TriangleMeshObject& object, std::uint32_t nx, std::uint32_t ny, Position position) {
    std::vector<Vec3f> positions;
    std::vector<Vec2f> texcoords;
    std::vector<Triple> triangles;
    for (std::uint32_t y = 0; y <= ny; ++y)
        for (std::uint32_t x = 0; x <= nx; ++x) {
            const float u = float(x) / float(nx), v = float(y) / float(ny);
            positions.push_back(position(u, v));
            texcoords.push_back({u, v});
        }
    for (std::uint32_t y = 0; y < ny; ++y)
        for (std::uint32_t x = 0; x < nx; ++x) {
            const std::uint32_t a = y * (nx + 1) + x;
            triangles.push_back({a, a + 1, a + nx + 2});
            triangles.push_back({a, a + nx + 2, a + nx + 1});
        }
    object.mesh.setMesh(positions, triangles, texcoords, triangles);
    object.mesh.computeNormalsAndTangents();
    object.updateBounds();
}

}  // namespace KORVELT::quenvo::test_support
