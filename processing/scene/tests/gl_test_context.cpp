#include "processing/scene/tests/gl_test_context.h"

#include <cstdlib>

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace KORVELT::quenvo::test_support {

namespace {

std::string& failure() {
    static std::string text = "the GL test environment did not run";
    return text;
}

}  // namespace

std::string makeGLContextCurrent() {
    // Software rendering on llvmpipe: the same pixels on every machine, and no GPU needed.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    // A shader found in Mesa's disk cache is not compiled again and has no info log: tests read
    // compiler output, and write nothing into the home folder.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return "eglGetPlatformDisplayEXT is not available";
    const EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return "no surfaceless Mesa EGL display";
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return "eglInitialize failed";
    if (!eglBindAPI(EGL_OPENGL_API)) return "eglBindAPI(EGL_OPENGL_API) failed";
    // The compatibility profile: the EXT framebuffer entry points and gl_Vertex need it.
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    const EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return "eglCreateContext failed";
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return "eglMakeCurrent failed";

    glewExperimental = GL_TRUE;
    // Debian's GLEW is built for GLX: without a GLX display it reports
    // GLEW_ERROR_NO_GLX_DISPLAY, yet the entry points are loaded.
    const GLenum result = glewInit();
    if (result != GLEW_OK && result != GLEW_ERROR_NO_GLX_DISPLAY)
        return std::string("glewInit failed: ") + reinterpret_cast<const char*>(glewGetErrorString(result));
    if (!glGenFramebuffersEXT || !glGenVertexArrays) return "the GL entry points were not loaded";
    // Set-up may leave an error pending (GLEW queries extensions the old way).
    glGetError();
    return {};
}

namespace {

// The context is never destroyed and the display never terminated: unloading the driver at exit
// would leave its allocations to the leak checker.
class GLContextEnvironment : public ::testing::Environment {
public:
    void SetUp() override { failure() = makeGLContextCurrent(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new GLContextEnvironment);

}  // namespace

const std::string& glContextFailure() { return failure(); }

void GLTest::SetUp() {
    const std::string& reason = glContextFailure();
    if (reason.empty()) return;
    const char* ci = std::getenv("CI");
    if (ci && *ci) FAIL() << "no GL context: " << reason;
    GTEST_SKIP() << "no GL context: " << reason;
}

}  // namespace KORVELT::quenvo::test_support
