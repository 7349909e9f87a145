// Small numeric routines that several processing steps share: a fixed-range histogram with a
// text dump, the axis-angle rotation matrix, the half-vector/difference-vector
// reparameterisation of a pair of directions and its inverse, and the error that parallel steps
// throw when worker threads failed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KORVELT::utils {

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
