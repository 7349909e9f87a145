// Drawing for the GL tests: the bound framebuffer, and triangles from 2-D positions through a vertex array and buffer into
// a render target, read back as RGBA floats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "processing/scene/gl_objects.h"
#include "processing/scene/glsl_shader_program.h"
#include "processing/scene/render_target.h"

namespace KORVELT::quenvo::test_support {

inline GLint boundFramebuffer() {
    GLint value = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &value);
    return value;
}

// Passes the attribute "position" (location 0) on as clip coordinates.
inline const char* const kPositionVertexShader =
    "#version 450 compatibility\n"
    "in vec2 position;\n"
    "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";

// Two triangles over the whole viewport.
inline const std::vector<float> kFullScreen = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};

// Clears the target to 0, draws `positions` (x, y pairs in clip space) as triangles with a
// program of kPositionVertexShader and `fragmentSource`, and returns the target's pixels, rows
// bottom up, four floats each. `beforeDraw` runs with the program in use. Another vertex stage
// must read "position" too.
template <class BeforeDraw>
std::vector<float> drawTriangles(RenderTarget& target, const std::string& fragmentSource,
                                 const std::vector<float>& positions, BeforeDraw beforeDraw,
                                 const char* vertexSource = kPositionVertexShader) {
    GLSLShader vertex(GL_VERTEX_SHADER);
    GLSLShader fragment(GL_FRAGMENT_SHADER);
    vertex.source = vertexSource;
    fragment.source = fragmentSource;
    GLSLShaderProgram program;
    program.setVertexShader(&vertex);
    program.setFragmentShader(&fragment);
    program.attributeBindings = {"position"};

    VertexArrayObject vao;
    vao.create();
    VertexBufferObject vbo(GL_ARRAY_BUFFER);
    vbo.create();
    vbo.upload(positions.size() * sizeof(float), positions.data(), GL_STATIC_DRAW);

    target.bind();
    glViewport(0, 0, target.width, target.height);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    program.use();
    beforeDraw(program);
    vao.bind();
    vbo.bind();
    vao.enableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(positions.size() / 2));
    vbo.unbind();
    vao.unbind();
    program.unuse();

    std::vector<float> pixels(static_cast<std::size_t>(target.width) * target.height * 4, -1.0f);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_FLOAT, pixels.data());
    target.unbind();
    return pixels;
}

}  // namespace KORVELT::quenvo::test_support
