// An offscreen render target: a framebuffer with a floating-point colour texture and a depth
// renderbuffer or depth texture, optionally multisampled.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

namespace KORVELT::quenvo {

class FramebufferObject;
class Renderbuffer;

class RenderTarget {
public:
    RenderTarget() = default;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;
    // Deletes the textures, then drops the extra, depth and framebuffer handles in that order.
    ~RenderTarget();

    // Builds every GL object and leaves framebuffer 0 bound. A stencil needs the depth in a
    // renderbuffer: a depth texture with stencil throws std::invalid_argument before any GL
    // call. Completeness is not queried.
    void create(std::int32_t width, std::int32_t height, std::uint32_t colorFormat, bool withStencil,
                bool depthAsTexture, std::int32_t samples);
    // The render destination from now on; the previous binding is not kept.
    void bind();
    // Framebuffer 0.
    void unbind();

    boost::shared_ptr<FramebufferObject> framebuffer;
    boost::shared_ptr<Renderbuffer> depthBuffer;  // depth (and stencil) unless a depth texture
    boost::shared_ptr<Renderbuffer> extraBuffer;  // never filled by create
    std::uint32_t colorTexture = 0;
    std::uint32_t depthTexture = 0;  // 0 with a depth renderbuffer
    std::uint32_t depthFormat = 0;
    std::uint32_t textureTarget = 0;
    std::int32_t samples = 0;  // 0 = no multisampling
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t colorFormat = 0;
    std::int32_t hasStencil = 0;
};

}  // namespace KORVELT::quenvo
