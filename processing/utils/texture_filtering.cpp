/*
 * Computes kernel-weighted sums over float textures and uses them to fill in pixels that have
 * little or no weight. Plane and Kernel turn signed coordinates into value addresses, with mapAxis
 * applying the border mode, and convolveAt sums through them for filterTexture and downSample.
 * fillTexture drives the rest: each iteration blends the weighted values in, reduces through a
 * pyramid and enlarges back with upSample. Later phases use fewer pyramid levels, and the last one
 * filters at full size.
 */
#include "processing/utils/texture_filtering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace KORVELT::utils {

namespace {

constexpr const char* kOutOfImage =
    "cannot evaluate filter pixel: current filter mode leads to out-of-image pixel access.";

// Maps one coordinate; false when the value counts as 0 (Zero mode).
bool mapAxis(std::int32_t& c, std::int32_t size, std::uint32_t mode, bool xAxis) {
    if (c >= 0 && c < size) return true;
    const std::uint32_t zero = xAxis ? ZeroX : ZeroY;
    const std::uint32_t clamp = xAxis ? ClampX : ClampY;
    const std::uint32_t mirror = xAxis ? MirrorX : MirrorY;
    const std::uint32_t wrap = xAxis ? WrapX : WrapY;
    if (mode & zero) return false;
    if (mode & clamp)
        c = c < 0 ? 0 : size - 1;
    else if (mode & mirror)
        c = c < 0 ? -c : 2 * size - c - 1;
    else if (mode & wrap)
        c = c < 0 ? c + size : c - size;
    // Mirror and Wrap move a coordinate once, so one far outside can still miss the image. With
    // size 4, Wrap turns -1 into 3 but -5 into -1, which throws; with size 1, Mirror turns -1 into
    // 1, which throws as well.
    if (c < 0 || c >= size) throw std::runtime_error(kOutOfImage);
    return true;
}

// A view that owns nothing: the texture must outlive it and keep its size. Sizes are signed so
// that positions left of or above the image can be expressed as negative coordinates.
struct Plane {
    const float* values;
    std::int32_t width;
    std::int32_t height;
    std::size_t channels;

    explicit Plane(const Texture<float>& t)
        : values(t.data()), width(static_cast<std::int32_t>(t.getWidth())),
          height(static_cast<std::int32_t>(t.getHeight())), channels(static_cast<std::size_t>(t.getChannels())) {}

    // Null when the mode reads the position as 0.
    const float* at(std::int32_t x, std::int32_t y, std::uint32_t mode) const {
        // Both axes are mapped before either result is tested, so a y that no mode brings inside
        // throws even where x already counts as 0.
        const bool inX = mapAxis(x, width, mode, true);
        const bool inY = mapAxis(y, height, mode, false);
        if (!inX || !inY) return nullptr;
        return values + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                            channels;
    }
};

// Only channel 0 of each kernel cell is a weight.
struct Kernel : Plane {
    using Plane::Plane;
    float weight(std::int32_t kx, std::int32_t ky) const {
        return values[static_cast<std::size_t>(kx + ky * width) * channels];
    }
};

// Sizes up to 3 collapse to 1, and larger ones are halved rounding down: 4 and 5 both give 2.
// upSample therefore accepts a 2-wide source for either target width.
std::int32_t halved(std::int32_t size) { return size > 3 ? size / 2 : 1; }

// The kernel sum at (cx, cy) over `source` into `out` (one value per channel).
void convolveAt(const Plane& source, const Kernel& kernel, std::int32_t cx, std::int32_t cy, std::uint32_t mode,
                float* out) {
    for (std::size_t c = 0; c < source.channels; ++c) out[c] = 0.0f;
    for (std::int32_t ky = 0; ky < kernel.height; ++ky) {
        for (std::int32_t kx = 0; kx < kernel.width; ++kx) {
            const float w = kernel.weight(kx, ky);
            // The kernel is centred on cell size / 2: width 3 reads cx - 1 to cx + 1, width 4
            // reads cx - 2 to cx + 1. The position is looked up even for a weight of 0, so such a
            // cell can still throw.
            const float* v = source.at(cx - kernel.width / 2 + kx, cy - kernel.height / 2 + ky, mode);
            // A skipped cell's weight is not made up for. In Zero mode a 3 x 3 box kernel of 1/9
            // over an image of ones gives 4/9 in the corner.
            if (v == nullptr) continue;
            for (std::size_t c = 0; c < source.channels; ++c) out[c] += w * v[c];
        }
    }
}

float maxAbsDifference(const Texture<float>& a, const Texture<float>& b) {
    float d = 0.0f;
    const std::uint64_t n = a.getValueCount();
    // std::max keeps its first argument when the second is NaN, so NaN differences do not count
    // towards the change.
    for (std::uint64_t i = 0; i < n; ++i) d = std::max(d, std::fabs(a.data()[i] - b.data()[i]));
    return d;
}

// X := (1 - w) X + w value, per pixel and channel, into `out` (which may be X).
void blend(const Texture<float>& x, const Texture<float>& values, const Texture<float>& weights, Texture<float>& out) {
    if (&out != &x) out = x;
    const std::uint64_t pixels = x.getWidth() * x.getHeight();
    const std::uint64_t channels = x.getChannels();
    const std::uint64_t weightChannels = weights.getChannels();
    for (std::uint64_t p = 0; p < pixels; ++p) {
        const float w = weights.data()[p * weightChannels];
        for (std::uint64_t c = 0; c < channels; ++c) {
            float& v = out.data()[p * channels + c];
            // Weight 0 keeps X and weight 1 takes the value; with X = 1, value 0.2 and weight 0.25
            // the result is 0.75 + 0.05 = 0.8.
            v = (1 - w) * v + w * values.data()[p * channels + c];
        }
    }
}

// Runs one phase until the change stops falling, drops to the tolerance or the iterations run
// out; `step` changes X.
template <class Step>
void iterate(Texture<float>& x, float tolerance, int maxIterations, Step step) {
    int iterations = 0;
    // Large enough that the first change normally passes the divergence test.
    float previous = 1e20f;
    while (iterations < maxIterations) {
        const Texture<float> before = x;
        step();
        const float change = maxAbsDifference(x, before);
        // Only a growing change stops the phase here; an equal one goes on. Changes of 0.5, 0.3,
        // 0.3, 0.31 end it at the fourth step, whose result stays in X.
        if (change > previous) break;  // diverging
        ++iterations;
        if (change <= tolerance) break;
        previous = change;
    }
}

}  // namespace

