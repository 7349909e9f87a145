// exp over the channels of a spectrum, four channels at a time in single precision. The
// library's exp is a call per channel; a path through a chip of 31 channels takes one such
// exponential per channel at every flight and light connection, which made them a fifth of the
// path tracer's time. The weights built from them are single precision anyway.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "processing/translucency/detail/channel_lanes.h"

namespace KORVELT::translucency::detail {

// e^x in each lane within 2 ulp (single precision) for x up to 88; 0 below -87 (where e^x is
// below the normal floats): x = k ln 2 + r with |r| <= ln 2 / 2, e^r by a polynomial of degree
// 6 (Chebyshev, relative error 3e-9, 1.4 ulp with the rounding of its evaluation), and k added
// to the exponent bits. F is a vector of 4 or 8 floats: the same operations lane for lane, so
// the same bits in both. In place and inlined always, so that it compiles for the caller's
// instruction set and no eight-lane vector passes by value where AVX may be missing.
template <class F>
[[gnu::always_inline]] inline void expInPlace(F& x) {
    typedef std::int32_t I __attribute__((vector_size(sizeof(F))));
    constexpr float log2e = 1.44269504f;
    // ln 2 in two parts: k ln2High is exact for |k| < 2^9.
    constexpr float ln2High = 0.693145751953125f;
    constexpr float ln2Low = 1.428606765330187e-06f;
    // Adding 1.5 2^23 rounds to an integer and leaves it in the low bits of the mantissa.
    constexpr float shifter = 0x1.8p23f;
    const F low = F{} - 87.0f;
    const F high = F{} + 88.0f;
    const I underflows = x < low;
    // A NaN stays a NaN: the comparisons are false for it (as the SSE min and max, which
    // return their second operand then).
    const F upper = high < x ? high : x;
    const F clamped = low > upper ? low : upper;
    const F shifted = clamped * log2e + shifter;
    const F k = shifted - shifter;
    const F r = (clamped - k * ln2High) - k * ln2Low;
    F p = r * 0.0013941108434f + 0.00837512639815f;
    p = p * r + 0.0416663528968f;
    p = p * r + 0.166664155147f;
    p = p * r + 0.500000004712f;
    p = p * r + 1.00000003772f;
    p = p * r + 1.0f;
    // The low bits of `shifted` hold k in two's complement; moved into the exponent field.
    // (A cast between vectors of one size keeps the bits.)
    const F value = (F)((I)p + ((I)shifted << 23));
    x = underflows ? F{} : value;
}

inline Float4 exp4(Float4 x) {
    expInPlace(x);
    return x;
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
        const Float4 e = exp4(load4(rate + i) * scale);
        store2(out + i, lowInDouble(e));
        store2(out + i + 2, highInDouble(e));
    }
}

// e^(-rate[i] distance) of the channels i ... i + 3 (scale = -distance), 0 in those at or past
// the count n.
inline Float4 decay4(const float* rate, float scale, int i, int n) {
    const Float4 e = exp4(load4(rate + i) * scale);
    return i + 4 <= n ? e : belowCount(e, i, n);
}

// The products of a flight or a connection over the channels i < n of arrays of n rounded up
// to 4 (scale = -distance): out[i] = e^(rate[i] scale) factor[i] a b (factor null: 1), and the
// four lanes' sums of e^(rate[i] scale) weight[i] (weight null: 1), the channels past n 0.
// Each lane sums its channels in order, four channels a step: eight lanes at a time (AVX2)
// give the same bits.
inline Float4 decayProducts4(const float* rate, float scale, int n, const float* factor, float a, float b,
                             const float* weight, float* out) {
    Float4 sum{};
    for (int i = 0; i < n; i += 4) {
        const Float4 e = decay4(rate, scale, i, n);
        store4(out + i, (factor != nullptr ? e * load4(factor + i) : e) * a * b);
        sum += weight != nullptr ? e * load4(weight + i) : e;
    }
    return sum;
}

[[gnu::target("avx2")]] inline Float4 decayProductsAvx2(const float* rate, float scale, int n, const float* factor,
                                                       float a, float b, const float* weight, float* out) {
    using Float8 = float __attribute__((vector_size(32)));
    typedef std::int32_t Int8 __attribute__((vector_size(32)));
    Float4 sum{};
    int i = 0;
    // Whole blocks of 8 within the channels rounded up to 4, the last one's lanes past n 0.
    for (; i + 8 <= ((n + 3) & ~3); i += 8) {
        Float8 x, f, w;
        std::memcpy(&x, rate + i, sizeof x);
        Float8 e = x * scale;
        expInPlace(e);
        if (i + 8 > n) e = (Int8{0, 1, 2, 3, 4, 5, 6, 7} + i) < n ? e : Float8{};
        Float8 product = e;
        if (factor != nullptr) {
            std::memcpy(&f, factor + i, sizeof f);
            product = e * f;
        }
        product = product * a * b;
        std::memcpy(out + i, &product, sizeof product);
        Float8 terms = e;
        if (weight != nullptr) {
            std::memcpy(&w, weight + i, sizeof w);
            terms = e * w;
        }
        sum += Float4{terms[0], terms[1], terms[2], terms[3]};
        sum += Float4{terms[4], terms[5], terms[6], terms[7]};
    }
    for (; i < n; i += 4) {
        const Float4 e = decay4(rate, scale, i, n);
        store4(out + i, (factor != nullptr ? e * load4(factor + i) : e) * a * b);
        sum += weight != nullptr ? e * load4(weight + i) : e;
    }
    return sum;
}

// decayProducts4 or, where the processor has it, its AVX2 form.
inline Float4 decayProducts(const float* rate, float scale, int n, const float* factor, float a, float b,
                            const float* weight, float* out) {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2 ? decayProductsAvx2(rate, scale, n, factor, a, b, weight, out)
                : decayProducts4(rate, scale, n, factor, a, b, weight, out);
}

}  // namespace KORVELT::translucency::detail
