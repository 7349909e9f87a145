// Precomputed visibility: for each texel of a grid over an object's texture range, the scene is
// drawn white over the hemisphere above the texel's surface point (a stereographic image), read
// back, and the visibility over the image's directions is fitted with spherical harmonics into
// the object's half-float array texture, four coefficients per layer.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <boost/filesystem/operations.hpp>

#include "processing/scene/gl_error.h"
#include "processing/scene/gl_objects.h"
#include "processing/scene/glsl_shader_program.h"
#include "processing/scene/render_target.h"
#include "processing/scene/scene_object.h"
#include "processing/scene/spherical_harmonics.h"
#include "processing/scene/vector_math.h"
#include "processing/utils/exr_texture.h"
#include "processing/utils/freeimage_texture.h"
#include "processing/utils/paths.h"
#include "processing/utils/progress.h"
#include "processing/utils/texture.h"

namespace KORVELT::quenvo {
namespace {

constexpr int kHemisphereSize = 128;
constexpr float kViewDistance = 10.0f;

// Projects each vertex's direction stereographically: (0, 0, 1) lands in the centre, directions
// with z = 0 on the unit circle, and (0.6, 0, 0.8) at x = 0.6 / 1.8 = 0.333. The depth is the
// constant 1.0, so it carries no order between surfaces.
const char* const kVisibilityVertexShader =
    "uniform mat4 m44_transform;\nvarying vec3 d;\nvoid main() { vec4 p = m44_transform * gl_Vertex; d = "
    "normalize(p.xyz); gl_Position = vec4(d.x/(1.0+d.z),d.y/(1.0+d.z),1.0,1.0); }";
// Every fragment white. (The original text declared "out varying", which Mesa refuses.)
const char* const kVisibilityFragmentShader = "varying vec3 d;\nvoid main() { gl_FragColor = vec4(1.0); }";

// The hemisphere image's pixels inside the unit disc, row-major, with their directions: the
// inverse stereographic projection of the pixel centre.
void buildDirectionSet(std::vector<std::array<float, 3>>& directions, std::vector<std::size_t>& pixels) {
    directions.reserve(kHemisphereSize * kHemisphereSize);
    pixels.reserve(kHemisphereSize * kHemisphereSize);
    for (int r = 0; r < kHemisphereSize; ++r)
        for (int c = 0; c < kHemisphereSize; ++c) {
            // Pixel centres map to the range -1 to 1: column 0 gives (0.5 / 128 - 0.5) * 2 =
            // -0.992.
            const float x = ((static_cast<float>(c) + 0.5f) / kHemisphereSize - 0.5f) * 2.0f;
            const float y = ((static_cast<float>(r) + 0.5f) / kHemisphereSize - 0.5f) * 2.0f;
            const float q = x * x + y * y;
            const float z = (1.0f - q) / (q + 1.0f);
            // z is positive exactly when q < 1, so this drops the corners outside the disc, which
            // stand for directions below the horizon.
            if (!(z > 0.0f)) continue;
            // The inverse of the vertex shader's projection: x = 1/3, y = 0 gives q = 1/9 and the
            // unit direction (0.6, 0, 0.8).
            directions.push_back({2.0f * x / (q + 1.0f), 2.0f * y / (q + 1.0f), (1.0f - q) / (q + 1.0f)});
            // Pushed together with the direction, so entry k of both lists describes the same
            // pixel. The fit relies on that pairing.
            pixels.push_back(static_cast<std::size_t>(r) * kHemisphereSize + static_cast<std::size_t>(c));
        }
}

// PORTING: the temporary folder, as the current folder of a service is "/".
boost::filesystem::path debugFolder() {
    // An empty TMPDIR counts as unset; otherwise the folder would become relative to the current
    // one.
    const char* base = std::getenv("TMPDIR");
    return boost::filesystem::path(base != nullptr && *base != '\0' ? base : "/tmp") / "ao_debug";
}

// Column comes before row in the name: column 5, row 12 with the PNG format gives
// occl_005_012.png.
std::wstring debugName(const boost::filesystem::path& folder, const char* format, int column, int row) {
    char name[64];
    std::snprintf(name, sizeof name, format, column, row);
    return utils::pathToWString(folder / name);
}

float dotProduct(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// Needs a current OpenGL context. The coefficients gather in memory and reach the object only
// after the last texel, so an exception on the way leaves its earlier visibility texture and order
// in place. Along the way, debug images go to the temporary folder for texels that see enough
// geometry.
void renderVisibilityToSphericalHarmonics(SceneObject& object, const SceneObjectList& scene, std::int32_t order,
                                          std::int32_t resolution, utils::ProgressListener* listener) {
    const SphericalHarmonics harmonics(order, 128);
    // Four coefficients fit in a layer, rounded up: 9 coefficients need 3 layers, and the last one
    // keeps three unused zeros.
    const std::uint64_t layers = static_cast<std::uint64_t>(std::ceil(static_cast<float>(harmonics.coefficientCount) * 0.25f));
    // A negative resolution becomes an empty texture rather than wrapping to a huge unsigned size;
    // the loops below then do not run.
    const std::uint64_t side = static_cast<std::uint64_t>(std::max(resolution, 0));
    utils::Texture<Imath::half> coefficients(side, side, layers, 4);
    // Texels whose coordinate lies on no triangle are skipped later and keep these zeros.
    std::fill(coefficients.data(), coefficients.data() + coefficients.getValueCount(), Imath::half(0.0f));

    RenderTarget target;
    target.create(kHemisphereSize, kHemisphereSize, GL_RGB, false, false, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // The shader puts every fragment at the far depth, and only the colour buffer is cleared, so a
    // depth test could reject geometry. Any covered pixel counts, whichever surface covers it.
    glDisable(GL_DEPTH_TEST);
    // Surfaces must block from both sides, whatever their winding.
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, kHemisphereSize, kHemisphereSize);

    utils::Texture<unsigned char> readBack(kHemisphereSize, kHemisphereSize, 1, 3);

    // The shaders are declared before the program that receives their addresses, so they are
    // destroyed after it.
    GLSLShader vertex(GL_VERTEX_SHADER);
    GLSLShader fragment(GL_FRAGMENT_SHADER);
    vertex.source = kVisibilityVertexShader;
    fragment.source = kVisibilityFragmentShader;
    GLSLShaderProgram program;
    program.setVertexShader(&vertex);
    program.setFragmentShader(&fragment);
    program.use();
    const std::int32_t transformLocation = program.getUniformLocation("m44_transform");

    Vector3 minUV{};
    Vector3 maxUV{};
    object.getTexcoordBounds(minUV, maxUV);

    std::vector<std::array<float, 3>> directions;
    std::vector<std::size_t> directionPixels;
    buildDirectionSet(directions, directionPixels);
    // One value per direction, reused for every texel; the loop overwrites all entries before each
    // fit.
    std::vector<float> values(directions.size());
    // One decomposition serves every texel: the directions do not change.
    const SphericalHarmonicsFitter fitter = harmonics.prepareFit(directions);

    const boost::filesystem::path folder = debugFolder();
    boost::filesystem::create_directories(folder);

    // The handler unbinds the program and the target before passing an exception on, so that a
    // failed run does not leave them bound for later drawing.
    try {
        for (std::int32_t i = 0; i < resolution; ++i) {
            for (std::int32_t j = 0; j < resolution; ++j) {
                MeshHit hit;
                // Texel centres spread over the object's texture range, j along u and i along v.
                // With resolution 4 and bounds 0 to 1, j = 0 gives 0.125 and j = 3 gives 0.875.
                hit.texcoord = {(static_cast<float>(j) + 0.5f) / static_cast<float>(resolution) * (maxUV[0] - minUV[0]) + minUV[0],
                                (static_cast<float>(i) + 0.5f) / static_cast<float>(resolution) * (maxUV[1] - minUV[1]) + minUV[1],
                                0.0f};
                if (!object.locateSurfacePoint(hit, false)) continue;
                const Vector3& p = hit.position;
                const Vector3& n = hit.normal;
                const Vector3& t = hit.tangent;
                // The cross product of normal and tangent. It is rescaled because interpolated
                // normals and tangents need not be perpendicular, which would leave it shorter
                // than 1.
                Vector3 b = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
                utils::normalizeVector3(b.data());
                const Vector3 e = {p[0] + kViewDistance * n[0], p[1] + kViewDistance * n[1], p[2] + kViewDistance * n[2]};
                const float transform[16] = {-t[0], -t[1], -t[2], 0.0f, -b[0], -b[1], -b[2], 0.0f,
                                             -n[0], -n[1], -n[2], 0.0f, dotProduct(t, e), dotProduct(b, e), dotProduct(n, e), 1.0f};
                program.setUniformMatrix4(transformLocation, transform, false);

                target.bind();
                glClear(GL_COLOR_BUFFER_BIT);
                for (const std::shared_ptr<SceneObject>& member : scene) {
                    if (!member) continue;
                    program.setUniformMatrix4(transformLocation, transform, false);
                    member->drawGL(nullptr, false);
                }
                glFlush();
                target.unbind();
                glActiveTexture(GL_TEXTURE0);
                checkGLError("glActiveTexture");
                glBindTexture(GL_TEXTURE_2D, target.colorTexture);
                checkGLError("glBindTexture");
                // Rows are packed without padding, as the indexing by pixel * 3 below expects. At
                // 128 pixels a row has 384 bytes; other sizes could be padded under the default
                // alignment of 4.
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, readBack.data());
                checkGLError("glGetTexImage");
                glBindTexture(GL_TEXTURE_2D, 0);

                std::size_t drawn = 0;
                for (std::size_t k = 0; k < directionPixels.size(); ++k) {
                    // OpenGL returns the bottom row first, and row 0 in buildDirectionSet has y
                    // near -1, so pixel indices match without a flip.
                    const unsigned char red = readBack.data()[directionPixels[k] * 3];
                    // White means covered: red 255 gives visibility 0, and an untouched black
                    // pixel gives 1.
                    values[k] = 1.0f - static_cast<float>(red) / 255.0f;
                    if (red != 0) ++drawn;
                }
                const std::vector<float> fitted = fitter.solve(values);

                // Debug files are written only when at least two pixels of the disc were covered,
                // which keeps unobstructed texels from filling the folder.
                if (drawn > 1) {
                    utils::saveTextureFreeImage(debugName(folder, "occl_%03d_%03d.png", j, i), readBack);
                    utils::Texture<float> reconstruction(64, 32, 1, 3);
                    harmonics.evaluateToImage(fitted, reconstruction, 0);
                    // Copies the first channel into the other two so that the image shows as grey.
                    for (std::uint64_t px = 0; px < 64 * 32; ++px) {
                        float* pixel = reconstruction.data() + px * 3;
                        pixel[1] = pixel[0];
                        pixel[2] = pixel[0];
                    }
                    utils::writeTextureOpenEXR(debugName(folder, "occl_%03d_%03d.sh.exr", j, i), reconstruction,
                                               utils::ExrHeaderAttributes{}, true);
                }
                // Coefficient k goes to layer k / 4, channel k % 4: number 6 lands in layer 1,
                // channel 2.
                for (std::size_t k = 0; k < fitted.size(); ++k)
                    coefficients.at(static_cast<std::uint64_t>(j), static_cast<std::uint64_t>(i), k / 4, k % 4) =
                        Imath::half(fitted[k]);
            }
            // Reported once per row; the last row gives exactly 1.
            if (listener != nullptr) listener->setProgress(static_cast<double>(i + 1) / resolution);
        }
    } catch (...) {
        program.unuse();
        target.unbind();
        throw;
    }
    program.unuse();
    target.unbind();
    // Texture and order are updated together, so the recorded order describes the stored
    // coefficients.
    object.visibilityTexture.setImage(GL_TEXTURE_2D_ARRAY, coefficients, true);
    object.cachedVisibilityOrder = order;
}

}  // namespace KORVELT::quenvo
