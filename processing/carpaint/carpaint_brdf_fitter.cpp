#include "processing/carpaint/carpaint_brdf_fitter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <stdexcept>

#include <boost/format.hpp>

#include "processing/brdf/clear_coat_models.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/carpaint/carpaint_fit_cost_function.h"
#include "processing/minimizer/bounded_l1_regression.h"
#include "processing/utils/logging.h"
#include "processing/utils/parallel_for.h"
#include "processing/utils/progress.h"
#include "processing/utils/thread_count.h"

namespace KORVELT::fitting::carpaint::v2 {
namespace {

constexpr float kSmallestF0 = 0.005f;
// Repeated minimisations of one start: at most this many, and only while each gains at least
// this fraction of the cost.
constexpr int kMaxRounds = 20;
constexpr double kSmallestGain = 1e-6;
constexpr float kUp[3] = {0.0f, 0.0f, 1.0f};
constexpr double kDiffuseRestart = 0.98;
// The relative step of the difference quotients. The paint model evaluates in single precision:
// with a step of 1e-5 its rounding, divided by the step, swamped the small derivatives of a flat
// valley (a dark two-lobe paint, whose lobes trade with each other and with the diffuse value),
// and the best start stalled at 0.14 % relative RMS. The square root of the float epsilon balances
// that rounding against the quotient's own error.
constexpr double kGradientStep = 3.4526698e-4;

// The L1 fit's trust-region steps and the vertex steps of each of its linear programs. A fit
// ends in a few dozen steps; one that crawls along a curved valley, where each linearisation
// foresees only part of the way, takes some hundred.
constexpr int kL1Steps = 2000;
constexpr int kVertexSteps = 2000;
// Its central differences: the cost function takes its values in float, and the cube root of the
// float epsilon balances that rounding against the quotient's own error; relative to a
// parameter's magnitude (at least the floor).
constexpr double kCentralStep = 4.9e-3;
constexpr double kScaleFloor = 1e-2;
// Its trust region, relative to each parameter's magnitude: the first and largest radius, and the
// radius below which a step changes no parameter's float value.
constexpr double kFirstRadius = 0.1;
constexpr double kLargestRadius = 1.0;
constexpr double kSmallestRadius = 1e-7;

using FresnelVariant = ov::SmartEnum<brdf::EFresnelVariantBase>;

FresnelVariant fresnelVariant(brdf::EFresnelVariantBase::value_type value) {
    FresnelVariant variant;
    variant.assign(value);
    return variant;
}

// u in [0, 1] from one engine output, rounded to float before the scaling (so 1 is possible).
float uniform(std::mt19937& engine) { return static_cast<float>(engine()) * 0x1p-32f; }

// Summed in this order and compared without tolerance: the order is part of the vote.
double voteKey(const CarPaintBRDFFitter::Solution& s) {
    double key = 0.0;
    key += static_cast<double>(s.numLobes);
    key += s.diffuse;
    key += s.normalTilt;
    key += s.attenuation;
    for (const cpa2::CarPaintLobe& lobe : s.lobes) {
        key += lobe.roughness;
        key += lobe.amount;
        key += lobe.f0;
    }
    return key;
}

}  // namespace

CarPaintBRDFFitter::CarPaintBRDFFitter(std::int32_t model) : model(model) {}

void CarPaintBRDFFitter::setMaxIterations(std::int32_t n) { maxIterations = n; }

void CarPaintBRDFFitter::setMaxLobes(std::int32_t n) { maxLobes = std::clamp(n, 0, cpa2::kMaxLobes); }

void CarPaintBRDFFitter::setResidualMode(std::int32_t mode) { residualMode = mode; }

void CarPaintBRDFFitter::setClearCoatSamples(float indexOfRefraction, bool nonRefractive, const Sample* input,
                                             unsigned count) {
    // Without samples the mean, and every start drawn from it, would be NaN.
    if (input == nullptr || count == 0) throw std::runtime_error("Invalid input samples");
    const auto coat = cpa2::createCoatingModel(indexOfRefraction, nonRefractive);
    samples.assign(input, input + count);
    double sum = 0.0;
    for (Sample& s : samples) {
        const float factor = coat ? cpa2::coatingTransmission(coat, indexOfRefraction, kUp, s.light, s.view) : 1.0f;
        if (!std::isnormal(factor)) {
            BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(base::logging::ESeverityBase::error))
                << L"Clear-coat sample transformation failed with brdf_factor=" << factor;
            throw std::runtime_error("Invalid input samples");
        }
        s.value /= factor;
        sum += s.value;
    }
    meanSampleValue = static_cast<float>(sum / count);
    ior = indexOfRefraction;
    nonRefractiveCoating = nonRefractive;

