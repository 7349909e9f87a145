// Feeds arbitrary bytes to the triangle-mesh record reader (the object record, then the mesh
// arrays, raw or compressed). A mesh that reads without error is then looked up in texture
// space at a few coordinates and hit by a ray, which must stay inside its arrays.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "processing/scene/triangle_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    KORVELT::quenvo::TriangleMeshObject mesh;
    try {
        mesh.read(in, nullptr);
    } catch (const std::runtime_error&) {
        return 0;
    }
    KORVELT::quenvo::Vector3 lo{}, hi{};
    mesh.getTexcoordBounds(lo, hi);
    for (int k = 0; k < 5; ++k) {
        KORVELT::quenvo::MeshHit hit;
        hit.texcoord = {lo[0] + (hi[0] - lo[0]) * 0.25f * k, lo[1] + (hi[1] - lo[1]) * 0.2f * k, 0.0f};
        mesh.locateSurfacePoint(hit, k % 2 == 0);
    }
    const auto& bounds = mesh.getPositionBounds();
    KORVELT::quenvo::Ray ray;
    for (int a = 0; a < 3; ++a) ray.origin[a] = (bounds[0][a] + bounds[1][a]) * 0.5f;
    ray.origin[2] += 1.0f;
    ray.direction = {0.0f, 0.0f, -1.0f};
    mesh.intersectRay(ray, -1e30f, 1e30f);
    return 0;
}
