// The car-paint fit against readings made from the definition of a reading, apart from the
// project's evaluation: (1 - F_L)(1 - F_V) f(l', v') cos θ_L, with f the lobes' symmetric BRDF at
// the directions refracted into the coat and F the coat's unpolarised Fresnel reflectance. Paints
// drawn with a fixed seed over the fit's range come back through the fitter and the decoder's
// evaluation; the L1 fit ends at its minimum, judged by a search of this file over every
// parameter at once; a stray highlight moves it less than an L2 fit.
//
// OV_CARPAINT_DRAW_SEED in the environment seeds the draw of paints and noise (default 185).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "processing/carpaint/carpaint_brdf_fitter.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/carpaint/carpaint_fit_cost_function.h"
#include "processing/fitting/tests/instrument_readings.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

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
    float minRoughness = 0.0f;  // the fitter's lower roughness bound on these readings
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
    fit.minRoughness = CarPaintBRDFFitCostFunction::smallestRoughness(fitter.ior, false, fitter.minHalfAngle);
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

// The fitter's lower roughness bound at an instrument's readings under a coat.
double smallestRoughness(const std::vector<test::Geometry>& geometries, double ior) {
    std::vector<Sample> samples;
    for (const test::Geometry& g : geometries) samples.push_back({g.light, g.view, 1.0f, 1.0f});
    CarPaintBRDFFitter fitter(0);
    fitter.setClearCoatSamples(static_cast<float>(ior), false, samples.data(), static_cast<unsigned>(samples.size()));
    return CarPaintBRDFFitCostFunction::smallestRoughness(fitter.ior, false, fitter.minHalfAngle);
}

// Diffuse 0.02 to 0.32; lobe i of n takes its roughness from the i-th of n slices of the model's
// range (Cook-Torrance 0.05 to 0.25, GGX 0.08 to 0.33, each from the fitter's lower bound where
// that is higher), its scale amount x F0 from 0.05 to 0.55 over the lobe count; F0 0.5 when
// fixed, else 0.2 to 0.8.
Paint drawPaint(const PaintClass& c, double lowestRoughness, std::mt19937& engine) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Paint p;
    p.model = c.model;
    p.ior = c.ior;
    p.diffuse = 0.02 + 0.3 * unit(engine);
    const double low = std::max(c.model == 0 ? 0.05 : 0.08, lowestRoughness), high = c.model == 0 ? 0.25 : 0.33;
    const double f0 = c.fixedF0 ? 0.5 : 0.2 + 0.6 * unit(engine);
    for (int i = 0; i < c.lobes; ++i) {
        const double slice = (high - low) / c.lobes;
        const double roughness = low + slice * (i + 0.1 + 0.8 * unit(engine));
        const double scale = (0.05 + 0.5 * unit(engine)) / c.lobes;
        p.lobes.push_back({scale / f0, roughness, f0});
    }
    return p;
}

// ---- An independent search of the L1 cost over every parameter at once.

// A paint as the fitter's parameters: diffuse, then per lobe roughness, scale (amount x F0) and,
// where fitted, F0. The fitter's box: diffuse and scale in [0, 1], F0 above 0.005 up to 1,
// roughness from its lower bound on the readings to 0.6.
struct Box {
    bool fixedF0;
    double minRoughness;

    std::vector<double> pack(const Paint& p) const {
        std::vector<double> x{p.diffuse};
        for (const Lobe& lobe : p.lobes) {
            x.push_back(lobe.roughness);
            x.push_back(lobe.amount * lobe.f0);
            if (!fixedF0) x.push_back(lobe.f0);
        }
        return x;
    }

