// The legacy SVBRDF viewer program drawing a 1024 x 1024 quad (one texel per pixel) on llvmpipe,
// glFinish per frame, against the decoder's CPU evaluate over the same pixels on one thread. A
// figure only: pixels/s of both and the ratio GPU time / CPU time.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/legacy/svbrdf_decoder.h"
#include "processing/legacy/tests/legacy_gl_drawing.h"
#include "processing/scene/gl_objects.h"
#include "processing/scene/glsl_shader_program.h"
#include "processing/scene/render_target.h"
#include "processing/scene/tests/gl_test_context.h"

namespace {

using namespace KORVELT::legacy::btfdecode;
namespace quenvo = KORVELT::quenvo;

// Side of the map, the render target and the CPU loop alike, so both benchmarks handle the same
// 1048576 pixels per iteration.
constexpr int kSize = 1024;
// Both vectors have unit length to about three decimals and a positive z. They are the same for
// every pixel, so only the texel varies over the image.
const Vector3f kView = {0.189f, 0.126f, 0.974f};
const Vector3f kLight = {-0.37f, 0.092f, 0.924f};

// A Ward92 map of slightly tilted normals and random colours and roughness.
svbrdf& decoder() {
    // Filled on the first call and then shared, so the CPU and the shader benchmark work on the
    // same map. Whichever runs first builds it, before its timed loop.
    static svbrdf d;
    static bool filled = false;
    if (!filled) {
        d.header.width = d.header.height = kSize;
        d.configure(6, 0, 3, 1);
        auto map = d.createMapLevel(0);
        // The fixed seed gives the same map in every run of the program.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (std::uint64_t y = 0; y < kSize; ++y)
            for (std::uint64_t x = 0; x < kSize; ++x) {
                // The ten values of a texel are written through one pointer, which relies on its
                // channels lying next to each other in memory.
                float* t = &map->at(x, y, 0, 0);
                const float nx = 0.2f * (unit(rng) - 0.5f), ny = 0.2f * (unit(rng) - 0.5f);
                t[0] = nx;
                t[1] = ny;
                // nx and ny stay within 0.1 of zero, so the root is taken of at least 0.98 and the
                // normal has unit length with z near 1.
                t[2] = std::sqrt(1 - nx * nx - ny * ny);
                for (int k = 3; k < 9; ++k) t[k] = 0.1f + 0.8f * unit(rng);
                // Drawn from 0.1 to 0.5, so it never comes near zero.
                t[9] = 0.1f + 0.4f * unit(rng);
            }
        filled = true;
    }
    return d;
}

void BM_Evaluate(benchmark::State& state) {
    svbrdf& d = decoder();
    float sink = 0.0f;
    for (auto _ : state) {
        for (int j = 0; j < kSize; ++j)
            for (int i = 0; i < kSize; ++i) {
                Vector3f rgb;
                // u runs from 0 to 1023/1024 and v from 0 down to -1023/1024, in steps of one
                // texel.
                d.evaluate(rgb, nullptr, kView, kLight, {static_cast<float>(i) / kSize, -static_cast<float>(j) / kSize},
                           false);
                // Summing one channel uses each result, so the calls cannot be dropped as dead
                // code.
                sink += rgb[0];
            }
        benchmark::DoNotOptimize(sink);
    }
    // The value is given per iteration; this counter kind multiplies it by the iteration count and
    // divides by the time.
    state.counters["pixels/s"] =
        benchmark::Counter(double(kSize) * kSize, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Shader(benchmark::State& state) {
    // A context must be current before any of the GL objects below are created. Without one the
    // benchmark is reported as skipped and the CPU figure still stands.
    const std::string failure = quenvo::test_support::makeSurfacelessContextCurrent();
    if (!failure.empty()) {
        state.SkipWithError(("no GL context: " + failure).c_str());
        return;
    }
    svbrdf& d = decoder();
    quenvo::RenderTarget target;
    target.create(kSize, kSize, GL_RGBA32F, false, false, 0);
    quenvo::GLSLShader vertex(GL_VERTEX_SHADER), fragment(GL_FRAGMENT_SHADER);
    vertex.source = test::kLegacyVertexShader;
    fragment.source = test::legacyFragmentSource(d.getFragmentShaderSource(RENDER_GLSL), "");
    quenvo::GLSLShaderProgram program;
    program.setVertexShader(&vertex);
    program.setFragmentShader(&fragment);
    // Has to be set before build, as GL applies attribute bindings when a program is linked. The
    // quad is fed to attribute 0 further down.
    program.attributeBindings = {"position"};
    std::string report;
    program.build(report);
    KORVELT::utils::TextureStruct texture;
    KORVELT::ShaderParameterMap uniforms;
    // The uniform map is collected in steps: the decoder's entries first, then the light and view
    // set here, which replace entries of the same name.
    d.getTexture(0, RENDER_GLSL, texture, uniforms);
    d.setUniforms(uniforms, RENDER_GLSL);
    // The same light and view vectors as in the CPU loop, with an irradiance of 1 per channel.
    uniforms["v_dirlight_dirs"] = std::vector<float>(kLight.begin(), kLight.end());
    uniforms["v_dirlight_irradiances"] = std::vector<float>{1.0f, 1.0f, 1.0f};
    uniforms["v4_center_of_proj"] = std::vector<float>{kView[0], kView[1], kView[2], 0.0f};
    // At z = -10, on the opposite side from the view and the directional light.
    uniforms["v_ptlight_pos"] = std::vector<float>{0.0f, 0.0f, -10.0f};

    quenvo::VertexArrayObject vao;
    vao.create();
    quenvo::VertexBufferObject vbo(GL_ARRAY_BUFFER);
    vbo.create();
    const std::vector<float>& quad = quenvo::test_support::kFullScreen;
    vbo.upload(quad.size() * sizeof(float), quad.data(), GL_STATIC_DRAW);
    target.bind();
    glViewport(0, 0, kSize, kSize);
    // glUniform calls act on the program in use, so this must precede all uniform settings below.
    program.use();
    GLenum textureTarget = GL_TEXTURE_2D;
    const GLuint name = test::uploadTexture(texture, textureTarget);
    glUniform1i(program.getUniformLocation("svbrdfTex"), 0);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Identity matrices leave directions unchanged.
    glUniformMatrix3fv(program.getUniformLocation("m33_mat_to_rspace"), 1, GL_FALSE, identity);
    glUniformMatrix3fv(program.getUniformLocation("m33_light_to_rspace"), 1, GL_FALSE, identity);
    // Walks the program's own uniforms and sets those with an entry in the map. The others, such
    // as the sampler and the two matrices, keep what was set above.
    for (const quenvo::ShaderVariable& variable : program.uniforms) {
        const auto value = uniforms.find(variable.name);
        if (value != uniforms.end())
            test::setUniform(variable, program.getUniformLocation(variable.name), value->second);
    }
    // The order matters: the vertex array records the attribute state, and glVertexAttribPointer
    // takes the buffer bound at that moment. Each vertex is two tightly packed floats.
    vao.bind();
    vbo.bind();
    vao.enableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    for (auto _ : state) {
        glDrawArrays(GL_TRIANGLES, 0, 6);
        // Waits until the frame is drawn; without it the loop would time little more than queuing
        // the commands.
        glFinish();
    }
    // GL keeps an error until it is queried, so one check after the loop also covers the setup,
    // and the query stays out of the timing.
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL error");
    vbo.unbind();
    vao.unbind();
    program.unuse();
    target.unbind();
    glDeleteTextures(1, &name);
    state.counters["pixels/s"] =
        benchmark::Counter(double(kSize) * kSize, benchmark::Counter::kIsIterationInvariantRate);
}

// Wall time: llvmpipe draws on its own threads.
BENCHMARK(BM_Evaluate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Shader)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // UseRealTime appends "/real_time" to the benchmark names, so the lookup needs the suffix.
    reporter.printRatio("BM_Shader/real_time", "BM_Evaluate/real_time");
    benchmark::Shutdown();
    return 0;
}