Texture<float> filterTexture(const Texture<float>& source, const Texture<float>& kernel, std::uint32_t mode) {
    Texture<float> out(source.getWidth(), source.getHeight(), 1, source.getChannels());
    if (out.isEmpty()) return out;
    const Plane plane(source);
    const Kernel k(kernel);
    for (std::int32_t y = 0; y < plane.height; ++y)
        for (std::int32_t x = 0; x < plane.width; ++x)
            convolveAt(plane, k, x, y, mode,
                       out.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(plane.width) +
                                     static_cast<std::size_t>(x)) * plane.channels);
    return out;
}

void downSample(const Texture<float>& source, Texture<float>& target, const Texture<float>& kernel,
                std::uint32_t mode) {
    const Plane s(source);
    const auto tw = static_cast<std::int32_t>(target.getWidth());
    const auto th = static_cast<std::int32_t>(target.getHeight());
    // Equal channel counts are checked as well: the loops below address both with one count.
    if (tw != halved(s.width) || th != halved(s.height) || target.getChannels() != source.getChannels())
        throw std::runtime_error("Wrong image dimensions in downSample");
    const Kernel k(kernel);
    for (std::int32_t y = 0; y < th; ++y) {
        for (std::int32_t x = 0; x < tw; ++x) {
            float* out = target.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(tw) +
                                          static_cast<std::size_t>(x)) * s.channels;
            // Target pixel x is centred on source pixel 2x, the same even positions that upSample
            // copies back to. A width of 5 gives centres 0 and 2, and column 4 contributes only if
            // the kernel reaches it.
            convolveAt(s, k, 2 * x, 2 * y, mode, out);
        }
    }
}

