/*
 * Checks how a texture takes its format and pixels from a half-float image, which parameters and
 * levels its upload gives GL, and that the texels survive unchanged. The first two tests only fill
 * the CPU side and need no context. The GL tests bind a second texture to see that upload restores
 * the previous binding, then bind the texture under test and query its state. The last test draws
 * the texture into a float target through a shader and compares each value with the source image.
 */
#include "processing/scene/gl_texture.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <Imath/half.h>
#include <gtest/gtest.h>

#include "libs/image/image.h"
#include "processing/scene/render_target.h"
#include "processing/scene/tests/gl_drawing.h"
#include "processing/scene/tests/gl_test_context.h"

namespace KORVELT::quenvo {
namespace {

using test_support::GLTest;

// Value i in memory order is i / 3 - 2 rounded to half: 0 gives -2, 6 gives 0 and 7 gives about
// 0.333. Tests compare with the stored halves, so this rounding cannot count as an error.
ov::Image<Imath::half> halfImage(std::uint64_t width, std::uint64_t height, std::uint64_t depth,
                                 std::uint64_t channels) {
    ov::Image<Imath::half> image(ov::ImageDimensions(width, height, depth, channels));
    // Distinct values, negative ones and ones that half rounds, so a wrong texel shows.
    for (std::uint64_t i = 0; i < image.getValueCount(); ++i)
        image.data()[i] = Imath::half(static_cast<float>(i) / 3.0f - 2.0f);
    return image;
}

TEST(GLTextureImage, ChannelCountsPickTheHalfFormats) {
    struct Row {
        std::uint64_t channels;
        GLenum internalFormat, format;
    };
    const Row rows[] = {{1, GL_R16F, GL_RED}, {2, GL_RG16F, GL_RG}, {3, GL_RGB16F, GL_RGB}, {4, GL_RGBA16F, GL_RGBA}};
    for (const Row& row : rows) {
        GLTexture texture;
        // With false as the last argument only the CPU side is filled, so this runs without a
        // context and id stays 0. The read-back test passes true and gets an uploaded texture.
        texture.setImage(GL_TEXTURE_2D_ARRAY, halfImage(3, 2, 2, row.channels), false);
        EXPECT_EQ(texture.internalFormat, row.internalFormat) << row.channels;
        EXPECT_EQ(texture.format, row.format) << row.channels;
        EXPECT_EQ(texture.type, static_cast<std::uint32_t>(GL_HALF_FLOAT));
        EXPECT_EQ(texture.target, static_cast<std::uint32_t>(GL_TEXTURE_2D_ARRAY));
        EXPECT_EQ(texture.channels, static_cast<std::int32_t>(row.channels));
        EXPECT_EQ(texture.id, 0u);
    }
}

TEST(GLTextureImage, CopiesOneLevelOrRefusesFiveChannels) {
    GLTexture texture;
    const ov::Image<Imath::half> image = halfImage(4, 2, 1, 3);
    texture.setImage(GL_TEXTURE_2D, image, false);
    ASSERT_TRUE(texture.hasData());
    // The size vectors hold one entry per mipmap level; an image gives a single level.
    EXPECT_EQ(texture.widths, std::vector<std::int32_t>{4});
    EXPECT_EQ(texture.heights, std::vector<std::int32_t>{2});
    EXPECT_EQ(texture.depths, std::vector<std::int32_t>{1});
    EXPECT_EQ(texture.bytesPerComponent, 2);
    // 4 x 2 x 1 x 3 values of 2 bytes.
    EXPECT_EQ(std::memcmp(texture.data.get(), image.data(), 48), 0);

    // EXPECT_THROW checks only the exception type, so the inner catch compares the text and throws
    // again for the outer check.
    EXPECT_THROW(
        {
            try {
                // Target, size and channel count all differ from the first image, so a field
                // overwritten before the refusal would show below.
                texture.setImage(GL_TEXTURE_3D, halfImage(2, 2, 1, 5), false);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Texture format not supported");
                throw;
            }
        },
        std::runtime_error);
    // Only the type is set before the refusal.
    EXPECT_EQ(texture.target, static_cast<std::uint32_t>(GL_TEXTURE_2D));
    EXPECT_EQ(texture.internalFormat, static_cast<std::uint32_t>(GL_RGB16F));
    EXPECT_EQ(texture.widths, std::vector<std::int32_t>{4});
    EXPECT_EQ(std::memcmp(texture.data.get(), image.data(), 48), 0);

    // reset drops the CPU data as well as the GL name, unlike releaseGL.
    texture.reset();
    EXPECT_FALSE(texture.hasData());
    EXPECT_EQ(texture.id, 0u);
}

// Reads from the texture now bound to target, so the caller has to bind first; -1 remains if GL
// refuses the query.
GLint textureInteger(GLenum target, GLenum name) {
    GLint value = -1;
    glGetTexParameteriv(target, name, &value);
    return value;
}

// Also reads the bound texture. GL reports width 0 for a level that has no image, which tells
// whether a mipmap exists, while -1 means that the query failed.
GLint levelWidth(GLenum target, GLint level) {
    GLint value = -1;
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &value);
    return value;
}

// Targets without a case fall back to the 2-D binding, so a test of another target needs its own
// case here.
GLenum bindingOf(GLenum target) {
    switch (target) {
        case GL_TEXTURE_1D: return GL_TEXTURE_BINDING_1D;
        case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
        case GL_TEXTURE_2D_ARRAY: return GL_TEXTURE_BINDING_2D_ARRAY;
        case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
        default: return GL_TEXTURE_BINDING_2D;
    }
}

class GLTextures : public GLTest {};

TEST_F(GLTextures, UploadSetsTheParametersOfItsTarget) {
    GLfloat maxAnisotropy = 0;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
    // Without the anisotropy extension the query leaves 0 and the test stops here. The anisotropic
    // row expects half the driver's maximum, for example 8 when it is 16.
    ASSERT_GT(maxAnisotropy, 1.0f);
    struct Row {
        const char* name;
        GLenum target;
        GLint minFilter;
        int levels;
        bool generatesMipmaps;  // level 1 appears from a single level
        GLint maxLevel;         // 1000 is GL's default
        int wraps;              // S, S and T, or S, T and R
        GLfloat anisotropy;     // 1 is GL's default
    };
    // A mipmap filter with a single given level makes upload generate the others, while two given
    // levels set the maximum level to 1 instead. Only the GL_LINEAR_MIPMAP_LINEAR row expects
    // anisotropy other than 1. The array row expects just S and T to be set, although it has
    // layers.
    const Row rows[] = {
        {"2-D linear", GL_TEXTURE_2D, GL_LINEAR, 1, false, 1000, 2, 1.0f},
        {"2-D nearest", GL_TEXTURE_2D, GL_NEAREST, 1, false, 1000, 2, 1.0f},
        {"2-D linear mipmap nearest", GL_TEXTURE_2D, GL_LINEAR_MIPMAP_NEAREST, 1, true, 1000, 2, 1.0f},
        {"2-D nearest mipmap nearest", GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST, 1, true, 1000, 2, 1.0f},
        {"2-D two levels", GL_TEXTURE_2D, GL_LINEAR_MIPMAP_NEAREST, 2, false, 1, 2, 1.0f},
        {"2-D anisotropic", GL_TEXTURE_2D, GL_LINEAR_MIPMAP_LINEAR, 1, true, 1000, 2, maxAnisotropy * 0.5f},
        {"1-D", GL_TEXTURE_1D, GL_LINEAR, 1, false, 1000, 1, 1.0f},
        {"3-D", GL_TEXTURE_3D, GL_LINEAR, 1, false, 1000, 3, 1.0f},
        {"2-D array", GL_TEXTURE_2D_ARRAY, GL_LINEAR, 1, false, 1000, 2, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GLTexture texture;
        texture.target = row.target;
        texture.magFilter = GL_LINEAR;
        texture.minFilter = row.minFilter;
        // GL starts with GL_REPEAT, so a mirrored wrap can be read back only where upload has set
        // it.
        texture.wrapS = texture.wrapT = texture.wrapR = GL_MIRRORED_REPEAT;
        texture.internalFormat = GL_R16F;
        texture.format = GL_RED;
        texture.type = GL_HALF_FLOAT;
        texture.channels = 1;
        texture.bytesPerComponent = 2;
        const bool flat = row.target == GL_TEXTURE_1D;
        const bool layered = row.target == GL_TEXTURE_3D || row.target == GL_TEXTURE_2D_ARRAY;
        // The shift halves the size per level: two levels are 8 and 4 wide. A 1-D texture keeps
        // height 1, and the layered targets get two slices.
        for (int level = 0; level < row.levels; ++level) {
            texture.widths.push_back(8 >> level);
            texture.heights.push_back(flat ? 1 : 8 >> level);
            texture.depths.push_back(layered ? 2 : 1);
        }
        // Without CPU data every level gets storage only.
        ASSERT_FALSE(texture.hasData());

        // A different texture stays bound during upload, which has to bind its own and then put
        // this one back.
        GLuint other = 0;
        glGenTextures(1, &other);
        glBindTexture(row.target, other);
        texture.upload();
        ASSERT_NE(texture.id, 0u);
        GLint bound = 0;
        glGetIntegerv(bindingOf(row.target), &bound);
        EXPECT_EQ(bound, static_cast<GLint>(other));

        // The parameter and level queries work on the bound texture, not on a name.
        glBindTexture(row.target, texture.id);
        EXPECT_EQ(textureInteger(row.target, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(textureInteger(row.target, GL_TEXTURE_MIN_FILTER), row.minFilter);
        EXPECT_EQ(textureInteger(row.target, GL_TEXTURE_MAX_LEVEL), row.maxLevel);
        // Directions beyond row.wraps must keep GL's default: in the 1-D row S is mirrored while T
        // and R still read GL_REPEAT.
        const GLenum wrapNames[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
        for (int w = 0; w < 3; ++w)
            EXPECT_EQ(textureInteger(row.target, wrapNames[w]), w < row.wraps ? GL_MIRRORED_REPEAT : GL_REPEAT) << w;
        GLfloat anisotropy = 0;
        glGetTexParameterfv(row.target, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        EXPECT_EQ(anisotropy, row.anisotropy);
        EXPECT_EQ(levelWidth(row.target, 0), 8);
        // The condition groups as (generatesMipmaps or levels > 1) ? 4 : 0. Level 1 of a texture 8
        // wide is 4 wide, and it reads 0 when it was neither given nor generated.
        EXPECT_EQ(levelWidth(row.target, 1), row.generatesMipmaps || row.levels > 1 ? 4 : 0);
        glBindTexture(row.target, other);

        texture.reset();
        EXPECT_EQ(texture.id, 0u);
        glBindTexture(row.target, 0);
        glDeleteTextures(1, &other);
        // Checked per row, so a GL error is reported under the row that caused it.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(GLTextures, GivenLevelsAreUploadedInOrderAndNotRegenerated) {
    GLTexture texture;
    texture.minFilter = GL_NEAREST_MIPMAP_NEAREST;
    texture.internalFormat = GL_R16F;
    texture.format = GL_RED;
    texture.type = GL_HALF_FLOAT;
    texture.channels = 1;
    texture.bytesPerComponent = 2;
    // Two levels of 4 x 4 and 2 x 2 texels, stored one after the other without a gap: 16 + 4
    // values, or 40 bytes of halves.
    texture.widths = {4, 2};
    texture.heights = {4, 2};
    texture.depths = {1, 1};
    std::vector<Imath::half> values(16, Imath::half(1.0f));
    values.insert(values.end(), 4, Imath::half(5.0f));
    texture.data.reset(new unsigned char[values.size() * 2]);
    std::memcpy(texture.data.get(), values.data(), values.size() * 2);
    texture.upload();

    glBindTexture(GL_TEXTURE_2D, texture.id);
    std::vector<float> level1(4, 0.0f);
    // GL converts the halves to float here; 1 and 5 are exact in both formats, so the result can
    // be compared directly.
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RED, GL_FLOAT, level1.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // A generated mipmap would hold the mean of level 0, 1.
    EXPECT_EQ(level1, std::vector<float>(4, 5.0f));
    // Only the GL object goes; the CPU copy stays.
    texture.releaseGL();
    EXPECT_TRUE(texture.hasData());
}

TEST_F(GLTextures, CubeMapsAreRefusedWithTheBindingRestored) {
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_CUBE_MAP, other);
    GLTexture texture;
    // The cube target is accepted as long as nothing is uploaded, so the refusal below comes from
    // upload itself.
    texture.setImage(GL_TEXTURE_CUBE_MAP, halfImage(4, 4, 1, 4), false);
    try {
        texture.upload();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported texture target");
    }
    // The exception must not leave the refused texture bound in place of the earlier one.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(other));
    // The texture keeps its name until the owner releases it.
    ASSERT_NE(texture.id, 0u);
    EXPECT_TRUE(glIsTexture(texture.id));
    const GLuint name = texture.id;
    texture.reset();
    EXPECT_FALSE(glIsTexture(name));
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glDeleteTextures(1, &other);
}

// Each texel of a half texture, fetched by a shader into a float target of one pixel per texel
// (the layers stacked upwards), equals the image's value; missing channels read as 0, 0, 1.
TEST_F(GLTextures, HalfTexelsReadBackExactly) {
    struct Row {
        GLenum target;
        std::uint64_t width, height, depth, channels;
    };
    // Odd widths need the unpack alignment of 1.
    const Row rows[] = {{GL_TEXTURE_2D, 5, 3, 1, 4}, {GL_TEXTURE_2D, 3, 2, 1, 1}, {GL_TEXTURE_2D, 7, 4, 1, 3},
                        {GL_TEXTURE_2D_ARRAY, 3, 2, 4, 2}, {GL_TEXTURE_2D_ARRAY, 4, 3, 3, 3},
                        {GL_TEXTURE_2D_ARRAY, 5, 2, 2, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height) + " x " +
                     std::to_string(row.depth) + " x " + std::to_string(row.channels));
        // In the 3 x 2 x 1 x 1 case a row takes 6 bytes. GL's default unpack alignment of 4 would
        // look for the second row at byte 8 and read shifted texels.
        const ov::Image<Imath::half> image = halfImage(row.width, row.height, row.depth, row.channels);
        GLTexture texture;
        texture.setImage(row.target, image, true);

        RenderTarget target;
        // Layers become bands of rows, so 3 x 2 texels in 4 layers need a target of 3 x 8 pixels.
        // 32-bit floats hold every half exactly.
        target.create(static_cast<std::int32_t>(row.width), static_cast<std::int32_t>(row.height * row.depth),
                      GL_RGBA32F, false, false, 0);
        // texelFetch takes integer texel positions and skips filtering and wrapping. For layers of
        // height 2, pixel row 5 maps to row 5 % 2 = 1 of layer 5 / 2 = 2.
        const std::string fetch =
            row.target == GL_TEXTURE_2D
                ? "uniform sampler2D tex;\nvec4 fetch(ivec2 p) { return texelFetch(tex, p, 0); }\n"
                : "uniform sampler2DArray tex;\nvec4 fetch(ivec2 p) { return texelFetch(tex, ivec3(p.x, p.y % " +
                      std::to_string(row.height) + ", p.y / " + std::to_string(row.height) + "), 0); }\n";
        // gl_FragCoord lies at pixel centres such as 2.5, and ivec2 cuts it to the index 2. The
        // callback sets no uniform: a sampler starts at unit 0, so the texture has to be bound
        // while that unit is active.
        const std::vector<float> pixels = test_support::drawTriangles(
            target, "#version 450 compatibility\n" + fetch +
                        "out vec4 color;\nvoid main() { color = fetch(ivec2(gl_FragCoord.xy)); }\n",
            test_support::kFullScreen, [&](GLSLShaderProgram&) { glBindTexture(row.target, texture.id); });
        glBindTexture(row.target, 0);

        int wrong = 0;
        for (std::uint64_t z = 0; z < row.depth; ++z)
            for (std::uint64_t y = 0; y < row.height; ++y)
                for (std::uint64_t x = 0; x < row.width; ++x)
                    for (std::uint64_t c = 0; c < 4; ++c) {
                        // Channels vary fastest, then x, y and z. In the 3 x 2 x 4 x 2 image, x 1,
                        // y 1, z 2, channel 1 is value ((2 * 2 + 1) * 3 + 1) * 2 + 1 = 33, which
                        // halfImage set to 9.
                        const float expected =
                            c < row.channels
                                ? static_cast<float>(
                                      image.data()[((z * row.height + y) * row.width + x) * row.channels + c])
                                : (c == 3 ? 1.0f : 0.0f);
                        // The same texel, but with four channels per pixel whatever the image has:
                        // the example above becomes (5 * 3 + 1) * 4 + 1 = 65.
                        const float actual = pixels[(((z * row.height + y) * row.width) + x) * 4 + c];
                        // The count grows only on a mismatch, because && skips the increment
                        // otherwise. Five texels are reported in detail, and the total is checked
                        // after the loops.
                        if (actual != expected && ++wrong <= 5)
                            ADD_FAILURE() << "texel (" << x << ", " << y << ", " << z << ") channel " << c
                                          << ": " << actual << " != " << expected;
                    }
        EXPECT_EQ(wrong, 0);
        texture.reset();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

}  // namespace
}  // namespace KORVELT::quenvo
