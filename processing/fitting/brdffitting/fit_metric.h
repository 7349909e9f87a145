// The error measures of the single-BRDF fits. One metric object scores a reconstructed BRDF
// value against a measured one channel by channel: nonlinear fits ask it for residuals, linear
// colour fits for the coefficient and right-hand side of each channel's weighted least-squares
// row. The colour-difference metrics work in CIELAB and keep a small per-sample record, which
// the caller owns, so one metric can be shared by parallel workers once initChannelOrder ran.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace KORVELT::fitting::brdffitting {

class BrdfInputSamples;
struct BrdfChannelSample;

namespace metrics {

// One channel of one BRDF sample: the measured value t and its current weight w.
using ChannelSample = BrdfChannelSample;

// Fields of the colour-difference record, in 32-bit floats; DeltaEMetric adds the ninth.
struct DeltaEPrecomputeData {
    enum Field : std::uint32_t {
        targetLightnessY = 0,
        targetLightnessX = 1,
        targetLightnessZ = 2,
        slopeX = 3,
        slopeY = 4,
        slopeZ = 5,
        predictedLightnessX = 6,
        predictedLightnessZ = 7,
        reconstructedLightnessY = 8,
    };
};

// Where lightness leaves its linear branch, and that branch's slope.
inline constexpr float kLightnessThreshold = 0.008856f;
inline constexpr float kLinearSlope = 903.292f;

// CIELAB lightness (L* of a relative luminance) and its secant through the origin.
float lightness(float t);
float lightnessSlope(float t);
// The derivative of lightness in t, l being lightness(t): 116 / (3 t^(2/3)) above the linear
// branch, t's cube root being (l + 16) / 116.
inline float lightnessDerivative(float t, float l) {
    if (t != t) return t;
    if (t <= kLightnessThreshold) return kLinearSlope;
    const float root = (l + 16.0f) / 116.0f;
    return 116.0f / (3.0f * root * root);
}
// CIE 1976 L*a*b* of an XYZ triple against a white point; out holds L*, a*, b*.
void labFromXyz(const float xyz[3], const float white[3], float out[3]);

// The plain weighted difference, base of every metric. Records are arrays of
// getPrecomputeDataSize() bytes that the caller allocates per sample; they may be null where a
// metric has none.
template <typename T>
class FitMetric {
public:
    FitMetric() = default;
    virtual ~FitMetric();

    // Returns the channel count of the sample set.
    virtual std::uint64_t initChannelOrder(const BrdfInputSamples& samples);
    virtual std::uint64_t getPrecomputeDataSize() const;
    virtual void precompute(const ChannelSample* samples, std::uint64_t n, T* record) const;
    virtual void supplyReconstruction(const ChannelSample& sample, std::uint64_t c, std::uint64_t n, T x,
                                      T* record) const;
    virtual void computeResiduals(T* residuals, const ChannelSample* samples, const T* reconstructions,
                                  std::uint64_t n, const T* record) const;
    virtual T computeResidual(const ChannelSample& sample, T x, std::uint64_t c, std::uint64_t n,
                              const T* record) const;
    virtual T computeRowTarget(const ChannelSample& sample, std::uint64_t c, std::uint64_t n,
                               const T* record) const;
    virtual void computeRowTargets(const ChannelSample* samples, std::uint64_t n, T* out, const T* record) const;
    virtual T computeRowCoefficient(const ChannelSample& sample, std::uint64_t c, std::uint64_t n,
                                    const T* record) const;
    // out is n x n, row by row.
    virtual void computeRowCoefficients(const ChannelSample* samples, std::uint64_t n, T* out,
                                        const T* record) const;
    // The slopes of a sample's residuals on its reconstructions x (n channels), the record as a
    // residual walk at x leaves it: out is n x n, row e the slopes of channel e's residual on each
    // channel's reconstruction.
    virtual void computeResidualSlopes(const ChannelSample* samples, const T* x, std::uint64_t n, const T* record,
                                       T* out) const;
    // A residual walk at x (supplyReconstruction where the record is not null, then computeResidual,
    // in the channel order; a one-channel sample alone) into residuals, then the slopes there.
    virtual void computeResidualsAndSlopes(const ChannelSample* samples, const T* x, std::uint64_t n, T* record,
                                           T* residuals, T* slopes) const;

