// Offscreen framebuffers and renderbuffers over the EXT framebuffer entry points. Every
// operation that must bind saves the binding it finds and puts it back afterwards, so callers'
// bindings survive.
#pragma once

#include <cstdint>

namespace KORVELT::quenvo {

class FramebufferObject {
public:
    // A new framebuffer name, bound once so that GL creates the object; std::runtime_error
    // "Cannot bind unitialized FBO" when GL gives no name.
    FramebufferObject();
    FramebufferObject(const FramebufferObject&) = delete;
    FramebufferObject& operator=(const FramebufferObject&) = delete;
    virtual ~FramebufferObject();

    // 1-D, 3-D (at `zSlice`) or 2-D attachment (every other target: 2-D, rectangle, cube faces,
    // multisampled).
    virtual void attachTexture(std::uint32_t textureTarget, std::uint32_t textureId, std::uint32_t attachment,
                               std::int32_t mipLevel, std::int32_t zSlice);
    // `count` textures; null `attachments` give GL_COLOR_ATTACHMENT0_EXT + i, null levels and
    // slices 0.
    virtual void attachTextures(std::int32_t count, const std::uint32_t* textureTargets,
                                const std::uint32_t* textureIds, const std::uint32_t* attachments,
                                const std::int32_t* mipLevels, const std::int32_t* zSlices);
    virtual void attachRenderBuffer(std::uint32_t renderbufferId, std::uint32_t attachment);
    virtual void attachRenderBuffers(std::int32_t count, const std::uint32_t* renderbufferIds,
                                     const std::uint32_t* attachments);

    // Makes this the render destination of `target`, without saving anything.
    void bind(std::uint32_t target);
    // Binds `target` to framebuffer 0.
    static void unbind(std::uint32_t target);

    void guardedBind();
    void guardedUnbind();

    std::uint32_t fboId = 0;       // 0 = none
    std::uint32_t savedFboId = 0;  // binding found by the last guardedBind
};

class Renderbuffer {
public:
    Renderbuffer();
    Renderbuffer(const Renderbuffer&) = delete;
    Renderbuffer& operator=(const Renderbuffer&) = delete;
    ~Renderbuffer();

    // Storage of `internalFormat`; a size above GL's maximum renderbuffer size is reported on
    // the standard error stream and allocates nothing.
    void setStorage(std::uint32_t internalFormat, std::int32_t width, std::int32_t height);

    std::uint32_t renderbufferId = 0;
};

}  // namespace KORVELT::quenvo
