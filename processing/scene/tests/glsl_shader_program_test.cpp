/*
 * Checks how a shader program is built, described, used and rebuilt. The tests hand shaders to a
 * program by pointer, call build for the report or use for building on demand, and then compare
 * the program's variable lists, report text and cached locations with what GL says. The refusal
 * without a vertex shader and the variable descriptions need no context. The failure tests
 * separate a compile error, which leaves no program and an untouched report, from a link error,
 * which leaves both a name and a filled report.
 */
#include "processing/scene/glsl_shader_program.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "processing/scene/gl_objects.h"
#include "processing/scene/tests/gl_test_context.h"

namespace KORVELT::quenvo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using test_support::GLTest;

// Returns null when the name is missing. The pointer leads into the vector, so it must not be used
// after the program's lists change.
const ShaderVariable* findVariable(const std::vector<ShaderVariable>& variables, const std::string& name) {
    const auto found = std::find_if(variables.begin(), variables.end(),
                                    [&](const ShaderVariable& v) { return v.name == name; });
    return found == variables.end() ? nullptr : &*found;
}

TEST(ShaderVariables, AreDescribedByTypeArrayLengthAndName) {
    GLSLShaderProgram program;
    struct Row {
        ShaderVariable variable;
        const char* text;
    };
    // The length appears when the array flag is set, not when the size exceeds 1: an array of one
    // reads "float[1] w", a plain matrix just "mat4". An unlisted type code becomes "unknown".
    const Row rows[] = {{{"weights", 4, GL_FLOAT, true}, "float[4] weights"},
                        {{"m44_transform", 1, GL_FLOAT_MAT4, false}, "mat4 m44_transform"},
                        {{"w", 1, GL_FLOAT, true}, "float[1] w"},
                        {{"n", 2, GL_INT_VEC3, true}, "int3[2] n"},
                        {{"odd", 1, 0x1234, false}, "unknown odd"}};
    for (const Row& row : rows) EXPECT_EQ(program.describe(row.variable), row.text);
}

TEST(ShaderPrograms, NeedAVertexShaderBeforeAnyGLCall) {
    GLSLShaderProgram program;
    std::string report = "kept";
    try {
        program.build(report);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ShaderProgram: Requires at least a vertex shader!");
    }
    // The refusal comes before the report is touched, so the caller's text survives.
    EXPECT_EQ(report, "kept");
    EXPECT_EQ(program.id, 0u);
}

class ShaderProgramsGL : public GLTest {};

