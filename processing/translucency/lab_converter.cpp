/*
 * Reduces channel values to XYZ with a matrix prepared in the constructor, turns XYZ into L*a*b*
 * relative to a fixed white, and measures the distance between two such colours. deltaE94 sends
 * both colours through the same two steps, so they always share matrix and white. After
 * construction nothing is modified.
 */
#include "processing/translucency/lab_converter.h"

#include <cmath>
#include <stdexcept>

#include <Eigen/Core>

#include "libs/color/cie.h"
#include "libs/color/spectrum_resampler.h"
#include "processing/translucency/spectral_config.h"

namespace KORVELT::translucency {
namespace {

// Cube root with a straight line near black, where the root's slope would grow without bound. The
// pieces meet at the threshold, both giving about 0.2069, and t = 0 gives 0.1379, which makes L*
// zero up to rounding.
float labF(float t) {
    if (t > 0.008856452f) {
        return std::cbrt(t);
    }
    return static_cast<float>(static_cast<double>(t) * static_cast<double>(7.787037037037f)) + 0.13793103f;
}

// Square root, with anything below the noise floor counted as zero.
double rootOrZero(double x) { return x < 1e-10 ? 0.0 : std::sqrt(x); }

}  // namespace

// The white's components must not be zero. The white itself gives f = 1 three times and so L*a*b*
// = (100, 0, 0).
std::array<float, 3> xyzToLab(const float xyz[3], const float white[3]) {
    const float fx = labF(xyz[0] / white[0]);
    const float fy = labF(xyz[1] / white[1]);
    const float fz = labF(xyz[2] / white[2]);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

LabConverter::LabConverter(const SpectralConfig& config, const float white_[3]) {
    white = {white_[0], white_[1], white_[2]};
    if (config.isTristimulus) {
        // The matrix stays empty and columnCount 0, so toXyz then accepts three channels and
        // refuses other counts.
        return;
    }
    const std::vector<float> wl = config.wavelengths();
    const Eigen::VectorXf target = Eigen::Map<const Eigen::VectorXf>(wl.data(), static_cast<Eigen::Index>(wl.size()));
    const ov::SpectrumArray cmf = ov::resampled(ov::getCIEXYZ_1931(), target);
    columnCount = wl.size();
    matrix.resize(3 * columnCount);
    // All three rows are divided by the sum of the Y row, which keeps the ratios between X, Y and
    // Z. Y samples of 0.5, 1, 0.5 become 0.25, 0.5, 0.25, so a flat 0.5 has Y = 0.5.
    float ySum = 0.0f;
    for (std::size_t c = 0; c < columnCount; ++c) {
        ySum += cmf.values(1, static_cast<Eigen::Index>(c));
    }
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < columnCount; ++c) {
            matrix[r * columnCount + c] = cmf.values(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) / ySum;
        }
    }
}

std::array<float, 3> LabConverter::toXyz(const float* values, std::size_t channels) const {
    std::array<float, 3> xyz{};
    // Null is tested before the count, so it gives black for any channel count.
    if (values == nullptr) {
        return xyz;
    }
    if (channels == 3) {
        return {values[0], values[1], values[2]};
    }
    if (channels != columnCount) {
        throw std::invalid_argument("Channel count does not match the colour conversion");
    }
    for (std::size_t r = 0; r < 3; ++r) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < columnCount; ++c) {
            sum += matrix[r * columnCount + c] * values[c];
        }
        xyz[r] = sum;
    }
    return xyz;
}

float LabConverter::deltaE94(const float* reference, const float* other, std::size_t channels) const {
    const std::array<float, 3> xyz1 = toXyz(reference, channels);
    const std::array<float, 3> xyz2 = toXyz(other, channels);
    const std::array<float, 3> lab1 = xyzToLab(xyz1.data(), white.data());
    const std::array<float, 3> lab2 = xyzToLab(xyz2.data(), white.data());
    const float a1 = lab1[1], b1 = lab1[2], a2 = lab2[1], b2 = lab2[2];
    // Only the reference's chroma sets the weights, so swapping the two colours can change the
    // result. For (a, b) = (3, 4) against (6, 8) at equal lightness, c1 = 5, dC = 5 and dH = 0; sC
    // = 1.225 then gives a difference of about 4.08.
    const double c1 = rootOrZero(static_cast<double>(a1) * a1 + static_cast<double>(b1) * b1);
    const float c2 = static_cast<float>(rootOrZero(a2 * a2 + b2 * b2));
    const float dL = lab2[0] - lab1[0];
    const float dC = static_cast<float>(c2 - c1);
    const float da = a2 - a1, db = b2 - b1;
    // Rounding can push this difference slightly below zero when only the chroma differs;
    // rootOrZero then returns 0 where a plain root would give NaN.
    const float dH = static_cast<float>(rootOrZero(da * da + db * db - dC * dC));
    const float sC = static_cast<float>(1.0 + 0.045 * c1);
    const float sH = static_cast<float>(1.0 + 0.015 * c1);
    const float tC = dC / sC, tH = dH / sH;
    return static_cast<float>(rootOrZero(dL * dL + tC * tC + tH * tH));
}

}  // namespace KORVELT::translucency
