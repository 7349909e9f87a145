/*
 * Counts floats into a fixed-range histogram, converts a pair of directions to half and difference
 * vectors and back, and turns a list of items into an exception. A histogram needs setRange first,
 * since add returns at once while there are no bins. toHalfDiff and fromHalfDiff both take their
 * angles from sphericalSinCos and apply the same two axis rotations, with opposite sine signs and
 * in opposite order, so a change to one needs the matching change in the other.
 */
#include "processing/utils/numeric_routines.h"

#include <cmath>
#include <fstream>
#include <locale>
#include <stdexcept>

#include "libs/base/string_conversion.h"

namespace KORVELT::utils {

namespace {

using Vec = std::array<float, 3>;
using Mat = std::array<float, 9>;

Vec multiply(const Mat& m, const Vec& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Mat axisRotation(const Vec& axis, float cosAngle, float sinAngle) {
    Mat m{};
    rotationMatrix(m.data(), axis.data(), cosAngle, sinAngle);
    return m;
}

constexpr Vec kYAxis{0.0f, 1.0f, 0.0f};
constexpr Vec kZAxis{0.0f, 0.0f, 1.0f};

}  // namespace

void Histogram1D::setRange(std::size_t bins, float min_, float max_) {
    min = min_;
    max = max_;
    range = max - min;
    binWidth = range / static_cast<float>(bins);
    invBinWidth = 1.0f / binWidth;
    // Drops the earlier counts, so counts taken over two different ranges never mix.
    counts.assign(bins, 0);
}

void Histogram1D::add(const float* values, std::size_t count, std::size_t stride) {
    if (counts.empty()) return;
    for (std::size_t i = 0; i < count; ++i) {
        const float v = values[i * stride];
        if (!(v >= min && v <= max)) continue;  // a NaN has no bin
        const float position = std::floor((v - min) * invBinWidth);
        std::uint64_t bin = position > 0.0f ? static_cast<std::uint64_t>(position) : 0;
        // With 4 bins over 0 to 1, the value 0.6 gives floor(2.4) = 2, while 1.0 gives 4 and is
        // moved to bin 3. The negated test also catches a NaN position, which arises as 0 times
        // infinity when min equals max.
        if (!(position < static_cast<float>(counts.size()))) bin = counts.size() - 1;
        ++counts[bin];
    }
}

void Histogram1D::reset() { std::fill(counts.begin(), counts.end(), 0); }

void Histogram1D::writeToFile(const std::wstring& path) const {
    std::ofstream out(ov::to_utf8(path), std::ios::out | std::ios::trunc);
    out.imbue(std::locale::classic());
    out << min << std::endl;
    out << max << std::endl;
    out << counts.size() << std::endl;
    for (std::size_t i = 0; i < counts.size(); ++i)
        out << ((static_cast<float>(i) + 0.5f) * binWidth + min) << " " << counts[i] << std::endl;
}

// The cosine is the same for an angle and its negative, so callers turn the other way by negating
// only the sine.
void rotationMatrix(float* out, const float* axis, float c, float s) {
    const float x = axis[0];
    const float y = axis[1];
    const float z = axis[2];
    const float t = 1 - c;
    out[0] = x * x * t + c;
    out[1] = x * y * t - z * s;
    out[2] = y * s + z * x * t;
    out[3] = z * s + x * y * t;
    out[4] = y * y * t + c;
    out[5] = z * y * t - x * s;
    out[6] = z * x * t - y * s;
    out[7] = x * s + z * y * t;
    out[8] = z * z * t + c;
}

std::array<float, 4> sphericalSinCos(const Vec& v) {
    float sinTheta = 0.0f;
    float cosTheta = 1.0f;
    // Rounding can push the z of a normalised vector slightly past 1, so both ends are pinned to
    // the exact pole.
    if (v[2] >= 1.0f) {
        cosTheta = 1.0f;
    } else if (v[2] <= -1.0f) {
        cosTheta = -1.0f;
    } else {
        sinTheta = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        cosTheta = v[2];
    }
    if (sinTheta > 0.0f) return {sinTheta, cosTheta, v[1] / sinTheta, v[0] / sinTheta};
    return {sinTheta, cosTheta, 0.0f, 1.0f};
}

void toHalfDiff(const Vec& a, const Vec& b, Vec& h, Vec& d) {
    h = {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
    const float length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    // Opposite directions sum to zero; h then stays zero instead of becoming NaN.
    if (length != 0.0f) h = {h[0] / length, h[1] / length, h[2] / length};
    const auto [sinTheta, cosTheta, sinPhi, cosPhi] = sphericalSinCos(h);
    // Turning by -phi about z and then by -theta about y carries h onto (0, 0, 1); h = (1, 0, 0)
    // needs only the second turn.
    const Vec rotatedZ = multiply(axisRotation(kZAxis, cosPhi, -sinPhi), b);
    d = multiply(axisRotation(kYAxis, cosTheta, -sinTheta), rotatedZ);
}

void fromHalfDiff(const Vec& h, const Vec& d, Vec& a, Vec& b) {
    const auto [sinTheta, cosTheta, sinPhi, cosPhi] = sphericalSinCos(h);
    const Vec rotatedY = multiply(axisRotation(kYAxis, cosTheta, sinTheta), d);
    b = multiply(axisRotation(kZAxis, cosPhi, sinPhi), rotatedY);
    // a = 2(h.b)h - b: for h = (0, 0, 1) and b = (0.6, 0, 0.8), hb is 1.6 and a is (-0.6, 0, 0.8).
    const float hb = 2 * (h[0] * b[0] + h[1] * b[1] + h[2] * b[2]);
    a = {hb * h[0] - b[0], hb * h[1] - b[1], hb * h[2] - b[2]};
}

void throwWithItemList(const std::vector<std::string>& items, const std::string& message) {
    // An empty list still throws, with nothing after the colon.
    std::string text = message + ": ";
    bool first = true;
    for (const std::string& item : items) {
        if (item.empty()) continue;
        if (!first) text += ", ";
        text += item;
        first = false;
    }
    throw std::runtime_error(text);
}

}  // namespace KORVELT::utils
