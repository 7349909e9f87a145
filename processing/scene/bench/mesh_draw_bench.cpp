// Frames per second of drawGL and drawSorted for a mesh of 1,000,000 triangles into a
// 1024 x 1024 render target on llvmpipe, glFinish after every frame. A figure only: there is no
// other renderer in the run to compare with.
#include <chrono>
#include <cstdio>
#include <string>

#include <GL/glew.h>

#include "processing/scene/glsl_shader_program.h"
#include "processing/scene/gl_objects.h"
#include "processing/scene/render_target.h"
#include "processing/scene/tests/gl_test_context.h"
#include "processing/scene/tests/mesh_grid.h"
#include "processing/scene/triangle_mesh.h"

namespace {

using namespace KORVELT::quenvo;

// With both matrices the identity, mesh positions already are clip coordinates, which matches the
// vertex shader below that applies no matrix.
struct Identity : SceneCamera {
    std::array<float, 16> projectionMatrix() const override {
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    }
    std::array<float, 16> viewMatrix() const override { return projectionMatrix(); }
};

// n x n cells (2 n^2 triangles) over clip space, a gentle slope in depth.
void makeGrid(TriangleMeshObject& mesh, std::uint32_t n) {
    // For u and v from 0 to 1 this spans -0.9 to 0.9 across the target and -0.25 to 0.25 in depth,
    // so nothing is clipped.
    test_support::makeGridMesh(mesh, n, n,
                               [](float u, float v) { return Vec3f{u * 1.8f - 0.9f, v * 1.8f - 0.9f, 0.5f * u - 0.25f}; });
}

template <class Draw>
double framesPerSecond(int frames, Draw draw) {
    // One frame is drawn and finished before the clock starts, keeping first-use work out of the
    // figure.
    draw();
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        // Without clearing depth, the default less-than test would reject the fragments of an
        // identical repeated frame, and the loop would time less work.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        // Waits until rendering is complete; otherwise the clock could cover little more than
        // handing over commands.
        glFinish();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return frames / elapsed.count();
}

}  // namespace

int main() {
    // Comes before every GL object, since they need a current context; an empty string means
    // success.
    const std::string failure = test_support::makeSurfacelessContextCurrent();
    if (!failure.empty()) {
        std::fprintf(stderr, "no GL context: %s\n", failure.c_str());
        return 1;
    }
    TriangleMeshObject mesh;
    makeGrid(mesh, 707);  // 999,698 triangles
    mesh.prepareGL(0, {}, nullptr);
    RenderTarget target;
    target.create(1024, 1024, GL_RGBA, false, false, 0);
    GLSLShader vertex(GL_VERTEX_SHADER);
    GLSLShader fragment(GL_FRAGMENT_SHADER);
    vertex.source =
        "#version 450 compatibility\nlayout(location = 0) in vec3 position;\nlayout(location = 1) in vec3 normal;\n"
        "out vec3 n;\nvoid main() { n = normal; gl_Position = vec4(position, 1.0); }\n";
    fragment.source = "#version 450 compatibility\nin vec3 n;\nout vec4 c;\nvoid main() { c = vec4(n * 0.5 + 0.5, 1.0); }\n";
    GLSLShaderProgram program;
    // The shaders are declared before the program, so they are destroyed after it and these
    // pointers stay valid throughout its life.
    program.setVertexShader(&vertex);
    program.setFragmentShader(&fragment);
    target.bind();
    // The viewport is separate state from the framebuffer binding and has to match the target's
    // size.
    glViewport(0, 0, 1024, 1024);
    glEnable(GL_DEPTH_TEST);
    program.use();
    const Identity camera;
    const double plain = framesPerSecond(20, [&] { mesh.drawGL(nullptr, false); });
    // Fewer frames are enough here, as the result is a rate: 10 frames in 4 seconds would give
    // 2.5.
    const double sorted = framesPerSecond(10, [&] { mesh.drawSorted({}, camera, true); });
    program.unuse();
    target.unbind();
    // Releases the mesh's GL resources while the context is still current.
    mesh.releaseGL();
    std::printf("triangles: %zu, target 1024 x 1024, llvmpipe\n", mesh.mesh.vertexIndices.size());
    std::printf("drawGL:     %.2f frames/s\n", plain);
    std::printf("drawSorted: %.2f frames/s\n", sorted);
    return 0;
}
