// The colour step, its linear solve and its robust refit.
#include "processing/fitting/brdffitting/color_fitting_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>

#include <boost/make_shared.hpp>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/color_fit_cost_function.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/minimizer/linear_minimizer.h"
#include "processing/svbrdffitting/robust_value.h"
#include "processing/utils/random_draws.h"

namespace KORVELT::fitting::brdffitting {

namespace {

using Solver = minimizer::LinearMinimizer<float>;

// Degrees per radian, 180 / pi, which brings the acos results of angleBin onto the scale of the
// bin edges.
constexpr double kDegrees = 57.29577951;
// Smallest mean diffuse or specular term that still determines a colour. Below it
// solveLinearColors treats that term as degenerate and drops its columns.
constexpr float kMinMeanTerm = 1e-5f;
constexpr float kMinSpecularLuminance = 1e-8f;
constexpr float kIntegralRowScale = 5000.0f;
constexpr float kLuminanceRowScale = 1000.0f;
// Bound on the condition number in the reduced passes only; the joint solve relies on its term
// checks instead.
constexpr float kMaxReducedCondition = 1000.0f;
constexpr int kMaxNonlinearIterations = 200;
// A diffuse colour below kColorOnBound lies on its lower bound; the nonlinear fit starts it at
// kColorStartInside.
constexpr float kColorOnBound = 1e-4f;
constexpr float kColorStartInside = 0.01f;

// Per-channel and per-row scratch: inline for the usual few channels, on the heap beyond.
template <typename T, std::size_t Inline = 64>
class Scratch {
public:
    // Sizes up to Inline stay in the object, so 64 floats need no allocation and 65 go to heap_.
    // data() chooses the buffer from size_ on each call instead of storing a pointer, so a copied
    // Scratch does not point into its source.
    explicit Scratch(std::size_t size, T fill = T(0)) : size_(size) {
        if (size > Inline) heap_.resize(size);
        std::fill_n(data(), size, fill);
    }
    T* data() { return size_ > Inline ? heap_.data() : inline_; }
    T& operator[](std::size_t i) { return data()[i]; }

private:
    std::size_t size_;
    T inline_[Inline];
    std::vector<T> heap_;
};

bool isFinite(float x) { return std::isfinite(x); }

}  // namespace

// A sample of s draws is free of outliers with probability (1 - outlierRatio)^s, and the count is
// how many draws make one such sample likely enough. For 3, 0.8 and 0.99 that is ln(0.01) / ln(1 -
// 0.008) = 573.3, truncated to 573. Both ratios must lie strictly between 0 and 1 to keep the
// logarithms finite and nonzero.
std::uint32_t ransacIterationCount(std::uint32_t sampleSize, double outlierRatio, double successProbability) {
    const double count = std::log(1.0 - successProbability) /
                         std::log(1.0 - std::pow(1.0 - outlierRatio, static_cast<double>(sampleSize)));
    return static_cast<std::uint32_t>(count);
}

ColorFittingStep::ColorFittingStep(const Metric* metric, float tolerance, const Model* model,
                                   const LuminanceRow& luminance, const ColorFittingOptions& options)
    : LinearColorFittingStep(metric, model, luminance, options.useIntegralSamples, options.integralWeighting),
      costFunction(boost::make_shared<ColorFitCostFunction>(model, metric)), tolerance(tolerance), options(options) {
    // The option is in degrees and the weight takes radians, so 80 becomes about 1.396. The weight
    // has to be in the scheme before execInternal prepares the sample data.
    if (options.viewAngleThreshold > 0.0)
        weightingScheme.addWeight(boost::make_shared<BrdfSampleWeightThresholdViewAngle>(
            static_cast<float>(options.viewAngleThreshold * 3.141592653589793 / 180.0), true));
}

ColorFittingStep::~ColorFittingStep() = default;

ColorDebbuggingStep::~ColorDebbuggingStep() = default;

// prepareSampleData comes first because it sets cachedColor and the cached terms and channels that
// the fits read. The empty set passed to fitColors means all colour samples. The per-sample errors
// of this first fit become the refit's candidates and threshold.
void ColorFittingStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    values.clear();
    iterations = 0;
    prepareSampleData(samples, data);
    sampleErrors.assign(cachedColor, 0.0f);
    const float e = fitColors(samples, data, sampleErrors.data(), {});
    error = options.useRansac ? refitColorsRansac(samples, data, sampleErrors, e) : e;
}

