// The chromaticity fit of the linear colour model.
#include "processing/fitting/brdffitting/linear_model_color_fitting_step.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/brdf_terms.h"
#include "processing/utils/random_draws.h"

namespace KORVELT::fitting::brdffitting {

namespace {
// Upper limit of a sample's weight, so that a few very heavy samples cannot outweigh the rest
// without bound.
constexpr float kMaxChromaWeight = 100.0f;
}  // namespace

// Passes no metric: this step computes its terms directly and uses neither the sample cache nor
// the error functions.
LinearModelColorFittingStep::LinearModelColorFittingStep(const Model* model, const LuminanceRow& luminance)
    : LinearColorFittingStep(nullptr, model, luminance, false, false) {}

// About two thirds of m, rounded down, but at least 2: 10 samples give 6, 5 give 3, and 3 give 2.
std::uint64_t LinearModelColorFittingStep::subsetSize(std::uint64_t m) const {
    const auto k = static_cast<std::uint64_t>(static_cast<double>(m) * subsetFraction);
    return k < 3 ? 2 : k;
}

// The same data gives the same seed and so the same draws: 0.25 becomes 2500, and -0.25 wraps to
// 4294964796. NaN has to leave early because the clamp would let it through to the integer
// conversion, which is undefined for it.
std::uint32_t LinearModelColorFittingStep::seedFrom(float chromaticity) {
    const double x = std::trunc(static_cast<double>(chromaticity) * 10000.0);
    if (std::isnan(x)) return 0;
    const double clamped = std::clamp(x, -2147483648.0, 2147483647.0);
    // As an int seed would convert: negative values wrap modulo 2^32.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(clamped));
}

// Euclidean distance over the channels between mixed and measured chromaticity. The sample's
// weight is left out, so the inlier limit means the same for each sample.
float LinearModelColorFittingStep::chromaticityResidual(const ChromaticitySample& sample,
                                                        const ChromaticitySolution& solution) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < solution.diffuse.size(); ++c) {
        const float r = sample.specularShare * solution.specular[c] + sample.diffuseShare * solution.diffuse[c] -
                        sample.chromaticity[c];
        sum += r * r;
    }
    return std::sqrt(sum);
}

// Solves for 2N unknowns, the diffuse chromaticity in the first N columns and the specular in the
// rest. Each sample gives N rows and two more hold the sums, so 10 samples of 3 channels make a 32
// x 6 system. The list must not be empty, or the mean divides by zero.
float LinearModelColorFittingStep::fitChromaticities(const std::vector<ChromaticitySample>& list, std::uint64_t n,
                                                     ChromaticitySolution& solution) const {
    const auto m = static_cast<Eigen::Index>(list.size());
    const auto N = static_cast<Eigen::Index>(n);
    Eigen::MatrixXf A = Eigen::MatrixXf::Zero(N * m + 2, 2 * N);
    Eigen::VectorXf b = Eigen::VectorXf::Zero(N * m + 2);
    for (Eigen::Index i = 0; i < m; ++i) {
        const ChromaticitySample& s = list[static_cast<std::size_t>(i)];
        // Least squares squares each row, so the root makes the weight act linearly on the squared
        // residual.
        const float w = std::sqrt(s.weight);
        for (Eigen::Index c = 0; c < N; ++c) {
            A(i * N + c, c) = w * s.diffuseShare;
            A(i * N + c, N + c) = w * s.specularShare;
            b(i * N + c) = w * s.chromaticity[c];
        }
    }
    // Each chromaticity sums to 1.
    const float e = 5.0f * static_cast<float>(m);
    // The factor grows with the number of samples, so that a long list does not drown out the two
    // sum rows.
    A.block(N * m, 0, 1, N).setConstant(e);
    A.block(N * m + 1, N, 1, N).setConstant(e);
    b(N * m) = e;
    b(N * m + 1) = e;
    // Pivoting QR still yields a solution when the columns are dependent, as when all samples
    // share one diffuse-to-specular ratio.
    const Eigen::VectorXf x = A.colPivHouseholderQr().solve(b);
    solution.diffuse.assign(x.data(), x.data() + N);
    solution.specular.assign(x.data() + N, x.data() + 2 * N);
    // The sum rows are met only approximately, so each part is divided by its actual sum before
    // the residuals are measured.
    for (std::vector<float>* v : {&solution.diffuse, &solution.specular}) {
        float sum = 0.0f;
        for (float y : *v) sum += y;
        for (float& y : *v) y /= sum;
    }
    float weighted = 0.0f, weights = 0.0f;
    for (const ChromaticitySample& s : list) {
        weighted += s.weight * chromaticityResidual(s, solution);
        weights += s.weight;
    }
    return weighted / weights;
}

