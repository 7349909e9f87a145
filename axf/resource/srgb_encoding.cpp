/*
 * Converts strided pixels between linear colour values and sRGB-encoded ones. The public encode
 * overloads share encodeAny and the decode overloads share decodeAny; both fold adaptation, the
 * caller's matrix and, where it has a 3x3 form, the transform into one matrix applied per pixel. A
 * transform without such a form runs through its own apply, before the matrix when encoding and
 * after it when decoding. Strides and channel counts are checked before the first write. The base
 * matrices and the 8-bit step table are function-local statics, built on first use and constant
 * afterwards.
 */
#include "axf/resource/srgb_encoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "axf/resource/color_space_string.h"
#include "libs/color/color_space.h"
#include "libs/color/color_transform.h"

namespace axf::resource {
namespace {

// 85 pixels of three floats fit a 1024-byte stack buffer.
constexpr std::size_t kChunk = 85;

// Also raised when a separate transform has the wrong channel count, not only for a short stride.
[[noreturn]] void throwStride() { throw std::runtime_error("Stride of given range is too small"); }

// Built once from the shared D65 space, whatever white the encoding object was given; that white
// enters only through the adaptation matrix.
const Matrix3& fromXYZ() {
    static const Matrix3 m = ov::conversion_from_XYZ(sRgbD65ColorSpace().primaries, sRgbD65ColorSpace().whitePoint);
    return m;
}

const Matrix3& toXYZ() {
    static const Matrix3 m = ov::conversion_to_XYZ(sRgbD65ColorSpace().primaries, sRgbD65ColorSpace().whitePoint);
    return m;
}

// The 3x3 part of a transform, or the transform that has to run on its own.
struct SplitTransform {
    // Stays the identity when a separate transform is set, so the callers can multiply it in
    // without asking which case they have.
    Matrix3 matrix = Matrix3::identity();
    // Borrowed from the caller's TransformPtr and valid only as long as that lives; null when the
    // matrix does all the work.
    const ov::ColorTransform* separate = nullptr;
};

// A null transform gives the identity and no separate stage, the same result as a transform that
// does nothing.
SplitTransform split(const TransformPtr& transform) {
    SplitTransform result;
    if (transform && !transform->getTrichromaticMatrix(result.matrix)) {
        // Whatever the failed call left in the matrix is discarded, as it would otherwise be
        // multiplied into the result.
        result.matrix = Matrix3::identity();
        result.separate = transform.get();
    }
    return result;
}

inline float encodeCurve(float v, float f) {
    const float u = v - f;
    return u > 0.0031308f ? 1.055f * std::pow(u, 0.41666666f) - 0.055f : 12.92f * u;
}

// Inverse of the curve above for f = 0: 0.9478673 is 1 / 1.055 and 0.07739938 is 1 / 12.92, so
// 0.7354 comes back as about 0.5. The comparison runs in double, so the threshold is not rounded
// to float first. Negative input stays on the linear branch.
inline float decodeCurve(float s) {
    return static_cast<double>(s) > 0.04045 ? std::pow((s + 0.055f) * 0.9478673f, 2.4f) : s * 0.07739938f;
}

// fmax/fmin clamp a NaN to 0, where converting it to an integer would be undefined.
inline double unit(float e) { return std::fmin(std::fmax(static_cast<double>(e), 0.0), 1.0); }

// Has no general body: an output type without a specialisation below does not build.
template <class Out>
inline Out store(float e);
// Float output is not clamped, so values outside 0 to 1 are kept.
template <>
inline float store<float>(float e) {
    return e;
}
// Adding 0.5 before truncation rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128. The largest
// value, 255.5, truncates to 255 and still fits.
template <>
inline std::uint8_t store<std::uint8_t>(float e) {
    return static_cast<std::uint8_t>(255.0 * unit(e) + 0.5);
}
template <>
inline std::uint16_t store<std::uint16_t>(float e) {
    return static_cast<std::uint16_t>(65535.0 * unit(e) + 0.5);
}

template <class In>
inline float load(In value);
template <>
inline float load<float>(float value) {
    return value;
}
template <>
inline float load<std::uint8_t>(std::uint8_t value) {
    return static_cast<float>(value) / 255.0f;
}
// Full scale maps to exactly 1, so 65535 reads as 1.0 and 0 as 0.0.
template <>
inline float load<std::uint16_t>(std::uint16_t value) {
    return static_cast<float>(value) / 65535.0f;
}

// The 8-bit code of the curve, trunc(255 clamp(e) + 0.5), is a step function of u: above the
// linear segment it is found from the float's bits and the first u of each code instead of
// one powf a channel. The steps are taken from powf itself, so the bytes are the same; should
// powf not be monotonic near a step, every value takes the powf path.
class ByteCurve {
public:
    // Builds the table in three steps: the first u of each code by binary search, the code at the
    // start of each cell, then a comparison of fast() with exact() around each step. Positive
    // floats sort in the same order as their bit patterns, which lets the search and the cells
    // work on integers.
    ByteCurve() {
        low_ = std::bit_cast<std::uint32_t>(std::nextafter(kKnee, 2.0f));
        const std::uint32_t high = std::bit_cast<std::uint32_t>(1.0f);
        // Infinity marks a code that no u up to 1 reaches; the comparison in fast() then fails for
        // it.
        first_.fill(std::numeric_limits<float>::infinity());
        // first_[k]: the smallest u above the knee whose code is at least k.
        for (int k = 0; k < 256; ++k) {
            // The range is half open, with high + 1 meaning not found. Codes already reached just
            // above the knee get low_ itself: there e is about 0.04045, and 255 * 0.04045 + 0.5 =
            // 10.8 gives code 10, so codes 0 to 10 share that entry.
            std::uint32_t lo = low_, hi = high + 1;
            while (lo < hi) {
                const std::uint32_t mid = lo + (hi - lo) / 2;
                if (exact(std::bit_cast<float>(mid)) >= k) hi = mid;
                else lo = mid + 1;
            }
            if (lo <= high) first_[k] = std::bit_cast<float>(lo);
        }
        // One cell per 32768 consecutive floats, and one more so that u = 1 has a cell too: about
        // 2150 bytes in all.
        base_.resize(((high - low_) >> kShift) + 1);
        for (std::size_t i = 0; i < base_.size(); ++i) {
            const std::uint32_t begin = low_ + (static_cast<std::uint32_t>(i) << kShift);
            // The last cell is cut off at 1, beyond which the table is not consulted.
            const std::uint32_t end = std::min(high, begin + (1u << kShift) - 1);
            base_[i] = exact(std::bit_cast<float>(begin));
            // fast() can move up by one code from the start of a cell. A cell that spans two or
            // more steps would give wrong bytes, so it turns the table off.
            if (exact(std::bit_cast<float>(end)) > base_[i] + 1) usePowf_ = true;
        }
        for (int k = 0; k < 256 && !usePowf_; ++k) {
            if (first_[k] == std::numeric_limits<float>::infinity()) continue;
            const std::uint32_t at = std::bit_cast<std::uint32_t>(first_[k]);
            // Tries up to 64 floats on either side of the step, where a powf that is not monotonic
            // would show. The lower bound stays at low_, because fast() subtracts low_ from the
            // bits and a smaller value would wrap around.
            for (std::uint32_t b = at > low_ + kCheck ? at - kCheck : low_; b <= std::min(high, at + kCheck); ++b)
                if (fast(std::bit_cast<float>(b)) != exact(std::bit_cast<float>(b))) usePowf_ = true;
        }
    }

