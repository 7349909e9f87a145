// The path tracer on chips lying on a Lambertian back under uniform radiance 1, seen straight
// from above: against the flux engine of the same simulator on thin, thick, clear and
// scattering chips over black, grey and white backs, on clear chips against the closed form
// computed here in double precision, and on white chips that hardly absorb (a white plastic or
// coating) against the adding-doubling solution of the transfer equation of adding_doubling.h.
// Nothing absorbing over a white back reflects exactly 1. The tracer's answer is a mean of
// independent batches, so its standard error is known; the check allows 4 of them plus 2e-3
// for the flux solver's angular quadrature against the flux engine, plus 1e-4 against the
// adding-doubling solution (good to that) and the closed forms.
//
// The white chips run here in a few rows; SlabCheckTest.DISABLED_WhiteSlabTable runs the whole
// table by hand (--gtest_also_run_disabled_tests --gtest_filter='*WhiteSlabTable*'), printing
// each row with the time per path.
#include <gtest/gtest.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "processing/translucency/estimation_settings.h"
#include "processing/translucency/halton_sample_generator.h"
#include "processing/translucency/simulator_stats.h"
#include "processing/translucency/tests/adding_doubling.h"
#include "processing/translucency/tests/thick_chip_scene.h"
#include "processing/translucency/translucency_simulator.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::translucency {
namespace {

using test_support::ChipOnBack;
using test_support::fresnelReflectance;
using test_support::kChipThickness;
using test_support::kOneBand;
using Slab = ChipOnBack::Slab;

// The radiance seen straight down on a clear chip of index n and absorption optical thickness
// tau in optical contact with a Lambertian back rg, under radiance 1 from the whole upper
// hemisphere. Radiance over n^2 is conserved through the face, so inside that unit: the back
// receives E = (2 pi / n^2) integral of (1 - R(mu)) exp(-tau / mu') mu over the outside cosines
// mu (mu' the refracted one), returns rg E / pi diffusely, and the face sends back the part
// a = 2 integral of R'(mu') exp(-2 tau / mu') mu' over the inside cosines (R' with total
// reflection). The sum of the round trips is rg E / pi / (1 - a rg); the camera sees the face's
// reflection R(1) of the sky plus (1 - R(1)) exp(-tau) of that.
double clearSlabRadiance(double n, double tau, double rg) {
    constexpr int steps = 200000;
    double direct = 0.0, returned = 0.0;
    for (int i = 0; i < steps; ++i) {
        const double mu = (i + 0.5) / steps;
        const double muInside = std::sqrt(1.0 - (1.0 - mu * mu) / (n * n));
        direct += (1.0 - fresnelReflectance(mu, 1.0, n)) * std::exp(-tau / muInside) * mu;
        returned += fresnelReflectance(mu, n, 1.0) * std::exp(-2.0 * tau / mu) * mu;
    }
    const double irradianceOverPi = 2.0 * direct / steps / (n * n);
    const double a = 2.0 * returned / steps;
    const double up = rg * irradianceOverPi / (1.0 - a * rg);
    const double r0 = fresnelReflectance(1.0, 1.0, n);
    return r0 + (1.0 - r0) * std::exp(-tau) * up;
}

TEST(SlabCheckTest, ClosedFormOfClearSlabsHoldsItsLimits) {
    // Lossless over a white back: everything comes back, whatever the index.
    for (double n : {1.0, 1.33, 1.5, 2.0}) EXPECT_NEAR(clearSlabRadiance(n, 0.0, 1.0), 1.0, 1e-6) << n;
    // Over a black back only the face's reflection remains: ((n - 1) / (n + 1))^2.
    EXPECT_NEAR(clearSlabRadiance(1.5, 0.3, 0.0), 0.04, 1e-12);
    // Without a face (n = 1) the back sees 2 E3(tau) of the sky and the camera exp(-tau) of it;
    // 2 E3(0.1) = 0.832583 (from E1(0.1) = 1.822924 of the tables of exponential integrals).
    EXPECT_NEAR(clearSlabRadiance(1.0, 0.1, 0.5), 0.5 * std::exp(-0.1) * 0.832583, 2e-6);
}

DataSetRegion regionUnderTheCamera() {
    DataSetRegion r;
    const double h = 0.05;
    r.corners = {-h, -h, h, -h, h, h, -h, h};
    r.z = kChipThickness;
    return r;
}

double fluxValue(const Slab& slab) {
    ChipOnBack s(slab);
    TranslucencySimulator flux(kOneBand);
    EngineSettings settings;
    settings.engineType = 1;
    flux.setEngineSettings(settings);
    flux.setScene(&s.scene);
    std::vector<RegionValues> out;
    flux.simulateRegions(out, {{regionUnderTheCamera()}});
    return out.at(0).valuesOf(0)[0];
}

struct Traced {
    double mean = 0.0;
    double standardError = 0.0;
    // Wall-clock seconds of the simulation.
    double seconds = 0.0;
    // Paths cut at the depth bound per path.
    double cutShare = 0.0;
};

// `batches` regions over the same square, each a mean of `paths` paths.
Traced traceValue(const Slab& slab, EngineSettings settings, int batches, int paths) {
    ChipOnBack s(slab);
    HaltonSampleGenerator generator(true);
    TranslucencySimulator tracer(kOneBand);
    settings.engineType = 2;
    settings.numSamples = paths;
    tracer.setEngineSettings(settings);
    tracer.setSampleGenerator(&generator);
    tracer.setScene(&s.scene);
    tracer.setRepeatable(178, 4);
    std::vector<RegionValues> out;
    SimulatorStats stats;
    const auto start = std::chrono::steady_clock::now();
    tracer.simulateRegions(out, {std::vector<DataSetRegion>(static_cast<std::size_t>(batches), regionUnderTheCamera())},
                           &stats);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> values;
    for (int b = 0; b < batches; ++b) values.push_back(out.at(0).valuesOf(b)[0]);
    const test_support::BatchMean m = test_support::batchMean(values);
    Traced t;
    t.mean = m.mean;
    t.standardError = m.standardError;
    t.seconds = seconds;
    t.cutShare = stats.cutShare;
    return t;
}

std::string describe(const Slab& s) {
    std::ostringstream o;
    o << "tau_a " << s.tauA << ", tau_s " << s.tauS << ", g " << s.g << ", n "
      << s.ior << ", back " << s.backAlbedo;
    return o.str();
}

constexpr int kBatches = 10;
constexpr int kPaths = 2000;
constexpr double kQuadrature = 2e-3;

TEST(SlabCheckTest, NothingAbsorbingOverAWhiteBackReflectsEverything) {
    for (double n : {1.0, 1.33, 1.5}) {
        for (double scattering : {0.0, 0.1, 1.0}) {
            const Slab slab{0.0, scattering, 0.0, n, 1.0};
            SCOPED_TRACE(describe(slab));
            // The flux solver takes indices from 1 / sin 52 degrees on.
            if (n > 1.27) {
                EXPECT_NEAR(fluxValue(slab), 1.0, kQuadrature);
            }
            const Traced t = traceValue(slab, EngineSettings{}, kBatches, kPaths);
            EXPECT_NEAR(t.mean, 1.0, 4.0 * t.standardError + kQuadrature) << "+- " << t.standardError;
        }
    }
}

TEST(SlabCheckTest, ClearChipsMatchTheClosedForm) {
    const Slab table[] = {
        {0.0, 0.0, 0.0, 1.5, 0.5}, {0.0, 0.0, 0.0, 1.33, 0.5}, {0.0, 0.0, 0.0, 1.0, 0.5},
        {0.1, 0.0, 0.0, 1.5, 1.0}, {0.1, 0.0, 0.0, 1.0, 0.5}, {0.5, 0.0, 0.0, 1.33, 1.0},
        {0.3, 0.0, 0.0, 1.5, 0.0},
    };
    for (const Slab& slab : table) {
        SCOPED_TRACE(describe(slab));
        const double exact = clearSlabRadiance(slab.ior, slab.tauA, slab.backAlbedo);
        if (slab.ior > 1.27) {
            EXPECT_NEAR(fluxValue(slab), exact, kQuadrature);
        }
        const Traced t = traceValue(slab, EngineSettings{}, kBatches, kPaths);
        EXPECT_NEAR(t.mean, exact, 4.0 * t.standardError + kQuadrature) << "+- " << t.standardError;
    }
}

TEST(SlabCheckTest, PathTracerMatchesTheFluxEngine) {
    // Thin and thick, over black, grey and white backs. Isotropic only, as the flux engine
    // does not hand the phase function to its solver, and from n = 1.33 on, where it applies.
    const Slab table[] = {
        {0.1, 0.1, 0.0, 1.5, 1.0},  {0.1, 0.1, 0.0, 1.33, 0.5}, {0.3, 0.1, 0.0, 1.5, 0.0},
        {0.1, 1.0, 0.0, 1.33, 1.0}, {0.1, 1.0, 0.0, 1.5, 0.5},  {0.2, 1.0, 0.0, 1.5, 0.0},
        {0.5, 5.0, 0.0, 1.5, 1.0},  {0.1, 10.0, 0.0, 1.5, 0.5}, {0.5, 10.0, 0.0, 1.33, 1.0},
        {1.0, 50.0, 0.0, 1.5, 0.0}, {0.1, 50.0, 0.0, 1.33, 0.5},
    };
    for (const Slab& slab : table) {
        SCOPED_TRACE(describe(slab));
        const double flux = fluxValue(slab);
        const Traced t = traceValue(slab, EngineSettings{}, kBatches, kPaths);
        EXPECT_NEAR(t.mean, flux, 4.0 * t.standardError + kQuadrature) << "+- " << t.standardError;
    }
}

}  // namespace
}  // namespace KORVELT::translucency

