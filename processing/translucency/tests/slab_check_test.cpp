// The path tracer on chips lying on a Lambertian back under uniform radiance 1, seen straight
// from above: against the flux engine of the same simulator on thin, thick, clear and
// scattering chips over black, grey and white backs, and on clear chips against the closed form
// computed here in double precision. Nothing absorbing over a white back reflects exactly 1.
// The tracer's answer is a mean of independent batches, so its standard error is known; the
// check allows 4 of them plus 2e-3 for the flux solver's angular quadrature.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "processing/translucency/estimation_settings.h"
#include "processing/translucency/halton_sample_generator.h"
#include "processing/translucency/tests/thick_chip_scene.h"
#include "processing/translucency/translucency_simulator.h"

namespace KORVELT::translucency {
namespace {

using test_support::ChipOnBack;
using test_support::kChipThickness;
using test_support::kOneBand;
using Slab = ChipOnBack::Slab;

// Unpolarised reflectance of a smooth boundary for the cosine of incidence, from index `from`.
double fresnelReflectance(double cosIn, double from, double to) {
    const double eta = from / to;
    const double sin2 = eta * eta * (1.0 - cosIn * cosIn);
    if (sin2 >= 1.0) return 1.0;
    const double cosOut = std::sqrt(1.0 - sin2);
    const double rs = (from * cosIn - to * cosOut) / (from * cosIn + to * cosOut);
    const double rp = (to * cosIn - from * cosOut) / (to * cosIn + from * cosOut);
    return 0.5 * (rs * rs + rp * rp);
}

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
    std::vector<RegionValues> out;
    tracer.simulateRegions(out, {std::vector<DataSetRegion>(static_cast<std::size_t>(batches), regionUnderTheCamera())});
    double sum = 0.0, sumSquares = 0.0;
    for (int b = 0; b < batches; ++b) {
        const double v = out.at(0).valuesOf(b)[0];
        sum += v;
        sumSquares += v * v;
    }
    Traced t;
    t.mean = sum / batches;
    t.standardError = std::sqrt(std::max(0.0, sumSquares - batches * t.mean * t.mean) / (batches - 1) / batches);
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
