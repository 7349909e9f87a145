/*
 * Draws small meshes into an offscreen float target and reads the pixels back to check buffers,
 * attributes, drawing order and the choice between triangles and patches. Vertex positions are
 * already clip coordinates, so the expected picture can be computed on the CPU. Every draw goes
 * through the fixture's render, which binds the target and the program, and a mesh must have had
 * prepareGL called before it is drawn. Attributes travel as colours, so one RGBA pixel shows
 * texture coordinate, tangent and normal together.
 */
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "processing/scene/gl_objects.h"
#include "processing/scene/glsl_shader_program.h"
#include "processing/scene/render_target.h"
#include "processing/scene/tests/gl_test_context.h"
#include "processing/scene/triangle_mesh.h"

namespace KORVELT::quenvo {
namespace {

using test_support::GLTest;

constexpr int kSize = 64;

// Positions are clip coordinates; the colour shows the other attributes of the interleaved
// vertex: red = texcoord u, green = texcoord v, blue = tangent x, alpha = normal z.
const char* const kMeshVertexShader =
    "#version 450 compatibility\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 1) in vec3 normal;\n"
    "layout(location = 2) in vec3 tangent;\n"
    "layout(location = 3) in vec2 texcoord;\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(texcoord, tangent.x, normal.z); gl_Position = vec4(position, 1.0); }\n";
const char* const kMeshFragmentShader =
    "#version 450 compatibility\n"
    "in vec4 colour;\n"
    "out vec4 result;\n"
    "void main() { result = colour; }\n";
// Pass-through tessellation: the patch draws what the triangles would.
const char* const kPatchControlShader =
    "#version 450 compatibility\n"
    "layout(vertices = 3) out;\n"
    "in vec4 colour[];\n"
    "out vec4 tcColour[];\n"
    "void main() { tcColour[gl_InvocationID] = colour[gl_InvocationID];\n"
    "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
    "  if (gl_InvocationID == 0) { gl_TessLevelOuter[0] = 1.0; gl_TessLevelOuter[1] = 1.0;\n"
    "    gl_TessLevelOuter[2] = 1.0; gl_TessLevelInner[0] = 1.0; } }\n";
// Weighs the three corners by gl_TessCoord. With all levels at 1 the patch is not subdivided, so
// this reproduces the original triangle.
const char* const kPatchEvaluationShader =
    "#version 450 compatibility\n"
    "layout(triangles) in;\n"
    "in vec4 tcColour[];\n"
    "out vec4 colour;\n"
    "void main() { colour = gl_TessCoord.x * tcColour[0] + gl_TessCoord.y * tcColour[1] + gl_TessCoord.z * tcColour[2];\n"
    "  gl_Position = gl_TessCoord.x * gl_in[0].gl_Position + gl_TessCoord.y * gl_in[1].gl_Position +\n"
    "                gl_TessCoord.z * gl_in[2].gl_Position; }\n";

// Lets a test switch the shading's wish for tessellation between draws.
struct Tessellation : ShadingObject {
    bool answer = true;
    bool usesTessellation() const override { return answer; }
};

// Both matrices start as the identity, so the depth of a point is simply its z. Tests overwrite
// them to get another projection.
struct FixedCamera : SceneCamera {
    std::array<float, 16> projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 16> view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 16> projectionMatrix() const override { return projection; }
    std::array<float, 16> viewMatrix() const override { return view; }
};

class MeshDrawing : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so without
        // this check the GL calls below would run with no usable context.
        if (IsSkipped() || HasFatalFailure()) return;
        target.create(kSize, kSize, GL_RGBA32F, false, false, 0);  // keeps negative values
        vertex.source = kMeshVertexShader;
        fragment.source = kMeshFragmentShader;
        program.setVertexShader(&vertex);
        program.setFragmentShader(&fragment);
        control.source = kPatchControlShader;
        evaluation.source = kPatchEvaluationShader;
        // Both programs share the vertex and fragment shaders and differ only in the tessellation
        // stages.
        patchProgram.setVertexShader(&vertex);
        patchProgram.setFragmentShader(&fragment);
        patchProgram.tessControlShader = &control;
        patchProgram.tessEvaluationShader = &evaluation;
    }