    // The order in which residual walks visit the channels.
    const std::vector<std::uint64_t>& getChannelOrder() const { return channelOrder; }

protected:
    std::vector<std::uint64_t> channelOrder;
};

// Error relative to the measured value, offset by 0.01 so that black samples stay finite.
template <typename T>
class RelativeErrorMetric : public FitMetric<T> {
public:
    T computeResidual(const ChannelSample& sample, T x, std::uint64_t c, std::uint64_t n,
                      const T* record) const override;
    T computeRowTarget(const ChannelSample& sample, std::uint64_t c, std::uint64_t n, const T* record) const override;
    T computeRowCoefficient(const ChannelSample& sample, std::uint64_t c, std::uint64_t n,
                            const T* record) const override;
    void computeResidualSlopes(const ChannelSample* samples, const T* x, std::uint64_t n, const T* record,
                               T* out) const override;
};

// Error relative to a power of the measured value.
template <typename T>
class SemiRelativeErrorMetric : public FitMetric<T> {
public:
    explicit SemiRelativeErrorMetric(T exponent) : exponent(exponent) {}

    T computeResidual(const ChannelSample& sample, T x, std::uint64_t c, std::uint64_t n,
                      const T* record) const override;
    T computeRowTarget(const ChannelSample& sample, std::uint64_t c, std::uint64_t n, const T* record) const override;
    T computeRowCoefficient(const ChannelSample& sample, std::uint64_t c, std::uint64_t n,
                            const T* record) const override;
    void computeResidualSlopes(const ChannelSample* samples, const T* x, std::uint64_t n, const T* record,
                               T* out) const override;

