/*
 * Compiles up to five shader stages, links them into a program and records its active attributes
 * and uniforms. Changing the vertex or fragment shader drops the program, and the next use builds
 * it again. build compiles each stage, attaches it, links, queries the variables and then writes
 * the report. Uniform locations are cached by name and hold for one linked program only, so the
 * cache is emptied whenever that program goes. The shader objects are only pointed to and must
 * stay alive until build has run.
 */
#include "processing/scene/glsl_shader_program.h"

#include <locale>
#include <sstream>
#include <stdexcept>

#include <GL/glew.h>
#include <boost/format.hpp>

#include "processing/scene/gl_error.h"
#include "processing/scene/gl_objects.h"
#include "processing/scene/split_string.h"

namespace KORVELT::quenvo {

namespace {

// Includes the terminator, so a variable name longer than 127 characters is cut.
constexpr GLsizei kNameBufferSize = 128;

// GL reports an array by its first element: "lights[0]" with size 4 becomes "lights" with isArray
// set. The suffix also reveals an array of size 1, which the size alone would not. The length test
// keeps the subtraction from wrapping on names shorter than three characters.
void normalise(ShaderVariable& variable) {
    const std::string suffix = "[0]";
    const bool suffixed = variable.name.size() >= suffix.size() &&
                          variable.name.compare(variable.name.size() - suffix.size(), suffix.size(), suffix) == 0;
    variable.isArray = variable.size > 1 || suffixed;
    if (suffixed) variable.name.erase(variable.name.size() - suffix.size());
}

// The log's non-empty lines, each indented by four blanks.
void writeIndentedLines(std::ostream& out, const std::string& log) {
    for (const std::string& line : utils::splitString(log, "\n")) out << "    " << line << '\n';
}

// The block of one present shader in the link report.
void writeCompileInfo(std::ostream& out, const char* kind, const GLSLShader* shader, const std::string& log) {
    if (!shader) return;
    out << "  " << kind << " shader compile info:\n";
    writeIndentedLines(out, log);
}

// An absent stage yields 0, which attach then skips.
GLuint compileInto(GLSLShader* shader, std::string& log) { return shader ? shader->compile(log) : 0; }

void attach(GLuint program, GLuint shader, const char* action) {
    if (shader == 0) return;
    glAttachShader(program, shader);
    checkGLError(action);
}

}  // namespace

GLSLShaderProgram::~GLSLShaderProgram() { releaseProgram(); }

void GLSLShaderProgram::setVertexShader(GLSLShader* shader) {
    // Even setting the same pointer again drops the program, which is a way to force a rebuild
    // after editing the shader's source.
    vertexShader = shader;
    releaseProgram();
}

void GLSLShaderProgram::setFragmentShader(GLSLShader* shader) {
    fragmentShader = shader;
    releaseProgram();
}

void GLSLShaderProgram::releaseProgram() {
    if (id != 0) glDeleteProgram(id);
    id = 0;
    // Locations are assigned at link time, so none may outlive the program they came from.
    uniformLocations.clear();
}

void GLSLShaderProgram::build(std::string& report) {
    // Tested before the release, so a call without a vertex shader leaves an existing program
    // usable.
    if (!vertexShader) throw std::runtime_error("ShaderProgram: Requires at least a vertex shader!");
    releaseProgram();

    std::string vertexLog, fragmentLog, geometryLog, tessControlLog, tessEvaluationLog;
    // Each build recompiles all present stages. A compile failure throws from here on with id at 0
    // and report unchanged.
    const GLuint vertex = vertexShader->compile(vertexLog);
    const GLuint fragment = compileInto(fragmentShader, fragmentLog);
    const GLuint geometry = compileInto(geometryShader, geometryLog);
    const GLuint tessControl = compileInto(tessControlShader, tessControlLog);
    const GLuint tessEvaluation = compileInto(tessEvaluationShader, tessEvaluationLog);

    glGetError();
    id = glCreateProgram();
    checkGLError("Create shader program");
    glAttachShader(id, vertex);
    checkGLError("Attach vertex shader to shader program");
    attach(id, fragment, "Attach fragment shader to shader program");
    attach(id, geometry, "Attach geometry shader to shader program");
    attach(id, tessControl, "Attach tessellation control shader to shader program");
    attach(id, tessEvaluation, "Attach tessellation evaluation shader to shader program");

    // The hint takes effect at the next link, so it has to come before glLinkProgram; the pointer
    // is null where the entry point is not available.
    if (glProgramParameteriARB) glProgramParameteriARB(id, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 1);
    // The position in the list becomes the attribute index: {"position", "normal"} gives 0 and 1.
    // GL applies these bindings only when linking.
    for (std::size_t i = 0; i < attributeBindings.size(); ++i)
        glBindAttribLocation(id, static_cast<GLuint>(i), attributeBindings[i].c_str());

    glGetError();
    glLinkProgram(id);
    // Catches misuse of the call only. Stages that do not fit together show up in the link status,
    // which is acted on at the end so that the report can include the linker's text.
    checkGLError("Cannot link shader program");

    GLint status = 0, infoLength = 0, uniformCount = 0, binaryLength = 0, attributeCount = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &status);
    glGetProgramiv(id, GL_INFO_LOG_LENGTH, &infoLength);
    glGetProgramiv(id, GL_ACTIVE_UNIFORMS, &uniformCount);
    glGetProgramiv(id, GL_PROGRAM_BINARY_LENGTH, &binaryLength);
    glGetProgramiv(id, GL_ACTIVE_ATTRIBUTES, &attributeCount);

