/*
 * Keeps a triangle mesh as a scene object, copying it, measuring it and moving it to and from a
 * stream. Reading fills local arrays first, hands them to the mesh data, checks the indices,
 * derives what the record lacks, and ends in updateBounds. The order matters because updateBounds
 * looks up positions by index without a range check. Writing and reading go through the same seven
 * arrays in the same order, after the base object's part and a version number.
 */
#include "processing/scene/triangle_mesh.h"

#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "processing/scene/scene_io.h"
#include "processing/utils/progress.h"

namespace KORVELT::quenvo {
namespace {

// Written into new records and used by read as the upper limit. The read code tests for versions 1
// and 2 exactly, so raising this number means extending those tests as well.
constexpr std::uint32_t kMeshVersion = 2;
constexpr std::uint32_t kGLArrayBuffer = 0x8892;
constexpr std::uint32_t kGLElementArrayBuffer = 0x8893;

double distance3(const Vec3f& a, const Vec3f& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
double distance2(const Vec2f& a, const Vec2f& b) {
    const float du = a[0] - b[0], dv = a[1] - b[1];
    return std::sqrt(du * du + dv * dv);
}

}  // namespace

// Both vertex array records point into this object's own members and share one vertex buffer; they
// differ only in the index buffer. A member-wise copy would point at the source's buffers, which
// is why clone starts from a freshly constructed object.
TriangleMeshObject::TriangleMeshObject()
    : vertexBuffer(kGLArrayBuffer), triangleBuffer(kGLElementArrayBuffer), adjacencyBuffer(kGLElementArrayBuffer) {
    triangleArray.vertexBuffer = &vertexBuffer;
    triangleArray.indexBuffer = &triangleBuffer;
    adjacencyArray.vertexBuffer = &vertexBuffer;
    adjacencyArray.indexBuffer = &adjacencyBuffer;
}

TriangleMeshObject::~TriangleMeshObject() { releaseBuffers(); }

// Copies the properties and the mesh but no GL buffer, so the copy uploads its own in
// buildGLBuffers.
std::unique_ptr<SceneObject> TriangleMeshObject::clone() const {
    auto copy = std::make_unique<TriangleMeshObject>();
    copyProperties(*copy);
    copy->positionBounds = positionBounds;
    copy->mesh = mesh;
    copy->glBuffersDirty = true;
    copy->updateBounds();
    return copy;
}

void TriangleMeshObject::getTexcoordBounds(Vector3& min, Vector3& max) const {
    min = texcoordBounds[0];
    max = texcoordBounds[1];
}

// Needs validated vertex indices, since positions are looked up unchecked below.
void TriangleMeshObject::updateBounds() {
    positionBounds = {mesh.boundsMin, mesh.boundsMax};
    const float inf = std::numeric_limits<float>::infinity();
    // The box starts inverted so that the first coordinate sets both ends. Without texture
    // coordinates it stays inverted; the third component stays 0.
    texcoordBounds = {Vector3{inf, inf, 0.0f}, Vector3{-inf, -inf, 0.0f}};
    for (const Vec2f& t : mesh.texcoords)
        for (int a = 0; a < 2; ++a) {
            // Comparisons with NaN are false: a NaN changes nothing.
            if (t[a] < texcoordBounds[0][a]) texcoordBounds[0][a] = t[a];
            if (t[a] > texcoordBounds[1][a]) texcoordBounds[1][a] = t[a];
        }
    // Compares summed triangle perimeters, not areas. A triangle with sides 3, 4, 5 mapped to
    // texture sides 0.3, 0.4, 0.5 gives 12 / 1.2 = 10. An edge shared by two triangles is added
    // once for each of them.
    double surface = 0.0;
    double texture = 0.0;
    for (std::size_t i = 0; i < mesh.vertexIndices.size(); ++i) {
        const Triple& v = mesh.vertexIndices[i];
        const Vec3f& p0 = mesh.positions[v[0]];
        const Vec3f& p1 = mesh.positions[v[1]];
        const Vec3f& p2 = mesh.positions[v[2]];
        surface += distance3(p0, p2) + distance3(p1, p2) + distance3(p0, p1);
        const auto t = mesh.triangleTexcoords(i);
        texture += distance2(t[1], t[2]) + distance2(t[0], t[2]) + distance2(t[0], t[1]);
    }
    surfaceToTextureRatio = static_cast<float>(surface / texture);
}

void TriangleMeshObject::write(std::ostream& out, utils::ProgressListener* listener) const {
    {
        utils::SubProgress objectPart(listener, 0.0, 0.05, std::wstring(), std::wstring());
        SceneObject::write(out, objectPart.getListener());
    }
    utils::SubProgress arrays(listener, 0.05, 1.0, std::wstring(), std::wstring());
    // From here on the order of the writes is the file format; read must take the arrays in the
    // same order.
    writeRaw(out, kMeshVersion);
    writeMeshArray(out, mesh.positions);
    arrays.setProgress(1.0 / 7);
    writeMeshArray(out, mesh.normals);
    arrays.setProgress(2.0 / 7);
    writeMeshArray(out, mesh.tangents);
    arrays.setProgress(3.0 / 7);
    writeMeshArray(out, mesh.texcoords);
    arrays.setProgress(4.0 / 7);
    writeMeshArray(out, mesh.vertexIndices);
    arrays.setProgress(5.0 / 7);
    writeMeshArray(out, mesh.texcoordIndices);
    arrays.setProgress(6.0 / 7);
    writeMeshArray(out, mesh.normalIndices);
    arrays.setProgress(1.0);
}

void TriangleMeshObject::read(std::istream& in, utils::ProgressListener* listener) {
    {
        utils::SubProgress objectPart(listener, 0.0, 0.05, std::wstring(), std::wstring());
        SceneObject::read(in, objectPart.getListener());
    }
    utils::SubProgress arrays(listener, 0.05, 1.0, std::wstring(), std::wstring());
    std::uint32_t version = 0;
    readRaw(in, version);
    if (version > kMeshVersion) throw std::runtime_error("Unsupported triangle mesh version in file");
    // Version 0 is handled as version 1, which has no normal index array.
    if (version == 0) version = 1;
    // Read into locals, so an exception before setMesh leaves the old mesh arrays in place.
    std::vector<Vec3f> positions, normals, tangents;
    std::vector<Vec2f> texcoords;
    std::vector<Triple> vertexIndices, texcoordIndices, normalIndices;
    readMeshArray(in, positions);
    arrays.setProgress(1.0 / 7);
    readMeshArray(in, normals);
    arrays.setProgress(2.0 / 7);
    readMeshArray(in, tangents);
    arrays.setProgress(3.0 / 7);
    readMeshArray(in, texcoords);
    arrays.setProgress(4.0 / 7);
    readMeshArray(in, vertexIndices);
    arrays.setProgress(5.0 / 7);
    readMeshArray(in, texcoordIndices);
    arrays.setProgress(6.0 / 7);
    if (version == 2) readMeshArray(in, normalIndices);
    arrays.setProgress(1.0);
    // A record cut short reads as zero counts: without this a truncated file would pass for a
    // smaller mesh.
    if (!in) throw std::runtime_error("IO error");

    mesh.setMesh(std::move(positions), std::move(vertexIndices), std::move(texcoords), std::move(texcoordIndices));
    // setMesh has just cleared the normals and their indices, so this checks the vertex and
    // texture coordinate indices only. Normal indices are checked below, once the normals are in
    // place.
    mesh.validateIndices(false, false);
    mesh.normals = std::move(normals);
    mesh.tangents = std::move(tangents);
    // Without normal indices the stored normals cannot be assigned to corners, so version 1
    // replaces the normals and tangents just read with computed ones. Version 2 keeps them and
    // derives only the face normals.
    if (version == 1) {
        mesh.computeNormalsAndTangents();
    } else {
        for (const Triple& t : normalIndices)
            for (std::uint32_t i : t)
                if (i >= mesh.normals.size()) throw std::runtime_error("Invalid normal index");
        mesh.normalIndices = std::move(normalIndices);
        mesh.computeFaceNormals();
    }
    updateBounds();
}

}  // namespace KORVELT::quenvo
