// Small numeric routines that several processing steps share: the single-precision cube root of
// the CIELAB metrics, a fixed-range histogram with a text dump, the axis-angle rotation matrix, the half-vector/difference-vector
// reparameterisation of a pair of directions and its inverse, and the error that parallel steps
// throw when worker threads failed.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KORVELT::utils {

// std::cbrt of a float, bit for bit as the C library computes it (its starting polynomial, one
// rational step in double and the rounding to float), with the mantissa split off and the power
// of two put back by bit arithmetic instead of frexpf and ldexpf, which made up half of its cost:
// the CIELAB metrics take a cube root per reading and channel on every evaluation of a fit. Equal
// to std::cbrt for every float on Debian 12; zero, subnormal, infinite and NaN arguments go to it.
inline float cubeRoot(float x) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t biased = (bits >> 23) & 0xffu;
    if (biased == 0u || biased == 0xffu) return std::cbrt(x);
    // 2^(k/3) for k = -2 ... 2.
    static constexpr double kThirdPowers[5] = {1.0 / 1.5874010519681994748, 1.0 / 1.2599210498948731648, 1.0,
                                               1.2599210498948731648, 1.5874010519681994748};
    // x = m 2^e with m in [0.5, 1).
    const int e = static_cast<int>(biased) - 126;
    const float m = std::bit_cast<float>((bits & 0x007fffffu) | (126u << 23));
    const float u = static_cast<float>(0.492659620528969547 + (0.697570460207922770 - 0.191502161678719066 * m) * m);
    const float u3 = u * u * u;
    const float root = static_cast<float>(u * (u3 + 2.0 * m) / (2.0 * u3 + m) * kThirdPowers[2 + e % 3]);
    // 2^(e/3), truncated as the library's exponent: a normal float for every normal argument.
    const float scale = std::bit_cast<float>(static_cast<std::uint32_t>(127 + e / 3) << 23);
    return (bits >> 31) != 0u ? -(root * scale) : root * scale;
}

// Counts values in [min, max], both ends included (max lands in the last bin).
class Histogram1D {
public:
    void setRange(std::size_t bins, float min, float max);
    // `count` values read `stride` floats apart; values outside the range (and NaN) are skipped.
    void add(const float* values, std::size_t count, std::size_t stride);
    void reset();
    // Tabulated models write their counts bin by bin; a bin beyond the range is ignored.
    void setCount(std::size_t bin, std::uint64_t value) {
        if (bin < counts.size()) counts[bin] = value;
    }
    // min, max, the bin count, then "centre count" per bin, one per line (classic locale, six
    // significant digits). Nothing is reported when the file cannot be written.
    void writeToFile(const std::wstring& path) const;

    float getMin() const { return min; }
    float getMax() const { return max; }
    float getBinWidth() const { return binWidth; }
    const std::vector<std::uint64_t>& getCounts() const { return counts; }

private:
    float min = 0.0f;
    float max = 0.0f;
    float range = 0.0f;
    float binWidth = 0.0f;
    float invBinWidth = 0.0f;
    std::vector<std::uint64_t> counts;
};

// The right-handed rotation by the angle about the unit axis (Rodrigues), nine outputs in row
// order.
void rotationMatrix(float* out, const float* axis, float cosAngle, float sinAngle);

// (sin theta, cos theta, sin phi, cos phi) of a unit vector; phi is (sin 0, cos 1) at the poles.
std::array<float, 4> sphericalSinCos(const std::array<float, 3>& v);

// h = normalise(a + b); d is b in the frame where h is the pole.
void toHalfDiff(const std::array<float, 3>& a, const std::array<float, 3>& b, std::array<float, 3>& h,
                std::array<float, 3>& d);
// The inverse for unit a and b: b from d, a as b mirrored about h.
void fromHalfDiff(const std::array<float, 3>& h, const std::array<float, 3>& d, std::array<float, 3>& a,
                  std::array<float, 3>& b);

// std::runtime_error with the message, ": " and the non-empty items joined by ", ".
[[noreturn]] void throwWithItemList(const std::vector<std::string>& items, const std::string& message);

}  // namespace KORVELT::utils
