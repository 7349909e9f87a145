// The scene object made of an indexed triangle list: its record (the object record, then the
// mesh arrays, version 2), bounds and surface-to-texture ratio, the ray test and texture-space
// lookup, and the GL buffers it draws from. Entered in the type registry as "TriMesh".
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "processing/scene/gl_objects.h"
#include "processing/scene/scene_object.h"
#include "processing/scene/triangle_mesh_data.h"

namespace KORVELT::quenvo {

// The interleaved vertex of the GL buffer: position, normal, tangent, texture coordinate.
struct MeshVertex {
    Vec3f position;
    Vec3f normal;
    Vec3f tangent;
    Vec2f texcoord;
};
static_assert(sizeof(MeshVertex) == 44);

struct DepthSortRecord {
    float depthKey = 0.0f;
    Vec3f centroid{};
    Triple indices{};
};
static_assert(sizeof(DepthSortRecord) == 28);

struct VertexArrayRecord {
    bool created = false;
    VertexArrayObject vertexArray;
    VertexBufferObject* vertexBuffer = nullptr;
    VertexBufferObject* indexBuffer = nullptr;
};

class TriangleMeshObject : public SceneObject {
public:
    TriangleMeshObject();
    // Frees the GL buffers: the GL context that made them must be current.
    ~TriangleMeshObject() override;

    std::unique_ptr<SceneObject> clone() const override;
    void reservedOperation() override {}
    bool intersectRay(const Ray& ray, MeshHit& hit, float tMin, float tMax) const override;
    using SceneObject::intersectRay;
    bool locateSurfacePoint(MeshHit& hit, bool nearest) const override;
    void getTexcoordBounds(Vector3& min, Vector3& max) const override;
    const std::array<Vector3, 2>& getPositionBounds() const override { return positionBounds; }
    void write(std::ostream& out, utils::ProgressListener* listener) const override;
    // std::runtime_error "Unsupported triangle mesh version in file", the index and emptiness
    // failures of the mesh data, and "IO error" when the stream failed inside the record.
    void read(std::istream& in, utils::ProgressListener* listener) override;
    void prepareGL(std::int32_t order, const SceneObjectList& scene, utils::ProgressListener* listener) override;
    void drawGL(void* context, bool forceTriangles) override;
    void drawSorted(const ParentTransform& parentTransform, const SceneCamera& camera, bool frontToBack) override;
    void releaseGL() override;

    // Bounds from the mesh and the surface-to-texture ratio; after every load and clone.
    void updateBounds();
    void buildGLBuffers();
    void setVertexAttributePointers(VertexArrayRecord& record);

    std::array<Vector3, 2> positionBounds = {
        Vector3{3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
        Vector3{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
    bool glBuffersDirty = false;
    std::array<Vector3, 2> texcoordBounds{};
    TriangleMeshData mesh;

    VertexBufferObject vertexBuffer;
    VertexBufferObject triangleBuffer;
    VertexBufferObject adjacencyBuffer;
    VertexArrayRecord triangleArray;
    VertexArrayRecord adjacencyArray;
    std::vector<std::uint32_t> triangleIndexScratch;
    std::vector<DepthSortRecord> depthSortRecords;

private:
    void releaseBuffers();
};

}  // namespace KORVELT::quenvo