namespace KORVELT::translucency {
namespace {

TEST(SlabCheckTest, DefaultDepthBoundsDoNotCutAWeaklyAbsorbingChip) {
    // Most light lives through hundreds of events here; a bound of 30 halved the answer.
    const Slab slab{0.01, 10.0, 0.0, 1.5, 1.0};
    const double flux = fluxValue(slab);
    EXPECT_NEAR(flux, 0.917, 1e-3);
    EstimationSettings estimation;
    estimation.createMetric();
    const struct {
        const char* name;
        EngineSettings settings;
    } cases[] = {{"engine settings", EngineSettings{}}, {"estimation settings", estimation.refineEngine}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Traced t = traceValue(slab, c.settings, kBatches, kPaths);
        EXPECT_NEAR(t.mean, flux, 4.0 * t.standardError + kQuadrature) << "+- " << t.standardError;
    }
}

}  // namespace
}  // namespace KORVELT::translucency

namespace KORVELT::translucency {
namespace {

using test_support::addingDoublingRadiance;

double reference(const Slab& s) { return addingDoublingRadiance(s); }

TEST(SlabCheckTest, AddingDoublingReferenceHoldsItsLimits) {
    // Clear slabs: the closed form above.
    for (const Slab& slab : {Slab{0.1, 0.0, 0.0, 1.5, 1.0}, Slab{0.3, 0.0, 0.0, 1.5, 0.0}, Slab{0.5, 0.0, 0.0, 1.33, 0.5},
                             Slab{0.1, 0.0, 0.0, 1.0, 0.5}}) {
        SCOPED_TRACE(describe(slab));
        EXPECT_NEAR(reference(slab), clearSlabRadiance(slab.ior, slab.tauA, slab.backAlbedo), 1e-5);
    }
    // Nothing absorbing over a white back: all the light comes back, after thousands of
    // scattering events in the thickest, most forward-scattering slab.
    for (const Slab& slab : {Slab{0.0, 100.0, 0.9, 1.5, 1.0}, Slab{0.0, 10.0, 0.0, 1.5, 1.0}}) {
        SCOPED_TRACE(describe(slab));
        EXPECT_NEAR(reference(slab), 1.0, 1e-4);
    }
    // Half as many directions again change nothing that matters.
    const Slab forward{0.01, 50.0, 0.8, 1.5, 1.0};
    EXPECT_NEAR(addingDoublingRadiance({0.01, 50.0, 0.8, 1.5, 1.0}, 48, 48), reference(forward), 1e-4);
    // Values of a second adding-doubling solver, written apart from this one (about 100
    // directions per hemisphere, exact Henyey-Greenstein azimuth integration), to four digits.
    const struct {
        Slab slab;
        double value;
    } held[] = {{{0.01, 50.0, 0.8, 1.5, 1.0}, 0.9165},
                {{0.01, 50.0, 0.0, 1.5, 0.0}, 0.9113},
                {{0.01, 10.0, 0.0, 1.5, 1.0}, 0.9166},
                {{0.1, 10.0, 0.5, 1.5, 1.0}, 0.5566}};
    for (const auto& h : held) {
        SCOPED_TRACE(describe(h.slab));
        EXPECT_NEAR(reference(h.slab), h.value, 1e-4);
    }
    // The flux engine, on isotropic slabs where it applies, within its quadrature allowance.
    for (const Slab& slab : {Slab{0.1, 10.0, 0.0, 1.5, 0.5}, Slab{1.0, 50.0, 0.0, 1.5, 0.0}}) {
        SCOPED_TRACE(describe(slab));
        EXPECT_NEAR(reference(slab), fluxValue(slab), kQuadrature);
    }
}

struct Roulette {
    const char* name;
    EngineSettings settings;
};

EngineSettings rouletteFrom(int depth, int maxDepth = EngineSettings{}.maxRayDepth) {
    EngineSettings s;
    s.minRRDepth = depth;
    s.maxRayDepth = maxDepth;
    return s;
}

// The preview's engine settings as the estimation fills them: its vertex and path probability
// cuts (0.001, 1e-7) and the depths of the estimation settings.
EngineSettings previewSettings() {
    EstimationSettings estimation;
    estimation.createMetric();
    return estimation.previewEngine;
}

constexpr int kWhiteBatches = 20;
// What the adding-doubling solution may be off.
constexpr double kReference = 1e-4;

// One row: the traced value within 4 standard errors + 1e-4 of the reference, with a standard
// error of at most 2e-3; printed as the table shows it.
void checkWhiteSlab(const Slab& slab, const Roulette& roulette, int pathsPerBatch) {
    SCOPED_TRACE(describe(slab) + ", " + roulette.name);
    const double exact = reference(slab);
    const Traced t = traceValue(slab, roulette.settings, kWhiteBatches, pathsPerBatch);
    const int paths = kWhiteBatches * pathsPerBatch;
    std::printf("tau_s %5.0f  g %.1f  back %.0f  %-24s  %.4f +- %.4f  reference %.4f  (%+5.1f se)  %6d paths  %.1f us/path (wall)\n",
                slab.tauS, slab.g, slab.backAlbedo, roulette.name, t.mean, t.standardError, exact,
                (t.mean - exact) / t.standardError, paths, t.seconds / paths * 1e6);
    EXPECT_LE(t.standardError, 2e-3);
    EXPECT_NEAR(t.mean, exact, 4.0 * t.standardError + kReference) << "+- " << t.standardError;
}

// Paths per batch that bring the standard error of a row to 1.7e-3 or below: over a black back
// a path's value varies more.
int whitePaths(const Slab& slab) { return slab.backAlbedo > 0.0 ? 2000 : 6000; }

TEST(SlabCheckTest, WhiteChipsThatHardlyAbsorbMatchTheTransferEquation) {
    // Cheap rows of the table below, a scattering optical thickness of 10: isotropic over white
    // and most forward scattering over black, with the default roulette and one from depth 5;
    // and the preview's settings with their probability cuts. A roulette whose survivors'
    // weights grow came out far low on the first (0.81 for 0.9166 from depth 30), and ending
    // the paths below the path-probability cut gave 0.31 for 0.91 on the last.
    const Roulette defaults{"defaults", EngineSettings{}};
    const Roulette early{"roulette from depth 5", rouletteFrom(5)};
    for (const Slab& slab : {Slab{0.01, 10.0, 0.0, 1.5, 1.0}, Slab{0.01, 10.0, 0.9, 1.5, 0.0}})
        for (const Roulette& roulette : {defaults, early}) checkWhiteSlab(slab, roulette, whitePaths(slab));
    const Slab slab{0.01, 10.0, 0.5, 1.5, 1.0};
    checkWhiteSlab(slab, {"preview settings", previewSettings()}, whitePaths(slab));
}

TEST(SlabCheckTest, AThickWhiteChipMatchesTheTransferEquation) {
    // A scattering optical thickness of 100 over white, where paths live through about a
    // thousand events and one in a hundred through more than 10000. Absorbing less than the
    // table's chips, it reflects more and its paths' values vary less, so that fewer paths
    // reach the standard error of 2e-3.
    const Slab slab{0.001, 100.0, 0.0, 1.5, 1.0};
    checkWhiteSlab(slab, {"defaults", EngineSettings{}}, 350);
}

TEST(SlabCheckTest, DISABLED_WhiteSlabTable) {
    // Every white chip that hardly absorbs: optical thicknesses 0.01 of absorption and 10, 50 and
    // 100 of scattering, g from 0 to 0.9, over white and black, index 1.5; with the default
    // roulette and one from depth 5. Then the three chips that came out low with the roulette
    // from depth 30 and the bound 20000, and the preview's settings.
    const Roulette defaults{"defaults", EngineSettings{}};
    const Roulette early{"roulette from depth 5", rouletteFrom(5)};
    for (double scattering : {10.0, 50.0, 100.0})
        for (double g : {0.0, 0.5, 0.8, 0.9})
            for (double back : {1.0, 0.0}) {
                const Slab slab{0.01, scattering, g, 1.5, back};
                for (const Roulette& roulette : {defaults, early}) checkWhiteSlab(slab, roulette, whitePaths(slab));
            }
    const Roulette late{"roulette from depth 30", rouletteFrom(30, 20000)};
    for (const Slab& slab : {Slab{0.01, 50.0, 0.8, 1.5, 1.0}, Slab{0.01, 50.0, 0.5, 1.5, 1.0}, Slab{0.01, 10.0, 0.0, 1.5, 1.0}})
        for (const Roulette& roulette : {defaults, late}) checkWhiteSlab(slab, roulette, whitePaths(slab));
    const Slab slab{0.01, 50.0, 0.8, 1.5, 1.0};
    checkWhiteSlab(slab, {"preview settings", previewSettings()}, whitePaths(slab));
}

}  // namespace
}  // namespace KORVELT::translucency