// Each angle counts the edges it has reached, so an angle equal to an edge belongs to the upper
// bin. A view of 30 and a light of 60 degrees give i = 1 and j = 2, hence bin 5. Only the first
// light is read, so the sample needs at least one. A NaN angle fails each comparison and counts as
// 0.
int ColorFittingStep::angleBin(const BrdfSampleRecord& sample) const {
    const double view = std::acos(static_cast<double>(sample.viewDirection[2])) * kDegrees;
    const double light = std::acos(static_cast<double>(sample.lights()[0].direction[2])) * kDegrees;
    const int i = int(viewBinEdges[0] <= view) + int(viewBinEdges[1] <= view);
    const int j = int(lightBinEdges[0] <= light) + int(lightBinEdges[1] <= light);
    return 3 * i + j;
}

// Averages, per angle bin, the ratio of a colour sample's luminance to its companion value;
// solveLinearColors multiplies the integral values by it. The list is walked in step with the
// cached channels, so first must be the record that belongs to cache index 0 and the list must
// hold count records.
void ColorFittingStep::computeIntegralCorrectionFactors(const BrdfSampleRecord* first, std::uint64_t count) {
    double sums[9] = {};
    std::uint64_t counts[9] = {};
    const BrdfSampleRecord* sample = first;
    for (std::uint64_t j = 0; j < count; ++j, sample = sample->next) {
        const BrdfChannelSample* channels = recordChannels(j);
        double L = 0.0;
        for (std::uint64_t c = 0; c < numChannels; ++c)
            L += luminanceRow[c] * static_cast<double>(channels[c].value);
        const double m = sample->companionValue;
        // Both values must exceed 0.001 before their ratio means anything, and ratios outside 0.5
        // to 1.5 are left out as mismatches. This also keeps the division away from zero.
        if (m > 0.001 && L > 0.001 && L / m > 0.5 && L / m < 1.5) {
            const int bin = angleBin(*sample);
            sums[bin] += L / m;
            ++counts[bin];
        }
    }
    // Bins without ratios borrow from their neighbours: leading ones take the first filled bin's
    // mean, later ones the last filled bin before them. With means of 1.1 in bin 2 and 0.9 in bin
    // 5 alone, bins 0 to 4 get 1.1 and bins 5 to 8 get 0.9. With no ratio at all, each factor is
    // 1.
    double fill = 1.0;
    for (int b = 0; b < 9; ++b)
        if (sums[b] > 0.0) {
            fill = sums[b] / static_cast<double>(counts[b]);
            break;
        }
    correctionFactors.assign(9, 1.0);
    for (int b = 0; b < 9; ++b) {
        if (counts[b] > 0) fill = sums[b] / static_cast<double>(counts[b]);
        correctionFactors[b] = fill;
    }
}