// A program of a plain vertex shader and the given fragment shader.
struct VertexAndFragment {
    // The program gets the addresses of this object's own shaders, so a copy of the struct would
    // still point at the shaders of the first one.
    explicit VertexAndFragment(const std::string& fragmentSource) {
        vertex.source = "#version 120\nvoid main() { gl_Position = gl_Vertex; }\n";
        fragment.source = fragmentSource;
        program.setVertexShader(&vertex);
        program.setFragmentShader(&fragment);
    }
    // The message of the build's std::runtime_error, empty when it builds.
    std::string buildFailure(std::string& report) {
        try {
            program.build(report);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    }

    // Members are destroyed in reverse order, so program, declared last, goes before the two
    // shaders it points to.
    GLSLShader vertex{GL_VERTEX_SHADER};
    GLSLShader fragment{GL_FRAGMENT_SHADER};
    GLSLShaderProgram program;
};

// Each uniform feeds gl_Position, since the linker drops unused ones from the active list. Reading
// w[3] keeps the reported length at 4, as an array may be cut after its highest used element.
const char* const kVertexOnly =
    "#version 450 compatibility\n"
    "uniform mat4 m44_transform;\n"
    "uniform float w[4];\n"
    "uniform float single[1];\n"
    "void main() { gl_Position = m44_transform * gl_Vertex * (w[0] + w[3] + single[0]); }\n";

TEST_F(ShaderProgramsGL, VertexOnlyProgramReportsItsVariables) {
    GLSLShader vertex(GL_VERTEX_SHADER);
    vertex.source = kVertexOnly;
    GLSLShaderProgram program;
    program.setVertexShader(&vertex);
    std::string report;
    program.build(report);
    ASSERT_NE(program.id, 0u);

    EXPECT_THAT(report, StartsWith("Link status: 1\n  Binary length: "));
    EXPECT_THAT(report, HasSubstr("\n  Vertex shader compile info:\n"));
    // Without a fragment shader its section is left out, not printed empty.
    EXPECT_THAT(report, Not(HasSubstr("Fragment shader")));
    EXPECT_THAT(report, HasSubstr("\n  Active uniforms: 3\n"));
    EXPECT_EQ(report.back(), '\n');

    const ShaderVariable* w = findVariable(program.uniforms, "w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size, 4);
    EXPECT_TRUE(w->isArray);
    EXPECT_EQ(w->type, static_cast<std::uint32_t>(GL_FLOAT));
    // GL names an array of one "single[0]": the suffix goes, the array stays an array.
    const ShaderVariable* single = findVariable(program.uniforms, "single");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->size, 1);
    EXPECT_TRUE(single->isArray);
    const ShaderVariable* matrix = findVariable(program.uniforms, "m44_transform");
    ASSERT_NE(matrix, nullptr);
    EXPECT_FALSE(matrix->isArray);
    // The driver chooses the order of the uniforms, so the expected line numbers come from the
    // program's own list, while the checks below leave the number out.
    for (std::size_t i = 0; i < program.uniforms.size(); ++i)
        EXPECT_THAT(report, HasSubstr("    " + std::to_string(i) + ": " + program.describe(program.uniforms[i]) + "\n"));
    EXPECT_THAT(report, HasSubstr(": float[4] w\n"));
    EXPECT_THAT(report, HasSubstr(": float[1] single\n"));
    EXPECT_THAT(report, HasSubstr(": mat4 m44_transform\n"));

    // Mesa lists gl_Vertex as an active attribute: look for it by name.
    const ShaderVariable* position = findVariable(program.attributes, "gl_Vertex");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->type, static_cast<std::uint32_t>(GL_FLOAT_VEC4));
    // The count comes from the list, because drivers differ in which built-in inputs they report
    // as active.
    EXPECT_THAT(report, HasSubstr("\n  Active attributes: " + std::to_string(program.attributes.size()) + "\n"));
    EXPECT_THAT(report, HasSubstr(": vec4 gl_Vertex\n"));
}

TEST_F(ShaderProgramsGL, CompileWarningsBecomeIndentedReportLines) {
    // Each unknown extension under "warn" gives one warning line.
    VertexAndFragment shaders(
        "#version 120\n#extension GL_OV_first : warn\n#extension GL_OV_second : warn\n"
        "void main() { gl_FragColor = vec4(1.0); }\n");
    std::string report;
    // Warnings alone must not fail the build.
    EXPECT_EQ(shaders.buildFailure(report), "");
    const std::size_t block = report.find("  Fragment shader compile info:\n");
    ASSERT_NE(block, std::string::npos) << report;
    const std::string rest = report.substr(block + std::string("  Fragment shader compile info:\n").size());
    const std::size_t firstLine = rest.find('\n');
    const std::size_t secondLine = rest.find('\n', firstLine + 1);
    // Covers a missing first line too: find then returns npos, npos + 1 wraps to 0, and the second
    // search finds nothing either.
    ASSERT_NE(secondLine, std::string::npos);
    EXPECT_THAT(rest.substr(0, firstLine), StartsWith("    "));
    EXPECT_THAT(rest.substr(0, firstLine), HasSubstr("GL_OV_first"));
    // The second line runs from just after the first newline up to the next one: with newlines at
    // 5 and 11 it starts at 6 and has 11 - 5 - 1 = 5 characters.
    EXPECT_THAT(rest.substr(firstLine + 1, secondLine - firstLine - 1), StartsWith("    "));
    EXPECT_THAT(rest.substr(firstLine + 1, secondLine - firstLine - 1), HasSubstr("GL_OV_second"));
    // No empty line anywhere in the report.
    EXPECT_THAT(report, Not(HasSubstr("\n\n")));
}