namespace KORVELT::translucency {
namespace {

// Records holding the text.
int linesWith(const utils::test::LogCapture& log, const std::wstring& text) {
    int n = 0;
    for (const auto& line : log.lines()) n += line.text.find(text) != std::wstring::npos ? 1 : 0;
    return n;
}

TEST(SlabCheckTest, PathsCutAtTheDepthBoundAreReported) {
    // Nothing absorbing over a white back: without a bound every path comes out and the chip
    // reflects 1. A bound of 50 vertices cuts most paths of a scattering optical thickness of
    // 10; inside the chip a cut path has taken none of the light it would still have seen (the
    // smooth faces and the sphere light take no light samples there), so the light missing is
    // about the share of the paths cut, each carrying a weight of 1.
    const utils::test::LogCapture log(((void)utils::globalLogger(), L""));
    const Slab lossless{0.0, 10.0, 0.0, 1.5, 1.0};
    const Traced cut = traceValue(lossless, rouletteFrom(15, 50), kBatches, kPaths);
    std::printf("bound 50: %.4f +- %.4f, cut share %.4f\n", cut.mean, cut.standardError, cut.cutShare);
    EXPECT_GT(cut.cutShare, 0.1);
    EXPECT_NEAR(1.0 - cut.mean, cut.cutShare, 4.0 * cut.standardError + 0.05 * cut.cutShare);
    EXPECT_EQ(linesWith(log, L"0.4"), 1) << log.dump();
    EXPECT_EQ(linesWith(log, L"of the paths reached the maximum ray depth of 50 and were cut"), 1) << log.dump();

    // The defaults cut nothing of a chip that hardly absorbs: no warning.
    const utils::test::LogCapture quiet(L"");
    const Traced whole = traceValue({0.01, 10.0, 0.0, 1.5, 1.0}, EngineSettings{}, kBatches, kPaths);
    EXPECT_LE(whole.cutShare, TranslucencySimulator::kCutShareWarning);
    EXPECT_EQ(linesWith(quiet, L"of the paths reached the maximum ray depth"), 0) << quiet.dump();
}

}  // namespace
}  // namespace KORVELT::translucency