// The cost function must be initialised before its parameter count is asked for, since the count
// depends on the channels, the white mode and the sheen lobe. The fit runs on the packed vector x,
// and the record is written only after the unpacked colours prove finite, so a false return leaves
// its colours as they were.
bool ColorFittingStep::fitColorsNonlinear(const BrdfInputSamples& samples, data::FittingData& data) {
    costFunction->init(&samples, data, luminanceRow, options.whiteSpecular == 1, false, data.diffuseFactor);
    const int p = costFunction->getNumParameters();
    const std::unique_ptr<minimizer::NonlinearMinimizer<float>> solver(minimizer::createNonlinearMinimizer(
        2, costFunction.get(), p, static_cast<int>(numChannels), nullptr, minimizer::NonlinearMinimizerKind::Automatic));
    std::vector<float> x(static_cast<std::size_t>(p));
    // A diffuse colour on its lower bound sits on its packing's kink, where the difference
    // quotients cancel and the fit cannot leave it: a magenta diffuse of little luminance, left
    // at no diffuse part by the luminance fits, kept its colour in the specular part, 150 times
    // the truth's cost. It starts a little inside.
    std::vector<float> startDiffuse(data.diffuseColor, data.diffuseColor + numChannels);
    for (float& v : startDiffuse)
        if (v < kColorOnBound) v = kColorStartInside;
    costFunction->packParameters(x.data(), startDiffuse.data(), data.specularColor, data.sheenColor);
    iterations += solver->minimize(x.data(), nullptr, nullptr, tolerance, kMaxNonlinearIterations);
    const std::size_t n = numChannels;
    std::vector<float> d(n), s(n), h(n);
    costFunction->unpackParameters(x.data(), d.data(), s.data(), h.data());
    const bool sheen = model->hasSheenLobe();
    // A minimizer that ends at non-finite values has no colours to offer.
    if (!std::all_of(d.begin(), d.end(), isFinite) || !std::all_of(s.begin(), s.end(), isFinite) ||
        (sheen && !std::all_of(h.begin(), h.end(), isFinite)))
        return false;
    std::copy(d.begin(), d.end(), data.diffuseColor);
    std::copy(s.begin(), s.end(), data.specularColor);
    if (sheen) std::copy(h.begin(), h.end(), data.sheenColor);
    return true;
}

// Chooses the solver by mode, then measures the record's colours whether or not the solve
// succeeded. After a failure the error therefore describes the colours that were kept, and
// data.error = -1 is the sign of it. With no colour samples the fit is skipped without that mark.
float ColorFittingStep::fitColors(const BrdfInputSamples& samples, data::FittingData& data, float* errors,
                                  const std::vector<std::uint64_t>& used) {
    if (cachedColor > 0) {
        if (options.useIntegralSamples) computeIntegralCorrectionFactors(samples.getMultiChannelHead(), cachedColor);
        const bool ok = options.mode == 2
                            ? fitColorsNonlinear(samples, data)
                            : solveLinearColors(samples, data, data.diffuseColor, data.specularColor, used);
        if (!ok) data.error = -1.0f;
    }
    if (errors != nullptr) {
        // Residuals start at infinity so that a sample the error computation passes over ends with
        // an infinite error. refitColorsRansac relies on this to leave such samples out of its
        // candidates and inliers.
        residualScratch.assign(cachedColor, std::numeric_limits<float>::infinity());
        std::fill_n(errors, cachedColor, 0.0f);
    }
    const float n = static_cast<float>(numChannels);
    const std::vector<std::uint64_t>& order = metric->getChannelOrder();
    Scratch<float, 16> channelErrors(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        channelErrors[i] =
            computeChannelError(samples, data, order[i], errors != nullptr ? residualScratch.data() : nullptr);
        if (errors != nullptr)
            for (std::uint64_t j = 0; j < cachedColor; ++j) errors[j] += std::abs(residualScratch[j]) / n;
    }
    return minimizer::NormL<2>::cost(channelErrors.data(), order.size());
}

