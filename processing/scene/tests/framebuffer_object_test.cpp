/*
 * Checks framebuffer and renderbuffer wrappers against a live GL context by asking the driver what
 * is attached, bound or allocated, rather than relying on the wrappers' own fields alone. The
 * query helpers bind the object they inspect and put the earlier binding back, so they can be
 * called between steps of a test without disturbing the binding under test. Tests end by expecting
 * no pending GL error or check it for each case, which also catches calls the driver refused
 * silently.
 */
#include "processing/scene/framebuffer_object.h"

#include <cstdint>
#include <string>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "processing/scene/tests/gl_drawing.h"
#include "processing/scene/tests/gl_test_context.h"

namespace KORVELT::quenvo {
namespace {

using test_support::boundFramebuffer;
using test_support::GLTest;

// Attachments can be queried only through the bound framebuffer, hence the detour over `saved`.
// The result is the texture or renderbuffer name, 0 for an empty attachment, and stays -1 if the
// query itself fails.
GLint attachedName(GLuint fbo, GLenum attachment) {
    GLint saved = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &saved);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
    GLint name = -1;
    glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, attachment,
                                             GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &name);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(saved));
    return name;
}

// A texture of `target` with one level of storage, unbound again.
GLuint makeTexture(GLenum target, GLsizei width, GLsizei height, GLsizei depth = 1) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    // Height is ignored for 1-D and depth for everything but 3-D; 2-D and rectangle textures share
    // the default branch.
    switch (target) {
        case GL_TEXTURE_1D: glTexImage1D(target, 0, GL_RGBA8, width, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); break;
        case GL_TEXTURE_3D:
            glTexImage3D(target, 0, GL_RGBA8, width, height, depth, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            break;
        default: glTexImage2D(target, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); break;
    }
    // The default minifying filter of 1-D, 2-D and 3-D textures uses mipmaps, and with level 0
    // alone such a texture would be incomplete.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(target, 0);
    return name;
}

class Framebuffers : public GLTest {};

// Attaches the same texture while framebuffer 0, a different framebuffer and the target itself are
// bound, and expects each binding to survive.
TEST_F(Framebuffers, AttachingKeepsWhateverFramebufferWasBound) {
    FramebufferObject fbo;
    ASSERT_NE(fbo.fboId, 0u);
    // A generated name counts as a framebuffer only once it has been bound, so this and the next
    // check together show that it was bound and released again.
    EXPECT_TRUE(glIsFramebufferEXT(fbo.fboId));
    EXPECT_EQ(boundFramebuffer(), 0);

    FramebufferObject other;
    const GLuint texture = makeTexture(GL_TEXTURE_2D, 8, 8);
    struct Row {
        const char* bound;
        GLuint name;
    };
    const Row rows[] = {{"framebuffer 0", 0}, {"another framebuffer", other.fboId}, {"this one", fbo.fboId}};
    for (const Row& row : rows) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, row.name);
        fbo.attachTexture(GL_TEXTURE_2D, texture, GL_COLOR_ATTACHMENT0_EXT, 0, 0);
        EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(row.name)) << row.bound;
        // savedFboId holds the binding that the latest attach found.
        EXPECT_EQ(fbo.savedFboId, row.name) << row.bound;
    }
    FramebufferObject::unbind(GL_FRAMEBUFFER_EXT);
    EXPECT_EQ(attachedName(fbo.fboId, GL_COLOR_ATTACHMENT0_EXT), static_cast<GLint>(texture));
    // The attach made while `other` was bound must not have landed on `other`.
    EXPECT_EQ(attachedName(other.fboId, GL_COLOR_ATTACHMENT0_EXT), 0);

    fbo.bind(GL_FRAMEBUFFER_EXT);
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(fbo.fboId));
    FramebufferObject::unbind(GL_FRAMEBUFFER_EXT);
    EXPECT_EQ(boundFramebuffer(), 0);
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Runs one attach per texture target, each on a new framebuffer so that no attachment carries over
// from the row before.
TEST_F(Framebuffers, TexturesOfEveryTargetGoToTheirAttachments) {
    struct Row {
        GLenum target;
        const char* name;
    };
    // The rectangle, like every target but 1-D and 3-D, goes through the 2-D attach.
    const Row rows[] = {{GL_TEXTURE_1D, "1-D"}, {GL_TEXTURE_2D, "2-D"}, {GL_TEXTURE_RECTANGLE, "rectangle"},
                        {GL_TEXTURE_3D, "3-D"}};
    for (const Row& row : rows) {
        FramebufferObject fbo;
        const GLuint texture = makeTexture(row.target, 8, 4, 3);
        // Attachment 1 and slice 2 are deliberately not 0, so an argument that got dropped would
        // show. Depth 3 makes slice 2 the last valid one; the other targets are given a slice too
        // and must still attach without a GL error.
        fbo.attachTexture(row.target, texture, GL_COLOR_ATTACHMENT0_EXT + 1, 0, 2);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << row.name;
        EXPECT_EQ(attachedName(fbo.fboId, GL_COLOR_ATTACHMENT0_EXT + 1), static_cast<GLint>(texture)) << row.name;
        // Only a 3-D texture has a slice to read back, and the query again needs the framebuffer
        // bound.
        if (row.target == GL_TEXTURE_3D) {
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo.fboId);
            GLint slice = -1;
            glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + 1,
                                                     GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_3D_ZOFFSET_EXT, &slice);
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            EXPECT_EQ(slice, 2);
        }
        glDeleteTextures(1, &texture);
    }
}