    // Clears to 0, runs `draw` with `which` in use, returns RGBA floats, rows bottom up.
    template <class Draw>
    std::vector<float> render(GLSLShaderProgram& which, Draw draw) {
        target.bind();
        glViewport(0, 0, kSize, kSize);
        // Without depth test and culling, the triangle drawn last wins at a pixel whatever its
        // depth or winding; the drawing order test relies on this.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        which.use();
        std::vector<float> pixels(kSize * kSize * 4, -1.0f);
        // Draws that fail are part of the tests, so program and target are released before the
        // exception goes on; otherwise the next render would start with them still bound.
        try {
            draw();
        } catch (...) {
            which.unuse();
            target.unbind();
            throw;
        }
        which.unuse();
        // glReadPixels reads the bound framebuffer, so this must come before the unbind.
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_FLOAT, pixels.data());
        target.unbind();
        return pixels;
    }

    RenderTarget target;
    // The programs are given the addresses of these shaders. Members are destroyed in reverse
    // order, so declaring the shaders first keeps them alive longer than the programs.
    GLSLShader vertex{GL_VERTEX_SHADER};
    GLSLShader fragment{GL_FRAGMENT_SHADER};
    GLSLShader control{GL_TESS_CONTROL_SHADER};
    GLSLShader evaluation{GL_TESS_EVALUATION_SHADER};
    GLSLShaderProgram program;
    GLSLShaderProgram patchProgram;
};

// Two triangles in clip space; texture coordinates from x and y.
void makeTwoTriangles(TriangleMeshObject& mesh) {
    const std::vector<Vec3f> positions = {{-0.8f, -0.7f, 0}, {0.6f, -0.5f, 0}, {0.1f, 0.8f, 0},
                                          {0.3f, 0.2f, 0},   {0.9f, 0.1f, 0},  {0.8f, 0.9f, 0}};
    std::vector<Vec2f> texcoords;
    // Maps clip range -1 to 1 onto 0 to 1, for example -0.8 to 0.1. A covered pixel's texture
    // coordinate is then its own position divided by the image size.
    for (const Vec3f& p : positions) texcoords.push_back({(p[0] + 1) / 2, (p[1] + 1) / 2});
    mesh.mesh.setMesh(positions, {{0, 1, 2}, {3, 4, 5}}, texcoords, {{0, 1, 2}, {3, 4, 5}});
    mesh.mesh.computeNormalsAndTangents();
    mesh.updateBounds();
}

// Signed distance of the pixel centre from each edge, in pixels; positive inside (either winding).
float insideDistance(const std::vector<Vec3f>& p, const Triple& t, float x, float y) {
    float best = 1e30f;
    float sign = 0;
    for (int e = 0; e < 3; ++e) {
        const Vec3f& a = p[t[e]];
        const Vec3f& b = p[t[(e + 1) % 3]];
        // Clip to pixel coordinates: -1 becomes 0 and 1 becomes 64.
        const float ax = (a[0] + 1) * kSize / 2, ay = (a[1] + 1) * kSize / 2;
        const float bx = (b[0] + 1) * kSize / 2, by = (b[1] + 1) * kSize / 2;
        // The cross product of edge and offset, divided by the edge length, is the distance from
        // the edge's line; its sign tells the side.
        const float d = ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / std::hypot(bx - ax, by - ay);
        // The first edge sets the reference sign. Only inside the triangle do all three distances
        // share it, so the minimum is positive there for both windings and negative outside.
        if (e == 0) sign = d;
        const float signedD = sign >= 0 ? d : -d;
        best = std::min(best, signedD);
    }
    return best;
}

