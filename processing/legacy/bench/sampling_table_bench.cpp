// The BRDF sampling tables the legacy handle computes when it opens a file: computeBrdfSamplingTable
// for the DFMF, DPVF and BWF decoders (on 8 x 8 views by 16 x 8 half vectors, 128 rounds) and the
// car-paint decoder's own lobe table (16 x 16 by 128 x 16, as the handle asks), each against the
// same number of plain decoder evaluations on one thread: the same views, lights and texels,
// prepared beforehand. Goals: table on one thread / plain at most 1.2; plain / table on all
// threads at least 0.7 x threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/legacy/bench/btf_bench_support.h"
#include "processing/carpaint/legacy_carpaint_brdf.h"
#include "processing/carpaint/tests/legacy_carpaint_fixtures.h"
#include "processing/legacy/cpa_decoder.h"
#include "processing/legacy/decoder_t.h"
#include "processing/legacy/tests/btf_test_writer.h"
#include "processing/utils/brdf_sampler.h"

namespace {

using namespace KORVELT::legacy::btfdecode;
namespace test = KORVELT::legacy::btfdecode::test;
namespace carpaint = KORVELT::carpaint;

// The factorised kinds have 8 x 8 x 16 x 8 = 8192 cells. Over 128 texels that makes 1048576
// evaluations for one plain run.
constexpr int kThetaV = 8, kPhiV = 8, kThetaH = 16, kPhiH = 8, kRounds = 128;
constexpr float kPi = 3.14159265358979323846f;

using bench::grid;
using bench::loaded;

Vector3f fromAngles(float theta, float phi) {
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

// The (view, light) cells of the table: views by elevation and azimuth, lights mirrored about
// half vectors around the view's azimuth.
struct Cell {
    Vector3f view, light;
};

// Lists the cells with the view in the outer loops and the half vector in the inner ones,
// elevation fastest. Lights below the horizon stay in the list, so a caller that does not want
// them has to test light[2].
std::vector<Cell> cells(int nThetaV, int nPhiV, int nThetaH, int nPhiH) {
    std::vector<Cell> out;
    for (int j = 0; j < nThetaV; ++j)
        for (int k = 0; k < nPhiV; ++k) {
            // Samples sit at the centres of equal steps: with 8 steps the view elevations run from
            // 5.625 to 84.375 degrees and never touch the pole or the horizon.
            const float thetaV = (static_cast<float>(j) + 0.5f) / static_cast<float>(nThetaV) * (kPi / 2.0f);
            const float phiV = (static_cast<float>(k) + 0.5f) / static_cast<float>(nPhiV) * (2.0f * kPi);
            const Vector3f v = fromAngles(thetaV, phiV);
            for (int p = 0; p < nPhiH; ++p)
                for (int m = 0; m < nThetaH; ++m) {
                    const float phiH = (static_cast<float>(p) + 0.5f) / static_cast<float>(nPhiH) * (2.0f * kPi) + phiV;
                    // The steps are equal in the cosine, so the half vectors cover equal solid
                    // angles. With 16 steps, m = 0 has cosine 0.03125, about 88 degrees, and m =
                    // 15 has 0.96875, about 14 degrees.
                    Vector3f h = fromAngles(std::acos((static_cast<float>(m) + 0.5f) / static_cast<float>(nThetaH)), phiH);
                    float d = v[0] * h[0] + v[1] * h[1] + v[2] * h[2];
                    if (d < 0.0f) {
                        for (float& x : h) x = -x;
                        d = -d;
                    }
                    // Mirrors the view about h. For v = (0.6, 0, 0.8) and h = (0, 0, 1), d is 0.8
                    // and l is (-0.6, 0, 0.8). For v straight up and h at 60 degrees, l has z = 2
                    // * 0.5 * 0.5 - 1 = -0.5, below the surface.
                    Vector3f l{2.0f * d * h[0] - v[0], 2.0f * d * h[1] - v[1], 2.0f * d * h[2] - v[2]};
                    // Takes out the rounding error of the mirroring; the test keeps a zero vector
                    // from being divided by its own length.
                    const float length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
                    if (length != 0.0f)
                        for (float& x : l) x /= length;
                    out.push_back({v, l});
                }
        }
    return out;
}

// A pair of closures over one decoder. They hold it and the prepared inputs through shared
// pointers, so these live as long as the closures do.
struct Kind {
    std::string name;
    std::function<void()> table;  // the table on the threads OpenMP is set to
    std::function<float()> plain;  // the same evaluations, plainly, on one thread
};

std::vector<Kind>& kinds() {
    static std::vector<Kind> all = [] {
        std::vector<Kind> out;
        // Adds an entry for a decoder behind the common DecodeWrapper interface. Cells and texels
        // are made here, outside both closures, so that preparing them is not timed with the plain
        // run.
        auto factorized = [&out](const std::string& name, std::shared_ptr<DecodeWrapper> decoder) {
            auto tableCells = std::make_shared<std::vector<Cell>>(cells(kThetaV, kPhiV, kThetaH, kPhiH));
            auto texels = std::make_shared<std::vector<Vector2f>>();
            std::mt19937 generator(5489u);
            for (int r = 0; r < kRounds; ++r) {
                // The factor 2^-32 maps a 32-bit draw to the unit interval: 2147483648 becomes
                // 0.5. The first draw of a pair ends up as the second coordinate of the texel, so
                // swapping these two lines would change the texels.
                const float r1 = static_cast<float>(static_cast<double>(generator()) * 0x1p-32);
                const float r2 = static_cast<float>(static_cast<double>(generator()) * 0x1p-32);
                texels->push_back({r2, r1});
            }
            auto table = [decoder] {
                // The matrix is new in each call, so its allocation counts towards the table's
                // time.
                KORVELT::utils::FactorMatrix m;
                computeBrdfSamplingTable(*decoder, m, kThetaV, kPhiV, kThetaH, kPhiH);
                benchmark::DoNotOptimize(m.values.data());
            };
            auto plain = [decoder, tableCells, texels] {
                float sum = 0.0f;
                // Texels form the outer loop: the whole cell list is evaluated at one uv before
                // the next uv is taken.
                for (const Vector2f& uv : *texels)
                    for (const Cell& c : *tableCells) {
                        Vector3f rgb{};
                        decoder->evaluate(rgb, nullptr, c.view, c.light, uv, false);
                        sum += rgb[0] + rgb[1] + rgb[2];
                    }
                return sum;
            };
            out.push_back({name, table, plain});
        };
        {
            test::FileShape shape;
            shape.width = shape.height = 256;
            shape.views = shape.lights = grid(9);
            shape.bandComponents = {36, 4, 4};
            shape.maxComponents = 36;
            factorized("DFMF", loaded<dfmf>(test::dfmfFile(shape)));
        }
        {
            test::FileShape shape;
            shape.width = shape.height = 256;
            shape.views = shape.lights = grid(5);
            shape.bandComponents = {4, 3, 3};
            shape.maxComponents = 4;
            factorized("DPVF", loaded<pvf>(test::dpvfFile(shape)));
        }
        {
            test::FileShape shape;
            shape.width = shape.height = 256;
            shape.views = shape.lights = grid(9);
            shape.components = shape.maxComponents = 8;
            factorized("BWF", loaded<bwf>(test::bwfFile(shape)));
        }
        {
            // Car paint needs an entry of its own: its lobes depend on the two directions but take
            // no texel, so there is no loop over rounds and each cell is evaluated at most once.
            auto decoder = std::make_shared<cpa>();
            std::istringstream in(carpaint::test::carPaintFile(carpaint::test::fixtureChunks()));
            decoder->read(in, L"bench.cpa", 0, nullptr, false);
            // The lobe table's cells: view columns by light rows, as the handle asks for them.
            auto lobeCells = std::make_shared<std::vector<Cell>>(cells(16, 16, 128, 16));
            auto table = [decoder] {
                // The 2048 rows are 128 x 16 half vectors and the 256 columns are 16 x 16 views,
                // 524288 values in total. The sizes must agree with the arguments of tabulateBrdf.
                std::vector<float> values(2048u * 256u);
                decoder->tabulateBrdf(values.data(), 16, 16, 128, 16, true);
                benchmark::DoNotOptimize(values.data());
            };
            auto plain = [decoder, lobeCells] {
                float sum = 0.0f;
                for (const Cell& c : *lobeCells) {
                    float ra = 0.0f, rb = 0.0f;
                    // Lights at or below the horizon add nothing and cost no evaluation. ra and rb
                    // are passed as further arguments of the lobe function and are not used
                    // afterwards.
                    if (c.light[2] > 0.0f) sum += carpaint::evalCoatedLobes(decoder->data, c.view, c.light, ra, rb);
                }
                return sum;
            };
            out.push_back({"CarPaint", table, plain});
        }
        return out;
    }();
    return all;
}

void BM_Table(benchmark::State& state, const Kind* kind, int threads) {
    omp_set_num_threads(threads);
    for (auto _ : state) kind->table();
    // The thread count is a process-wide setting. Putting it back to the processor count keeps a
    // one-thread run from slowing whatever runs next.
    omp_set_num_threads(omp_get_num_procs());
}

void BM_Plain(benchmark::State& state, const Kind* kind) {
    for (auto _ : state) {
        float sum = kind->plain();
        // Consuming the sum keeps the compiler from dropping the evaluations as dead code.
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = omp_get_num_procs();
    for (const Kind& kind : kinds()) {
        benchmark::RegisterBenchmark(("Table1/" + kind.name).c_str(), BM_Table, &kind, 1)->Unit(benchmark::kMillisecond);
        // The work is spread over OpenMP threads, so wall time is the measure; the CPU time of the
        // calling thread would not show the whole cost.
        benchmark::RegisterBenchmark(("TableAll/" + kind.name).c_str(), BM_Table, &kind, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Plain/" + kind.name).c_str(), BM_Plain, &kind)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("threads: %d\n", threads);
    for (const Kind& kind : kinds()) {
        reporter.printRatio("Table1/" + kind.name, "Plain/" + kind.name);
        // UseRealTime makes the library append /real_time to the benchmark's name, so the lookup
        // has to include it. On 8 threads the goal of 0.7 x threads means a ratio of 5.6.
        reporter.printRatio("Plain/" + kind.name, "TableAll/" + kind.name + "/real_time");
    }
    benchmark::Shutdown();
    return 0;
}
