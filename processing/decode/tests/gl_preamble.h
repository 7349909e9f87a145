// What the GL tests of the shader texts put in front of an assembled source: "#version" and a
// small stand-in for the renderer's common code (one surfel from the vertex stage, a camera,
// point lights of uniform intensity, identity colour conversions, black environments and window
// depth as view depth), and
// the compile-and-link check of a fragment source behind a plain vertex stage, and the upload
// of a decoder's half texture.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "processing/scene/gl_objects.h"
#include "processing/scene/glsl_shader_program.h"
#include "processing/scene/render_target.h"
#include "processing/utils/texture_struct.h"

namespace KORVELT::decode::test {

inline std::string hostPreamble(const std::string& defines) {
    return "#version 450 core\n" + defines + R"glsl(
#ifndef NUM_POINT_LIGHTS
#define NUM_POINT_LIGHTS 1
#endif
#ifndef NUM_SPOT_LIGHTS
#define NUM_SPOT_LIGHTS 1
#endif
#ifndef NUM_SURFEL_LIGHTS
#define NUM_SURFEL_LIGHTS 1
#endif
#ifndef NUM_QUAD_LIGHTS
#define NUM_QUAD_LIGHTS 1
#endif
#ifndef NUM_DIR_LIGHTS
#define NUM_DIR_LIGHTS 1
#endif
struct Surfel {
    vec3 position;
    vec3 normal;
    vec3 tangent;
    vec3 geometricNormal;
    vec2 texCoord;
    float facing;
};
in vec3 vPosition;
in vec2 vTexCoord;
uniform vec4 cameraPosition = vec4(0.0, 0.0, 1.0, 0.0);
uniform vec3 pointLightPosition[4];
uniform vec3 pointLightIntensity[4];
uniform vec3 dirLightDirection = vec3(0.0, 0.0, 1.0);
uniform vec3 dirLightIrradiance = vec3(0.0);
Surfel getSurfel() {
    Surfel s;
    s.position = vPosition;
    s.normal = vec3(0.0, 0.0, 1.0);
    s.tangent = vec3(1.0, 0.0, 0.0);
    s.geometricNormal = vec3(0.0, 0.0, 1.0);
    s.texCoord = vTexCoord;
    s.facing = 1.0;
    return s;
}
vec4 getCameraPosition() { return cameraPosition; }
vec3 materialToRender(vec3 c) { return c; }
vec3 lightToRender(vec3 c) { return c; }
vec3 lightToMaterial(vec3 c) { return c; }
vec3 multMaterialLight(vec3 material, vec3 light) { return materialToRender(material * lightToMaterial(light)); }
// The hemisphere projection of the angular tables.
vec2 PMap(vec3 d) { return vec2(d.x / (1.0 + d.z) * 0.5 + 0.5, d.y / (1.0 + d.z) * 0.5 + 0.5); }
void getPointLight(int i, vec3 position, out vec3 direction, out vec3 irradiance, out float size) {
    vec3 d = pointLightPosition[i] - position;
    float r2 = dot(d, d);
    direction = d / sqrt(r2);
    irradiance = pointLightIntensity[i] / r2;
    size = 0.0;
}
void getSpotLight(int i, vec3 position, out vec3 direction, out vec3 irradiance, out float size) {
    getPointLight(i + 1, position, direction, irradiance, size);
}
void getSurfelLight(int i, vec3 position, out vec3 direction, out vec3 irradiance, out float size) {
    getPointLight(i + 2, position, direction, irradiance, size);
}
void getDirLight(int i, vec3 position, out vec3 direction, out vec3 irradiance, out float size) {
    direction = normalize(dirLightDirection);
    irradiance = dirLightIrradiance;
    size = 0.0;
}
void getQuadLight(int i, out vec3 corners[4], out vec3 radiance) {
    corners[0] = vec3(-1.0, -1.0, 5.0);
    corners[1] = vec3(1.0, -1.0, 5.0);
    corners[2] = vec3(1.0, 1.0, 5.0);
    corners[3] = vec3(-1.0, 1.0, 5.0);
    radiance = vec3(0.0);
}
float getQuadLightIrradiance(int i, vec3 position, vec3 normal) { return 0.0; }
vec3 getPrefilteredGaussEnvironment(vec3 direction, vec4 lobe) { return vec3(0.0); }
vec3 getGGXOffsetEnvironment(vec3 direction, float alpha) { return vec3(0.0); }
vec3 unprojectFragment(vec2 windowPosition, float depth) { return vec3(windowPosition, depth); }
)glsl";
}

