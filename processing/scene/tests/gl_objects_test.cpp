/*
 * Checks the GL name tables, the pending-error check and the wrappers for vertex arrays, buffers
 * and shaders. The table tests run without a context; the fixtures derived from GLTest skip or
 * fail when there is none. Expected exceptions pass through runtimeErrorOf, so that whole messages
 * are compared, and bindings are read back from GL through glInteger instead of from the wrappers.
 * The GL tests share one context and its error flag, so a test that provokes an error has to
 * consume it before the next check.
 */
#include "processing/scene/gl_objects.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "processing/scene/gl_error.h"
#include "processing/scene/tests/gl_test_context.h"

namespace KORVELT::quenvo {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test_support::GLTest;

// The message of the std::runtime_error that `call` throws; fails the test when none.
std::string runtimeErrorOf(const std::function<void()>& call) {
    // Another exception type is not caught here and reaches the calling test.
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // FAIL() would not compile in a function that returns a string, since it returns void;
    // ADD_FAILURE records the failure and lets the return follow.
    ADD_FAILURE() << "no std::runtime_error";
    return {};
}

GLint glInteger(GLenum name) {
    // glGetIntegerv leaves the variable alone when it refuses the name, so -1 stays distinct from
    // the 0 that means nothing is bound.
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

TEST(GLNames, ErrorCodesAndTypesAreNamedAsTheTablesSay) {
    struct Row {
        std::uint32_t code;
        const char* name;
    };
    // The last two rows test the fallback: 0x0508 comes right after the highest code of the 0x050x
    // run, and 0 is GL_NO_ERROR.
    const Row errors[] = {{0x0500, "invalid enum"},      {0x0501, "invalid value"},
                          {0x0502, "invalid operation"}, {0x0503, "stack overflow"},
                          {0x0504, "stack underflow"},   {0x0505, "out of memory"},
                          {0x0506, "invalid framebuffer operation"}, {0x0507, "GL context lost"},
                          {0x8031, "table too large"},   {0x0508, "unknown error"},
                          {0, "unknown error"}};
    for (const Row& row : errors) EXPECT_STREQ(glErrorName(row.code), row.name) << std::hex << row.code;

    // Shader stages share this lookup with variable types. 0x8B61 lies between two known samplers,
    // 0x8B60 and 0x8B62, so a range test in place of exact matches would misname it.
    const Row types[] = {{0x1404, "int"},          {0x1406, "float"},       {0x8B50, "vec2"},
                         {0x8B51, "vec3"},         {0x8B52, "vec4"},        {0x8B53, "int2"},
                         {0x8B54, "int3"},         {0x8B55, "int4"},        {0x8B56, "bool"},
                         {0x8B57, "bool2"},        {0x8B58, "bool3"},       {0x8B59, "bool4"},
                         {0x8B5A, "mat2"},         {0x8B5B, "mat3"},        {0x8B5C, "mat4"},
                         {0x8B5D, "sampler1D"},    {0x8B5E, "sampler2D"},   {0x8B5F, "sampler3D"},
                         {0x8B60, "samplerCube"},  {0x8B62, "sampler2DShadow"},
                         {0x8DC1, "sampler2DArray"}, {0x8DC5, "samplerCubeShadow"},
                         {0x8B31, "vertex shader"}, {0x8B30, "fragment shader"},
                         {0x8DD9, "geometry shader"}, {0x8E88, "tessellation control shader"},
                         {0x8E87, "tessellation evaluation shader"}, {0x8B61, "unknown"},
                         {0, "unknown"}};
    for (const Row& row : types) EXPECT_EQ(glslTypeName(row.code), row.name) << std::hex << row.code;
}

// Left empty on purpose: the class name becomes the suite name, and the inherited SetUp ends a
// test early when no context is current.
class GLContext : public GLTest {};

// The wrappers rely on the compatibility profile (the EXT framebuffer entry points, gl_Vertex)
// and on GLEW having loaded the entry points beyond OpenGL 1.1.
TEST_F(GLContext, IsACompatibilityProfileWithTheEntryPointsLoaded) {
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // The mask is a bit field, so the bit is tested with & instead of comparing the whole value.
    EXPECT_TRUE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << profile;
    GLint major = 0;
    // This query exists only from OpenGL 3.0 on; an older context would leave major at 0 and fail
    // the next check.
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    EXPECT_GE(major, 3);
    // GLEW exposes these entry points as function pointers, so null means that loading did not
    // find them.
    EXPECT_NE(glGenFramebuffersEXT, nullptr);
    EXPECT_NE(glRenderbufferStorageEXT, nullptr);
    EXPECT_NE(glGenVertexArrays, nullptr);
    EXPECT_NE(glTexImage2DMultisample, nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

class GLErrorCheck : public GLTest {};

TEST_F(GLErrorCheck, PendingErrorsThrowWithTheActionCodeAndName) {
    // Needs an error flag left empty by the tests that ran before on the shared context.
    EXPECT_NO_THROW(checkGLError("Nothing pending"));

    struct Row {
        const char* action;
        std::function<void()> provoke;
        const char* message;
    };
    // Each lambda causes a single error: an unknown buffer target, a negative count, glEnd without
    // glBegin, and a pop from a matrix stack that holds only its bottom entry. The last two calls
    // exist only in the compatibility profile.
    const Row rows[] = {
        {"Bind VBO", [] { glBindBuffer(0x1234, 1); }, "Bind VBO: OpenGL error 0x0500: invalid enum"},
        {"Delete", [] { glDeleteTextures(-1, nullptr); }, "Delete: OpenGL error 0x0501: invalid value"},
        {"End", [] { glEnd(); }, "End: OpenGL error 0x0502: invalid operation"},
        {"Pop", [] { glPopMatrix(); }, "Pop: OpenGL error 0x0504: stack underflow"},
    };
    for (const Row& row : rows) {
        // GL keeps an error until it is read, so a leftover would be reported in place of the one
        // provoked next.
        glGetError();
        row.provoke();
        EXPECT_EQ(runtimeErrorOf([&] { checkGLError(row.action); }), row.message);
        // One code per check: nothing is left behind by these single errors.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << row.action;
    }
}

class GLWrappers : public GLTest {};

TEST_F(GLWrappers, UnnamedWrappersThrowBeforeAnyGLCall) {
    VertexArrayObject vao;
    VertexBufferObject vbo(GL_ARRAY_BUFFER);
    struct Row {
        std::function<void()> call;
        const char* message;
    };
    // The upload row expects the bind message, because a buffer without a name is refused before
    // its size and data matter. Its 4 bytes cover "abc" with the terminating zero.
    const Row rows[] = {
        {[&] { vao.bind(); }, "Cannot bind an uninitialized VAO"},
        {[&] { vao.enableVertexAttribArray(0); }, "Cannot enable vertex attribute array on an uninitialized VAO"},
        {[&] { vbo.bind(); }, "Cannot bind an uninitialized VBO"},
        {[&] { vbo.upload(4, "abc", GL_STATIC_DRAW); }, "Cannot bind an uninitialized VBO"},
    };
    for (const Row& row : rows) {
        // An error left pending shows that the wrapper did not even discard it.
        glGetError();
        glBindBuffer(0x1234, 1);
        EXPECT_EQ(runtimeErrorOf(row.call), row.message);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << row.message;
    }
    EXPECT_FALSE(vao.isValid());
    EXPECT_EQ(vbo.size, 0u);
}

TEST_F(GLWrappers, VertexArrayIsCreatedBoundAndReleased) {
    VertexArrayObject vao;
    vao.create();
    ASSERT_NE(vao.id, 0u);
    EXPECT_TRUE(vao.isValid());
    // Creating the vertex array must not leave it bound.
    EXPECT_EQ(glInteger(GL_VERTEX_ARRAY_BINDING), 0);
    vao.bind();
    EXPECT_EQ(glInteger(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(vao.id));
    vao.enableVertexAttribArray(2);
    GLint enabled = 0;
    // The enabled flag is stored in the bound vertex array, so it has to be read before unbind.
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);
    vao.unbind();
    EXPECT_EQ(glInteger(GL_VERTEX_ARRAY_BINDING), 0);

    // release sets id to 0, so the name is copied first to ask GL about it afterwards.
    const GLuint name = vao.id;
    vao.release();
    EXPECT_EQ(vao.id, 0u);
    EXPECT_FALSE(glIsVertexArray(name));
    // A second release finds id 0 and must raise no GL error.
    vao.release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLWrappers, UploadLeavesOnlyAnElementArrayBufferBound) {
    struct Row {
        GLenum target;
        GLenum binding;
        bool staysBound;
    };
    // Unbinding an element-array buffer while a vertex array is bound would detach the index
    // buffer from that array, so both upload and unbind leave this target bound.
    const Row rows[] = {{GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, false},
                        {GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING, true}};
    // The element-array binding belongs to the bound vertex array.
    VertexArrayObject vao;
    vao.create();
    vao.bind();
    for (const Row& row : rows) {
        VertexBufferObject vbo(row.target);
        vbo.create();
        ASSERT_NE(vbo.id, 0u);
        const float values[3] = {1.0f, 2.0f, 3.0f};
        vbo.upload(sizeof values, values, GL_STATIC_DRAW);
        EXPECT_EQ(vbo.size, sizeof values);
        EXPECT_EQ(glInteger(row.binding), row.staysBound ? static_cast<GLint>(vbo.id) : 0) << std::hex << row.target;

        // glGetBufferParameteriv reads the bound buffer, and upload has unbound the
        // GL_ARRAY_BUFFER one.
        vbo.bind();
        GLint stored = 0;
        glGetBufferParameteriv(row.target, GL_BUFFER_SIZE, &stored);
        EXPECT_EQ(stored, static_cast<GLint>(sizeof values));
        vbo.unbind();
        EXPECT_EQ(glInteger(row.binding), row.staysBound ? static_cast<GLint>(vbo.id) : 0) << std::hex << row.target;

        const GLuint name = vbo.id;
        vbo.release();
        EXPECT_EQ(vbo.id, 0u);
        EXPECT_FALSE(glIsBuffer(name));
    }
    vao.unbind();
}

TEST_F(GLWrappers, RefusedUploadNamesTheUploadAndKeepsTheOldSize) {
    VertexBufferObject vbo(GL_ARRAY_BUFFER);
    vbo.create();
    // Beyond the signed size range, so GL sees a negative size.
    EXPECT_EQ(runtimeErrorOf([&] { vbo.upload(std::numeric_limits<std::uint64_t>::max(), nullptr, GL_STATIC_DRAW); }),
              "Upload VBO data: OpenGL error 0x0501: invalid value");
    // The largest 64-bit value turns into -1 as a signed size, which GL refuses; size must not
    // take over the requested value.
    EXPECT_EQ(vbo.size, 0u);
    EXPECT_EQ(runtimeErrorOf([&] { vbo.upload(16, nullptr, 0x1234); }),
              "Upload VBO data: OpenGL error 0x0500: invalid enum");
}

TEST_F(GLWrappers, ShaderCompilesAndAppendsItsLog) {
    GLSLShader shader(GL_VERTEX_SHADER);
    // An unknown extension under "warn" compiles with a warning in the log.
    shader.source = "#version 120\n#extension GL_OV_no_such_extension : warn\nvoid main() { gl_Position = gl_Vertex; }\n";
    std::string log = "before\n";
    const std::uint32_t name = shader.compile(log);
    EXPECT_EQ(name, shader.id);
    ASSERT_NE(shader.id, 0u);
    EXPECT_TRUE(glIsShader(shader.id));
    EXPECT_THAT(log, StartsWith("before\n"));
    EXPECT_THAT(log, HasSubstr("GL_OV_no_such_extension"));

    // Compiling again replaces the shader.
    shader.compile(log);
    // GL may hand the freed name to the new shader, so the old name may still be a shader only if
    // it equals the new id.
    EXPECT_FALSE(glIsShader(name) && name != shader.id);
    shader.release();
    EXPECT_EQ(shader.id, 0u);
    // Releasing drops the GL object but keeps the source, so the shader can be compiled again.
    EXPECT_FALSE(shader.source.empty());
    shader.release();
}

TEST_F(GLWrappers, FailedCompileThrowsTheWholeLogAndHoldsNoShader) {
    GLSLShader shader(GL_FRAGMENT_SHADER);
    shader.source = "void main() { gl_FragColor = undefinedName; }\n";
    std::string log = "earlier text\n";
    const std::string message = runtimeErrorOf([&] { shader.compile(log); });
    EXPECT_THAT(log, StartsWith("earlier text\n"));
    EXPECT_GT(log.size(), std::string("earlier text\n").size());
    // The message carries all of log, including what the caller had put there: "Cannot compile
    // fragment shader: earlier text" and then the compiler's lines.
    EXPECT_EQ(message, "Cannot compile fragment shader: " + log);
    EXPECT_EQ(shader.id, 0u);
}

}  // namespace
}  // namespace KORVELT::quenvo