void upSample(const Texture<float>& source, Texture<float>& target, const Texture<float>& kernel,
              std::uint32_t mode) {
    const Plane s(source);
    const auto tw = static_cast<std::int32_t>(target.getWidth());
    const auto th = static_cast<std::int32_t>(target.getHeight());
    if (s.width != halved(tw) || s.height != halved(th) || target.getChannels() != source.getChannels())
        throw std::runtime_error("Wrong image dimensions in upSample");
    const std::size_t C = s.channels;
    Texture<float> copied(target.getWidth(), target.getHeight(), 1, C);
    // Infinity marks the positions that the first pass does not copy, so the second pass can tell
    // them from real values.
    std::fill(copied.data(), copied.data() + copied.getValueCount(), std::numeric_limits<float>::infinity());
    auto index = [&](std::int32_t x, std::int32_t y) {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(tw) + static_cast<std::size_t>(x)) * C;
    };
    for (std::int32_t y = 0; y < th; y += 2) {
        for (std::int32_t x = 0; x < tw; x += 2) {
            // An odd target size can ask for one pixel beyond the source: width 5 has a source of
            // width 2, yet x = 4 reads column 2. The mode then decides, and with ClampX column 1
            // is read.
            const float* v = s.at(x / 2, y / 2, mode);
            for (std::size_t c = 0; c < C; ++c) {
                const float value = v != nullptr ? v[c] : 0.0f;
                copied.data()[index(x, y) + c] = value;
                target.data()[index(x, y) + c] = value;
            }
        }
    }
    // The second pass reads this copy and not the target, so interpolated pixels never feed into
    // their neighbours.
    const Plane t(copied);
    const Kernel k(kernel);
    std::vector<float> sum(C);
    std::vector<float> weightSum(C);
    for (std::int32_t y = 0; y < th; ++y) {
        for (std::int32_t x = 0; x < tw; ++x) {
            if (x % 2 == 0 && y % 2 == 0) continue;
            std::fill(sum.begin(), sum.end(), 0.0f);
            std::fill(weightSum.begin(), weightSum.end(), 0.0f);
            for (std::int32_t ky = 0; ky < k.height; ++ky) {
                for (std::int32_t kx = 0; kx < k.width; ++kx) {
                    const float w = k.weight(kx, ky);
                    const float* v = t.at(x - k.width / 2 + kx, y - k.height / 2 + ky, mode);
                    for (std::size_t c = 0; c < C; ++c) {
                        // Outside positions in Zero mode count as copied zeros with their full
                        // weight, so they pull border pixels towards 0.
                        const float value = v != nullptr ? v[c] : 0.0f;
                        if (!std::isfinite(value)) continue;  // not copied in the first pass
                        // Dividing by the weights actually used makes the kernel's scale
                        // irrelevant. With a kernel of ones, a pixel between copied values 2 and 4
                        // gets 6 * (1 / 2) = 3.
                        sum[c] += value * w;
                        weightSum[c] += w;
                    }
                }
            }
            // Without any weighted copied neighbour the pixel is 0, not infinity or NaN.
            for (std::size_t c = 0; c < C; ++c)
                target.data()[index(x, y) + c] = weightSum[c] != 0.0f ? sum[c] * (1.0f / weightSum[c]) : 0.0f;
        }
    }
}

void fillTexture(const Texture<float>& values, Texture<float>& output, const Texture<float>& weights,
                 const Texture<float>& kernel, int levels, float tolerance, std::uint32_t mode, int maxIterations) {
    Texture<float> normalized = kernel;
    float kernelSum = 0.0f;
    for (std::uint64_t i = 0; i < kernel.getValueCount(); ++i) kernelSum += kernel.data()[i];
    // A kernel sum of 1 lets downSample and filterTexture keep a constant image constant away from
    // zeroed borders. This relies on a one-channel kernel whose values do not sum to 0. upSample
    // normalises for itself and is given the original kernel.
    for (std::uint64_t i = 0; i < normalized.getValueCount(); ++i) normalized.data()[i] *= 1.0f / kernelSum;

    const std::uint64_t W = values.getWidth();
    const std::uint64_t H = values.getHeight();
    const std::uint64_t C = values.getChannels();
    Texture<float> x(W, H, 1, C);
    std::fill(x.data(), x.data() + x.getValueCount(), 1.0f);

    std::vector<Texture<float>> pyramid(static_cast<std::size_t>(std::max(levels, 0)));
    std::uint64_t w = W;
    std::uint64_t h = H;
    for (Texture<float>& level : pyramid) {
        // Must give the same sizes as halved, since downSample and upSample throw on any other: 3
        // becomes 1 in both, 5 becomes 2.
        w = std::max<std::uint64_t>(1, w / 2);
        h = std::max<std::uint64_t>(1, h / 2);
        level.resize(ov::ImageDimensions(w, h, 1, C));
    }

    // False for NaN, infinity and tolerances so large that adding 1 is lost in a float, such as
    // 33554432; X then keeps its ones.
    if (tolerance < tolerance + 1.0f) {
        // With L = 3 a step goes from X down through levels 0, 1 and 2 and back up to X. Each
        // phase starts from the X of the deeper one, so broad structure settles before detail.
        for (int L = levels; L >= 1; --L) {
            iterate(x, tolerance, maxIterations, [&] {
                blend(x, values, weights, x);
                downSample(x, pyramid[0], normalized, mode);
                for (int i = 0; i + 1 < L; ++i) downSample(pyramid[i], pyramid[i + 1], normalized, mode);
                for (int i = L - 1; i >= 1; --i) upSample(pyramid[i], pyramid[i - 1], kernel, mode);
                // Overwrites every pixel of X, including those of weight 1, which is why each step
                // begins by blending the values in again.
                upSample(pyramid[0], x, kernel, mode);
            });
        }
        Texture<float> blended;
        iterate(x, tolerance, maxIterations, [&] {
            blend(x, values, weights, blended);
            // X ends as the filtered blend, so even pixels of weight 1 carry the kernel's
            // smoothing.
            x = filterTexture(blended, normalized, mode);
        });
    }
    // The output is first touched here, so it may be the same texture as the values or the
    // weights.
    output.swap(x);
}

}  // namespace KORVELT::utils