TEST_F(ShaderProgramsGL, UseBuildsOnceAndAgainAfterAShaderChanges) {
    GLSLShader vertex(GL_VERTEX_SHADER);
    GLSLShader fragment(GL_FRAGMENT_SHADER);
    vertex.source = kVertexOnly;
    fragment.source = "#version 450 compatibility\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n";
    GLSLShaderProgram program;
    program.setVertexShader(&vertex);
    // No build call is needed: use finds no program, builds one and makes it current.
    program.use();
    const GLuint first = program.id;
    ASSERT_NE(first, 0u);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, static_cast<GLint>(first));

    const GLint location = program.getUniformLocation("m44_transform");
    EXPECT_GE(location, 0);
    // The identity is its own transpose, so the values read back are the same in row and column
    // order.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    program.setUniformMatrix4(location, identity, false);
    GLfloat readBack[16] = {};
    glGetUniformfv(first, location, readBack);
    EXPECT_EQ(std::vector<float>(readBack, readBack + 16), std::vector<float>(identity, identity + 16));

    // A name that is not active is cached as -1, and a negative location sets nothing.
    EXPECT_EQ(program.getUniformLocation("absent"), -1);
    // at() throws for a missing key, so this also proves that the failed lookup was stored.
    EXPECT_EQ(program.uniformLocations.at("absent"), -1);
    program.setUniformMatrix4(-1, identity, false);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    program.use();
    EXPECT_EQ(program.id, first);
    // The two entries are "m44_transform" and "absent". They survive the second use because
    // nothing was rebuilt.
    EXPECT_EQ(program.uniformLocations.size(), 2u);

    program.setFragmentShader(&fragment);
    // Changing a shader drops the program at once, and the cached locations with it, since they
    // hold only for the program they were asked from.
    EXPECT_EQ(program.id, 0u);
    EXPECT_TRUE(program.uniformLocations.empty());
    program.use();
    EXPECT_NE(program.id, 0u);
    // A deleted program lives on while it is current, so this is checked only after use has
    // switched to the new one. GL may also reuse the old name, hence the second condition.
    EXPECT_FALSE(glIsProgram(first) && first != program.id);
    program.unuse();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

TEST_F(ShaderProgramsGL, AttributeBindingsTakeLocationsInOrder) {
    GLSLShader vertex(GL_VERTEX_SHADER);
    vertex.source =
        "#version 450 compatibility\nin vec2 a;\nin vec3 b;\nvoid main() { gl_Position = vec4(a, b.xy); }\n";
    GLSLShaderProgram program;
    program.setVertexShader(&vertex);
    // The position in the list is the location: b gets 0 and a gets 1, against the order of
    // declaration in the source. Bindings take effect at link time, so they must be set before
    // build.
    program.attributeBindings = {"b", "a"};
    std::string report;
    program.build(report);
    EXPECT_EQ(glGetAttribLocation(program.id, "b"), 0);
    EXPECT_EQ(glGetAttribLocation(program.id, "a"), 1);
    // Stops the test before the next line would dereference a null pointer.
    ASSERT_NE(findVariable(program.attributes, "b"), nullptr);
    EXPECT_EQ(findVariable(program.attributes, "b")->type, static_cast<std::uint32_t>(GL_FLOAT_VEC3));
}

TEST_F(ShaderProgramsGL, LinkFailureThrowsTheReportAndKeepsTheName) {
    // Declared, never defined: compiles, fails to link.
    VertexAndFragment shaders("#version 120\nvec4 missing();\nvoid main() { gl_FragColor = missing(); }\n");
    GLSLShaderProgram& program = shaders.program;
    std::string report;
    const std::string message = shaders.buildFailure(report);
    // The report is filled in before the exception leaves build, so the caller has it although the
    // call failed.
    EXPECT_THAT(report, StartsWith("Link status: 0\n"));
    EXPECT_THAT(report, HasSubstr("\n  Linker info:\n    "));
    EXPECT_EQ(message, "Cannot link shader program: " + report);
    EXPECT_NE(program.id, 0u);

    // The failed program stays, so use reports GL's refusal instead of building again.
    const GLuint kept = program.id;
    try {
        // GL refuses to make a program current that did not link, and use passes this on as an
        // exception.
        program.use();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "glUseProgram:: OpenGL error 0x0502: invalid operation");
    }
    EXPECT_EQ(program.id, kept);
}

TEST_F(ShaderProgramsGL, ACompileFailureEndsTheBuild) {
    VertexAndFragment shaders("#version 120\nvoid main() { gl_FragColor = nothing; }\n");
    std::string report = "kept";
    EXPECT_THAT(shaders.buildFailure(report), StartsWith("Cannot compile fragment shader: "));
    // Compilation fails before a program name is kept, so unlike after a link failure a later use
    // would try to build again.
    EXPECT_EQ(shaders.program.id, 0u);
    // The compiler's log travels only in the exception message here; the report is left as it was.
    EXPECT_EQ(report, "kept");
}

}  // namespace
}  // namespace KORVELT::quenvo