    float largestCos = 0.0f;
    for (const Sample& s : samples) {
        const cpa2::Vec3 h{s.light[0] + s.view[0], s.light[1] + s.view[1], s.light[2] + s.view[2]};
        if (h[0] == 0.0f && h[1] == 0.0f && h[2] == 0.0f) continue;
        largestCos = std::max(largestCos, h[2] / std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]));
    }
    minHalfAngle = std::fmod(std::acos(largestCos) * 180.0f / 3.1415927f, 360.0f);
}

void CarPaintBRDFFitter::randomStart(std::int32_t lobeCount, std::mt19937& engine, Solution& start) const {
    start.model = model;
    start.numLobes = lobeCount;
    start.normalTilt = 0.0f;
    start.attenuation = 1.0f;
    start.diffuse = uniform(engine) * meanSampleValue;
    if (!start.fresnelVariant.isSet()) start.fresnelVariant.assign(brdf::EFresnelVariantBase::Schlick1994);

    const bool ggx = model == 1;
    const float smallestF0 = ggx ? 0.04f : 0.1f;
    const float rMin =
        ggx ? CarPaintBRDFFitCostFunction::smallestRoughness(ior, nonRefractiveCoating, minHalfAngle) : 0.005f;
    const float rMax = ggx ? 0.4f : 0.3f;
    const bool normalizedFresnel = start.fresnelVariant == brdf::EFresnelVariantBase::Schlick1994Normalized;
    const auto n = static_cast<float>(lobeCount);
    // Lobe i draws its roughness from the i-th of n slices: the lobes run from smooth to rough.
    for (std::int32_t i = 0; i < lobeCount; ++i) {
        cpa2::CarPaintLobe& lobe = start.lobes[i];
        lobe.f0 = fixedF0 > 0.0f ? fixedF0 : uniform(engine) * (0.9f - smallestF0) + smallestF0;
        const float lo = static_cast<float>(i) / n, hi = static_cast<float>(i + 1) / n;
        const float a = (1.0f - lo) * rMin + lo * rMax;
        const float b = (1.0f - hi) * rMin + hi * rMax;
        lobe.roughness = uniform(engine) * (b - a) + a;
        lobe.amount = uniform(engine) / n * meanSampleValue * (ggx ? 1.0f : lobe.roughness);
        if (!normalizedFresnel) lobe.amount /= lobe.f0;
    }
}

