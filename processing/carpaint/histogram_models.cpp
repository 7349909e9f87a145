/*
 * Describes each channel's values by a scaled Gaussian and shifts pixel values from one such
 * distribution to another. fitModel turns a histogram into a model by minimising GaussFitErrorFn
 * over arrays that fitModel itself owns, and interpolateModels blends finished models by weight.
 * adjustImage then hands one source and one target model per channel to adjustValues, which
 * rewrites the pixels in place. Fitted and blended models both come out of makeModel, which keeps
 * sigma and its inverse in step.
 */
#include "processing/carpaint/histogram_models.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <locale>
#include <memory>
#include <stdexcept>

#include "libs/base/string_conversion.h"
#include "libs/image/image.h"
#include "processing/utils/numeric_routines.h"

namespace KORVELT::fitting::carpaint::texsynth {

void HistogramAdjustmentMethod::adjustImage(const std::vector<HistogramModelPtr>& source,
                                            const std::vector<HistogramModelPtr>& target,
                                            ov::Image<float>& image) const {
    // These checks come before the empty-image return, so an empty image with mismatched or null
    // models still throws. They cover all channels before the first pixel changes; the kind of
    // each model is left to adjustValues.
    const std::uint64_t channels = image.getChannels();
    if (source.size() != channels || target.size() != channels)
        throw std::runtime_error("Image channel count does not match models");
    for (std::uint64_t c = 0; c < channels; ++c)
        if (!source[c] || !target[c]) throw std::runtime_error("Unsupported models");
    if (image.isEmpty()) return;
    const std::size_t pixels = image.getWidth() * image.getHeight() * image.getDepth();
    // Channels are interleaved: with three of them, channel 1 is read at offsets 1, 4, 7 and so
    // on.
    for (std::uint64_t c = 0; c < channels; ++c)
        adjustValues(*source[c], *target[c], image.data() + c, pixels, channels);
}

// ---------------------------------------------------------------------------------------------

void NormalDistribHistogramModel::save(const std::wstring& path) const {
    std::ofstream out(ov::to_utf8(path), std::ios::out | std::ios::trunc);
    if (!out) return;
    // The classic locale keeps the decimal separator a dot whatever the global locale is. The
    // model's range is not part of the line.
    out.imbue(std::locale::classic());
    out << sigma << " " << mean << " " << amplitude << std::endl;
}

utils::Histogram1D& NormalDistribHistogramModel::toHistogram(utils::Histogram1D& out, std::size_t bins) const {
    out.setRange(bins, min, max);
    const float step = out.getBinWidth();
    for (std::size_t i = 0; i < bins; ++i) {
        const float centre = (static_cast<float>(i) + 0.5f) * step + min;
        const float z = (centre - mean) / sigma;
        const double value = amplitude * std::exp(-0.5f * z * z);
        // Counts are truncated: an amplitude of 100 gives 100 at the mean and 60 (from 60.65) one
        // sigma away. A NaN fails the comparison and becomes 0, since converting it to an integer
        // is undefined.
        out.setCount(i, value > 0.0 ? static_cast<std::uint64_t>(value) : 0);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

double GaussFitErrorFn::sigmaFromLog(double logSigma) {
    const double s = std::exp(logSigma);
    // Both branches meet at 2e-6, and the result cannot fall below that: s = 1e-6 gives 3e-6, and
    // s near 0 gives almost 4e-6. The division by sigma in computeCost therefore stays finite
    // however far down the solver goes.
    return s < 2e-6 ? 4e-6 - s : s;
}

void GaussFitErrorFn::setParameters(const double* p) {
    sigma = sigmaFromLog(p[0]);
    mean = p[1];
    // The solver may step to a negative amplitude, so its raw parameters need this same fabs, and
    // sigmaFromLog, before use; fitModel applies both to its best result.
    amplitude = std::fabs(p[2]);
}

void GaussFitErrorFn::computeCost(double* out) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double z = (x[i] - mean) / sigma;
        sum += std::fabs(amplitude * std::exp(-0.5 * z * z) - y[i]);
    }
    // The penalty is one constant, however far outside the range the mean lies.
    if (!(mean >= lower && mean <= upper)) sum += 1000.0;
    *out = sum;
}

// ---------------------------------------------------------------------------------------------

namespace {

std::shared_ptr<NormalDistribHistogramModel> makeModel(float min, float max, double sigma, double mean,
                                                       double amplitude) {
    auto model = std::make_shared<NormalDistribHistogramModel>();
    model->min = min;
    model->max = max;
    model->sigma = static_cast<float>(sigma);
    // Taken from the sigma already rounded to float, so the pair matches what adjustValues
    // multiplies by.
    model->invSigma = 1.0f / model->sigma;
    model->mean = static_cast<float>(mean);
    model->amplitude = amplitude;
    return model;
}

}  // namespace

HistogramModelPtr NormalDistribAdjustmentMethod::fitModel(const utils::Histogram1D& histogram) const {
    const std::vector<std::uint64_t>& counts = histogram.getCounts();
    const std::size_t n = counts.size();
    const float min = histogram.getMin();
    const float max = histogram.getMax();
    const float step = histogram.getBinWidth();
    // The cost function keeps plain pointers into these arrays, so they must neither be resized
    // nor destroyed while the solver runs.
    std::vector<double> x(n), y(n);
    double peak = 0.0;
    double mode = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>((static_cast<float>(i) + 0.5f) * step + min);
        y[i] = static_cast<double>(counts[i]);
        // Strictly greater, so among equally high bins the lowest one becomes the starting mean.
        if (y[i] > peak) {
            peak = y[i];
            mode = x[i];
        }
    }
    // Without counts there is nothing to scale to and the fit would turn the model into NaN.
    if (!(peak > 0.0)) return makeModel(min, max, 1e-4, 0.5 * (static_cast<double>(min) + max), 0.0);
    // A range of no width holds values all equal to its one point: nothing to fit, and no step
    // of the fit could tell one mean from another.
    if (!(max > min)) return makeModel(min, max, 1e-4, min, peak);

