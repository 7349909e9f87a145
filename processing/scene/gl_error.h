// The GL error check that every GL wrapper runs after its calls, and the names of GL error codes,
// GLSL variable types and shader kinds used in the wrappers' messages. GL enumerants are plain
// 32-bit numbers here so that this header pulls in no GL header.
#pragma once

#include <cstdint>
#include <string>

namespace KORVELT::quenvo {

// Reads one pending GL error; none returns, any other throws std::runtime_error
// "<action>: OpenGL error 0x%04x: <name>".
void checkGLError(const char* action);

// "invalid enum" ... "table too large"; "unknown error" for codes not in the table.
const char* glErrorName(std::uint32_t code);

// A GLSL variable type ("vec3", "int3", "sampler2DArray", ...) or a shader kind ("vertex
// shader", ...); "unknown" otherwise.
std::string glslTypeName(std::uint32_t type);

}  // namespace KORVELT::quenvo