TEST_F(MeshDrawing, CoverageAndAttributesMatchTheCPU) {
    TriangleMeshObject mesh;
    makeTwoTriangles(mesh);
    mesh.prepareGL(0, {}, nullptr);
    EXPECT_TRUE(mesh.glPrepared);
    // Six vertices of 11 floats: position, normal and tangent with 3 each and texcoord with 2,
    // which is 44 bytes.
    EXPECT_EQ(mesh.vertexBuffer.size, 6u * 44u);
    const std::vector<float> pixels = render(program, [&] { mesh.drawGL(nullptr, false); });
    std::size_t compared = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // The largest value over both triangles is positive if the pixel centre lies in either
            // of them.
            float inside = -1e30f;
            for (const Triple& t : mesh.mesh.vertexIndices)
                inside = std::max(inside, insideDistance(mesh.mesh.positions, t, x + 0.5f, y + 0.5f));
            if (std::fabs(inside) < 1.0f) continue;  // outline pixels: rasterisation rules decide
            // Rows are read bottom up and clip y also points up, so y needs no flip.
            const float* px = &pixels[(y * kSize + x) * 4];
            ++compared;
            if (inside > 0) {
                ASSERT_NEAR(px[0], (x + 0.5f) / kSize, 0.02f) << x << " " << y;
                ASSERT_NEAR(px[1], (y + 0.5f) / kSize, 0.02f) << x << " " << y;
                ASSERT_NEAR(px[2], 1.0f, 1e-4f);  // tangent x
                ASSERT_NEAR(px[3], 1.0f, 1e-4f);  // normal z
            } else {
                // The clear colour has alpha 0 and covered pixels have alpha 1, so alpha alone
                // shows coverage.
                ASSERT_EQ(px[3], 0.0f) << x << " " << y;
            }
        }
    // Of 4096 pixels more than 3000 must have been compared, so the loop cannot pass by skipping
    // nearly all of them.
    EXPECT_GT(compared, 3000u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    mesh.releaseGL();
    EXPECT_EQ(mesh.vertexBuffer.id, 0u);
    EXPECT_FALSE(mesh.triangleArray.created);
    EXPECT_FALSE(mesh.glPrepared);
}

TEST_F(MeshDrawing, BuffersAndAdjacency) {
    TriangleMeshObject mesh;
    mesh.mesh.setMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}, {});
    mesh.mesh.computeNormalsAndTangents();
    mesh.prepareGL(0, {}, nullptr);
    std::uint32_t adjacency[6] = {};
    // The copy-read target is used so that reading back does not disturb the vertex or index
    // bindings.
    glBindBuffer(GL_COPY_READ_BUFFER, mesh.adjacencyBuffer.id);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, sizeof adjacency, adjacency);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    EXPECT_EQ(std::vector<std::uint32_t>(adjacency, adjacency + 6), (std::vector<std::uint32_t>{0, 2, 1, 0, 2, 1}));

    // Built once: a second prepare keeps the names; a clone builds its own.
    const std::uint32_t name = mesh.vertexBuffer.id;
    mesh.prepareGL(0, {}, nullptr);
    EXPECT_EQ(mesh.vertexBuffer.id, name);
    const std::unique_ptr<SceneObject> copy = mesh.clone();
    // The cast to a reference throws if the clone is of another type.
    auto& cloned = dynamic_cast<TriangleMeshObject&>(*copy);
    cloned.prepareGL(0, {}, nullptr);
    EXPECT_NE(cloned.vertexBuffer.id, 0u);
    EXPECT_NE(cloned.vertexBuffer.id, name);
    EXPECT_FALSE(cloned.glBuffersDirty);
    cloned.releaseGL();
    mesh.releaseGL();
}

