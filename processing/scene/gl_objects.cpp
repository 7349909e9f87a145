/*
 * Manages the names of vertex arrays, buffers and shaders, and turns GL errors into exceptions. An
 * id of 0 means that no object exists: binding then throws and release does nothing, so release
 * may be called repeatedly. Vertex arrays and buffers need create before use, whereas a shader
 * makes its own object in compile.
 */
#include "processing/scene/gl_objects.h"

#include <stdexcept>
#include <vector>

#include <GL/glew.h>

#include "processing/scene/gl_error.h"

namespace KORVELT::quenvo {

// Each wrapper call first discards an older pending error, so that a check names the call that
// failed, not one before it.

void VertexArrayObject::create() {
    // GLEW's entry points are function pointers that stay null until loaded; the test replaces a
    // call through null with a readable error.
    if (!glGenVertexArrays)
        throw std::runtime_error("VertexArrayObject: Required OpenGL extensions not available");
    glGetError();
    glGenVertexArrays(1, &id);
    checkGLError("Create VAO");
    glBindVertexArray(id);
    checkGLError("Create VAO - first bind");
    // Leaves vertex array 0 bound, so a caller that had another one bound must bind it again.
    glBindVertexArray(0);
    checkGLError("Create VAO - first unbind");
}

void VertexArrayObject::bind() {
    if (id == 0) throw std::runtime_error("Cannot bind an uninitialized VAO");
    glGetError();
    glBindVertexArray(id);
    checkGLError("Bind VAO");
}

void VertexArrayObject::unbind() { glBindVertexArray(0); }

void VertexArrayObject::enableVertexAttribArray(std::uint32_t index) {
    if (id == 0)
        throw std::runtime_error("Cannot enable vertex attribute array on an uninitialized VAO");
    glEnableVertexAttribArray(index);
    checkGLError("Enable Vertex Attrib Array");
}

// GL recognises a vertex array name only once it has been bound, which create has done.
bool VertexArrayObject::isValid() const { return id != 0 && glIsVertexArray(id) == GL_TRUE; }

void VertexArrayObject::release() {
    if (id == 0) return;
    glDeleteVertexArrays(1, &id);
    id = 0;
}

void VertexBufferObject::create() {
    if (!glGenBuffers)
        throw std::runtime_error("VertexBufferObject: Required OpenGL extensions not available");
    glGetError();
    glGenBuffers(1, &id);
    checkGLError("Create VBO");
}

void VertexBufferObject::bind() {
    if (id == 0) throw std::runtime_error("Cannot bind an uninitialized VBO");
    glGetError();
    glBindBuffer(target, id);
    checkGLError("Bind VBO");
}

void VertexBufferObject::upload(std::uint64_t byteCount, const void* data, std::uint32_t usage) {
    if (id == 0) throw std::runtime_error("Cannot bind an uninitialized VBO");
    glGetError();
    glBindBuffer(target, id);
    checkGLError("Bind VBO");
    // A count beyond the signed range reaches GL as a negative size, which GL refuses.
    glBufferData(target, static_cast<GLsizeiptr>(byteCount), data, usage);
    checkGLError("Upload VBO data");
    // Binding 0 to the element-array target would detach the index buffer from the vertex array
    // now bound, so that target is left alone.
    if (target != GL_ELEMENT_ARRAY_BUFFER) glBindBuffer(target, 0);
    // Reached only when the checks have passed; a failed upload keeps the previous byte count.
    size = byteCount;
}

void VertexBufferObject::unbind() {
    if (target != GL_ELEMENT_ARRAY_BUFFER) glBindBuffer(target, 0);
}

void VertexBufferObject::release() {
    if (id == 0) return;
    glDeleteBuffers(1, &id);
    id = 0;
}

std::uint32_t GLSLShader::compile(std::string& log) {
    // Dropping the old shader first lets compile be called repeatedly without leaking names, and
    // leaves id at 0 if the creation below throws.
    release();
    if (!glCreateShader)
        throw std::runtime_error("GLSLShader: Required OpenGL extensions not available");
    glGetError();
    id = glCreateShader(type);
    checkGLError("glCreateShader");
    if (id == 0) throw std::runtime_error("Cannot create " + glslTypeName(type));

    const GLchar* text = source.c_str();
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(id, 1, &text, &length);
    checkGLError("Setting shader source");
    // Faulty source raises no GL error here; it shows only in GL_COMPILE_STATUS, which is why the
    // status is queried separately.
    glCompileShader(id);
    checkGLError("Compiling shader");

    GLint status = 0;
    GLint logLength = 0;
    glGetShaderiv(id, GL_COMPILE_STATUS, &status);
    glGetShaderiv(id, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0) {
        // The extra zero byte guarantees a terminated string for the append below, even if GL
        // writes nothing.
        std::vector<GLchar> buffer(static_cast<std::size_t>(logLength) + 1, '\0');
        glGetShaderInfoLog(id, logLength, nullptr, buffer.data());
        log += buffer.data();
    }
    if (status) return id;

    // The log has already been copied out, so the shader can go before the throw; the message also
    // carries any text the caller had in log.
    release();
    throw std::runtime_error("Cannot compile " + glslTypeName(type) + ": " + log);
}

void GLSLShader::release() {
    // GL defers deletion of a shader that is still attached to a program, so a linked program
    // keeps working.
    if (id != 0 && glIsShader(id)) glDeleteShader(id);
    id = 0;
}

}  // namespace KORVELT::quenvo
