/*
 * Keeps pixel bytes and sampling settings in memory and builds a GL texture from them. setImage
 * fills the fields for one level, and upload reads only those fields, so it can run again whenever
 * the GL texture has to be rebuilt. The length of widths sets the number of levels, and heights
 * and depths must match it. releaseGL leaves the pixels alone; reset drops them too but keeps
 * sizes and formats.
 */
#include "processing/scene/gl_texture.h"

#include <cstring>
#include <stdexcept>

#include <GL/glew.h>

#include "libs/image/image.h"
#include "processing/scene/gl_error.h"

namespace KORVELT::quenvo {

namespace {

// Targets not listed are queried as 2-D; upload itself rejects those it cannot fill.
GLenum bindingQueryOf(GLenum target) {
    switch (target) {
        case GL_TEXTURE_1D: return GL_TEXTURE_BINDING_1D;
        case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
        case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
        case GL_TEXTURE_2D_ARRAY: return GL_TEXTURE_BINDING_2D_ARRAY;
        default: return GL_TEXTURE_BINDING_2D;
    }
}

// Puts the texture that was bound before back when the upload ends, by return or exception.
class BindingRestorer {
public:
    BindingRestorer(GLenum target, GLuint saved, GLuint current)
        : m_target(target), m_saved(saved), m_current(current) {}
    BindingRestorer(const BindingRestorer&) = delete;
    BindingRestorer& operator=(const BindingRestorer&) = delete;
    ~BindingRestorer() {
        // Nothing is rebound if the uploaded texture was itself the saved one.
        if (m_saved != m_current) glBindTexture(m_target, m_saved);
    }

private:
    GLenum m_target;
    GLuint m_saved;
    GLuint m_current;
};

}  // namespace

void GLTexture::releaseGL() {
    if (id != 0) glDeleteTextures(1, &id);
    id = 0;
}

void GLTexture::reset() {
    releaseGL();
    freeData();
}

void GLTexture::setImage(std::uint32_t target_, const ov::Image<Imath::half>& image, bool uploadNow) {
    type = GL_HALF_FLOAT;
    // The channel count picks a matching pair of sized and pixel formats. Another count throws
    // before target, sizes or pixels change.
    switch (image.getChannels()) {
        case 1: internalFormat = GL_R16F; format = GL_RED; break;
        case 2: internalFormat = GL_RG16F; format = GL_RG; break;
        case 3: internalFormat = GL_RGB16F; format = GL_RGB; break;
        case 4: internalFormat = GL_RGBA16F; format = GL_RGBA; break;
        default: throw std::runtime_error("Texture format not supported");
    }
    target = target_;
    bytesPerComponent = 2;
    widths.assign(1, static_cast<std::int32_t>(image.getWidth()));
    heights.assign(1, static_cast<std::int32_t>(image.getHeight()));
    depths.assign(1, static_cast<std::int32_t>(image.getDepth()));
    channels = static_cast<std::int32_t>(image.getChannels());

    // The old pixels are freed before the new block is allocated, so the two are not held at the
    // same time.
    data.reset();
    const std::size_t bytes = image.getValueCount() * sizeof(Imath::half);
    data.reset(new unsigned char[bytes]);
    if (bytes != 0) std::memcpy(data.get(), image.data(), bytes);

    if (uploadNow) upload();
}

void GLTexture::upload() {
    // Must precede the binding query: deleting a bound texture resets its binding to 0, so the
    // query cannot return a name that has just been deleted.
    releaseGL();
    glGetError();
    glGenTextures(1, &id);
    checkGLError("Create texture");
    // Unit 0 remains the active unit after the call.
    glActiveTexture(GL_TEXTURE0);

    GLint saved = 0;
    glGetError();
    glGetIntegerv(bindingQueryOf(target), &saved);
    checkGLError("Get current texture binding");
    glBindTexture(target, id);
    checkGLError("Bind texture");
    // Created only once the bind has succeeded. From here on, each throw below still puts the
    // saved texture back.
    const BindingRestorer restorer(target, static_cast<GLuint>(saved), id);

    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    if (minFilter == GL_LINEAR_MIPMAP_LINEAR) {
        GLfloat maxAnisotropy = 0.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
        // Half of the driver's limit, for example 8 where the maximum is 16, and only under
        // trilinear filtering.
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, maxAnisotropy * 0.5f);
    }
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapS);
    // A 1-D texture has only the S axis; 2-D textures and arrays add T, and the remaining targets
    // add R.
    if (target != GL_TEXTURE_1D) {
        glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapT);
        if (target != GL_TEXTURE_2D && target != GL_TEXTURE_2D_ARRAY)
            glTexParameteri(target, GL_TEXTURE_WRAP_R, wrapR);
    }
    checkGLError("Set texture parameters");

    const std::size_t levels = widths.size();
    // With 3 stored levels the maximum level becomes 2. Otherwise GL would expect a chain down to
    // 1x1 and treat the texture as incomplete under a mipmapping filter.
    if (levels > 1) glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));

    glGetError();
    // Rows are packed without padding. A row of 5 RGB half-float pixels takes 30 bytes, which GL's
    // default alignment of 4 would read as 32.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    checkGLError("glPixelStorei");

    const unsigned char* p = data.get();
    for (std::size_t i = 0; i < levels; ++i) {
        const GLint level = static_cast<GLint>(i);
        switch (target) {
            case GL_TEXTURE_1D:
                glTexImage1D(target, level, static_cast<GLint>(internalFormat), widths[i], 0, format, type, p);
                checkGLError("glTexImage1D");
                break;
            case GL_TEXTURE_2D:
                glTexImage2D(target, level, static_cast<GLint>(internalFormat), widths[i], heights[i], 0,
                             format, type, p);
                checkGLError("glTexImage2D");
                break;
            case GL_TEXTURE_3D:
            case GL_TEXTURE_2D_ARRAY:
                glTexImage3D(target, level, static_cast<GLint>(internalFormat), widths[i], heights[i],
                             depths[i], 0, format, type, p);
                checkGLError("glTexImage3D");
                break;
            default:
                // Cube maps end up here as well. The new name stays in id, so a later releaseGL
                // deletes it.
                throw std::runtime_error("Unsupported texture target");
        }
        // A null pointer stays null, so each level gets storage without pixels. Otherwise the step
        // is the level's size: 4 channels of 2 bytes at 4x4x1 advance by 128 bytes.
        if (p)
            p += static_cast<std::size_t>(channels) * static_cast<std::size_t>(bytesPerComponent) *
                 static_cast<std::size_t>(depths[i]) * static_cast<std::size_t>(widths[i]) *
                 static_cast<std::size_t>(heights[i]);
    }

    // Every filter above GL_LINEAR reads mipmaps.
    if (levels == 1 && static_cast<std::uint32_t>(minFilter - GL_NEAREST) > 1) {
        // The unsigned difference above is 0 for GL_NEAREST, 1 for GL_LINEAR and 256 for
        // GL_NEAREST_MIPMAP_NEAREST, so only mipmapping filters get here. Several stored levels
        // are used as they are.
        glGenerateMipmap(target);
        checkGLError("glGenerateMipmap");
    }
}

}  // namespace KORVELT::quenvo