TEST_F(MeshDrawing, SortedDrawingOrder) {
    TriangleMeshObject mesh;
    // Two overlapping triangles: near one at z = -0.5 with normal z = +1, far one at z = 0.5 with
    // normal z = -1 (alpha 0 after the draw tells which was drawn last: alpha = normal z).
    mesh.mesh.setMesh({{-0.9f, -0.9f, -0.5f}, {0.9f, -0.9f, -0.5f}, {0, 0.9f, -0.5f},
                       {-0.9f, 0.9f, 0.5f}, {0, -0.9f, 0.5f}, {0.9f, 0.9f, 0.5f}},
                      {{0, 1, 2}, {3, 5, 4}}, {}, {});
    mesh.mesh.computeNormalsAndTangents();  // triangle 1 winds the other way: normal (0, 0, -1)
    ASSERT_EQ(mesh.mesh.normals[3], (Vec3f{0, 0, -1}));
    mesh.prepareGL(0, {}, nullptr);
    const FixedCamera camera;
    // Alpha of pixel (32, 32), which both triangles cover: (32 * 64 + 32) * 4 + 3 = 8323.
    const int centre = (kSize / 2 * kSize + kSize / 2) * 4 + 3;
    const std::vector<float> backToFront = render(program, [&] { mesh.drawSorted({}, camera, false); });
    EXPECT_EQ(backToFront[centre], 1.0f) << "descending keys: the nearer triangle last";
    // With identity matrices the keys are the centroid depths, -0.5 and 0.5. Descending order puts
    // the far triangle in record 0, so it is drawn first.
    EXPECT_EQ(mesh.depthSortRecords[0].depthKey, 0.5f);
    const std::vector<float> frontToBack = render(program, [&] { mesh.drawSorted({}, camera, true); });
    EXPECT_EQ(frontToBack[centre], -1.0f) << "ascending keys: the farther triangle last";
    // The sorted order stays for plain draws.
    const std::vector<float> plain = render(program, [&] { mesh.drawGL(nullptr, false); });
    EXPECT_EQ(plain[centre], -1.0f);

    // A centroid behind the camera (w <= 0) sorts as the lowest key. Here w = -z.
    FixedCamera perspective;
    // Matrices are stored by rows, so the last four numbers give w = -z. The near triangle at z =
    // -0.5 has w = 0.5 and key -1; the far one at z = 0.5 has w = -0.5 and counts as behind.
    perspective.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0};
    render(program, [&] { mesh.drawSorted({}, perspective, true); });
    EXPECT_EQ(mesh.depthSortRecords[0].depthKey, -3.4028235e38f);
    // Vertex 3 is the first corner of the far triangle, so ascending order has it in front; the
    // descending draw below moves it to record 1.
    EXPECT_EQ(mesh.depthSortRecords[0].indices[0], 3u);
    render(program, [&] { mesh.drawSorted({}, perspective, false); });
    EXPECT_EQ(mesh.depthSortRecords[1].depthKey, -3.4028235e38f);
    // The model matrix takes the parent's transform: moved 10 along z, nothing is behind.
    ParentTransform parent;
    parent.translation = {0, 0, -10};
    render(program, [&] { mesh.drawSorted(parent, perspective, true); });
    // The centroids move to z = -10.5 and -9.5, so w is positive for both and z / w is -1, well
    // above the lowest key.
    EXPECT_GT(mesh.depthSortRecords[0].depthKey, -2.0f);
    mesh.releaseGL();
}

TEST_F(MeshDrawing, PatchesOnlyWhenTheShadingAsksAndTrianglesAreNotForced) {
    TriangleMeshObject mesh;
    makeTwoTriangles(mesh);
    mesh.prepareGL(0, {}, nullptr);
    auto shading = std::make_shared<Tessellation>();
    mesh.shadingHandle = shading;
    // The second argument forces plain triangles although the shading asks for tessellation.
    const std::vector<float> triangles = render(program, [&] { mesh.drawGL(nullptr, true); });
    const std::vector<float> patches = render(patchProgram, [&] { mesh.drawGL(nullptr, false); });
    GLint patchVertices = 0;
    glGetIntegerv(GL_PATCH_VERTICES, &patchVertices);
    EXPECT_EQ(patchVertices, 3);
    std::size_t differing = 0;
    // Starts at 3 and steps by 4, so only alpha is compared, and exactly. The limit below leaves
    // room for a few pixels to differ between the two paths.
    for (std::size_t i = 3; i < triangles.size(); i += 4) differing += triangles[i] != patches[i];
    EXPECT_LT(differing, 20u);
    // A program without tessellation stages cannot draw patches: the draw reports the error.
    try {
        render(program, [&] { mesh.drawGL(nullptr, false); });
        ADD_FAILURE() << "patches drawn without tessellation stages";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Draw indexed triangles"));
    }
    // The mesh shares this object, so the new answer takes effect at the next draw without another
    // prepareGL.
    shading->answer = false;
    EXPECT_NO_THROW(render(program, [&] { mesh.drawGL(nullptr, false); }));
    // The reverse mismatch fails too: plain triangles cannot be drawn by a program with
    // tessellation stages.
    EXPECT_THROW(render(patchProgram, [&] { mesh.drawGL(nullptr, false); }), std::runtime_error);
    mesh.releaseGL();
}

}  // namespace
}  // namespace KORVELT::quenvo
