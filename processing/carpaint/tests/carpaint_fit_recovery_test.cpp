// The car-paint fit against readings made from the definition of a reading, apart from the
// project's evaluation: (1 - F_L)(1 - F_V) f(l', v') cos θ_L, with f the lobes' symmetric BRDF at
// the directions refracted into the coat and F the coat's unpolarised Fresnel reflectance. Paints
// drawn with a fixed seed over the fit's range come back through the fitter and the decoder's
// evaluation; the L1 fit ends at its minimum; a stray highlight moves it less than an L2 fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "processing/carpaint/carpaint_brdf_fitter.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/fitting/tests/instrument_readings.h"

namespace KORVELT::fitting::carpaint::v2 {
namespace recovery_test {

namespace test = brdffitting::test;
using Sample = CarPaintBRDFFitter::Sample;
using Direction = std::array<double, 3>;
constexpr double kPi = std::numbers::pi;

// ---- A reading from its definition, in double precision.

struct Lobe {
    double amount, roughness, f0;  // the lobe's scale is amount x Schlick(F0)
};

struct Paint {
    int model = 0;  // 0 Cook-Torrance, 1 GGX
    double diffuse = 0.0;
    std::vector<Lobe> lobes;
    double ior = 1.0;  // 1: no coat
};

Direction toDouble(const std::array<float, 3>& d) { return {d[0], d[1], d[2]}; }

// Snell's law into a coat of index n: the direction inside, on the same side, in the same plane.
Direction inside(const Direction& d, double n) {
    return {d[0] / n, d[1] / n, std::sqrt(1.0 - (d[0] * d[0] + d[1] * d[1]) / (n * n))};
}

// Unpolarised reflectance from air into index n at the air-side cosine ci.
double fresnel(double ci, double n) {
    const double ct = std::sqrt(1.0 - (1.0 - ci * ci) / (n * n));
    const double s = (ci - n * ct) / (ci + n * ct), p = (n * ci - ct) / (n * ci + ct);
    return 0.5 * (s * s + p * p);
}

// The lobes' BRDF f(l, v): symmetric in its directions.
double brdf(const Paint& paint, const Direction& l, const Direction& v) {
    Direction h{l[0] + v[0], l[1] + v[1], l[2] + v[2]};
    const double length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    for (double& x : h) x /= length;
    const double c = l[0] * h[0] + l[1] * h[1] + l[2] * h[2], hz = h[2], hz2 = hz * hz;
    double f = paint.diffuse / kPi;
    for (const Lobe& lobe : paint.lobes) {
        const double schlick = std::pow(1.0 - c, 5.0) * (1.0 - lobe.f0) + lobe.f0;
        const double a2 = lobe.roughness * lobe.roughness;
        if (paint.model == 0) {
            const double d = std::exp((hz2 - 1.0) / (a2 * hz2)) / (a2 * hz2 * hz2);
            const double g = std::min(1.0, 2.0 * hz * std::min(l[2], v[2]) / c);
            f += lobe.amount * schlick * d * g / (kPi * l[2] * v[2]);
        } else {
            const double q = a2 / (hz2 * a2 + 1.0 - hz2);
            const auto g1 = [a2](double z) { return 2.0 * z / (std::sqrt((1.0 - a2) * z * z + a2) + z); };
            f += lobe.amount * schlick * q * q * g1(l[2]) * g1(v[2]) / (4.0 * kPi * a2 * l[2] * v[2]);
        }
    }
    return f;
}

// What an instrument in air reads: the BRDF through the coat times the light's cosine.
double reading(const Paint& paint, const Direction& light, const Direction& view) {
    if (paint.ior == 1.0) return brdf(paint, light, view) * light[2];
    const double t = (1.0 - fresnel(light[2], paint.ior)) * (1.0 - fresnel(view[2], paint.ior));
    return t * brdf(paint, inside(light, paint.ior), inside(view, paint.ior)) * light[2];
}

// The share of a reading the coat lets through to the lobes' value: the fit's L1 cost weighs
// each difference by its inverse.
double coatShare(const Paint& paint, const Direction& light, const Direction& view) {
    if (paint.ior == 1.0) return 1.0;
    const Direction l = inside(light, paint.ior);
    return (1.0 - fresnel(light[2], paint.ior)) * (1.0 - fresnel(view[2], paint.ior)) * light[2] / l[2];
}

// ---- The fit and its judges.

Paint paintOf(const cpa2::CarPaintBrdfParameters& data, double ior) {
    Paint p;
    p.model = data.model;
    p.diffuse = data.diffuse;
    p.ior = ior;
    for (int i = 0; i < data.numLobes; ++i)
        p.lobes.push_back({data.lobes[i].amount, data.lobes[i].roughness, data.lobes[i].f0});
    return p;
}

struct Fit {
    cpa2::CarPaintBrdfParameters result;
    double cost = 0.0;
};

Fit fitReadings(const Paint& truth, const std::vector<test::Geometry>& geometries, const std::vector<double>& readings,
                bool fixedF0, int norm, unsigned starts) {
    std::vector<Sample> samples;
    for (std::size_t i = 0; i < geometries.size(); ++i)
        samples.push_back({geometries[i].light, geometries[i].view, static_cast<float>(readings[i]), 1.0f});
    CarPaintBRDFFitter fitter(truth.model);
    fitter.setMaxIterations(1000);
    fitter.setMaxLobes(static_cast<std::int32_t>(truth.lobes.size()));
    fitter.setResidualMode(1);
    fitter.fixedF0 = fixedF0 ? static_cast<float>(truth.lobes.front().f0) : -1.0f;
    fitter.setClearCoatSamples(static_cast<float>(truth.ior), false, samples.data(),
                               static_cast<unsigned>(samples.size()));
    std::mt19937 engine(1);
    cpa2::CarPaintData data;
    Fit fit;
    fit.cost = fitter.fit(starts, engine, data, norm, nullptr);
    fit.result = data;
    return fit;
}

// The decoder's view of the fitted paint: its analytic part for (view, light).
std::vector<double> decoded(const cpa2::CarPaintBrdfParameters& data, double ior,
                            const std::vector<test::Geometry>& geometries) {
    const cpa2::CoatingModelPtr coat = cpa2::createCoatingModel(static_cast<float>(ior), false);
    static const float up[3] = {0.0f, 0.0f, 1.0f};
    std::vector<double> out;
    for (const test::Geometry& g : geometries)
        out.push_back(cpa2::evalBrdfScalar(data, coat, static_cast<float>(ior), up, g.view, g.light));
    return out;
}

std::vector<double> readingsOf(const Paint& paint, const std::vector<test::Geometry>& geometries) {
    std::vector<double> out;
    for (const test::Geometry& g : geometries) out.push_back(reading(paint, toDouble(g.light), toDouble(g.view)));
    return out;
}

double relativeRms(const std::vector<double>& model, const std::vector<double>& readings) {
    double squares = 0.0, values = 0.0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        squares += (model[i] - readings[i]) * (model[i] - readings[i]);
        values += readings[i] * readings[i];
    }
    return std::sqrt(squares / values);
}

// The fit's L1 cost of a paint on readings, from the definition: every difference under the coat.
double l1Cost(const Paint& paint, const std::vector<test::Geometry>& geometries, const std::vector<double>& readings) {
    double sum = 0.0;
    for (std::size_t i = 0; i < geometries.size(); ++i) {
        const Direction l = toDouble(geometries[i].light), v = toDouble(geometries[i].view);
        sum += std::fabs(readings[i] - reading(paint, l, v)) / coatShare(paint, l, v);
    }
    return sum / static_cast<double>(geometries.size());
}

const std::vector<test::Geometry>& instrument(const std::string& name) {
    static const std::vector<test::SampleSet> sets = test::instrumentSets(0);
    for (const test::SampleSet& set : sets)
        if (set.name == name) return set.geometries;
    throw std::runtime_error("no instrument " + name);
}

// ---- The draw: every class of paint the fit takes, each over its whole range.

struct PaintClass {
    int model;
    bool fixedF0;
    int lobes;
    double ior;

