#include "processing/scene/render_target.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "processing/scene/framebuffer_object.h"
#include "processing/scene/tests/gl_drawing.h"
#include "processing/scene/tests/gl_test_context.h"

namespace KORVELT::quenvo {
namespace {

using ::testing::HasSubstr;
using test_support::boundFramebuffer;
using test_support::GLTest;

GLint attachmentParameter(GLenum attachment, GLenum name) {
    GLint value = -1;
    glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, attachment, name, &value);
    return value;
}

GLint levelParameter(GLenum target, GLuint texture, GLenum name) {
    glBindTexture(target, texture);
    GLint value = -1;
    glGetTexLevelParameteriv(target, 0, name, &value);
    glBindTexture(target, 0);
    return value;
}

class RenderTargets : public GLTest {};

TEST_F(RenderTargets, VisibilityTargetIsCompleteWithADepthRenderbuffer) {
    RenderTarget target;
    target.create(128, 128, GL_RGB, false, false, 0);
    EXPECT_EQ(boundFramebuffer(), 0);
    ASSERT_TRUE(target.framebuffer);
    ASSERT_TRUE(target.depthBuffer);
    EXPECT_FALSE(target.extraBuffer);
    EXPECT_EQ(target.depthTexture, 0u);
    EXPECT_EQ(target.textureTarget, static_cast<std::uint32_t>(GL_TEXTURE_2D));
    EXPECT_EQ(target.depthFormat, static_cast<std::uint32_t>(GL_DEPTH_COMPONENT24));
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, target.colorTexture, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, target.colorTexture, GL_TEXTURE_WIDTH), 128);
    glBindTexture(GL_TEXTURE_2D, target.colorTexture);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &filter);
    EXPECT_EQ(filter, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);

    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, target.depthBuffer->renderbufferId);
    GLint format = 0;
    glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_INTERNAL_FORMAT_EXT, &format);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    EXPECT_EQ(format, GL_DEPTH_COMPONENT24);

    target.bind();
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(target.framebuffer->fboId));
    EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
    EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT),
              static_cast<GLint>(target.colorTexture));
    EXPECT_EQ(attachmentParameter(GL_DEPTH_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT),
              GL_RENDERBUFFER_EXT);
    EXPECT_EQ(attachmentParameter(GL_DEPTH_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT),
              static_cast<GLint>(target.depthBuffer->renderbufferId));
    EXPECT_EQ(attachmentParameter(GL_STENCIL_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT), GL_NONE);
    target.unbind();
    EXPECT_EQ(boundFramebuffer(), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderTargets, DepthStencilAndSamplesPickTheAttachments) {
    struct Row {
        const char* name;
        bool stencil, depthAsTexture;
        GLint samples;
        GLenum textureTarget, depthFormat, depthType, status;
    };
    const Row rows[] = {
        {"depth renderbuffer", false, false, 0, GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, GL_RENDERBUFFER_EXT,
         GL_FRAMEBUFFER_COMPLETE_EXT},
        {"depth and stencil", true, false, 0, GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, GL_RENDERBUFFER_EXT,
         GL_FRAMEBUFFER_COMPLETE_EXT},
        {"depth texture", false, true, 0, GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, GL_TEXTURE, GL_FRAMEBUFFER_COMPLETE_EXT},
        // The depth renderbuffer has one sample, so multisampled colour over it is incomplete:
        // multisampling takes the depth texture.
        {"multisampled", false, false, 4, GL_TEXTURE_2D_MULTISAMPLE, GL_DEPTH_COMPONENT24, GL_RENDERBUFFER_EXT,
         GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE},
        {"multisampled depth texture", false, true, 4, GL_TEXTURE_2D_MULTISAMPLE, GL_DEPTH_COMPONENT24, GL_TEXTURE,
         GL_FRAMEBUFFER_COMPLETE_EXT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RenderTarget target;
        target.create(32, 16, GL_RGBA32F, row.stencil, row.depthAsTexture, row.samples);
        EXPECT_EQ(boundFramebuffer(), 0);
        EXPECT_EQ(target.textureTarget, row.textureTarget);
        EXPECT_EQ(target.depthFormat, row.depthFormat);
        EXPECT_EQ(target.hasStencil, row.stencil ? 1 : 0);
        EXPECT_EQ(target.depthTexture != 0, row.depthAsTexture);
        EXPECT_EQ(static_cast<bool>(target.depthBuffer), !row.depthAsTexture);
        if (row.samples != 0) {
            EXPECT_EQ(levelParameter(row.textureTarget, target.colorTexture, GL_TEXTURE_SAMPLES), row.samples);
        }
        if (row.depthAsTexture) {
            EXPECT_EQ(levelParameter(row.textureTarget, target.depthTexture, GL_TEXTURE_INTERNAL_FORMAT),
                      static_cast<GLint>(row.depthFormat));
            if (row.samples != 0) {
                EXPECT_EQ(levelParameter(row.textureTarget, target.depthTexture, GL_TEXTURE_SAMPLES), row.samples);
            }
        }

        target.bind();
        EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), row.status);
        EXPECT_EQ(attachmentParameter(GL_DEPTH_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT),
                  static_cast<GLint>(row.depthType));
        const GLint depthName = attachmentParameter(GL_DEPTH_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT);
        EXPECT_EQ(depthName, static_cast<GLint>(row.depthAsTexture ? target.depthTexture
                                                                    : target.depthBuffer->renderbufferId));
        // With a stencil the one depth-stencil renderbuffer is attached twice.
        EXPECT_EQ(attachmentParameter(GL_STENCIL_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT),
                  row.stencil ? depthName : 0);
        target.unbind();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(RenderTargets, StencilWithADepthTextureIsRefusedBeforeAnyGLCall) {
    RenderTarget target;
    glGetError();
    glBindBuffer(0x1234, 1);
    EXPECT_THROW(target.create(16, 16, GL_RGBA32F, true, true, 0), std::invalid_argument);
    // The pending error shows that not even the discarding glGetError ran.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_FALSE(target.framebuffer);
    EXPECT_EQ(target.colorTexture, 0u);
    EXPECT_EQ(target.width, 0);
}

TEST_F(RenderTargets, OversizedTargetReportsTheRenderbufferThenFailsAtTheColourTexture) {
    GLint maximum = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &maximum);
    RenderTarget target;
    ::testing::internal::CaptureStderr();
    std::string message;
    try {
        target.create(maximum + 1, 1, GL_RGBA32F, false, false, 0);
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("Size too big (" + std::to_string(maximum + 1) + ", 1)"));
    EXPECT_EQ(message, "glTexImage: OpenGL error 0x0501: invalid value");
    // What was made so far stays and is freed by the destructor.
    EXPECT_TRUE(target.framebuffer);
    EXPECT_NE(target.colorTexture, 0u);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(RenderTargets, CreatingAgainReplacesEveryObject) {
    RenderTarget target;
    target.create(8, 8, GL_RGBA32F, false, true, 0);
    const GLuint color = target.colorTexture;
    const GLuint depth = target.depthTexture;
    target.create(8, 8, GL_RGBA32F, false, false, 0);
    EXPECT_EQ(target.depthTexture, 0u);
    EXPECT_TRUE(target.depthBuffer);
    // The first textures are gone unless GL handed their names out again.
    EXPECT_TRUE(!glIsTexture(color) || color == target.colorTexture);
    EXPECT_FALSE(glIsTexture(depth) && depth != target.colorTexture);
}

// Window coordinates of pixel centres against the triangle's edges: pixels within a pixel of an
// edge are left out, every other one is inside or outside for certain.
TEST_F(RenderTargets, TriangleCoversThePixelsComputedOnTheCPU) {
    const int width = 64, height = 48;
    const std::vector<float> triangle = {-0.8f, -0.7f, 0.9f, -0.2f, -0.1f, 0.85f};
    RenderTarget target;
    target.create(width, height, GL_RGBA32F, false, false, 0);
    const std::vector<float> pixels = test_support::drawTriangles(
        target, "#version 450 compatibility\nout vec4 color;\nvoid main() { color = vec4(1.0, 0.5, 0.25, 1.0); }\n",
        triangle, [](GLSLShaderProgram&) {});
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    double wx[3], wy[3];
    for (int i = 0; i < 3; ++i) {
        wx[i] = (triangle[2 * i] + 1.0) * 0.5 * width;
        wy[i] = (triangle[2 * i + 1] + 1.0) * 0.5 * height;
    }
    int inside = 0, outside = 0, wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double nearest = 1e9;
            bool in = true;
            for (int e = 0; e < 3; ++e) {
                const int f = (e + 1) % 3;
                const double ex = wx[f] - wx[e], ey = wy[f] - wy[e];
                // Signed distance, positive on the inner side of a counter-clockwise triangle.
                const double distance = (ex * (py - wy[e]) - ey * (px - wx[e])) / std::hypot(ex, ey);
                nearest = std::min(nearest, std::fabs(distance));
                in = in && distance > 0;
            }
            if (nearest < 1.0) continue;
            const float* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            const std::vector<float> expected = in ? std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f}
                                                   : std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f};
            (in ? inside : outside)++;
            if (std::vector<float>(p, p + 4) != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << (in ? "inside" : "outside");
        }
    EXPECT_EQ(wrong, 0);
    // The mask is not trivial: a fair share of pixels each way.
    EXPECT_GT(inside, width * height / 5);
    EXPECT_GT(outside, width * height / 5);
}

TEST_F(RenderTargets, TargetThatWasNeverCreatedFreesNothing) {
    { RenderTarget target; }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace KORVELT::quenvo
