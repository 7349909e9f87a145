// Drawing a legacy decoder's fragment text for the GL tests: the renderer's lines around it (version,
// one light of each kind, NUM_LOBES 3, a world-space vertex stage on the z = 0 plane, a `main`
// calling `shade_btf`), its texture descriptions uploaded as they ask, its uniform map set by
// the active uniforms' types, and a full-screen quad read back as RGBA floats.
#pragma once

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <GL/glew.h>

#include "processing/scene/gl_objects.h"
#include "processing/scene/glsl_shader_program.h"
#include "processing/scene/render_target.h"
#include "processing/scene/tests/gl_drawing.h"
#include "processing/utils/texture_struct.h"

namespace KORVELT::legacy::btfdecode::test {

inline const char* const kLegacyVertexShader =
    "#version 450 compatibility\n"
    "in vec2 position;\n"
    "out vec3 v_tangent_world;\n"
    "out vec3 v_pos_world;\n"
    "out vec3 v_normal_world;\n"
    "out vec3 texCoord;\n"
    "void main() {\n"
    "    v_tangent_world = vec3(1.0, 0.0, 0.0);\n"
    "    v_pos_world = vec3(position, 0.0);\n"
    "    v_normal_world = vec3(0.0, 0.0, 1.0);\n"
    "    texCoord = vec3(position * 0.5 + 0.5, 0.0);\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

inline std::string legacyFragmentSource(const std::string& text, const std::string& switches) {
    return "#version 450 compatibility\n#define NUM_DIR_LIGHTS 1\n#define NUM_POINT_LIGHTS 1\n#define NUM_LOBES 3\n" +
           switches + text + "void main() { FragColor = shade_btf(); }\n";
}

// A GL texture of one description: 2-D, 3-D or 2-D array by its depth and array flag, half or
// 8-bit levels, its filters and wraps; mipmaps made when one level meets a mipmapping filter.
inline GLuint uploadTexture(const utils::TextureStruct& description, GLenum& target) {
    const bool half = !description.halfLevels.empty() && !description.halfLevels[0].isEmpty();
    const ov::ImageBase& first = half ? static_cast<const ov::ImageBase&>(description.halfLevels[0])
                                      : static_cast<const ov::ImageBase&>(description.byteLevels.at(0));
    target = description.arrayTexture != 0 ? GL_TEXTURE_2D_ARRAY : first.getDepth() > 1 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    static const GLenum formats[] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};
    static const GLint halfFormats[] = {GL_R16F, GL_RG16F, GL_RGB16F, GL_RGBA16F};
    static const GLint byteFormats[] = {GL_R8, GL_RG8, GL_RGB8, GL_RGBA8};
    const std::size_t c = first.getChannels() - 1;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(target, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const std::size_t levels = half ? description.halfLevels.size() : description.byteLevels.size();
    for (std::size_t level = 0; level < levels; ++level) {
        const ov::ImageBase& image = half ? static_cast<const ov::ImageBase&>(description.halfLevels[level])
                                          : static_cast<const ov::ImageBase&>(description.byteLevels[level]);
        const void* data = half ? static_cast<const void*>(description.halfLevels[level].data())
                                : static_cast<const void*>(description.byteLevels[level].data());
        const auto w = static_cast<GLsizei>(image.getWidth()), h = static_cast<GLsizei>(image.getHeight());
        const auto d = static_cast<GLsizei>(image.getDepth());
        const GLint internal = half ? halfFormats[c] : byteFormats[c];
        const GLenum type = half ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
        if (target == GL_TEXTURE_2D)
            glTexImage2D(target, static_cast<GLint>(level), internal, w, h, 0, formats[c], type, data);
        else
            glTexImage3D(target, static_cast<GLint>(level), internal, w, h, d, 0, formats[c], type, data);
    }
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(description.minFilter));
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(description.magFilter));
    glTexParameteri(target, GL_TEXTURE_WRAP_S, static_cast<GLint>(description.wrapS));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, static_cast<GLint>(description.wrapT));
    glTexParameteri(target, GL_TEXTURE_WRAP_R, static_cast<GLint>(description.wrapR));
    const bool mipmapping =
        description.minFilter >= GL_NEAREST_MIPMAP_NEAREST && description.minFilter <= GL_LINEAR_MIPMAP_LINEAR;
    if (levels == 1 && mipmapping) {
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 1000);
        glGenerateMipmap(target);
    }
    return id;
}

// One uniform value by the type GL reports for it; names the program does not use are skipped.
inline void setUniform(const quenvo::ShaderVariable& variable, GLint location, const VariantType& value) {
    if (const int* i = std::get_if<int>(&value)) {
        if (variable.type == GL_FLOAT)
            glUniform1f(location, static_cast<float>(*i));
        else
            glUniform1i(location, *i);
    } else if (const float* f = std::get_if<float>(&value)) {
        glUniform1f(location, *f);
    } else if (const auto* ints = std::get_if<std::vector<int>>(&value)) {
        const auto n = static_cast<GLsizei>(ints->size());
        if (variable.type == GL_INT_VEC2)
            glUniform2iv(location, n / 2, ints->data());
        else
            glUniform1iv(location, std::min<GLsizei>(n, variable.size), ints->data());
    } else if (const auto* floats = std::get_if<std::vector<float>>(&value)) {
        const auto n = static_cast<GLsizei>(floats->size());
        switch (variable.type) {
            case GL_FLOAT_VEC2:
                glUniform2fv(location, std::min<GLsizei>(n / 2, variable.size), floats->data());
                break;
            case GL_FLOAT_VEC3:
                glUniform3fv(location, std::min<GLsizei>(n / 3, variable.size), floats->data());
                break;
            case GL_FLOAT_VEC4:
                glUniform4fv(location, std::min<GLsizei>(n / 4, variable.size), floats->data());
                break;
            case GL_FLOAT_MAT3:
                glUniformMatrix3fv(location, std::min<GLsizei>(n / 9, variable.size), GL_FALSE, floats->data());
                break;
            default:
                glUniform1fv(location, std::min<GLsizei>(n, variable.size), floats->data());
                break;
        }
    }
}

struct LegacyDraw {
    std::string fragment;
    std::string switches;
    std::vector<utils::TextureStruct> textures;
    ShaderParameterMap uniforms;

    std::vector<float> run(quenvo::RenderTarget& target) {
        const std::string source = legacyFragmentSource(fragment, switches);
        std::vector<GLuint> names;
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::vector<float> pixels = quenvo::test_support::drawTriangles(
            target, source, quenvo::test_support::kFullScreen,
            [&](quenvo::GLSLShaderProgram& program) {
                glUniformMatrix3fv(program.getUniformLocation("m33_mat_to_rspace"), 1, GL_FALSE, identity);
                glUniformMatrix3fv(program.getUniformLocation("m33_light_to_rspace"), 1, GL_FALSE, identity);
                for (std::size_t unit = 0; unit < textures.size(); ++unit) {
                    GLenum textureTarget = GL_TEXTURE_2D;
                    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
                    names.push_back(uploadTexture(textures[unit], textureTarget));
                    glUniform1i(program.getUniformLocation(textures[unit].name), static_cast<GLint>(unit));
                }
                glActiveTexture(GL_TEXTURE0);
                for (const quenvo::ShaderVariable& variable : program.uniforms) {
                    const auto value = uniforms.find(variable.name);
                    if (value != uniforms.end())
                        setUniform(variable, program.getUniformLocation(variable.name), value->second);
                }
            },
            kLegacyVertexShader);
        glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
        return pixels;
    }
};

}  // namespace KORVELT::legacy::btfdecode::test