    std::string label() const {
        return std::string(model == 0 ? "Cook-Torrance" : "GGX") + (fixedF0 ? ", F0 fixed" : ", F0 fitted") + ", " +
               std::to_string(lobes) + (lobes == 1 ? " lobe" : " lobes") + (ior == 1.0 ? ", no coat" : ", coat 1.5");
    }
};

std::vector<PaintClass> paintClasses() {
    std::vector<PaintClass> out;
    for (const int model : {0, 1})
        for (const bool fixedF0 : {true, false})
            for (const int lobes : {1, 2})
                for (const double ior : {1.0, 1.5}) out.push_back({model, fixedF0, lobes, ior});
    return out;
}

// Diffuse 0.02 to 0.32; lobe i of n takes its roughness from the i-th of n slices of the model's
// range (Cook-Torrance 0.05 to 0.25, GGX 0.08 to 0.33), its scale amount x F0 from 0.05 to 0.55
// over the lobe count; F0 0.5 when fixed, else 0.2 to 0.8.
Paint drawPaint(const PaintClass& c, std::mt19937& engine) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Paint p;
    p.model = c.model;
    p.ior = c.ior;
    p.diffuse = 0.02 + 0.3 * unit(engine);
    const double low = c.model == 0 ? 0.05 : 0.08, high = c.model == 0 ? 0.25 : 0.33;
    const double f0 = c.fixedF0 ? 0.5 : 0.2 + 0.6 * unit(engine);
    for (int i = 0; i < c.lobes; ++i) {
        const double slice = (high - low) / c.lobes;
        const double roughness = low + slice * (i + 0.1 + 0.8 * unit(engine));
        const double scale = (0.05 + 0.5 * unit(engine)) / c.lobes;
        p.lobes.push_back({scale / f0, roughness, f0});
    }
    return p;
}