    T getExponent() const { return exponent; }

private:
    T exponent;
};

// CIELAB linearised per sample around the measured colour through the lightness secants, so
// that a*, L*, b* of a reconstruction are linear in its X, Y, Z. Channel 1 (or the only channel)
// is lightness; channels 0 and 2 need its reconstruction supplied first.
template <typename T>
class DeltaELinearApproximationMetric : public FitMetric<T> {
public:
    std::uint64_t initChannelOrder(const BrdfInputSamples& samples) override;
    std::uint64_t getPrecomputeDataSize() const override;
    void precompute(const ChannelSample* samples, std::uint64_t n, T* record) const override;
    void supplyReconstruction(const ChannelSample& sample, std::uint64_t c, std::uint64_t n, T x,
                              T* record) const override;
    T computeResidual(const ChannelSample& sample, T x, std::uint64_t c, std::uint64_t n,
                      const T* record) const override;
    T computeRowTarget(const ChannelSample& sample, std::uint64_t c, std::uint64_t n, const T* record) const override;
    void computeRowTargets(const ChannelSample* samples, std::uint64_t n, T* out, const T* record) const override;
    T computeRowCoefficient(const ChannelSample& sample, std::uint64_t c, std::uint64_t n,
                            const T* record) const override;
    void computeRowCoefficients(const ChannelSample* samples, std::uint64_t n, T* out,
                                const T* record) const override;
    void computeResidualSlopes(const ChannelSample* samples, const T* x, std::uint64_t n, const T* record,
                               T* out) const override;

protected:
    // The slopes of the opponent residuals, each channel's lightness having slope k[c] on its
    // reconstruction (k[0] for a one-channel sample).
    void opponentSlopes(const ChannelSample* samples, const T* k, std::uint64_t n, const T* record,
                        const char* owner, T* out) const;
};

// CIELAB with the lightness function itself for residuals; the rows stay linearised.
template <typename T>
class DeltaEMetric final : public DeltaELinearApproximationMetric<T> {
public:
    std::uint64_t getPrecomputeDataSize() const override;
    void precompute(const ChannelSample* samples, std::uint64_t n, T* record) const override;
    void supplyReconstruction(const ChannelSample& sample, std::uint64_t c, std::uint64_t n, T x,
                              T* record) const override;
    // The full CIELAB difference against a white of 1/3; ignores the order list and the record.
    void computeResiduals(T* residuals, const ChannelSample* samples, const T* reconstructions, std::uint64_t n,
                          const T* record) const override;
    T computeResidual(const ChannelSample& sample, T x, std::uint64_t c, std::uint64_t n,
                      const T* record) const override;
    void computeResidualSlopes(const ChannelSample* samples, const T* x, std::uint64_t n, const T* record,
                               T* out) const override;
    // One step of a residual walk: supplyReconstruction (where the record is not null), then
    // computeResidual of the same x, the lightness channel's lightness taken once.
    T supplyAndComputeResidual(const ChannelSample& sample, T x, std::uint64_t c, std::uint64_t n,
                               T* record) const;
    // The walk's residuals and their slopes, each channel's lightness taken once.
    void computeResidualsAndSlopes(const ChannelSample* samples, const T* x, std::uint64_t n, T* record,
                                   T* residuals, T* slopes) const override;
    // The same of a rendering of three channels (X, Y, Z) in double, with a record, its lightnesses
    // and differences taken in double: the opponent residuals scale differences of lightnesses
    // near 100, which in float round them by 1e-5 and more, enough to hide a fit's slope along a
    // flat valley. Slopes (3 x 3) where not null; the record is read, not written.
    void residualsAndSlopesInDouble(const ChannelSample* samples, const double* x, const T* record, T* residuals,
                                    T* slopes) const;

private:
    // The residual of opponent channel c (0 or 2) of lightness l, its checks passed.
    T opponentResidual(const ChannelSample& sample, T l, std::uint64_t c, const T* record) const;
};

// Linearised CIELAB for three-channel samples, the plain difference for integral ones.
template <typename T>
class SimpleDeltaECombinationColorMetric : public DeltaELinearApproximationMetric<T> {
public:
    void precompute(const ChannelSample* samples, std::uint64_t n, T* record) const override;
    void supplyReconstruction(const ChannelSample& sample, std::uint64_t c, std::uint64_t n, T x,
                              T* record) const override;
    T computeResidual(const ChannelSample& sample, T x, std::uint64_t c, std::uint64_t n,
                      const T* record) const override;
    T computeRowTarget(const ChannelSample& sample, std::uint64_t c, std::uint64_t n, const T* record) const override;
    void computeRowTargets(const ChannelSample* samples, std::uint64_t n, T* out, const T* record) const override;
    T computeRowCoefficient(const ChannelSample& sample, std::uint64_t c, std::uint64_t n,
                            const T* record) const override;
    void computeRowCoefficients(const ChannelSample* samples, std::uint64_t n, T* out,
                                const T* record) const override;
    void computeResidualSlopes(const ChannelSample* samples, const T* x, std::uint64_t n, const T* record,
                               T* out) const override;
};

// Linearised CIELAB rows, residuals as differences of square roots.
template <typename T>
class SqrtDeltaECombinationMetric : public DeltaELinearApproximationMetric<T> {
public:
    T computeResidual(const ChannelSample& sample, T x, std::uint64_t c, std::uint64_t n,
                      const T* record) const override;
    // Where the root's slope is unbounded (x at or below 0) the secant from 0 to the measured value.
    void computeResidualSlopes(const ChannelSample* samples, const T* x, std::uint64_t n, const T* record,
                               T* out) const override;
};

// Linearised CIELAB rows, residuals as differences of cube roots.
template <typename T>
class Sqrt3DeltaECombinationMetric : public DeltaELinearApproximationMetric<T> {
public:
    T computeResidual(const ChannelSample& sample, T x, std::uint64_t c, std::uint64_t n,
                      const T* record) const override;
    // Where the root's slope is unbounded (x at 0) the secant from 0 to the measured value.
    void computeResidualSlopes(const ChannelSample* samples, const T* x, std::uint64_t n, const T* record,
                               T* out) const override;
};

extern template class FitMetric<float>;
extern template class RelativeErrorMetric<float>;
extern template class SemiRelativeErrorMetric<float>;
extern template class DeltaELinearApproximationMetric<float>;
extern template class DeltaEMetric<float>;
extern template class SimpleDeltaECombinationColorMetric<float>;
extern template class SqrtDeltaECombinationMetric<float>;
extern template class Sqrt3DeltaECombinationMetric<float>;

// 0 plain, 1 relative, 2 semi-relative (exponent 2/3), 3 linearised CIELAB, 4 CIELAB, 5 to 7
// the combinations; std::runtime_error "unknown metric" otherwise.
std::unique_ptr<FitMetric<float>> createMetric(int type);

}  // namespace metrics
}  // namespace KORVELT::fitting::brdffitting
