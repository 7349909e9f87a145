// The mesh on the GPU: one interleaved vertex per distinct corner, triangle and adjacency index
// buffers, the vertex array that binds them, plain and depth-sorted drawing.
#include <algorithm>
#include <cstddef>

#include <GL/glew.h>

#include "processing/scene/gl_error.h"
#include "processing/scene/triangle_mesh.h"
#include "processing/utils/progress.h"

namespace KORVELT::quenvo {

// The base class prepares first and reports within the first half of the progress range. Drawing
// relies on this call, since it fills the buffers and the depth-sort records.
void TriangleMeshObject::prepareGL(std::int32_t order, const SceneObjectList& scene,
                                   utils::ProgressListener* listener) {
    {
        utils::SubProgress base(listener, 0.0, 0.5, std::wstring(), std::wstring());
        SceneObject::prepareGL(order, scene, base.getListener());
    }
    buildGLBuffers();
}

// The vertex buffer's id stands for the whole set: while it is 0, nothing is released. Clearing
// the created flags makes setVertexAttributePointers build new vertex arrays, which is needed
// because a vertex array remembers the buffers it was set up with.
void TriangleMeshObject::releaseBuffers() {
    if (vertexBuffer.id == 0) return;
    vertexBuffer.release();
    triangleBuffer.release();
    adjacencyBuffer.release();
    if (triangleArray.created) triangleArray.vertexArray.release();
    if (adjacencyArray.created) adjacencyArray.vertexArray.release();
    triangleArray.created = false;
    adjacencyArray.created = false;
}

void TriangleMeshObject::releaseGL() {
    releaseBuffers();
    SceneObject::releaseGL();
}

// Existing buffers are kept unless glBuffersDirty is set, so code that changes the mesh after an
// upload must set that flag for the change to reach the GPU.
void TriangleMeshObject::buildGLBuffers() {
    if (vertexBuffer.id != 0) {
        if (!glBuffersDirty) return;
        releaseBuffers();
    }
    // GL takes one index per vertex, so corners are unified first. All indices uploaded below
    // refer to this temporary mesh, not to the positions of the member mesh.
    TriangleMeshData unified = unifyCorners(mesh);
    std::vector<MeshVertex> vertices(unified.positions.size());
    for (std::size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = {unified.positions[i], unified.normals[i], unified.tangents[i], unified.texcoords[i]};

    // Both arrays outlive this call: drawSorted reorders the records and refills the index scratch
    // from them without unifying again.
    triangleIndexScratch.resize(unified.vertexIndices.size() * 3);
    depthSortRecords.resize(unified.vertexIndices.size());
    for (std::size_t i = 0; i < unified.vertexIndices.size(); ++i) {
        const Triple& t = unified.vertexIndices[i];
        std::copy(t.begin(), t.end(), triangleIndexScratch.begin() + static_cast<std::ptrdiff_t>(3 * i));
        // Each record carries its own three indices, so sorting cannot separate a triangle from
        // its depth. The centroid is the corner average in object space: (0,0,0), (3,0,0), (0,3,0)
        // give about (1,1,0).
        DepthSortRecord& record = depthSortRecords[i];
        record.indices = t;
        for (int a = 0; a < 3; ++a)
            record.centroid[a] =
                (unified.positions[t[0]][a] + unified.positions[t[1]][a] + unified.positions[t[2]][a]) * 0.33333334f;
    }
    triangleBuffer.create();
    triangleBuffer.upload(triangleIndexScratch.size() * sizeof(std::uint32_t), triangleIndexScratch.data(),
                          GL_STATIC_DRAW);
    vertexBuffer.create();
    vertexBuffer.upload(vertices.size() * sizeof(MeshVertex), vertices.data(), GL_STATIC_DRAW);
    // Built on unified vertices, so an edge whose corners were split by differing normals or
    // texture coordinates counts as a boundary even where the surface continues.
    buildAdjacency(unified, true);
    adjacencyBuffer.create();
    adjacencyBuffer.upload(unified.adjacency.size() * sizeof(AdjacencyEntry), unified.adjacency.data(),
                           GL_STATIC_DRAW);
    glBuffersDirty = false;
}

// Sets up the vertex array on first use and merely binds it afterwards. It stays bound on return;
// the caller unbinds it.
void TriangleMeshObject::setVertexAttributePointers(VertexArrayRecord& record) {
    if (!record.created || !record.vertexArray.isValid()) {
        record.vertexArray.create();
        record.vertexArray.bind();
        for (std::uint32_t location = 0; location < 4; ++location) record.vertexArray.enableVertexAttribArray(location);
        // glVertexAttribPointer records whichever buffer is bound to GL_ARRAY_BUFFER at the call,
        // so this bind has to come before the four pointers. They start at bytes 0, 12, 24 and 36
        // of the 44-byte vertex.
        record.vertexBuffer->bind();
        const GLsizei stride = sizeof(MeshVertex);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(MeshVertex, position)));
        checkGLError("Set vertex attribute pointer");
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
        checkGLError("Set normal vertex attribute pointer");
        glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(MeshVertex, tangent)));
        checkGLError("Set tangent vertex attribute pointer");
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(MeshVertex, texcoord)));
        checkGLError("Set texcoord vertex attribute pointer");
        // The element buffer binding is part of vertex array state, so binding it while the vertex
        // array is bound stores it there, and drawing needs no further index bind.
        record.indexBuffer->bind();
        // Set last, so an exception from one of the checks above leaves the record to be set up
        // again on the next draw.
        record.created = true;
    }
    record.vertexArray.bind();
}