// The host part and the main that calls the material's shade_btf.
inline std::string shadingPreamble(const std::string& defines) {
    return hostPreamble(defines) + R"glsl(
layout(location = 0) out vec4 fragColor;
vec4 shade_btf();
void main() { fragColor = shade_btf(); }
)glsl";
}

inline const char* vertexSource() {
    return R"glsl(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
out vec3 vPosition;
out vec2 vTexCoord;
void main() {
    vPosition = position;
    vTexCoord = texCoord;
    gl_Position = vec4(position.xy, 0.0, 1.0);
}
)glsl";
}

// A fragment source behind the plain vertex stage, with position and texture coordinate bound
// to attributes 0 and 1.
struct MaterialProgram {
    explicit MaterialProgram(const std::string& fragmentSource) {
        vertex.source = vertexSource();
        fragment.source = fragmentSource;
        program.attributeBindings = {"position", "texCoord"};
        program.setVertexShader(&vertex);
        program.setFragmentShader(&fragment);
    }
    // The compile or link message when building fails, else empty.
    std::string buildFailure() {
        std::string report;
        try {
            program.build(report);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    }

    quenvo::GLSLShader vertex{GL_VERTEX_SHADER};
    quenvo::GLSLShader fragment{GL_FRAGMENT_SHADER};
    quenvo::GLSLShaderProgram program;
};

// Two triangles over a fresh width x height RGBA32F target, drawn with the program in use
// (position (x, y, 0) at attribute 0, texture coordinate at 1), read back: RGBA floats, bottom
// row first. The textures bound for the program stay bound.
inline std::vector<float> drawFullQuad(int width, int height) {
    // Making the target unbinds the 2D texture of unit 0.
    GLint active = GL_TEXTURE0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    quenvo::RenderTarget target;
    target.create(width, height, GL_RGBA32F, false, false, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glActiveTexture(static_cast<GLenum>(active));
    target.bind();
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    const float quad[] = {-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, 1, 1, 0, 1, 1,
                          -1, -1, 0, 0, 0, 1, 1, 0, 1, 1, -1, 1, 0, 0, 1};
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<const void*>(3 * sizeof(float)));
    glDrawArrays(GL_TRIANGLES, 0, 6);
    std::vector<float> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    glBindVertexArray(0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    target.unbind();
    return pixels;
}

// The texture on its own GL target: array textures, 3D textures (several slices, no array) and
// 2D textures; one level, so sampled without mipmaps.
inline GLuint upload(const utils::TextureStruct& texture, GLenum& target) {
    const auto& image = texture.halfLevels.at(0);
    target = texture.arrayTexture != 0 ? GL_TEXTURE_2D_ARRAY : image.getDepth() > 1 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    const std::uint64_t channels = image.getChannels();
    const GLint internal = channels == 1 ? GL_R16F : channels == 3 ? GL_RGB16F : GL_RGBA16F;
    const GLenum format = channels == 1 ? GL_RED : channels == 3 ? GL_RGB : GL_RGBA;
    const auto w = static_cast<GLsizei>(image.getWidth()), h = static_cast<GLsizei>(image.getHeight()),
               d = static_cast<GLsizei>(image.getDepth());
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (target == GL_TEXTURE_2D)
        glTexImage2D(target, 0, internal, w, h, 0, format, GL_HALF_FLOAT, image.data());
    else
        glTexImage3D(target, 0, internal, w, h, d, 0, format, GL_HALF_FLOAT, image.data());
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(texture.magFilter));
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(texture.magFilter));
    glTexParameteri(target, GL_TEXTURE_WRAP_S, static_cast<GLint>(texture.wrapS));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, static_cast<GLint>(texture.wrapT));
    glTexParameteri(target, GL_TEXTURE_WRAP_R, static_cast<GLint>(texture.wrapR));
    return name;
}

inline std::string linkFailure(const std::string& fragmentSource) {
    MaterialProgram material(fragmentSource);
    return material.buildFailure();
}

}  // namespace KORVELT::decode::test
