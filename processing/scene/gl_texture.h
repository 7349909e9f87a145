// A texture whose pixel data stays on the CPU side together with its sampling parameters, from
// which the GL texture object is made on demand (and again after the context lost it).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <Imath/half.h>

namespace ov {
template <class T>
class Image;
}

namespace KORVELT::quenvo {

class GLTexture {
public:
    GLTexture() = default;
    GLTexture(const GLTexture&) = delete;
    GLTexture& operator=(const GLTexture&) = delete;
    // Frees the CPU data only: the GL name is the owner's to release while the context is
    // current.
    ~GLTexture() = default;

    // Deletes the GL texture, if any.
    virtual void releaseGL();
    // releaseGL, then freeData.
    virtual void reset();
    virtual void emptyHook() {}
    // Creates the GL texture from the fields: filters, wraps, every level of `data` (or storage
    // only without data), mipmaps generated for a single level under a mipmapping filter. The
    // texture unit 0 binding of `target` is the same afterwards, also on failure.
    virtual void upload();
    virtual bool hasData() const { return data != nullptr; }
    virtual void freeData() { data.reset(); }

    // One level copied from a half-float image of 1 to 4 channels (std::runtime_error "Texture
    // format not supported" otherwise), uploaded at once when asked.
    void setImage(std::uint32_t target, const ov::Image<Imath::half>& image, bool uploadNow);

    std::uint32_t id = 0;                 // GL name; 0 = none
    std::uint32_t target = 0x0DE1;        // GL_TEXTURE_2D
    std::int32_t magFilter = 0x2600;      // GL_NEAREST
    std::int32_t minFilter = 0x2600;      // GL_NEAREST
    std::int32_t wrapS = 0x812F;          // GL_CLAMP_TO_EDGE
    std::int32_t wrapT = 0x812F;
    std::int32_t wrapR = 0x812F;
    std::unique_ptr<unsigned char[]> data;  // every level back to back, level 0 first
    std::uint32_t internalFormat = 0;
    std::uint32_t format = 0;
    std::uint32_t type = 0;
    std::int32_t channels = 0;
    std::int64_t bytesPerComponent = 0;
    std::vector<std::int32_t> widths;     // one entry per level in each of the three
    std::vector<std::int32_t> heights;
    std::vector<std::int32_t> depths;
};

}  // namespace KORVELT::quenvo