    std::uint8_t operator()(float u) const {
        // Written as a negated comparison so that NaN also goes to exact(), which turns it into 0.
        if (!(u > kKnee) || usePowf_) return exact(u);
        // Besides saving work, this keeps the index in fast() inside base_, infinity included.
        if (u > 1.0f) return 255;  // powf of a value above 1 is at least 1
        return fast(u);
    }

private:
    static constexpr float kKnee = 0.0031308f;
    // 2^15 floats per cell make 256 cells for each doubling of u. A larger shift makes the table
    // smaller but risks two steps in one cell, which switches to powf.
    static constexpr int kShift = 15;
    static constexpr std::uint32_t kCheck = 64;

    // Has to stay the same formula as encodeCurve, or 8-bit output would follow another curve than
    // 16-bit and float output.
    static std::uint8_t exact(float u) {
        const float e = u > kKnee ? 1.055f * std::pow(u, 0.41666666f) - 0.055f : 12.92f * u;
        return static_cast<std::uint8_t>(255.0 * std::fmin(std::fmax(static_cast<double>(e), 0.0), 1.0) + 0.5);
    }

    // u in (kKnee, 1].
    std::uint8_t fast(float u) const {
        // Takes the code at the start of the cell and moves up one if u has passed the next step.
        // Example: 0.5 lies in a cell starting near 0.4994 with code 187; first_[188] is about
        // 0.4999, so the result is 188. The k < 255 test keeps k + 1 inside first_.
        const std::uint8_t k = base_[(std::bit_cast<std::uint32_t>(u) - low_) >> kShift];
        return k < 255 && u >= first_[k + 1] ? k + 1 : k;
    }