double CarPaintBRDFFitter::fitFromStart(Solution& start, int norm, RunOut* runOut) const {
    RunOut ranOut;
    const FresnelVariant startVariant = start.fresnelVariant;
    const bool startNormalized =
        startVariant.isSet() && startVariant == brdf::EFresnelVariantBase::Schlick1994Normalized;
    const bool startPlain = startVariant.isSet() && startVariant == brdf::EFresnelVariantBase::Schlick1994;
    // The L1 fit keeps a "Schlick1994" start's own amounts: its result is then the very float
    // values whose cost it minimised. The conversion of the amounts to and from the normalised
    // ones rounds each by up to a float step, which on the sharpest readings moves the cost by
    // 1e-4 of it.
    const bool ownAmounts = norm == 1 && startPlain;
    const FresnelVariant fitVariant =
        ownAmounts ? startVariant : fresnelVariant(brdf::EFresnelVariantBase::Schlick1994Normalized);
    CarPaintBRDFFitCostFunction cost(&samples, model, fitVariant, residualMode, start.numLobes, fixedF0 > 0.0f, fixedF0,
                                     fitNormalTilt, ior, nonRefractiveCoating, minHalfAngle);

    std::vector<double> x;
    x.reserve(static_cast<std::size_t>(cost.getNumParameters()));
    x.push_back(start.diffuse);
    if (cost.isFittingNormalTilt()) x.push_back(start.normalTilt);
    const int lobes = std::clamp(start.numLobes, 0, cpa2::kMaxLobes);
    for (int i = 0; i < lobes; ++i) {
        const cpa2::CarPaintLobe& lobe = start.lobes[i];
        const float f0 = std::max(lobe.f0, kSmallestF0);
        float amount = lobe.amount;
        if (startPlain) {
            if (startVariant != fitVariant) amount *= f0;
        } else if (startNormalized) {
            amount /= f0;
        } else {
            throw std::runtime_error("Unsupported Fresnel Variant.");
        }
        x.push_back(lobe.roughness);
        x.push_back(amount);
        if (!(fixedF0 > 0.0f)) x.push_back(f0);
    }

    const int residualCount = static_cast<int>(samples.size()) + 1;
    std::vector<double> residuals(static_cast<std::size_t>(residualCount));
    const auto costAt = [&](const std::vector<double>& p, int n) {
        cost.setParameters(p.data());
        cost.computeCost(residuals.data());
        if (n == 1) return minimizer::NormL<1>::cost(residuals.data(), residuals.size());
        if (n == 2) return minimizer::NormL<2>::cost(residuals.data(), residuals.size());
        return std::numeric_limits<double>::infinity();
    };
    if (norm != 1 && norm != 2) return std::numeric_limits<double>::infinity();
    if (norm == 1) {
        // The quasi-Newton minimizer stops on the L1 cost's kinks well short of its minimum (a
        // noise-free paint of this very model came back 20 % off); the L1 fit has a minimisation
        // of its own, from the start itself.
        reachL1Minimum(cost, x, !ownAmounts, ranOut);
    } else {
        const std::unique_ptr<minimizer::NonlinearMinimizer<double>> minimizer(
            minimizer::createNonlinearMinimizerDouble(norm, &cost, static_cast<int>(x.size()), residualCount, nullptr,
                                                      minimizer::NonlinearMinimizerKind::Automatic));
        if (!minimizer) return std::numeric_limits<double>::infinity();
        minimizer->setTrustRegion(0.01, 0.1);
        minimizer->setGradientStep(kGradientStep);
        // One minimisation stops well short of the minimum even on paints rendered from this very
        // model, so it is repeated from where it ended while the cost still falls. The first
        // result is always taken, as a single minimisation's would be. A diffuse value that ended
        // on its upper bound stays there: the difference quotient across the bound sees the
        // penalty's step, and the minimizer moves it no more. So where the rounds stall with it
        // there, one more round starts it just inside.
        double reached = std::numeric_limits<double>::infinity();
        bool pulled = false;
        for (int round = 0;; ++round) {
            if (round == kMaxRounds) {
                ranOut.rounds = true;
                break;
            }
            std::vector<double> next = x;
            if (pulled) next[0] = kDiffuseRestart;
            minimizer->minimize(next.data(), nullptr, nullptr, 1e-6, maxIterations);
            const double c = costAt(next, norm);
            const bool stalled = round > 0 && !(c < reached * (1.0 - kSmallestGain));
            if (round == 0 || c < reached) {
                x = next;
                reached = c;
            }
            if (stalled) {
                if (pulled || !(x[0] > kDiffuseRestart)) break;
                pulled = true;
                continue;
            }
            pulled = false;
        }
    }
    if (runOut != nullptr) *runOut = ranOut;

    // Back to the start's Fresnel convention.
    cost.unpackParameters(x.data(), start);
    for (int i = 0; i < lobes; ++i) {
        cpa2::CarPaintLobe& lobe = start.lobes[i];
        lobe.f0 = std::max(lobe.f0, kSmallestF0);
        if (ownAmounts) continue;
        if (startNormalized)
            lobe.amount = lobe.f0 * lobe.amount;
        else if (startPlain)
            lobe.amount = lobe.amount / lobe.f0;
    }
    start.fresnelVariant = startVariant;

    return costAt(x, norm);
}

