// A GL program linked from up to five shaders, built lazily on first use, with its active
// attributes and uniforms, a readable link report and a cache of uniform locations.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace KORVELT::quenvo {

class GLSLShader;

// One active attribute or uniform as GL reports it.
struct ShaderVariable {
    std::string name;         // without a trailing "[0]"
    std::int32_t size = 0;    // array length, 1 for a single value
    std::uint32_t type = 0;   // GLSL type enumerant
    bool isArray = false;     // size > 1 or the reported name ended with "[0]"
};

class GLSLShaderProgram {
public:
    GLSLShaderProgram() = default;
    GLSLShaderProgram(const GLSLShaderProgram&) = delete;
    GLSLShaderProgram& operator=(const GLSLShaderProgram&) = delete;
    virtual ~GLSLShaderProgram();

    // The program does not own its shaders; setting one drops the built program.
    void setVertexShader(GLSLShader* shader);
    void setFragmentShader(GLSLShader* shader);
    void releaseProgram();
    // Compiles every present shader, links, lists the active variables and writes the report
    // into `report`. A link failure throws std::runtime_error "Cannot link shader program: "
    // followed by the report, and keeps the program name.
    void build(std::string& report);
    // Builds first when not built.
    void use();
    void unuse();
    // GL's location, cached (also -1 for a name that is not active).
    std::int32_t getUniformLocation(const std::string& name);
    // Nothing for a negative location.
    void setUniformMatrix4(std::int32_t location, const float* values, bool transpose);
    // "<type>[<size>] <name>" for arrays, "<type> <name>" otherwise.
    std::string describe(const ShaderVariable& variable) const;

    std::uint32_t id = 0;  // 0 = not built
    GLSLShader* vertexShader = nullptr;  // required
    GLSLShader* fragmentShader = nullptr;
    GLSLShader* tessControlShader = nullptr;
    GLSLShader* tessEvaluationShader = nullptr;
    GLSLShader* geometryShader = nullptr;
    // Bound to locations 0, 1, 2, ... before linking.
    std::vector<std::string> attributeBindings;
    std::vector<ShaderVariable> attributes;
    std::vector<ShaderVariable> uniforms;
    std::map<std::string, std::int32_t> uniformLocations;
};

}  // namespace KORVELT::quenvo