    // Into `p`, whose F0 stays where it is fixed; false outside the box.
    bool unpack(const std::vector<double>& x, Paint& p) const {
        std::size_t k = 0;
        p.diffuse = x[k++];
        bool inside = p.diffuse >= 0.0 && p.diffuse <= 1.0;
        for (Lobe& lobe : p.lobes) {
            lobe.roughness = x[k++];
            const double scale = x[k++];
            if (!fixedF0) lobe.f0 = x[k++];
            lobe.amount = scale / lobe.f0;
            inside = inside && scale >= 0.0 && scale <= 1.0 && lobe.f0 > 0.005 && lobe.f0 <= 1.0 &&
                     lobe.roughness >= minRoughness && lobe.roughness <= 0.6;
        }
        return inside;
    }
};

// The largest fraction of its L1 cost that a step of one parameter from the fit lowers it by,
// over steps of 0.1 % and 1 % either way inside the fitter's box (F0 only where the fit fitted
// it). A fit at its minimum leaves none.
double descentGain(const Paint& fit, const Box& box, const std::vector<test::Geometry>& geometries,
                   const std::vector<double>& readings) {
    const double reached = l1Cost(fit, geometries, readings);
    std::vector<double*> parameters;
    Paint probe = fit;
    parameters.push_back(&probe.diffuse);
    for (Lobe& lobe : probe.lobes) {
        parameters.push_back(&lobe.amount);
        parameters.push_back(&lobe.roughness);
        if (!box.fixedF0) parameters.push_back(&lobe.f0);
    }
    double gain = 0.0;
    for (double* p : parameters)
        for (const double factor : {0.99, 0.999, 1.001, 1.01}) {
            const double keep = *p;
            *p *= factor;
            Paint inside = probe;
            if (box.unpack(box.pack(probe), inside))
                gain = std::max(gain, (reached - l1Cost(probe, geometries, readings)) / reached);
            *p = keep;
        }
    return gain;
}

using Cost = std::function<double(const std::vector<double>&)>;

// Nelder-Mead, restarted from its end while a restart lowers the cost, each run until its simplex
// is below 1e-7 relative to the parameters' magnitudes.
std::vector<double> nelderMead(const Cost& f, std::vector<double> x) {
    const std::size_t n = x.size();
    double best = f(x);
    for (int restart = 0; restart < 50; ++restart) {
        std::vector<std::vector<double>> simplex(n + 1, x);
        for (std::size_t i = 0; i < n; ++i) simplex[i + 1][i] += 0.05 * std::max(std::fabs(x[i]), 0.01);
        std::vector<double> values;
        for (const auto& v : simplex) values.push_back(f(v));
        for (int iteration = 0; iteration < 200000; ++iteration) {
            std::vector<std::size_t> order(n + 1);
            for (std::size_t i = 0; i <= n; ++i) order[i] = i;
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
            const std::vector<double>& low = simplex[order[0]];
            double size = 0.0;
            for (std::size_t i = 1; i <= n; ++i)
                for (std::size_t j = 0; j < n; ++j)
                    size = std::max(size, std::fabs(simplex[order[i]][j] - low[j]) / std::max(std::fabs(low[j]), 1e-3));
            if (size < 1e-7) break;
            const std::size_t worst = order[n], second = order[n - 1];
            std::vector<double> centre(n, 0.0);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < n; ++j) centre[j] += simplex[order[i]][j] / static_cast<double>(n);
            const auto along = [&](double t) {
                std::vector<double> p(n);
                for (std::size_t j = 0; j < n; ++j) p[j] = centre[j] + t * (simplex[worst][j] - centre[j]);
                return p;
            };
            const std::vector<double> reflected = along(-1.0);
            const double fr = f(reflected);
            if (fr < values[order[0]]) {
                const std::vector<double> expanded = along(-2.0);
                const double fe = f(expanded);
                simplex[worst] = fe < fr ? expanded : reflected;
                values[worst] = std::min(fe, fr);
            } else if (fr < values[second]) {
                simplex[worst] = reflected;
                values[worst] = fr;
            } else {
                const std::vector<double> contracted = along(fr < values[worst] ? -0.5 : 0.5);
                const double fc = f(contracted);
                if (fc < std::min(fr, values[worst])) {
                    simplex[worst] = contracted;
                    values[worst] = fc;
                } else {
                    for (std::size_t i = 1; i <= n; ++i) {
                        std::vector<double>& v = simplex[order[i]];
                        for (std::size_t j = 0; j < n; ++j) v[j] = low[j] + 0.5 * (v[j] - low[j]);
                        values[order[i]] = f(v);
                    }
                }
            }
        }
        const auto lowest = static_cast<std::size_t>(std::min_element(values.begin(), values.end()) - values.begin());
        if (!(values[lowest] < best)) break;
        best = values[lowest];
        x = simplex[lowest];
    }
    return x;
}