// The diffuse value and the lobes' amounts enter every modelled reading linearly. With the
// absolute or relative residuals, the L1 fit in them for fixed roughness, F0 and tilt is a small
// linear program, solved exactly at every point the fit visits. The other values move by
// successive linear programs in a trust region: the residuals linearised in every parameter at
// once (the amounts' columns exact, the others by central differences), the linearisation's L1
// minimum within the region and the box taken as the step, and the region widened or narrowed
// by how well that step's cost was foreseen. The fit ends where the linearised cost falls in no
// direction, or where no step down to the float resolution of the values lowers the cost.
void CarPaintBRDFFitter::reachL1Minimum(CarPaintBRDFFitCostFunction& cost, std::vector<double>& x,
                                        bool normalizedAmounts, RunOut& runOut) const {
    const int n = static_cast<int>(x.size());
    const int rows = static_cast<int>(samples.size());
    const bool tilt = cost.isFittingNormalTilt();
    const bool fitF0 = !(fixedF0 > 0.0f);
    const int perLobe = fitF0 ? 3 : 2;
    const int lobes = (n - 1 - (tilt ? 1 : 0)) / perLobe;
    const bool linearResiduals = residualMode == 0 || residualMode == 1;
    cost.setDoublePrecision(true);

    // The box in which the cost has no penalty, in the values the cost function takes.
    std::vector<double> lower(n), upper(n);
    std::vector<char> linear(n, 0);
    lower[0] = 0.0, upper[0] = 1.0, linear[0] = 1;
    int k = 1;
    if (tilt) {
        // The tilt is bounded only with lobes; without, a quarter turn keeps it meaningful.
        const double limit = lobes > 0 ? static_cast<double>(CarPaintBRDFFitCostFunction::kMaxNormalTilt)
                                       : std::numbers::pi / 2.0;
        lower[k] = -limit, upper[k] = limit, ++k;
    }
    const float smallest = CarPaintBRDFFitCostFunction::smallestRoughness(ior, nonRefractiveCoating, minHalfAngle);
    std::vector<int> amounts;
    for (int i = 0; i < lobes; ++i) {
        lower[k] = smallest, upper[k] = 0.6f, ++k;
        amounts.push_back(k);
        lower[k] = 0.0, upper[k] = 1.0, linear[k] = 1, ++k;
        // A float F0 of 0.005 lies below the penalty's double 0.005.
        if (fitF0) lower[k] = std::nextafter(kSmallestF0, 1.0f), upper[k] = 1.0, ++k;
    }
    // An amount in the "Schlick1994" convention is bounded by amount x F0 <= 1, in the floats
    // the cost function takes: at p's F0, the largest float amount within.
    const auto boundAmounts = [&](const std::vector<double>& p) {
        if (normalizedAmounts) return;
        for (const int j : amounts) {
            const double f0 = static_cast<float>(fitF0 ? p[j + 1] : fixedF0);
            float limit = static_cast<float>(1.0 / f0);
            while (static_cast<double>(limit) * f0 > 1.0) limit = std::nextafter(limit, 0.0f);
            upper[j] = limit;
        }
    };
    const auto clampToBox = [&](std::vector<double>& p) {
        for (int j = 0; j < n; ++j) p[j] = std::isfinite(p[j]) ? std::clamp(p[j], lower[j], upper[j]) : lower[j];
        boundAmounts(p);
        for (const int j : amounts) p[j] = std::min(p[j], upper[j]);
    };
    clampToBox(x);

    std::vector<double> buffer(static_cast<std::size_t>(rows) + 1);
    const auto residualsAt = [&](const std::vector<double>& p, double* out) {
        cost.setParameters(p.data());
        cost.computeCost(buffer.data());
        std::copy(buffer.begin(), buffer.begin() + rows, out);
    };
    const auto l1Of = [&](const std::vector<double>& r) {
        double sum = 0.0;
        for (const double v : r) sum += std::fabs(v);
        return sum;
    };

    std::vector<int> linearIndex;
    for (int j = 0; j < n; ++j)
        if (linear[j] && linearResiduals) linearIndex.push_back(j);
    const int m = static_cast<int>(linearIndex.size());
    // The residuals as b - A c in the linear values c at the other values of p: b at c = 0,
    // column j from c = e_j.
    std::vector<double> columns(static_cast<std::size_t>(rows) * std::max(m, 1)), base(rows), probe(rows);
    const auto linearPart = [&](std::vector<double> p) {
        for (const int j : linearIndex) p[j] = 0.0;
        residualsAt(p, base.data());
        for (int c = 0; c < m; ++c) {
            p[linearIndex[c]] = 1.0;
            residualsAt(p, probe.data());
            p[linearIndex[c]] = 0.0;
            for (int r = 0; r < rows; ++r) columns[static_cast<std::size_t>(r) * m + c] = base[r] - probe[r];
        }
    };
    // The exact L1 fit of the linear values at p's other values, into p.
    const auto solveLinear = [&](std::vector<double>& p) {
        if (m == 0) return;
        boundAmounts(p);
        linearPart(p);
        minimizer::BoundedL1Problem lp;
        lp.rows = rows, lp.columns = m, lp.a = columns, lp.b = base;
        std::vector<double> start;
        for (const int j : linearIndex) {
            lp.lower.push_back(lower[j]);
            lp.upper.push_back(upper[j]);
            start.push_back(p[j]);
        }
        const minimizer::BoundedL1Solution solved = minimizer::solveBoundedL1(lp, start, kVertexSteps);
        if (!solved.optimal) runOut.vertexSteps = true;
        for (int c = 0; c < m; ++c) {
            const int j = linearIndex[c];
            p[j] = std::clamp(solved.y[c], lower[j], upper[j]);
        }
    };

    solveLinear(x);
    std::vector<double> r(rows), plus(rows), minus(rows);
    residualsAt(x, r.data());
    double reached = l1Of(r);
    std::vector<double> jacobian(static_cast<std::size_t>(rows) * n);
    double radius = kFirstRadius;
    const auto scaleOf = [](double v) { return std::max(std::fabs(v), kScaleFloor); };
    for (int step = 0;; ++step) {
        if (!(reached > 0.0) || radius < kSmallestRadius) return;
        if (step == kL1Steps) {
            runOut.l1Steps = true;
            return;
        }
        // The residuals' derivatives at x.
        if (m > 0) linearPart(x);
        for (int j = 0; j < n; ++j) {
            const auto found = std::find(linearIndex.begin(), linearIndex.end(), j);
            if (found != linearIndex.end()) {
                const std::size_t c = static_cast<std::size_t>(found - linearIndex.begin());
                for (int i = 0; i < rows; ++i) jacobian[static_cast<std::size_t>(i) * n + j] = -columns[i * m + c];
                continue;
            }
            const double h = kCentralStep * scaleOf(x[j]);
            std::vector<double> p = x;
            // Within the box: one-sided at a bound.
            const double up = std::min(x[j] + h, upper[j]), down = std::max(x[j] - h, lower[j]);
            p[j] = up;
            residualsAt(p, plus.data());
            p[j] = down;
            residualsAt(p, minus.data());
            const double width = up - down;
            for (int i = 0; i < rows; ++i)
                jacobian[static_cast<std::size_t>(i) * n + j] = width > 0.0 ? (plus[i] - minus[i]) / width : 0.0;
        }

        // min sum |r + J d| over the trust region within the box (the amounts' bounds at x's
        // F0): b = r, A = -J.
        boundAmounts(x);
        minimizer::BoundedL1Problem lp;
        lp.rows = rows, lp.columns = n, lp.b = r;
        lp.a.resize(jacobian.size());
        for (std::size_t i = 0; i < jacobian.size(); ++i) lp.a[i] = -jacobian[i];
        for (int j = 0; j < n; ++j) {
            const double reach = radius * scaleOf(x[j]);
            lp.lower.push_back(std::min(0.0, std::max(lower[j] - x[j], -reach)));
            lp.upper.push_back(std::max(0.0, std::min(upper[j] - x[j], reach)));
        }
        const minimizer::BoundedL1Solution solved =
            minimizer::solveBoundedL1(lp, std::vector<double>(n, 0.0), kVertexSteps);
        if (!solved.optimal) runOut.vertexSteps = true;
        const double foreseen = reached - solved.cost;
        // The linearisation falls in no direction: x is where the L1 cost has its minimum.
        if (!(foreseen > 1e-13 * reached)) return;

        std::vector<double> next(n);
        bool atEdge = false;
        for (int j = 0; j < n; ++j) {
            next[j] = x[j] + solved.y[j];
            atEdge = atEdge || std::fabs(solved.y[j]) >= 0.5 * radius * scaleOf(x[j]);
        }
        clampToBox(next);
        solveLinear(next);
        std::vector<double> nextResiduals(rows);
        residualsAt(next, nextResiduals.data());
        const double c = l1Of(nextResiduals);
        if (c < reached) {
            const double ratio = (reached - c) / foreseen;
            x = std::move(next);
            r = std::move(nextResiduals);
            reached = c;
            if (ratio > 0.75 && atEdge) radius = std::min(2.0 * radius, kLargestRadius);
            if (ratio < 0.25) radius *= 0.25;
        } else {
            radius *= 0.25;
        }
    }
}

