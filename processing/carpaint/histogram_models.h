// Per-channel value distributions of flake textures: a Gaussian fitted to a channel's histogram,
// weighted blends of such models, and the remapping of pixel values from one model to another,
// with which patches of two measured directions are made to look like an intermediate of both.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "processing/minimizer/nonlinear_minimizer.h"

namespace ov {
template <class T>
class Image;
}
namespace KORVELT::utils {
class Histogram1D;
}

namespace KORVELT::fitting::carpaint::texsynth {

class HistogramModel {
public:
    virtual ~HistogramModel() = default;
    // One text line with the model's parameters; a file that cannot be opened gets nothing.
    virtual void save(const std::wstring& path) const = 0;
    // The model tabulated over its range in `bins` bins.
    virtual utils::Histogram1D& toHistogram(utils::Histogram1D& out, std::size_t bins) const = 0;
};

using HistogramModelPtr = std::shared_ptr<HistogramModel>;

class HistogramAdjustmentMethod {
public:
    virtual ~HistogramAdjustmentMethod() = default;
    // The bin count used when a model is tabulated.
    virtual int getModelSampleCount() const = 0;
    virtual HistogramModelPtr fitModel(const utils::Histogram1D& histogram) const = 0;
    virtual HistogramModelPtr interpolateModels(const std::vector<std::pair<HistogramModelPtr, float>>& models) const = 0;
    // Remaps `count` values read `stride` floats apart, in place, each by itself (no value's
    // result depends on another's or on its place: synthesis adjusts a patch before mirroring).
    virtual void adjustValues(const HistogramModel& source, const HistogramModel& target, float* values,
                              std::size_t count, std::size_t stride) const = 0;

    // Channel c of every pixel from source[c] to target[c]. std::runtime_error "Image channel
    // count does not match models" unless both lists have one model per channel.
    void adjustImage(const std::vector<HistogramModelPtr>& source, const std::vector<HistogramModelPtr>& target,
                     ov::Image<float>& image) const;
};

class NormalDistribHistogramModel : public HistogramModel {
public:
    void save(const std::wstring& path) const override;
    utils::Histogram1D& toHistogram(utils::Histogram1D& out, std::size_t bins) const override;

    float min = 0.0f;
    float max = 0.0f;
    float sigma = 0.0f;
    float invSigma = 0.0f;
    float mean = 0.0f;
    double amplitude = 0.0;  // the peak height in histogram counts
};

// Gaussian models; values within k source sigmas of the source mean move to the same standard
// score under the target, the move fading out quadratically towards k sigmas.
class NormalDistribAdjustmentMethod : public HistogramAdjustmentMethod {
public:
    explicit NormalDistribAdjustmentMethod(float k) : blendWidth(k) {}

    int getModelSampleCount() const override { return 1000; }
    // A histogram without counts (where the fit has no scale) gives the model centred on the
    // range with sigma 1e-4 and amplitude 0; one over a range of no width [v, v] the model at v
    // with sigma 1e-4 and the peak count as its amplitude.
    HistogramModelPtr fitModel(const utils::Histogram1D& histogram) const override;
    // Models of other kinds are skipped with their weights.
    HistogramModelPtr interpolateModels(const std::vector<std::pair<HistogramModelPtr, float>>& models) const override;
    // std::runtime_error "Unsupported models" unless both are NormalDistribHistogramModels.
    void adjustValues(const HistogramModel& source, const HistogramModel& target, float* values, std::size_t count,
                      std::size_t stride) const override;

private:
    float blendWidth;
};

// The L1 distance of a scaled Gaussian to histogram counts, plus 1000 while the mean lies outside
// the histogram's range. Parameters: log sigma (mirrored at 2e-6 so that it stays positive),
// mean, amplitude (its magnitude). The arrays are borrowed.
class GaussFitErrorFn : public minimizer::SimpleNonlinearCostFunction<double> {
public:
    GaussFitErrorFn(const double* x, const double* y, std::size_t n, double lowerMean, double upperMean)
        : x(x), y(y), n(n), lower(lowerMean), upper(upperMean) {}

    void setParameters(const double* p) override;
    void getResidual(double* out) override { computeCost(out); }
    void computeCost(double* out) const;

    // sigma as setParameters takes it from log sigma.
    static double sigmaFromLog(double logSigma);

    const double* x;
    const double* y;
    std::size_t n;
    double sigma = 1.0;
    double mean = 0.0;
    double amplitude = 0.0;
    double lower;
    double upper;
};

}  // namespace KORVELT::fitting::carpaint::texsynth
