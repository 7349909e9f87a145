/*
 * Builds an offscreen framebuffer with its colour and depth storage and binds it as the render
 * destination. One texture target, chosen from the sample count, serves allocation, binding and
 * attachment of both textures. create() may run again on the same object and deletes the earlier
 * textures first, while bind() needs a create() before it because the framebuffer handle is null
 * until then. A GL context must be current for all of it, the destructor included.
 */
#include "processing/scene/render_target.h"

#include <stdexcept>

#include <GL/glew.h>

#include "processing/scene/framebuffer_object.h"
#include "processing/scene/gl_error.h"

namespace KORVELT::quenvo {

namespace {

// Works on whatever texture is bound to GL_TEXTURE_2D, so the caller binds first. Only the
// single-sample paths call it: multisample textures have no filter or wrap state, and GL rejects
// setting it.
void setTextureParameters(GLint filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    checkGLError("glTexParameteri");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    checkGLError("glTexParameteri");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    checkGLError("glTexParameteri");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    checkGLError("glTexParameteri");
}

}  // namespace

RenderTarget::~RenderTarget() {
    if (colorTexture != 0) glDeleteTextures(1, &colorTexture);
    if (depthTexture != 0) glDeleteTextures(1, &depthTexture);
    extraBuffer.reset();
    depthBuffer.reset();
    framebuffer.reset();
}

void RenderTarget::create(std::int32_t width_, std::int32_t height_, std::uint32_t colorFormat_, bool withStencil,
                          bool depthAsTexture, std::int32_t samples_) {
    // A depth texture leaves no renderbuffer to attach as the stencil.
    if (withStencil && depthAsTexture)
        throw std::invalid_argument("RenderTarget: a stencil needs a depth renderbuffer, not a depth texture");

    // Takes one pending error off GL, so that the checks below do not blame it on this call.
    glGetError();
    // Textures of an earlier create would otherwise lose their last owner.
    if (colorTexture != 0) glDeleteTextures(1, &colorTexture);
    if (depthTexture != 0) glDeleteTextures(1, &depthTexture);
    colorTexture = 0;
    width = width_;
    height = height_;
    colorFormat = colorFormat_;
    hasStencil = withStencil ? 1 : 0;
    samples = samples_;
    depthTexture = 0;
    textureTarget = samples != 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;

    framebuffer.reset(new FramebufferObject());
    depthFormat = withStencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;

    if (depthAsTexture) {
        glGenTextures(1, &depthTexture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(textureTarget, depthTexture);
        checkGLError("glBindTexture");
        if (samples != 0) {
            glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, depthFormat, width, height, GL_FALSE);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(depthFormat), width, height, 0, GL_DEPTH_COMPONENT,
                         GL_FLOAT, nullptr);
            setTextureParameters(GL_LINEAR);
        }
    } else {
        depthBuffer.reset(new Renderbuffer());
        depthBuffer->setStorage(depthFormat, width, height);
    }

    glGenTextures(1, &colorTexture);
    checkGLError("Create texture");
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(textureTarget, colorTexture);
    checkGLError("Bind texture");
    if (samples != 0) {
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, colorFormat, width, height, GL_FALSE);
        checkGLError("glTexImage");
    } else {
        // The null data pointer only allocates; GL_RGBA and GL_FLOAT describe no upload here, and
        // colorFormat alone sets the storage.
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(colorFormat), width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        checkGLError("glTexImage");
        setTextureParameters(GL_NEAREST);
    }
    glBindTexture(textureTarget, 0);

    framebuffer->bind(GL_FRAMEBUFFER_EXT);
    framebuffer->attachTexture(textureTarget, colorTexture, GL_COLOR_ATTACHMENT0_EXT, 0, 0);
    if (depthTexture != 0)
        framebuffer->attachTexture(textureTarget, depthTexture, GL_DEPTH_ATTACHMENT_EXT, 0, 0);
    else
        framebuffer->attachRenderBuffer(depthBuffer->renderbufferId, GL_DEPTH_ATTACHMENT_EXT);
    // GL_DEPTH24_STENCIL8 packs both parts in one renderbuffer, so the same id goes to both
    // attachment points. hasStencil implies that depthBuffer is set, since a stencil with a depth
    // texture was refused at the top.
    if (hasStencil) framebuffer->attachRenderBuffer(depthBuffer->renderbufferId, GL_STENCIL_ATTACHMENT_EXT);
    FramebufferObject::unbind(GL_FRAMEBUFFER_EXT);
}

void RenderTarget::bind() { framebuffer->bind(GL_FRAMEBUFFER_EXT); }

void RenderTarget::unbind() { FramebufferObject::unbind(GL_FRAMEBUFFER_EXT); }

}  // namespace KORVELT::quenvo