    // Bits of the first float above the knee, the origin from which cells are counted.
    std::uint32_t low_ = 0;
    std::array<float, 256> first_{};
    // Code at the first float of each cell.
    std::vector<std::uint8_t> base_;
    // Set only by the constructor, so threads can share the finished curve without a lock.
    bool usePowf_ = false;
};

const ByteCurve& byteCurve() {
    static const ByteCurve curve;
    return curve;
}

// The curve pointer is null here and ignored; it is in the signature so that encodePixels can call
// all output types alike.
template <class Out>
inline Out encodeChannel(float v, float f, const ByteCurve*) {
    return store<Out>(encodeCurve(v, f));
}
template <>
inline std::uint8_t encodeChannel<std::uint8_t>(float v, float f, const ByteCurve* curve) {
    return (*curve)(v - f);
}

// Curve and store for `count` pixels; the matrix is applied first.
template <class Out>
void encodePixels(const float* in, std::size_t inStride, std::size_t count, Out* out, std::size_t outStride,
                  const Matrix3& m, float f) {
    // Fetched once before the loop, so the static's initialisation check is not repeated for every
    // channel.
    const ByteCurve* curve = nullptr;
    if constexpr (std::is_same_v<Out, std::uint8_t>) curve = &byteCurve();
    for (std::size_t i = 0; i < count; ++i, in += inStride, out += outStride) {
        const float x = in[0];
        // An input stride of 1 or 2 means grey: the first value stands for all three channels, and
        // a second one is skipped.
        const float y = inStride < 3 ? x : in[1];
        const float z = inStride < 3 ? x : in[2];
        const float r = m(0, 0) * x + m(0, 1) * y + m(0, 2) * z;
        const float g = m(1, 0) * x + m(1, 1) * y + m(1, 2) * z;
        const float b = m(2, 0) * x + m(2, 1) * y + m(2, 2) * z;
        // The three sums are complete before the first write, so input and output may be the same
        // pixels at the same stride. Values past the third in a wider output stride keep their
        // content.
        out[0] = encodeChannel<Out>(r, f, curve);
        out[1] = encodeChannel<Out>(g, f, curve);
        out[2] = encodeChannel<Out>(b, f, curve);
    }
}

}  // namespace

void multiplyMatrix3(Matrix3& a, const Matrix3& b) { a = b * a; }

ColorSpaceNonlinear_sRGB::ColorSpaceNonlinear_sRGB(bool withOffset, int adaptation_,
                                                   const ov::MatrixT<float, 2, 1>& white_)
    : adaptation(adaptation_), white(white_), offset(withOffset ? 0.0125f : 0.0f) {}

template <class Out>
void ColorSpaceNonlinear_sRGB::encodeAny(const ov::StridedRange<const float*>& input,
                                         const ov::StridedOpenRange<Out*>& output, const TransformPtr& transform,
                                         const Matrix3* matrix, const WhitePoint& whitePoint) const {
    const SplitTransform parts = split(transform);
    // Adapts from the caller's white to the one of this encoding; without a caller's white the
    // values are taken as they are.
    const Matrix3 adapt = whitePoint ? ov::getChromaticAdaptationMatrix(
                                           *whitePoint, white, static_cast<ov::ChromaticAdaptation>(adaptation))
                                     : Matrix3::identity();
    // Read from right to left: transform, caller's matrix, adaptation, then XYZ to linear RGB. A
    // separate transform has run before this matrix is applied, so the order is the same in both
    // cases.
    Matrix3 m = fromXYZ() * adapt * (matrix ? *matrix : Matrix3::identity()) * parts.matrix;
    // Without a separate transform a stride of 1 is enough, since encodePixels spreads a single
    // value over three channels.
    const std::size_t c = parts.separate ? parts.separate->getInputChannelCount() : 1;
    if (input.stride < c) throwStride();
    // The scratch and the in-place pass hold three values a pixel: another output count would
    // leave them unset or overrun them.
    if (output.stride < 3 || (parts.separate && parts.separate->getOutputChannelCount() != 3)) throwStride();
    float f = offset;
    if (f != 0.0f) {
        // Scaling the matrix and the offset makes the subtraction in the curve yield (v - f) / (1
        // - f). For f = 0.0125 and v = 1 that is 1.01266 - 0.01266 = 1. The matrix has to be
        // scaled first, while f still holds the unscaled offset.
        for (std::size_t i = 0; i < Matrix3::size; ++i) m[i] /= 1.0f - f;
        f /= 1.0f - f;
    }
    const std::size_t count = input.size();
    if (!parts.separate) {
        encodePixels(input.begin, input.stride, count, output.begin, output.stride, m, f);
        return;
    }
    if constexpr (std::is_same_v<Out, float>) {
        // Float output is its own scratch: the transform writes three floats per pixel there, and
        // the curve then runs over them in place.
        parts.separate->apply(input, output);
        encodePixels(output.begin, output.stride, count, output.begin, output.stride, m, f);
    } else {
        float scratch[kChunk * 3];
        for (std::size_t done = 0; done < count; done += kChunk) {
            // The last chunk may be short: 200 pixels run as 85, 85 and 30.
            const std::size_t n = std::min(kChunk, count - done);
            const float* first = input.begin + done * input.stride;
            parts.separate->apply({first, input.stride, first + n * input.stride}, {scratch, 3});
            encodePixels(scratch, 3, n, output.begin + done * output.stride, output.stride, m, f);
        }
    }
}

template <class In>
void ColorSpaceNonlinear_sRGB::decodeAny(const ov::StridedRange<const In*>& input,
                                         const ov::StridedOpenRange<float*>& output, const TransformPtr& transform,
                                         const Matrix3* matrix, const WhitePoint& whitePoint) const {
    const SplitTransform parts = split(transform);
    // The two whites are swapped compared with encodeAny, because the values now leave this
    // encoding's white for the caller's.
    const Matrix3 adapt = whitePoint ? ov::getChromaticAdaptationMatrix(
                                           white, *whitePoint, static_cast<ov::ChromaticAdaptation>(adaptation))
                                     : Matrix3::identity();
    // The mirror of encodeAny, again read from right to left: linear RGB to XYZ, adaptation,
    // caller's matrix, transform.
    Matrix3 m = parts.matrix * (matrix ? *matrix : Matrix3::identity()) * adapt * toXYZ();
    if (input.stride < 3 || (parts.separate && parts.separate->getInputChannelCount() != 3)) throwStride();
    const std::size_t d = parts.separate ? parts.separate->getOutputChannelCount() : 1;
    // With only a matrix to apply, one float per pixel is accepted: strides 1 and 2 receive the
    // mean of the three results.
    if (output.stride < d) throwStride();
    float f = offset;
    if (f != 0.0f) {
        // Undoes the offset of encodeAny: (l + f / (1 - f)) * (1 - f) equals l * (1 - f) + f, so
        // decoded 0 becomes 0.0125 and 1 stays 1. As there, the matrix is scaled before f changes.
        for (std::size_t i = 0; i < Matrix3::size; ++i) m[i] *= 1.0f - f;
        f /= 1.0f - f;
    }
    const std::size_t count = input.size();
    float scratch[kChunk * 3];
    std::size_t buffered = 0;
    float* out = output.begin;
    const In* in = input.begin;
    for (std::size_t i = 0; i < count; ++i, in += input.stride) {
        // The offset goes onto the linear values before the matrix, since it belongs to the RGB
        // channels and not to the output space.
        const float l0 = decodeCurve(load<In>(in[0])) + f;
        const float l1 = decodeCurve(load<In>(in[1])) + f;
        const float l2 = decodeCurve(load<In>(in[2])) + f;
        const float r = m(0, 0) * l0 + m(0, 1) * l1 + m(0, 2) * l2;
        const float g = m(1, 0) * l0 + m(1, 1) * l1 + m(1, 2) * l2;
        const float b = m(2, 0) * l0 + m(2, 1) * l1 + m(2, 2) * l2;
        if (parts.separate) {
            // Pixels are collected for the separate transform, so its virtual apply runs once per
            // 85 pixels and not once per pixel.
            float* slot = scratch + 3 * buffered;
            slot[0] = r, slot[1] = g, slot[2] = b;
            if (++buffered == kChunk) {
                parts.separate->apply({scratch, 3, scratch + 3 * buffered}, {out, output.stride});
                // In this branch the output pointer moves only on a flush, by the pixels just
                // written.
                out += buffered * output.stride;
                buffered = 0;
            }
        } else if (output.stride < 3) {
            *out = (r + g + b) / 3.0f;
            out += output.stride;
        } else {
            // Writes three values only; with a stride of 4 the fourth is left as it was.
            out[0] = r, out[1] = g, out[2] = b;
            out += output.stride;
        }
    }
    // Flushes the rest: after 200 pixels, 30 are still waiting here. Empty input and exact
    // multiples of 85 leave nothing to do.
    if (parts.separate && buffered > 0)
        parts.separate->apply({scratch, 3, scratch + 3 * buffered}, {out, output.stride});
}

void ColorSpaceNonlinear_sRGB::encode(const ov::StridedRange<const float*>& input,
                                      const ov::StridedOpenRange<float*>& output, const TransformPtr& transform,
                                      const Matrix3* matrix, const WhitePoint& whitePoint) const {
    encodeAny(input, output, transform, matrix, whitePoint);
}
void ColorSpaceNonlinear_sRGB::encode(const ov::StridedRange<const float*>& input,
                                      const ov::StridedOpenRange<std::uint16_t*>& output,
                                      const TransformPtr& transform, const Matrix3* matrix,
                                      const WhitePoint& whitePoint) const {
    encodeAny(input, output, transform, matrix, whitePoint);
}
void ColorSpaceNonlinear_sRGB::encode(const ov::StridedRange<const float*>& input,
                                      const ov::StridedOpenRange<std::uint8_t*>& output,
                                      const TransformPtr& transform, const Matrix3* matrix,
                                      const WhitePoint& whitePoint) const {
    encodeAny(input, output, transform, matrix, whitePoint);
}
void ColorSpaceNonlinear_sRGB::decode(const ov::StridedRange<const float*>& input,
                                      const ov::StridedOpenRange<float*>& output, const TransformPtr& transform,
                                      const Matrix3* matrix, const WhitePoint& whitePoint) const {
    decodeAny(input, output, transform, matrix, whitePoint);
}
void ColorSpaceNonlinear_sRGB::decode(const ov::StridedRange<const std::uint16_t*>& input,
                                      const ov::StridedOpenRange<float*>& output, const TransformPtr& transform,
                                      const Matrix3* matrix, const WhitePoint& whitePoint) const {
    decodeAny(input, output, transform, matrix, whitePoint);
}
void ColorSpaceNonlinear_sRGB::decode(const ov::StridedRange<const std::uint8_t*>& input,
                                      const ov::StridedOpenRange<float*>& output, const TransformPtr& transform,
                                      const Matrix3* matrix, const WhitePoint& whitePoint) const {
    decodeAny(input, output, transform, matrix, whitePoint);
}

}  // namespace axf::resource