std::vector<std::size_t> CarPaintBRDFFitter::selectBest(const std::vector<ScoredSolution>& results, double bound) {
    std::vector<std::size_t> indices;
    double x = bound;
    for (std::size_t j = 0; j < results.size(); ++j) {
        const double cost = results[j].cost;
        if (cost < x) {
            indices.clear();
            indices.push_back(j);
            x = cost;
        } else if (cost == x) {
            indices.push_back(j);
        }
    }
    return indices;
}

CarPaintBRDFFitter::Solution CarPaintBRDFFitter::majorityVote(const std::vector<ScoredSolution>& results,
                                                              const std::vector<std::size_t>& indices,
                                                              utils::ProgressListener* listener) {
    if (indices.empty()) return Solution();
    if (indices.size() == 1) return results[indices.front()].solution;

    std::map<double, std::vector<std::size_t>> groups;
    for (const std::size_t j : indices) groups[voteKey(results[j].solution)].push_back(j);
    const auto smallestOf = [&](const std::vector<std::size_t>& group) {
        return results[*std::min_element(group.begin(), group.end())].solution;
    };
    if (groups.size() < 2) return smallestOf(indices);

    if (listener != nullptr)
        listener->logFormatted(
            boost::wformat(
                L"Found %s solutions with error %1.11f of which are %d numerically distinct in CPA2 BRDF fit\n") %
            indices.size() % results[indices.front()].cost % groups.size());
    std::vector<const std::vector<std::size_t>*> kept;
    std::size_t largest = 0;
    for (const auto& [key, group] : groups) {
        if (group.size() > largest) {
            largest = group.size();
            kept.clear();
        }
        if (group.size() == largest) kept.push_back(&group);
    }
    // Ties go to the smallest key: the map walks the keys in ascending order.
    if (kept.size() > 1 && listener != nullptr)
        listener->setActionText(
            ov::LocalizableString("CarPaintBRDFFitter", "Encountered ambiguous majority vote in CPA2 BRDF fit\n"));
    return smallestOf(*kept.front());
}

