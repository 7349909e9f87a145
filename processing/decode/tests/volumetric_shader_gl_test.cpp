// The volumetric shader texts compiled and linked for real on the surfaceless Mesa context, and
// the multi-flux tables of a load uploaded as float textures and read back through a draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <GL/glew.h>

#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "processing/decode/shader_sources.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/decode/tests/gl_preamble.h"
#include "processing/decode/volumetric_textures.h"
#include "processing/scene/render_target.h"
#include "processing/scene/tests/gl_test_context.h"
#include "processing/translucency/translucent_material.h"

namespace KORVELT::decode {
namespace {

// The empty subclass only gives these tests a suite name of their own; the context comes from the
// base fixture.
class VolumetricShadersGL : public quenvo::test_support::GLTest {};

// Absorption rises from 0.1 to 0.4 while scattering falls from 2.0 to 1.0 over 31 samples 10 nm
// apart, so the extinction runs from 2.1 down to 1.4 and is not flat.
translucency::TranslucentMaterial slab() {
    translucency::TranslucentMaterial m;
    m.ior = 1.5;
    m.phaseG = 0.2;
    const Eigen::VectorXf wavelengths = Eigen::VectorXf::LinSpaced(31, 400.0f, 700.0f);
    m.sigmaA = axf::resource::UniformColor(ov::Spectrum(wavelengths, Eigen::VectorXf::LinSpaced(31, 0.1f, 0.4f)));
    m.sigmaS = axf::resource::UniformColor(ov::Spectrum(wavelengths, Eigen::VectorXf::LinSpaced(31, 2.0f, 1.0f)));
    return m;
}

const std::string kVolumetric = "#define VOLUMETRIC\n";

TEST_F(VolumetricShadersGL, BothTextsCompileAndLinkAndVolumetricIsRequired) {
    VolumetricTextures d;
    ASSERT_TRUE(d.loadFromItem(slab().toRepresentationItem(false), axf::resource::ColorSpec::sRgbE(),
                               test::origin(test::kBottomLeft), ID_KORVELT_GLSL, nullptr));
    const std::string assembled = d.getFragmentShaderSource();
    EXPECT_EQ(test::linkFailure(test::shadingPreamble(kVolumetric) + assembled), "");
    // Joined by hand, so that the switch stands before both texts and the path without the tables
    // is built too. Unlike the decoder's own source, this one has no coat define in front.
    EXPECT_EQ(test::linkFailure(test::shadingPreamble(kVolumetric) + "#define DISABLE_MULTIFLUX\n" +
                                volumetricShaderText() + btfMainShaderText()),
              "");
    // The guard's wording is searched for inside the log rather than compared whole, because the
    // GLSL compiler puts its own text around an #error message.
    const std::string refused = test::linkFailure(test::shadingPreamble("") + assembled);
    EXPECT_NE(refused.find("VOLUMETRIC must be defined"), std::string::npos) << refused;

    // The small main calls both functions, so their signatures are checked and a missing
    // definition would show up at link time.
    const std::string oit = test::hostPreamble(kVolumetric + "#define TRANSMISSION_OIT_SHADER\n") +
                            volumetricShaderText() + transmissionOitShaderText() + R"glsl(
layout(location = 0) out vec4 fragColor;
void main() {
    vec3 tint = transmissionOitTint(2.0, 0.8, 1.5);
    fragColor = vec4(tint, 1.0) * transmissionOitWeight(3.0, 0.5);
}
)glsl";
    EXPECT_EQ(test::linkFailure(oit), "");
    // VOLUMETRIC stays defined here and only the second macro is left out, which shows that one of
    // the two is not enough.
    const std::string withoutOit = test::linkFailure(test::hostPreamble(kVolumetric) + volumetricShaderText() +
                                                     transmissionOitShaderText() + "void main() {}\n");
    EXPECT_NE(withoutOit.find("TRANSMISSION_OIT_SHADER and VOLUMETRIC must be defined"), std::string::npos);
}

TEST_F(VolumetricShadersGL, TheReflectionTableUploadsAndReadsBackAtATexelCentre) {
    VolumetricTextures d;
    ASSERT_TRUE(d.loadFromItem(slab().toRepresentationItem(false), axf::resource::ColorSpec::sRgbE(),
                               test::origin(test::kBottomLeft), ID_KORVELT_GLSL, nullptr));
    // The three tables come last, in the order reflection, transmission, angle, so the reflection
    // table is found from the end. A coat texture placed ahead of them would shift an index
    // counted from the front.
    const utils::TextureStruct& r = d.getTexture(static_cast<int>(d.getTextureCount()) - 3);
    ASSERT_EQ(r.name, "MultifluxR");
    const utils::Texture<float>& table = r.floatLevels.at(0);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB32F, static_cast<GLsizei>(table.getWidth()),
                 static_cast<GLsizei>(table.getHeight()), static_cast<GLsizei>(table.getDepth()), 0, GL_RGB, GL_FLOAT,
                 table.data());
    // The filters must be set: GL's default minification filter expects mipmaps, and with level 0
    // alone the texture would be incomplete and not return the table's values.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(r.minFilter));
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(r.magFilter));
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, static_cast<GLint>(r.wrapS));
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, static_cast<GLint>(r.wrapT));
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, static_cast<GLint>(r.wrapR));
    GLint internalFormat = 0;
    // A driver may store another format than the one requested, and fewer bits would break the
    // tight comparison below, so the stored format is asked for first.
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    EXPECT_EQ(internalFormat, GL_RGB32F);

    // The half added to the texel index hits the texel's centre, where linear filtering gives that
    // texel the whole weight. Index 4 of 13 becomes 4.5 / 13 = 0.346; without the half, neighbours
    // would be blended in.
    const std::string source = test::hostPreamble(kVolumetric) + volumetricShaderText() + R"glsl(