// Steps of every parameter at once, each of a size drawn log-uniformly from 1e-7 to 0.1 of its
// magnitude; a step that lowers the cost is kept.
std::vector<double> randomSteps(const Cost& f, std::vector<double> x, std::mt19937& engine, int steps) {
    std::uniform_real_distribution<double> exponent(-7.0, -1.0);
    std::normal_distribution<double> direction(0.0, 1.0);
    double best = f(x);
    for (int k = 0; k < steps; ++k) {
        const double size = std::pow(10.0, exponent(engine));
        std::vector<double> next = x;
        for (double& v : next) v += size * std::max(std::fabs(v), 1e-2) * direction(engine);
        const double c = f(next);
        if (c < best) {
            best = c;
            x = std::move(next);
        }
    }
    return x;
}

// The lowest L1 cost found from the truth and from the fit's end by Nelder-Mead and 4,000 random
// steps each, inside the fitter's box, and the truth's own cost.
double lowestL1Cost(const Paint& truth, const Paint& fit, const Box& box, const std::vector<test::Geometry>& geometries,
                    const std::vector<double>& readings) {
    const Cost cost = [&](const std::vector<double>& x) {
        Paint p = truth;
        if (!box.unpack(x, p)) return std::numeric_limits<double>::infinity();
        return l1Cost(p, geometries, readings);
    };
    std::mt19937 engine(7);
    double lowest = l1Cost(truth, geometries, readings);
    for (const Paint* from : {&truth, &fit}) {
        std::vector<double> x = box.pack(*from);
        if (!std::isfinite(cost(x))) continue;
        x = nelderMead(cost, x);
        x = randomSteps(cost, x, engine, 4000);
        x = nelderMead(cost, x);
        lowest = std::min(lowest, cost(x));
    }
    return lowest;
}

unsigned drawSeed() {
    const char* text = std::getenv("OV_CARPAINT_DRAW_SEED");
    if (text == nullptr || *text == '\0') return 185;
    char* end = nullptr;
    const unsigned long seed = std::strtoul(text, &end, 10);
    if (*end != '\0') throw std::runtime_error(std::string("OV_CARPAINT_DRAW_SEED is not a number: ") + text);
    return static_cast<unsigned>(seed);
}

// The noisy readings as the fitter takes them, in float: the search judges the fit on the values
// it was given.
std::vector<double> withNoise(const std::vector<double>& clean, std::mt19937& engine) {
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<double> out;
    for (const double r : clean) out.push_back(static_cast<float>(r * (1.0 + noise(engine))));
    return out;
}