double CarPaintBRDFFitter::fit(unsigned numStarts, std::mt19937& engine, cpa2::CarPaintData& result, int norm,
                               utils::ProgressListener* listener) {
    std::vector<Solution> starts(numStarts);
    std::vector<ScoredSolution> results(numStarts);
    double best = std::numeric_limits<double>::infinity();
    const utils::ThreadCount threads =
        listener != nullptr ? listener->getThreadCount() : utils::ThreadCount::hardware();
    const double passWidth = 1.0 / static_cast<double>(maxLobes + 1);

    for (std::int32_t lobeCount = maxLobes; lobeCount >= 0; --lobeCount) {
        // Every pass reports into the same first slice of the listener's range.
        const utils::SubProgress progress(listener, 0.0, passWidth, std::wstring(), std::wstring());
        if (listener != nullptr) {
            if (listener->wasCanceled()) throw base::OperationCanceledException();
            listener->setActionTextFormatted(boost::wformat(L"BRDF fitting with %d lobes (%d threads)") % lobeCount %
                                             threads.getCount());
        }
        // All draws on this thread, in start order, so the thread count cannot change them.
        for (Solution& start : starts) {
            start = Solution();
            randomStart(lobeCount, engine, start);
        }
        if (lobeCount != maxLobes) std::fill(results.begin(), results.end(), ScoredSolution());

        std::vector<RunOut> ranOut(numStarts);
        utils::parallelFor(numStarts, 1, threads, "BRDF Fitting", [&](std::size_t j, std::size_t task) {
            Solution fitted = starts[j];
            const double cost = fitFromStart(fitted, norm, &ranOut[j]);
            results[j].solution = fitted;
            results[j].cost = cost;
            if (task == 0) progress.setProgress(static_cast<double>(j) / static_cast<double>(numStarts));
        });

        const std::vector<std::size_t> chosen = selectBest(results, best);
        // Each budget that ran out in a start says so, and whether the pass's best end is one of those.
        const auto warnRanOut = [&](bool RunOut::*budget, const std::wstring& what) {
            unsigned count = 0;
            for (const RunOut& r : ranOut) count += r.*budget ? 1u : 0u;
            if (count == 0) return;
            const bool best =
                std::any_of(chosen.begin(), chosen.end(), [&](std::size_t j) { return ranOut[j].*budget; });
            BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(base::logging::ESeverityBase::warning))
                << L"The car-paint BRDF fit with " << lobeCount << L" lobes ran out of " << what << L" in " << count
                << L" of " << numStarts << L" starts, "
                << (best ? L"its best end among them: that end may lie above its minimum"
                         : L"its best end not among them");
        };
        warnRanOut(&RunOut::rounds, (boost::wformat(L"its %d least-squares rounds") % kMaxRounds).str());
        warnRanOut(&RunOut::l1Steps, (boost::wformat(L"its %d L1 trust-region steps") % kL1Steps).str());
        warnRanOut(&RunOut::vertexSteps,
                   (boost::wformat(L"its %d vertex steps of a linear program") % kVertexSteps).str());
        if (chosen.empty()) {
            progress.log((boost::wformat(L"No better CPA2 fit with %d lobes found\n") % lobeCount).str());
        } else {
            best = results[chosen.front()].cost;
            static_cast<Solution&>(result) = majorityVote(results, chosen, progress.getListener());
        }
        if (best <= stopThreshold) break;
    }
    return best;
}

}  // namespace KORVELT::fitting::carpaint::v2