// Each trial fits a random subset, gathers the samples of the whole list that agree with it,
// refits on those and keeps the fit of lowest residual. The list must not be empty, as its first
// entry seeds the draws.
void LinearModelColorFittingStep::findColorSolution(const std::vector<ChromaticitySample>& list, std::uint64_t n,
                                                    float* diffuse, float* specular) const {
    const std::uint64_t m = list.size();
    const std::uint64_t k = subsetSize(m);
    std::mt19937 engine(seedFrom(list.front().chromaticity[0]));
    float best = std::numeric_limits<float>::infinity();
    ChromaticitySolution solution;
    std::vector<std::uint64_t> order(m);
    std::vector<ChromaticitySample> drawn, inliers;
    for (std::int32_t t = 0; t < trials; ++t) {
        for (std::uint64_t i = 0; i < m; ++i) order[i] = i;
        drawn.clear();
        for (std::uint64_t j = 0; j < k; ++j) {
            // Draws without repeats: the chosen index is swapped behind the range still open. With
            // 5 samples the first draw covers positions 0 to 4, the second 0 to 3.
            const std::uint64_t pos = utils::uniformIndex(engine, m - j);
            drawn.push_back(list[order[pos]]);
            std::swap(order[pos], order[m - 1 - j]);
        }
        fitChromaticities(drawn, n, solution);
        inliers.clear();
        for (const ChromaticitySample& s : list)
            if (chromaticityResidual(s, solution) < inlierThreshold) inliers.push_back(s);
        if (inliers.size() < k) continue;
        const float r = fitChromaticities(inliers, n, solution);
        // An equal residual keeps the earlier trial, and a NaN one is not taken.
        if (r < best) {
            std::copy(solution.diffuse.begin(), solution.diffuse.end(), diffuse);
            std::copy(solution.specular.begin(), solution.specular.end(), specular);
            best = r;
        }
    }
    if (!std::isfinite(best)) throw std::runtime_error("Could not find any valid color solution");
}

// A colour of luminance 0.4 with target 0.2 is halved in each channel, which keeps its
// chromaticity.
void LinearModelColorFittingStep::scaleToLuminance(float* color, std::uint64_t n, float target) const {
    float L = 0.0f;
    for (std::uint64_t c = 0; c < n; ++c) L += luminanceWeight(c) * color[c];
    if (L == 0.0f) {
        std::fill_n(color, n, target);
        return;
    }
    const float f = target / L;
    for (std::uint64_t c = 0; c < n; ++c) color[c] *= f;
}

// Takes geometry and the diffuse and specular amounts from data as already fitted, and writes only
// the two colours.
void LinearModelColorFittingStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    const std::uint64_t n = samples.getNumChannels();
    const std::uint64_t count = samples.getNumSamples();
    // Sized once in advance, because the list entries keep pointers into it that a reallocation
    // would break.
    std::vector<float> chromaticities(count * n);
    std::vector<ChromaticitySample> list;
    const BrdfSampleRecord* record = samples.getMultiChannelHead();
    for (std::uint64_t j = 0; j < count; ++j, record = record->next) {
        const BrdfTerms t = computeBrdfTerms(*model, *record, data);
        const BrdfChannelSample* channels = record->channels();
        float w = kMaxChromaWeight, s = 0.0f;
        for (std::uint64_t c = 0; c < n; ++c) {
            w = std::min(w, channels[c].weight);
            s += channels[c].value;
        }
        const float terms = t.diffuse + t.specular;
        // Keeps the divisions below away from zero; written as a negated test so that a NaN sum is
        // rejected too.
        if (!(w > minSampleWeight && s > minValueSum && terms > minValueSum)) continue;
        float* chroma = chromaticities.data() + j * n;
        for (std::uint64_t c = 0; c < n; ++c) chroma[c] = channels[c].value / s;
        list.push_back({t.diffuse / terms, t.specular / terms, chroma, w});
    }
    if (list.size() > 2) {
        // The fit goes to temporaries, so an exception from findColorSolution leaves the record's
        // colours unchanged.
        std::vector<float> d(n), sp(n);
        findColorSolution(list, n, d.data(), sp.data());
        scaleToLuminance(d.data(), n, data.diffuseAmount);
        scaleToLuminance(sp.data(), n, data.specularAmount);
        std::copy(d.begin(), d.end(), data.diffuseColor);
        std::copy(sp.begin(), sp.end(), data.specularColor);
    } else {
        // With two usable samples or fewer the colours become neutral, each channel holding the
        // integral amount.
        std::fill_n(data.diffuseColor, n, data.diffuseAmount);
        std::fill_n(data.specularColor, n, data.specularAmount);
    }
}

}  // namespace KORVELT::fitting::brdffitting