// Solves J (Td d + Ts s) = b in the least-squares sense, where J and b come from the metric and Td
// and Ts are a sample's diffuse and specular terms. It tries both colours jointly, or falls back
// to one colour with the other held at its incoming value. Integral and luminance rows may join
// the same system. The output arrays are written at the very end, after the last check.
bool ColorFittingStep::solveLinearColors(const BrdfInputSamples& samples, data::FittingData&, float* diffuse,
                                         float* specular, const std::vector<std::uint64_t>& used) {
    if (model->hasSheenLobe())
        throw std::runtime_error("linear color fitting is not implemented for Brdfs with sheen lobe.");
    const std::uint64_t n = numChannels;
    const std::uint64_t s = options.whiteSpecular == 1 ? 1 : n;
    const bool white = s == 1 && options.whiteSpecular == 1;
    Scratch<float> D(n), Sp(n);
    std::copy_n(diffuse, n, D.data());
    std::copy_n(specular, n, Sp.data());
    const std::uint64_t u = used.empty() ? cachedColor : used.size();
    // Each sample gives n equations for n + s unknowns. With three channels, a coloured specular
    // and a minimum of 4, 3u must reach 24, so 8 samples are needed; with a white specular it must
    // reach 16, so 6 suffice.
    if (static_cast<std::int64_t>(n * u) <
        static_cast<std::int64_t>(n + s) * static_cast<std::int64_t>(options.minEquationsPerParameter))
        return false;

    const std::uint64_t k = samples.getNumSingleChannelPointLightSamples();
    const bool luminanceRow1000 = options.regularizeSpecularLuminance || samples.getSampleFlag();
    // The most rows this solve can add. Integral samples without exactly one light are skipped
    // later, and a diffuse-only pass adds no luminance row.
    const std::int64_t rows = static_cast<std::int64_t>(n * u + (options.useIntegralSamples ? k : 0) +
                                                        (luminanceRow1000 ? 1 : 0));
    const bool nonNegative = options.mode == 1;

    // Luminances of the incoming colours. LS decides whether a specular part is solved at all and
    // is the target of the luminance row; both set the fade of the diffuse-only pass.
    float LD = 0.0f, LS = 0.0f;
    for (std::uint64_t c = 0; c < n; ++c) {
        LD += luminanceWeight(c) * D[c];
        LS += luminanceWeight(c) * Sp[c];
    }
    // Scales row and target alike, so it does not move the solution of the colour rows by
    // themselves. It sets their weight against the integral and luminance rows.
    const float X = 1.0f / static_cast<float>(u);
    auto usedIndex = [&](std::uint64_t i) { return used.empty() ? i : used[i]; };

    enum class Pass { Joint, DiffuseOnly, SpecularOnly };
    Pass pass;
    std::unique_ptr<Solver> solver;
    Scratch<float> J(n * n), b(n), row(n + s);
    // keepDiffuse is tested first and so wins when both keep options are set. An incoming specular
    // of practically no luminance is held as it is, and only the diffuse colour is solved.
    if (options.keepDiffuse) {
        pass = Pass::SpecularOnly;
    } else if (options.keepSpecular || LS < kMinSpecularLuminance) {
        pass = Pass::DiffuseOnly;
    } else {
        pass = Pass::Joint;
        solver.reset(minimizer::createLinearMinimizer(2, rows, static_cast<int>(n + s), nonNegative, false));
        Scratch<double, 16> dTerm(n), dCoef(n), sTerm(s), sCoef(s);
        for (std::uint64_t i = 0; i < u; ++i) {
            const std::uint64_t j = usedIndex(i);
            const float* terms = recordTerms(j);
            const float Td = terms[0], Ts = terms[1];
            const BrdfChannelSample* channels = recordChannels(j);
            metric->computeRowCoefficients(channels, n, J.data(), precomputeSlot(j));
            metric->computeRowTargets(channels, n, b.data(), precomputeSlot(j));
            // One equation per metric row r. Columns 0 to n - 1 are the diffuse unknowns and the
            // specular ones follow. The term sums gathered alongside skip the factor X, so that
            // the degeneracy test below sees the plain terms.
            for (std::uint64_t r = 0; r < n; ++r) {
                const float* Jr = J.data() + r * n;
                for (std::uint64_t c = 0; c < n; ++c) {
                    row[c] = Jr[c] * Td * X;
                    dTerm[c] += std::abs(Jr[c] * Td);
                    dCoef[c] += std::abs(Jr[c]);
                }
                // A white specular has one unknown shared by all channels, so its coefficient is
                // the row sum of J.
                if (white) {
                    float sumJ = 0.0f;
                    for (std::uint64_t c = 0; c < n; ++c) sumJ += Jr[c];
                    row[n] = sumJ * Ts * X;
                    sTerm[0] += std::abs(sumJ * Ts);
                    sCoef[0] += std::abs(sumJ);
                } else {
                    for (std::uint64_t c = 0; c < n; ++c) {
                        row[n + c] = Jr[c] * Ts * X;
                        sTerm[c] += std::abs(Jr[c] * Ts);
                        sCoef[c] += std::abs(Jr[c]);
                    }
                }
                solver->addEquation(row.data(), b[r] * X);
            }
        }
        bool diffuseDegenerate = false, specularDegenerate = false;
        for (std::uint64_t c = 0; c < n; ++c) {
            // Means of the terms weighted by |J|. Where a channel has no coefficients, 0 / 0 gives
            // NaN, which the isfinite tests below turn into a degenerate term.
            const double md = dTerm[c] / dCoef[c];
            const std::uint64_t sc = white ? 0 : c;
            const double ms = sTerm[sc] / sCoef[sc];
            // The specular share of the two means. With md = 0.3 and ms = 0.1 it is 0.25, so a
            // threshold of 0.3 makes the specular term degenerate while the diffuse share of 0.75
            // passes. One failing channel is enough to drop the term for all of them.
            const double rs = ms / (md + ms);
            addValue("mean specular term", ms);
            addValue("relative specular term", rs);
            if (!std::isfinite(md) || md < kMinMeanTerm || options.relativeTermThreshold > 1.0 - rs)
                diffuseDegenerate = true;
            if (!std::isfinite(ms) || ms < kMinMeanTerm || options.relativeTermThreshold > rs)
                specularDegenerate = true;
        }
        addValue("degenerated diffuse term", diffuseDegenerate ? 1.0 : 0.0);
        addValue("degenerated specular term", specularDegenerate ? 1.0 : 0.0);
        // The specular test comes first, so when both terms are degenerate the diffuse colour is
        // the one solved.
        if (specularDegenerate)
            pass = Pass::DiffuseOnly;
        else if (diffuseDegenerate)
            pass = Pass::SpecularOnly;
        // The joint rows have n + s columns and do not fit a reduced system, so they are dropped
        // and built anew below.
        if (pass != Pass::Joint) solver.reset();
    }

    // The reduced passes: the kept colour's part taken off the values, rows of the other colour.
    if (pass != Pass::Joint) {
        const bool diffusePass = pass == Pass::DiffuseOnly;
        solver.reset(minimizer::createLinearMinimizer(2, rows, static_cast<int>(diffusePass ? n : s), nonNegative,
                                                      true));
        Scratch<BrdfChannelSample, 16> copy(n, BrdfChannelSample{0.0f, 0.0f});
        for (std::uint64_t i = 0; i < u; ++i) {
            const std::uint64_t j = usedIndex(i);
            const float* terms = recordTerms(j);
            const float Td = terms[0], Ts = terms[1];
            const BrdfChannelSample* channels = recordChannels(j);
            // Samples that the kept specular dominates fade out of the diffuse rows.
            const float q = diffusePass ? LS * Ts / std::max(0.01f, LD * Td) : 0.0f;
            // q compares the luminance of the kept specular part with the diffuse part, the latter
            // floored at 0.01 to avoid dividing by zero. Parts of 0.2 and 0.1 give q = 2 and a
            // weight factor of exp(-2), about 0.135. A specular-only pass keeps the full weights.
            const float fade = diffusePass ? std::exp(-q * q / 2.0f) : 1.0f;
            for (std::uint64_t c = 0; c < n; ++c)
                copy[c] = {channels[c].value - (diffusePass ? Ts * Sp[c] : Td * D[c]), channels[c].weight * fade};
            // The values and weights now differ from the cached channels, so the metric gets no
            // precompute slot and works from the copy itself.
            metric->computeRowCoefficients(copy.data(), n, J.data(), nullptr);
            metric->computeRowTargets(copy.data(), n, b.data(), nullptr);
            for (std::uint64_t r = 0; r < n; ++r) {
                const float* Jr = J.data() + r * n;
                if (diffusePass) {
                    for (std::uint64_t c = 0; c < n; ++c) row[c] = Jr[c] * Td * X;
                } else if (white) {
                    float sumJ = 0.0f;
                    for (std::uint64_t c = 0; c < n; ++c) sumJ += Jr[c];
                    row[0] = sumJ * Ts * X;
                } else {
                    for (std::uint64_t c = 0; c < n; ++c) row[c] = Jr[c] * Ts * X;
                }
                solver->addEquation(row.data(), b[r] * X);
            }
        }
    }

    const std::uint64_t columns = pass == Pass::Joint ? n + s : pass == Pass::DiffuseOnly ? n : s;
    const std::uint64_t specularOffset = pass == Pass::Joint ? n : 0;
    // Each integral sample adds one equation on the luminance of the modelled colour. It needs
    // correctionFactors filled by computeIntegralCorrectionFactors, which fitColors calls before
    // the solve.
    if (options.useIntegralSamples) {
        const BrdfSampleRecord* sample = samples.getSingleChannelHead();
        for (std::uint64_t i = 0; i < k && i < cachedIntegral; ++i, sample = sample->next) {
            // The loop header still advances both i and sample here, which keeps the list aligned
            // with the cache, where integral records follow the cachedColor colour records.
            if (sample->lightCount != 1) continue;
            const std::uint64_t j = cachedColor + i;
            const float* terms = recordTerms(j);
            const float Td = terms[0], Ts = terms[1];
            const BrdfChannelSample& channel = recordChannels(j)[0];
            // The root is taken because least squares squares the row, which makes the sample's
            // weight enter once.
            const float a = std::sqrt(channel.weight) * kIntegralRowScale / static_cast<float>(k);
            float t = static_cast<float>(correctionFactors[static_cast<std::size_t>(angleBin(*sample))]) * channel.value;
            std::fill_n(row.data(), columns, 0.0f);
            for (std::uint64_t c = 0; c < n; ++c) {
                const float l = luminanceWeight(c);
                if (pass != Pass::SpecularOnly) row[c] = l * Td * a;
                // Adds instead of assigning because in white mode all channels fall into the same
                // column, which then collects the sum of l Ts a. This is why the row is zeroed for
                // each sample.
                if (pass != Pass::DiffuseOnly) row[specularOffset + (white ? 0 : c)] += l * Ts * a;
                // In a reduced pass the held colour has no column, so its luminance moves to the
                // target side.
                if (pass == Pass::DiffuseOnly) t -= l * Ts * Sp[c];
                if (pass == Pass::SpecularOnly) t -= l * Td * D[c];
            }
            solver->addEquation(row.data(), t * a);
        }
    }
    // Pulls the luminance of the solved specular towards its incoming value LS, leaving its hue to
    // the colour rows. A diffuse-only pass has no specular columns to hold the row.
    if (luminanceRow1000 && pass != Pass::DiffuseOnly) {
        std::fill_n(row.data(), columns, 0.0f);
        for (std::uint64_t c = 0; c < n; ++c)
            row[specularOffset + (white ? 0 : c)] += luminanceWeight(c) * kLuminanceRowScale;
        solver->addEquation(row.data(), LS * kLuminanceRowScale);
    }

    Scratch<float> x(columns);
    float condition = 0.0f;
    // A throwing solver, a non-finite unknown or a badly conditioned reduced system each return
    // false before anything is copied out, so the caller's colours survive.
    try {
        condition = solver->solve(x.data());
    } catch (...) {
        std::fputs("  [Color fitting] Warning: Least squares solve failed; using integral solution.\n", stdout);
        std::fflush(stdout);
        return false;
    }
    for (std::uint64_t p = 0; p < columns; ++p)
        if (!std::isfinite(x[p])) return false;
    ++iterations;
    if (pass != Pass::Joint && condition > kMaxReducedCondition) return false;

    // A held colour is not written back. A white result is spread over all n channels.
    if (pass != Pass::SpecularOnly) std::copy_n(x.data(), n, diffuse);
    if (pass != Pass::DiffuseOnly)
        for (std::uint64_t c = 0; c < n; ++c) specular[c] = x[specularOffset + (white ? 0 : c)];
    return true;
}