// The largest fraction of its L1 cost that a step of one parameter from the fit lowers it by,
// over steps of 0.1 % and 1 % either way (F0 only where the fit fitted it). A fit at its minimum
// leaves none.
double descentGain(const Paint& fit, bool fixedF0, const std::vector<test::Geometry>& geometries,
                   const std::vector<double>& readings) {
    const double reached = l1Cost(fit, geometries, readings);
    std::vector<double*> parameters;
    Paint probe = fit;
    parameters.push_back(&probe.diffuse);
    for (Lobe& lobe : probe.lobes) {
        parameters.push_back(&lobe.amount);
        parameters.push_back(&lobe.roughness);
        if (!fixedF0) parameters.push_back(&lobe.f0);
    }
    double gain = 0.0;
    for (double* p : parameters)
        for (const double factor : {0.99, 0.999, 1.001, 1.01}) {
            const double keep = *p;
            *p *= factor;
            gain = std::max(gain, (reached - l1Cost(probe, geometries, readings)) / reached);
            *p = keep;
        }
    return gain;
}

std::vector<double> withNoise(const std::vector<double>& clean, std::mt19937& engine) {
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<double> out;
    for (const double r : clean) out.push_back(r * (1.0 + noise(engine)));
    return out;
}

// Two paints of every class at the readings of two multi-angle instruments, noise-free (fitted
// with either norm) and with 1 % noise (fitted with the L1 norm, as the importers fit).
TEST(CarPaintFitRecovery, DrawnPaintsComeBackAndTheL1FitEndsAtItsMinimum) {
    std::mt19937 engine(185);
    std::vector<double> drawnDiffuse, drawnRoughness;
    for (const char* name : {"ZR5F OV", "ZRK12"}) {
        const std::vector<test::Geometry>& geometries = instrument(name);
        int clean = 0, cleanWithin[3] = {0, 0, 0}, noisy = 0, noisyWithin = 0;
        double worstRms[3] = {0.0, 0.0, 0.0}, worstRatio = 0.0, worstGain = 0.0;
        for (const PaintClass& c : paintClasses()) {
            for (int k = 0; k < 2; ++k) {
                const Paint truth = drawPaint(c, engine);
                drawnDiffuse.push_back(truth.diffuse);
                for (const Lobe& lobe : truth.lobes) drawnRoughness.push_back(lobe.roughness);
                const std::vector<double> readings = readingsOf(truth, geometries);
                ++clean;
                for (const int norm : {1, 2}) {
                    const Fit fit = fitReadings(truth, geometries, readings, c.fixedF0, norm, 24);
                    const double rms = relativeRms(decoded(fit.result, c.ior, geometries), readings);
                    cleanWithin[norm] += rms <= 1e-3 ? 1 : 0;
                    worstRms[norm] = std::max(worstRms[norm], rms);
                    EXPECT_LE(rms, 1e-3) << name << ", " << c.label() << " #" << k << ", L" << norm
                                         << ": decoded relative RMS";
                }

                const std::vector<double> noisyReadings = withNoise(readings, engine);
                const Fit noisyFit = fitReadings(truth, geometries, noisyReadings, c.fixedF0, 1, 24);
                const double ratio = l1Cost(paintOf(noisyFit.result, c.ior), geometries, noisyReadings) /
                                     l1Cost(truth, geometries, noisyReadings);
                const double gain = descentGain(paintOf(noisyFit.result, c.ior), c.fixedF0, geometries, noisyReadings);
                ++noisy;
                noisyWithin += ratio <= 1.01 ? 1 : 0;
                worstRatio = std::max(worstRatio, ratio);
                worstGain = std::max(worstGain, gain);
                EXPECT_LE(ratio, 1.01) << name << ", " << c.label() << " #" << k << ": L1 cost over the truth's";
                EXPECT_LE(gain, 1e-4) << name << ", " << c.label() << " #" << k << ": a step lowers the L1 cost";
            }
        }
        std::printf("%s, %zu readings, noise-free: L1 %d of %d within 1e-3 relative RMS (worst %.3g), L2 %d of %d "
                    "(worst %.3g); 1 %% noise: L1 %d of %d at most 1.01 x the truth's cost (worst %.4f), a step "
                    "lowers it by at most %.2g of it\n",
                    name, geometries.size(), cleanWithin[1], clean, worstRms[1], cleanWithin[2], clean, worstRms[2],
                    noisyWithin, noisy, worstRatio, worstGain);
    }
    // The draw spans its ranges.
    EXPECT_LT(*std::min_element(drawnDiffuse.begin(), drawnDiffuse.end()), 0.06);
    EXPECT_GT(*std::max_element(drawnDiffuse.begin(), drawnDiffuse.end()), 0.28);
    EXPECT_LT(*std::min_element(drawnRoughness.begin(), drawnRoughness.end()), 0.07);
    EXPECT_GT(*std::max_element(drawnRoughness.begin(), drawnRoughness.end()), 0.30);
}

