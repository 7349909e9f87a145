/*
 * Creates GL framebuffers and renderbuffers and attaches images to them without disturbing what
 * the caller has bound. Each attach call runs between guardedBind and guardedUnbind, which share
 * the single slot savedFboId, so the two must be called in pairs and not nested. The plural attach
 * methods loop over the single ones, while bind and unbind bypass the slot and change the binding
 * for good. All calls need a current GL context, the destructors included.
 */
#include "processing/scene/framebuffer_object.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include <GL/glew.h>

namespace KORVELT::quenvo {

FramebufferObject::FramebufferObject() {
    glGenFramebuffersEXT(1, &fboId);
    guardedBind();
    guardedUnbind();
}

FramebufferObject::~FramebufferObject() {
    if (fboId != 0) glDeleteFramebuffersEXT(1, &fboId);
}

void FramebufferObject::guardedBind() {
    if (fboId == 0) throw std::runtime_error("Cannot bind unitialized FBO");
    GLint current = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &current);
    // One slot only: with 5 bound and fboId 7, the first call saves 5. A second call before
    // guardedUnbind would save 7, and 5 would be forgotten.
    savedFboId = static_cast<std::uint32_t>(current);
    if (savedFboId != fboId) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fboId);
}

void FramebufferObject::guardedUnbind() {
    // When this framebuffer was already bound on entry, nothing was changed, so nothing is put
    // back.
    if (savedFboId != fboId) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, savedFboId);
}

void FramebufferObject::attachTexture(std::uint32_t textureTarget, std::uint32_t textureId,
                                      std::uint32_t attachment, std::int32_t mipLevel, std::int32_t zSlice) {
    guardedBind();
    // Only the 3-D case uses zSlice. A cube face arrives as its own face target and is passed on
    // unchanged by the default case.
    switch (textureTarget) {
        case GL_TEXTURE_1D:
            glFramebufferTexture1DEXT(GL_FRAMEBUFFER_EXT, attachment, textureTarget, textureId, mipLevel);
            break;
        case GL_TEXTURE_3D:
            glFramebufferTexture3DEXT(GL_FRAMEBUFFER_EXT, attachment, textureTarget, textureId, mipLevel, zSlice);
            break;
        default:
            glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, textureTarget, textureId, mipLevel);
            break;
    }
    guardedUnbind();
}

void FramebufferObject::attachTextures(std::int32_t count, const std::uint32_t* textureTargets,
                                       const std::uint32_t* textureIds, const std::uint32_t* attachments,
                                       const std::int32_t* mipLevels, const std::int32_t* zSlices) {
    // Each texture gets its own bind and restore. textureTargets and textureIds must hold count
    // entries; a count of zero or less does nothing.
    for (std::int32_t i = 0; i < count; ++i)
        attachTexture(textureTargets[i], textureIds[i],
                      attachments ? attachments[i] : GL_COLOR_ATTACHMENT0_EXT + static_cast<std::uint32_t>(i),
                      mipLevels ? mipLevels[i] : 0, zSlices ? zSlices[i] : 0);
}

void FramebufferObject::attachRenderBuffer(std::uint32_t renderbufferId, std::uint32_t attachment) {
    guardedBind();
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, renderbufferId);
    guardedUnbind();
}

void FramebufferObject::attachRenderBuffers(std::int32_t count, const std::uint32_t* renderbufferIds,
                                            const std::uint32_t* attachments) {
    for (std::int32_t i = 0; i < count; ++i)
        attachRenderBuffer(renderbufferIds[i],
                           attachments ? attachments[i] : GL_COLOR_ATTACHMENT0_EXT + static_cast<std::uint32_t>(i));
}

void FramebufferObject::bind(std::uint32_t target) { glBindFramebufferEXT(target, fboId); }

// Always goes to framebuffer 0, not to the binding that was active before bind.
void FramebufferObject::unbind(std::uint32_t target) { glBindFramebufferEXT(target, 0); }

// This only reserves a name; GL creates the renderbuffer itself at the first bind, in setStorage.
Renderbuffer::Renderbuffer() { glGenRenderbuffersEXT(1, &renderbufferId); }

Renderbuffer::~Renderbuffer() {
    if (renderbufferId != 0) glDeleteRenderbuffersEXT(1, &renderbufferId);
}

void Renderbuffer::setStorage(std::uint32_t internalFormat, std::int32_t width, std::int32_t height) {
    GLint maximum = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &maximum);
    // Checked before anything is bound, so the early return leaves both the binding and any
    // earlier storage as they were. The caller gets no exception, only the text on stderr.
    if (width > maximum || height > maximum) {
        const std::string text = "Renderbuffer::Renderbuffer() ERROR:\n\tSize too big (" + std::to_string(width) +
                                 ", " + std::to_string(height) + ")\n";
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        return;
    }
    GLint current = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &current);
    const GLuint saved = static_cast<GLuint>(current);
    // Storage calls act on the bound renderbuffer, so this one is bound for the call and the
    // previous one restored, unless they are the same.
    if (saved != renderbufferId) glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbufferId);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internalFormat, width, height);
    if (saved != renderbufferId) glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, saved);
}

}  // namespace KORVELT::quenvo