// Two paints of every class at the readings of two multi-angle instruments, noise-free (fitted
// with either norm) and with 1 % noise (fitted with the L1 norm, as the importers fit). A noisy
// L1 end lies at most 1e-4 above the lowest cost the search above finds.
TEST(CarPaintFitRecovery, DrawnPaintsComeBackAndTheL1FitEndsAtItsMinimum) {
    const unsigned seed = drawSeed();
    std::printf("draw seed %u\n", seed);
    const utils::test::LogCapture log(((void)utils::globalLogger(), L""));
    std::mt19937 engine(seed);
    std::vector<double> drawnDiffuse, drawnRoughness;
    for (const char* name : {"ZR5F OV", "ZRK12"}) {
        const std::vector<test::Geometry>& geometries = instrument(name);
        int clean = 0, cleanWithin[3] = {0, 0, 0}, noisy = 0, noisyWithin = 0, noisyAbove1e3 = 0;
        double worstRms[3] = {0.0, 0.0, 0.0}, worstExcess = 0.0, worstGain = 0.0;
        double ratioLow = std::numeric_limits<double>::infinity(), ratioHigh = 0.0;
        for (const PaintClass& c : paintClasses()) {
            for (int k = 0; k < 2; ++k) {
                const Paint truth = drawPaint(c, smallestRoughness(geometries, c.ior), engine);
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
                                         << ": decoded relative RMS (lowest roughness " << truth.lobes.front().roughness
                                         << ", the fitter's bound " << fit.minRoughness << ")";
                }

                const std::vector<double> noisyReadings = withNoise(readings, engine);
                const Fit noisyFit = fitReadings(truth, geometries, noisyReadings, c.fixedF0, 1, 24);
                const Paint fitted = paintOf(noisyFit.result, c.ior);
                ASSERT_EQ(fitted.lobes.size(), truth.lobes.size()) << name << ", " << c.label() << " #" << k;
                const double reached = l1Cost(fitted, geometries, noisyReadings);
                const Box box{c.fixedF0, noisyFit.minRoughness};
                const double lowest = lowestL1Cost(truth, fitted, box, geometries, noisyReadings);
                const double excess = reached / lowest - 1.0;
                const double ratio = reached / l1Cost(truth, geometries, noisyReadings);
                const double gain = descentGain(fitted, box, geometries, noisyReadings);
                ++noisy;
                noisyWithin += excess <= 1e-4 ? 1 : 0;
                noisyAbove1e3 += excess > 1e-3 ? 1 : 0;
                worstExcess = std::max(worstExcess, excess);
                ratioLow = std::min(ratioLow, ratio);
                ratioHigh = std::max(ratioHigh, ratio);
                worstGain = std::max(worstGain, gain);
                EXPECT_LE(excess, 1e-4) << name << ", " << c.label() << " #" << k << ": the L1 cost " << reached
                                        << " over the lowest found " << lowest;
                EXPECT_LE(gain, 1e-4) << name << ", " << c.label() << " #" << k << ": a step lowers the L1 cost";
            }
        }
        std::printf("%s, %zu readings, noise-free: L1 %d of %d within 1e-3 relative RMS (worst %.3g), L2 %d of %d "
                    "(worst %.3g); 1 %% noise: L1 %d of %d at most 1e-4 above the lowest cost found, %d more than "
                    "1e-3 (worst %.3g); %.3f to %.3f x the truth's cost; a step lowers it by at most %.2g of it\n",
                    name, geometries.size(), cleanWithin[1], clean, worstRms[1], cleanWithin[2], clean, worstRms[2],
                    noisyWithin, noisy, noisyAbove1e3, worstExcess, ratioLow, ratioHigh, worstGain);
    }
    // A budget of the fit that ran out says so; the count is the check's to report.
    int ranOut = 0;
    for (const auto& line : log.lines())
        if (line.text.find(L"ran out of") != std::wstring::npos) {
            ++ranOut;
            std::printf("%ls\n", line.text.c_str());
        }
    std::printf("%d warnings of a budget that ran out\n", ranOut);
    // The draw spans its ranges, on any seed: bounds that 64 paints miss with a chance below 1e-6.
    EXPECT_LT(*std::min_element(drawnDiffuse.begin(), drawnDiffuse.end()), 0.08);
    EXPECT_GT(*std::max_element(drawnDiffuse.begin(), drawnDiffuse.end()), 0.26);
    EXPECT_LT(*std::min_element(drawnRoughness.begin(), drawnRoughness.end()), 0.1);
    EXPECT_GT(*std::max_element(drawnRoughness.begin(), drawnRoughness.end()), 0.28);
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
