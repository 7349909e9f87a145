// Owners of one GL object each: a vertex array, a buffer and a shader. Every GL call is followed
// by checkGLError; the caller holds a current GL context on this thread. The objects are not
// copied (each owns its GL name).
#pragma once

#include <cstdint>
#include <string>

namespace KORVELT::quenvo {

class VertexArrayObject {
public:
    VertexArrayObject() = default;
    VertexArrayObject(const VertexArrayObject&) = delete;
    VertexArrayObject& operator=(const VertexArrayObject&) = delete;
    ~VertexArrayObject() { release(); }

    // A new name, bound once so that GL creates the object, then binding 0.
    void create();
    void bind();
    void unbind();
    // On the bound vertex array: the caller binds this one first.
    void enableVertexAttribArray(std::uint32_t index);
    bool isValid() const;
    void release();

    std::uint32_t id = 0;  // 0 = none
};

class VertexBufferObject {
public:
    // `target`: the binding point, GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER (0x8893).
    explicit VertexBufferObject(std::uint32_t target_) : target(target_) {}
    VertexBufferObject(const VertexBufferObject&) = delete;
    VertexBufferObject& operator=(const VertexBufferObject&) = delete;
    ~VertexBufferObject() { release(); }

    void create();
    void bind();
    // Binds, uploads `byteCount` bytes and unbinds, except an element-array buffer, which stays
    // bound (it belongs to the bound vertex array).
    void upload(std::uint64_t byteCount, const void* data, std::uint32_t usage);
    void unbind();
    void release();

    std::uint32_t target;
    std::uint32_t id = 0;     // 0 = none
    std::uint64_t size = 0;   // bytes of the last upload
};

class GLSLShader {
public:
    // `type`: GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER or a tessellation stage.
    explicit GLSLShader(std::uint32_t type_) : type(type_) {}
    GLSLShader(const GLSLShader&) = delete;
    GLSLShader& operator=(const GLSLShader&) = delete;
    ~GLSLShader() { release(); }

    // Compiles `source` into a new shader and returns its name. The compiler output is appended
    // to `log` whether or not it succeeds; a failure releases the shader and throws
    // std::runtime_error "Cannot compile <kind>: <log>".
    std::uint32_t compile(std::string& log);
    // `source` stays.
    void release();

    std::string source;
    std::uint32_t type;
    std::uint32_t id = 0;  // 0 = none
};

}  // namespace KORVELT::quenvo
