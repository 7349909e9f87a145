// exp over the channels of a spectrum, four channels at a time in single precision. The
// library's exp is a call per channel; a path through a chip of 31 channels takes one such
// exponential per channel at every flight and light connection, which made them a fifth of the
// path tracer's time. The weights built from them are single precision anyway.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace KORVELT::translucency::detail {

// The width of the baseline SSE2 registers.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

// e^x in each lane within 2 ulp (single precision) for x up to 88; 0 below -87 (where e^x is
// below the normal floats): x = k ln 2 + r with |r| <= ln 2 / 2, e^r by its Taylor series to
// r^7 (the first term left out is below 1e-8), and k added to the exponent bits.
inline Float4 exp4(Float4 x) {
    constexpr float log2e = 1.44269504f;
    // ln 2 in two parts: k ln2High is exact for |k| < 2^9.
    constexpr float ln2High = 0.693145751953125f;
    constexpr float ln2Low = 1.428606765330187e-06f;
    // Adding 1.5 2^23 rounds to an integer and leaves it in the low bits of the mantissa.
    constexpr float shifter = 0x1.8p23f;
    const Float4 low = {-87.0f, -87.0f, -87.0f, -87.0f};
    const Float4 high = {88.0f, 88.0f, 88.0f, 88.0f};
    const Int4 underflows = x < low;
    Float4 clamped = underflows ? low : x;
    clamped = clamped > high ? high : clamped;
    const Float4 shifted = clamped * log2e + shifter;
    const Float4 k = shifted - shifter;
    const Float4 r = (clamped - k * ln2High) - k * ln2Low;
    Float4 p = r * (1.0f / 5040.0f) + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    // The low bits of `shifted` hold k in two's complement; moved into the exponent field.
    const Float4 value = std::bit_cast<Float4>(std::bit_cast<Int4>(p) + (std::bit_cast<Int4>(shifted) << 23));
    const Float4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    return underflows ? zero : value;
}

// out[i] = e^(-rate[i] distance) for the n channels, of arrays that hold n rounded up to a
// multiple of 4 (a spectrum's 36 slots do). One channel takes the library's exp in double.
inline void channelDecay(const float* rate, double distance, int n, double* out) {
    if (n == 1) {
        out[0] = std::exp(-static_cast<double>(rate[0]) * distance);
        return;
    }
    const float scale = static_cast<float>(-distance);
    for (int i = 0; i < n; i += 4) {
        Float4 x;
        std::memcpy(&x, rate + i, sizeof x);
        const Float4 e = exp4(x * scale);
        for (int k = 0; k < 4; ++k) out[i + k] = static_cast<double>(e[k]);
    }
}

}  // namespace KORVELT::translucency::detail