void TriangleMeshObject::drawGL(void*, bool forceTriangles) {
    // Discards an error flag left by earlier GL calls, so that it is not reported as a failure of
    // this draw.
    glGetError();
    setVertexAttributePointers(triangleArray);
    GLenum mode = GL_TRIANGLES;
    if (!forceTriangles && shadingHandle && shadingHandle->usesTessellation()) {
        // A tessellating program accepts patches only. Three vertices per patch keep the triangle
        // index buffer usable, and the default levels of 1, which apply when the program has no
        // control shader, leave each triangle undivided.
        glPatchParameteri(GL_PATCH_VERTICES, 3);
        const GLfloat outer[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const GLfloat inner[2] = {1.0f, 1.0f};
        glPatchParameterfv(GL_PATCH_DEFAULT_OUTER_LEVEL, outer);
        glPatchParameterfv(GL_PATCH_DEFAULT_INNER_LEVEL, inner);
        mode = GL_PATCHES;
    }
    // The mesh's own triangle count fits the uploaded indices because unifying keeps one triple
    // per triangle. The null pointer is offset 0 in the bound index buffer.
    glDrawElements(mode, static_cast<GLsizei>(3 * mesh.vertexIndices.size()), GL_UNSIGNED_INT, nullptr);
    try {
        checkGLError("Draw indexed triangles");
    } catch (...) {
        // Unbound on failure as well as on success: while it stayed bound, a later bind of another
        // index buffer would be recorded in this vertex array.
        triangleArray.vertexArray.unbind();
        throw;
    }
    triangleArray.vertexArray.unbind();
}

// Orders whole triangles by the depth of their centroids, uploads the indices in that order and
// draws. The records must exist from buildGLBuffers. The vertex and adjacency buffers are not
// touched.
void TriangleMeshObject::drawSorted(const ParentTransform& parent, const SceneCamera& camera, bool frontToBack) {
    // M, column-major: upper 3 x 3 = Pm * rotation * scale, translation Pm * translation + Pt.
    float upper[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) sum += parent.rotation[3 * r + k] * rotation[3 * k + c];
            upper[3 * r + c] = sum * scale;
        }
    // Applies scale, own rotation and own translation, then the parent. With no rotations, scale
    // 2, translation (1,0,0) and parent translation (0,5,0), the point (1,1,1) goes to (3,7,2).
    float model[16] = {};  // row-major here, (r, c) at 4r + c
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) model[4 * r + c] = upper[3 * r + c];
        float t = parent.translation[r];
        for (int k = 0; k < 3; ++k) t += parent.rotation[3 * r + k] * translation[k];
        model[4 * r + 3] = t;
    }
    model[15] = 1.0f;
    const std::array<float, 16> view = camera.viewMatrix();
    const std::array<float, 16> projection = camera.projectionMatrix();
    // Reads both factors as row-major, so the camera's matrices must have that layout. The product
    // is formed once, leaving one matrix per centroid in the loop below.
    auto multiply = [](const float* a, const float* b, float* out) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k) sum += a[4 * r + k] * b[4 * k + c];
                out[4 * r + c] = sum;
            }
    };
    float viewModel[16];
    float all[16];
    multiply(view.data(), model, viewModel);
    multiply(projection.data(), viewModel, all);
    for (DepthSortRecord& record : depthSortRecords) {
        const float p[4] = {record.centroid[0], record.centroid[1], record.centroid[2], 1.0f};
        float clip[4];
        for (int r = 0; r < 4; ++r) clip[r] = all[4 * r] * p[0] + all[4 * r + 1] * p[1] + all[4 * r + 2] * p[2] + all[4 * r + 3] * p[3];
        // Depth after the perspective divide: clip z 1 and w 2 give 0.5. Centroids with w of 0 or
        // less are not in front of the camera and get the lowest key instead, so they come first
        // in front-to-back order and last in back-to-front order.
        record.depthKey = clip[3] > 0.0f ? clip[2] / clip[3] : -3.4028235e38f;
    }
    // std::sort does not keep the order of equal keys, so triangles of equal depth may be drawn in
    // either order.
    if (frontToBack)
        std::sort(depthSortRecords.begin(), depthSortRecords.end(),
                  [](const DepthSortRecord& a, const DepthSortRecord& b) { return a.depthKey < b.depthKey; });
    else
        std::sort(depthSortRecords.begin(), depthSortRecords.end(),
                  [](const DepthSortRecord& a, const DepthSortRecord& b) { return a.depthKey > b.depthKey; });
    // The records stay sorted between calls, which does no harm because the keys are computed anew
    // each time.
    triangleIndexScratch.resize(depthSortRecords.size() * 3);
    for (std::size_t i = 0; i < depthSortRecords.size(); ++i)
        std::copy(depthSortRecords[i].indices.begin(), depthSortRecords[i].indices.end(),
                  triangleIndexScratch.begin() + static_cast<std::ptrdiff_t>(3 * i));
    // Must come before drawGL, which draws whatever the triangle buffer holds. A later plain
    // drawGL keeps using this order until the next sort or rebuild.
    triangleBuffer.upload(triangleIndexScratch.size() * sizeof(std::uint32_t), triangleIndexScratch.data(),
                          GL_STATIC_DRAW);
    drawGL(nullptr, false);
}

}  // namespace KORVELT::quenvo
