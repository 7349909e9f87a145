/*
 * Turns GL's numeric error and type codes into text, and a pending GL error into an exception.
 * checkGLError looks its code up through glErrorName, while glslTypeName stands apart and names
 * variable types and shader stages. Both lookups end in a default text, so an unknown code still
 * yields a usable message.
 */
#include "processing/scene/gl_error.h"

#include <locale>
#include <stdexcept>

#include <GL/glew.h>
#include <boost/format.hpp>

namespace KORVELT::quenvo {

void checkGLError(const char* action) {
    // Reading the error also clears it, so the same failure is not reported again by the next
    // check.
    const GLenum code = glGetError();
    if (code == GL_NO_ERROR) return;
    // The classic locale keeps digit grouping out of the number. Action "Bind VBO" with code
    // 0x0502 gives "Bind VBO: OpenGL error 0x0502: invalid operation".
    boost::format text("%s: OpenGL error 0x%04x: %s", std::locale::classic());
    text % action % code % glErrorName(code);
    throw std::runtime_error(text.str());
}

const char* glErrorName(std::uint32_t code) {
    switch (code) {
        case 0x0500: return "invalid enum";
        case 0x0501: return "invalid value";
        case 0x0502: return "invalid operation";
        case 0x0503: return "stack overflow";
        case 0x0504: return "stack underflow";
        case 0x0505: return "out of memory";
        case 0x0506: return "invalid framebuffer operation";
        case 0x0507: return "GL context lost";
        case 0x8031: return "table too large";
        default: return "unknown error";
    }
}

std::string glslTypeName(std::uint32_t type) {
    switch (type) {
        case GL_INT: return "int";
        case GL_FLOAT: return "float";
        case GL_FLOAT_VEC2: return "vec2";
        case GL_FLOAT_VEC3: return "vec3";
        case GL_FLOAT_VEC4: return "vec4";
        // Integer and boolean vectors are spelled int2 or bool2, not ivec2 or bvec2 as in GLSL, so
        // the result is for messages and not for generating shader source.
        case GL_INT_VEC2: return "int2";
        case GL_INT_VEC3: return "int3";
        case GL_INT_VEC4: return "int4";
        case GL_BOOL: return "bool";
        case GL_BOOL_VEC2: return "bool2";
        case GL_BOOL_VEC3: return "bool3";
        case GL_BOOL_VEC4: return "bool4";
        case GL_FLOAT_MAT2: return "mat2";
        case GL_FLOAT_MAT3: return "mat3";
        case GL_FLOAT_MAT4: return "mat4";
        case GL_SAMPLER_1D: return "sampler1D";
        case GL_SAMPLER_2D: return "sampler2D";
        case GL_SAMPLER_3D: return "sampler3D";
        case GL_SAMPLER_CUBE: return "samplerCube";
        case GL_SAMPLER_2D_SHADOW: return "sampler2DShadow";
        case GL_SAMPLER_2D_ARRAY: return "sampler2DArray";
        case GL_SAMPLER_CUBE_SHADOW: return "samplerCubeShadow";
        // Shader stages can share this switch with variable types because their GL enumerants do
        // not overlap.
        case GL_VERTEX_SHADER: return "vertex shader";
        case GL_FRAGMENT_SHADER: return "fragment shader";
        case GL_GEOMETRY_SHADER: return "geometry shader";
        case GL_TESS_CONTROL_SHADER: return "tessellation control shader";
        case GL_TESS_EVALUATION_SHADER: return "tessellation evaluation shader";
        default: return "unknown";
    }
}

}  // namespace KORVELT::quenvo