// A highlight reading three times too bright: the L1 fit keeps to the other readings, the L2
// fit is pulled towards it.
TEST(CarPaintFitRecovery, AStrayHighlightMovesTheL1FitLessThanTheL2Fit) {
    const std::vector<test::Geometry>& geometries = instrument("ZRK12");
    const Paint truth{0, 0.1, {{0.8, 0.12, 0.5}}, 1.5};
    const std::vector<double> clean = readingsOf(truth, geometries);
    std::vector<double> stray = clean;
    const auto brightest = std::max_element(stray.begin(), stray.end());
    *brightest *= 3.0;
    std::vector<test::Geometry> others;
    std::vector<double> otherReadings;
    for (std::size_t i = 0; i < geometries.size(); ++i)
        if (&stray[i] != &*brightest) {
            others.push_back(geometries[i]);
            otherReadings.push_back(clean[i]);
        }
    double rms[3] = {0.0, 0.0, 0.0};
    for (const int norm : {1, 2}) {
        const Fit fit = fitReadings(truth, geometries, stray, true, norm, 24);
        rms[norm] = relativeRms(decoded(fit.result, truth.ior, others), otherReadings);
    }
    std::printf("%zu readings, the brightest 3 x: relative RMS on the other readings L1 %.3g, L2 %.3g\n",
                geometries.size(), rms[1], rms[2]);
    EXPECT_LT(rms[1], 1e-2);
    EXPECT_LT(rms[1], 0.5 * rms[2]);
}

}  // namespace recovery_test
}  // namespace KORVELT::fitting::carpaint::v2