// Null attachment lists mean colour attachment i for entry i; explicit lists may name attachments
// in any order.
TEST_F(Framebuffers, ListsWithoutAttachmentsTakeTheColourAttachmentsInOrder) {
    FramebufferObject fbo;
    const GLuint textures[3] = {makeTexture(GL_TEXTURE_2D, 4, 4), makeTexture(GL_TEXTURE_2D, 4, 4),
                                makeTexture(GL_TEXTURE_2D, 4, 4)};
    const std::uint32_t targets[3] = {GL_TEXTURE_2D, GL_TEXTURE_2D, GL_TEXTURE_2D};
    // A count of 0 attaches nothing even though the arrays hold valid names.
    fbo.attachTextures(0, targets, textures, nullptr, nullptr, nullptr);
    EXPECT_EQ(attachedName(fbo.fboId, GL_COLOR_ATTACHMENT0_EXT), 0);
    fbo.attachTextures(3, targets, textures, nullptr, nullptr, nullptr);
    for (GLuint i = 0; i < 3; ++i)
        EXPECT_EQ(attachedName(fbo.fboId, GL_COLOR_ATTACHMENT0_EXT + i), static_cast<GLint>(textures[i])) << i;

    Renderbuffer first, second;
    first.setStorage(GL_RGBA8, 4, 4);
    second.setStorage(GL_RGBA8, 4, 4);
    const std::uint32_t renderbuffers[2] = {first.renderbufferId, second.renderbufferId};
    // Out of order and with a gap: `first` goes to attachment 2 and `second` to 0, replacing the
    // textures placed there above.
    const std::uint32_t attachments[2] = {GL_COLOR_ATTACHMENT0_EXT + 2, GL_COLOR_ATTACHMENT0_EXT};
    fbo.attachRenderBuffers(2, renderbuffers, attachments);
    EXPECT_EQ(attachedName(fbo.fboId, GL_COLOR_ATTACHMENT0_EXT + 2), static_cast<GLint>(first.renderbufferId));
    EXPECT_EQ(attachedName(fbo.fboId, GL_COLOR_ATTACHMENT0_EXT), static_cast<GLint>(second.renderbufferId));
    fbo.attachRenderBuffers(1, renderbuffers + 1, nullptr);
    EXPECT_EQ(attachedName(fbo.fboId, GL_COLOR_ATTACHMENT0_EXT), static_cast<GLint>(second.renderbufferId));
    EXPECT_EQ(boundFramebuffer(), 0);
    glDeleteTextures(3, textures);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Reads the width from the driver. A renderbuffer that never received storage reports 0, and -1
// remains if the query fails.
GLint renderbufferWidth(GLuint name) {
    GLint saved = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &saved);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, name);
    GLint width = -1;
    glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &width);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, static_cast<GLuint>(saved));
    return width;
}

// Tests both sides of the limit for each dimension: if the maximum is 16384, then 16385 x 1 is
// refused and 16384 x 1 allocated. Keeping the other dimension at 1 keeps the allocation small.
TEST_F(Framebuffers, RenderbufferStorageStopsAtTheDriversMaximum) {
    GLint maximum = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &maximum);
    ASSERT_GT(maximum, 1);
    struct Row {
        GLint width, height;
        bool allocates;
    };
    const Row rows[] = {{maximum + 1, 1, false}, {1, maximum + 1, false}, {maximum, 1, true}, {1, maximum, true}};
    Renderbuffer other;
    for (const Row& row : rows) {
        Renderbuffer buffer;
        ASSERT_NE(buffer.renderbufferId, 0u);
        // The caller's binding survives either way.
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, other.renderbufferId);
        ::testing::internal::CaptureStderr();
        buffer.setStorage(GL_DEPTH_COMPONENT24, row.width, row.height);
        // Ends the capture before the next row starts one, as googletest allows a single stderr
        // capture at a time.
        const std::string printed = ::testing::internal::GetCapturedStderr();
        GLint bound = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &bound);
        EXPECT_EQ(bound, static_cast<GLint>(other.renderbufferId));
        if (row.allocates) {
            EXPECT_EQ(printed, "");
            EXPECT_EQ(renderbufferWidth(buffer.renderbufferId), row.width);
        } else {
            EXPECT_EQ(printed, "Renderbuffer::Renderbuffer() ERROR:\n\tSize too big (" + std::to_string(row.width) +
                                   ", " + std::to_string(row.height) + ")\n");
            // A refused size leaves the renderbuffer without storage.
            EXPECT_EQ(renderbufferWidth(buffer.renderbufferId), 0);
        }
    }
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    // Requesting storage beyond the maximum from GL raises GL_INVALID_VALUE, so the refused rows
    // must not leave that error behind.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace KORVELT::quenvo