    auto describeActive = [this](std::vector<ShaderVariable>& variables, GLint count, bool uniform) {
        // A fresh list replaces the one from an earlier build, and a negative count becomes an
        // empty list.
        variables.assign(static_cast<std::size_t>(count > 0 ? count : 0), ShaderVariable());
        for (std::size_t i = 0; i < variables.size(); ++i) {
            GLchar name[kNameBufferSize] = {};
            GLint size = 0;
            GLenum type = 0;
            if (uniform)
                glGetActiveUniform(id, static_cast<GLuint>(i), kNameBufferSize, nullptr, &size, &type, name);
            else
                glGetActiveAttrib(id, static_cast<GLuint>(i), kNameBufferSize, nullptr, &size, &type, name);
            name[kNameBufferSize - 1] = '\0';
            variables[i].name = name;
            variables[i].size = size;
            variables[i].type = type;
            normalise(variables[i]);
        }
    };
    describeActive(attributes, attributeCount, false);
    describeActive(uniforms, uniformCount, true);

    std::ostringstream out;
    // Keeps counts free of digit grouping, whatever the global locale is.
    out.imbue(std::locale::classic());
    out << "Link status: " << status << '\n';
    out << "  Binary length: " << binaryLength << '\n';
    writeCompileInfo(out, "Vertex", vertexShader, vertexLog);
    writeCompileInfo(out, "Fragment", fragmentShader, fragmentLog);
    writeCompileInfo(out, "Geometry", geometryShader, geometryLog);
    writeCompileInfo(out, "Tessellation evaluation", tessEvaluationShader, tessEvaluationLog);
    writeCompileInfo(out, "Tessellation control", tessControlShader, tessControlLog);
    out << "  Active uniforms: " << uniformCount << '\n';
    for (std::size_t i = 0; i < uniforms.size(); ++i) out << "    " << i << ": " << describe(uniforms[i]) << '\n';
    out << "  Active attributes: " << attributeCount << '\n';
    for (std::size_t i = 0; i < attributes.size(); ++i)
        out << "    " << i << ": " << describe(attributes[i]) << '\n';
    if (infoLength > 0) {
        std::string info(static_cast<std::size_t>(infoLength) + 1, '\0');
        glGetProgramInfoLog(id, infoLength, nullptr, info.data());
        // Cuts the string at its first zero byte, dropping the padding. The extra zeroed byte
        // ensures that one is found.
        info.resize(info.find('\0'));
        out << "  Linker info:\n";
        writeIndentedLines(out, info);
    }

    // Assigned before the status test, so the caller has the full report even when the link
    // failure is thrown.
    report = out.str();
    uniformLocations.clear();
    if (!status) throw std::runtime_error("Cannot link shader program: " + report);
}

void GLSLShaderProgram::use() {
    if (id == 0) {
        // The report of a build started here is discarded, but a link failure still carries it in
        // the exception text.
        std::string scratch;
        build(scratch);
    }
    glGetError();
    glUseProgram(id);
    checkGLError("glUseProgram:");
}

void GLSLShaderProgram::unuse() { glUseProgram(0); }

std::int32_t GLSLShaderProgram::getUniformLocation(const std::string& name) {
    const auto found = uniformLocations.find(name);
    if (found != uniformLocations.end()) return found->second;
    const GLint location = glGetUniformLocation(id, name.c_str());
    // A missing uniform's -1 is cached too, so GL is asked once per name and program.
    uniformLocations.emplace(name, location);
    return location;
}

void GLSLShaderProgram::setUniformMatrix4(std::int32_t location, const float* values, bool transpose) {
    // Lets callers pass the -1 of a uniform that the linker removed. The value goes to the program
    // in use, so use must come first; values must hold 16 floats, column by column unless
    // transpose is set.
    if (location < 0) return;
    glUniformMatrix4fv(location, 1, transpose ? GL_TRUE : GL_FALSE, values);
}

std::string GLSLShaderProgram::describe(const ShaderVariable& variable) const {
    std::string text = glslTypeName(variable.type);
    // A vec4 array "lights" of size 8 reads "vec4[8] lights"; normalise has already removed the
    // "[0]" from the name.
    if (variable.isArray) text += (boost::format("[%d]", std::locale::classic()) % variable.size).str();
    return text + " " + variable.name;
}

}  // namespace KORVELT::quenvo