// Fits many random triples, keeps the largest set of samples that agrees with one of them and
// refits to that set. The result stays only if it lowers the error over all samples, which is
// comparable because both errors come from fitColors.
float ColorFittingStep::refitColorsRansac(const BrdfInputSamples& samples, data::FittingData& data,
                                          const std::vector<float>& errors, float previousError) {
    const std::uint64_t n = numChannels;
    const std::vector<float> savedDiffuse(data.diffuseColor, data.diffuseColor + n);
    const std::vector<float> savedSpecular(data.specularColor, data.specularColor + n);
    const std::uint32_t count = ransacIterationCount(3, 0.8, 0.99);

    std::vector<std::uint64_t> candidates;
    for (std::uint64_t j = 0; j < cachedColor && j < errors.size(); ++j)
        if (std::isfinite(errors[j])) candidates.push_back(j);
    // Triples drawn from three candidates would all be the same one, so at least four are needed.
    if (candidates.size() < 4) return previousError;
    const std::uint64_t m = candidates.size();
    std::vector<float> candidateErrors;
    for (std::uint64_t j : candidates) candidateErrors.push_back(errors[j]);
    // A sample counts as an inlier when its error under a trial stays below this robust value of
    // the first fit's errors.
    const float threshold = computeRobustValue(candidateErrors);

    std::vector<std::uint64_t> best;
    // The fixed seed repeats the same draws on each run, so equal input gives equal colours.
    std::mt19937 engine(5489u);
    std::vector<float> trial(cachedColor);
    for (std::uint32_t it = 0; it < count; ++it) {
        utils::shuffle(candidates, engine);
        // The first three entries after a shuffle are three distinct samples.
        const std::vector<std::uint64_t> subset(candidates.begin(), candidates.begin() + 3);
        std::fill(trial.begin(), trial.end(), 0.0f);
        // Each trial writes its colours straight into data, so the copies saved above are the way
        // back.
        fitColors(samples, data, trial.data(), subset);
        std::vector<std::uint64_t> inliers;
        for (std::uint64_t j = 0; j < cachedColor; ++j)
            if (std::abs(trial[j]) < threshold) inliers.push_back(j);
        // The strict comparison keeps the earlier set on a tie.
        if (inliers.size() > best.size()) best = std::move(inliers);
    }
    // If no trial had an inlier, best is empty, which fitColors takes as all samples.
    const float refit = fitColors(samples, data, nullptr, best);
    // A NaN refit error compares false, so it too restores the saved colours.
    const bool gained = previousError > refit;
    addValue("ransac-success", gained ? 1.0 : 0.0);
    if (!gained) {
        std::copy(savedDiffuse.begin(), savedDiffuse.end(), data.diffuseColor);
        std::copy(savedSpecular.begin(), savedSpecular.end(), data.specularColor);
        return previousError;
    }
    addValue("ransac-consensus", static_cast<double>(best.size()));
    // A fraction of the candidates, so 60 of 80 gives 0.75.
    addValue("ransac-consensus-percent", static_cast<double>(best.size()) / static_cast<double>(m));
    addValue("ransac-valid-samples", static_cast<double>(m));
    addValue("ransac-error-delta", static_cast<double>(refit - previousError));
    addValue("ransac-threshold", static_cast<double>(threshold));
    return refit;
}

}  // namespace KORVELT::fitting::brdffitting
