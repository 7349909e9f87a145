// The fit metrics. Everything is single precision on purpose: fits compare errors between
// steps, so the numbers must come out the same wherever a metric runs.
#include "processing/fitting/brdffitting/fit_metric.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "axf/resource/color_spec.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/utils/numeric_routines.h"

namespace KORVELT::fitting::brdffitting::metrics {

namespace {

using Field = DeltaEPrecomputeData::Field;

// Ratio to white at which labFromXyz changes from its linear branch to the cube root. Both
// branches give about 0.2069 there, so the curve has no visible jump.
constexpr float kLabThreshold = 0.008856452f;
// 500/116 and 200/116: L* differences turned into a* and b* differences.
constexpr float kOpponentA = 4.3103447f;
constexpr float kOpponentB = 1.7241379f;

// Being noreturn, it can end a branch of a function that returns a value, as in createMetric's
// default case.
[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

void checkPlainIndex(std::uint64_t c, std::uint64_t n) {
    if (c >= n) {
        fail("invalid channel index");
    }
}

// Channel 1 is lightness; a one-channel (integral) sample is lightness whatever its index.
bool isLightness(std::uint64_t c, std::uint64_t n) { return c == 1 || n == 1; }

// A one-channel sample passes with whatever index it carries, matching isLightness; otherwise only
// 0, 1 and 2 have a meaning here.
void checkOpponentIndex(std::uint64_t c, std::uint64_t n) {
    if (n != 1 && c > 2) {
        fail("invalid channel index");
    }
}

// The residual carries the full weight, while the row helpers below carry its square root. With
// value 0.5, x 0.7 and weight 4 the residual is 0.8; the row difference is 2 * 0.7 - 2 * 0.5 =
// 0.4, whose square 0.16 is the weight times the squared error.
template <typename T>
T plainResidual(const ChannelSample& s, T x) {
    return (x - s.value) * s.weight;
}

// Right-hand side of a linear row: the coefficient times x minus this target is the weighted error
// that a least-squares solve squares.
template <typename T>
T plainRowTarget(const ChannelSample& s) {
    return std::sqrt(s.weight) * s.value;
}

template <typename T>
T plainRowCoefficient(const ChannelSample& s) {
    return std::sqrt(s.weight);
}

// Marks record fields that depend on a reconstruction not supplied yet. Readers test it with
// isnan, since NaN compares unequal even to itself.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Slopes of residuals that each depend on their own channel's reconstruction alone: slope(c) on
// the diagonal.
template <typename T, typename Slope>
void diagonalSlopes(std::uint64_t n, T* out, const Slope& slope) {
    // The matrix is row-major, with the residual as row and the reconstruction as column.
    // Everything is cleared first because only the diagonal is written: entries 0, 4 and 8 for
    // three channels.
    std::fill_n(out, n * n, T(0));
    for (std::uint64_t c = 0; c < n; ++c) out[c * n + c] = slope(c);
}

// Where a root's slope is unbounded (at 0), its secant from 0 to the measured value, which keeps a
// linearised step there finite; at least this far out.
constexpr float kSecantFloor = 1e-6f;

// The target lightnesses (X, Y, Z) and slopes of a three-channel sample, from its record when
// it has one.
template <typename T>
void lightnessesOf(const ChannelSample* samples, const T* record, T (&l)[3], T (&k)[3]) {
    // The record must come from a three-channel precompute; for other channel counts the X and Z
    // fields are not filled.
    if (record) {
        l[0] = record[Field::targetLightnessX];
        l[1] = record[Field::targetLightnessY];
        l[2] = record[Field::targetLightnessZ];
        k[0] = record[Field::slopeX];
        k[1] = record[Field::slopeY];
        k[2] = record[Field::slopeZ];
        return;
    }
    for (int i = 0; i < 3; ++i) {
        l[i] = lightness(samples[i].value);
        k[i] = lightnessSlope(samples[i].value);
    }
}

}  // namespace

// Values at or below the threshold, negative ones included, stay on the straight line through 0. A
// NaN fails the comparison, takes that line too and comes out as NaN, which the callers' checks
// rely on.
float lightness(float t) { return t > kLightnessThreshold ? 116.0f * KORVELT::utils::cubeRoot(t) - 16.0f : kLinearSlope * t; }

// This is the secant from the origin, not the derivative, so slope times t gives back the
// lightness of t. On the cube-root branch t = 0.125 has lightness 42 and slope 336, while the
// tangent there is only about 154.7. The linear branch needs no division, which covers t = 0.
float lightnessSlope(float t) { return t > kLightnessThreshold ? lightness(t) / t : kLinearSlope; }


// Every component of white must be non-zero. A colour equal to white has all three ratios at 1 and
// gives L* 100 with a* and b* 0.
void labFromXyz(const float xyz[3], const float white[3], float out[3]) {
    float f[3];
    for (int i = 0; i < 3; ++i) {
        const float u = xyz[i] / white[i];
        // The linear product is formed in double and rounded to float before the offset is added.
        // Changing that order can change the last digits of the result.
        f[i] = u > kLabThreshold ? KORVELT::utils::cubeRoot(u) : static_cast<float>(7.787037037037 * static_cast<double>(u)) + 0.13793103f;
    }
    out[0] = 116.0f * f[1] - 16.0f;
    out[1] = 500.0f * (f[0] - f[1]);
    out[2] = 200.0f * (f[1] - f[2]);
}

// ---- plain ----

template <typename T>
FitMetric<T>::~FitMetric() = default;

// Sets the order in which computeResiduals and computeResidualsAndSlopes visit the channels, so it
// has to run before computeResiduals. Here the order is simply 0 to n - 1, as the channels do not
// depend on each other.
template <typename T>
std::uint64_t FitMetric<T>::initChannelOrder(const BrdfInputSamples& samples) {
    const std::uint64_t n = samples.getNumChannels();
    channelOrder.resize(n);
    std::iota(channelOrder.begin(), channelOrder.end(), std::uint64_t(0));
    return n;
}

template <typename T>
std::uint64_t FitMetric<T>::getPrecomputeDataSize() const {
    // No record is needed: the plain formulas read nothing but the sample and the reconstruction,
    // so a null record is fine for them.
    return 0;
}

template <typename T>
void FitMetric<T>::precompute(const ChannelSample*, std::uint64_t, T*) const {}

template <typename T>
void FitMetric<T>::supplyReconstruction(const ChannelSample&, std::uint64_t, std::uint64_t, T, T*) const {}

template <typename T>
void FitMetric<T>::computeResiduals(T* residuals, const ChannelSample* samples, const T* reconstructions,
                                    std::uint64_t n, const T* record) const {
    // The number of residuals written is the size of channelOrder, not n, and each lands at its
    // own channel's index whatever the visiting order. Nothing is supplied to the record here, so
    // a metric that couples channels needs its Y reconstruction supplied beforehand.
    for (const std::uint64_t d : channelOrder) {
        residuals[d] = computeResidual(samples[d], reconstructions[d], d, n, record);
    }
}

template <typename T>
T FitMetric<T>::computeResidual(const ChannelSample& sample, T x, std::uint64_t c, std::uint64_t n,
                                const T*) const {
    checkPlainIndex(c, n);
    return plainResidual(sample, x);
}

template <typename T>
T FitMetric<T>::computeRowTarget(const ChannelSample& sample, std::uint64_t c, std::uint64_t n, const T*) const {
    checkPlainIndex(c, n);
    return plainRowTarget<T>(sample);
}

template <typename T>
void FitMetric<T>::computeRowTargets(const ChannelSample* samples, std::uint64_t n, T* out, const T* record) const {
    for (std::uint64_t i = 0; i < n; ++i) {
        out[i] = computeRowTarget(samples[i], i, n, record);
    }
}

template <typename T>
T FitMetric<T>::computeRowCoefficient(const ChannelSample& sample, std::uint64_t c, std::uint64_t n,
                                      const T*) const {
    checkPlainIndex(c, n);
    return plainRowCoefficient<T>(sample);
}

template <typename T>
void FitMetric<T>::computeRowCoefficients(const ChannelSample* samples, std::uint64_t n, T* out,
                                          const T* record) const {
    // Each plain row involves only its own channel, so the n by n row-major matrix is zero off the
    // diagonal.
    std::fill(out, out + n * n, T(0));
    for (std::uint64_t i = 0; i < n; ++i) {
        out[i * n + i] = computeRowCoefficient(samples[i], i, n, record);
    }
}

// ---- relative ----

template <typename T>
T RelativeErrorMetric<T>::computeResidual(const ChannelSample& s, T x, std::uint64_t, std::uint64_t,
                                          const T*) const {
    // The offset keeps the quotient finite for a black sample with value 0. Value 0.09 and x 0.19
    // with weight 1 give 0.1 / 0.1 = 1.
    const T d = s.value + T(0.01);
    return s.weight * (x - s.value) / d;
}

template <typename T>
T RelativeErrorMetric<T>::computeRowTarget(const ChannelSample& s, std::uint64_t, std::uint64_t, const T*) const {
    const T d = s.value + T(0.01);
    // Unlike the plain rows, these use the full weight: computeRowCoefficient times x minus this
    // target equals computeResidual. The denominator therefore has to stay the same in all of this
    // metric's methods, the slopes included.
    return s.weight * s.value / d;
}

template <typename T>
T RelativeErrorMetric<T>::computeRowCoefficient(const ChannelSample& s, std::uint64_t, std::uint64_t,
                                                const T*) const {
    const T d = s.value + T(0.01);
    return s.weight / d;
}

template <typename T>
T SemiRelativeErrorMetric<T>::computeResidual(const ChannelSample& s, T x, std::uint64_t, std::uint64_t,
                                              const T*) const {
    // The clamp comes before the power because a negative base with a fractional exponent gives
    // NaN. With exponent 2/3, value 0.125 gives 0.25 + 0.01 = 0.26, so dark samples are lifted
    // less than with a fully relative error. Only the denominator is clamped; the difference uses
    // the value as measured.
    const T d = std::pow(std::max(s.value, T(0)), exponent) + T(0.01);
    return s.weight * (x - s.value) / d;
}

template <typename T>
T SemiRelativeErrorMetric<T>::computeRowTarget(const ChannelSample& s, std::uint64_t, std::uint64_t,
                                               const T*) const {
    // Same denominator as in computeResidual, so that row coefficient times x minus row target
    // reproduces the residual.
    const T d = std::pow(std::max(s.value, T(0)), exponent) + T(0.01);
    return s.weight * s.value / d;
}

template <typename T>
T SemiRelativeErrorMetric<T>::computeRowCoefficient(const ChannelSample& s, std::uint64_t, std::uint64_t,
                                                    const T*) const {
    const T d = std::pow(std::max(s.value, T(0)), exponent) + T(0.01);
    return s.weight / d;
}

// ---- linearised CIELAB ----

template <typename T>
std::uint64_t DeltaELinearApproximationMetric<T>::initChannelOrder(const BrdfInputSamples& samples) {
    // The pointer form of the cast yields null for another sample type, which allows a descriptive
    // message instead of std::bad_cast.
    const auto* trichromatic = dynamic_cast<const TrichromaticBrdfInputSamples*>(&samples);
    if (!trichromatic) {
        fail("The delta-E metric expects trichromatic BRDF samples to be given, but input samples are not of type "
             "TrichromaticBrdfInputSamples!");
    }
    const InputColorSpace defaultSpace;
    // Empty input skips both the channel count and the colour space check, but it must still be of
    // the trichromatic type. The required space is the one a default-constructed InputColorSpace
    // holds.
    if (!samples.isEmpty() &&
        !(samples.getNumChannels() == 3 && trichromatic->hasInputColorSpec(defaultSpace.colorSpec))) {
        const std::string& name = defaultSpace.colorSpec->getName();
        std::string message(128 + name.size(), '\0');
        const int length = std::snprintf(message.data(), message.size(),
                                         "The delta-E metric expects trichromatic BRDF samples to be given in %s",
                                         name.c_str());
        // The buffer has 128 characters beyond the name, more than the fixed text needs, so
        // nothing is cut off. The resize drops the unused tail, and the max turns a negative error
        // result into an empty message.
        message.resize(static_cast<std::size_t>(std::max(length, 0)));
        throw std::runtime_error(message);
    }
    const std::uint64_t n = FitMetric<T>::initChannelOrder(samples);
    // Puts Y first, giving 1, 0, 2 for three channels, because the X and Z residuals need the Y
    // reconstruction. The size test leaves the order of empty input alone.
    if (this->channelOrder.size() >= 2) {
        this->channelOrder[0] = 1;
        this->channelOrder[1] = 0;
    }
    return n;
}

template <typename T>
std::uint64_t DeltaELinearApproximationMetric<T>::getPrecomputeDataSize() const {
    // In bytes: eight float fields, namely three target lightnesses, three slopes and two
    // predicted lightnesses. A new field needs a larger size here and in DeltaEMetric.
    return 32;
}

template <typename T>
void DeltaELinearApproximationMetric<T>::precompute(const ChannelSample* samples, std::uint64_t n, T* record) const {
    if (n == 3) {
        record[Field::targetLightnessY] = lightness(samples[1].value);
        record[Field::targetLightnessX] = lightness(samples[0].value);
        record[Field::targetLightnessZ] = lightness(samples[2].value);
        record[Field::slopeX] = lightnessSlope(samples[0].value);
        record[Field::slopeY] = lightnessSlope(samples[1].value);
        record[Field::slopeZ] = lightnessSlope(samples[2].value);
    } else {
        // A single channel is stored in the Y fields, where the lightness branches of the other
        // methods look for it.
        record[Field::targetLightnessY] = lightness(samples[0].value);
        record[Field::slopeY] = lightnessSlope(samples[0].value);
    }
    // Resets the predictions for each new sample. X or Z asked for before Y then fails instead of
    // using the Y of an earlier sample.
    record[Field::predictedLightnessX] = kNaN;
    record[Field::predictedLightnessZ] = kNaN;
}

template <typename T>
void DeltaELinearApproximationMetric<T>::supplyReconstruction(const ChannelSample& sample, std::uint64_t c,
                                                              std::uint64_t n, T x, T* record) const {
    // X and Z may be passed too, so callers can supply every channel in one loop; only Y changes
    // the record.
    if (!isLightness(c, n)) {
        return;
    }
    // The linearised lightness error of Y is added to the X and Z targets, so that the opponent
    // differences stay right even when Y is off. With targets X 40 and Y 50 and a Y that comes out
    // 2 too light, the predicted X is 42 and the difference remains -10.
    const T delta = (x - sample.value) * record[Field::slopeY];
    record[Field::predictedLightnessX] = delta + record[Field::targetLightnessX];
    record[Field::predictedLightnessZ] = delta + record[Field::targetLightnessZ];
}

template <typename T>
T DeltaELinearApproximationMetric<T>::computeResidual(const ChannelSample& s, T x, std::uint64_t c,
                                                      std::uint64_t n, const T* record) const {
    checkOpponentIndex(c, n);
    if (isLightness(c, n)) {
        // A NaN here would also leave the predicted lightnesses NaN, and X and Z would then report
        // Y as missing. Stopping at Y names the actual cause.
        if (std::isnan(x)) {
            fail("reconstruction of Y channel was not successful (NaN value)!");
        }
        if (record) {
            return (x * record[Field::slopeY] - record[Field::targetLightnessY]) * s.weight;
        }
        // Without a record the same two numbers are computed from the sample. The secant slope
        // makes the residual 0, up to rounding, when x equals the measured value.
        return (lightnessSlope(s.value) * x - lightness(s.value)) * s.weight;
    }
    if (c == 0) {
        // X and Z cannot fall back to the sample alone, because the prediction from Y exists only
        // in the record.
        if (!record) {
            fail("DeltaELinearApproximationMetric: must supply precompute data for X channel!");
        }
        if (std::isnan(record[Field::predictedLightnessX])) {
            fail("DeltaELinearApproximationMetric: must supply reconstruction of Y channel first!");
        }
        // The error is measured against the lightness predicted from Y, not against the measured
        // X. A linearised X of 44 with a prediction of 42 and weight 1 gives 2 * 4.3103, about
        // 8.62.
        return (x * record[Field::slopeX] - record[Field::predictedLightnessX]) * (s.weight * kOpponentA);
    }
    if (!record) {
        fail("DeltaELinearApproximationMetric: must supply precompute data for Z channel!");
    }
    if (std::isnan(record[Field::predictedLightnessZ])) {
        fail("DeltaELinearApproximationMetric: must supply reconstruction of Y channel first!");
    }
    // The factor is negative because b* falls as Z gets lighter: a Z that is 2 too light gives
    // about -3.45.
    return (x * record[Field::slopeZ] - record[Field::predictedLightnessZ]) * (s.weight * -kOpponentB);
}

template <typename T>
T DeltaELinearApproximationMetric<T>::computeRowTarget(const ChannelSample& s, std::uint64_t c, std::uint64_t n,
                                                       const T* record) const {
    checkOpponentIndex(c, n);
    const T root = std::sqrt(s.weight);
    if (isLightness(c, n)) {
        // Single-channel rows for solving Y first and then X and Z. They stay in lightness units
        // with the root of the weight, without the opponent factors that computeResidual applies.
        return root * (record ? record[Field::targetLightnessY] : lightness(s.value));
    }
    const Field predicted = c == 0 ? Field::predictedLightnessX : Field::predictedLightnessZ;
    if (!record) {
        fail(c == 0 ? "DeltaELinearApproximationMetric: must supply precompute data for X channel!"
                    : "DeltaELinearApproximationMetric: must supply precompute data for Z channel!");
    }
    if (std::isnan(record[predicted])) {
        fail("DeltaELinearApproximationMetric: must supply reconstruction of Y channel first!");
    }
    return root * record[predicted];
}

template <typename T>
void DeltaELinearApproximationMetric<T>::computeRowTargets(const ChannelSample* samples, std::uint64_t n, T* out,
                                                           const T* record) const {
    // The joint form for solving all three channels at once. It needs no earlier Y reconstruction,
    // as Y is an unknown of the same system.
    if (n != 3) {
        fail("Wrong number of channels!");
    }
    T l[3];
    T k[3];
    lightnessesOf(samples, record, l, k);
    // The first channel's weight scales all three rows, here and in computeRowCoefficients, so
    // matrix and targets match.
    const T s = std::sqrt(samples[0].weight);
    // The targets are a*, L* and b* in that order. Lightnesses X 40, Y 50 and Z 30 with weight 1
    // give about -43.1, 50 and 34.5.
    out[0] = kOpponentA * s * (l[0] - l[1]);
    out[1] = s * l[1];
    out[2] = -kOpponentB * s * (l[2] - l[1]);
}

template <typename T>
T DeltaELinearApproximationMetric<T>::computeRowCoefficient(const ChannelSample& s, std::uint64_t c,
                                                            std::uint64_t n, const T* record) const {
    checkOpponentIndex(c, n);
    const T root = std::sqrt(s.weight);
    if (!record) {
        return root * lightnessSlope(s.value);
    }
    // A one-channel sample reads slopeY whatever its index, because precompute put its slope
    // there.
    const Field slope = isLightness(c, n) ? Field::slopeY : (c == 0 ? Field::slopeX : Field::slopeZ);
    return root * record[slope];
}

template <typename T>
void DeltaELinearApproximationMetric<T>::computeRowCoefficients(const ChannelSample* samples, std::uint64_t n,
                                                                T* out, const T* record) const {
    if (n != 3) {
        fail("Wrong number of channels!");
    }
    T l[3];
    T k[3];
    lightnessesOf(samples, record, l, k);
    const T s = std::sqrt(samples[0].weight);
    // Rows a*, L*, b* against columns X, Y, Z.
    out[0] = kOpponentA * s * k[0];
    out[1] = -kOpponentA * s * k[1];
    out[2] = 0;
    out[3] = 0;
    out[4] = s * k[1];
    out[5] = 0;
    out[6] = 0;
    out[7] = kOpponentB * s * k[1];
    out[8] = -kOpponentB * s * k[2];
}

// ---- CIELAB ----

template <typename T>
std::uint64_t DeltaEMetric<T>::getPrecomputeDataSize() const {
    // The 32 bytes of the linearised metric's record plus one float for the reconstructed Y
    // lightness.
    return 36;
}

template <typename T>
void DeltaEMetric<T>::precompute(const ChannelSample* samples, std::uint64_t n, T* record) const {
    DeltaELinearApproximationMetric<T>::precompute(samples, n, record);
    // Marks Y as not reconstructed yet, for the same reason as the predicted lightnesses in the
    // base class.
    record[Field::reconstructedLightnessY] = kNaN;
}

template <typename T>
void DeltaEMetric<T>::supplyReconstruction(const ChannelSample& sample, std::uint64_t c, std::uint64_t n, T x,
                                           T* record) const {
    DeltaELinearApproximationMetric<T>::supplyReconstruction(sample, c, n, x, record);
    if (isLightness(c, n)) {
        // The actual lightness of the reconstruction, not the linearised one, is what this
        // metric's X and Z residuals compare with.
        record[Field::reconstructedLightnessY] = lightness(x);
    }
}

template <typename T>
void DeltaEMetric<T>::computeResiduals(T* residuals, const ChannelSample* samples, const T* reconstructions,
                                       std::uint64_t n, const T*) const {
    // Works on the whole colour at once, so neither the record nor the channel order matters.
    if (n != 3) {
        fail("Invalid number of channels!");
    }
    const float white[3] = {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f};
    const float measured[3] = {samples[0].value, samples[1].value, samples[2].value};
    float labR[3];
    float labT[3];
    labFromXyz(reconstructions, white, labR);
    labFromXyz(measured, white, labT);
    for (int i = 0; i < 3; ++i) {
        // The results are in the order L*, a*, b*, whereas computeResidual puts lightness at index
        // 1 and the a* and b* errors at 0 and 2. The two must not be mixed by index.
        residuals[i] = (labR[i] - labT[i]) * samples[i].weight;
    }
}

template <typename T>
T DeltaEMetric<T>::computeResidual(const ChannelSample& s, T x, std::uint64_t c, std::uint64_t n,
                                   const T* record) const {
    checkOpponentIndex(c, n);
    if (isLightness(c, n) && std::isnan(x)) {
        fail("reconstruction of Y channel was not successful (NaN value)!");
    }
    const T l = lightness(x);
    if (isLightness(c, n)) {
        // Lightness can do without a record, because its target follows from the sample alone; X
        // and Z cannot.
        return (l - (record ? record[Field::targetLightnessY] : lightness(s.value))) * s.weight;
    }
    if (!record) {
        fail(c == 0 ? "DeltaEMetric: must supply precompute data for X channel!"
                    : "DeltaEMetric: must supply precompute data for Z channel!");
    }
    const T reconstructedY = record[Field::reconstructedLightnessY];
    // Still NaN means that supplyReconstruction has not run for Y since the last precompute, or
    // that it was given a NaN.
    if (std::isnan(reconstructedY)) {
        fail("DeltaEMetric: must supply reconstruction of Y channel first!");
    }
    return opponentResidual(s, l, c, record);
}

template <typename T>
T DeltaEMetric<T>::opponentResidual(const ChannelSample& s, T l, std::uint64_t c, const T* record) const {
    // Expects a record whose reconstructed Y lightness is set; the callers see to that, and
    // nothing is tested here.
    const T reconstructedY = record[Field::reconstructedLightnessY];
    const T targetY = record[Field::targetLightnessY];
    if (c == 0) {
        // Reconstructed a* minus measured a*. Lightnesses X 44 and Y 52 against targets 40 and 50
        // give differences of -8 and -10, so the residual is 2 * 4.3103, about 8.62, at weight 1.
        return (kOpponentA * (l - reconstructedY) - kOpponentA * (record[Field::targetLightnessX] - targetY)) *
               s.weight;
    }
    return (-kOpponentB * (l - reconstructedY) + kOpponentB * (record[Field::targetLightnessZ] - targetY)) * s.weight;
}

template <typename T>
T DeltaEMetric<T>::supplyAndComputeResidual(const ChannelSample& s, T x, std::uint64_t c, std::uint64_t n,
                                            T* record) const {
    // Only Y with a record has a lightness worth sharing. For X and Z the supply changes nothing,
    // and without a record there is nothing to write.
    if (record == nullptr || !isLightness(c, n)) {
        if (record != nullptr) supplyReconstruction(s, c, n, x, record);
        return computeResidual(s, x, c, n, record);
    }
    // supplyReconstruction's and computeResidual's steps in their order, lightness(x) shared.
    DeltaELinearApproximationMetric<T>::supplyReconstruction(s, c, n, x, record);
    const T l = lightness(x);
    // Stored before the NaN test below. A failed Y thus leaves NaN in the record, which later X
    // and Z calls still read as missing.
    record[Field::reconstructedLightnessY] = l;
    checkOpponentIndex(c, n);
    if (std::isnan(x)) {
        fail("reconstruction of Y channel was not successful (NaN value)!");
    }
    return (l - record[Field::targetLightnessY]) * s.weight;
}

// ---- combinations ----

template <typename T>
void SimpleDeltaECombinationColorMetric<T>::precompute(const ChannelSample* samples, std::uint64_t n,
                                                       T* record) const {
    // The record is filled for three channels only. For other counts the methods below use the
    // plain formulas, which do not read it.
    if (n == 3) {
        DeltaELinearApproximationMetric<T>::precompute(samples, n, record);
    }
}

template <typename T>
void SimpleDeltaECombinationColorMetric<T>::supplyReconstruction(const ChannelSample& sample, std::uint64_t c,
                                                                 std::uint64_t n, T x, T* record) const {
    if (n == 3) {
        DeltaELinearApproximationMetric<T>::supplyReconstruction(sample, c, n, x, record);
    }
}

template <typename T>
T SimpleDeltaECombinationColorMetric<T>::computeResidual(const ChannelSample& s, T x, std::uint64_t c,
                                                         std::uint64_t n, const T* record) const {
    if (n == 3) {
        return DeltaELinearApproximationMetric<T>::computeResidual(s, x, c, n, record);
    }
    return plainResidual(s, x);
}

template <typename T>
T SimpleDeltaECombinationColorMetric<T>::computeRowTarget(const ChannelSample& s, std::uint64_t c,
                                                          std::uint64_t n, const T* record) const {
    if (n == 3) {
        return DeltaELinearApproximationMetric<T>::computeRowTarget(s, c, n, record);
    }
    return plainRowTarget<T>(s);
}

template <typename T>
void SimpleDeltaECombinationColorMetric<T>::computeRowTargets(const ChannelSample* samples, std::uint64_t n, T* out,
                                                              const T* record) const {
    if (n == 3) {
        DeltaELinearApproximationMetric<T>::computeRowTargets(samples, n, out, record);
    } else {
        // Goes to the plain base class directly, because the linearised version rejects every
        // count other than three.
        FitMetric<T>::computeRowTargets(samples, n, out, record);
    }
}

template <typename T>
T SimpleDeltaECombinationColorMetric<T>::computeRowCoefficient(const ChannelSample& s, std::uint64_t c,
                                                               std::uint64_t n, const T* record) const {
    if (n == 3) {
        return DeltaELinearApproximationMetric<T>::computeRowCoefficient(s, c, n, record);
    }
    return plainRowCoefficient<T>(s);
}

template <typename T>
void SimpleDeltaECombinationColorMetric<T>::computeRowCoefficients(const ChannelSample* samples, std::uint64_t n,
                                                                   T* out, const T* record) const {
    if (n == 3) {
        DeltaELinearApproximationMetric<T>::computeRowCoefficients(samples, n, out, record);
    } else {
        FitMetric<T>::computeRowCoefficients(samples, n, out, record);
    }
}

template <typename T>
T SqrtDeltaECombinationMetric<T>::computeResidual(const ChannelSample& s, T x, std::uint64_t, std::uint64_t,
                                                  const T*) const {
    // Each channel stands alone, so neither the record nor an order is needed, even with three
    // channels. Value 0.25 and x 0.36 give 0.6 - 0.5 = 0.1 at weight 1; a negative x or value
    // gives NaN.
    return (std::sqrt(x) - std::sqrt(s.value)) * s.weight;
}

template <typename T>
T Sqrt3DeltaECombinationMetric<T>::computeResidual(const ChannelSample& s, T x, std::uint64_t, std::uint64_t,
                                                   const T*) const {
    // Value 0.125 and x 0.216 give 0.6 - 0.5 = 0.1 at weight 1.
    return (KORVELT::utils::cubeRoot(x) - KORVELT::utils::cubeRoot(s.value)) * s.weight;
}

// ---- residual slopes ----

template <typename T>
void FitMetric<T>::computeResidualSlopes(const ChannelSample* samples, const T*, std::uint64_t n, const T*,
                                         T* out) const {
    // The residual is linear in x, so its slope is the weight and the reconstruction is not
    // needed.
    diagonalSlopes(n, out, [&](std::uint64_t c) { return samples[c].weight; });
}

template <typename T>
void FitMetric<T>::computeResidualsAndSlopes(const ChannelSample* samples, const T* x, std::uint64_t n, T* record,
                                             T* residuals, T* slopes) const {
    const auto step = [&](std::uint64_t c) {
        // Supplying comes before the residual of the same channel, so that Y is in the record by
        // the time X and Z are evaluated.
        if (record) supplyReconstruction(samples[c], c, n, x[c], record);
        residuals[c] = computeResidual(samples[c], x[c], c, n, record);
    };
    // The prepared order is used only if it fits n; otherwise the channels run by index. The
    // linearised three-channel metric therefore needs initChannelOrder first, as index order would
    // ask for X before Y.
    if (n == channelOrder.size()) {
        for (const std::uint64_t c : channelOrder) step(c);
    } else {
        for (std::uint64_t c = 0; c < n; ++c) step(c);
    }
    // Runs last, when the record holds everything the residual pass has put there.
    computeResidualSlopes(samples, x, n, record, slopes);
}

template <typename T>
void RelativeErrorMetric<T>::computeResidualSlopes(const ChannelSample* samples, const T*, std::uint64_t n,
                                                   const T*, T* out) const {
    // Derivative of this metric's residual by x, equal to its row coefficient.
    diagonalSlopes(n, out, [&](std::uint64_t c) { return samples[c].weight / (samples[c].value + T(0.01)); });
}

template <typename T>
void SemiRelativeErrorMetric<T>::computeResidualSlopes(const ChannelSample* samples, const T*, std::uint64_t n,
                                                       const T*, T* out) const {
    diagonalSlopes(n, out, [&](std::uint64_t c) {
        // The denominator depends on the measured value and not on x, so it is a constant factor
        // of the slope.
        return samples[c].weight / (std::pow(std::max(samples[c].value, T(0)), exponent) + T(0.01));
    });
}

template <typename T>
void DeltaELinearApproximationMetric<T>::opponentSlopes(const ChannelSample* samples, const T* k, std::uint64_t n,
                                                        const T* record, const char* owner, T* out) const {
    // Row e is a residual and the column is the reconstruction it is differentiated by. X and Z
    // rows have two entries, their own column and Y's in column 1. With k of 300, 200, 100 and
    // weight 1, row 0 is about 1293, -862, 0, row 1 is 0, 200, 0 and row 2 is about 0, 345, -172.
    std::fill_n(out, n * n, T(0));
    for (std::uint64_t e = 0; e < n; ++e) {
        checkOpponentIndex(e, n);
        const T w = samples[e].weight;
        if (isLightness(e, n)) {
            // With one channel the caller has put the lightness slope in k[0], with three in k[1].
            out[e * n + e] = k[n == 1 ? 0 : 1] * w;
            continue;
        }
        // The slopes themselves do not need the record, but the X and Z residuals do; failing here
        // keeps both to the same precondition.
        if (!record) {
            throw std::runtime_error(std::string(owner) + ": must supply precompute data for " +
                                     (e == 0 ? "X" : "Z") + " channel!");
        }
        // a* rises with X's lightness, b* falls with Z's; both against Y's.
        const T a = e == 0 ? T(kOpponentA) : T(-kOpponentB);
        out[e * n + e] = a * k[e] * w;
        out[e * n + 1] = -a * k[1] * w;
    }
}

template <typename T>
void DeltaELinearApproximationMetric<T>::computeResidualSlopes(const ChannelSample* samples, const T*,
                                                               std::uint64_t n, const T* record, T* out) const {
    T k[3] = {0, 0, 0};
    if (record && n == 3) {
        k[0] = record[Field::slopeX];
        k[1] = record[Field::slopeY];
        k[2] = record[Field::slopeZ];
    } else if (record) {
        // A one-channel record holds its slope in the Y field, while opponentSlopes expects it in
        // k[0].
        k[0] = record[Field::slopeY];
    } else {
        // The bound keeps the loop inside k. More than three channels are then rejected by the
        // index check in opponentSlopes.
        for (std::uint64_t c = 0; c < std::min<std::uint64_t>(n, 3); ++c) k[c] = lightnessSlope(samples[c].value);
    }
    opponentSlopes(samples, k, n, record, "DeltaELinearApproximationMetric", out);
}

template <typename T>
void DeltaEMetric<T>::computeResidualSlopes(const ChannelSample* samples, const T* x, std::uint64_t n,
                                            const T* record, T* out) const {
    T k[3] = {0, 0, 0};
    // The tangent at the reconstruction, unlike the linearised metric's secant at the measured
    // value, so these slopes change with x and must be computed anew at every iterate.
    for (std::uint64_t c = 0; c < std::min<std::uint64_t>(n, 3); ++c) k[c] = lightnessDerivative(x[c], lightness(x[c]));
    this->opponentSlopes(samples, k, n, record, "DeltaEMetric", out);
}

template <typename T>
void DeltaEMetric<T>::computeResidualsAndSlopes(const ChannelSample* samples, const T* x, std::uint64_t n, T* record,
                                                T* residuals, T* slopes) const {
    // The shortcut below needs a record and exactly three channels; everything else takes the
    // general walk.
    if (record == nullptr || n != 3) {
        FitMetric<T>::computeResidualsAndSlopes(samples, x, n, record, residuals, slopes);
        return;
    }
    // The walk's steps in its order: lightness, which supplies its reconstruction, then X and Z.
    T k[3];
    // Has to come first: it stores the reconstructed Y lightness, which the next line and both
    // opponentResidual calls read.
    residuals[1] = supplyAndComputeResidual(samples[1], x[1], 1, n, record);
    k[1] = lightnessDerivative(x[1], record[Field::reconstructedLightnessY]);
    for (const std::uint64_t c : {std::uint64_t(0), std::uint64_t(2)}) {
        // Computed once and used for both the residual and the derivative, which saves a second
        // cube root per channel.
        const T l = lightness(x[c]);
        residuals[c] = opponentResidual(samples[c], l, c, record);
        k[c] = lightnessDerivative(x[c], l);
    }
    this->opponentSlopes(samples, k, n, record, "DeltaEMetric", slopes);
}

template <typename T>
void DeltaEMetric<T>::residualsAndSlopesInDouble(const ChannelSample* samples, const double* x, const T* record,
                                                 T* residuals, T* slopes) const {
    // The three lightnesses are held locally, so nothing is supplied to the record and the
    // channels may run in index order. The record must be present and precomputed for three
    // channels, because the targets are read from it.
    double l[3], k[3];
    for (int c = 0; c < 3; ++c) {
        const double t = x[c];
        // True only for NaN, and tested for each of the three channels before any result is
        // written.
        if (t != t) fail("reconstruction of Y channel was not successful (NaN value)!");
        if (t > kLightnessThreshold) {
            const double root = std::cbrt(t);
            l[c] = 116.0 * root - 16.0;
            // Derivative of 116 * cbrt(t) - 16. For t = 0.125 the root is 0.5, the lightness 42
            // and the slope 116 / 0.75, about 154.7.
            k[c] = 116.0 / (3.0 * root * root);
        } else {
            l[c] = kLinearSlope * t;
            k[c] = kLinearSlope;
        }
    }
    const double y = record[Field::targetLightnessY];
    const double a = kOpponentA, b = kOpponentB;
    residuals[1] = static_cast<T>((l[1] - y) * samples[1].weight);
    // Same formula as opponentResidual. The differences are taken in double and only the finished
    // residual is rounded, which keeps small changes of x from being lost in single precision.
    residuals[0] = static_cast<T>(a * ((l[0] - l[1]) - (record[Field::targetLightnessX] - y)) * samples[0].weight);
    residuals[2] = static_cast<T>(-b * ((l[2] - l[1]) - (record[Field::targetLightnessZ] - y)) * samples[2].weight);
    // A null slopes pointer asks for the residuals alone.
    if (slopes == nullptr) return;
    // The same row-major layout and non-zero entries as opponentSlopes; entries 2, 3, 5 and 6 stay
    // 0.
    std::fill_n(slopes, 9, T(0));
    slopes[4] = static_cast<T>(k[1] * samples[1].weight);
    slopes[0] = static_cast<T>(a * k[0] * samples[0].weight);
    slopes[1] = static_cast<T>(-a * k[1] * samples[0].weight);
    slopes[8] = static_cast<T>(-b * k[2] * samples[2].weight);
    slopes[7] = static_cast<T>(b * k[1] * samples[2].weight);
}

template <typename T>
void SimpleDeltaECombinationColorMetric<T>::computeResidualSlopes(const ChannelSample* samples, const T* x,
                                                                  std::uint64_t n, const T* record, T* out) const {
    // The switch has to match the one in computeResidual, so that slopes and residuals describe
    // the same function.
    if (n == 3) {
        DeltaELinearApproximationMetric<T>::computeResidualSlopes(samples, x, n, record, out);
    } else {
        FitMetric<T>::computeResidualSlopes(samples, x, n, record, out);
    }
}

template <typename T>
void SqrtDeltaECombinationMetric<T>::computeResidualSlopes(const ChannelSample* samples, const T* x,
                                                           std::uint64_t n, const T*, T* out) const {
    diagonalSlopes(n, out, [&](std::uint64_t c) {
        const T w = samples[c].weight;
        // The derivative holds for positive x only. Otherwise the secant is used: with value 0.25
        // and weight 1 the slope is 2, and the residual -0.5 at x = 0 leads a linear step exactly
        // to 0.25. The floor limits this slope to 1000 times the weight.
        if (x[c] > T(0)) return w / (T(2) * std::sqrt(x[c]));
        return w / std::sqrt(std::max(samples[c].value, T(kSecantFloor)));
    });
}

template <typename T>
void Sqrt3DeltaECombinationMetric<T>::computeResidualSlopes(const ChannelSample* samples, const T* x,
                                                            std::uint64_t n, const T*, T* out) const {
    diagonalSlopes(n, out, [&](std::uint64_t c) {
        const T w = samples[c].weight;
        // Negative x can use the derivative as well, since the root is squared; only 0 needs the
        // secant.
        if (x[c] != T(0)) {
            const T root = KORVELT::utils::cubeRoot(x[c]);
            return w / (T(3) * root * root);
        }
        // The secant of the cube root from 0 to v is 1 / cbrt(v)^2: value 0.125 gives 4, and the
        // residual -0.5 at x = 0 again steps to 0.125. The absolute value admits negative
        // measurements, and the floor limits the slope to about 10000 times the weight.
        const T root = KORVELT::utils::cubeRoot(std::max(std::abs(samples[c].value), T(kSecantFloor)));
        return w / (root * root);
    });
}

// The member templates are defined in this source file, so other sources can link only against the
// types instantiated here. A new metric needs its own line.
template class FitMetric<float>;
template class RelativeErrorMetric<float>;
template class SemiRelativeErrorMetric<float>;
template class DeltaELinearApproximationMetric<float>;
template class DeltaEMetric<float>;
template class SimpleDeltaECombinationColorMetric<float>;
template class SqrtDeltaECombinationMetric<float>;
template class Sqrt3DeltaECombinationMetric<float>;

// The caller owns the metric and still has to call initChannelOrder with its samples before using
// the methods that walk the channels.
std::unique_ptr<FitMetric<float>> createMetric(int type) {
    switch (type) {
        case 0:
            return std::make_unique<FitMetric<float>>();
        case 1:
            return std::make_unique<RelativeErrorMetric<float>>();
        case 2:
            // The exponent lies between 0, which would make the denominator constant, and 1, which
            // would give the relative metric for non-negative values.
            return std::make_unique<SemiRelativeErrorMetric<float>>(2.0f / 3.0f);
        case 3:
            return std::make_unique<DeltaELinearApproximationMetric<float>>();
        case 4:
            return std::make_unique<DeltaEMetric<float>>();
        case 5:
            return std::make_unique<SimpleDeltaECombinationColorMetric<float>>();
        case 6:
            return std::make_unique<SqrtDeltaECombinationMetric<float>>();
        case 7:
            return std::make_unique<Sqrt3DeltaECombinationMetric<float>>();
        default:
            fail("unknown metric");
    }
}

}  // namespace KORVELT::fitting::brdffitting::metrics