layout(location = 0) out vec4 fragColor;
uniform ivec3 texel;
void main() {
    vec3 size = vec3(textureSize(MultifluxR, 0));
    fragColor = vec4(texture(MultifluxR, (vec3(texel) + 0.5) / size).rgb, 1.0);
}
)glsl";
    test::MaterialProgram program(source);
    ASSERT_EQ(program.buildFailure(), "");
    quenvo::RenderTarget target;
    // A float target keeps the value from being clamped to 0..1 or rounded to 8 bits before it is
    // read back.
    target.create(1, 1, GL_RGBA32F, false, false, 0);
    target.bind();
    glViewport(0, 0, 1, 1);
    program.program.use();
    // Unit 0 is the one made active before the texture was bound. The program has to be in use
    // already, since glUniform calls act on the current program.
    glUniform1i(program.program.getUniformLocation("MultifluxR"), 0);
    // One triangle, five floats per vertex: position, then texture coordinates. Its corners (-1,
    // -1), (3, -1) and (-1, 3) cover the whole clip square, so the single pixel is sure to be
    // drawn.
    const float quad[] = {-1, -1, 0, 0, 0, 3, -1, 0, 2, 0, -1, 3, 0, 0, 2};
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<const void*>(3 * sizeof(float)));
    // The first corner, an inner texel, and one at the last index of width (12 of 13) and depth
    // (14 of 15), so swapped axes or a wrong stride would show.
    for (const auto& [x, y, z] : {std::array<int, 3>{0, 0, 0}, {4, 7, 9}, {12, 3, 14}}) {
        glUniform3i(program.program.getUniformLocation("texel"), x, y, z);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        float pixel[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel);
        // The tolerance is absolute up to a magnitude of 1 and relative above it: a value of 5 may
        // be off by 5e-6.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c], table.at(x, y, z, c), 1e-6f * std::max(1.0f, std::abs(table.at(x, y, z, c))))
                << x << " " << y << " " << z << " " << c;
    }
    glBindVertexArray(0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &texture);
    program.program.unuse();
    target.unbind();
    // GL keeps an error flag until it is read, so a check at the end can still catch a call that
    // failed during the upload or the draw.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace KORVELT::decode