namespace KORVELT::translucency {
namespace {

// A lossless white coating: scattering optical thickness 1000 over a white back, which must
// reflect exactly 1. Its paths live through tens of thousands of events, the most forward
// scattering ones longest. By hand, with the time per path:
// --gtest_also_run_disabled_tests --gtest_filter='*LosslessWhiteCoating*'
TEST(SlabCheckTest, DISABLED_LosslessWhiteCoatingReflectsEverything) {
    const char* bound = std::getenv("OV_SLAB_MAX_RAY_DEPTH");
    EngineSettings settings;
    if (bound != nullptr) settings.maxRayDepth = std::atoi(bound);
    for (double g : {0.0, 0.5, 0.9}) {
        const Slab slab{0.0, 1000.0, g, 1.5, 1.0};
        SCOPED_TRACE(describe(slab));
        const Traced t = traceValue(slab, settings, kWhiteBatches, 100);
        const int paths = kWhiteBatches * 100;
        std::printf("tau_s 1000  g %.1f  bound %d  R - 1 %+.1e +- %.1e  cut share %.2e  %d paths  %.0f us/path "
                    "(wall, %d threads)\n",
                    g, settings.maxRayDepth, t.mean - 1.0, t.standardError, t.cutShare, paths, t.seconds / paths * 1e6,
                    omp_get_max_threads());
        EXPECT_LE(t.standardError, 2e-3);
        EXPECT_NEAR(t.mean, 1.0, 4.0 * t.standardError + 1e-4);
        EXPECT_LE(t.cutShare, TranslucencySimulator::kCutShareWarning);
    }
}

}  // namespace
}  // namespace KORVELT::translucency
