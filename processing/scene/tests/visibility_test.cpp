/*
 * Renders, for each texel of a mesh's visibility texture, an image of what covers the hemisphere
 * there, and checks the spherical harmonic coefficients fitted to it. The fixture supplies an
 * OpenGL context and a private temporary folder, where the renderer leaves its debug images under
 * ao_debug. The tests read those images back and compare them with rays cast on the CPU and with a
 * second fit made here. The presence or absence of the folder and its files also shows whether a
 * render ran. Meshes need their GL buffers prepared before they are rendered.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "processing/scene/scene_object.h"
#include "processing/scene/spherical_harmonics.h"
#include "processing/scene/tests/gl_test_context.h"
#include "processing/scene/tests/mesh_grid.h"
#include "processing/scene/triangle_mesh.h"
#include "processing/scene/vector_math.h"
#include "processing/utils/freeimage_texture.h"
#include "processing/utils/texture.h"

namespace KORVELT::quenvo {
namespace {

namespace fs = boost::filesystem;
using test_support::GLTest;

// Side of the hemisphere image; it has to equal the size the renderer writes, since read-back
// pixels are indexed with it.
constexpr int kPixels = 128;

// A grid of n x n cells over [x0, x1] x [y0, y1] at height z, with its GL buffers.
std::shared_ptr<TriangleMeshObject> makeGrid(std::uint32_t n, float x0, float x1, float y0, float y1, float z) {
    auto object = std::make_shared<TriangleMeshObject>();
    test_support::makeGridMesh(*object, n, n,
                               [&](float u, float v) { return Vec3f{x0 + u * (x1 - x0), y0 + v * (y1 - y0), z}; });
    object->prepareGL(0, {}, nullptr);
    return object;
}

// The stereographic image position (x, y) as a direction of the hemisphere image.
Vec3f pixelDirection(float x, float y) {
    // Inverse stereographic projection, which gives a unit vector. The centre (0, 0) is (0, 0, 1),
    // (0.5, 0) is (0.8, 0, 0.6), and on the unit circle z reaches 0. Image corners lie outside the
    // circle and get z < 0, which is why callers keep only z > 0.
    const float q = x * x + y * y;
    return {2 * x / (q + 1), 2 * y / (q + 1), (1 - q) / (q + 1)};
}

// Maps 0..127 to -0.9921875..0.9921875. No centre falls on 0: pixel 64 is at 0.0078125.
float pixelCentre(int index) { return ((index + 0.5f) / kPixels - 0.5f) * 2; }

class Visibility : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        char pattern[] = "/tmp/visibility-test-XXXXXX";
        // mkdtemp writes the generated name into the array, so it cannot be a string literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // Sends the debug images to this test's own folder, so no file left by another test can
        // satisfy or spoil an existence check.
        setenv("TMPDIR", pattern, 1);
    }
    void TearDown() override {
        // The name is empty when SetUp stopped early; there is nothing to delete then.
        if (!folder.empty()) fs::remove_all(folder);
    }
    fs::path debugFile(const char* format, int column, int row) const {
        char name[64];
        std::snprintf(name, sizeof name, format, column, row);
        return fs::path(folder) / "ao_debug" / name;
    }
    // The red channel of a read-back hemisphere image, rows as read back.
    std::vector<float> loadHemisphere(int column, int row) const {
        utils::Texture<float> image;
        const fs::path path = debugFile("occl_%03d_%03d.png", column, row);
        // The path is widened character by character, which is enough for the plain ASCII names
        // used here. An unreadable image gives an empty vector, so callers check the size before
        // indexing.
        if (!utils::loadTextureFreeImage(std::wstring(path.string().begin(), path.string().end()), image, true, nullptr))
            return {};
        std::vector<float> red(kPixels * kPixels);
        // Steps by the channel count, because the loaded image may hold more than the red channel.
        for (int i = 0; i < kPixels * kPixels; ++i) red[i] = image.data()[i * image.getChannels()];
        return red;
    }
    // Returns what the command prints to standard output. If the tool is missing the string stays
    // empty, and the searches for expected text then fail.
    static std::string run(const std::string& command) {
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        pclose(pipe);
        return output;
    }

    std::string folder;
};

TEST_F(Visibility, HemispherePixelsMatchACPUCastAndTheFit) {
    // The unit quad, and a finely cut plane above it that hides most of the hemisphere.
    const auto quad = makeGrid(1, 0, 1, 0, 1, 0);
    // Stereographic projection bends straight edges, while a rasterised triangle keeps them
    // straight; small cells keep the drawn outline close to the one the rays find.
    const auto cover = makeGrid(40, -20, 21, -20, 21, 5);
    const SceneObjectList scene = {quad, cover};
    renderVisibilityToSphericalHarmonics(*quad, scene, 1, 2, nullptr);
    EXPECT_EQ(quad->cachedVisibilityOrder, 1);
    ASSERT_EQ(quad->visibilityTexture.widths, std::vector<std::int32_t>{2});
    ASSERT_EQ(quad->visibilityTexture.depths, std::vector<std::int32_t>{1});
    const auto* coefficients = reinterpret_cast<const Imath::half*>(quad->visibilityTexture.data.get());
    ASSERT_NE(coefficients, nullptr);

    // The pixels strictly inside the unit circle. Only their number is used, to confirm that the
    // loops below visit the same set.
    std::vector<std::array<float, 3>> directions;
    for (int r = 0; r < kPixels; ++r)
        for (int c = 0; c < kPixels; ++c)
            if (pixelDirection(pixelCentre(c), pixelCentre(r))[2] > 0)
                directions.push_back(pixelDirection(pixelCentre(c), pixelCentre(r)));
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            MeshHit hit;
            // Centre of the texel in column j and row i, so 0.25 or 0.75 in each direction.
            hit.texcoord = {(j + 0.5f) / 2, (i + 0.5f) / 2, 0};
            ASSERT_TRUE(quad->locateSurfacePoint(hit, false));
            const std::vector<float> red = loadHemisphere(j, i);
            ASSERT_EQ(red.size(), std::size_t(kPixels * kPixels)) << j << " " << i;
            // The shader's transform, column-major: A = -(t, b, n) as columns, c = (t.e, b.e, n.e).
            // A point p shows in direction A p + c, so the pixel of direction w sees the ray
            // -A^-1 c + s A^-1 w, s > 0.
            const Vec3f& n = hit.normal;
            const Vec3f& t = hit.tangent;
            Vec3f b = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
            // The view point lies 10 units out along the normal, beyond the cover at height 5, and
            // looks back at the surface.
            const Vec3f e = {hit.position[0] + 10 * n[0], hit.position[1] + 10 * n[1], hit.position[2] + 10 * n[2]};
            const float rowMajorA[9] = {-t[0], -b[0], -n[0], -t[1], -b[1], -n[1], -t[2], -b[2], -n[2]};
            const utils::Matrix3f inverse = invert3x3(rowMajorA);
            const Vec3f c = {t[0] * e[0] + t[1] * e[1] + t[2] * e[2], b[0] * e[0] + b[1] * e[1] + b[2] * e[2],
                             n[0] * e[0] + n[1] * e[1] + n[2] * e[2]};
            auto apply = [&](const Vec3f& v) {
                return Vec3f{inverse[0] * v[0] + inverse[1] * v[1] + inverse[2] * v[2],
                             inverse[3] * v[0] + inverse[4] * v[1] + inverse[5] * v[2],
                             inverse[6] * v[0] + inverse[7] * v[1] + inverse[8] * v[2]};
            };
            const Vec3f origin0 = apply(c);
            // This works out as e itself. For the quad's frame A is minus the identity, so the
            // direction (0, 0, 1) becomes a ray going straight down that meets the cover after 5
            // units.
            const Vec3f origin = {-origin0[0], -origin0[1], -origin0[2]};
            std::vector<int> cpu(kPixels * kPixels, -1);  // -1 outside the direction set
            for (int r = 0; r < kPixels; ++r)
                for (int col = 0; col < kPixels; ++col) {
                    const Vec3f w = pixelDirection(pixelCentre(col), pixelCentre(r));
                    if (!(w[2] > 0)) continue;
                    const Ray ray{origin, apply(w)};
                    bool hitAny = false;
                    // Only whether something is hit matters, not which object or how far away, so
                    // the first hit ends the search.
                    for (const auto& object : scene) hitAny = hitAny || object->intersectRay(ray, 0.0f, 1e30f);
                    cpu[r * kPixels + col] = hitAny ? 1 : 0;
                }
            std::size_t compared = 0, drawn = 0, mismatched = 0;
            double visible = 0;
            std::size_t setSize = 0;
            for (int r = 0; r < kPixels; ++r)
                for (int col = 0; col < kPixels; ++col) {
                    const int k = r * kPixels + col;
                    if (cpu[k] < 0) continue;
                    ++setSize;
                    // Red is 1 where something was drawn, so visibility is its complement.
                    // Rounding to a multiple of 1/255 restores the exact byte value of the PNG.
                    visible += 1.0 - std::round(red[k] * 255) / 255;
                    bool outline = false;
                    for (int dr = -1; dr <= 1; ++dr)
                        for (int dc = -1; dc <= 1; ++dc) {
                            const int rr = r + dr, cc = col + dc;
                            // A pixel next to one with the other cast result lies on an edge,
                            // where rasteriser and ray may rightly disagree, so it is left out of
                            // the comparison. Neighbours outside the direction set do not count.
                            if (rr >= 0 && rr < kPixels && cc >= 0 && cc < kPixels && cpu[rr * kPixels + cc] >= 0 &&
                                cpu[rr * kPixels + cc] != cpu[k])
                                outline = true;
                        }
                    if (outline) continue;
                    ++compared;
                    drawn += cpu[k];
                    mismatched += (red[k] > 0.5f) != (cpu[k] == 1);
                }
            EXPECT_GT(compared, 8000u);
            EXPECT_GT(drawn, 3000u);
            EXPECT_LT(compared - drawn, compared);  // some sky is left
            // At most one pixel in 500 may differ: 20 of 10000, for example.
            EXPECT_LE(mismatched, compared / 500) << j << " " << i;
            EXPECT_EQ(setSize, directions.size());
            // Order 1: the least-squares constant is the mean visibility.
            const float c0 = coefficients[(i * 2 + j) * 4];
            // 0.2820948 is the constant basis function, 1 / (2 sqrt(pi)), so the product is the
            // fitted constant value. Full visibility would give c0 of about 3.545.
            EXPECT_NEAR(c0 * 0.2820948f, visible / static_cast<double>(setSize), 2e-3) << j << " " << i;
            // Order 1 has a single coefficient, so the other three channels are padding and must
            // be zero.
            for (int channel = 1; channel < 4; ++channel) EXPECT_EQ(float(coefficients[(i * 2 + j) * 4 + channel]), 0.0f);
        }
    // The debug images, read by independent tools.
    const std::string png = debugFile("occl_%03d_%03d.png", 1, 0).string();
    const std::string exr = debugFile("occl_%03d_%03d.sh.exr", 1, 0).string();
    EXPECT_NE(run("identify '" + png + "'").find("PNG 128x128"), std::string::npos);
    // The window corners are inclusive, so this is an image of 64 x 32.
    EXPECT_NE(run("exrheader '" + exr + "'").find("(0 0) - (63 31)"), std::string::npos);
}

TEST_F(Visibility, OrderThreeCoefficientsFillThreeLayers) {
    const auto quad = makeGrid(1, 0, 1, 0, 1, 0);
    const auto cover = makeGrid(40, -20, 21, -20, 21, 5);
    renderVisibilityToSphericalHarmonics(*quad, {quad, cover}, 3, 1, nullptr);
    // Order 3 has nine coefficients; at four channels a layer they need three layers.
    ASSERT_EQ(quad->visibilityTexture.depths, std::vector<std::int32_t>{3});
    const auto* stored = reinterpret_cast<const Imath::half*>(quad->visibilityTexture.data.get());
    // The fit of the read-back image, done again here, against what each layer and channel holds.
    const std::vector<float> red = loadHemisphere(0, 0);
    ASSERT_FALSE(red.empty());
    std::vector<std::array<float, 3>> directions;
    std::vector<float> values;
    for (int r = 0; r < kPixels; ++r)
        for (int c = 0; c < kPixels; ++c) {
            const Vec3f w = pixelDirection(pixelCentre(c), pixelCentre(r));
            if (!(w[2] > 0)) continue;
            // Directions and values are filled side by side, so entry k of one belongs to entry k
            // of the other.
            directions.push_back(w);
            values.push_back(1.0f - std::round(red[r * kPixels + c] * 255) / 255);
        }
    const std::vector<float> expected = SphericalHarmonics(3, 0).fit(directions, values);
    for (std::size_t k = 0; k < 12; ++k) {
        // With a single texel each layer is just four numbers: coefficient 5 is channel 1 of layer
        // 1. Entries 9 to 11 pad the last layer.
        const float value = float(stored[(k / 4) * 4 + k % 4]);
        if (k < 9)
            EXPECT_NEAR(value, expected[k], 2e-3f + 1e-3f * std::fabs(expected[k])) << k;
        else
            EXPECT_EQ(value, 0.0f) << k;
    }
    EXPECT_GT(std::fabs(expected[2]), 0.01f);  // the cover above makes the function vary
}

TEST_F(Visibility, DebugImagesOnlyFromTwoDrawnPixels) {
    const auto quad = makeGrid(1, 0, 1, 0, 1, 0);
    // The texel's view point is (0.5, 0.5, 10) and its transform maps p to e - p: a corner at
    // stereographic position s lies at e - 10 w(s).
    auto triangleAt = [](const std::vector<std::array<float, 2>>& corners) {
        auto object = std::make_shared<TriangleMeshObject>();
        std::vector<Vec3f> positions;
        for (const auto& s : corners) {
            const Vec3f w = pixelDirection(s[0], s[1]);
            positions.push_back({0.5f - 10 * w[0], 0.5f - 10 * w[1], 10 - 10 * w[2]});
        }
        object->mesh.setMesh(positions, {{0, 1, 2}}, {}, {});
        object->mesh.computeNormalsAndTangents();
        object->prepareGL(0, {}, nullptr);
        return object;
    };
    const float px = 2.0f / kPixels;
    const float x = pixelCentre(64), y = pixelCentre(64);
    // Reaches 0.3 of a pixel around the centre of pixel (64, 64), so it covers that centre and no
    // other.
    const auto one = triangleAt({{x - 0.3f * px, y - 0.3f * px}, {x + 0.3f * px, y - 0.3f * px}, {x, y + 0.3f * px}});
    // The scene leaves out the quad, so the triangle is all that can be drawn. This run has to
    // come before the two-pixel one, whose files would still be in the folder.
    renderVisibilityToSphericalHarmonics(*quad, {one}, 1, 1, nullptr);
    EXPECT_TRUE(fs::is_directory(fs::path(folder) / "ao_debug"));
    EXPECT_FALSE(fs::exists(debugFile("occl_%03d_%03d.png", 0, 0)));
    EXPECT_FALSE(fs::exists(debugFile("occl_%03d_%03d.sh.exr", 0, 0)));
    // One pixel of 12868 drawn: visible almost everywhere.
    const auto* c = reinterpret_cast<const Imath::half*>(quad->visibilityTexture.data.get());
    // One covered pixel lowers the mean to about 0.9999, well within the tolerance.
    EXPECT_NEAR(float(c[0]) * 0.2820948f, 1.0f, 2e-3f);

    // At the height of the pixel centres the triangle spans from about 0.45 pixels left of centre
    // 64 to 1.45 right of it, taking in centres 64 and 65. The rows above and below are a full
    // pixel away and stay untouched.
    const auto two = triangleAt({{x - 0.8f * px, y - 0.3f * px}, {x + 1.8f * px, y - 0.3f * px}, {x + 0.5f * px, y + 0.8f * px}});
    renderVisibilityToSphericalHarmonics(*quad, {two}, 1, 1, nullptr);
    EXPECT_TRUE(fs::exists(debugFile("occl_%03d_%03d.png", 0, 0)));
    EXPECT_TRUE(fs::exists(debugFile("occl_%03d_%03d.sh.exr", 0, 0)));
    const std::vector<float> red = loadHemisphere(0, 0);
    ASSERT_FALSE(red.empty());
    std::size_t drawn = 0;
    for (float v : red) drawn += v > 0;
    EXPECT_EQ(drawn, 2u);
    EXPECT_GT(red[64 * kPixels + 64], 0.0f);
    EXPECT_GT(red[64 * kPixels + 65], 0.0f);
}

TEST_F(Visibility, AmbientOcclusionRunsOncePerOrder) {
    // Two small triangles in opposite corners of the texture range: of the 128 x 128 texel
    // centres only a few dozen near (0, 0) and (127, 127) lie on the surface. (Smaller ones
    // would count as degenerate in texture space.)
    auto mesh = std::make_shared<TriangleMeshObject>();
    mesh->mesh.setMesh({{0, 0, 0}, {0.6f, 0, 0}, {0, 0.6f, 0}, {10, 10, 0}, {9.4f, 10, 0}, {10, 9.4f, 0}},
                       {{0, 1, 2}, {3, 5, 4}}, {{0, 0}, {0.06f, 0}, {0, 0.06f}, {1, 1}, {0.94f, 1}, {1, 0.94f}},
                       {{0, 1, 2}, {3, 5, 4}});
    mesh->mesh.computeNormalsAndTangents();
    mesh->updateBounds();
    mesh->prepareGL(3, {}, nullptr);
    const SceneObjectList scene = {mesh};
    mesh->computeAmbientOcclusion(3, scene, nullptr);
    EXPECT_EQ(mesh->cachedVisibilityOrder, 3);
    // A reference, so the checks after the release below see the object's current state and not a
    // copy.
    GLTexture& texture = mesh->visibilityTexture;
    EXPECT_EQ(texture.target, static_cast<std::uint32_t>(GL_TEXTURE_2D_ARRAY));
    EXPECT_NE(texture.id, 0u);
    ASSERT_EQ(texture.widths, std::vector<std::int32_t>{128});
    ASSERT_EQ(texture.depths, std::vector<std::int32_t>{3});  // ceil(9 / 4) layers
    const auto* c = reinterpret_cast<const Imath::half*>(texture.data.get());
    // Layer first, then row, column and channel. Coefficient 6 at (127, 127) is in layer 1,
    // channel 2: ((128 + 127) * 128 + 127) * 4 + 2 = 131070.
    auto coefficient = [&](int x, int y, int k) { return float(c[((k / 4 * 128 + y) * 128 + x) * 4 + k % 4]); };
    std::size_t computed = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            bool any = false;
            for (int k = 0; k < 12; ++k) any = any || coefficient(x, y, k) != 0.0f;
            computed += any;
            // Texels away from both corners have no surface point.
            if (x + y > 10 && x + y < 244) {
                ASSERT_FALSE(any) << x << " " << y;
            }
        }
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{127, 127}}) {
        // Almost nothing drawn: the constant carries the visibility of about 1.
        EXPECT_NEAR(coefficient(x, y, 0) * 0.2820948f, 1.0f, 0.01f);
        for (int k = 9; k < 12; ++k) EXPECT_EQ(coefficient(x, y, k), 0.0f);
    }
    // Each corner triangle covers about 28 texel centres, 56 together.
    EXPECT_GT(computed, 20u);
    EXPECT_LT(computed, 100u);

    // Asked again for the same order: nothing runs (the debug folder is not made again).
    fs::remove_all(fs::path(folder) / "ao_debug");
    mesh->computeAmbientOcclusion(3, scene, nullptr);
    EXPECT_FALSE(fs::exists(fs::path(folder) / "ao_debug"));
    // Order 0 asks for no coefficients and must not start a render either.
    mesh->computeAmbientOcclusion(0, scene, nullptr);
    EXPECT_FALSE(fs::exists(fs::path(folder) / "ao_debug"));
    mesh->releaseVisibilityTexture();
    // Back to -1, which matches no order, so the next request for order 3 renders again although
    // it was served before.
    EXPECT_EQ(mesh->cachedVisibilityOrder, -1);
    EXPECT_EQ(texture.id, 0u);
    EXPECT_FALSE(texture.hasData());
    mesh->computeAmbientOcclusion(3, scene, nullptr);
    EXPECT_TRUE(fs::exists(fs::path(folder) / "ao_debug"));
    EXPECT_EQ(mesh->cachedVisibilityOrder, 3);
    // The GL objects are given up while the fixture's context still exists, as their deletion
    // needs a current one.
    mesh->releaseVisibilityTexture();
    mesh->releaseGL();
}

}  // namespace
}  // namespace KORVELT::quenvo
