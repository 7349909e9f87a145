#include "processing/carpaint/carpaint_brdf_fitter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

#include <boost/format.hpp>

#include "processing/brdf/clear_coat_models.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/carpaint/carpaint_fit_cost_function.h"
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

// Reweightings of the least-squares L1 fit: at most this many, each a full Levenberg-Marquardt
// run; and the floor of a residual's magnitude in its weight, relative to the mean magnitude.
constexpr int kMaxReweightings = 40;
constexpr double kReweightFloor = 1e-6;
// The compass search that ends the L1 fit: first and last step relative to a parameter's
// magnitude (at least the floor), and its budget of cost evaluations.
constexpr double kCompassFirstStep = 1e-3;
constexpr double kCompassLastStep = 1e-6;
constexpr double kCompassScaleFloor = 1e-2;
constexpr int kCompassEvaluations = 600;

using FresnelVariant = ov::SmartEnum<brdf::EFresnelVariantBase>;

// The residuals of the fit, each scaled by a fixed factor: with factors 1 / sqrt(|r|) taken at a
// point, their sum of squares is the L1 cost there, and its minimum moves towards the L1 one.
class ReweightedResiduals final : public minimizer::SimpleNonlinearCostFunction<double> {
public:
    ReweightedResiduals(CarPaintBRDFFitCostFunction& cost, const std::vector<double>& scale)
        : cost(cost), scale(scale) {}
    void setParameters(const double* values) override { cost.setParameters(values); }
    void getResidual(double* residuals) override {
        cost.computeCost(residuals);
        for (std::size_t i = 0; i < scale.size(); ++i) residuals[i] *= scale[i];
    }

private:
    CarPaintBRDFFitCostFunction& cost;
    const std::vector<double>& scale;
};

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

double CarPaintBRDFFitter::fitFromStart(Solution& start, int norm) const {
    const FresnelVariant fitVariant = fresnelVariant(brdf::EFresnelVariantBase::Schlick1994Normalized);
    CarPaintBRDFFitCostFunction cost(&samples, model, fitVariant, residualMode, start.numLobes, fixedF0 > 0.0f, fixedF0,
                                     fitNormalTilt, ior, nonRefractiveCoating, minHalfAngle);
    const FresnelVariant startVariant = start.fresnelVariant;
    const bool startNormalized =
        startVariant.isSet() && startVariant == brdf::EFresnelVariantBase::Schlick1994Normalized;
    const bool startPlain = startVariant.isSet() && startVariant == brdf::EFresnelVariantBase::Schlick1994;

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
    // The quasi-Newton minimizer stops on the L1 cost's kinks well short of its minimum (a
    // noise-free paint of this very model came back 20 % off). The L1 fit therefore starts as a
    // least-squares fit and is carried to the L1 minimum by reweighted least squares below.
    const int firstNorm = 2;
    const std::unique_ptr<minimizer::NonlinearMinimizer<double>> minimizer(
        minimizer::createNonlinearMinimizerDouble(firstNorm, &cost, static_cast<int>(x.size()), residualCount, nullptr,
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
    for (int round = 0; round < kMaxRounds; ++round) {
        std::vector<double> next = x;
        if (pulled) next[0] = kDiffuseRestart;
        minimizer->minimize(next.data(), nullptr, nullptr, 1e-6, maxIterations);
        const double c = costAt(next, firstNorm);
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
    if (norm == 1) reachL1Minimum(cost, x);

    // Back to the start's Fresnel convention.
    cost.unpackParameters(x.data(), start);
    for (int i = 0; i < lobes; ++i) {
        cpa2::CarPaintLobe& lobe = start.lobes[i];
        lobe.f0 = std::max(lobe.f0, kSmallestF0);
        if (startNormalized)
            lobe.amount = lobe.f0 * lobe.amount;
        else if (startPlain)
            lobe.amount = lobe.amount / lobe.f0;
    }
    start.fresnelVariant = startVariant;

    return costAt(x, norm);
}

void CarPaintBRDFFitter::reachL1Minimum(CarPaintBRDFFitCostFunction& cost, std::vector<double>& x) const {
    const std::size_t count = samples.size() + 1;
    // Least squares needs at least as many residuals as parameters.
    if (count < x.size()) return;
    std::vector<double> residuals(count), scale(count, 1.0);
    ReweightedResiduals reweighted(cost, scale);
    const std::unique_ptr<minimizer::NonlinearMinimizer<double>> minimizer(minimizer::createNonlinearMinimizerDouble(
        2, &reweighted, static_cast<int>(x.size()), static_cast<int>(count), nullptr,
        minimizer::NonlinearMinimizerKind::LevenbergMarquardt));
    minimizer->setGradientStep(kGradientStep);
    const auto l1At = [&](const std::vector<double>& p) {
        cost.setParameters(p.data());
        cost.computeCost(residuals.data());
        return minimizer::NormL<1>::cost(residuals.data(), count);
    };
    double reached = l1At(x);
    for (int round = 0; round < kMaxReweightings && reached > 0.0; ++round) {
        // Weights from the residuals at x (l1At left them there); the penalty keeps its step.
        const double floor = kReweightFloor * reached / static_cast<double>(count);
        for (std::size_t i = 0; i + 1 < count; ++i)
            scale[i] = 1.0 / std::sqrt(std::max(std::fabs(residuals[i]), floor));
        scale.back() = 1.0;
        std::vector<double> next = x;
        minimizer->minimize(next.data(), nullptr, nullptr, 1e-10, maxIterations);
        const double c = l1At(next);
        if (!(c < reached)) break;
        const bool small = c > reached * (1.0 - kSmallestGain);
        x = next;
        reached = c;
        if (small) break;
    }

    // The reweighting can stall a little short of a kink of the L1 cost, where its quadratic
    // model no longer holds. A compass search finishes: each parameter in turn is stepped either
    // way, a step that lowers the cost is kept and doubled, one that lowers it in neither
    // direction halved, until no step of the smallest size lowers it.
    std::vector<double> step(x.size());
    const auto scaleOf = [](double v) { return std::max(std::fabs(v), kCompassScaleFloor); };
    for (std::size_t i = 0; i < x.size(); ++i) step[i] = kCompassFirstStep * scaleOf(x[i]);
    for (int evaluations = 0; evaluations < kCompassEvaluations;) {
        bool open = false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (step[i] < kCompassLastStep * scaleOf(x[i])) continue;
            open = true;
            bool lowered = false;
            for (const double sign : {1.0, -1.0}) {
                std::vector<double> next = x;
                next[i] += sign * step[i];
                const double c = l1At(next);
                ++evaluations;
                if (c < reached) {
                    x = next;
                    reached = c;
                    lowered = true;
                    break;
                }
            }
            // A step that lowers the cost grows, so that a long valley is followed in few steps.
            step[i] *= lowered ? 2.0 : 0.5;
        }
        if (!open) break;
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

        utils::parallelFor(numStarts, 1, threads, "BRDF Fitting", [&](std::size_t j, std::size_t task) {
            Solution fitted = starts[j];
            const double cost = fitFromStart(fitted, norm);
            results[j].solution = fitted;
            results[j].cost = cost;
            if (task == 0) progress.setProgress(static_cast<double>(j) / static_cast<double>(numStarts));
        });

        const std::vector<std::size_t> chosen = selectBest(results, best);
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