    // Brings the highest bin to 2 whatever the pixel count, so the fit works on the same scale for
    // small and large images. With a peak of 500 the scale is 0.004, and the final division turns
    // a fitted 2 back into 500.
    const double scale = 2.0 / peak;
    for (double& v : y) v *= scale;
    GaussFitErrorFn cost(x.data(), y.data(), n, min, max);
    const std::unique_ptr<minimizer::NonlinearMinimizer<double>> solver(
        minimizer::createNonlinearMinimizerDouble(1, &cost, 3, 1, nullptr, minimizer::NonlinearMinimizerKind::Automatic));

    // The fit is repeated from widths spread over several orders of magnitude, because a local
    // search from one start can settle in a poor minimum.
    const double starts[] = {1e-5, 1e-4, 1e-3, 0.01, 0.1, 0.5};
    // Stands as the result if no start yields a finite error: the mode, the peak height and a
    // sigma raised to the 1e-4 floor below.
    double best[3] = {std::log(starts[0]), mode, scale * peak};
    double bestError = std::numeric_limits<double>::infinity();
    for (const double s : starts) {
        double p[3] = {std::log(s), mode, scale * peak};
        solver->setGradientStep((static_cast<double>(max) - min) * 1e-6);
        solver->minimize(p, nullptr, nullptr, 1e-8, 200);
        double error = 0.0;
        cost.setParameters(p);
        cost.computeCost(&error);
        // Strictly smaller: the earlier (narrower) start keeps a tie.
        if (error < bestError) {
            bestError = error;
            std::copy(p, p + 3, best);
        }
    }
    double sigma = GaussFitErrorFn::sigmaFromLog(best[0]);
    if (sigma <= 1e-4) sigma = 1e-4;
    return makeModel(min, max, sigma, best[1], std::fabs(best[2]) / scale);
}

HistogramModelPtr NormalDistribAdjustmentMethod::interpolateModels(
    const std::vector<std::pair<HistogramModelPtr, float>>& models) const {
    double total = 0.0, sigma = 0.0, mean = 0.0, amplitude = 0.0;
    float min = std::numeric_limits<float>::infinity();
    float max = -std::numeric_limits<float>::infinity();
    for (const auto& [model, weight] : models) {
        const auto* normal = dynamic_cast<const NormalDistribHistogramModel*>(model.get());
        // A null pointer also ends up here, as dynamic_cast passes null through.
        if (normal == nullptr) continue;
        const double w = weight;
        total += w;
        sigma += w * normal->sigma;
        mean += w * normal->mean;
        amplitude += w * normal->amplitude;
        // The blended range is the union of the ranges, and a weight of 0 still widens it.
        min = std::min(min, normal->min);
        max = std::max(max, normal->max);
    }
    if (total > 0.0) {
        // Dividing by the accepted weights means they need not sum to 1: means 0.2 and 0.6 with
        // weights 1 and 3 give 2.0 / 4 = 0.5.
        sigma /= total;
        mean /= total;
        amplitude /= total;
    } else {
        sigma = mean = amplitude = 0.0;
    }
    return makeModel(min, max, sigma, mean, amplitude);
}

void NormalDistribAdjustmentMethod::adjustValues(const HistogramModel& source, const HistogramModel& target,
                                                 float* values, std::size_t count, std::size_t stride) const {
    const auto* s = dynamic_cast<const NormalDistribHistogramModel*>(&source);
    const auto* t = dynamic_cast<const NormalDistribHistogramModel*>(&target);
    if (s == nullptr || t == nullptr) throw std::runtime_error("Unsupported models");
    const float a = 1.0f / (s->sigma * blendWidth);
    for (std::size_t j = 0; j < count; ++j) {
        float& v = values[j * stride];
        const float d = (s->mean - v) * a;
        // w is 1 at the source mean and 0 at blendWidth sigmas; beyond that it is negative and the
        // value is kept. With source mean 0.5 and sigma 0.1, target 0.6 and 0.2, and blendWidth 2,
        // v = 0.6 has d = -0.5 and w = 0.75; its full move is 0.8, so it becomes 0.75 * 0.8 + 0.25
        // * 0.6 = 0.75.
        const float w = 1.0f - d * d;
        // Both sides computed and one selected, which the compiler turns into a branch-free move.
        const float moved = ((v - s->mean) * s->invSigma * t->sigma + t->mean) * w + (1.0f - w) * v;
        v = w > 0.0f ? moved : v;
    }
}

}  // namespace KORVELT::fitting::carpaint::texsynth
